// Coverage of shapes worked out in our own code: fills and strokes cover each pixel by the
// share of its area they take, with the ends, dashes and clipping of the drawing interface.
#include "drawkit/raster.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace vantel::ui::raster {
namespace {

constexpr Scale kIdentity{};

float total(const Mask& m) {
  float sum = 0;
  for (int y = m.y0; y < m.y1; ++y)
    for (int x = m.x0; x < m.x1; ++x) sum += m.at(x, y);
  return sum;
}

TEST(RasterFill, PixelsAreCoveredByTheShareOfTheirArea) {
  struct Case {
    const char* what;
    RectF box;
    int x, y;
    float cover;
  } const cases[] = {
      {"inside", {2, 2, 6, 4}, 4, 3, 1},
      {"outside", {2, 2, 6, 4}, 1, 3, 0},
      {"left edge on a half pixel", {2.5f, 2, 6, 4}, 2, 3, 0.5f},
      {"corner on quarter pixels", {2.5f, 2.5f, 6, 4}, 2, 2, 0.25f},
      {"thinner than a pixel", {4.25f, 1, 0.5f, 6}, 4, 3, 0.5f},
      {"right edge beyond the mask", {2, 2, 40, 4}, 9, 3, 1},
      {"left edge before the mask", {-30, 2, 34, 4}, 0, 3, 1},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Outline o;
    o.rectangle(kIdentity, k.box);
    Mask m;
    m.reset(0, 0, 10, 8);
    std::vector<float> scratch;
    fill(o, m, scratch);
    EXPECT_NEAR(m.at(k.x, k.y), k.cover, 1e-4f);
  }
}

TEST(RasterFill, ACircleCoversItsAreaScaledAndMoved) {
  Outline o;
  const Scale twice{2, 2, 3, -1};
  o.ellipse(twice, {10, 10, 20, 20});  // on the device: radius 20 about (43, 39)
  Mask m;
  m.reset(0, 0, 90, 90);
  std::vector<float> scratch;
  fill(o, m, scratch);
  EXPECT_NEAR(total(m), std::numbers::pi * 400, 0.003 * std::numbers::pi * 400);
  EXPECT_FLOAT_EQ(m.at(43, 39), 1);
  EXPECT_EQ(m.at(43, 17), 0);
  // Round: as much at the left as at the right, at the top as at the bottom.
  EXPECT_NEAR(m.at(23, 38) + m.at(23, 39), m.at(62, 38) + m.at(62, 39), 0.02f);
}

TEST(RasterStroke, LinesCoverTheirWidthWithSquareOrRoundEnds) {
  struct Case {
    const char* what;
    float width;
    bool round;
    int x, y;
    float cover;
  } const cases[] = {
      // A line from (2, 5.5) to (8, 5.5): row 5 exactly.
      {"along its middle", 1, false, 5, 5, 1},
      {"the rows beside", 1, false, 5, 4, 0},
      {"first pixel", 1, false, 2, 5, 1},
      {"before its square start", 1, false, 1, 5, 0},
      {"after its square end", 1, false, 8, 5, 0},
      {"a round end reaches half the width beyond", 4, true, 9, 5, 1},
      {"half a pixel each side of a line two wide", 2, false, 5, 4, 0.5f},
      {"thinner than a pixel", 0.5f, false, 5, 5, 0.5f},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Outline o;
    o.line(kIdentity, {2, 5.5f}, {8, 5.5f});
    Mask m;
    m.reset(0, 0, 12, 12);
    stroke(o, k.width, false, k.round, m);
    EXPECT_NEAR(m.at(k.x, k.y), k.cover, 1e-4f);
  }
}

TEST(RasterStroke, RingsAndDashes) {
  // A circle of radius 20 stroked 2 wide covers about its length times the width.
  Outline ring;
  ring.ellipse(kIdentity, {10, 10, 40, 40});
  Mask m;
  m.reset(0, 0, 60, 60);
  stroke(ring, 2, false, false, m);
  EXPECT_NEAR(total(m), 2 * std::numbers::pi * 20 * 2, 0.03 * 2 * std::numbers::pi * 20 * 2);
  EXPECT_EQ(m.at(30, 30), 0) << "the ring's middle stays empty";

  // Dashed: three widths on, one off, from the start; a line 1 wide along row 2.
  Outline line;
  line.line(kIdentity, {0, 2.5f}, {16, 2.5f});
  Mask dashes;
  dashes.reset(0, 0, 16, 5);
  stroke(line, 1, true, false, dashes);
  const float expected[16] = {1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0, 1, 1, 1, 0};
  for (int x = 0; x < 16; ++x) EXPECT_NEAR(dashes.at(x, 2), expected[x], 1e-4f) << "pixel " << x;
}

TEST(RasterOutline, CurvesAndArcsPassThroughTheirPoints) {
  // A cardinal spline passes through every point; an arc starts and ends at its angles.
  const PointF points[3] = {{0, 0}, {10, 5}, {20, 0}};
  Outline o;
  o.curve(kIdentity, points, 3, 0.5f);
  bool passes = false;
  for (const PointF& p : o.points)
    passes = passes || (std::fabs(p.x - 10) < 1e-4f && std::fabs(p.y - 5) < 1e-4f);
  EXPECT_TRUE(passes);
  EXPECT_EQ(o.points.front(), (PointF{0, 0}));
  EXPECT_EQ(o.points.back(), (PointF{20, 0}));

  Outline arc;
  arc.arc(kIdentity, {0, 0, 20, 10}, 90, 90);  // from the bottom of the ellipse to its left
  // (Its corners lie a few hundredths outside, so that its pieces enclose the ellipse's area.)
  EXPECT_NEAR(arc.points.front().x, 10, 0.2f);
  EXPECT_NEAR(arc.points.front().y, 10, 0.2f);
  EXPECT_NEAR(arc.points.back().x, 0, 0.2f);
  EXPECT_NEAR(arc.points.back().y, 5, 0.2f);
  // GDI+ measures the angle on the ellipse itself: 45 degrees lies on the diagonal.
  Outline diagonal;
  diagonal.arc(kIdentity, {0, 0, 20, 10}, 45, 0);
  const PointF at = diagonal.points.front();
  EXPECT_NEAR(at.x - 10, at.y - 5, 1e-3f);
}

}  // namespace
}  // namespace vantel::ui::raster
