// The Linux backend of the drawing interface, over Cairo. Text is drawn with Cairo's own
// FreeType font faces: the system face is fontconfig's match for "Segoe UI", then
// "Arial", then "sans-serif" (the widths the painters were laid out with); the readout
// face is loaded from memory. A failing call is recorded as `lastStatus` (a
// cairo_status_t value) and drawing goes on as far as it can; every pattern, surface and
// face made for one call is released before the call returns. Nothing here throws.
// The faces, font files, surfaces and pictures made here are counted in liveObjects()
// (drawkit/live_objects.h) until Cairo destroys them.
//
// A call refused before it reaches Cairo records CAIRO_STATUS_NULL_POINTER (a missing
// pointer or context), CAIRO_STATUS_INVALID_SIZE (a count, size, width, blend or gradient
// direction that cannot be drawn) or CAIRO_STATUS_INVALID_MATRIX (a scale by zero, a
// radial brush over an empty ellipse).
// Cairo keeps a failure on the context for good: once a context has failed, every later
// call through it records that status and draws nothing.
// Thread contract: one thread at a time per object (the editor's window thread).
#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "drawkit/graphics.h"

namespace vantel::ui::cairo {

// The readout face, loaded from memory, and the system faces. Cairo keeps the faces it
// has drawn with (and their glyph caches) alive in its own caches for a while after
// their last user lets go, so a program that opens windows again and again should share
// one Fonts between them rather than load the faces anew each time.
class Fonts {
 public:
  Fonts() noexcept = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts();

  // Loads a font file (its first face) from memory. The bytes are copied and kept, with
  // the FreeType face made over them, until Cairo lets go of the face. On success any
  // earlier face is released; on failure the earlier one stays in use.
  bool loadReadout(const unsigned char* data, std::size_t size) noexcept;
  void release() noexcept;

  cairo_font_face_t* readout() const noexcept { return face; }
  bool hasReadout() const noexcept { return face != nullptr; }

  // The system face, regular or bold: matched through fontconfig the first time it is
  // asked for and kept here, so that every graphics drawing with these fonts (one per
  // paint) shares it. Null when fontconfig or Cairo fail, with the status in `status`.
  cairo_font_face_t* systemFace(bool bold, int& status) const noexcept;

  int lastStatus = 0;  // the last failing status of loadReadout

 private:
  cairo_font_face_t* face = nullptr;
  mutable cairo_font_face_t* system[2] = {nullptr, nullptr};
};

// An image surface decoded from PNG bytes (the logo).
class Picture final : public Image {
 public:
  // Null when the bytes do not decode or memory runs out.
  static std::unique_ptr<Picture> fromPng(const unsigned char* data, std::size_t size) noexcept;

  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() override;

  int width() const noexcept override { return w; }
  int height() const noexcept override { return h; }
  cairo_surface_t* surface() const noexcept { return image; }

  // The picture as last drawn into device pixels: filtered once for a size and a place
  // within a pixel, and put back at whole pixels while those stay the same.
  struct Scaled {
    cairo_surface_t* surface = nullptr;
    double width = 0, height = 0, fractionX = 0, fractionY = 0;
  };
  Scaled& scaled() const noexcept { return cache; }

 private:
  Picture(cairo_surface_t* surface, int width, int height) noexcept : image(surface), w(width), h(height) {}

  cairo_surface_t* image;
  int w, h;
  mutable Scaled cache;
};

// The coverage of shapes filled or stroked in one solid colour, kept between paints. An
// animated frame mostly redraws the same outlines in new colours (strands, rings, glows
// of voices that do not move): once a shape has been seen twice in a row of paints, its
// coverage is kept in an 8-bit mask and later paints only put the colour through it.
// Shapes are known by everything that decides their pixels (outline, transform, pen,
// fill rule, smoothing), so a kept mask never stands for anything else. Bounded in
// entries and bytes; the oldest go first.
class ShapeCache {
 public:
  static constexpr int kMaxEntries = 96;
  static constexpr std::size_t kMaxBytes = 8u << 20;
  ShapeCache() noexcept = default;
  ShapeCache(const ShapeCache&) = delete;
  ShapeCache& operator=(const ShapeCache&) = delete;
  ~ShapeCache() { clear(); }
  void clear() noexcept;

  int masks() const noexcept;  // entries holding a mask
  std::size_t bytes() const noexcept { return maskBytes; }
  int hits = 0, made = 0;  // masks used, masks made

 private:
  friend class CairoGraphics;
  struct Entry {
    std::unique_ptr<double[]> key;
    std::size_t keyLength = 0;
    std::uint64_t hash = 0, used = 0;
    cairo_surface_t* mask = nullptr;
    int x = 0, y = 0;  // where the mask's first pixel lands on the device
  };
  Entry* find(const double* key, std::size_t length, std::uint64_t hash) noexcept;
  Entry* add(const double* key, std::size_t length, std::uint64_t hash) noexcept;
  void dropMask(Entry& e) noexcept;
  Entry entries[kMaxEntries];
  std::uint64_t clock = 0;
  std::size_t maskBytes = 0;
};

// Graphics over a cairo_t. The object takes a reference of its own on the context (the
// caller keeps its one), and on destruction undoes the states it saved and still holds.
// `fonts` (may be null) must outlive this object. Moving hands the context over; a
// moved-from or null object records CAIRO_STATUS_NULL_POINTER for every call and draws
// nothing.
class CairoGraphics final : public Graphics {
 public:
  CairoGraphics(cairo_t* context, const Fonts* readoutFonts) noexcept;
  CairoGraphics(CairoGraphics&& other) noexcept;
  CairoGraphics& operator=(CairoGraphics&& other) noexcept;
  CairoGraphics(const CairoGraphics&) = delete;
  CairoGraphics& operator=(const CairoGraphics&) = delete;
  ~CairoGraphics() override;

  bool valid() const noexcept { return cr != nullptr; }
  // Solid fills and strokes go through `cache` (may be null: none), which must outlive
  // this object.
  void keepShapes(ShapeCache* cache) noexcept { shapes = cache; }
  cairo_t* native() const noexcept { return cr; }

  // Tokens count the states saved by this object (1 for the first); restoring one also
  // undoes every state saved after it. Returns 0 when saving failed.
  unsigned save() noexcept override;
  void restore(unsigned state) noexcept override;
  void clip(RectF r) noexcept override;
  void clip(const Path& path) noexcept override;
  void scale(float sx, float sy) noexcept override;
  // Clips to whole device pixels [left, right) x [top, bottom), whatever the transform: a
  // repaint of window pixels then leaves every pixel outside untouched and redraws every
  // pixel inside completely.
  void clipPixels(int left, int top, int right, int bottom) noexcept;

  void fillRectangle(RectF r, const Brush& brush) noexcept override;
  void fillEllipse(RectF r, const Brush& brush) noexcept override;
  void fillPath(const Path& path, const Brush& brush) noexcept override;
  void drawLine(PointF a, PointF b, const Pen& pen) noexcept override;
  void drawRectangle(RectF r, const Pen& pen) noexcept override;
  void drawEllipse(RectF r, const Pen& pen) noexcept override;
  void drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept override;
  void drawPath(const Path& path, const Pen& pen) noexcept override;
  void drawCurve(const PointF* points, int count, float tension, const Pen& pen) noexcept override;
  // The pixels are copied (premultiplied) into an image surface for the call.
  void drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                  RectF source) noexcept override;
  // `image` must be a Picture; anything else records CAIRO_STATUS_SURFACE_TYPE_MISMATCH.
  void drawImage(const Image& image, RectF target) noexcept override;
  void drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept override;
  bool hasReadout() const noexcept override { return fonts != nullptr && fonts->hasReadout(); }

 private:
  struct Shape;  // what a fill or stroke draws, added to the context's path

  bool ready() noexcept;
  bool check() noexcept;  // records the context's status; true while it is fine
  void fill(const Shape& shape, const Brush& brush) noexcept;
  void stroke(const Shape& shape, const Pen& pen) noexcept;
  // The system face, regular or bold: the fonts' shared one, or without fonts one matched
  // once per object; null (status recorded) when fontconfig or Cairo fail.
  cairo_font_face_t* systemFace(bool bold) noexcept;
  // Moves the transform by -pixelShift device pixels: images land on whole pixels, as
  // Windows draws them.
  void toPixelEdges() noexcept;
  void release() noexcept;

  friend class Surface;

  // Fills or strokes `shape` in the solid colour already set, through the shape cache;
  // false when the cache does not take it (the caller then draws it).
  bool cached(const Shape& shape, const Pen* pen) noexcept;

  cairo_t* cr = nullptr;
  const Fonts* fonts = nullptr;
  ShapeCache* shapes = nullptr;
  unsigned depth = 0;     // states saved by this object and not yet restored
  double pixelShift = 0;  // how far Surface moved the device to put pixel centres on whole coordinates
  cairo_font_face_t* system[2] = {nullptr, nullptr};
};

// The off-screen frame the editor paints into: a premultiplied ARGB32 image surface.
class Surface {
 public:
  Surface() noexcept = default;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface() { release(); }

  // Makes sure the surface is `width` x `height` pixels. Returns true only when a new
  // surface was made: its pixels start transparent black and the whole frame needs
  // painting. Returns false when no new surface was made, which is either
  //   - fits(width, height): the surface already had that size and keeps its pixels, or
  //   - !fits(width, height): making it failed (a size below 1 fails too; lastStatus
  //     holds the status); the earlier surface, if any, is kept unchanged.
  bool ensure(int width, int height) noexcept;
  bool fits(int width, int height) const noexcept { return image != nullptr && w == width && h == height; }

  // Graphics drawing on the surface, anti-aliased, with pixel centres on whole layout
  // coordinates as on Windows (the device is moved by half a pixel). When there is no
  // surface or Cairo fails it is not
  // valid() and its lastStatus (and this one's) holds the status. Destroy it before the
  // next ensure() or release().
  CairoGraphics graphics(const Fonts* fonts = nullptr) noexcept;

  // Sets the pixels of [left, right) x [top, bottom) (clipped to the surface) to the
  // opaque colour `rgb` (the alpha byte is ignored). Painting a frame starts with it: the
  // frame's own fills, whose edges lie on pixel centres, cover its outermost pixels only
  // partly, where Windows draws them whole.
  void fillOpaque(int left, int top, int right, int bottom, Argb rgb) noexcept;

  // The non-premultiplied ARGB colour of one pixel; 0 outside the surface or without one.
  std::uint32_t pixel(int x, int y) const noexcept;

  int width() const noexcept { return image ? w : 0; }
  int height() const noexcept { return image ? h : 0; }
  cairo_surface_t* native() const noexcept { return image; }
  void release() noexcept;

  int lastStatus = 0;  // the last failing status of ensure and graphics

 private:
  cairo_surface_t* image = nullptr;
  int w = 0, h = 0;
};

}  // namespace vantel::ui::cairo
