#include "drawkit/gdiplus_graphics.h"

#include <windows.h>

#include <objbase.h>
#include <objidl.h>

#include <gdiplus.h>

#include <climits>
#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace vantel::ui::gdiplus {

namespace {

namespace gp = Gdiplus;
namespace flat = Gdiplus::DllExports;

// Our points are handed to GDI+ in place: both are two floats, x then y.
static_assert(sizeof(gp::PointF) == sizeof(PointF) && std::is_standard_layout_v<gp::PointF>);
static_assert(offsetof(gp::PointF, X) == offsetof(PointF, x) &&
              offsetof(gp::PointF, Y) == offsetof(PointF, y));

const gp::PointF* points(const PointF* p) noexcept { return reinterpret_cast<const gp::PointF*>(p); }

constexpr gp::ARGB kOpaqueBlack = 0xFF000000u;

struct DeleteBrush {
  void operator()(gp::GpBrush* b) const noexcept { flat::GdipDeleteBrush(b); }
};
struct DeletePen {
  void operator()(gp::GpPen* p) const noexcept { flat::GdipDeletePen(p); }
};
struct DeletePath {
  void operator()(gp::GpPath* p) const noexcept { flat::GdipDeletePath(p); }
};
struct DisposeImage {
  void operator()(gp::GpImage* i) const noexcept { flat::GdipDisposeImage(i); }
};
struct DisposeAttributes {
  void operator()(gp::GpImageAttributes* a) const noexcept { flat::GdipDisposeImageAttributes(a); }
};
struct DeleteFamily {
  void operator()(gp::GpFontFamily* f) const noexcept { flat::GdipDeleteFontFamily(f); }
};
struct DeleteFont {
  void operator()(gp::GpFont* f) const noexcept { flat::GdipDeleteFont(f); }
};
struct DeleteFormat {
  void operator()(gp::GpStringFormat* f) const noexcept { flat::GdipDeleteStringFormat(f); }
};
struct DeleteGraphics {
  void operator()(gp::GpGraphics* g) const noexcept { flat::GdipDeleteGraphics(g); }
};
struct DeleteCollection {
  void operator()(gp::GpFontCollection* c) const noexcept { flat::GdipDeletePrivateFontCollection(&c); }
};

using BrushPtr = std::unique_ptr<gp::GpBrush, DeleteBrush>;
using PenPtr = std::unique_ptr<gp::GpPen, DeletePen>;
using PathPtr = std::unique_ptr<gp::GpPath, DeletePath>;
using ImagePtr = std::unique_ptr<gp::GpImage, DisposeImage>;
using AttributesPtr = std::unique_ptr<gp::GpImageAttributes, DisposeAttributes>;
using FamilyPtr = std::unique_ptr<gp::GpFontFamily, DeleteFamily>;
using FontPtr = std::unique_ptr<gp::GpFont, DeleteFont>;
using FormatPtr = std::unique_ptr<gp::GpStringFormat, DeleteFormat>;
using GraphicsPtr = std::unique_ptr<gp::GpGraphics, DeleteGraphics>;
using CollectionPtr = std::unique_ptr<gp::GpFontCollection, DeleteCollection>;

// Records failing statuses; `ok` tells whether this one succeeded.
struct Recorder {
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
  gp::GpPath* raw = nullptr;
  if (!rec.ok(flat::GdipCreatePath(gp::FillModeAlternate, &raw))) return nullptr;
  PathPtr made(raw);
  for (int i = 0; i < path.itemCount(); ++i) {
    const Path::Item& it = path.item(i);
    const PointF* p = path.pointsOf(it);
    const int n = it.count;
    switch (it.kind) {
      case Path::Kind::Start:
        rec.ok(flat::GdipStartPathFigure(raw));
        break;
      case Path::Kind::Lines:
        rec.ok(flat::GdipAddPathLine2(raw, points(p), n));
        break;
      case Path::Kind::Beziers:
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

BrushPtr makeLinear(const Brush& brush, Recorder rec) noexcept {
  const gp::GpWrapMode wrap = brush.flip ? gp::WrapModeTileFlipXY : gp::WrapModeTile;
  const gp::PointF from(brush.from.x, brush.from.y), to(brush.to.x, brush.to.y);
  gp::GpLineGradient* raw = nullptr;
  if (!rec.ok(flat::GdipCreateLineBrush(&from, &to, brush.colour, brush.colourTo, wrap, &raw)))
    return nullptr;
  BrushPtr made(raw);
  rec.ok(flat::GdipSetLineWrapMode(raw, wrap));
  const int stops = brush.blend.count < Blend::kMaxStops ? brush.blend.count : Blend::kMaxStops;
  if (stops > 0) {
    gp::ARGB colours[Blend::kMaxStops];  // ARGB is an unsigned long here
    for (int i = 0; i < stops; ++i) colours[i] = brush.blend.colours[i];
    rec.ok(flat::GdipSetLinePresetBlend(raw, colours, brush.blend.positions.data(), stops));
  }
  return made;
}

BrushPtr makeRadial(const Brush& brush, Recorder rec) noexcept {
  gp::GpPath* rim = nullptr;
  if (!rec.ok(flat::GdipCreatePath(gp::FillModeAlternate, &rim))) return nullptr;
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
  INT one = 1;
  rec.ok(flat::GdipSetPathGradientSurroundColorsWithCount(raw, &surround, &one));
  const int factors = brush.factorCount < 5 ? brush.factorCount : 5;
  if (factors > 0) {
    rec.ok(flat::GdipSetPathGradientBlend(raw, brush.factors.data(), brush.factorPositions.data(), factors));
  }
  return made;
}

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
  gp::GpFontFamily* families[16] = {};
  INT listed = 0;
  status = flat::GdipGetFontCollectionFamilyList(collection, count < 16 ? count : 16, families, &listed);
  if (status != gp::Ok) return status;
  for (INT i = 0; i < listed; ++i) {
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
  ULONG_PTR t = 0;
  const gp::GdiplusStartupInput input(nullptr, FALSE, FALSE);
  if (gp::GdiplusStartup(&t, &input, nullptr) != gp::Ok) {
    token = 0;
    return false;
  }
  token = t;
  return true;
}

void shutdown(std::uintptr_t& token) noexcept {
  if (token != 0) gp::GdiplusShutdown(token);
  token = 0;
}

// --- Fonts ----------------------------------------------------------------------------

bool Fonts::loadReadout(const unsigned char* data, std::size_t size, const wchar_t* name) noexcept {
  const Recorder rec{lastStatus};
  if (!data || size == 0 || size > static_cast<std::size_t>(INT_MAX) || !name) {
    lastStatus = gp::InvalidParameter;
    return false;
  }
  std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[size]);
  if (!copy) {
    lastStatus = gp::OutOfMemory;
    return false;
  }
  std::memcpy(copy.get(), data, size);

  gp::GpFontCollection* rawCollection = nullptr;
  if (!rec.ok(flat::GdipNewPrivateFontCollection(&rawCollection))) return false;
  CollectionPtr made(rawCollection);
  if (!rec.ok(flat::GdipPrivateAddMemoryFont(rawCollection, copy.get(), static_cast<INT>(size))))
    return false;
  gp::GpFontFamily* rawFamily = nullptr;
  gp::GpStatus found = flat::GdipCreateFontFamilyFromName(name, rawCollection, &rawFamily);
  if (found != gp::Ok) found = familyOf(rawCollection, name, &rawFamily);
  if (!rec.ok(found)) return false;
  FamilyPtr madeFamily(rawFamily);
  BOOL regular = FALSE;
  if (!rec.ok(flat::GdipIsStyleAvailable(rawFamily, gp::FontStyleRegular, &regular))) return false;
  if (!regular) {
    lastStatus = gp::FontStyleNotFound;
    return false;
  }

  release();
  collection = made.release();
  family = madeFamily.release();
  bytes = std::move(copy);
  return true;
}

void Fonts::release() noexcept {
  if (family) flat::GdipDeleteFontFamily(family);
  family = nullptr;
  if (collection) flat::GdipDeletePrivateFontCollection(&collection);
  collection = nullptr;
  bytes.reset();
}

// --- Picture --------------------------------------------------------------------------

std::unique_ptr<Picture> Picture::fromPng(const unsigned char* data, std::size_t size) noexcept {
  if (!data || size == 0) return nullptr;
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
  if (FAILED(CreateStreamOnHGlobal(block, TRUE, &stream)) || !stream) {
    GlobalFree(block);
    return nullptr;
  }
  // From here the stream owns the block.
  gp::GpBitmap* bitmap = nullptr;
  UINT w = 0, h = 0;
  if (flat::GdipCreateBitmapFromStream(stream, &bitmap) != gp::Ok || !bitmap ||
      flat::GdipGetImageWidth(bitmap, &w) != gp::Ok || flat::GdipGetImageHeight(bitmap, &h) != gp::Ok ||
      w > INT_MAX || h > INT_MAX) {
    if (bitmap) flat::GdipDisposeImage(bitmap);
    stream->Release();
    return nullptr;
  }
  Picture* picture = new (std::nothrow) Picture(stream, bitmap, static_cast<int>(w), static_cast<int>(h));
  if (!picture) {
    flat::GdipDisposeImage(bitmap);
    stream->Release();
  }
  return std::unique_ptr<Picture>(picture);
}

Picture::~Picture() {
  flat::GdipDisposeImage(image);
  source->Release();
}

// --- GdiplusGraphics ------------------------------------------------------------------

GdiplusGraphics::GdiplusGraphics(GdiplusGraphics&& other) noexcept
    : Graphics(other), g(other.g), fonts(other.fonts), owned(other.owned) {
  other.g = nullptr;
  other.owned = false;
}

GdiplusGraphics& GdiplusGraphics::operator=(GdiplusGraphics&& other) noexcept {
  if (this != &other) {
    release();
    lastStatus = other.lastStatus;
    g = other.g;
    fonts = other.fonts;
    owned = other.owned;
    other.g = nullptr;
    other.owned = false;
  }
  return *this;
}

GdiplusGraphics::~GdiplusGraphics() { release(); }

void GdiplusGraphics::release() noexcept {
  if (owned && g) flat::GdipDeleteGraphics(g);
  g = nullptr;
  owned = false;
}

bool GdiplusGraphics::ready() noexcept {
  if (!g) lastStatus = gp::InvalidParameter;
  return g != nullptr;
}

unsigned GdiplusGraphics::save() noexcept {
  if (!ready()) return 0;
  const Recorder rec{lastStatus};
  gp::GraphicsState state = 0;
  if (!rec.ok(flat::GdipSaveGraphics(g, &state))) return 0;
  return state;
}

void GdiplusGraphics::restore(unsigned state) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipRestoreGraphics(g, state));
}

void GdiplusGraphics::clip(RectF r) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipSetClipRect(g, r.x, r.y, r.w, r.h, gp::CombineModeIntersect));
}

void GdiplusGraphics::clip(const Path& path) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PathPtr p = makePath(path, rec);
  if (p) rec.ok(flat::GdipSetClipPath(g, p.get(), gp::CombineModeIntersect));
}

void GdiplusGraphics::scale(float sx, float sy) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  rec.ok(flat::GdipScaleWorldTransform(g, sx, sy, gp::MatrixOrderPrepend));
}

void GdiplusGraphics::fillRectangle(RectF r, const Brush& brush) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillRectangle(g, b.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::fillEllipse(RectF r, const Brush& brush) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillEllipse(g, b.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::fillPath(const Path& path, const Brush& brush) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PathPtr p = makePath(path, rec);
  if (!p) return;
  const BrushPtr b = makeBrush(brush, rec);
  if (b) rec.ok(flat::GdipFillPath(g, b.get(), p.get()));
}

void GdiplusGraphics::drawLine(PointF a, PointF b, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawLine(g, p.get(), a.x, a.y, b.x, b.y));
}

void GdiplusGraphics::drawRectangle(RectF r, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawRectangle(g, p.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::drawEllipse(RectF r, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawEllipse(g, p.get(), r.x, r.y, r.w, r.h));
}

void GdiplusGraphics::drawArc(RectF box, float start, float sweep, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawArc(g, p.get(), box.x, box.y, box.w, box.h, start, sweep));
}

void GdiplusGraphics::drawPath(const Path& path, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const PathPtr shape = makePath(path, rec);
  if (!shape) return;
  const PenPtr p = makePen(pen, rec);
  if (p) rec.ok(flat::GdipDrawPath(g, p.get(), shape.get()));
}

void GdiplusGraphics::drawCurve(const PointF* pts, int count, float tension, const Pen& pen) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  if (!pts && count > 0) {
    lastStatus = gp::InvalidParameter;
    return;
  }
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
  if (!rec.ok(flat::GdipCreateBitmapFromScan0(width, height, width * 4, PixelFormat32bppARGB, scan0, &raw))) {
    return;
  }
  const ImagePtr bitmap(raw);
  rec.ok(flat::GdipDrawImageRectRect(g, raw, target.x, target.y, target.w, target.h, source.x, source.y,
                                     source.w, source.h, gp::UnitPixel, nullptr, nullptr, nullptr));
}

void GdiplusGraphics::drawImage(const Image& image, RectF target) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  const auto* picture = dynamic_cast<const Picture*>(&image);
  if (!picture) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  gp::GpImageAttributes* rawAttributes = nullptr;
  if (!rec.ok(flat::GdipCreateImageAttributes(&rawAttributes))) return;
  const AttributesPtr attributes(rawAttributes);
  // Mirrored edges keep the filter from fading the border towards transparent.
  rec.ok(flat::GdipSetImageAttributesWrapMode(rawAttributes, gp::WrapModeTileFlipXY, kOpaqueBlack, FALSE));

  gp::GraphicsState state = 0;
  if (!rec.ok(flat::GdipSaveGraphics(g, &state))) return;
  rec.ok(flat::GdipSetInterpolationMode(g, gp::InterpolationModeHighQualityBicubic));
  rec.ok(flat::GdipDrawImageRectRect(g, picture->bitmap(), target.x, target.y, target.w, target.h, 0, 0,
                                     static_cast<gp::REAL>(picture->width()),
                                     static_cast<gp::REAL>(picture->height()), gp::UnitPixel, rawAttributes,
                                     nullptr, nullptr));
  rec.ok(flat::GdipRestoreGraphics(g, state));
}

void GdiplusGraphics::drawText(const wchar_t* text, RectF box, const TextStyle& style, Argb colour) noexcept {
  if (!ready()) return;
  const Recorder rec{lastStatus};
  if (!text) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  // The readout face comes from the fonts; without it the system face in bold stands in.
  const bool readout = style.face == TextStyle::Face::Readout && hasReadout();
  const bool bold = style.bold || (style.face == TextStyle::Face::Readout && !readout);
  FamilyPtr system;
  gp::GpFontFamily* family = nullptr;
  if (readout) {
    family = fonts->readout();
  } else {
    gp::GpFontFamily* raw = nullptr;
    if (!rec.ok(systemFamily(&raw))) return;
    system.reset(raw);
    family = raw;
  }

  gp::GpFont* rawFont = nullptr;
  if (!rec.ok(flat::GdipCreateFont(family, style.size, bold ? gp::FontStyleBold : gp::FontStyleRegular,
                                   gp::UnitPixel, &rawFont))) {
    return;
  }
  const FontPtr font(rawFont);
  gp::GpStringFormat* rawFormat = nullptr;
  if (!rec.ok(flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &rawFormat))) return;
  const FormatPtr format(rawFormat);
  rec.ok(flat::GdipSetStringFormatAlign(rawFormat,
                                        style.centred ? gp::StringAlignmentCenter : gp::StringAlignmentNear));
  rec.ok(flat::GdipSetStringFormatLineAlign(rawFormat, gp::StringAlignmentCenter));
  if (style.noWrap) rec.ok(flat::GdipSetStringFormatFlags(rawFormat, gp::StringFormatFlagsNoWrap));
  gp::GpSolidFill* rawBrush = nullptr;
  if (!rec.ok(flat::GdipCreateSolidFill(colour, &rawBrush))) return;
  const BrushPtr brush(rawBrush);
  const gp::RectF layout(box.x, box.y, box.w, box.h);
  rec.ok(flat::GdipDrawString(g, text, -1, rawFont, &layout, rawFormat, rawBrush));
}

// --- Surface --------------------------------------------------------------------------

bool Surface::ensure(int width, int height) noexcept {
  if (fits(width, height)) return false;
  if (width <= 0 || height <= 0) {
    lastStatus = gp::InvalidParameter;
    return false;
  }
  gp::GpBitmap* made = nullptr;
  const gp::GpStatus status =
      flat::GdipCreateBitmapFromScan0(width, height, 0, PixelFormat32bppPARGB, nullptr, &made);
  if (status != gp::Ok || !made) {
    lastStatus = status != gp::Ok ? static_cast<int>(status) : gp::OutOfMemory;
    return false;
  }
  // Cleared here rather than trusting fresh memory to be zero.
  gp::GpGraphics* raw = nullptr;
  if (flat::GdipGetImageGraphicsContext(made, &raw) == gp::Ok) {
    const GraphicsPtr clearing(raw);
    const Recorder rec{lastStatus};
    rec.ok(flat::GdipGraphicsClear(raw, 0));
  }
  release();
  bitmap = made;
  w = width;
  h = height;
  return true;
}

GdiplusGraphics Surface::graphics(const Fonts* fonts) noexcept {
  gp::GpGraphics* raw = nullptr;
  const gp::GpStatus status = bitmap ? flat::GdipGetImageGraphicsContext(bitmap, &raw) : gp::InvalidParameter;
  if (status != gp::Ok || !raw) {
    GdiplusGraphics none(nullptr, fonts, false);
    none.lastStatus = lastStatus = status != gp::Ok ? static_cast<int>(status) : gp::GenericError;
    return none;
  }
  GdiplusGraphics made(raw, fonts, true);
  const Recorder rec{made.lastStatus};
  rec.ok(flat::GdipSetSmoothingMode(raw, gp::SmoothingModeAntiAlias));
  rec.ok(flat::GdipSetTextRenderingHint(raw, gp::TextRenderingHintAntiAliasGridFit));
  return made;
}

void Surface::present(HDC dc, int left, int top, int right, int bottom) noexcept {
  if (!bitmap || !dc) {
    lastStatus = gp::InvalidParameter;
    return;
  }
  if (left < 0) left = 0;
  if (top < 0) top = 0;
  if (right > w) right = w;
  if (bottom > h) bottom = h;
  if (left >= right || top >= bottom) return;

  const Recorder rec{lastStatus};
  gp::GpGraphics* raw = nullptr;
  if (!rec.ok(flat::GdipCreateFromHDC(dc, &raw))) return;
  const GraphicsPtr target(raw);
  rec.ok(flat::GdipSetCompositingMode(raw, gp::CompositingModeSourceCopy));
  rec.ok(flat::GdipSetInterpolationMode(raw, gp::InterpolationModeNearestNeighbor));
  const int cx = right - left, cy = bottom - top;
  rec.ok(flat::GdipDrawImageRectRectI(raw, bitmap, left, top, cx, cy, left, top, cx, cy, gp::UnitPixel,
                                      nullptr, nullptr, nullptr));
}

std::uint32_t Surface::pixel(int x, int y) const noexcept {
  if (!bitmap || x < 0 || y < 0 || x >= w || y >= h) return 0;
  gp::ARGB colour = 0;
  if (flat::GdipBitmapGetPixel(bitmap, x, y, &colour) != gp::Ok) return 0;
  return colour;
}

void Surface::release() noexcept {
  if (bitmap) flat::GdipDisposeImage(bitmap);
  bitmap = nullptr;
  w = h = 0;
}

}  // namespace vantel::ui::gdiplus
