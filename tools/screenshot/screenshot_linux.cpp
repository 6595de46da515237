// mirravox-screenshot: the editor's named states painted off-screen through the Cairo
// backend into PNG files; no display is needed.
//
//   mirravox-screenshot OUTPUT_FOLDER [STATE...]
//       each state at 648 x 424 ("<state>.png") and 1296 x 848 ("<state>@2x.png");
//       without states, all of them.
//   mirravox-screenshot --scale FACTOR OUTPUT_FOLDER [STATE...]
//       each state at the editor's default size for a content scale factor of 1 to 3
//       ("<state>@<FACTOR>x.png"; 1.5 gives 972 x 636 in "<state>@1.5x.png").
//   mirravox-screenshot --snapshot FOLDER [CID]
//       the bundle's snapshots: the default state as "<CID>_snapshot.png" and
//       "<CID>_snapshot_2.0x.png". CID is the component's class id (32 hex digits); when
//       given it must be that id.
//   mirravox-screenshot --text-mask OUTPUT_FOLDER [STATE...]
//       instead of the pictures, where text shows: white over black, for each text that
//       changes the picture the smallest rectangle around the pixels it paints. The
//       comparison of renders uses these to tell text from the rest.
#include <cairo.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/palette.h"
#include "module/ids.h"
#include "states.h"

using namespace mirravox::screenshot;
namespace ui = vantel::ui;
namespace vc = vantel::ui::cairo;

namespace {

// A pixel rectangle, inclusive.
struct Box {
  int left, top, right, bottom;
};

// Passes the painters' calls on to a Cairo graphics, all but their shapes or all but
// their text. Without shapes it can also find where each text lands: every text is then
// drawn on its own into the cleared surface and the box around the pixels it painted is
// added to `boxes`.
class Filter final : public ui::Graphics {
 public:
  Filter(vc::CairoGraphics& target, bool shapes, bool text, const vc::Surface* textSurface = nullptr,
         std::vector<Box>* textBoxes = nullptr) noexcept
      : inner(target), withShapes(shapes), withText(text), surface(textSurface), boxes(textBoxes) {}

  unsigned save() noexcept override { return inner.save(); }
  void restore(unsigned state) noexcept override { inner.restore(state); }
  void clip(ui::RectF r) noexcept override { inner.clip(r); }
  void clip(const ui::Path& path) noexcept override { inner.clip(path); }
  void scale(float sx, float sy) noexcept override { inner.scale(sx, sy); }

  void fillRectangle(ui::RectF r, const ui::Brush& brush) noexcept override {
    if (withShapes) inner.fillRectangle(r, brush);
  }
  void fillEllipse(ui::RectF r, const ui::Brush& brush) noexcept override {
    if (withShapes) inner.fillEllipse(r, brush);
  }
  void fillPath(const ui::Path& path, const ui::Brush& brush) noexcept override {
    if (withShapes) inner.fillPath(path, brush);
  }
  void drawLine(ui::PointF a, ui::PointF b, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawLine(a, b, pen);
  }
  void drawRectangle(ui::RectF r, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawRectangle(r, pen);
  }
  void drawEllipse(ui::RectF r, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawEllipse(r, pen);
  }
  void drawArc(ui::RectF box, float start, float sweep, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawArc(box, start, sweep, pen);
  }
  void drawPath(const ui::Path& path, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawPath(path, pen);
  }
  void drawCurve(const ui::PointF* points, int count, float tension, const ui::Pen& pen) noexcept override {
    if (withShapes) inner.drawCurve(points, count, tension, pen);
  }
  void drawPixels(const std::uint32_t* pixels, int width, int height, ui::RectF target,
                  ui::RectF source) noexcept override {
    if (withShapes) inner.drawPixels(pixels, width, height, target, source);
  }
  void drawImage(const ui::Image& image, ui::RectF target) noexcept override {
    if (withShapes) inner.drawImage(image, target);
  }
  void drawText(const wchar_t* text, ui::RectF box, const ui::TextStyle& style,
                ui::Argb colour) noexcept override {
    if (!withText) return;
    if (!boxes || !surface) {
      inner.drawText(text, box, style, colour);
      return;
    }
    cairo_t* cr = inner.native();
    cairo_save(cr);
    cairo_reset_clip(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_CLEAR);
    cairo_paint(cr);
    cairo_restore(cr);
    inner.drawText(text, box, style, colour);
    cairo_surface_t* s = surface->native();
    cairo_surface_flush(s);
    const unsigned char* data = cairo_image_surface_get_data(s);
    const int stride = cairo_image_surface_get_stride(s), w = surface->width(), h = surface->height();
    Box found{w, h, -1, -1};
    for (int y = 0; y < h; ++y) {
      const auto* row = reinterpret_cast<const std::uint32_t*>(data + static_cast<std::size_t>(y) * stride);
      for (int x = 0; x < w; ++x)
        if (row[x] >> 24) {
          found.left = std::min(found.left, x), found.right = std::max(found.right, x);
          found.top = std::min(found.top, y), found.bottom = std::max(found.bottom, y);
        }
    }
    if (found.right >= 0) boxes->push_back(found);
  }
  bool hasReadout() const noexcept override { return inner.hasReadout(); }

 private:
  vc::CairoGraphics& inner;
  bool withShapes, withText;
  const vc::Surface* surface;
  std::vector<Box>* boxes;
};

struct Resources {
  vc::Fonts fonts;
  std::unique_ptr<vc::Picture> logo;
};

enum class Painting { All, NoText, TextBoxes };

// Paints `state` afresh into `surface` (made `width` x `height`); TextBoxes adds the
// boxes of the texts to `boxes`.
bool paint(const State& state, int width, int height, const Resources& resources, Painting painting,
           vc::Surface& surface, std::vector<Box>* boxes, const std::string& file) {
  Scene scene(state, width, height, resources.logo.get());
  if (!scene.valid() || !surface.ensure(width, height)) return false;
  surface.fillOpaque(0, 0, width, height, mirravox::palette::Ground);  // as the editor's window does
  vc::CairoGraphics g = surface.graphics(&resources.fonts);
  if (!g.valid()) return false;
  g.clipPixels(0, 0, width, height);  // the frame's pixels, as the editor's window clips them
  if (painting == Painting::All) {
    scene.paint(g, false);
  } else {
    const bool shapes = painting == Painting::NoText;
    Filter filter(g, shapes, !shapes, &surface, painting == Painting::TextBoxes ? boxes : nullptr);
    scene.paint(filter, false);
  }
  if (g.lastStatus != 0)
    std::fprintf(stderr, "%s: drawing reported status %d (%s)\n", file.c_str(), g.lastStatus,
                 cairo_status_to_string(static_cast<cairo_status_t>(g.lastStatus)));
  return true;
}

// Where text shows: the box of every text that changed at least one pixel of the
// picture (texts under later shapes do not count), white over black.
cairo_status_t writeTextMask(const State& state, int width, int height, const Resources& resources,
                             const std::string& file) {
  vc::Surface with, without, alone;
  std::vector<Box> boxes;
  if (!paint(state, width, height, resources, Painting::All, with, nullptr, file) ||
      !paint(state, width, height, resources, Painting::NoText, without, nullptr, file) ||
      !paint(state, width, height, resources, Painting::TextBoxes, alone, &boxes, file))
    return CAIRO_STATUS_NO_MEMORY;
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_status_t status = cairo_surface_status(s);
  if (status == CAIRO_STATUS_SUCCESS) {
    cairo_surface_flush(s);
    cairo_surface_flush(with.native());
    cairo_surface_flush(without.native());
    auto row = [](cairo_surface_t* surface, int y) {
      return reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(surface) +
                                              static_cast<std::size_t>(y) *
                                                  cairo_image_surface_get_stride(surface));
    };
    for (int y = 0; y < height; ++y) std::fill_n(row(s, y), width, 0u);
    for (const Box& b : boxes) {
      bool shows = false;
      for (int y = b.top; y <= b.bottom && !shows; ++y)
        shows = !std::equal(row(with.native(), y) + b.left, row(with.native(), y) + b.right + 1,
                            row(without.native(), y) + b.left);
      if (!shows) continue;
      for (int y = b.top; y <= b.bottom; ++y)
        std::fill(row(s, y) + b.left, row(s, y) + b.right + 1, 0xFFFFFFu);
    }
    cairo_surface_mark_dirty(s);
    status = cairo_surface_write_to_png(s, file.c_str());
  }
  cairo_surface_destroy(s);
  return status;
}

// Paints `state` at `width` x `height` into a PNG file `file`; with `textMask`, the mask
// of its text instead.
bool render(const State& state, int width, int height, const std::string& file, const Resources& resources,
            bool textMask) {
  cairo_status_t written;
  if (textMask) {
    written = writeTextMask(state, width, height, resources, file);
  } else {
    vc::Surface surface;
    if (!paint(state, width, height, resources, Painting::All, surface, nullptr, file)) return false;
    cairo_surface_flush(surface.native());
    written = cairo_surface_write_to_png(surface.native(), file.c_str());
  }
  if (written != CAIRO_STATUS_SUCCESS) {
    std::fprintf(stderr, "%s: %s\n", file.c_str(), cairo_status_to_string(written));
    return false;
  }
  return true;
}

// The component's class id as hosts print it (the bytes in order on this platform).
std::string componentId() {
  const auto* b = reinterpret_cast<const unsigned char*>(mirravox::component);
  std::string s;
  char hex[3];
  for (int i = 0; i < 16; ++i) {
    std::snprintf(hex, sizeof hex, "%02X", b[i]);
    s += hex;
  }
  return s;
}

bool makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) std::fprintf(stderr, "%s: %s\n", folder.c_str(), error.message().c_str());
  return !error;
}

int usage() {
  std::fprintf(stderr,
               "usage: mirravox-screenshot OUTPUT_FOLDER [STATE...]\n"
               "       mirravox-screenshot --scale FACTOR OUTPUT_FOLDER [STATE...]\n"
               "       mirravox-screenshot --text-mask OUTPUT_FOLDER [STATE...]\n"
               "       mirravox-screenshot --snapshot FOLDER [CID]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // --scale FACTOR: one size, the default at that factor, instead of 1x and 2x.
  std::string scaleName;
  double factor = 0;
  if (argc >= 3 && std::strcmp(argv[1], "--scale") == 0) {
    char* end = nullptr;
    factor = std::strtod(argv[2], &end);
    if (end == argv[2] || *end != '\0' || !(factor >= mirravox::Editor::kMinScale) ||
        factor > mirravox::Editor::kMaxScale) {
      std::fprintf(stderr, "the factor must be a number from 1 to 3, not \"%s\"\n", argv[2]);
      return 2;
    }
    scaleName = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc < 2) return usage();
  const bool snapshot = std::strcmp(argv[1], "--snapshot") == 0;
  const bool textMask = std::strcmp(argv[1], "--text-mask") == 0;
  const int first = snapshot || textMask ? 2 : 1;  // the folder's argument
  if (argc <= first || argv[first][0] == '\0' || (snapshot && argc > first + 2)) return usage();
  const std::string folder = argv[first];

  Resources resources;
  namespace art = vantel::ui::artwork;
  if (!resources.fonts.loadReadout(art::vestranReadout, art::vestranReadoutSize))
    std::fprintf(stderr, "the readout font did not load (status %d)\n", resources.fonts.lastStatus);
  resources.logo = vc::Picture::fromPng(art::logoPng, art::logoPngSize);
  if (!resources.logo) std::fprintf(stderr, "the logo did not decode\n");
  if (!makeFolder(folder)) return 1;

  if (snapshot) {
    const std::string cid = componentId();
    if (argc == first + 2 && cid != argv[first + 1]) {
      std::fprintf(stderr, "%s is not the component's class id %s\n", argv[first + 1], cid.c_str());
      return 2;
    }
    int failed = 0;
    for (int scale = 1; scale <= 2; ++scale) {
      const std::string file = folder + "/" + cid + (scale == 2 ? "_snapshot_2.0x.png" : "_snapshot.png");
      if (!render(*findState("default"), 648 * scale, 424 * scale, file, resources, false)) {
        std::fprintf(stderr, "could not render %s\n", file.c_str());
        ++failed;
      }
    }
    return failed ? 1 : 0;
  }

  for (int i = first + 1; i < argc; ++i) {
    if (!findState(argv[i])) {
      std::fprintf(stderr, "no state named \"%s\"; the states are:", argv[i]);
      for (const State& s : states()) std::fprintf(stderr, " %s", s.name);
      std::fprintf(stderr, "\n");
      return 2;
    }
  }
  int failed = 0;
  for (const State& s : states()) {
    bool wanted = argc == first + 1;
    for (int i = first + 1; i < argc; ++i) wanted = wanted || std::strcmp(argv[i], s.name) == 0;
    if (!wanted) continue;
    for (int scale = 1; scale <= 2; ++scale) {
      std::string file = folder + "/" + s.name + (scale == 2 ? "@2x.png" : ".png");
      int width = 648 * scale, height = 424 * scale;
      if (factor > 0) {
        if (scale == 2) break;
        const mirravox::SizeRules rules = mirravox::SizeRules::at(factor);
        width = rules.defaultWidth;
        height = rules.defaultHeight;
        file = folder + "/" + s.name + "@" + scaleName + "x.png";
      }
      if (render(s, width, height, file, resources, textMask)) {
        std::printf("%s\n", file.c_str());
      } else {
        std::fprintf(stderr, "could not render %s\n", file.c_str());
        ++failed;
      }
    }
  }
  return failed ? 1 : 0;
}
