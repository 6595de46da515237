// The edit controller (initial state only for now).
#pragma once

#include "module/com.h"
#include "params/params.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace mirravox {

class Controller final : public Steinberg::Vst::IEditController,
                         public Steinberg::Vst::IConnectionPoint,
                         public Ref<Controller> {
 public:
  MIRRAVOX_QUERY({Steinberg::Vst::IConnectionPoint_iid, static_cast<Steinberg::Vst::IConnectionPoint*>(this)},
                 {Steinberg::Vst::IEditController_iid, static_cast<Steinberg::Vst::IEditController*>(this)},
                 {Steinberg::IPluginBase_iid, static_cast<Steinberg::Vst::IEditController*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::Vst::IEditController*>(this)})
  MIRRAVOX_COUNTED

  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown*) noexcept override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API terminate() noexcept override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::int32 PLUGIN_API getParameterCount() noexcept override { return kParamCount; }
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32, Steinberg::Vst::ParameterInfo&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue, Steinberg::Vst::String128) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API getParamValueByString(Steinberg::Vst::ParamID, Steinberg::Vst::TChar*, Steinberg::Vst::ParamValue&) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) noexcept override { return 0; }
  Steinberg::Vst::ParamValue PLUGIN_API plainParamToNormalized(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) noexcept override { return 0; }
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID) noexcept override { return 0; }
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API setComponentHandler(Steinberg::Vst::IComponentHandler*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString) noexcept override { return nullptr; }

  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) noexcept override { return Steinberg::kNotImplemented; }
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage*) noexcept override { return Steinberg::kNotImplemented; }

  ParamValues values = defaults;

 private:
  friend class Ref<Controller>;
  ~Controller() = default;
};

}  // namespace mirravox
