// The LV2 plug-in: a thin adapter that drives the VST 3 processor object the way a VST 3
// host does, so both formats share one engine, one process loop and one set of ramps.
//
// Each block, every control port whose value changed since the last block becomes one
// parameter point at the block's first frame, exactly what a host's automation point there
// would be; the processor then glides to it. Meter ports carry the processor's held levels.
//
// Thread contract (LV2's): instantiate, activate, deactivate and cleanup on the host's
// instantiation thread; connect_port and run on the audio thread. run neither allocates,
// locks nor logs.
#include <lv2/core/lv2.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "lv2/ports.h"
#include "module/objects.h"
#include "params/params.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"
#include "processor/processor.h"

namespace mirravox::lv2 {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// The FUnknown half of an object the instance owns: never counted, answers its own interface.
template <class Interface, const TUID& interfaceId>
class Owned : public Interface {
 public:
  tresult PLUGIN_API queryInterface(const TUID iid, void** obj) noexcept override {
    if (!obj) return kInvalidArgument;
    const bool ours = same(iid, FUnknown_iid) || same(iid, interfaceId);
    *obj = ours ? static_cast<Interface*>(this) : nullptr;
    return ours ? kResultOk : kNoInterface;
  }
  uint32 PLUGIN_API addRef() noexcept override { return 1; }
  uint32 PLUGIN_API release() noexcept override { return 1; }
};

// One parameter's change in a block: a single point at frame 0.
class PointQueue final : public Owned<IParamValueQueue, IParamValueQueue_iid> {
 public:
  ParamID PLUGIN_API getParameterId() noexcept override { return id; }
  int32 PLUGIN_API getPointCount() noexcept override { return 1; }
  tresult PLUGIN_API getPoint(int32 index, int32& sampleOffset, ParamValue& pointValue) noexcept override {
    if (index != 0) return kResultFalse;
    sampleOffset = 0;
    pointValue = value;
    return kResultOk;
  }
  tresult PLUGIN_API addPoint(int32, ParamValue, int32&) noexcept override { return kResultFalse; }

  ParamID id = 0;
  double value = 0;
};

// The block's changes: at most one queue per parameter, fixed storage.
class BlockChanges final : public Owned<IParameterChanges, IParameterChanges_iid> {
 public:
  int32 PLUGIN_API getParameterCount() noexcept override { return count; }
  IParamValueQueue* PLUGIN_API getParameterData(int32 index) noexcept override {
    return index >= 0 && index < count ? &queues[index] : nullptr;
  }
  IParamValueQueue* PLUGIN_API addParameterData(const ParamID&, int32&) noexcept override { return nullptr; }

  void clear() noexcept { count = 0; }
  void add(int parameter, double normalizedValue) noexcept {
    if (count >= kParamCount) return;
    queues[count].id = PARAM_ID_BASE + static_cast<ParamID>(parameter);
    queues[count].value = normalizedValue;
    ++count;
  }

 private:
  PointQueue queues[kParamCount];
  int32 count = 0;
};

struct Instance {
  Processor* processor = nullptr;  // one reference, released in cleanup

  const float* audioIn[2] = {nullptr, nullptr};
  float* audioOut[2] = {nullptr, nullptr};
  const float* control[kParamCount] = {};
  float* meters[kMeterCount] = {};

  // The port values last handed to the processor, compared bit for bit.
  float handed[kParamCount] = {};
  bool active = false;
  BlockChanges changes;

  // Hands over every port value that differs from the last one handed (all of them when
  // `everything`), through a parameter point at the block's first frame. A value that is
  // not finite stands for nothing: the last one handed stays.
  void gatherChanges(bool everything) noexcept {
    changes.clear();
    for (int i = 0; i < kParamCount; ++i) {
      const float v = control[i] && std::isfinite(*control[i]) ? *control[i] : handed[i];
      if (!everything && std::bit_cast<std::uint32_t>(v) == std::bit_cast<std::uint32_t>(handed[i])) continue;
      handed[i] = v;
      changes.add(i, normalizedFromPort(i, v));
    }
  }

  // A call without samples: the processor takes the values and glides to them in the next block.
  void handOverOnly() noexcept {
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = 0;
    data.inputParameterChanges = &changes;
    processor->process(data);
  }
};

LV2_Handle instantiate(const LV2_Descriptor*, double rate, const char*, const LV2_Feature* const*) noexcept {
  if (!std::isfinite(rate) || rate < 8000.0 || rate > 192000.0) return nullptr;
  auto* instance = new (std::nothrow) Instance;
  if (!instance) return nullptr;
  instance->processor = static_cast<Processor*>(static_cast<IComponent*>(newProcessor()));
  if (!instance->processor) {
    delete instance;
    return nullptr;
  }
  Processor& p = *instance->processor;
  p.initialize(nullptr);
  ProcessSetup setup{kRealtime, kSample32, 8192, rate};
  SpeakerArrangement in = SpeakerArr::kStereo;
  SpeakerArrangement out = SpeakerArr::kStereo;
  if (p.setupProcessing(setup) != kResultOk || p.setBusArrangements(&in, 1, &out, 1) != kResultOk) {
    p.terminate();
    p.release();
    delete instance;
    return nullptr;
  }
  for (int i = 0; i < kParamCount; ++i) instance->handed[i] = portFromNormalized(i, defaults[i]);
  return instance;
}

void connectPort(LV2_Handle handle, std::uint32_t port, void* data) noexcept {
  auto* instance = static_cast<Instance*>(handle);
  if (!instance) return;
  if (port == kAudioInLeft || port == kAudioInRight) {
    instance->audioIn[port - kAudioInLeft] = static_cast<const float*>(data);
  } else if (port == kAudioOutLeft || port == kAudioOutRight) {
    instance->audioOut[port - kAudioOutLeft] = static_cast<float*>(data);
  } else if (const int parameter = parameterOfPort(port); parameter >= 0) {
    instance->control[parameter] = static_cast<const float*>(data);
  } else if (port >= kFirstMeterPort && port < kPortCount) {
    instance->meters[port - kFirstMeterPort] = static_cast<float*>(data);
  }
}

void activate(LV2_Handle handle) noexcept {
  auto* instance = static_cast<Instance*>(handle);
  if (!instance) return;
  Processor& p = *instance->processor;
  if (instance->active) {
    p.setProcessing(false);
    p.setActive(false);
  }
  // The port values in force now are where the engine starts, without a glide: the
  // processor takes them as values and then activates from them.
  instance->gatherChanges(true);
  instance->handOverOnly();
  p.setActive(true);
  p.setProcessing(true);
  instance->active = true;
}

void run(LV2_Handle handle, std::uint32_t frames) noexcept {
  auto* instance = static_cast<Instance*>(handle);
  if (!instance) return;
  Processor& p = *instance->processor;
  const bool outputs = instance->audioOut[0] && instance->audioOut[1];
  const int32 n = frames > 0x7FFFFFFFu ? 0x7FFFFFFF : static_cast<int32>(frames);

  if (!instance->active) {
    for (float* out : instance->audioOut)
      if (out) std::memset(out, 0, sizeof(float) * frames);
  } else {
    instance->gatherChanges(false);
    if (!outputs || n == 0) {
      // Nothing to write to: the values are taken all the same.
      instance->handOverOnly();
      for (float* out : instance->audioOut)
        if (out) std::memset(out, 0, sizeof(float) * frames);
    } else {
      // The processor reads a run of input frames before it writes them, so the host
      // may hand the same buffer in and out.
      float* in[2] = {const_cast<float*>(instance->audioIn[0]), const_cast<float*>(instance->audioIn[1])};
      float* out[2] = {instance->audioOut[0], instance->audioOut[1]};
      AudioBusBuffers inBus{};
      inBus.numChannels = 2;
      inBus.channelBuffers32 = in;
      AudioBusBuffers outBus{};
      outBus.numChannels = 2;
      outBus.channelBuffers32 = out;
      ProcessData data{};
      data.processMode = kRealtime;
      data.symbolicSampleSize = kSample32;
      data.numSamples = n;
      data.numInputs = 1;
      data.inputs = &inBus;
      data.numOutputs = 1;
      data.outputs = &outBus;
      data.inputParameterChanges = &instance->changes;
      p.process(data);
    }
  }
  for (std::uint32_t v = 0; v < kMeterCount; ++v)
    if (instance->meters[v]) *instance->meters[v] = instance->active ? p.meter.level[v] : 0.0f;
}

void deactivate(LV2_Handle handle) noexcept {
  auto* instance = static_cast<Instance*>(handle);
  if (!instance || !instance->active) return;
  instance->processor->setProcessing(false);
  instance->processor->setActive(false);
  instance->active = false;
}

void cleanup(LV2_Handle handle) noexcept {
  auto* instance = static_cast<Instance*>(handle);
  if (!instance) return;
  instance->processor->terminate();
  instance->processor->release();
  delete instance;
}

const void* extensionData(const char*) noexcept { return nullptr; }

const LV2_Descriptor descriptor = {pluginUri, instantiate, connectPort, activate,
                                   run,       deactivate,  cleanup,     extensionData};

}  // namespace
}  // namespace mirravox::lv2

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(std::uint32_t index) {
  return index == 0 ? &mirravox::lv2::descriptor : nullptr;
}
