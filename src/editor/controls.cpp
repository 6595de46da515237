// Text, cells and knobs: how the editor's controls look.
#include <algorithm>
#include <cmath>

#include "drawkit/glyphs.h"
#include "drawkit/inks.h"
#include "editor/editor.h"

namespace mirravox {

namespace ui = vantel::ui;
namespace ink = diadex::bifrost_control;
using ui::RectF;

namespace {

constexpr ui::Argb kDialTop = 0xFF313639, kDialBottom = 0xFF11171D, kTrack = 0xFF4B575E,
                   kKnobFocus = 0x7DE1E7E6;
// Time the face of a knob takes to light up after it is grabbed.
constexpr std::uint64_t kKnobFaceMillis = 420;

}  // namespace

void Editor::string(ui::Graphics& graphics, const wchar_t* text, RectF box, float size, ui::Argb colour,
                    bool centred, bool bold) noexcept {
  ui::TextStyle style;
  style.size = size;
  style.bold = bold;
  style.centred = centred;
  graphics.drawText(text, box, style, colour);
}

void Editor::readout(ui::Graphics& graphics, const wchar_t* text, RectF box, float size,
                     bool centred) const noexcept {
  // Without the readout typeface the value is drawn in the normal face, in bold, so it never
  // disappears.
  if (!graphics.hasReadout()) {
    string(graphics, text, box, size, palette::Paper, centred, true);
    return;
  }
  ui::TextStyle style;
  style.face = ui::TextStyle::Face::Readout;
  style.size = size;
  style.centred = centred;
  style.noWrap = false;  // long readouts may wrap inside their box
  graphics.drawText(text, box, style, palette::Paper);
}

void Editor::rectangle(ui::Graphics& graphics, RectF box, ui::Argb colour) noexcept {
  graphics.fillRectangle(box, ui::Brush::solid(colour));
}

void Editor::cell(ui::Graphics& graphics, RectF r, bool on, bool focused,
                  const ui::bifrost::Transition& transition, bool leftLine) noexcept {
  rectangle(graphics, r, palette::Ground);
  if (transition.amount > 0 && r.w > 2 && r.h > 2) ui::bifrost::faceColour(graphics, r, transition);
  // The clip keeps the lines inside this cell, and restoring the saved state stops it from
  // affecting whatever is drawn next.
  const unsigned state = graphics.save();
  graphics.clip(r);
  if (leftLine)
    graphics.drawLine({r.x + 0.5f, r.y}, {r.x + 0.5f, r.y + r.h}, ui::Pen::solid(palette::Rule, 1));
  if (focused || on) {
    // Half a unit of inset keeps the one-unit line inside the cell: for a width of 100 its centre
    // runs from 0.5 to 99.5. The focus colour wins over the on colour.
    graphics.drawRectangle({r.x + 0.5f, r.y + 0.5f, r.w - 1, r.h - 1},
                           ui::Pen::solid(focused ? palette::FocusRing : palette::OnRing, 1));
  }
  graphics.restore(state);
}

void Editor::knob(ui::Graphics& graphics, int id, std::uint64_t at, double t) const noexcept {
  const RectF r = bounds(id).rect();
  const bool focused = focus == id && hasFocus();
  const bool dragged = dragParam == id;
  if (dragged) {
    ui::bifrost::Transition lit;
    if (animate && knobDragTime != 0) {
      // The fade is linear in time before easing: 210 ms after the grab, f is 0.5. Without
      // animation or a start time the face is fully lit at once.
      const float f =
          std::min(1.0f, static_cast<float>(at - knobDragTime) / static_cast<float>(kKnobFaceMillis));
      lit.progress = f;
      lit.amount = static_cast<float>(ink::ease(f));
    } else {
      lit.progress = 1;
      lit.amount = 1;
    }
    lit.on = true;
    lit.start = knobDragTime;
    lit.phase = 0.13 * t;
    ui::bifrost::faceColour(graphics, {r.x + 1, r.y + 1, r.w - 2, r.h - 2}, lit);
  }

  const bool large = id == Direct || id == StereoWidth;
  // Voice parameters come in fours, from 0 and again from 11, so ids 5 and 13 give columns 1 and
  // 2. For Direct, id 8, the result is -3, so the column must not index the tables when large is
  // set.
  const int column = id < Direct ? id % 4 : (id - 11) % 4;
  RectF dial;
  float valueSize, arcWidth;
  if (large) {
    dial = {r.x + 170, r.y + (r.h - 74) / 2, 74, 74};
    ui::glyphs::paint(graphics, id == StereoWidth ? ui::glyphs::Spread : ui::glyphs::Rings,
                      {r.x + 58, r.y + r.h / 2}, 18, palette::Mist);
    string(graphics, id == StereoWidth ? L"Stereo Width" : L"Direct", {r.x + 70, r.y, 116, r.h}, 14,
           palette::Paper, false, true);
    valueSize = 16;
    arcWidth = 3;
  } else {
    static constexpr ui::glyphs::Mark marks[4] = {ui::glyphs::Clock, ui::glyphs::Stairs,
                                                  ui::glyphs::PanArrows, ui::glyphs::StepPlus};
    dial = {r.x + 85.5f, r.y + (r.h - 41) / 2, 41, 41};
    ui::glyphs::paint(graphics, marks[column], {r.x + 19, r.y + r.h / 2}, 15, palette::Mist);
    string(graphics, shortNames[column], {r.x + 31, r.y, 53, r.h}, 11, palette::Paper, false, true);
    valueSize = 12;
    arcWidth = 2.5f;
  }

  graphics.fillEllipse(dial,
                       ui::Brush::linear({dial.x, dial.y}, {dial.x, dial.y + dial.h}, kDialTop, kDialBottom));
  // The track starts at 138 degrees and spans 264, so a value of 0.5 falls at 270, its middle.
  graphics.drawArc(dial, 138, 264, ui::Pen::solid(kTrack, 2));

  const double v = controller.values[id];
  // Columns 1 and 2, detune and pan, rest at 0.5 and fill outwards from there: 0.3 lights the
  // stretch from 0.3 to 0.5. The others fill from 0. A value at its resting point draws no
  // coloured arc.
  const bool bipolar = !large && (column == 1 || column == 2);
  const double lo = bipolar ? std::min(v, 0.5) : 0.0;
  const double hi = bipolar ? std::max(v, 0.5) : v;
  if (hi > lo) {
    const double flow = dragged ? 2.1 * t : 0.0;  // the colours flow along the arc while dragged
    // The gradient is built from 22 arcs of one colour each. The colour follows the position on
    // the scale, not the arc's number. A fill from 0 to 0.5 gives arcs of 6 degrees, drawn as 6.4
    // so that neighbours overlap and no gaps show.
    for (int k = 0; k < 22; ++k) {
      const double a = lo + k * (hi - lo) / 22.0;
      const double next = lo + (k + 1) * (hi - lo) / 22.0;
      const ui::Argb colour = ink::toArgb(ink::rainbowAt(3.8 * a + 1.3 - flow), 0xEE);
      graphics.drawArc(dial, static_cast<float>(138 + 264 * a), static_cast<float>(264 * (next - a) + 0.4),
                       ui::Pen::solid(colour, arcWidth));
    }
  }
  if (focused) graphics.drawRectangle({r.x + 2, r.y + 2, r.w - 4, r.h - 4}, ui::Pen::solid(kKnobFocus, 1));

  wchar_t text[32];
  valueText(id, v, text, 32);
  // Drawn last and centred in the dial's box, so the value lies on top of the face and arcs.
  readout(graphics, text, dial, valueSize, true);
}

}  // namespace mirravox
