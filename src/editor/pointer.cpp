// Pointer input: hover and help, knob drags, voice drags, toggles, double-click
// reset and the wheel. Every value change is a controller gesture, so the host sees
// begin/perform/end and the history records one step per drag or click.
#include <algorithm>
#include <cmath>

#include "drawkit/inks.h"
#include "editor/editor.h"

namespace mirravox {

namespace ink = diadex::bifrost_control;

namespace {

constexpr double kDragStep = 0.005, kFineDragStep = 0.001;  // per design unit: 200 or 1000 units
constexpr double kWheelStep = 0.0002;                       // per wheel delta unit (120 a notch)
constexpr double kHostWheelStep = 0.025;                    // per unit of the host's wheel distance
constexpr float kGrabInMillis = 280, kGrabOutMillis = 240;
// Bits of voiceGestures, recording which of a voice drag's two gestures have begun, so that
// stopVoiceDrag ends exactly those.
constexpr unsigned kPanGesture = 1, kLevelGesture = 2;

}  // namespace

// ---- Help target ----

void Editor::setHelp(int target, int voice, std::uint64_t time) noexcept {
  // Target and voice exclude each other, with -1 standing for none. The time restarts the help
  // delay, and 0 means there is nothing to show.
  helpTarget = target;
  helpVoice = voice;
  helpTime = time;
}

// ---- Single edits and toggles ----

void Editor::adjust(int index, double value) noexcept {
  controller.begin(index);
  controller.edit(index, value);
  controller.end(index);
  invalidate();
}

void Editor::flipToggle(int index) noexcept { adjust(index, controller.values[index] < 0.5 ? 1.0 : 0.0); }

void Editor::togglePower() noexcept {
  // Stamped before the value changes, because the timer measures the footer's power animation from
  // this time.
  powerToggleTime = now();
  flipToggle(Bypass);
}

void Editor::toggle() noexcept {
  // Both drags are ended before capture is released, so a capture-lost event raised by the release
  // finds nothing left to end.
  endKnobDrag();
  stopVoiceDrag(false, false);
  if (window) window->releaseCapture();
  menuControl = -1;
  editing = false;
  clearHelp();
  const std::uint64_t t = now();
  // Read before detailOpen and panelToggleTime change, so a toggle in mid-slide continues from
  // where the panel stands instead of jumping.
  panelFrom = panelFraction(t);
  detailOpen = !detailOpen;
  panelToggleTime = t;
  focus = kAdvanced;
  hover = -1;
  invalidate();
}

// ---- Voice grab highlight ----

float Editor::grabValue(int voice, std::uint64_t at) const noexcept {
  // Blends from the value at the last change towards 1 or 0 along the curve u * u * (3 - 2u).
  // Grabbed from 0, after 70 of 280 ms u is 0.25 and the result about 0.16. With animations off or
  // no start time the target is returned directly.
  const VoiceGrab& g = grab[voice];
  const float target = g.on ? 1.0f : 0.0f;
  const float duration = g.on ? kGrabInMillis : kGrabOutMillis;
  if (!animate || g.start == 0) return target;
  if (g.start >= at) return g.from;
  if (static_cast<float>(at - g.start) >= duration) return target;
  const float u = static_cast<float>(at - g.start) / duration;
  const float smooth = std::isnan(u) || u < 0 ? 0.0f : u * u * (3 - 2 * u);
  return g.from + (target - g.from) * smooth;
}

void Editor::retarget(int voice, bool on, std::uint64_t at) noexcept {
  // The current value has to be taken before the entry is overwritten: it becomes the new starting
  // point, so a release halfway through the fade-in fades out from there.
  const float value = grabValue(voice, at);
  grab[voice] = {at, value, on};
}

// ---- Knob drags ----

void Editor::endKnobDrag() noexcept {
  const int index = dragParam;
  if (index < 0) return;
  // Cleared before end is called, so a re-entrant call sees no drag and cannot end the same
  // gesture twice.
  dragParam = -1;
  controller.end(index);
}

void Editor::endDrag() noexcept {
  endKnobDrag();
  stopVoiceDrag(false, false);
}

void Editor::startKnobDrag(int index, int y) noexcept {
  // All drag state is in place before begin, which may call back into the editor. The recall count
  // is kept so that a later change of it can be noticed.
  dragParam = index;
  knobDragRecall = controller.recallCount;
  knobDragTime = now();
  dragStartY = y;
  dragStartValue = controller.values[index];
  controller.begin(index);
  // The host may have re-entered the view during begin.
  if (dragParam != index || cancelRecalledPointer()) return;
  // Without capture the release of the button could be missed, so the gesture just begun is ended
  // again.
  if (!window || !window->capture()) cancelPointer(false);
}

void Editor::cancelPointer(bool resetGrabs) noexcept {
  // Takes the knob index and clears it first, then releases capture, and only then ends the
  // gesture. When a voice drag is active, stopVoiceDrag does the release.
  const int knob = dragParam;
  dragParam = -1;
  if (voiceDrag < 0) {
    if (resetGrabs) grab = {};
    if (knob >= 0 && window) window->releaseCapture();
  } else {
    stopVoiceDrag(resetGrabs, true);
  }
  if (knob >= 0) controller.end(knob);
}

bool Editor::cancelRecalledPointer() noexcept {
  // A changed recall count means the values were replaced during the drag. The stored start value
  // is then stale, and going on would overwrite the recalled one.
  const std::uint64_t r = controller.recallCount;
  if ((voiceDrag >= 0 && voiceDragRecall != r) || (dragParam >= 0 && knobDragRecall != r)) {
    cancelPointer(false);
    return true;
  }
  return false;
}

// ---- Voice drags ----

bool Editor::ownVoiceDrag(int voice) const noexcept {
  return voice >= 0 && voice == voiceDrag && window && window->hasCapture() &&
         voiceDragRecall == controller.recallCount;
}

// Begins two gestures, pan and then level. Each bit is set before its begin, so if the host
// re-enters and stops the drag, the gesture is still ended. Ownership is checked after each begin,
// and level is not begun once the drag is lost.
void Editor::startVoiceDrag(int voice, int x, int y) noexcept {
  stopVoiceDrag(false, false);
  if (!window || !window->capture()) return;
  const std::uint64_t t = now();
  voiceDrag = voice;
  voiceDragRecall = controller.recallCount;
  retarget(voice, true, t);
  dragStartX = x;
  dragStartY = y;
  const DesignPoint at = voicePoint(voice, ink::ease(panelFraction(t)));
  voiceStartX = at.x;
  voiceStartY = at.y;
  const int b = voiceBase(voice);
  voiceStartLevel = controller.values[b + 3];
  voiceStartPan = controller.values[b + 2];
  voiceGestures |= kPanGesture;
  controller.begin(b + 2);
  if (ownVoiceDrag(voice)) {
    voiceGestures |= kLevelGesture;
    controller.begin(b + 3);
    if (ownVoiceDrag(voice)) return;
  }
  stopVoiceDrag(false, true);
}

void Editor::stopVoiceDrag(bool resetGrabs, bool releaseCapture) noexcept {
  const int v = voiceDrag;
  const unsigned g = voiceGestures;
  // State is copied and cleared before releaseCapture and end, both of which can lead back here. A
  // nested or repeated call finds voiceDrag at -1 and returns early.
  voiceDrag = -1;
  voiceGestures = 0;
  if (resetGrabs) {
    // Drops the highlights of all voices at once, where the other branch lets the released voice
    // fade out.
    grab = {};
    if (v < 0) return;
  } else {
    if (v < 0) return;
    retarget(v, false, now());
  }
  if (releaseCapture && window) window->releaseCapture();
  const int b = voiceBase(v);
  if (g & kPanGesture) controller.end(b + 2);
  if (g & kLevelGesture) controller.end(b + 3);
}

void Editor::moveVoiceDrag(const Pointer& p) noexcept {
  const int v = voiceDrag;
  if (!p.left || !ownVoiceDrag(v)) {
    stopVoiceDrag(false, true);
    invalidate();
    return;
  }
  const double m = p.shift ? 0.2 : 1.0;  // fine drags move the voice five times slower
  const float s = static_cast<float>(ink::ease(panelFraction(now())));
  const int b = voiceBase(v);
  double pan = voiceStartPan;
  // An axis that has not moved keeps its starting value exactly, so a purely vertical drag is not
  // altered by the conversion through pixels and clamping.
  if (p.x != dragStartX) {
    const double px = std::clamp((p.x - dragStartX) * m + voiceStartX, 44.0, 604.0);
    // The field's 560 units from x 44 to 604 map to pan 0 to 1: 324 is the centre at 0.5, and 464
    // gives 0.75.
    pan = (px - 324.0) / 560.0 + 0.5;
  }
  controller.edit(b + 2, pan);
  // The edit may have re-entered the editor and ended the drag, so ownership is checked again
  // before the level is touched.
  if (!ownVoiceDrag(v)) {
    stopVoiceDrag(false, true);
    invalidate();
    return;
  }
  double level = voiceStartLevel;
  if (p.y != dragStartY) {
    // Level 0 lies at y 272 with the panel closed and 148 with it open; level 1 is at 81 in both.
    // With the panel closed, y 176.5 gives 95.5 / 191 = 0.5.
    const float floorLine = 284.0f - 124.0f * s - 12.0f;
    const double e = floorLine;
    const double g = std::max((p.y - dragStartY) * m + voiceStartY, 81.0);
    level = (e - std::min(e, g)) / (e - 81.0);
  }
  controller.edit(b + 3, level);
  invalidate();
}

// ---- Window events ----

void Editor::pointerMove(const Pointer& p) noexcept {
  if (resizing) {
    moveResize(p);
    return;
  }
  if (presetsOpen) {
    browserMove(p.x, p.y);
    return;
  }
  if (!tracking && window) tracking = window->trackLeave();
  const std::uint64_t t = now();
  const int h = hit(p.x, p.y);
  if (h != hover) {
    hover = h;
    hoverTime = t;
    invalidate();
  }
  // Help topics change only while nothing is dragged and no menu is open. The delay restarts when
  // the topic changes, not on each movement within the same one.
  if (voiceDrag < 0 && dragParam < 0 && menuControl < 0) {
    if (h < 0) {
      const int m = voiceAt(p.x, p.y);
      if (helpTarget >= 0 || m != helpVoice) {
        setHelp(-1, m, m >= 0 ? t : 0);
        invalidate();
      }
    } else if (h != helpTarget) {
      setHelp(h, -1, t);
      invalidate();
    } else if (helpVoice >= 0) {
      helpVoice = -1;
      helpTime = t;
      invalidate();
    }
  }
  if (cancelRecalledPointer()) {
    invalidate();
    return;
  }
  if (voiceDrag >= 0) moveVoiceDrag(p);
  if (dragParam >= 0) {
    const double step = p.shift ? kFineDragStep : kDragStep;
    // Computed from the start of the drag rather than from the last event, so rounding does not
    // add up. Moving up 40 units adds 0.2, or 0.04 with shift.
    controller.edit(dragParam, dragStartValue + (dragStartY - p.y) * step);
    cancelRecalledPointer();
    invalidate();
  }
}

// The order of the tests decides who gets the click: resize grip, open browser, value menu,
// control, then a voice in the field. Buttons and toggles ignore the double-click event, so a
// double-click switches them once, while a knob resets to its default.
void Editor::pointerDown(const Pointer& p, bool doubleClick) noexcept {
  if (inGrip(p.x, p.y)) {
    if (!doubleClick) startResize(p);
    return;
  }
  clearHelp();
  if (presetsOpen) {
    browserClick(p.x, p.y);
    return;
  }
  if (menuControl >= 0) {
    menuClick(p.x, p.y);
    return;
  }
  const int h = hit(p.x, p.y);
  if (h < 0) {
    const int v = pickVoice(p.x, p.y);
    if (v >= 0) {
      if (window) window->takeFocus();
      startVoiceDrag(v, p.x, p.y);
      invalidate();
    }
    return;
  }
  focus = h;
  if (window) window->takeFocus();
  if (h == kPresetBrowser) {
    if (!doubleClick) togglePresets();
  } else if (h == kAdvanced) {
    if (!doubleClick) toggle();
  } else if (h == Bypass) {
    if (!doubleClick) togglePower();
  } else if (h >= Voice1Enabled) {
    if (!doubleClick) flipToggle(h);
  } else if (doubleClick) {
    adjust(h, defaults[h]);
  } else {
    startKnobDrag(h, p.y);
  }
  invalidate();
}

void Editor::pointerUp() noexcept {
  resizing = false;
  endDrag();
  if (window) window->releaseCapture();
  invalidate();
}

// Capture is already gone here, so unlike pointerUp this only ends the drags.
void Editor::captureLost() noexcept {
  resizing = false;
  endDrag();
  invalidate();
}

void Editor::cancelMode() noexcept {
  if (window) window->releaseCapture();
  resizing = false;
  endDrag();
  invalidate();
}

void Editor::pointerLeave() noexcept {
  tracking = false;
  presetHover = -1;
  hover = -1;
  clearHelp();
  invalidate();
}

bool Editor::wheelMessage(int delta) noexcept {
  if (presetsOpen) {
    browserWheel(delta);
    return true;
  }
  if (menuControl >= 0) return true;  // ignored while a value menu is open
  if (!continuous(focus)) return false;
  adjust(focus, controller.values[focus] + delta * kWheelStep);
  return true;
}

Steinberg::tresult PLUGIN_API Editor::onWheel(float distance) noexcept {
  if (!window || !continuous(focus)) return Steinberg::kResultFalse;
  // adjust calls out to the host, so the editor is kept alive until this method returns.
  KeepAlive<Editor> alive(*this);
  adjust(focus, controller.values[focus] + static_cast<double>(distance) * kHostWheelStep);
  return Steinberg::kResultOk;
}

}  // namespace mirravox
