// A processor driven the way a host drives it, with buffers of both sample sizes.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "module/objects.h"
#include "params/state.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "processor/processor.h"

namespace mirravox::testing {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Makes a processor through the factory's maker; released on destruction.
struct ProcessorRef {
  Processor* p;
  ProcessorRef() : p(static_cast<Processor*>(static_cast<IComponent*>(newProcessor()))) {}
  ~ProcessorRef() { static_cast<IComponent*>(p)->release(); }
  ProcessorRef(const ProcessorRef&) = delete;
  ProcessorRef& operator=(const ProcessorRef&) = delete;
  Processor* operator->() const { return p; }
};

// Audio buffers for one bus, either sample size, with room for `frames`.
template <class Sample>
struct Bus {
  std::vector<std::vector<Sample>> channels;
  std::vector<Sample*> pointers;
  AudioBusBuffers buffers{};
  Bus(int count, int frames, Sample fill = 0) {
    channels.assign(static_cast<std::size_t>(count),
                    std::vector<Sample>(static_cast<std::size_t>(frames), fill));
    for (auto& c : channels) pointers.push_back(c.data());
    buffers.numChannels = count;
    buffers.silenceFlags = 0;
    if constexpr (sizeof(Sample) == 4) {
      buffers.channelBuffers32 = pointers.data();
    } else {
      buffers.channelBuffers64 = pointers.data();
    }
  }
};

// The other end of the processor's connection: keeps what it is sent.
struct FakePeer : IConnectionPoint, hostkit::Counted {
  HOSTKIT_COUNTED
  tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
    *obj = nullptr;
    return kNoInterface;
  }
  tresult PLUGIN_API connect(IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API disconnect(IConnectionPoint*) override { return kResultOk; }
  tresult PLUGIN_API notify(IMessage* m) override {
    auto* a = static_cast<hostkit::AttributeList*>(m->getAttributes());
    received.push_back({m->getMessageID(), a->ints, a->floats});
    return answer;
  }
  struct Got {
    std::string id;
    std::map<std::string, int64> ints;
    std::map<std::string, double> floats;
  };
  std::vector<Got> received;
  tresult answer = kResultOk;
};

inline ParamValues uniform(double v) {
  ParamValues p;
  p.fill(v);
  return p;
}

inline std::vector<unsigned char> blockOf(ParamValues v) {
  hostkit::MemoryStream s;
  EXPECT_EQ(state(&s, v, true), kResultOk);
  return s.data;
}

inline ParamValues stateOf(Processor* p) {
  hostkit::MemoryStream s;
  EXPECT_EQ(p->getState(&s), kResultOk);
  s.position = 0;
  ParamValues v{};
  EXPECT_EQ(state(&s, v, false), kResultOk);
  return v;
}

inline tresult setStateTo(Processor* p, const ParamValues& v) {
  hostkit::MemoryStream s(blockOf(v));
  return p->setState(&s);
}

// The processor's values as the 32-bit floats of a state block.
inline ParamValues asStored(ParamValues v) {
  for (double& x : v) x = static_cast<float>(x);
  return v;
}

// Sets up a processor as hosts do: 48 kHz, the given arrangement, active and processing.
inline void start(Processor* p, double rate = 48000, SpeakerArrangement in = SpeakerArr::kStereo,
                  SpeakerArrangement out = SpeakerArr::kStereo, int32 sampleSize = kSample64) {
  ProcessSetup setup{kRealtime, sampleSize, 4096, rate};
  ASSERT_EQ(p->setupProcessing(setup), kResultOk);
  ASSERT_EQ(p->setBusArrangements(&in, 1, &out, 1), kResultOk);
  ASSERT_EQ(p->setActive(true), kResultOk);
  ASSERT_EQ(p->setProcessing(true), kResultOk);
}

template <class Sample>
ProcessData blockData(Bus<Sample>* in, Bus<Sample>& out, int32 frames, IParameterChanges* changes = nullptr) {
  ProcessData d{};
  d.processMode = kRealtime;
  d.symbolicSampleSize = sizeof(Sample) == 4 ? kSample32 : kSample64;
  d.numSamples = frames;
  d.numInputs = in ? 1 : 0;
  d.numOutputs = 1;
  d.inputs = in ? &in->buffers : nullptr;
  d.outputs = &out.buffers;
  d.inputParameterChanges = changes;
  return d;
}

}  // namespace mirravox::testing
