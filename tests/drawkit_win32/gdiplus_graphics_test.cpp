// The GDI+ backend, drawn into an off-screen surface and checked by probing single pixels:
// shapes, transforms, clips and saved states; gradients; pens; bitmaps and pictures; text
// and the readout font; failures that are recorded while drawing goes on; and copying the
// frame to a device context.
#include <windows.h>

#include <objidl.h>

#include <gdiplus.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "drawkit/gdiplus_graphics.h"
#include "drawkit/live_objects.h"
#include "editor/artwork/artwork.h"

namespace {

using vantel::ui::Argb;
using vantel::ui::Blend;
using vantel::ui::Brush;
using vantel::ui::Graphics;
using vantel::ui::Image;
using vantel::ui::Path;
using vantel::ui::Pen;
using vantel::ui::PointF;
using vantel::ui::RectF;
using vantel::ui::TextStyle;
using vantel::ui::gdiplus::Fonts;
using vantel::ui::gdiplus::GdiplusGraphics;
using vantel::ui::gdiplus::Picture;
using vantel::ui::gdiplus::Surface;

constexpr int kSize = 64;
constexpr Argb kInk = 0xFF336699;
constexpr RectF kAll{0, 0, kSize, kSize};

int alpha(std::uint32_t c) { return int(c >> 24); }
int red(std::uint32_t c) { return int(c >> 16 & 0xFF); }
int green(std::uint32_t c) { return int(c >> 8 & 0xFF); }
int blue(std::uint32_t c) { return int(c & 0xFF); }
int brightness(std::uint32_t c) { return red(c) + green(c) + blue(c); }

std::string hex(std::uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(c));
  return text;
}

// Every channel within `tolerance` of `want`.
::testing::AssertionResult within(std::uint32_t got, std::uint32_t want, int tolerance) {
  const auto d = [](int a, int b) { return a > b ? a - b : b - a; };
  if (d(alpha(got), alpha(want)) <= tolerance && d(red(got), red(want)) <= tolerance &&
      d(green(got), green(want)) <= tolerance && d(blue(got), blue(want)) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << hex(got) << " is not within " << tolerance << " of " << hex(want);
}

bool underWine() { return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr; }

class GdiplusTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { ASSERT_TRUE(vantel::ui::gdiplus::startup(token)); }
  static void TearDownTestSuite() { vantel::ui::gdiplus::shutdown(token); }

  void SetUp() override { ASSERT_TRUE(surface.ensure(kSize, kSize)); }

  // How many pixels of the surface in [x0, x1) x [y0, y1) are not transparent.
  int inked(int x0, int y0, int x1, int y1) const {
    int n = 0;
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) n += surface.pixel(x, y) != 0;
    return n;
  }

  static inline std::uintptr_t token = 0;
  Surface surface;
};

TEST_F(GdiplusTest, StartupGivesATokenAndShutdownClearsIt) {
  EXPECT_NE(token, 0u);
  // A second start-up nests inside the running one.
  std::uintptr_t inner = 0;
  ASSERT_TRUE(vantel::ui::gdiplus::startup(inner));
  EXPECT_NE(inner, 0u);
  vantel::ui::gdiplus::shutdown(inner);
  EXPECT_EQ(inner, 0u);
  vantel::ui::gdiplus::shutdown(inner);  // nothing to do
  EXPECT_EQ(inner, 0u);
}

TEST_F(GdiplusTest, SurfaceIsRemadeOnlyWhenTheSizeChangesAndKeepsItsBitmapWhenItCannot) {
  Surface s;
  EXPECT_EQ(s.width(), 0);
  EXPECT_EQ(s.pixel(0, 0), 0u);
  EXPECT_FALSE(s.ensure(0, 10));
  EXPECT_FALSE(s.fits(0, 10));
  EXPECT_NE(s.lastStatus, 0);

  ASSERT_TRUE(s.ensure(32, 16));
  EXPECT_EQ(s.width(), 32);
  EXPECT_EQ(s.height(), 16);
  EXPECT_EQ(s.pixel(31, 15), 0u) << "a new bitmap starts transparent";
  {
    GdiplusGraphics g = s.graphics();
    g.fillRectangle({0, 0, 32, 16}, Brush::solid(kInk));
  }
  // Same size: kept, pixels and all.
  EXPECT_FALSE(s.ensure(32, 16));
  EXPECT_TRUE(s.fits(32, 16));
  EXPECT_EQ(s.pixel(5, 5), kInk);
  // Sizes that cannot be made leave the bitmap as it was.
  s.lastStatus = 0;
  for (const auto& [w, h] : {std::pair{-1, 16}, {32, 0}, {0, 0}}) {
    EXPECT_FALSE(s.ensure(w, h)) << w << "x" << h;
    EXPECT_FALSE(s.fits(w, h));
    EXPECT_TRUE(s.fits(32, 16));
    EXPECT_EQ(s.pixel(5, 5), kInk);
  }
  EXPECT_NE(s.lastStatus, 0);
  // A new size makes a fresh bitmap.
  ASSERT_TRUE(s.ensure(20, 40));
  EXPECT_EQ(s.width(), 20);
  EXPECT_EQ(s.height(), 40);
  EXPECT_EQ(s.pixel(5, 5), 0u);
  EXPECT_EQ(s.pixel(20, 5), 0u) << "outside";
  s.release();
  EXPECT_EQ(s.width(), 0);
  EXPECT_FALSE(s.fits(20, 40));
}

TEST_F(GdiplusTest, SurfaceGraphicsSmoothShapesAndText) {
  GdiplusGraphics g = surface.graphics();
  ASSERT_TRUE(g.valid());
  Gdiplus::SmoothingMode smoothing{};
  Gdiplus::TextRenderingHint hint{};
  ASSERT_EQ(Gdiplus::DllExports::GdipGetSmoothingMode(g.native(), &smoothing), Gdiplus::Ok);
  ASSERT_EQ(Gdiplus::DllExports::GdipGetTextRenderingHint(g.native(), &hint), Gdiplus::Ok);
  EXPECT_EQ(smoothing, Gdiplus::SmoothingModeAntiAlias);
  EXPECT_EQ(hint, Gdiplus::TextRenderingHintAntiAliasGridFit);

  // GDI+ under Wine fills shapes without anti-aliasing whatever the mode says.
  if (underWine()) return;
  g.fillRectangle({10.25f, 10, 20, 20}, Brush::solid(0xFFFFFFFF));
  // Pixel centres sit on whole coordinates: pixel 10 spans 9.5 to 10.5, a quarter of it
  // right of the edge.
  const int edge = alpha(surface.pixel(10, 20));
  EXPECT_GT(edge, 0x20);
  EXPECT_LT(edge, 0xA0);
  EXPECT_EQ(alpha(surface.pixel(11, 20)), 0xFF);
}

TEST_F(GdiplusTest, GraphicsWithoutABitmapRecordsEveryCallAndDrawsNothing) {
  Surface empty;
  GdiplusGraphics g = empty.graphics();
  EXPECT_FALSE(g.valid());
  EXPECT_NE(empty.lastStatus, 0);
  EXPECT_EQ(g.lastStatus, empty.lastStatus);
  g.lastStatus = 0;
  g.fillRectangle(kAll, Brush::solid(kInk));
  EXPECT_EQ(g.lastStatus, 2);
  g.lastStatus = 0;
  EXPECT_EQ(g.save(), 0u);
  EXPECT_EQ(g.lastStatus, 2);

  // A moved-from object behaves the same; the new owner draws.
  GdiplusGraphics first = surface.graphics();
  ASSERT_TRUE(first.valid());
  GdiplusGraphics second = std::move(first);
  first.fillRectangle(kAll, Brush::solid(kInk));
  EXPECT_EQ(first.lastStatus, 2);
  EXPECT_EQ(surface.pixel(10, 10), 0u);
  second.fillRectangle(kAll, Brush::solid(kInk));
  EXPECT_EQ(second.lastStatus, 0);
  EXPECT_EQ(surface.pixel(10, 10), kInk);
}

// --- shapes, transforms, clips, states and paths -----------------------------------------

struct Probe {
  int x, y;
};

struct FillCase {
  const char* name;
  std::function<void(Graphics&)> draw;
  std::vector<Probe> in, out;  // pixels that end up kInk / stay transparent
};

Path polygon(std::initializer_list<PointF> points) {
  Path p;
  p.startFigure();
  p.addLines(points.begin(), int(points.size()));
  p.closeFigure();
  return p;
}

TEST_F(GdiplusTest, FillsLandWhereTransformsClipsStatesAndPathsPutThem) {
  const Brush ink = Brush::solid(kInk);
  const FillCase cases[] = {
      {"rectangle",
       [&](Graphics& g) {
         g.fillRectangle({10, 10, 20, 20}, ink);
       },
       {{11, 11}, {28, 28}},
       {{8, 8}, {32, 32}, {20, 5}, {5, 20}}},
      {"ellipse",
       [&](Graphics& g) {
         g.fillEllipse({0, 0, 40, 40}, ink);
       },
       {{20, 20}, {2, 20}},
       {{2, 2}, {37, 37}, {45, 20}}},
      {"scale 2 makes a 10x10 rectangle cover 20x20 pixels",
       [&](Graphics& g) {
         g.scale(2, 2);
         g.fillRectangle({5, 5, 10, 10}, ink);
       },
       {{11, 11}, {28, 28}, {28, 11}},
       {{8, 8}, {32, 32}, {32, 20}}},
      {"scales multiply",
       [&](Graphics& g) {
         g.scale(2, 1);
         g.scale(1, 3);
         g.fillRectangle({2, 2, 4, 4}, ink);  // x 4..12, y 6..18
       },
       {{5, 7}, {11, 17}},
       {{14, 10}, {8, 20}, {8, 4}}},
      {"a rectangle clip stops a fill",
       [&](Graphics& g) {
         g.clip(RectF{0, 0, 20, 64});
         g.fillRectangle(kAll, ink);
       },
       {{10, 10}, {18, 60}},
       {{22, 10}, {50, 60}}},
      {"clips intersect",
       [&](Graphics& g) {
         g.clip(RectF{0, 0, 40, 64});
         g.clip(RectF{20, 0, 44, 64});
         g.fillRectangle(kAll, ink);
       },
       {{30, 30}},
       {{10, 30}, {50, 30}}},
      {"restore undoes a clip",
       [&](Graphics& g) {
         const unsigned state = g.save();
         g.clip(RectF{0, 0, 10, 10});
         g.restore(state);
         g.fillRectangle(kAll, ink);
       },
       {{5, 5}, {40, 40}},
       {}},
      {"restore keeps the clip from before the save",
       [&](Graphics& g) {
         g.clip(RectF{0, 0, 32, 64});
         const unsigned state = g.save();
         g.clip(RectF{0, 0, 16, 64});
         g.restore(state);
         g.fillRectangle(kAll, ink);
       },
       {{8, 8}, {24, 8}},
       {{40, 8}}},
      {"restore undoes a scale",
       [&](Graphics& g) {
         const unsigned state = g.save();
         g.scale(4, 4);
         g.restore(state);
         g.fillRectangle({0, 0, 10, 10}, ink);
       },
       {{5, 5}},
       {{20, 20}, {5, 20}}},
      {"a path clip",
       [&](Graphics& g) {
         Path round;
         round.addEllipse({0, 0, 64, 64});
         g.clip(round);
         g.fillRectangle(kAll, ink);
       },
       {{32, 32}, {32, 3}},
       {{2, 2}, {61, 61}, {61, 2}}},
      {"a path clip intersects a rectangle clip",
       [&](Graphics& g) {
         g.clip(RectF{0, 0, 32, 64});
         Path round;
         round.addEllipse({0, 0, 64, 64});
         g.clip(round);
         g.fillRectangle(kAll, ink);
       },
       {{20, 32}},
       {{2, 2}, {40, 32}}},
      {"alternate fill leaves a hole",
       [&](Graphics& g) {
         Path ring;
         ring.addRectangle({0, 0, 64, 64});
         ring.addRectangle({16, 16, 32, 32});
         g.fillPath(ring, ink);
       },
       {{8, 8}, {56, 32}},
       {{32, 32}, {20, 44}}},
      {"lines join the figure's last point",
       [&](Graphics& g) {
         Path quad;
         quad.startFigure();
         quad.addLine({10, 10}, {50, 10});
         quad.addLine({50, 50}, {10, 50});
         quad.closeFigure();
         g.fillPath(quad, ink);
       },
       {{30, 30}, {12, 48}},
       {{5, 5}, {55, 30}}},
      {"triangle",
       [&](Graphics& g) {
         g.fillPath(polygon({{0, 0}, {60, 0}, {0, 60}}), ink);
       },
       {{10, 10}, {40, 5}},
       {{50, 50}, {35, 35}}},
      {"bezier",
       [&](Graphics& g) {
         Path dome;  // rises from y 50 to y 20 in the middle
         dome.startFigure();
         dome.addBezier({10, 50}, {10, 10}, {50, 10}, {50, 50});
         dome.closeFigure();
         g.fillPath(dome, ink);
       },
       {{30, 35}, {30, 24}},
       {{30, 15}, {30, 55}, {5, 5}}},
      {"curve",
       [&](Graphics& g) {
         Path hill;
         hill.startFigure();
         const PointF points[3] = {{10, 50}, {32, 10}, {54, 50}};
         hill.addCurve(points, 3, 0.5f);
         hill.closeFigure();
         g.fillPath(hill, ink);
       },
       {{32, 40}, {32, 15}},
       {{32, 55}, {32, 6}, {5, 5}}},
      {"arc: a quarter clockwise from the x axis",
       [&](Graphics& g) {
         Path pie;
         pie.startFigure();
         pie.addLine({32, 32}, {64, 32});
         pie.addArc({0, 0, 64, 64}, 0, 90);
         pie.closeFigure();
         g.fillPath(pie, ink);
       },
       {{44, 44}, {34, 58}},
       {{20, 20}, {44, 20}, {20, 44}, {60, 60}}},
  };
  for (const FillCase& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    ASSERT_TRUE(s.ensure(kSize, kSize));
    GdiplusGraphics g = s.graphics();
    c.draw(g);
    EXPECT_EQ(g.lastStatus, 0);
    for (const Probe& p : c.in) EXPECT_EQ(hex(s.pixel(p.x, p.y)), hex(kInk)) << p.x << "," << p.y;
    for (const Probe& p : c.out) EXPECT_EQ(hex(s.pixel(p.x, p.y)), hex(0)) << p.x << "," << p.y;
  }
}

// --- gradients ---------------------------------------------------------------------------

TEST_F(GdiplusTest, LinearGradientRunsBetweenItsPointsThroughItsBlendAndWraps) {
  struct Case {
    const char* name;
    Brush brush;
    std::vector<std::pair<int, Argb>> row;  // x along y = 32, expected colour
  };
  Brush blended = Brush::linear({0, 0}, {64, 0}, 0xFFFF0000, 0xFF0000FF);
  blended.blend.count = 3;
  blended.blend.colours = {0xFF00FF00, 0xFF00FF00, 0xFFFFFFFF};
  blended.blend.positions = {0, 0.5f, 1};
  const Brush tile = Brush::linear({0, 0}, {32, 0}, 0xFF000000, 0xFFFFFFFF);
  Brush flip = tile;
  flip.flip = true;
  const Case cases[] = {
      {"two colours",
       Brush::linear({0, 0}, {64, 0}, 0xFFFF0000, 0xFF0000FF),
       {{1, 0xFFFF0000}, {32, 0xFF800080}, {62, 0xFF0000FF}}},
      {"the blend replaces the two colours", blended, {{1, 0xFF00FF00}, {28, 0xFF00FF00}, {62, 0xFFFFFFFF}}},
      {"tile starts again past the end", tile, {{1, 0xFF000000}, {30, 0xFFFFFFFF}, {34, 0xFF000000}}},
      {"flip runs back past the end",
       flip,
       {{1, 0xFF000000}, {30, 0xFFFFFFFF}, {34, 0xFFFFFFFF}, {62, 0xFF000000}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    ASSERT_TRUE(s.ensure(kSize, kSize));
    GdiplusGraphics g = s.graphics();
    g.fillRectangle(kAll, c.brush);
    EXPECT_EQ(g.lastStatus, 0);
    for (const auto& [x, colour] : c.row) EXPECT_TRUE(within(s.pixel(x, 32), colour, 24)) << "x " << x;
  }
}

TEST_F(GdiplusTest, RadialBrushIsBrightAtItsCentreDarkAtItsRimAndFollowsItsFactors) {
  const auto paint = [](const Brush& brush, Surface& s) {
    GdiplusGraphics g = s.graphics();
    g.fillEllipse(brush.ellipse, brush);
    EXPECT_EQ(g.lastStatus, 0);
  };
  Brush plain;
  plain.kind = Brush::Kind::Radial;
  plain.ellipse = {0, 0, 64, 64};
  plain.centre = {32, 32};
  plain.colour = 0xFFFFFFFF;
  plain.colourTo = 0xFF000000;
  Surface a;
  ASSERT_TRUE(a.ensure(kSize, kSize));
  paint(plain, a);
  EXPECT_TRUE(within(a.pixel(32, 32), 0xFFFFFFFF, 16));
  EXPECT_GT(brightness(a.pixel(32, 32)), brightness(a.pixel(32, 16)) + 150);
  EXPECT_GT(brightness(a.pixel(32, 16)), brightness(a.pixel(32, 2)) + 150);

  // Factors: the centre colour only in the inner tenth, so half way out is still rim.
  // (GDI+ under Wine takes the factors but paints without them.)
  Brush steep = plain;
  steep.factorCount = 3;
  steep.factors = {0, 0, 1};
  steep.factorPositions = {0, 0.9f, 1};
  Surface b;
  ASSERT_TRUE(b.ensure(kSize, kSize));
  paint(steep, b);
  if (!underWine()) {
    EXPECT_LT(brightness(b.pixel(32, 16)), 60);
    EXPECT_TRUE(within(b.pixel(32, 32), 0xFFFFFFFF, 40));
  }

  // The centre point moves the bright spot.
  Brush moved = plain;
  moved.centre = {16, 32};
  Surface c;
  ASSERT_TRUE(c.ensure(kSize, kSize));
  paint(moved, c);
  EXPECT_TRUE(within(c.pixel(16, 32), 0xFFFFFFFF, 16));
  EXPECT_GT(brightness(c.pixel(16, 32)), brightness(c.pixel(40, 32)) + 150);
}

// --- pens --------------------------------------------------------------------------------

TEST_F(GdiplusTest, StrokesFollowTheirShapesAndLeaveTheInsideAlone) {
  struct Case {
    const char* name;
    std::function<void(Graphics&, const Pen&)> draw;
    std::vector<Probe> on, off;
  };
  Path open;
  open.startFigure();
  open.addLines(std::initializer_list<PointF>{{10, 10}, {50, 10}, {50, 50}}.begin(), 3);
  Path closed = open;
  closed.closeFigure();
  const Case cases[] = {
      {"rectangle",
       [](Graphics& g, const Pen& p) {
         g.drawRectangle({10, 10, 40, 40}, p);
       },
       {{10, 30}, {50, 30}, {30, 10}, {30, 50}},
       {{30, 30}, {5, 5}}},
      {"ellipse",
       [](Graphics& g, const Pen& p) {
         g.drawEllipse({10, 10, 40, 40}, p);
       },
       {{10, 30}, {30, 10}, {50, 30}, {30, 50}},
       {{30, 30}, {12, 12}}},
      {"arc from 0 to 90 degrees",
       [](Graphics& g, const Pen& p) {
         g.drawArc({10, 10, 40, 40}, 0, 90, p);
       },
       {{50, 30}, {30, 50}},
       {{10, 30}, {30, 10}, {30, 30}}},
      {"open path",
       [&](Graphics& g, const Pen& p) { g.drawPath(open, p); },
       {{30, 10}, {50, 30}},
       {{30, 30}, {10, 30}}},
      {"closed path",
       [&](Graphics& g, const Pen& p) { g.drawPath(closed, p); },
       {{30, 10}, {50, 30}, {30, 30}},
       {{20, 40}}},
      {"curve",
       [](Graphics& g, const Pen& p) {
         const PointF points[5] = {{4, 40}, {20, 20}, {32, 10}, {44, 20}, {60, 40}};
         g.drawCurve(points, 5, 0.5f, p);
       },
       {{20, 20}, {32, 10}, {44, 20}},
       {{32, 40}, {10, 10}, {32, 25}}},
  };
  const Pen pen = Pen::solid(kInk, 2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    ASSERT_TRUE(s.ensure(kSize, kSize));
    GdiplusGraphics g = s.graphics();
    c.draw(g, pen);
    EXPECT_EQ(g.lastStatus, 0);
    for (const Probe& p : c.on) EXPECT_TRUE(within(s.pixel(p.x, p.y), kInk, 60)) << p.x << "," << p.y;
    for (const Probe& p : c.off) EXPECT_EQ(hex(s.pixel(p.x, p.y)), hex(0)) << p.x << "," << p.y;
  }
}

TEST_F(GdiplusTest, PenStylesDashesCapsAndGradients) {
  const auto draw = [](const Pen& pen, PointF a, PointF b) {
    auto s = std::make_unique<Surface>();
    EXPECT_TRUE(s->ensure(kSize, kSize));
    GdiplusGraphics g = s->graphics();
    g.drawLine(a, b, pen);
    EXPECT_EQ(g.lastStatus, 0);
    return s;
  };
  const auto covered = [](const Surface& s, int x0, int x1, int y) {
    int n = 0;
    for (int x = x0; x < x1; ++x) n += alpha(s.pixel(x, y)) >= 0x80;
    return n;
  };

  // A dashed line leaves gaps along its length; a solid one does not.
  Pen solid = Pen::solid(kInk, 2);
  Pen dashed = solid;
  dashed.dashed = true;
  const auto line = draw(solid, {4, 32}, {60, 32});
  const auto dashes = draw(dashed, {4, 32}, {60, 32});
  EXPECT_EQ(covered(*line, 5, 59, 32), 54);
  const int dashCover = covered(*dashes, 5, 59, 32);
  EXPECT_GT(dashCover, 15);
  EXPECT_LT(dashCover, 45);

  // Round caps reach half the width past the ends; flat ones stop there.
  Pen wide = Pen::solid(kInk, 10);
  Pen round = wide;
  round.roundCaps = true;
  const auto flat = draw(wide, {20, 32}, {44, 32});
  const auto capped = draw(round, {20, 32}, {44, 32});
  EXPECT_EQ(flat->pixel(16, 32), 0u);
  EXPECT_EQ(flat->pixel(48, 32), 0u);
  EXPECT_TRUE(within(capped->pixel(16, 32), kInk, 8));
  EXPECT_TRUE(within(capped->pixel(48, 32), kInk, 8));
  EXPECT_EQ(capped->pixel(15, 27), 0u) << "round, not square";

  // A pen made from a gradient brush.
  Pen graded;
  graded.brush = Brush::linear({0, 0}, {64, 0}, 0xFFFF0000, 0xFF0000FF);
  graded.width = 6;
  const auto ramp = draw(graded, {2, 32}, {62, 32});
  EXPECT_TRUE(within(ramp->pixel(4, 32), 0xFFFF0000, 32));
  EXPECT_TRUE(within(ramp->pixel(60, 32), 0xFF0000FF, 32));
}

// --- bitmaps and pictures ----------------------------------------------------------------

TEST_F(GdiplusTest, DrawPixelsScalesTheSourceRectangleIntoTheTarget) {
  // Non-premultiplied ARGB in rows of eight: quadrants of red, green / blue, white, big
  // enough that the default (bilinear) filter leaves their middles alone.
  std::uint32_t pixels[64];
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x)
      pixels[y * 8 + x] = y < 4 ? (x < 4 ? 0xFFFF0000 : 0xFF00FF00) : (x < 4 ? 0xFF0000FF : 0xFFFFFFFF);
  {
    GdiplusGraphics g = surface.graphics();
    g.drawPixels(pixels, 8, 8, {8, 8, 16, 16}, {0, 0, 8, 8});
    // Target in layout units: under a scale of 1/2, 80..96 lands on pixels 40..48.
    g.scale(0.5f, 0.5f);
    g.drawPixels(pixels, 8, 8, {80, 80, 16, 16}, {4, 0, 4, 4});  // the green quadrant
    EXPECT_EQ(g.lastStatus, 0);
  }
  EXPECT_TRUE(within(surface.pixel(11, 11), 0xFFFF0000, 8));
  EXPECT_TRUE(within(surface.pixel(20, 11), 0xFF00FF00, 8));
  EXPECT_TRUE(within(surface.pixel(11, 20), 0xFF0000FF, 8));
  EXPECT_TRUE(within(surface.pixel(20, 20), 0xFFFFFFFF, 8));
  EXPECT_EQ(surface.pixel(5, 5), 0u);
  EXPECT_EQ(surface.pixel(27, 27), 0u);
  EXPECT_TRUE(within(surface.pixel(44, 44), 0xFF00FF00, 8));
  EXPECT_EQ(surface.pixel(37, 44), 0u);
  EXPECT_EQ(surface.pixel(51, 44), 0u);
}

TEST_F(GdiplusTest, DrawPixelsTakesStraightAlpha) {
  // Half-transparent: read as premultiplied, each colour channel would come out doubled.
  const std::uint32_t pixels[4] = {0x80804020, 0x80804020, 0x80804020, 0x80804020};
  {
    GdiplusGraphics g = surface.graphics();
    g.drawPixels(pixels, 2, 2, {8, 8, 16, 16}, {0, 0, 2, 2});
  }
  EXPECT_TRUE(within(surface.pixel(16, 16), 0x80804020, 6));
}

// A 2x1 PNG: a red pixel, then a blue one (RGBA, 8 bits).
const unsigned char kPng[] = {0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D,
                              0x49, 0x48, 0x44, 0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x01,
                              0x08, 0x06, 0x00, 0x00, 0x00, 0xF4, 0x22, 0x7F, 0x8A, 0x00, 0x00, 0x00,
                              0x0E, 0x49, 0x44, 0x41, 0x54, 0x78, 0xDA, 0x63, 0xF8, 0xCF, 0xC0, 0x00,
                              0x42, 0xFF, 0x01, 0x0F, 0xF9, 0x03, 0xFD, 0x98, 0x79, 0xD7, 0x00, 0x00,
                              0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};

TEST_F(GdiplusTest, PictureDecodesPngAndDrawsScaledWithOpaqueEdges) {
  const std::unique_ptr<Picture> picture = Picture::fromPng(kPng, sizeof kPng);
  ASSERT_NE(picture, nullptr);
  EXPECT_EQ(picture->width(), 2);
  EXPECT_EQ(picture->height(), 1);
  {
    GdiplusGraphics g = surface.graphics();
    g.drawImage(*picture, {0, 0, 32, 16});
    EXPECT_EQ(g.lastStatus, 0);
  }
  // Red on the left, blue on the right; how they blend in between is up to the filter.
  EXPECT_TRUE(within(surface.pixel(0, 8), 0xFFFF0000, 24));
  EXPECT_TRUE(within(surface.pixel(31, 8), 0xFF0000FF, 24));
  EXPECT_GT(red(surface.pixel(6, 8)), red(surface.pixel(12, 8)));
  EXPECT_GT(blue(surface.pixel(20, 8)), blue(surface.pixel(12, 8)));
  // Mirrored edges: the border pixels stay opaque instead of fading out.
  for (const auto& [x, y] : {std::pair{0, 0}, {31, 0}, {0, 15}, {31, 15}, {16, 0}, {16, 15}}) {
    EXPECT_EQ(alpha(surface.pixel(x, y)), 0xFF) << x << "," << y;
  }
  EXPECT_EQ(surface.pixel(33, 8), 0u);
  EXPECT_EQ(surface.pixel(8, 17), 0u);
}

TEST_F(GdiplusTest, PictureDecodesTheEditorsLogo) {
  const std::unique_ptr<Picture> logo =
      Picture::fromPng(vantel::ui::artwork::logoPng, vantel::ui::artwork::logoPngSize);
  ASSERT_NE(logo, nullptr);
  EXPECT_EQ(logo->width(), 1024);
  EXPECT_EQ(logo->height(), 294);
  GdiplusGraphics g = surface.graphics();
  g.drawImage(*logo, {0, 0, 64, 18});
  EXPECT_EQ(g.lastStatus, 0);
  EXPECT_GT(inked(0, 0, 64, 18), 50);
  EXPECT_EQ(inked(0, 19, 64, 64), 0);
}

TEST_F(GdiplusTest, PictureRefusesBytesThatAreNotAPng) {
  const unsigned char garbage[] = "definitely not an image, just some bytes";
  EXPECT_EQ(Picture::fromPng(garbage, sizeof garbage), nullptr);
  EXPECT_EQ(Picture::fromPng(kPng, 40), nullptr) << "cut short";
  EXPECT_EQ(Picture::fromPng(kPng, 0), nullptr);
  EXPECT_EQ(Picture::fromPng(nullptr, 10), nullptr);
}

// --- failures ----------------------------------------------------------------------------

class NotAPicture final : public Image {
 public:
  int width() const noexcept override { return 1; }
  int height() const noexcept override { return 1; }
};

TEST_F(GdiplusTest, AFailingCallIsRecordedAndDrawingGoesOn) {
  const std::uint32_t pixels[4] = {};
  const PointF one[1] = {{3, 3}};
  Brush badBlend = Brush::linear({0, 0}, {64, 0}, kInk, kInk);
  badBlend.blend.count = 1;  // a preset blend needs a stop at 0 and one at 1
  badBlend.blend.colours[0] = 0xFFFFFFFF;
  const struct {
    const char* name;
    std::function<void(Graphics&)> fail;
    bool stillDraws;  // the failing call itself still paints pixel (32, 32) in kInk
  } cases[] = {
      {"curve through one point", [&](Graphics& g) { g.drawCurve(one, 1, 0.5f, Pen::solid(kInk, 2)); },
       false},
      {"curve without points", [&](Graphics& g) { g.drawCurve(nullptr, 3, 0.5f, Pen::solid(kInk, 2)); },
       false},
      {"bitmap of no width",
       [&](Graphics& g) {
         g.drawPixels(pixels, 0, 2, kAll, {0, 0, 2, 2});
       },
       false},
      {"bitmap without pixels",
       [&](Graphics& g) {
         g.drawPixels(nullptr, 2, 2, kAll, {0, 0, 2, 2});
       },
       false},
      {"gradient of no length",
       [&](Graphics& g) {
         g.fillRectangle(kAll, Brush::linear({5, 5}, {5, 5}, kInk, kInk));
       },
       false},
      {"image that is no picture", [&](Graphics& g) { g.drawImage(NotAPicture(), kAll); }, false},
      {"text without text", [&](Graphics& g) { g.drawText(nullptr, kAll, TextStyle(), kInk); }, false},
      {"a blend of one stop: the two colours still fill",
       [&](Graphics& g) { g.fillRectangle(kAll, badBlend); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Surface s;
    ASSERT_TRUE(s.ensure(kSize, kSize));
    GdiplusGraphics g = s.graphics();
    c.fail(g);
    const int failed = g.lastStatus;
    EXPECT_NE(failed, 0);
    EXPECT_EQ(s.pixel(32, 32) == kInk, c.stillDraws);
    // What follows still draws, and success does not clear the record.
    g.fillRectangle({0, 0, 10, 10}, Brush::solid(kInk));
    EXPECT_EQ(s.pixel(5, 5), kInk);
    EXPECT_EQ(g.lastStatus, failed);
  }
}

// --- text and fonts ----------------------------------------------------------------------

struct Ink {
  int count = 0, left = kSize, right = -1, top = kSize, bottom = -1;
};

Ink inkOf(const Surface& s, RectF box) {
  Ink ink;
  for (int y = int(box.y); y < int(box.y + box.h); ++y) {
    for (int x = int(box.x); x < int(box.x + box.w); ++x) {
      if (s.pixel(x, y) == 0) continue;
      ++ink.count;
      ink.left = std::min(ink.left, x);
      ink.right = std::max(ink.right, x);
      ink.top = std::min(ink.top, y);
      ink.bottom = std::max(ink.bottom, y);
    }
  }
  return ink;
}

constexpr RectF kTextBox{8, 16, 48, 24};

int differing(const Surface& a, const Surface& b) {
  int n = 0;
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) n += a.pixel(x, y) != b.pixel(x, y);
  return n;
}

std::unique_ptr<Surface> text(const wchar_t* words, const TextStyle& style, const Fonts* fonts = nullptr) {
  auto s = std::make_unique<Surface>();
  EXPECT_TRUE(s->ensure(kSize, kSize));
  GdiplusGraphics g = s->graphics(fonts);
  g.drawText(words, kTextBox, style, 0xFFFFFFFF);
  EXPECT_EQ(g.lastStatus, 0);
  return s;
}

TEST_F(GdiplusTest, TextInksItsBoxOnlyCentredVerticallyAndAlignedAsAsked) {
  TextStyle style;
  style.size = 12;
  // Far too long for the box, on one line: whatever does not fit is cut at the box.
  const auto longLine = text(L"MMMMMMMMMMMMMMMMMMMMMMMM", style);
  const Ink inside = inkOf(*longLine, kTextBox);
  EXPECT_GT(inside.count, 40);
  EXPECT_EQ(inkOf(*longLine, kAll).count, inside.count) << "ink outside the box";
  // Vertically centred: the ink's middle sits near the box's middle (y 28).
  EXPECT_NEAR((inside.top + inside.bottom) / 2.0, kTextBox.y + kTextBox.h / 2, 3.0);

  const auto left = text(L"MM", style);
  TextStyle centredStyle = style;
  centredStyle.centred = true;
  const auto centred = text(L"MM", centredStyle);
  const Ink l = inkOf(*left, kTextBox), c = inkOf(*centred, kTextBox);
  EXPECT_LE(l.left, kTextBox.x + 3);
  EXPECT_NEAR((c.left + c.right) / 2.0, kTextBox.x + kTextBox.w / 2, 2.5);

  TextStyle boldStyle = style;
  boldStyle.bold = true;
  EXPECT_GT(inkOf(*text(L"MM", boldStyle), kTextBox).count, l.count);
}

TEST_F(GdiplusTest, TextWrapsOnlyWhenAllowed) {
  constexpr RectF tall{8, 4, 48, 56};
  const auto draw = [&](bool noWrap) {
    TextStyle style;
    style.size = 10;
    style.noWrap = noWrap;
    Surface s;
    EXPECT_TRUE(s.ensure(kSize, kSize));
    GdiplusGraphics g = s.graphics();
    g.drawText(L"MM MM MM MM MM MM", tall, style, 0xFFFFFFFF);
    const Ink ink = inkOf(s, tall);
    return ink.bottom - ink.top;
  };
  EXPECT_LT(draw(true), 14) << "one line";
  EXPECT_GT(draw(false), 24) << "several lines";
}

TEST_F(GdiplusTest, ReadoutFaceFallsBackToBoldSystemText) {
  TextStyle readout;
  readout.face = TextStyle::Face::Readout;
  TextStyle bold;
  bold.bold = true;
  Fonts none;
  const auto fallback = text(L"-12.5 dB", readout, &none);
  const auto system = text(L"-12.5 dB", bold);
  EXPECT_GT(inkOf(*system, kTextBox).count, 0);
  EXPECT_EQ(differing(*fallback, *system), 0);
}

TEST_F(GdiplusTest, FontsLoadTheReadoutFaceAndKeepItWhenALaterLoadFails) {
  Fonts fonts;
  EXPECT_FALSE(fonts.hasReadout());
  const unsigned char garbage[] = "not a font file at all, only bytes";
  EXPECT_FALSE(fonts.loadReadout(garbage, sizeof garbage, L"Garbage"));
  EXPECT_FALSE(fonts.hasReadout());
  EXPECT_NE(fonts.lastStatus, 0);
  EXPECT_FALSE(fonts.loadReadout(nullptr, 10, L"Garbage"));
  {
    GdiplusGraphics g = surface.graphics(&fonts);
    EXPECT_FALSE(g.hasReadout());
  }

  // The editor's own readout typeface.
  const unsigned char* font = vantel::ui::artwork::vestranReadout;
  const std::size_t size = vantel::ui::artwork::vestranReadoutSize;
  fonts.lastStatus = 0;
  ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout")) << fonts.lastStatus;
  ASSERT_TRUE(fonts.hasReadout());
  EXPECT_EQ(fonts.lastStatus, 0);
  const auto* first = fonts.readout();
  // A family the file does not hold, or cut-short bytes: refused, the loaded one stays.
  EXPECT_FALSE(fonts.loadReadout(font, size, L"No Such Family"));
  EXPECT_EQ(fonts.readout(), first);
  EXPECT_FALSE(fonts.loadReadout(font, 200, L"VESTRAN Readout"));
  EXPECT_EQ(fonts.readout(), first);
  // Loading again replaces it.
  ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout"));
  EXPECT_TRUE(fonts.hasReadout());

  // Readout text comes from the private font, not from the face that stands in without it.
  TextStyle readout;
  readout.face = TextStyle::Face::Readout;
  readout.size = 12;
  Fonts none;
  const auto own = text(L"-12.5", readout, &fonts);
  const auto fallback = text(L"-12.5", readout, &none);
  EXPECT_GT(inkOf(*own, kTextBox).count, 20);
  EXPECT_GT(differing(*own, *fallback), 20);
  {
    GdiplusGraphics g = surface.graphics(&fonts);
    EXPECT_TRUE(g.hasReadout());
  }
  fonts.release();
  EXPECT_FALSE(fonts.hasReadout());
}

// --- presenting --------------------------------------------------------------------------

TEST_F(GdiplusTest, PresentCopiesThePixelRectangleToTheSamePlaceOfTheDc) {
  {
    // One colour where the copy goes, another around it, and a transparent corner.
    GdiplusGraphics g = surface.graphics();
    g.fillRectangle({0, 0, 64, 60}, Brush::solid(0xFF102030));
    g.fillRectangle({0, 60, 60, 4}, Brush::solid(0xFF102030));
    g.fillRectangle({10, 12, 20, 28}, Brush::solid(0xFF204060));
    g.fillRectangle({50, 50, 8, 8}, Brush::solid(0xFF204060));
  }
  ASSERT_EQ(surface.pixel(62, 62), 0u);
  HDC dc = CreateCompatibleDC(nullptr);
  ASSERT_NE(dc, nullptr);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = kSize;
  info.bmiHeader.biHeight = -kSize;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HBITMAP dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(dib, nullptr);
  HGDIOBJ old = SelectObject(dc, dib);
  auto* px = static_cast<std::uint32_t*>(bits);
  for (int i = 0; i < kSize * kSize; ++i) px[i] = 0x00ABCDEF;

  surface.present(dc, 10, 12, 30, 40);
  EXPECT_EQ(surface.lastStatus, 0);
  GdiFlush();
  const auto at = [&](int x, int y) { return px[y * kSize + x] & 0xFFFFFF; };
  EXPECT_EQ(hex(at(10, 12)), hex(0x204060));
  EXPECT_EQ(hex(at(29, 39)), hex(0x204060));
  EXPECT_EQ(hex(at(20, 25)), hex(0x204060));
  EXPECT_EQ(hex(at(9, 20)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(30, 20)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(20, 11)), hex(0xABCDEF));
  EXPECT_EQ(hex(at(20, 40)), hex(0xABCDEF));

  // A rectangle reaching past the bitmap is cut to it. Pixels are copied, not blended:
  // the transparent corner arrives as black.
  surface.present(dc, 50, 50, 500, 500);
  GdiFlush();
  EXPECT_EQ(hex(at(55, 55)), hex(0x204060));
  EXPECT_EQ(hex(at(63, 63)), hex(0));
  EXPECT_EQ(hex(at(49, 63)), hex(0xABCDEF));
  EXPECT_EQ(surface.lastStatus, 0);

  SelectObject(dc, old);
  DeleteObject(dib);
  DeleteDC(dc);
}

// The live counts as one printable value.
std::array<long, 5> counted() {
  const vantel::ui::LiveObjects n = vantel::ui::liveObjects();
  return {n.platform, n.faces, n.fonts, n.surfaces, n.images};
}
enum { kPlatform, kFaces, kFonts, kSurfaces, kImages };

TEST_F(GdiplusTest, LiveCountsFollowWhatIsMadeAndDeleted) {
  const std::array<long, 5> before = counted();
  EXPECT_GE(before[kPlatform], 1);  // the suite's start-up
  std::uintptr_t inner = 0;
  ASSERT_TRUE(vantel::ui::gdiplus::startup(inner));
  EXPECT_EQ(counted()[kPlatform], before[kPlatform] + 1);
  {
    Fonts fonts;
    const unsigned char* font = vantel::ui::artwork::vestranReadout;
    const std::size_t size = vantel::ui::artwork::vestranReadoutSize;
    ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout"));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);
    // A second load replaces the first collection and family; failing ones leave nothing.
    ASSERT_TRUE(fonts.loadReadout(font, size, L"VESTRAN Readout"));
    EXPECT_FALSE(fonts.loadReadout(font, size, L"No Such Family"));
    EXPECT_FALSE(fonts.loadReadout(font, 200, L"VESTRAN Readout"));
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);

    const std::unique_ptr<Picture> picture = Picture::fromPng(kPng, sizeof kPng);
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(counted()[kImages], before[kImages] + 1);
    Surface other;
    ASSERT_TRUE(other.ensure(8, 8));
    ASSERT_TRUE(other.ensure(16, 8));  // the first goes
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
    {
      // Text makes a family and a font for the call; pixels a bitmap.
      GdiplusGraphics g = surface.graphics(&fonts);
      const std::uint32_t pixels[4] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0x80FFFFFF};
      g.drawPixels(pixels, 2, 2, kAll, {0, 0, 2, 2});
      g.drawImage(*picture, {0, 0, 8, 8});
      TextStyle readout;
      readout.face = TextStyle::Face::Readout;
      g.drawText(L"-12.5", kAll, readout, 0xFFFFFFFF);
      g.drawText(L"Direct", kAll, TextStyle{}, 0xFFFFFFFF);
      EXPECT_EQ(g.lastStatus, 0);
    }
    EXPECT_EQ(counted()[kSurfaces], before[kSurfaces] + 1);
    EXPECT_EQ(counted()[kFaces], before[kFaces] + 1);
    EXPECT_EQ(counted()[kFonts], before[kFonts] + 1);
  }
  vantel::ui::gdiplus::shutdown(inner);
  EXPECT_EQ(counted(), before);
}

}  // namespace
