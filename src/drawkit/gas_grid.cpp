#include "drawkit/gas_grid.h"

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
void cloud(Graphics& graphics, RectF rect, double angle, double a, double b, double c, double d, double e,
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
  graphics.fillEllipse(brush.ellipse, brush);
}

}  // namespace detail

void paint(Graphics& graphics, RectF rect, bool animated, double t) noexcept {
  if (!drawable(rect)) return;
  const unsigned state = graphics.save();
  graphics.clip(rect);
  graphics.fillRectangle(rect, Brush::linear({rect.x, rect.y}, {rect.x, rect.y + rect.h}, kTop, kBottom));

  const double angle =
      animated && std::isfinite(t) ? 2 * std::numbers::pi * std::fmod(t, kLoopSeconds) / kLoopSeconds : 0.0;
  detail::cloud(graphics, rect, angle, 0.32, 0.5, 1.54, 1.14, 0.4, 51);
  detail::cloud(graphics, rect, angle, 0.73, 0.56, 1.04, 0.74, 2.8, 40);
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
