// The controller when memory runs out: construction gives null instead of
// throwing, a step that cannot be stored is dropped, a title that cannot be held
// becomes "Presets". This program replaces the global operator new so that
// allocations can be made to fail on demand.
#include <atomic>
#include <cstdlib>
#include <new>

#include "fakes.h"

namespace {

std::atomic<long> allowed{-1};  // allocations that may still succeed; -1 = no limit
std::atomic<long> live{0};      // allocations not yet freed

// Lets `count` more allocations succeed and fails every one after them.
struct Starve {
  explicit Starve(long count) { allowed = count; }
  ~Starve() { allowed = -1; }
};

}  // namespace

void* operator new(std::size_t size) {
  for (long left = allowed.load(); left >= 0;) {
    if (left == 0) throw std::bad_alloc();
    if (allowed.compare_exchange_weak(left, left - 1)) break;
  }
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  ++live;
  return p;
}

void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return ::operator new(size);
  } catch (...) {
    return nullptr;
  }
}

void operator delete(void* p) noexcept {
  if (!p) return;
  --live;
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { ::operator delete(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

namespace mirravox::test {
namespace {

using namespace Steinberg;

void step(Controller& c, double v) {
  c.begin(Direct);
  c.edit(Direct, v);
  c.end(Direct);
}

TEST(OutOfMemory, ConstructionGivesNullAndLeaksNothing) {
  int failures = 0;
  for (long n = 0; n < 64; ++n) {
    const long before = live;
    FUnknown* made = nullptr;
    {
      Starve starve(n);
      made = newController();
    }
    if (made) {
      EXPECT_EQ(made->release(), 0u);
      EXPECT_EQ(live, before);
      break;
    }
    ++failures;
    EXPECT_EQ(live, before) << "after failing allocation " << n;
  }
  // The object itself and, separately, the history inside it.
  EXPECT_GE(failures, 2);
}

TEST(OutOfMemory, AStepThatCannotBeStoredIsDropped) {
  Made c;
  auto* handler = new FakeHandler;
  c->setComponentHandler(handler);
  for (double v : {0.1, 0.2, 0.3}) step(*c, v);
  c->replay(false);
  handler->calls.clear();
  {
    Starve starve(0);
    step(*c, 0.6);
  }
  EXPECT_EQ(c->values[Direct], 0.6);
  EXPECT_EQ(handler->calls, (std::vector<Call>{B(Direct), P(Direct, 0.6), E(Direct)}));
  EXPECT_EQ(c->history.size(), 2u);  // the redo step went, the new one could not come
  EXPECT_EQ(c->historyPosition, 2u);
  EXPECT_EQ(c->editDepth, 0);

  {
    Starve starve(0);
    ParamValues preset = c->values;
    preset[StereoWidth] = 0.125;
    c->applyPreset(preset);
  }
  EXPECT_EQ(c->values[StereoWidth], 0.125);
  EXPECT_EQ(c->history.size(), 2u);
  EXPECT_EQ(c->editDepth, 0);

  step(*c, 0.7);  // memory is back
  EXPECT_EQ(c->history.size(), 3u);
  c->replay(false);
  EXPECT_EQ(c->values[Direct], 0.6);
  c->setComponentHandler(nullptr);
  handler->release();
}

TEST(OutOfMemory, AFullHistoryLosesNothingWhenTheNewStepFails) {
  Made c;
  for (int k = 0; k < 256; ++k) step(*c, (k + 1) / 1000.0);
  const double oldest = c->history.front().before[Direct];
  {
    Starve starve(0);
    step(*c, 0.9);
  }
  EXPECT_EQ(c->history.size(), 256u);
  EXPECT_EQ(c->historyPosition, 256u);
  EXPECT_EQ(c->history.front().before[Direct], oldest);
}

TEST(OutOfMemory, TitleThatCannotBeHeldBecomesTheDefault) {
  Made c;
  c->setPresetTitle(wide("Before"));
  ParamValues values = defaults;
  values[Direct] = 0.5;
  values = floatExact(values);
  hostkit::MemoryStream in(paramBlock(values) + titleBlock(wide("A rather long preset title")));
  tresult result = kResultFalse;
  {
    Starve starve(0);
    result = c->setState(&in);
  }
  EXPECT_EQ(result, kResultOk);
  EXPECT_EQ(c->values, values);
  EXPECT_EQ(c->presetTitle, defaultTitle);
}

}  // namespace
}  // namespace mirravox::test
