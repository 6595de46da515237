// The drawing interface every painter of the editor draws through. It offers what the
// painters need and no more: paths of lines, Béziers, cardinal splines, arcs,
// rectangles and ellipses; solid, linear-gradient (with a preset blend) and
// path-gradient brushes; pens; clipping to rectangles and paths; saved states; a world
// transform; bitmaps from pixels; images; and one line of text. A platform backend
// (GDI+ on Windows) implements it; tests record what a painter draws.
//
// Coordinates are in the caller's layout units (the world transform maps them to
// pixels). Angles are degrees, clockwise from the positive x axis. Colours are 32-bit
// ARGB, not premultiplied. A failing platform call is recorded as `lastStatus` and
// drawing goes on.
// Thread contract: one thread at a time per object (the editor's window thread).
#pragma once

#include <array>
#include <cstdint>

namespace vantel::ui {

using Argb = std::uint32_t;

struct PointF {
  float x = 0, y = 0;
  bool operator==(const PointF&) const = default;
};

struct RectF {
  float x = 0, y = 0, w = 0, h = 0;
  bool operator==(const RectF&) const = default;
};

// An outline built by a painter and handed to the backend as a whole. Storage is
// fixed (no allocation); what does not fit is dropped and `overflow` is set.
class Path {
 public:
  static constexpr int kMaxPoints = 192, kMaxItems = 48;

  enum class Kind : std::uint8_t {
    Start,    // starts a new figure
    Lines,    // polyline through `count` points (joined to the figure's last point)
    Beziers,  // 3n + 1 points: cubic segments (joined to the figure's last point)
    Curve,    // cardinal spline through `count` points with `tension`
    Arc,      // points[0] = box corner, points[1] = box size; `start` and `sweep` degrees
    Rect,     // points[0] = corner, points[1] = size: a closed figure of its own
    Ellipse,  // points[0] = corner, points[1] = size: a closed figure of its own
    Close,    // closes the current figure
  };
  struct Item {
    Kind kind;
    std::uint16_t first = 0, count = 0;  // into `points`
    float tension = 0, start = 0, sweep = 0;
  };

  void startFigure() noexcept { push({Kind::Start}, nullptr, 0); }
  void closeFigure() noexcept { push({Kind::Close}, nullptr, 0); }
  void addLines(const PointF* points, int count) noexcept { push({Kind::Lines}, points, count); }
  void addLine(PointF a, PointF b) noexcept {
    const PointF points[2] = {a, b};
    addLines(points, 2);
  }
  void addBezier(PointF p0, PointF p1, PointF p2, PointF p3) noexcept {
    const PointF points[4] = {p0, p1, p2, p3};
    push({Kind::Beziers}, points, 4);
  }
  void addCurve(const PointF* points, int count, float tension) noexcept {
    Item item{Kind::Curve};
    item.tension = tension;
    push(item, points, count);
  }
  void addArc(RectF box, float start, float sweep) noexcept {
    Item item{Kind::Arc};
    item.start = start;
    item.sweep = sweep;
    const PointF points[2] = {{box.x, box.y}, {box.w, box.h}};
    push(item, points, 2);
  }
  void addRectangle(RectF box) noexcept { addBox(Kind::Rect, box); }
  void addEllipse(RectF box) noexcept { addBox(Kind::Ellipse, box); }

  // Applies x' = m11 x + m21 y + dx, y' = m12 x + m22 y + dy to every point (boxes of
  // arcs, rectangles and ellipses are scaled with their corner; the painters only
  // scale and move).
  void transform(float m11, float m12, float m21, float m22, float dx, float dy) noexcept;

  int itemCount() const noexcept { return items; }
  const Item& item(int i) const noexcept { return itemList[i]; }
  const PointF* pointsOf(const Item& it) const noexcept { return pointList.data() + it.first; }
  bool overflow = false;

 private:
  void addBox(Kind kind, RectF box) noexcept {
    const PointF points[2] = {{box.x, box.y}, {box.w, box.h}};
    push({kind}, points, 2);
  }
  void push(Item item, const PointF* points, int count) noexcept;

  std::array<Item, kMaxItems> itemList{};
  std::array<PointF, kMaxPoints> pointList{};
  int items = 0, used = 0;
};

// A preset blend of a linear gradient: colours at positions 0..1.
struct Blend {
  static constexpr int kMaxStops = 21;
  int count = 0;
  std::array<Argb, kMaxStops> colours{};
  std::array<float, kMaxStops> positions{};
};

struct Brush {
  enum class Kind : std::uint8_t { Solid, Linear, Radial };
  Kind kind = Kind::Solid;
  Argb colour = 0;  // Solid
  // Linear: from `from` to `to`, colours `colour` (start) and `colourTo` (end) unless
  // `blend` has stops; `flip` wraps tile-flip-XY, else tile.
  PointF from, to;
  Argb colourTo = 0;
  Blend blend;
  bool flip = false;
  // Radial: a path gradient over the ellipse `ellipse`, `colour` at `centre`, `colourTo`
  // at the rim; `factors` at `factorPositions` (0 = rim, 1 = centre).
  RectF ellipse;
  PointF centre;
  int factorCount = 0;
  std::array<float, 5> factors{}, factorPositions{};

  static Brush solid(Argb colour) noexcept {
    Brush b;
    b.colour = colour;
    return b;
  }
  static Brush linear(PointF from, PointF to, Argb start, Argb end) noexcept {
    Brush b;
    b.kind = Kind::Linear;
    b.from = from;
    b.to = to;
    b.colour = start;
    b.colourTo = end;
    return b;
  }
};

struct Pen {
  Brush brush;  // solid colour or gradient
  float width = 1;
  bool roundCaps = false;  // round start and end caps and round joins
  bool dashed = false;     // dash style 1
  static Pen solid(Argb colour, float width) noexcept {
    Pen p;
    p.brush = Brush::solid(colour);
    p.width = width;
    return p;
  }
};

// One line of text.
struct TextStyle {
  enum class Face : std::uint8_t { System, Readout };
  Face face = Face::System;
  float size = 11;  // em size in layout units
  bool bold = false;
  bool centred = false;  // else left-aligned; always centred vertically
  bool noWrap = true;
};

// An image kept by the backend (the logo).
class Image {
 public:
  virtual ~Image() = default;
  virtual int width() const noexcept = 0;
  virtual int height() const noexcept = 0;
};

class Graphics {
 public:
  virtual ~Graphics() = default;

  // States: `save` returns a token for `restore`.
  virtual unsigned save() noexcept = 0;
  virtual void restore(unsigned state) noexcept = 0;
  // Intersects the clip with a rectangle or a path (alternate fill).
  virtual void clip(RectF r) noexcept = 0;
  virtual void clip(const Path& path) noexcept = 0;
  // Multiplies the world transform by a scale.
  virtual void scale(float sx, float sy) noexcept = 0;

  virtual void fillRectangle(RectF r, const Brush& brush) noexcept = 0;
  virtual void fillEllipse(RectF r, const Brush& brush) noexcept = 0;
  virtual void fillPath(const Path& path, const Brush& brush) noexcept = 0;
  virtual void drawLine(PointF a, PointF b, const Pen& pen) noexcept = 0;
  virtual void drawRectangle(RectF r, const Pen& pen) noexcept = 0;
  virtual void drawEllipse(RectF r, const Pen& pen) noexcept = 0;
  virtual void drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept = 0;
  virtual void drawPath(const Path& path, const Pen& pen) noexcept = 0;
  virtual void drawCurve(const PointF* points, int count, float tension, const Pen& pen) noexcept = 0;
  // A bitmap of `width` x `height` ARGB pixels (rows of `width`), drawn from `source`
  // (pixels) into `target` (layout units).
  virtual void drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                          RectF source) noexcept = 0;
  // Fills `r` with the linear brush `ground`, then draws over it a `width` x `height`
  // ARGB bitmap (straight alpha), the part `source` of it scaled into `r` with bilinear
  // smoothing: what fillRectangle and drawPixels draw in turn, which is also what this
  // does unless a backend knows a faster way to the same pixels. For smooth pictures
  // (nothing finer than a few samples), such as light over a gradient.
  virtual void fillLayered(RectF r, const Brush& ground, const std::uint32_t* pixels, int width, int height,
                           RectF source) noexcept {
    fillRectangle(r, ground);
    drawPixels(pixels, width, height, r, source);
  }
  // An image scaled into `target` with high-quality bicubic filtering.
  virtual void drawImage(const Image& image, RectF target) noexcept = 0;
  // Zero-terminated text, vertically centred in `box`.
  virtual void drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept = 0;
  // Whether the readout face is loaded (text in Face::Readout needs it).
  virtual bool hasReadout() const noexcept = 0;

  int lastStatus = 0;  // the last failing platform status, 0 when none failed
};

}  // namespace vantel::ui
