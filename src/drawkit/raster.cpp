/*
 * Turns paths into pixel coverage in two stages. Outline first maps shapes through a Scale and
 * flattens them to polylines in pixels; fill or stroke then writes those figures into a Mask,
 * which must have been reset to its pixel rectangle. fill replaces the coverage and row spans of
 * the whole mask, while stroke only raises what is already there. Both skip figures of fewer than
 * two points.
 */
#include "drawkit/raster.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantel::ui::raster {

namespace {

constexpr float kTolerance = 0.2f;  // how far a flattened curve may stray, in pixels
constexpr double kPi = std::numbers::pi;

bool finite(float v) noexcept { return std::isfinite(v); }

// How many straight pieces a curve needs whose control polygon bends by `bend` pixels.
int piecesFor(float bend) noexcept {
  // The chord error of a cubic cut into n equal steps is at most 0.75 * bend / n², with bend its
  // largest second difference of control points. Solving for n, a bend of 20 pixels gives sqrt(75)
  // = 8.66, so 9 pieces.
  const float n = std::ceil(std::sqrt(0.75f * bend / kTolerance));
  return std::clamp(static_cast<int>(finite(n) ? n : 1.0f), 1, 100);
}

// The parameter of the point of the ellipse (radii rx, ry) seen at `degrees` from its
// centre: GDI+ measures arc angles on the ellipse itself.
double onCircle(double degrees, double rx, double ry) noexcept {
  const double a = degrees * kPi / 180.0;
  const double t = std::atan2(std::sin(a) / ry, std::cos(a) / rx);
  // atan2 loses whole turns; the remainder puts them back by choosing the equivalent angle nearest
  // a. For 360 degrees t is about 0 and the result stays 2 pi, so a full sweep does not collapse
  // to nothing.
  return a + std::remainder(t - a, 2 * kPi);
}

// The part of the pixel [c - 0.5, c + 0.5] that lies within `half` of 0 (c >= 0).
float across(float c, float half) noexcept {
  // With half = 2, a pixel centred at c = 2 gets 0.5. A pen thinner than a pixel fades instead of
  // vanishing: half = 0.25 at c = 0 also gives 0.5.
  return std::clamp(std::min(c + 0.5f, half) - std::max(c - 0.5f, -half), 0.0f, 1.0f);
}

}  // namespace

// ---- Outline ----------------------------------------------------------------------------

void Outline::start() noexcept {
  // An empty figure is reused, so repeated starts do not pile up empty ones.
  if (!figures.empty() && figures.back().count == 0) return;
  figures.push_back({static_cast<int>(points.size()), 0, false});
}

// Adds a point to the current figure, opening a new one if there is none or the last is closed. A
// point equal to its predecessor is dropped, which lets joined segments each submit their shared
// end point.
void Outline::to(PointF p) noexcept {
  if (figures.empty() || figures.back().closed) start();
  Figure& f = figures.back();
  if (f.count > 0) {
    const PointF& last = points.back();
    if (last.x == p.x && last.y == p.y) return;
  }
  points.push_back(p);
  ++f.count;
}

void Outline::close() noexcept {
  if (figures.empty() || figures.back().count == 0) return;
  figures.back().closed = true;
}

void Outline::line(const Scale& m, PointF a, PointF b) noexcept {
  to(m.map(a));
  to(m.map(b));
}

void Outline::bezier(const Scale& m, PointF p0, PointF p1, PointF p2, PointF p3) noexcept {
  const PointF a = m.map(p0), b = m.map(p1), c = m.map(p2), d = m.map(p3);
  // The larger of the two second differences, taken after mapping so that the piece count follows
  // the size on screen.
  const float bend = std::max(std::hypot(a.x - 2 * b.x + c.x, a.y - 2 * b.y + c.y),
                              std::hypot(b.x - 2 * c.x + d.x, b.y - 2 * c.y + d.y));
  const int n = piecesFor(bend);
  to(a);
  for (int i = 1; i <= n; ++i) {
    // At i = n the weights are 0, 0, 0 and 1, so the last point is exactly d and the next segment
    // of a spline joins without a sliver.
    const float t = static_cast<float>(i) / static_cast<float>(n), u = 1 - t;
    const float w0 = u * u * u, w1 = 3 * u * u * t, w2 = 3 * u * t * t, w3 = t * t * t;
    to({w0 * a.x + w1 * b.x + w2 * c.x + w3 * d.x, w0 * a.y + w1 * b.y + w2 * c.y + w3 * d.y});
  }
}

// A cardinal spline as Béziers: the segment from p[i] to p[i+1] has the control points
// p[i] + t/3 (p[i+1] - p[i-1]) and p[i+1] - t/3 (p[i+2] - p[i]), the end points standing
// in for their missing neighbours.
void Outline::curve(const Scale& m, const PointF* p, int count, float tension) noexcept {
  if (!p || count < 1) return;
  if (count == 1) {
    to(m.map(p[0]));
    return;
  }
  // Tension 0 puts the control points on the end points, which gives straight segments.
  const float k = tension / 3.0f;
  for (int i = 0; i + 1 < count; ++i) {
    const PointF& before = p[i > 0 ? i - 1 : 0];
    const PointF& after = p[i + 2 < count ? i + 2 : count - 1];
    const PointF& a = p[i];
    const PointF& b = p[i + 1];
    bezier(m, a, {a.x + k * (b.x - before.x), a.y + k * (b.y - before.y)},
           {b.x - k * (after.x - a.x), b.y - k * (after.y - a.y)}, b);
  }
}

void Outline::arc(const Scale& m, RectF box, float start, float sweep) noexcept {
  // Written as negated comparisons so that a NaN size is rejected along with zero and negative
  // ones.
  if (!(box.w > 0) || !(box.h > 0) || !finite(start) || !finite(sweep)) return;
  // More than one turn would overlap itself, and alternate filling would cancel the overlap.
  sweep = std::clamp(sweep, -360.0f, 360.0f);
  const double rx = box.w / 2.0, ry = box.h / 2.0, cx = box.x + rx, cy = box.y + ry;
  const double a0 = onCircle(start, rx, ry), a1 = onCircle(static_cast<double>(start) + sweep, rx, ry);
  // Enough pieces that none strays by more than the tolerance from the device ellipse.
  const double r = std::max(rx * std::fabs(m.sx), ry * std::fabs(m.sy));
  // A chord over the angle s strays r * (1 - cos(s / 2)) from its circle; this solves for s. The
  // floor of 0.5 on r keeps s below about 1.86 radians, so sin(piece) below stays positive.
  const double step = 2 * std::acos(std::max(0.0, 1 - kTolerance / std::max(r, 0.5)));
  int n = std::clamp(static_cast<int>(std::ceil(std::fabs(a1 - a0) / std::max(step, 1e-3))), 1, 720);
  // For r = 20 a whole turn needs 23 pieces, rounded up here to 24.
  if (std::fabs(sweep) == 360) n = (n + 3) / 4 * 4;  // whole ellipses: the same in every quarter
  // The corners a little outside the ellipse, so that the pieces, whose middles fall
  // inside it, enclose as much as the ellipse itself.
  const double piece = std::fabs(a1 - a0) / n;
  // A triangle of two radii and a chord has area r² sin(piece) / 2, the sector r² piece / 2;
  // scaling the radii by k makes them equal. Four pieces give k = sqrt(1.5708) = 1.253. A zero
  // sweep would divide 0 by 0, hence the test.
  const double k = piece > 1e-9 ? std::sqrt(piece / std::sin(piece)) : 1.0;
  for (int i = 0; i <= n; ++i) {
    const double a = a0 + (a1 - a0) * i / n;
    to(m.map({static_cast<float>(cx + k * rx * std::cos(a)), static_cast<float>(cy + k * ry * std::sin(a))}));
  }
}

void Outline::ellipse(const Scale& m, RectF box) noexcept {
  // The fresh figure keeps the ellipse apart from an open one before it. If the box is empty, arc
  // adds nothing and close finds this empty figure, so the earlier one is not closed by accident.
  start();
  arc(m, box, 0, 360);
  close();
  start();
}

void Outline::rectangle(const Scale& m, RectF box) noexcept {
  start();
  to(m.map({box.x, box.y}));
  to(m.map({box.x + box.w, box.y}));
  to(m.map({box.x + box.w, box.y + box.h}));
  to(m.map({box.x, box.y + box.h}));
  close();
  start();
}

// Replays the items in order into this outline. Returns false for an overflowed path or an item
// with a wrong point count; items before the bad one have then already been added.
bool Outline::path(const Scale& m, const Path& path) noexcept {
  if (path.overflow) return false;
  for (int i = 0; i < path.itemCount(); ++i) {
    const Path::Item& it = path.item(i);
    const PointF* p = path.pointsOf(it);
    const int n = it.count;
    switch (it.kind) {
      case Path::Kind::Start:
        start();
        break;
      case Path::Kind::Lines:
        for (int j = 0; j < n; ++j) to(m.map(p[j]));
        break;
      case Path::Kind::Beziers:
        // Neighbouring segments share a point: 7 points make two cubics, starting at j = 0 and j =
        // 3.
        if (n < 4 || (n - 1) % 3 != 0) return false;
        for (int j = 0; j + 3 < n; j += 3) bezier(m, p[j], p[j + 1], p[j + 2], p[j + 3]);
        break;
      case Path::Kind::Curve:
        curve(m, p, n, it.tension);
        break;
      case Path::Kind::Arc:
        if (n != 2) return false;
        arc(m, {p[0].x, p[0].y, p[1].x, p[1].y}, it.start, it.sweep);
        break;
      case Path::Kind::Rect:
        if (n != 2) return false;
        rectangle(m, {p[0].x, p[0].y, p[1].x, p[1].y});
        break;
      case Path::Kind::Ellipse:
        if (n != 2) return false;
        ellipse(m, {p[0].x, p[0].y, p[1].x, p[1].y});
        break;
      case Path::Kind::Close:
        close();
        break;
    }
  }
  return true;
}

// The four results are meaningful only when this returns true; a non-finite point ends the scan
// with them partly updated.
bool Outline::bounds(float& bx0, float& by0, float& bx1, float& by1) const noexcept {
  if (points.empty()) return false;
  bx0 = by0 = INFINITY;
  bx1 = by1 = -INFINITY;
  for (const PointF& p : points) {
    if (!finite(p.x) || !finite(p.y)) return false;
    bx0 = std::min(bx0, p.x), by0 = std::min(by0, p.y);
    bx1 = std::max(bx1, p.x), by1 = std::max(by1, p.y);
  }
  return true;
}

// ---- Mask -------------------------------------------------------------------------------

void Mask::reset(int left, int top, int right, int bottom) noexcept {
  // Reversed edges give a mask of no width or height rather than a negative size.
  x0 = left, y0 = top, x1 = std::max(left, right), y1 = std::max(top, bottom);
  const std::size_t rows = static_cast<std::size_t>(y1 - y0);
  cover.assign(rows * static_cast<std::size_t>(x1 - x0), 0.0f);
  // An untouched row has its span inside out, from x1 to x0, so the first covered pixel sets both
  // ends through min and max.
  from.assign(rows, x1);
  upTo.assign(rows, x0);
}

// ---- Filling ----------------------------------------------------------------------------

namespace {

// Signed area accumulation (each edge adds its coverage and the change of winding to the
// cells it crosses; a running sum along the row gives the winding-weighted coverage).
struct Accumulator {
  // Must start zeroed. The two spare cells take the writes of an edge lying on the right border, x
  // = w, which touches cells w and w + 1.
  float* acc;
  int w, h;  // columns 0..w (w + 2 cells a row), rows 0..h - 1

  // Expects both x within 0..w, which edge ensures; rows above and below the mask are cut off
  // here. Horizontal edges change no winding and add nothing.
  void line(PointF a, PointF b) noexcept {
    if (a.y == b.y) return;
    float dir = 1;
    if (a.y > b.y) {
      std::swap(a, b);
      dir = -1;
    }
    const float dxdy = (b.x - a.x) / (b.y - a.y);
    float x = a.x;
    const int yStart = std::max(0, static_cast<int>(a.y));
    const int yEnd = std::min(h, static_cast<int>(std::ceil(b.y)));
    // An edge that begins above the mask enters row 0 at the x it has reached there.
    if (a.y < static_cast<float>(yStart)) x += (static_cast<float>(yStart) - a.y) * dxdy;
    for (int y = yStart; y < yEnd; ++y) {
      float* row = acc + static_cast<std::size_t>(y) * (w + 2);
      const float dy = std::min(static_cast<float>(y + 1), b.y) - std::max(static_cast<float>(y), a.y);
      // Clamped because rounding in the slope could otherwise carry x past the columns and write
      // outside the row.
      const float xNext = std::clamp(x + dxdy * dy, 0.0f, static_cast<float>(w));
      const float d = dy * dir;
      const float lo = std::min(x, xNext), hi = std::max(x, xNext);
      const float loFloor = std::floor(lo);
      const int loI = static_cast<int>(loFloor), hiI = static_cast<int>(std::ceil(hi));
      if (hiI <= loI + 1) {
        // The edge stays within one column. Going down a full row from x = 2.2 to 2.6, mid is 0.4:
        // cell 2 gets 0.6 and cell 3 gets 0.4, so the running sum is 0.6 in column 2 and 1 to its
        // right.
        const float mid = 0.5f * (x + xNext) - loFloor;
        row[loI] += d - d * mid;
        row[loI + 1] += d * mid;
      } else {
        // The edge crosses several columns, and the shares of d add up to 1. From x = 0.5 to 2.5
        // over a full row, s = 0.5 and the cells get 0.0625, 0.4375, 0.4375 and 0.0625, which sum
        // along the row to 0.0625, 0.5, 0.9375 and 1.
        const float s = 1.0f / (hi - lo);
        const float loFrac = lo - loFloor;
        const float a0 = 0.5f * s * (1 - loFrac) * (1 - loFrac);
        const float hiFrac = hi - static_cast<float>(hiI) + 1;
        const float am = 0.5f * s * hiFrac * hiFrac;
        row[loI] += d * a0;
        if (hiI == loI + 2) {
          row[loI + 1] += d * (1 - a0 - am);
        } else {
          const float a1 = s * (1.5f - loFrac);
          row[loI + 1] += d * (a1 - a0);
          for (int xi = loI + 2; xi < hiI - 1; ++xi) row[xi] += d * s;
          const float a2 = a1 + static_cast<float>(hiI - loI - 3) * s;
          row[hiI - 1] += d * (1 - a2 - am);
        }
        row[hiI] += d * am;
      }
      x = xNext;
    }
  }

  // An edge of any extent: the parts left and right of the columns run along the borders
  // (they still change the winding of what lies to their right).
  void edge(PointF a, PointF b) noexcept {
    const float W = static_cast<float>(w);
    // The edge's parameters where it crosses the columns' borders, in order, between 0 and 1.
    float cuts[4] = {0, 0, 0, 0};
    int n = 1;
    const float dx = b.x - a.x;
    if (dx != 0) {
      // With W = 10, an edge from x = -5 to 15 is cut at 0.25 and 0.75 into a part left of the
      // columns, one inside and one to the right.
      float t0 = (0 - a.x) / dx, t1 = (W - a.x) / dx;
      if (t0 > t1) std::swap(t0, t1);
      if (t0 > 0 && t0 < 1) cuts[n++] = t0;
      if (t1 > 0 && t1 < 1) cuts[n++] = t1;
    }
    cuts[n++] = 1;
    for (int i = 0; i + 1 < n; ++i) {
      const float t0 = cuts[i], t1 = cuts[i + 1];
      PointF p{a.x + dx * t0, a.y + (b.y - a.y) * t0}, q{a.x + dx * t1, a.y + (b.y - a.y) * t1};
      // Clamping turns the outer parts into vertical pieces on the border that keep their height,
      // and so their winding.
      p.x = std::clamp(p.x, 0.0f, W), q.x = std::clamp(q.x, 0.0f, W);
      line(p, q);
    }
  }
};

}  // namespace

void fill(const Outline& outline, Mask& mask, std::vector<float>& scratch) noexcept {
  if (mask.empty()) return;
  const int w = mask.x1 - mask.x0, h = mask.y1 - mask.y0;
  scratch.assign(static_cast<std::size_t>(w + 2) * h, 0.0f);
  Accumulator a{scratch.data(), w, h};
  // The accumulator counts from the mask's corner, so the points are shifted by it.
  const float dx = static_cast<float>(mask.x0), dy = static_cast<float>(mask.y0);
  for (const Outline::Figure& f : outline.figures) {
    if (f.count < 2) continue;
    const PointF* p = outline.points.data() + f.first;
    for (int i = 0; i < f.count; ++i) {
      const PointF& from = p[i];
      const PointF& to = p[(i + 1) % f.count];  // every filled figure is closed
      a.edge({from.x - dx, from.y - dy}, {to.x - dx, to.y - dy});
    }
  }
  for (int y = 0; y < h; ++y) {
    const float* in = scratch.data() + static_cast<std::size_t>(y) * (w + 2);
    float* out = mask.row(mask.y0 + y);
    float sum = 0;
    int first = w, last = -1;
    for (int x = 0; x < w; ++x) {
      sum += in[x];
      // Alternate filling: odd windings inside, even ones outside.
      float c = std::fabs(sum);
      if (c > 1) {
        // Folds the winding into 0..1 with period 2: 1.3 becomes 0.7, 2 becomes 0 and 2.2 becomes
        // 0.2.
        c -= 2 * std::floor(c * 0.5f);
        if (c > 1) c = 2 - c;
      }
      out[x] = c;
      // The threshold keeps rounding residue in the running sum from widening the row's span.
      if (c > 0.0005f) {
        first = std::min(first, x);
        last = x;
      }
    }
    // A row without coverage has first = w and last = -1, which gives the same inside-out span as
    // reset.
    mask.from[y] = mask.x0 + first;
    mask.upTo[y] = mask.x0 + last + 1;
  }
}

// ---- Stroking ---------------------------------------------------------------------------

namespace {

// Strokes a polyline piece by piece, computing coverage from each pixel centre's distance to the
// piece. Pieces overlap at joins, so a cell keeps the largest coverage instead of a sum, which
// would darken the corners.
struct Stroker {
  Mask& mask;
  float half;
  bool roundEnds = false;

  // One straight piece; `flatStart`/`flatEnd`: the pen stops square there, else the piece
  // is rounded off (joins, and the ends of round-capped pens).
  void segment(PointF a, PointF b, bool flatStart, bool flatEnd) noexcept {
    const float dx = b.x - a.x, dy = b.y - a.y, length = std::hypot(dx, dy);
    // Also guards the division below, and rejects a NaN length.
    if (!(length > 1e-6f)) return;
    const float ux = dx / length, uy = dy / length;
    const float reach = half + 1;
    const int left = std::max(mask.x0, static_cast<int>(std::floor(std::min(a.x, b.x) - reach)));
    const int right = std::min(mask.x1, static_cast<int>(std::ceil(std::max(a.x, b.x) + reach)));
    const int top = std::max(mask.y0, static_cast<int>(std::floor(std::min(a.y, b.y) - reach)));
    const int bottom = std::min(mask.y1, static_cast<int>(std::ceil(std::max(a.y, b.y) + reach)));
    // From this distance on, a pixel centred there has no overlap with the pen, so across would
    // give 0.
    const float limit = half + 0.5f;
    for (int y = top; y < bottom; ++y) {
      float* row = mask.row(y);
      const float py = static_cast<float>(y) + 0.5f - a.y;
      const float alongY = py * uy, acrossY = py * ux;
      int& first = mask.from[y - mask.y0];
      int& last = mask.upTo[y - mask.y0];
      for (int x = left; x < right; ++x) {
        const float px = static_cast<float>(x) + 0.5f - a.x;
        const float n = std::fabs(px * uy - acrossY);  // across the piece
        if (n >= limit) continue;
        const float t = px * ux + alongY;  // along it, from a
        if (t < -limit || t > length + limit) continue;
        float along = 1, d = n;
        if (t < 0.5f) {
          if (flatStart) {
            // A pixel centred exactly on the flat end is half covered, and one half a pixel beyond
            // it not at all.
            along = std::clamp(t + 0.5f, 0.0f, 1.0f);
          } else if (t < 0) {
            // Beyond the end, the distance to the end point replaces the distance across, which
            // makes the cap a half disc.
            d = std::hypot(px, py);
          }
        }
        if (t > length - 0.5f) {
          if (flatEnd) {
            // Multiplied, so that a piece shorter than a pixel is thinned by both of its flat
            // ends.
            along *= std::clamp(length - t + 0.5f, 0.0f, 1.0f);
          } else if (t > length) {
            d = std::hypot(px - dx, py - dy);
          }
        }
        if (d >= limit || along <= 0) continue;
        const float c = across(d, half) * along;
        float& cell = row[x - mask.x0];
        if (c > cell) {
          cell = c;
          first = std::min(first, x);
          last = std::max(last, x + 1);
        }
      }
    }
  }

  void polyline(const PointF* p, int count, bool closed) noexcept {
    if (count < 2) return;
    const int pieces = closed ? count : count - 1;
    for (int i = 0; i < pieces; ++i) {
      // A closed figure has no ends: each of its pieces, including the one back to p[0], is
      // rounded at both sides.
      const bool first = !closed && i == 0, last = !closed && i == pieces - 1;
      segment(p[i], p[(i + 1) % count], first && !roundEnds, last && !roundEnds);
    }
  }
};

}  // namespace

// Works in pixels, on an outline that is already mapped. A width that is zero, negative or not
// finite draws nothing.
void stroke(const Outline& outline, float width, bool dashed, bool roundEnds, Mask& mask) noexcept {
  if (mask.empty() || !(width > 0) || !finite(width)) return;
  Stroker s{mask, width / 2, roundEnds};
  std::vector<PointF> dash;
  for (const Outline::Figure& f : outline.figures) {
    if (f.count < 2) continue;
    const PointF* p = outline.points.data() + f.first;
    if (!dashed) {
      s.polyline(p, f.count, f.closed);
      continue;
    }
    // Dashes three pen widths long with gaps of one, from the figure's start.
    const float on = 3 * width, period = 4 * width;
    // Carried from piece to piece, so corners do not restart the pattern. With width 2 (on = 6,
    // period = 8), a piece of length 10 draws 6, skips 2, draws 2 and leaves phase = 2 for the
    // next.
    float phase = 0;  // distance into the pattern
    const int pieces = f.closed ? f.count : f.count - 1;
    dash.clear();
    for (int i = 0; i < pieces; ++i) {
      const PointF a = p[i], b = p[(i + 1) % f.count];
      const float length = std::hypot(b.x - a.x, b.y - a.y);
      float done = 0;
      while (done < length) {
        const bool drawing = phase < on;
        const float left = (drawing ? on : period) - phase;
        const float step = std::min(left, length - done);
        const float t0 = done / length, t1 = (done + step) / length;
        const PointF q0{a.x + (b.x - a.x) * t0, a.y + (b.y - a.y) * t0};
        const PointF q1{a.x + (b.x - a.x) * t1, a.y + (b.y - a.y) * t1};
        if (drawing) {
          // Only a new dash needs its start point; one that runs on over a corner already holds it
          // and is later stroked as one bent polyline.
          if (dash.empty()) dash.push_back(q0);
          dash.push_back(q1);
        }
        done += step;
        phase += step;
        if (drawing && phase >= on - 1e-6f) {
          s.polyline(dash.data(), static_cast<int>(dash.size()), false);
          dash.clear();
        }
        // Starting again from exactly 0 keeps rounding errors from adding up over many periods.
        if (phase >= period - 1e-6f) phase = 0;
      }
    }
    // A dash cut short by the end of the figure is still drawn; on a closed figure it is not
    // joined to the first one.
    if (dash.size() >= 2) s.polyline(dash.data(), static_cast<int>(dash.size()), false);
  }
}

}  // namespace vantel::ui::raster
