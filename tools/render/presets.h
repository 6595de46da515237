// The plug-in's factory presets as a host-side table. A VST 3 host never sees the
// plug-in's preset list (it offers no program list), so the tool keeps the 17 rows
// in their whole-number form and applies one the way a host loads a state: as a
// component state block.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace render {

inline constexpr int kParameterCount = 23;
inline constexpr int kPresetCount = 17;

// Parameter indices in the state block (a parameter's id is 0x4D580100 + index).
inline constexpr std::uint32_t kParamIdBase = 0x4D580100;
inline constexpr int kVoiceBase[4] = {0, 4, 11, 15};  // Delay, Detune, Pan, Level follow
inline constexpr int kDirect = 8, kStereoWidth = 9, kBypass = 10, kVoiceEnabled = 19;

using Values = std::array<double, kParameterCount>;

struct PresetRow {
  const char* name;
  struct Voice {
    int delayMs, detuneCents, pan, levelPercent;
  } voices[4];
  int directPercent;
  int widthPercent;
  bool enabled[4];
};

extern const PresetRow presetRows[kPresetCount];

// The normalized values of a row, converted from its whole numbers.
Values presetValues(const PresetRow& row);

// The current component state block: "MXB3" and 23 little-endian floats.
std::vector<unsigned char> parameterBlock(const Values& values);

// A row by number ("5") or by name; the name is matched ignoring case, blanks and
// punctuation, first exactly, then as a unique part of one name. -1 when nothing
// matches, -2 when several names contain it.
int findPreset(std::string_view nameOrNumber);

}  // namespace render
