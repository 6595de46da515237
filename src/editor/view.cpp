// The view's life: the IPlugView methods, attaching and removing the window, the size
// rules, the content scale factor and the resize grip.
#include <cmath>
#include <cstring>

#include "editor/editor.h"
#include "platform/system.h"

namespace mirravox {

using namespace Steinberg;

namespace {

int heightFor(int width) noexcept { return SizeRules::heightFor(width); }

std::uint64_t systemTicks() noexcept { return sys::tickCount64(); }

// The size `zoom` times the default under `rules`, within them.
int zoomedWidth(const SizeRules& rules, double zoom) noexcept {
  const double wanted = zoom * rules.defaultWidth;
  if (!(wanted > 0)) return rules.defaultWidth;
  return rules.fit(wanted >= 1e9 ? std::int64_t{1'000'000'000} : std::llround(wanted));
}

}  // namespace

int SizeRules::heightFor(int width) noexcept {
  return static_cast<int>((std::int64_t{width} * Editor::kHeight + Editor::kWidth / 2) / Editor::kWidth);
}

SizeRules SizeRules::at(double scale) noexcept {
  if (!(scale >= Editor::kMinScale)) scale = Editor::kMinScale;
  if (scale > Editor::kMaxScale) scale = Editor::kMaxScale;
  SizeRules r{};
  r.defaultWidth = static_cast<int>(std::lround(Editor::kWidth * scale));
  r.defaultHeight = heightFor(r.defaultWidth);
  r.minWidth = static_cast<int>(std::lround(Editor::kMinWidth * scale));
  r.minHeight = heightFor(r.minWidth);
  r.maxWidth = static_cast<int>(std::lround(Editor::kMaxWidth * scale));
  r.maxHeight = heightFor(r.maxWidth);
  return r;
}

int SizeRules::fit(std::int64_t w) const noexcept {
  return static_cast<int>(w < minWidth ? minWidth : w > maxWidth ? maxWidth : w);
}

Editor::Editor(Controller& owner, const EditorPlatform& windows) noexcept
    : controller(owner), platform(windows), clock(systemTicks) {
  controller.addRef();
  width = zoomedWidth(sizes(), controller.editorZoom);
  height = heightFor(width);
}

Editor::~Editor() {
  detach();
  if (frame) frame->release();
  frame = nullptr;
  controller.release();
}

tresult PLUGIN_API Editor::isPlatformTypeSupported(FIDString type) noexcept {
  return type && std::strcmp(type, platform.type) == 0 ? kResultTrue : kResultFalse;
}

tresult PLUGIN_API Editor::attached(void* parent, FIDString type) noexcept {
  if (!parent || !type || window || std::strcmp(type, platform.type) != 0) return kResultFalse;
  KeepAlive<Editor> alive(*this);
  if (!platform.open(*this, parent) || !window) {
    detach();
    return kResultFalse;
  }
  // Per-attachment state.
  synced = lastHelpShown = lastNoteShown = panelWasAnimating = powerWasAnimating = false;
  grab = {};
  visuals = {};
  lastHintTopic = 0;
  voiceGestures = 0;
  clearHelp();
  followSystemScale();  // may ask the host for another size
  return kResultOk;
}

tresult PLUGIN_API Editor::removed() noexcept {
  KeepAlive<Editor> alive(*this);  // ending a gesture calls the host, which may let go of the view
  detach();
  return kResultOk;
}

void Editor::detach() noexcept {
  if (window) {
    window->releaseTransportKey();
    stopVoiceDrag(true, true);
    // The window may already be gone if a gesture call above removed it.
    if (EditorWindow* w = window) w->close();  // its destruction ends a knob drag (`windowDestroyed`)
    window = nullptr;
  }
  platform.release(*this);
}

void Editor::windowCreated(EditorWindow* created) noexcept { window = created; }

void Editor::windowDestroyed() noexcept {
  stopVoiceDrag(true, false);
  endDrag();
  window = nullptr;
}

tresult PLUGIN_API Editor::getSize(ViewRect* size) noexcept {
  if (!size) return kInvalidArgument;
  *size = ViewRect(0, 0, width, height);
  return kResultOk;
}

tresult PLUGIN_API Editor::onSize(ViewRect* newSize) noexcept {
  if (!newSize) return kInvalidArgument;
  // Differences of host-given coordinates, computed wide so that no rectangle overflows.
  const std::int64_t w = std::int64_t{newSize->right} - newSize->left;
  const std::int64_t h = std::int64_t{newSize->bottom} - newSize->top;
  const SizeRules rules = sizes();
  if (w < rules.minWidth || w > rules.maxWidth || h != heightFor(static_cast<int>(w))) return kResultFalse;
  if (window && !window->resize(static_cast<int>(w), static_cast<int>(h))) return kResultFalse;
  width = static_cast<int>(w);
  height = static_cast<int>(h);
  // A size the grip asked for, or one the host gives while the grip is dragged, is the
  // user's choice: the controller keeps it, relative to the default, for the editors it
  // makes later.
  if (resizing || (width == gripWidth && height == gripHeight))
    controller.editorZoom = static_cast<double>(width) / rules.defaultWidth;
  invalidate();
  return kResultOk;
}

tresult PLUGIN_API Editor::checkSizeConstraint(ViewRect* rect) noexcept {
  if (!rect) return kInvalidArgument;
  const SizeRules rules = sizes();
  std::int64_t w = std::int64_t{rect->right} - rect->left;
  const std::int64_t h = std::int64_t{rect->bottom} - rect->top;
  if (w == width && h != height) {
    // Only the height was dragged: it decides.
    const std::int64_t clamped = h < rules.minHeight   ? rules.minHeight
                                 : h > rules.maxHeight ? rules.maxHeight
                                                       : h;
    w = std::lround(static_cast<double>(clamped) * kWidth / kHeight);
  }
  const int fitted = rules.fit(w);
  // The result is written from `left` and `top`, kept as the host gave them; sizes are
  // at most 3888 x 2544, so only a position near the end of the int range can overflow.
  rect->right = static_cast<int32>(static_cast<std::int64_t>(rect->left) + fitted);
  rect->bottom = static_cast<int32>(static_cast<std::int64_t>(rect->top) + heightFor(fitted));
  return kResultOk;
}

tresult PLUGIN_API Editor::setContentScaleFactor(ScaleFactor factor) noexcept {
  if (!std::isfinite(factor) || factor < kMinScale || factor > kMaxScale) return kResultFalse;
  KeepAlive<Editor> alive(*this);  // resizeView may let go of the view
  hostScale = true;
  applyScale(factor);
  return kResultOk;
}

void Editor::followSystemScale() noexcept {
  if (hostScale || !window) return;
  const double factor = window->systemScale();
  if (std::isfinite(factor) && factor >= kMinScale && factor <= kMaxScale) applyScale(factor);
}

void Editor::applyScale(double factor) noexcept {
  if (factor == scale) return;
  // The user's zoom: the size relative to the default at the old factor.
  const double zoom = static_cast<double>(width) / sizes().defaultWidth;
  scale = factor;
  gripWidth = gripHeight = 0;
  const int w = zoomedWidth(sizes(), zoom), h = heightFor(w);
  if (!window) {
    width = w;
    height = h;
    return;
  }
  if (w == width && h == height) {
    invalidate();
    return;
  }
  if (IPlugFrame* host = frame) {
    ViewRect size(0, 0, w, h);
    host->addRef();
    host->resizeView(this, &size);  // the size changes when the host calls onSize
    host->release();
  } else if (window->resize(w, h)) {
    width = w;
    height = h;
    invalidate();
  }
}

tresult PLUGIN_API Editor::onFocus(TBool state) noexcept {
  if (!window) return kResultOk;
  KeepAlive<Editor> alive(*this);
  if (!state) {
    window->releaseTransportKey();
    cancelPointer(false);
    clearHelp();
    if (menuControl >= 0 && !editing) {
      menuControl = -1;
      entryInvalid = false;
    }
  }
  invalidate();
  return kResultOk;
}

tresult PLUGIN_API Editor::setFrame(IPlugFrame* newFrame) noexcept {
  if (newFrame) newFrame->addRef();
  if (frame) frame->release();
  frame = newFrame;
  invalidate();
  return kResultOk;
}

tresult PLUGIN_API Editor::onKeyUp(char16, int16, int16) noexcept { return kResultFalse; }

int Editor::designX(int px) const noexcept {
  return static_cast<int>(std::floor(static_cast<double>(px) * kWidth / width + 0.01));
}

int Editor::designY(int py) const noexcept {
  return static_cast<int>(std::floor(static_cast<double>(py) * kHeight / height + 0.01));
}

// ---- Window events that belong to the view as a whole ----

void Editor::focusLost() noexcept {
  if (window) window->releaseTransportKey();
  cancelPointer(false);
  clearHelp();
  invalidate();
}

void Editor::hidden() noexcept {
  synced = false;
  if (window) window->releaseTransportKey();
  cancelPointer(true);
}

// ---- Resize grip ----

bool Editor::inGrip(int x, int y) const noexcept { return frame && has(resizeGrip, x, y); }

void Editor::startResize(const Pointer& p) noexcept {
  endKnobDrag();
  stopVoiceDrag(false, false);
  closeMenu();
  clearHelp();
  resizeStartX = p.screenX;
  resizeStartY = p.screenY;
  resizeStartWidth = width;
  resizing = true;
  if (window) window->capture();
}

void Editor::moveResize(const Pointer& p) noexcept {
  IPlugFrame* host = frame;
  if (!host) return;
  const double dx = static_cast<double>(p.screenX) - resizeStartX;
  const double dy = static_cast<double>(p.screenY) - resizeStartY;
  // The pointer's offset projected on the view's diagonal, in width pixels.
  const long delta = std::lround((dx + dy * 0.654320987654321) / 1.4281359548849262);
  const int w = sizes().fit(std::int64_t{resizeStartWidth} + delta);
  const int h = heightFor(w);
  if (w == width && h == height) return;
  gripWidth = w;
  gripHeight = h;
  ViewRect size(0, 0, w, h);
  host->addRef();
  host->resizeView(this, &size);  // the size changes when the host calls onSize
  host->release();
}

}  // namespace mirravox
