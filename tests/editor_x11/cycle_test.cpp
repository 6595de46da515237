// Opening and closing the editor hundreds of times, as a host does over a long session,
// leaves nothing behind: after a warm-up the drawing layer's live objects are back where
// they were after every close, and the heap in use and the resident memory stay within
// a small bound. Each cycle is what a host does: a new view, attached to a window of
// its own, painted, ticked, removed and released; the size alternates so that both the
// back buffer and the text are made at two scales.
//
// MIRRAVOX_CYCLES sets the number of measured cycles (200 by default), for running the
// program under a memory checker with different counts.
#include <gtest/gtest.h>

#include <cstdint>

#include "controller/fakes.h"
#include "drawkit/live_objects.h"
#include "editor/editor.h"
#include "editor_x11/host.h"
#include "support/cycle_memory.h"

// Fontconfig keeps part of its configuration through a pointer that no leak checker
// follows (its own FcFini frees it); that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace mirravox::test {
namespace {

using namespace cycles;
using Steinberg::IPlugView;
using Steinberg::ViewRect;
using vantel::ui::LiveObjects;
using vantel::ui::liveObjects;

class EditorCycleTest : public ::testing::Test {
 protected:
  ~EditorCycleTest() override {
    EXPECT_TRUE(frame->events.empty()) << "an event handler was left registered";
    EXPECT_TRUE(frame->timers.empty()) << "a timer was left registered";
    EXPECT_EQ(frame->count(), 1);
    frame->release();
  }

  // One host's open and close of the editor. `sawDrawing` gets what was alive while the
  // window was up.
  void cycle(int index, LiveObjects* sawDrawing = nullptr) {
    IPlugView* view = c->createView("editor");
    ASSERT_NE(view, nullptr);
    ViewRect size = index % 2 ? ViewRect{0, 0, 764, 500} : ViewRect{0, 0, 648, 424};
    EXPECT_EQ(view->onSize(&size), Steinberg::kResultOk);
    view->setFrame(frame);
    const long surfaces = liveObjects().surfaces;
    ASSERT_EQ(view->attached(host.parentId(), "X11EmbedWindowID"), Steinberg::kResultOk) << "cycle " << index;
    // Painted once the back buffer exists; then a tick or two more.
    EXPECT_TRUE(frame->runUntil([&] { return liveObjects().surfaces > surfaces; })) << "cycle " << index;
    frame->run(25);
    if (sawDrawing) *sawDrawing = liveObjects();
    EXPECT_EQ(view->removed(), Steinberg::kResultOk);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
    EXPECT_TRUE(host.children().empty()) << "cycle " << index;
  }

  X11Host host{1000, 700};
  Made c;
  RunLoopFrame* frame = new RunLoopFrame;
};

TEST_F(EditorCycleTest, OpeningAndClosingAgainAndAgainLeavesNothingBehind) {
  ASSERT_TRUE(host.ok());
  const LiveObjects before = liveObjects();
  LiveObjects open;
  cycle(0, &open);
  expectOneWindowsObjects(before, open, liveObjects());
  // An attach that fails after drawing has started (an id no window has) undoes it.
  {
    const LiveObjects shared = liveObjects();
    IPlugView* view = c->createView("editor");
    ASSERT_NE(view, nullptr);
    view->setFrame(frame);
    const xcb_window_t unused = xcb_generate_id(host.conn);
    EXPECT_EQ(
        view->attached(reinterpret_cast<void*>(static_cast<std::uintptr_t>(unused)), "X11EmbedWindowID"),
        Steinberg::kResultFalse);
    EXPECT_EQ(liveObjects(), shared);
    view->setFrame(nullptr);
    EXPECT_EQ(view->release(), 0u);
  }

  for (int i = 1; i < kWarmUp; ++i) cycle(i);
  const Mark warm = mark(liveObjects());
  const int measured = cyclesWanted();
  for (int i = 0; i < measured && !HasFatalFailure(); ++i) cycle(kWarmUp + i);
  expectNothingPiledUp(before, warm, mark(liveObjects()), measured);
}

}  // namespace
}  // namespace mirravox::test
