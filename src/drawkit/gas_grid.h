// The living background of the voice field: a dark gradient with two drifting clouds
// of coloured light, and faint pulses travelling along the grid lines.
#pragma once

#include "drawkit/graphics.h"

namespace vantel::ui::gas_grid {

// Background and clouds; `t` is the animation clock in seconds. The clouds hold no detail
// finer than tens of pixels, so after the gradient the clouds' light is worked out here on
// a coarse grid (one sample every few layout units) and drawn as one translucent bitmap,
// smoothly scaled up: far cheaper for every backend than two path gradients over the
// whole field, and within a level or two of them.
void paint(Graphics& graphics, RectF rect, bool animated, double t) noexcept;
// The three pulses on the quarter lines (nothing unless animated and t is finite).
void pulse(Graphics& graphics, RectF rect, double t, bool animated) noexcept;

namespace detail {
// The two clouds' brushes (radial: ellipse, centre colour, transparent rim, blend) at
// this clock.
struct Clouds {
  Brush brush[2];
};
Clouds clouds(RectF rect, bool animated, double t) noexcept;
Brush cloudBrush(RectF rect, double angle, double a, double b, double c, double d, double e,
                 int alpha) noexcept;
void cloud(Graphics& graphics, RectF rect, double angle, double a, double b, double c, double d, double e,
           int alpha) noexcept;
// The same picture as `paint`, drawn as vector shapes: the gradient and both clouds
// as path gradients (what the bitmap is measured against).
void paintShapes(Graphics& graphics, RectF rect, bool animated, double t) noexcept;
// The colour (opaque ARGB) of background and clouds at one point of the layout, and the
// clouds' light alone there (ARGB, not premultiplied; 0 where no cloud reaches).
Argb colourAt(const Clouds& clouds, RectF rect, double x, double y) noexcept;
Argb lightAt(const Clouds& clouds, RectF rect, double x, double y) noexcept;
// The sampling grid of `paint`: at most this many samples across and down, margins
// included, one sample every `kStep` layout units or more.
constexpr int kMaxColumns = 172, kMaxRows = 68;
constexpr double kStep = 4;
}  // namespace detail

}  // namespace vantel::ui::gas_grid
