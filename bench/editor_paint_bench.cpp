// editor_paint_bench: what the editor's painting costs with the Cairo backend.
//
// The same benchmarks, by the same names, as the GDI+ one (bench/windows/paint_bench.cpp,
// run under Wine), so that the two can be set side by side: the cases are shared
// (bench/paint_cases.h); this program brings the Cairo back buffer, the window's
// stand-in and the probes that talk to Cairo directly. Paints are made as the editor's
// X11 window makes them: a graphics on the back buffer (an ARGB32 image surface) is made
// for each paint, scaled to the window and clipped to the dirty rectangle, the frame is
// painted through the window's shape cache, and the dirty part's rows are copied out as
// the window copies them into its shared memory segment (an image surface stands in for
// the segment): what the X server does with the copy is not measured (editor_idle_bench
// measures that). Before every iteration the clock moves on by one timer period and the
// editor's timer tick runs (meters arrive, the voice visuals follow), so every animation
// moves as it does on screen.
//
//   frame/...   the whole client area, as after opening or resizing
//   tick/...    the voice field, the region an animation tick repaints
//   bifrost/... one cell's transition frame (a 147 x 51 cell half-way through)
//   part/...    pieces of the tick's paint on a graphics made once, clipped to the field
//   probe/...   single calls of the tick, and other ways to the same pixels (font
//               objects kept, a layer put back, presenting as a plain copy, thin edge
//               fills); a label drawn through the backend makes its font options, UTF-8
//               text and line layout within the call (the face is matched once per
//               graphics: only the first iteration pays for that)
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

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "paint_cases.h"
#include "paint_states.h"

using namespace mirravox;
using namespace mirravox::paint_states;
namespace ui = vantel::ui;
namespace cr = vantel::ui::cairo;

namespace {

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

// ---- The backend ----------------------------------------------------------------------

// The window's stand-in: an image surface of the window's size.
class ImageWindow {
 public:
  ImageWindow(int width, int height) noexcept : image(imageSurface(width, height)) {}
  bool ready() const noexcept { return image != nullptr; }
  // Paints go through the shape cache the window keeps.
  void prepare(cr::CairoGraphics& g) noexcept { g.keepShapes(&shapes); }
  // The back buffer's `area` copied as the X11 window copies it into its shared memory
  // segment: the rectangle's rows, packed.
  void present(const cr::Surface& from, const PixelRect& area) noexcept {
    cairo_surface_t* frame = from.native();
    cairo_surface_flush(frame);
    const unsigned char* pixels = cairo_image_surface_get_data(frame);
    const int stride = cairo_image_surface_get_stride(frame);
    unsigned char* to = cairo_image_surface_get_data(image.get());
    const std::size_t row = static_cast<std::size_t>(area.right - area.left) * 4;
    for (int y = area.top; y < area.bottom; ++y)
      std::memcpy(to + static_cast<std::size_t>(y - area.top) * row,
                  pixels + static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) +
                      static_cast<std::size_t>(area.left) * 4,
                  row);
  }

 private:
  cr::ShapeCache shapes;
  SurfacePtr image;
};

using CairoBackend = paint_cases::Backend<cr::Surface, cr::Fonts, ImageWindow>;
using Scene = paint_cases::Scene<CairoBackend>;
using paint_cases::ready;

// ---- Probes of Cairo's own ------------------------------------------------------------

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

}  // namespace

int main(int argc, char** argv) {
  cr::Fonts readoutFonts;
  namespace art = vantel::ui::artwork;
  if (!readoutFonts.loadReadout(art::vestranReadout, art::vestranReadoutSize))
    std::fprintf(stderr, "editor_paint_bench: the readout font did not load (Cairo status %d)\n",
                 readoutFonts.lastStatus);
  const std::unique_ptr<cr::Picture> picture = cr::Picture::fromPng(art::logoPng, art::logoPngSize);
  if (!picture) std::fprintf(stderr, "editor_paint_bench: the logo did not decode\n");
  return paint_cases::run<CairoBackend>(argc, argv, readoutFonts, picture.get(),
                                        {probeTextKept, probeTextObjects, probeCloudBrush, probeCloudFill,
                                         probePresentBitBlt, probeRestoreLayer, nullptr});
}
