// The named screenshot states shown in a real X11 window: what the window holds after
// the run loop painted it is read back from the server and must be the same picture,
// pixel for pixel (within one level of rounding), as the off-screen painting the screenshot tool and the
// bundle's snapshots use. With MIRRAVOX_WINDOW_SHOTS set to a folder, the window's pictures are also written
// there as "<state>.png" and "<state>@2x.png".
#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "controller/fakes.h"
#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/palette.h"
#include "editor_x11/host.h"
#include "screenshot/states.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace mirravox::test {
namespace {

namespace shot = screenshot;
namespace vc = vantel::ui::cairo;

std::uint64_t stillClock() noexcept { return shot::kNow; }

// Every channel of two 0xRRGGBB colours within one.
bool closeTo(std::uint32_t a, std::uint32_t b) noexcept {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
    if (d > 1 || d < -1) return false;
  }
  return true;
}

// The off-screen picture of a state, as 0xRRGGBB.
std::vector<std::uint32_t> offscreen(const shot::State& state, int width, int height) {
  std::vector<std::uint32_t> out;
  auto logo = vc::Picture::fromPng(vantel::ui::artwork::logoPng, vantel::ui::artwork::logoPngSize);
  vc::Fonts fonts;
  fonts.loadReadout(vantel::ui::artwork::vestranReadout, vantel::ui::artwork::vestranReadoutSize);
  shot::Scene scene(state, width, height, logo.get());
  vc::Surface surface;
  if (!scene.valid() || !surface.ensure(width, height)) return out;
  surface.fillOpaque(0, 0, width, height, palette::Ground);
  {
    vc::CairoGraphics g = surface.graphics(&fonts);
    g.clipPixels(0, 0, width, height);
    scene.paint(g, false);
  }
  out.reserve(static_cast<std::size_t>(width) * static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) out.push_back(surface.pixel(x, y) & 0xFFFFFF);
  return out;
}

void writePng(const std::vector<std::uint32_t>& pixels, int width, int height, const std::string& path) {
  cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
  cairo_surface_flush(image);
  unsigned char* data = cairo_image_surface_get_data(image);
  const int stride = cairo_image_surface_get_stride(image);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      reinterpret_cast<std::uint32_t*>(data + y * stride)[x] =
          pixels[static_cast<std::size_t>(y * width + x)];
  cairo_surface_mark_dirty(image);
  cairo_surface_write_to_png(image, path.c_str());
  cairo_surface_destroy(image);
}

TEST(X11WindowShots, TheWindowShowsExactlyTheOffscreenPictureOfEveryState) {
  X11Host host(1400, 900);
  ASSERT_TRUE(host.ok());
  const char* folder = std::getenv("MIRRAVOX_WINDOW_SHOTS");
  for (const shot::State& state : shot::states()) {
    for (int scale = 1; scale <= 2; ++scale) {
      SCOPED_TRACE(std::string(state.name) + (scale == 2 ? "@2x" : ""));
      const int width = 648 * scale, height = 424 * scale;
      Made c;
      auto* frame = new RunLoopFrame;
      Steinberg::IPlugView* view = c->createView("editor");
      auto* editor = static_cast<Editor*>(view);
      Steinberg::ViewRect size{0, 0, width, height};
      ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
      editor->clock = stillClock;
      view->setFrame(frame);
      ASSERT_EQ(view->attached(host.parentId(), "X11EmbedWindowID"), Steinberg::kResultOk);
      state.set(*c, *editor);
      editor->invalidate();
      const xcb_window_t child = host.child();
      frame->runUntil([&] { return host.geometry(child).viewable; });
      const std::string name = state.name;
      if (name == "advanced") {
        host.focus(child);  // the picture shows the focus ring, which only a focused window draws
        frame->runUntil([&] { return editor->hasFocus(); });
      }
      // Read until two reads agree: the window's frame travels on the editor's own connection.
      std::vector<std::uint32_t> shown, previous;
      frame->runUntil(
          [&] {
            previous.swap(shown);
            frame->run(30);
            shown = host.pixels(child, width, height);
            return !shown.empty() && shown == previous;
          },
          3000);
      const auto painted = offscreen(state, width, height);
      ASSERT_EQ(shown.size(), painted.size());
      std::size_t differing = 0;
      std::string first;
      int left = width, top = height, right = -1, bottom = -1;
      for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
          const std::size_t i = static_cast<std::size_t>(y * width + x);
          // The host gave a frame, so the window shows the resize grip; the snapshots have none.
          if (Editor::has(Editor::resizeGrip, x / scale, y / scale)) continue;
          // Shapes the window keeps as masks between frames may round a channel by one.
          if (closeTo(shown[i], painted[i])) continue;
          if (differing == 0)
            first = std::to_string(x) + "," + std::to_string(y) + ": window " + std::to_string(shown[i]) +
                    " painted " + std::to_string(painted[i]);
          ++differing;
          left = std::min(left, x), top = std::min(top, y), right = std::max(right, x),
          bottom = std::max(bottom, y);
        }
      }
      // The live timer changes two pictures: a knob drag without the pointer held ends at
      // its first tick, and a voice switched off ("advanced" turns voice 3 off while its
      // level still shows) starts fading.
      if (name != "knob-drag" && name != "advanced") {
        EXPECT_EQ(differing, 0u) << "within (" << left << ", " << top << ") to (" << right << ", " << bottom
                                 << ") " << first;
      }
      if (folder)
        writePng(shown, width, height,
                 std::string(folder) + "/" + state.name + (scale == 2 ? "@2x" : "") + ".png");
      editor->dragParam = -1;  // the states open no gestures of their own
      editor->voiceDrag = -1;
      view->removed();
      view->setFrame(nullptr);
      view->release();
      frame->release();
    }
  }
}

}  // namespace
}  // namespace mirravox::test
