// Path: what it keeps of each item, what happens when its fixed storage is full, and how a
// transform moves points and boxes.
#include <gtest/gtest.h>

#include "drawkit/graphics.h"

namespace {

using vantel::ui::Path;
using vantel::ui::PointF;

TEST(Path, KeepsItemsWithTheirPointsInOrder) {
  Path path;
  path.startFigure();
  path.addLine({1, 2}, {3, 4});
  path.addArc({5, 6, 7, 8}, -55, 290);
  const PointF curve[3] = {{0, 0}, {1, 1}, {2, 0}};
  path.addCurve(curve, 3, 0.34f);
  path.closeFigure();

  ASSERT_EQ(path.itemCount(), 5);
  EXPECT_FALSE(path.overflow);
  EXPECT_EQ(path.item(0).kind, Path::Kind::Start);
  EXPECT_EQ(path.item(0).count, 0);
  EXPECT_EQ(path.item(1).kind, Path::Kind::Lines);
  ASSERT_EQ(path.item(1).count, 2);
  EXPECT_EQ(path.pointsOf(path.item(1))[1], (PointF{3, 4}));
  const Path::Item& arc = path.item(2);
  EXPECT_EQ(arc.kind, Path::Kind::Arc);
  EXPECT_EQ(path.pointsOf(arc)[0], (PointF{5, 6}));
  EXPECT_EQ(path.pointsOf(arc)[1], (PointF{7, 8}));
  EXPECT_EQ(arc.start, -55);
  EXPECT_EQ(arc.sweep, 290);
  EXPECT_EQ(path.item(3).tension, 0.34f);
  EXPECT_EQ(path.pointsOf(path.item(3))[2], (PointF{2, 0}));
  EXPECT_EQ(path.item(4).kind, Path::Kind::Close);
}

TEST(Path, DropsWhatDoesNotFitAndSaysSo) {
  // Too many items: the 49th is dropped, the first 48 stay.
  Path items;
  for (int i = 0; i < Path::kMaxItems; ++i) items.addLine({float(i), 0}, {float(i), 1});
  EXPECT_FALSE(items.overflow);
  items.addLine({99, 0}, {99, 1});
  EXPECT_TRUE(items.overflow);
  ASSERT_EQ(items.itemCount(), Path::kMaxItems);
  EXPECT_EQ(items.pointsOf(items.item(Path::kMaxItems - 1))[0].x, Path::kMaxItems - 1);

  // Too many points: a polyline that would cross the limit is dropped whole, and a smaller one that
  // still fits goes in after it.
  Path points;
  PointF many[Path::kMaxPoints]{};
  points.addLines(many, Path::kMaxPoints - 2);
  points.addLines(many, 3);
  EXPECT_TRUE(points.overflow);
  EXPECT_EQ(points.itemCount(), 1);
  points.addLine({1, 1}, {2, 2});
  EXPECT_EQ(points.itemCount(), 2);
  EXPECT_EQ(points.pointsOf(points.item(1))[1], (PointF{2, 2}));
}

TEST(Path, TransformMovesPointsAndScalesBoxes) {
  Path path;
  path.addLine({0, 0}, {24, 12});
  path.addBezier({1, 2}, {3, 4}, {5, 6}, {7, 8});
  path.addRectangle({2, 4, 6, 8});
  path.addEllipse({-2, 0, 4, 2});
  path.addArc({5, 4.25f, 14, 14}, -55, 290);
  path.transform(0.5f, 0, 0, 0.25f, 100, 10);

  const auto at = [&](int item, int k) { return path.pointsOf(path.item(item))[k]; };
  EXPECT_EQ(at(0, 0), (PointF{100, 10}));
  EXPECT_EQ(at(0, 1), (PointF{112, 13}));
  EXPECT_EQ(at(1, 0), (PointF{100.5f, 10.5f}));
  EXPECT_EQ(at(1, 3), (PointF{103.5f, 12}));
  // A box's corner moves like a point; its size is only scaled.
  EXPECT_EQ(at(2, 0), (PointF{101, 11}));
  EXPECT_EQ(at(2, 1), (PointF{3, 2}));
  EXPECT_EQ(at(3, 0), (PointF{99, 10}));
  EXPECT_EQ(at(3, 1), (PointF{2, 0.5f}));
  EXPECT_EQ(at(4, 0), (PointF{102.5f, 11.0625f}));
  EXPECT_EQ(at(4, 1), (PointF{7, 3.5f}));
  // Angles stay as they were.
  EXPECT_EQ(path.item(4).start, -55);
  EXPECT_EQ(path.item(4).sweep, 290);
}

}  // namespace
