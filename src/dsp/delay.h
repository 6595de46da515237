// Circular delay line of fixed capacity, read at a fractional delay with linear interpolation.
// Thread contract: audio thread only; a plain, trivially copyable value type without heap memory.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace nalu::core {

template <std::size_t Capacity, std::size_t Channels>
struct FractionalFeedbackDelay {
  static_assert(Capacity >= 2 && Channels >= 1);
  static constexpr std::uint64_t kCapacity = Capacity;

  std::array<double, Capacity * Channels> buffer{};  // circular sample memory
  std::uint64_t writeIndex = 0;                      // where the next input goes, 0..Capacity-1
  std::uint64_t filled = 0;  // samples written since the last reset, saturating at Capacity
  double delay = 1.0;        // current delay in samples
  // Glide and feedback settings of the line's layout. This line never glides and feeds nothing
  // back: it always reads at `delay`, and these fields keep their initial values (setDelay and
  // reset maintain glideTarget, glideLength and glideCount as a glide-free line has them).
  double glideStart = 1.0;
  double glideTarget = 1.0;
  double glideStep = 0.0;
  double feedback = 0.0;
  double feedbackFloor = 0.0;
  std::uint32_t glideLength = 0;
  std::uint32_t glideCount = 0;

  // Sets the delay at once. Meant for values in [1, Capacity]; a delay outside [0, Capacity + 1]
  // (or NaN) reads silence.
  void setDelay(double samples) noexcept {
    delay = glideTarget = samples;
    glideLength = glideCount = 0;
  }

  // Forgets the history without clearing the memory: nothing written before becomes reachable again.
  void reset() noexcept {
    writeIndex = 0;
    filled = 0;
    delay = glideTarget;
    glideLength = glideCount = 0;
  }

  // The sample `delay` samples back, interpolated linearly between its two neighbours; 0 while the
  // history does not reach that far (the older neighbour counts as 0 until it exists). Written
  // without data-dependent branches: the fractional part moves every sample while the delay is
  // swept.
  double read() const noexcept requires(Channels == 1) {
    constexpr double kLimit = static_cast<double>(Capacity) + 1.0;
    const double d = (delay >= 0.0 && delay <= kLimit) ? delay : kLimit;
    const auto c = static_cast<std::uint64_t>(static_cast<std::int64_t>(d));
    const double f = d - static_cast<double>(c);
    const std::uint64_t back = std::min<std::uint64_t>(c, Capacity);  // keeps the index in range
    const std::uint64_t r = writeIndex >= back ? writeIndex - back : writeIndex + Capacity - back;
    const std::uint64_t rOlder = r == 0 ? Capacity - 1 : r - 1;
    const double newer = buffer[r];
    const double older = c < filled ? buffer[rOlder] : 0.0;
    // Rounding must never carry the result past either neighbour.
    const double low = (older - newer) * f + newer;
    const double high = (newer - older) * (1.0 - f) + older;
    double y = f <= 0.5 ? low : high;
    y = std::min(std::max(y, std::min(newer, older)), std::max(newer, older));
    y = f == 0.0 ? newer : y;
    return c <= filled ? y : 0.0;
  }

  // Stores one input sample and moves on.
  void write(double input) noexcept requires(Channels == 1) {
    buffer[writeIndex] = input;
    writeIndex = writeIndex + 1 == Capacity ? 0 : writeIndex + 1;
    filled += filled < Capacity ? 1 : 0;
  }

  // One frame: reads the delayed sample, then writes the input.
  double processFrame(const double (&input)[Channels]) noexcept requires(Channels == 1) {
    const double output = read();
    write(input[0]);
    return output;
  }
};

static_assert(std::is_trivially_copyable_v<FractionalFeedbackDelay<16, 1>>);

}  // namespace nalu::core
