// Small line icons on a 24 x 24 grid, stroked once with a round-capped pen.
#pragma once

#include "drawkit/graphics.h"

namespace vantel::ui::glyphs {

enum Mark : int {
  Bars,
  Plus,
  CardStack,
  Bump,
  Power,
  Zigzag,
  Clock,
  FallingBars,
  Rings,
  Descent,
  Chevron,
  Columns,
  House,
  Swoop,
  Corners,
  Rise,
  Spike,
  StepPlus,
  PanArrows,
  Spread,
  Wave,
  Arch,
  DoubleWave,
  StairsUp,
  Dial,
  CrossCircle,
  WaveTray,
  Stairs,
  Plateau,
};

// Draws `mark` scaled so that its grid square has side `size`, centred on `centre`.
// Values outside the enumeration draw nothing.
void paint(Graphics& graphics, Mark mark, PointF centre, float size, Argb colour) noexcept;

// The outline of `mark` on its 24 x 24 grid (empty for unknown values).
Path outline(Mark mark) noexcept;

}  // namespace vantel::ui::glyphs
