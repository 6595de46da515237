// Proof that the audio thread never obtains or returns memory: every allocation
// function of this program counts while `process` runs.
#include "fixture.h"
#include "support/allocation_guard.h"

namespace mirravox::testing {
namespace {

// Counts the allocations made inside a callable and requires none while process runs. The first
// test shows that the counter reacts at all, since a total of zero would otherwise prove nothing.
// The second prepares all automation beforehand and measures only the process calls, for both
// sample sizes.
TEST(RealTime, TheCounterSeesAllocations) {
#if defined(MIRRAVOX_TSAN)
  GTEST_SKIP() << "the thread sanitizer's own allocator takes precedence";
#endif
  EXPECT_GT(allocationsIn([] {
              // The volatile pointer keeps the compiler from removing the new and delete pair,
              // which it is allowed to do.
              int* volatile p = new int(3);
              delete p;
            }),
            0);
#if MIRRAVOX_COUNTS_MALLOC
  EXPECT_GT(allocationsIn([] { std::free(std::malloc(16)); }), 0);
#endif
}

TEST(RealTime, ProcessNeverAllocates) {
  for (int32 size : {kSample32, kSample64}) {
    ProcessorRef p;
    hostkit::HostApplication host;
    ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
    start(p.p, 44100, SpeakerArr::kStereo, SpeakerArr::kStereo, size);
    Bus<float> in32(2, 512, 0.25f), out32(2, 512);
    Bus<double> in64(2, 512, 0.25), out64(2, 512);
    // Every parameter automated, with bypass switching, prepared before counting.
    std::vector<std::unique_ptr<hostkit::ParameterChanges>> blocks;
    for (int b = 0; b < 8; ++b) {
      auto changes = std::make_unique<hostkit::ParameterChanges>();
      for (int i = 0; i < kParamCount; ++i)
        for (int o = 0; o < 512; o += 64)
          changes->add(PARAM_ID_BASE + i, o + b, ((i + o / 64 + b) % 10) / 9.0);
      changes->add(PARAM_ID_BASE + Bypass, 300, b % 2);
      // A point that cannot be fetched, so the failure path is measured too.
      changes->queue(PARAM_ID_BASE + Voice1Pan).points.push_back({400, 0.3, true});
      blocks.push_back(std::move(changes));
    }
    std::vector<unsigned char> snapshot = blockOf(uniform(0.4));
    hostkit::MemoryStream stream;
    stream.data.reserve(1024);

    long total = 0;
    for (int round = 0; round < 16; ++round) {
      if (round % 4 == 3) {
        hostkit::MemoryStream s(snapshot);
        // Outside the counted calls: setState itself may allocate, but adopting its values in
        // process may not.
        ASSERT_EQ(p->setState(&s), kResultOk);  // a snapshot for the audio thread to adopt
      }
      hostkit::ParameterChanges* changes = blocks[static_cast<std::size_t>(round % 8)].get();
      ProcessData d =
          size == kSample32 ? blockData(&in32, out32, 512, changes) : blockData(&in64, out64, 512, changes);
      total += allocationsIn([&] { EXPECT_EQ(p->process(d), kResultOk); });
      // Zero frames take the parameter-only path, which must not allocate either.
      ProcessData paramsOnly = blockData(&in64, out64, 0, changes);
      total += allocationsIn([&] { EXPECT_EQ(p->process(paramsOnly), kResultOk); });
    }
    EXPECT_EQ(total, 0) << "sample size " << size;
    EXPECT_EQ(p->terminate(), kResultOk);
  }
}

}  // namespace
}  // namespace mirravox::testing
