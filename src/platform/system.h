// The few system services the plug-in needs outside the VST 3 host: the
// millisecond tick count and the process id. KERNEL32 on Windows, POSIX here.
#pragma once

#include <cstdint>

namespace mirravox::sys {

// Milliseconds since an arbitrary start, never 0 in practice (GetTickCount64).
std::uint64_t tickCount64() noexcept;
// The current process id (GetCurrentProcessId).
std::uint32_t processId() noexcept;

}  // namespace mirravox::sys
