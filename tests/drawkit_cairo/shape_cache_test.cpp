// The shape cache: outlines drawn again and again in new colours go through kept masks,
// and a kept mask must never show where anything that decides the pixels has changed
// (the outline, the transform, the pen, fill or stroke). It stays within its bounds.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "drawkit/cairo_graphics.h"

namespace {

using vantel::ui::Argb;
using vantel::ui::Brush;
using vantel::ui::Graphics;
using vantel::ui::Path;
using vantel::ui::Pen;
using vantel::ui::PointF;
using vantel::ui::RectF;
using vantel::ui::cairo::ShapeCache;
using vantel::ui::cairo::Surface;

constexpr int kSize = 96;
using Scene = std::function<void(Graphics&, Argb)>;

// The pixels of `scene` in `colour` on a surface that starts grey, through `cache`.
std::vector<std::uint32_t> paint(const Scene& scene, Argb colour, ShapeCache* cache, float scale = 1) {
  Surface surface;
  EXPECT_TRUE(surface.ensure(kSize, kSize));
  surface.fillOpaque(0, 0, kSize, kSize, 0x404040);
  {
    auto g = surface.graphics();
    g.keepShapes(cache);
    g.scale(scale, scale);
    scene(g, colour);
    EXPECT_EQ(g.lastStatus, 0);
  }
  std::vector<std::uint32_t> out;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) out.push_back(surface.pixel(x, y));
  return out;
}

// How many pixels differ by more than one level in a channel, and how many are inked.
int differing(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  int n = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift < 32; shift += 8) {
      const int d = static_cast<int>(a[i] >> shift & 0xFF) - static_cast<int>(b[i] >> shift & 0xFF);
      if (d > 1 || d < -1) {
        ++n;
        break;
      }
    }
  }
  return n;
}

Scene strands(float offset, float width) {
  return [=](Graphics& g, Argb colour) {
    PointF points[9];
    for (int i = 0; i < 9; ++i) points[i] = {8.0f + 10 * i, 40 + offset + ((i % 2) ? 14.0f : -10.0f)};
    g.drawCurve(points, 9, 0.36f, Pen::solid(colour, width));
    g.fillEllipse({20 + offset, 60, 30, 24}, Brush::solid(colour & 0x7FFFFFFF));
    Path ribbon;
    ribbon.addBezier({10, 10}, {40, 40 + offset}, {60, 0}, {90, 20});
    ribbon.addBezier({90, 20}, {60, 10}, {40, 30}, {10, 10});
    ribbon.closeFigure();
    g.fillPath(ribbon, Brush::solid(colour));
    g.drawEllipse({50, 50, 30, 30 + offset}, Pen::solid(colour, 1));
  };
}

TEST(CairoShapeCache, KeptMasksDrawWhatPlainDrawingDraws) {
  ShapeCache cache;
  const Scene scene = strands(0, 1.5f);
  const Argb colours[] = {0xFFE04020, 0xC020A0F0, 0x8080FF40, 0xFFFFFFFF};
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    const auto want = paint(scene, colours[round], nullptr), got = paint(scene, colours[round], &cache);
    EXPECT_EQ(differing(got, want), 0);
  }
  // Seen once, then kept, then used twice: four shapes.
  EXPECT_EQ(cache.made, 4);
  EXPECT_EQ(cache.hits, 8);
  EXPECT_EQ(cache.masks(), 4);
}

TEST(CairoShapeCache, AnythingThatDecidesThePixelsMakesANewShape) {
  struct Case {
    const char* what;
    Scene scene;
    float scale;
  };
  const Case cases[] = {
      {"the same", strands(0, 1.5f), 1},
      {"outlines moved a quarter unit", strands(0.25f, 1.5f), 1},
      {"a wider pen", strands(0, 2.5f), 1},
      {"another scale", strands(0, 1.5f), 1.25f},
  };
  ShapeCache cache;
  // Every case kept in the cache first, then each drawn again in turn.
  for (int pass = 0; pass < 3; ++pass) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      const auto want = paint(c.scene, 0xFF3366CC, nullptr, c.scale);
      const auto got = paint(c.scene, 0xFF3366CC, &cache, c.scale);
      EXPECT_EQ(differing(got, want), 0) << "pass " << pass;
    }
  }
  // Strokes and fills of one outline are different shapes.
  ShapeCache both;
  const Scene ring = [](Graphics& g, Argb colour) {
    g.drawEllipse({20, 20, 50, 40}, Pen::solid(colour, 2));
    g.fillEllipse({20, 20, 50, 40}, Brush::solid(colour & 0x40FFFFFF));
  };
  for (int pass = 0; pass < 3; ++pass)
    EXPECT_EQ(differing(paint(ring, 0xFFFF8000, &both), paint(ring, 0xFFFF8000, nullptr)), 0);
  EXPECT_EQ(both.masks(), 2);
}

TEST(CairoShapeCache, StaysWithinItsBounds) {
  ShapeCache cache;
  // Many different shapes, each seen twice, large ones among them.
  for (int pass = 0; pass < 2; ++pass) {
    for (int i = 0; i < 3 * ShapeCache::kMaxEntries; ++i) {
      const Scene one = [i](Graphics& g, Argb colour) {
        const float r = 4 + static_cast<float>(i % 40);
        g.fillEllipse({static_cast<float>(i % 7), static_cast<float>(i % 5), r, r}, Brush::solid(colour));
      };
      paint(one, 0xFF102030, &cache, i % 3 == 0 ? 30.0f : 1.0f);
      EXPECT_LE(cache.masks(), ShapeCache::kMaxEntries);
      EXPECT_LE(cache.bytes(), ShapeCache::kMaxBytes);
    }
  }
  EXPECT_GT(cache.made, 0);
  cache.clear();
  EXPECT_EQ(cache.masks(), 0);
  EXPECT_EQ(cache.bytes(), 0u);
}

}  // namespace
