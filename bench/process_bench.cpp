// The whole process call as a host makes it: 48 kHz, stereo in and out, 512-frame
// blocks, the factory defaults (four voices, each detuned), settled or automated, with
// 32-bit and 64-bit samples, on each of the voice engine's paths side by side (the
// argument "avx2" is 0 for the two-lane SSE2 path, 1 for the four-lane AVX2 path; the
// label says which ran).
//   build/native/bench/process_bench
// ns_per_frame is the cost of one stereo frame; realtime_factor is how many seconds of
// audio one second of one core renders.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <vector>

#include "dsp/engine.h"
#include "hostkit/hostkit.h"
#include "module/objects.h"
#include "processor/processor.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using mirravox::Processor;

constexpr int kFrames = 512;
constexpr double kRate = 48000;

template <class Sample>
struct Rig {
  Processor* p = static_cast<Processor*>(static_cast<IComponent*>(mirravox::newProcessor()));
  std::vector<Sample> channels[4];
  Sample* in[2];
  Sample* out[2];
  AudioBusBuffers inBus{}, outBus{};
  ProcessData data{};

  explicit Rig(benchmark::State& state) {
    for (auto& c : channels) c.assign(kFrames, 0);
    ProcessSetup setup{kRealtime, sizeof(Sample) == 4 ? kSample32 : kSample64, kFrames, kRate};
    p->setupProcessing(setup);
    // The engine chooses its path at activation.
    using Path = mirravox::Engine::Path;
    mirravox::Engine::limitPath(state.range(0) != 0 ? Path::Avx2 : Path::Sse2);
    p->setActive(true);
    mirravox::Engine::limitPath(Path::Avx2);
    state.SetLabel(state.range(0) != 0 && mirravox::Engine::avx2Supported() ? "AVX2+FMA" : "SSE2");
    p->setProcessing(true);
    for (int c = 0; c < 2; ++c) {
      in[c] = channels[c].data();
      out[c] = channels[2 + c].data();
    }
    inBus.numChannels = outBus.numChannels = 2;
    if constexpr (sizeof(Sample) == 4) {
      inBus.channelBuffers32 = in;
      outBus.channelBuffers32 = out;
    } else {
      inBus.channelBuffers64 = in;
      outBus.channelBuffers64 = out;
    }
    data.symbolicSampleSize = setup.symbolicSampleSize;
    data.numSamples = kFrames;
    data.numInputs = data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;
    unsigned x = 12345;
    for (int c = 0; c < 2; ++c)
      for (auto& s : channels[c]) {
        x = x * 1664525u + 1013904223u;
        s = static_cast<Sample>(static_cast<double>(x >> 8) / 16777216.0 - 0.5);
      }
    // A second of audio: the delay lines are full and the ramps settled.
    for (int b = 0; b < 100; ++b) p->process(data);
  }
  ~Rig() { static_cast<IComponent*>(p)->release(); }
};

// Figures from the process calls' own wall-clock time (one thread, so wall = CPU when idle).
struct Clock {
  std::chrono::steady_clock::duration spent{};
  template <class F>
  void time(F&& f) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    spent += std::chrono::steady_clock::now() - t0;
  }
};

void report(benchmark::State& state, const Clock& clock) {
  const double frames = static_cast<double>(state.iterations()) * kFrames;
  const double seconds = std::chrono::duration<double>(clock.spent).count();
  state.counters["ns_per_frame"] = seconds * 1e9 / frames;
  state.counters["realtime_factor"] = frames / kRate / seconds;
  state.SetItemsProcessed(static_cast<int64_t>(frames));
}

template <class Sample>
void BM_ProcessDefaults(benchmark::State& state) {
  Rig<Sample> rig(state);
  Clock clock;
  for (auto _ : state) {
    clock.time([&] { rig.p->process(rig.data); });
    benchmark::DoNotOptimize(rig.channels[2].data());
  }
  report(state, clock);
}

// Every parameter but Bypass moves every 64 frames, so every ramp keeps gliding.
template <class Sample>
void BM_ProcessAutomated(benchmark::State& state) {
  Rig<Sample> rig(state);
  hostkit::ParameterChanges changes[2];
  for (int k = 0; k < 2; ++k)
    for (int i = 0; i < mirravox::kParamCount; ++i) {
      if (i == mirravox::Bypass) continue;
      for (int o = 0; o < kFrames; o += 64)
        changes[k].add(mirravox::PARAM_ID_BASE + i, o, 0.2 + 0.6 * (((i * 7 + o / 64 + k) % 9) / 8.0));
    }
  int block = 0;
  Clock clock;
  for (auto _ : state) {
    rig.data.inputParameterChanges = &changes[block++ & 1];
    clock.time([&] { rig.p->process(rig.data); });
    benchmark::DoNotOptimize(rig.channels[2].data());
  }
  report(state, clock);
}

// One voice's pan moves every 64 frames; everything else rests.
template <class Sample>
void BM_ProcessOnePan(benchmark::State& state) {
  Rig<Sample> rig(state);
  hostkit::ParameterChanges changes[2];
  for (int k = 0; k < 2; ++k)
    for (int o = 0; o < kFrames; o += 64)
      changes[k].add(mirravox::PARAM_ID_BASE + mirravox::Voice1Pan, o,
                     0.1 + 0.8 * (((o / 64 + k) % 5) / 4.0));
  int block = 0;
  Clock clock;
  for (auto _ : state) {
    rig.data.inputParameterChanges = &changes[block++ & 1];
    clock.time([&] { rig.p->process(rig.data); });
    benchmark::DoNotOptimize(rig.channels[2].data());
  }
  report(state, clock);
}

#define MIRRAVOX_BOTH_PATHS ArgName("avx2")->Arg(0)->Arg(1)
BENCHMARK_TEMPLATE(BM_ProcessDefaults, float)->MIRRAVOX_BOTH_PATHS;
BENCHMARK_TEMPLATE(BM_ProcessDefaults, double)->MIRRAVOX_BOTH_PATHS;
BENCHMARK_TEMPLATE(BM_ProcessAutomated, float)->MIRRAVOX_BOTH_PATHS;
BENCHMARK_TEMPLATE(BM_ProcessAutomated, double)->MIRRAVOX_BOTH_PATHS;
BENCHMARK_TEMPLATE(BM_ProcessOnePan, float)->MIRRAVOX_BOTH_PATHS;
BENCHMARK_TEMPLATE(BM_ProcessOnePan, double)->MIRRAVOX_BOTH_PATHS;

}  // namespace
