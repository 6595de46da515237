// Parameter ids, conversions and texts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "params/params.h"

using namespace mirravox;
using Steinberg::kInvalidArgument;
using Steinberg::kResultFalse;
using Steinberg::kResultOk;

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Gives the editor text of a normalized value. A result of 0 or less from valueText counts as a
// failure here.
std::wstring text(int i, double n) {
  wchar_t buffer[64];
  const int r = valueText(i, n, buffer, 64);
  EXPECT_GT(r, 0);
  return buffer;
}

std::string hostText(int i, double n) {
  Steinberg::Vst::String128 s;
  EXPECT_EQ(paramStringByValue(i, n, s), kResultOk);
  std::string out;
  // Narrowing unit by unit is enough because the expected texts are digits, a sign and a point.
  for (int k = 0; s[k]; ++k) out += static_cast<char>(s[k]);
  return out;
}

// Widens each byte to one 16-bit unit, so the argument has to be ASCII.
WideText wide(const char* s) { return WideText(s, s + std::char_traits<char>::length(s)); }

TEST(ParamIds, MapToIndicesOnlyInsideTheTable) {
  EXPECT_EQ(PARAM_ID_BASE, 0x4D580100u);
  EXPECT_EQ(index(PARAM_ID_BASE), 0);
  // The 23 parameters take the ids from the base up to base + 22; everything outside gives -1.
  EXPECT_EQ(index(PARAM_ID_BASE + 22), 22);
  EXPECT_EQ(index(PARAM_ID_BASE + 23), -1);
  EXPECT_EQ(index(PARAM_ID_BASE - 1), -1);
  EXPECT_EQ(index(0), -1);
  // 22 is a valid index but not a valid id, so a mix-up of the two is caught here.
  EXPECT_EQ(index(22), -1);
  // The far end of the unsigned range must not wrap round into a valid index.
  EXPECT_EQ(index(0xFFFFFFFFu), -1);
}

TEST(ParamTable, TitlesUnitsDefaultsAndKinds) {
  struct Row {
    int index;
    const wchar_t* label;
    const wchar_t* unit;
    double plainDefault;
    Kind kind;
  } rows[] = {
      {Voice1Delay, L"Voice 1 Delay", L"ms", 20, Kind::Delay},
      {Voice1Detune, L"Voice 1 Detune", L"ct", 8, Kind::Detune},
      {Voice1Pan, L"Voice 1 Pan", L"%", -70, Kind::Pan},
      {Voice1Level, L"Voice 1 Level", L"%", 100, Kind::Level},
      {Voice2Detune, L"Voice 2 Detune", L"ct", -8, Kind::Detune},
      {Voice2Pan, L"Voice 2 Pan", L"%", 70, Kind::Pan},
      {Direct, L"Direct", L"%", 100, Kind::Direct},
      {StereoWidth, L"Stereo Width", L"%", 100, Kind::Width},
      {Bypass, L"Bypass", L"", 0, Kind::Toggle},
      {Voice3Delay, L"Voice 3 Delay", L"ms", 20, Kind::Delay},
      {Voice3Detune, L"Voice 3 Detune", L"ct", 14, Kind::Detune},
      {Voice3Pan, L"Voice 3 Pan", L"%", -36, Kind::Pan},
      {Voice4Detune, L"Voice 4 Detune", L"ct", -14, Kind::Detune},
      {Voice4Pan, L"Voice 4 Pan", L"%", 36, Kind::Pan},
      {Voice4Level, L"Voice 4 Level", L"%", 100, Kind::Level},
      {Voice1Enabled, L"Voice 1 Enabled", L"", 1, Kind::Toggle},
      {Voice4Enabled, L"Voice 4 Enabled", L"", 1, Kind::Toggle},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.index);
    EXPECT_STREQ(labels[r.index], r.label);
    EXPECT_STREQ(units[r.index], r.unit);
    EXPECT_EQ(kindOf(r.index), r.kind);
    // A tolerance is needed because most defaults are rounded fractions: 8 ct is kept as 108/200 =
    // 0.54, and scaling it back may miss 8 by a last digit.
    EXPECT_NEAR(plain(r.index, defaults[r.index]), r.plainDefault, 1e-12);
  }
  // Every Delay default is 15/95 exactly: 20 ms.
  for (int i : {0, 4, 11, 15}) EXPECT_EQ(defaults[i], 15.0 / 95.0);
  EXPECT_EQ(plain(Voice1Delay, 15.0 / 95.0), 20.0);
}

// The value is brought into 0..1 before it is scaled: for a delay of 5 + 95 n, 1.5 becomes 1 and
// gives 100, and NaN becomes 0 and gives 5. Infinity also counts as 0, not as 1, so Direct gives
// 0. Toggles switch on at exactly 0.5.
TEST(Conversions, PlainClampsFirstAndTreatsNonFiniteAsZero) {
  struct Row {
    int index;
    double n;
    double plain;
  } rows[] = {
      {Voice1Delay, 0, 5},    {Voice1Delay, 1, 100},    {Voice1Delay, 1.5, 100}, {Voice1Delay, -0.2, 5},
      {Voice1Delay, kNaN, 5}, {Direct, kInf, 0},        {Direct, -kInf, 0},      {StereoWidth, 1, 200},
      {Voice1Detune, 0.5, 0}, {Voice1Pan, 0, -100},     {Voice4Pan, 1, 100},     {Bypass, 0.5, 1},
      {Bypass, 0.4999, 0},    {Voice2Enabled, kNaN, 0}, {Voice3Level, 0.25, 25},
  };
  for (const Row& r : rows) EXPECT_EQ(plain(r.index, r.n), r.plain) << r.index << " " << r.n;
}

// Here the clamp comes last: 2 ms gives (2 - 5) / 95, which is below 0 and becomes 0, and 250 ms
// gives 245 / 95, which becomes 1.
TEST(Conversions, NormalizedAppliesTheFormulaThenClamps) {
  struct Row {
    int index;
    double p;
    double n;
  } rows[] = {
      {Voice1Delay, 20, 15.0 / 95.0}, {Voice1Delay, 2, 0},      {Voice1Delay, 250, 1}, {Voice1Delay, kNaN, 0},
      {StereoWidth, 100, 0.5},        {Bypass, 0.5, 1},         {Bypass, 0.49, 0},     {Bypass, kNaN, 0},
      {Voice2Pan, 70, 0.85},          {Voice1Detune, -8, 0.46}, {Direct, 50, 0.5},     {Voice1Enabled, 7, 1},
  };
  // Compared without tolerance, so a different order of arithmetic, such as multiplying by 1/95,
  // can break this test.
  for (const Row& r : rows) EXPECT_EQ(normalized(r.index, r.p), r.n) << r.index << " " << r.p;
  EXPECT_EQ(normal(kInf), 0.0);
  EXPECT_EQ(normal(-3), 0.0);
  EXPECT_EQ(normal(3), 1.0);
  EXPECT_EQ(normal(0.25), 0.25);
  // -0.0 == 0.0 is true, so only the sign bit shows that the negative zero is gone.
  EXPECT_FALSE(std::signbit(normal(-0.0)));
}

// Pan is rounded to a whole number before the side is chosen: 0.4976 gives -0.48, which rounds to
// 0 and reads "C", while 0.495 gives -1 and reads "L 1".
TEST(ValueText, EditorTexts) {
  struct Row {
    int index;
    double n;
    const wchar_t* text;
  } rows[] = {
      {Voice1Pan, 0.5, L"C"},
      {Voice1Pan, 0.4976, L"C"},
      {Voice1Pan, 0.495, L"L 1"},
      {Voice1Pan, 0.0, L"L 100"},
      {Voice2Pan, 0.85, L"R 70"},
      {Voice4Pan, 0.68, L"R 36"},
      {Voice1Detune, 0.46, L"-8ct"},
      {Direct, 1, L"100%"},
      {Voice1Delay, 15.0 / 95.0, L"20ms"},
      {Voice1Enabled, 0.5, L"On"},
      {Voice1Enabled, 0.49, L"Off"},
      {Bypass, kNaN, L"Off"},
      {StereoWidth, 0.5, L"100%"},
      {Voice3Level, 0.07, L"7%"},
      {Voice1Level, 0.125, L"12%"},  // a tie rounds to even, as C's formatting does everywhere
      {Voice1Level, -0.0, L"0%"},    // never "-0%"
  };
  for (const Row& r : rows) EXPECT_EQ(text(r.index, r.n), r.text) << r.index << " " << r.n;
}

// The host text is the plain value with two decimals and no unit: a pan of 0.15 is 0.15 * 200 -
// 100 = "-70.00". Toggles read as 1.00 or 0.00.
TEST(HostText, ValueToText) {
  EXPECT_EQ(hostText(Voice1Delay, defaults[Voice1Delay]), "20.00");
  EXPECT_EQ(hostText(Voice1Pan, 0.15), "-70.00");
  EXPECT_EQ(hostText(Bypass, 0.7), "1.00");
  EXPECT_EQ(hostText(Voice2Detune, 0.46), "-8.00");
  EXPECT_EQ(hostText(Voice1Level, 0.00125), "0.12");  // 0.125 exactly: the tie rounds to even
  EXPECT_EQ(hostText(Direct, -0.0), "0.00");
  Steinberg::Vst::String128 s;
  // 23 is the first index past the table.
  EXPECT_EQ(paramStringByValue(23, 0.5, s), kInvalidArgument);
  EXPECT_EQ(paramStringByValue(-1, 0.5, s), kInvalidArgument);
}

// Host text is a plain number with blanks allowed around it; a unit, a pan letter or other
// trailing text is refused. A number out of range is clamped, so 500 ms gives 1, but 1e999
// overflows to infinity and is refused like "inf".
TEST(HostText, TextToValue) {
  struct Row {
    int index;
    const char* text;
    Steinberg::tresult result;
    double n;
  } rows[] = {
      {Voice1Delay, "12.5", kResultOk, (12.5 - 5) / 95},
      {Voice1Delay, "  12.5", kResultOk, (12.5 - 5) / 95},
      {Voice1Delay, "12.5  ", kResultOk, (12.5 - 5) / 95},
      {Voice1Delay, "12.5\t ", kResultOk, (12.5 - 5) / 95},
      {Voice1Delay, "2e1", kResultOk, 15.0 / 95},
      {Voice1Enabled, "0.7", kResultOk, 1},
      {Voice1Enabled, "0.2", kResultOk, 0},
      {Voice1Pan, "-70", kResultOk, 0.15},
      {Voice1Delay, "500", kResultOk, 1},
      {Voice1Delay, "", kResultFalse, -1},
      {Voice1Delay, "abc", kResultFalse, -1},
      {Voice1Delay, "12.5ms", kResultFalse, -1},
      {Voice1Delay, "1x", kResultFalse, -1},
      {Voice1Pan, "L 70", kResultFalse, -1},
      {Voice1Delay, "inf", kResultFalse, -1},
      {Voice1Delay, "nan", kResultFalse, -1},
      {Voice1Delay, "1e999", kResultFalse, -1},
  };
  for (const Row& r : rows) {
    // The refused rows expect -1 back, which proves that the output is left alone on failure.
    double n = -1;
    EXPECT_EQ(paramValueByString(r.index, wide(r.text).c_str(), n), r.result) << r.text;
    EXPECT_EQ(n, r.n) << r.text;
  }
  double n = -1;
  // A missing text or a bad index is the caller's error and gets a different code from text that
  // does not parse.
  EXPECT_EQ(paramValueByString(Voice1Delay, nullptr, n), kInvalidArgument);
  EXPECT_EQ(paramValueByString(23, wide("1").c_str(), n), kInvalidArgument);
  // Only the first 127 units count: a number followed by 200 blanks and a letter parses.
  WideText longText = wide("20") + WideText(200, ' ') + wide("x");
  // The text has 203 units and the letter is the last of them. The first 127 hold "20" and 125
  // blanks, which is a valid number.
  EXPECT_EQ(paramValueByString(Voice1Delay, longText.c_str(), n), kResultOk);
  EXPECT_EQ(n, 15.0 / 95);
}

TEST(Copy, CutsAt127UnitsAndTerminates) {
  Steinberg::Vst::String128 s;
  // Filled with a letter first, so the zeros checked below must have been written by copy.
  for (auto& c : s) c = 'x';
  std::wstring longName(300, L'a');
  copy(s, longName.c_str());
  // The array has 128 units: 127 for text, at 0 to 126, and the last for the terminator.
  EXPECT_EQ(s[126], 'a');
  EXPECT_EQ(s[127], 0);
  copy(s, L"Input");
  EXPECT_EQ(s[4], 't');
  EXPECT_EQ(s[5], 0);
}

}  // namespace
