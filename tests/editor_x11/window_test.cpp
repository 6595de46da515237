// The editor's X11 window, run for real under a virtual X server: a test-made
// top-level window plays the host's parent, a test run loop drives the descriptor
// and the timer the view registers, and input goes in as real XTEST events.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "controller/fakes.h"
#include "drawkit/cairo_graphics.h"
#include "editor/artwork/artwork.h"
#include "editor/editor.h"
#include "editor/palette.h"
#include "editor_x11/host.h"
#include "pluginterfaces/gui/iplugviewcontentscalesupport.h"
#include "support/frame_probes.h"

// Fontconfig keeps part of its configuration unreachable once it is loaded, whatever its
// callers do; that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace mirravox::test {
namespace {

using Steinberg::IPlugView;
using Steinberg::ViewRect;

constexpr const char* kType = "X11EmbedWindowID";

namespace ks {
constexpr std::uint32_t Tab = 0xff09, Return = 0xff0d, Escape = 0xff1b, Home = 0xff50, Up = 0xff52,
                        Menu = 0xff67, ShiftL = 0xffe1, Space = 0x20, BackSpace = 0xff08;
}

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

std::string hex(std::uint32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "%06X", static_cast<unsigned>(c));
  return text;
}

std::string describe(const std::vector<X11Host::KeySeen>& keys) {
  std::string text;
  for (const auto& k : keys)
    text += std::string(k.press ? "press " : "release ") + std::to_string(k.keycode) +
            (k.sent ? " sent; " : "; ");
  return text;
}

class X11EditorTest : public ::testing::Test {
 protected:
  X11EditorTest() {
    c->setComponentHandler(handler);
    c->values[Direct] = 0.5;
    c->values[StereoWidth] = 0.5;
    view = c->createView("editor");
    editor = static_cast<Editor*>(view);
  }
  ~X11EditorTest() override {
    if (host.ok()) host.button(1, false);  // a test that stopped half way leaves no button down
    if (view) {
      view->removed();
      view->setFrame(nullptr);
      view->release();
    }
    EXPECT_TRUE(frame->events.empty()) << "an event handler was left registered";
    EXPECT_TRUE(frame->timers.empty()) << "a timer was left registered";
    EXPECT_EQ(frame->count(), 1);
    frame->release();
    c->setComponentHandler(nullptr);
    EXPECT_EQ(handler->count(), 1);
    handler->release();
  }

  void attach() {
    ASSERT_TRUE(host.ok()) << "connection error " << xcb_connection_has_error(host.conn);
    view->setFrame(frame);
    ASSERT_EQ(view->attached(host.parentId(), kType), Steinberg::kResultOk);
    ASSERT_NE(host.child(), 0u);
    ASSERT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).viewable; }));
    frame->run(60);  // the first frame is painted
  }
  std::vector<Call> take() {
    std::vector<Call> calls;
    calls.swap(handler->calls);
    return calls;
  }
  // Pointer input at window pixels, each followed by the run loop taking it in.
  void move(int x, int y) {
    host.move(host.child(), x, y);
    frame->run(40);
  }
  void press(int x, int y, int button = 1) {
    host.move(host.child(), x, y);
    host.button(button, true);
    frame->run(40);
  }
  void release(int button = 1) {
    host.button(button, false);
    frame->run(40);
  }
  void tap(std::uint32_t keysym, std::uint32_t modifier = 0) {
    host.tap(keysym, modifier);
    frame->run(40);
  }
  // Input that the run loop does not see coming: a timer tick's round trip reads it off
  // the connection first (on a busy server that is a matter of luck), and the descriptor
  // no longer shows it.
  void inputReadByATick(const std::function<void()>& input) {
    input();
    usleep(30000);  // the server has sent the events on to the editor's connection
    ASSERT_FALSE(frame->timers.empty());
    Steinberg::Linux::ITimerHandler* timer = frame->timers[0].handler;
    timer->addRef();
    timer->onTimer();
    timer->release();
  }
  std::size_t cellDifferences(int id) {
    namespace vc = vantel::ui::cairo;
    const Box cell = Editor::bounds(id);
    const int left = static_cast<int>(cell.x) + 2, top = static_cast<int>(cell.y) + 2,
              right = static_cast<int>(cell.x + cell.w) - 2, bottom = static_cast<int>(cell.y + cell.h) - 2;
    const int w = editor->width, h = editor->height;
    // Read until two reads of the cell agree: frames travel on the editor's own connection.
    const auto cellOf = [&](const std::vector<std::uint32_t>& all) {
      std::vector<std::uint32_t> part;
      for (int y = top; y < bottom && !all.empty(); ++y)
        for (int x = left; x < right; ++x) part.push_back(all[static_cast<std::size_t>(y * w + x)]);
      return part;
    };
    std::vector<std::uint32_t> window, previous;
    frame->runUntil(
        [&] {
          previous.swap(window);
          frame->run(30);
          window = host.pixels(host.child(), w, h);
          return !window.empty() && cellOf(window) == cellOf(previous);
        },
        3000);
    vc::Fonts fonts;
    fonts.loadReadout(vantel::ui::artwork::vestranReadout, vantel::ui::artwork::vestranReadoutSize);
    vc::Surface surface;
    if (window.empty() || w != Editor::kWidth || !surface.ensure(w, h)) return ~std::size_t{0};
    surface.fillOpaque(0, 0, w, h, palette::Ground);
    {
      vc::CairoGraphics g = surface.graphics(&fonts);
      g.clipPixels(0, 0, w, h);
      editor->paintFrame(g, {0, 0, 648, 424}, editor->now(), false);
    }
    // The window keeps some shapes as masks between frames, which may round a channel by one.
    const auto near = [](std::uint32_t a, std::uint32_t b) {
      for (int shift = 0; shift < 24; shift += 8) {
        const int d = static_cast<int>(a >> shift & 0xFF) - static_cast<int>(b >> shift & 0xFF);
        if (d > 1 || d < -1) return false;
      }
      return true;
    };
    std::size_t differing = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = left; x < right; ++x)
        differing += !near(window[static_cast<std::size_t>(y * w + x)], surface.pixel(x, y) & 0xFFFFFF);
    return differing;
  }

  X11Host host{1400, 900};
  Made c;
  ReenteringHandler* handler = new ReenteringHandler;
  RunLoopFrame* frame = new RunLoopFrame;
  IPlugView* view = nullptr;
  Editor* editor = nullptr;
};

TEST_F(X11EditorTest, AttachRefusesBadCallsAndLeavesNothingBehind) {
  ASSERT_TRUE(host.ok());
  EXPECT_EQ(view->isPlatformTypeSupported(kType), Steinberg::kResultTrue);
  EXPECT_EQ(view->isPlatformTypeSupported("HWND"), Steinberg::kResultFalse);

  // No frame, then a frame without a run loop.
  EXPECT_EQ(view->attached(host.parentId(), kType), Steinberg::kResultFalse);
  auto* bare = new RunLoopFrame(false);
  view->setFrame(bare);
  EXPECT_EQ(view->attached(host.parentId(), kType), Steinberg::kResultFalse);
  view->setFrame(nullptr);
  EXPECT_EQ(bare->count(), 1);
  bare->release();

  view->setFrame(frame);
  // A pixmap, an id nobody made, and values that cannot be X ids.
  const xcb_pixmap_t pixmap = xcb_generate_id(host.conn);
  xcb_create_pixmap(host.conn, host.screen->root_depth, pixmap, host.parent, 8, 8);
  const xcb_window_t unused = xcb_generate_id(host.conn);
  host.sync();
  const std::uintptr_t bad[] = {pixmap, unused, 0x20000000u, ~std::uintptr_t{0}};
  for (std::uintptr_t id : bad)
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(id), kType), Steinberg::kResultFalse) << std::hex << id;
  xcb_free_pixmap(host.conn, pixmap);
  EXPECT_EQ(view->attached(host.parentId(), "HWND"), Steinberg::kResultFalse);
  EXPECT_EQ(view->attached(nullptr, kType), Steinberg::kResultFalse);

  EXPECT_TRUE(host.children().empty());
  EXPECT_EQ(frame->registrations, frame->unregistrations);
  EXPECT_TRUE(frame->events.empty());
  EXPECT_TRUE(frame->timers.empty());
  EXPECT_EQ(editor->window, nullptr);
  EXPECT_EQ(editor->drawing, nullptr);
}

TEST_F(X11EditorTest, AttachRemoveAndAttachAgain) {
  attach();
  const xcb_window_t first = host.child();
  auto g = host.geometry(first);
  EXPECT_EQ(g.width, 648);
  EXPECT_EQ(g.height, 424);
  ASSERT_EQ(frame->events.size(), 1u);
  ASSERT_EQ(frame->timers.size(), 1u);
  EXPECT_EQ(frame->timers[0].interval, 20u);
  EXPECT_EQ(view->attached(host.parentId(), kType), Steinberg::kResultFalse);
  EXPECT_EQ(host.children().size(), 1u) << "a second window was made";
  frame->run(100);
  EXPECT_GE(frame->timerCalls, 3);

  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
  EXPECT_TRUE(host.children().empty());
  EXPECT_TRUE(frame->events.empty());
  EXPECT_TRUE(frame->timers.empty());
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);  // nothing attached: still fine

  ViewRect size{0, 0, 764, 500};
  EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
  attach();
  g = host.geometry(host.child());
  EXPECT_EQ(g.width, 764);
  EXPECT_EQ(g.height, 500);
  size = {0, 0, 1296, 848};
  EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
  EXPECT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 1296; }));
}

TEST_F(X11EditorTest, KnobDragIsOneGestureWithThePointerGrabbed) {
  attach();
  take();
  press(400, 300);
  EXPECT_TRUE(editor->window->hasCapture());
  move(400, 280);
  move(400, 260);
  release();
  EXPECT_FALSE(editor->window->hasCapture());
  EXPECT_DOUBLE_EQ(c->values[Direct], 0.7);
  const std::vector<Call> expected = {B(Direct), P(Direct, 0.5 + 20 * 0.005), P(Direct, 0.5 + 40 * 0.005),
                                      E(Direct)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->history.size(), 1u);
}

// How a drag ends: where the pointer is when the button comes up, and whether the last
// motion and the release reach the editor as usual or are read off the connection by a
// timer tick's round trip.
struct DragEnding {
  const char* what;
  bool outside;      // the pointer left the editor during the drag
  bool readByATick;  // the last motion and the release arrive inside a tick
  bool leaveAfter;   // the pointer leaves after the release
};
constexpr DragEnding kDragEndings[] = {
    {"release inside", false, false, true},
    {"release inside, read by a tick", false, true, true},
    {"pointer left during the drag", true, false, false},
    {"pointer left during the drag, release read by a tick", true, true, false},
};

TEST_F(X11EditorTest, KnobDragEndsWithTheFinalReadoutAndNoLitFaceHoweverItEnds) {
  attach();
  for (const DragEnding& ending : kDragEndings) {
    SCOPED_TRACE(ending.what);
    c->values[Direct] = 1.0;
    move(480, 300);
    frame->run(40);
    take();
    host.sync();
    usleep(510000);  // no double click with the last case's press
    press(480, 330);
    move(480, 345);
    move(480, 357);  // 27 pixels: the face is lit
    ASSERT_TRUE(frame->runUntil(
        [&] { return editor->dragParam == Direct && std::abs(c->values[Direct] - 0.865) < 1e-9; }));
    const int x = ending.outside ? 700 : 480;  // the editor is 648 pixels wide
    const auto finish = [&] {
      host.move(host.child(), x, 370);
      host.button(1, false);
    };
    if (ending.readByATick) {
      inputReadByATick(finish);
    } else {
      finish();
    }
    frame->runUntil([&] { return editor->dragParam < 0; }, 1000);
    EXPECT_EQ(editor->dragParam, -1) << "the release was not taken in";
    EXPECT_FALSE(editor->window->hasCapture());
    EXPECT_DOUBLE_EQ(c->values[Direct], 0.8);
    const auto calls = take();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.back(), E(Direct));
    if (ending.leaveAfter) move(700, 370);
    EXPECT_EQ(editor->hover, -1);
    EXPECT_FALSE(editor->tracking) << "the pointer's leaving went unnoticed";
    EXPECT_EQ(cellDifferences(Direct), 0u) << "the Direct cell shows another value or a lit face";
    move(480, 300);  // back inside for the next case
  }
}

TEST_F(X11EditorTest, VoiceHighlightFadesOutHoweverTheDragEnds) {
  attach();
  for (const DragEnding& ending : kDragEndings) {
    SCOPED_TRACE(ending.what);
    c->values[Voice2Pan] = 0.85;
    c->values[Voice2Level] = 1.0;
    for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
    move(300, 300);
    take();
    usleep(510000);  // no double click with the last case's press
    press(520, 81);
    move(530, 90);
    ASSERT_TRUE(frame->runUntil([&] { return editor->voiceDrag == 1 && c->values[Voice2Level] < 1.0; }));
    const auto finish = [&] {
      host.move(host.child(), ending.outside ? 700 : 540, 100);
      host.button(1, false);
    };
    if (ending.readByATick) {
      inputReadByATick(finish);
    } else {
      finish();
    }
    frame->runUntil([&] { return editor->voiceDrag < 0; }, 1000);
    frame->run(300);  // the highlight fades out over 240 ms
    EXPECT_EQ(editor->voiceDrag, -1) << "the release was not taken in";
    EXPECT_EQ(editor->grabValue(1, editor->now()), 0.0f) << "the voice is still highlighted";
    EXPECT_FALSE(editor->window->hasCapture());
    const auto calls = take();
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2], E(Voice2Pan));
    EXPECT_EQ(calls.back(), E(Voice2Level));
    if (ending.leaveAfter) move(700, 100);
    EXPECT_FALSE(editor->tracking) << "the pointer's leaving went unnoticed";
  }
}

// A host that hears every edit sets the value back (through single precision, as hosts
// that keep floats do), and later moves the parameter on its own: the readout follows the
// controller by the next tick.
TEST_F(X11EditorTest, ReadoutFollowsAHostThatSetsValuesBack) {
  handler->onPerform = [this](Steinberg::Vst::ParamID id, double v) {
    c->setParamNormalized(id, static_cast<float>(v));
  };
  c->values[Direct] = 1.0;
  attach();
  press(480, 330);
  for (int y = 334; y <= 370; y += 4) move(480, y);
  release();
  frame->runUntil([&] { return editor->dragParam < 0 && c->values[Direct] < 0.81; });
  EXPECT_EQ(editor->dragParam, -1);
  EXPECT_EQ(c->values[Direct], 0.8);  // the host's answer is no change of its own
  EXPECT_EQ(cellDifferences(Direct), 0u);
  handler->onPerform = nullptr;
  for (const double later : {0.75, 0.8, 0.0}) {
    c->setParamNormalized(PARAM_ID_BASE + Direct, later);
    frame->run(45);  // two ticks at most
    EXPECT_EQ(cellDifferences(Direct), 0u) << later;
  }
}

TEST_F(X11EditorTest, VoiceDragNestsPanAndLevel) {
  c->values[Voice2Pan] = 0.85;
  c->values[Voice2Level] = 1.0;
  for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
  attach();
  take();
  press(520, 81);
  move(540, 100);
  release();
  EXPECT_DOUBLE_EQ(c->values[Voice2Pan], 216.0 / 560.0 + 0.5);
  EXPECT_DOUBLE_EQ(c->values[Voice2Level], 172.0 / 191.0);
  const std::vector<Call> expected = {
      B(Voice2Pan), B(Voice2Level), P(Voice2Pan, 216.0 / 560.0 + 0.5), P(Voice2Level, 172.0 / 191.0),
      E(Voice2Pan), E(Voice2Level)};
  EXPECT_EQ(take(), expected);
}

TEST_F(X11EditorTest, FastDoubleClickOnAnEnableCellSwitchesOnce) {
  attach();
  press(500, 400);  // Advanced opens the voice editor
  release();
  ASSERT_TRUE(editor->detailOpen);
  take();
  const double before = c->values[Voice2Enabled];
  // Two clicks well within the double-click time, then the run loop takes them in.
  host.move(host.child(), 20, 240);
  for (int click = 0; click < 2; ++click) {
    host.button(1, true);
    host.button(1, false);
  }
  frame->run(80);
  EXPECT_EQ(c->values[Voice2Enabled], before < 0.5 ? 1.0 : 0.0);
  std::vector<Call> expected;
  addEdit(expected, Voice2Enabled, before < 0.5 ? 1.0 : 0.0);
  EXPECT_EQ(take(), expected);
}

TEST_F(X11EditorTest, WheelButtonsStepTheFocusedControl) {
  attach();
  move(300, 200);
  const double start = c->values[StereoWidth];
  press(300, 200, 4);
  release(4);
  const double up = c->values[StereoWidth];
  EXPECT_GT(up, start);
  press(300, 200, 5);
  release(5);
  EXPECT_DOUBLE_EQ(c->values[StereoWidth], start);
}

TEST_F(X11EditorTest, KeysMoveTheFocusStepValuesAndEnterThem) {
  attach();
  host.focus(host.child());
  frame->run(40);
  EXPECT_TRUE(editor->hasFocus());
  ASSERT_EQ(editor->focus, StereoWidth);
  const double start = c->values[StereoWidth];
  tap(ks::Up);
  EXPECT_GT(c->values[StereoWidth], start);
  tap(ks::Home);
  EXPECT_DOUBLE_EQ(c->values[StereoWidth], defaults[StereoWidth]);

  tap(ks::Tab);
  const int next = editor->focus;
  EXPECT_NE(next, StereoWidth);
  tap(ks::Tab, ks::ShiftL);
  EXPECT_EQ(editor->focus, StereoWidth);

  // The menu key opens the value menu; Return starts an entry; digits type into it.
  tap(ks::Menu);
  ASSERT_EQ(editor->menuControl, StereoWidth);
  tap(ks::Return);
  ASSERT_TRUE(editor->editing);
  tap('4');
  tap('2');
  tap(ks::BackSpace);
  tap('5');
  EXPECT_EQ(std::wstring(editor->entryText.data()), L"45");
  tap(ks::Escape);
  EXPECT_EQ(editor->menuControl, -1);
  EXPECT_FALSE(editor->editing);
}

TEST_F(X11EditorTest, SpaceBarGoesOnToTheHostWindow) {
  attach();
  host.focus(host.child());
  frame->run(40);
  host.parentKeys();
  host.key(ks::Space, true);
  frame->run(40);
  host.key(ks::Space, true);  // auto-repeat sends presses only
  frame->run(40);
  host.key(ks::Space, false);
  frame->run(40);
  // What the editor sends (synthetic events) goes out on its own connection: wait until
  // the server passed it on.
  const auto collect = [&](std::size_t wanted) {
    std::vector<X11Host::KeySeen> seen;
    frame->runUntil(
        [&] {
          for (const auto& k : host.parentKeys())
            if (k.sent) seen.push_back(k);
          return seen.size() >= wanted;
        },
        1000);
    return seen;
  };
  auto keys = collect(2);
  ASSERT_EQ(keys.size(), 2u) << describe(keys);
  EXPECT_TRUE(keys[0].press);
  EXPECT_FALSE(keys[1].press);
  EXPECT_EQ(keys[0].keycode, host.keycodeOf(ks::Space));
  EXPECT_TRUE(keys[0].sent);
  EXPECT_EQ(view->onKeyDown(' ', 0, 0), Steinberg::kResultFalse);

  // With Shift held nothing goes on.
  tap(ks::Space, ks::ShiftL);
  EXPECT_TRUE(collect(1).empty());

  // Removing the view while the key is down sends its release.
  host.key(ks::Space, true);
  frame->run(40);
  view->removed();
  keys = collect(2);
  ASSERT_EQ(keys.size(), 2u) << describe(keys);
  EXPECT_FALSE(keys[1].press);
  host.key(ks::Space, false);
}

TEST_F(X11EditorTest, ResizeGripAsksTheFrameForTheProjectedWidth) {
  attach();
  frame->onResize = [this](ViewRect& size) { view->onSize(&size); };
  press(630, 400);
  EXPECT_TRUE(editor->resizing);
  move(730, 400);
  move(730, 500);
  release();
  ASSERT_EQ(frame->asked.size(), 2u);
  EXPECT_EQ(frame->asked[0].right, 648 + 70);
  EXPECT_EQ(frame->asked[0].bottom, ((648 + 70) * 424 + 324) / 648);
  EXPECT_EQ(frame->asked[1].right, 648 + 116);
  EXPECT_FALSE(editor->resizing);
  EXPECT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 648 + 116; }));
}

// The last motion of a grip drag and the release, read by a tick: the host is asked for
// the size the pointer ended at.
TEST_F(X11EditorTest, ResizeGripEndsAtThePointersSizeWhenATickReadsTheLastMotion) {
  attach();
  frame->onResize = [this](ViewRect& size) { view->onSize(&size); };
  press(630, 400);
  move(620, 390);
  move(600, 370);
  inputReadByATick([&] {
    host.move(host.child(), 630 - 50, 400 - 50);  // where the pointer stops: 58 pixels narrower
    host.button(1, false);
  });
  frame->run(80);
  EXPECT_FALSE(editor->resizing);
  ASSERT_FALSE(frame->asked.empty());
  EXPECT_EQ(frame->asked.back().right, 648 - 58);
  EXPECT_EQ(editor->width, 648 - 58);
  EXPECT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 648 - 58; }));
}

// XEmbed as the SDK's sample host speaks it: the window announces itself, and the host's
// focus and activation messages move the editor's focus.
TEST_F(X11EditorTest, EmbedsThroughXembedLikeTheSampleHost) {
  attach();
  EXPECT_FALSE(host.embed(host.parent)) << "a window without _XEMBED_INFO is refused";
  const X11Host::XembedInfo info = host.xembedInfo(host.child());
  ASSERT_TRUE(info.present);
  EXPECT_EQ(info.version, 0u);
  EXPECT_EQ(info.flags, 1u);  // mapped
  ASSERT_TRUE(host.embed(host.child()));
  ASSERT_TRUE(frame->runUntil([&] { return editor->hasFocus(); })) << "focus in went unheard";

  constexpr std::uint32_t activate = 1, deactivate = 2, focusIn = 4, focusOut = 5;
  host.xembed(host.child(), deactivate);
  EXPECT_TRUE(frame->runUntil([&] { return !editor->hasFocus(); }));
  host.xembed(host.child(), activate);
  EXPECT_TRUE(frame->runUntil([&] { return editor->hasFocus(); }));

  // Focus out ends a drag as losing the focus does.
  take();
  press(480, 330);
  move(480, 320);
  ASSERT_TRUE(frame->runUntil([&] { return editor->dragParam == Direct; }));
  host.xembed(host.child(), focusOut);
  EXPECT_TRUE(frame->runUntil([&] { return editor->dragParam < 0; }));
  EXPECT_FALSE(editor->hasFocus());
  EXPECT_FALSE(editor->window->hasCapture());
  const auto calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), E(Direct));
  release();
  host.xembed(host.child(), focusIn);
  EXPECT_TRUE(frame->runUntil([&] { return editor->hasFocus(); }));
  // Unknown messages and other client messages change nothing.
  host.xembed(host.child(), 99);
  frame->run(40);
  EXPECT_TRUE(editor->hasFocus());
}

// The editor's first drag, whatever the X server's focus was before it: following the
// pointer (no window manager, or focus that follows the pointer), on the host's window
// (a window manager's click to focus), or nowhere. The editor takes the focus on the
// press; what that makes the server and the host say must not end the drag. The host
// either speaks XEmbed as the SDK's sample host does (relaying every focus change of its
// window as activation) or says nothing.
enum class Focus { PointerRoot, HostWindow, Nothing, OtherWindow };

const char* nameOf(Focus f) {
  switch (f) {
    case Focus::PointerRoot:
      return "PointerRoot";
    case Focus::HostWindow:
      return "HostWindow";
    case Focus::Nothing:
      return "Nothing";
    case Focus::OtherWindow:
      return "OtherWindow";
  }
  return "";
}

void PrintTo(Focus f, std::ostream* os) { *os << nameOf(f); }

// Runs host code on the test run loop's timer.
class HostTimer : public Steinberg::Linux::ITimerHandler, public hostkit::Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override {
    if (!obj) return Steinberg::kInvalidArgument;
    *obj = nullptr;
    if (!hostkit::sameId(iid, Steinberg::FUnknown_iid) &&
        !hostkit::sameId(iid, Steinberg::Linux::ITimerHandler_iid))
      return Steinberg::kNoInterface;
    *obj = static_cast<Steinberg::Linux::ITimerHandler*>(this);
    up();
    return Steinberg::kResultOk;
  }
  void PLUGIN_API onTimer() override {
    if (work) work();
  }
  std::function<void()> work;
};

class X11FocusTest : public X11EditorTest,
                     public ::testing::WithParamInterface<std::tuple<bool, Focus, bool>> {
 protected:
  ~X11FocusTest() override {
    if (relay) {
      frame->unregisterTimer(relay);
      relay->release();
    }
    if (other) xcb_destroy_window(host.conn, other);
  }

  // Opens the editor as the host does, with the server's focus as asked.
  void open(bool xembedHost, Focus focus) {
    c->values[Voice2Pan] = 0.85;
    c->values[Voice2Level] = 1.0;
    for (int v : {Voice1Level, Voice3Level, Voice4Level}) c->values[v] = 0;
    attach();
    if (xembedHost) {
      host.watchFocus();
      ASSERT_TRUE(host.embed(host.child()));
      relay = new HostTimer;
      relay->work = [this] { relayed += host.relayFocus(host.child()); };
      frame->registerTimer(relay, 5);
    }
    moveFocus(focus);
    frame->run(60);
    take();
  }
  void moveFocus(Focus focus) {
    switch (focus) {
      case Focus::PointerRoot:
        host.focus(XCB_INPUT_FOCUS_POINTER_ROOT);
        break;
      case Focus::HostWindow:
        host.focus(host.parent);
        break;
      case Focus::Nothing:
        host.focus(XCB_NONE);
        break;
      case Focus::OtherWindow: {
        other = xcb_generate_id(host.conn);
        xcb_create_window(host.conn, XCB_COPY_FROM_PARENT, other, host.screen->root, 1420, 0, 100, 100, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, host.screen->root_visual, 0, nullptr);
        xcb_map_window(host.conn, other);
        host.focus(other);
        break;
      }
    }
  }

  HostTimer* relay = nullptr;
  int relayed = 0;
  xcb_window_t other = 0;
};

std::string caseName(const ::testing::TestParamInfo<X11FocusTest::ParamType>& info) {
  const auto [xembedHost, focus, voice] = info.param;
  return std::string(xembedHost ? "Xembed" : "Plain") + nameOf(focus) + (voice ? "Voice" : "Knob");
}

using X11FirstDrag = X11FocusTest;

TEST_P(X11FirstDrag, IsOneGestureThatMovesTheValue) {
  const auto [xembedHost, focus, voice] = GetParam();
  open(xembedHost, focus);
  const int x = voice ? 520 : 400, y = voice ? 81 : 300;
  move(x, y);  // the pointer rests on the control before the press
  press(x, y);
  move(x + 10, y - 10);
  move(x + 20, y - 20);
  release();
  const std::vector<Call> calls = take();
  ASSERT_GE(calls.size(), 4u);
  if (voice) {
    EXPECT_DOUBLE_EQ(c->values[Voice2Pan], 216.0 / 560.0 + 0.5);
    EXPECT_EQ(c->values[Voice2Level], 1.0);  // up against the top
    EXPECT_EQ(std::vector<Call>(calls.begin(), calls.begin() + 2),
              (std::vector<Call>{B(Voice2Pan), B(Voice2Level)}));
    EXPECT_EQ(std::vector<Call>(calls.end() - 2, calls.end()),
              (std::vector<Call>{E(Voice2Pan), E(Voice2Level)}));
  } else {
    EXPECT_DOUBLE_EQ(c->values[Direct], 0.6);
    EXPECT_EQ(calls, (std::vector<Call>{B(Direct), P(Direct, 0.55), P(Direct, 0.6), E(Direct)}));
  }
  EXPECT_EQ(c->history.size(), 1u);
  if (xembedHost) {
    EXPECT_GT(relayed, 0) << "the host relayed no focus change";
  }
}

INSTANTIATE_TEST_SUITE_P(Hosts, X11FirstDrag,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Focus::PointerRoot, Focus::HostWindow,
                                                              Focus::Nothing),
                                            ::testing::Bool()),
                         caseName);

// A real loss of the focus during a drag still ends it: the focus goes to another
// window, to nothing, or back to following the pointer, moved there by someone else.
using X11FocusLoss = X11FocusTest;

TEST_P(X11FocusLoss, EndsTheDrag) {
  const auto [xembedHost, focus, voice] = GetParam();
  open(xembedHost, Focus::PointerRoot);
  const int x = voice ? 520 : 400, y = voice ? 81 : 300;
  move(x, y);
  press(x, y);
  move(x + 10, y - 10);
  ASSERT_TRUE(voice ? editor->voiceDrag == 1 : editor->dragParam == Direct);
  moveFocus(focus);
  EXPECT_TRUE(frame->runUntil([&] { return editor->voiceDrag < 0 && editor->dragParam < 0; }))
      << "the drag outlived the focus";
  EXPECT_FALSE(editor->window->hasCapture());
  move(x + 20, y - 20);
  release();
  const std::vector<Call> calls = take();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.back(), voice ? E(Voice2Level) : E(Direct));
  EXPECT_EQ(c->values[voice ? Voice2Pan : Direct], voice ? 206.0 / 560.0 + 0.5 : 0.55);
}

INSTANTIATE_TEST_SUITE_P(Hosts, X11FocusLoss,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Focus::OtherWindow, Focus::Nothing,
                                                              Focus::PointerRoot),
                                            ::testing::Bool()),
                         caseName);

TEST_F(X11EditorTest, HostRemovingTheViewInsideAnEventCallback) {
  attach();
  take();
  handler->onBegin = [this] { view->removed(); };
  press(400, 300);
  release();
  EXPECT_TRUE(host.children().empty());
  EXPECT_TRUE(frame->events.empty());
  EXPECT_TRUE(frame->timers.empty());
  const std::vector<Call> expected = {B(Direct), E(Direct)};
  EXPECT_EQ(take(), expected);
  EXPECT_EQ(c->editDepth, 0);
}

TEST_F(X11EditorTest, HostReleasingTheViewInsideAnEventCallback) {
  attach();
  take();
  handler->onBegin = [this] {
    view->release();  // the host's last reference goes while the view is busy
    view = nullptr;
  };
  press(400, 300);
  release();
  EXPECT_TRUE(host.children().empty());
  EXPECT_TRUE(frame->events.empty());
  EXPECT_TRUE(frame->timers.empty());
  const std::vector<Call> expected = {B(Direct), E(Direct)};
  EXPECT_EQ(take(), expected);
}

TEST_F(X11EditorTest, CallbacksArrivingAfterRemovedDoNothing) {
  attach();
  Steinberg::Linux::IEventHandler* events = frame->events[0].handler;
  Steinberg::Linux::ITimerHandler* timer = frame->timers[0].handler;
  events->addRef();
  timer->addRef();
  const int fd = frame->events[0].fd;
  view->removed();
  view->release();
  view = nullptr;
  timer->onTimer();
  events->onFDIsSet(fd);
  // One object answers both; the two references taken above are the last ones.
  EXPECT_EQ(timer->release(), 1u);
  EXPECT_EQ(events->release(), 0u);
}

TEST_F(X11EditorTest, ParentDestroyedFirstLeavesAViewThatCanBeRemoved) {
  attach();
  xcb_destroy_window(host.conn, host.parent);
  host.sync();
  frame->run(80);
  EXPECT_EQ(view->removed(), Steinberg::kResultOk);
  EXPECT_TRUE(frame->events.empty());
  host.parent = 0;
}

TEST_F(X11EditorTest, FramePaintsTheFlatPartsAtBothSizes) {
  attach();
  for (int scale = 1; scale <= 2; ++scale) {
    if (scale == 2) {
      ViewRect size{0, 0, 1296, 848};
      ASSERT_EQ(view->onSize(&size), Steinberg::kResultOk);
      frame->run(80);
    }
    const auto pixels = host.pixels(host.child(), 648 * scale, 424 * scale);
    ASSERT_FALSE(pixels.empty());
    for (const Probe& p : kFlatProbes)
      EXPECT_EQ(hex(pixels[static_cast<std::size_t>(p.y * scale) * 648 * scale + p.x * scale]), hex(p.rgb))
          << p.what << " at " << scale << "x";
  }
}

// ---- High-density screens ----

TEST_F(X11EditorTest, FramePaintsTheWholeWindowAtAFactorOfOneAndAHalf) {
  frame->onResize = [this](ViewRect& size) { view->onSize(&size); };
  attach();
  void* found = nullptr;
  ASSERT_EQ(view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found), Steinberg::kResultOk);
  auto* support = static_cast<Steinberg::IPlugViewContentScaleSupport*>(found);
  ASSERT_EQ(support->setContentScaleFactor(1.5f), Steinberg::kResultOk);
  support->release();
  ASSERT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 972; }));
  frame->run(80);
  const auto pixels = host.pixels(host.child(), 972, 636);
  ASSERT_FALSE(pixels.empty());
  // The flat grounds, out to the last pixel (the one-unit rules fall between pixels).
  for (const Probe& p : kFlatProbes) {
    if (p.rgb != kGround) continue;
    const int x = std::min(p.x * 3 / 2, 971), y = std::min(p.y * 3 / 2, 635);
    EXPECT_EQ(hex(pixels[static_cast<std::size_t>(y) * 972 + static_cast<std::size_t>(x)]), hex(p.rgb))
        << p.what;
  }
  EXPECT_EQ(hex(pixels.back()), hex(kGround));
}

std::string text(const ViewRect& r) {
  return std::to_string(r.right - r.left) + " x " + std::to_string(r.bottom - r.top) +
         (r.left || r.top ? " at " + std::to_string(r.left) + ", " + std::to_string(r.top) : "");
}

// Puts `resources` into the server's resource database (the root window's
// RESOURCE_MANAGER) for the life of the object, as xrdb does.
class ResourceDatabase {
 public:
  ResourceDatabase(X11Host& host, const std::string& resources) : host(host) {
    xcb_change_property(host.conn, XCB_PROP_MODE_REPLACE, host.screen->root, XCB_ATOM_RESOURCE_MANAGER,
                        XCB_ATOM_STRING, 8, static_cast<std::uint32_t>(resources.size()), resources.data());
    host.sync();
  }
  ~ResourceDatabase() {
    xcb_delete_property(host.conn, host.screen->root, XCB_ATOM_RESOURCE_MANAGER);
    host.sync();
  }
  ResourceDatabase(const ResourceDatabase&) = delete;
  ResourceDatabase& operator=(const ResourceDatabase&) = delete;

 private:
  X11Host& host;
};

TEST_F(X11EditorTest, ServersXftDpiOpensTheEditorLargerAndTheHostsFactorWins) {
  ASSERT_TRUE(host.ok());
  const ResourceDatabase database(host, "Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n");
  frame->onResize = [this](ViewRect& size) { view->onSize(&size); };
  attach();
  ASSERT_EQ(frame->asked.size(), 1u);
  EXPECT_EQ(text(frame->asked[0]), "1296 x 848");
  EXPECT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 1296; }));
  EXPECT_EQ(host.geometry(host.child()).height, 848);
  // The pointer's pixels map to the same design points: the Advanced button at twice
  // its place opens the detail panel.
  press(1000, 800);
  release();
  EXPECT_TRUE(editor->detailOpen);

  // The host's factor takes over.
  void* found = nullptr;
  ASSERT_EQ(view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found), Steinberg::kResultOk);
  auto* support = static_cast<Steinberg::IPlugViewContentScaleSupport*>(found);
  EXPECT_EQ(support->setContentScaleFactor(1.5f), Steinberg::kResultOk);
  support->release();
  EXPECT_EQ(text(frame->asked.back()), "972 x 636");
  EXPECT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 972; }));
  EXPECT_EQ(host.geometry(host.child()).height, 636);
}

TEST_F(X11EditorTest, HostsFactorBeforeAttachingWinsOverXftDpi) {
  ASSERT_TRUE(host.ok());
  const ResourceDatabase database(host, "Xft.dpi:\t288\n");
  void* found = nullptr;
  ASSERT_EQ(view->queryInterface(Steinberg::IPlugViewContentScaleSupport_iid, &found), Steinberg::kResultOk);
  auto* support = static_cast<Steinberg::IPlugViewContentScaleSupport*>(found);
  EXPECT_EQ(support->setContentScaleFactor(1.5f), Steinberg::kResultOk);
  support->release();
  attach();
  EXPECT_TRUE(frame->asked.empty());
  EXPECT_EQ(host.geometry(host.child()).width, 972);
  EXPECT_EQ(host.geometry(host.child()).height, 636);
}

TEST_F(X11EditorTest, SizeChosenWithTheGripSurvivesClosingTheEditor) {
  attach();
  frame->onResize = [this](ViewRect& size) { view->onSize(&size); };
  press(630, 400);
  move(730, 500);
  release();
  ASSERT_TRUE(frame->runUntil([&] { return host.geometry(host.child()).width == 648 + 116; }));
  // The host closes the editor and opens a new one.
  view->removed();
  view->setFrame(nullptr);
  view->release();
  view = c->createView("editor");
  editor = static_cast<Editor*>(view);
  ViewRect size;
  ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
  EXPECT_EQ(text(size), "764 x 500");
  attach();
  EXPECT_EQ(host.geometry(host.child()).width, 764);
  EXPECT_EQ(host.geometry(host.child()).height, 500);
}

// The controller initialised by a host and connected to a recording peer.
class X11MeterTicks : public X11EditorTest {
 protected:
  X11MeterTicks() {
    c->initialize(static_cast<Steinberg::Vst::IHostApplication*>(&app));
    c->connect(&peer);
  }
  ~X11MeterTicks() override {
    if (view) {
      view->removed();
      view->setFrame(nullptr);
      view->release();
    }
    view = nullptr;
    c->terminate();
  }
  hostkit::HostApplication app;
  FakePeer peer;
};

TEST_F(X11MeterTicks, NoRequestWhileTheWindowOrTheHostWindowIsUnmapped) {
  attach();
  ASSERT_TRUE(frame->runUntil([&] { return peer.notified > 0; })) << "a shown window asks for meters";
  const xcb_window_t editorWindow = host.child();
  for (const xcb_window_t hidden : {host.parent, editorWindow}) {
    SCOPED_TRACE(hidden == host.parent ? "host window unmapped" : "editor window unmapped");
    xcb_unmap_window(host.conn, hidden);
    host.sync();
    ASSERT_TRUE(frame->runUntil([&] { return !host.geometry(editorWindow).viewable; }));
    frame->run(30);  // a tick that may have started before the unmap
    const int notified = peer.notified;
    frame->run(150);
    EXPECT_EQ(peer.notified, notified);
    xcb_map_window(host.conn, hidden);
    host.sync();
    EXPECT_TRUE(frame->runUntil([&] { return peer.notified > notified; }));
  }
}

// A server of the test's own, which the test can take away.
class PrivateServer {
 public:
  PrivateServer() {
    int fds[2];
    if (pipe(fds) != 0) return;
    pid = fork();
    if (pid == 0) {
      close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-nolisten", "tcp", "-screen", "0", "800x600x24",
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    // The server writes its display number and a newline once it is ready; it must be
    // able to write all of it.
    std::string text;
    char ch = 0;
    while (read(fds[0], &ch, 1) == 1 && ch != '\n') text += ch;
    close(fds[0]);
    if (!text.empty()) display = ":" + text;
  }
  ~PrivateServer() { stop(); }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  pid_t pid = -1;
  std::string display;
};

TEST(X11EditorServer, AServerThatGoesAwayStopsTheWindowAndLeavesTheRunLoop) {
  PrivateServer server;
  ASSERT_FALSE(server.display.empty()) << "Xvfb did not start";
  const char* saved = std::getenv("DISPLAY");
  const std::string previous = saved ? saved : "";
  setenv("DISPLAY", server.display.c_str(), 1);
  Made c;
  auto* frame = new RunLoopFrame;
  {
    X11Host host;
    ASSERT_TRUE(host.ok()) << server.display << " error " << xcb_connection_has_error(host.conn);
    IPlugView* view = c->createView("editor");
    view->setFrame(frame);
    ASSERT_EQ(view->attached(host.parentId(), kType), Steinberg::kResultOk);
    frame->run(60);
    server.stop();
    frame->run(200);  // the descriptor reports the end; timers keep coming
    EXPECT_TRUE(frame->events.empty()) << "the handler stayed on a dead descriptor";
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    EXPECT_TRUE(frame->timers.empty());
    view->setFrame(nullptr);
    view->release();
  }
  EXPECT_EQ(frame->count(), 1);
  frame->release();
  setenv("DISPLAY", previous.c_str(), 1);
}

}  // namespace
}  // namespace mirravox::test
