// paint_bench: what the editor's painting costs with the GDI+ backend.
//
// Paints are made as the editor's window makes them: the back buffer's graphics is
// created for each paint, scaled to the window and clipped to the dirty rectangle,
// the frame is painted and the dirty part is copied to the window's DC (here a memory
// DC holding a DIB section). Before every iteration the clock moves on by one timer
// period and the editor's timer tick runs (meters arrive, the voice visuals follow),
// so every animation moves as it does on screen.
//
//   frame/...   the whole client area, as after opening or resizing
//   tick/...    the voice field, the region an animation tick repaints
//   bifrost/... one cell's transition frame (a 147 x 51 cell half-way through)
//   part/...    pieces of the tick's paint on a graphics made once, clipped to the field
//   probe/...   single calls of the tick, and other ways to the same pixels (objects
//               kept, a layer put back, presenting with BitBlt, thin edge fills)
//
// After the benchmarks a breakdown is printed: the same paints through a graphics that
// times each call, summed by kind of call. Time not spent in calls is the painters' own
// arithmetic (strand points, the glow strip of a transition). Last, the lively tick is
// painted both into the back buffer and through a graphics on a DIB-section DC, and the
// two frames are compared pixel by pixel.
//
// The editor, its states and the timed graphics are shared with the Cairo benchmark
// (bench/editor_paint_bench.cpp) through bench/paint_states.h.
//
//   paint_bench [--breakdown_frames=N] [benchmark flags]   (N frames, 100 unless given; 0: none)
#include <objidl.h>
#include <windows.h>

#include <gdiplus.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../paint_states.h"
#include "controller/controller.h"
#include "drawkit/bifrost.h"
#include "drawkit/gas_grid.h"
#include "drawkit/gdiplus_graphics.h"
#include "drawkit/inks.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "module/objects.h"

using namespace mirravox;
using namespace mirravox::paint_states;
namespace ui = vantel::ui;
namespace gdip = vantel::ui::gdiplus;
namespace ink = diadex::bifrost_control;
namespace flat = Gdiplus::DllExports;

namespace {

// ---- Fonts and logo ---------------------------------------------------------------

const gdip::Fonts* fonts = nullptr;
const gdip::Picture* logo = nullptr;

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

// ---- Scenes -------------------------------------------------------------------------

// The still editor with its back buffer and the window's DC.
class Scene : public StillEditor {
 public:
  Scene(int width, int height, Look look) noexcept
      : StillEditor(width, height, look, logo), dc(width, height) {
    if (!hasEditor()) return;
    surface.ensure(width, height);
    // The first tick repaints everything; from the second on an animation tick repaints the field.
    tick();
    paint(nullptr);
    tick();
  }

  bool ready() const noexcept { return hasEditor() && surface.width() > 0 && dc.get(); }

  // Paints what the last tick asked for (everything when it asked for the whole window)
  // and copies it to the window's DC, like the window's WM_PAINT. With `into`, every
  // call is timed.
  void paint(Breakdown* into) noexcept { paintArea(asked(), into); }
  void paintAll(Breakdown* into) noexcept { paintArea(all(), into); }

  gdip::GdiplusGraphics graphics(ui::RectF clip) noexcept {
    gdip::GdiplusGraphics g = surface.graphics(fonts);
    g.scale(static_cast<float>(width()) / Editor::kWidth, static_cast<float>(height()) / Editor::kHeight);
    g.clip(clip);
    return g;
  }
  void present(const PixelRect& area) noexcept {
    surface.present(dc.get(), area.left, area.top, area.right, area.bottom);
  }

  gdip::Surface surface;

 private:
  void paintArea(const PixelRect& area, Breakdown* into) noexcept {
    const ui::RectF clip = designClip(area);
    const std::int64_t t0 = counter();
    {
      gdip::GdiplusGraphics g = graphics(clip);
      const std::int64_t t1 = counter();
      if (into) {
        TimedGraphics timed(g, *into);
        editor->paintFrame(timed, clip, clockNow, false);
      } else {
        editor->paintFrame(g, clip, clockNow, false);
      }
      if (into) {
        into->setup += static_cast<double>(t1 - t0) * kSecondsPerCount;
        into->painted += secondsSince(t1);
      }
    }
    const std::int64_t t2 = counter();
    present(area);
    if (into) {
      into->present += secondsSince(t2);
      ++into->frames;
    }
  }

  WindowDc dc;
};

bool ready(benchmark::State& state, const Scene& scene) {
  if (!scene.ready()) {
    state.SkipWithError("no editor, back buffer or window DC");
    return false;
  }
  return true;
}

// ---- Frames and ticks ---------------------------------------------------------------

void frame(benchmark::State& state, int width, int height, Look look) {
  Scene scene(width, height, look);
  if (!ready(state, scene)) return;
  for (auto _ : state) {
    scene.tick();
    scene.paintAll(nullptr);
  }
}

void tick(benchmark::State& state, int width, int height, Look look) {
  Scene scene(width, height, look);
  if (!ready(state, scene)) return;
  if (!scene.fieldOnly()) {
    state.SkipWithError("the tick did not ask for the field region alone");
    return;
  }
  long other = 0;  // ticks that asked for more or less than the field
  for (auto _ : state) {
    scene.tick();
    if (!scene.fieldOnly()) ++other;
    scene.paint(nullptr);
  }
  if (other > 0) state.counters["not_field_only"] = static_cast<double>(other);
}

// ---- One cell's transition frame ----------------------------------------------------

void bifrostCell(benchmark::State& state, int scale) {
  Scene scene(648 * scale, 424 * scale, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics({0, 0, 648, 424});
  for (auto _ : state) {
    clockNow += kTimerMillis;
    ui::bifrost::faceColour(g, kCell, halfway(clockNow));
  }
}

// ---- Parts of the tick --------------------------------------------------------------

// Runs `part` on a graphics made once, scaled and clipped to the field, as a tick's
// paint has it, with the lively voices.
template <class Part>
void part(benchmark::State& state, int scale, Part&& paintPart) {
  Scene scene(648 * scale, 424 * scale, Look::Lively);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  for (auto _ : state) {
    scene.tick();
    paintPart(scene, g, animationClock(clockNow, true));
  }
}

void registerParts(int scale) {
  const std::string at = scale == 1 ? "/648x424" : "/1296x848";
  const auto add = [&](const char* name, auto&& paintPart) {
    benchmark::RegisterBenchmark(("part/" + std::string(name) + at).c_str(), [scale, paintPart](
                                                                                 benchmark::State& s) {
      part(s, scale, paintPart);
    })->Unit(benchmark::kMillisecond);
  };
  add("graphics_setup", [](Scene& scene, gdip::GdiplusGraphics&, double) {
    gdip::GdiplusGraphics g = scene.graphics(kField);
    benchmark::DoNotOptimize(g.native());
  });
  add("present_field",
      [](Scene& scene, gdip::GdiplusGraphics&, double) { scene.present(scene.fieldPixels()); });
  add("ground_fill",
      [](Scene&, gdip::GdiplusGraphics& g, double) { Editor::rectangle(g, kField, palette::Ground); });
  add("voice_field_whole", [](Scene& scene, gdip::GdiplusGraphics& g, double t) {
    scene.editor->graph(g, t, ink::ease(scene.editor->panelFraction(clockNow)), clockNow);
  });
  add("gas_grid_paint",
      [](Scene&, gdip::GdiplusGraphics& g, double t) { ui::gas_grid::paint(g, kField, true, t); });
  add("gas_grid_gradient", [](Scene&, gdip::GdiplusGraphics& g, double) {
    g.fillRectangle(kField, ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
  });
  add("gas_grid_cloud_1", [](Scene&, gdip::GdiplusGraphics& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.32, 0.5, 1.54, 1.14, 0.4, 51);
  });
  add("gas_grid_cloud_2", [](Scene&, gdip::GdiplusGraphics& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.73, 0.56, 1.04, 0.74, 2.8, 40);
  });
  add("gas_grid_pulse",
      [](Scene&, gdip::GdiplusGraphics& g, double t) { ui::gas_grid::pulse(g, kField, t, true); });
  add("field_labels", [](Scene&, gdip::GdiplusGraphics& g, double) {
    Editor::string(g, L"L", {19, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"R", {599, 59, 30, 20}, 11, palette::Mist, true, true);
  });
}

// ---- Probes: single calls, and other ways to the same pixels -----------------------------

// One label of the field ("C", bold 11 units, centred) through the backend: the font
// family, font, format and brush are made and deleted within the call.
void probeTextNow(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  for (auto _ : state) Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
}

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

// A strand (25 points, 1.05 units wide, translucent) as the voice field draws it.
void probeStrand(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  ui::PointF points[25];
  for (int n = 0; n < 25; ++n) {
    const double u = n / 24.0;
    points[n] = {static_cast<float>(324 - 180 * u),
                 static_cast<float>(167.5 - 60 * u + std::sin(3.14159265358979 * u) * -30)};
  }
  const ui::Pen pen = ui::Pen::solid(0x9A40C0FF, 1.05f);
  for (auto _ : state) g.drawCurve(points, 25, 0.36f, pen);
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

// A one-unit square of the ground colour: what a drawing call costs before any pixels.
void probeTinyFill(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  gdip::GdiplusGraphics g = scene.graphics(kField);
  for (auto _ : state) Editor::rectangle(g, {100, 100, 1, 1}, palette::Ground);
}

// The ground and the field's gradient painted as now but clipped to the field's top row
// and left column only: the pixels whose coverage by the gradient may be partial.
void probeFieldEdges(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  const ui::RectF strips[2] = {{0, 51, 648, 1}, {0, 52, 1, 232}};
  for (auto _ : state) {
    for (const ui::RectF& strip : strips) {
      gdip::GdiplusGraphics g = scene.graphics(kField);
      g.clip(strip);
      Editor::rectangle(g, kField, palette::Ground);
      g.fillRectangle(kField, ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
    }
  }
}

// The same edge pixels painted with thin rectangles whose edges fall where the field's
// do (so each edge pixel is covered as much as now): the brush is worked out over the
// thin rectangle only.
void probeFieldEdgesThin(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  const ui::RectF strips[2] = {{0, 51, 648, 1}, {0, 52, 1, 232}};
  const ui::RectF thin[2] = {{0, 51, 648, 1.5f}, {0, 51, 1.5f, 233}};
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      gdip::GdiplusGraphics g = scene.graphics(kField);
      g.clip(strips[i]);
      Editor::rectangle(g, thin[i], palette::Ground);
      g.fillRectangle(thin[i], ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
    }
  }
}

// A thousand sines, as the glow strip of a transition takes them (about four a pixel).
void probeSines(benchmark::State& state) {
  double x = 0.1, sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      sum += std::sin(x);
      x += 0.37;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- The breakdown --------------------------------------------------------------------

// A graphics on `dc`, set up as the back buffer's is (anti-aliased shapes, anti-aliased
// grid-fitted text), scaled to the window and clipped.
gdip::GdiplusGraphics dcGraphics(HDC dc, float sx, float sy, ui::RectF clip) {
  Gdiplus::GpGraphics* raw = nullptr;
  if (flat::GdipCreateFromHDC(dc, &raw) != Gdiplus::Ok) return gdip::GdiplusGraphics(nullptr, fonts, false);
  flat::GdipSetSmoothingMode(raw, Gdiplus::SmoothingModeAntiAlias);
  flat::GdipSetTextRenderingHint(raw, Gdiplus::TextRenderingHintAntiAliasGridFit);
  gdip::GdiplusGraphics g(raw, fonts, true);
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

void breakdowns(int frames) {
  const auto ticks = [frames](const char* title, int width, int height, Look look, bool all) {
    Scene scene(width, height, look);
    if (!scene.ready()) return;
    Breakdown b;
    for (int i = 0; i < frames; ++i) {
      scene.tick();
      if (all) {
        scene.paintAll(&b);
      } else {
        scene.paint(&b);
      }
    }
    printBreakdown(title, b, true);
  };
  ticks("tick 648x424, lively: the field repainted", 648, 424, Look::Lively, false);
  ticks("tick 648x424, quiet: the field repainted", 648, 424, Look::Quiet, false);
  ticks("tick 1296x848, lively: the field repainted", 1296, 848, Look::Lively, false);
  ticks("frame 648x424, lively: the whole client area", 648, 424, Look::Lively, true);

  Scene scene(648, 424, Look::Quiet);
  if (!scene.ready()) return;
  Breakdown b;
  {
    gdip::GdiplusGraphics g = scene.graphics({0, 0, 648, 424});
    TimedGraphics timed(g, b);
    for (int i = 0; i < frames; ++i) {
      clockNow += kTimerMillis;
      const std::int64_t t0 = counter();
      ui::bifrost::faceColour(timed, kCell, halfway(clockNow));
      b.painted += secondsSince(t0);
      ++b.frames;
    }
  }
  printBreakdown("bifrost cell 147x51 at 648x424, progress 0.5 (arithmetic = edge and glow strip)", b, false);

  dcExperiment(frames);

  printTimingCost();
}

void registerAll() {
  using benchmark::kMillisecond;
  struct Size {
    int w, h;
    const char* name;
  };
  const Size sizes[2] = {{648, 424, "648x424"}, {1296, 848, "1296x848"}};
  for (const Size& s : sizes) {
    for (Look look : {Look::Quiet, Look::Lively}) {
      const std::string suffix = std::string("/") + s.name + (look == Look::Quiet ? "/quiet" : "/lively");
      benchmark::RegisterBenchmark(("frame" + suffix).c_str(), frame, s.w, s.h, look)->Unit(kMillisecond);
    }
  }
  for (const Size& s : sizes) {
    for (Look look : {Look::Quiet, Look::Lively}) {
      const std::string suffix = std::string("/") + s.name + (look == Look::Quiet ? "/quiet" : "/lively");
      benchmark::RegisterBenchmark(("tick" + suffix).c_str(), tick, s.w, s.h, look)->Unit(kMillisecond);
    }
  }
  benchmark::RegisterBenchmark("bifrost/cell_147x51/648x424", bifrostCell, 1)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("bifrost/cell_147x51/1296x848", bifrostCell, 2)->Unit(kMillisecond);
  registerParts(1);
  benchmark::RegisterBenchmark("probe/text_label_now", probeTextNow)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/text_label_objects_kept", probeTextKept)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/text_label_objects_only", probeTextObjects)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/cloud_1_brush_only", probeCloudBrush)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/cloud_1_fill_field", probeCloudFill, false)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/cloud_1_fill_quarter", probeCloudFill, true)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/strand_curve", probeStrand)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/present_field_bitblt_dib", probePresentBitBlt)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/restore_field_layer", probeRestoreLayer)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/sines_1000", probeSines)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/tiny_fill", probeTinyFill)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/field_edges_ground_gradient", probeFieldEdges)->Unit(kMillisecond);
  benchmark::RegisterBenchmark("probe/field_edges_thin_rectangles", probeFieldEdgesThin)->Unit(kMillisecond);
}

}  // namespace

int main(int argc, char** argv) {
  int frames = 100;
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    if (std::strncmp(argv[i], "--breakdown_frames=", 19) == 0) {
      frames = std::max(0, std::atoi(argv[i] + 19));
    } else {
      args.push_back(argv[i]);
    }
  }
  int count = static_cast<int>(args.size());
  args.push_back(nullptr);

  int status = 0;
  std::uintptr_t token = 0;
  if (!gdip::startup(token)) {
    std::fprintf(stderr, "paint_bench: GDI+ did not start\n");
    return 1;
  }
  {
    gdip::Fonts readoutFonts;
    namespace art = vantel::ui::artwork;
    if (!readoutFonts.loadReadout(art::vestranReadout, art::vestranReadoutSize, L"VESTRAN Readout"))
      std::fprintf(stderr, "paint_bench: the readout font did not load (GDI+ status %d)\n",
                   readoutFonts.lastStatus);
    const std::unique_ptr<gdip::Picture> picture = gdip::Picture::fromPng(art::logoPng, art::logoPngSize);
    fonts = &readoutFonts;
    logo = picture.get();

    registerAll();
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
      status = 2;
    } else {
      benchmark::RunSpecifiedBenchmarks();
      if (frames > 0) breakdowns(frames);
      std::fflush(stdout);
    }
    benchmark::Shutdown();
    fonts = nullptr;
    logo = nullptr;
  }
  gdip::shutdown(token);
  return status;
}
