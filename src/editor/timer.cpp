// The editor's timer: it follows the controller by polling (host automation, undo,
// presets), asks the processor for voice meters, advances the meter display and
// repaints only the regions whose content can have changed.
#include <algorithm>
#include <cmath>

#include "editor/editor.h"
#include "module/messages.h"

namespace mirravox {

namespace {

// kPanelMillis times both the panel slide and the power animation. kHelpDelay must equal the one
// paintHelp uses.
constexpr std::uint64_t kPanelMillis = 570, kHelpDelay = 500;

// Repaint regions in design units.
constexpr Box kFieldRegion{0, 51, 648, 233}, kOpenFieldRegion{0, 51, 648, 109},
    kFooterRegion{0, 386, 648, 38}, kBrowserRegion{184, 47, 451, 338};

bool voiceParameter(int i) noexcept { return (i >= 0 && i <= 7) || (i >= 11 && i <= 18); }

}  // namespace

// Compares this tick with what the last one left in shadow and the "last" and "was" fields, then
// updates them. It must therefore run once per tick, and its result has to be acted on, or a
// change is lost.
Editor::Repaint Editor::decideRepaint(const TickInput& in) noexcept {
  Repaint out;
  // The value scan.
  bool field = false, lower = false, bypass = false;
  for (int i = 0; i < kParamCount; ++i) {
    const double now = in.values[i];
    // Before the first sync nothing counts as a difference; the scan only fills shadow, and the
    // whole view is repainted below.
    const bool differs = synced && !(now == shadow[i]);  // NaN on either side counts as a change
    shadow[i] = now;
    if (!differs) continue;
    const bool enable = i >= Voice1Enabled;
    if (voiceParameter(i) || enable || i == Bypass) field = true;
    if (i == Direct || i == StereoWidth || (detailOpen && (voiceParameter(i) || enable))) lower = true;
    if (i == Bypass) bypass = true;
  }

  bool panelAnimating = false, footerBusy = false;
  if (animate) {
    const bool panelRunning = panelToggleTime != 0 && in.now - panelToggleTime < kPanelMillis;
    const bool powerRunning = powerToggleTime != 0 && in.now - powerToggleTime < kPanelMillis;
    // The previous tick's state keeps this true for one tick after the slide ends, so the final
    // resting position is drawn too.
    panelAnimating = panelRunning || panelWasAnimating;
    panelWasAnimating = panelRunning;
    footerBusy = panelAnimating || powerRunning || powerWasAnimating || hover == kAdvanced ||
                 hover == Bypass || detailOpen || shadow[Bypass] >= 0.5;
    powerWasAnimating = powerRunning;
  } else {
    panelWasAnimating = powerWasAnimating = false;
  }

  const bool note = noteShown(in.now);
  // The same conditions under which paintHelp shows its bubble. Topic 0 leads to a bubble; any
  // other topic is a hint that repaints the footer.
  const bool quiet = !presetsOpen && menuControl < 0 && dragParam < 0 && voiceDrag < 0 && !resizing &&
                     helpTime != 0 && helpTime <= in.now && in.now - helpTime >= kHelpDelay;
  const int topic = hintTopic(helpTarget);
  const bool help = quiet && topic == 0;
  const int hint = quiet && !note ? topic : 0;

  // The bubble can lie across several regions, so showing or hiding it repaints everything. So
  // does a value change beneath it, since its title contains the value.
  if (!synced || help != lastHelpShown || (help && (field || lower))) {
    out.whole = true;
  } else {
    // The lower area is the voice editor while it is open or has just moved, else the knobs.
    const bool panelShown = detailOpen || panelAnimating;
    const bool fieldOpenStill = detailOpen && !panelAnimating;
    if (animate || in.visualChanged || field || panelAnimating)
      out.add(fieldOpenStill ? kOpenFieldRegion : kFieldRegion);
    if (lower || panelAnimating || dragParam >= 0) out.add(panelShown ? detailPanel : knobStrip);
    if (note != lastNoteShown || hint != lastHintTopic || bypass || footerBusy) out.add(kFooterRegion);
    if (animate && presetsOpen) out.add(kBrowserRegion);
  }
  lastHintTopic = hint;
  lastHelpShown = help;
  lastNoteShown = note;
  synced = true;
  return out;
}

void Editor::Repaint::add(const Box& b) noexcept {
  // decideRepaint adds at most four regions in one tick; one that does not fit is dropped.
  if (count < static_cast<int>(regions.size())) regions[count++] = b;
}

void Editor::tickEditor(bool visible) noexcept {
  if (!window) return;
  if (!visible) {
    cancelPointer(true);
    // Changes made while hidden are not tracked, so the next visible tick repaints the whole view.
    synced = false;
    return;
  }
  const std::uint64_t r = controller.recallCount;
  if ((voiceDrag >= 0 && r != voiceDragRecall) || (dragParam >= 0 && r != knobDragRecall)) {
    cancelPointer(false);
    invalidate();
  }
  // Cancelling a drag ends its gesture through the host, which may re-enter the view, so the
  // window is tested again.
  if (!window) return;
  const std::uint64_t at = now();
  requestMeters();
  const bool visualChanged = updateVisual(at);
  const Repaint repaint = decideRepaint({controller.values, at, visualChanged});
  if (repaint.whole) {
    invalidate();
    return;
  }
  if (repaint.count == 0) return;
  int w = 0, h = 0;
  window->clientSize(w, h);
  // Starts as an inside-out rectangle that any region replaces. The result is one bounding box:
  // the field and the footer together also cover the strip between them.
  int left = w, top = h, right = 0, bottom = 0;
  for (int i = 0; i < repaint.count; ++i) {
    int l, t, rr, b;
    regionPixels(repaint.regions[i], w, h, l, t, rr, b);
    if (rr <= l || b <= t) continue;
    left = std::min(left, l);
    top = std::min(top, t);
    right = std::max(right, rr);
    bottom = std::max(bottom, b);
  }
  if (right > left && bottom > top) window->invalidatePixels(left, top, right, bottom);
}

void Editor::regionPixels(const Box& b, int w, int h, int& left, int& top, int& right, int& bottom) noexcept {
  // Scales from the 648 by 424 design area and rounds outwards, with 2 extra pixels left and
  // right. In a 1296 by 848 window the browser region becomes x 366 to 1272 and y 94 to 770.
  const float sx = static_cast<float>(w) / 648.0f, sy = static_cast<float>(h) / 424.0f;
  left = std::max(static_cast<int>(std::floor(b.x * sx)) - 2, 0);
  top = std::max(static_cast<int>(std::floor(b.y * sy)), 0);
  right = std::min(static_cast<int>(std::ceil((b.x + b.w) * sx)) + 2, w);
  bottom = std::min(static_cast<int>(std::ceil((b.y + b.h) * sy)), h);
}

void Editor::requestMeters() noexcept {
  if (!controller.peer || !controller.host) return;
  Steinberg::Vst::IMessage* message = meterMessage(controller.host, voiceMeterRequest);
  if (!message) return;
  if (Steinberg::Vst::IAttributeList* attributes = message->getAttributes()) {
    // The number rises with each request, and it is used up even if setting the attribute fails.
    const std::int64_t ticket = ++controller.issuedTicket;
    if (attributes->setInt("ticket", ticket) == Steinberg::kResultOk) controller.peer->notify(message);
  }
  // Reached with or without attributes, so the message obtained above is released on both paths.
  message->release();
}

}  // namespace mirravox
