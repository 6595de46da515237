// The process call: automation timing, smoothing, bypass, buses, sample sizes and
// silence flags, checked against an engine driven by hand with the expected targets.
#include <cmath>
#include <functional>
#include <limits>

#include "fixture.h"

namespace mirravox::testing {
namespace {

// Runs blocks through a started processor and, for automation and bus layouts, the same samples
// through a Mirror, whose engine gets its targets directly instead of from parameter queues. In
// runCase a Case supplies the automation points and, separately, the setTarget calls they should
// lead to at each frame. Samples and ramps are compared for exact equality, so a target applied
// one frame early or late can fail a case. The remaining tests compare renders with each other or
// check flags, result codes and values, covering damaged input, refused blocks, blocks of zero
// frames and unusual call orders.
constexpr double kRate = 48000;
constexpr std::uint32_t kRamp = 576;  // 12 ms at 48 kHz

// Input samples exactly representable as floats.
double sampleAt(int channel, int j) {
  // The integer part runs from -1000 to 1000 and the divisor is a power of two, so a float holds
  // the result without rounding. For channel 0, frame 1 this is (37 - 1000) / 1024 = -963 / 1024.
  return static_cast<double>(((j * 37 + channel * 101) % 2001) - 1000) / 1024.0;
}

// An engine set up the way activation sets up the processor's.
struct Mirror {
  std::unique_ptr<Engine> engine = std::make_unique<Engine>();
  VoiceMeter meter;
  explicit Mirror(const ParamValues& v, double rate = kRate) {
    engine->prepare(rate);
    // Length 0 puts a value in force at once, with no glide. From Voice1Enabled upwards the values
    // are switches, on from 0.5; those below are used as they are.
    for (int i = 0; i < kParamCount; ++i)
      engine->setTarget(i, i >= Voice1Enabled ? (v[i] >= 0.5 ? 1.0f : 0.0f) : static_cast<float>(v[i]), 0);
    // The mix ramp runs opposite to Bypass: 0 when bypassed, 1 when the effect is heard.
    engine->setTarget(kMixRamp, v[Bypass] >= 0.5 ? 0.0f : 1.0f, 0);
    // Per-sample factor for a 43 ms time constant: at 48 kHz that is 2064 samples, so exp(-1 /
    // 2064), about 0.9995.
    meter.decay = static_cast<float>(std::exp(-1.0 / (0.043 * rate)));
  }
};

struct Case {
  ParamValues initial = defaults;
  // Shorter than the 576-frame ramp, so a glide begun in the block is still moving at its end, and
  // its current value reveals the frame at which it started.
  int frames = 256;
  std::function<void(hostkit::ParameterChanges&)> points = [](hostkit::ParameterChanges&) {};
  // Called before the mirror's tick of frame j (and with j == frames after the last).
  std::function<void(int j, Engine&)> expected = [](int, Engine&) {};
};

// Runs one block through a started processor and the mirror; compares every sample.
void runCase(const Case& c) {
  ProcessorRef p;
  // The state is set before start so that the initial values are in force from frame 0, as in the
  // mirror, rather than gliding in.
  ASSERT_EQ(setStateTo(p.p, c.initial), kResultOk);
  start(p.p);
  Bus<double> in(2, c.frames), out(2, c.frames);
  for (int j = 0; j < c.frames; ++j)
    for (int ch = 0; ch < 2; ++ch) in.channels[ch][j] = sampleAt(ch, j);
  hostkit::ParameterChanges changes;
  c.points(changes);
  ProcessData d = blockData<double>(&in, out, c.frames, &changes);
  ASSERT_EQ(p->process(d), kResultOk);

  // The processor received its values through a saved state, so the mirror has to start from the
  // stored form of them too.
  Mirror m(asStored(c.initial));
  for (int j = 0; j < c.frames; ++j) {
    // Targets are set before the tick, so a point at frame j already affects the output of frame
    // j.
    c.expected(j, *m.engine);
    const StereoFrame y = m.engine->tick({sampleAt(0, j), sampleAt(1, j)}, true, &m.meter);
    ASSERT_EQ(out.channels[0][j], y.left) << "frame " << j;
    ASSERT_EQ(out.channels[1][j], y.right) << "frame " << j;
  }
  // Targets due at the end of the block come after the last tick. No output sample can show them;
  // only the ramp comparison below does.
  c.expected(c.frames, *m.engine);
  for (int r = 0; r < 24; ++r) {
    EXPECT_EQ(p->engine.ramps[r].target, m.engine->ramps[r].target) << "ramp " << r;
    EXPECT_EQ(p->engine.ramps[r].current, m.engine->ramps[r].current) << "ramp " << r;
  }
}

TEST(ProcessAutomation, PointTakesEffectAtItsFrame) {
  // The glide starts at frame 100 and has made 156 of its 576 steps when the block ends.
  Case c;
  c.points = [](auto& ch) { ch.add(PARAM_ID_BASE + Voice1Level, 100, 0.3); };
  c.expected = [](int j, Engine& e) {
    if (j == 100) e.setTarget(Voice1Level, 0.3f, kRamp);
  };
  runCase(c);
}

TEST(ProcessAutomation, SeveralPointsAtOneFrameApplyInOrder) {
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Voice1Pan, 10, 0.9);
    ch.add(PARAM_ID_BASE + Voice1Pan, 10, 0.6);
    ch.add(PARAM_ID_BASE + Voice1Pan, 20, 0.1);
  };
  c.expected = [](int j, Engine& e) {
    // Both calls are repeated in queue order, so the glide must end up heading for 0.6, not 0.9.
    if (j == 10) {
      e.setTarget(Voice1Pan, 0.9f, kRamp);
      e.setTarget(Voice1Pan, 0.6f, kRamp);
    }
    if (j == 20) e.setTarget(Voice1Pan, 0.1f, kRamp);
  };
  runCase(c);
}

TEST(ProcessAutomation, OffsetsOutsideTheBlock) {
  // Beyond the end: at the end of the block; before the start: at frame 0. Direct ignores both.
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Voice2Detune, 300, 0.9);
    ch.add(PARAM_ID_BASE + Voice3Delay, -5, 0.4);
    ch.add(PARAM_ID_BASE + Direct, 300, 0.2);
    ch.add(PARAM_ID_BASE + Direct, -1, 0.3);
  };
  // The late point appears only in the call with j == 256, after all ticks. Direct has no entry,
  // so neither of its points may move its ramp.
  c.expected = [](int j, Engine& e) {
    if (j == 0) e.setTarget(Voice3Delay, 0.4f, kRamp);
    if (j == 256) e.setTarget(Voice2Detune, 0.9f, kRamp);
  };
  runCase(c);
}

TEST(ProcessAutomation, SanitizedValuesFailingPointsAndForeignIds) {
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Voice1Delay, 5, std::numeric_limits<double>::quiet_NaN());  // counts as 0
    ch.add(PARAM_ID_BASE + Voice4Level, 7, 3.0);  // clamped to 1: no change
    ch.add(PARAM_ID_BASE + Voice4Level, 8, -2.0);
    // The failed fetch must not cost the later point of the same parameter, which still applies at
    // frame 12.
    ch.queue(PARAM_ID_BASE + Voice2Pan).points.push_back({9, 0.2, true});  // cannot be fetched
    ch.add(PARAM_ID_BASE + Voice2Pan, 12, 0.7);
    ch.add(PARAM_ID_BASE + 23, 3, 0.5);  // not ours
    ch.add(0, 3, 0.5);
  };
  // Three of the seven points take effect: NaN becomes 0, -2.0 is clamped to 0, and 0.7 passes
  // unchanged.
  c.expected = [](int j, Engine& e) {
    if (j == 5) e.setTarget(Voice1Delay, 0.0f, kRamp);
    if (j == 8) e.setTarget(Voice4Level, 0.0f, kRamp);
    if (j == 12) e.setTarget(Voice2Pan, 0.7f, kRamp);
  };
  runCase(c);
}

TEST(ProcessAutomation, PointsBeyondTheEndApplyInQueueOrder) {
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Voice1Detune, 900, 0.2);
    ch.add(PARAM_ID_BASE + Voice1Detune, 400, 0.8);  // out of order: still applied after the first
  };
  // Both offsets lie past 256 and fall together at the block's end. Sorting them by offset would
  // leave 0.2 as the final target; queue order leaves 0.8.
  c.expected = [](int j, Engine& e) {
    if (j == 256) {
      e.setTarget(Voice1Detune, 0.2f, kRamp);
      e.setTarget(Voice1Detune, 0.8f, kRamp);
    }
  };
  runCase(c);
}

TEST(ProcessAutomation, TogglesAndBypassUseTheirOwnRamps) {
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Voice2Enabled, 4, 0.3);
    ch.add(PARAM_ID_BASE + Bypass, 6, 0.5);
    ch.add(PARAM_ID_BASE + Bypass, 200, 0.2);
  };
  // 0.3 switches the voice off, and 0.5 already counts as bypassed. The return at frame 200
  // catches the mix ramp 194 frames into its 576, so it has to turn round in mid-glide.
  c.expected = [](int j, Engine& e) {
    if (j == 4) e.setTarget(Voice2Enabled, 0.0f, kRamp);
    if (j == 6) e.setTarget(kMixRamp, 0.0f, kRamp);
    if (j == 200) e.setTarget(kMixRamp, 1.0f, kRamp);
  };
  runCase(c);
}

TEST(ProcessAutomation, DirectIsInterpolatedBetweenItsPoints) {
  Case c;
  c.points = [](auto& ch) {
    ch.add(PARAM_ID_BASE + Direct, 0, 0.0);
    ch.add(PARAM_ID_BASE + Direct, 100, 1.0);
    ch.add(PARAM_ID_BASE + Direct, 100, 0.5);  // same offset: taken on the next frame
    ch.add(PARAM_ID_BASE + Direct, 150, std::numeric_limits<double>::infinity());  // skipped
  };
  // Holds the last value handed to the engine, beginning with the one in force before the block.
  // It is captured by reference so that it lasts from frame to frame, and a target is set only
  // when the value differs.
  double applied = 1.0;
  c.expected = [&](int j, Engine& e) {
    double v;
    if (j <= 100)
      v = j / 100.0;
    else if (j == 101)
      v = 0.5;
    else
      return;
    // Checks the test's own arithmetic: halfway from 0.0 at frame 0 to 1.0 at frame 100.
    if (j == 50) {
      EXPECT_EQ(v, 0.5);
    }
    if (v != applied) e.setTarget(Direct, static_cast<float>(v), kRamp);
    applied = v;
  };
  runCase(c);
}

TEST(ProcessAutomation, DirectStartsFromTheValueInForce) {
  Case c;
  c.initial[Direct] = 0.25;
  c.points = [](auto& ch) { ch.add(PARAM_ID_BASE + Direct, 99, 0.75); };
  double applied = 0.25;
  c.expected = [&](int j, Engine& e) {
    if (j > 99) return;
    // The line starts one frame before the block, so frame 0 has already moved to 0.255; frame 49
    // reaches 0.5 and frame 99 the point's own 0.75.
    const double v = 0.25 + static_cast<double>(j + 1) / 100.0 * 0.5;  // from (-1, 0.25) to (99, 0.75)
    if (v != applied) e.setTarget(Direct, static_cast<float>(v), kRamp);
    applied = v;
  };
  runCase(c);
}

TEST(ProcessAutomation, StateAdoptedByTheAudioThreadGlidesIn) {
  ProcessorRef p;
  start(p.p);
  Bus<double> out(2, 32);
  ProcessData d = blockData<double>(nullptr, out, 32);
  ASSERT_EQ(p->process(d), kResultOk);
  ParamValues next = defaults;
  next[Voice1Pan] = 0.75;
  // Set while the processor is running, so unlike a state set before start it must not jump: the
  // next process call picks it up and starts a full-length ramp.
  ASSERT_EQ(setStateTo(p.p, next), kResultOk);
  ASSERT_EQ(p->process(d), kResultOk);
  EXPECT_EQ(p->engine.ramps[Voice1Pan].target, 0.75f);
  EXPECT_EQ(p->engine.ramps[Voice1Pan].length, kRamp);
  // All 32 frames of the second block were ramp steps, so the glide began at that block's first
  // frame.
  EXPECT_EQ(p->engine.ramps[Voice1Pan].count, 32u);
}

TEST(ProcessBypass, CrossfadesOverTwelveMillisecondsThenPassesTheInputUntouched) {
  for (int32 size : {kSample32, kSample64}) {
    ProcessorRef p;
    start(p.p, kRate, SpeakerArr::kStereo, SpeakerArr::kStereo, size);
    const int frames = 1024;
    hostkit::ParameterChanges changes;
    changes.add(PARAM_ID_BASE + Bypass, 0, 1.0);
    // Generic because the float and double buses are different types. The cast to float loses
    // nothing, so the output can be compared exactly with the input in both sizes.
    auto check = [&](auto& in, auto& out) {
      for (int j = 0; j < frames; ++j)
        for (int ch = 0; ch < 2; ++ch) in.channels[ch][j] = static_cast<float>(sampleAt(ch, j));
      ProcessData d = blockData(&in, out, frames, &changes);
      ASSERT_EQ(p->process(d), kResultOk);
      // Ends as the start of the last unbroken run of identical frames: each mismatch resets it,
      // so a chance match during the fade does not count. It stays -1 if the final frame still
      // differs.
      int firstIdentical = -1;
      for (int j = 0; j < frames; ++j) {
        const bool same = out.channels[0][j] == in.channels[0][j] && out.channels[1][j] == in.channels[1][j];
        if (same && firstIdentical < 0) firstIdentical = j;
        if (!same) firstIdentical = -1;
      }
      EXPECT_GE(firstIdentical, 0);
      EXPECT_LE(firstIdentical, static_cast<int>(kRamp));
      // Together with the upper limit this accepts frames 569 to 576.
      EXPECT_GT(firstIdentical, static_cast<int>(kRamp) - 8);  // the effect is audible until close to the end
    };
    if (size == kSample32) {
      Bus<float> in(2, frames), out(2, frames);
      check(in, out);
    } else {
      Bus<double> in(2, frames), out(2, frames);
      check(in, out);
    }
  }
}

TEST(ProcessBuses, MonoOutputIsTheAverageOfTheEngine) {
  ProcessorRef p;
  start(p.p, kRate, SpeakerArr::kMono, SpeakerArr::kMono);
  // 41.7 ms at 48 kHz, longer than the voices' 20 ms delay, so the average covers their sound and
  // not just the dry signal.
  const int frames = 2000;
  Bus<double> in(1, frames), out(1, frames);
  for (int j = 0; j < frames; ++j) in.channels[0][j] = sampleAt(0, j);
  ProcessData d = blockData(&in, out, frames);
  ASSERT_EQ(p->process(d), kResultOk);
  Mirror m(defaults);
  for (int j = 0; j < frames; ++j) {
    // One input channel feeds both sides of the engine, and the flag that runCase passes as true
    // for two channels is false here.
    const StereoFrame y = m.engine->tick({sampleAt(0, j), sampleAt(0, j)}, false, &m.meter);
    ASSERT_EQ(out.channels[0][j], (y.left + y.right) * 0.5) << j;
  }
}

TEST(ProcessBuses, MonoInputFeedsBothSidesOfAStereoOutput) {
  ProcessorRef p;
  start(p.p, kRate, SpeakerArr::kMono, SpeakerArr::kStereo);
  const int frames = 2000;
  Bus<double> in(1, frames), out(2, frames);
  for (int j = 0; j < frames; ++j) in.channels[0][j] = sampleAt(0, j);
  ProcessData d = blockData(&in, out, frames);
  ASSERT_EQ(p->process(d), kResultOk);
  Mirror m(defaults);
  for (int j = 0; j < frames; ++j) {
    const StereoFrame y = m.engine->tick({sampleAt(0, j), sampleAt(0, j)}, false, &m.meter);
    ASSERT_EQ(out.channels[0][j], y.left) << j;
    ASSERT_EQ(out.channels[1][j], y.right) << j;
  }
}

// Both processors get equal input values, so rounding the 64-bit result once must give the 32-bit
// result bit for bit; intermediate rounding in the float path would break this.
TEST(ProcessBuses, FloatOutputIsTheDoubleOutputRounded) {
  ProcessorRef p32, p64;
  start(p32.p, kRate, SpeakerArr::kStereo, SpeakerArr::kStereo, kSample32);
  start(p64.p, kRate);
  const int frames = 3000;
  Bus<float> in32(2, frames), out32(2, frames);
  Bus<double> in64(2, frames), out64(2, frames);
  for (int j = 0; j < frames; ++j)
    for (int ch = 0; ch < 2; ++ch)
      in32.channels[ch][j] = static_cast<float>(in64.channels[ch][j] = sampleAt(ch, j));
  ProcessData d32 = blockData(&in32, out32, frames), d64 = blockData(&in64, out64, frames);
  ASSERT_EQ(p32->process(d32), kResultOk);
  ASSERT_EQ(p64->process(d64), kResultOk);
  for (int j = 0; j < frames; ++j)
    for (int ch = 0; ch < 2; ++ch)
      ASSERT_EQ(out32.channels[ch][j], static_cast<float>(out64.channels[ch][j]));
}

TEST(ProcessInput, NonFiniteSilentOrMismatchedInputActsAsZero) {
  const int frames = 1500;
  // Each render uses a fresh processor, so no delay line or ramp carries over between variants.
  // prepareInput runs after the bus is filled and can alter samples or the block description.
  auto render = [&](auto prepareInput) {
    ProcessorRef p;
    start(p.p);
    Bus<double> in(2, frames), out(2, frames);
    for (int j = 0; j < frames; ++j)
      for (int ch = 0; ch < 2; ++ch) in.channels[ch][j] = sampleAt(ch, j);
    ProcessData d = blockData(&in, out, frames);
    prepareInput(in, d);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this lambda returns the channels.
    EXPECT_EQ(p->process(d), kResultOk);
    return out.channels;
  };
  const auto nan = std::numeric_limits<double>::quiet_NaN();
  const auto withZero = render([](auto& in, auto&) { in.channels[0][40] = 0.0; });
  const auto withNaN = render([&](auto& in, auto&) { in.channels[0][40] = nan; });
  // NaN never equals itself, so this equality also shows that no NaN reached the output.
  EXPECT_EQ(withZero, withNaN);

  const auto silentLeft =
      render([](auto& in, auto&) { std::fill(in.channels[0].begin(), in.channels[0].end(), 0.0); });
  // Bit 0 marks the left channel as silent. Its buffer still holds the test signal, so the flag
  // has to win over the samples.
  const auto flagged = render([](auto& in, auto&) { in.buffers.silenceFlags = 1; });
  EXPECT_EQ(silentLeft, flagged);

  const auto none = render([](auto& in, auto&) {
    for (auto& c : in.channels) std::fill(c.begin(), c.end(), 0.0);
  });
  // A channel count that does not match the stereo arrangement silences the whole input, not just
  // the missing channel.
  const auto wrongCount = render([](auto& in, auto&) { in.buffers.numChannels = 1; });
  const auto noInputs = render([](auto&, ProcessData& d) { d.inputs = nullptr; });
  const auto nullChannel = render([](auto& in, auto&) {
    in.pointers[1] = nullptr;
    // Only the right channel lacks a buffer. The left one would still be heard, so it is cleared
    // to match the all-zero render.
    std::fill(in.channels[0].begin(), in.channels[0].end(), 0.0);
  });
  EXPECT_EQ(none, wrongCount);
  EXPECT_EQ(none, noInputs);
  EXPECT_EQ(none, nullChannel);
}

TEST(ProcessOutput, SilenceFlagsFollowTheWrittenSamples) {
  ParamValues dryOnly = defaults;
  // With the voices off, a sample stays in its own channel and the other channel remains exactly
  // zero.
  for (int i = Voice1Enabled; i <= Voice4Enabled; ++i) dryOnly[i] = 0.0;
  struct Row {
    int nonZeroFrame;  // -1: all input zero
    int channel;
    std::uint64_t flags;
  } rows[] = {{-1, 0, 3}, {17, 0, 2}, {17, 1, 1}};
  for (const Row& r : rows) {
    ProcessorRef p;
    ASSERT_EQ(setStateTo(p.p, dryOnly), kResultOk);
    start(p.p);
    // Prefilled with 5.0, so a sample the processor failed to write would be noticed.
    Bus<double> in(2, 64), out(2, 64, 5.0);
    out.buffers.silenceFlags = 0;
    if (r.nonZeroFrame >= 0) in.channels[r.channel][r.nonZeroFrame] = 0.5;
    ProcessData d = blockData(&in, out, 64);
    ASSERT_EQ(p->process(d), kResultOk);
    EXPECT_EQ(out.buffers.silenceFlags, r.flags);
    if (r.nonZeroFrame >= 0) {
      EXPECT_EQ(out.channels[r.channel][r.nonZeroFrame], 0.5);  // all voices off: the dry signal
    }
  }
}

TEST(ProcessOutput, MonoSilenceFlag) {
  for (double x : {0.0, 0.5}) {
    ProcessorRef p;
    start(p.p, kRate, SpeakerArr::kMono, SpeakerArr::kMono);
    Bus<double> in(1, 64, x), out(1, 64, 5.0);
    ProcessData d = blockData(&in, out, 64);
    ASSERT_EQ(p->process(d), kResultOk);
    // A mono output sets bit 0 alone, never the 3 of a silent stereo pair.
    EXPECT_EQ(out.buffers.silenceFlags, x == 0.0 ? 1u : 0u);
  }
}

TEST(ProcessValidation, RefusedBlocksLeaveTheOutputsUntouched) {
  struct Row {
    const char* what;
    // Spoils one thing in a block that would otherwise be accepted, after start and after the
    // block is built, so the result can be traced to that change.
    std::function<void(Processor*, ProcessData&, Bus<double>&)> change;
    tresult result;
  } rows[] = {
      {"negative frames", [](Processor*, ProcessData& d, auto&) { d.numSamples = -1; }, kInvalidArgument},
      {"sample size 2", [](Processor*, ProcessData& d, auto&) { d.symbolicSampleSize = 2; },
       kInvalidArgument},
      {"sample size -1", [](Processor*, ProcessData& d, auto&) { d.symbolicSampleSize = -1; },
       kInvalidArgument},
      {"inactive", [](Processor* p, ProcessData&, auto&) { p->setActive(false); }, kResultFalse},
      {"not processing", [](Processor* p, ProcessData&, auto&) { p->setProcessing(false); }, kResultFalse},
      {"no outputs", [](Processor*, ProcessData& d, auto&) { d.outputs = nullptr; }, kResultFalse},
      {"two output buses", [](Processor*, ProcessData& d, auto&) { d.numOutputs = 2; }, kResultFalse},
      {"mono output bus", [](Processor*, ProcessData&, auto& o) { o.buffers.numChannels = 1; }, kResultFalse},
      {"no channel array", [](Processor*, ProcessData&, auto& o) { o.buffers.channelBuffers64 = nullptr; },
       kInvalidArgument},
      {"right channel missing", [](Processor*, ProcessData&, auto& o) { o.pointers[1] = nullptr; },
       kInvalidArgument},
  };
  for (const Row& r : rows) {
    ProcessorRef p;
    start(p.p);
    Bus<double> in(2, 32, 0.25), out(2, 32, 7.0);
    ProcessData d = blockData(&in, out, 32);
    r.change(p.p, d, out);
    EXPECT_EQ(p->process(d), r.result) << r.what;
    // In the row without a right channel the left one must be untouched too, so both pointers have
    // to be checked before the first sample is written.
    EXPECT_EQ(out.channels[0], std::vector<double>(32, 7.0)) << r.what;
  }
}

TEST(ProcessParameterOnly, LastPointOfEachQueueCountsEvenWhileInactive) {
  ProcessorRef p;
  hostkit::ParameterChanges changes;
  changes.add(PARAM_ID_BASE + Voice1Delay, 0, 0.1);
  // The last point in the queue wins although its offset is far outside a block of zero frames.
  changes.add(PARAM_ID_BASE + Voice1Delay, 900, 0.3);
  changes.add(PARAM_ID_BASE + Voice2Pan, 0, std::numeric_limits<double>::infinity());
  changes.add(PARAM_ID_BASE + Direct, 5, 0.5);
  Bus<double> out(2, 1, 7.0);
  ProcessData d = blockData<double>(nullptr, out, 0, &changes);
  const std::uint64_t before = p->meterSerial.load();
  ASSERT_EQ(p->process(d), kResultOk);
  ParamValues expected = defaults;
  expected[Voice1Delay] = 0.3;
  // Infinity counts as 0 here.
  expected[Voice2Pan] = 0.0;
  expected[Direct] = 0.5;
  EXPECT_EQ(p->currentValues, expected);
  // currentValues keeps the full doubles, while the state read back is compared in its stored
  // form.
  EXPECT_EQ(stateOf(p.p), asStored(expected));
  EXPECT_EQ(p->engine.ramps[Voice1Delay].current, 1.0f);  // ramps untouched
  EXPECT_EQ(p->meterSerial.load(), before);               // no meter publication
  EXPECT_EQ(out.channels[0][0], 7.0);                     // nothing is output
  ProcessData empty = blockData<double>(nullptr, out, 0);
  EXPECT_EQ(p->process(empty), kResultOk);
}

TEST(ProcessHostOrder, OddCallOrdersAnswerAndNeverCrash) {
  ProcessorRef p;
  Bus<double> out(2, 16);
  ProcessData d = blockData<double>(nullptr, out, 16);
  EXPECT_EQ(p->process(d), kResultFalse);        // before any setup
  EXPECT_EQ(p->setProcessing(true), kResultOk);  // processing without activation
  EXPECT_EQ(p->process(d), kResultFalse);
  EXPECT_EQ(p->setActive(true), kResultOk);
  // A host that calls setProcessing before setActive loses that call, so process keeps refusing
  // until setProcessing(true) is repeated after activation.
  EXPECT_EQ(p->setActive(true), kResultOk);  // twice; also clears processing
  EXPECT_EQ(p->process(d), kResultFalse);
  EXPECT_EQ(p->setProcessing(true), kResultOk);
  EXPECT_EQ(p->process(d), kResultOk);
  // The running processor must accept a new state between two blocks without refusing the next
  // one.
  EXPECT_EQ(setStateTo(p.p, uniform(0.5)), kResultOk);  // while processing
  EXPECT_EQ(p->process(d), kResultOk);
  EXPECT_EQ(p->setActive(false), kResultOk);
  EXPECT_EQ(p->setActive(false), kResultOk);
  EXPECT_EQ(p->process(d), kResultFalse);
  EXPECT_EQ(p->terminate(), kResultOk);
  EXPECT_EQ(p->process(d), kResultFalse);
}

}  // namespace
}  // namespace mirravox::testing
