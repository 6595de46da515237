// The binary state blocks hosts store for us: the parameter block ("MXB3"; "MXB1"
// and "MXB2" are still read) and the optional title block ("MTL1").
// Thread contract: main thread (they call the host's stream).
#pragma once

#include "params/params.h"
#include "pluginterfaces/base/ibstream.h"

namespace mirravox {

inline constexpr int kParamBlockSize = 96;
extern const WideText defaultTitle;  // "Presets"

// Writes the parameter block from `values` (write true) or reads one into it.
// A failed read leaves `values` untouched.
Steinberg::tresult state(Steinberg::IBStream* stream, ParamValues& values, bool write) noexcept;

// At most 95 UTF-16 units, none below U+0020 nor U+007F, surrogates only in pairs.
bool validProjectTitle(const WideText& title) noexcept;
// Appends the title block; nothing for "Presets". kResultFalse for an invalid title.
Steinberg::tresult writeProjectTitle(Steinberg::IBStream* stream, const WideText& title) noexcept;
// Reads the title block after a parameter block; "Presets" on any failure,
// running out of memory included.
WideText readProjectTitle(Steinberg::IBStream* stream) noexcept;

}  // namespace mirravox
