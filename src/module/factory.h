// The plug-in factory handed out by GetPluginFactory.
#pragma once

#include "module/com.h"
#include "pluginterfaces/base/ipluginbase.h"

namespace mirravox {

// Thread contract: every method may run on any thread; only the count changes.
class Factory final : public Steinberg::IPluginFactory2, public Ref<Factory> {
 public:
  MIRRAVOX_QUERY({Steinberg::IPluginFactory_iid, static_cast<Steinberg::IPluginFactory*>(this)},
                 {Steinberg::IPluginFactory2_iid, static_cast<Steinberg::IPluginFactory2*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::IPluginFactory*>(this)})
  MIRRAVOX_COUNTED

  Steinberg::tresult PLUGIN_API getFactoryInfo(Steinberg::PFactoryInfo* info) noexcept override;
  Steinberg::int32 PLUGIN_API countClasses() noexcept override;
  Steinberg::tresult PLUGIN_API getClassInfo(Steinberg::int32 index,
                                             Steinberg::PClassInfo* info) noexcept override;
  Steinberg::tresult PLUGIN_API createInstance(Steinberg::FIDString cid, Steinberg::FIDString iid,
                                               void** obj) noexcept override;
  Steinberg::tresult PLUGIN_API getClassInfo2(Steinberg::int32 index,
                                              Steinberg::PClassInfo2* info) noexcept override;

 private:
  friend class Ref<Factory>;
  ~Factory() = default;
};

// Copies a zero-terminated text into a fixed char field, cut to size - 1 and
// zero-filled to the end of the field.
void copyField(char* field, std::size_t size, const char* text) noexcept;

}  // namespace mirravox
