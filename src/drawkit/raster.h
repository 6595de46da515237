// Anti-aliased coverage of shapes on a pixel grid, worked out in our own code: for
// backends whose platform draws shapes with hard edges (GDI+ under Wine fills every path
// and stroke pixel by pixel, on or off) or slowly. A shape is first flattened into
// polylines in device pixels (Béziers, cardinal splines, arcs and ellipses as GDI+ and
// Cairo define them), then either filled (each pixel covered by the share of its area
// inside the outline) or stroked (each pixel covered by the share of its area within half
// the pen's width of the line, flat ends, dashes of three widths and gaps of one), into a
// mask of coverage values from 0 to 1.
//
// Transforms here only scale and move, as the editor's do.
// Thread contract: one thread at a time per object.
#pragma once

#include <vector>

#include "drawkit/graphics.h"

namespace vantel::ui::raster {

// x' = sx x + tx, y' = sy y + ty.
struct Scale {
  float sx = 1, sy = 1, tx = 0, ty = 0;
  PointF map(PointF p) const noexcept { return {sx * p.x + tx, sy * p.y + ty}; }
};

// Figures of straight segments in device pixels; `closed` figures end where they began.
class Outline {
 public:
  void clear() noexcept {
    points.clear();
    figures.clear();
  }
  void start() noexcept;
  void to(PointF p) noexcept;  // a new figure when none is open
  void close() noexcept;
  // Flattened pieces (the scale applied; points in layout units).
  void line(const Scale& m, PointF a, PointF b) noexcept;
  void bezier(const Scale& m, PointF p0, PointF p1, PointF p2, PointF p3) noexcept;
  void curve(const Scale& m, const PointF* p, int count, float tension) noexcept;
  void arc(const Scale& m, RectF box, float start, float sweep) noexcept;  // joined to the figure
  void ellipse(const Scale& m, RectF box) noexcept;                        // a closed figure
  void rectangle(const Scale& m, RectF box) noexcept;                      // a closed figure
  // A whole path of the drawing interface; false when it holds something unusable.
  bool path(const Scale& m, const Path& path) noexcept;

  struct Figure {
    int first = 0, count = 0;
    bool closed = false;
  };
  std::vector<PointF> points;
  std::vector<Figure> figures;
  bool bounds(float& x0, float& y0, float& x1, float& y1) const noexcept;
};

// Coverage over the pixels [x0, x1) x [y0, y1), row after row.
class Mask {
 public:
  void reset(int left, int top, int right, int bottom) noexcept;
  bool empty() const noexcept { return x1 <= x0 || y1 <= y0; }
  float* row(int y) noexcept { return cover.data() + static_cast<std::size_t>(y - y0) * (x1 - x0); }
  const float* row(int y) const noexcept {
    return cover.data() + static_cast<std::size_t>(y - y0) * (x1 - x0);
  }
  float at(int x, int y) const noexcept {
    return x < x0 || x >= x1 || y < y0 || y >= y1 ? 0.0f : row(y)[x - x0];
  }
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  // Per row, the first and one past the last column that may be covered.
  std::vector<int> from, upTo;

 private:
  std::vector<float> cover;
};

// The outline filled (alternate: where an odd number of the figures' edges lies to the
// left) into `mask`, which must be reset to the pixels wanted first; `scratch` is working
// memory.
void fill(const Outline& outline, Mask& mask, std::vector<float>& scratch) noexcept;
// The outline's figures stroked with a pen `width` device pixels wide: open figures end
// square (round with `roundEnds`), corners are rounded off.
void stroke(const Outline& outline, float width, bool dashed, bool roundEnds, Mask& mask) noexcept;

}  // namespace vantel::ui::raster
