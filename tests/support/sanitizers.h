// Which sanitizer a test program is built with, as GCC (__SANITIZE_*__) and clang
// (__has_feature) each tell it: MIRRAVOX_ASAN, MIRRAVOX_TSAN and MIRRAVOX_SANITIZED.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define MIRRAVOX_ASAN 1
#endif
#if defined(__SANITIZE_THREAD__)
#define MIRRAVOX_TSAN 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define MIRRAVOX_ASAN 1
#endif
#if __has_feature(thread_sanitizer)
#define MIRRAVOX_TSAN 1
#endif
#endif
#if defined(MIRRAVOX_ASAN) || defined(MIRRAVOX_TSAN)
#define MIRRAVOX_SANITIZED 1
#endif
