// The parameter table, parameter ids and every value conversion.
// Thread contract: pure free functions; safe on any thread, including audio.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/vsttypes.h"

namespace mirravox {

inline constexpr int kParamCount = 23;
inline constexpr Steinberg::Vst::ParamID PARAM_ID_BASE = 0x4D580100;

// Normalized values (0..1) of all parameters, by index.
using ParamValues = std::array<double, kParamCount>;

// UTF-16 text as the VST 3 interfaces carry it (std::wstring on Windows).
using WideText = std::basic_string<Steinberg::char16>;

enum ParamIndex : int {
  Voice1Delay = 0,
  Voice1Detune,
  Voice1Pan,
  Voice1Level,
  Voice2Delay,
  Voice2Detune,
  Voice2Pan,
  Voice2Level,
  Direct,
  StereoWidth,
  Bypass,
  Voice3Delay,
  Voice3Detune,
  Voice3Pan,
  Voice3Level,
  Voice4Delay,
  Voice4Detune,
  Voice4Pan,
  Voice4Level,
  Voice1Enabled,
  Voice2Enabled,
  Voice3Enabled,
  Voice4Enabled,
};

extern const wchar_t* const labels[kParamCount];
extern const wchar_t* const units[kParamCount];
extern const ParamValues defaults;

// What an index controls; decides its plain range and texts.
enum class Kind { Delay, Detune, Pan, Level, Direct, Width, Toggle };
Kind kindOf(int index) noexcept;
inline bool isToggle(int index) noexcept {
  return index == Bypass || (index >= Voice1Enabled && index < kParamCount);
}

// Parameter id to index, -1 when the id is not one of ours.
int index(Steinberg::Vst::ParamID id) noexcept;

// Normalized to plain (input clamped first, non-finite as 0).
double plain(int index, double n) noexcept;
// Clamp to [0, 1]; non-finite and negative give 0.
double normal(double x) noexcept;
// Plain to normalized (formula first, then clamped).
double normalized(int index, double p) noexcept;

// The editor's display text ("20ms", "L 70", "C", "On"); returns swprintf's result.
int valueText(int index, double n, wchar_t* buffer, std::size_t size) noexcept;

// Copies at most 127 code units into a String128 and terminates it.
void copy(Steinberg::Vst::String128 destination, const wchar_t* source) noexcept;
#if !defined(_WIN32)
void copy(Steinberg::Vst::String128 destination, const Steinberg::char16* source) noexcept;
#endif

// Host text of a value: "%.2f" of the plain value, no unit. kInvalidArgument for a
// bad index or a null destination.
Steinberg::tresult paramStringByValue(int index, double n, Steinberg::Vst::String128 text) noexcept;
// Host text to a normalized value: a number, optionally followed by blanks and tabs.
// kResultFalse (output untouched) when it does not parse or is not finite.
Steinberg::tresult paramValueByString(int index, const Steinberg::char16* text, double& n) noexcept;

}  // namespace mirravox
