// The edit controller: the parameters as the host sees them, the controller-side
// copy of the values, edit gestures with their undo/redo history, preset
// application and the voice levels received from the processor.
// Thread contract: the host's user-interface thread only (the count is atomic).
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <deque>

#include "controller/answers.h"
#include "module/com.h"
#include "params/params.h"
#include "params/state.h"
#include "platform/system.h"
#include "pluginterfaces/base/ibstream.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivsthostapplication.h"
#include "pluginterfaces/vst/ivstmessage.h"

namespace mirravox {

class Controller final : public Steinberg::Vst::IEditController,
                         public Steinberg::Vst::IConnectionPoint,
                         public Ref<Controller> {
 public:
  // One undo step. Entries of parameters whose flag is clear mean nothing.
  struct HistoryStep {
    ParamValues before{};                              // value before the first change in the step
    ParamValues after{};                               // value after the last change in the step
    std::array<std::int64_t, kParamCount> revision{};  // `revisions` entry when `before` was taken
    std::bitset<kParamCount> changed;                  // the parameters that belong to the step
  };

  static constexpr std::size_t kHistoryLimit = 256;
  // Preset values closer than this to the current value are left alone.
  static constexpr double kPresetTolerance = 1e-7;

  // May throw std::bad_alloc (the history's first block); newController() catches it.
  Controller() = default;

  MIRRAVOX_QUERY({Steinberg::Vst::IConnectionPoint_iid, static_cast<Steinberg::Vst::IConnectionPoint*>(this)},
                 {Steinberg::Vst::IEditController_iid, static_cast<Steinberg::Vst::IEditController*>(this)},
                 {Steinberg::IPluginBase_iid, static_cast<Steinberg::Vst::IEditController*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::Vst::IEditController*>(this)})
  MIRRAVOX_COUNTED

  // IPluginBase
  Steinberg::tresult PLUGIN_API initialize(Steinberg::FUnknown* context) noexcept override;
  Steinberg::tresult PLUGIN_API terminate() noexcept override;

  // IEditController
  Steinberg::tresult PLUGIN_API setComponentState(Steinberg::IBStream* stream) noexcept override;
  Steinberg::tresult PLUGIN_API setState(Steinberg::IBStream* stream) noexcept override;
  Steinberg::tresult PLUGIN_API getState(Steinberg::IBStream* stream) noexcept override;
  Steinberg::int32 PLUGIN_API getParameterCount() noexcept override { return kParamCount; }
  Steinberg::tresult PLUGIN_API getParameterInfo(Steinberg::int32 paramIndex,
                                                 Steinberg::Vst::ParameterInfo& info) noexcept override;
  Steinberg::tresult PLUGIN_API getParamStringByValue(Steinberg::Vst::ParamID id,
                                                      Steinberg::Vst::ParamValue valueNormalized,
                                                      Steinberg::Vst::String128 string) noexcept override;
  Steinberg::tresult PLUGIN_API
  getParamValueByString(Steinberg::Vst::ParamID id, Steinberg::Vst::TChar* string,
                        Steinberg::Vst::ParamValue& valueNormalized) noexcept override;
  Steinberg::Vst::ParamValue PLUGIN_API normalizedParamToPlain(
      Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue valueNormalized) noexcept override;
  Steinberg::Vst::ParamValue PLUGIN_API
  plainParamToNormalized(Steinberg::Vst::ParamID id, Steinberg::Vst::ParamValue plainValue) noexcept override;
  Steinberg::Vst::ParamValue PLUGIN_API getParamNormalized(Steinberg::Vst::ParamID id) noexcept override;
  Steinberg::tresult PLUGIN_API setParamNormalized(Steinberg::Vst::ParamID id,
                                                   Steinberg::Vst::ParamValue value) noexcept override;
  Steinberg::tresult PLUGIN_API
  setComponentHandler(Steinberg::Vst::IComponentHandler* newHandler) noexcept override;
  Steinberg::IPlugView* PLUGIN_API createView(Steinberg::FIDString name) noexcept override;

  // IConnectionPoint
  Steinberg::tresult PLUGIN_API connect(Steinberg::Vst::IConnectionPoint* other) noexcept override;
  Steinberg::tresult PLUGIN_API disconnect(Steinberg::Vst::IConnectionPoint* other) noexcept override;
  Steinberg::tresult PLUGIN_API notify(Steinberg::Vst::IMessage* message) noexcept override;

  // Edit gestures of the editor, by parameter index 0..22. Every begin(i) is
  // matched by one end(i); gestures nest, and everything between the first begin
  // and the last end becomes one undo step.
  void begin(int index) noexcept;
  void edit(int index, double value) noexcept;
  void end(int index) noexcept;
  // Undo (false) or redo (true) one step; nothing while a gesture is open.
  void replay(bool redo) noexcept;
  void beginHistory() noexcept;  // clears `pending`
  void endHistory() noexcept;    // commits `pending` as the newest step
  // Reads a parameter block into `values`; on success the history starts afresh.
  Steinberg::tresult recall(Steinberg::IBStream* stream) noexcept;

  // Moves every parameter but Bypass to `preset` as one undoable group.
  void applyPreset(const ParamValues& preset) noexcept;
  // Stores a valid title as it is, anything else as "Presets".
  void setPresetTitle(WideText title) noexcept;

  ParamValues values = defaults;
  WideText presetTitle = defaultTitle;
  std::deque<HistoryStep> history;
  std::uint64_t historyPosition = 0;                     // steps (from the oldest) currently applied
  std::uint64_t recallCount = 0;                         // host state loads that reset the history
  std::int32_t editDepth = 0;                            // open gestures
  HistoryStep pending{};                                 // the step a gesture is building
  std::array<std::int64_t, kParamCount> revisions{};     // host changes per parameter
  Steinberg::Vst::IComponentHandler* handler = nullptr;  // counted
  Steinberg::Vst::IHostApplication* host = nullptr;      // counted
  Steinberg::Vst::IConnectionPoint* peer = nullptr;      // counted
  std::int64_t issuedTicket = 0;       // last meter request sent (the editor's timer raises it)
  std::int64_t acceptedTicket = 0;     // last meter response taken
  std::int64_t lastMeterSerial = -1;   // processor serial of `voiceLevels`; -1 none
  std::array<float, 4> voiceLevels{};  // 0..4, voice 1 first
  std::uint64_t levelsTime = 0;        // tick count when levels last changed; 0 never
  // The editor's size the user last chose with its resize grip, relative to the default
  // size at the content scale factor of that moment; editors made later open at it. Kept
  // for the controller's life only, not in any state.
  double editorZoom = 1;
  // The millisecond tick clock (tests set their own).
  std::uint64_t (*clock)() noexcept = sys::tickCount64;
  // What performEdit gave the host that the host has not answered yet: its answers
  // through setParamNormalized are no change of its own (no revision, no new value).
  PendingAnswers unanswered;

 private:
  friend class Ref<Controller>;
  ~Controller();

  // Closes the outermost gesture: drops the entries that came back or that the
  // host moved meanwhile, and commits what is left.
  void closeHistory() noexcept;
  // presetTitle = "Presets".
  void resetTitle() noexcept;
  // Gives the host one value of the editor's (performEdit), remembering it for the answer.
  void perform(int index, double value) noexcept;
};

}  // namespace mirravox
