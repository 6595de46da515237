// The paint benchmarks' cases, whatever backend they paint through: the scene (a still
// editor with its back buffer and its window), the frames, ticks, transition and parts
// of the tick, the probes that only go through the drawing interface, the breakdown by
// kind of call, and the order and names of them all. Each backend's benchmark program
// describes its backend and brings the probes that talk to the backend directly:
//
//   // The window's stand-in: Window(width, height), ready(), and present(surface, area),
//   // which copies the back buffer's area to it.
//   class MyWindow { ... };
//   using MyBackend = Backend<MySurface, MyFonts, MyWindow>;
//   int main(int argc, char** argv) {
//     ...  // the readout font and the logo
//     return run<MyBackend>(argc, argv, fonts, logo, {probeTextKept, ...});  // its own probes
//   }
//
// The benchmarks keep the same names on every backend, so that the figures can be set
// side by side.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "drawkit/bifrost.h"
#include "drawkit/gas_grid.h"
#include "drawkit/graphics.h"
#include "drawkit/inks.h"
#include "editor/editor.h"
#include "paint_states.h"

namespace mirravox::paint_cases {

using namespace mirravox::paint_states;

// ---- Backends and scenes --------------------------------------------------------------

// A backend as the cases see it: its back buffer (ensure(w, h), width(), graphics(fonts)),
// the graphics that draws on it, the kind of its readout font, and the window's stand-in
// (ready(), prepare(graphics) before each paint, present(surface, area)).
template <class SurfaceType, class FontsType, class WindowType>
struct Backend {
  using Surface = SurfaceType;
  using Graphics = decltype(std::declval<SurfaceType&>().graphics());
  using Fonts = FontsType;
  using Window = WindowType;
};

// What every scene paints with, set by run(): the readout font (of the backend's kind)
// and the logo.
template <class Fonts>
inline const Fonts* readoutFonts = nullptr;
inline const vantel::ui::Image* logo = nullptr;

// The still editor with its back buffer and the window's stand-in.
template <class Backend>
class Scene : public StillEditor {
 public:
  using Graphics = typename Backend::Graphics;

  Scene(int width, int height, Look look) noexcept
      : StillEditor(width, height, look, logo), window(width, height) {
    if (!hasEditor()) return;
    surface.ensure(width, height);
    // The first tick repaints everything; from the second on an animation tick repaints the field.
    tick();
    paint(nullptr);
    tick();
  }

  bool ready() const noexcept { return hasEditor() && surface.width() > 0 && window.ready(); }

  // Paints what the last tick asked for (everything when it asked for the whole window)
  // and copies it to the window, as the window's paint handling does. With `into`, every
  // call is timed.
  void paint(Breakdown* into) noexcept { paintArea(asked(), into); }
  void paintAll(Breakdown* into) noexcept { paintArea(all(), into); }

  Graphics graphics(vantel::ui::RectF clip) noexcept {
    Graphics g = surface.graphics(readoutFonts<typename Backend::Fonts>);
    window.prepare(g);  // what the window brings to its paints (caches it keeps)
    g.scale(static_cast<float>(width()) / Editor::kWidth, static_cast<float>(height()) / Editor::kHeight);
    g.clip(clip);
    return g;
  }
  void present(const PixelRect& area) noexcept { window.present(surface, area); }

  typename Backend::Surface surface;
  typename Backend::Window window;

 private:
  void paintArea(const PixelRect& area, Breakdown* into) noexcept {
    const vantel::ui::RectF clip = designClip(area);
    const std::int64_t t0 = counter();
    {
      Graphics g = graphics(clip);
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
};

template <class Backend>
bool ready(benchmark::State& state, const Scene<Backend>& scene) {
  if (!scene.ready()) {
    state.SkipWithError("no editor, back buffer or window");
    return false;
  }
  return true;
}

// ---- Frames and ticks ---------------------------------------------------------------

template <class Backend>
void frame(benchmark::State& state, int width, int height, Look look) {
  Scene<Backend> scene(width, height, look);
  if (!ready(state, scene)) return;
  for (auto _ : state) {
    scene.tick();
    scene.paintAll(nullptr);
  }
}

template <class Backend>
void tick(benchmark::State& state, int width, int height, Look look) {
  Scene<Backend> scene(width, height, look);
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

template <class Backend>
void bifrostCell(benchmark::State& state, int scale) {
  Scene<Backend> scene(648 * scale, 424 * scale, Look::Quiet);
  if (!ready(state, scene)) return;
  auto g = scene.graphics({0, 0, 648, 424});
  for (auto _ : state) {
    clockNow += kTimerMillis;
    vantel::ui::bifrost::faceColour(g, kCell, halfway(clockNow));
  }
}

// ---- Parts of the tick --------------------------------------------------------------

// Runs `part` on a graphics made once, scaled and clipped to the field, as a tick's
// paint has it, with the lively voices.
template <class Backend, class Part>
void part(benchmark::State& state, int scale, Part&& paintPart) {
  Scene<Backend> scene(648 * scale, 424 * scale, Look::Lively);
  if (!ready(state, scene)) return;
  auto g = scene.graphics(kField);
  for (auto _ : state) {
    scene.tick();
    paintPart(scene, g, animationClock(clockNow, true));
  }
}

template <class Backend>
void registerParts(int scale) {
  namespace ui = vantel::ui;
  using S = Scene<Backend>;
  using G = typename Backend::Graphics;
  const std::string at = scale == 1 ? "/648x424" : "/1296x848";
  const auto add = [&](const char* name, auto&& paintPart) {
    benchmark::RegisterBenchmark(("part/" + std::string(name) + at).c_str(), [scale, paintPart](
                                                                                 benchmark::State& s) {
      part<Backend>(s, scale, paintPart);
    })->Unit(benchmark::kMillisecond);
  };
  add("graphics_setup", [](S& scene, G&, double) {
    G g = scene.graphics(kField);
    benchmark::DoNotOptimize(g.native());
  });
  add("present_field", [](S& scene, G&, double) { scene.present(scene.fieldPixels()); });
  add("ground_fill", [](S&, G& g, double) { Editor::rectangle(g, kField, palette::Ground); });
  add("voice_field_whole", [](S& scene, G& g, double t) {
    scene.editor->graph(g, t, diadex::bifrost_control::ease(scene.editor->panelFraction(clockNow)), clockNow);
  });
  add("gas_grid_paint", [](S&, G& g, double t) { ui::gas_grid::paint(g, kField, true, t); });
  add("gas_grid_gradient", [](S&, G& g, double) {
    g.fillRectangle(kField, ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
  });
  add("gas_grid_cloud_1", [](S&, G& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.32, 0.5, 1.54, 1.14, 0.4, 51);
  });
  add("gas_grid_cloud_2", [](S&, G& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.73, 0.56, 1.04, 0.74, 2.8, 40);
  });
  add("gas_grid_pulse", [](S&, G& g, double t) { ui::gas_grid::pulse(g, kField, t, true); });
  add("field_labels", [](S&, G& g, double) {
    Editor::string(g, L"L", {19, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"R", {599, 59, 30, 20}, 11, palette::Mist, true, true);
  });
}

// ---- Probes through the drawing interface ---------------------------------------------

// One label of the field ("C", bold 11 units, centred) through the backend, with all the
// backend makes for it within the call.
template <class Backend>
void probeTextNow(benchmark::State& state) {
  Scene<Backend> scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  auto g = scene.graphics(kField);
  for (auto _ : state) Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
}

// A strand (25 points, 1.05 units wide, translucent) as the voice field draws it.
template <class Backend>
void probeStrand(benchmark::State& state) {
  Scene<Backend> scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  auto g = scene.graphics(kField);
  vantel::ui::PointF points[25];
  for (int n = 0; n < 25; ++n) {
    const double u = n / 24.0;
    points[n] = {static_cast<float>(324 - 180 * u),
                 static_cast<float>(167.5 - 60 * u + std::sin(3.14159265358979 * u) * -30)};
  }
  const vantel::ui::Pen pen = vantel::ui::Pen::solid(0x9A40C0FF, 1.05f);
  for (auto _ : state) g.drawCurve(points, 25, 0.36f, pen);
}

// A one-unit square of the ground colour: what a drawing call costs before any pixels.
template <class Backend>
void probeTinyFill(benchmark::State& state) {
  Scene<Backend> scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  auto g = scene.graphics(kField);
  for (auto _ : state) Editor::rectangle(g, {100, 100, 1, 1}, palette::Ground);
}

// The field's top row and left column: the pixels whose coverage by the gradient may be
// partial. `thin`: painted with thin rectangles whose edges fall where the field's do (so
// each edge pixel is covered as much as now; the brush is worked out over the thin
// rectangle only); else the ground and the field's gradient painted as now but clipped
// to them.
template <class Backend>
void probeFieldEdges(benchmark::State& state, bool thin) {
  Scene<Backend> scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  const vantel::ui::RectF strips[2] = {{0, 51, 648, 1}, {0, 52, 1, 232}};
  const vantel::ui::RectF thinOnes[2] = {{0, 51, 648, 1.5f}, {0, 51, 1.5f, 233}};
  for (auto _ : state) {
    for (int i = 0; i < 2; ++i) {
      const vantel::ui::RectF& area = thin ? thinOnes[i] : kField;
      auto g = scene.graphics(kField);
      g.clip(strips[i]);
      Editor::rectangle(g, area, palette::Ground);
      g.fillRectangle(area, vantel::ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
    }
  }
}

// A thousand sines, as the glow strip of a transition takes them (about four a pixel).
inline void probeSines(benchmark::State& state) {
  double x = 0.1, sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < 1000; ++i) {
      sum += std::sin(x);
      x += 0.37;
    }
    benchmark::DoNotOptimize(sum);
  }
}

// ---- The backend's own probes ----------------------------------------------------------

// The probes a backend brings of its own (they talk to the backend directly), registered
// among the shared ones, and what it prints after the breakdowns.
struct OwnProbes {
  void (*textKept)(benchmark::State&);                 // probe/text_label_objects_kept
  void (*textObjects)(benchmark::State&);              // probe/text_label_objects_only
  void (*cloudBrush)(benchmark::State&);               // probe/cloud_1_brush_only
  void (*cloudFill)(benchmark::State&, bool quarter);  // probe/cloud_1_fill_field, _quarter
  void (*presentCopy)(benchmark::State&);              // probe/present_field_bitblt_dib
  void (*restoreLayer)(benchmark::State&);             // probe/restore_field_layer
  void (*afterBreakdowns)(int frames) = nullptr;       // before the cost of timing
};

// ---- The breakdown --------------------------------------------------------------------

template <class Backend>
void breakdowns(int frames, const OwnProbes& own) {
  const auto ticks = [frames](const char* title, int width, int height, Look look, bool all) {
    Scene<Backend> scene(width, height, look);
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

  Scene<Backend> scene(648, 424, Look::Quiet);
  if (!scene.ready()) return;
  Breakdown b;
  {
    auto g = scene.graphics({0, 0, 648, 424});
    TimedGraphics timed(g, b);
    for (int i = 0; i < frames; ++i) {
      clockNow += kTimerMillis;
      const std::int64_t t0 = counter();
      vantel::ui::bifrost::faceColour(timed, kCell, halfway(clockNow));
      b.painted += secondsSince(t0);
      ++b.frames;
    }
  }
  printBreakdown("bifrost cell 147x51 at 648x424, progress 0.5 (arithmetic = edge and glow strip)", b, false);
  if (own.afterBreakdowns) own.afterBreakdowns(frames);
  printTimingCost();
}

// ---- Registering and running ------------------------------------------------------------

template <class Backend>
void registerAll(const OwnProbes& own) {
  using benchmark::kMillisecond;
  using benchmark::RegisterBenchmark;
  struct Size {
    int w, h;
    const char* name;
  };
  const Size sizes[2] = {{648, 424, "648x424"}, {1296, 848, "1296x848"}};
  struct Whole {
    const char* kind;
    void (*paint)(benchmark::State&, int, int, Look);
  };
  for (const Whole& whole : {Whole{"frame", frame<Backend>}, Whole{"tick", tick<Backend>}}) {
    for (const Size& s : sizes) {
      for (Look look : {Look::Quiet, Look::Lively}) {
        const std::string suffix = std::string("/") + s.name + (look == Look::Quiet ? "/quiet" : "/lively");
        RegisterBenchmark((whole.kind + suffix).c_str(), whole.paint, s.w, s.h, look)->Unit(kMillisecond);
      }
    }
  }
  RegisterBenchmark("bifrost/cell_147x51/648x424", bifrostCell<Backend>, 1)->Unit(kMillisecond);
  RegisterBenchmark("bifrost/cell_147x51/1296x848", bifrostCell<Backend>, 2)->Unit(kMillisecond);
  registerParts<Backend>(1);
  RegisterBenchmark("probe/text_label_now", probeTextNow<Backend>)->Unit(kMillisecond);
  RegisterBenchmark("probe/text_label_objects_kept", own.textKept)->Unit(kMillisecond);
  RegisterBenchmark("probe/text_label_objects_only", own.textObjects)->Unit(kMillisecond);
  RegisterBenchmark("probe/cloud_1_brush_only", own.cloudBrush)->Unit(kMillisecond);
  RegisterBenchmark("probe/cloud_1_fill_field", own.cloudFill, false)->Unit(kMillisecond);
  RegisterBenchmark("probe/cloud_1_fill_quarter", own.cloudFill, true)->Unit(kMillisecond);
  RegisterBenchmark("probe/strand_curve", probeStrand<Backend>)->Unit(kMillisecond);
  RegisterBenchmark("probe/present_field_bitblt_dib", own.presentCopy)->Unit(kMillisecond);
  RegisterBenchmark("probe/restore_field_layer", own.restoreLayer)->Unit(kMillisecond);
  RegisterBenchmark("probe/sines_1000", probeSines)->Unit(kMillisecond);
  RegisterBenchmark("probe/tiny_fill", probeTinyFill<Backend>)->Unit(kMillisecond);
  RegisterBenchmark("probe/field_edges_ground_gradient", probeFieldEdges<Backend>, false)->Unit(kMillisecond);
  RegisterBenchmark("probe/field_edges_thin_rectangles", probeFieldEdges<Backend>, true)->Unit(kMillisecond);
}

// Registers and runs the benchmarks with the backend's own probes, painting with `fonts`
// and `picture` (the logo; null when it did not decode), then prints the breakdowns.
// Takes --breakdown_frames=N (N frames, 100 unless given; 0: no breakdown) and Google
// Benchmark's own flags. Returns the program's exit status.
template <class Backend>
int run(int argc, char** argv, const typename Backend::Fonts& fonts, const vantel::ui::Image* picture,
        const OwnProbes& own) {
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
  readoutFonts<typename Backend::Fonts> = &fonts;
  logo = picture;
  registerAll<Backend>(own);
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
    status = 2;
  } else {
    benchmark::RunSpecifiedBenchmarks();
    if (frames > 0) breakdowns<Backend>(frames, own);
    std::fflush(stdout);
  }
  benchmark::Shutdown();
  readoutFonts<typename Backend::Fonts> = nullptr;
  logo = nullptr;
  return status;
}

}  // namespace mirravox::paint_cases
