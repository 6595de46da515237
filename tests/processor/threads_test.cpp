// The main thread's state calls and meter requests racing the audio thread's
// process calls: every state read back is one that was set, or one that the audio
// thread produced from it by automation; never a mix of two.
#include <atomic>
#include <cmath>
#include <thread>

#include "fixture.h"
#include "module/messages.h"

namespace mirravox::testing {
namespace {

constexpr float kAutomated[2] = {0.5f, 0.25f};

float setValue(int k) { return static_cast<float>(k) / 1000.0f; }

TEST(Threads, StateReadBackIsNeverTorn) {
  ProcessorRef p;
  hostkit::HostApplication host;
  FakePeer sink;
  ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  ASSERT_EQ(p->connect(&sink), kResultOk);
  ASSERT_EQ(setStateTo(p.p, uniform(setValue(1))), kResultOk);
  start(p.p);

  constexpr int kBlocks = 4000;
  std::atomic<bool> done{false};
  std::thread audio([&] {
    Bus<double> in(2, 64, 0.1), out(2, 64);
    hostkit::ParameterChanges changes[2];
    for (int k = 0; k < 2; ++k) changes[k].add(PARAM_ID_BASE + Voice1Delay, 7, kAutomated[k]);
    for (int b = 0; b < kBlocks; ++b) {
      ProcessData d = blockData(&in, out, b % 5 == 4 ? 0 : 64, &changes[b % 2]);
      EXPECT_EQ(p->process(d), kResultOk);
    }
    done = true;
  });

  int reads = 0, sets = 1, torn = 0;
  while (!done) {
    if (reads % 3 == 0) {
      ++sets;
      ASSERT_EQ(setStateTo(p.p, uniform(setValue(sets % 1000 + 1))), kResultOk);
    }
    const ParamValues r = stateOf(p.p);
    ++reads;
    // All but the automated parameter come from one setState.
    const float s = static_cast<float>(r[1]);
    bool whole = std::fabs(s * 1000.0f - std::round(s * 1000.0f)) < 1e-3f;
    for (int i = 2; i < kParamCount; ++i) whole = whole && static_cast<float>(r[i]) == s;
    const float first = static_cast<float>(r[0]);
    whole = whole && (first == s || first == kAutomated[0] || first == kAutomated[1]);
    if (!whole) ++torn;

    hostkit::Message m;
    m.setMessageID(voiceMeterRequest);
    m.attributes->setInt("ticket", reads);
    EXPECT_EQ(p->notify(&m), kResultOk);
  }
  audio.join();
  EXPECT_EQ(torn, 0) << "of " << reads << " reads";
  EXPECT_GT(reads, 10);
  EXPECT_EQ(static_cast<int>(sink.received.size()), reads);
  p->terminate();
}

}  // namespace
}  // namespace mirravox::testing
