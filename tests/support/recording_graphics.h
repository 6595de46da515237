// A Graphics that draws nothing and records every call, so tests can look at what a
// painter drew: which shapes, with which brushes, pens, clips and texts.
#pragma once

#include <string>
#include <vector>

#include "drawkit/graphics.h"

namespace vantel::ui::test {

// Stands in for a drawing surface in tests: painter code calls the Graphics interface, and each
// drawing call becomes one record in a list, in call order. One record type serves all kinds of
// call: op tells which was made, and fields that kind does not use keep their defaults. Tests read
// the list directly or filter it by kind afterwards. Coordinates are stored as passed in, so an
// earlier scale or clip stands as its own record and is not applied to later ones.
struct Drawn {
  enum class Op {
    Save,
    Restore,
    ClipRect,
    ClipPath,
    Scale,
    FillRect,
    FillEllipse,
    FillPath,
    Line,
    Rect,
    Ellipse,
    Arc,
    PathStroke,
    Curve,
    Pixels,
    Image,
    Text
  };
  explicit Drawn(Op kind) : op(kind) {}
  Op op;
  RectF rect;                         // rectangle, ellipse, arc box, clip, pixel target, text box
  PointF a, b;                        // line end points; Scale: a = (sx, sy)
  float start = 0, sweep = 0;         // arcs
  float tension = 0;                  // curves
  std::vector<PointF> points;         // curves
  Path path;                          // paths
  Brush brush;                        // fills
  Pen pen;                            // strokes
  std::vector<std::uint32_t> pixels;  // bitmaps
  int pixelWidth = 0, pixelHeight = 0;
  RectF source;  // bitmaps
  std::wstring text;
  TextStyle style;
  Argb colour = 0;     // text
  unsigned state = 0;  // save / restore token
};

class RecordingGraphics : public Graphics {
 public:
  unsigned save() noexcept override {
    // Tokens count up from 1, so two nested saves give 1 and 2, and a test can match a Restore to
    // its Save by state.
    add(Drawn(Drawn::Op::Save)).state = ++states;
    return states;
  }
  // The token is recorded as given; nothing here checks that saves and restores nest.
  void restore(unsigned state) noexcept override { add(Drawn(Drawn::Op::Restore)).state = state; }
  void clip(RectF r) noexcept override { add(Drawn(Drawn::Op::ClipRect)).rect = r; }
  void clip(const Path& path) noexcept override { add(Drawn(Drawn::Op::ClipPath)).path = path; }
  void scale(float sx, float sy) noexcept override { add(Drawn(Drawn::Op::Scale)).a = {sx, sy}; }
  void fillRectangle(RectF r, const Brush& brush) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::FillRect));
    d.rect = r;
    d.brush = brush;
  }
  void fillEllipse(RectF r, const Brush& brush) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::FillEllipse));
    d.rect = r;
    d.brush = brush;
  }
  void fillPath(const Path& path, const Brush& brush) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::FillPath));
    d.path = path;
    d.brush = brush;
  }
  void drawLine(PointF a, PointF b, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Line));
    d.a = a;
    d.b = b;
    d.pen = pen;
  }
  void drawRectangle(RectF r, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Rect));
    d.rect = r;
    d.pen = pen;
  }
  void drawEllipse(RectF r, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Ellipse));
    d.rect = r;
    d.pen = pen;
  }
  void drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Arc));
    d.rect = box;
    d.start = start;
    d.sweep = sweep;
    d.pen = pen;
  }
  void drawPath(const Path& path, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::PathStroke));
    d.path = path;
    d.pen = pen;
  }
  void drawCurve(const PointF* points, int count, float tension, const Pen& pen) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Curve));
    // Copied, so the record does not depend on the caller's array after the call.
    d.points.assign(points, points + count);
    d.tension = tension;
    d.pen = pen;
  }
  void drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                  RectF source) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Pixels));
    // Rows are taken as tightly packed: a 4 by 3 bitmap copies 12 values. Widening the width first
    // keeps the product out of int.
    d.pixels.assign(pixels, pixels + static_cast<std::size_t>(width) * height);
    d.pixelWidth = width;
    d.pixelHeight = height;
    d.rect = target;
    d.source = source;
  }
  // The image itself is not kept: the record tells where one was drawn, not which.
  void drawImage(const Image&, RectF target) noexcept override { add(Drawn(Drawn::Op::Image)).rect = target; }
  void drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept override {
    Drawn& d = add(Drawn(Drawn::Op::Text));
    d.text = text;
    d.rect = box;
    d.style = style;
    d.colour = colour;
  }
  bool hasReadout() const noexcept override { return readout; }

  // The recorded calls of one kind, in order.
  std::vector<const Drawn*> all(Drawn::Op op) const {
    // The pointers lead into calls, so use them before anything more is recorded: growing the
    // vector can move the records.
    std::vector<const Drawn*> found;
    for (const Drawn& d : calls)
      if (d.op == op) found.push_back(&d);
    return found;
  }

  std::vector<Drawn> calls;
  bool readout = true;

 private:
  // The reference holds until the next push_back, so callers fill in their fields at once and do
  // not keep it.
  Drawn& add(Drawn d) {
    calls.push_back(std::move(d));
    return calls.back();
  }
  unsigned states = 0;
};

}  // namespace vantel::ui::test
