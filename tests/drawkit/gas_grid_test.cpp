// Gas grid: the background gradient under two drifting clouds, their positions, sizes and colours
// over the 12-second loop, the three pulses on the quarter lines, and what is drawn when the
// animations are off, the clock is not finite or the rectangle is empty.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "drawkit/gas_grid.h"
#include "support/recording_graphics.h"

namespace {

using namespace vantel::ui;
using test::Drawn;
using test::RecordingGraphics;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr RectF kField{10, 20, 400, 300};

void expectRectNear(RectF actual, RectF expected, float tolerance) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.w, expected.w, tolerance);
  EXPECT_NEAR(actual.h, expected.h, tolerance);
}

TEST(GasGridPaint, ShapesAreAGradientThenTwoCloudsInsideASavedClip) {
  RecordingGraphics g;
  gas_grid::detail::paintShapes(g, kField, true, 0.0);

  ASSERT_EQ(g.calls.size(), 6u);
  const Drawn::Op ops[] = {Drawn::Op::Save,        Drawn::Op::ClipRect,    Drawn::Op::FillRect,
                           Drawn::Op::FillEllipse, Drawn::Op::FillEllipse, Drawn::Op::Restore};
  for (std::size_t i = 0; i < g.calls.size(); ++i) EXPECT_EQ(g.calls[i].op, ops[i]) << "call " << i;
  EXPECT_EQ(g.calls[5].state, g.calls[0].state);
  EXPECT_EQ(g.calls[1].rect, kField);

  // Top to bottom over the whole rectangle, plain two-colour tile.
  const Drawn& background = g.calls[2];
  EXPECT_EQ(background.rect, kField);
  EXPECT_EQ(background.brush.kind, Brush::Kind::Linear);
  EXPECT_EQ(background.brush.from, (PointF{10, 20}));
  EXPECT_EQ(background.brush.to, (PointF{10, 320}));
  EXPECT_EQ(background.brush.colour, 0xFF131D27u);
  EXPECT_EQ(background.brush.colourTo, 0xFF0F141Du);
  EXPECT_EQ(background.brush.blend.count, 0);
  EXPECT_FALSE(background.brush.flip);

  // Each cloud fills its own ellipse with a path gradient fading to the same colour, transparent.
  for (int i = 3; i <= 4; ++i) {
    SCOPED_TRACE("cloud " + std::to_string(i - 2));
    const Brush& brush = g.calls[i].brush;
    EXPECT_EQ(brush.kind, Brush::Kind::Radial);
    EXPECT_EQ(brush.ellipse, g.calls[i].rect);
    EXPECT_EQ(brush.colourTo, brush.colour & 0x00FFFFFFu);
    ASSERT_EQ(brush.factorCount, 5);
    const float factors[] = {0, 0.07f, 0.32f, 0.73f, 1}, positions[] = {0, 0.22f, 0.51f, 0.8f, 1};
    for (int k = 0; k < 5; ++k) {
      EXPECT_FLOAT_EQ(brush.factors[k], factors[k]) << "factor " << k;
      EXPECT_FLOAT_EQ(brush.factorPositions[k], positions[k]) << "position " << k;
    }
  }
}

// The painted field is the gradient under one bitmap of samples on a 4-unit grid with a
// sample of margin all round, scaled into the rectangle, each sample the clouds' light at
// its place.
TEST(GasGridPaint, FieldIsABitmapOfTheShapesColoursOnACoarseGrid) {
  struct Case {
    RectF rect;
    double t;
    int columns, rows;
  };
  const Case cases[] = {
      {kField, 0.0, 90, 68},              // too tall for steps of 4: 86.7 x 65 steps
      {{0, 51, 648, 233}, 4.5, 165, 62},  // the editor's field: 162 x 58.25 steps
      {{0, 0, 2000, 100}, 1.0, 172, 12},  // too wide for the grid: the step grows
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rect.w << " x " << c.rect.h);
    RecordingGraphics g;
    gas_grid::paint(g, c.rect, true, c.t);
    ASSERT_EQ(g.calls.size(), 5u);
    EXPECT_EQ(g.calls[0].op, Drawn::Op::Save);
    EXPECT_EQ(g.calls[1].op, Drawn::Op::ClipRect);
    EXPECT_EQ(g.calls[1].rect, c.rect);
    // The gradient as the shapes draw it, then the light over it.
    RecordingGraphics shapes;
    gas_grid::detail::paintShapes(shapes, c.rect, true, c.t);
    EXPECT_EQ(g.calls[2].op, Drawn::Op::FillRect);
    EXPECT_EQ(g.calls[2].rect, shapes.calls[2].rect);
    EXPECT_EQ(g.calls[2].brush.from, shapes.calls[2].brush.from);
    EXPECT_EQ(g.calls[2].brush.to, shapes.calls[2].brush.to);
    EXPECT_EQ(g.calls[2].brush.colour, shapes.calls[2].brush.colour);
    EXPECT_EQ(g.calls[2].brush.colourTo, shapes.calls[2].brush.colourTo);
    EXPECT_EQ(g.calls[4].op, Drawn::Op::Restore);
    const Drawn& bitmap = g.calls[3];
    ASSERT_EQ(bitmap.op, Drawn::Op::Pixels);
    EXPECT_EQ(bitmap.pixelWidth, c.columns);
    EXPECT_EQ(bitmap.pixelHeight, c.rows);
    EXPECT_EQ(bitmap.rect, c.rect);
    const double step = std::max({4.0, c.rect.w / 169.0, c.rect.h / 65.0});
    EXPECT_EQ(bitmap.source,
              (RectF{1, 1, static_cast<float>(c.rect.w / step), static_cast<float>(c.rect.h / step)}));

    const auto clouds = gas_grid::detail::clouds(c.rect, true, c.t);
    for (int j = 0; j < bitmap.pixelHeight; j += 7) {
      for (int i = 0; i < bitmap.pixelWidth; i += 5) {
        const double x = c.rect.x + (i - 0.5) * step, y = c.rect.y + (j - 0.5) * step;
        ASSERT_EQ(bitmap.pixels[static_cast<std::size_t>(j * bitmap.pixelWidth + i)],
                  gas_grid::detail::lightAt(clouds, c.rect, x, y))
            << "sample " << i << ", " << j;
      }
    }
  }
}

// The colour of a point: the vertical gradient, then each cloud's light over it by its
// opacity (its alpha times the blend factor at 1 - the point's elliptic radius).
TEST(GasGridPaint, ColourIsTheGradientUnderEachCloudsLight) {
  namespace d = gas_grid::detail;
  // One cloud only, a circle of radius 100 around (200, 170) with alpha 51, blue.
  d::Clouds one{};
  one.brush[0] = d::cloudBrush(kField, 0, 0, 0, 0, 0, 0, 0);
  Brush& b = one.brush[0];
  b.ellipse = {100, 70, 200, 200};
  b.centre = {200, 170};
  b.colour = 0x330000FF;
  b.colourTo = 0x000000FF;
  one.brush[1] = b;
  one.brush[1].colour = 0;  // no light

  struct Case {
    double x, y;
    double opacity;  // of the blue light
  };
  const Case cases[] = {
      {200, 170, 0.2},                      // the centre: factor 1
      {200, 190, 0.2 * 0.73},               // r = 0.2, position 0.8: factor 0.73
      {200, 180, 0.2 * 0.865},              // r = 0.1: half way from 0.73 to 1
      {280, 170, 0.2 * 0.07 * 0.2 / 0.22},  // r = 0.8, position 0.2: on the way from 0 to 0.07
      {300, 170, 0},                        // the rim
      {50, 30, 0},                          // outside
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    const double p = (c.y - kField.y) / kField.h;
    const double ground[3] = {0x13 + (0x0F - 0x13) * p, 0x1D + (0x14 - 0x1D) * p, 0x27 + (0x1D - 0x27) * p};
    const double want[3] = {ground[0] * (1 - c.opacity), ground[1] * (1 - c.opacity),
                            ground[2] + (255 - ground[2]) * c.opacity};
    const Argb got = d::colourAt(one, kField, c.x, c.y);
    EXPECT_EQ(got >> 24, 0xFFu);
    EXPECT_NEAR(static_cast<double>(got >> 16 & 0xFF), want[0], 0.51);
    EXPECT_NEAR(static_cast<double>(got >> 8 & 0xFF), want[1], 0.51);
    EXPECT_NEAR(static_cast<double>(got & 0xFF), want[2], 0.51);
  }
}

struct CloudLook {
  RectF ellipse;
  PointF centre;
  Argb colour;
};

// Both clouds of kField at angle 0, a quarter turn and a half turn.
constexpr CloudLook kAtRest[2] = {
    {{-189.395486f, 37.758857f, 701.521173f, 300.307401f}, {161.365101f, 187.912558f}, 0x337F28B3},
    {{137.927518f, 28.337313f, 368.343541f, 250.722463f}, {322.099289f, 153.698544f}, 0x28324CB0},
};
constexpr CloudLook kQuarterTurn[2] = {
    {{-109.180566f, -35.368435f, 604.888451f, 348.282398f}, {193.263660f, 138.772764f}, 0x335526D2},
    {{54.205533f, 78.212949f, 382.522253f, 241.429091f}, {245.466660f, 198.927494f}, 0x28307F66},
};
constexpr CloudLook kHalfTurn[2] = {
    {{-150.604514f, -46.480332f, 530.478827f, 397.135549f}, {114.634899f, 152.087442f}, 0x33246F86},
    {{50.072482f, 122.710478f, 463.656459f, 199.181955f}, {281.900711f, 222.301456f}, 0x28714B89},
};

TEST(GasGridPaint, CloudsFollowTheClock) {
  struct Case {
    bool animated;
    double t;
    const CloudLook* expected;
  };
  const Case cases[] = {
      {true, 0.0, kAtRest},
      {true, 3.0, kQuarterTurn},
      {true, 6.0, kHalfTurn},
      {true, 15.0, kQuarterTurn},  // one loop later
      {true, -9.0, kQuarterTurn},  // and earlier
      // Still clouds stand at their base positions whatever the clock says.
      {false, 0.0, kAtRest},
      {false, 3.0, kAtRest},
      {true, kInf, kAtRest},
      {true, -kInf, kAtRest},
      {true, kNaN, kAtRest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.animated ? "animated" : "still") + " at t = " + std::to_string(c.t));
    const auto clouds = gas_grid::detail::clouds(kField, c.animated, c.t);
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE("cloud " + std::to_string(i + 1));
      const CloudLook& want = c.expected[i];
      const Brush& brush = clouds.brush[i];
      expectRectNear(brush.ellipse, want.ellipse, 1e-3f);
      EXPECT_NEAR(brush.centre.x, want.centre.x, 1e-3f);
      EXPECT_NEAR(brush.centre.y, want.centre.y, 1e-3f);
      EXPECT_EQ(brush.colour, want.colour);
    }
  }
}

TEST(GasGridPaint, LoopsEveryTwelveSeconds) {
  const auto clouds = [](double t) {
    RecordingGraphics g;
    gas_grid::detail::paintShapes(g, kField, true, t);
    return g.calls;
  };
  for (double t : {0.5, 3.25, 7.75, 11.5}) {
    SCOPED_TRACE(t);
    const auto now = clouds(t), later = clouds(t + 12), halfway = clouds(t + 6);
    ASSERT_EQ(now.size(), 6u);
    ASSERT_EQ(later.size(), 6u);
    ASSERT_EQ(halfway.size(), 6u);
    for (int i = 3; i <= 4; ++i) {
      EXPECT_EQ(later[i].rect, now[i].rect);
      EXPECT_EQ(later[i].brush.centre, now[i].brush.centre);
      EXPECT_EQ(later[i].brush.colour, now[i].brush.colour);
      EXPECT_NE(halfway[i].rect, now[i].rect);
    }
  }
}

TEST(GasGridPulse, StreaksOnTheQuarterLines) {
  // kField: r = 76, so a streak is 152 long and its centre runs from -66 to 486.
  struct Case {
    double t;
    float left[3];  // left ends of the three streaks
  };
  const Case cases[] = {
      // 0.31, 0.62 and 0.93 of the cycles; the middle streak runs the other way: 0.38 of its travel.
      {0.0, {29.12f, 67.76f, 371.36f}},
      // 0.81; 1.0486 wraps to 0.0486, mirrored 0.9514; 1.305 wraps to 0.305.
      {6.0, {305.12f, 383.188571f, 26.36f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.t);
    RecordingGraphics g;
    gas_grid::pulse(g, kField, c.t, true);
    ASSERT_EQ(g.calls.size(), 6u);
    EXPECT_EQ(g.calls[0].op, Drawn::Op::Save);
    EXPECT_EQ(g.calls[1].op, Drawn::Op::ClipRect);
    EXPECT_EQ(g.calls[1].rect, kField);
    EXPECT_EQ(g.calls[5].op, Drawn::Op::Restore);
    EXPECT_EQ(g.calls[5].state, g.calls[0].state);

    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE("streak " + std::to_string(i + 1));
      const Drawn& line = g.calls[2 + i];
      ASSERT_EQ(line.op, Drawn::Op::Line);
      const float y = 20 + 75.0f * static_cast<float>(i + 1);
      EXPECT_NEAR(line.a.x, c.left[i], 1e-4f);
      EXPECT_NEAR(line.b.x, c.left[i] + 152, 1e-4f);
      EXPECT_FLOAT_EQ(line.a.y, y);
      EXPECT_FLOAT_EQ(line.b.y, y);

      // Faint in the middle, transparent at both ends, along the streak itself.
      const Pen& pen = line.pen;
      EXPECT_FLOAT_EQ(pen.width, 1);
      EXPECT_FALSE(pen.dashed);
      EXPECT_EQ(pen.brush.kind, Brush::Kind::Linear);
      EXPECT_EQ(pen.brush.from, line.a);
      EXPECT_EQ(pen.brush.to, line.b);
      ASSERT_EQ(pen.brush.blend.count, 3);
      EXPECT_EQ(pen.brush.blend.colours[0], 0x0089B7D6u);
      EXPECT_EQ(pen.brush.blend.colours[1], 0x1E89B7D6u);
      EXPECT_EQ(pen.brush.blend.colours[2], 0x0089B7D6u);
      EXPECT_FLOAT_EQ(pen.brush.blend.positions[0], 0);
      EXPECT_FLOAT_EQ(pen.brush.blend.positions[1], 0.5f);
      EXPECT_FLOAT_EQ(pen.brush.blend.positions[2], 1);
    }
  }
}

TEST(GasGridPulse, NothingWhenStillOrTheClockIsNotFinite) {
  struct Case {
    bool animated;
    double t;
  };
  for (const Case& c :
       {Case{false, 0.0}, Case{false, 6.0}, Case{true, kInf}, Case{true, -kInf}, Case{true, kNaN}}) {
    RecordingGraphics g;
    gas_grid::pulse(g, kField, c.t, c.animated);
    EXPECT_TRUE(g.calls.empty()) << (c.animated ? "animated" : "still") << " at t = " << c.t;
  }
}

TEST(GasGrid, EmptyRectanglesDrawNothing) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const RectF rects[] = {
      {10, 20, 400, 0}, {10, 20, 0, 300}, {10, 20, 400, -1}, {10, 20, -400, 300}, {10, 20, 400, nan},
  };
  for (const RectF& r : rects) {
    SCOPED_TRACE(::testing::Message() << r.w << " x " << r.h);
    RecordingGraphics g;
    gas_grid::paint(g, r, true, 1.0);
    gas_grid::detail::paintShapes(g, r, true, 1.0);
    gas_grid::pulse(g, r, 1.0, true);
    EXPECT_TRUE(g.calls.empty());
  }
}

}  // namespace
