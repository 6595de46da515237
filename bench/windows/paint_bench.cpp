// paint_bench: what the editor's painting costs with the GDI+ backend.
//
// The same benchmarks, by the same names, as the Cairo one (bench/editor_paint_bench.cpp):
// the cases are shared (bench/paint_cases.h); this program brings the GDI+ back buffer,
// the window's DC and the probes that talk to GDI+ directly. Paints are made as the
// editor's window makes them: the back buffer's graphics is created for each paint,
// scaled to the window and clipped to the dirty rectangle, the frame is painted and the
// dirty part is copied to the window's DC (here a memory DC holding a DIB section).
// Before every iteration the clock moves on by one timer period and the editor's timer
// tick runs (meters arrive, the voice visuals follow), so every animation moves as it
// does on screen.
//
//   frame/...   the whole client area, as after opening or resizing
//   tick/...    the voice field, the region an animation tick repaints
//   bifrost/... one cell's transition frame (a 147 x 51 cell half-way through)
//   part/...    pieces of the tick's paint on a graphics made once, clipped to the field
//   probe/...   single calls of the tick, and other ways to the same pixels (objects
//               kept, a layer put back, presenting with BitBlt, thin edge fills); a
//               label drawn through the backend makes and deletes its font family,
//               font, format and brush within the call
//
// After the benchmarks a breakdown is printed: the same paints through a graphics that
// times each call, summed by kind of call. Time not spent in calls is the painters' own
// arithmetic (strand points, the glow strip of a transition). Last, the lively tick is
// painted both into the back buffer and through a graphics on a DIB-section DC, and the
// two frames are compared pixel by pixel.
//
//   paint_bench [--breakdown_frames=N] [benchmark flags]   (N frames, 100 unless given; 0: none)
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "../paint_cases.h"
#include "../paint_states.h"
#include "drawkit/gdiplus_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"

using namespace mirravox;
using namespace mirravox::paint_states;
namespace ui = vantel::ui;
namespace gdip = vantel::ui::gdiplus;
namespace flat = Gdiplus::DllExports;

namespace {

// ---- The window's DC: a memory DC with a 32-bit DIB section ----------------------------

class WindowDc {
 public:
  WindowDc(int width, int height) noexcept {
    dc = CreateCompatibleDC(nullptr);
    if (!dc) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down, like a window
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (section) old = SelectObject(dc, section);
  }
  WindowDc(const WindowDc&) = delete;
  WindowDc& operator=(const WindowDc&) = delete;
  ~WindowDc() {
    if (old) SelectObject(dc, old);
    if (section) DeleteObject(section);
    if (dc) DeleteDC(dc);
  }
  HDC get() const noexcept { return section ? dc : nullptr; }

 private:
  HDC dc = nullptr;
  HBITMAP section = nullptr;
  HGDIOBJ old = nullptr;
};

// ---- The backend ----------------------------------------------------------------------

// The window's stand-in: a DIB section of the window's size in a memory DC.
class DcWindow {
 public:
  DcWindow(int width, int height) noexcept : dc(width, height) {}
  bool ready() const noexcept { return dc.get() != nullptr; }
  void prepare(gdip::GdiplusGraphics&) noexcept {}
  void present(gdip::Surface& from, const PixelRect& area) noexcept {
    from.present(dc.get(), area.left, area.top, area.right, area.bottom);
  }

 private:
  WindowDc dc;
};

using GdiplusBackend = paint_cases::Backend<gdip::Surface, gdip::Fonts, DcWindow>;
using Scene = paint_cases::Scene<GdiplusBackend>;
using paint_cases::ready;

// ---- Probes of GDI+'s own -------------------------------------------------------------

// The same label with the same GDI+ objects made once: the same GdipDrawString call.
void probeTextKept(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  Gdiplus::GpFontFamily* family = nullptr;
  Gdiplus::GpFont* font = nullptr;
  Gdiplus::GpStringFormat* format = nullptr;
  Gdiplus::GpSolidFill* brush = nullptr;
  flat::GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &family);
  if (family) flat::GdipCreateFont(family, 11, Gdiplus::FontStyleBold, Gdiplus::UnitPixel, &font);
  flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
  if (format) {
    flat::GdipSetStringFormatAlign(format, Gdiplus::StringAlignmentCenter);
    flat::GdipSetStringFormatLineAlign(format, Gdiplus::StringAlignmentCenter);
    flat::GdipSetStringFormatFlags(format, Gdiplus::StringFormatFlagsNoWrap);
  }
  flat::GdipCreateSolidFill(palette::Mist, &brush);
  if (font && format && brush) {
    const Gdiplus::RectF layout(309, 59, 30, 20);
    for (auto _ : state) flat::GdipDrawString(g.native(), L"C", -1, font, &layout, format, brush);
  } else {
    state.SkipWithError("could not make the text objects");
  }
  if (brush) flat::GdipDeleteBrush(brush);
  if (format) flat::GdipDeleteStringFormat(format);
  if (font) flat::GdipDeleteFont(font);
  if (family) flat::GdipDeleteFontFamily(family);
}

// Only making and deleting what drawText makes for one label (no drawing).
void probeTextObjects(benchmark::State& state) {
  for (auto _ : state) {
    Gdiplus::GpFontFamily* family = nullptr;
    Gdiplus::GpFont* font = nullptr;
    Gdiplus::GpStringFormat* format = nullptr;
    Gdiplus::GpSolidFill* brush = nullptr;
    flat::GdipCreateFontFamilyFromName(L"Segoe UI", nullptr, &family);
    if (family) flat::GdipCreateFont(family, 11, Gdiplus::FontStyleBold, Gdiplus::UnitPixel, &font);
    flat::GdipCreateStringFormat(0, LANG_NEUTRAL, &format);
    flat::GdipCreateSolidFill(palette::Mist, &brush);
    if (brush) flat::GdipDeleteBrush(brush);
    if (format) flat::GdipDeleteStringFormat(format);
    if (font) flat::GdipDeleteFont(font);
    if (family) flat::GdipDeleteFontFamily(family);
  }
}

// The first cloud's brush (a path gradient over its ellipse), made as the backend
// makes it, at the cloud's place at time t.
Gdiplus::GpPathGradient* cloudBrush(double t, Gdiplus::GpPath** rimOut) noexcept {
  const double theta = cloudAngle(t) + 0.4, k = 1 + 0.14 * std::sin(theta + 1.3);
  const double cx = kField.x + kField.w * (0.32 + 0.15 * std::sin(theta));
  const double cy = kField.y + kField.h * (0.5 + 0.12 * std::cos(theta + 0.65));
  const double w = kField.w * 1.54 * k, h = kField.h * 1.14 / k;
  Gdiplus::GpPath* rim = nullptr;
  flat::GdipCreatePath(Gdiplus::FillModeAlternate, &rim);
  if (!rim) return nullptr;
  flat::GdipAddPathEllipse(rim, static_cast<float>(cx - w / 2), static_cast<float>(cy - h / 2),
                           static_cast<float>(w), static_cast<float>(h));
  Gdiplus::GpPathGradient* brush = nullptr;
  flat::GdipCreatePathGradientFromPath(rim, &brush);
  if (brush) {
    const Gdiplus::PointF centre(static_cast<float>(cx), static_cast<float>(cy));
    flat::GdipSetPathGradientCenterPoint(brush, &centre);
    flat::GdipSetPathGradientCenterColor(brush, 0x33525A9D);
    Gdiplus::ARGB surround = 0x00525A9D;
    INT one = 1;
    flat::GdipSetPathGradientSurroundColorsWithCount(brush, &surround, &one);
    const float factors[5] = {0, 0.07f, 0.32f, 0.73f, 1}, positions[5] = {0, 0.22f, 0.51f, 0.8f, 1};
    flat::GdipSetPathGradientBlend(brush, factors, positions, 5);
  }
  *rimOut = rim;
  return brush;
}

// Making the first cloud's brush only (no drawing).
void probeCloudBrush(benchmark::State& state) {
  for (auto _ : state) {
    clockNow += kTimerMillis;
    Gdiplus::GpPath* rim = nullptr;
    Gdiplus::GpPathGradient* brush = cloudBrush(animationClock(clockNow, true), &rim);
    if (brush) flat::GdipDeleteBrush(brush);
    if (rim) flat::GdipDeletePath(rim);
  }
}

// Filling the first cloud with a brush made once: the fill alone, clipped to the whole
// field or to a quarter of it (its top left).
void probeCloudFill(benchmark::State& state, bool quarter) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  if (quarter) g.clip(ui::RectF{kField.x, kField.y, kField.w / 2, kField.h / 2});
  Gdiplus::GpPath* rim = nullptr;
  Gdiplus::GpPathGradient* brush = cloudBrush(animationClock(clockNow, true), &rim);
  Gdiplus::RectF box;
  if (!brush || flat::GdipGetPathWorldBounds(rim, &box, nullptr, nullptr) != Gdiplus::Ok) {
    state.SkipWithError("could not make the cloud's brush");
  } else {
    for (auto _ : state) flat::GdipFillEllipse(g.native(), brush, box.X, box.Y, box.Width, box.Height);
  }
  if (brush) flat::GdipDeleteBrush(brush);
  if (rim) flat::GdipDeletePath(rim);
}

// Copying the field's pixels from one DIB section to another with BitBlt: what
// presenting would cost if the back buffer's pixels lived in a DIB section.
void probePresentBitBlt(benchmark::State& state) {
  WindowDc from(648, 424), to(648, 424);
  if (!from.get() || !to.get()) {
    state.SkipWithError("no DIB sections");
    return;
  }
  for (auto _ : state) BitBlt(to.get(), 0, 51, 648, 233, from.get(), 0, 51, SRCCOPY);
}

// Writing a kept copy of the field's pixels into the back buffer (a write lock with the
// caller's buffer): what putting back a layer painted once would cost.
void probeRestoreLayer(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  std::vector<std::uint32_t> layer(648 * 233);
  Gdiplus::Rect rect(0, 51, 648, 233);
  Gdiplus::BitmapData data{};
  data.Width = 648;
  data.Height = 233;
  data.Stride = 648 * 4;
  data.PixelFormat = PixelFormat32bppPARGB;
  data.Scan0 = layer.data();
  Gdiplus::GpBitmap* bitmap = scene.surface.native();
  if (flat::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                               PixelFormat32bppPARGB, &data) != Gdiplus::Ok ||
      flat::GdipBitmapUnlockBits(bitmap, &data) != Gdiplus::Ok) {
    state.SkipWithError("could not read the back buffer");
    return;
  }
  for (auto _ : state) {
    flat::GdipBitmapLockBits(bitmap, &rect, Gdiplus::ImageLockModeWrite | Gdiplus::ImageLockModeUserInputBuf,
                             PixelFormat32bppPARGB, &data);
    flat::GdipBitmapUnlockBits(bitmap, &data);
  }
}

// ---- After the breakdowns ----------------------------------------------------------------

// A graphics on `dc`, set up as the back buffer's is (anti-aliased shapes, anti-aliased
// grid-fitted text), scaled to the window and clipped.
gdip::GdiplusGraphics dcGraphics(HDC dc, float sx, float sy, ui::RectF clip) {
  Gdiplus::GpGraphics* raw = nullptr;
  if (flat::GdipCreateFromHDC(dc, &raw) != Gdiplus::Ok)
    return gdip::GdiplusGraphics(nullptr, paint_cases::readoutFonts<gdip::Fonts>, false);
  flat::GdipSetSmoothingMode(raw, Gdiplus::SmoothingModeAntiAlias);
  flat::GdipSetTextRenderingHint(raw, Gdiplus::TextRenderingHintAntiAliasGridFit);
  gdip::GdiplusGraphics g(raw, paint_cases::readoutFonts<gdip::Fonts>, true);
  g.scale(sx, sy);
  g.clip(clip);
  return g;
}

// The lively ticks painted both into the back buffer and through a graphics on a
// DIB-section DC (the window's kind of target): the time of each and how many pixels
// of the whole frame come out different (colour only; every pixel is opaque).
void dcExperiment(int frames) {
  Scene scene(648, 424, Look::Lively);
  WindowDc other(648, 424);
  if (!scene.ready() || !other.get()) return;
  BITMAP info{};
  HGDIOBJ section = GetCurrentObject(other.get(), OBJ_BITMAP);
  if (!section || !GetObjectW(section, sizeof(info), &info) || !info.bmBits) return;
  const ui::RectF all{0, 0, 648, 424};
  {
    gdip::GdiplusGraphics g = scene.graphics(all);
    scene.editor->paintFrame(g, all, clockNow, false);
  }
  {
    gdip::GdiplusGraphics g = dcGraphics(other.get(), 1, 1, all);
    scene.editor->paintFrame(g, all, clockNow, false);
  }
  double bitmapSeconds = 0, dcSeconds = 0;
  for (int i = 0; i < frames; ++i) {
    scene.tick();
    std::int64_t t0 = counter();
    {
      gdip::GdiplusGraphics g = scene.graphics(kField);
      scene.editor->paintFrame(g, kField, clockNow, false);
    }
    bitmapSeconds += secondsSince(t0);
    t0 = counter();
    {
      gdip::GdiplusGraphics g = dcGraphics(other.get(), 1, 1, kField);
      scene.editor->paintFrame(g, kField, clockNow, false);
    }
    dcSeconds += secondsSince(t0);
  }
  GdiFlush();
  std::vector<std::uint32_t> mine(648 * 424);
  Gdiplus::Rect rect(0, 0, 648, 424);
  Gdiplus::BitmapData data{};
  data.Width = 648;
  data.Height = 424;
  data.Stride = 648 * 4;
  data.PixelFormat = PixelFormat32bppARGB;
  data.Scan0 = mine.data();
  if (flat::GdipBitmapLockBits(scene.surface.native(), &rect,
                               Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf,
                               PixelFormat32bppARGB, &data) != Gdiplus::Ok)
    return;
  flat::GdipBitmapUnlockBits(scene.surface.native(), &data);
  const auto* theirs = static_cast<const std::uint32_t*>(info.bmBits);
  long differ = 0, fieldDiffer = 0;
  int worst = 0;
  for (int y = 0; y < 424; ++y) {
    for (int x = 0; x < 648; ++x) {
      const std::uint32_t a = mine[y * 648 + x] & 0xFFFFFFu, b = theirs[y * 648 + x] & 0xFFFFFFu;
      if (a == b) continue;
      ++differ;
      if (y >= 51 && y < 284) ++fieldDiffer;
      for (int shift = 0; shift < 24; shift += 8)
        worst = std::max(
            worst, std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)));
    }
  }
  std::printf("\nthe lively tick at 648x424 painted through a graphics on a DIB-section DC (%d frames)\n",
              frames);
  std::printf("  into the back buffer's bitmap   %9.3f ms/frame\n", 1000.0 * bitmapSeconds / frames);
  std::printf("  into the DIB section's DC        %9.3f ms/frame\n", 1000.0 * dcSeconds / frames);
  std::printf("  pixels that differ: %ld of %d (%ld in the field), largest channel difference %d\n", differ,
              648 * 424, fieldDiffer, worst);
}

}  // namespace

int main(int argc, char** argv) {
  std::uintptr_t token = 0;
  if (!gdip::startup(token)) {
    std::fprintf(stderr, "paint_bench: GDI+ did not start\n");
    return 1;
  }
  int status = 0;
  {
    gdip::Fonts readoutFonts;
    namespace art = vantel::ui::artwork;
    if (!readoutFonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout"))
      std::fprintf(stderr, "paint_bench: the readout font did not load (GDI+ status %d)\n",
                   readoutFonts.lastStatus);
    const std::unique_ptr<gdip::Picture> picture = gdip::Picture::fromPng(art::logoPng, art::logoPngSize);
    status =
        paint_cases::run<GdiplusBackend>(argc, argv, readoutFonts, picture.get(),
                                         {probeTextKept, probeTextObjects, probeCloudBrush, probeCloudFill,
                                          probePresentBitBlt, probeRestoreLayer, dcExperiment});
  }
  gdip::shutdown(token);
  return status;
}
