/*
 * Checks the built-in preset table against a second copy kept in whole units such as ms and
 * percent. expectedValues turns each plain row into normalized values with formulas written out
 * here, so a mistake in the shared conversion code cannot hide itself, and the results are
 * compared bit for bit. Row r is compared with preset r, so both tables must change together and
 * in the same order. Further tests tie row 0 to the parameter defaults and row 1 to literal
 * numbers, and check the range of all rows.
 */
#include "presets/factory_presets.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <string>

namespace mirravox {
namespace {

// The factory table in plain whole numbers, one line per row:
// voice 1..4 as delay ms, detune ct, pan, level %; then Direct %, Stereo Width %,
// and the enabled voices as a bit mask (bit 0 = voice 1).
struct PlainRow {
  const char* name;
  int voice[4][4];
  // A mask of 15 enables all four voices and 3 only voices 1 and 2. The rows with 3 still carry
  // numbers for voices 3 and 4, and these are compared too.
  int direct, width, enabledMask;
};

const PlainRow plainRows[kFactoryPresetCount] = {
    {"Initialize",
     {{20, 8, -70, 100}, {20, -8, 70, 100}, {20, 14, -36, 100}, {20, -14, 36, 100}},
     100,
     100,
     15},
    {"Lead Vocal - Close Double",
     {{16, 6, -37, 20}, {19, -6, 37, 20}, {25, 12, -58, 7}, {29, -12, 58, 7}},
     100,
     86,
     15},
    {"Lead Vocal - Wide Chorus",
     {{19, 8, -64, 19}, {23, -8, 64, 19}, {32, 15, -88, 12}, {36, -15, 88, 12}},
     100,
     117,
     15},
    {"Backing Vocals - Four-Part Stack",
     {{18, 10, -49, 20}, {25, -10, 49, 20}, {34, 19, -89, 16}, {42, -19, 89, 16}},
     96,
     116,
     15},
    {"Backing Vocals - Soft Halo",
     {{22, 7, -50, 12}, {26, -7, 50, 12}, {43, 16, -80, 10}, {51, -16, 80, 10}},
     100,
     108,
     15},
    {"Rap - Tight Double",
     {{13, 4, -28, 18}, {17, -4, 28, 18}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     86,
     3},
    {"Rap Ad-Libs - Wide Throws",
     {{24, 9, -75, 16}, {29, -9, 75, 16}, {47, 20, -95, 11}, {56, -20, 95, 11}},
     95,
     121,
     15},
    {"Lead Vocal - Nearly Mono",
     {{15, 5, -16, 5}, {19, -5, 16, 5}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     35,
     3},
    {"Lead Vocal - Breath and Air",
     {{26, 6, -56, 11}, {31, -6, 56, 11}, {39, 12, -73, 7}, {46, -12, 73, 7}},
     100,
     103,
     15},
    {"Lead Vocal - Center Thickener",
     {{12, 4, -21, 13}, {15, -4, 21, 13}, {24, 9, -32, 6}, {30, -9, 32, 6}},
     100,
     68,
     15},
    {"Backing Vocals - Soft Choir",
     {{27, 11, -44, 14}, {33, -11, 44, 14}, {46, 20, -86, 11}, {53, -20, 86, 11}},
     100,
     110,
     15},
    {"Vocal Send - Tight Double",
     {{15, 7, -45, 27}, {19, -7, 45, 27}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     0,
     96,
     3},
    {"Vocal Send - Wide Four Voices",
     {{20, 8, -56, 22}, {24, -8, 56, 22}, {34, 14, -85, 15}, {41, -14, 85, 15}},
     0,
     114,
     15},
    {"Acoustic Guitar - Natural Pair",
     {{17, 4, -55, 15}, {22, -4, 55, 15}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     99,
     3},
    {"Electric Guitar - Tight Stack",
     {{14, 6, -64, 17}, {18, -6, 64, 17}, {24, 12, -86, 9}, {29, -12, 86, 9}},
     100,
     107,
     15},
    {"Keys - Electric Piano Spread",
     {{16, 5, -54, 13}, {21, -5, 54, 13}, {30, 11, -77, 7}, {36, -11, 77, 7}},
     100,
     101,
     15},
    {"Synth - Slow Pad Bloom",
     {{30, 10, -62, 16}, {38, -10, 62, 16}, {52, 22, -93, 13}, {64, -22, 93, 13}},
     98,
     124,
     15},
};

// Comparing the raw bits also tells -0.0 from 0.0, which == does not.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// The conversion as the table defines it, written out per parameter index.
ParamValues expectedValues(const PlainRow& row) {
  // The voices do not lie side by side: voices 1 and 2 fill 0 to 7, the three common values 8 to
  // 10, voices 3 and 4 11 to 18, and the four enable switches 19 to 22.
  const int firstIndex[4] = {0, 4, 11, 15};
  ParamValues v{};
  for (int k = 0; k < 4; ++k) {
    const int* plain = row.voice[k];
    // The subtraction is done in whole numbers and is exact, so only the division rounds: 16 ms
    // gives 11 / 95.0 = 0.11578947368421053. Any formula that rounds twice could differ in the
    // last bit.
    v[firstIndex[k] + 0] = (plain[0] - 5) / 95.0;
    v[firstIndex[k] + 1] = (plain[1] + 100) / 200.0;
    v[firstIndex[k] + 2] = (plain[2] + 100) / 200.0;
    v[firstIndex[k] + 3] = plain[3] / 100.0;
    // Bit k belongs to voice k + 1, so a mask of 3 gives 1, 1, 0, 0.
    v[19 + k] = (row.enabledMask >> k) & 1 ? 1.0 : 0.0;
  }
  v[8] = row.direct / 100.0;
  // Width runs to 200 %, so 86 % is stored as 0.43, while Direct runs to 100 %.
  v[9] = row.width / 200.0;
  v[10] = 0.0;
  return v;
}

// Text outside printable ASCII yields a marker that matches no preset name, so the comparison
// fails with a readable message.
std::string narrow(const wchar_t* text) {
  std::string out;
  for (; *text; ++text) {
    if (*text < 0x20 || *text > 0x7E) return "<non-ASCII>";
    out += static_cast<char>(*text);
  }
  return out;
}

TEST(FactoryPresets, EveryValueIsTheConversionOfTheTableBitForBit) {
  for (int r = 0; r < kFactoryPresetCount; ++r) {
    SCOPED_TRACE(plainRows[r].name);
    const ParamValues want = expectedValues(plainRows[r]);
    for (int i = 0; i < kParamCount; ++i)
      EXPECT_EQ(bits(factoryPresets[r].values[i]), bits(want[i])) << "row " << r << " index " << i;
  }
}

TEST(FactoryPresets, NamesAreAsciiAndInBrowserOrder) {
  for (int r = 0; r < kFactoryPresetCount; ++r) {
    // Asserted, because narrow reads through the pointer.
    ASSERT_NE(factoryPresets[r].name, nullptr);
    EXPECT_EQ(narrow(factoryPresets[r].name), plainRows[r].name) << "row " << r;
  }
}

// Row 0 has to follow every change of a parameter default, down to the last bit.
TEST(FactoryPresets, InitializeIsTheParameterDefaults) {
  EXPECT_EQ(narrow(factoryPresets[0].name), "Initialize");
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(bits(factoryPresets[0].values[i]), bits(defaults[i])) << i;
}

TEST(FactoryPresets, CloseDoubleRowAsPublished) {
  // Literal results that do not pass through expectedValues, so they also catch an error in its
  // formulas. In the first voice, 6 ct gives 106 / 200 = 0.53 and a pan of -37 gives 63 / 200 =
  // 0.315.
  const ParamValues published = {
      0.11578947368421053,
      0.53,
      0.315,
      0.2,
      0.14736842105263157,
      0.47,
      0.685,
      0.2,
      1.0,
      0.43,
      0.0,
      0.21052631578947367,
      0.56,
      0.21,
      0.07,
      0.25263157894736843,
      0.44,
      0.79,
      0.07,
      1.0,
      1.0,
      1.0,
      1.0,
  };
  for (int i = 0; i < kParamCount; ++i) EXPECT_EQ(bits(factoryPresets[1].values[i]), bits(published[i])) << i;
}

TEST(FactoryPresets, EveryRowIsNormalizedAndNeverBypasses) {
  for (const FactoryPreset& preset : factoryPresets) {
    for (double v : preset.values) {
      EXPECT_GE(v, 0.0);
      EXPECT_LE(v, 1.0);
    }
    // The bit comparison asks for positive zero; -0.0 would pass the range check above but not
    // this one.
    EXPECT_EQ(bits(preset.values[Bypass]), bits(0.0));
  }
}

}  // namespace
}  // namespace mirravox
