#include "drawkit/inks.h"

#include <algorithm>
#include <cmath>

namespace diadex::bifrost_control {

namespace {

// std::lerp keeps t = 1 exact and never overshoots `to`, which a plain from + t*(to - from) does
// not promise; the rounding below sees the difference at x.5 boundaries.
int blendChannel(int from, int to, double t) noexcept {
  return static_cast<int>(std::lround(std::lerp(static_cast<double>(from), static_cast<double>(to), t)));
}

}  // namespace

Ink mix(Ink from, Ink to, double t) noexcept {
  t = std::isfinite(t) ? std::clamp(t, 0.0, 1.0) : 0.0;
  return {blendChannel(from.red, to.red, t), blendChannel(from.green, to.green, t),
          blendChannel(from.blue, to.blue, t)};
}

double ease(double t) noexcept {
  if (!std::isfinite(t) || t < 0.0) return 0.0;
  if (t > 1.0) return 1.0;
  return t * t * (3.0 - 2.0 * t);
}

Ink rainbowAt(double position) noexcept {
  const double f = std::floor(position);
  if (!std::isfinite(f)) return rainbow[0];
  // Reducing by whole turns first keeps the conversion in range for any position; fmod is exact and
  // keeps the sign, so the mask below wraps negative entries the same way.
  const int i = static_cast<int>(std::fmod(f, 8.0));
  return mix(rainbow[i & 7], rainbow[(i + 1) & 7], position - f);
}

double toothProfile(double s) noexcept {
  std::size_t i = 1;
  while (i < knots.size() && !(knots[i] >= s)) ++i;
  if (i == knots.size()) return teeth.back();
  const double t = (s - knots[i - 1]) / (knots[i] - knots[i - 1]);
  return std::lerp(teeth[i - 1], teeth[i], t);
}

}  // namespace diadex::bifrost_control
