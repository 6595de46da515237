// The Windows backend of the drawing interface: every call goes to the flat API of
// gdiplus.dll. Each brush, pen, path, font and format is made for one call and deleted
// before the call returns; a failing GDI+ call is recorded as `lastStatus` (a GDI+
// Status value) and the call goes on as far as it can. Nothing here throws. Start-ups,
// families, fonts and collections, bitmaps and pictures are counted in liveObjects()
// (drawkit/live_objects.h) while they exist.
//
// Order of life: startup() first; every Fonts, Picture, Surface and GdiplusGraphics is
// released or destroyed before shutdown().
// Thread contract: one thread at a time per object (the editor's window thread).
#pragma once

#include <windows.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "drawkit/graphics.h"

// GDI+ handle types, declared as <gdiplus.h> declares them, so that this header does
// not pull all of GDI+ into its includers.
namespace Gdiplus {
class GpBitmap;
class GpFontCollection;
class GpFontFamily;
class GpGraphics;
}  // namespace Gdiplus
struct IStream;

namespace vantel::ui::raster {
class Mask;
}

namespace vantel::ui::gdiplus {

class Picture;

// What a Surface keeps between frames for the graphics drawing on it: the memory the
// shapes are worked out in.
struct Workspace;

// Starts GDI+ (version 1, no debug callback, with its background thread). On success
// `token` holds the value shutdown() needs; on failure it is 0.
bool startup(std::uintptr_t& token) noexcept;
// Shuts GDI+ down when `token` is not 0, then sets it to 0.
void shutdown(std::uintptr_t& token) noexcept;

// The private font collection that holds the readout face.
class Fonts {
 public:
  Fonts() noexcept = default;
  Fonts(const Fonts&) = delete;
  Fonts& operator=(const Fonts&) = delete;
  ~Fonts() { release(); }

  // Loads a font file from memory into a new private collection and takes the family
  // `family` from it; the family must offer the regular style. The bytes are copied and
  // kept for as long as the collection lives. On success any earlier collection is
  // deleted; on failure the earlier one (and its family) stays in use.
  bool loadReadout(const unsigned char* data, std::size_t size, const wchar_t* family) noexcept;
  // Deletes the family and the collection.
  void release() noexcept;

  Gdiplus::GpFontFamily* readout() const noexcept { return family; }
  bool hasReadout() const noexcept { return family != nullptr; }

  int lastStatus = 0;  // the last failing GDI+ status of loadReadout

 private:
  Gdiplus::GpFontCollection* collection = nullptr;
  Gdiplus::GpFontFamily* family = nullptr;
  std::unique_ptr<unsigned char[]> bytes;
};

// A bitmap decoded from PNG bytes (the logo). The stream it was decoded from lives as
// long as the bitmap: GDI+ may read it again.
class Picture final : public Image {
 public:
  // Null when the bytes do not decode or memory runs out.
  static std::unique_ptr<Picture> fromPng(const unsigned char* data, std::size_t size) noexcept;

  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;
  ~Picture() override;

  int width() const noexcept override { return w; }
  int height() const noexcept override { return h; }
  Gdiplus::GpBitmap* bitmap() const noexcept { return image; }

 private:
  Picture(IStream* stream, Gdiplus::GpBitmap* bitmap, int width, int height) noexcept
      : source(stream), image(bitmap), w(width), h(height) {}

  IStream* source;
  Gdiplus::GpBitmap* image;
  int w, h;
};

// Graphics over a GpGraphics. When `owned` is true the object deletes the GpGraphics
// when it is destroyed; otherwise the caller keeps it (and must keep it alive as long as
// this object draws). `fonts` (may be null) must outlive this object. Moving hands the
// GpGraphics over; a moved-from or null object records InvalidParameter (2) for every
// call and draws nothing.
class GdiplusGraphics final : public Graphics {
 public:
  GdiplusGraphics(Gdiplus::GpGraphics* graphics, const Fonts* readoutFonts, bool owns) noexcept
      : g(graphics), fonts(readoutFonts), owned(owns) {}
  GdiplusGraphics(GdiplusGraphics&& other) noexcept;
  GdiplusGraphics& operator=(GdiplusGraphics&& other) noexcept;
  ~GdiplusGraphics() override;

  bool valid() const noexcept { return g != nullptr; }
  Gdiplus::GpGraphics* native() const noexcept { return g; }

  // Returns the GDI+ state token (0 when saving failed).
  unsigned save() noexcept override;
  void restore(unsigned state) noexcept override;
  void clip(RectF r) noexcept override;
  void clip(const Path& path) noexcept override;
  void scale(float sx, float sy) noexcept override;

  void fillRectangle(RectF r, const Brush& brush) noexcept override;
  void fillEllipse(RectF r, const Brush& brush) noexcept override;
  void fillPath(const Path& path, const Brush& brush) noexcept override;
  void drawLine(PointF a, PointF b, const Pen& pen) noexcept override;
  void drawRectangle(RectF r, const Pen& pen) noexcept override;
  void drawEllipse(RectF r, const Pen& pen) noexcept override;
  void drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept override;
  void drawPath(const Path& path, const Pen& pen) noexcept override;
  void drawCurve(const PointF* points, int count, float tension, const Pen& pen) noexcept override;
  // The pixels are read in place (not copied) while the call runs.
  void drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                  RectF source) noexcept override;
  // On a Surface's bitmap, where the transform only scales and moves and the clip is one
  // rectangle, the gradient and the smoothed bitmap are worked out here straight into the
  // bitmap's memory in one pass (GDI+'s own gradient and bitmap scaling are far slower,
  // under Wine above all); anywhere else GDI+ draws them.
  //
  // Shapes (fills and strokes of lines, rectangles, ellipses, arcs, curves and paths with
  // solid or linear-gradient brushes) are worked out the same way there, anti-aliased by
  // the area of each pixel they cover (drawkit/raster.h): GDI+ under Wine draws them with
  // hard edges, and far more slowly. Where the clip is not one rectangle (a path), or the
  // transform turns, GDI+ draws them.
  void fillLayered(RectF r, const Brush& ground, const std::uint32_t* pixels, int width, int height,
                   RectF source) noexcept override;
  // `image` must be a Picture; anything else records InvalidParameter.
  void drawImage(const Image& image, RectF target) noexcept override;
  void drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept override;
  bool hasReadout() const noexcept override { return fonts != nullptr && fonts->hasReadout(); }

 private:
  // Whether there is a GpGraphics; records InvalidParameter when not.
  bool ready() noexcept;
  void release() noexcept;
  // Where `r` lands in the bitmap's memory when it can be drawn there directly: the
  // transform only scales and moves, the clip is one rectangle. Flushes GDI+ first.
  struct InPlace {
    float m[6];                      // the world transform
    float left, top, right, bottom;  // `r` on the device
    int x0, y0, x1, y1;              // the pixels to touch (within the clip)
  };
  bool inPlace(RectF r, InPlace& at) noexcept;
  bool fillInPlace(RectF r, Argb colour) noexcept;
  // The transform and the clip in device pixels while both allow drawing in place. A
  // Surface's graphics follows them itself through scale, clip, save and restore (from
  // the identity and the whole bitmap); otherwise, or after a restore it cannot follow,
  // they are learnt from GDI+.
  struct Device {
    bool known = false, usable = false;
    float m[6] = {1, 0, 0, 1, 0, 0};
    int x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // the clip: the pixels whose centres it holds
    float clip[4] = {0, 0, 0, 0};        // the clip on the device, left, top, right, bottom
  };
  const Device& device() noexcept;
  void changed() noexcept { state.known = false; }
  void clipped(float left, float top, float right, float bottom) noexcept;
  // Makes sure GDI+ has finished drawing into the memory before it is touched here.
  void settle() noexcept;
  void drew() noexcept { pending = true; }
  // The shape in the workspace's outline filled or stroked into the bitmap; false (nothing
  // drawn) where it cannot be done in place.
  bool fillShape(const Brush& brush) noexcept;
  bool strokeShape(const Pen& pen) noexcept;
  bool paintMask(const Brush& brush, const raster::Mask& mask) noexcept;
  bool textInPlace(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept;
  bool imageInPlace(const Picture& picture, RectF target) noexcept;
  // The workspace's outline, emptied, when shapes can be drawn in place with `brush`.
  bool shapeReady(const Brush& brush) noexcept;
  bool layeredInPlace(RectF r, const Brush& ground, const std::uint32_t* pixels, int width, int height,
                      RectF source) noexcept;

  friend class Surface;

  Gdiplus::GpGraphics* g;
  const Fonts* fonts;
  bool owned;
  // The memory of the bitmap drawn on, when a Surface made this graphics: premultiplied
  // B, G, R, A bytes, rows `stride` bytes apart.
  unsigned char* bits = nullptr;
  int bitsStride = 0, bitsWidth = 0, bitsHeight = 0;
  Workspace* work = nullptr;
  Device state;
  struct Saved {
    unsigned token;
    Device state;
  };
  std::array<Saved, 24> saved{};
  int depth = 0;
  bool pending = false;  // GDI+ may have drawing of its own under way
};

// The off-screen frame the editor paints into: a 32-bit premultiplied ARGB bitmap.
class Surface {
 public:
  Surface() noexcept;
  Surface(const Surface&) = delete;
  Surface& operator=(const Surface&) = delete;
  ~Surface();

  // Makes sure the bitmap is `width` x `height` pixels. Returns true only when a new
  // bitmap was made: its pixels start transparent black and the whole frame needs
  // painting. Returns false when no new bitmap was made, which is either
  //   - fits(width, height): the bitmap already had that size and keeps its pixels, or
  //   - !fits(width, height): making it failed (a size below 1 fails too; lastStatus
  //     holds the GDI+ status); the earlier bitmap, if any, is kept unchanged.
  bool ensure(int width, int height) noexcept;
  bool fits(int width, int height) const noexcept { return bitmap != nullptr && w == width && h == height; }

  // Graphics drawing on the bitmap (anti-aliased shapes, anti-aliased grid-fitted
  // text), owning its GpGraphics. When there is no bitmap or GDI+ fails it is not
  // valid() and its lastStatus (and this one's) holds the status. Destroy it before the
  // next ensure() or release().
  GdiplusGraphics graphics(const Fonts* fonts = nullptr) noexcept;

  // Copies the pixels [left, right) x [top, bottom) of the bitmap to the same place of
  // `dc` (source copy, no scaling); the rectangle is cut to the bitmap first. The bitmap
  // lives in a DIB section, so the copy is one BitBlt of that rectangle.
  void present(HDC dc, int left, int top, int right, int bottom) noexcept;

  // Sets the pixels [left, right) x [top, bottom) (cut to the bitmap) to the opaque colour
  // `rgb`: under a frame whose shapes' edges lie on half pixels (the window's border).
  void fillOpaque(int left, int top, int right, int bottom, Argb rgb) noexcept;

  // The non-premultiplied ARGB colour of one pixel; 0 outside the bitmap or without one.
  std::uint32_t pixel(int x, int y) const noexcept;

  int width() const noexcept { return bitmap ? w : 0; }
  int height() const noexcept { return bitmap ? h : 0; }
  Gdiplus::GpBitmap* native() const noexcept { return bitmap; }
  void release() noexcept;

  int lastStatus = 0;  // the last failing GDI+ status of ensure, graphics and present

 private:
  std::unique_ptr<Workspace> work;
  Gdiplus::GpBitmap* bitmap = nullptr;  // over the DIB section's pixels
  unsigned char* sectionBits = nullptr;
  HBITMAP section = nullptr;
  HDC memory = nullptr;  // holds the section for BitBlt
  HGDIOBJ previous = nullptr;
  int w = 0, h = 0;
};

}  // namespace vantel::ui::gdiplus
