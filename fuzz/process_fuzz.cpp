// Drives the audio processor through its VST 3 interfaces as a host does: one processor
// per input, set up (host context, bus arrangement, sample size, sample rate, maximum
// block size) and activated from the first bytes, then fed a sequence of blocks, state
// blocks and activation changes decoded from the rest. Checks what a host relies on:
//   - every call answers as documented: refused setups and arrangements change nothing,
//     refused process calls write nothing and consume no automation;
//   - the output stays finite and within 16 times the largest finite input sample of the
//     run (non-finite input samples read as 0, parameter values are sanitised, so neither
//     may leak into the output); only an input so large that 16 times it overflows the
//     sample type may overflow it;
//   - the output silence flags say exactly which channels are all zeros;
//   - nothing is written outside the output frames of the block: every channel buffer has
//     guard samples on both sides and room beyond the block, all holding a sentinel bit
//     pattern that must survive, and the input buffers come back unchanged;
//   - the voice meters stay in [0, 4];
//   - getState reports the values a host expects after the automation and state blocks
//     given so far (the last point of a queue counts; Direct's points count inside the
//     block only, in order, finite ones only).
//
// Input layout (a byte is 0 when the input has run out):
//   host    context (bit 0: none), bit 1: a second bus arrangement attempt
//   buses   per attempt: input arrangement, output arrangement, bus counts
//   setup   sample size, sample rate, maximum block size (table indices)
//   start   bit 0: the delay lines start full (u16 write position follows); bit 1: the
//           engine's narrowest way of computing frames
//   then commands, one byte each (low 4 bits): 0-10 a block, 11 a made-up state block,
//   12 the processor's own state block, 13 a null or failing stream, 14 processing off
//   or on, 15 deactivation and activation (next byte as `start`).
//   block   size (low 3 bits: 0 none, 1 maximum, 2 one frame, 3-5 u16 % maximum + 1,
//           6 over the maximum, 7 invalid), layout (below 128: plain; else anomaly bits),
//           output silence flags, per input channel a signal and spikes, then the queues.
//
// The seed corpus comes from the generator at the end of this file:
//   clang++-14 -std=c++20 -DMIRRAVOX_PROCESS_SEEDS fuzz/process_fuzz.cpp -o /tmp/process-seeds
//   /tmp/process-seeds fuzz/corpus/fuzz_process
#ifndef MIRRAVOX_PROCESS_SEEDS

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

#include "check.h"
#include "hostkit/hostkit.h"
#include "module/objects.h"
#include "params/state.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "processor/processor.h"

using namespace mirravox;
using namespace Steinberg;
using namespace Steinberg::Vst;

// A UBSan report ends the run, so that libFuzzer keeps the input.
extern "C" const char* __ubsan_default_options() { return "halt_on_error=1:print_stacktrace=1"; }

namespace {

constexpr int32 kCapacity = 1024;  // frames of every channel buffer
constexpr int kGuard = 32;         // sentinel samples on either side
constexpr int kMaxBlocks = 48;
constexpr int32 kMaxFrames = 1024;  // per input, over all blocks: a frame costs microseconds here
constexpr int kMaxQueues = 8;
constexpr int kMaxPoints = 8;
constexpr int kMaxActivations = 4;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

constexpr SpeakerArrangement kArrangements[8] = {
    SpeakerArr::kStereo, SpeakerArr::kMono,   SpeakerArr::kStereo,         SpeakerArr::kMono,
    SpeakerArr::kEmpty,  SpeakerArr::k30Cine, SpeakerArr::kStereoSurround, ~SpeakerArrangement{0}};
constexpr int32 kSampleSizes[8] = {kSample32, kSample64, kSample32, kSample64, 2, -1, INT32_MAX, INT32_MIN};
constexpr double kRates[16] = {44100,    48000,      96000, 8000,   192000, 22050, 88200, 176400,
                               7999.999, 192000.001, 0,     -48000, kNaN,   kInf,  1e12,  4000};
constexpr int32 kMaxBlockSizes[8] = {1, 7, 32, 64, 100, 128, 256, 512};
constexpr double kSpecialSamples[16] = {0.0,     -0.0,         1.0,    -1.0,         kNaN, kInf,
                                        -kInf,   FLT_TRUE_MIN, -1e-40, DBL_TRUE_MIN, 1e30, -1e30,
                                        FLT_MAX, -FLT_MAX,     1e300,  -DBL_MAX};
constexpr double kAmplitudes[8] = {1e-6, 0.25, 1.0, 4.0, 1e-40, 1e30, FLT_MAX, 1e-310};
constexpr double kSpecialValues[16] = {kNaN,      kInf,   -kInf,        -0.0,        -1.0, 2.0,
                                       1e300,     -1e300, DBL_TRUE_MIN, 1.0 - 1e-16, 0.5,  0.4999999,
                                       1.0000001, 1e-320, DBL_MAX,      -kNaN};
constexpr ParamID kForeignIds[8] = {PARAM_ID_BASE + kParamCount,
                                    PARAM_ID_BASE - 1,
                                    0,
                                    0xFFFFFFFFu,
                                    PARAM_ID_BASE + 0x100,
                                    PARAM_ID_BASE ^ 0x80000000u,
                                    PARAM_ID_BASE + kParamCount + 1,
                                    1};

bool representable(SpeakerArrangement a) { return a == SpeakerArr::kMono || a == SpeakerArr::kStereo; }

// The fuzz input, read from the front.
class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : p(data), end(data + size) {}
  bool empty() const { return p == end; }
  std::uint8_t u8() { return p < end ? *p++ : 0; }
  std::uint16_t u16() {
    const std::uint16_t lo = u8();
    return static_cast<std::uint16_t>(lo | u8() << 8);
  }

 private:
  const std::uint8_t* p;
  const std::uint8_t* end;
};

// Parameter queues that live in fixed arrays: nothing is allocated per block.
class PointQueue final : public IParamValueQueue {
 public:
  struct Point {
    int32 offset;
    double value;
    bool fails;  // getPoint answers kResultFalse
  };

  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  ParamID PLUGIN_API getParameterId() override { return id; }
  int32 PLUGIN_API getPointCount() override { return count; }
  tresult PLUGIN_API getPoint(int32 index, int32& offset, ParamValue& value) override {
    if (index < 0 || index >= count || points[index].fails) return kResultFalse;
    offset = points[index].offset;
    value = points[index].value;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) override { return kResultFalse; }

  ParamID id = 0;
  int32 count = 0;
  Point points[kMaxPoints];
};

class QueueList final : public IParameterChanges {
 public:
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  uint32 PLUGIN_API addRef() override { return 1; }
  uint32 PLUGIN_API release() override { return 1; }
  int32 PLUGIN_API getParameterCount() override { return reported; }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) override {
    return index >= 0 && index < count && !missing[index] ? &queues[index] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) override { return nullptr; }

  int32 count = 0;
  int32 reported = 0;  // what getParameterCount answers; may exceed count
  bool missing[kMaxQueues] = {};
  PointQueue queues[kMaxQueues];
};

// The values getState must report; a parameter whose value the rules leave open (two
// queues for it in one block) is not compared until a state block sets it again.
struct Expected {
  ParamValues values = defaults;
  bool known[kParamCount];
  Expected() { std::fill(std::begin(known), std::end(known), true); }
};

// The values a successful process call leaves, from its queues.
void applyQueues(Expected& e, QueueList& list, int32 n) {
  int seen[kParamCount] = {};
  bool moved[kParamCount] = {};
  for (int32 q = 0; q < list.count; ++q) {
    if (list.missing[q]) continue;
    PointQueue& queue = list.queues[q];
    const int i = index(queue.id);
    if (i < 0) continue;
    ++seen[i];
    if (n == 0) {
      // A parameter-only call: the queue's last point, when it can be fetched.
      if (queue.count > 0 && !queue.points[queue.count - 1].fails) {
        e.values[i] = normal(queue.points[queue.count - 1].value);
        e.known[i] = true;
      }
      continue;
    }
    bool found = false;
    double last = 0;
    int32 from = 0;
    int32 at = -1;  // the frame Direct's last point took effect
    for (int32 k = 0; k < queue.count; ++k) {
      const PointQueue::Point& p = queue.points[k];
      if (p.fails) continue;
      if (i == Direct) {
        // Interpolated: points inside the block, finite, not before the previous one. A point
        // takes effect at its frame, or the frame after the previous point's when they share
        // it; one that would take effect after the block's last frame is not applied.
        if (p.offset < from || p.offset < 0 || p.offset >= n || !std::isfinite(p.value)) continue;
        from = p.offset;
        at = std::max(at + 1, p.offset);
        if (at >= n) continue;
      }
      found = true;
      last = p.value;
    }
    if (found) e.values[i] = normal(last);
    moved[i] = moved[i] || found;
  }
  if (n > 0) {
    for (int i = 0; i < kParamCount; ++i) {
      if (seen[i] > 1) e.known[i] = false;
      if (seen[i] == 1 && moved[i]) e.known[i] = true;
    }
  }
}

template <class Sample>
Sample sentinel() {
  if constexpr (sizeof(Sample) == 4) {
    return std::bit_cast<float>(std::uint32_t{0x7FA5A5A5u});
  } else {
    return std::bit_cast<double>(std::uint64_t{0x7FF5A5A5A5A5A5A5u});
  }
}

// Four channel buffers (two in, two out) of one sample size, each with guards; between
// blocks every sample of them holds the sentinel.
template <class Sample>
struct Buffers {
  static constexpr std::size_t kSize = kGuard + kCapacity + kGuard;
  std::vector<Sample> fill = std::vector<Sample>(kSize, sentinel<Sample>());
  std::vector<Sample> memory[4] = {fill, fill, fill, fill};  // in 0, in 1, out 0, out 1
  std::vector<Sample> copy[2] = {std::vector<Sample>(kCapacity), std::vector<Sample>(kCapacity)};

  Sample* frames(int b) { return memory[b].data() + kGuard; }
  // True when nothing outside frames [0, n) of buffer b differs from the sentinel.
  bool outsideIntact(int b, int32 n) const {
    const std::size_t bytesAfter = (kSize - kGuard - static_cast<std::size_t>(n)) * sizeof(Sample);
    return std::memcmp(memory[b].data(), fill.data(), kGuard * sizeof(Sample)) == 0 &&
           std::memcmp(memory[b].data() + kGuard + n, fill.data(), bytesAfter) == 0;
  }
  bool framesAre(int b, int32 n, const Sample* what) const {
    return std::memcmp(memory[b].data() + kGuard, what, static_cast<std::size_t>(n) * sizeof(Sample)) == 0;
  }
  void restore(int32 n) {
    for (auto& m : memory)
      std::memcpy(m.data() + kGuard, fill.data(), static_cast<std::size_t>(n) * sizeof(Sample));
  }
};

Buffers<float>& buffers32() {
  static Buffers<float> b;
  return b;
}
Buffers<double>& buffers64() {
  static Buffers<double> b;
  return b;
}

struct Run {
  explicit Run(Input input) : in(input) {}
  Input in;
  IComponent* component = nullptr;
  IAudioProcessor* audio = nullptr;
  Processor* self = nullptr;  // for the meters and the delay lines only
  bool stereoIn = true;
  bool stereoOut = true;
  int32 sampleSize = kSample32;
  int32 maxBlock = 512;
  bool active = false;
  bool processing = false;
  bool written = false;  // the delay lines hold audio
  int activations = 0;
  int blocks = 0;
  int32 frames = 0;
  double largest = 0;  // largest finite input magnitude of the run
  Expected expected;
};

hostkit::MemoryStream& stream() {
  static hostkit::MemoryStream s;
  return s;
}
hostkit::MemoryStream& reference() {
  static hostkit::MemoryStream s;
  return s;
}

void reset(hostkit::MemoryStream& s) {
  s.data.clear();
  s.position = 0;
  s.callsBeforeFault = -1;
  s.faultCode = kResultFalse;
  s.shortBy = 0;
  s.calls = 0;
}

// getState against the expected values.
void checkState(Run& r) {
  hostkit::MemoryStream& s = stream();
  reset(s);
  FUZZ_CHECK(r.component->getState(&s) == kResultOk);
  FUZZ_CHECK(s.data.size() == kParamBlockSize);
  s.position = 0;
  ParamValues got{};
  FUZZ_CHECK(state(&s, got, false) == kResultOk);
  for (int i = 0; i < kParamCount; ++i) {
    FUZZ_CHECK(got[i] >= 0.0 && got[i] <= 1.0);
    if (r.expected.known[i])
      FUZZ_CHECK(got[i] == static_cast<double>(static_cast<float>(r.expected.values[i])));
  }
}

// The delay lines as after a whole line of silence since activation, written up to `position`.
void fillLines(Run& r, std::uint16_t position) {
  for (Engine::Line& line : r.self->engine.lines) {
    if (r.written) std::memset(line.buffer.data(), 0, sizeof line.buffer);
    line.filled = Engine::Line::kCapacity;
    line.writeIndex = position % Engine::Line::kCapacity;
  }
  r.written = false;
}

// The engine's two ways of computing a frame: bit 1 of `start` keeps it on the narrowest (SSE2),
// so that both get fuzzed on any machine. MIRRAVOX_ENGINE_PATH=sse2 or avx2 fixes one path for a
// whole run instead (avx2: the widest this processor has).
void choosePath(bool narrowest) {
  static const char* const fixed = std::getenv("MIRRAVOX_ENGINE_PATH");
  if (fixed && std::strcmp(fixed, "sse2") == 0) narrowest = true;
  if (fixed && std::strcmp(fixed, "avx2") == 0) narrowest = false;
  Engine::limitPath(narrowest ? Engine::Path::Sse2 : Engine::Path::Avx2);
}

void activate(Run& r) {
  const std::uint8_t start = r.in.u8();
  choosePath((start & 2) != 0);  // read by the activation
  FUZZ_CHECK(r.component->setActive(true) == kResultOk);
  r.active = true;
  r.processing = false;  // activation stops processing until the host starts it again
  if (start & 1) fillLines(r, r.in.u16());
  FUZZ_CHECK(r.audio->setProcessing(true) == kResultOk);
  r.processing = true;
  ++r.activations;
}

void setUp(Run& r, std::uint8_t host) {
  const int attempts = 1 + ((host >> 1) & 1);
  for (int a = 0; a < attempts; ++a) {
    SpeakerArrangement ins[2] = {kArrangements[r.in.u8() % 8], SpeakerArr::kStereo};
    SpeakerArrangement outs[2] = {kArrangements[r.in.u8() % 8], SpeakerArr::kStereo};
    const std::uint8_t counts = r.in.u8() % 8;
    int32 numIns = counts == 5 ? 0 : counts == 6 ? 2 : 1;
    int32 numOuts = counts == 6 ? 2 : 1;
    const bool nulls = counts == 7;
    SpeakerArrangement before[2];
    FUZZ_CHECK(r.audio->getBusArrangement(kInput, 0, before[0]) == kResultOk);
    FUZZ_CHECK(r.audio->getBusArrangement(kOutput, 0, before[1]) == kResultOk);
    const tresult result =
        r.audio->setBusArrangements(nulls ? nullptr : ins, numIns, nulls ? nullptr : outs, numOuts);
    // One bus each way, mono or stereo, and no stereo input into a mono output.
    const bool fits = !nulls && numIns == 1 && numOuts == 1 && representable(ins[0]) &&
                      representable(outs[0]) &&
                      !(ins[0] == SpeakerArr::kStereo && outs[0] == SpeakerArr::kMono);
    SpeakerArrangement after[2];
    FUZZ_CHECK(r.audio->getBusArrangement(kInput, 0, after[0]) == kResultOk);
    FUZZ_CHECK(r.audio->getBusArrangement(kOutput, 0, after[1]) == kResultOk);
    if (fits) {
      FUZZ_CHECK(result == kResultOk);
      FUZZ_CHECK(after[0] == ins[0] && after[1] == outs[0]);
    } else {
      FUZZ_CHECK(result != kResultOk);
      FUZZ_CHECK(after[0] == before[0] && after[1] == before[1]);
    }
    for (int dir = 0; dir < 2; ++dir) {
      BusInfo info{};
      FUZZ_CHECK(r.component->getBusInfo(kAudio, dir == 0 ? kInput : kOutput, 0, info) == kResultOk);
      FUZZ_CHECK(info.channelCount == (after[dir] == SpeakerArr::kStereo ? 2 : 1));
    }
    r.stereoIn = after[0] == SpeakerArr::kStereo;
    r.stereoOut = after[1] == SpeakerArr::kStereo;
  }

  const int32 size = kSampleSizes[r.in.u8() % 8];
  const double rate = kRates[r.in.u8() % 16];
  r.maxBlock = kMaxBlockSizes[r.in.u8() % 8];
  const bool sizeOk = r.audio->canProcessSampleSize(size) == kResultOk;
  FUZZ_CHECK(sizeOk == (size == kSample32 || size == kSample64));
  ProcessSetup setup{kRealtime, size, r.maxBlock, rate};
  const bool fits = sizeOk && std::isfinite(rate) && rate >= 8000.0 && rate <= 192000.0;
  const tresult result = r.audio->setupProcessing(setup);
  FUZZ_CHECK((result == kResultOk) == fits);
  r.sampleSize = size;
  if (!fits) {
    // The host falls back on a setup the processor takes.
    r.sampleSize = sizeOk ? size : (host & 4) ? kSample64 : kSample32;
    ProcessSetup fallback{kRealtime, r.sampleSize, r.maxBlock, 48000.0};
    FUZZ_CHECK(r.audio->setupProcessing(fallback) == kResultOk);
  }
  activate(r);
}

int32 blockSize(Run& r) {
  const std::uint8_t b = r.in.u8();
  int32 n = 0;
  switch (b & 7) {
    case 0:
      n = 0;
      break;
    case 1:
      n = r.maxBlock;
      break;
    case 2:
      n = 1;
      break;
    case 6:
      // More than the maximum announced: the processor takes any length.
      n = r.maxBlock < kCapacity ? r.maxBlock + 1 + r.in.u16() % (kCapacity - r.maxBlock) : r.maxBlock;
      break;
    case 7: {
      const std::uint8_t k = r.in.u8() % 3;
      return k == 0 ? -1 : k == 1 ? INT32_MIN : -r.maxBlock;
    }
    default:
      n = 1 + r.in.u16() % r.maxBlock;
  }
  return std::min(n, kMaxFrames - r.frames);
}

// Fills frames [0, n) of one input channel from the input; returns the largest finite magnitude.
template <class Sample>
double signal(Run& r, Sample* x, int32 n) {
  const std::uint8_t kind = r.in.u8();
  const std::uint8_t spikes = r.in.u8();
  switch (kind & 3) {
    case 0:
      std::fill(x, x + n, Sample{0});
      break;
    case 1: {
      const double amplitude = kAmplitudes[(kind >> 2) & 7];
      std::uint32_t state = 0x9E3779B9u ^ r.in.u16();
      for (int32 j = 0; j < n; ++j) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        x[j] = static_cast<Sample>((static_cast<double>(state) / 2147483648.0 - 1.0) * amplitude);
      }
      break;
    }
    case 2:
      std::fill(x, x + n, static_cast<Sample>(kSpecialSamples[(kind >> 2) & 15]));
      break;
    default:
      for (int32 j = 0; j < n; ++j) x[j] = static_cast<Sample>(static_cast<std::int8_t>(r.in.u8()) / 128.0);
  }
  for (int s = 0; s < (spikes & 7) && n > 0; ++s) {
    const int32 at = r.in.u16() % n;
    x[at] = static_cast<Sample>(kSpecialSamples[r.in.u8() & 15]);
  }
  double largest = 0;
  for (int32 j = 0; j < n; ++j) {
    const double v = std::abs(static_cast<double>(x[j]));
    if (std::isfinite(v) && v > largest) largest = v;
  }
  return largest;
}

QueueList& queueList() {
  static QueueList list;
  return list;
}

void decodeQueues(Run& r, QueueList& list, int32 n) {
  const std::uint8_t head = r.in.u8();
  list.count = head & 7;
  list.reported = list.count + ((head & 8) ? 1 : 0);
  for (int32 q = 0; q < list.count; ++q) {
    PointQueue& queue = list.queues[q];
    const std::uint8_t id = r.in.u8();
    list.missing[q] = id == 255;
    queue.id = id < 200 ? PARAM_ID_BASE + id % kParamCount : kForeignIds[id % 8];
    queue.count = r.in.u8() % (kMaxPoints + 1);
    for (int32 k = 0; k < queue.count; ++k) {
      PointQueue::Point& p = queue.points[k];
      const std::uint8_t o = r.in.u8();
      p.fails = o == 255;
      if (p.fails) continue;
      if (o < 192) {
        p.offset = n > 0 ? static_cast<int32>(o * static_cast<std::int64_t>(n) / 192) : 0;
      } else {
        const int32 edges[8] = {-1, INT32_MIN, n, n + 1, INT32_MAX, n - 1, 0, -n};
        p.offset = edges[o % 8];
      }
      const std::uint8_t v = r.in.u8();
      p.value = v < 160 ? v / 159.0 : kSpecialValues[v % 16];
    }
  }
}

template <class Sample>
void checkOutput(Run& r, const Sample* y, int32 n, std::uint64_t flags, int c) {
  // The engine computes in double precision: an input near the double range may overflow
  // (even to NaN, as infinity minus infinity); one near the float range may overflow the
  // rounding to a 32-bit output only.
  const double bound = 16.0 * r.largest;
  const bool mayOverflow = bound > static_cast<double>(std::numeric_limits<Sample>::max());
  const bool mayBeNaN = std::isinf(bound);
  bool silent = true;
  for (int32 j = 0; j < n; ++j) {
    const double v = static_cast<double>(y[j]);
    if (!std::isfinite(v)) {
      FUZZ_CHECK(mayOverflow && (mayBeNaN || !std::isnan(v)));
    } else {
      FUZZ_CHECK(std::abs(v) <= bound * (1.0 + 1e-9) + (r.largest > 0 ? 1e-300 : 0.0));
    }
    silent = silent && v == 0;
  }
  FUZZ_CHECK(((flags >> c) & 1) == (silent ? 1u : 0u));
}

template <class Sample>
void block(Run& r, Buffers<Sample>& b) {
  const int32 n = blockSize(r);
  const int32 frames = std::max(n, int32{0});
  // Layout: below 128 plain; else the low bits are oddities of the input bus.
  const std::uint8_t layout = r.in.u8();
  const std::uint8_t odd = layout >= 128 ? layout & 0x7F : 0;
  const int32 inChannels = r.stereoIn ? 2 : 1;
  const int32 outChannels = r.stereoOut ? 2 : 1;

  AudioBusBuffers inBus;
  Sample* inPointers[2] = {b.frames(0), b.frames(1)};
  inBus.numChannels = (odd & 0x40) ? 3 - inChannels : inChannels;  // the other channel count
  if (odd & 0x08) inPointers[inBus.numChannels - 1] = nullptr;     // an inactive channel
  inBus.silenceFlags = (odd & 0x10) ? r.in.u8() : 0;
  const std::uint64_t inFlags = inBus.silenceFlags;
  for (int c = 0; c < inBus.numChannels; ++c) {
    if (!inPointers[c]) continue;
    r.largest = std::max(r.largest, signal(r, inPointers[c], frames));
    std::memcpy(b.copy[c].data(), inPointers[c], static_cast<std::size_t>(frames) * sizeof(Sample));
  }
  if constexpr (sizeof(Sample) == 4) {
    inBus.channelBuffers32 = (odd & 0x04) ? nullptr : inPointers;
  } else {
    inBus.channelBuffers64 = (odd & 0x04) ? nullptr : inPointers;
  }
  const int32 numInputs = (odd & 0x01) ? 0 : 1;
  const bool inputsNull = (odd & 0x02) != 0;

  // Output bus; in place the output channels are the input buffers.
  const bool inPlace = (odd & 0x20) != 0 && inBus.numChannels == inChannels;
  int alias[2] = {2, 3};  // buffer index of each output channel
  if (inPlace) {
    alias[0] = 0;
    if (r.stereoOut && r.stereoIn) alias[1] = 1;
  }
  Sample* outPointers[2] = {b.frames(alias[0]), b.frames(alias[1])};
  AudioBusBuffers outBus;
  outBus.numChannels = outChannels;
  // The flags the output bus comes with; from 0xF0 up they also pick an output the
  // processor must refuse.
  const std::uint64_t outFlags = r.in.u8();
  outBus.silenceFlags = outFlags;
  int32 numOutputs = 1;
  bool outputsNull = false;
  bool outArrayNull = false;
  int32 dataSize = r.sampleSize;
  if (outFlags >= 0xF0) {
    switch (outFlags % 7) {
      case 0:
        outputsNull = true;
        break;
      case 1:
        numOutputs = 0;
        break;
      case 2:
        outBus.numChannels = 3 - outChannels;
        break;
      case 3:
        outArrayNull = true;
        break;
      case 4:
        outPointers[0] = nullptr;
        break;
      case 5:
        outPointers[outChannels - 1] = nullptr;
        break;
      default:
        dataSize = (outFlags & 8) ? 2 : -1;
    }
  }
  if constexpr (sizeof(Sample) == 4) {
    outBus.channelBuffers32 = outArrayNull ? nullptr : outPointers;
  } else {
    outBus.channelBuffers64 = outArrayNull ? nullptr : outPointers;
  }
  const bool wellFormed = outFlags < 0xF0 || outFlags % 7 == 6;  // all but the size are in the buses

  QueueList& list = queueList();
  decodeQueues(r, list, frames);

  ProcessData data;
  data.processMode = kRealtime;
  data.symbolicSampleSize = dataSize;
  data.numSamples = n;
  data.numInputs = numInputs;
  data.numOutputs = numOutputs;
  data.inputs = inputsNull ? nullptr : &inBus;
  data.outputs = outputsNull ? nullptr : &outBus;
  data.inputParameterChanges = &list;

  const tresult result = r.audio->process(data);

  // What the processor defines: a negative length or an unknown sample size is refused; a
  // block without frames carries automation only (also while inactive); frames need an
  // active, processing component and a well-formed output.
  const bool validCall = n >= 0 && (dataSize == kSample32 || dataSize == kSample64);
  const bool renders = validCall && n > 0 && r.active && r.processing && wellFormed;
  const bool expectOk = validCall && (n == 0 || renders);
  FUZZ_CHECK((result == kResultOk) == expectOk);
  if (expectOk) applyQueues(r.expected, list, n);

  // Nothing outside the block's frames, and the inputs as given.
  for (int k = 0; k < 4; ++k) FUZZ_CHECK(b.outsideIntact(k, frames));
  for (int c = 0; c < 2; ++c) {
    const bool isOutput = renders && (alias[0] == c || (r.stereoOut && alias[1] == c));
    if (isOutput) continue;
    const bool given = c < inBus.numChannels && inPointers[c];
    FUZZ_CHECK(b.framesAre(c, frames, given ? b.copy[c].data() : b.fill.data()));
  }
  for (int c = 0; c < 2; ++c) {
    if (renders && c < outChannels && alias[c] == 2 + c) continue;
    FUZZ_CHECK(b.framesAre(2 + c, frames, b.fill.data()));
  }
  FUZZ_CHECK(inBus.silenceFlags == inFlags);

  if (renders) {
    r.written = true;
    for (int c = 0; c < outChannels; ++c) checkOutput(r, outPointers[c], n, outBus.silenceFlags, c);
    FUZZ_CHECK((outBus.silenceFlags >> outChannels) == 0);
  } else {
    FUZZ_CHECK(outBus.silenceFlags == outFlags);
  }
  for (float level : r.self->meter.level) FUZZ_CHECK(level >= 0.0f && level <= 4.0f);

  b.restore(frames);
  r.frames += frames;
  ++r.blocks;
}

// A state block made up from the input: mostly well-formed, with a byte per value.
void madeUpState(Run& r) {
  const std::uint8_t head = r.in.u8();
  hostkit::MemoryStream& s = stream();
  hostkit::MemoryStream& ref = reference();
  reset(s);
  static const char* const magics[4] = {"MXB3", "MXB1", "MXB2", "MXB4"};
  const char* magic = magics[head & 3];
  s.data.assign(magic, magic + 4);
  const int values = (head >> 2) & 31;  // 0..31 values, fewer or more than the block has
  for (int k = 0; k < values; ++k) {
    const std::uint8_t v = r.in.u8();
    float f = v / 250.0f;
    if (v > 250) {
      const float odd[5] = {-0.0f, 1.0000001f, -FLT_TRUE_MIN, std::numeric_limits<float>::quiet_NaN(), 2.0f};
      f = odd[v - 251];
    }
    unsigned char bytes[4];
    std::memcpy(bytes, &f, 4);  // little endian, as the block stores floats
    s.data.insert(s.data.end(), bytes, bytes + 4);
  }
  if (head & 0x80) s.shortBy = 1 + (r.in.u8() & 3);
  reset(ref);
  ref.data = s.data;
  ref.shortBy = s.shortBy;
  ParamValues read = defaults;
  const bool valid = state(&ref, read, false) == kResultOk;
  const tresult result = r.component->setState(&s);
  FUZZ_CHECK((result == kResultOk) == valid);
  if (valid) {
    r.expected.values = read;
    std::fill(std::begin(r.expected.known), std::end(r.expected.known), true);
  }
}

// The processor's own block back: taken as it is.
void ownState(Run& r) {
  hostkit::MemoryStream& s = stream();
  reset(s);
  FUZZ_CHECK(r.component->getState(&s) == kResultOk);
  s.position = 0;
  ParamValues own{};
  FUZZ_CHECK(state(&s, own, false) == kResultOk);
  s.position = 0;
  FUZZ_CHECK(r.component->setState(&s) == kResultOk);
  r.expected.values = own;
  std::fill(std::begin(r.expected.known), std::end(r.expected.known), true);
}

// No stream, or one that fails: refused, nothing changes.
void failingState(Run& r) {
  const std::uint8_t how = r.in.u8();
  if ((how & 3) == 0) {
    FUZZ_CHECK(r.component->setState(nullptr) != kResultOk);
    return;
  }
  hostkit::MemoryStream& s = stream();
  reset(s);
  ParamValues values = r.expected.values;
  FUZZ_CHECK(state(&s, values, true) == kResultOk);
  s.position = 0;
  s.callsBeforeFault = (how >> 2) & 1;
  s.faultCode = (how & 0x80) ? kInternalError : kResultFalse;
  FUZZ_CHECK(r.component->setState(&s) != kResultOk);
}

void command(Run& r) {
  const std::uint8_t op = r.in.u8() & 15;
  if (op <= 10) {
    if (r.sampleSize == kSample64) {
      block(r, buffers64());
    } else {
      block(r, buffers32());
    }
    checkState(r);
    return;
  }
  switch (op) {
    case 11:
      madeUpState(r);
      break;
    case 12:
      ownState(r);
      break;
    case 13:
      failingState(r);
      break;
    case 14:
      r.processing = !r.processing;
      FUZZ_CHECK(r.audio->setProcessing(r.processing) == kResultOk);
      break;
    default:
      ++r.blocks;  // counts against the block budget: activation costs time
      if (r.activations >= kMaxActivations) break;
      FUZZ_CHECK(r.audio->setProcessing(false) == kResultOk);
      FUZZ_CHECK(r.component->setActive(false) == kResultOk);
      r.active = r.processing = false;
      activate(r);
  }
  checkState(r);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Run r(Input(data, size));

  // As the factory makes it, asked for its interfaces as a host asks.
  FUnknown* made = newProcessor();
  FUZZ_CHECK(made != nullptr);
  FUZZ_CHECK(made->queryInterface(IComponent_iid, reinterpret_cast<void**>(&r.component)) == kResultOk);
  FUZZ_CHECK(made->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&r.audio)) == kResultOk);
  r.self = static_cast<Processor*>(r.component);

  auto* host = new hostkit::HostApplication;
  const std::uint8_t hostByte = r.in.u8();
  FUZZ_CHECK(r.component->initialize((hostByte & 1) ? nullptr : static_cast<FUnknown*>(host)) == kResultOk);

  setUp(r, hostByte);
  checkState(r);
  while (!r.in.empty() && r.blocks < kMaxBlocks && r.frames < kMaxFrames) command(r);

  FUZZ_CHECK(r.audio->setProcessing(false) == kResultOk);
  FUZZ_CHECK(r.component->setActive(false) == kResultOk);
  FUZZ_CHECK(r.component->terminate() == kResultOk);
  FUZZ_CHECK(host->count() == 1);  // the processor let go of the host
  host->release();
  r.audio->release();
  r.component->release();
  FUZZ_CHECK(made->release() == 0);
  return 0;
}

#else  // MIRRAVOX_PROCESS_SEEDS: writes the seed corpus into the folder given

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <vector>

namespace {

// Writes what the target reads, piece by piece in its order.
struct Seed {
  std::vector<unsigned char> bytes;

  Seed& u8(int v) {
    bytes.push_back(static_cast<unsigned char>(v));
    return *this;
  }
  Seed& u16(int v) { return u8(v & 0xFF).u8(v >> 8); }
  Seed& u8s(std::initializer_list<int> vs) {
    for (int v : vs) u8(v);
    return *this;
  }

  // host, one bus attempt, sample size, rate, maximum block (table indices), start
  Seed& header(int host, int in, int out, int size, int rate, int maxBlock, int start, int position = 0) {
    u8s({host, in, out, 0, size, rate, maxBlock, start});
    return (start & 1) ? u16(position) : *this;
  }
  // A block's length: kinds 3 to 6 take a u16, kind 7 a selector.
  Seed& block(int kind, int extra = 0) {
    u8(0).u8(kind);
    if (kind >= 3 && kind <= 6) u16(extra);
    if (kind == 7) u8(extra);
    return *this;
  }
  // Input channel signals (spikes are added with spike(), after the signal's own bytes).
  Seed& silence(int spikes = 0) { return u8(0).u8(spikes); }
  Seed& noise(int amplitude, int seed, int spikes = 0) { return u8(1 | amplitude << 2).u8(spikes).u16(seed); }
  Seed& constant(int special, int spikes = 0) { return u8(2 | special << 2).u8(spikes); }
  Seed& spike(int at, int special) { return u16(at).u8(special); }
  // Queues: id byte, then (offset byte, value byte) pairs.
  Seed& queues(int count) { return u8(count); }
  Seed& queue(int id, std::initializer_list<std::pair<int, int> > points) {
    u8(id).u8(static_cast<int>(points.size()));
    for (const auto& p : points) u8(p.first).u8(p.second);
    return *this;
  }

  void write(const std::string& folder, const char* name) const {
    const std::string path = folder + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0) {
      std::perror(path.c_str());
      std::exit(1);
    }
  }
};

// Parameter id bytes (PARAM_ID_BASE + index below 200), offsets (192 is -1, 196 INT32_MAX),
// values (159 is 1.0; 160 NaN, 161 infinity, 164 -1, 165 2).
enum { kV1Detune = 1, kV1Level = 3, kV2Pan = 6, kDirect = 8, kBypass = 10, kV1On = 19, kV4On = 22 };

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];

  // Stereo, 32 bit, 48 kHz, maximum 64: noise with Direct and level automation, then bypass
  // switched by a parameter-only call and back inside a block.
  Seed s;
  s.header(0, 0, 0, 0, 1, 3, 0);
  s.block(1).u8(0).noise(2, 0x1234).noise(2, 0x5678).u8(0);
  s.queues(2).queue(kDirect, {{0, 0}, {96, 159}, {191, 80}}).queue(kV1Level, {{0, 159}, {100, 0}});
  s.block(0).u8(0).silence().silence().u8(0).queues(1).queue(kBypass, {{0, 159}});
  s.block(3, 20).u8(0).noise(2, 1).noise(3, 2).u8(0).queues(1).queue(kBypass, {{30, 0}});
  s.write(folder, "stereo-32-automation");

  // Mono into stereo, 64 bit, 192 kHz, maximum 512, lines full: loud noise with non-finite
  // spikes, non-finite and out-of-range values at odd offsets, a foreign id; then denormals.
  s = {};
  s.header(0, 1, 0, 1, 4, 7, 1, 0x40);
  s.block(1).u8(0).noise(5, 7, 3).spike(10, 4).spike(20, 5).spike(30, 12).u8(0);
  s.queues(3)
      .queue(kV1Detune, {{0, 160}, {191, 161}})
      .queue(kV2Pan, {{192, 164}, {196, 165}})
      .queue(201, {{0, 0}});
  s.block(4, 300).u8(0).constant(9, 1).spike(5, 13).u8(0).queues(0);
  s.write(folder, "mono-stereo-64-specials");

  // Mono to mono, 8 kHz, maximum 7, the narrowest engine path: a block over the maximum in
  // place, an invalid length, odd input buses and outputs that must be refused.
  s = {};
  s.header(0, 1, 1, 0, 3, 1, 2);
  s.block(6, 100).u8(0xA0).noise(2, 3).u8(0).queues(0);         // in place
  s.block(7, 0).u8(0).silence().u8(0).queues(0);                // -1 frames
  s.block(2).u8(0x81).noise(2, 4).u8(0).queues(0);              // no input bus
  s.block(3, 5).u8(0x90).u8(1).noise(2, 5).u8(0xF5).queues(0);  // silent input, no outputs
  s.block(1).u8(0xC8).noise(2, 6).u8(0xFB).queues(0);           // two inputs, the second null; size 2
  s.block(2).u8(0x84).noise(2, 7).u8(0xF6).queues(1).queue(kBypass, {{0, 159}});  // numOutputs 0
  s.u8(14).block(2).u8(0).noise(2, 8).u8(0).queues(0).u8(14);                     // not processing
  s.write(folder, "mono-8k-odd-blocks");

  // Refused setups: stereo into mono first, then mono to mono; sample size 2 and an infinite
  // rate, so the host falls back on 32 bit at 48 kHz.
  s = {};
  s.u8s({2, 0, 1, 0, 1, 1, 0, 4, 13, 4, 0});
  s.block(1).u8(0).noise(2, 9).u8(0).queues(0);
  s.write(folder, "refused-setup");

  // State traffic between blocks: a made-up block, the processor's own block, failing streams,
  // processing off and on, a new activation (narrowest path, lines full), a two-voice block.
  s = {};
  s.header(0, 0, 0, 1, 0, 4, 0);
  s.u8(11).u8(0x5C);
  for (int k = 0; k < 23; ++k) s.u8(k * 10);
  s.block(1).u8(0).noise(2, 10).noise(2, 11).u8(0).queues(0);
  s.u8(12).u8(13).u8(0x05).u8(13).u8(0);
  s.u8(14).block(2).u8(0).silence().silence().u8(0).queues(0).u8(14);
  s.u8(15).u8(3).u16(0x1000);
  s.block(3, 50)
      .u8(0)
      .noise(2, 12)
      .noise(2, 13)
      .u8(0)
      .queues(2)
      .queue(kV1On, {{0, 0}})
      .queue(kV4On, {{96, 159}});
  s.u8(11).u8(0x2D);
  for (int k = 0; k < 11; ++k) s.u8(250 - k * 20);
  s.block(2).u8(0).noise(2, 14).noise(2, 15).u8(0).queues(0);
  s.write(folder, "state-and-activation");
  return 0;
}

#endif
