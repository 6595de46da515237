// The processor's host-facing setup, bus, state and activation calls.
#include <cmath>
#include <limits>

#include "fixture.h"
#include "module/ids.h"

namespace mirravox::testing {
namespace {

// The serial starts at 1, not 0, and a later test shows that wrapping skips 0 as well, so 0 never
// stands for a real state.
TEST(ProcessorState, FreshProcessorAnswersTheDefaults) {
  ProcessorRef p;
  hostkit::MemoryStream s;
  ASSERT_EQ(p->getState(&s), kResultOk);
  ASSERT_EQ(s.data.size(), 96u);
  EXPECT_EQ(std::memcmp(s.data.data(), "MXB3", 4), 0);
  // State blocks hold 32-bit floats, so the double defaults go through asStored first. A default
  // with no exact float form would otherwise fail this exact comparison.
  EXPECT_EQ(stateOf(p.p), asStored(defaults));
  EXPECT_EQ(p->stateSerial, 1u);
  // The first snapshot waits for the audio thread: slot 1 fresh, writer 2, reader 0.
  EXPECT_EQ(p->inbound.stateWord(), 1u + 4u);
  EXPECT_EQ(p->inbound.writerSlot(), 2u);
  EXPECT_EQ(p->inbound.readerSlot(), 0u);
  // Read with the same coding, 2 is slot 2 without the fresh bit 4: nothing has been published in
  // this direction yet.
  EXPECT_EQ(p->outbound.stateWord(), 2u);
  EXPECT_EQ(p->getState(nullptr), kInvalidArgument);
}

TEST(ProcessorState, SetStateIsReadBackAtOnceAndFailuresChangeNothing) {
  ProcessorRef p;
  const ParamValues set = asStored(uniform(0.25));
  ASSERT_EQ(setStateTo(p.p, set), kResultOk);
  EXPECT_EQ(stateOf(p.p), set);
  EXPECT_EQ(p->stateSerial, 2u);

  // The word is taken before the failing calls because publishing a snapshot would change it.
  // Comparing it afterwards shows that a rejected state never reaches the exchange with the audio
  // thread.
  const std::uint32_t word = p->inbound.stateWord();
  // The four leading bytes match, but the block ends after 6 of 96 bytes, so the failure comes
  // from the missing remainder and not from the tag.
  hostkit::MemoryStream bad(std::vector<unsigned char>{'M', 'X', 'B', '3', 0, 0});
  EXPECT_EQ(p->setState(&bad), kResultFalse);
  EXPECT_EQ(p->setState(nullptr), kResultFalse);
  EXPECT_EQ(p->stateSerial, 2u);
  EXPECT_EQ(p->inbound.stateWord(), word);
  EXPECT_EQ(stateOf(p.p), set);
}

TEST(ProcessorState, SerialSkipsZeroWhenItWraps) {
  ProcessorRef p;
  // One more state would take the unsigned serial from its maximum to 0; the processor must move
  // on to 1 instead.
  p->stateSerial = std::numeric_limits<std::uint64_t>::max();
  ASSERT_EQ(setStateTo(p.p, defaults), kResultOk);
  EXPECT_EQ(p->stateSerial, 1u);
}

TEST(ProcessorState, AutomationShowsInGetStateUntilANewerSetState) {
  ProcessorRef p;
  start(p.p);
  const ParamValues set = asStored(uniform(0.25));
  ASSERT_EQ(setStateTo(p.p, set), kResultOk);
  Bus<double> out(2, 64);
  hostkit::ParameterChanges changes;
  ProcessData d = blockData<double>(nullptr, out, 64);
  ASSERT_EQ(p->process(d), kResultOk);  // adopts the state
  // The automation comes in a second block, after the state is already adopted, so the expected
  // result is the stored 0.25 everywhere with only Voice2Level moved to 0.75. Both values are
  // exact as floats and need no rounding before the comparison.
  changes.add(PARAM_ID_BASE + Voice2Level, 10, 0.75);
  d.inputParameterChanges = &changes;
  ASSERT_EQ(p->process(d), kResultOk);
  ParamValues expected = set;
  expected[Voice2Level] = 0.75;
  EXPECT_EQ(stateOf(p.p), expected);

  // No block runs after this setState, so getState has to prefer the newer state over the values
  // left by the last process call, including the automated 0.75.
  const ParamValues newer = asStored(uniform(0.5));
  ASSERT_EQ(setStateTo(p.p, newer), kResultOk);
  EXPECT_EQ(stateOf(p.p), newer);  // before the audio thread has seen it
}

TEST(ProcessorActivation, RampsStartAtTheLatestStateWithoutGlide) {
  ProcessorRef p;
  ParamValues set = asStored(uniform(0.25));
  // These two sit on either side of the switch threshold: 0.5 counts as on and gives a ramp of 1,
  // while 0.25 counts as off and gives 0.
  set[Voice3Enabled] = 0.5;
  set[Voice1Enabled] = 0.25;
  set[Bypass] = 1.0;
  ASSERT_EQ(setStateTo(p.p, set), kResultOk);
  start(p.p, 96000);
  for (int i = 0; i < kParamCount; ++i) {
    // Bypass is checked through kMixRamp below, where a value of 1.0 must give a mix of 0.
    if (i == Bypass) continue;
    // Relies on the parameter order: apart from Bypass, everything from Voice1Enabled upward is a
    // switch, and everything before it ramps to its plain value.
    const float expected = i >= Voice1Enabled ? (set[i] >= 0.5 ? 1.0f : 0.0f) : static_cast<float>(set[i]);
    EXPECT_EQ(p->engine.ramps[i].current, expected) << i;
    EXPECT_EQ(p->engine.ramps[i].target, expected) << i;
    EXPECT_TRUE(p->engine.ramps[i].finished()) << i;
  }
  EXPECT_EQ(p->engine.ramps[kMixRamp].current, 0.0f);  // bypassed
  // 1152 frames at 96 kHz is 12 ms, so the ramp length follows the sample rate.
  EXPECT_EQ(p->rampLength, 1152u);
  EXPECT_EQ(p->engine.sampleRate, 96000.0);
  EXPECT_EQ(p->appliedSerial, p->stateSerial);
  // The values keep what was set, such as 0.25 for Voice1Enabled; only the ramps hold the
  // thresholded 0 or 1.
  EXPECT_EQ(p->currentValues, set);
  // The decay is a per-sample factor with a 43 ms time constant: 0.043 × 96000 = 4128 samples to
  // fall to 1/e. It is computed in double and narrowed last, as exact equality requires.
  EXPECT_EQ(p->meter.decay, static_cast<float>(std::exp(-1.0 / (0.043 * 96000))));
}

TEST(ProcessorActivation, ReactivationKeepsAutomatedValuesUnlessANewerStateArrived) {
  ProcessorRef p;
  start(p.p);
  Bus<double> out(2, 32);
  hostkit::ParameterChanges changes;
  changes.add(PARAM_ID_BASE + Voice3Pan, 3, 0.9);
  ProcessData d = blockData<double>(nullptr, out, 32, &changes);
  ASSERT_EQ(p->process(d), kResultOk);
  ASSERT_EQ(p->setActive(false), kResultOk);
  ASSERT_EQ(p->setActive(true), kResultOk);
  // The ramp holds a float and currentValues a double, hence 0.9f here and 0.9 below. An automated
  // value does not pass through the float rounding of a state block.
  EXPECT_EQ(p->engine.ramps[Voice3Pan].current, 0.9f);
  EXPECT_EQ(p->currentValues[Voice3Pan], 0.9);

  // The state arrives while the processor is active, but no block runs before the restart, so
  // setActive(true) has to adopt it.
  ASSERT_EQ(setStateTo(p.p, uniform(0.5)), kResultOk);
  ASSERT_EQ(p->setActive(false), kResultOk);
  ASSERT_EQ(p->setActive(true), kResultOk);
  EXPECT_EQ(p->engine.ramps[Voice3Pan].current, 0.5f);
  EXPECT_EQ(p->currentValues, uniform(0.5));
}

TEST(ProcessorBuses, Arrangements) {
  using namespace SpeakerArr;
  struct Row {
    SpeakerArrangement in, out;
    tresult result;
  } rows[] = {
      {kMono, kMono, kResultOk},        {kMono, kStereo, kResultOk},  {kStereo, kStereo, kResultOk},
      {kStereo, kMono, kResultFalse},   {k51, kStereo, kResultFalse}, {kStereo, kEmpty, kResultFalse},
      {kStereo, k30Cine, kResultFalse},
  };
  for (const Row& r : rows) {
    // Each row gets a new processor, so a rejected pair must leave both buses at the initial
    // stereo. {kStereo, kMono} would expose a half-applied change.
    ProcessorRef p;
    SpeakerArrangement in = r.in, out = r.out;
    EXPECT_EQ(p->setBusArrangements(&in, 1, &out, 1), r.result);
    SpeakerArrangement gotIn = 0, gotOut = 0;
    ASSERT_EQ(p->getBusArrangement(kInput, 0, gotIn), kResultOk);
    ASSERT_EQ(p->getBusArrangement(kOutput, 0, gotOut), kResultOk);
    EXPECT_EQ(gotIn, r.result == kResultOk ? r.in : kStereo);
    EXPECT_EQ(gotOut, r.result == kResultOk ? r.out : kStereo);
  }
  ProcessorRef p;
  SpeakerArrangement two[2] = {kStereo, kStereo}, mono = kMono, stereo = kStereo;
  EXPECT_EQ(p->setBusArrangements(two, 2, &stereo, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(&stereo, 1, two, 2), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(nullptr, 1, &stereo, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(&stereo, 1, nullptr, 1), kResultFalse);
  EXPECT_EQ(p->setBusArrangements(&stereo, 0, &stereo, 0), kResultFalse);
  // Mono in and stereo out give the two buses different channel counts, so the checks below would
  // notice if they were swapped.
  ASSERT_EQ(p->setBusArrangements(&mono, 1, &stereo, 1), kResultOk);

  BusInfo info;
  ASSERT_EQ(p->getBusInfo(kAudio, kInput, 0, info), kResultOk);
  EXPECT_EQ(info.channelCount, 1);
  EXPECT_EQ(info.name[0], 'I');
  EXPECT_EQ(info.name[5], 0);
  EXPECT_EQ(info.busType, kMain);
  EXPECT_EQ(info.flags, static_cast<uint32>(BusInfo::kDefaultActive));
  ASSERT_EQ(p->getBusInfo(kAudio, kOutput, 0, info), kResultOk);
  EXPECT_EQ(info.channelCount, 2);
  EXPECT_EQ(info.direction, kOutput);
  EXPECT_EQ(info.name[0], 'O');

  // One wrong field per row: media type, index past the only bus, a direction that is neither
  // input nor output, and a negative index.
  struct Bad {
    MediaType type;
    BusDirection dir;
    int32 index;
  } bad[] = {{kEvent, kInput, 0}, {kAudio, kInput, 1}, {kAudio, 2, 0}, {kAudio, kOutput, -1}};
  for (const Bad& b : bad) {
    EXPECT_EQ(p->getBusInfo(b.type, b.dir, b.index, info), kInvalidArgument);
    EXPECT_EQ(p->activateBus(b.type, b.dir, b.index, true), kInvalidArgument);
  }
  EXPECT_EQ(p->activateBus(kAudio, kOutput, 0, false), kResultOk);
  EXPECT_EQ(p->getBusCount(kAudio, kInput), 1);
  EXPECT_EQ(p->getBusCount(kAudio, kOutput), 1);
  EXPECT_EQ(p->getBusCount(kEvent, kInput), 0);
  SpeakerArrangement a = 0;
  EXPECT_EQ(p->getBusArrangement(kInput, 1, a), kInvalidArgument);
  EXPECT_EQ(p->getBusArrangement(2, 0, a), kInvalidArgument);
}

TEST(ProcessorSetup, SampleRatesSizesAndTail) {
  struct Row {
    double rate;
    int32 size;
    tresult result;
  } rows[] = {
      {8000, kSample32, kResultOk},
      {192000, kSample64, kResultOk},
      {7999, kSample32, kInvalidArgument},
      {192001, kSample32, kInvalidArgument},
      {std::numeric_limits<double>::quiet_NaN(), kSample32, kInvalidArgument},
      {std::numeric_limits<double>::infinity(), kSample32, kInvalidArgument},
      {48000, 2, kInvalidArgument},
      {48000, -1, kInvalidArgument},
      {48000, std::numeric_limits<int32>::min(), kInvalidArgument},
  };
  // Both rate limits are inclusive. NaN needs its own row because it compares false with
  // everything and would slip past a check for "too low or too high". A refused setup must leave
  // the rate at 48000.
  for (const Row& r : rows) {
    ProcessorRef p;
    ProcessSetup setup{kRealtime, r.size, 512, r.rate};
    EXPECT_EQ(p->setupProcessing(setup), r.result) << r.rate;
    EXPECT_EQ(p->sampleRate, r.result == kResultOk ? r.rate : 48000.0);
  }
  ProcessorRef p;
  EXPECT_EQ(p->getTailSamples(), 5618u);
  ProcessSetup setup{kRealtime, kSample32, 512, 44100};
  ASSERT_EQ(p->setupProcessing(setup), kResultOk);
  // The tail is a fixed time of about 117 ms counted in samples: 5618 × 44100 / 48000 is about
  // 5161.5.
  EXPECT_EQ(p->getTailSamples(), 5161u);
  EXPECT_EQ(p->canProcessSampleSize(kSample32), kResultOk);
  EXPECT_EQ(p->canProcessSampleSize(kSample64), kResultOk);
  EXPECT_EQ(p->canProcessSampleSize(2), kResultFalse);
  EXPECT_EQ(p->canProcessSampleSize(-1), kResultFalse);
  EXPECT_EQ(p->getLatencySamples(), 0u);
  EXPECT_EQ(p->getProcessContextRequirements(), 0u);
  RoutingInfo a{}, b{};
  EXPECT_EQ(p->getRoutingInfo(a, b), kNotImplemented);
  EXPECT_EQ(p->setIoMode(kOffline), kResultOk);
  TUID id;
  ASSERT_EQ(p->getControllerClassId(id), kResultOk);
  EXPECT_TRUE(same(id, controller));
  EXPECT_EQ(p->getControllerClassId(nullptr), kInvalidArgument);
}

TEST(ProcessorConnection, OnePeerAtATimeHeldWithAReference) {
  ProcessorRef p;
  FakePeer a, b;
  EXPECT_EQ(p->disconnect(&a), kResultFalse);  // never connected
  EXPECT_EQ(p->connect(nullptr), kResultFalse);
  ASSERT_EQ(p->connect(&a), kResultOk);
  // A peer starts with a count of 1, its own, so 2 means the processor holds exactly one
  // reference.
  EXPECT_EQ(a.count(), 2);
  EXPECT_EQ(p->connect(&b), kResultFalse);
  EXPECT_EQ(p->disconnect(&b), kResultFalse);
  EXPECT_EQ(p->disconnect(nullptr), kResultFalse);
  EXPECT_EQ(p->peer, &a);
  ASSERT_EQ(p->disconnect(&a), kResultOk);
  EXPECT_EQ(a.count(), 1);
  ASSERT_EQ(p->connect(&b), kResultOk);
  // terminate drops peer and host; a second terminate is harmless.
  hostkit::HostApplication host;
  ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  EXPECT_EQ(host.count(), 2);
  ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);  // replaces, no leak
  EXPECT_EQ(host.count(), 2);
  EXPECT_EQ(p->terminate(), kResultOk);
  EXPECT_EQ(p->terminate(), kResultOk);
  // Two terminate calls must release only once: the count goes from 2 to 1, and a second release
  // would make it 0.
  EXPECT_EQ(b.count(), 1);
  EXPECT_EQ(host.count(), 1);
  EXPECT_EQ(p->initialize(nullptr), kResultOk);
  EXPECT_EQ(p->host, nullptr);
}

TEST(ProcessorConnection, ReleasesWhatItHoldsWhenDestroyed) {
  FakePeer peer;
  hostkit::HostApplication host;
  {
    // The inner scope destroys the processor without disconnect or terminate, while peer and host
    // live on so that their counts can still be read.
    ProcessorRef p;
    ASSERT_EQ(p->connect(&peer), kResultOk);
    ASSERT_EQ(p->initialize(static_cast<IHostApplication*>(&host)), kResultOk);
  }
  EXPECT_EQ(peer.count(), 1);
  EXPECT_EQ(host.count(), 1);
}

}  // namespace
}  // namespace mirravox::testing
