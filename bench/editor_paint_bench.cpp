// editor_paint_bench: what the editor's painting costs with the Cairo backend.
//
// The same benchmarks, by the same names, as the GDI+ one (bench/windows/paint_bench.cpp,
// run under Wine), so that the two can be set side by side. Paints are made as the
// editor's X11 window makes them: a graphics on the back buffer (an ARGB32 image
// surface) is made for each paint, scaled to the window and clipped to the dirty
// rectangle, the frame is painted through the window's shape cache, and the dirty part's
// rows are copied out as the window copies them into its shared memory segment (a second
// image surface stands in for the segment): what the X server does with the copy is not
// measured (editor_idle_bench measures that).
// Before every iteration the clock moves on by one timer period and the editor's timer
// tick runs (meters arrive, the voice visuals follow), so every animation moves as it
// does on screen.
//
//   frame/...   the whole client area, as after opening or resizing
//   tick/...    the voice field, the region an animation tick repaints
//   bifrost/... one cell's transition frame (a 147 x 51 cell half-way through)
//   part/...    pieces of the tick's paint on a graphics made once, clipped to the field
//   probe/...   single calls of the tick, and other ways to the same pixels (font
//               objects kept, a layer put back, presenting as a plain copy, thin edge
//               fills)
//
// After the benchmarks a breakdown is printed: the same paints through a graphics that
// times each call, summed by kind of call. Time not spent in calls is the painters' own
// arithmetic (strand points, the glow strip of a transition).
//
//   editor_paint_bench [--breakdown_frames=N] [benchmark flags]   (N frames, 100 unless given; 0: none)
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "drawkit/bifrost.h"
#include "drawkit/cairo_graphics.h"
#include "drawkit/gas_grid.h"
#include "drawkit/inks.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "paint_states.h"

using namespace mirravox;
using namespace mirravox::paint_states;
namespace ui = vantel::ui;
namespace cr = vantel::ui::cairo;
namespace ink = diadex::bifrost_control;

namespace {

// ---- Fonts and logo -------------------------------------------------------------------

const cr::Fonts* fonts = nullptr;
const cr::Picture* logo = nullptr;

// ---- Image surfaces -------------------------------------------------------------------

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const noexcept { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// An ARGB32 image surface, or null.
SurfacePtr imageSurface(int width, int height) noexcept {
  SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height));
  if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) s.reset();
  return s;
}

// Copies the rows [top, bottom) of `from` into `to` (same size) as plain memory.
void copyRows(cairo_surface_t* from, cairo_surface_t* to, int top, int bottom) noexcept {
  cairo_surface_flush(from);
  cairo_surface_flush(to);
  const int stride = cairo_image_surface_get_stride(from);
  std::memcpy(cairo_image_surface_get_data(to) + std::size_t(top) * std::size_t(stride),
              cairo_image_surface_get_data(from) + std::size_t(top) * std::size_t(stride),
              std::size_t(bottom - top) * std::size_t(stride));
  cairo_surface_mark_dirty_rectangle(to, 0, top, cairo_image_surface_get_width(to), bottom - top);
}

// ---- Scenes -------------------------------------------------------------------------

// The still editor with its back buffer and the window's surface.
class Scene : public StillEditor {
 public:
  Scene(int width, int height, Look look) noexcept
      : StillEditor(width, height, look, logo), window(imageSurface(width, height)) {
    if (!hasEditor()) return;
    surface.ensure(width, height);
    // The first tick repaints everything; from the second on an animation tick repaints the field.
    tick();
    paint(nullptr);
    tick();
  }

  bool ready() const noexcept { return hasEditor() && surface.width() > 0 && window; }

  // Paints what the last tick asked for (everything when it asked for the whole window)
  // and copies it to the window, like the window's expose handling. With `into`, every
  // call is timed.
  void paint(Breakdown* into) noexcept { paintArea(asked(), into); }
  void paintAll(Breakdown* into) noexcept { paintArea(all(), into); }

  cr::CairoGraphics graphics(ui::RectF clip) noexcept {
    cr::CairoGraphics g = surface.graphics(fonts);
    g.keepShapes(&shapes);
    g.scale(static_cast<float>(width()) / Editor::kWidth, static_cast<float>(height()) / Editor::kHeight);
    g.clip(clip);
    return g;
  }
  // The back buffer's `area` copied as the X11 window copies it into its shared memory
  // segment: the rectangle's rows, packed.
  void present(const PixelRect& area) noexcept {
    cairo_surface_flush(surface.native());
    const unsigned char* from = cairo_image_surface_get_data(surface.native());
    const int stride = cairo_image_surface_get_stride(surface.native());
    unsigned char* to = cairo_image_surface_get_data(window.get());
    const std::size_t row = static_cast<std::size_t>(area.right - area.left) * 4;
    for (int y = area.top; y < area.bottom; ++y)
      std::memcpy(to + static_cast<std::size_t>(y - area.top) * row,
                  from + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(area.left) * 4,
                  row);
  }

  cr::Surface surface;
  cr::ShapeCache shapes;  // as the window keeps it
  SurfacePtr window;

 private:
  void paintArea(const PixelRect& area, Breakdown* into) noexcept {
    const ui::RectF clip = designClip(area);
    const std::int64_t t0 = counter();
    {
      cr::CairoGraphics g = graphics(clip);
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

bool ready(benchmark::State& state, const Scene& scene) {
  if (!scene.ready()) {
    state.SkipWithError("no editor, back buffer or window surface");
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
  cr::CairoGraphics g = scene.graphics({0, 0, 648, 424});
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
  cr::CairoGraphics g = scene.graphics(kField);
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
  add("graphics_setup", [](Scene& scene, cr::CairoGraphics&, double) {
    cr::CairoGraphics g = scene.graphics(kField);
    benchmark::DoNotOptimize(g.native());
  });
  add("present_field", [](Scene& scene, cr::CairoGraphics&, double) { scene.present(scene.fieldPixels()); });
  add("ground_fill",
      [](Scene&, cr::CairoGraphics& g, double) { Editor::rectangle(g, kField, palette::Ground); });
  add("voice_field_whole", [](Scene& scene, cr::CairoGraphics& g, double t) {
    scene.editor->graph(g, t, ink::ease(scene.editor->panelFraction(clockNow)), clockNow);
  });
  add("gas_grid_paint",
      [](Scene&, cr::CairoGraphics& g, double t) { ui::gas_grid::paint(g, kField, true, t); });
  add("gas_grid_gradient", [](Scene&, cr::CairoGraphics& g, double) {
    g.fillRectangle(kField, ui::Brush::linear({0, 51}, {0, 284}, 0xFF131D27, 0xFF0F141D));
  });
  add("gas_grid_cloud_1", [](Scene&, cr::CairoGraphics& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.32, 0.5, 1.54, 1.14, 0.4, 51);
  });
  add("gas_grid_cloud_2", [](Scene&, cr::CairoGraphics& g, double t) {
    ui::gas_grid::detail::cloud(g, kField, cloudAngle(t), 0.73, 0.56, 1.04, 0.74, 2.8, 40);
  });
  add("gas_grid_pulse",
      [](Scene&, cr::CairoGraphics& g, double t) { ui::gas_grid::pulse(g, kField, t, true); });
  add("field_labels", [](Scene&, cr::CairoGraphics& g, double) {
    Editor::string(g, L"L", {19, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
    Editor::string(g, L"R", {599, 59, 30, 20}, 11, palette::Mist, true, true);
  });
}

// ---- Probes: single calls, and other ways to the same pixels -----------------------------

// One label of the field ("C", bold 11 units, centred) through the backend: the font
// options, the UTF-8 text and the line layout are made within the call (the face is
// matched once per graphics: only the first iteration pays for that).
void probeTextNow(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  cr::CairoGraphics g = scene.graphics(kField);
  for (auto _ : state) Editor::string(g, L"C", {309, 59, 30, 20}, 11, palette::Mist, true, true);
}

// The system face as the backend matches it: fontconfig's match for the families the
// painters were laid out with, as a Cairo face. Null when there is none.
cairo_font_face_t* matchSystemFace(bool bold) noexcept {
  FcPattern* wanted = FcPatternCreate();
  if (!wanted) return nullptr;
  for (const char* family : {"Segoe UI", "Arial", "sans-serif"})
    FcPatternAddString(wanted, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
  FcPatternAddInteger(wanted, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, wanted, FcMatchPattern);
  FcDefaultSubstitute(wanted);
  FcResult result = FcResultNoMatch;
  FcPattern* found = FcFontMatch(nullptr, wanted, &result);
  FcPatternDestroy(wanted);
  if (!found) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(found);
  FcPatternDestroy(found);
  if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
    cairo_font_face_destroy(face);
    return nullptr;
  }
  return face;
}

// The font options the backend draws text with.
cairo_font_options_t* textOptions() noexcept {
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
  cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
  cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_SLIGHT);
  return options;
}

// The same label with the face, size, options and colour set once and its place worked
// out once: only moving to it and showing the text.
void probeTextKept(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  cr::CairoGraphics g = scene.graphics(kField);
  cairo_font_face_t* face = matchSystemFace(true);
  if (!face) {
    state.SkipWithError("no system face");
    return;
  }
  cairo_t* c = g.native();
  cairo_font_options_t* options = textOptions();
  cairo_set_font_face(c, face);
  cairo_set_font_size(c, 11);
  cairo_set_font_options(c, options);
  cairo_font_options_destroy(options);
  cairo_set_source_rgba(c, ((palette::Mist >> 16) & 0xFF) / 255.0, ((palette::Mist >> 8) & 0xFF) / 255.0,
                        (palette::Mist & 0xFF) / 255.0, (palette::Mist >> 24) / 255.0);
  cairo_text_extents_t ext;
  cairo_text_extents(c, "C", &ext);
  cairo_font_extents_t font;
  cairo_font_extents(c, &font);
  const double x = 309 + (30 - ext.x_advance) / 2, y = 59 + (20 - font.height) / 2 + font.ascent;
  for (auto _ : state) {
    cairo_move_to(c, x, y);
    cairo_show_text(c, "C");
  }
  cairo_new_path(c);
  cairo_font_face_destroy(face);
}

// Only making and releasing what a graphics makes for its first label (no drawing): the
// fontconfig match and its face, the font options and the sized font.
void probeTextObjects(benchmark::State& state) {
  cairo_matrix_t size, identity;
  cairo_matrix_init_scale(&size, 11, 11);
  cairo_matrix_init_identity(&identity);
  for (auto _ : state) {
    cairo_font_face_t* face = matchSystemFace(true);
    cairo_font_options_t* options = textOptions();
    if (face) cairo_scaled_font_destroy(cairo_scaled_font_create(face, &size, &identity, options));
    cairo_font_options_destroy(options);
    if (face) cairo_font_face_destroy(face);
  }
}

struct PatternDeleter {
  void operator()(cairo_pattern_t* p) const noexcept { cairo_pattern_destroy(p); }
};
using PatternPtr = std::unique_ptr<cairo_pattern_t, PatternDeleter>;

// The first cloud's ellipse at time t, and its pattern (a radial gradient in the space
// where the ellipse is the unit circle, five stops) made as the backend makes it.
PatternPtr cloudPattern(double t, ui::RectF& ellipse) noexcept {
  const double theta = cloudAngle(t) + 0.4, k = 1 + 0.14 * std::sin(theta + 1.3);
  const double cx = kField.x + kField.w * (0.32 + 0.15 * std::sin(theta));
  const double cy = kField.y + kField.h * (0.5 + 0.12 * std::cos(theta + 0.65));
  const double w = kField.w * 1.54 * k, h = kField.h * 1.14 / k;
  ellipse = {static_cast<float>(cx - w / 2), static_cast<float>(cy - h / 2), static_cast<float>(w),
             static_cast<float>(h)};
  const double rx = w / 2, ry = h / 2;
  PatternPtr p(cairo_pattern_create_radial(0, 0, 0, 0, 0, 1));
  cairo_matrix_t m;
  cairo_matrix_init(&m, 1 / rx, 0, 0, 1 / ry, -cx / rx, -cy / ry);
  cairo_pattern_set_matrix(p.get(), &m);
  const double factors[5] = {0, 0.07, 0.32, 0.73, 1}, positions[5] = {0, 0.22, 0.51, 0.8, 1};
  for (int i = 0; i < 5; ++i)
    cairo_pattern_add_color_stop_rgba(p.get(), 1 - positions[i], 82 / 255.0, 90 / 255.0, 157 / 255.0,
                                      factors[i] * 0x33 / 255.0);
  cairo_pattern_set_extend(p.get(), CAIRO_EXTEND_PAD);
  return p;
}

// Making the first cloud's pattern only (no drawing).
void probeCloudBrush(benchmark::State& state) {
  for (auto _ : state) {
    clockNow += kTimerMillis;
    ui::RectF ellipse;
    PatternPtr p = cloudPattern(animationClock(clockNow, true), ellipse);
    benchmark::DoNotOptimize(p.get());
  }
}

// Adds the ellipse in `box` to the path as one closed sub-path.
void ellipsePath(cairo_t* c, ui::RectF box) noexcept {
  cairo_save(c);
  cairo_translate(c, box.x + box.w / 2.0, box.y + box.h / 2.0);
  cairo_scale(c, box.w / 2.0, box.h / 2.0);
  cairo_new_sub_path(c);
  cairo_arc(c, 0, 0, 1, 0, 2 * 3.14159265358979323846);
  cairo_close_path(c);
  cairo_restore(c);
}

// Filling the first cloud with a pattern made once, clipped to its ellipse as the
// backend fills it: the fill alone, clipped to the whole field or to a quarter of it
// (its top left).
void probeCloudFill(benchmark::State& state, bool quarter) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  cr::CairoGraphics g = scene.graphics(kField);
  if (quarter) g.clip(ui::RectF{kField.x, kField.y, kField.w / 2, kField.h / 2});
  ui::RectF ellipse;
  const PatternPtr p = cloudPattern(animationClock(clockNow, true), ellipse);
  if (cairo_pattern_status(p.get()) != CAIRO_STATUS_SUCCESS) {
    state.SkipWithError("could not make the cloud's pattern");
    return;
  }
  cairo_t* c = g.native();
  for (auto _ : state) {
    cairo_save(c);
    cairo_new_path(c);
    ellipsePath(c, ellipse);
    cairo_clip(c);
    cairo_set_source(c, p.get());
    ellipsePath(c, ellipse);
    cairo_set_fill_rule(c, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(c);
    cairo_restore(c);
  }
}

// A strand (25 points, 1.05 units wide, translucent) as the voice field draws it.
void probeStrand(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  cr::CairoGraphics g = scene.graphics(kField);
  ui::PointF points[25];
  for (int n = 0; n < 25; ++n) {
    const double u = n / 24.0;
    points[n] = {static_cast<float>(324 - 180 * u),
                 static_cast<float>(167.5 - 60 * u + std::sin(3.14159265358979 * u) * -30)};
  }
  const ui::Pen pen = ui::Pen::solid(0x9A40C0FF, 1.05f);
  for (auto _ : state) g.drawCurve(points, 25, 0.36f, pen);
}

// Copying the field's rows from one image surface to another as plain memory: what
// presenting costs at the least (the name is the GDI+ benchmark's, where it is a BitBlt
// between two DIB sections).
void probePresentBitBlt(benchmark::State& state) {
  const SurfacePtr from = imageSurface(648, 424), to = imageSurface(648, 424);
  if (!from || !to) {
    state.SkipWithError("no image surfaces");
    return;
  }
  for (auto _ : state) copyRows(from.get(), to.get(), 51, 284);
}

// Writing a kept copy of the field's pixels into the back buffer: what putting back a
// layer painted once would cost.
void probeRestoreLayer(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  const SurfacePtr layer = imageSurface(648, 424);
  if (!layer) {
    state.SkipWithError("no layer surface");
    return;
  }
  copyRows(scene.surface.native(), layer.get(), 51, 284);
  for (auto _ : state) copyRows(layer.get(), scene.surface.native(), 51, 284);
}

// A one-unit square of the ground colour: what a drawing call costs before any pixels.
void probeTinyFill(benchmark::State& state) {
  Scene scene(648, 424, Look::Quiet);
  if (!ready(state, scene)) return;
  cr::CairoGraphics g = scene.graphics(kField);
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
      cr::CairoGraphics g = scene.graphics(kField);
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
      cr::CairoGraphics g = scene.graphics(kField);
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
    cr::CairoGraphics g = scene.graphics({0, 0, 648, 424});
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
  {
    cr::Fonts readoutFonts;
    namespace art = vantel::ui::artwork;
    if (!readoutFonts.loadReadout(art::vestranReadout, art::vestranReadoutSize))
      std::fprintf(stderr, "editor_paint_bench: the readout font did not load (Cairo status %d)\n",
                   readoutFonts.lastStatus);
    const std::unique_ptr<cr::Picture> picture = cr::Picture::fromPng(art::logoPng, art::logoPngSize);
    if (!picture) std::fprintf(stderr, "editor_paint_bench: the logo did not decode\n");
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
  return status;
}
