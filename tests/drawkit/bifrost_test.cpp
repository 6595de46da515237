/*
 * Pins down the picture a transition draws by recording graphics calls and comparing them with
 * hand-worked or reference numbers. Most tests build a Frame, pass it through draw, and then read
 * the recorded operations by index or by kind. The edge is recomputed by front and edgeX, so clip
 * points and glow placement are measured against a second calculation rather than against the
 * drawing code itself. The later tests call faceColour directly, with a Transition made by moving,
 * and cover both the still face and the one that runs the transition. The literal coordinates and
 * colours belong to the default Frame and the two seed constants, so changing those defaults
 * invalidates the references.
 */
#include "drawkit/bifrost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "drawkit/inks.h"
#include "support/recording_graphics.h"

namespace vantel::ui::bifrost {
namespace {

using test::Drawn;
using test::RecordingGraphics;
namespace ink = diadex::bifrost_control;

// The high word is set on purpose: only the low 32 bits seed the randomness.
constexpr std::uint64_t kStart = 0x1'9ABC'DEF0;
// Must stay equal to the low word of kStart: the drip table computed from it then describes the
// same drips that appear in the default frame.
constexpr std::uint32_t kSeed = 0x9ABC'DEF0;
// Spans y from 160 to 160 + 226 = 386, and the clip test uses those two figures as literals.
constexpr RectF kPanel{0, 160, 648, 226};
constexpr float kPanelScale = 0.82f;
constexpr Argb kContent = 0xFF010203;

struct Frame {
  float progress = 0.6f;
  float amount = 0.6f;
  bool leaving = false;
  bool animating = true;
  std::uint64_t start = kStart;
  RectF rect = kPanel;
  float scale = kPanelScale;
};

// Runs the transition over a content painter that fills the rectangle with kContent.
RecordingGraphics draw(const Frame& f) {
  RecordingGraphics g;
  DiadexCanvas canvas{g};
  const auto content = [&](DiadexCanvas& c) noexcept {
    // Fills exactly f.rect with a colour reserved for this purpose, which is how isContent tells
    // the content's fill from other drawing.
    c.graphics.fillRectangle(f.rect, Brush::solid(kContent));
  };
  drawBifrostConsumption(canvas, f.rect, f.progress, f.amount, f.leaving, f.animating, f.start, f.scale,
                         content);
  return g;
}

std::vector<Drawn::Op> ops(const RecordingGraphics& g) {
  std::vector<Drawn::Op> out;
  for (const Drawn& d : g.calls) out.push_back(d.op);
  return out;
}

bool isContent(const Drawn& d, RectF rect) {
  // Rectangle and colour are compared exactly, so content that was shifted, resized or tinted does
  // not count.
  return d.op == Drawn::Op::FillRect && d.rect == rect && d.brush.kind == Brush::Kind::Solid &&
         d.brush.colour == kContent;
}

// The edge worked out here from its definition, independently of the drawing code.
double front(const Frame& f) {
  const double scale = f.scale;
  // Amount 0 puts the front 72 scaled units left of the rectangle and amount 1 puts it 72 scaled
  // units past the right side. For the default frame: (118.08 + 648) x 0.6 - 59.04 = 400.61.
  return (144 * scale + f.rect.w) * static_cast<double>(f.amount) + (f.rect.x - 72 * scale);
}

double edgeX(const Frame& f, double s) {
  // Narrowing drops the high word, matching the rule that it has no influence on the look.
  const auto seed = static_cast<std::uint32_t>(f.start);
  const double scale = f.scale, progress = f.progress, h = f.rect.h;
  const double phi1 = unit(seed ^ 0x9E3779B9u) * 6.28 + 15 * s + 4 * progress;
  const double phi2 = unit(seed ^ 0xDAA66D2Bu) * 6.28 + 34 * s - 6 * progress;
  // Leaving mirrors the slant and the waves about the front, while the front itself depends on
  // amount alone.
  const double dir = f.leaving ? -1 : 1;
  // Here s runs from 0 at the top to 1 at the bottom. The first term is the slant: at height 226
  // an entering edge is 0.5 x 0.65 x 226 = 73.45 units ahead of the front at the top and as far
  // behind at the bottom. The slant grows with the height, whereas the teeth and the two sine
  // waves grow with the scale.
  return front(f) + dir * ((0.5 - s) * 0.65 * h + scale * (21 * ink::toothProfile(2.9 * s - 1.45) +
                                                           7 * std::sin(phi1) + 2.4 * std::sin(phi2)));
}

// ---- Randomness ----

TEST(BifrostRandomness, Lowbias32AndUnitKnownValues) {
  // x = 1 by hand: 1 -> * 0x7FEB352D = 0x7FEB352D -> ^ >>15 = 0x7FEBCAFB
  //   -> * 0x846CA68B = 0x6889F849 (mod 2^32) -> ^ >>16 = 0x688990C0.
  struct Case {
    std::uint32_t x, hash;
    double unit;
  };
  // The unit column is the low 16 bits of the hash divided by 65535, so both ends of the range 0
  // to 1 can occur.
  const Case cases[] = {
      {0, 0, 0.0},
      {1, 0x688990C0u, 0x90C0 / 65535.0},
      {0xDEADBEEFu, 0xE628C683u, 0xC683 / 65535.0},
      {0xFFFFFFFFu, 0x6768824Au, 0x824A / 65535.0},
      {43244, 0x0F1CFFFFu, 1.0},  // low half all ones: unit reaches 1 exactly
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(lowbias32(c.x), c.hash);
    EXPECT_DOUBLE_EQ(unit(c.x), c.unit);
  }
}

TEST(BifrostRandomness, DripsForAKnownSeed) {
  struct Case {
    double progress;
    Drip expected[4];
  };
  // The slot identifies the drip: one that is unborn or gone leaves a default entry in its place
  // and the others do not move up. That is why slot 0 is empty at 0.6 while slots 1 to 3 are
  // filled.
  const Case cases[] = {
      {0.05, {}},  // before the first drip is born
      {0.3,
       {{0.523446334868, 76.1515681697, 8.22736167009, -2.7494367895},
        {0.0965285725185, 167.849667201, 0.919279428539, 2.95456504158},
        {},
        {}}},
      {0.6,
       {{},  // already gone
        {0.929861905852, 167.849667201, 0.344745982271, 2.95456504158},
        {0.532430507871, 114.746788434, 13.2714556909, -1.2299812314},
        {0.220007544739, 131.204112917, 8.12551249587, -2.3749156939}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.progress);
    // Height 226 and scale 0.82 are those of the default frame, so these lives and positions also
    // explain the clip and spark references further down.
    const std::array<Drip, 4> got = drips(kSeed, c.progress, 226, 0.82);
    for (int i = 0; i < 4; ++i) {
      SCOPED_TRACE(i);
      EXPECT_NEAR(got[i].life, c.expected[i].life, 1e-9);
      EXPECT_NEAR(got[i].position, c.expected[i].position, 1e-8);
      EXPECT_NEAR(got[i].size, c.expected[i].size, 1e-9);
      EXPECT_NEAR(got[i].drift, c.expected[i].drift, 1e-9);
    }
  }
}

// ---- The transition ----

TEST(BifrostConsumption, IdleDrawsTheContentWholeWhateverTheAmount) {
  for (const float amount : {0.0f, -1.0f, 0.4f, 1.0f})
    for (const bool leaving : {false, true}) {
      SCOPED_TRACE(testing::Message() << "amount " << amount << " leaving " << leaving);
      Frame f;
      f.animating = false;
      f.amount = amount;
      f.leaving = leaving;
      const RecordingGraphics g = draw(f);
      // Has to be an assertion that stops the test, because the next line reads the first call.
      ASSERT_EQ(g.calls.size(), 1u);
      EXPECT_TRUE(isContent(g.calls[0], f.rect));
    }
}

// Zero and negative amounts behave alike here: not even a Save is recorded, in contrast to the
// idle case, which ignores the amount.
TEST(BifrostConsumption, NoAmountWhileAnimatingDrawsNothing) {
  for (const float amount : {0.0f, -0.25f}) {
    Frame f;
    f.amount = amount;
    EXPECT_TRUE(draw(f).calls.empty()) << amount;
  }
}

TEST(BifrostConsumption, ContentIsClippedThenGlowThenSparks) {
  const Frame f;
  const RecordingGraphics g = draw(f);
  std::vector<Drawn::Op> expected = {Drawn::Op::Save, Drawn::Op::ClipPath, Drawn::Op::FillRect,
                                     Drawn::Op::Restore, Drawn::Op::Pixels};
  // Three drips are alive at 0.6, with lives of 0.93, 0.53 and 0.22, yet just one of them
  // contributes its nine sparks.
  expected.insert(expected.end(), 9, Drawn::Op::FillEllipse);  // one drip past its middle
  ASSERT_EQ(ops(g), expected);
  EXPECT_TRUE(isContent(g.calls[2], f.rect));
  // The restored state is the one saved first, which ends the clip before the glow and sparks are
  // drawn. Under a clip still in force they would be cut off at the content's edge.
  EXPECT_EQ(g.calls[3].state, g.calls[0].state);

  // A spline through the edge, down to the bottom left, up to the top left, closed.
  const Path& path = g.calls[1].path;
  ASSERT_FALSE(path.overflow);
  ASSERT_EQ(path.itemCount(), 3);
  const Path::Item& curve = path.item(0);
  ASSERT_EQ(curve.kind, Path::Kind::Curve);
  // The 45 points divide the height into 44 equal steps, which is why other tests use s = i / 44.
  ASSERT_EQ(curve.count, 45);
  EXPECT_FLOAT_EQ(curve.tension, 0.34f);
  const PointF* edge = path.pointsOf(curve);
  EXPECT_FLOAT_EQ(edge[0].y, 160);
  EXPECT_FLOAT_EQ(edge[44].y, 386);

  const Path::Item& sides = path.item(1);
  ASSERT_EQ(sides.kind, Path::Kind::Lines);
  ASSERT_EQ(sides.count, 3);
  const PointF* corner = path.pointsOf(sides);
  // The left side is the smaller of the rectangle's x - 145 and one unit left of the first edge
  // point. This rectangle starts at x = 0, hence -145.
  const float left = std::min(edge[0].x - 1, -145.0f);
  // The straight part starts on the exact last point of the curve, so the outline has no gap or
  // extra corner there.
  EXPECT_EQ(corner[0], edge[44]);
  EXPECT_NEAR(corner[1].x, left, 1e-3);
  EXPECT_FLOAT_EQ(corner[1].y, 386);
  EXPECT_NEAR(corner[2].x, left, 1e-3);
  EXPECT_FLOAT_EQ(corner[2].y, 160);
  EXPECT_EQ(path.item(2).kind, Path::Kind::Close);
}

TEST(BifrostConsumption, ClipReachesPastAnEdgeStillLeftOfTheSurface) {
  // Just before a tall leaving surface is gone, the top of its slanted edge lies further
  // left than x - 145; the clip's left side then stays one unit left of it.
  Frame f;
  // With height 400 the front is at about 418.08 x 0.01 - 59.04 = -54.9, and the slant takes the
  // top another 0.325 x 400 = 130 units left, to about -185 before the waves are added.
  f.rect = {0, 0, 300, 400};
  f.leaving = true;
  f.amount = 0.01f;
  f.progress = 0.05f;
  const RecordingGraphics g = draw(f);
  const Path& path = g.all(Drawn::Op::ClipPath).at(0)->path;
  const PointF first = path.pointsOf(path.item(0))[0];
  // Checks that the frame really reaches the unusual case; otherwise the two comparisons below
  // would be measuring the ordinary left side.
  ASSERT_LT(first.x - 1, -145);
  EXPECT_NEAR(path.pointsOf(path.item(1))[1].x, first.x - 1, 1e-3);
  EXPECT_NEAR(path.pointsOf(path.item(1))[2].x, first.x - 1, 1e-3);
}

TEST(BifrostConsumption, EnteringContentEndsAFixedGapBehindTheEdge) {
  // At progress 0.6 three drips are alive, yet they never bulge an entering clip.
  Frame cell;
  // A second size, scale and seed show that the gap follows the scale and not the rectangle.
  cell.rect = {40, 20, 120, 51};
  cell.scale = 0.3f;
  cell.start = 0x5151;
  cell.progress = 0.45f;
  cell.amount = 0.8f;
  for (const Frame& f : {Frame{}, cell}) {
    SCOPED_TRACE(f.start);
    const RecordingGraphics g = draw(f);
    const Path& path = g.all(Drawn::Op::ClipPath).at(0)->path;
    const PointF* points = path.pointsOf(path.item(0));
    for (int i = 0; i < 45; ++i) {
      const double s = i / 44.0;
      // The gap is 19 scaled units: 15.58 for the panel at 0.82 and 5.7 for the cell at 0.3.
      EXPECT_NEAR(points[i].x, edgeX(f, s) - 19.0 * f.scale, 1e-3) << i;
      EXPECT_NEAR(points[i].y, f.rect.y + f.rect.h * s, 1e-3) << i;
    }
  }
}

TEST(BifrostConsumption, LeavingDripsEatIntoTheContent) {
  Frame f;
  f.leaving = true;
  f.amount = 0.4f;

  // Before any drip is born the content ends exactly at the edge.
  f.progress = 0.05f;
  {
    const RecordingGraphics g = draw(f);
    const Path& path = g.all(Drawn::Op::ClipPath).at(0)->path;
    const PointF* points = path.pointsOf(path.item(0));
    // Unlike entering content, leaving content has no gap subtracted from the edge.
    for (int i = 0; i < 45; ++i) EXPECT_NEAR(points[i].x, edgeX(f, i / 44.0), 1e-3) << i;
  }

  // With drips alive the content only ever draws back from the edge; at 0.6 the big
  // drip bites 12.27 units out near the middle.
  f.progress = 0.6f;
  const RecordingGraphics g = draw(f);
  const Path& path = g.all(Drawn::Op::ClipPath).at(0)->path;
  const PointF* points = path.pointsOf(path.item(0));
  // One-sided on purpose: a drip may pull a point back by an amount edgeX does not model, but no
  // point may pass the edge beyond rounding.
  for (int i = 0; i < 45; ++i) EXPECT_LE(points[i].x, edgeX(f, i / 44.0) + 1e-3) << i;
  // Reference points at the top, middle and bottom. The top lies furthest left because the slant
  // is mirrored when leaving; the front for this frame is at 766.08 x 0.4 - 59.04 = 247.39.
  EXPECT_NEAR(points[0].x, 180.567212, 1e-3);
  EXPECT_NEAR(points[22].x, 243.729873, 1e-3);
  EXPECT_NEAR(points[44].x, 317.934898, 1e-3);
}

TEST(BifrostConsumption, SameStartLooksTheSameInEveryFrame) {
  const Frame a;
  Frame otherSeed;
  otherSeed.start = 0x7777;
  Frame highWordOnly;
  // Adding 5 to the high word leaves the low 32 bits untouched, so this frame has to match the
  // first one.
  highWordOnly.start = kStart + (std::uint64_t{5} << 32);

  // The glow buffer is reused between calls: a frame drawn after another one must not
  // keep anything of it.
  const RecordingGraphics first = draw(a);
  // Must be drawn between the two identical frames; without it, leftovers in the reused buffer
  // could not show up as a difference.
  const RecordingGraphics other = draw(otherSeed);
  const RecordingGraphics again = draw(a);
  const RecordingGraphics high = draw(highWordOnly);

  const auto sameDrawing = [](const RecordingGraphics& x, const RecordingGraphics& y) {
    // Equal operation lists also mean equal lengths and matching kinds, which the indexing into y
    // and the clip path reads below depend on.
    if (ops(x) != ops(y)) return false;
    for (std::size_t i = 0; i < x.calls.size(); ++i) {
      const Drawn &p = x.calls[i], &q = y.calls[i];
      if (p.pixels != q.pixels || !(p.rect == q.rect) || p.brush.colour != q.brush.colour) return false;
      if (p.op == Drawn::Op::ClipPath) {
        const PointF* pp = p.path.pointsOf(p.path.item(0));
        const PointF* qp = q.path.pointsOf(q.path.item(0));
        if (!std::equal(pp, pp + 45, qp)) return false;
      }
    }
    return true;
  };
  EXPECT_TRUE(sameDrawing(first, again));
  EXPECT_TRUE(sameDrawing(first, high));
  EXPECT_FALSE(sameDrawing(first, other));
  // Checked separately, since a different clip edge alone would already make sameDrawing return
  // false.
  EXPECT_NE(first.all(Drawn::Op::Pixels).at(0)->pixels, other.all(Drawn::Op::Pixels).at(0)->pixels);
}

// ---- Glow ----

TEST(BifrostGlow, StripRowsFollowTheHeightUpToACap) {
  struct Case {
    float h;
    int rows;
  };
  // The row count is the height rounded up and held between 1 and 112: 50.3 gives 51, 0.25 gives
  // 1, and 200 stays at 112.
  const Case cases[] = {{200, 112}, {112, 112}, {111.5f, 112}, {50.3f, 51}, {1, 1}, {0.25f, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.h);
    Frame f;
    f.rect = {10, 30, 300, c.h};
    f.scale = 0.5f;
    const RecordingGraphics g = draw(f);
    const auto strips = g.all(Drawn::Op::Pixels);
    ASSERT_EQ(strips.size(), 1u);
    const Drawn& strip = *strips[0];
    EXPECT_EQ(strip.pixelWidth, 177);
    EXPECT_EQ(strip.pixelHeight, c.rows);
    EXPECT_EQ(strip.pixels.size(), 177u * c.rows);
    EXPECT_EQ(strip.source, (RectF{0, 0, 177, float(c.rows)}));
    // The strip starts 88 scaled units left of the front, so column 88 of 177 begins on it. Here
    // the front is 372 x 0.6 - 26 = 197.2 and the strip starts at 153.2.
    EXPECT_NEAR(strip.rect.x, front(f) - 88 * 0.5, 1e-3);
    EXPECT_FLOAT_EQ(strip.rect.y, 30);
    EXPECT_FLOAT_EQ(strip.rect.w, 177 * 0.5f);
    // The target keeps the exact height although the source has whole rows, so the rows are
    // stretched or squeezed to fit: 112 rows cover 200 units in the first case.
    EXPECT_FLOAT_EQ(strip.rect.h, c.h);
  }
}

// Channels may be one off: the reference was worked out apart from this code and a
// last-bit difference in sin or cos can move an alpha or a rounded channel by one.
::testing::AssertionResult nearArgb(std::uint32_t got, std::uint32_t want) {
  for (int shift = 0; shift < 32; shift += 8) {
    // Converted to int before subtracting, because an unsigned difference would wrap when the
    // wanted channel is larger.
    const int a = int(got >> shift & 0xFF), b = int(want >> shift & 0xFF);
    if (std::abs(a - b) > 1)
      return ::testing::AssertionFailure() << std::hex << "0x" << got << " is not near 0x" << want;
  }
  return ::testing::AssertionSuccess();
}

TEST(BifrostGlow, PixelsMatchAReferenceFrame) {
  Frame entering;
  Frame leaving;
  leaving.leaving = true;
  leaving.amount = 0.4f;
  struct Case {
    bool leaving;
    int row, column;
    std::uint32_t argb;
  };
  // One column is one scaled unit wide. In row 0 the entering slant leads by 73.45 / 0.82, about
  // 90 columns, which puts the bright core near the right end of the strip; for leaving it is near
  // the left end, as at row 10, column 20.
  const Case cases[] = {
      {false, 0, 0, 0},             // far behind the edge
      {false, 0, 171, 0xECD7A5E7},  // in the bright core, whitened
      {false, 0, 176, 0x2CF44288},
      {false, 40, 74, 0x2E43E158},  // a glint
      {false, 40, 108, 0x707C55FF},
      {false, 77, 46, 0xF75D67FF},  // alpha capped at 0.97
      {false, 111, 0, 0x6AC34FDB},
      {true, 10, 0, 0},
      {true, 10, 176, 0},
      {true, 10, 20, 0xF1CDC5FF},
      {true, 10, 50, 0x6915DD8E},  // a glint
      {true, 56, 100, 0x80655BFF},
      {true, 56, 116, 0x940DC7E7},  // a glint
  };
  // Both recordings are kept as locals because the pixel references below point into them.
  const RecordingGraphics in = draw(entering), out = draw(leaving);
  const std::vector<std::uint32_t>& inPixels = in.all(Drawn::Op::Pixels).at(0)->pixels;
  const std::vector<std::uint32_t>& outPixels = out.all(Drawn::Op::Pixels).at(0)->pixels;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "leaving " << c.leaving << " row " << c.row << " column " << c.column);
    const std::uint32_t got = (c.leaving ? outPixels : inPixels).at(c.row * 177 + c.column);
    // Unlit pixels must match exactly; the tolerance of one per channel would accept a faint
    // nonzero pixel.
    if (c.argb == 0)
      EXPECT_EQ(got, 0u);
    else
      EXPECT_TRUE(nearArgb(got, c.argb));
  }
}

TEST(BifrostGlow, AlphaStaysWithinItsRange) {
  for (const bool leaving : {false, true}) {
    Frame f;
    f.leaving = leaving;
    const RecordingGraphics g = draw(f);
    const std::vector<std::uint32_t>& pixels = g.all(Drawn::Op::Pixels).at(0)->pixels;
    int lit = 0;
    for (const std::uint32_t p : pixels) {
      if (p == 0) continue;
      ++lit;
      const std::uint32_t alpha = p >> 24;
      EXPECT_GE(alpha, 2u);    // fainter pixels are left out
      // This is the 0.97 cap in bytes: 0.97 x 255 = 247.35, stored as 247.
      EXPECT_LE(alpha, 247u);  // never fully opaque
    }
    // Guards against a blank strip, which would pass the loop without a single check. The strip
    // has 177 x 112 = 19824 pixels, so more than 1982 must be lit.
    EXPECT_GT(lit, 177 * 112 / 10) << leaving;
  }
}

// ---- Sparks ----

TEST(BifrostSparks, NineFlyOffEachDripPastItsMiddle) {
  struct Case {
    float progress;
    int sparks;
  };
  // The first drip passes 0.41 of its life between 0.257 and 0.262.
  const Case cases[] = {{0.05f, 0}, {0.257f, 0}, {0.262f, 9}, {0.3f, 9}, {0.6f, 9}, {0.7f, 18}};
  // At 0.7 two drips are throwing sparks at once, giving 2 x 9 = 18.
  for (const Case& c : cases) {
    Frame f;
    f.progress = c.progress;
    EXPECT_EQ(draw(f).all(Drawn::Op::FillEllipse).size(), std::size_t(c.sparks)) << c.progress;
  }
}

TEST(BifrostSparks, ReferenceSparkFollowsTheDirectionOfTravel) {
  Frame leaving;
  leaving.leaving = true;
  leaving.amount = 0.4f;
  struct Case {
    Frame frame;
    RectF first;
  };
  // Both cases share y and size and differ in x alone. Adding half the width, the spark's centre
  // is 7.8 units left of the front at 400.61 when entering and 7.8 units right of the front at
  // 247.39 when leaving.
  const Case cases[] = {
      {Frame{}, {392.309204f, 276.400437f, 1.000571f, 1.000571f}},
      {leaving, {254.690247f, 276.400437f, 1.000571f, 1.000571f}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame.leaving);
    const RecordingGraphics g = draw(c.frame);
    const auto sparks = g.all(Drawn::Op::FillEllipse);
    ASSERT_EQ(sparks.size(), 9u);
    const Drawn& first = *sparks[0];
    EXPECT_NEAR(first.rect.x, c.first.x, 1e-3);
    EXPECT_NEAR(first.rect.y, c.first.y, 1e-3);
    EXPECT_NEAR(first.rect.w, c.first.w, 1e-4);
    EXPECT_FLOAT_EQ(first.rect.w, first.rect.h);
    EXPECT_EQ(first.brush.kind, Brush::Kind::Solid);
    EXPECT_TRUE(nearArgb(first.brush.colour, 0xA0FF5E30));
    for (const Drawn* s : sparks) {
      EXPECT_EQ(s->brush.colour >> 24, 0xA0u);  // one fade for the whole drip
      // Radii run from 0.38 to 0.93 scaled units, so widths at 0.82 lie between about 0.62 and
      // 1.53; the small margin absorbs float rounding.
      EXPECT_GE(s->rect.w, 2 * 0.38f * kPanelScale - 1e-4f);
      EXPECT_LE(s->rect.w, 2 * 0.93f * kPanelScale + 1e-4f);
    }
  }
}

// ---- Cell faces ----

Transition moving(float progress, float amount, std::uint64_t start) {
  Transition t;
  t.progress = progress;
  t.amount = amount;
  t.start = start;
  return t;
}

TEST(BifrostFace, TooSmallOrUnlitDrawsNothing) {
  struct Case {
    RectF rect;
    float amount;
  };
  // A side of exactly 2 is still too small, whichever side it is, and an amount of zero or below
  // counts as unlit.
  const Case cases[] = {
      {{0, 0, 100, 1}, 1},   {{0, 0, 100, 2}, 1},  {{0, 0, 2, 50}, 1},
      {{0, 0, 1.5f, 50}, 1}, {{0, 0, 100, 50}, 0}, {{0, 0, 100, 50}, -0.2f},
  };
  for (const Case& c : cases)
    for (const Transition& t : {moving(1, c.amount, 0), moving(0.5f, c.amount, kStart)}) {
      RecordingGraphics g;
      Transition lit = t;
      // Switched on to show that this state does not override the size and amount limits.
      lit.on = true;
      faceColour(g, c.rect, lit);
      EXPECT_TRUE(g.calls.empty()) << c.rect.w << " x " << c.rect.h << " amount " << c.amount;
    }
}

TEST(BifrostFace, StillFaceIsFilledWhole) {
  const RectF r{100, 51, 56, 51};
  // Either condition makes a face still: progress has reached 1, or start is 0, even with progress
  // only half way.
  for (const Transition& t : {moving(1, 1, kStart), moving(0.5f, 0.5f, 0)}) {
    RecordingGraphics g;
    faceColour(g, r, t);
    ASSERT_EQ(ops(g), (std::vector<Drawn::Op>{Drawn::Op::Save, Drawn::Op::ClipRect, Drawn::Op::FillRect,
                                              Drawn::Op::Restore}));
    EXPECT_EQ(g.calls[1].rect, r);
    EXPECT_EQ(g.calls[3].state, g.calls[0].state);
    const Drawn& fill = g.calls[2];
    EXPECT_EQ(fill.rect, r);
    ASSERT_EQ(fill.brush.kind, Brush::Kind::Linear);
    EXPECT_EQ(fill.brush.from, (PointF{100, 51}));
    // The gradient runs level from the left side to 100 + 56 = 156.
    EXPECT_EQ(fill.brush.to, (PointF{156, 51}));
    ASSERT_EQ(fill.brush.blend.count, 21);
    for (int i = 0; i < 21; ++i) EXPECT_FLOAT_EQ(fill.brush.blend.positions[i], i / 20.0f);
  }
}

TEST(BifrostFace, BlendStops) {
  // Off, phase 0, stop 0 by hand: rainbowAt(0.82) = (255, 100, 40); a third of the way
  // to (37, 43, 62) gives (183, 81, 47); alpha 86. Stop 20: rainbowAt(8.12) =
  // (255, 51, 99) -> (183, 48, 87). On: alpha 104 + 25 sin(2 pi i / 20), so 129 at
  // stop 5 and 79 at stop 15. Leaving scales alpha by min(1, 7 amount).
  struct Case {
    bool on, leaving;
    float amount;
    double phase;
    int stop;
    Argb colour;
  };
  // With the face on, phase shifts the alpha wave along the stops. At phase 0.3, stop 0 gives 104
  // + 25 sin(-0.6 pi) = 80.2, stored as 0x50, and stop 10 gives 127.8, stored as 0x7F, so the
  // fraction is dropped rather than rounded.
  const Case cases[] = {
      {false, false, 1, 0, 0, 0x56B7512F},   {false, false, 1, 0, 20, 0x56B73057},
      {true, false, 1, 0, 0, 0x68B7512F},    {true, false, 1, 0, 5, 0x8177A12F},
      {true, false, 1, 0, 15, 0x4F4846BF},   {true, false, 1, 0.3, 10, 0x7FAC9A2D},
      {true, false, 1, 0.3, 0, 0x505144BF},  {false, true, 0.1f, 0, 0, 0x3CB7512F},  // 86 x 0.7 = 60
      {true, true, 0.1f, 0, 5, 0x5A77A12F},                                          // 129 x 0.7 = 90
      {false, true, 0.5f, 0, 0, 0x56B7512F},  // 7 x amount is capped at 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "on " << c.on << " leaving " << c.leaving << " amount " << c.amount
                                    << " phase " << c.phase << " stop " << c.stop);
    Transition t = moving(1, c.amount, 0);
    t.on = c.on;
    t.leaving = c.leaving;
    t.phase = c.phase;
    RecordingGraphics g;
    faceColour(g, {0, 0, 56, 51}, t);
    const auto fills = g.all(Drawn::Op::FillRect);
    ASSERT_EQ(fills.size(), 1u);
    EXPECT_EQ(fills[0]->brush.blend.colours.at(c.stop), c.colour)
        << std::hex << fills[0]->brush.blend.colours.at(c.stop);
  }
}

TEST(BifrostFace, MovingFaceRunsTheTransitionAtTheCellsScale) {
  struct Case {
    RectF rect;
    float scale;
  };
  // The scale is the smaller of width / 135 and height / 82, held between 0.18 and 1. For 67.5 x
  // 41 both give 0.5; for 20 x 20 the width gives 0.148, which is raised to 0.18.
  const Case cases[] = {
      {{0, 0, 300, 82}, 1},        // height decides
      {{10, 5, 67.5f, 41}, 0.5f},  // width and height agree
      {{0, 0, 20, 20}, 0.18f},     // floor
      {{0, 0, 1000, 900}, 1},      // ceiling
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rect.w);
    RecordingGraphics g;
    faceColour(g, c.rect, moving(0.5f, 0.5f, kStart));
    const std::vector<Drawn::Op> all = ops(g);
    // Seven leading calls and the closing Restore are certain; the number of sparks between them
    // depends on the drips, so the total is left open.
    ASSERT_GE(all.size(), 8u);
    EXPECT_EQ(
        std::vector<Drawn::Op>(all.begin(), all.begin() + 7),
        (std::vector<Drawn::Op>{Drawn::Op::Save, Drawn::Op::ClipRect, Drawn::Op::Save, Drawn::Op::ClipPath,
                                Drawn::Op::FillRect, Drawn::Op::Restore, Drawn::Op::Pixels}));
    // The outer clip is the cell itself, which confines the glow and sparks as well as the
    // content.
    EXPECT_EQ(g.calls[1].rect, c.rect);
    EXPECT_EQ(g.calls.back().op, Drawn::Op::Restore);
    EXPECT_EQ(g.calls.back().state, g.calls[0].state);
    // The strip is 177 scaled units wide, so its width reveals the scale that was chosen, for
    // example 31.86 at the floor of 0.18.
    EXPECT_FLOAT_EQ(g.calls[6].rect.w, 177 * c.scale);
  }
}

}  // namespace
}  // namespace vantel::ui::bifrost
