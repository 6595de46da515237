// One plug-in instance as a host drives it: processor component and edit
// controller created by class id from the module's factory, both initialized with
// the host application, connected through host-side proxies, the component state
// handed to the controller, and an orderly shutdown in the reverse order.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstmessage.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "render/module.h"

namespace render {

// Message ids and attribute keys of the voice meter exchange between the plug-in's
// processor and controller.
inline constexpr const char* kMeterRequest = "VESTRAN.Mirravox.VoiceMeter.Request.1";
inline constexpr const char* kMeterResponse = "VESTRAN.Mirravox.VoiceMeter.Response.1";
inline constexpr const char* kMeterKeys[4] = {"voice1", "voice2", "voice3", "voice4"};

// The host's component handler: accepts every edit and counts it.
class ComponentHandler : public Steinberg::Vst::IComponentHandler,
                         public Steinberg::Vst::IComponentHandler2,
                         public hostkit::Counted {
 public:
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID) override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID, Steinberg::Vst::ParamValue) override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID) override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) override;
  Steinberg::tresult PLUGIN_API setDirty(Steinberg::TBool) override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API requestOpenEditor(Steinberg::FIDString) override {
    return Steinberg::kResultFalse;
  }
  Steinberg::tresult PLUGIN_API startGroupEdit() override { return Steinberg::kResultOk; }
  Steinberg::tresult PLUGIN_API finishGroupEdit() override { return Steinberg::kResultOk; }

  int edits = 0;
};

// Stands between the two halves: the plug-in object on one side holds the proxy as
// its peer; the proxy hands every message on to the other side, after showing it
// to an optional tap.
class ConnectionProxy : public Steinberg::Vst::IConnectionPoint, public hostkit::Counted {
 public:
  explicit ConnectionProxy(Steinberg::Vst::IConnectionPoint* target);
  ~ConnectionProxy() override;
  HOSTKIT_COUNTED
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint*) override {
    return Steinberg::kResultOk;
  }
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) override;

  // Drops the target; later messages are refused.
  void cut() noexcept;

  std::function<void(Steinberg::Vst::IMessage*)> tap;

 private:
  Steinberg::Vst::IConnectionPoint* target_;  // counted reference, null once cut
};

struct ClassDescription {
  std::string name, vendor, version, sdkVersion, subCategories;
};

// What a host shows of a parameter.
struct ParameterView {
  Steinberg::Vst::ParamID id = 0;
  std::string title, units;
  int stepCount = 0;
  double defaultValue = 0;
  bool bypass = false;
  bool automatable = false;
};

// Audio configuration for setupProcessing and the bus arrangements.
struct AudioSetup {
  double sampleRate = 48000;
  int inputChannels = 2;
  int outputChannels = 2;
  bool doublePrecision = true;
  int maxBlock = 512;
};

class Plugin {
 public:
  // Creates and connects both halves; throws Failure.
  explicit Plugin(const Module& module);
  ~Plugin();
  Plugin(const Plugin&) = delete;
  Plugin& operator=(const Plugin&) = delete;

  const ClassDescription& description() const noexcept { return description_; }
  const std::vector<ParameterView>& parameters() const noexcept { return parameters_; }

  // Parameter access through the controller (host text rules).
  double normalized(Steinberg::Vst::ParamID id) const;
  std::string valueText(Steinberg::Vst::ParamID id, double normalized) const;
  double plainValue(Steinberg::Vst::ParamID id, double normalized) const;
  // The controller's conversion of a text to a normalized value; false when it does not parse.
  bool parseValue(Steinberg::Vst::ParamID id, const std::string& text, double& normalized) const;

  // The processor's component state.
  std::vector<unsigned char> componentState() const;
  // Loads a component state into the processor (setState) and the controller
  // (setComponentState), as a host loads a project. Throws Failure when refused.
  void loadComponentState(const std::vector<unsigned char>& block, const std::string& origin);

  // Bus arrangements, sample size and setupProcessing; throws Failure.
  void configure(const AudioSetup& setup);
  // setActive(true) + setProcessing(true), and the reverse.
  void start();
  void stop() noexcept;

  Steinberg::uint32 tailSamples() const;
  Steinberg::uint32 latencySamples() const;

  // One block: `inputs`/`outputs` are channel pointers of the configured sample type.
  // Input channels whose bit is set in `inputSilence` hold only zeros. Returns the
  // output silence flags. Throws Failure when the plug-in refuses the block.
  Steinberg::uint64 process(Steinberg::int32 frames, void** inputs, Steinberg::uint64 inputSilence,
                            void** outputs);

  // Sends a voice meter request to the processor over the controller's connection,
  // as the editor does; the answer goes through the proxy's tap.
  void requestMeters();
  // Highest level each voice reported so far (linear, 0..4) and how many answers came.
  const std::array<double, 4>& voicePeaks() const noexcept { return voicePeaks_; }
  int meterAnswers() const noexcept { return meterAnswers_; }

 private:
  void shutdown() noexcept;
  void onMessage(Steinberg::Vst::IMessage* message) noexcept;

  hostkit::HostApplication* host_ = nullptr;
  ComponentHandler* handler_ = nullptr;
  Steinberg::IPluginFactory* factory_ = nullptr;
  Steinberg::Vst::IComponent* component_ = nullptr;
  Steinberg::Vst::IAudioProcessor* processor_ = nullptr;
  Steinberg::Vst::IEditController* controller_ = nullptr;
  Steinberg::Vst::IConnectionPoint* componentPoint_ = nullptr;
  Steinberg::Vst::IConnectionPoint* controllerPoint_ = nullptr;
  ConnectionProxy* toController_ = nullptr;  // the processor's peer
  ConnectionProxy* toProcessor_ = nullptr;   // the controller's peer
  bool componentInitialized_ = false, controllerInitialized_ = false;
  bool componentConnected_ = false, controllerConnected_ = false;
  bool active_ = false, processing_ = false;

  ClassDescription description_;
  std::vector<ParameterView> parameters_;
  AudioSetup setup_;

  hostkit::ParameterChanges inputChanges_;
  hostkit::ParameterChanges outputChanges_;
  Steinberg::Vst::ProcessContext context_{};

  Steinberg::int64 ticket_ = 0;
  int meterAnswers_ = 0;
  std::array<double, 4> voicePeaks_{};
};

}  // namespace render
