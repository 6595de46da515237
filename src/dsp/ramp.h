// Linear smoothing ramp with single-precision state.
// Thread contract: audio thread only; a plain, trivially copyable value type.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

namespace nalu::core {

// Exact widening of a float to double, also for subnormal values while the processor flushes
// denormals to zero (a plain conversion would read them as 0 then).
inline double widenExact(float x) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(x);
  const std::uint32_t mantissa = bits & 0x007FFFFFu;
  if ((bits & 0x7F800000u) != 0 || mantissa == 0) return static_cast<double>(x);
  const double magnitude = static_cast<double>(mantissa) * 0x1p-149;
  return (bits & 0x80000000u) != 0 ? -magnitude : magnitude;
}

struct LinearGainRamp {
  float current = 1.0f;      // value handed out by the last step
  float target = 1.0f;       // value the ramp ends on
  double start = 1.0;        // value the running ramp started from
  double step = 0.0;         // (target - start) / length
  std::uint32_t length = 0;  // steps of the running ramp; 0 after a jump
  std::uint32_t count = 0;   // steps taken, 0..length

  // Glides from the current value to `value` over `steps` samples, or jumps there when `steps` is 0.
  // Non-finite values are ignored; re-targeting the running target (or any zero while the target is
  // a zero) leaves a running glide undisturbed.
  void setTarget(float value, std::uint32_t steps) noexcept;

  // One sample step; returns the new current value.
  float advance() noexcept {
    if (count < length) {
      ++count;
      current = count >= length ? target : static_cast<float>(start + static_cast<double>(count) * step);
    }
    return current;
  }

  bool finished() const noexcept { return count >= length; }
};

inline void LinearGainRamp::setTarget(float value, std::uint32_t steps) noexcept {
  const std::uint32_t bits = std::bit_cast<std::uint32_t>(value);
  if ((bits & 0x7F800000u) == 0x7F800000u) return;  // NaN or infinity
  if (steps == 0) {
    current = target = value;
    length = count = 0;
    return;
  }
  const std::uint32_t targetBits = std::bit_cast<std::uint32_t>(target);
  // Bit tests, so that a flush-to-zero mode cannot make a subnormal compare equal to zero.
  if (bits == targetBits || ((bits & 0x7FFFFFFFu) == 0 && (targetBits & 0x7FFFFFFFu) == 0)) return;
  start = widenExact(current);
  length = steps;
  count = 0;
  target = value;
  step = (widenExact(value) - start) / static_cast<double>(steps);
}

static_assert(std::is_trivially_copyable_v<LinearGainRamp>);
static_assert(sizeof(LinearGainRamp) == 32);

}  // namespace nalu::core
