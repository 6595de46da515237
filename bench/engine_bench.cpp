// Voice engine cost per frame at 48 kHz, in runs of 64 frames: factory settings at rest, every ramp
// gliding, and one voice's pan gliding, on each path side by side (argument "avx2": 0 the two-lane SSE2 path,
// 1 the four-lane AVX2 path; the label says which ran).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/engine.h"
#include "params/params.h"

namespace {

using mirravox::Engine;
using mirravox::StereoFrame;
using mirravox::VoiceMeter;

constexpr double kRate = 48000.0;
constexpr std::uint32_t kRampLength = 576;  // 12 ms at 48 kHz

// Factory settings: delays 20 ms, detunes +8, -8, +14, -14 cents, pans 0.15, 0.85, 0.32, 0.68,
// levels 1, Direct 1, width 100 %, bypass off, all voices on; the ramps set as on activation.
std::unique_ptr<Engine> makeEngine(benchmark::State& state) {
  auto engine = std::make_unique<Engine>();
  Engine::limitPath(state.range(0) != 0 ? Engine::Path::Avx2 : Engine::Path::Sse2);
  engine->prepare(kRate);
  Engine::limitPath(Engine::Path::Avx2);
  state.SetLabel(engine->path() == Engine::Path::Avx2 ? "AVX2+FMA" : "SSE2");
  for (int i = 0; i < mirravox::kParamCount; ++i) {
    const double v = mirravox::defaults[static_cast<std::size_t>(i)];
    if (i >= mirravox::Voice1Enabled)
      engine->setTarget(i, v >= 0.5 ? 1.0f : 0.0f, 0);
    else if (i != mirravox::Bypass)
      engine->setTarget(i, static_cast<float>(v), 0);
  }
  engine->setTarget(mirravox::kMixRamp, mirravox::defaults[mirravox::Bypass] >= 0.5 ? 0.0f : 1.0f, 0);
  return engine;
}

std::vector<StereoFrame> makeInput(std::size_t frames) {
  std::vector<StereoFrame> input(frames);
  std::uint32_t noise = 12345;
  for (std::size_t n = 0; n < frames; ++n) {
    noise = noise * 1664525u + 1013904223u;
    const double hiss = static_cast<double>(noise >> 8) * 0x1p-24 - 0.5;
    const double tone = std::sin(2.0 * 3.141592653589793 * 220.0 * static_cast<double>(n) / kRate);
    input[n] = {0.5 * tone + 0.1 * hiss, 0.5 * tone - 0.1 * hiss};
  }
  return input;
}

constexpr std::size_t kBlock = 4096;
constexpr int kRun = 64;  // frames per Engine::process call, as the processor renders them

// Frames processed, and the time per frame.
void report(benchmark::State& state) {
  const auto frames = static_cast<double>(state.iterations() * kBlock);
  state.SetItemsProcessed(static_cast<std::int64_t>(frames));
  state.counters["ns_per_frame"] =
      benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

enum class Motion { Settled, AllGliding, OnePan };

// The engine fed in runs of kRun frames through Engine::process; with motion, new ramp targets
// before every run (every 64 frames), as a host's automation would give them.
void runEngine(benchmark::State& state, Motion motion) {
  auto engine = makeEngine(state);
  const auto input = makeInput(kBlock);
  std::vector<double> left(kBlock), right(kBlock), outLeft(kRun), outRight(kRun);
  for (std::size_t n = 0; n < kBlock; ++n) {
    left[n] = input[n].left;
    right[n] = input[n].right;
  }
  VoiceMeter meter;
  meter.decay = static_cast<float>(std::exp(-1.0 / (0.043 * kRate)));
  for (int n = 0; n < 48000; ++n) engine->tick(input[n % kBlock], true, &meter);  // settle, fill lines
  std::uint32_t noise = 987654321;
  auto next = [&noise] {
    noise = noise * 1664525u + 1013904223u;
    return static_cast<float>(noise >> 8) * 0x1p-24f;
  };
  Engine::Block run;
  run.outLeft = outLeft.data();
  run.outRight = outRight.data();
  run.frames = kRun;
  run.stereoInput = true;
  double sink = 0.0;
  for (auto _ : state) {
    for (std::size_t n = 0; n < kBlock; n += kRun) {
      if (motion == Motion::AllGliding) {
        for (int i = 0; i < 23; ++i) engine->setTarget(i, next(), kRampLength);
        engine->setTarget(mirravox::kMixRamp, 0.5f + 0.5f * next(), kRampLength);
      } else if (motion == Motion::OnePan) {
        engine->setTarget(mirravox::Voice1Pan, next(), kRampLength);
      }
      run.left = left.data() + n;
      run.right = right.data() + n;
      engine->process(run, &meter);
      sink += outLeft[kRun - 1] + outRight[kRun - 1];
    }
    benchmark::DoNotOptimize(sink);
  }
  report(state);
}

// Factory settings at rest.
void BM_EngineDefaults(benchmark::State& state) { runEngine(state, Motion::Settled); }
BENCHMARK(BM_EngineDefaults)->ArgName("avx2")->Arg(0)->Arg(1);

// Every ramp (all 23 parameters and the mix) gets a new target every 64 frames, so all of them
// glide all the time.
void BM_EngineAllGliding(benchmark::State& state) { runEngine(state, Motion::AllGliding); }
BENCHMARK(BM_EngineAllGliding)->ArgName("avx2")->Arg(0)->Arg(1);

// Voice 1's pan gets a new target every 64 frames; everything else rests.
void BM_EngineOnePanGliding(benchmark::State& state) { runEngine(state, Motion::OnePan); }
BENCHMARK(BM_EngineOnePanGliding)->ArgName("avx2")->Arg(0)->Arg(1);

// The same settings one frame per call (Engine::tick): what the runs save.
void BM_EngineTickDefaults(benchmark::State& state) {
  auto engine = makeEngine(state);
  const auto input = makeInput(kBlock);
  VoiceMeter meter;
  meter.decay = static_cast<float>(std::exp(-1.0 / (0.043 * kRate)));
  for (int n = 0; n < 48000; ++n) engine->tick(input[n % kBlock], true, &meter);
  double sink = 0.0;
  for (auto _ : state) {
    for (std::size_t n = 0; n < kBlock; ++n) {
      const StereoFrame out = engine->tick(input[n], true, &meter);
      sink += out.left + out.right;
    }
    benchmark::DoNotOptimize(sink);
  }
  report(state);
}
BENCHMARK(BM_EngineTickDefaults)->ArgName("avx2")->Arg(0)->Arg(1);

}  // namespace
