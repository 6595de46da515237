// Proof that audio code never obtains or returns memory: replaces every allocation
// function of the program and counts the calls while `allocationsIn` runs its argument.
// Include it in exactly one source file of a test program. On glibc without sanitizers,
// malloc and friends count as well (MIRRAVOX_COUNTS_MALLOC), so allocations made inside
// shared libraries the program loads are seen too.
#pragma once

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/sanitizers.h"

namespace {

std::atomic<bool> counting{false};
std::atomic<long> calls{0};

void* take(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void give(void* p) noexcept {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return take(n); }
void* operator new[](std::size_t n) { return take(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
  try {
    return take(n);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void operator delete(void* p) noexcept { give(p); }
void operator delete[](void* p) noexcept { give(p); }
void operator delete(void* p, std::size_t) noexcept { give(p); }
void operator delete[](void* p, std::size_t) noexcept { give(p); }

// On glibc without sanitizers, malloc and friends themselves count as well.
#if defined(__GLIBC__) && !defined(MIRRAVOX_SANITIZED)
extern "C" {
void* __libc_malloc(std::size_t);
void* __libc_calloc(std::size_t, std::size_t);
void* __libc_realloc(void*, std::size_t);
void __libc_free(void*);
void* malloc(std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  return __libc_malloc(n);
}
void* calloc(std::size_t n, std::size_t s) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  return __libc_calloc(n, s);
}
void* realloc(void* p, std::size_t n) {
  if (counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  return __libc_realloc(p, n);
}
void free(void* p) {
  if (p && counting.load(std::memory_order_relaxed)) calls.fetch_add(1);
  __libc_free(p);
}
}
#define MIRRAVOX_COUNTS_MALLOC 1
#endif

namespace mirravox::testing {

// Counts allocation calls made by `f`.
template <class F>
inline long allocationsIn(F&& f) {
  calls = 0;
  counting = true;
  f();
  counting = false;
  return calls.load();
}

}  // namespace mirravox::testing
