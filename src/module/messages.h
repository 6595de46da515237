// The voice meter messages between processor and controller, and the two host
// calls that make them. Thread contract: main thread only.
#pragma once

#include <cstdint>

#include "pluginterfaces/base/funknown.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace mirravox {

inline constexpr const char* voiceMeterRequest = "VESTRAN.Mirravox.VoiceMeter.Request.1";
inline constexpr const char* voiceMeterResponse = "VESTRAN.Mirravox.VoiceMeter.Response.1";
inline constexpr const char* meterKeys[4] = {"voice1", "voice2", "voice3", "voice4"};

// The host application behind an initialize context (an owned reference), or null.
Steinberg::Vst::IHostApplication* meterHost(Steinberg::FUnknown* context) noexcept;
// A new message with the given id made by the host (an owned reference), or null.
Steinberg::Vst::IMessage* meterMessage(Steinberg::Vst::IHostApplication* host, const char* id) noexcept;

// Four levels (0..4) in one word, 16 bits each, voice 1 lowest; 65535 stands for 4.
std::uint64_t packMeters(const float level[4]) noexcept;
double unpackMeter(std::uint64_t packed, int voice) noexcept;

}  // namespace mirravox
