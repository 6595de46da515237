// What the Linux open/close cycle tests share: how many cycles to run, the process's heap
// in use and resident memory, and the check that after the measured cycles the live
// drawing objects are where they were after the warm-up and the memory stayed within
// bounds. Under the sanitizers, which keep freed memory aside and count it in, only the
// object counts tell.
//
// MIRRAVOX_CYCLES sets the number of measured cycles, for running a program under a
// memory checker with different counts.
#pragma once

#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "drawkit/live_objects.h"
#include "support/live_objects_print.h"
#include "support/sanitizers.h"

namespace mirravox::test::cycles {

#ifdef MIRRAVOX_SANITIZED
inline constexpr bool kMeasureMemory = false;
inline constexpr int kDefaultCycles = 40;
#else
inline constexpr bool kMeasureMemory = true;
inline constexpr int kDefaultCycles = 200;
#endif
inline constexpr int kWarmUp = 20;
inline constexpr long kHeapBound = 1 << 20;      // bytes of heap in use
inline constexpr long kResidentBound = 4 << 20;  // bytes of resident memory

inline long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return resident * sysconf(_SC_PAGESIZE);
}

inline long heapInUse() { return static_cast<long>(mallinfo2().uordblks); }

inline int cyclesWanted() {
  const char* text = std::getenv("MIRRAVOX_CYCLES");
  const int n = text ? std::atoi(text) : 0;
  return n > 0 ? n : kDefaultCycles;
}

inline std::string describe(const vantel::ui::LiveObjects& n) { return ::testing::PrintToString(n); }

// The live objects and the memory at one moment.
struct Mark {
  vantel::ui::LiveObjects live;
  long heap, resident;
};
inline Mark mark(const vantel::ui::LiveObjects& live) { return {live, heapInUse(), residentBytes()}; }

// The counts while a window was open (`open`) and after it closed (`closed`): they see the
// window's objects, a back buffer, the logo and the faces drawn with, and the closing gave
// back the surfaces and images.
inline void expectOneWindowsObjects(const vantel::ui::LiveObjects& before,
                                    const vantel::ui::LiveObjects& open,
                                    const vantel::ui::LiveObjects& closed) {
  EXPECT_GE(open.surfaces, before.surfaces + 1) << describe(open);
  EXPECT_EQ(open.images, before.images + 1) << describe(open);
  EXPECT_GE(open.faces, before.faces + 2) << describe(open);
  EXPECT_EQ(closed.surfaces, before.surfaces);
  EXPECT_EQ(closed.images, before.images);
}

// Prints the figures and checks them: the counts after the cycles equal those after the
// warm-up, nothing but the process-wide faces outlives a window (surfaces and images back
// to `before`), and the memory grew less than the bounds.
inline void expectNothingPiledUp(const vantel::ui::LiveObjects& before, const Mark& warm, const Mark& after,
                                 int cycles) {
  std::printf("live objects after the warm-up: %s\n", describe(warm.live).c_str());
  std::printf("live objects after %d more cycles: %s\n", cycles, describe(after.live).c_str());
  std::printf("heap in use %ld -> %ld bytes (%+ld), resident %ld -> %ld KiB (%+ld)\n", warm.heap, after.heap,
              after.heap - warm.heap, warm.resident >> 10, after.resident >> 10,
              (after.resident - warm.resident) >> 10);
  EXPECT_EQ(after.live, warm.live);
  EXPECT_EQ(after.live.surfaces, before.surfaces);
  EXPECT_EQ(after.live.images, before.images);
  if (kMeasureMemory) {
    EXPECT_LT(after.heap - warm.heap, kHeapBound);
    EXPECT_LT(after.resident - warm.resident, kResidentBound);
  }
}

}  // namespace mirravox::test::cycles
