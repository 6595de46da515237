/*
 * Draws the toolkit's shapes, pictures and text through GDI+, or, when the target's memory is at
 * hand, works the pixels out directly in that memory. A Surface owns the bitmap, its bytes and a
 * Workspace, and lends them to the GdiplusGraphics it hands out. A drawing call tries its in-place
 * route first, if it has one, and on a false result builds GDI+ objects for that call alone. The
 * in-place routes rest on a mirrored copy of the transform and clip, and on settle() running
 * before bytes are touched, so that earlier GDI+ drawing lands first. Failures are not thrown:
 * they are left in lastStatus and drawing goes on.
 */
#include "drawkit/gdiplus_graphics.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <cwchar>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "drawkit/live_objects.h"
#include "drawkit/raster.h"

namespace vantel::ui::gdiplus {

// Buffers and caches that a Surface lends by plain pointer to its graphics, so a graphics must not
// be used after its Surface is gone. The outline and mask are overwritten by each shape, while the
// texts and the filtered picture carry over from frame to frame. Surface::release() leaves them
// alone, so they outlive a resize; their keys are device positions, which a new bitmap size does
// not change.
struct Workspace {
  raster::Outline outline;
  raster::Mask mask;
  std::vector<float> scratch;
  std::vector<std::uint32_t> pixels;
  // Text drawn before, as coverage, with what it was drawn from.
  struct Text {
    std::wstring text;
    RectF box;
    float size = 0;
    // Packed by styleFlags().
    int flags = 0;
    // The readout family's address, or null for the system face. It serves as a key and is
    // compared, not dereferenced.
    const void* face = nullptr;
    float m[4] = {};  // the transform's scale part
    // The translation has to match exactly too: the mask is laid out in device pixels, and a label
    // moved by a fraction of a pixel would be smoothed differently.
    float dx = 0, dy = 0;
    raster::Mask mask;
    // The value of `clock` when this text was last painted; the entry with the smallest value is
    // the one replaced when the list is full.
    std::uint64_t used = 0;
  };
  std::vector<Text> texts;
  // Counts text paintings, not time: textInPlace() advances it by one for each label it paints.
  std::uint64_t clock = 0;
  // A picture filtered onto the device: premultiplied B, G, R, A floats over the pixels
  // [x0, x0 + w) x [y0, y0 + h), for the picture, its target and the transform.
  struct Filtered {
    // Null means that `pixels` holds nothing usable. It is set last when the buffer is refilled,
    // so an attempt that fails half way cannot be taken for a match.
    const void* picture = nullptr;
    float place[4] = {};  // the target on the device: left, top, right, bottom
    int x0 = 0, y0 = 0, w = 0, h = 0;
    std::vector<float> pixels;
  } filtered;
};

namespace {

// Packs the style into one number for the text cache: a bold, centred label adds 2 + 4 = 6 to its
// face's value. The face has bit 0 to itself, so its enumerators must stay 0 and 1, or two
// different styles would share a key.
int styleFlags(const TextStyle& style) noexcept {
  return static_cast<int>(style.face) | (style.bold ? 2 : 0) | (style.centred ? 4 : 0) |
         (style.noWrap ? 8 : 0);
}

}  // namespace

namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// Our points are handed to GDI+ in place: both are two floats, x then y.
static_assert(sizeof(gp::PointF) == sizeof(PointF) && std::is_standard_layout_v<gp::PointF>);
// Equal sizes alone would still let x and y trade places; points() needs both checks to hold.
static_assert(offsetof(gp::PointF, X) == offsetof(PointF, x) &&
              offsetof(gp::PointF, Y) == offsetof(PointF, y));

// Reinterprets without copying, so the caller's array is what GDI+ reads, and a null pointer stays
// null.
const gp::PointF* points(const PointF* p) noexcept { return reinterpret_cast<const gp::PointF*>(p); }

// GDI+ asks for a colour along with a wrap mode but uses it for clamping only; with the mirrored
// tiling in drawImage() it does not show.
constexpr gp::ARGB kOpaqueBlack = 0xFF000000u;

// Takes the base type, so solid, line gradient and path gradient brushes can all be held by one
// BrushPtr.
struct DeleteBrush {
  void operator()(gp::GpBrush* b) const noexcept { flat::GdipDeleteBrush(b); }
};
struct DeletePen {
  void operator()(gp::GpPen* p) const noexcept { flat::GdipDeletePen(p); }
};
struct DeletePath {
  void operator()(gp::GpPath* p) const noexcept { flat::GdipDeletePath(p); }
};
// The objects below that live beyond one call, and the bitmaps made for one, are counted
// in liveObjects(): each is counted where it is made and uncounted where it is deleted.
struct DisposeBitmap {
  // Uncounts a surface on deletion, so a bitmap may be given to a BitmapPtr only after
  // live::made(Live::Surfaces). A Picture's image is counted under Images and is therefore
  // disposed of directly, without this deleter.
  void operator()(gp::GpImage* i) const noexcept {
    flat::GdipDisposeImage(i);
    live::gone(Live::Surfaces);
  }
};
struct DisposeAttributes {
  void operator()(gp::GpImageAttributes* a) const noexcept { flat::GdipDisposeImageAttributes(a); }
};
struct DeleteFamily {
  // Balances the live::made(Live::Faces) that follows a successful lookup, both for the readout
  // family and for the system family made for one string.
  void operator()(gp::GpFontFamily* f) const noexcept {
    flat::GdipDeleteFontFamily(f);
    live::gone(Live::Faces);
  }
};
struct DeleteFont {
  void operator()(gp::GpFont* f) const noexcept {
    flat::GdipDeleteFont(f);
    live::gone(Live::Fonts);
  }
};
struct DeleteFormat {
  void operator()(gp::GpStringFormat* f) const noexcept { flat::GdipDeleteStringFormat(f); }
};
struct DeleteGraphics {
  void operator()(gp::GpGraphics* g) const noexcept { flat::GdipDeleteGraphics(g); }
};
struct DeleteCollection {
  // GDI+ wants the address of the pointer and clears it; here that clears the parameter, so the
  // owner has to null its own copy, as Fonts::release() does. The collection shares the Fonts
  // count with the fonts made for drawing.
  void operator()(gp::GpFontCollection* c) const noexcept {
    flat::GdipDeletePrivateFontCollection(&c);
    live::gone(Live::Fonts);
  }
};

using BrushPtr = std::unique_ptr<gp::GpBrush, DeleteBrush>;
using PenPtr = std::unique_ptr<gp::GpPen, DeletePen>;
using PathPtr = std::unique_ptr<gp::GpPath, DeletePath>;
using BitmapPtr = std::unique_ptr<gp::GpImage, DisposeBitmap>;
using AttributesPtr = std::unique_ptr<gp::GpImageAttributes, DisposeAttributes>;
using FamilyPtr = std::unique_ptr<gp::GpFontFamily, DeleteFamily>;
using FontPtr = std::unique_ptr<gp::GpFont, DeleteFont>;
using FormatPtr = std::unique_ptr<gp::GpStringFormat, DeleteFormat>;
using GraphicsPtr = std::unique_ptr<gp::GpGraphics, DeleteGraphics>;
using CollectionPtr = std::unique_ptr<gp::GpFontCollection, DeleteCollection>;

// Records failing statuses; `ok` tells whether this one succeeded.
struct Recorder {
  // Refers to the caller's status and is written on failure only: a success does not wipe out an
  // earlier error, and of two failures in one call the later one remains.
  int& last;
  bool ok(gp::GpStatus status) const noexcept {
    if (status == gp::Ok) return true;
    last = static_cast<int>(status);
    return false;
  }
};

// The path of `path` with alternate fill; null (status recorded) when it cannot be made.
// A failing item is recorded and the rest are still added.
PathPtr makePath(const Path& path, Recorder rec) noexcept {
  // The raw pointer stays in use below for adding items, while `made` owns the path and deletes it
  // on the way out if it is not returned.
  gp::GpPath* raw = nullptr;
  if (!rec.ok(flat::GdipCreatePath(gp::FillModeAlternate, &raw))) return nullptr;
  PathPtr made(raw);
  for (int i = 0; i < path.itemCount(); ++i) {
    const Path::Item& it = path.item(i);
    const PointF* p = path.pointsOf(it);
    const int n = it.count;
    switch (it.kind) {
      case Path::Kind::Start:
        // Begins a new figure without closing the one before. Pieces added after it join up within
        // one figure, each linked to the end of the last by a straight line.
        rec.ok(flat::GdipStartPathFigure(raw));
        break;
      case Path::Kind::Lines:
        rec.ok(flat::GdipAddPathLine2(raw, points(p), n));
        break;
      case Path::Kind::Beziers:
        // Four points are one spline. A longer run shares its joints, so it needs 3k + 1 points (7
        // for two splines); another count is turned down by GDI+ and recorded.
        if (n == 4) {
          rec.ok(
              flat::GdipAddPathBezier(raw, p[0].x, p[0].y, p[1].x, p[1].y, p[2].x, p[2].y, p[3].x, p[3].y));
        } else {
          rec.ok(flat::GdipAddPathBeziers(raw, points(p), n));
        }
        break;
      case Path::Kind::Curve:
        rec.ok(flat::GdipAddPathCurve2(raw, points(p), n, it.tension));
        break;
      case Path::Kind::Arc:
        // The second point is not a position: it carries the box's width and height, as it does
        // for Rect and Ellipse below. Angles are in degrees, clockwise from the x axis.
        rec.ok(flat::GdipAddPathArc(raw, p[0].x, p[0].y, p[1].x, p[1].y, it.start, it.sweep));
        break;
      case Path::Kind::Rect:
        rec.ok(flat::GdipAddPathRectangle(raw, p[0].x, p[0].y, p[1].x, p[1].y));
        break;
      case Path::Kind::Ellipse:
        rec.ok(flat::GdipAddPathEllipse(raw, p[0].x, p[0].y, p[1].x, p[1].y));
        break;
      case Path::Kind::Close:
        rec.ok(flat::GdipClosePathFigure(raw));
        break;
    }
  }
  return made;
}

// Once the brush exists, a failing wrap mode or blend is recorded but the brush is still returned,
// so a refused blend leaves the plain run from `colour` to `colourTo`. paintMask() keeps to the
// same rule for brushes it draws itself.
BrushPtr makeLinear(const Brush& brush, Recorder rec) noexcept {
  const gp::GpWrapMode wrap = brush.flip ? gp::WrapModeTileFlipXY : gp::WrapModeTile;
  const gp::PointF from(brush.from.x, brush.from.y), to(brush.to.x, brush.to.y);
  gp::GpLineGradient* raw = nullptr;
  if (!rec.ok(flat::GdipCreateLineBrush(&from, &to, brush.colour, brush.colourTo, wrap, &raw)))
    return nullptr;
  BrushPtr made(raw);
  rec.ok(flat::GdipSetLineWrapMode(raw, wrap));
  // The blend's arrays hold kMaxStops entries, so a larger count is cut down before it is used as
  // an index.
  const int stops = brush.blend.count < Blend::kMaxStops ? brush.blend.count : Blend::kMaxStops;
  if (stops > 0) {
    gp::ARGB colours[Blend::kMaxStops];  // ARGB is an unsigned long here
    for (int i = 0; i < stops; ++i) colours[i] = brush.blend.colours[i];
    rec.ok(flat::GdipSetLinePresetBlend(raw, colours, brush.blend.positions.data(), stops));
  }
  return made;
}

// Builds a path gradient whose rim is the ellipse: `colour` stands at the centre and `colourTo`
// along the whole rim. As for the linear brush, failures after creation are recorded and the brush
// is kept.
BrushPtr makeRadial(const Brush& brush, Recorder rec) noexcept {
  gp::GpPath* rim = nullptr;
  if (!rec.ok(flat::GdipCreatePath(gp::FillModeAlternate, &rim))) return nullptr;
  // The outline is needed just while the gradient is being made from it, and is deleted on return.
  const PathPtr rimPath(rim);
  const RectF& e = brush.ellipse;
  if (!rec.ok(flat::GdipAddPathEllipse(rim, e.x, e.y, e.w, e.h))) return nullptr;
  gp::GpPathGradient* raw = nullptr;
  if (!rec.ok(flat::GdipCreatePathGradientFromPath(rim, &raw))) return nullptr;
  BrushPtr made(raw);
  const gp::PointF centre(brush.centre.x, brush.centre.y);
  rec.ok(flat::GdipSetPathGradientCenterPoint(raw, &centre));
  rec.ok(flat::GdipSetPathGradientCenterColor(raw, brush.colour));
  gp::ARGB surround = brush.colourTo;
  // GDI+ reads and writes this count. One colour serves for every point of the rim.
  INT one = 1;
  rec.ok(flat::GdipSetPathGradientSurroundColorsWithCount(raw, &surround, &one));
  // Positions run from the rim (0) to the centre (1), and a factor is the centre colour's share: a
  // factor of 0.32 at position 0.51 means 32% `colour` and 68% `colourTo` about half way in. The
  // arrays hold five entries, hence the cap.
  const int factors = brush.factorCount < 5 ? brush.factorCount : 5;
  if (factors > 0) {
    rec.ok(flat::GdipSetPathGradientBlend(raw, brush.factors.data(), brush.factorPositions.data(), factors));
  }
  return made;
}

// Solid leaves the switch for the code below it, so a kind that matches no case is also filled
// with the plain `colour`. Null means the brush could not be made, with the status recorded;
// callers then skip the drawing.
BrushPtr makeBrush(const Brush& brush, Recorder rec) noexcept {
  switch (brush.kind) {
    case Brush::Kind::Linear:
      return makeLinear(brush, rec);
    case Brush::Kind::Radial:
      return makeRadial(brush, rec);
    case Brush::Kind::Solid:
      break;
  }
  gp::GpSolidFill* raw = nullptr;
  if (!rec.ok(flat::GdipCreateSolidFill(brush.colour, &raw))) return nullptr;
  return BrushPtr(raw);
}

// The width is in world units, so the transform scales it: a pen of width 1 under a scale of 2
// draws two pixels wide. Failing caps or dashes are recorded and the pen is used without them.
PenPtr makePen(const Pen& pen, Recorder rec) noexcept {
  gp::GpPen* raw = nullptr;
  if (pen.brush.kind == Brush::Kind::Solid) {
    if (!rec.ok(flat::GdipCreatePen1(pen.brush.colour, pen.width, gp::UnitWorld, &raw))) return nullptr;
  } else {
    // The pen keeps a copy of the brush.
    const BrushPtr brush = makeBrush(pen.brush, rec);
    if (!brush || !rec.ok(flat::GdipCreatePen2(brush.get(), pen.width, gp::UnitWorld, &raw))) return nullptr;
  }
  PenPtr made(raw);
  // One flag rounds both ends and the joins between segments.
  if (pen.roundCaps) {
    rec.ok(flat::GdipSetPenStartCap(raw, gp::LineCapRound));
    rec.ok(flat::GdipSetPenEndCap(raw, gp::LineCapRound));
    rec.ok(flat::GdipSetPenLineJoin(raw, gp::LineJoinRound));
  }
  if (pen.dashed) rec.ok(flat::GdipSetPenDashStyle(raw, gp::DashStyleDash));
  return made;
}

// The family called `name` among those of `collection`, as a copy of our own. GDI+ under
// Wine looks names up among the installed fonts only, so a family that exists only in
// memory is not found by name; the collection's own list still holds it.
gp::GpStatus familyOf(gp::GpFontCollection* collection, const wchar_t* name,
                      gp::GpFontFamily** out) noexcept {
  INT count = 0;
  gp::GpStatus status = flat::GdipGetFontCollectionFamilyCount(collection, &count);
  if (status != gp::Ok) return status;
  if (count <= 0) return gp::FontFamilyNotFound;
  // At most 16 families are looked at. `listed` tells how many entries were filled; the rest stay
  // null.
  gp::GpFontFamily* families[16] = {};
  INT listed = 0;
  status = flat::GdipGetFontCollectionFamilyList(collection, count < 16 ? count : 16, families, &listed);
  if (status != gp::Ok) return status;
  for (INT i = 0; i < listed; ++i) {
    // GDI+ writes a name of up to LF_FACESIZE characters, terminator included, so the buffer must
    // not be smaller.
    WCHAR familyName[LF_FACESIZE] = {};
    if (families[i] && flat::GdipGetFamilyName(families[i], familyName, LANG_NEUTRAL) == gp::Ok &&
        _wcsicmp(familyName, name) == 0) {
      return flat::GdipCloneFontFamily(families[i], out);  // the listed families stay the collection's
    }
  }
  return gp::FontFamilyNotFound;
}

// The family the system face is drawn in, ours to delete: "Segoe UI"; where that is not
// installed (GDI+ substitutes nothing, and text would be missing), GDI+'s generic sans-serif
// family; without that, the first installed family that has a regular style.
gp::GpStatus systemFamily(gp::GpFontFamily** out) noexcept {
  *out = nullptr;
  // This first status is kept: if the fallbacks fail as well, the caller is told why the first
  // lookup failed and not why the last one did.
  const gp::GpStatus status = flat::GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, out);
  if (status == gp::Ok && *out) return gp::Ok;
  *out = nullptr;
  if (flat::GdipGetGenericFontFamilySansSerif(out) == gp::Ok && *out) return gp::Ok;
  *out = nullptr;
  gp::GpFontCollection* installed = nullptr;  // the process's own collection: never deleted
  INT count = 0;
  if (flat::GdipNewInstalledFontCollection(&installed) != gp::Ok || !installed ||
      flat::GdipGetFontCollectionFamilyCount(installed, &count) != gp::Ok || count <= 0)
    return status;
  gp::GpFontFamily* families[64] = {};
  INT listed = 0;
  if (flat::GdipGetFontCollectionFamilyList(installed, count < 64 ? count : 64, families, &listed) != gp::Ok)
    return status;
  for (INT i = 0; i < listed; ++i) {
    // drawString() asks for the regular style unless the text is bold, and a family without it
    // would make GdipCreateFont fail, so such a family is passed over.
    BOOL regular = FALSE;
    if (families[i] && flat::GdipIsStyleAvailable(families[i], gp::FontStyleRegular, &regular) == gp::Ok &&
        regular)
      return flat::GdipCloneFontFamily(families[i], out);  // the listed families stay the collection's
  }
  return status;
}

}  // namespace

// --- start-up -------------------------------------------------------------------------

bool startup(std::uintptr_t& token) noexcept {
  // Must succeed before other GDI+ calls are made. The token has to be handed back to shutdown();
  // on failure it is 0, which shutdown() takes as nothing to do.
  ULONG_PTR t = 0;
  const gp::GdiplusStartupInput input(nullptr, FALSE, FALSE);
  if (gp::GdiplusStartup(&t, &input, nullptr) != gp::Ok) {
    token = 0;
    return false;
  }
  token = t;
  live::made(Live::Platform);
  return true;
}

// Fonts, pictures, surfaces and graphics have to be released before this, since their deleters
// call into GDI+. The token is zeroed, so a second call does nothing and the platform is uncounted
// once.
void shutdown(std::uintptr_t& token) noexcept {
  if (token != 0) {
    gp::GdiplusShutdown(token);
    live::gone(Live::Platform);
  }
  token = 0;
}

// --- Fonts ----------------------------------------------------------------------------

bool Fonts::loadReadout(const unsigned char* data, std::size_t size, const wchar_t* name) noexcept {
  // Everything new is built in locals and reaches the members at the very end, so a failure at any
  // step leaves a readout face loaded earlier in use.
  const Recorder rec{lastStatus};
  // GDI+ takes the size as an INT; a larger one would be cut off in the cast below.
  if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX) || !name) {
    lastStatus = gp::InvalidParameter;
    return false;
  }
  // Our own copy, kept as long as the collection that was made from it, so the caller may let go
  // of `data` once this returns.
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size]);
  if (!copy) {
    lastStatus = gp::OutOfMemory;
    return false;
  }
  std::memcpy(copy.get(), data, size);

  gp::GpFontCollection* rawCollection = nullptr;
  if (!rec.ok(flat::GdipNewPrivateFontCollection(&rawCollection))) return false;
  live::made(Live::Fonts);
  // The order of these locals matters on an early return: they are destroyed in reverse, so the
  // family goes first, then the collection, then the font's bytes. release() keeps the same order
  // for the members.
  CollectionPtr made(rawCollection);
  if (!rec.ok(flat::GdipPrivateAddMemoryFont(rawCollection, copy.get(), static_cast<INT>(size))))
    return false;
  gp::GpFontFamily* rawFamily = nullptr;
  gp::GpStatus found = flat::GdipCreateFontFamilyFromName(name, rawCollection, &rawFamily);
  // A second try through the collection's own list; its status replaces the first one, so a lookup
  // that succeeds here records no error.
  if (found != gp::Ok) found = familyOf(rawCollection, name, &rawFamily);
  if (!rec.ok(found)) return false;
  live::made(Live::Faces);
  FamilyPtr madeFamily(rawFamily);
  BOOL regular = FALSE;
  if (!rec.ok(flat::GdipIsStyleAvailable(rawFamily, gp::FontStyleRegular, &regular))) return false;
  // The readout face is drawn in the regular style unless bold is asked for, so a family without a
  // regular style is turned down here rather than at the first text.
  if (!regular) {
    lastStatus = gp::FontStyleNotFound;
    return false;
  }

  // Nothing after this point can fail. It has to come before the assignments, because it deletes
  // whatever the members hold and sets them to null.
  release();
  collection = made.release();
  family = madeFamily.release();
  bytes = std::move(copy);
  return true;
}

// Family before collection before bytes, as each rests on the next. The members end up null, so
// calling it again does nothing.
void Fonts::release() noexcept {
  if (family) DeleteFamily()(family);
  family = nullptr;
  if (collection) DeleteCollection()(collection);
  collection = nullptr;
  bytes.reset();
}

// --- Picture --------------------------------------------------------------------------

std::unique_ptr<Picture> Picture::fromPng(const unsigned char* data, std::size_t size) noexcept {
  if (!data || size == 0) return nullptr;
  // CreateStreamOnHGlobal needs a movable block, which is why the bytes are copied through
  // GlobalLock and not into plain memory.
  HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE, size);
  if (!block) return nullptr;
  void* target = GlobalLock(block);
  if (!target) {
    GlobalFree(block);
    return nullptr;
  }
  std::memcpy(target, data, size);
  GlobalUnlock(block);

  IStream* stream = nullptr;
  // TRUE hands the block to the stream, which frees it on its last Release. Only a failure of this
  // call leaves the block for us to free.
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  // From here the stream owns the block.
  gp::GpBitmap* bitmap = nullptr;
  // Read as unsigned and checked against INT_MAX below, because the Picture keeps its size as int.
  UINT w = 0, h = 0;
  if (flat::GdipCreateBitmapFromStream(stream, &bitmap) != gp::Ok || !bitmap ||
      flat::GdipGetImageWidth(bitmap, &w) != gp::Ok || flat::GdipGetImageHeight(bitmap, &h) != gp::Ok ||
      w > INT_MAX || h > INT_MAX) {
    if (bitmap) flat::GdipDisposeImage(bitmap);
    stream->Release();
    return nullptr;
  }
  // The Picture takes over both the bitmap and the stream. GDI+ may go back to the stream for
  // pixels long after loading, so the stream has to live as long as the bitmap.
  Picture* picture = new (std::nothrow) Picture(stream, bitmap, static_cast<int>(w), static_cast<int>(h));
  if (!picture) {
    flat::GdipDisposeImage(bitmap);
    stream->Release();
    return nullptr;
  }
  live::made(Live::Images);
  return std::unique_ptr<Picture>(picture);
}

// The image goes before the stream it was decoded from; the other way round the image would be
// left with a source that no longer exists.
Picture::~Picture() {
  flat::GdipDisposeImage(image);
  source->Release();
  live::gone(Live::Images);
}

// --- GdiplusGraphics ------------------------------------------------------------------

GdiplusGraphics::GdiplusGraphics(GdiplusGraphics&& other) noexcept
    : Graphics(other),
      g(other.g),
      fonts(other.fonts),
      owned(other.owned),
      bits(other.bits),
      bitsStride(other.bitsStride),
      bitsWidth(other.bitsWidth),
      bitsHeight(other.bitsHeight),
      work(other.work),
      state(other.state),
      saved(other.saved),
      depth(other.depth),
      pending(other.pending) {
  // The emptied object owns nothing: with `g` null, ready() refuses each drawing call and
  // release() has nothing to delete. Bits and workspace belong to the Surface, so they are dropped
  // here and not freed.
  other.g = nullptr;
  other.owned = false;
  other.bits = nullptr;
  other.work = nullptr;
}

GdiplusGraphics& GdiplusGraphics::operator=(GdiplusGraphics&& other) noexcept {
  // Without this test a self-assignment would delete the graphics in release() and leave the
  // object empty.
  if (this != &other) {
    release();
    lastStatus = other.lastStatus;
    g = other.g;
    fonts = other.fonts;
    owned = other.owned;
    bits = other.bits;
    bitsStride = other.bitsStride;
    bitsWidth = other.bitsWidth;
    bitsHeight = other.bitsHeight;
    work = other.work;
    state = other.state;
    saved = other.saved;
    depth = other.depth;
    pending = other.pending;
    other.g = nullptr;
    other.owned = false;
    other.bits = nullptr;
    other.work = nullptr;
  }
  return *this;
}

GdiplusGraphics::~GdiplusGraphics() { release(); }

void GdiplusGraphics::release() noexcept {
  // A borrowed graphics is left to its owner; one handed out by Surface::graphics() is ours to
  // delete.
  if (owned && g) flat::GdipDeleteGraphics(g);
  g = nullptr;
  owned = false;
}

// The gate at the start of the public drawing calls: without a graphics the call records
// InvalidParameter and does nothing.
bool GdiplusGraphics::ready() noexcept {
  if (!g) lastStatus = gp::InvalidParameter;
  return g != nullptr;
}

// Returns GDI+'s token, to be passed to restore(), or 0 when nothing was saved.
unsigned GdiplusGraphics::save() noexcept {
  if (!ready()) return 0;
  const Recorder rec{lastStatus};
  gp::GraphicsState token = 0;
  if (!rec.ok(flat::GdipSaveGraphics(g, &token))) return 0;
  // The mirrored state goes beside the token, so restore() can put it back without asking GDI+.
  // When the array is full the entry is left out: GDI+ has still saved, but restore() will not
  // find the token and ends in changed().
  if (depth < static_cast<int>(saved.size())) saved[static_cast<std::size_t>(depth++)] = {token, state};
  return token;
}

void GdiplusGraphics::restore(unsigned state) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipRestoreGraphics(g, state));
  // Back to what was saved with that token (and everything saved after it is gone).
  for (int i = depth - 1; i >= 0; --i) {
    // The search runs from the newest entry down. After saves A, B and C, restoring A sets depth
    // to 0 and drops B and C with it, as GDI+ does with its own stack.
    if (saved[static_cast<std::size_t>(i)].token == state) {
      this->state = saved[static_cast<std::size_t>(i)].state;
      depth = i;
      return;
    }
  }
  changed();
}

// GDI+'s clip is changed in any case, as its own drawing needs it. The mirrored copy is then
// worked out by arithmetic, which spares reading the clip back after each call.
void GdiplusGraphics::clip(RectF r) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipSetClipRect(g, r.x, r.y, r.w, r.h, gp::CombineModeIntersect));
  // There is nothing trustworthy to intersect with when the mirrored state was never read or
  // cannot be used.
  if (!state.known || !state.usable) {
    changed();
    return;
  }
  const float* m = state.m;
  // A usable transform has no rotation or skew, so the edges map one by one: with scale 2 and
  // offset 10, a rectangle from x = 5 with width 20 lands on 20 to 60.
  const float a = m[0] * r.x + m[4], b = m[0] * (r.x + r.w) + m[4];
  const float c = m[3] * r.y + m[5], d = m[3] * (r.y + r.h) + m[5];
  clipped(std::min(a, b), std::min(c, d), std::max(a, b), std::max(c, d));
}

void GdiplusGraphics::clipped(float left, float top, float right, float bottom) noexcept {
  // The edges are kept as floats beside the whole pixel range, so nested clips are intersected
  // exactly and rounding does not add up from one to the next.
  float* c = state.clip;
  c[0] = std::max(c[0], left), c[1] = std::max(c[1], top), c[2] = std::min(c[2], right),
  c[3] = std::min(c[3], bottom);
  // One sum tests all four edges: an infinite or NaN edge makes it non-finite.
  if (!std::isfinite(c[0] + c[1] + c[2] + c[3])) {
    changed();
    return;
  }
  // Pixels whose centres lie in the clip (pixel i's centre is at i); a hair's slack for
  // edges that were whole pixels before they went through the transform.
  const auto first = [](float v) { return static_cast<int>(std::ceil(std::max(v, -1e6f) - 1e-3f)); };
  // With edges at 10 and 20 this gives pixels 10 to 19; a left edge of 10.4 starts at pixel 11.
  // The whole bitmap's own edges, -0.5 and 99.5 for a width of 100, give 0 and 100.
  state.x0 = std::max(0, first(c[0]));
  state.y0 = std::max(0, first(c[1]));
  // The end is not let below the start, so clips that do not meet give an empty range and not a
  // negative one.
  state.x1 = std::max(state.x0, std::min(bitsWidth, first(c[2])));
  state.y1 = std::max(state.y0, std::min(bitsHeight, first(c[3])));
}

void GdiplusGraphics::clip(const Path& path) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PathPtr p = makePath(path, rec);
  if (p) rec.ok(flat::GdipSetClipPath(g, p.get(), gp::CombineModeIntersect));
  state.usable = false;  // GDI+ draws inside such a clip (until a restore)
}

// Prepended, so the new factors apply to layout coordinates before the existing transform and the
// translation stays as it is: with scale 2 and offset 10, a further scale of 3 gives 6x + 10.
void GdiplusGraphics::scale(float sx, float sy) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipScaleWorldTransform(g, sx, sy, gp::MatrixOrderPrepend));
  if (!state.known) return;
  state.m[0] *= sx, state.m[1] *= sx, state.m[2] *= sy, state.m[3] *= sy;
  // The in-place routes divide by both factors and take left to lie before right, so a zero,
  // mirrored or non-finite scale is left to GDI+.
  if (!(state.m[0] > 0) || !(state.m[3] > 0) || !std::isfinite(state.m[0]) || !std::isfinite(state.m[3]))
    state.usable = false;
}

namespace {

// The transform onto the pixel grid of the rasteriser, whose pixel x spans [x, x + 1):
// GDI+ puts pixel centres on whole coordinates (a one-unit line along y = 10 covers the
// pixel row 10 exactly), half a pixel further.
raster::Scale scaleOf(const float* m) noexcept { return {m[0], m[3], m[4] + 0.5f, m[5] + 0.5f}; }

}  // namespace

void GdiplusGraphics::fillRectangle(RectF r, const Brush& brush) noexcept {
  if (!ready()) return;
  // A plain colour over a rectangle of the bitmap is worked out in place (GDI+ under Wine
  // takes the better part of a millisecond for each of the frame's large fills).
  if (brush.kind == Brush::Kind::Solid && fillInPlace(r, brush.colour)) return;
  // shapeReady() has to come before the outline is touched, as it empties it and brings `state` up
  // to date. A radial brush is refused there and goes on to GDI+.
  if (shapeReady(brush)) {
    work->outline.rectangle(scaleOf(state.m), r);
    if (fillShape(brush)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillRectangle(g, b.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::fillEllipse(RectF r, const Brush& brush) noexcept {
  if (!ready()) return;
  if (shapeReady(brush)) {
    work->outline.ellipse(scaleOf(state.m), r);
    if (fillShape(brush)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillEllipse(g, b.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::fillPath(const Path& path, const Brush& brush) noexcept {
  if (!ready()) return;
  // Each step can turn the path down; a false from any one of them sends the whole path to GDI+,
  // and nothing has been painted by then.
  if (shapeReady(brush) && work->outline.path(scaleOf(state.m), path) && fillShape(brush)) return;
  drew();
  const Recorder rec{lastStatus};
  const PathPtr p = makePath(path, rec);
  if (!p) return;
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillPath(g, b.get(), p.get()));
}

void GdiplusGraphics::drawLine(PointF a, PointF b, const Pen& pen) noexcept {
  if (!ready()) return;
  if (shapeReady(pen.brush)) {
    work->outline.line(scaleOf(state.m), a, b);
    if (strokeShape(pen)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawLine(g, p.get(), a.x, a.y, b.x, b.y));
}

void GdiplusGraphics::drawRectangle(RectF r, const Pen& pen) noexcept {
  if (!ready()) return;
  // This route fills a ring and has no notion of dashes, so dashed pens go to GDI+, as do pens
  // without a positive width.
  if (!pen.dashed && pen.width > 0 && shapeReady(pen.brush)) {
    // The frame between the rectangle grown and shrunk by half the pen: square corners.
    const raster::Scale m = scaleOf(state.m);
    const float h = pen.width / 2;
    raster::Outline& o = work->outline;
    // For a pen of width 2 on a 20 by 10 rectangle at (10, 10), the outer edge is 22 by 12 at (9,
    // 9) and the hole is 18 by 8 at (11, 11).
    o.rectangle(m, {r.x - h, r.y - h, r.w + pen.width, r.h + pen.width});
    // When the pen is at least as wide or as high as the rectangle, its sides meet and no hole is
    // left, so the outer rectangle is filled whole.
    if (r.w > pen.width && r.h > pen.width) {
      const RectF in{r.x + h, r.y + h, r.w - pen.width, r.h - pen.width};
      o.start();  // the other way round: a hole
      o.to(m.map({in.x, in.y}));
      o.to(m.map({in.x, in.y + in.h}));
      o.to(m.map({in.x + in.w, in.y + in.h}));
      o.to(m.map({in.x + in.w, in.y}));
      o.close();
    }
    if (fillShape(pen.brush)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawRectangle(g, p.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::drawEllipse(RectF r, const Pen& pen) noexcept {
  if (!ready()) return;
  if (shapeReady(pen.brush)) {
    work->outline.ellipse(scaleOf(state.m), r);
    if (strokeShape(pen)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawEllipse(g, p.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept {
  if (!ready()) return;
  if (shapeReady(pen.brush)) {
    work->outline.arc(scaleOf(state.m), box, start, sweep);
    if (strokeShape(pen)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawArc(g, p.get(), box.x, box.y, box.w, box.h, start, sweep));
}

void GdiplusGraphics::drawPath(const Path& path, const Pen& pen) noexcept {
  if (!ready()) return;
  if (shapeReady(pen.brush) && work->outline.path(scaleOf(state.m), path) && strokeShape(pen)) return;
  drew();
  const Recorder rec{lastStatus};
  const PathPtr shape = makePath(path, rec);
  if (!shape) return;
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawPath(g, p.get(), shape.get()));
}

void GdiplusGraphics::drawCurve(const PointF* pts, int count, float tension, const Pen& pen) noexcept {
  if (!ready()) return;
  // A null array with a count of zero is let through: the in-place route needs two points, so GDI+
  // gets to judge it.
  if (!pts && count > 0) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  if (count >= 2 && shapeReady(pen.brush)) {
    work->outline.curve(scaleOf(state.m), pts, count, tension);
    if (strokeShape(pen)) return;
  }
  drew();
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawCurve2(g, p.get(), points(pts), count, tension));
}

void GdiplusGraphics::drawPixels(const std::uint32_t* pixels, int width, int height, RectF target,
                                 RectF source) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  // A null scan0 would make GDI+ allocate a bitmap of its own: refuse it.
  if (!pixels || width <= 0 || height <= 0 || width > INT_MAX / 4) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  // GDI+ only reads the pixels of a bitmap that is drawn.
  BYTE* scan0 = reinterpret_cast<BYTE*>(const_cast<std::uint32_t*>(pixels));
  gp::GpBitmap* raw = nullptr;
  // The bitmap wraps the caller's memory without a copy, so the pixels must stay in place for the
  // whole call. They are read as straight ARGB, not premultiplied as in a Surface. The stride,
  // width * 4, is the reason for the limit on the width above.
  if (!rec.ok(flat::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB, scan0, &raw))) {
    return;
  }
  live::made(Live::Surfaces);
  const BitmapPtr bitmap(raw);
  drew();
  rec.ok(flat::GdipDrawImageRectRect(g, raw, target.x, target.y, target.w, target.h, source.x, source.y,
                                     source.w, source.h, gp::UnitPixel, nullptr, nullptr, nullptr));
}

void GdiplusGraphics::fillLayered(RectF r, const Brush& ground, const std::uint32_t* pixels, int width,
                                  int height, RectF source) noexcept {
  if (!ready()) return;
  // A false result means that no pixel was written, so the general route can paint the same layer
  // from scratch.
  if (layeredInPlace(r, ground, pixels, width, height, source)) return;
  drew();
  // Named with its class on purpose: an unqualified call would come back to this method and
  // recurse.
  Graphics::fillLayered(r, ground, pixels, width, height, source);
}

namespace {

struct MatrixDeleter {
  void operator()(gp::GpMatrix* m) const noexcept { flat::GdipDeleteMatrix(m); }
};
struct RegionDeleter {
  void operator()(gp::GpRegion* r) const noexcept { flat::GdipDeleteRegion(r); }
};

// The clip in device pixels when it is one rectangle (or none at all: the whole bitmap).
bool deviceClip(gp::GpGraphics* g, int width, int height, RECT& clip) noexcept {
  // The clip is wanted in device pixels, so the world transform is reset for the queries. The save
  // and the restore at the end bracket that; once the save has succeeded, each path reaches the
  // restore.
  gp::GraphicsState state = 0;
  if (flat::GdipSaveGraphics(g, &state) != gp::Ok) return false;
  bool found = false;
  gp::GpMatrix* rawMatrix = nullptr;
  gp::GpRegion* rawRegion = nullptr;
  if (flat::GdipResetWorldTransform(g) == gp::Ok && flat::GdipCreateMatrix(&rawMatrix) == gp::Ok &&
      flat::GdipCreateRegion(&rawRegion) == gp::Ok) {
    const std::unique_ptr<gp::GpMatrix, MatrixDeleter> identity(rawMatrix);
    const std::unique_ptr<gp::GpRegion, RegionDeleter> region(rawRegion);
    BOOL infinite = FALSE;
    UINT count = 0;
    if (flat::GdipGetClip(g, region.get()) == gp::Ok &&
        flat::GdipIsInfiniteRegion(region.get(), g, &infinite) == gp::Ok) {
      // A graphics that was never clipped has an infinite region, which stands for the whole
      // bitmap.
      if (infinite) {
        clip = {0, 0, width, height};
        found = true;
      } else if (flat::GdipGetRegionScansCount(region.get(), &count, identity.get()) == gp::Ok &&
                 count <= 1) {
        gp::Rect scan{0, 0, 0, 0};
        INT got = 1;
        // No scans at all means an empty clip. That counts as found: the in-place routes then have
        // no pixel to paint, and GDI+ need not be asked.
        if (count == 0) {
          clip = {0, 0, 0, 0};
          found = true;
        } else if (flat::GdipGetRegionScansI(region.get(), &scan, &got, identity.get()) == gp::Ok &&
                   got == 1) {
          // Cut to the bitmap, since the in-place routes use this range to address its memory.
          clip = {std::max(0, scan.X), std::max(0, scan.Y), std::min(width, scan.X + scan.Width),
                  std::min(height, scan.Y + scan.Height)};
          found = true;
        }
      }
    }
  } else if (rawMatrix) {
    flat::GdipDeleteMatrix(rawMatrix);
  }
  flat::GdipRestoreGraphics(g, state);
  return found;
}

// How much of [at, at + 1) lies in [from, to).
float overlap(int at, float from, float to) noexcept {
  // For an edge at 3.25, pixel 3 gives 0.75; for an end at 9.5, pixel 9 gives 0.5. Where the two
  // do not meet, the difference is negative and becomes 0.
  return std::max(0.0f, std::min(static_cast<float>(at + 1), to) - std::max(static_cast<float>(at), from));
}

}  // namespace

// Reads the transform and the clip from GDI+ and decides whether the in-place routes may be used.
// The result is `state` itself; fillShape(), strokeShape() and paintMask() read that member
// directly, so this has to run before them.
const GdiplusGraphics::Device& GdiplusGraphics::device() noexcept {
  if (state.known) return state;
  state = Device{};
  // Set before the tests, so that a refusal is remembered too: `usable` stays false and GDI+ is
  // not asked again for each shape while the state is known.
  state.known = true;
  if (!bits || !g) return state;
  gp::GpMatrix* rawMatrix = nullptr;
  if (flat::GdipCreateMatrix(&rawMatrix) != gp::Ok) return state;
  const std::unique_ptr<gp::GpMatrix, MatrixDeleter> matrix(rawMatrix);
  float* m = state.m;
  if (flat::GdipGetWorldTransform(g, matrix.get()) != gp::Ok ||
      flat::GdipGetMatrixElements(matrix.get(), m) != gp::Ok)
    return state;
  // Rotation, skew, mirroring and non-finite values are turned down, leaving a plain positive
  // scale and shift for the pixel arithmetic.
  if (m[1] != 0 || m[2] != 0 || !(m[0] > 0) || !(m[3] > 0) || !std::isfinite(m[0]) || !std::isfinite(m[3]) ||
      !std::isfinite(m[4]) || !std::isfinite(m[5]))
    return state;
  RECT clip{};
  if (!deviceClip(g, bitsWidth, bitsHeight, clip)) return state;
  state.x0 = clip.left, state.y0 = clip.top, state.x1 = clip.right, state.y1 = clip.bottom;
  // Pixel i is centred on coordinate i and so reaches from i - 0.5 to i + 0.5; the clip's float
  // edges are moved to match what clipped() expects.
  state.clip[0] = static_cast<float>(clip.left) - 0.5f, state.clip[1] = static_cast<float>(clip.top) - 0.5f;
  state.clip[2] = static_cast<float>(clip.right) - 0.5f,
  state.clip[3] = static_cast<float>(clip.bottom) - 0.5f;
  state.usable = true;
  return state;
}

// Has to run before the bytes are read or written directly. Otherwise queued GDI+ drawing could
// land on top of newer pixels, or be missing from what is blended over.
void GdiplusGraphics::settle() noexcept {
  // GDI+ may still be drawing into the memory.
  if (pending && g) flat::GdipFlush(g, gp::FlushIntentionSync);
  pending = false;
}

// Maps a layout rectangle to device edges and to the range of pixels it touches within the clip.
// True means the caller may go ahead, even when the range is empty because nothing is visible;
// false leaves the drawing to GDI+.
bool GdiplusGraphics::inPlace(RectF r, InPlace& at) noexcept {
  if (!bits || !(r.w > 0) || !(r.h > 0)) return false;
  const Device& d = device();
  if (!d.usable) return false;
  std::copy(d.m, d.m + 6, at.m);
  const float* m = at.m;
  // The rectangle on the device; a pixel [i, i + 1) is covered by its overlap with it.
  at.left = m[0] * r.x + m[4], at.right = m[0] * (r.x + r.w) + m[4];
  at.top = m[3] * r.y + m[5], at.bottom = m[3] * (r.y + r.h) + m[5];
  // Written as negated comparisons so that NaN is refused as well. The bound also keeps the casts
  // to int below in range.
  if (!(std::fabs(at.left) < 1e6f) || !(std::fabs(at.right) < 1e6f) || !(std::fabs(at.top) < 1e6f) ||
      !(std::fabs(at.bottom) < 1e6f))
    return false;
  // Rounded outwards to take in partly covered pixels: an edge at 10.25 starts at pixel 10, whose
  // coverage overlap() then puts at 0.75.
  at.x0 = std::max<int>(d.x0, static_cast<int>(std::floor(at.left)));
  at.x1 = std::min<int>(d.x1, static_cast<int>(std::ceil(at.right)));
  at.y0 = std::max<int>(d.y0, static_cast<int>(std::floor(at.top)));
  at.y1 = std::min<int>(d.y1, static_cast<int>(std::ceil(at.bottom)));
  // Left until no refusal is possible any more, so a call that ends up with GDI+ does not pay for
  // a flush.
  settle();
  return true;
}

// Opens the mask route: it checks that memory, workspace and transform allow it, and empties the
// shared outline for the caller to fill. Radial brushes are refused because paintMask() works out
// solid and linear colours only.
bool GdiplusGraphics::shapeReady(const Brush& brush) noexcept {
  if (!bits || !work || brush.kind == Brush::Kind::Radial || !device().usable) return false;
  work->outline.clear();
  return true;
}

// Turns the outline into coverage and paints the brush through it. True means that the shape is
// dealt with, which includes a shape with no points or one outside the clip; false asks the caller
// to use GDI+.
bool GdiplusGraphics::fillShape(const Brush& brush) noexcept {
  raster::Outline& o = work->outline;
  float bx0, by0, bx1, by1;
  if (o.points.empty()) return true;  // nothing to fill
  if (!o.bounds(bx0, by0, bx1, by1)) return false;
  const Device& d = state;
  // Limited before the cast, because converting a float beyond int's range is undefined. With the
  // clip applied here, a huge shape costs no more than its visible part.
  const int x0 = std::max(d.x0, static_cast<int>(std::max(std::floor(bx0), -1e6f)));
  const int y0 = std::max(d.y0, static_cast<int>(std::max(std::floor(by0), -1e6f)));
  const int x1 = std::min(d.x1, static_cast<int>(std::min(std::ceil(bx1), 1e6f)));
  const int y1 = std::min(d.y1, static_cast<int>(std::min(std::ceil(by1), 1e6f)));
  if (x1 <= x0 || y1 <= y0) return true;
  work->mask.reset(x0, y0, x1, y1);
  raster::fill(o, work->mask, work->scratch);
  return paintMask(brush, work->mask);
}

// The counterpart of fillShape() for lines, with the same meaning of true and false. The outline
// is the line's path, not its edge, so the area to paint has to be widened by the pen.
bool GdiplusGraphics::strokeShape(const Pen& pen) noexcept {
  raster::Outline& o = work->outline;
  const Device& d = state;
  // The pen's width in pixels, from the mean of the two scale factors: a width of 2 under a scale
  // of 1.5 both ways is 2 * 0.5 * 3 = 3. Under uneven scales the line keeps this one mean width in
  // all directions.
  const float width = pen.width * 0.5f * (d.m[0] + d.m[3]);
  // Zero, negative, NaN and very wide pens are left to GDI+.
  if (!(width > 0) || !(width < 1e4f)) return false;
  float bx0, by0, bx1, by1;
  if (o.points.empty()) return true;
  if (!o.bounds(bx0, by0, bx1, by1)) return false;
  // Half the pen lies outside the path, and one pixel more leaves room for the smoothed edge.
  const float reach = width / 2 + 1;
  const int x0 = std::max(d.x0, static_cast<int>(std::max(std::floor(bx0 - reach), -1e6f)));
  const int y0 = std::max(d.y0, static_cast<int>(std::max(std::floor(by0 - reach), -1e6f)));
  const int x1 = std::min(d.x1, static_cast<int>(std::min(std::ceil(bx1 + reach), 1e6f)));
  const int y1 = std::min(d.y1, static_cast<int>(std::min(std::ceil(by1 + reach), 1e6f)));
  if (x1 <= x0 || y1 <= y0) return true;
  work->mask.reset(x0, y0, x1, y1);
  raster::stroke(o, width, pen.dashed, pen.roundCaps, work->mask);
  return paintMask(pen.brush, work->mask);
}

namespace {

// Premultiplied colour channels, 0..255: alpha, red, green, blue.
struct Premultiplied {
  float a, r, g, b;
};

// The alpha stays on the 0 to 255 scale and the colours are scaled down by it: 0x80FF0000 gives a
// = 128 and r = 255 * 128 / 255 = 128.
Premultiplied premultiply(Argb c) noexcept {
  const float a = static_cast<float>(c >> 24);
  const float k = a / 255.0f;
  return {a, static_cast<float>(c >> 16 & 0xFF) * k, static_cast<float>(c >> 8 & 0xFF) * k,
          static_cast<float>(c & 0xFF) * k};
}

// A linear brush's colour at position p (0..1) of its axis.
Argb alongAxis(const Brush& brush, float p) noexcept {
  // Mixes the four bytes of straight ARGB one by one. Premultiplying is left until afterwards, in
  // paintMask().
  const auto lerp = [](Argb a, Argb b, float f) {
    Argb out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
      const float x = static_cast<float>(a >> shift & 0xFF), y = static_cast<float>(b >> shift & 0xFF);
      out |= static_cast<Argb>(std::clamp(x + (y - x) * f + 0.5f, 0.0f, 255.0f)) << shift;
    }
    return out;
  };
  // For stops at 0, 0.5 and 1 with alphas 0, 30 and 0, position 0.25 lies half way to the second
  // stop and gives 30 * 0.5 = 15.
  const int stops = std::min(brush.blend.count, Blend::kMaxStops);
  if (stops <= 0) return lerp(brush.colour, brush.colourTo, p);
  if (p <= brush.blend.positions[0]) return brush.blend.colours[0];
  for (int i = 1; i < stops; ++i) {
    const float p0 = brush.blend.positions[i - 1], p1 = brush.blend.positions[i];
    // Two stops at the same position make a hard step: the second one's colour is taken, which
    // also avoids dividing by zero.
    if (p <= p1)
      return p1 > p0 ? lerp(brush.blend.colours[i - 1], brush.blend.colours[i], (p - p0) / (p1 - p0))
                     : brush.blend.colours[i];
  }
  return brush.blend.colours[stops - 1];
}

}  // namespace

// Lays a solid or linear brush over the bitmap, weighed by the mask's coverage. Shapes and text
// both end here. It reads `state` as it stands, so the caller must have been through device().
bool GdiplusGraphics::paintMask(const Brush& brush, const raster::Mask& mask) noexcept {
  const Device& d = state;
  settle();
  // The brush's colours: one for a solid brush, a table along the axis for a gradient.
  constexpr int kSteps = 512;
  Premultiplied solid{};
  // One entry more than there are steps, so that both ends of the axis have their own. The blend
  // is worked out 513 times however large the shape is, and each pixel costs a lookup.
  std::array<Premultiplied, kSteps + 1> table;
  float fx = 0, fy = 0, ax = 0, ay = 0;  // the axis's start and its direction over its length squared
  const bool linear = brush.kind == Brush::Kind::Linear;
  if (linear) {
    const float dx = brush.to.x - brush.from.x, dy = brush.to.y - brush.from.y, l2 = dx * dx + dy * dy;
    // An axis without length gives no direction to measure along; GDI+ is left to deal with such a
    // brush.
    if (!(l2 > 0) || !std::isfinite(l2)) return false;
    // A blend GDI+ would refuse (fewer than two stops, or not from 0 to 1) is recorded and
    // left out: the brush's two colours fill.
    const int stops = brush.blend.count;
    if (stops != 0 && (stops < 2 || stops > Blend::kMaxStops || brush.blend.positions[0] != 0 ||
                       brush.blend.positions[static_cast<std::size_t>(stops - 1)] != 1)) {
      // The copy without a blend passes the test above, so this calls itself once at most.
      lastStatus = gp::InvalidParameter;
      Brush plain = brush;
      plain.blend.count = 0;
      return paintMask(plain, mask);
    }
    // Dividing the direction by the squared length makes the product below run from 0 to 1 along
    // the axis: from x = 10 to x = 30, ax is 20 / 400 = 0.05, and x = 15 gives 0.25.
    fx = brush.from.x, fy = brush.from.y, ax = dx / l2, ay = dy / l2;
    for (int i = 0; i <= kSteps; ++i)
      table[static_cast<std::size_t>(i)] = premultiply(alongAxis(brush, static_cast<float>(i) / kSteps));
  } else {
    solid = premultiply(brush.colour);
  }
  const float m0 = d.m[0], m3 = d.m[3], m4 = d.m[4], m5 = d.m[5];
  // The clip is applied again here because a cached text mask covers the label's whole box,
  // whatever the clip is at the moment.
  for (int y = std::max(mask.y0, d.y0); y < std::min(mask.y1, d.y1); ++y) {
    const int row = y - mask.y0;
    // The mask's `from` and `upTo` bound the covered stretch of the row, so empty margins and
    // blank rows cost nothing.
    const int from = std::max({mask.from[static_cast<std::size_t>(row)], d.x0, mask.x0});
    const int upTo = std::min({mask.upTo[static_cast<std::size_t>(row)], d.x1, mask.x1});
    if (upTo <= from) continue;
    const float* cover = mask.row(y);
    unsigned char* out = bits + static_cast<std::size_t>(y) * bitsStride + static_cast<std::size_t>(from) * 4;
    const float ly = (static_cast<float>(y) - m5) / m3;  // the pixel's centre (see scaleOf)
    for (int x = from; x < upTo; ++x, out += 4) {
      const float c = cover[x - mask.x0];
      // Coverage this small adds at most 255 * 0.0005, about 0.13 of a level, and is skipped; so
      // is NaN.
      if (!(c > 0.0005f)) continue;
      Premultiplied s = solid;
      if (linear) {
        const float lx = (static_cast<float>(x) - m4) / m0;
        float p = (lx - fx) * ax + (ly - fy) * ay;
        if (!std::isfinite(p)) continue;
        if (brush.flip) {
          // A position of 1.25 folds back to 0.75, and -0.25 becomes 1.75 and then 0.25.
          p = std::fabs(p - 2 * std::floor(p / 2));  // 0..2: forwards, then backwards
          if (p > 1) p = 2 - p;
        } else {
          // Plain tiling keeps the fraction, so 1.25 becomes 0.25 and a position of exactly 1
          // starts over at 0.
          p -= std::floor(p);
        }
        s = table[static_cast<std::size_t>(std::clamp(static_cast<int>(p * kSteps + 0.5f), 0, kSteps))];
      }
      // Source over destination, both premultiplied. Half-transparent red (128) at half coverage
      // keeps about 0.749 of what is there: a red of 100 becomes 64 + 74.9, stored as 139.
      const float keep = 1 - s.a / 255.0f * c;
      out[0] =
          static_cast<unsigned char>(std::min(s.b * c + static_cast<float>(out[0]) * keep + 0.5f, 255.0f));
      out[1] =
          static_cast<unsigned char>(std::min(s.g * c + static_cast<float>(out[1]) * keep + 0.5f, 255.0f));
      out[2] =
          static_cast<unsigned char>(std::min(s.r * c + static_cast<float>(out[2]) * keep + 0.5f, 255.0f));
      out[3] =
          static_cast<unsigned char>(std::min(s.a * c + static_cast<float>(out[3]) * keep + 0.5f, 255.0f));
    }
  }
  return true;
}

// Fills a rectangle with one colour straight from the overlap of its edges with each pixel,
// without outline or mask, so it works even when there is no Workspace.
bool GdiplusGraphics::fillInPlace(RectF r, Argb colour) noexcept {
  // Pixel centres on whole coordinates (see scaleOf): the rectangle half a pixel further.
  if (!bits || !device().usable) return false;
  InPlace at;
  // Half a device pixel is 0.5 / scale in layout units. device() was checked first, so neither
  // factor is zero here. At scale 1 a rectangle from 10 to 30 lies on 10.5 to 30.5: pixels 10 and
  // 30 are half covered and those between are full.
  if (!inPlace({r.x + 0.5f / state.m[0], r.y + 0.5f / state.m[3], r.w, r.h}, at)) return false;
  const float alpha = static_cast<float>(colour >> 24) / 255.0f;
  const float rgb[3] = {static_cast<float>(colour & 0xFF) * alpha,
                        static_cast<float>(colour >> 8 & 0xFF) * alpha,
                        static_cast<float>(colour >> 16 & 0xFF) * alpha};  // B, G, R as in memory
  for (int y = at.y0; y < at.y1; ++y) {
    const float down = overlap(y, at.top, at.bottom);
    unsigned char* out =
        bits + static_cast<std::size_t>(y) * bitsStride + static_cast<std::size_t>(at.x0) * 4;
    for (int x = at.x0; x < at.x1; ++x, out += 4) {
      // The two axes multiply: a corner pixel half covered each way gets a quarter of the colour.
      const float cover = overlap(x, at.left, at.right) * down;
      const float a = alpha * cover, keep = 1 - a;
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<unsigned char>(
            std::min(rgb[ch] * cover + static_cast<float>(out[ch]) * keep + 0.5f, 255.0f));
      // The alpha byte is blended like the colours, so the bitmap stays premultiplied and an
      // opaque pixel stays opaque.
      out[3] =
          static_cast<unsigned char>(std::min(255.0f * a + static_cast<float>(out[3]) * keep + 0.5f, 255.0f));
    }
  }
  return true;
}

// Paints a vertical gradient and a smoothly enlarged translucent bitmap over it in one pass. Each
// row first gets the finished colour at every sample column, then the pixels are interpolated
// between neighbouring samples. False is returned before any pixel is written, so fillLayered()
// can start over with the general route.
bool GdiplusGraphics::layeredInPlace(RectF r, const Brush& ground, const std::uint32_t* pixels, int width,
                                     int height, RectF source) noexcept {
  if (!bits || !pixels || width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
  // With a plain two-colour gradient running straight down, the ground has a single colour per
  // row; the row buffer below depends on that.
  if (ground.kind != Brush::Kind::Linear || ground.blend.count != 0 || ground.flip ||
      ground.from.x != ground.to.x || !(ground.to.y != ground.from.y))
    return false;
  if (!(source.w > 0) || !(source.h > 0)) return false;
  if (!device().usable) return false;
  // The ground's edges half a pixel further, as every shape's (see scaleOf); the light's
  // samples stay where the bitmap's pixels land.
  InPlace at;
  if (!inPlace({r.x + 0.5f / state.m[0], r.y + 0.5f / state.m[3], r.w, r.h}, at)) return false;
  const float* m = at.m;
  const float left = at.left, right = at.right, top = at.top, bottom = at.bottom;
  const int x0 = at.x0, x1 = at.x1, y0 = at.y0, y1 = at.y1;
  if (x1 <= x0 || y1 <= y0) return true;  // nothing of it is visible

  // The bitmap premultiplied, and per column its two samples and their weight.
  std::vector<float> light, across, row;
  std::vector<int> column, weight, fixed, runEnd;
  // The method is noexcept, so an allocation failure that got out would end the process. Caught
  // here, it leaves the layer to the general route.
  try {
    runEnd.resize(static_cast<std::size_t>(x1 - x0));
    light.resize(static_cast<std::size_t>(width) * height * 4);
    across.resize(static_cast<std::size_t>(x1 - x0) * 2);
    column.resize(static_cast<std::size_t>(x1 - x0));
    weight.resize(static_cast<std::size_t>(x1 - x0));
    row.resize(static_cast<std::size_t>(width) * 4);
    fixed.resize(static_cast<std::size_t>(width) * 4 + 4);
  } catch (...) {
    return false;
  }
  for (std::size_t i = 0; i < static_cast<std::size_t>(width) * height; ++i) {
    const std::uint32_t c = pixels[i];
    const float a = static_cast<float>(c >> 24) / 255.0f;
    // Four floats per sample: alpha from 0 to 255, then red, green and blue. The input is straight
    // ARGB and is premultiplied so that samples can be mixed linearly without a transparent one
    // lending its colour.
    light[4 * i] = static_cast<float>(c >> 24);
    light[4 * i + 1] = static_cast<float>(c >> 16 & 0xFF) * a;
    light[4 * i + 2] = static_cast<float>(c >> 8 & 0xFF) * a;
    light[4 * i + 3] = static_cast<float>(c & 0xFF) * a;
  }
  // Source samples per layout unit. A span of 100 samples over a width of 400 gives 0.25, one
  // sample every four units.
  const float toSourceX = source.w / r.w, toSourceY = source.h / r.h;
  for (int x = x0; x < x1; ++x) {
    const float layoutX = (static_cast<float>(x) + 0.5f - m[4]) / m[0];
    // Sample k is centred on k + 0.5 in source coordinates, hence the 0.5 taken off. With source.x
    // = 1, the rectangle's left edge falls at 0.5, midway between samples 0 and 1. Beyond the
    // outer samples the clamp repeats the border.
    const float at =
        std::clamp(source.x + (layoutX - r.x) * toSourceX - 0.5f, 0.0f, static_cast<float>(width - 1));
    // At most width - 2, so that the right-hand neighbour exists; the last sample is reached with
    // a weight of 1. A bitmap one sample wide gives 0, and the code below then uses that sample on
    // both sides.
    const int k = std::min(static_cast<int>(at), width - 2 < 0 ? 0 : width - 2);
    column[x - x0] = k;
    across[2 * (x - x0)] = std::min(at - static_cast<float>(k), 1.0f);
    // The weight in 1/256: 0.25 becomes 64, and 256 stands for the right-hand sample alone.
    weight[static_cast<std::size_t>(x - x0)] = static_cast<int>(across[2 * (x - x0)] * 256 + 0.5f);
    across[2 * (x - x0) + 1] = overlap(x, left, right);
  }
  // Runs of wholly covered columns between the same two samples: where each run that
  // starts at a column ends.
  for (int x = x1 - 1; x >= x0; --x) {
    // Going from right to left lets each column take over its neighbour's run. If columns 5 to 7
    // are whole and 7 uses the next pair of samples, 5 and 6 both end at 7. A partly covered
    // column gets its own index, an empty run, which sends it to the single-pixel code.
    const std::size_t i = static_cast<std::size_t>(x - x0);
    if (across[2 * i + 1] < 1) {
      runEnd[i] = x;
    } else {
      runEnd[i] = x + 1 < x1 && runEnd[i + 1] > x + 1 && column[i + 1] == column[i] ? runEnd[i + 1] : x + 1;
    }
  }
  const auto channel = [](Argb c, int shift) { return static_cast<float>(c >> shift & 0xFF); };
  const float span = ground.to.y - ground.from.y;
  for (int y = y0; y < y1; ++y) {
    const float layoutY = (static_cast<float>(y) + 0.5f - m[5]) / m[3];
    // Runs from 0 at the ground's start to 1 at its end. The span may be negative, for a gradient
    // that runs upwards.
    float p = (layoutY - ground.from.y) / span;
    p -= std::floor(p);  // the brush tiles
    const float groundRgb[3] = {
        channel(ground.colour, 16) + (channel(ground.colourTo, 16) - channel(ground.colour, 16)) * p,
        channel(ground.colour, 8) + (channel(ground.colourTo, 8) - channel(ground.colour, 8)) * p,
        channel(ground.colour, 0) + (channel(ground.colourTo, 0) - channel(ground.colour, 0)) * p};
    const float down = overlap(y, top, bottom);
    const float at =
        std::clamp(source.y + (layoutY - r.y) * toSourceY - 0.5f, 0.0f, static_cast<float>(height - 1));
    const int k = std::min(static_cast<int>(at), height - 2 < 0 ? 0 : height - 2);
    const float f = std::min(at - static_cast<float>(k), 1.0f);
    const float* upper = light.data() + static_cast<std::size_t>(k) * width * 4;
    // A bitmap one sample high uses the same row twice, which makes the vertical mix a no-op.
    const float* lower = height > 1 ? upper + static_cast<std::size_t>(width) * 4 : upper;
    // The finished colour at each sample of this row: the ground under the row's light.
    // Between two samples it changes linearly, as the light does.
    for (int i = 0; i < width; ++i) {
      const float* u = upper + static_cast<std::size_t>(i) * 4;
      const float* l = lower + static_cast<std::size_t>(i) * 4;
      // The light is interpolated down the column first and then put over the ground: with a
      // ground level of 20, an alpha of 51 (0.2) and a premultiplied light of 30, the result is 20
      // * 0.8 + 30 = 46.
      const float alpha = (u[0] + (l[0] - u[0]) * f) / 255.0f;
      for (int ch = 0; ch < 3; ++ch)
        row[static_cast<std::size_t>(i) * 4 + ch] =
            groundRgb[ch] * (1 - alpha) + u[1 + ch] + (l[1 + ch] - u[1 + ch]) * f;
    }
    unsigned char* out = bits + static_cast<std::size_t>(y) * bitsStride + static_cast<std::size_t>(x0) * 4;
    // Whole pixels in fixed point (1/256 of a level, weights in 1/256): a third of the work.
    for (int i = 0; i < width * 4; ++i)
      fixed[static_cast<std::size_t>(i)] = static_cast<int>(row[i] * 256 + 0.5f);
    // Advances by a whole run when there is one and by a single pixel otherwise, so `x` and `out`
    // have to move together in both branches.
    for (int x = x0; x < x1;) {
      const int c = column[x - x0];
      // A run of wholly covered pixels between the same two samples: the two samples' colours
      // are fetched once and weighed for each pixel (fixed point, 1/65536 of a level; the
      // same sums wherever the run starts, so a repainted part equals the whole frame).
      const int end = down >= 1 ? runEnd[static_cast<std::size_t>(x - x0)] : x;
      if (end > x) {
        const int* f0 = fixed.data() + static_cast<std::size_t>(c) * 4;
        const int* f1 = width > 1 ? f0 + 4 : f0;
        int base[3], span[3];
        // The 32768 is half a level and makes the shift by 16 round to nearest. Between 40 and 44
        // at weight 64: 10240 * 256 + 32768 + 1024 * 64 = 2719744, which shifts down to 41.
        for (int ch = 0; ch < 3; ++ch) base[ch] = f0[ch] * 256 + 32768, span[ch] = f1[ch] - f0[ch];
        auto* pixel = reinterpret_cast<std::uint32_t*>(out);  // B, G, R, A in memory
        const int* w = weight.data() + (x - x0);
        for (int i = 0, n = end - x; i < n; ++i) {
          const auto byte = [](int v) { return static_cast<std::uint32_t>(std::clamp(v >> 16, 0, 255)); };
          // A wholly covered pixel is replaced without reading what was there and written opaque;
          // the ground's own alpha takes no part.
          pixel[i] = 0xFF000000u | byte(base[0] + span[0] * w[i]) << 16 |
                     byte(base[1] + span[1] * w[i]) << 8 | byte(base[2] + span[2] * w[i]);
        }
        out += 4 * (end - x);
        x = end;
        continue;
      }
      // Partly covered pixels, at the rectangle's edges: the same interpolation in floats, then
      // mixed with what is already in the bitmap by the share that is covered.
      const float g2 = across[2 * (x - x0)];
      const float cover = across[2 * (x - x0) + 1] * down;
      const float* a0 = row.data() + static_cast<std::size_t>(c) * 4;
      const float* a1 = width > 1 ? a0 + 4 : a0;
      const float red = a0[0] + (a1[0] - a0[0]) * g2, green = a0[1] + (a1[1] - a0[1]) * g2,
                  blue = a0[2] + (a1[2] - a0[2]) * g2;
      const float v[3] = {blue, green, red};
      for (int ch = 0; ch < 3; ++ch)
        out[ch] = static_cast<unsigned char>(
            std::clamp(v[ch] * cover + static_cast<float>(out[ch]) * (1 - cover) + 0.5f, 0.0f, 255.0f));
      out[3] = static_cast<unsigned char>(
          std::clamp(255.0f * cover + static_cast<float>(out[3]) * (1 - cover) + 0.5f, 0.0f, 255.0f));
      ++x;
      out += 4;
    }
  }
  return true;
}

void GdiplusGraphics::drawImage(const Image& image, RectF target) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  // Only a Picture holds a GDI+ bitmap; an image of another kind is refused as an invalid
  // parameter.
  const auto* picture = dynamic_cast<const Picture*>(&image);
  if (!picture) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  if (imageInPlace(*picture, target)) return;
  gp::GpImageAttributes* rawAttributes = nullptr;
  if (!rec.ok(flat::GdipCreateImageAttributes(&rawAttributes))) return;
  const AttributesPtr attributes(rawAttributes);
  // Mirrored edges keep the filter from fading the border towards transparent.
  rec.ok(flat::GdipSetImageAttributesWrapMode(rawAttributes, gp::WrapModeTileFlipXY, kOpaqueBlack, FALSE));

  // Saved because of the interpolation mode set below. The transform and clip do not change in
  // between, so GDI+ is called directly and the mirrored state needs no entry.
  gp::GraphicsState saved = 0;
  if (!rec.ok(flat::GdipSaveGraphics(g, &saved))) return;
  drew();
  rec.ok(flat::GdipSetInterpolationMode(g, gp::InterpolationModeHighQualityBicubic));
  rec.ok(flat::GdipDrawImageRectRect(g, picture->bitmap(), target.x, target.y, target.w, target.h, 0, 0,
                                     static_cast<gp::REAL>(picture->width()),
                                     static_cast<gp::REAL>(picture->height()), gp::UnitPixel, rawAttributes,
                                     nullptr, nullptr));
  rec.ok(flat::GdipRestoreGraphics(g, saved));
}

// A picture shrunk or grown onto the device by the area each device pixel covers of it
// (its premultiplied pixels averaged over that footprint), kept while the picture, its
// place and the transform stay, and put over the bitmap. GDI+ under Wine filters a
// shrunk picture point by point, with a light fringe where transparent pixels meet.
bool GdiplusGraphics::imageInPlace(const Picture& picture, RectF target) noexcept {
  // Without the workspace there is nowhere to keep the filtered picture, so GDI+ draws it.
  if (!bits || !work || !device().usable || !(target.w > 0) || !(target.h > 0)) return false;
  const Device& d = state;
  // Only shrinking (GDI+'s bicubic filter grows a picture smoothly, as it should).
  if (d.m[0] * target.w > static_cast<float>(picture.width()) ||
      d.m[3] * target.h > static_cast<float>(picture.height()))
    return false;
  // Pictures keep their pixels' edges on whole coordinates (no half-pixel shift).
  const float place[4] = {d.m[0] * target.x + d.m[4], d.m[3] * target.y + d.m[5],
                          d.m[0] * (target.x + target.w) + d.m[4], d.m[3] * (target.y + target.h) + d.m[5]};
  // Bounds the buffers below, which grow with the area of the target.
  if (!std::isfinite(place[0] + place[1] + place[2] + place[3]) || place[2] - place[0] > 8192 ||
      place[3] - place[1] > 8192)
    return false;
  Workspace::Filtered& f = work->filtered;
  // The test is exact, so a picture that moves by a fraction of a pixel is filtered again, while
  // one that stays put goes straight to the blending below.
  if (f.picture != &picture || !std::equal(place, place + 4, f.place)) {
    const int sw = picture.width(), sh = picture.height();
    if (sw <= 0 || sh <= 0 || sw > 8192 || sh > 8192) return false;
    std::vector<std::uint32_t> source;
    std::vector<float> across;
    // The pixels touched by the target, rounded outwards, so its border pixels may be covered in
    // part only.
    const int x0 = static_cast<int>(std::floor(place[0])), y0 = static_cast<int>(std::floor(place[1]));
    const int w = static_cast<int>(std::ceil(place[2])) - x0, h = static_cast<int>(std::ceil(place[3])) - y0;
    try {
      source.resize(static_cast<std::size_t>(sw) * sh);
      across.assign(static_cast<std::size_t>(sh) * w * 4, 0.0f);
      f.pixels.assign(static_cast<std::size_t>(w) * h * 4, 0.0f);
    } catch (...) {
      // The buffer may already have been resized for the new picture, so the old entry must not
      // match any more.
      f.picture = nullptr;
      return false;
    }
    f.picture = nullptr;
    gp::Rect all(0, 0, sw, sh);
    // GDI+ converts into our own buffer here (UserInputBuf). Asking for premultiplied pixels means
    // that transparent ones carry no colour into the averages, which is what keeps fringes away.
    gp::BitmapData data{};
    data.Width = static_cast<UINT>(sw);
    data.Height = static_cast<UINT>(sh);
    data.Stride = sw * 4;
    data.PixelFormat = PixelFormat32bppPARGB;
    data.Scan0 = source.data();
    if (flat::GdipBitmapLockBits(picture.bitmap(), &all,
                                 gp::ImageLockModeRead | gp::ImageLockModeUserInputBuf, PixelFormat32bppPARGB,
                                 &data) != gp::Ok)
      return false;
    flat::GdipBitmapUnlockBits(picture.bitmap(), &data);
    // How much of source pixel [i, i + 1) the device pixel [x, x + 1) takes, in source units.
    const float perPixelX = static_cast<float>(sw) / (place[2] - place[0]);
    const float perPixelY = static_cast<float>(sh) / (place[3] - place[1]);
    const auto span = [](int at, float origin, float per, float& from, float& to) {
      from = (static_cast<float>(at) - origin) * per;
      to = (static_cast<float>(at + 1) - origin) * per;
    };
    // First pass, across: each source row is reduced to the target's width. With 40 source columns
    // on 10 pixels, device pixel 0 takes source 0 to 4 at weight 1 each; the sum is divided later.
    for (int x = 0; x < w; ++x) {
      float from, to;
      span(x0 + x, place[0], perPixelX, from, to);
      const int i0 = std::max(0, static_cast<int>(std::floor(from))),
                i1 = std::min(sw, static_cast<int>(std::ceil(to)));
      for (int i = i0; i < i1; ++i) {
        // The part of source pixel i within the footprint: for 2.5 to 5 the weights are 0.5, 1 and
        // 1.
        const float weight = std::min(to, static_cast<float>(i + 1)) - std::max(from, static_cast<float>(i));
        if (!(weight > 0)) continue;
        for (int y = 0; y < sh; ++y) {
          const std::uint32_t c = source[static_cast<std::size_t>(y) * sw + i];
          float* out = across.data() + (static_cast<std::size_t>(y) * w + x) * 4;
          out[0] += weight * static_cast<float>(c & 0xFF);
          out[1] += weight * static_cast<float>(c >> 8 & 0xFF);
          out[2] += weight * static_cast<float>(c >> 16 & 0xFF);
          out[3] += weight * static_cast<float>(c >> 24);
        }
      }
    }
    // Across, the weights of a full footprint add up to perPixelX, and down to perPixelY, so one
    // division by their product turns the sums into averages. A border pixel that reaches past the
    // picture sums to less and comes out partly transparent, which smooths the edge.
    const float area = perPixelX * perPixelY;
    for (int y = 0; y < h; ++y) {
      float from, to;
      span(y0 + y, place[1], perPixelY, from, to);
      const int j0 = std::max(0, static_cast<int>(std::floor(from))),
                j1 = std::min(sh, static_cast<int>(std::ceil(to)));
      float* out = f.pixels.data() + static_cast<std::size_t>(y) * w * 4;
      for (int j = j0; j < j1; ++j) {
        const float weight =
            (std::min(to, static_cast<float>(j + 1)) - std::max(from, static_cast<float>(j))) / area;
        if (!(weight > 0)) continue;
        const float* in = across.data() + static_cast<std::size_t>(j) * w * 4;
        for (int k = 0; k < w * 4; ++k) out[k] += weight * in[k];
      }
    }
    // The key is written once the pixels are complete; until then the entry stays null.
    f.picture = &picture;
    std::copy(place, place + 4, f.place);
    f.x0 = x0, f.y0 = y0, f.w = w, f.h = h;
  }
  settle();
  // The buffer holds the whole picture regardless of the clip, so the clip is applied on each
  // drawing and a change of clip needs no new filtering.
  for (int y = std::max(f.y0, d.y0); y < std::min(f.y0 + f.h, d.y1); ++y) {
    const float* in = f.pixels.data() + static_cast<std::size_t>(y - f.y0) * f.w * 4;
    for (int x = std::max(f.x0, d.x0); x < std::min(f.x0 + f.w, d.x1); ++x) {
      const float* p = in + static_cast<std::size_t>(x - f.x0) * 4;
      // Pixels with next to no alpha are skipped; being premultiplied, they have next to no colour
      // to add either.
      if (!(p[3] > 0.01f)) continue;
      unsigned char* out = bits + static_cast<std::size_t>(y) * bitsStride + static_cast<std::size_t>(x) * 4;
      const float keep = 1 - std::min(p[3], 255.0f) / 255.0f;
      for (int ch = 0; ch < 4; ++ch)
        out[ch] = static_cast<unsigned char>(
            std::clamp(p[ch] + static_cast<float>(out[ch]) * keep + 0.5f, 0.0f, 255.0f));
    }
  }
  return true;
}

// Draws one line of text on `target` with the objects GDI+ needs made for this call.
void drawString(gp::GpGraphics* target, const Fonts* fonts, const wchar_t* text, RectF box,
                const TextStyle& style, Argb colour, Recorder rec) noexcept {
  // The readout face comes from the fonts; without it the system face in bold stands in.
  const bool readout = style.face == TextStyle::Face::Readout && fonts && fonts->hasReadout();
  // Bold is either asked for or forced by the missing readout face.
  const bool bold = style.bold || (style.face == TextStyle::Face::Readout && !readout);
  FamilyPtr system;
  // A borrowed pointer, to the fonts' family or to the one `system` owns. Just the latter is
  // deleted on return, and after the font made from it, since `font` is declared later.
  gp::GpFontFamily* family = nullptr;
  if (readout) {
    family = fonts->readout();
  } else {
    gp::GpFontFamily* raw = nullptr;
    if (!rec.ok(systemFamily(&raw))) return;
    live::made(Live::Faces);
    system.reset(raw);
    family = raw;
  }

  gp::GpFont* rawFont = nullptr;
  // The size is in pixels and not points, so the screen's resolution does not enter; the target's
  // transform still scales it.
  if (!rec.ok(flat::GdipCreateFont(family, style.size, bold ? gp::FontStyleBold : gp::FontStyleRegular,
                                   gp::UnitPixel, &rawFont))) {
    return;
  }
  live::made(Live::Fonts);
  const FontPtr font(rawFont);
  gp::GpStringFormat* rawFormat = nullptr;
  if (!rec.ok(flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &rawFormat))) return;
  const FormatPtr format(rawFormat);
  rec.ok(flat::GdipSetStringFormatAlign(rawFormat,
                                        style.centred ? gp::StringAlignmentCenter : gp::StringAlignmentNear));
  // The line is centred vertically in its box in every style; `centred` decides the horizontal
  // alignment only.
  rec.ok(flat::GdipSetStringFormatLineAlign(rawFormat, gp::StringAlignmentCenter));
  if (style.noWrap) rec.ok(flat::GdipSetStringFormatFlags(rawFormat, gp::StringFormatFlagsNoWrap));
  gp::GpSolidFill* rawBrush = nullptr;
  if (!rec.ok(flat::GdipCreateSolidFill(colour, &rawBrush))) return;
  const BrushPtr brush(rawBrush);
  const gp::RectF layout(box.x, box.y, box.w, box.h);
  // The length of -1 tells GDI+ that the text ends at its null character.
  rec.ok(flat::GdipDrawString(target, text, -1, rawFont, &layout, rawFormat, rawBrush));
}

void GdiplusGraphics::drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  if (!text) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  // False leaves the text undrawn on the target, so GDI+ can draw it directly.
  if (textInPlace(text, box, style, colour)) return;
  drew();
  drawString(g, fonts, text, box, style, colour, rec);
}

// Text is drawn by GDI+ once, in white on transparent pixels, into a mask of its own; a
// label that comes back with the same words, box, style and transform (the voice field's
// letters and digits, every tick) only has its colour put through the mask again. GDI+
// smooths text by the coverage of each pixel whatever lies under it, so the pixels are the
// ones GDI+ would draw there.
bool GdiplusGraphics::textInPlace(const wchar_t* text, RectF box, const TextStyle& style,
                                  Argb colour) noexcept {
  if (!bits || !work || !device().usable) return false;
  const std::size_t length = std::wcslen(text);
  // Longer texts are not cached and go to GDI+, which bounds the memory per entry and the cost of
  // comparing words.
  if (length == 0 || length > 256) return false;
  const Device& d = state;
  const void* face = style.face == TextStyle::Face::Readout && hasReadout() ? fonts->readout() : nullptr;
  Workspace::Text* found = nullptr;
  // The colour is not part of the comparison, because the mask holds coverage alone: a label that
  // changes colour still finds its entry. The words are compared last, after the cheaper fields.
  for (Workspace::Text& t : work->texts) {
    if (t.box == box && t.size == style.size && t.flags == styleFlags(style) && t.face == face &&
        std::equal(t.m, t.m + 4, d.m + 0) && t.dx == d.m[4] && t.dy == d.m[5] && t.text == text) {
      found = &t;
      break;
    }
  }
  if (!found) {
    // Where the layout box lands (GDI+ clips text to it), a pixel wider all round.
    const float left = d.m[0] * box.x + d.m[4], top = d.m[3] * box.y + d.m[5];
    const float right = left + d.m[0] * box.w, bottom = top + d.m[3] * box.h;
    // Negated so that NaN is refused too; the limits bound the bitmap made below.
    if (!(right > left) || !(bottom > top) || !(right - left < 4096) || !(bottom - top < 2048)) return false;
    // A box from 10.3 to 50.2 gives x0 = 9 and w = 52 - 9 = 43, which leaves a spare pixel on each
    // side for smoothing.
    const int x0 = static_cast<int>(std::floor(left)) - 1, y0 = static_cast<int>(std::floor(top)) - 1;
    const int w = static_cast<int>(std::ceil(right)) + 1 - x0,
              h = static_cast<int>(std::ceil(bottom)) + 1 - y0;
    Workspace::Text made;
    try {
      made.text.assign(text, length);
      work->pixels.assign(static_cast<std::size_t>(w) * h, 0u);
    } catch (...) {
      return false;
    }
    gp::GpBitmap* rawBitmap = nullptr;
    if (flat::GdipCreateBitmapFromScan0(w, h, w * 4, PixelFormat32bppPARGB,
                                        reinterpret_cast<BYTE*>(work->pixels.data()), &rawBitmap) != gp::Ok)
      return false;
    live::made(Live::Surfaces);
    const BitmapPtr bitmap(rawBitmap);
    gp::GpGraphics* rawGraphics = nullptr;
    if (flat::GdipGetImageGraphicsContext(rawBitmap, &rawGraphics) != gp::Ok) return false;
    // Declared after the bitmap, so it is deleted first on each way out.
    const GraphicsPtr graphics(rawGraphics);
    gp::GpMatrix* rawMatrix = nullptr;
    // The same transform moved by whole pixels, so the letters keep their position within a pixel:
    // an offset of 10.3 with x0 = 9 becomes 1.3.
    if (flat::GdipCreateMatrix2(d.m[0], 0, 0, d.m[3], d.m[4] - static_cast<float>(x0),
                                d.m[5] - static_cast<float>(y0), &rawMatrix) != gp::Ok)
      return false;
    const std::unique_ptr<gp::GpMatrix, MatrixDeleter> matrix(rawMatrix);
    // A status of its own: a failed attempt is not reported in lastStatus, as the caller draws the
    // text again through GDI+ and records whatever goes wrong there.
    int status = 0;
    const Recorder rec{status};
    rec.ok(flat::GdipSetWorldTransform(rawGraphics, rawMatrix));
    rec.ok(flat::GdipSetSmoothingMode(rawGraphics, gp::SmoothingModeAntiAlias));
    // Must agree with the hint set in Surface::graphics(), or cached text would look different
    // from text drawn directly.
    rec.ok(flat::GdipSetTextRenderingHint(rawGraphics, gp::TextRenderingHintAntiAliasGridFit));
    drawString(rawGraphics, fonts, text, box, style, 0xFFFFFFFFu, rec);
    // The pixels are read straight from memory next, so GDI+ has to be done with them.
    rec.ok(flat::GdipFlush(rawGraphics, gp::FlushIntentionSync));
    if (status != 0) return false;
    made.mask.reset(x0, y0, x0 + w, y0 + h);
    for (int y = 0; y < h; ++y) {
      float* row = made.mask.row(y0 + y);
      const std::uint32_t* in = work->pixels.data() + static_cast<std::size_t>(y) * w;
      // For a row without ink, first stays at the right end and last at the left, so paintMask()
      // sees an empty stretch and skips it.
      int first = x0 + w, last = x0;
      for (int x = 0; x < w; ++x) {
        // White text on transparent pixels: the alpha is the coverage, and the colour bytes are
        // not needed.
        row[x] = static_cast<float>(in[x] >> 24) / 255.0f;
        if (in[x] >> 24) first = std::min(first, x0 + x), last = x0 + x + 1;
      }
      made.mask.from[static_cast<std::size_t>(y)] = first;
      made.mask.upTo[static_cast<std::size_t>(y)] = last;
    }
    made.box = box;
    made.size = style.size;
    made.flags = styleFlags(style);
    made.face = face;
    std::copy(d.m, d.m + 4, made.m);
    made.dx = d.m[4], made.dy = d.m[5];
    // Room for it: the least recently used go first.
    constexpr std::size_t kMaxTexts = 96;
    // Past 96 texts an entry is overwritten in place, so the list stops growing.
    if (work->texts.size() >= kMaxTexts) {
      auto oldest = std::min_element(work->texts.begin(), work->texts.end(),
                                     [](const auto& a, const auto& b) { return a.used < b.used; });
      *oldest = std::move(made);
      found = &*oldest;
    } else {
      try {
        work->texts.push_back(std::move(made));
      } catch (...) {
        return false;
      }
      found = &work->texts.back();
    }
  }
  // Marked as the most recent, whether it was found or just made. Nothing is added to the list
  // after this, so the pointer into it stays good.
  found->used = ++work->clock;
  return paintMask(Brush::solid(colour), found->mask);
}

// --- Surface --------------------------------------------------------------------------

Surface::Surface() noexcept : work(new (std::nothrow) Workspace) {}

Surface::~Surface() { release(); }

// Returns true only when a new, cleared surface was made, which means its content has to be drawn
// afresh. False means either that the present one fits or that making one failed; the latter
// leaves a status behind.
bool Surface::ensure(int width, int height) noexcept {
  if (fits(width, height)) return false;
  // Dividing avoids the overflow that width * height * 4 could run into.
  if (width <= 0 || height <= 0 || width > INT_MAX / 4 / height) {
    lastStatus = gp::InvalidParameter;
    return false;
  }
  // A top-down 32-bit DIB section: GDI+ draws into its pixels (premultiplied ARGB, the
  // B, G, R, A bytes GDI copies as they are) and BitBlt copies them to the window.
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  // A negative height puts the top row first in memory, so row y starts at y * width * 4. The
  // direct writes in this file all address pixels that way.
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP madeSection = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!madeSection || !bits) {
    if (madeSection) DeleteObject(madeSection);
    lastStatus = gp::OutOfMemory;
    return false;
  }
  HDC madeMemory = CreateCompatibleDC(nullptr);
  // The bitmap the memory DC came with is kept, because it has to be selected back before our own
  // can be deleted.
  HGDIOBJ madePrevious = madeMemory ? SelectObject(madeMemory, madeSection) : nullptr;
  if (!madeMemory || !madePrevious || madePrevious == HGDI_ERROR) {
    if (madeMemory) DeleteDC(madeMemory);
    DeleteObject(madeSection);
    lastStatus = gp::OutOfMemory;
    return false;
  }
  gp::GpBitmap* made = nullptr;
  // GDI+ draws into the section's memory and does not own it, so this bitmap must be disposed of
  // before the section goes.
  const gp::GpStatus status = flat::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppPARGB,
                                                              static_cast<BYTE*>(bits), &made);
  if (status != gp::Ok || !made) {
    SelectObject(madeMemory, madePrevious);
    DeleteDC(madeMemory);
    DeleteObject(madeSection);
    lastStatus = status != gp::Ok ? static_cast<int>(status) : gp::OutOfMemory;
    return false;
  }
  live::made(Live::Surfaces);
  // Cleared here rather than trusting fresh memory to be zero.
  std::memset(bits, 0, static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
  // The old surface is let go only after the new one is complete, so a failure keeps it usable.
  // Graphics handed out earlier point into the old memory and must be gone before this is called.
  release();
  bitmap = made;
  sectionBits = static_cast<unsigned char*>(bits);
  section = madeSection;
  memory = madeMemory;
  previous = madePrevious;
  w = width;
  h = height;
  return true;
}

GdiplusGraphics Surface::graphics(const Fonts* fonts) noexcept {
  gp::GpGraphics* raw = nullptr;
  const gp::GpStatus status = bitmap ? flat::GdipGetImageGraphicsContext(bitmap, &raw) : gp::InvalidParameter;
  if (status != gp::Ok || !raw) {
    // The caller still gets an object, but one without a graphics: its drawing calls do nothing
    // except record a status.
    GdiplusGraphics none(nullptr, fonts, false);
    none.lastStatus = lastStatus = status != gp::Ok ? static_cast<int>(status) : gp::GenericError;
    return none;
  }
  GdiplusGraphics made(raw, fonts, true);
  made.bits = sectionBits;
  made.bitsStride = w * 4;
  made.bitsWidth = w;
  made.bitsHeight = h;
  // May be null if the Workspace could not be allocated; shapes, pictures and text then go to
  // GDI+, while plain rectangles and the layered fill still work in place.
  made.work = work.get();
  // A new graphics: no transform, no clip.
  made.state.known = made.state.usable = true;
  // Set by hand to what device() would find, which saves asking GDI+ for the transform and clip of
  // each new graphics.
  made.state.x1 = w, made.state.y1 = h;
  made.state.clip[0] = made.state.clip[1] = -0.5f;
  made.state.clip[2] = static_cast<float>(w) - 0.5f, made.state.clip[3] = static_cast<float>(h) - 0.5f;
  const Recorder rec{made.lastStatus};
  rec.ok(flat::GdipSetSmoothingMode(raw, gp::SmoothingModeAntiAlias));
  rec.ok(flat::GdipSetTextRenderingHint(raw, gp::TextRenderingHintAntiAliasGridFit));
  return made;
}

void Surface::present(HDC dc, int left, int top, int right, int bottom) noexcept {
  if (!bitmap || !memory || !dc) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  // The right and bottom edges are exclusive, and the part outside the surface is dropped. An
  // empty rest is no error.
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > w) right = w;
  if (bottom > h) bottom = h;
  if (left >= right || top >= bottom) return;
  // GDI+ may still hold drawing of its own for the bitmap; GdiFlush makes GDI's batch
  // complete too before the pixels are read.
  GdiFlush();
  // The same coordinates serve on both sides, so the surface's origin lands on the DC's origin.
  if (!BitBlt(dc, left, top, right - left, bottom - top, memory, left, top, SRCCOPY))
    lastStatus = gp::Win32Error;
}

// Writes an opaque colour straight into the memory, replacing what is there without blending and
// without a transform or clip. Coordinates are surface pixels, with right and bottom exclusive.
void Surface::fillOpaque(int left, int top, int right, int bottom, Argb rgb) noexcept {
  if (!bitmap || !sectionBits) return;
  left = std::max(left, 0), top = std::max(top, 0), right = std::min(right, w), bottom = std::min(bottom, h);
  if (left >= right || top >= bottom) return;
  // GDI's batched work on the section has to finish before the memory is written directly.
  GdiFlush();
  // The alpha bits are forced on, so whatever alpha `rgb` carries makes no difference.
  const std::uint32_t colour = 0xFF000000u | rgb;  // B, G, R, A bytes in memory
  for (int y = top; y < bottom; ++y) {
    auto* row = reinterpret_cast<std::uint32_t*>(sectionBits + static_cast<std::size_t>(y) * w * 4);
    std::fill(row + left, row + right, colour);
  }
}

// Returns straight ARGB, as GDI+ undoes the premultiplication. A 0 can mean a transparent pixel, a
// position outside the surface or a failed read.
std::uint32_t Surface::pixel(int x, int y) const noexcept {
  if (!bitmap || x < 0 || y < 0 || x >= w || y >= h) return 0;
  gp::ARGB colour = 0;
  if (flat::GdipBitmapGetPixel(bitmap, x, y, &colour) != gp::Ok) return 0;
  return colour;
}

void Surface::release() noexcept {
  if (bitmap) DisposeBitmap()(bitmap);  // before the memory under it goes
  bitmap = nullptr;
  if (memory) {
    // GDI does not delete a bitmap that is still selected into a DC, so the original one goes back
    // in before the section is deleted.
    SelectObject(memory, previous);
    DeleteDC(memory);
  }
  if (section) DeleteObject(section);
  sectionBits = nullptr;
  memory = nullptr;
  previous = nullptr;
  section = nullptr;
  // A zero size goes with the null handles, so the object can be released again or filled anew by
  // ensure().
  w = h = 0;
}

}  // namespace vantel::ui::gdiplus
