/*
 * Turns rows of whole-number settings into normalized values, packs such values into bytes, and
 * finds a row from text. The index from findPreset picks an entry of presetRows, presetValues
 * scales it, and parameterBlock serializes the result. A negative index means no row was chosen
 * and has to be ruled out before indexing the table. The functions change no shared state, so they
 * can be repeated freely.
 */
#include "render/presets.h"

#include <cctype>
#include <cstring>
#include <string>

namespace render {

// Per voice: delay ms / detune cents / pan (-100 left .. +100 right) / level %.
const PresetRow presetRows[kPresetCount] = {
    {"Initialize",
     {{20, 8, -70, 100}, {20, -8, 70, 100}, {20, 14, -36, 100}, {20, -14, 36, 100}},
     100,
     100,
     {true, true, true, true}},
    {"Lead Vocal - Close Double",
     {{16, 6, -37, 20}, {19, -6, 37, 20}, {25, 12, -58, 7}, {29, -12, 58, 7}},
     100,
     86,
     {true, true, true, true}},
    {"Lead Vocal - Wide Chorus",
     {{19, 8, -64, 19}, {23, -8, 64, 19}, {32, 15, -88, 12}, {36, -15, 88, 12}},
     100,
     117,
     {true, true, true, true}},
    {"Backing Vocals - Four-Part Stack",
     {{18, 10, -49, 20}, {25, -10, 49, 20}, {34, 19, -89, 16}, {42, -19, 89, 16}},
     96,
     116,
     {true, true, true, true}},
    {"Backing Vocals - Soft Halo",
     {{22, 7, -50, 12}, {26, -7, 50, 12}, {43, 16, -80, 10}, {51, -16, 80, 10}},
     100,
     108,
     {true, true, true, true}},
    {"Rap - Tight Double",
     {{13, 4, -28, 18}, {17, -4, 28, 18}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     86,
     {true, true, false, false}},
    {"Rap Ad-Libs - Wide Throws",
     {{24, 9, -75, 16}, {29, -9, 75, 16}, {47, 20, -95, 11}, {56, -20, 95, 11}},
     95,
     121,
     {true, true, true, true}},
    {"Lead Vocal - Nearly Mono",
     {{15, 5, -16, 5}, {19, -5, 16, 5}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     35,
     {true, true, false, false}},
    {"Lead Vocal - Breath and Air",
     {{26, 6, -56, 11}, {31, -6, 56, 11}, {39, 12, -73, 7}, {46, -12, 73, 7}},
     100,
     103,
     {true, true, true, true}},
    {"Lead Vocal - Center Thickener",
     {{12, 4, -21, 13}, {15, -4, 21, 13}, {24, 9, -32, 6}, {30, -9, 32, 6}},
     100,
     68,
     {true, true, true, true}},
    {"Backing Vocals - Soft Choir",
     {{27, 11, -44, 14}, {33, -11, 44, 14}, {46, 20, -86, 11}, {53, -20, 86, 11}},
     100,
     110,
     {true, true, true, true}},
    {"Vocal Send - Tight Double",
     {{15, 7, -45, 27}, {19, -7, 45, 27}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     0,
     96,
     {true, true, false, false}},
    {"Vocal Send - Wide Four Voices",
     {{20, 8, -56, 22}, {24, -8, 56, 22}, {34, 14, -85, 15}, {41, -14, 85, 15}},
     0,
     114,
     {true, true, true, true}},
    {"Acoustic Guitar - Natural Pair",
     {{17, 4, -55, 15}, {22, -4, 55, 15}, {20, 14, -36, 7}, {20, -14, 36, 7}},
     100,
     99,
     {true, true, false, false}},
    {"Electric Guitar - Tight Stack",
     {{14, 6, -64, 17}, {18, -6, 64, 17}, {24, 12, -86, 9}, {29, -12, 86, 9}},
     100,
     107,
     {true, true, true, true}},
    {"Keys - Electric Piano Spread",
     {{16, 5, -54, 13}, {21, -5, 54, 13}, {30, 11, -77, 7}, {36, -11, 77, 7}},
     100,
     101,
     {true, true, true, true}},
    {"Synth - Slow Pad Bloom",
     {{30, 10, -62, 16}, {38, -10, 62, 16}, {52, 22, -93, 13}, {64, -22, 93, 13}},
     98,
     124,
     {true, true, true, true}},
};

// Fills all 23 slots: four values and a switch for each of the four voices, plus three shared
// settings. Nothing is clamped, so a row must stay within the ranges implied by the divisors
// below.
Values presetValues(const PresetRow& row) {
  Values v{};
  for (int k = 0; k < 4; ++k) {
    const PresetRow::Voice& voice = row.voices[k];
    // The bases are not evenly spaced: slots 8 to 10 hold the shared settings, so the third voice
    // starts at 11 and k * 4 would be wrong.
    const int base = kVoiceBase[k];
    // 5 to 100 ms maps to 0 to 1; 24 ms gives 19 / 95 = 0.2.
    v[base + 0] = (voice.delayMs - 5.0) / 95.0;
    // Signed ranges are shifted first, so no detune and centre pan both land on 0.5.
    v[base + 1] = (voice.detuneCents + 100.0) / 200.0;
    v[base + 2] = (voice.pan + 100.0) / 200.0;
    v[base + 3] = voice.levelPercent / 100.0;
    v[kVoiceEnabled + k] = row.enabled[k] ? 1.0 : 0.0;
  }
  v[kDirect] = row.directPercent / 100.0;
  // Width runs to 200 %, unlike the direct level: 100 becomes 0.5.
  v[kStereoWidth] = row.widthPercent / 200.0;
  v[kBypass] = 0.0;
  return v;
}

// The block is 4 + 23 * 4 = 96 bytes, with the values in index order.
std::vector<unsigned char> parameterBlock(const Values& values) {
  std::vector<unsigned char> block = {'M', 'X', 'B', '3'};
  for (double value : values) {
    const float f = static_cast<float>(value);
    std::uint32_t bits = 0;
    std::memcpy(&bits, &f, sizeof bits);
    // Shifting puts the low byte first whatever the machine's byte order: 1.0 is 0x3F800000 and
    // becomes 00 00 80 3F.
    for (int shift = 0; shift < 32; shift += 8) block.push_back(static_cast<unsigned char>(bits >> shift));
  }
  return block;
}

namespace {

// Reduces a name to lowercase letters and digits, so "Rap - Tight Double" becomes
// "raptightdouble". The casts matter because the ctype functions are undefined for negative char
// values.
std::string key(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c)))
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return out;
}

}  // namespace

// Numbers count from 0, so "5" is "Rap - Tight Double".
int findPreset(std::string_view text) {
  std::size_t a = 0, b = text.size();
  while (a < b && text[a] == ' ') ++a;
  while (b > a && text[b - 1] == ' ') --b;
  text = text.substr(a, b - a);
  // The three-digit limit keeps stoi from overflowing. A short number outside the table returns -1
  // at once and is not tried as a name.
  if (!text.empty() && text.size() <= 3 && text.find_first_not_of("0123456789") == std::string_view::npos) {
    const int n = std::stoi(std::string(text));
    return n < kPresetCount ? n : -1;
  }
  const std::string wanted = key(text);
  // Text without letters or digits would otherwise be found in every name and be reported as
  // ambiguous.
  if (wanted.empty()) return -1;
  for (int k = 0; k < kPresetCount; ++k) {
    if (key(presetRows[k].name) == wanted) return k;
  }
  int found = -1;
  for (int k = 0; k < kPresetCount; ++k) {
    if (key(presetRows[k].name).find(wanted) != std::string::npos) {
      // The second hit settles it: "tight double" is in rows 5 and 11 and gives -2, while "halo"
      // gives 4.
      if (found >= 0) return -2;
      found = k;
    }
  }
  return found;
}

}  // namespace render
