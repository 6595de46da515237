// Opening and closing the LV2 UI hundreds of times, as a host does over a long session,
// leaves nothing behind: the UI binary's live drawing objects are back where they were
// after every close, no window is left in the parent, and the heap in use and the
// resident memory stay within the bounds of the VST 3 editor's cycle test. Each cycle is
// what a host does: instantiate with the features, send the port values, idle until
// painted, clean up; the size alternates through the host's resize.
//
// MIRRAVOX_CYCLES sets the number of measured cycles (200 by default).
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lv2ui/ui_host.h"
#include "support/live_objects_print.h"
#include "support/sanitizers.h"

// Fontconfig keeps part of its configuration through a pointer that no leak checker
// follows (its own FcFini frees it); that is no leak of ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace mirravox::test {
namespace {

using vantel::ui::LiveObjects;

#ifdef MIRRAVOX_SANITIZED
constexpr bool kMeasureMemory = false;
constexpr int kDefaultCycles = 40;
#else
constexpr bool kMeasureMemory = true;
constexpr int kDefaultCycles = 200;
#endif
constexpr int kWarmUp = 20;
constexpr long kHeapBound = 1 << 20;
constexpr long kResidentBound = 4 << 20;

long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

long heapInUse() { return static_cast<long>(mallinfo2().uordblks); }

int cyclesWanted() {
  const char* text = std::getenv("MIRRAVOX_CYCLES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : kDefaultCycles;
}

std::string describe(const LiveObjects& n) { return ::testing::PrintToString(n); }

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
  // The counts see the window's objects: a back buffer, the logo and the faces drawn with.
  EXPECT_GE(open.surfaces, before.surfaces + 1) << describe(open);
  EXPECT_EQ(open.images, before.images + 1) << describe(open);
  EXPECT_GE(open.faces, before.faces + 2) << describe(open);
  EXPECT_EQ(uiLiveObjects().surfaces, before.surfaces);
  EXPECT_EQ(uiLiveObjects().images, before.images);

  for (int i = 1; i < kWarmUp; ++i) cycle(i);
  const LiveObjects warm = uiLiveObjects();
  const long warmHeap = heapInUse(), warmResident = residentBytes();

  const int cycles = cyclesWanted();
  for (int i = 0; i < cycles && !HasFatalFailure(); ++i) cycle(kWarmUp + i);
  const LiveObjects after = uiLiveObjects();
  const long heap = heapInUse(), resident = residentBytes();

  std::printf("live objects after the warm-up: %s\n", describe(warm).c_str());
  std::printf("live objects after %d more cycles: %s\n", cycles, describe(after).c_str());
  std::printf("heap in use %ld -> %ld bytes (%+ld), resident %ld -> %ld KiB (%+ld)\n", warmHeap, heap,
              heap - warmHeap, warmResident >> 10, resident >> 10, (resident - warmResident) >> 10);

  EXPECT_EQ(after, warm);
  EXPECT_EQ(after.surfaces, before.surfaces);
  EXPECT_EQ(after.images, before.images);
  if (kMeasureMemory) {
    EXPECT_LT(heap - warmHeap, kHeapBound);
    EXPECT_LT(resident - warmResident, kResidentBound);
  }
}

}  // namespace
}  // namespace mirravox::test
