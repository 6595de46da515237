// The audio processor component: buses, activation, state, the process loop and
// the voice meter answers.
//
// Thread contract: `process` runs on the host's audio thread and touches only the
// engine, the audio-side values, the two exchanges and the meter words. Every other
// method runs on the host's main thread. The two meet only in the exchanges and the
// meter words; nothing locks, and nothing is allocated after construction.
#pragma once

#include <atomic>
#include <cstdint>

#include "dsp/engine.h"
#include "module/com.h"
#include "params/params.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "processor/exchange.h"

namespace mirravox {

// The meter words are shared with the audio thread: they must never need a lock.
static_assert(std::atomic<std::uint64_t>::is_always_lock_free);

class Processor final : public Steinberg::Vst::IComponent,
                        public Steinberg::Vst::IAudioProcessor,
                        public Steinberg::Vst::IProcessContextRequirements,
                        public Steinberg::Vst::IConnectionPoint,
                        public Ref<Processor> {
 public:
  using tresult = Steinberg::tresult;
  using int32 = Steinberg::int32;
  using uint32 = Steinberg::uint32;
  using TBool = Steinberg::TBool;

  Processor() noexcept;

  MIRRAVOX_QUERY({Steinberg::FUnknown_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::IPluginBase_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::Vst::IComponent_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::Vst::IAudioProcessor_iid, static_cast<Steinberg::Vst::IAudioProcessor*>(this)},
                 {Steinberg::Vst::IProcessContextRequirements_iid,
                  static_cast<Steinberg::Vst::IProcessContextRequirements*>(this)},
                 {Steinberg::Vst::IConnectionPoint_iid, static_cast<Steinberg::Vst::IConnectionPoint*>(this)})
  MIRRAVOX_COUNTED

  // IPluginBase, IComponent (main thread)
  tresult PLUGIN_API initialize(Steinberg::FUnknown* context) noexcept override;
  tresult PLUGIN_API terminate() noexcept override;
  tresult PLUGIN_API getControllerClassId(Steinberg::TUID classId) noexcept override;
  tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode mode) noexcept override;
  int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType type,
                               Steinberg::Vst::BusDirection dir) noexcept override;
  tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir, int32 index,
                                Steinberg::Vst::BusInfo& bus) noexcept override;
  tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo& in,
                                    Steinberg::Vst::RoutingInfo& out) noexcept override;
  tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType type, Steinberg::Vst::BusDirection dir,
                                 int32 index, TBool state) noexcept override;
  tresult PLUGIN_API setActive(TBool state) noexcept override;
  tresult PLUGIN_API setState(Steinberg::IBStream* stream) noexcept override;
  tresult PLUGIN_API getState(Steinberg::IBStream* stream) noexcept override;

  // IAudioProcessor (main thread, except process: audio thread)
  tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement* inputs, int32 numIns,
                                        Steinberg::Vst::SpeakerArrangement* outputs,
                                        int32 numOuts) noexcept override;
  tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection dir, int32 index,
                                       Steinberg::Vst::SpeakerArrangement& arrangement) noexcept override;
  tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) noexcept override;
  uint32 PLUGIN_API getLatencySamples() noexcept override;
  tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup& setup) noexcept override;
  tresult PLUGIN_API setProcessing(TBool state) noexcept override;
  tresult PLUGIN_API process(Steinberg::Vst::ProcessData& data) noexcept override;
  uint32 PLUGIN_API getTailSamples() noexcept override;

  // IProcessContextRequirements
  uint32 PLUGIN_API getProcessContextRequirements() noexcept override;

  // IConnectionPoint (main thread)
  tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) noexcept override;
  tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) noexcept override;
  tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) noexcept override;

  // Fields. Audio side: engine, meter, currentValues, appliedValues, appliedSerial.
  // Main side: host, peer, stateValues, stateSerial and the configuration.
  Engine engine;
  std::uint32_t rampLength = 576;
  VoiceMeter meter;
  Steinberg::Vst::IHostApplication* host = nullptr;
  Steinberg::Vst::IConnectionPoint* peer = nullptr;
  std::atomic<std::uint64_t> packedMeters{0};
  std::atomic<std::uint64_t> meterSerial{0};
  SnapshotExchange inbound{defaults};
  SnapshotExchange outbound{defaults};
  ParamValues stateValues = defaults;
  ParamValues currentValues = defaults;
  ParamValues appliedValues = defaults;
  std::uint64_t stateSerial = 1;
  std::uint64_t appliedSerial = 0;
  Steinberg::Vst::SpeakerArrangement inputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
  Steinberg::Vst::SpeakerArrangement outputArrangement = Steinberg::Vst::SpeakerArr::kStereo;
  double sampleRate = 48000.0;
  // Set on the main thread while audio is stopped; atomics only so that a host that
  // breaks that rule cannot tear them.
  std::atomic<bool> active{false};
  std::atomic<bool> processing{false};

 private:
  friend class Ref<Processor>;
  ~Processor();

  // The values that represent the component state now (main thread).
  const ParamValues& chosenValues() noexcept;
  // Levels to 0, decay for the sample rate, publication of the zero levels.
  void resetMeters() noexcept;
  void publishMeters() noexcept;
  // The ramp target for parameter `index` taking the value `v` (audio thread).
  void retarget(int index, double v) noexcept;

  template <class Sample>
  tresult render(Steinberg::Vst::ProcessData& data, Sample** in, Sample** out, bool stereoIn,
                 bool stereoOut) noexcept;
};

}  // namespace mirravox
