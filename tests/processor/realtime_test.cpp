// Proof that the audio thread never obtains or returns memory: every allocation
// function of this program counts while `process` runs.
#include <atomic>
#include <cstdlib>
#include <new>

#include "fixture.h"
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
namespace {

// Counts allocation calls made by `f`.
template <class F>
long allocationsIn(F&& f) {
  calls = 0;
  counting = true;
  f();
  counting = false;
  return calls.load();
}

TEST(RealTime, TheCounterSeesAllocations) {
#if defined(MIRRAVOX_TSAN)
  GTEST_SKIP() << "the thread sanitizer's own allocator takes precedence";
#endif
  EXPECT_GT(allocationsIn([] {
              int* volatile p = new int(3);
              delete p;
            }),
            0);
#if MIRRAVOX_COUNTS_MALLOC
  EXPECT_GT(allocationsIn([] { std::free(std::malloc(16)); }), 0);
#endif
}

TEST(RealTime, ProcessNeverAllocates) {
  for (int32 size : {kSample32, kSample64}) {
    ProcessorRef p;
    hostkit::HostApplication host;
    ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    start(p.p, 44100, SpeakerArr::kStereo, SpeakerArr::kStereo, size);
    Bus<float> in32(2, 512, 0.25f), out32(2, 512);
    Bus<double> in64(2, 512, 0.25), out64(2, 512);
    // Every parameter automated, with bypass switching, prepared before counting.
    std::vector<std::unique_ptr<hostkit::ParameterChanges>> blocks;
    for (int b = 0; b < 8; ++b) {
      auto changes = std::make_unique<hostkit::ParameterChanges>();
      for (int i = 0; i < kParamCount; ++i)
        for (int o = 0; o < 512; o += 64)
          changes->add(PARAM_ID_BASE + i, o + b, ((i + o / 64 + b) % 10) / 9.0);
      changes->add(PARAM_ID_BASE + Bypass, 300, b % 2);
      changes->queue(PARAM_ID_BASE + Voice1Pan).points.push_back({400, 0.3, true});
      blocks.push_back(std::move(changes));
    }
    std::vector<unsigned char> snapshot = blockOf(uniform(0.4));
    hostkit::MemoryStream stream;
    stream.data.reserve(1024);

    long total = 0;
    for (int round = 0; round < 16; ++round) {
      if (round % 4 == 3) {
        hostkit::MemoryStream s(snapshot);
        ASSERT_EQ(p->setState(&s), kResultOk);  // a snapshot for the audio thread to adopt
      }
      hostkit::ParameterChanges* changes = blocks[static_cast<std::size_t>(round % 8)].get();
      ProcessData d =
          size == kSample32 ? blockData(&in32, out32, 512, changes) : blockData(&in64, out64, 512, changes);
      total += allocationsIn([&] { EXPECT_EQ(p->process(d), kResultOk); });
      ProcessData paramsOnly = blockData(&in64, out64, 0, changes);
      total += allocationsIn([&] { EXPECT_EQ(p->process(paramsOnly), kResultOk); });
    }
    EXPECT_EQ(total, 0) << "sample size " << size;
    EXPECT_EQ(p->terminate(), kResultOk);
  }
}

}  // namespace
}  // namespace mirravox::testing
