// The factory presets: constant parameter sets compiled into the plug-in, shown
// as the browser's "Factory" list. A row is identified by its index 0..16 only.
// Thread contract: constant data, readable from any thread.
#pragma once

#include <array>

#include "params/params.h"

namespace mirravox {

struct FactoryPreset {
  const wchar_t* name;  // ASCII display name, becomes the preset title
  ParamValues values;   // normalized; Bypass always 0.0
};

inline constexpr int kFactoryPresetCount = 17;

extern const std::array<FactoryPreset, kFactoryPresetCount> factoryPresets;

}  // namespace mirravox
