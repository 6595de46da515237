// Where everything sits in the 648 x 424 design space, and what lies under a point.
#include <algorithm>
#include <cmath>

#include "drawkit/inks.h"
#include "editor/editor.h"

namespace mirravox {

namespace ink = diadex::bifrost_control;

// Holds the tab orders and the geometry that painting, mouse and keyboard code share, so what is
// drawn and what is clicked agree. `bounds` maps a control id to its box and `hit` goes the other
// way; voicePoint and voiceAt do the same for the draggable voice points, whose field shrinks as
// the panel opens. The preset browser has its own item numbers, which depend on how many presets
// the page shows. Searches answer -1 for nothing found.
const std::array<int, 5> Editor::basicOrder{24, 9, 8, 23, 10};
// Row by row: a voice's switch, then its four knobs from left to right, as in 19, 0, 1, 2, 3.
const std::array<int, 23> Editor::detailOrder{24, 19, 0,  1,  2,  3,  20, 4,  5,  6,  7, 21,
                                              11, 12, 13, 14, 22, 15, 16, 17, 18, 23, 10};
const std::array<const wchar_t*, 4> Editor::shortNames{L"Delay", L"Detune", L"Pan", L"Level"};
const std::array<const wchar_t*, 4> Editor::voiceDigits{L"1", L"2", L"3", L"4"};
const std::array<const wchar_t*, 4> Editor::voiceLabels{L"01", L"02", L"03", L"04"};

namespace {

// Four rows end at 182 + 4 * 51 = 386, exactly where the footer begins.
constexpr float kCellWidth = 147, kCellHeight = 51, kGridLeft = 56, kGridTop = 182;
constexpr std::uint64_t kPanelMillis = 570;
constexpr float kHitRadiusSquared = 225;  // 15 units
constexpr int kRowsPerPage = 18;

Box gridCell(int row, int column) noexcept {
  return {kGridLeft + kCellWidth * static_cast<float>(column),
          kGridTop + kCellHeight * static_cast<float>(row), kCellWidth, kCellHeight};
}

}  // namespace

// The first ids of the voices are not evenly spaced, so they come from a table. A voice outside 0
// to 3 gives 0.
int Editor::voiceBase(int voice) noexcept {
  static constexpr int base[4] = {Voice1Delay, Voice2Delay, Voice3Delay, Voice4Delay};
  return voice >= 0 && voice < 4 ? base[voice] : 0;
}

bool Editor::continuous(int id) noexcept { return (id >= 0 && id <= StereoWidth) || (id >= 11 && id <= 18); }

Box Editor::bounds(int id) noexcept {
  if (id >= 0 && id <= 3) return gridCell(0, id);
  if (id >= 4 && id <= 7) return gridCell(1, id % 4);
  if (id == Direct) return {324, 284, 324, 102};
  if (id == StereoWidth) return {0, 284, 324, 102};
  if (id >= 11 && id <= 14) return gridCell(2, (id - 11) % 4);
  // Still counted from 11, the first id of the row above: id 17 gives 6 % 4, column 2.
  if (id >= 15 && id <= 18) return gridCell(3, (id - 11) % 4);
  if (id >= 19 && id <= 22) return {0, kGridTop + kCellHeight * static_cast<float>(id - 19), 56, kCellHeight};
  if (id == kAdvanced) return {480, 386, 101, 38};
  if (id == kPresetBrowser) return {480, 0, 168, 51};
  return {581, 386, 42, 38};  // the power button, also for unknown ids
}

// Left and top edges belong to the box, right and bottom do not, so neighbours never both match: x
// 324 is Direct, not StereoWidth.
bool Editor::has(const Box& box, float x, float y) noexcept {
  return x >= box.x && x < box.x + box.w && y >= box.y && y < box.y + box.h;
}

bool Editor::has(const Box& box, int x, int y) noexcept {
  return has(box, static_cast<float>(x), static_cast<float>(y));
}

// The header and footer buttons are tested first because they work in both views. After them
// either the panel's controls or the knob strip can answer, as the open panel covers the strip.
int Editor::hit(int x, int y) const noexcept {
  if (x >= 480 && x < 648 && y >= 0) {
    if (y < 51) return kPresetBrowser;
    if (x < 581 && y >= 386 && y < 424) return kAdvanced;
    if (x >= 581 && x < 623 && y >= 386 && y < 424) return Bypass;
  }
  if (detailOpen) {
    for (int id : detailOrder) {
      if (id == Direct || id == StereoWidth || id == Bypass || id == kAdvanced || id == kPresetBrowser)
        continue;
      if (has(bounds(id), x, y)) return id;
    }
    return -1;
  }
  if (has(bounds(StereoWidth), x, y)) return StereoWidth;
  if (has(bounds(Direct), x, y)) return Direct;
  return -1;
}

float Editor::panelFraction(std::uint64_t now) const noexcept {
  float e = 1;
  if (animate && panelToggleTime != 0) {
    // Unsigned on purpose: a tick before the toggle wraps to a huge value, which counts as done.
    e = std::min(static_cast<float>(now - panelToggleTime) / static_cast<float>(kPanelMillis), 1.0f);
  }
  // Starts from panelFrom, so a reversed movement need not begin at an end: closing from 0.4 is at
  // 0.2 after 285 ms. The result is linear; callers apply the ease.
  const float target = detailOpen ? 1.0f : 0.0f;
  return (target - panelFrom) * e + panelFrom;
}

// Pan 0, 0.5 and 1 land on x 44, 324 and 604. Level runs from the floor line up to y 81; the floor
// is 272 with the panel closed and 148 with it open, so level 0.5 in the open state gives y 114.5.
DesignPoint Editor::voicePoint(int voice, double s) const noexcept {
  const int b = voiceBase(voice);
  const double pan = controller.values[b + 2], level = controller.values[b + 3];
  const double floorLine = 272.0 - 124.0 * s;
  return {static_cast<float>((2.0 * pan - 1.0) * 280.0 + 324.0),
          static_cast<float>(floorLine - level * (floorLine - 81.0))};
}

int Editor::voiceAt(int x, int y) const noexcept {
  const double s = ink::ease(panelFraction(now()));
  const double bottom = 284.0 - 124.0 * s;
  // An opening panel takes the area from 160 down at once, before its animation has uncovered it.
  if (y <= 50 || y >= bottom || (detailOpen && y >= 160)) return -1;
  int best = -1;
  float bestDistance = 0;
  for (int v = 0; v < 4; ++v) {
    const int b = voiceBase(v);
    const double cx = (2.0 * controller.values[b + 2] - 1.0) * 280.0 + 324.0;
    const double cy = bottom - 12.0 - controller.values[b + 3] * (bottom - 12.0 - 81.0);
    const float dx = static_cast<float>(cx - x), dy = static_cast<float>(cy - y);
    const float d = dx * dx + dy * dy;
    if (d <= kHitRadiusSquared && (best < 0 || d <= bestDistance)) {  // later voices win ties
      best = v;
      bestDistance = d;
    }
  }
  return best;
}

// Lets repeated clicks reach voices that lie on top of each other, within 3 units on both axes.
// The search starts after the last pick and ends with it. With voices 0 and 2 on one spot, 2 is
// picked first if nothing was picked before, then 0, then 2 again.
int Editor::pickVoice(int x, int y) noexcept {
  const int v = voiceAt(x, y);
  if (v < 0) return -1;
  // ease() already maps NaN to 0 (closed) and clamps above 1 (open).
  const double s = ink::ease(panelFraction(now()));
  std::array<DesignPoint, 4> at;
  for (int j = 0; j < 4; ++j) at[j] = voicePoint(j, s);
  const int start = lastPicked >= 0 ? lastPicked : v - 1;
  int answer = v;
  for (int i = start + 1; i <= start + 4; ++i) {
    const int j = ((i % 4) + 4) % 4;
    if (std::fabs(at[j].x - at[v].x) <= 3 && std::fabs(at[j].y - at[v].y) <= 3) {
      answer = j;
      break;
    }
  }
  lastPicked = answer;
  return answer;
}

int Editor::presetCount() const noexcept {
  if (!userTab) return 17;
  // With 40 user presets, page 2 has 40 - 36 = 4 rows; a page past the end gives a negative
  // number, which becomes 0.
  const long left = static_cast<long>(userPresets.size()) - static_cast<long>(kRowsPerPage) * userPage;
  return static_cast<int>(std::clamp(left, 0L, static_cast<long>(kRowsPerPage)));
}

Box Editor::presetBounds(int item) const noexcept {
  const int n = presetCount();
  switch (item) {
    case -2:
      return {184, 47, 97, 26};
    case -3:
      return {281, 47, 97, 26};
    case -4:
      return {500, 47, 38, 26};
    case -5:
      return {597, 47, 38, 26};
    default:
      break;
  }
  // Two columns of nine: item 11 is column 1, row 2, at x 409.5 and y 127.
  if (item >= 0 && item < n)
    return {184 + 225.5f * static_cast<float>(item / 9), 73 + 27 * static_cast<float>(item % 9), 225.5f, 27};
  // The four boxes below the list stay in place, but their numbers follow the count: they start at
  // 17 on the factory tab and at 4 on a user page with four presets.
  if (item == n || item == n + 1) return {184 + 225.5f * static_cast<float>(item - n), 316, 225.5f, 43};
  if (item == n + 2 || item == n + 3)
    return {184 + 225.5f * static_cast<float>(item - n - 2), 359, 225.5f, 26};
  return {};
}

int Editor::presetAt(int x, int y) const noexcept {
  for (int item : {-2, -3}) {
    if (has(presetBounds(item), x, y)) return item;
  }
  // Items -4 and -5 answer only on the user tab.
  if (userTab) {
    for (int item : {-4, -5}) {
      if (has(presetBounds(item), x, y)) return item;
    }
  }
  const int n = presetCount();
  for (int item = 0; item <= n + 3; ++item) {
    if (has(presetBounds(item), x, y)) return item;
  }
  return -1;
}

}  // namespace mirravox
