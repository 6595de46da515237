// The living background of the voice field: a dark gradient with two drifting clouds
// of coloured light, and faint pulses travelling along the grid lines.
#pragma once

#include "drawkit/graphics.h"

namespace vantel::ui::gas_grid {

// Background and clouds; `t` is the animation clock in seconds.
void paint(Graphics& graphics, RectF rect, bool animated, double t) noexcept;
// The three pulses on the quarter lines (nothing unless animated and t is finite).
void pulse(Graphics& graphics, RectF rect, double t, bool animated) noexcept;

namespace detail {
void cloud(Graphics& graphics, RectF rect, double angle, double a, double b, double c, double d, double e,
           int alpha) noexcept;
}  // namespace detail

}  // namespace vantel::ui::gas_grid
