// What is drawn over the frame: the preset browser panel, the help bubble and the
// value menu with its entry.
#include <algorithm>
#include <cstdio>

#include "drawkit/inks.h"
#include "editor/editor.h"
#include "presets/factory_presets.h"

namespace mirravox {

namespace ui = vantel::ui;
namespace ink = diadex::bifrost_control;
using ui::RectF;
using ui::bifrost::Transition;

namespace {

constexpr ui::Argb kUnavailable = 0xFF7D8891, kBubbleFill = 0xFF1A2027, kBubbleEdge = 0xFF6A7E8F,
                   kBubbleRule = 0xFF384F5E, kEntryBox = 0xFF151B1F;
// kHelpDelay has a twin of the same value in timer.cpp. The timer uses its copy to decide when the
// bubble's appearance needs a repaint, so the two must change together or the bubble will show up
// late.
constexpr std::uint64_t kHelpDelay = 500, kPageTurnMillis = 360, kHoverMillis = 250;

// The two text lines under the bubble's title. Both pointers refer to string literals, so a Help
// never owns or frees anything.
struct Help {
  const wchar_t* description;
  const wchar_t* detail;
};

// Indexed by a parameter's offset within its voice's block of four. Offsets 2 and 3 are pan and
// level, the same order paintHelp relies on when it reads b + 2 and b + 3.
constexpr Help kColumnHelp[4] = {
    {L"Sets how late this copy arrives after the dry signal.",
     L"5-100 ms  |  Longer delays give more separation."},
    {L"Shifts this copy up or down in pitch.", L"-100 to +100 cents  |  0 is no pitch shift."},
    {L"Moves this copy left or right before Stereo Width is applied.",
     L"L100 hard left   C centered   R100 hard right"},
    {L"Sets the loudness of this copy only.", L"0% muted   100% unity before pan and Stereo Width"},
};
constexpr Help kDirectHelp{L"Sets how much original, unprocessed signal comes through.",
                           L"0% dry muted (send use)   100% dry at its original level"};
constexpr Help kWidthHelp{L"Changes the stereo spread of the doubles, not the dry signal.",
                          L"0% centered   100% original panning   200% double the sides"};
constexpr Help kEnableHelp{L"Turns this copy on or off without changing its settings.",
                           L"The other voices and the dry signal are unchanged."};
constexpr Help kVoiceHelp{L"Drag left/right to pan and up/down to change level.",
                          L"Ribbon brightness follows audio. Ring position follows Pan."};

// Picks the text by parameter id. Ids 0 to 7 and 11 to 18 hold blocks of four, so id 6 gives 6 % 4
// = 2 and id 13 gives (13 - 11) % 4 = 2, both the pan text. Returns null for an id without help,
// and paintHelp then draws nothing.
const Help* helpFor(int id) noexcept {
  if (id == Direct) return &kDirectHelp;
  if (id == StereoWidth) return &kWidthHelp;
  if (id >= Voice1Enabled && id < kParamCount) return &kEnableHelp;
  if (id >= 0 && id <= 7) return &kColumnHelp[id % 4];
  if (id >= 11 && id <= 18) return &kColumnHelp[(id - 11) % 4];
  return nullptr;
}

}  // namespace

// Items are numbered as presetBounds expects them: -2 and -3 are the tabs, -4 and -5 the page
// arrows, 0 upwards the preset rows, and the four actions follow directly after the last row. `at`
// is in milliseconds and drives the transitions, while `t` is the animation clock that moves their
// phase.
void Editor::paintPresets(ui::Graphics& graphics, std::uint64_t at, double t) const noexcept {
  rectangle(graphics, presetPanel.rect(), palette::Ground);
  graphics.drawRectangle({184.5f, 47.5f, 450, 337}, ui::Pen::solid(palette::Rule, 1));

  // A tab or page arrow: the page-turn flash, a still face when selected, the hover face.
  const auto headTransition = [&](int item, bool selected) {
    Transition tr;
    // Progress of the page-turn flash: 180 ms after the turn gives 180 / 360 = 0.5. Without a
    // recorded turn it is 1, which counts as finished.
    const float f =
        pageTurnTime != 0
            ? std::min(1.0f, static_cast<float>(at - pageTurnTime) / static_cast<float>(kPageTurnMillis))
            : 1.0f;
    // The order of the branches is the priority: a running flash wins over the selected face, and
    // the selected face wins over hover.
    if (item == pageTurn && pageTurnTime != 0 && animate && f < 1) {
      tr.progress = f;
      tr.amount = static_cast<float>(1.0 - ink::ease(f));
      tr.leaving = true;
      tr.start = pageTurnTime;
      tr.phase = 0.13 * t;
    } else if (selected) {
      tr.amount = 1;
    } else if (item == presetHover) {
      tr.start = presetHoverTime;
      // With animations off, or no hover time recorded, the hover face appears at full strength at
      // once instead of fading in.
      if (animate && presetHoverTime != 0) {
        const float h =
            std::min(1.0f, static_cast<float>(at - presetHoverTime) / static_cast<float>(kHoverMillis));
        tr.progress = h;
        tr.amount = static_cast<float>(ink::ease(h));
      } else {
        tr.amount = 1;
      }
      tr.phase = 0.13 * t;
    }
    return tr;
  };

  for (int item : {-2, -3}) {
    // One comparison serves both tabs: with userTab false, item -2 gives false == false and is
    // selected; with userTab true, item -3 is.
    const bool selected = (item == -3) == userTab;
    cell(graphics, presetBounds(item).rect(), selected, false, headTransition(item, selected), true);
    string(graphics, item == -2 ? L"Factory" : L"User", presetBounds(item).rect(), 11,
           selected ? palette::Paper : palette::Mist, true, true);
  }
  if (userTab) {
    const std::size_t count = userPresets.size();
    // Rounds up to pages of 18: 18 presets give 1 page, 19 give 36 / 18 = 2, and 37 give 54 / 18 =
    // 3. An empty list still has one page, so the counter reads "1 / 1".
    const std::size_t pages = count <= 18 ? 1 : (count + 17) / 18;
    for (int item : {-4, -5}) {
      cell(graphics, presetBounds(item).rect(), false, false, headTransition(item, false), true);
      string(graphics, item == -4 ? L"\u2039" : L"\u203A", presetBounds(item).rect(), 16, palette::Mist, true,
             true);
    }
    wchar_t counter[32];
    std::swprintf(counter, 32, L"%d / %zu", userPage + 1, pages);
    string(graphics, counter, {533, 50, 59, 21}, 11, palette::Mist, true, false);
    if (count == 0) {
      string(graphics, L"No user presets yet. Save or import one below.", {201, 94, 417, 35}, 12,
             palette::Mist, false, false);
    }
  }

  const int rows = presetCount();
  static const wchar_t* const actions[4] = {L"Import / Load from File\u2026", L"Save User Preset\u2026",
                                            L"Undo Edit", L"Redo Edit"};
  for (int i = 0; i < rows + 4; ++i) {
    const RectF r = presetBounds(i).rect();
    const bool selected = i == presetSelection;
    Transition tr;
    tr.amount = selected ? 1.0f : 0.0f;
    cell(graphics, r, selected, false, tr, true);
    const RectF text{r.x + 8, r.y, r.w - 16, r.h};
    if (i < rows) {
      if (userTab) {
        // userPage counts from 0, so row 2 on page 1 is preset 20. This relies on presetCount
        // returning no more rows than the current page holds.
        const std::size_t index = static_cast<std::size_t>(18 * userPage + i);
        std::wstring name;
        // Building the name allocates and may throw, but this method is noexcept, so an escaping
        // exception would end the process. A failed row is drawn with an empty name instead.
        try {
          name = wide(displayPresetName(userPresets[index], 30));
        } catch (...) {
        }
        string(graphics, name.c_str(), text, 12, palette::Paper, false, false);
      } else {
        string(graphics, factoryPresets[static_cast<std::size_t>(i)].name, text, 12, palette::Paper, false,
               false);
      }
    } else {
      const int action = i - rows;
      bool available = true;
      // historyPosition lies between 0 and the history's size. Undo needs a step before it and
      // redo a step after it; otherwise the action is greyed.
      if (action == 2) available = controller.historyPosition > 0;
      if (action == 3) available = controller.historyPosition < controller.history.size();
      string(graphics, actions[action], text, 12, available ? palette::Paper : kUnavailable, false, true);
    }
  }
  graphics.drawLine({192, 315}, {627, 315}, ui::Pen::solid(palette::Rule, 1));
}

void Editor::paintHelp(ui::Graphics& graphics, std::uint64_t at, double p) const noexcept {
  // No bubble during a drag, a resize or an open menu or browser, nor before the pointer has
  // rested for kHelpDelay. helpTime > at is tested before the subtraction because the times are
  // unsigned and the difference would wrap to a huge value.
  if (presetsOpen || menuControl >= 0 || dragParam >= 0 || voiceDrag >= 0 || resizing || helpTime == 0 ||
      helpTime > at || at - helpTime < kHelpDelay)
    return;
  if (helpTarget == Bypass || helpTarget == kAdvanced || helpTarget == kPresetBrowser) return;
  if (helpTarget < 0 && helpVoice < 0) return;

  wchar_t title[96];
  const Help* help;
  Box anchor;
  // A voice in the field takes precedence over a control. Its anchor is a 16 by 16 box centred on
  // the voice's point, and its title shows pan and level together.
  if (helpVoice >= 0) {
    const int v = helpVoice, b = voiceBase(v);
    const DesignPoint point = voicePoint(v, p);
    anchor = {point.x - 8, point.y - 8, 16, 16};
    wchar_t pan[24], level[24];
    valueText(b + 2, controller.values[b + 2], pan, 24);
    valueText(b + 3, controller.values[b + 3], level, 24);
    std::swprintf(title, 96, L"Voice %d  |  Pan %ls  |  Level %ls", v + 1, pan, level);
    help = &kVoiceHelp;
  } else {
    help = helpFor(helpTarget);
    if (!help) return;
    anchor = bounds(helpTarget);
    wchar_t value[24];
    valueText(helpTarget, controller.values[helpTarget], value, 24);
    std::swprintf(title, 96, L"%ls  |  %ls", labels[helpTarget], value);
  }

  // The bubble is 70 high, so this leaves a gap of 7 above the anchor. An anchor at y 120 would
  // give 43, which is under 54, so the bubble moves below the anchor instead. The limits 346 and
  // 275 keep its bottom at 416 and its right edge at 640, inside the 648 by 424 design area.
  float y = anchor.y - 77;
  if (y < 54) y = std::min(346.0f, anchor.y + anchor.h + 9);
  const float x = std::min(275.0f, std::max(8.0f, anchor.x + 12));
  ui::Path bubble;
  bubble.addArc({x, y, 14, 14}, 180, 90);
  bubble.addArc({x + 365 - 14, y, 14, 14}, 270, 90);
  bubble.addArc({x + 365 - 14, y + 70 - 14, 14, 14}, 0, 90);
  bubble.addArc({x, y + 70 - 14, 14, 14}, 90, 90);
  bubble.closeFigure();
  graphics.fillPath(bubble, ui::Brush::solid(kBubbleFill));
  graphics.drawPath(bubble, ui::Pen::solid(kBubbleEdge, 1));
  graphics.drawLine({x + 11, y + 25}, {x + 354, y + 25}, ui::Pen::solid(kBubbleRule, 1));
  string(graphics, title, {x + 11, y + 2, 343, 23}, 13, palette::Paper, false, true);
  string(graphics, help->description, {x + 11, y + 29, 343, 17}, 11, palette::Paper, false, false);
  string(graphics, help->detail, {x + 11, y + 47, 343, 17}, 11, palette::Mist, false, false);
}

// Draws one of two faces in menuRect: the number entry while editing, otherwise the list of
// choices. menuControl must be a valid parameter index here, since it indexes labels unchecked.
void Editor::paintMenu(ui::Graphics& graphics) const noexcept {
  const Box& m = menuRect;
  rectangle(graphics, m.rect(), palette::Ground);
  graphics.drawRectangle({m.x + 0.5f, m.y + 0.5f, m.w - 1, m.h - 1}, ui::Pen::solid(palette::Rule, 1));
  const int control = menuControl;
  if (editing) {
    string(graphics, labels[control], {m.x + 9, m.y + 3, m.w - 18, 16}, 10, palette::Mist, false, false);
    rectangle(graphics, {m.x + 9, m.y + 20, m.w - 18, 23}, kEntryBox);
    // Room for 26 characters of entry text, the caret bar and the terminator.
    wchar_t shown[28];
    std::swprintf(shown, 28, L"%ls|", entryText.data());
    readout(graphics, shown, {m.x + 13, m.y + 19, m.w - 26, 24}, 14, false);
    string(graphics, entryInvalid ? L"Enter a number" : L"Apply  /  Enter", {m.x + 9, m.y + 44, m.w - 18, 20},
           11, palette::Mist, true, true);
    return;
  }
  // "Enter value" exists only for continuous controls. Without it "Reset to default" moves up from
  // offset 31 to offset 2, so a click handler has to use the same two layouts.
  float top = m.y + 2;
  if (continuous(control)) {
    string(graphics, L"Enter value", {m.x + 12, m.y + 2, m.w - 24, 27}, 12, palette::Paper, false, true);
    graphics.drawLine({m.x + 9, m.y + 30}, {m.x + m.w - 9, m.y + 30}, ui::Pen::solid(palette::Rule, 1));
    top = m.y + 31;
  }
  string(graphics, L"Reset to default", {m.x + 12, top, m.w - 24, 29}, 12, palette::Paper, false, true);
}

}  // namespace mirravox
