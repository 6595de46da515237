// LinearGainRamp: jumps, glides, re-targeting and the values it refuses.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "dsp/ramp.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#define MIRRAVOX_HAVE_MXCSR 1
#endif

namespace {

using nalu::core::LinearGainRamp;

// Compares bits, not values, so +0 and -0 count as different and a NaN would match itself. Tests
// use it to prove that a refused or repeated setTarget left the whole ramp untouched.
bool sameState(const LinearGainRamp& a, const LinearGainRamp& b) {
  return std::bit_cast<std::uint32_t>(a.current) == std::bit_cast<std::uint32_t>(b.current) &&
         std::bit_cast<std::uint32_t>(a.target) == std::bit_cast<std::uint32_t>(b.target) &&
         std::bit_cast<std::uint64_t>(a.start) == std::bit_cast<std::uint64_t>(b.start) &&
         std::bit_cast<std::uint64_t>(a.step) == std::bit_cast<std::uint64_t>(b.step) &&
         a.length == b.length && a.count == b.count;
}

TEST(LinearGainRamp, StartsAtOneAtRest) {
  LinearGainRamp ramp;
  EXPECT_EQ(ramp.current, 1.0f);
  EXPECT_EQ(ramp.target, 1.0f);
  EXPECT_TRUE(ramp.finished());
  for (int k = 0; k < 3; ++k) EXPECT_EQ(ramp.advance(), 1.0f);
}

TEST(LinearGainRamp, ZeroLengthJumpsAndStays) {
  LinearGainRamp ramp;
  ramp.setTarget(0.5f, 0);
  EXPECT_EQ(ramp.current, 0.5f);
  EXPECT_EQ(ramp.target, 0.5f);
  EXPECT_EQ(ramp.length, 0u);
  EXPECT_EQ(ramp.count, 0u);
  for (int k = 0; k < 1000; ++k) ASSERT_EQ(ramp.advance(), 0.5f);
}

TEST(LinearGainRamp, GlidesDownInEqualSteps) {
  LinearGainRamp ramp;
  ramp.setTarget(0.0f, 576);
  EXPECT_EQ(ramp.start, 1.0);
  EXPECT_EQ(ramp.step, -1.0 / 576.0);
  for (std::uint32_t k = 1; k < 576; ++k) {
    // The expected value is computed in double and rounded to float once, so a ramp that summed
    // rounded float steps could drift and fail. At step 144 both sides are 0.75.
    ASSERT_EQ(ramp.advance(), static_cast<float>(1.0 - k / 576.0)) << "step " << k;
    ASSERT_FALSE(ramp.finished());
  }
  EXPECT_EQ(std::bit_cast<std::uint32_t>(ramp.advance()), 0u);  // exactly +0 at step 576
  EXPECT_TRUE(ramp.finished());
  for (int k = 0; k < 10; ++k) EXPECT_EQ(std::bit_cast<std::uint32_t>(ramp.advance()), 0u);
}

TEST(LinearGainRamp, EndsExactlyOnAnAwkwardTarget) {
  // start + length x step would miss the target by rounding; the last step lands on it.
  LinearGainRamp ramp;
  // The jump only places the ramp at 0.1, so the next call glides from there in three steps of
  // about 0.2.
  ramp.setTarget(0.1f, 0);
  ramp.setTarget(0.7f, 3);
  float last = 0.0f;
  for (int k = 0; k < 3; ++k) last = ramp.advance();
  EXPECT_EQ(last, 0.7f);
}

TEST(LinearGainRamp, SameTargetMidwayChangesNothing) {
  LinearGainRamp ramp;
  ramp.setTarget(0.0f, 576);
  // Stops 200 steps into 576, at about 0.653, so both repeated requests arrive while the ramp is
  // still moving.
  for (int k = 0; k < 200; ++k) ramp.advance();
  const LinearGainRamp before = ramp;
  ramp.setTarget(0.0f, 576);
  EXPECT_TRUE(sameState(ramp, before));
  ramp.setTarget(0.0f, 10);  // another length does not restart either
  EXPECT_TRUE(sameState(ramp, before));
  LinearGainRamp undisturbed = before;
  // 376 steps remain, so 400 calls also compare 24 calls made after the end.
  for (int k = 0; k < 400; ++k) ASSERT_EQ(ramp.advance(), undisturbed.advance());
  EXPECT_EQ(ramp.current, 0.0f);
}

TEST(LinearGainRamp, NewTargetRestartsFromTheCurrentValue) {
  LinearGainRamp ramp;
  ramp.setTarget(0.0f, 576);
  // Half of the 576 steps brings the fall from 1 to 0.5, which float holds exactly, so the restart
  // values below can be compared without a tolerance.
  for (int k = 0; k < 288; ++k) ramp.advance();
  const float midway = ramp.current;
  EXPECT_EQ(midway, 0.5f);
  ramp.setTarget(1.0f, 576);
  EXPECT_EQ(ramp.start, static_cast<double>(midway));
  EXPECT_EQ(ramp.count, 0u);
  EXPECT_EQ(ramp.length, 576u);
  EXPECT_EQ(ramp.step, (1.0 - 0.5) / 576.0);
  for (std::uint32_t k = 1; k < 576; ++k)
    ASSERT_EQ(ramp.advance(), static_cast<float>(0.5 + k * ((1.0 - 0.5) / 576.0)));
  EXPECT_EQ(ramp.advance(), 1.0f);
  EXPECT_TRUE(ramp.finished());
}

TEST(LinearGainRamp, ZerosOfEitherSignCountAsTheSameTarget) {
  struct Case {
    float target, request;
  };
  for (const Case c : {Case{0.0f, -0.0f}, Case{-0.0f, 0.0f}, Case{0.0f, 0.0f}}) {
    LinearGainRamp ramp;
    ramp.setTarget(0.5f, 0);
    ramp.setTarget(c.target, 100);
    for (int k = 0; k < 30; ++k) ramp.advance();
    const LinearGainRamp before = ramp;
    // The bitwise check means the stored target must also keep its first sign: asking for +0
    // during a glide to -0 may not rewrite it.
    ramp.setTarget(c.request, 100);
    EXPECT_TRUE(sameState(ramp, before)) << c.target << " then " << c.request;
  }
}

TEST(LinearGainRamp, NonFiniteValuesAreIgnored) {
  const float bad[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                       std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
  for (const float value : bad) {
    // Zero asks for a jump and 576 for a glide; a bad value must be turned away in both cases. The
    // ramp is one step into its own glide, at 0.9925, so a restart would show too.
    for (const std::uint32_t length : {0u, 576u}) {
      LinearGainRamp ramp;
      ramp.setTarget(0.25f, 100);
      ramp.advance();
      const LinearGainRamp before = ramp;
      ramp.setTarget(value, length);
      EXPECT_TRUE(sameState(ramp, before)) << value << " over " << length;
    }
  }
}

TEST(LinearGainRamp, JumpDuringAGlideStopsIt) {
  LinearGainRamp ramp;
  ramp.setTarget(0.0f, 576);
  for (int k = 0; k < 100; ++k) ramp.advance();
  // At about 0.826, 476 steps are still due; the jump must drop them, or later calls would move
  // away from 0.75.
  ramp.setTarget(0.75f, 0);
  EXPECT_TRUE(ramp.finished());
  for (int k = 0; k < 5; ++k) EXPECT_EQ(ramp.advance(), 0.75f);
}

TEST(LinearGainRamp, WidensSubnormalsExactly) {
  const float tiny = std::bit_cast<float>(std::uint32_t{0x00000003});          // 3 x 2^-149
  const float negativeTiny = std::bit_cast<float>(std::uint32_t{0x80400000});  // -2^-127
  EXPECT_EQ(nalu::core::widenExact(tiny), 3.0 * 0x1p-149);
  EXPECT_EQ(nalu::core::widenExact(negativeTiny), -0x1p-127);
  EXPECT_EQ(nalu::core::widenExact(0.3f), static_cast<double>(0.3f));
  // Compared as bits because -0.0 == 0.0 holds and a lost sign would go unnoticed.
  EXPECT_EQ(std::bit_cast<std::uint64_t>(nalu::core::widenExact(-0.0f)), std::bit_cast<std::uint64_t>(-0.0));
}

#if defined(MIRRAVOX_HAVE_MXCSR)
// Hosts often run the audio thread with denormals flushed to zero (FTZ and DAZ). The ramp still
// starts from the exact subnormal value and does not mistake a subnormal target for zero.
TEST(LinearGainRamp, SubnormalsSurviveFlushToZeroMode) {
  volatile std::uint32_t tinyBits = 0x00000100;  // opaque, so that nothing is folded at compile time
  const float tiny = std::bit_cast<float>(static_cast<std::uint32_t>(tinyBits));  // 2^-141
  const unsigned saved = _mm_getcsr();
  // The OR keeps the rounding mode and exception masks already set.
  _mm_setcsr(saved | 0x8040u);  // FTZ | DAZ
  LinearGainRamp ramp;
  ramp.setTarget(tiny, 0);
  ramp.setTarget(1.0f, 4);
  const double start = ramp.start;
  LinearGainRamp toZero;
  toZero.setTarget(tiny, 0);
  toZero.setTarget(0.5f, 0);
  toZero.setTarget(tiny, 10);  // target is now subnormal
  // Under DAZ a plain float comparison finds 2^-141 equal to 0 and would take this request for a
  // repeat.
  toZero.setTarget(0.0f, 10);  // not the same target: must restart
  const float zeroTarget = toZero.target;
  // The mode belongs to the thread, so it is restored before the checks: under DAZ a leftover
  // subnormal target would compare equal to 0, and later tests would inherit the setting.
  _mm_setcsr(saved);
  EXPECT_EQ(start, 0x1p-141);
  EXPECT_EQ(zeroTarget, 0.0f);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(zeroTarget), 0u);
}
#endif

}  // namespace
