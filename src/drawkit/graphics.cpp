/*
 * Appends items and their points to a path's fixed arrays, and maps the points already stored.
 */
#include "drawkit/graphics.h"

namespace vantel::ui {

void Path::push(Item item, const PointF* points, int count) noexcept {
  // An item that does not fit is dropped whole, before any of its points is copied.
  if (count < 0 || items >= kMaxItems || used + count > kMaxPoints) {
    overflow = true;
    return;
  }
  item.first = static_cast<std::uint16_t>(used);
  item.count = static_cast<std::uint16_t>(count);
  for (int i = 0; i < count; ++i) pointList[used + i] = points[i];
  used += count;
  itemList[items++] = item;
}

void Path::transform(float m11, float m12, float m21, float m22, float dx, float dy) noexcept {
  for (int i = 0; i < items; ++i) {
    const Item& it = itemList[i];
    PointF* p = pointList.data() + it.first;
    const bool box = it.kind == Kind::Arc || it.kind == Kind::Rect || it.kind == Kind::Ellipse;
    const int corners = box ? 1 : it.count;
    for (int k = 0; k < corners; ++k) {
      const PointF q = p[k];
      p[k] = {m11 * q.x + m21 * q.y + dx, m12 * q.x + m22 * q.y + dy};
    }
    // A size takes the matrix without dx and dy: scaling by 2 and moving by 10 turns width 5 into
    // 10, not 20.
    if (box) p[1] = {m11 * p[1].x + m21 * p[1].y, m12 * p[1].x + m22 * p[1].y};
  }
}

}  // namespace vantel::ui
