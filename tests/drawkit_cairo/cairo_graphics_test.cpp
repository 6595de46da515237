// The Cairo backend: the drawing interface's pixel probes (drawkit_backends/probes.h)
// run against an off-screen Cairo surface.
#include <cstddef>

#include "drawkit/cairo_graphics.h"
#include "drawkit_backends/probes.h"

// Fontconfig keeps part of its configuration unreachable once it is loaded, whatever its
// callers do; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace cr = vantel::ui::cairo;

struct CairoBackend {
  using Surface = cr::Surface;
  using Picture = cr::Picture;
  using Fonts = cr::Fonts;

  static void startSuite() {}
  static void stopSuite() {}
  static bool loadReadout(Fonts& fonts, const unsigned char* data, std::size_t size) {
    return fonts.loadReadout(data, size);
  }

  static constexpr int kNoTarget = CAIRO_STATUS_NULL_POINTER;
  // A sixth of the em in, as on Windows, give or take the face's side bearing.
  static constexpr int kTextIndent = 4;
  static bool smoothFills() { return true; }
  static bool radialFactors() { return true; }
};

}  // namespace

namespace drawing_probes {
INSTANTIATE_TYPED_TEST_SUITE_P(Cairo, DrawingProbes, CairoBackend);
}  // namespace drawing_probes
