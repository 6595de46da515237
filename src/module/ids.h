// Identity of the module: names, version texts and the two class ids.
// The factory and the generated moduleinfo.json both read these constants.
#pragma once

#include "mirravox_version.h"
#include "pluginterfaces/base/funknown.h"

namespace mirravox {

inline constexpr const char* vendor = "VESTRAN";
inline constexpr const char* name = "Pelluvan MIRRAVOX";
inline constexpr const char* vendorUrl = "https://vestran.audio";
inline constexpr const char* vendorEmail = "";
inline constexpr const char* version = MIRRAVOX_VERSION;  // CMake's project version
inline constexpr const char* sdkVersion = "VST 3.8.1";
inline constexpr const char* processorCategory = "Audio Module Class";
inline constexpr const char* controllerCategory = "Component Controller Class";
inline constexpr const char* processorSubCategories = "Fx|Delay";

// Class ids, written as four 32-bit words; INLINE_UID lays them out in the byte
// order the platform's SDK build uses, like the standard interface ids.
inline const Steinberg::TUID component = INLINE_UID(0x4D58A1C3, 0x5E2B4F07, 0x9A61D2E4, 0x7C30B815);
inline const Steinberg::TUID controller = INLINE_UID(0x4D58C07E, 0x1F9344A2, 0xB8D5630C, 0x2E71F94A);

// Two 16-byte ids are equal when both exist and all bytes match.
bool same(const void* a, const void* b) noexcept;

}  // namespace mirravox
