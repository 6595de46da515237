// The audio processor component (initial state only for now).
#pragma once

#include "module/com.h"
#include "params/params.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace mirravox {

class Processor final : public Steinberg::Vst::IComponent,
                        public Steinberg::Vst::IAudioProcessor,
                        public Steinberg::Vst::IProcessContextRequirements,
                        public Steinberg::Vst::IConnectionPoint,
                        public Ref<Processor> {
 public:
  MIRRAVOX_QUERY({Steinberg::FUnknown_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::IPluginBase_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::Vst::IComponent_iid, static_cast<Steinberg::Vst::IComponent*>(this)},
                 {Steinberg::Vst::IAudioProcessor_iid, static_cast<Steinberg::Vst::IAudioProcessor*>(this)},
                 {Steinberg::Vst::IProcessContextRequirements_iid,
                  static_cast<Steinberg::Vst::IProcessContextRequirements*>(this)},
                 {Steinberg::Vst::IConnectionPoint_iid, static_cast<Steinberg::Vst::IConnectionPoint*>(this)})
  MIRRAVOX_COUNTED

  // IPluginBase / IComponent
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown*) noexcept override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API terminate() noexcept override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API getControllerClassId(Steinberg::TUID) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setIoMode(Steinberg::Vst::IoMode) noexcept override { return Steinberg::kResultOk; }
  Steinberg::int32 PLUGIN_API getBusCount(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection) noexcept override { return 0; }
  Steinberg::tresult PLUGIN_API getBusInfo(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32, Steinberg::Vst::BusInfo&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getRoutingInfo(Steinberg::Vst::RoutingInfo&, Steinberg::Vst::RoutingInfo&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API activateBus(Steinberg::Vst::MediaType, Steinberg::Vst::BusDirection, Steinberg::int32, Steinberg::TBool) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setActive(Steinberg::TBool) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream*) noexcept override { return Steinberg::kNotImplemented; }

  // IAudioProcessor
  Steinberg::tresult PLUGIN_API setBusArrangements(Steinberg::Vst::SpeakerArrangement*, Steinberg::int32, Steinberg::Vst::SpeakerArrangement*, Steinberg::int32) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getBusArrangement(Steinberg::Vst::BusDirection, Steinberg::int32, Steinberg::Vst::SpeakerArrangement&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API canProcessSampleSize(Steinberg::int32) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::uint32 PLUGIN_API getLatencySamples() noexcept override { return 0; }
  Steinberg::tresult PLUGIN_API setupProcessing(Steinberg::Vst::ProcessSetup&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setProcessing(Steinberg::TBool) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API process(Steinberg::Vst::ProcessData&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::uint32 PLUGIN_API getTailSamples() noexcept override { return 0; }

  // IProcessContextRequirements
  Steinberg::uint32 PLUGIN_API getProcessContextRequirements() noexcept override { return 0; }

  // IConnectionPoint
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage*) noexcept override { return Steinberg::kNotImplemented; }

 private:
  friend class Ref<Processor>;
  ~Processor() = default;
};

}  // namespace mirravox
