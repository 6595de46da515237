// The editor driven by plain events: the headless window, which records what the editor
// asks of it, a platform that opens that window, a tick clock the test sets, a plug frame
// that records resize requests, and a component handler that can run host code in
// the middle of a gesture.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <utility>
#include <vector>

#include "controller/fakes.h"
#include "editor/editor.h"
#include "editor/headless_window.h"
#include "pluginterfaces/gui/iplugview.h"

namespace mirravox::test {

// ---- Clock ----

// Every editor made by a rig reads this tick; tests move it by hand. 0 means never,
// so rigs start it at 1000.
inline std::uint64_t ticks = 1000;
inline std::uint64_t fakeClock() noexcept { return ticks; }

// ---- Window ----

// The headless window, remembering the parent it was opened in.
class FakeWindow final : public HeadlessWindow {
 public:
  void* parent = nullptr;
};

// ---- Host objects ----

// A component handler that records like FakeHandler and can run one piece of host
// code inside the next beginEdit or endEdit of a given parameter.
class HookedHandler : public FakeHandler {
 public:
  struct Hook {
    ParamID id;
    std::function<void()> action;
  };

  tresult PLUGIN_API beginEdit(ParamID id) override {
    const tresult r = FakeHandler::beginEdit(id);
    fire(onBegin, id);
    return r;
  }
  tresult PLUGIN_API endEdit(ParamID id) override {
    const tresult r = FakeHandler::endEdit(id);
    fire(onEnd, id);
    return r;
  }

  std::optional<Hook> onBegin, onEnd;  // each runs once

 private:
  static void fire(std::optional<Hook>& hook, ParamID id) {
    if (!hook || hook->id != id) return;
    std::function<void()> action = std::move(hook->action);
    hook.reset();
    action();
  }
};

// A plug frame that records the sizes asked for and, like a host that accepts them,
// may apply each one through onSize.
class FakeFrame : public Steinberg::IPlugFrame, public hostkit::Counted {
 public:
  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override { return down(); }
  tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) && !hostkit::sameId(iid, Steinberg::IPlugFrame_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::IPlugFrame*>(this);
    up();
    return kResultOk;
  }
  tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* size) override {
    requests.push_back(*size);
    countsDuringCall.push_back(count());
    if (inside) inside();
    if (apply) view->onSize(size);
    return kResultOk;
  }

  std::vector<Steinberg::ViewRect> requests;
  std::vector<int> countsDuringCall;  // this frame's reference count inside each call
  bool apply = false;
  std::function<void()> inside;
};

// ---- The rig ----

inline constexpr char kPlatformType[] = "FakeWindowType";

// A controller with a recording handler and an editor on it, attached (unless asked
// not to) to a fake window through a fake platform. The editor is released at the
// end unless a test released it and cleared `editor`.
class EditorRig {
 public:
  explicit EditorRig(bool attach = true) {
    ticks = 1000;
    controller->setComponentHandler(handler);
    controllerRefs = controller->refCount();
    editor = new Editor(*controller, platform);
    editor->clock = fakeClock;
    live()[editor] = this;
    if (attach) {
      EXPECT_EQ(editor->attached(parent, kPlatformType), kResultOk);
    }
    take();
  }
  ~EditorRig() {
    if (editor) editor->release();
    for (auto it = live().begin(); it != live().end();)
      it = it->second == this ? live().erase(it) : std::next(it);
    controller->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
  }
  EditorRig(const EditorRig&) = delete;
  EditorRig& operator=(const EditorRig&) = delete;

  // The host calls recorded since the last take().
  std::vector<Call> take() { return std::exchange(handler->calls, {}); }

  // Delivers a window event the way the window layer does: holding a reference to the
  // view while it runs, unless the view is already being destroyed.
  template <class Event>
  void deliver(Event&& event) {
    Editor* e = editor;
    const bool hold = e->refCount() > 0;
    if (hold) e->addRef();
    event(*e);
    if (hold) e->release();
  }

  static Editor::Pointer at(int x, int y, bool shift = false, bool left = true) {
    return Editor::Pointer{x, y, left, shift, x, y};
  }
  void down(int x, int y, bool doubleClick = false, bool shift = false) {
    deliver([&](Editor& e) { e.pointerDown(at(x, y, shift), doubleClick); });
  }
  void move(int x, int y, bool shift = false, bool left = true) {
    deliver([&](Editor& e) { e.pointerMove(at(x, y, shift, left)); });
  }
  void downAt(const Editor::Pointer& p, bool doubleClick = false) {
    deliver([&](Editor& e) { e.pointerDown(p, doubleClick); });
  }
  void moveAt(const Editor::Pointer& p) {
    deliver([&](Editor& e) { e.pointerMove(p); });
  }
  void up() {
    deliver([](Editor& e) { e.pointerUp(); });
  }
  void click(int x, int y, bool doubleClick = false) {
    down(x, y, doubleClick);
    up();
  }
  void captureLost() {
    deliver([](Editor& e) { e.captureLost(); });
  }
  void cancelMode() {
    deliver([](Editor& e) { e.cancelMode(); });
  }
  void focusLost() {
    deliver([](Editor& e) { e.focusLost(); });
  }
  void hidden() {
    deliver([](Editor& e) { e.hidden(); });
  }
  void tick(bool visible = true) {
    deliver([&](Editor& e) { e.tickEditor(visible); });
  }
  // The host releases its reference to the view (its last one unless the test holds more).
  void releaseView() { std::exchange(editor, nullptr)->release(); }
  // A host state load: the controller's values become `values` and its history starts afresh.
  void loadState(const ParamValues& values) {
    hostkit::MemoryStream in(paramBlock(values));
    ASSERT_EQ(controller->setComponentState(&in), kResultOk);
  }

  Made controller;
  HookedHandler* handler = new HookedHandler;
  FakeWindow window;
  Editor* editor = nullptr;
  int controllerRefs = 0;  // the controller's count before the editor took its reference
  int opens = 0, releases = 0;
  bool openFails = false, openWithoutWindow = false;
  void* const parent = &window.parent;  // any non-null pointer stands for the host's window

  static const EditorPlatform platform;

 private:
  static std::map<const Editor*, EditorRig*>& live() {
    static std::map<const Editor*, EditorRig*> rigs;
    return rigs;
  }
  static EditorRig* of(const Editor& e) {
    auto it = live().find(&e);
    return it == live().end() ? nullptr : it->second;
  }
  static EditorWindow* open(Editor& e, void* parent) noexcept {
    EditorRig* rig = of(e);
    if (!rig) return nullptr;
    ++rig->opens;
    if (rig->openFails) return nullptr;
    if (rig->openWithoutWindow) return &rig->window;  // a platform that forgot to announce it
    rig->window.parent = parent;
    rig->window.open(e);
    return &rig->window;
  }
  static void release(Editor& e) noexcept {
    if (EditorRig* rig = of(e)) ++rig->releases;
  }
};

inline const EditorPlatform EditorRig::platform{kPlatformType, EditorRig::open, EditorRig::release};

// A gtest fixture around one rig.
class EditorTest : public ::testing::Test, public EditorRig {};

// Points of the layout the tests use.
inline constexpr int kWidthX = 100, kDirectX = 400, kKnobY = 300;  // the knob strip halves
inline constexpr int kAdvancedX = 500, kFooterY = 400;             // Advanced button
inline constexpr int kPowerX = 600;                                // power button, footer row
inline constexpr int kPresetsX = 500, kPresetsY = 10;              // Preset Browser button
// Voice 2 at its default place (pan 0.85, level 1.0) with the panel closed.
inline constexpr int kVoice2X = 520, kVoice2Y = 81;

// Counts of beginEdit and endEdit per parameter index in `calls`, checking that no
// end comes before its begin.
inline std::map<int, std::pair<int, int>> gestureCounts(const std::vector<Call>& calls) {
  std::map<int, std::pair<int, int>> counts;
  for (const Call& c : calls) {
    const int index = static_cast<int>(c.id - PARAM_ID_BASE);
    if (c.what == "begin") ++counts[index].first;
    if (c.what == "end") {
      ++counts[index].second;
      EXPECT_LE(counts[index].second, counts[index].first) << "end before begin on " << index;
    }
  }
  return counts;
}

}  // namespace mirravox::test

// Comparison and printing of view rectangles, where the test framework looks for them.
namespace Steinberg {
inline bool operator==(const ViewRect& a, const ViewRect& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const ViewRect& r, std::ostream* os) {
  *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}
}  // namespace Steinberg
