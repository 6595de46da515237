// A window without a screen, for the editor in tests and tools: it implements the window
// services by recording what the editor asks of them (capture, focus, repaints, resizes,
// the space key's release) and answers from its own fields. Nothing is drawn; a caller
// that wants pictures paints the editor itself.
// Thread contract: one thread, the one the editor runs on.
#pragma once

#include <array>
#include <utility>
#include <vector>

#include "editor/editor.h"
#include "editor/window.h"

namespace mirravox {

class HeadlessWindow : public EditorWindow {
 public:
  // The window is there: `editor` hears of it, as from a platform's open.
  void open(Editor& e) noexcept {
    editor = &e;
    e.windowCreated(this);
  }

  void invalidate() noexcept override { ++invalidations; }
  bool capture() noexcept override {
    ++captures;
    held = captureWorks;
    return held;
  }
  bool hasCapture() const noexcept override { return held; }
  void releaseCapture() noexcept override {
    if (!held) return;
    held = false;
    ++captureReleases;
  }
  void takeFocus() noexcept override {
    ++focusTaken;
    focused = true;
  }
  bool hasFocus() const noexcept override { return focused; }
  void invalidatePixels(int left, int top, int right, int bottom) noexcept override {
    try {
      regions.push_back({left, top, right, bottom});
    } catch (...) {
    }
  }
  void clientSize(int& width, int& height) const noexcept override {
    width = clientWidth;
    height = clientHeight;
  }
  bool trackLeave() noexcept override {
    ++trackRequests;
    return trackWorks;
  }
  bool resize(int width, int height) noexcept override {
    try {
      resizes.emplace_back(width, height);
    } catch (...) {
    }
    if (!resizeWorks) return false;
    clientWidth = width;
    clientHeight = height;
    return true;
  }
  double systemScale() const noexcept override { return scale; }
  void releaseTransportKey() noexcept override { ++transportReleases; }
  // Like a real window: its destruction is announced to the editor, as a window message
  // that holds the view (unless the view is already being destroyed).
  void close() noexcept override {
    ++closes;
    held = false;
    Editor* e = std::exchange(editor, nullptr);
    if (!e) return;
    const bool hold = e->refCount() > 0;
    if (hold) e->addRef();
    e->windowDestroyed();
    if (hold) e->release();
  }

  Editor* editor = nullptr;  // set while the window is open
  bool captureWorks = true, trackWorks = true, resizeWorks = true;
  bool held = false;     // this window holds the mouse capture
  bool focused = false;  // this window has the keyboard focus
  int clientWidth = Editor::kWidth, clientHeight = Editor::kHeight;
  double scale = 1;                         // what systemScale answers
  std::vector<std::array<int, 4>> regions;  // partial invalidations: left, top, right, bottom
  int invalidations = 0, captures = 0, captureReleases = 0, focusTaken = 0, trackRequests = 0,
      transportReleases = 0, closes = 0;
  std::vector<std::pair<int, int>> resizes;
};

}  // namespace mirravox
