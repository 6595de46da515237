// The voice field: each voice a point (pan across, level up), joined to the centre by
// a ribbon of woven strands whose brightness follows the voice's meter.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "drawkit/gas_grid.h"
#include "drawkit/inks.h"
#include "editor/editor.h"

namespace mirravox {

namespace ui = vantel::ui;
namespace ink = diadex::bifrost_control;
using ui::PointF;
using ui::RectF;

namespace {

constexpr ui::Argb kGridPen = 0x23829FC0, kDimLabel = 0x87AEB9C5;
constexpr ink::Ink kSparkTint{242, 249, 255};
constexpr int kStrandPoints = 25;

// The value is cut to a whole number before it is clamped, so 110.9 gives 110, and sums below 0 or
// above 255 stop at the ends instead of wrapping.
ui::Argb withAlpha(ink::Ink colour, double alpha) noexcept {
  return ink::toArgb(colour, static_cast<std::uint8_t>(std::clamp(static_cast<int>(alpha), 0, 255)));
}

// The flowing rainbow of a grabbed voice: 17 stops from `base` towards the rainbow by g.
bool rainbowBlend(ui::Brush& brush, ink::Ink base, double alpha, double hue, double t, double offset,
                  double g) noexcept {
  // Only the upper end is capped here, so alpha must not be negative. The two calls start from at
  // least 7 and 11 while the meter level is not below zero.
  const auto a = static_cast<std::uint8_t>(std::min(static_cast<int>(alpha), 255));
  brush.blend.count = 17;
  for (int i = 0; i <= 16; ++i) {
    // Hue rises by 0.46875 a stop, 7.5 over the whole axis, and t shifts all stops together, which
    // makes the colours flow.
    const double h = i * 0.0625 * 7.5 + (hue - 5.2 * t) + offset;
    brush.blend.colours[i] = ink::toArgb(ink::mix(base, ink::rainbowAt(h), g), a);
    brush.blend.positions[i] = static_cast<float>(i) / 16.0f;
  }
  // The constant result lets callers fill the brush inside a condition, after the test that g is
  // above zero.
  return true;
}

}  // namespace

// Draws backdrop, grid and voices from the current values without changing them. t drives the
// flowing colours, at is the clock for grabs and flashes, and p squeezes the field: its bottom
// edge b goes from 284 at p = 0 to 160 at p = 1.
void Editor::graph(ui::Graphics& graphics, double t, double p, std::uint64_t at) const noexcept {
  const double b = 284.0 - 124.0 * p;
  const double yc = (b + 51.0) / 2.0;
  ui::gas_grid::paint(graphics, {0, 51, 648, 233}, animate, t);
  const unsigned state = graphics.save();
  const RectF field{0, 51, 648, static_cast<float>(b - 51.0)};
  graphics.clip(field);
  const ui::Pen grid = ui::Pen::solid(kGridPen, 1);
  for (int i = 1; i <= 7; ++i) graphics.drawLine({81.0f * i, 51}, {81.0f * i, static_cast<float>(b)}, grid);
  for (int j = 1; j <= 3; ++j) {
    const auto y = static_cast<float>(51.0 + (b - 51.0) * j / 4.0);
    graphics.drawLine({0, y}, {648, y}, grid);
  }
  ui::gas_grid::pulse(graphics, field, t, animate);
  string(graphics, L"L", {19, 59, 30, 20}, 11, palette::Mist, true, true);
  string(graphics, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
  string(graphics, L"R", {599, 59, 30, 20}, 11, palette::Mist, true, true);

  const ParamValues& values = controller.values;
  for (int v = 0; v < 4; ++v) {
    const int base = voiceBase(v);
    const bool enabled = values[Voice1Enabled + v] >= 0.5;
    const double level = values[base + 3], pan = values[base + 2];
    // Voices 0 and 2 bow upwards and the other two downwards, as y grows down the screen.
    const double s = (v == 0 || v == 2) ? -1.0 : 1.0;
    const double m = enabled ? level : 0.0;
    // Pan 0, 0.5 and 1 land on x = 44, 324 and 604.
    const double x = 324.0 + 280.0 * (2.0 * pan - 1.0);
    // Level 0 sits 12 above the bottom edge and level 1 at y = 81, whatever p is.
    const double y = (b - 12.0) - level * ((b - 12.0) - 81.0);
    const VoiceVisual& vis = visuals[v];
    const double L = vis.level;
    const double hue = voiceHue[v];
    const ink::Ink c = ink::rainbowAt(hue);
    const bool front = v < 2;  // voices 1 and 2 weave wider ribbons

    if (enabled) {
      const double g = grabValue(v, at);
      double k = 0, q = -1;
      if (animate && vis.flashOn) {
        // q runs from 0 to 1 over 195 units of the clock and then stays there. The factor in k
        // stops at 0.51, so the flash ends only through flashOn or flash.
        q = std::min(1.0, static_cast<double>(at - vis.flashStart) / 195.0);
        k = (1.0 - 0.49 * q) * vis.flash;
      }

      // Ribbon.
      const double dx = x - 324.0;
      const double w = ((1.0 - p) * 11.0 + (front ? 14.0 : 8.0) + 5.0 * L) * s;
      ui::Path ribbon;
      const auto P = [](double px, double py) {
        return PointF{static_cast<float>(px), static_cast<float>(py)};
      };
      ribbon.addBezier(P(324, yc), P(324 + 0.3 * dx, yc + 2.5 * w), P(x - 0.2 * dx, y + w), P(x, y));
      ribbon.addBezier(P(x, y), P(x - 0.2 * dx, y - 7 * s), P(324 + 0.3 * dx, yc + 7 * s), P(324, yc));
      ribbon.closeFigure();
      const double A = 7.0 + 26.0 * m + 54.0 * L;
      // The gradient axis: horizontal, or vertical when the voice sits near the centre line.
      PointF axisEnd = P(x, yc);
      // With dx near 0 a horizontal axis would have almost no length. If y is also within 4 of yc,
      // a length of 5 stands in.
      if (std::fabs(dx) <= 4) {
        const double e = std::fabs(y - yc) > 4 ? y - yc : 5.0;
        axisEnd = P(324, yc + e);
      }
      ui::Brush gradient;
      gradient.kind = ui::Brush::Kind::Linear;
      gradient.from = P(324, yc);
      gradient.to = axisEnd;
      gradient.flip = true;
      if (g > 0 && rainbowBlend(gradient, c, A + 34.0 * g, hue, t, 0.0, g)) {
        graphics.fillPath(ribbon, gradient);
      } else {
        graphics.fillPath(ribbon, ui::Brush::solid(withAlpha(c, A)));
      }

      // Strands.
      const double a = front ? 3.6 : 2.1, a0 = front ? 8.0 : 3.0;
      for (int l = 0; l < 5; ++l) {
        PointF points[kStrandPoints];
        for (int n = 0; n < kStrandPoints; ++n) {
          const double u = n / 24.0;
          // A triangular bulge around q, up to 13 * k high, reaching a sixth of the strand (4 of
          // the 24 steps) to each side.
          const double bump = std::max(0.0, 1.0 - 6.0 * std::fabs(u - q)) * k * 13.0;
          // The sine is zero at both ends, so all five strands meet at the centre and at the voice
          // and spread only in between.
          points[n] = P(324.0 + dx * u, yc + u * (y - yc) +
                                            std::sin(std::numbers::pi * u) * s *
                                                (bump + l * a + a0 + (1.0 - p) * 10.0 + 11.0 * L));
        }
        const ink::Ink c2 = ink::mix(c, ink::rainbowAt(0.56 * l + 0.22 * t + v), 0.35);
        const double alpha = 78.0 * m + 31.0 + 100.0 * L - 5.0 * l;
        const double width = l == 0 ? 2.3 : 1.05;
        ui::Pen pen;
        // Reuses the ribbon's brush with its axis and replaces just the stops, shifted by 0.16 per
        // strand.
        if (g > 0 && rainbowBlend(gradient, c2, alpha + 73.0 * g, hue, t, 0.16 * l, g)) {
          pen.brush = gradient;
          pen.width = static_cast<float>(width + 0.35 * g);
        } else {
          pen = ui::Pen::solid(withAlpha(c2, alpha), static_cast<float>(width));
        }
        graphics.drawCurve(points, kStrandPoints, 0.36f, pen);

        if (l == 1 && k > 0.01) {
          // The spark travelling along the strands.
          const int K = static_cast<int>(24.0 * q);
          // Each n draws the segment from n - 1, hence the start at 1. For q = 0.5, K is 12 and n
          // runs from 7 to 15: brightness f climbs from 0 to 1 at 12, then falls to 0.4 at 15.
          for (int n = std::max(1, K - 5); n <= std::min(24, K + 3); ++n) {
            const double f = std::max(0.0, 1.0 - std::abs(n - K) / 5.0);
            const ink::Ink tint = ink::mix(
                ink::mix(c2, ink::rainbowAt(n / 24.0 * 7.5 + (hue - 5.2 * t) + 0.16), g), kSparkTint, 0.56);
            graphics.drawLine(
                points[n - 1], points[n],
                ui::Pen::solid(withAlpha(tint, 220.0 * k * f), static_cast<float>(1.1 * k * f + 1.3)));
          }
        }
      }
    }

    // Point decorations.
    const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
    if (L > 0.02) {
      const double glow[3] = {20.0 * L, 29.0 * L, 38.0 * L};
      // Largest disc first: at L = 1 the radii are 20.6, 18.4 and 16.2, and the overlapping alphas
      // build up towards the middle.
      for (int n = 3, i = 0; n >= 1; --n, ++i) {
        const auto r = static_cast<float>(2.2 * n + 8.0 + 6.0 * L);
        graphics.fillEllipse({fx - r, fy - r, 2 * r, 2 * r}, ui::Brush::solid(withAlpha(c, glow[i])));
      }
    }
    if (enabled) {
      // Where the pan ends up after the width setting: 0.5 leaves it unchanged and draws no
      // marker, 0 pulls it to 324, and the clamp keeps it within 44 to 604.
      const double e = std::clamp((2.0 * pan - 1.0) * (2.0 * values[StereoWidth]), -1.0, 1.0) * 280.0 + 324.0;
      if (std::fabs(e - x) > 4) {
        const ui::Pen marker = ui::Pen::solid(withAlpha(c, 0x35), 1);
        const auto fe = static_cast<float>(e);
        graphics.drawLine({fx, fy}, {fe, fy}, marker);
        graphics.drawEllipse({fe - 3, fy - 3, 6, 6}, marker);
      }
    }
    graphics.fillEllipse({fx - 4, fy - 4, 8, 8}, ui::Brush::solid(withAlpha(c, 187.0 * m + 68.0)));
    // The last picked voice gets the strongest ring even when disabled; the dashes still show that
    // it is off.
    ui::Pen ring = ui::Pen::solid(withAlpha(c, v == lastPicked ? 0xCC : enabled ? 0x84 : 0x49), 1);
    ring.dashed = !enabled;
    graphics.drawEllipse({fx - 8, fy - 8, 16, 16}, ring);
    const RectF label = x >= 324.0 ? RectF{fx + 7, fy - 7, 15, 14} : RectF{fx - 22, fy - 7, 15, 14};
    string(graphics, voiceDigits[v], label, 11, m > 0.002 ? palette::Paper : kDimLabel, true, true);
  }
  // Lifts the clip set after the save, so later drawing is not cut to the field.
  graphics.restore(state);
}

}  // namespace mirravox
