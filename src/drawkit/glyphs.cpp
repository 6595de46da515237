#include "drawkit/glyphs.h"

#include <algorithm>
#include <initializer_list>

namespace vantel::ui::glyphs {

namespace {

// The figures a mark is made of, on the 24 x 24 grid. A polyline always starts a figure of its own;
// rectangles and ellipses are closed figures anyway; arcs and Béziers continue the current figure,
// so a mark that wants them apart calls `newFigure` first.
class Builder {
 public:
  void line(std::initializer_list<PointF> points) noexcept {
    path.startFigure();
    path.addLines(points.begin(), static_cast<int>(points.size()));
  }
  void rect(float x, float y, float w, float h) noexcept { path.addRectangle({x, y, w, h}); }
  void ellipse(float x, float y, float w, float h) noexcept { path.addEllipse({x, y, w, h}); }
  void circle(float x, float y, float d) noexcept { ellipse(x, y, d, d); }
  void arc(float x, float y, float w, float h, float start, float sweep) noexcept {
    path.addArc({x, y, w, h}, start, sweep);
  }
  void bezier(PointF p0, PointF p1, PointF p2, PointF p3) noexcept { path.addBezier(p0, p1, p2, p3); }
  void newFigure() noexcept { path.startFigure(); }
  // Across the grid at height y in two halves: the first bulges up by a (down for negative a),
  // the second as far the other way.
  void wave(float y, float a) noexcept {
    path.startFigure();
    path.addBezier({2, y}, {6, y - a}, {8, y - a}, {12, y});
    path.addBezier({12, y}, {16, y + a}, {18, y + a}, {22, y});
  }

  Path path;
};

}  // namespace

Path outline(Mark mark) noexcept {
  Builder b;
  switch (mark) {
    case Bars:
      b.rect(3, 8, 4, 8);
      b.rect(10, 5, 4, 14);
      b.rect(17, 8, 4, 8);
      break;
    case Plus:
      b.line({{5, 12}, {19, 12}});
      b.line({{12, 5}, {12, 19}});
      break;
    case CardStack:
      b.line({{5, 8}, {19, 8}, {19, 20}, {5, 20}, {5, 8}});
      b.line({{8, 4}, {21, 4}, {21, 16}});
      b.line({{9, 12}, {15, 12}});
      b.line({{9, 16}, {13, 16}});
      break;
    case Bump:
      b.line({{2, 12}, {9, 12}});
      b.newFigure();
      b.bezier({6, 12}, {8, 12}, {8, 6}, {12, 6});
      b.bezier({12, 6}, {16, 6}, {16, 12}, {18, 12});
      b.line({{15, 12}, {22, 12}});
      break;
    case Power:
      // The ring is open by 70 degrees around the top, where the stem comes through.
      b.line({{12, 3}, {12, 11}});
      b.newFigure();
      b.arc(5, 4.25f, 14, 14, -55, 290);
      break;
    case Zigzag:
      b.line({{3, 16}, {9, 6}, {15, 16}, {21, 5}});
      b.ellipse(7.5f, 4.5f, 3, 3);
      b.ellipse(13.5f, 14.5f, 3, 3);
      break;
    case Clock:
      b.circle(3, 3, 18);
      b.line({{12, 6}, {12, 12}, {17, 15}});
      break;
    case FallingBars:
      b.line({{3, 20}, {22, 20}});
      b.line({{5, 20}, {5, 4}});
      b.line({{10, 20}, {10, 9}});
      b.line({{15, 20}, {15, 13}});
      b.line({{20, 20}, {20, 16}});
      break;
    case Rings:
      b.circle(2, 6, 12);
      b.newFigure();
      b.circle(10, 6, 12);
      break;
    case Descent:
      b.line({{3, 6}, {7, 6}, {16, 18}, {21, 18}});
      b.line({{3, 20}, {21, 20}});
      break;
    case Chevron:
      b.line({{5, 8}, {12, 15}, {19, 8}});
      break;
    case Columns:
      b.line({{4, 6}, {4, 17}});
      b.line({{9, 10}, {9, 17}});
      b.line({{14, 6}, {14, 17}});
      b.line({{19, 10}, {19, 17}});
      break;
    case House:
      b.line({{4, 20}, {4, 7}, {12, 3}, {20, 7}, {20, 20}, {4, 20}});
      b.line({{8, 13}, {12, 8}, {16, 13}});
      break;
    case Swoop:
      b.line({{2, 5}, {8, 5}});
      b.bezier({8, 5}, {10, 13}, {15, 19}, {22, 19});
      break;
    case Corners:
      b.line({{4, 10}, {4, 4}, {10, 4}});
      b.line({{14, 4}, {20, 4}, {20, 10}});
      b.line({{20, 14}, {20, 20}, {14, 20}});
      b.line({{10, 20}, {4, 20}, {4, 14}});
      break;
    case Rise:
      b.line({{2, 18}, {7, 18}, {15, 6}, {22, 6}});
      b.line({{12, 15}, {12, 21}});
      break;
    case Spike:
      b.line({{2, 18}, {6, 15}, {9, 16}, {12, 5}, {15, 16}, {18, 15}, {22, 18}});
      b.line({{8, 21}, {16, 21}});
      break;
    case StepPlus:
      b.line({{2, 16}, {7, 16}, {11, 7}, {17, 7}});
      b.line({{17, 3}, {17, 11}});
      b.line({{13, 7}, {21, 7}});
      break;
    case PanArrows:
      b.line({{3, 12}, {21, 12}});
      b.line({{6, 8}, {3, 12}, {6, 16}});
      b.line({{18, 8}, {21, 12}, {18, 16}});
      b.circle(10, 10, 4);
      break;
    case Spread:
      b.line({{3, 7}, {3, 17}});
      b.line({{21, 7}, {21, 17}});
      b.line({{11, 12}, {4, 12}});
      b.line({{13, 12}, {20, 12}});
      break;
    case Wave:
      b.wave(12, 10);
      break;
    case Arch:
      b.bezier({3, 15}, {7, 4}, {17, 4}, {21, 15});
      b.line({{3, 9}, {3, 15}, {9, 14}});
      b.line({{21, 9}, {21, 15}, {15, 14}});
      break;
    case DoubleWave:
      b.wave(9, 8);
      b.wave(15, -6);
      break;
    case StairsUp:
      b.line({{3, 18}, {3, 14}, {8, 14}, {8, 9}, {13, 9}, {13, 5}, {21, 5}});
      break;
    case Dial:
      b.arc(3, 3, 18, 18, 25, 272);
      b.line({{12, 12}, {18, 8}});
      break;
    case CrossCircle:
      b.circle(3, 3, 18);
      b.line({{8, 8}, {16, 16}});
      b.line({{8, 16}, {16, 8}});
      break;
    case WaveTray:
      b.wave(8.5f, 6);
      b.line({{3, 15}, {3, 20}, {21, 20}, {21, 15}});
      break;
    case Stairs:
      b.line({{4, 18}, {4, 12}, {10, 12}, {10, 8}, {16, 8}, {16, 4}, {21, 4}});
      break;
    case Plateau:
      b.line({{2, 18}, {6, 17}, {9, 7}, {13, 7}, {16, 15}, {22, 18}});
      break;
  }
  return b.path;
}

void paint(Graphics& graphics, Mark mark, PointF centre, float size, Argb colour) noexcept {
  Path path = outline(mark);
  // An unknown mark has nothing to stroke; leave the graphics alone.
  if (path.itemCount() == 0) return;

  const double side = size;
  const double s = side / 24.0;
  path.transform(static_cast<float>(s), 0, 0, static_cast<float>(s), static_cast<float>(centre.x - side / 2),
                 static_cast<float>(centre.y - side / 2));

  // The stroke follows the mark's size but never gets thinner than 1.1 layout units, so small marks
  // stay legible.
  Pen pen = Pen::solid(colour, static_cast<float>(std::max(1.1, 1.65 * s)));
  pen.roundCaps = true;
  graphics.drawPath(path, pen);
}

}  // namespace vantel::ui::glyphs
