// A picture keeps its last filtering into device pixels: the kept copy must never show
// where the size, the place within a pixel or the scale has changed since.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"

namespace {

using vantel::ui::RectF;
using vantel::ui::cairo::Picture;
using vantel::ui::cairo::Surface;
namespace art = vantel::ui::artwork;

constexpr int kWidth = 160, kHeight = 60;

std::unique_ptr<Picture> logo() { return Picture::fromPng(art::logoPng, art::logoPngSize); }

// The pixels of `picture` drawn into `target` on a fresh surface, at `scale`.
std::vector<std::uint32_t> drawn(const Picture& picture, RectF target, float scale = 1) {
  Surface surface;
  EXPECT_TRUE(surface.ensure(kWidth, kHeight));
  {
    auto g = surface.graphics();
    g.scale(scale, scale);
    g.drawImage(picture, target);
    EXPECT_EQ(g.lastStatus, 0);
  }
  std::vector<std::uint32_t> pixels;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) pixels.push_back(surface.pixel(x, y));
  return pixels;
}

TEST(CairoPictureCache, AKeptPictureDrawsWhatAFreshOneDraws) {
  const auto kept = logo();
  ASSERT_TRUE(kept);
  struct Step {
    RectF target;
    float scale;
  };
  // Sizes, places within a pixel and scales in turn, and back to the first.
  const Step steps[] = {
      {{18, 10.5f, 109, 29}, 1},        {{18, 10.5f, 109, 29}, 1},     {{18, 10.5f, 80, 21.3f}, 1},
      {{18.25f, 10.75f, 80, 21.3f}, 1}, {{9, 5.25f, 54.5f, 14.5f}, 2}, {{40, 3, 109, 29}, 1},
      {{18, 10.5f, 109, 29}, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(::testing::Message() << s.target.x << ", " << s.target.y << ", " << s.target.w << " x "
                                      << s.target.h << " at " << s.scale);
    const auto fresh = logo();
    const std::vector<std::uint32_t> want = drawn(*fresh, s.target, s.scale),
                                     got = drawn(*kept, s.target, s.scale);
    int inked = 0, differing = 0;
    for (std::size_t i = 0; i < want.size(); ++i) {
      inked += want[i] != 0;
      differing += want[i] != got[i];
    }
    EXPECT_GT(inked, 100);
    EXPECT_EQ(differing, 0);
  }
}

}  // namespace
