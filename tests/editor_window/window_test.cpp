// The editor's Win32 window, run for real: a test-made top-level window plays the
// host's parent window, messages go in with SendMessageW in pixels, and a recording
// component handler and plug frame show what the host would see.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <utility>
#include <vector>

#include "controller/fakes.h"
#include "editor/editor.h"
#include "editor/win32.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"

namespace mirravox::test {
namespace {

using Steinberg::IPlugView;
using Steinberg::ViewRect;

const wchar_t kEditorClass[] = L"PelluvanMirravox_02";

// Space keys the parent window received.
struct KeySeen {
  UINT message;
  WPARAM key;
  LPARAM data;
};
std::vector<KeySeen> parentKeys;

// A host's answer to performEdit, posted to its own window and handled by its message
// loop: wParam the parameter id, lParam the single-precision value's bits.
constexpr UINT kHostAnswer = WM_APP + 1;
Controller* answered = nullptr;  // where the parent window's answers go

LRESULT CALLBACK parentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_KEYDOWN || message == WM_KEYUP) parentKeys.push_back({message, wParam, lParam});
  if (message == kHostAnswer && answered) {
    const auto bits = static_cast<std::uint32_t>(lParam);
    float value = 0;
    std::memcpy(&value, &bits, sizeof value);
    answered->setParamNormalized(static_cast<Steinberg::Vst::ParamID>(wParam), value);
    return 0;
  }
  return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Handles what is queued, for up to `millis`.
void pump(DWORD millis = 50) {
  const ULONGLONG until = GetTickCount64() + millis;
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(1);
  } while (GetTickCount64() < until);
}

// The host's plug frame: records the sizes asked for and, with `apply`, gives each one
// to the view as a host that accepts it does.
class RecordingFrame : public Steinberg::IPlugFrame, public hostkit::Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) && !hostkit::sameId(iid, Steinberg::IPlugFrame_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::IPlugFrame*>(this);
    up();
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override {
    asked.push_back(*size);
    if (apply) view->onSize(size);
    return Steinberg::kResultOk;
  }
  std::vector<ViewRect> asked;
  bool apply = false;
};

// A handler that can run host code inside beginEdit.
class ReenteringHandler : public FakeHandler {
 public:
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) override {
    const Steinberg::tresult r = FakeHandler::beginEdit(id);
    if (onBegin) {
      auto once = std::move(onBegin);
      onBegin = nullptr;
      once();
    }
    return r;
  }
  std::function<void()> onBegin;
};

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

class EditorWindowTest : public ::testing::Test {
 protected:
  EditorWindowTest() {
    WNDCLASSEXW cls{};
    cls.cbSize = sizeof cls;
    cls.lpfnWndProc = parentProc;
    cls.hInstance = GetModuleHandleW(nullptr);
    cls.lpszClassName = L"MirravoxTestHost";
    RegisterClassExW(&cls);
    parent = CreateWindowExW(0, L"MirravoxTestHost", L"host", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600, nullptr,
                             nullptr, cls.hInstance, nullptr);
    parentKeys.clear();
    c->setComponentHandler(handler);
    c->values[Direct] = 0.5;
    c->values[StereoWidth] = 0.5;
    view = c->createView("editor");
    editor = static_cast<Editor*>(view);
  }
  ~EditorWindowTest() override {
    if (view) view->release();
    DestroyWindow(parent);
    pump(10);
    c->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
  }

  HWND child() const { return FindWindowExW(parent, nullptr, kEditorClass, nullptr); }
  // The editor window's client size, {0, 0} when there is no window.
  std::pair<int, int> clientSize() const {
    RECT r{};
    if (!child() || !GetClientRect(child(), &r)) return {0, 0};
    return {r.right - r.left, r.bottom - r.top};
  }
  // The host's factor, given through the view's content scale interface.
  Steinberg::tresult setFactor(float factor) {
    void* found = nullptr;
    if (view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found) != Steinberg::kResultOk)
      return Steinberg::kNoInterface;
    auto* support = static_cast<Steinberg::IPlugViewContentScaleSupport*>(found);
    const Steinberg::tresult result = support->setContentScaleFactor(factor);
    support->release();
    return result;
  }
  void attach() {
    ASSERT_EQ(view->attached(parent, "HWND"), Steinberg::kResultOk);
    ASSERT_NE(child(), nullptr);
  }
  LRESULT send(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) {
    return SendMessageW(child(), message, wParam, lParam);
  }
  std::vector<Call> take() {
    std::vector<Call> calls;
    calls.swap(handler->calls);
    return calls;
  }

  HWND parent = nullptr;
  Made c;
  ReenteringHandler* handler = new ReenteringHandler;
  IPlugView* view = nullptr;
  Editor* editor = nullptr;
};

TEST_F(EditorWindowTest, AttachRefusesBadCallsAndSecondAttachAndReattachesAfterRemove) {
  ASSERT_NE(view, nullptr);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), Steinberg::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("X11EmbedWindowID"), Steinberg::kResultFalse);
  EXPECT_EQ(view->attached(parent, "NSView"), Steinberg::kResultFalse);
  EXPECT_EQ(view->attached(nullptr, "HWND"), Steinberg::kResultFalse);
  EXPECT_EQ(view->attached(parent, nullptr), Steinberg::kResultFalse);
  EXPECT_EQ(child(), nullptr);

  attach();
  HWND first = child();
  EXPECT_EQ(GetWindowLongPtrW(first, GWL_STYLE) & (WS_CHILD | WS_VISIBLE | WS_TABSTOP),
            WS_CHILD | WS_VISIBLE | WS_TABSTOP);
  RECT client;
  GetClientRect(first, &client);
  EXPECT_EQ(client.right, 648);
  EXPECT_EQ(client.bottom, 424);
  WNDCLASSEXW cls{};
  cls.cbSize = sizeof cls;
  ASSERT_TRUE(GetClassInfoExW(reinterpret_cast<HINSTANCE>(GetClassLongPtrW(first, GCLP_HMODULE)),
                              kEditorClass, &cls));
  EXPECT_TRUE(cls.style & CS_DBLCLKS);

  EXPECT_EQ(view->attached(parent, "HWND"), Steinberg::kResultFalse);
  EXPECT_EQ(FindWindowExW(parent, first, kEditorClass, nullptr), nullptr) << "a second window was made";

  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);  // nothing attached: still fine

  ViewRect size{0, 0, 764, 500};
  EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
  attach();
  GetClientRect(child(), &client);
  EXPECT_EQ(client.right, 764);
  EXPECT_EQ(client.bottom, 500);
  size = {0, 0, 1296, 848};
  EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
  GetClientRect(child(), &client);
  EXPECT_EQ(client.right, 1296);
}

TEST_F(EditorWindowTest, LastReleaseDestroysTheWindowAndGivesTheControllerBack) {
  const int before = c->refCount();
  attach();
  HWND window = child();
  EXPECT_EQ(c->refCount(), before);
  view->release();
  view = nullptr;
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(c->refCount(), before - 1);
}

TEST_F(EditorWindowTest, HostDestroyingTheParentFirstLeavesAViewThatCanBeRemoved) {
  attach();
  HWND window = child();
  DestroyWindow(parent);
  EXPECT_FALSE(IsWindow(window));
  EXPECT_EQ(editor->window, nullptr);
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
}

TEST_F(EditorWindowTest, KnobDragByMessagesIsOneGesture) {
  attach();
  take();
  // Direct knob (right half of the knob strip), 40 pixels up at the design size.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300));
  EXPECT_EQ(GetCapture(), child());
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 280));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 260));
  send(WM_LBUTTONUP, 0, at(400, 260));
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_DOUBLE_EQ(c->values[Direct], 0.7);
  const std::vector<Call> expected = {B(Direct), P(Direct, 0.5 + 20 * 0.005), P(Direct, 0.5 + 40 * 0.005),
                                      E(Direct)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->history.size(), 1u);
}

TEST_F(EditorWindowTest, VoiceDragByMessagesNestsPanAndLevel) {
  c->values[Voice2Pan] = 0.85;
  c->values[Voice2Level] = 1.0;
  // Keep the other voices away from voice 2's spot.
  for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
  attach();
  take();
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(520, 81));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(540, 100));
  send(WM_LBUTTONUP, 0, at(540, 100));
  EXPECT_DOUBLE_EQ(c->values[Voice2Pan], 216.0 / 560.0 + 0.5);
  EXPECT_DOUBLE_EQ(c->values[Voice2Level], 172.0 / 191.0);
  const std::vector<Call> expected = {
      B(Voice2Pan), B(Voice2Level), P(Voice2Pan, 216.0 / 560.0 + 0.5), P(Voice2Level, 172.0 / 191.0),
      E(Voice2Pan), E(Voice2Level)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->history.size(), 1u);
}

// Hosts that answer each performEdit by setting the parameter back to the value they
// stored, in single precision: at once (false), or later from their own message loop
// (true). A voice drag, then the browser's "Undo Edit", gives the voice its place back;
// "Redo Edit" moves it again.
class EchoingHostWindow : public EditorWindowTest, public ::testing::WithParamInterface<bool> {
 protected:
  ~EchoingHostWindow() override { answered = nullptr; }
  // The host's message loop gets to the answers it posted (and to nothing else: the
  // system's own pointer messages would end a drag made of sent messages).
  void answer() {
    MSG msg;
    while (PeekMessageW(&msg, parent, kHostAnswer, kHostAnswer, PM_REMOVE)) DispatchMessageW(&msg);
  }
  // A mouse message at design units, the host answering what it made.
  void mouse(UINT message, WPARAM keys, int x, int y) {
    send(message, keys, at(x, y));
    answer();
  }
  void click(int x, int y) {
    mouse(WM_LBUTTONDOWN, MK_LBUTTON, x, y);
    mouse(WM_LBUTTONUP, 0, x, y);
  }
  void clickBox(const Box& b) { click(static_cast<int>(b.x + b.w / 2), static_cast<int>(b.y + b.h / 2)); }
  void browserItem(int fromLast) {
    clickBox(Editor::bounds(Editor::kPresetBrowser));
    ASSERT_TRUE(editor->presetsOpen);
    clickBox(editor->presetBounds(editor->presetCount() + fromLast));
    ASSERT_FALSE(editor->presetsOpen);
  }
};

TEST_P(EchoingHostWindow, DragThenUndoEditInTheBrowser) {
  const bool later = GetParam();
  answered = c.get();
  handler->onPerform = [&](Steinberg::Vst::ParamID id, double v) {
    const float value = static_cast<float>(v);
    if (!later) {
      c->setParamNormalized(id, value);
      return;
    }
    std::uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    PostMessageW(parent, kHostAnswer, id, static_cast<LPARAM>(bits));
  };
  c->values[Voice2Pan] = 0.85;
  c->values[Voice2Level] = 1.0;
  for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
  attach();
  mouse(WM_LBUTTONDOWN, MK_LBUTTON, 520, 81);
  mouse(WM_MOUSEMOVE, MK_LBUTTON, 530, 90);
  mouse(WM_MOUSEMOVE, MK_LBUTTON, 540, 100);
  mouse(WM_LBUTTONUP, 0, 540, 100);
  EXPECT_DOUBLE_EQ(c->values[Voice2Pan], 216.0 / 560.0 + 0.5);
  EXPECT_DOUBLE_EQ(c->values[Voice2Level], 172.0 / 191.0);

  browserItem(2);  // Undo Edit
  EXPECT_EQ(editor->note, L"Edit undone");
  EXPECT_EQ(c->values[Voice2Pan], 0.85);
  EXPECT_EQ(c->values[Voice2Level], 1.0);
  browserItem(3);  // Redo Edit
  EXPECT_EQ(editor->note, L"Edit redone");
  EXPECT_DOUBLE_EQ(c->values[Voice2Pan], 216.0 / 560.0 + 0.5);
  EXPECT_DOUBLE_EQ(c->values[Voice2Level], 172.0 / 191.0);
  browserItem(2);
  EXPECT_EQ(c->values[Voice2Pan], 0.85);
  EXPECT_EQ(c->revisions, (std::array<std::int64_t, kParamCount>{}));
}

INSTANTIATE_TEST_SUITE_P(Hosts, EchoingHostWindow, ::testing::Bool(),
                         [](const auto& info) { return std::string(info.param ? "Later" : "AtOnce"); });

TEST_F(EditorWindowTest, DragsEndWhenTheCaptureIsStolen) {
  attach();
  HWND other = CreateWindowExW(0, L"MirravoxTestHost", L"other", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
  take();
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 290));
  SetCapture(other);  // WM_CAPTURECHANGED reaches the editor
  EXPECT_EQ(editor->dragParam, -1);
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 200));
  ReleaseCapture();
  const std::vector<Call> knob = {B(Direct), P(Direct, 0.5 + 10 * 0.005), E(Direct)};
  EXPECT_EQ(take(), knob);

  // A voice drag notices at the next move when the capture went silently.
  c->values[Voice1Pan] = 0.15;
  c->values[Voice1Level] = 1.0;
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(128, 81));
  ASSERT_EQ(editor->voiceDrag, 0);
  SetCapture(other);
  send(WM_MOUSEMOVE, MK_LBUTTON, at(150, 90));
  EXPECT_EQ(editor->voiceDrag, -1);
  ReleaseCapture();
  const std::vector<Call> voice = {B(Voice1Pan), B(Voice1Level), E(Voice1Pan), E(Voice1Level)};
  EXPECT_EQ(take(), voice);
  DestroyWindow(other);
}

TEST_F(EditorWindowTest, StateLoadDuringADragStopsItWithoutWritingAgain) {
  attach();
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 290));
  take();
  ParamValues loaded = defaults;
  loaded[Direct] = 0.25;
  auto* stream = new hostkit::MemoryStream(paramBlock(loaded));
  ASSERT_EQ(c->setComponentState(stream), Steinberg::kResultOk);
  stream->release();
  send(WM_MOUSEMOVE, MK_LBUTTON, at(400, 250));
  send(WM_LBUTTONUP, 0, at(400, 250));
  EXPECT_EQ(c->values[Direct], static_cast<float>(0.25));
  const std::vector<Call> expected = {E(Direct)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(GetCapture(), nullptr);
}

TEST_F(EditorWindowTest, FastDoubleClickOnAnEnableCellSwitchesOnce) {
  attach();
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(500, 400));  // Advanced opens the voice editor
  send(WM_LBUTTONUP, 0, at(500, 400));
  ASSERT_TRUE(editor->detailOpen);
  take();
  const double before = c->values[Voice2Enabled];
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(20, 240));
  send(WM_LBUTTONUP, 0, at(20, 240));
  send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(20, 240));
  send(WM_LBUTTONUP, 0, at(20, 240));
  EXPECT_EQ(c->values[Voice2Enabled], before < 0.5 ? 1.0 : 0.0);
  std::vector<Call> expected;
  addEdit(expected, Voice2Enabled, before < 0.5 ? 1.0 : 0.0);
  EXPECT_EQ(take(), expected);
}

TEST_F(EditorWindowTest, SpaceBarGoesToTheHostWindow) {
  attach();
  const LPARAM down = 0x00390001, up = static_cast<LPARAM>(0xC0390001u);
  EXPECT_EQ(send(WM_GETDLGCODE, VK_SPACE), 0);
  EXPECT_EQ(send(WM_KEYDOWN, VK_SPACE, down), 0);
  EXPECT_EQ(send(WM_KEYDOWN, VK_SPACE, down | (1 << 30)), 0);  // auto-repeat
  pump();
  ASSERT_EQ(parentKeys.size(), 1u);
  EXPECT_EQ(parentKeys[0].message, static_cast<UINT>(WM_KEYDOWN));
  EXPECT_EQ(parentKeys[0].key, static_cast<WPARAM>(VK_SPACE));
  EXPECT_EQ(parentKeys[0].data, down);
  send(WM_KEYUP, VK_SPACE, up);
  pump();
  ASSERT_EQ(parentKeys.size(), 2u);
  EXPECT_EQ(parentKeys[1].message, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(parentKeys[1].data, up);

  // Losing the focus while the key is down sends the key-up at once.
  parentKeys.clear();
  send(WM_KEYDOWN, VK_SPACE, down);
  send(WM_KILLFOCUS);
  pump();
  ASSERT_EQ(parentKeys.size(), 2u);
  EXPECT_EQ(parentKeys[1].message, static_cast<UINT>(WM_KEYUP));
  EXPECT_EQ(static_cast<ULONG_PTR>(parentKeys[1].data),
            static_cast<ULONG_PTR>((0x00390001 & 0x01FF0000) | 0xFFFFFFFFC0000001ull));
  send(WM_KEYUP, VK_SPACE, up);  // the real key-up later finds nothing to end
  pump();
  EXPECT_EQ(parentKeys.size(), 2u);

  // With Ctrl or Shift held nothing is forwarded.
  for (int modifier : {VK_CONTROL, VK_SHIFT}) {
    parentKeys.clear();
    BYTE keys[256] = {};
    keys[modifier] = 0x80;
    SetKeyboardState(keys);
    send(WM_KEYDOWN, VK_SPACE, down);
    send(WM_KEYUP, VK_SPACE, up);
    BYTE none[256] = {};
    SetKeyboardState(none);
    pump();
    EXPECT_TRUE(parentKeys.empty()) << "modifier " << modifier;
  }
  // The editor itself never takes the space bar.
  EXPECT_EQ(view->onKeyDown(' ', 0, 0), Steinberg::kResultFalse);
}

TEST_F(EditorWindowTest, RemovingWhileTheSpaceBarIsDownSendsItsKeyUp) {
  attach();
  send(WM_KEYDOWN, VK_SPACE, 0x00390001);
  view->removed();
  pump();
  ASSERT_EQ(parentKeys.size(), 2u);
  EXPECT_EQ(parentKeys[1].message, static_cast<UINT>(WM_KEYUP));
}

TEST(FlHostName, MatchesTheExecutableNameInAnyCase) {
  struct Case {
    const wchar_t* path;
    bool fl;
  };
  const Case cases[] = {
      {L"C:\\Program Files\\Host\\fl64.EXE", true},
      {L"FL.exe", true},
      {L"C:\\x\\FL64.exe", true},
      {L"C:\\x\\FL64.exe.bak", false},
      {L"C:\\FL64\\host.exe", false},
      {L"", false},
      {L"C:\\x\\xFL.exe", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(win32::isFlHostName(c.path), c.fl) << static_cast<const void*>(c.path);
}

TEST_F(EditorWindowTest, ResizeGripAsksTheFrameForTheProjectedWidth) {
  attach();
  // Without a frame the grip is not there: the click reaches the power button's row.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(630, 400));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(730, 400));
  send(WM_LBUTTONUP, 0, at(730, 400));
  EXPECT_FALSE(editor->resizing);

  auto* frame = new RecordingFrame;
  view->setFrame(frame);
  send(WM_LBUTTONDBLCLK, MK_LBUTTON, at(630, 400));  // a double click does nothing
  EXPECT_FALSE(editor->resizing);
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(630, 400));
  EXPECT_TRUE(editor->resizing);
  send(WM_MOUSEMOVE, MK_LBUTTON, at(730, 400));
  send(WM_MOUSEMOVE, MK_LBUTTON, at(730, 500));
  send(WM_LBUTTONUP, 0, at(730, 500));
  ASSERT_EQ(frame->asked.size(), 2u);
  EXPECT_EQ(frame->asked[0].right, 648 + 70);
  EXPECT_EQ(frame->asked[0].bottom, ((648 + 70) * 424 + 324) / 648);
  EXPECT_EQ(frame->asked[1].right, 648 + 116);
  EXPECT_FALSE(editor->resizing);
  view->setFrame(nullptr);
  EXPECT_EQ(frame->count(), 1);
  frame->release();
}

TEST_F(EditorWindowTest, HostReleasingTheViewInsideAGestureLeavesNothingOpen) {
  attach();
  HWND window = child();
  take();
  handler->onBegin = [this] {
    view->release();  // the host's last reference goes while the view is busy
    view = nullptr;
  };
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300));
  EXPECT_FALSE(IsWindow(window));
  const std::vector<Call> expected = {B(Direct), E(Direct)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->editDepth, 0);
}

TEST_F(EditorWindowTest, HostRemovingTheViewInsideAVoiceGestureClosesBoth) {
  c->values[Voice1Pan] = 0.15;
  c->values[Voice1Level] = 1.0;
  attach();
  take();
  handler->onBegin = [this] { view->removed(); };
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(128, 81));
  EXPECT_EQ(child(), nullptr);
  const std::vector<Call> expected = {B(Voice1Pan), E(Voice1Pan)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->editDepth, 0);
  attach();  // and the view still works
}

TEST_F(EditorWindowTest, MessagesWithoutAnEditorGetDefaultProcessing) {
  attach();
  HWND window = child();
  view->removed();
  ASSERT_FALSE(IsWindow(window));
  // A stale handle and a window of another class carry no editor.
  EXPECT_EQ(win32::windowProc(window, WM_ERASEBKGND, 0, 0), DefWindowProcW(window, WM_ERASEBKGND, 0, 0));
  EXPECT_EQ(win32::windowProc(parent, WM_GETDLGCODE, 0, 0), 0);
  EXPECT_EQ(win32::windowProc(parent, WM_LBUTTONDOWN, MK_LBUTTON, at(400, 300)), 0);
  EXPECT_TRUE(take().empty());
}

TEST_F(EditorWindowTest, KeysAndWheelByMessages) {
  attach();
  take();
  EXPECT_EQ(send(WM_GETDLGCODE, 'A'), DLGC_WANTARROWS | DLGC_WANTTAB);
  EXPECT_EQ(send(WM_KEYDOWN, VK_UP, 0), 0);  // focus starts on Stereo Width
  EXPECT_DOUBLE_EQ(c->values[StereoWidth], 0.5 + 0.025);
  send(WM_MOUSEWHEEL, MAKEWPARAM(0, 120), at(100, 100));
  EXPECT_DOUBLE_EQ(c->values[StereoWidth], 0.5 + 0.025 + 120 * 0.0002);
  send(WM_KEYDOWN, VK_TAB, 0);
  EXPECT_EQ(editor->focus, Direct);
  EXPECT_EQ(view->onWheel(1.0f), Steinberg::kResultOk);
  EXPECT_DOUBLE_EQ(c->values[Direct], 0.5 + 0.025);
  EXPECT_EQ(take().size(), 9u);  // three single-edit gestures
}

// ---- High-density screens ----

TEST_F(EditorWindowTest, HostFactorBeforeAttachingOpensALargerWindow) {
  ASSERT_EQ(setFactor(2.0f), Steinberg::kResultOk);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
  EXPECT_EQ(size.right, 1296);
  EXPECT_EQ(size.bottom, 848);
  attach();
  EXPECT_EQ(clientSize(), std::make_pair(1296, 848));
  EXPECT_EQ(setFactor(3.5f), Steinberg::kResultFalse);
  EXPECT_EQ(clientSize(), std::make_pair(1296, 848));
}

TEST_F(EditorWindowTest, HostFactorWhileAttachedAsksTheFrameAndTheWindowFollows) {
  auto* frame = new RecordingFrame;
  frame->apply = true;
  view->setFrame(frame);
  attach();
  // A DPI-unaware test program: the system's factor is 1.
  EXPECT_EQ(editor->scale, 1.0);
  ASSERT_EQ(clientSize(), std::make_pair(648, 424));
  EXPECT_TRUE(frame->asked.empty());
  ASSERT_EQ(setFactor(1.5f), Steinberg::kResultOk);
  ASSERT_EQ(frame->asked.size(), 1u);
  EXPECT_EQ(frame->asked[0].right - frame->asked[0].left, 972);
  EXPECT_EQ(frame->asked[0].bottom - frame->asked[0].top, 636);
  EXPECT_EQ(clientSize(), std::make_pair(972, 636));
  // The grip at that factor: 100 pixels to the right asks for 70 more.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(950, 620));
  ASSERT_TRUE(editor->resizing);
  send(WM_MOUSEMOVE, MK_LBUTTON, at(1050, 620));
  send(WM_LBUTTONUP, 0, at(1050, 620));
  EXPECT_EQ(clientSize(), std::make_pair(1042, SizeRules::heightFor(1042)));
  view->setFrame(nullptr);
  EXPECT_EQ(frame->count(), 1);
  frame->release();
}

TEST_F(EditorWindowTest, DragsAndClicksAtTwiceTheSizeHitTheSameControls) {
  // A knob drag, a voice drag and a click on Advanced, in pixels of the factor.
  const auto session = [this](int f) {
    c->values[Direct] = 0.5;
    c->values[Voice2Pan] = 0.85;
    c->values[Voice2Level] = 1.0;
    for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
    editor->detailOpen = false;  // closed at once
    editor->panelToggleTime = 0;
    editor->panelFrom = 0;
    take();
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(400 * f, 300 * f));
    send(WM_MOUSEMOVE, MK_LBUTTON, at(400 * f, 260 * f));
    send(WM_LBUTTONUP, 0, at(400 * f, 260 * f));
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(520 * f, 81 * f));
    send(WM_MOUSEMOVE, MK_LBUTTON, at(540 * f, 100 * f));
    send(WM_LBUTTONUP, 0, at(540 * f, 100 * f));
    send(WM_LBUTTONDOWN, MK_LBUTTON, at(500 * f, 400 * f));
    send(WM_LBUTTONUP, 0, at(500 * f, 400 * f));
    EXPECT_TRUE(editor->detailOpen) << f;
    return take();
  };
  attach();
  const std::vector<Call> once = session(1);
  // The knob in one move of 40 units, then the voice.
  const std::vector<Call> expected = {B(Direct),
                                      P(Direct, 0.7),
                                      E(Direct),
                                      B(Voice2Pan),
                                      B(Voice2Level),
                                      P(Voice2Pan, 216.0 / 560.0 + 0.5),
                                      P(Voice2Level, 172.0 / 191.0),
                                      E(Voice2Pan),
                                      E(Voice2Level)};
  EXPECT_EQ(once, expected);
  ASSERT_EQ(setFactor(2.0f), Steinberg::kResultOk);  // no frame: the window resizes itself
  ASSERT_EQ(clientSize(), std::make_pair(1296, 848));
  EXPECT_EQ(session(2), once);
}

// The system's factor: the window's DPI. Run in the ordinary prefix (96 DPI) and, as
// editor_window_dpi_tests, in one set to 192 DPI (MIRRAVOX_EXPECT_DPI says which).
class EditorWindowDpi : public EditorWindowTest {};

TEST_F(EditorWindowDpi, WithoutAHostFactorTheWindowsDpiSetsTheSize) {
  using DpiForWindow = UINT(WINAPI*)(HWND);
  const auto dpiOf = reinterpret_cast<DpiForWindow>(
      reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
  ASSERT_NE(dpiOf, nullptr);
  const UINT dpi = dpiOf(parent);
  if (const char* expected = std::getenv("MIRRAVOX_EXPECT_DPI")) {
    EXPECT_EQ(dpi, std::strtoul(expected, nullptr, 10));
  }
  const SizeRules rules = SizeRules::at(dpi / 96.0);
  attach();  // no frame: the window resizes itself
  EXPECT_EQ(editor->scale, dpi / 96.0);
  EXPECT_EQ(clientSize(), std::make_pair(rules.defaultWidth, rules.defaultHeight));
  // A click on the Advanced button, at its place at this size.
  send(WM_LBUTTONDOWN, MK_LBUTTON, at(500 * rules.defaultWidth / 648, 400 * rules.defaultHeight / 424));
  send(WM_LBUTTONUP, 0, at(500 * rules.defaultWidth / 648, 400 * rules.defaultHeight / 424));
  EXPECT_TRUE(editor->detailOpen);
  // The host's factor wins.
  ASSERT_EQ(setFactor(1.25f), Steinberg::kResultOk);
  EXPECT_EQ(clientSize(), std::make_pair(810, 530));
}

}  // namespace
}  // namespace mirravox::test
