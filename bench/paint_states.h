// What the paint benchmarks share, whatever backend they paint through: an editor in a
// window that only remembers what it was asked to repaint, a clock that moves only when
// told, the two looks the editor is painted in, and a graphics that times every call
// for the breakdown printed after the benchmarks.
//
// Each backend's benchmark puts its back buffer, its "window" and its way of painting
// and presenting around a StillEditor; the states and what is measured stay the same,
// so the figures of the backends can be set side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>

#include "controller/controller.h"
#include "drawkit/bifrost.h"
#include "drawkit/graphics.h"
#include "editor/editor.h"
#include "module/objects.h"

namespace mirravox::paint_states {

// ---- Clock and places -----------------------------------------------------------------

constexpr std::uint64_t kStart = 7'123'456;  // where every scene's clock starts
constexpr std::uint64_t kTimerMillis = 20;   // the editor's timer period with animations on
inline std::uint64_t clockNow = kStart;
inline std::uint64_t benchClock() noexcept { return clockNow; }

// The field region an animation tick repaints, in design units.
constexpr vantel::ui::RectF kField{0, 51, 648, 233};
// The first cell of the voice editor.
constexpr vantel::ui::RectF kCell{56, 182, 147, 51};

// A rectangle of window pixels, right and bottom excluded.
struct PixelRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  bool operator==(const PixelRect&) const = default;
};

// ---- A window without a window --------------------------------------------------------

// Remembers what the editor asked to repaint.
class StillWindow final : public EditorWindow {
 public:
  void invalidate() noexcept override { whole = true; }
  bool capture() noexcept override { return true; }
  bool hasCapture() const noexcept override { return true; }
  void releaseCapture() noexcept override {}
  void takeFocus() noexcept override {}
  bool hasFocus() const noexcept override { return false; }
  void invalidatePixels(int left, int top, int right, int bottom) noexcept override {
    dirty = {left, top, right, bottom};
    hasDirty = true;
  }
  void clientSize(int& w, int& h) const noexcept override {
    w = width;
    h = height;
  }
  bool trackLeave() noexcept override { return true; }
  bool resize(int, int) noexcept override { return true; }
  void releaseTransportKey() noexcept override {}
  FileChoice chooseFile(bool, const std::filesystem::path&, std::filesystem::path&) noexcept override {
    return FileChoice::Cancelled;
  }
  void close() noexcept override {}

  void forget() noexcept {
    whole = hasDirty = false;
    dirty = {};
  }

  int width = Editor::kWidth, height = Editor::kHeight;
  bool whole = false, hasDirty = false;
  PixelRect dirty{};
};

// The window to open is handed over as the "parent".
inline EditorWindow* openStill(Editor& editor, void* parent) noexcept {
  auto* window = static_cast<StillWindow*>(parent);
  editor.windowCreated(window);
  return window;
}
inline void releaseNothing(Editor&) noexcept {}
inline const EditorPlatform stillPlatform{"still", openStill, releaseNothing};

// ---- The editor and its looks ---------------------------------------------------------

enum class Look { Quiet, Lively };

// The meter level (linear) that shows as brightness f in the voice field.
inline float meterFor(double f) noexcept {
  return static_cast<float>(std::pow(10.0, (60.0 * f - 56.0) / 20.0));
}

// An editor in a still window of `width` x `height` pixels, its clock back at kStart.
// Quiet: the parameters as a new instance has them and no sound. Lively: four voices at
// different pans and levels with a singer in front of them (steady meters with a short
// dip every 420 ms, so the onsets flash).
class StillEditor {
 public:
  StillEditor(int width, int height, Look look, const vantel::ui::Image* logo) noexcept : look(look) {
    clockNow = kStart;
    window.width = width;
    window.height = height;
    controller = static_cast<Controller*>(static_cast<Steinberg::Vst::IEditController*>(newController()));
    if (!controller) return;
    editor = new Editor(*controller, stillPlatform);
    editor->clock = benchClock;
    editor->attached(&window, "still");
    editor->logo = logo;
    editor->width = width;
    editor->height = height;
    if (look == Look::Lively) {
      ParamValues& v = controller->values;
      v[Voice1Pan] = 0.18;
      v[Voice2Pan] = 0.84;
      v[Voice3Pan] = 0.36;
      v[Voice4Pan] = 0.66;
      v[Voice1Level] = 0.78;
      v[Voice2Level] = 0.7;
      v[Voice3Level] = 0.45;
      v[Voice4Level] = 0.4;
      for (int i = 0; i < 4; ++i) v[Voice1Enabled + i] = 1.0;
    }
  }
  StillEditor(const StillEditor&) = delete;
  StillEditor& operator=(const StillEditor&) = delete;
  ~StillEditor() {
    if (editor) editor->release();
    if (controller) controller->release();
  }

  bool hasEditor() const noexcept { return editor != nullptr; }
  int width() const noexcept { return window.width; }
  int height() const noexcept { return window.height; }

  // One timer period later: the meters arrive and the editor's timer runs.
  void tick() noexcept {
    clockNow += kTimerMillis;
    if (look == Look::Lively) {
      static constexpr double steady[4] = {0.82, 0.74, 0.55, 0.6};
      for (int v = 0; v < 4; ++v) {
        const bool dip = (clockNow + 105 * static_cast<std::uint64_t>(v)) % 420 < 60;
        controller->voiceLevels[v] = meterFor(steady[v] - (dip ? 0.2 : 0.0));
      }
      controller->levelsTime = clockNow;
    }
    window.forget();
    editor->tickEditor(true);
  }

  // The whole client area.
  PixelRect all() const noexcept { return {0, 0, window.width, window.height}; }
  // What the last tick asked to repaint (everything when it asked for the whole window).
  PixelRect asked() const noexcept { return !window.whole && window.hasDirty ? window.dirty : all(); }
  // The pixels the timer invalidates for the field region.
  PixelRect fieldPixels() const noexcept {
    PixelRect r;
    Editor::regionPixels({kField.x, kField.y, kField.w, kField.h}, window.width, window.height, r.left, r.top,
                         r.right, r.bottom);
    return r;
  }
  // Whether the last tick asked for exactly the field region and nothing else.
  bool fieldOnly() const noexcept {
    return !window.whole && window.hasDirty && window.dirty == fieldPixels();
  }

  // `area` in design units, for a graphics scaled to the window.
  vantel::ui::RectF designClip(const PixelRect& area) const noexcept {
    const float sx = static_cast<float>(window.width) / Editor::kWidth,
                sy = static_cast<float>(window.height) / Editor::kHeight;
    return {area.left / sx, area.top / sy, (area.right - area.left) / sx, (area.bottom - area.top) / sy};
  }

  Controller* controller = nullptr;
  Editor* editor = nullptr;

 private:
  Look look;
  StillWindow window;
};

// One cell's transition half-way through, its glow moving with the clock.
inline vantel::ui::bifrost::Transition halfway(std::uint64_t at) noexcept {
  vantel::ui::bifrost::Transition tr;
  tr.progress = 0.5f;
  tr.amount = 0.5f;
  tr.on = true;
  tr.start = kStart - 200;
  tr.phase = 0.13 * animationClock(at, true);
  return tr;
}

// The clouds' angle as the gas grid works it out.
inline double cloudAngle(double t) noexcept { return 2 * 3.14159265358979323846 * std::fmod(t, 12.0) / 12.0; }

// ---- Timing every drawing call --------------------------------------------------------

using TimingClock = std::chrono::steady_clock;
constexpr double kSecondsPerCount =
    static_cast<double>(TimingClock::period::num) / static_cast<double>(TimingClock::period::den);
inline std::int64_t counter() noexcept { return TimingClock::now().time_since_epoch().count(); }
inline double secondsSince(std::int64_t t0) noexcept {
  return static_cast<double>(counter() - t0) * kSecondsPerCount;
}

enum Kind : int {
  kSaveRestore,
  kClip,
  kScale,
  kFillRectSolid,
  kFillRectLinear,
  kFillEllipseSolid,
  kFillEllipseLinear,
  kFillEllipseRadial,
  kFillPathSolid,
  kFillPathLinear,
  kLineSolid,
  kLineLinear,
  kRectangle,
  kEllipse,
  kArc,
  kPath,
  kCurveSolid,
  kCurveLinear,
  kPixels,
  kLayered,
  kImage,
  kTextSystem,
  kTextReadout,
  kKinds
};

constexpr std::array<const char*, kKinds> kKindNames{
    "save/restore",
    "clip",
    "scale",
    "fillRectangle solid",
    "fillRectangle linear",
    "fillEllipse solid",
    "fillEllipse linear",
    "fillEllipse radial",
    "fillPath solid",
    "fillPath linear",
    "drawLine solid",
    "drawLine linear",
    "drawRectangle",
    "drawEllipse",
    "drawArc",
    "drawPath",
    "drawCurve solid",
    "drawCurve linear",
    "drawPixels",
    "fillLayered",
    "drawImage",
    "drawText system",
    "drawText readout",
};

struct Breakdown {
  std::array<double, kKinds> seconds{};
  std::array<long, kKinds> calls{};
  double setup = 0;    // making, scaling and clipping the back buffer's graphics
  double painted = 0;  // the painter, from first to last call
  double present = 0;  // the copy to the window
  long frames = 0;
};

inline Kind fillKind(const vantel::ui::Brush& b, Kind solid, Kind linear, Kind radial) noexcept {
  using vantel::ui::Brush;
  return b.kind == Brush::Kind::Solid ? solid : b.kind == Brush::Kind::Linear ? linear : radial;
}

// Forwards every call to `inner` and adds the time it took to `into`.
class TimedGraphics final : public vantel::ui::Graphics {
 public:
  TimedGraphics(vantel::ui::Graphics& inner, Breakdown& into) noexcept : inner(inner), into(into) {}

  unsigned save() noexcept override {
    const std::int64_t t0 = counter();
    const unsigned s = inner.save();
    done(kSaveRestore, t0);
    return s;
  }
  void restore(unsigned state) noexcept override {
    const std::int64_t t0 = counter();
    inner.restore(state);
    done(kSaveRestore, t0);
  }
  void clip(vantel::ui::RectF r) noexcept override {
    const std::int64_t t0 = counter();
    inner.clip(r);
    done(kClip, t0);
  }
  void clip(const vantel::ui::Path& path) noexcept override {
    const std::int64_t t0 = counter();
    inner.clip(path);
    done(kClip, t0);
  }
  void scale(float sx, float sy) noexcept override {
    const std::int64_t t0 = counter();
    inner.scale(sx, sy);
    done(kScale, t0);
  }
  void fillRectangle(vantel::ui::RectF r, const vantel::ui::Brush& brush) noexcept override {
    const std::int64_t t0 = counter();
    inner.fillRectangle(r, brush);
    done(fillKind(brush, kFillRectSolid, kFillRectLinear, kFillRectLinear), t0);
  }
  void fillEllipse(vantel::ui::RectF r, const vantel::ui::Brush& brush) noexcept override {
    const std::int64_t t0 = counter();
    inner.fillEllipse(r, brush);
    done(fillKind(brush, kFillEllipseSolid, kFillEllipseLinear, kFillEllipseRadial), t0);
  }
  void fillPath(const vantel::ui::Path& path, const vantel::ui::Brush& brush) noexcept override {
    const std::int64_t t0 = counter();
    inner.fillPath(path, brush);
    done(fillKind(brush, kFillPathSolid, kFillPathLinear, kFillPathLinear), t0);
  }
  void drawLine(vantel::ui::PointF a, vantel::ui::PointF b, const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawLine(a, b, pen);
    done(fillKind(pen.brush, kLineSolid, kLineLinear, kLineLinear), t0);
  }
  void drawRectangle(vantel::ui::RectF r, const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawRectangle(r, pen);
    done(kRectangle, t0);
  }
  void drawEllipse(vantel::ui::RectF r, const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawEllipse(r, pen);
    done(kEllipse, t0);
  }
  void drawArc(vantel::ui::RectF box, float start, float sweep,
               const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawArc(box, start, sweep, pen);
    done(kArc, t0);
  }
  void drawPath(const vantel::ui::Path& path, const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawPath(path, pen);
    done(kPath, t0);
  }
  void drawCurve(const vantel::ui::PointF* points, int count, float tension,
                 const vantel::ui::Pen& pen) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawCurve(points, count, tension, pen);
    done(fillKind(pen.brush, kCurveSolid, kCurveLinear, kCurveLinear), t0);
  }
  void drawPixels(const std::uint32_t* pixels, int width, int height, vantel::ui::RectF target,
                  vantel::ui::RectF source) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawPixels(pixels, width, height, target, source);
    done(kPixels, t0);
  }
  void fillLayered(vantel::ui::RectF r, const vantel::ui::Brush& ground, const std::uint32_t* pixels,
                   int width, int height, vantel::ui::RectF source) noexcept override {
    const std::int64_t t0 = counter();
    inner.fillLayered(r, ground, pixels, width, height, source);
    done(kLayered, t0);
  }
  void drawImage(const vantel::ui::Image& image, vantel::ui::RectF target) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawImage(image, target);
    done(kImage, t0);
  }
  void drawText(const wchar_t* text, vantel::ui::RectF box, const vantel::ui::TextStyle& style,
                vantel::ui::Argb colour) noexcept override {
    const std::int64_t t0 = counter();
    inner.drawText(text, box, style, colour);
    done(style.face == vantel::ui::TextStyle::Face::Readout ? kTextReadout : kTextSystem, t0);
  }
  bool hasReadout() const noexcept override { return inner.hasReadout(); }

 private:
  void done(Kind kind, std::int64_t t0) noexcept {
    into.seconds[kind] += secondsSince(t0);
    ++into.calls[kind];
  }

  vantel::ui::Graphics& inner;
  Breakdown& into;
};

// Prints the time per frame of each kind of call, the largest first. `whole`: the
// breakdown covers whole paints (graphics setup and presenting included).
inline void printBreakdown(const char* title, const Breakdown& b, bool whole) {
  const double n = static_cast<double>(std::max(1L, b.frames));
  const double ms = 1000.0 / n;
  double calls = 0;
  for (double s : b.seconds) calls += s;
  const double total = b.setup + b.painted + b.present;
  std::printf("\n%s (%ld frames)\n", title, b.frames);
  std::printf("  %-28s %9s %8s %7s\n", "", "ms/frame", "calls", "share");
  const auto line = [&](const char* name, double seconds, double count) {
    std::printf("  %-28s %9.3f %8.1f %6.1f%%\n", name, seconds * ms, count / n, 100.0 * seconds / total);
  };
  if (whole) line("graphics setup", b.setup, n);
  std::array<int, kKinds> order{};
  for (int i = 0; i < kKinds; ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](int x, int y) { return b.seconds[x] > b.seconds[y]; });
  for (int i : order)
    if (b.calls[i] > 0) line(kKindNames[i], b.seconds[i], static_cast<double>(b.calls[i]));
  line("painters' own arithmetic", b.painted - calls, 0);
  if (whole) line("present to the window", b.present, n);
  std::printf("  %-28s %9.3f\n", "total", total * ms);
}

// What timing a call costs by itself (two counter reads), printed after the breakdowns.
inline void printTimingCost() {
  const int reads = 100000;
  const std::int64_t t0 = counter();
  std::int64_t sink = 0;
  for (int i = 0; i < reads; ++i) sink += counter();
  benchmark::DoNotOptimize(sink);
  std::printf("\n(each timed call carries about %.2f us of timing)\n", 2e6 * secondsSince(t0) / reads);
}

}  // namespace mirravox::paint_states
