// The voice engine: agreement with the step-by-step reference over randomised automation, and the
// analytic cases (pure delay, pitch shift, pan law, width, direct path, bypass, meters).
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "dsp/engine.h"
#include "dsp/literal_delay.h"
#include "dsp/packed_constants.h"
#include "dsp/reference_engine.h"
#include "params/params.h"

namespace mirravox {
namespace {

using reference::ReferenceEngine;

constexpr int kVoiceBase[4] = {Voice1Delay, Voice2Delay, Voice3Delay, Voice4Delay};
constexpr double kPanScale = 1.570796326794897;

std::uint32_t rampLength(double rate) { return static_cast<std::uint32_t>(0.012 * rate); }

float decayFor(double rate) { return static_cast<float>(std::exp(-1.0 / (0.043 * rate))); }

// What the processor hands a ramp for parameter i with normalized value v.
float rampValue(int i, double v) {
  if (i >= Voice1Enabled) return v >= 0.5 ? 1.0f : 0.0f;
  return static_cast<float>(std::clamp(v, 0.0, 1.0));
}

template <typename E>
void setAll(E& engine, const ParamValues& values, std::uint32_t length = 0) {
  for (int i = 0; i < kParamCount; ++i)
    if (i != Bypass) engine.setTarget(i, rampValue(i, values[i]), length);
  engine.setTarget(kMixRamp, values[Bypass] >= 0.5 ? 0.0f : 1.0f, length);
}

// One voice alone: voice `v` enabled with level 1, every other voice off, no dry signal,
// width 100 %, no detune.
ParamValues soloVoice(int v, double delay, double pan) {
  ParamValues values = defaults;
  for (int u = 0; u < 4; ++u) {
    values[Voice1Enabled + u] = u == v ? 1.0 : 0.0;
    values[kVoiceBase[u] + 1] = 0.5;
  }
  values[kVoiceBase[v]] = delay;
  values[kVoiceBase[v] + 2] = pan;
  values[kVoiceBase[v] + 3] = 1.0;
  values[Direct] = 0.0;
  values[StereoWidth] = 0.5;
  return values;
}

std::unique_ptr<Engine> makeEngine(double rate, const ParamValues& values) {
  auto engine = std::make_unique<Engine>();
  engine->prepare(rate);
  setAll(*engine, values);
  return engine;
}

// ---------------------------------------------------------------------------------------------
// Agreement with the reference

struct SweepCase {
  double rate;
  bool stereo;
  std::uint32_t seed;
  int frames;
};

// Random automation for two engines alike: settings drawn at random (bypass off), set without
// glides, then moves of random ramps to random values, gliding or jumping, with bypass crossfades
// and voices switched on and off.
struct RandomAutomation {
  std::mt19937 rng;
  std::uniform_real_distribution<double> unit{0.0, 1.0};
  std::uint32_t length;  // glide of a move
  // Chance that a delay moves to its longest (taps out of reach at high rates); none drawn if unset.
  std::optional<double> longDelays;

  RandomAutomation(std::uint32_t seed, double rate, std::optional<double> longest = std::nullopt)
      : rng(seed), length(rampLength(rate)), longDelays(longest) {}

  template <typename A, typename B>
  void start(A& a, B& b) {
    ParamValues values;
    for (double& v : values) v = unit(rng);
    values[Bypass] = 0.0;
    setAll(a, values);
    setAll(b, values);
  }

  template <typename A, typename B>
  void move(A& a, B& b) {
    const int i = static_cast<int>(unit(rng) * 24.0);
    const std::uint32_t len = unit(rng) < 0.2 ? 0 : length;
    float value;
    if (i == kMixRamp || i == Bypass)
      value = unit(rng) < 0.5 ? 0.0f : 1.0f;  // bypass crossfades
    else if (i >= Voice1Enabled)
      value = unit(rng) < 0.3 ? 0.0f : 1.0f;
    else if (longDelays && i % 4 == 0 && unit(rng) < *longDelays)
      value = 1.0f;
    else
      value = static_cast<float>(unit(rng) < 0.1 ? std::round(unit(rng)) : unit(rng));
    const int ramp = i == Bypass ? kMixRamp : i;
    a.setTarget(ramp, value, len);
    b.setTarget(ramp, value, len);
  }
};

class EngineMatchesReference : public ::testing::TestWithParam<SweepCase> {};

TEST_P(EngineMatchesReference, UnderRandomAutomation) {
  const SweepCase c = GetParam();
  RandomAutomation automation(c.seed, c.rate);
  auto& unit = automation.unit;
  auto& rng = automation.rng;
  auto fast = std::make_unique<Engine>();
  auto ref = std::make_unique<ReferenceEngine>();
  fast->prepare(c.rate);
  ref->prepare(c.rate);
  automation.start(*fast, *ref);

  VoiceMeter fastMeter, refMeter;
  fastMeter.decay = refMeter.decay = decayFor(c.rate);
  double phase = 0.0;
  int nextChange = 0;
  for (int n = 0; n < c.frames; ++n) {
    if (n == nextChange) {
      nextChange = n + 1 + static_cast<int>(unit(rng) * unit(rng) * 1500.0);
      const int moves = 1 + static_cast<int>(unit(rng) * 5.0);
      for (int k = 0; k < moves; ++k) automation.move(*fast, *ref);
    }
    phase += 2.0 * 3.141592653589793 * 330.0 / c.rate;
    const double left = 0.6 * std::sin(phase) + 0.3 * (unit(rng) - 0.5);
    const double right = c.stereo ? 0.5 * std::cos(1.3 * phase) + 0.2 * (unit(rng) - 0.5) : left;
    const StereoFrame a = fast->tick({left, right}, c.stereo, &fastMeter);
    const StereoFrame b = ref->tick({left, right}, c.stereo, &refMeter);
    ASSERT_NEAR(a.left, b.left, 1e-12) << "frame " << n;
    ASSERT_NEAR(a.right, b.right, 1e-12) << "frame " << n;
    for (int v = 0; v < 4; ++v)
      ASSERT_NEAR(fastMeter.level[v], refMeter.level[v], 1e-6 * refMeter.level[v])
          << "frame " << n << " voice " << v;
  }
  // While a detune glides, the four-lane path takes its pitch ratio from a polynomial one unit in
  // the last place from the C library's at most: the phases may differ by a few units.
  for (int v = 0; v < 4; ++v) {
    const double apart = std::abs(fast->detunePhase[v] - ref->detunePhase[v]);
    EXPECT_LE(std::min(apart, 1.0 - apart), 1e-12) << "voice " << v;
  }
  for (int k = 0; k < 8; ++k) {
    EXPECT_NEAR(fast->lines[k].delay, ref->lines[k].delay, 1e-7) << "line " << k;
    EXPECT_EQ(fast->lines[k].writeIndex, ref->lines[k].writeIndex) << "line " << k;
    EXPECT_EQ(fast->lines[k].filled, ref->lines[k].filled) << "line " << k;
  }
  for (int i = 0; i < 24; ++i) EXPECT_EQ(fast->ramps[i].current, ref->ramps[i].current) << "ramp " << i;
}

TEST(EnginePath, ActivationChoosesTheWidestPathAllowed) {
  const Engine::Path limit = Engine::pathLimit();
  auto engine = std::make_unique<Engine>();
  Engine::limitPath(Engine::Path::Sse2);
  engine->prepare(48000.0);
  EXPECT_EQ(engine->path(), Engine::Path::Sse2);
  Engine::limitPath(Engine::Path::Avx2);
  EXPECT_EQ(engine->path(), Engine::Path::Sse2) << "the path changes only at activation";
  engine->prepare(48000.0);
  EXPECT_EQ(engine->path(), Engine::avx2Supported() ? Engine::Path::Avx2 : Engine::Path::Sse2);
  Engine::limitPath(limit);
}

INSTANTIATE_TEST_SUITE_P(
    Rates, EngineMatchesReference,
    ::testing::Values(SweepCase{8000.0, false, 1, 40000}, SweepCase{44100.0, true, 2, 60000},
                      SweepCase{44100.0, false, 3, 60000}, SweepCase{48000.0, true, 4, 60000},
                      SweepCase{48000.0, false, 5, 60000}, SweepCase{96000.0, true, 6, 80000},
                      SweepCase{192000.0, true, 7, 120000}, SweepCase{192000.0, false, 8, 60000}));

// ---------------------------------------------------------------------------------------------
// Blocks against frames: Engine::process on runs of frames leaves exactly what tick leaves, frame by
// frame, with parameter changes between the runs and Direct retargeted inside them.

struct BlockCase {
  const char* name;
  double rate;
  bool stereo;
  std::uint32_t seed;
  double longDelays;  // probability of a delay set to its longest (taps out of reach at high rates)
};

class EngineBlocks : public ::testing::TestWithParam<BlockCase> {};

void expectSameState(const Engine& a, const Engine& b, int frame) {
  for (int v = 0; v < 4; ++v)
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.detunePhase[v]), std::bit_cast<std::uint64_t>(b.detunePhase[v]))
        << "frame " << frame << " voice " << v;
  for (int k = 0; k < 8; ++k) {
    ASSERT_EQ(std::bit_cast<std::uint64_t>(a.lines[k].delay), std::bit_cast<std::uint64_t>(b.lines[k].delay))
        << "frame " << frame << " line " << k;
    ASSERT_EQ(a.lines[k].glideTarget, b.lines[k].glideTarget) << "frame " << frame << " line " << k;
    ASSERT_EQ(a.lines[k].writeIndex, b.lines[k].writeIndex) << "frame " << frame << " line " << k;
    ASSERT_EQ(a.lines[k].filled, b.lines[k].filled) << "frame " << frame << " line " << k;
  }
  for (int i = 0; i < 24; ++i) {
    const auto& x = a.ramps[i];
    const auto& y = b.ramps[i];
    ASSERT_EQ(std::bit_cast<std::uint32_t>(x.current), std::bit_cast<std::uint32_t>(y.current))
        << "frame " << frame << " ramp " << i;
    ASSERT_TRUE(x.target == y.target && x.start == y.start && x.step == y.step && x.length == y.length &&
                x.count == y.count)
        << "frame " << frame << " ramp " << i;
  }
}

TEST_P(EngineBlocks, RenderExactlyAsFrameByFrame) {
  const BlockCase c = GetParam();
  RandomAutomation automation(c.seed, c.rate, c.longDelays);
  auto& unit = automation.unit;
  auto& rng = automation.rng;
  const std::uint32_t length = automation.length;
  auto blocks = std::make_unique<Engine>();
  auto frames = std::make_unique<Engine>();
  blocks->prepare(c.rate);
  frames->prepare(c.rate);
  automation.start(*blocks, *frames);

  VoiceMeter blockMeter, frameMeter;
  blockMeter.decay = frameMeter.decay = decayFor(c.rate);
  double phase = 0.0;
  std::vector<double> left(200), right(200), outLeft(200), outRight(200);
  std::vector<float> direct(200);
  int n = 0;
  while (n < 40000) {
    // Parameter changes between runs, sometimes none, sometimes many.
    const int moves = unit(rng) < 0.3 ? 0 : static_cast<int>(unit(rng) * 8.0);
    for (int k = 0; k < moves; ++k) automation.move(*blocks, *frames);
    // Runs of 0 to 199 frames: shorter and longer than the four-lane path's chunks.
    const int count =
        unit(rng) < 0.1 ? static_cast<int>(unit(rng) * 4.0) : static_cast<int>(unit(rng) * 200.0);
    const bool retarget = unit(rng) < 0.3;
    for (int k = 0; k < count; ++k) {
      phase += 2.0 * 3.141592653589793 * 330.0 / c.rate;
      left[k] = 0.6 * std::sin(phase) + 0.3 * (unit(rng) - 0.5);
      right[k] = c.stereo ? 0.5 * std::cos(1.3 * phase) + 0.2 * (unit(rng) - 0.5) : left[k];
      direct[k] = unit(rng) < 0.5 ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(unit(rng));
    }
    Engine::Block block;
    block.left = left.data();
    block.right = c.stereo ? right.data() : left.data();
    block.outLeft = outLeft.data();
    block.outRight = outRight.data();
    block.frames = count;
    block.stereoInput = c.stereo;
    block.directTarget = retarget ? direct.data() : nullptr;
    block.directLength = length;
    blocks->process(block, &blockMeter);
    for (int k = 0; k < count; ++k) {
      if (retarget) frames->setTarget(Direct, direct[k], length);
      const StereoFrame y = frames->tick({left[k], block.right[k]}, c.stereo, &frameMeter);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(outLeft[k]), std::bit_cast<std::uint64_t>(y.left))
          << "frame " << n + k;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(outRight[k]), std::bit_cast<std::uint64_t>(y.right))
          << "frame " << n + k;
    }
    n += count;
    for (int v = 0; v < 4; ++v)
      ASSERT_EQ(std::bit_cast<std::uint32_t>(blockMeter.level[v]),
                std::bit_cast<std::uint32_t>(frameMeter.level[v]))
          << "frame " << n << " voice " << v;
    expectSameState(*blocks, *frames, n);
  }
  for (int k = 0; k < 8; ++k)
    EXPECT_TRUE(std::equal(blocks->lines[k].buffer.begin(), blocks->lines[k].buffer.end(),
                           frames->lines[k].buffer.begin()))
        << "line " << k;
}

INSTANTIATE_TEST_SUITE_P(RatesAndLayouts, EngineBlocks,
                         ::testing::Values(BlockCase{"stereo48k", 48000.0, true, 21, 0.0},
                                           BlockCase{"mono44k", 44100.0, false, 22, 0.0},
                                           BlockCase{"stereo8k", 8000.0, true, 23, 0.0},
                                           BlockCase{"stereo192k", 192000.0, true, 24, 0.2},
                                           BlockCase{"outOfReach250k", 250000.0, false, 25, 0.6}),
                         [](const auto& info) { return std::string(info.param.name); });

// Hours of playback condensed: steady detunes for a long time, where a sweep rate that differed
// in the last bit would let the phases drift apart.
TEST(EngineMatchesReferenceLong, SteadySettings) {
  auto fast = makeEngine(48000.0, defaults);
  auto ref = std::make_unique<ReferenceEngine>();
  ref->prepare(48000.0);
  setAll(*ref, defaults);
  std::mt19937 rng(99);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (int n = 0; n < 1200000; ++n) {
    const double left = unit(rng), right = unit(rng);
    const StereoFrame a = fast->tick({left, right}, true, nullptr);
    const StereoFrame b = ref->tick({left, right}, true, nullptr);
    ASSERT_NEAR(a.left, b.left, 1e-12) << "frame " << n;
    ASSERT_NEAR(a.right, b.right, 1e-12) << "frame " << n;
  }
  for (int v = 0; v < 4; ++v) EXPECT_EQ(fast->detunePhase[v], ref->detunePhase[v]);
}

// A sample rate so high that the longest taps fall out of the lines: those lines keep their last
// delay, in both engines alike.
TEST(EngineMatchesReferenceLong, TapsOutOfReach) {
  ParamValues values = defaults;
  values[Voice1Delay] = values[Voice3Delay] = 1.0;  // 100 ms
  values[Voice1Detune] = 1.0;
  auto fast = makeEngine(250000.0, values);
  auto ref = std::make_unique<ReferenceEngine>();
  ref->prepare(250000.0);
  setAll(*ref, values);
  std::mt19937 rng(5);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  int stuck = 0;
  for (int n = 0; n < 200000; ++n) {
    const double x = unit(rng);
    const double before = fast->lines[0].delay;
    const StereoFrame a = fast->tick({x, x}, false, nullptr);
    const StereoFrame b = ref->tick({x, x}, false, nullptr);
    ASSERT_NEAR(a.left, b.left, 1e-12) << "frame " << n;
    ASSERT_NEAR(a.right, b.right, 1e-12) << "frame " << n;
    ASSERT_LE(fast->lines[0].delay, 24576.0);
    if (n > 0 && fast->lines[0].delay == before) ++stuck;
  }
  EXPECT_GT(stuck, 1000);  // the sweep went out of reach for a while
  for (int k = 0; k < 8; ++k) EXPECT_EQ(fast->lines[k].delay, ref->lines[k].delay) << "line " << k;
}

// ---------------------------------------------------------------------------------------------
// Analytic cases

// The polynomials that stand in for cos and sin, against the C library over their whole ranges.
TEST(Engine, PolynomialTablesAreAccurate) {
  auto horner = [](const packed::Lanes(&c)[9], double z) {
    double r = c[0].v[0];
    for (int i = 1; i < 9; ++i) {
      EXPECT_TRUE(c[i].v[0] == c[i].v[1] && c[i].v[0] == c[i].v[2] && c[i].v[0] == c[i].v[3]);
      r = r * z + c[i].v[0];
    }
    return r;
  };
  double cosPiError = 0.0, panCosError = 0.0, panSinError = 0.0;
  for (int i = 0; i <= 100000; ++i) {
    const double u = -0.5 + i / 100000.0;
    cosPiError =
        std::max(cosPiError, std::abs(horner(packed::cosPi, u * u) - std::cos(3.141592653589793 * u)));
    const double p = i / 100000.0;
    panCosError = std::max(panCosError, std::abs(horner(packed::panCos, p * p) - std::cos(kPanScale * p)));
    panSinError =
        std::max(panSinError, std::abs(horner(packed::panSin, p * p) * p - std::sin(kPanScale * p)));
  }
  EXPECT_LT(cosPiError, 1e-15);
  EXPECT_LT(panCosError, 1e-15);
  EXPECT_LT(panSinError, 1e-15);
  EXPECT_EQ(horner(packed::cosPi, 0.0), 1.0);
  EXPECT_EQ(horner(packed::panCos, 0.0), 1.0);
}

// The pitch ratio while a detune glides: 2^(cents / 1200) from the Taylor table, against the exact
// value (long double) over every detune value a ramp can hold (float steps across the whole range,
// and the ends). The table itself is evaluated in long double here: the engine's double Horner steps
// add less than 0.1 units in the last place to what is measured.
TEST(Engine, GlidingPitchRatioTableIsAccurate) {
  auto ratio = [](long double x) {
    const auto& c = packed::exp2Taylor;
    long double r = c[0].v[0];
    for (int i = 1; i < 10; ++i) {
      EXPECT_TRUE(c[i].v[0] == c[i].v[1] && c[i].v[0] == c[i].v[2] && c[i].v[0] == c[i].v[3]);
      r = r * x + c[i].v[0];
    }
    return r;
  };
  double worst = 0.0;  // units in the last place of the double result
  for (float c = 0.0f; c <= 1.0f; c = std::nextafter(c + 1e-5f, 2.0f)) {
    const double x = (200.0 * static_cast<double>(c) - 100.0) / 1200.0;
    const long double exact = std::exp2(static_cast<long double>(x));
    const double unit = std::nextafter(static_cast<double>(exact), 2.0) - static_cast<double>(exact);
    worst = std::max(worst, static_cast<double>(std::abs(ratio(x) - exact) / unit));
  }
  EXPECT_LT(worst, 0.05);
  EXPECT_EQ(static_cast<double>(ratio(0.0L)), 1.0);
}

TEST(Engine, ZeroDetuneIsAPureDelay) {
  struct Case {
    double rate;
    double delay;  // normalized
    double samples;
  };
  const Case cases[] = {{48000.0, 0.0, 240.0},
                        {48000.0, 1.0, 4800.0},
                        {96000.0, 0.0, 480.0},
                        {44100.0, 1.0, 4410.0},
                        {8000.0, 0.0, 40.0}};
  std::mt19937 rng(1);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (const Case& c : cases) {
    // Voice 1 starts at sweep phase 0, where the Hann weights are exactly 0 and 1.
    auto engine = makeEngine(c.rate, soloVoice(0, c.delay, 0.0));
    const auto d = static_cast<std::size_t>(c.samples);
    std::vector<double> input(d + 3000);
    for (double& x : input) x = noise(rng);
    for (std::size_t n = 0; n < input.size(); ++n) {
      const StereoFrame out = engine->tick({input[n], input[n]}, false, nullptr);
      ASSERT_EQ(out.left, n >= d ? input[n - d] : 0.0) << c.rate << " Hz, frame " << n;
      ASSERT_EQ(out.right, 0.0);
    }
    EXPECT_EQ(engine->lines[0].delay, c.samples);
    EXPECT_EQ(engine->detunePhase[0], 0.0);  // the sweep does not move
  }
}

TEST(Engine, TapReadsFollowTheFormulaBitForBit) {
  // Voice 1 alone at sweep phase 0 passes its second tap through untouched, so the output shows
  // the engine's own read of the line bit for bit. Inputs include neighbours whose difference
  // overflows, where only the clamp (fractional delays) and the exact-integer rule keep the
  // result on the neighbours.
  struct Case {
    double rate;
    float delay;
    bool integral;  // whole number of samples
  };
  const Case cases[] = {{44100.0, 0.0f, false},  {48000.0, 0.1f, false}, {96000.0, 0.77f, false},
                        {22050.0, 0.31f, false}, {48000.0, 0.0f, true},  {8000.0, 1.0f, true}};
  std::mt19937 rng(12);
  std::uniform_real_distribution<double> unit(-1.0, 1.0);
  for (const Case& c : cases) {
    auto engine = makeEngine(c.rate, soloVoice(0, c.delay, 0.0));
    auto literal = std::make_unique<Engine::Line>();
    for (int n = 0; n < 30000; ++n) {
      double x = unit(rng);
      if (n % 1000 < 4)
        x = (n % 2 == 0 ? 1.5e308 : -1.5e308);
      else if (n % 7 == 0)
        x *= 1e300;
      const StereoFrame out = engine->tick({x, x}, false, nullptr);
      literal->setDelay(engine->lines[1].delay);
      const double expected = reference::literalRead(*literal);
      literal->write(x);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(out.left), std::bit_cast<std::uint64_t>(expected))
          << c.rate << " Hz, frame " << n;
    }
    EXPECT_EQ(std::floor(engine->lines[1].delay) == engine->lines[1].delay, c.integral) << c.rate;
  }
}

TEST(Engine, ZeroDetuneAtAnySweepPhaseIsAPureDelay) {
  // Voice 3 sits at phase 0.47: two taps at the same delay, weights summing to 1 up to rounding.
  auto engine = makeEngine(48000.0, soloVoice(2, 0.0, 0.0));
  std::mt19937 rng(2);
  std::normal_distribution<double> noise(0.0, 0.5);
  std::vector<double> input(5000);
  for (double& x : input) x = noise(rng);
  for (std::size_t n = 0; n < input.size(); ++n) {
    const StereoFrame out = engine->tick({input[n], input[n]}, false, nullptr);
    ASSERT_NEAR(out.left, n >= 240 ? input[n - 240] : 0.0, 1e-15);
  }
}

// Frequency of a sine from its interpolated rising zero crossings.
double measuredFrequency(const std::vector<double>& y, double rate) {
  double first = -1.0, last = -1.0;
  int crossings = 0;
  for (std::size_t n = 1; n < y.size(); ++n) {
    if (y[n - 1] < 0.0 && y[n] >= 0.0) {
      const double t = static_cast<double>(n - 1) + y[n - 1] / (y[n - 1] - y[n]);
      if (first < 0.0) first = t;
      last = t;
      ++crossings;
    }
  }
  return (crossings - 1) * rate / (last - first);
}

TEST(Engine, DetuneShiftsThePitch) {
  struct Case {
    double detune;  // normalized
    double cents;
  };
  // 500 Hz: the two taps (768 samples apart at 48 kHz and a 20 ms delay) stay in phase, so the
  // crossfade between them adds no zero crossings.
  const Case cases[] = {{1.0, 100.0}, {0.0, -100.0}, {0.5, 0.0}, {0.75, 50.0}, {0.54, 8.0}};
  constexpr double kRate = 48000.0, kTone = 500.0;
  for (const Case& c : cases) {
    ParamValues values = soloVoice(0, 15.0 / 95.0, 0.0);
    values[Voice1Detune] = c.detune;
    auto engine = makeEngine(kRate, values);
    std::vector<double> out;
    for (int n = 0; n < 5 * 48000; ++n) {
      const double x = std::sin(2.0 * 3.141592653589793 * kTone * n / kRate);
      const StereoFrame y = engine->tick({x, x}, false, nullptr);
      if (n >= 12000) out.push_back(y.left);
    }
    const double expected = kTone * std::exp2(c.cents / 1200.0);
    EXPECT_NEAR(measuredFrequency(out, kRate) / expected, 1.0, 1e-6) << c.cents << " cents";
  }
}

TEST(Engine, TapDelaysSweepWithinTheDepth) {
  struct Case {
    double delay, detune, rate;
    double low, high;  // samples
  };
  const Case cases[] = {
      {0.0, 0.0, 48000.0, 24.0, 456.0},        // 5 ms, -100 cents: depth 9 ms
      {1.0, 1.0, 48000.0, 4032.0, 5568.0},     // 100 ms, +100 cents: depth capped at 32 ms
      {1.0, 1.0, 192000.0, 16128.0, 22272.0},  // the longest sweep at the highest rate
      {0.0, 0.0, 8000.0, 4.0, 76.0},
  };
  for (const Case& c : cases) {
    ParamValues values = soloVoice(0, c.delay, 0.5);
    values[Voice1Detune] = c.detune;
    auto engine = makeEngine(c.rate, values);
    double low = 1e9, high = -1e9;
    for (int n = 0; n < 200000; ++n) {
      engine->tick({0.0, 0.0}, false, nullptr);
      for (int k = 0; k < 2; ++k) {
        low = std::min(low, engine->lines[k].delay);
        high = std::max(high, engine->lines[k].delay);
      }
    }
    EXPECT_GE(low, c.low * (1.0 - 1e-9)) << c.rate << " " << c.delay;
    EXPECT_LE(high, c.high * (1.0 + 1e-9)) << c.rate << " " << c.delay;
    EXPECT_LT(low, c.low + 1.0);
    EXPECT_GT(high, c.high - 1.0);
  }
}

TEST(Engine, HalfACentSweepsHalfTheDepth) {
  // At 8 kHz a whole sweep cycle of +0.5 cent takes 55 s of audio.
  ParamValues values = soloVoice(0, 15.0 / 95.0, 0.5);
  values[Voice1Detune] = 0.5025;  // +0.5 cent
  auto engine = makeEngine(8000.0, values);
  double low = 1e9, high = -1e9;
  for (int n = 0; n < 500000; ++n) {
    engine->tick({0.0, 0.0}, false, nullptr);
    low = std::min(low, engine->lines[0].delay);
    high = std::max(high, engine->lines[0].delay);
  }
  // 20 ms centre (160 samples), swept by +-8 ms: half of the 32 ms depth, centred.
  EXPECT_NEAR(low, 160.0 - 64.0, 0.01);
  EXPECT_NEAR(high, 160.0 + 64.0, 0.01);
}

TEST(Engine, ConstantPowerPan) {
  for (const double pan : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    auto engine = makeEngine(48000.0, soloVoice(0, 0.0, pan));
    StereoFrame out{};
    for (int n = 0; n < 300; ++n) out = engine->tick({1.0, 1.0}, false, nullptr);
    const double theta = static_cast<double>(static_cast<float>(pan)) * kPanScale;
    EXPECT_NEAR(out.left, std::cos(theta), 1e-15) << pan;
    EXPECT_NEAR(out.right, std::sin(theta), 1e-15) << pan;
    if (pan == 0.0) {
      EXPECT_EQ(out.left, 1.0);
      EXPECT_EQ(out.right, 0.0);
    }
    if (pan == 0.5) {
      EXPECT_NEAR(out.left, 0.70710678118654752, 1e-15);
      EXPECT_NEAR(out.right, 0.70710678118654752, 1e-15);
    }
    if (pan == 1.0) {
      EXPECT_LT(out.left, 0.0);  // the pan constant lies just above pi / 2
    }
  }
}

TEST(Engine, StereoWidthAndDirect) {
  struct Case {
    double width, direct;
    double left, right;
  };
  // Wet pair (1, 0): voice 1 hard left on a constant 1; the dry input is (1, -0.5).
  const Case cases[] = {
      {0.0, 0.0, 0.5, 0.5},  {0.5, 0.0, 1.0, 0.0},  {1.0, 0.0, 1.5, -0.5},
      {0.0, 0.5, 1.0, 0.25}, {1.0, 1.0, 2.5, -1.0},
  };
  for (const Case& c : cases) {
    ParamValues values = soloVoice(0, 0.0, 0.0);
    values[StereoWidth] = c.width;
    values[Direct] = c.direct;
    auto engine = makeEngine(48000.0, values);
    StereoFrame out{};
    for (int n = 0; n < 300; ++n) out = engine->tick({1.0, -0.5}, true, nullptr);
    EXPECT_EQ(out.left, c.left) << c.width << " " << c.direct;
    EXPECT_EQ(out.right, c.right) << c.width << " " << c.direct;
  }
}

TEST(Engine, DirectOnlyReturnsTheInput) {
  ParamValues values = defaults;
  values[Direct] = 1.0;
  for (int v = 0; v < 4; ++v) values[Voice1Enabled + v] = 0.0;
  for (const bool stereo : {false, true}) {
    auto engine = makeEngine(44100.0, values);
    std::mt19937 rng(4);
    std::normal_distribution<double> noise(0.0, 1.0);
    for (int n = 0; n < 20000; ++n) {
      const double left = noise(rng);
      const double right = stereo ? noise(rng) : left;
      const StereoFrame out = engine->tick({left, right}, stereo, nullptr);
      ASSERT_EQ(out.left, left);
      ASSERT_EQ(out.right, right);
    }
  }
}

TEST(Engine, BypassedReturnsTheInputAndMetersDecay) {
  auto engine = makeEngine(48000.0, defaults);
  VoiceMeter meter;
  meter.decay = decayFor(48000.0);
  std::mt19937 rng(6);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (int n = 0; n < 10000; ++n) engine->tick({noise(rng), noise(rng)}, true, &meter);
  for (int v = 0; v < 4; ++v) ASSERT_GT(meter.level[v], 0.01f);

  engine->setTarget(kMixRamp, 0.0f, 0);
  bool reachedZero = false;
  for (int n = 0; n < 48000; ++n) {
    const VoiceMeter before = meter;
    const double left = noise(rng), right = noise(rng);
    const StereoFrame out = engine->tick({left, right}, true, &meter);
    ASSERT_EQ(std::bit_cast<std::uint64_t>(out.left), std::bit_cast<std::uint64_t>(left));
    ASSERT_EQ(std::bit_cast<std::uint64_t>(out.right), std::bit_cast<std::uint64_t>(right));
    for (int v = 0; v < 4; ++v) {
      const float held = before.level[v] * before.decay;
      ASSERT_EQ(meter.level[v], held < 0.00001f ? 0.0f : held);
    }
    reachedZero = reachedZero || meter.level[0] == 0.0f;
  }
  EXPECT_TRUE(reachedZero);
}

TEST(Engine, BypassCrossfadeEndsOnTheInput) {
  auto engine = makeEngine(48000.0, defaults);
  std::mt19937 rng(8);
  std::normal_distribution<double> noise(0.0, 0.5);
  for (int n = 0; n < 5000; ++n) engine->tick({noise(rng), noise(rng)}, true, nullptr);
  engine->setTarget(kMixRamp, 0.0f, 576);
  for (int n = 0; n < 576 + 100; ++n) {
    const double left = noise(rng), right = noise(rng);
    const StereoFrame out = engine->tick({left, right}, true, nullptr);
    if (n >= 575) {  // the last glide step reaches 0
      ASSERT_EQ(out.left, left) << n;
      ASSERT_EQ(out.right, right) << n;
    }
  }
}

TEST(Engine, BypassCrossfadeRules) {
  // Wet pair (1, 0) as above, Direct 0.25: processed p = (1.25, -0.125) for the dry input (1, -0.5),
  // p = (1.0, 0.125) for (0, 0.5) and p = (0.75, -0.25) for (-1, -1).
  struct Case {
    float mix;
    double dryL, dryR;
  };
  const Case cases[] = {{0.3f, 1.0, -0.5},  {0.3f, 0.0, 0.5},         {0.3f, -1.0, -1.0},  {1.0f, 1.0, -0.5},
                        {1.0f, -1.0, -1.0}, {0.99999994f, 1.0, -0.5}, {1e-7f, -1.0, -1.0}, {0.5f, 0.0, 0.5}};
  auto crossfade = [](double d, double p, float m) {
    const double md = m;
    if ((d <= 0.0 && p >= 0.0) || (d >= 0.0 && p <= 0.0)) return p * md + (1.0 - md) * d;
    if (m == 1.0f) return p;
    const double q = (p - d) * md + d;
    return p > d ? std::min(q, p) : std::max(q, p);
  };
  for (const Case& c : cases) {
    ParamValues values = soloVoice(0, 0.0, 0.0);
    values[Direct] = 0.25;
    auto engine = makeEngine(48000.0, values);
    engine->setTarget(kMixRamp, c.mix, 0);
    for (int n = 0; n < 240; ++n) engine->tick({1.0, 1.0}, true, nullptr);  // the voice reads 1 from now on
    const StereoFrame out = engine->tick({c.dryL, c.dryR}, true, nullptr);
    const double pL = 1.0 + 0.25 * c.dryL, pR = 0.25 * c.dryR;
    EXPECT_EQ(out.left, crossfade(c.dryL, pL, c.mix)) << c.mix << " " << c.dryL;
    EXPECT_EQ(out.right, crossfade(c.dryR, pR, c.mix)) << c.mix << " " << c.dryR;
  }
}

TEST(Engine, MeterFloorSetsExactZero) {
  struct Case {
    float level, decay;
  };
  const Case cases[] = {{1.2e-5f, 0.9f}, {1.0e-5f, 0.999f}, {0.5f, 0.5f}, {2.0e-5f, 0.5f}};
  ParamValues values = defaults;
  for (int v = 0; v < 4; ++v) values[Voice1Enabled + v] = 0.0;  // nothing reaches the meters
  for (const Case& c : cases) {
    auto engine = makeEngine(48000.0, values);
    VoiceMeter meter;
    meter.decay = c.decay;
    for (float& level : meter.level) level = c.level;
    float expected = c.level;
    for (int n = 0; n < 100; ++n) {
      engine->tick({0.3, 0.3}, false, &meter);
      const float held = expected * c.decay;
      expected = held < 0.00001f ? 0.0f : held;
      ASSERT_EQ(meter.level[0], expected) << c.level << " " << c.decay << " frame " << n;
      ASSERT_EQ(meter.level[3], expected);
    }
    EXPECT_EQ(expected, 0.0f);
  }
}

TEST(Engine, MeterHoldsTheLargestRecentContribution) {
  // One voice, level 0.5, hard left, zero detune at phase 0: its contribution is 0.5 x input.
  ParamValues values = soloVoice(0, 0.0, 0.0);
  values[Voice1Level] = 0.5;
  auto engine = makeEngine(48000.0, values);
  VoiceMeter meter;
  meter.decay = decayFor(48000.0);
  for (int n = 0; n < 240; ++n) engine->tick({n == 0 ? 3.0 : 0.0, 0.0}, false, &meter);
  EXPECT_EQ(meter.level[0], 0.0f);
  engine->tick({0.0, 0.0}, false, &meter);  // the impulse leaves the delay now
  EXPECT_EQ(meter.level[0], 1.5f);
  engine->tick({0.0, 0.0}, false, &meter);
  EXPECT_EQ(meter.level[0], 1.5f * meter.decay);
  EXPECT_EQ(meter.level[1], 0.0f);

  // Contributions are limited to 4.
  for (int n = 0; n < 240; ++n) engine->tick({n == 0 ? 100.0 : 0.0, 0.0}, false, &meter);
  engine->tick({0.0, 0.0}, false, &meter);
  EXPECT_EQ(meter.level[0], 4.0f);
}

TEST(Engine, MonoInputFeedsEveryVoiceTheLeftSample) {
  for (const bool stereo : {false, true}) {
    auto engine = makeEngine(48000.0, defaults);
    for (int n = 0; n < 100; ++n) engine->tick({n + 1.0, -(n + 1.0)}, stereo, nullptr);
    for (int n = 0; n < 100; ++n) {
      const double left = n + 1.0, right = stereo ? -(n + 1.0) : left;
      for (int v = 0; v < 4; ++v) {
        const double expected = (v % 2 == 1) ? right : left;
        ASSERT_EQ(engine->lines[2 * v].buffer[n], expected) << stereo << " voice " << v;
        ASSERT_EQ(engine->lines[2 * v + 1].buffer[n], expected) << stereo << " voice " << v;
      }
    }
  }
}

TEST(Engine, PrepareRestartsLinesAndPhasesButKeepsRamps) {
  auto engine = makeEngine(48000.0, defaults);
  engine->setTarget(Voice2Pan, 0.1f, 576);
  for (int n = 0; n < 30000; ++n) engine->tick({0.5, 0.5}, false, nullptr);  // every slot written
  engine->setTarget(Voice3Level, 0.2f, 576);
  for (int n = 0; n < 10; ++n) engine->tick({0.5, 0.5}, false, nullptr);
  const auto ramps = engine->ramps;
  engine->prepare(96000.0);
  EXPECT_EQ(engine->sampleRate, 96000.0);
  EXPECT_EQ(engine->detunePhase, (std::array<double, 4>{0.0, 0.23, 0.47, 0.71}));
  for (const auto& line : engine->lines) {
    EXPECT_EQ(line.writeIndex, 0u);
    EXPECT_EQ(line.filled, 0u);
  }
  for (int i = 0; i < 24; ++i) {
    EXPECT_EQ(engine->ramps[i].current, ramps[i].current);
    EXPECT_EQ(engine->ramps[i].count, ramps[i].count);
  }
  // Nothing from before the activation comes out (every tap reaches at least 384 samples back).
  for (int n = 0; n < 400; ++n) {
    const StereoFrame out = engine->tick({0.0, 0.0}, false, nullptr);
    ASSERT_EQ(out.left, 0.0);
    ASSERT_EQ(out.right, 0.0);
  }
}

TEST(Engine, IgnoresRampIndicesOutOfRange) {
  auto engine = makeEngine(48000.0, defaults);
  const auto ramps = engine->ramps;
  engine->setTarget(-1, 0.3f, 0);
  engine->setTarget(24, 0.3f, 0);
  engine->setTarget(1000, 0.3f, 0);
  for (int i = 0; i < 24; ++i) EXPECT_EQ(engine->ramps[i].current, ramps[i].current);
}

}  // namespace
}  // namespace mirravox
