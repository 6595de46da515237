/*
 * Answers both calls straight from the operating system, keeping no state.
 */
#include "platform/system.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <time.h>
#include <unistd.h>
#endif

namespace mirravox::sys {

#if defined(_WIN32)
std::uint64_t tickCount64() noexcept { return GetTickCount64(); }
std::uint32_t processId() noexcept { return GetCurrentProcessId(); }
#else
std::uint64_t tickCount64() noexcept {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  // Both parts truncate to whole milliseconds: 2 s and 5,999,999 ns give 2005.
  return static_cast<std::uint64_t>(t.tv_sec) * 1000u + static_cast<std::uint64_t>(t.tv_nsec) / 1000000u;
}
std::uint32_t processId() noexcept { return static_cast<std::uint32_t>(getpid()); }
#endif

}  // namespace mirravox::sys
