// One frame of the editor in design units: header, voice field, knob strip, voice
// editor panel, footer and the note. Only the regions that meet the clip are drawn.
#include <algorithm>
#include <cmath>

#include "drawkit/glyphs.h"
#include "drawkit/inks.h"
#include "editor/editor.h"

namespace mirravox {

namespace ui = vantel::ui;
namespace ink = diadex::bifrost_control;
using ui::RectF;
using ui::bifrost::Transition;

namespace {

// Paints the editor from back to front: ground, header, voice field, knob strip, the sliding panel
// over that strip, footer, then overlays and the note on top. Timed effects are worked out from
// the frame time `at` and stored start times, where a start of 0 stands for no animation. The
// eased panel position is computed once and handed to both the voice field and the help, which
// keeps them in step. Culling looks at the clip's vertical extent alone.
constexpr std::uint64_t kPanelMillis = 570, kHelpDelay = 500, kNoteMillis = 2700;

// Linear progress since a start time, capped at 1: 285 ms gives 0.5. The subtraction is unsigned,
// so a start later than `at` wraps to a huge number and also counts as finished.
float fraction(std::uint64_t at, std::uint64_t since) noexcept {
  return std::min(1.0f, static_cast<float>(at - since) / static_cast<float>(kPanelMillis));
}

}  // namespace

int Editor::hintTopic(int id) noexcept {
  switch (id) {
    case kAdvanced:
      return 1;
    case Bypass:
      return 2;
    case kPresetBrowser:
      return 3;
    default:
      return 0;
  }
}

// The order test comes first because the unsigned difference would wrap for a note stamped after
// `at`. A note still shows at 2699 ms and is gone at 2700.
bool Editor::noteShown(std::uint64_t at) const noexcept {
  return !note.empty() && noteTime <= at && at - noteTime < kNoteMillis;
}

// Works out the highlight of a footer cell. A running toggle animation takes precedence over
// hovering; once it has ended, the hover fade counts, timed from hoverTime.
Transition Editor::footerTransition(int id, bool on, std::uint64_t start, std::uint64_t at,
                                    double t) const noexcept {
  Transition tr;
  tr.on = on;
  tr.phase = 0.13 * t;
  const bool hovered = hover == id;
  if (!animate) {
    tr.progress = 1;
    tr.amount = hovered || on ? 1.0f : 0.0f;
    tr.leaving = !hovered && !on;
    tr.start = hovered ? hoverTime : 0;
    return tr;
  }
  const float f = start == 0 ? 1.0f : fraction(at, start);
  if (f >= 1) {
    if (hovered) {
      const float h = hoverTime == 0 ? 1.0f : fraction(at, hoverTime);
      tr.progress = h;
      tr.amount = static_cast<float>(ink::ease(h));
      tr.start = hoverTime;
    } else {
      tr.progress = 1;
      tr.amount = on ? 1.0f : 0.0f;
      tr.leaving = !on;
    }
    return tr;
  }
  // The toggle is still running here. A lit cell grows with f, the others run the same ease
  // backwards: at f = 0.25 the amount is ease(0.75).
  tr.progress = f;
  tr.start = start;
  if (on || hovered) {
    tr.amount = static_cast<float>(ink::ease(f));
  } else {
    tr.amount = static_cast<float>(ink::ease(1.0f - f));
    tr.leaving = true;
  }
  return tr;
}

void Editor::paintFrame(ui::Graphics& graphics, RectF clip, std::uint64_t at, bool full) noexcept {
  const double t = animationClock(at, animate);
  // Comes before any drawing, so that all parts of a full frame see the same updated state; a
  // partial repaint draws with the state as it stands.
  if (full) updateVisual(at);
  const float top = clip.y, bottom = clip.y + clip.h;
  // The ground under everything. Inside the voice field the field's opaque background
  // covers it completely, so the ground goes only around that inside (2 units in from
  // the field's edges, where anti-aliased edges may let it show): the same pixels for
  // much less filling.
  const bool fieldShown = top < 284 && bottom > 51;
  const RectF inside{2, 53, 644, 229};
  // The part of the clip's height that crosses the field's inside. A clip from y 0 to 100 gives 53
  // to 100: the strip 0 to 53 is filled across the full width, then only the side pieces of the 47
  // units below.
  const float innerTop = std::max(top, inside.y), innerBottom = std::min(bottom, inside.y + inside.h);
  // A clip that only touches the 2-unit margin, such as y 51 to 53, has no inside band and is
  // filled whole.
  if (!fieldShown || innerBottom <= innerTop) {
    rectangle(graphics, clip, palette::Ground);
  } else {
    const float left = clip.x, right = clip.x + clip.w;
    if (innerTop > top) rectangle(graphics, {left, top, clip.w, innerTop - top}, palette::Ground);
    if (bottom > innerBottom)
      rectangle(graphics, {left, innerBottom, clip.w, bottom - innerBottom}, palette::Ground);
    const float band = innerBottom - innerTop;
    if (inside.x > left)
      rectangle(graphics, {left, innerTop, std::min(inside.x, right) - left, band}, palette::Ground);
    const float insideRight = inside.x + inside.w;
    if (right > insideRight) {
      const float from = std::max(insideRight, left);
      rectangle(graphics, {from, innerTop, right - from, band}, palette::Ground);
    }
  }
  const ParamValues& values = controller.values;
  const bool focusHere = hasFocus();

  // Header.
  if (top < 51 && bottom > 0) {
    if (logo && logo->width() > 0 && logo->height() > 0) {
      const float w = static_cast<float>(logo->width()), h = static_cast<float>(logo->height());
      // Fits the logo into 109 by 29 units with its proportions kept, centred on the header's
      // middle line at 25.5. A 400 by 50 image gets s = 0.2725 and becomes about 109 by 13.6.
      const float s = std::min(29.0f / h, 109.0f / w);
      graphics.drawImage(*logo, {18, 25.5f - h * s / 2, w * s, h * s});
    } else {
      string(graphics, L"Pelluvan", {18, 0, 130, 50}, 15, palette::Paper, false, true);
    }
    string(graphics, L"M", {251, 0, 23, 50}, 19, palette::Paper, true, true);
    graphics.drawEllipse({275, 17, 17, 16},
                         ui::Pen::solid(ink::toArgb(ink::rainbowAt(voiceHue[0]), 0xFF), 2.25f));
    // A wider ring in the ground colour cuts a gap into the first ring, so the second seems to
    // pass in front of it. It has to be drawn between the two.
    graphics.drawEllipse({289, 19, 17, 16}, ui::Pen::solid(palette::Ground, 4.4f));
    graphics.drawEllipse({289, 19, 17, 16},
                         ui::Pen::solid(ink::toArgb(ink::rainbowAt(voiceHue[1]), 0xFF), 2.25f));
    string(graphics, L"R A V O X", {310, 0, 104, 50}, 19, palette::Paper, false, true);

    Transition button;
    button.amount = presetsOpen || hover == kPresetBrowser ? 1.0f : 0.0f;
    button.on = presetsOpen;
    button.phase = 0.13 * t;
    cell(graphics, bounds(kPresetBrowser).rect(), presetsOpen, focus == kPresetBrowser && focusHere, button,
         true);
    ui::glyphs::paint(graphics, ui::glyphs::CardStack, {497, 25.5f}, 14, palette::Mist);
    const std::wstring title(controller.presetTitle.begin(), controller.presetTitle.end());
    string(graphics, title.c_str(), {510, 0, 109, 51}, 11, palette::Paper, false, true);
    ui::glyphs::paint(graphics, ui::glyphs::Chevron, {625, 25.5f}, 12, palette::Mist);
  }

  const double p = ink::ease(panelFraction(at));
  if (top < 284 && bottom > 51) graph(graphics, t, p, at);

  // Knob strip.
  if (top < 386 && bottom > 284) {
    rectangle(graphics, knobStrip.rect(), palette::Ground);
    const ui::Pen rule = ui::Pen::solid(palette::Rule, 1);
    graphics.drawLine({0, 284}, {648, 284}, rule);
    graphics.drawLine({324, 284}, {324, 386}, rule);
    knob(graphics, StereoWidth, at, t);
    knob(graphics, Direct, at, t);
  }

  // Voice editor panel, while open or closing.
  const bool panelMoving = animate && panelToggleTime != 0 && at - panelToggleTime < kPanelMillis;
  // detailOpen is already false while the panel closes, so the time test keeps it painted until
  // its 570 ms are over. It reaches over the knob strip and therefore has to come after it.
  if (top < 386 && bottom > 160 && (detailOpen || panelMoving)) {
    const float progress = animate && panelToggleTime != 0 ? fraction(at, panelToggleTime) : 1.0f;
    // The panel's clip must not reach the footer, hence the save here and the restore after the
    // drawing.
    const unsigned state = graphics.save();
    graphics.clip(detailPanel.rect());
    ui::bifrost::DiadexCanvas canvas{graphics};
    ui::bifrost::drawBifrostConsumption(
        canvas, detailPanel.rect(), progress, static_cast<float>(p), !detailOpen, progress < 1,
        panelToggleTime, 0.82f, [&](ui::bifrost::DiadexCanvas& c) noexcept {
          ui::Graphics& g = c.graphics;
          rectangle(g, detailPanel.rect(), palette::Ground);
          const ui::Pen rule = ui::Pen::solid(palette::Rule, 1);
          g.drawLine({0, 160}, {648, 160}, rule);
          string(g, L"VOICE EDITOR", {15, 160, 180, 22}, 11, palette::Mist, false, true);
          // The enable ids are consecutive but the knob ids are not, so each row finds its knobs
          // through voiceBase.
          for (int v = 0; v < 4; ++v) {
            const int id = Voice1Enabled + v;
            const RectF r = bounds(id).rect();
            const bool enabled = values[id] >= 0.5;
            Transition lit;
            lit.amount = hover == id ? 1.0f : 0.0f;
            lit.phase = 0.13 * t;
            cell(g, r, enabled, focus == id && focusHere, lit, false);
            g.drawLine({r.x + r.w - 0.5f, r.y}, {r.x + r.w - 0.5f, r.y + r.h}, rule);
            const ui::Argb colour = enabled ? ink::toArgb(ink::rainbowAt(voiceHue[v]), 0xFF) : palette::Slate;
            ui::glyphs::paint(g, ui::glyphs::Power, {r.x + r.w / 2, r.y + 18}, 14, colour);
            string(g, voiceLabels[v], {r.x, r.y + 26, r.w, 17}, 11, colour, true, true);
            const int b = voiceBase(v);
            for (int column = 0; column < 4; ++column) knob(g, b + column, at, t);
            g.drawLine({0, 182.0f + 51.0f * v}, {648, 182.0f + 51.0f * v}, rule);
          }
        });
    graphics.restore(state);
  }

  // Footer.
  const bool note = noteShown(at);
  if (bottom > 386 && top < 424) {
    rectangle(graphics, footer.rect(), palette::Ground);
    const bool bypassed = values[Bypass] >= 0.5;
    string(graphics, bypassed ? L"NALU DSP  /  BYPASSED" : L"NALU DSP  /  4 VOICES", {17, 390, 180, 14}, 10,
           palette::Mist, false, true);
    string(graphics, L"Inspired by QUIL", {17, 404, 180, 15}, 11, palette::Mist, false, false);
    const bool suppressed = presetsOpen || menuControl >= 0 || dragParam >= 0 || voiceDrag >= 0 || resizing;
    const int topic = hintTopic(helpTarget);
    // A helpTime of 0 means no hint is pending; with 1000 the hint appears from 1500 on. Adding
    // the delay to helpTime, instead of subtracting helpTime from `at`, avoids an unsigned wrap.
    // Without a hint the centre shows the bypass text on hover, else the default line.
    if (!note && !suppressed && helpTime != 0 && at >= helpTime + kHelpDelay && topic != 0) {
      const wchar_t* title = topic == 2 ? L"Power / Bypass" : topic == 1 ? L"Advanced" : L"Preset Browser";
      const wchar_t* description =
          topic == 2 ? (bypassed ? L"Resume the doubling effect." : L"Pass the original signal unchanged.")
          : topic == 1
              ? (detailOpen ? L"Hide the individual voice controls." : L"Show the individual voice controls.")
              : L"Open the Factory and User presets.";
      const unsigned state = graphics.save();
      graphics.clip(RectF{214, 388, 250, 36});
      string(graphics, title, {214, 388, 250, 16}, 11, palette::Paper, true, true);
      string(graphics, description, {214, 404, 250, 17}, 10, palette::Mist, true, true);
      graphics.restore(state);
    } else if (hover == Bypass) {
      string(graphics, bypassed ? L"Enable processing" : L"Bypass processing", {214, 386, 250, 38}, 11,
             palette::Mist, true, true);
    } else {
      string(graphics, L"DRAG VOICES  /  PAN + LEVEL", {214, 386, 250, 38}, 10, palette::Mist, true, false);
    }

    cell(graphics, bounds(kAdvanced).rect(), detailOpen, focus == kAdvanced && focusHere,
         footerTransition(kAdvanced, detailOpen, panelToggleTime, at, t), true);
    ui::glyphs::paint(graphics, ui::glyphs::Columns, {494, 405}, 13, palette::Paper);
    string(graphics, L"Advanced", {502, 386, 69, 38}, 11, palette::Paper, true, true);
    cell(graphics, bounds(Bypass).rect(), bypassed, focus == Bypass && focusHere,
         footerTransition(Bypass, bypassed, powerToggleTime, at, t), true);
    ui::glyphs::paint(graphics, ui::glyphs::Power, {598, 405}, 16, palette::Paper);
    graphics.drawLine({0, 386}, {648, 386}, ui::Pen::solid(palette::Rule, 1));
    if (frame) {
      const ui::Pen grip = ui::Pen::solid(palette::Grip, 1);
      // Three diagonals that shorten towards the corner: (631,418) to (644,405), (635,418) to
      // (644,409) and (639,418) to (644,413).
      for (int i = 0; i < 3; ++i) graphics.drawLine({631.0f + 4 * i, 418}, {644, 405.0f + 4 * i}, grip);
    }
  }

  // Overlays.
  if (presetsOpen) {
    // Browser, help and menu exclude one another, the browser first. The range leaves 2 units
    // around the browser's items, which lie between 47 and 385.
    if (bottom > 45 && top < 387) paintPresets(graphics, at, t);
  } else if (menuControl < 0) {
    paintHelp(graphics, at, p);
  } else {
    paintMenu(graphics);
  }

  if (note) {
    // Painted last, so that it covers the footer's centre text and whatever an overlay left there.
    rectangle(graphics, {214, 388, 250, 35}, palette::Ground);
    // `this->` is needed because the local flag of the same name hides the member.
    string(graphics, this->note.c_str(), {214, 388, 250, 35}, 11, palette::Paper, true, false);
  }
}

}  // namespace mirravox
