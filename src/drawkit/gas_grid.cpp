#include "drawkit/gas_grid.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace vantel::ui::gas_grid {

namespace {

constexpr Argb kTop = 0xFF131D27, kBottom = 0xFF0F141D;
constexpr double kLoopSeconds = 12;  // the clouds come back to where they started
constexpr Argb kPulseRgb = 0x89B7D6;
constexpr Argb kPulseMiddleAlpha = 0x1E;

bool drawable(RectF rect) noexcept { return rect.w > 0 && rect.h > 0; }  // false for NaN too

}  // namespace

namespace detail {

// A soft ellipse of light drifting around its base point (a, b) (fractions of the rectangle) as
// `angle` turns; it breathes (wider while flatter) and shifts its hue on the way. `e` sets it apart
// from the other cloud.
Brush cloudBrush(RectF rect, double angle, double a, double b, double c, double d, double e,
                 int alpha) noexcept {
  const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const double theta = angle + e;
  const double k = 1 + 0.14 * std::sin(theta + 1.3);
  const double cx = x + w * (a + 0.15 * std::sin(theta));
  const double cy = y + h * (b + 0.12 * std::cos(theta + 0.65));
  const double width = w * c * k, height = h * d / k;

  const auto channel = [](double v) { return static_cast<Argb>(static_cast<int>(v)) & 0xFFu; };
  const Argb rgb = channel(82 + 46 * std::sin(theta + 1.1)) << 16 |
                   channel(76 + 52 * std::sin(theta + 3.5)) << 8 | channel(157 + 58 * std::sin(theta));

  Brush brush;
  brush.kind = Brush::Kind::Radial;
  brush.ellipse = {static_cast<float>(cx - width / 2), static_cast<float>(cy - height / 2),
                   static_cast<float>(width), static_cast<float>(height)};
  brush.centre = {static_cast<float>(cx), static_cast<float>(cy)};
  brush.colour = (static_cast<Argb>(alpha) & 0xFFu) << 24 | rgb;
  brush.colourTo = rgb;
  // Most of the light sits in the middle; the rim fades out to nothing.
  brush.factorCount = 5;
  brush.factors = {0, 0.07f, 0.32f, 0.73f, 1};
  brush.factorPositions = {0, 0.22f, 0.51f, 0.8f, 1};
  return brush;
}

void cloud(Graphics& graphics, RectF rect, double angle, double a, double b, double c, double d, double e,
           int alpha) noexcept {
  const Brush brush = cloudBrush(rect, angle, a, b, c, d, e, alpha);
  graphics.fillEllipse(brush.ellipse, brush);
}

Clouds clouds(RectF rect, bool animated, double t) noexcept {
  const double angle =
      animated && std::isfinite(t) ? 2 * std::numbers::pi * std::fmod(t, kLoopSeconds) / kLoopSeconds : 0.0;
  return {{cloudBrush(rect, angle, 0.32, 0.5, 1.54, 1.14, 0.4, 51),
           cloudBrush(rect, angle, 0.73, 0.56, 1.04, 0.74, 2.8, 40)}};
}

void paintShapes(Graphics& graphics, RectF rect, bool animated, double t) noexcept {
  if (!drawable(rect)) return;
  const unsigned state = graphics.save();
  graphics.clip(rect);
  graphics.fillRectangle(rect, Brush::linear({rect.x, rect.y}, {rect.x, rect.y + rect.h}, kTop, kBottom));
  const Clouds c = clouds(rect, animated, t);
  for (const Brush& brush : c.brush) graphics.fillEllipse(brush.ellipse, brush);
  graphics.restore(state);
}

namespace {

double channelOf(Argb colour, int shift) noexcept { return static_cast<double>(colour >> shift & 0xFFu); }

// One cloud, ready for sampling: opacity = factor(1 - sqrt(u^2 + v^2)) inside its ellipse.
struct Light {
  double cx = 0, cy = 0, sx = 0, sy = 0;  // centre, and 1 / radii (0: no light)
  double rgb[3] = {0, 0, 0};
  double opacity = 0;  // at the centre
  int stops = 0;
  double positions[5] = {}, factors[5] = {}, slopes[5] = {};  // slopes[i]: from stop i - 1 to i

  explicit Light(const Brush& brush) noexcept {
    const double rx = brush.ellipse.w / 2.0, ry = brush.ellipse.h / 2.0;
    if (!(rx > 0) || !(ry > 0)) return;
    cx = brush.centre.x, cy = brush.centre.y, sx = 1 / rx, sy = 1 / ry;
    for (int i = 0; i < 3; ++i) rgb[i] = channelOf(brush.colour, 16 - 8 * i);
    opacity = channelOf(brush.colour, 24) / 255.0;
    stops = std::clamp(brush.factorCount, 0, 5);
    for (int i = 0; i < stops; ++i) positions[i] = brush.factorPositions[i], factors[i] = brush.factors[i];
    for (int i = 1; i < stops; ++i) {
      const double span = positions[i] - positions[i - 1];
      slopes[i] = span > 0 ? (factors[i] - factors[i - 1]) / span : 0;
    }
  }
  // The opacity where u^2 + v^2 = r2.
  double at(double r2) const noexcept {
    if (r2 >= 1 || stops == 0) return 0;
    const double position = 1 - std::sqrt(r2);  // 0 at the rim, 1 at the centre
    for (int i = 1; i < stops; ++i) {
      if (position <= positions[i]) {
        const double f = positions[i] > positions[i - 1]
                             ? factors[i - 1] + slopes[i] * (position - positions[i - 1])
                             : factors[i];
        return opacity * f;
      }
    }
    return opacity * factors[stops - 1];
  }
  double u2(double x) const noexcept { return (x - cx) * sx * (x - cx) * sx; }
  double v2(double y) const noexcept { return (y - cy) * sy * (y - cy) * sy; }
};

// The background's colour at height y, and each cloud's light over it.
struct Sampler {
  RectF rect;
  Light lights[2];
  Sampler(const Clouds& clouds, RectF r) noexcept
      : rect(r), lights{Light(clouds.brush[0]), Light(clouds.brush[1])} {}

  void ground(double y, double rgb[3]) const noexcept {
    const double p = std::clamp((y - rect.y) / rect.h, 0.0, 1.0);
    for (int i = 0; i < 3; ++i) {
      const int shift = 16 - 8 * i;
      rgb[i] = channelOf(kTop, shift) + (channelOf(kBottom, shift) - channelOf(kTop, shift)) * p;
    }
  }
  // The two clouds' light where their squared elliptic radii are r2: premultiplied
  // colour and opacity, the second cloud over the first.
  static void light(const Light* lights, const double* r2, double premultiplied[3],
                    double& opacity) noexcept {
    premultiplied[0] = premultiplied[1] = premultiplied[2] = 0;
    opacity = 0;
    for (int k = 0; k < 2; ++k) {
      const double a = lights[k].at(r2[k]);
      if (a <= 0) continue;
      for (int i = 0; i < 3; ++i) premultiplied[i] = premultiplied[i] * (1 - a) + lights[k].rgb[i] * a;
      opacity = opacity * (1 - a) + a;
    }
  }
  static Argb straight(const double premultiplied[3], double opacity) noexcept {
    const auto byte = [](double v) { return static_cast<Argb>(std::clamp(v + 0.5, 0.0, 255.0)); };
    if (opacity <= 0) return 0;
    return byte(opacity * 255) << 24 | byte(premultiplied[0] / opacity) << 16 |
           byte(premultiplied[1] / opacity) << 8 | byte(premultiplied[2] / opacity);
  }
};

}  // namespace

Argb lightAt(const Clouds& clouds, RectF rect, double x, double y) noexcept {
  const Sampler s(clouds, rect);
  const double r2[2] = {s.lights[0].u2(x) + s.lights[0].v2(y), s.lights[1].u2(x) + s.lights[1].v2(y)};
  double premultiplied[3], opacity;
  Sampler::light(s.lights, r2, premultiplied, opacity);
  return Sampler::straight(premultiplied, opacity);
}

Argb colourAt(const Clouds& clouds, RectF rect, double x, double y) noexcept {
  const Sampler s(clouds, rect);
  double rgb[3];
  s.ground(y, rgb);
  const double r2[2] = {s.lights[0].u2(x) + s.lights[0].v2(y), s.lights[1].u2(x) + s.lights[1].v2(y)};
  double premultiplied[3], opacity;
  Sampler::light(s.lights, r2, premultiplied, opacity);
  const auto byte = [](double v) { return static_cast<Argb>(std::clamp(v + 0.5, 0.0, 255.0)); };
  for (double& c : rgb) c *= 1 - opacity;
  return 0xFF000000u | byte(rgb[0] + premultiplied[0]) << 16 | byte(rgb[1] + premultiplied[1]) << 8 |
         byte(rgb[2] + premultiplied[2]);
}

}  // namespace detail

void paint(Graphics& graphics, RectF rect, bool animated, double t) noexcept {
  if (!drawable(rect)) return;
  using namespace detail;
  // Sample i of the grid stands at rect.x + (i - 0.5) step: one sample of margin on every
  // side, so that smoothing near the edges reads real colours, not the bitmap's border.
  const double step = std::max({kStep, rect.w / (kMaxColumns - 3.0), rect.h / (kMaxRows - 3.0)});
  const double spanX = rect.w / step, spanY = rect.h / step;
  // (A span that is whole but for rounding needs no extra sample.)
  const int columns = static_cast<int>(std::ceil(spanX - 1e-9)) + 3,
            rows = static_cast<int>(std::ceil(spanY - 1e-9)) + 3;
  if (columns > kMaxColumns || rows > kMaxRows) return;  // not for a finite rectangle

  const Sampler sampler(clouds(rect, animated, t), rect);
  // Each cloud's horizontal term per column, then row by row (the same sums as colourAt).
  double across[2][kMaxColumns];
  for (int k = 0; k < 2; ++k) {
    for (int i = 0; i < columns; ++i) across[k][i] = sampler.lights[k].u2(rect.x + (i - 0.5) * step);
  }
  std::array<Argb, kMaxColumns * kMaxRows> pixels;
  for (int j = 0; j < rows; ++j) {
    const double y = rect.y + (j - 0.5) * step;
    const double down[2] = {sampler.lights[0].v2(y), sampler.lights[1].v2(y)};
    Argb* row = pixels.data() + j * columns;
    for (int i = 0; i < columns; ++i) {
      const double r2[2] = {across[0][i] + down[0], across[1][i] + down[1]};
      double premultiplied[3], opacity;
      Sampler::light(sampler.lights, r2, premultiplied, opacity);
      row[i] = Sampler::straight(premultiplied, opacity);
    }
  }
  const unsigned state = graphics.save();
  graphics.clip(rect);
  graphics.fillLayered(rect, Brush::linear({rect.x, rect.y}, {rect.x, rect.y + rect.h}, kTop, kBottom),
                       pixels.data(), columns, rows,
                       {1, 1, static_cast<float>(spanX), static_cast<float>(spanY)});
  graphics.restore(state);
}

void pulse(Graphics& graphics, RectF rect, double t, bool animated) noexcept {
  if (!animated || !std::isfinite(t) || !drawable(rect)) return;
  const unsigned state = graphics.save();
  graphics.clip(rect);

  const double x = rect.x, y = rect.y, w = rect.w, h = rect.h;
  const double r = 0.19 * w;  // half the streak's length
  for (int i = 1; i <= 3; ++i) {
    // Periods of 12, 14 and 16 seconds, starting a third of the way apart. Each streak enters and
    // leaves wholly outside the rectangle; the middle one travels right to left.
    const double u = t / (2 * i + 10) + 0.31 * i;
    const double f = u - std::floor(u);
    const double X = x - r + (i % 2 == 1 ? f : 1 - f) * (w + 2 * r);
    const double Y = y + 0.25 * i * h;  // the quarter lines
    const PointF from{static_cast<float>(X - r), static_cast<float>(Y)};
    const PointF to{static_cast<float>(X + r), static_cast<float>(Y)};

    Pen pen;
    pen.brush = Brush::linear(from, to, kPulseRgb, kPulseRgb);
    pen.brush.blend.count = 3;
    pen.brush.blend.colours[0] = kPulseRgb;
    pen.brush.blend.colours[1] = kPulseMiddleAlpha << 24 | kPulseRgb;
    pen.brush.blend.colours[2] = kPulseRgb;
    pen.brush.blend.positions[0] = 0;
    pen.brush.blend.positions[1] = 0.5f;
    pen.brush.blend.positions[2] = 1;
    pen.width = 1;
    graphics.drawLine(from, to, pen);
  }
  graphics.restore(state);
}

}  // namespace vantel::ui::gas_grid
