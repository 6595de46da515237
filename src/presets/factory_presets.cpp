/*
 * Turns rows of whole numbers into normalized parameter sets while compiling, so nothing is
 * computed when the plug-in loads. Each row passes through convert, which scales its four voices
 * and the common values into a ParamValues, and the finished table is then copied into the
 * exported array. The order of the rows is the order of the preset indices, so moving a row
 * changes which preset an index selects.
 */
#include "presets/factory_presets.h"

namespace mirravox {

namespace {

// One row as the sound designer wrote it: whole numbers in plain units.
struct Voice {
  // The conversion maps 5..100 ms, -100..+100 cents, -100..+100 pan and 0..100 % onto 0..1.
  // Nothing clamps, so a number outside these ranges would leave the normalized range.
  int ms, cents, pan, level;  // delay, detune, pan -100 (left)..+100 (right), level %
};

constexpr bool all[4] = {true, true, true, true};
// Voices 3 and 4 are switched off but still get the values of their row, which are what a user
// hears on enabling them.
constexpr bool pair[4] = {true, true, false, false};

// The first of four consecutive indices per voice: convert reaches detune, pan and level as base +
// 1, + 2 and + 3, so the parameter order must keep them adjacent.
constexpr int delayIndex[4] = {Voice1Delay, Voice2Delay, Voice3Delay, Voice4Delay};
constexpr int enabledIndex[4] = {Voice1Enabled, Voice2Enabled, Voice3Enabled, Voice4Enabled};

// The stored values are the conversions of the whole numbers, evaluated in double.
constexpr FactoryPreset convert(const wchar_t* name, const Voice (&voices)[4], int direct, int width,
                                const bool (&enabled)[4]) {
  // The values start at zero because a constant expression may not read uninitialized entries.
  FactoryPreset preset{name, {}};
  for (int v = 0; v < 4; ++v) {
    const int base = delayIndex[v];
    // The divisor is a double, which keeps the integer difference from being truncated: 20 ms
    // gives 15 / 95, about 0.158.
    preset.values[base + 0] = (voices[v].ms - 5) / 95.0;
    preset.values[base + 1] = (voices[v].cents + 100) / 200.0;
    // Left is the low end: -70 gives 30 / 200 = 0.15, and the center 0 gives 0.5.
    preset.values[base + 2] = (voices[v].pan + 100) / 200.0;
    preset.values[base + 3] = voices[v].level / 100.0;
    preset.values[enabledIndex[v]] = enabled[v] ? 1.0 : 0.0;
  }
  preset.values[Direct] = direct / 100.0;
  // Width runs to 200 %, so 100 lands on 0.5 and 121 on 0.605.
  preset.values[StereoWidth] = width / 200.0;
  preset.values[Bypass] = 0.0;
  return preset;
}

// clang-format off
constexpr std::array<FactoryPreset, kFactoryPresetCount> table = {{
  convert(L"Initialize",
          {{20, +8, -70, 100}, {20, -8, +70, 100}, {20, +14, -36, 100}, {20, -14, +36, 100}}, 100, 100, all),
  convert(L"Lead Vocal - Close Double",
          {{16, +6, -37, 20}, {19, -6, +37, 20}, {25, +12, -58, 7}, {29, -12, +58, 7}}, 100, 86, all),
  convert(L"Lead Vocal - Wide Chorus",
          {{19, +8, -64, 19}, {23, -8, +64, 19}, {32, +15, -88, 12}, {36, -15, +88, 12}}, 100, 117, all),
  convert(L"Backing Vocals - Four-Part Stack",
          {{18, +10, -49, 20}, {25, -10, +49, 20}, {34, +19, -89, 16}, {42, -19, +89, 16}}, 96, 116, all),
  convert(L"Backing Vocals - Soft Halo",
          {{22, +7, -50, 12}, {26, -7, +50, 12}, {43, +16, -80, 10}, {51, -16, +80, 10}}, 100, 108, all),
  convert(L"Rap - Tight Double",
          {{13, +4, -28, 18}, {17, -4, +28, 18}, {20, +14, -36, 7}, {20, -14, +36, 7}}, 100, 86, pair),
  convert(L"Rap Ad-Libs - Wide Throws",
          {{24, +9, -75, 16}, {29, -9, +75, 16}, {47, +20, -95, 11}, {56, -20, +95, 11}}, 95, 121, all),
  convert(L"Lead Vocal - Nearly Mono",
          {{15, +5, -16, 5}, {19, -5, +16, 5}, {20, +14, -36, 7}, {20, -14, +36, 7}}, 100, 35, pair),
  convert(L"Lead Vocal - Breath and Air",
          {{26, +6, -56, 11}, {31, -6, +56, 11}, {39, +12, -73, 7}, {46, -12, +73, 7}}, 100, 103, all),
  convert(L"Lead Vocal - Center Thickener",
          {{12, +4, -21, 13}, {15, -4, +21, 13}, {24, +9, -32, 6}, {30, -9, +32, 6}}, 100, 68, all),
  convert(L"Backing Vocals - Soft Choir",
          {{27, +11, -44, 14}, {33, -11, +44, 14}, {46, +20, -86, 11}, {53, -20, +86, 11}}, 100, 110, all),
  convert(L"Vocal Send - Tight Double",
          {{15, +7, -45, 27}, {19, -7, +45, 27}, {20, +14, -36, 7}, {20, -14, +36, 7}}, 0, 96, pair),
  convert(L"Vocal Send - Wide Four Voices",
          {{20, +8, -56, 22}, {24, -8, +56, 22}, {34, +14, -85, 15}, {41, -14, +85, 15}}, 0, 114, all),
  convert(L"Acoustic Guitar - Natural Pair",
          {{17, +4, -55, 15}, {22, -4, +55, 15}, {20, +14, -36, 7}, {20, -14, +36, 7}}, 100, 99, pair),
  convert(L"Electric Guitar - Tight Stack",
          {{14, +6, -64, 17}, {18, -6, +64, 17}, {24, +12, -86, 9}, {29, -12, +86, 9}}, 100, 107, all),
  convert(L"Keys - Electric Piano Spread",
          {{16, +5, -54, 13}, {21, -5, +54, 13}, {30, +11, -77, 7}, {36, -11, +77, 7}}, 100, 101, all),
  convert(L"Synth - Slow Pad Bloom",
          {{30, +10, -62, 16}, {38, -10, +62, 16}, {52, +22, -93, 13}, {64, -22, +93, 13}}, 98, 124, all),
}};
// clang-format on

}  // namespace

// Constant-initialized: safe to read from other translation units' static initializers.
constexpr std::array<FactoryPreset, kFactoryPresetCount> factoryPresets = table;

}  // namespace mirravox
