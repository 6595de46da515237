// The fractional delay read written out branch by branch, as the formula states it: the yardstick
// for the branch-free reads of FractionalFeedbackDelay and of the engine.
#pragma once

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace mirravox::reference {

template <typename Line>
double literalRead(const Line& line) {
  constexpr std::uint64_t cap = std::tuple_size_v<decltype(line.buffer)>;
  const double delay = line.delay;
  const auto c = static_cast<std::uint64_t>(delay);
  const double f = delay - static_cast<double>(c);
  if (c > line.filled) return 0.0;
  std::uint64_t r = line.writeIndex - c;
  if (line.writeIndex < c) r += cap;
  if (f == 0.0) return line.buffer[r];
  const double newer = line.buffer[r];
  const double older = c < line.filled ? line.buffer[r == 0 ? cap - 1 : r - 1] : 0.0;
  double y;
  if (f <= 0.5)
    y = (older - newer) * f + newer;
  else
    y = (newer - older) * (1.0 - f) + older;
  return std::clamp(y, std::min(newer, older), std::max(newer, older));
}

}  // namespace mirravox::reference
