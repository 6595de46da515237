// The Cairo backend: the drawing interface's pixel probes (drawkit_backends/probes.h)
// run against an off-screen Cairo surface.
#include <array>
#include <cstddef>
#include <memory>

#include "drawkit/cairo_graphics.h"
#include "drawkit/live_objects.h"
#include "drawkit_backends/probes.h"
#include "editor/artwork/artwork.h"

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

using CairoTest = drawing_probes::DrawingProbes<CairoBackend>;
using drawing_probes::kAll;
using drawing_probes::kPng;

// The live counts as one printable value.
std::array<long, 5> counted() {
  const vantel::ui::LiveObjects n = vantel::ui::liveObjects();
  return {n.platform, n.faces, n.fonts, n.surfaces, n.images};
}
enum { kPlatform, kFaces, kFonts, kSurfaces, kImages };

TEST_F(CairoTest, LiveCountsFollowWhatIsMadeAndWhatCairoDestroys) {
  const std::array<long, 5> before = counted();
  {
    cr::Fonts fonts;
    const unsigned char* font = vantel::ui::artwork::vestranReadout;
    const std::size_t size = vantel::ui::artwork::vestranReadoutSize;
    ASSERT_TRUE(fonts.loadReadout(font, size));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);
    // A second load replaces the first face, which goes with its file; a failing one
    // leaves nothing.
    ASSERT_TRUE(fonts.loadReadout(font, size));
    EXPECT_FALSE(fonts.loadReadout(font, 200));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);

    const std::unique_ptr<cr::Picture> picture = cr::Picture::fromPng(kPng, sizeof kPng);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(counted()[kImages], before[kImages] + 1);
    cr::Surface other;
    ASSERT_TRUE(other.ensure(8, 8));
    ASSERT_TRUE(other.ensure(16, 8));  // the first goes
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
    {
      cr::CairoGraphics g = surface.graphics(&fonts);
      const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
      g.drawPixels(pixels, 2, 2, kAll, {0, 0, 2, 2});  // a surface for the call
      g.drawImage(*picture, {0, 0, 8, 8});
      EXPECT_EQ(g.lastStatus, 0);
    }
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
  }
  EXPECT_EQ(counted(), before);
}

}  // namespace

namespace drawing_probes {
INSTANTIATE_TYPED_TEST_SUITE_P(Cairo, DrawingProbes, CairoBackend);
}  // namespace drawing_probes
