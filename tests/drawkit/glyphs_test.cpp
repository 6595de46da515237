// Glyph marks: the figures of the marks the editor shows (and of those whose figures join or
// separate in less obvious ways), the grid every mark stays on, placing and stroking a mark, and
// unknown marks drawing nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "drawkit/glyphs.h"
#include "support/recording_graphics.h"

namespace {

using namespace vantel::ui;
using glyphs::Mark;
using test::Drawn;
using test::RecordingGraphics;
using Kind = Path::Kind;

// An expected path item, written by hand and compared with a real Path::Item by expectItems. Point
// lists hold absolute positions, but the box kinds hold exactly two entries: the top-left corner,
// then width and height. The angles default to 0, so an item other than an arc is also required to
// carry zero angles.
struct Item {
  Kind kind;
  std::vector<PointF> points;
  float start = 0, sweep = 0;
};

// Has no points, so expectItems demands a count of 0 for it.
Item newFigure() { return {Kind::Start, {}}; }
Item lines(std::vector<PointF> points) { return {Kind::Lines, std::move(points)}; }
Item bezier(PointF p0, PointF p1, PointF p2, PointF p3) { return {Kind::Beziers, {p0, p1, p2, p3}}; }
Item ellipse(float x, float y, float w, float h) { return {Kind::Ellipse, {{x, y}, {w, h}}}; }
// The last argument is how far the arc turns, not where it ends: start 25 with sweep 272 ends at
// 297 degrees.
Item arc(float x, float y, float w, float h, float start, float sweep) {
  return {Kind::Arc, {{x, y}, {w, h}}, start, sweep};
}

// Prints six decimals, so two coordinates that differ by less can fail the exact comparison and
// still read alike in the message.
std::string describe(PointF p) { return "(" + std::to_string(p.x) + ", " + std::to_string(p.y) + ")"; }

// Compares a path item by item, in order and with exact float equality, so expected values must be
// ones the code reaches without rounding. A failed ASSERT leaves only this function: the caller
// goes on to its next case.
void expectItems(const Path& path, const std::vector<Item>& expected) {
  EXPECT_FALSE(path.overflow);
  // Must stop here on a mismatch, since the loop indexes expected by the path's own count.
  ASSERT_EQ(path.itemCount(), static_cast<int>(expected.size()));
  for (int i = 0; i < path.itemCount(); ++i) {
    SCOPED_TRACE("item " + std::to_string(i));
    const Path::Item& item = path.item(i);
    const Item& want = expected[i];
    EXPECT_EQ(item.kind, want.kind);
    // Likewise guards the point loop, which runs to the expected size and would read past a
    // shorter item's points.
    ASSERT_EQ(item.count, want.points.size());
    for (std::size_t k = 0; k < want.points.size(); ++k) {
      EXPECT_EQ(path.pointsOf(item)[k], want.points[k])
          << "point " << k << " is " << describe(path.pointsOf(item)[k]) << ", want "
          << describe(want.points[k]);
    }
    EXPECT_EQ(item.start, want.start);
    EXPECT_EQ(item.sweep, want.sweep);
  }
}

// Pins outlines in grid units, before any scaling. Item order and figure starts count as much as
// the coordinates: a missing start would join two strokes, an extra one would split a stroke in
// two.
TEST(GlyphOutline, Figures) {
  struct Case {
    Mark mark;
    const char* name;
    std::vector<Item> items;
  };
  const Case cases[] = {
      // The editor's marks.
      {glyphs::CardStack,
       "CardStack",
       {newFigure(), lines({{5, 8}, {19, 8}, {19, 20}, {5, 20}, {5, 8}}), newFigure(),
        lines({{8, 4}, {21, 4}, {21, 16}}), newFigure(), lines({{9, 12}, {15, 12}}), newFigure(),
        lines({{9, 16}, {13, 16}})}},
      // The ring is a figure of its own (no line joins it to the stem's end), open from -125 to
      // -55 degrees: 70 degrees centred on the top, where the stem passes.
      {glyphs::Power,
       "Power",
       {newFigure(), lines({{12, 3}, {12, 11}}), newFigure(), arc(5, 4.25f, 14, 14, -55, 290)}},
      {glyphs::Clock, "Clock", {ellipse(3, 3, 18, 18), newFigure(), lines({{12, 6}, {12, 12}, {17, 15}})}},
      {glyphs::Rings, "Rings", {ellipse(2, 6, 12, 12), newFigure(), ellipse(10, 6, 12, 12)}},
      {glyphs::Chevron, "Chevron", {newFigure(), lines({{5, 8}, {12, 15}, {19, 8}})}},
      {glyphs::Columns,
       "Columns",
       {newFigure(), lines({{4, 6}, {4, 17}}), newFigure(), lines({{9, 10}, {9, 17}}), newFigure(),
        lines({{14, 6}, {14, 17}}), newFigure(), lines({{19, 10}, {19, 17}})}},
      {glyphs::StepPlus,
       "StepPlus",
       {newFigure(), lines({{2, 16}, {7, 16}, {11, 7}, {17, 7}}), newFigure(), lines({{17, 3}, {17, 11}}),
        newFigure(), lines({{13, 7}, {21, 7}})}},
      {glyphs::PanArrows,
       "PanArrows",
       {newFigure(), lines({{3, 12}, {21, 12}}), newFigure(), lines({{6, 8}, {3, 12}, {6, 16}}), newFigure(),
        lines({{18, 8}, {21, 12}, {18, 16}}), ellipse(10, 10, 4, 4)}},
      {glyphs::Spread,
       "Spread",
       {newFigure(), lines({{3, 7}, {3, 17}}), newFigure(), lines({{21, 7}, {21, 17}}), newFigure(),
        lines({{11, 12}, {4, 12}}), newFigure(), lines({{13, 12}, {20, 12}})}},
      {glyphs::Stairs,
       "Stairs",
       {newFigure(), lines({{4, 18}, {4, 12}, {10, 12}, {10, 8}, {16, 8}, {16, 4}, {21, 4}})}},

      // The bump begins a figure of its own; its two halves belong together.
      {glyphs::Bump,
       "Bump",
       {newFigure(), lines({{2, 12}, {9, 12}}), newFigure(), bezier({6, 12}, {8, 12}, {8, 6}, {12, 6}),
        bezier({12, 6}, {16, 6}, {16, 12}, {18, 12}), newFigure(), lines({{15, 12}, {22, 12}})}},
      // A Bézier carries on the line before it.
      {glyphs::Swoop,
       "Swoop",
       {newFigure(), lines({{2, 5}, {8, 5}}), bezier({8, 5}, {10, 13}, {15, 19}, {22, 19})}},
      // An arc as the first figure, then the needle.
      {glyphs::Dial, "Dial", {arc(3, 3, 18, 18, 25, 272), newFigure(), lines({{12, 12}, {18, 8}})}},
      // The upper wave rises first, the lower one (negative amplitude) dips first.
      {glyphs::DoubleWave,
       "DoubleWave",
       {newFigure(), bezier({2, 9}, {6, 1}, {8, 1}, {12, 9}), bezier({12, 9}, {16, 17}, {18, 17}, {22, 9}),
        newFigure(), bezier({2, 15}, {6, 21}, {8, 21}, {12, 15}),
        bezier({12, 15}, {16, 9}, {18, 9}, {22, 15})}},
      {glyphs::WaveTray,
       "WaveTray",
       {newFigure(), bezier({2, 8.5f}, {6, 2.5f}, {8, 2.5f}, {12, 8.5f}),
        bezier({12, 8.5f}, {16, 14.5f}, {18, 14.5f}, {22, 8.5f}), newFigure(),
        lines({{3, 15}, {3, 20}, {21, 20}, {21, 15}})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectItems(glyphs::outline(c.mark), c.items);
  }
}

// Walks the enum by number, so it relies on the marks being consecutive from Bars to Plateau, and
// covers marks that the table above leaves out. Only the outline's geometry is held to 0..24; the
// pen's width is not counted.
TEST(GlyphOutline, EveryMarkStaysOnItsGrid) {
  for (int m = glyphs::Bars; m <= glyphs::Plateau; ++m) {
    SCOPED_TRACE("mark " + std::to_string(m));
    const Path path = glyphs::outline(static_cast<Mark>(m));
    EXPECT_GT(path.itemCount(), 0);
    EXPECT_FALSE(path.overflow);
    for (int i = 0; i < path.itemCount(); ++i) {
      const Path::Item& item = path.item(i);
      const PointF* p = path.pointsOf(item);
      switch (item.kind) {
        // The index check comes first because the next line reads the item before this one. The
        // fall-through then puts the polyline's points through the same range check as a Bézier's.
        case Kind::Lines:
          // Every polyline is a figure of its own.
          ASSERT_GT(i, 0);
          EXPECT_EQ(path.item(i - 1).kind, Kind::Start) << "item " << i;
          [[fallthrough]];
        // Control points are checked too. A Bézier lies within the hull of its four points, so if
        // they are on the grid, the whole curve is.
        case Kind::Beziers:
          for (int k = 0; k < item.count; ++k) {
            EXPECT_TRUE(p[k].x >= 0 && p[k].x <= 24 && p[k].y >= 0 && p[k].y <= 24)
                << "item " << i << " point " << describe(p[k]);
          }
          break;
        // The second entry is a size, so the far edge is corner plus size: Power's ring reaches 5
        // + 14 = 19 across and 4.25 + 14 = 18.25 down. An arc is held to the box of its full
        // ellipse, even where it leaves a gap.
        case Kind::Arc:
        case Kind::Rect:
        case Kind::Ellipse:
          EXPECT_TRUE(p[0].x >= 0 && p[0].y >= 0 && p[1].x > 0 && p[1].y > 0 && p[0].x + p[1].x <= 24 &&
                      p[0].y + p[1].y <= 24)
              << "item " << i << " box at " << describe(p[0]) << " size " << describe(p[1]);
          break;
        case Kind::Start:
          break;
        // Any other kind, such as Close, fails the test, so a mark that starts using one needs a
        // bounds rule here first.
        default:
          ADD_FAILURE() << "unexpected item " << i;
      }
    }
  }
}

// An unknown mark gives an empty outline, and paint must then skip the stroke altogether instead
// of stroking an empty path, without leaving an error status.
TEST(Glyphs, UnknownMarksDrawNothing) {
  for (int m : {29, 30, -1, 1000}) {
    SCOPED_TRACE("mark " + std::to_string(m));
    EXPECT_EQ(glyphs::outline(static_cast<Mark>(m)).itemCount(), 0);
    RecordingGraphics g;
    glyphs::paint(g, static_cast<Mark>(m), {50, 50}, 16, 0xFFF5F2E8);
    EXPECT_TRUE(g.calls.empty());
    EXPECT_EQ(g.lastStatus, 0);
  }
}

// The width grows with the size as 1.65 on the 24-unit grid, but never drops below 1.1. The two
// meet at size 16 (16 * 1.65 / 24 = 1.1), so 6 to 16 share one width and 18 gives 1.2375.
TEST(GlyphPaint, StrokesOnceWithARoundCappedPenNoThinnerThanOnePointOne) {
  struct Case {
    float size, width;
  };
  const Case cases[] = {
      {6, 1.1f},  {12, 1.1f},    {13, 1.1f},  {14, 1.1f}, {15, 1.1f},
      {16, 1.1f}, {18, 1.2375f}, {24, 1.65f}, {48, 3.3f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("size " + std::to_string(c.size));
    // A new recorder for each size, so that the count of one call below belongs to this size
    // alone.
    RecordingGraphics g;
    glyphs::paint(g, glyphs::Power, {40, 30}, c.size, 0xFF123456);
    ASSERT_EQ(g.calls.size(), 1u);
    const Drawn& stroke = g.calls[0];
    EXPECT_EQ(stroke.op, Drawn::Op::PathStroke);
    EXPECT_FLOAT_EQ(stroke.pen.width, c.width);
    EXPECT_TRUE(stroke.pen.roundCaps);
    EXPECT_FALSE(stroke.pen.dashed);
    EXPECT_EQ(stroke.pen.brush.kind, Brush::Kind::Solid);
    EXPECT_EQ(stroke.pen.brush.colour, 0xFF123456u);
  }
}

TEST(GlyphPaint, PutsTheGridSquareOnTheSquareCentredOnThePoint) {
  // Size 12 at (100, 50): the grid square lands on (94, 44)-(106, 56), half size.
  RecordingGraphics g;
  glyphs::paint(g, glyphs::PanArrows, {100, 50}, 12, 0xFFC7D2DB);
  ASSERT_EQ(g.calls.size(), 1u);
  // Exact comparison works because the scale is 0.5: the grid point (3, 12) becomes 94 + 1.5 =
  // 95.5 and 44 + 6 = 50. The ellipse's corner (10, 10) moves to (99, 49), while its size 4 only
  // halves to 2.
  expectItems(g.calls[0].path, {newFigure(), lines({{95.5f, 50}, {104.5f, 50}}), newFigure(),
                                lines({{97, 48}, {95.5f, 50}, {97, 52}}), newFigure(),
                                lines({{103, 48}, {104.5f, 50}, {103, 52}}), ellipse(99, 49, 2, 2)});

  // Any size and centre: every point goes through the same scale and move, box sizes only scale.
  struct Case {
    Mark mark;
    PointF centre;
    float size;
  };
  // These take in a scale that is not exact in binary (16 / 24), a square reaching below zero
  // (Bars starts at -34, -17) and a pure move at scale 1.
  const Case cases[] = {
      {glyphs::Power, {30.5f, 40}, 16},
      {glyphs::Rings, {200, 12.25f}, 18},
      {glyphs::Bars, {-10, 7}, 48},
      {glyphs::DoubleWave, {0, 0}, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("mark " + std::to_string(c.mark) + " size " + std::to_string(c.size));
    RecordingGraphics painted;
    glyphs::paint(painted, c.mark, c.centre, c.size, 0xFFFFFFFF);
    ASSERT_EQ(painted.calls.size(), 1u);
    const Path& path = painted.calls[0].path;
    // The unscaled outline serves as the reference, so this part checks only the placing, not
    // whether the figure itself is right.
    const Path grid = glyphs::outline(c.mark);
    ASSERT_EQ(path.itemCount(), grid.itemCount());
    // For Power at size 16 about (30.5, 40), s is 2/3, left 22.5 and top 32, so the stem's start
    // (12, 3) lands on (30.5, 34).
    const float s = c.size / 24, left = c.centre.x - c.size / 2, top = c.centre.y - c.size / 2;
    for (int i = 0; i < grid.itemCount(); ++i) {
      const Path::Item& item = path.item(i);
      ASSERT_EQ(item.kind, grid.item(i).kind);
      ASSERT_EQ(item.count, grid.item(i).count);
      // Angles must come through untouched, as an equal scale on both axes does not turn or
      // distort an arc.
      EXPECT_EQ(item.start, grid.item(i).start);
      EXPECT_EQ(item.sweep, grid.item(i).sweep);
      const bool box = item.kind == Kind::Arc || item.kind == Kind::Rect || item.kind == Kind::Ellipse;
      for (int k = 0; k < item.count; ++k) {
        const PointF from = grid.pointsOf(grid.item(i))[k], to = path.pointsOf(item)[k];
        // The second entry of a box is its width and height, so the offset is left out: Power's
        // ring size 14 becomes 9.333, not 22.5 more.
        const bool size = box && k == 1;
        // A tolerance is used here because scales such as 2/3 round in float.
        EXPECT_NEAR(to.x, (size ? 0 : left) + s * from.x, 1e-4f) << "item " << i << " point " << k;
        EXPECT_NEAR(to.y, (size ? 0 : top) + s * from.y, 1e-4f) << "item " << i << " point " << k;
      }
    }
  }
}

}  // namespace
