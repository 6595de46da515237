// Opening and closing the LV2 UI hundreds of times, as a host does over a long session,
// leaves nothing behind: the UI binary's live drawing objects are back where they were
// after every close, no window is left in the parent, and the heap in use and the
// resident memory stay within the bounds of the VST 3 editor's cycle test. Each cycle is
// what a host does: instantiate with the features, send the port values, idle until
// painted, clean up; the size alternates through the host's resize.
//
// MIRRAVOX_CYCLES sets the number of measured cycles (200 by default).
#include <gtest/gtest.h>

#include "lv2ui/ui_host.h"
#include "support/cycle_memory.h"

namespace mirravox::test {
namespace {

using namespace cycles;
using vantel::ui::LiveObjects;

class UiCycleTest : public ::testing::Test {
 protected:
  void cycle(int index, LiveObjects* sawDrawing = nullptr) {
    const long surfaces = uiLiveObjects().surfaces;
    ASSERT_TRUE(ui.open()) << "cycle " << index;
    if (index % 2) {
      EXPECT_EQ(ui.resizeUi(764, 500), 0);
    }
    for (int k = 0; k < 100 && uiLiveObjects().surfaces <= surfaces; ++k) ui.run(5);
    EXPECT_GT(uiLiveObjects().surfaces, surfaces) << "cycle " << index << ": never painted";
    ui.run(25);
    if (sawDrawing) *sawDrawing = uiLiveObjects();
    ui.close();
    EXPECT_TRUE(x11.children().empty()) << "cycle " << index;
  }

  X11Host x11{1000, 700};
  Lv2UiHost ui{x11};
};

TEST_F(UiCycleTest, OpeningAndClosingAgainAndAgainLeavesNothingBehind) {
  ASSERT_TRUE(x11.ok());
  ASSERT_NE(uiDescriptor(), nullptr);
  const LiveObjects before = uiLiveObjects();
  LiveObjects open;
  cycle(0, &open);
  expectOneWindowsObjects(before, open, uiLiveObjects());

  for (int i = 1; i < kWarmUp; ++i) cycle(i);
  const Mark warm = mark(uiLiveObjects());
  const int measured = cyclesWanted();
  for (int i = 0; i < measured && !HasFatalFailure(); ++i) cycle(kWarmUp + i);
  expectNothingPiledUp(before, warm, mark(uiLiveObjects()), measured);
}

}  // namespace
}  // namespace mirravox::test
