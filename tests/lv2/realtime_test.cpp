// The LV2 plug-in's run never obtains or returns memory, whatever its control ports do.
#include "lv2_host.h"
#include "support/allocation_guard.h"

namespace mirravox::testing {
namespace {

TEST(Lv2RealTime, RunNeverAllocates) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr) << "bundle not found in " MIRRAVOX_LV2_BUNDLE;
  Lv2Instance lv2(44100, 512);
  ASSERT_NE(lv2.instance, nullptr);
  std::fill(lv2.in[0].begin(), lv2.in[0].end(), 0.25f);
  std::fill(lv2.in[1].begin(), lv2.in[1].end(), -0.125f);
  lv2.activate();
  long total = 0;
  for (int block = 0; block < 64; ++block) {
    // Every control moves now and then, the enabled switch too.
    for (int i = 0; i < kParamCount; ++i)
      if ((block + i) % 5 == 0) lv2.controls[i] = portValue(i, plain(i, ((i + block) % 10) / 9.0));
    const int frames = block % 7 == 3 ? 1 : 512 - block;
    total += allocationsIn([&] { lv2.run(frames); });
  }
  EXPECT_EQ(total, 0);
#if !defined(MIRRAVOX_TSAN)  // the thread sanitizer's own allocator takes precedence
  EXPECT_GT(allocationsIn([] {
              int* volatile p = new int(3);
              delete p;
            }),
            0)
      << "the counter must see allocations";
#endif
  lv2.deactivate();
}

}  // namespace
}  // namespace mirravox::testing
