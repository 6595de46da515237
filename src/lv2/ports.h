// The LV2 plug-in's port layout, shared by the DSP binary, the UI binary, the Turtle
// generator and the tests. Indices are fixed once published: hosts store them in sessions.
//
//   0, 1    audio in, left and right
//   2, 3    audio out, left and right
//   4..26   one control input per parameter, port = kFirstControlPort + parameter index,
//           in plain units (ms, cents, %); the Bypass parameter is the "enabled" port, whose
//           value is the opposite of Bypass (1 = processing)
//   27..30  voice 1..4 meter outputs: the held level the processor measures (linear, 0..4)
#pragma once

#include <cstdint>

#include "params/params.h"

namespace mirravox::lv2 {

inline constexpr const char* pluginUri = "urn:vestran:mirravox";
inline constexpr const char* uiUri = "urn:vestran:mirravox#ui";
inline constexpr const char* bundleName = "mirravox.lv2";
inline constexpr const char* dspBinary = "mirravox_dsp.so";
inline constexpr const char* uiBinary = "mirravox_ui.so";

inline constexpr std::uint32_t kAudioInLeft = 0;
inline constexpr std::uint32_t kAudioInRight = 1;
inline constexpr std::uint32_t kAudioOutLeft = 2;
inline constexpr std::uint32_t kAudioOutRight = 3;
inline constexpr std::uint32_t kFirstControlPort = 4;
inline constexpr std::uint32_t kFirstMeterPort = kFirstControlPort + kParamCount;  // 27
inline constexpr std::uint32_t kMeterCount = 4;
inline constexpr std::uint32_t kPortCount = kFirstMeterPort + kMeterCount;  // 31

// The port of parameter `index` (0..22) and back (-1 for a port that is no parameter).
constexpr std::uint32_t controlPort(int index) noexcept {
  return kFirstControlPort + static_cast<std::uint32_t>(index);
}
constexpr int parameterOfPort(std::uint32_t port) noexcept {
  return port >= kFirstControlPort && port < kFirstMeterPort ? static_cast<int>(port - kFirstControlPort)
                                                             : -1;
}
constexpr std::uint32_t meterPort(int voice) noexcept {
  return kFirstMeterPort + static_cast<std::uint32_t>(voice);
}

// Port symbols by port index: the parameter's title in lower case with blanks as
// underscores ("Voice 1 Delay" is voice1_delay), except Bypass, which hosts see as
// their own "enabled" switch.
inline constexpr const char* portSymbols[kPortCount] = {
    "in_left",        "in_right",       "out_left",       "out_right",     "voice1_delay",  "voice1_detune",
    "voice1_pan",     "voice1_level",   "voice2_delay",   "voice2_detune", "voice2_pan",    "voice2_level",
    "direct",         "stereo_width",   "enabled",        "voice3_delay",  "voice3_detune", "voice3_pan",
    "voice3_level",   "voice4_delay",   "voice4_detune",  "voice4_pan",    "voice4_level",  "voice1_enabled",
    "voice2_enabled", "voice3_enabled", "voice4_enabled", "voice1_meter",  "voice2_meter",  "voice3_meter",
    "voice4_meter",
};

// Port value of the enabled port from the Bypass parameter's plain value, and back. As
// every LV2 toggle, the port is on (processing) above zero.
constexpr float enabledFromBypass(double bypassPlain) noexcept { return bypassPlain >= 0.5 ? 0.0f : 1.0f; }
constexpr double bypassFromEnabled(float enabled) noexcept { return enabled > 0.0f ? 0.0 : 1.0; }

// The normalized value of parameter `index` that a finite control port value stands for:
// values beyond the port's range are clamped; toggles are on above zero.
inline double normalizedFromPort(int index, float value) noexcept {
  if (index == Bypass) return normalized(Bypass, bypassFromEnabled(value));
  if (isToggle(index)) return value > 0.0f ? 1.0 : 0.0;
  return normalized(index, static_cast<double>(value));
}

// The port value of a normalized parameter value: the plain value, for Bypass the enabled flag.
inline float portFromNormalized(int index, double normalizedValue) noexcept {
  if (index == Bypass) return enabledFromBypass(plain(Bypass, normalizedValue));
  return static_cast<float>(plain(index, normalizedValue));
}

}  // namespace mirravox::lv2
