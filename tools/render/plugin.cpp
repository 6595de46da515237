/*
 * Hosts one VST 3 effect for offline rendering, from class lookup through block processing to
 * teardown. The constructor builds and links processor and controller; after that, configure must
 * come before start, and start before process, because process takes its channel counts and sample
 * type from the stored setup. Parameter queries go to the controller, audio goes to the processor,
 * and state is given to both. Meter requests travel through one proxy and the answers come back
 * through the tap of the other. Pointers and flags record each completed step, so shutdown can
 * take down a partly built instance as well as a whole one.
 */
#include "render/plugin.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/vstspeaker.h"
#include "render/text.h"

namespace render {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The class info fields are fixed-size arrays, and strnlen keeps the read inside one that is
// filled to the end without a terminator.
std::string fixedText(const char* text, std::size_t size) { return std::string(text, strnlen(text, size)); }

// Used in error text: 1 and 2 give "mono in, stereo out", while 6 inputs give "6 channels in".
std::string layoutName(int inputs, int outputs) {
  auto name = [](int n) {
    return n == 1 ? std::string("mono") : n == 2 ? std::string("stereo") : std::to_string(n) + " channels";
  };
  return name(inputs) + " in, " + name(outputs) + " out";
}

}  // namespace

// ---- ComponentHandler --------------------------------------------------------------

tresult PLUGIN_API ComponentHandler::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  // Both handler interfaces derive from FUnknown, so a direct cast to it would be ambiguous.
  // Answering it through IComponentHandler also gives callers the same identity pointer each time.
  if (hostkit::sameId(iid, IComponentHandler_iid) || hostkit::sameId(iid, FUnknown_iid)) {
    *obj = static_cast<IComponentHandler*>(this);
  } else if (hostkit::sameId(iid, IComponentHandler2_iid)) {
    *obj = static_cast<IComponentHandler2*>(this);
  } else {
    return kNoInterface;
  }
  up();
  return kResultOk;
}

tresult PLUGIN_API ComponentHandler::beginEdit(ParamID) { return kResultOk; }
tresult PLUGIN_API ComponentHandler::performEdit(ParamID, ParamValue) {
  // Only performEdit counts, so one gesture with three value changes between begin and end adds 3.
  ++edits;
  return kResultOk;
}
tresult PLUGIN_API ComponentHandler::endEdit(ParamID) { return kResultOk; }
// Nothing here can change once configured: latency, buses and parameters are fixed.
tresult PLUGIN_API ComponentHandler::restartComponent(int32) { return kResultOk; }

// ---- ConnectionProxy ---------------------------------------------------------------

ConnectionProxy::ConnectionProxy(IConnectionPoint* target) : target_(target) {
  if (target_) target_->addRef();
}

ConnectionProxy::~ConnectionProxy() { cut(); }

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after shutdown has done so.
void ConnectionProxy::cut() noexcept {
  if (target_) target_->release();
  target_ = nullptr;
}

tresult PLUGIN_API ConnectionProxy::queryInterface(const TUID iid, void** obj) {
  if (!obj) return kInvalidArgument;
  *obj = nullptr;
  if (!hostkit::sameId(iid, IConnectionPoint_iid) && !hostkit::sameId(iid, FUnknown_iid)) return kNoInterface;
  *obj = static_cast<IConnectionPoint*>(this);
  up();
  return kResultOk;
}

tresult PLUGIN_API ConnectionProxy::notify(IMessage* message) {
  if (!target_ || !message) return kResultFalse;
  // The tap runs before forwarding, and its exceptions are swallowed so that they neither cross
  // into plug-in code nor stop the delivery.
  if (tap) {
    try {
      tap(message);
    } catch (...) {
    }
  }
  return target_->notify(message);
}

// ---- Plugin ------------------------------------------------------------------------

Plugin::Plugin(const Module& module) {
  // A constructor that throws never gets its destructor run, so the catch block below has to
  // release whatever was already acquired.
  try {
    factory_ = module.factory();
    factory_->addRef();

    // The processor class: the module's audio effect class.
    TUID componentId{};
    TUID controllerId{};
    bool haveComponent = false, haveController = false;
    const int32 classes = factory_->countClasses();
    IPluginFactory2* factory2 = nullptr;
    // This interface is optional: factory2 stays null without it, and the extra description fields
    // are then left empty, apart from the vendor fallback below.
    factory_->queryInterface(IPluginFactory2_iid, reinterpret_cast<void**>(&factory2));
    for (int32 k = 0; k < classes; ++k) {
      PClassInfo info{};
      if (factory_->getClassInfo(k, &info) != kResultOk) continue;
      const std::string category = fixedText(info.category, sizeof info.category);
      // The first class of each category wins; later ones are ignored.
      if (category == kVstAudioEffectClass && !haveComponent) {
        std::memcpy(componentId, info.cid, sizeof(TUID));
        haveComponent = true;
        description_.name = fixedText(info.name, sizeof info.name);
        PClassInfo2 info2{};
        if (factory2 && factory2->getClassInfo2(k, &info2) == kResultOk) {
          description_.vendor = fixedText(info2.vendor, sizeof info2.vendor);
          description_.version = fixedText(info2.version, sizeof info2.version);
          description_.sdkVersion = fixedText(info2.sdkVersion, sizeof info2.sdkVersion);
          description_.subCategories = fixedText(info2.subCategories, sizeof info2.subCategories);
        }
      } else if (category == kVstComponentControllerClass && !haveController) {
        std::memcpy(controllerId, info.cid, sizeof(TUID));
        haveController = true;
      }
    }
    if (factory2) factory2->release();
    // The vendor of the whole factory stands in when the class entry gave none.
    if (description_.vendor.empty()) {
      PFactoryInfo info{};
      if (factory_->getFactoryInfo(&info) == kResultOk)
        description_.vendor = fixedText(info.vendor, sizeof info.vendor);
    }
    // Checked only after factory2 is released, because shutdown does not know about that local
    // reference.
    if (!haveComponent) throw Failure("the module offers no audio effect class");

    host_ = new hostkit::HostApplication;
    handler_ = new ComponentHandler;

    tresult r = factory_->createInstance(componentId, IComponent_iid, reinterpret_cast<void**>(&component_));
    if (r != kResultOk || !component_) {
      // Nulled so that shutdown does not release a pointer left behind by a failed call. The
      // processor and controller lookups below do the same.
      component_ = nullptr;
      throw Failure("the factory could not create the processor (" + resultName(r) + ")");
    }
    r = component_->initialize(static_cast<IHostApplication*>(host_));
    if (r != kResultOk) throw Failure("the processor did not initialize (" + resultName(r) + ")");
    // Set only on success, because shutdown calls terminate just on the halves whose initialize
    // succeeded.
    componentInitialized_ = true;
    r = component_->queryInterface(IAudioProcessor_iid, reinterpret_cast<void**>(&processor_));
    if (r != kResultOk || !processor_) {
      processor_ = nullptr;
      throw Failure("the processor has no IAudioProcessor interface");
    }

    // The controller class the processor names, else the module's controller class.
    TUID named{};
    // An id named by the processor overrides the one found in the class list, and is enough by
    // itself when the list had no controller class.
    if (component_->getControllerClassId(named) == kResultOk) {
      std::memcpy(controllerId, named, sizeof(TUID));
      haveController = true;
    }
    if (!haveController) throw Failure("the module offers no edit controller");
    r = factory_->createInstance(controllerId, IEditController_iid, reinterpret_cast<void**>(&controller_));
    if (r != kResultOk || !controller_) {
      controller_ = nullptr;
      throw Failure("the factory could not create the edit controller (" + resultName(r) + ")");
    }
    r = controller_->initialize(static_cast<IHostApplication*>(host_));
    if (r != kResultOk) throw Failure("the edit controller did not initialize (" + resultName(r) + ")");
    controllerInitialized_ = true;
    controller_->setComponentHandler(handler_);

    // Connection through proxies, so the host sees (and may add to) the messages.
    component_->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&componentPoint_));
    controller_->queryInterface(IConnectionPoint_iid, reinterpret_cast<void**>(&controllerPoint_));
    // Messaging is optional. If either half lacks a connection point, no proxies are made and
    // requestMeters returns without doing anything.
    if (componentPoint_ && controllerPoint_) {
      toController_ = new ConnectionProxy(controllerPoint_);
      // Only this direction is tapped: it carries what the processor sends, including the meter
      // answers that onMessage collects.
      toController_->tap = [this](IMessage* m) { onMessage(m); };
      toProcessor_ = new ConnectionProxy(componentPoint_);
      r = componentPoint_->connect(toController_);
      if (r != kResultOk) throw Failure("the processor refused the connection (" + resultName(r) + ")");
      // Each side has its own flag, so if the controller refuses next, shutdown disconnects the
      // processor alone.
      componentConnected_ = true;
      r = controllerPoint_->connect(toProcessor_);
      if (r != kResultOk) throw Failure("the edit controller refused the connection (" + resultName(r) + ")");
      controllerConnected_ = true;
    }

    // The controller starts from the processor's state.
    {
      hostkit::MemoryStream state(componentState());
      r = controller_->setComponentState(&state);
      if (r != kResultOk)
        throw Failure("the edit controller refused the processor's state (" + resultName(r) + ")");
    }

    const int32 count = controller_->getParameterCount();
    for (int32 k = 0; k < count; ++k) {
      ParameterInfo info{};
      // Unreadable entries are skipped, so a position in parameters_ need not match the
      // controller's index; identify parameters by id.
      if (controller_->getParameterInfo(k, info) != kResultOk) continue;
      ParameterView p;
      p.id = info.id;
      p.title = utf8(info.title);
      p.units = utf8(info.units);
      p.stepCount = info.stepCount;
      p.defaultValue = info.defaultNormalizedValue;
      p.bypass = (info.flags & ParameterInfo::kIsBypass) != 0;
      p.automatable = (info.flags & ParameterInfo::kCanAutomate) != 0;
      parameters_.push_back(std::move(p));
    }
  } catch (...) {
    shutdown();
    throw;
  }
}

Plugin::~Plugin() { shutdown(); }

// Processing stops first, then the peers are disconnected while the proxies still exist. The
// proxies drop their targets before being released, so one that a plug-in still holds refuses
// messages instead of reaching a dead half. Both halves are terminated before their last
// references go, and the host objects and factory outlive them. Every step is guarded and resets
// what it used, so null members and repeated calls are fine.
void Plugin::shutdown() noexcept {
  stop();
  if (componentConnected_) componentPoint_->disconnect(toController_);
  if (controllerConnected_) controllerPoint_->disconnect(toProcessor_);
  componentConnected_ = controllerConnected_ = false;
  for (ConnectionProxy** proxy : {&toController_, &toProcessor_}) {
    if (*proxy) {
      (*proxy)->cut();
      (*proxy)->release();
      *proxy = nullptr;
    }
  }
  if (componentPoint_) componentPoint_->release();
  if (controllerPoint_) controllerPoint_->release();
  componentPoint_ = controllerPoint_ = nullptr;
  if (controllerInitialized_) controller_->terminate();
  if (componentInitialized_) component_->terminate();
  controllerInitialized_ = componentInitialized_ = false;
  if (processor_) processor_->release();
  if (controller_) controller_->release();
  if (component_) component_->release();
  processor_ = nullptr;
  controller_ = nullptr;
  component_ = nullptr;
  if (handler_) handler_->release();
  if (host_) host_->release();
  handler_ = nullptr;
  host_ = nullptr;
  if (factory_) factory_->release();
  factory_ = nullptr;
}

double Plugin::normalized(ParamID id) const { return controller_->getParamNormalized(id); }

std::string Plugin::valueText(ParamID id, double value) const {
  String128 text{};
  // A value the controller cannot format is shown as "?" and does not raise an error.
  if (controller_->getParamStringByValue(id, value, text) != kResultOk) return "?";
  return utf8(text);
}

double Plugin::plainValue(ParamID id, double value) const {
  return controller_->normalizedParamToPlain(id, value);
}

bool Plugin::parseValue(ParamID id, const std::string& text, double& value) const {
  const std::u16string wide = utf16(text);
  String128 buffer{};
  // String128 holds 128 units, and stopping at 127 leaves the zero-initialized last one as
  // terminator. A text of 200 units is therefore cut to its first 127.
  const std::size_t n = std::min<std::size_t>(wide.size(), 127);
  for (std::size_t k = 0; k < n; ++k) buffer[k] = static_cast<TChar>(wide[k]);
  ParamValue result = 0;
  // An infinite or NaN result counts as unparsed, and the caller's value is written only on
  // success.
  if (controller_->getParamValueByString(id, buffer, result) != kResultOk || !std::isfinite(result))
    return false;
  value = result;
  return true;
}

std::vector<unsigned char> Plugin::componentState() const {
  hostkit::MemoryStream stream;
  const tresult r = component_->getState(&stream);
  if (r != kResultOk) throw Failure("the processor could not save its state (" + resultName(r) + ")");
  return stream.data;
}

void Plugin::loadComponentState(const std::vector<unsigned char>& block, const std::string& origin) {
  hostkit::MemoryStream forProcessor(block);
  tresult r = component_->setState(&forProcessor);
  if (r != kResultOk) throw Failure("the plug-in refused " + origin + " (" + resultName(r) + ")");
  // A second stream lets the controller read from the beginning however far the processor got. If
  // the controller refuses, the processor has already taken the new state.
  hostkit::MemoryStream forController(block);
  r = controller_->setComponentState(&forController);
  if (r != kResultOk) throw Failure("the edit controller refused " + origin + " (" + resultName(r) + ")");
}

// Call this while the plug-in is inactive, since VST 3 expects bus arrangements and
// setupProcessing before setActive. A refusal at any step throws before setup_ is replaced, so
// process keeps working from the last accepted setup.
void Plugin::configure(const AudioSetup& setup) {
  auto arrangement = [](int channels) { return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo; };
  SpeakerArrangement in = arrangement(setup.inputChannels);
  SpeakerArrangement out = arrangement(setup.outputChannels);
  tresult r = processor_->setBusArrangements(&in, 1, &out, 1);
  if (r != kResultOk) {
    throw Failure("the plug-in does not accept " + layoutName(setup.inputChannels, setup.outputChannels) +
                  " (" + resultName(r) + ")");
  }
  const int32 size = setup.doublePrecision ? kSample64 : kSample32;
  if (processor_->canProcessSampleSize(size) != kResultOk) {
    throw Failure(std::string("the plug-in cannot process ") + (setup.doublePrecision ? "64" : "32") +
                  "-bit samples");
  }
  component_->activateBus(kAudio, kInput, 0, true);
  component_->activateBus(kAudio, kOutput, 0, true);

  ProcessSetup ps{};
  ps.processMode = kOffline;
  ps.symbolicSampleSize = size;
  ps.maxSamplesPerBlock = setup.maxBlock;
  ps.sampleRate = setup.sampleRate;
  r = processor_->setupProcessing(ps);
  if (r != kResultOk) {
    char rate[32];
    // %g prints 44100 as "44100", without the trailing decimals std::to_string would add.
    std::snprintf(rate, sizeof rate, "%g", setup.sampleRate);
    throw Failure(std::string("the plug-in does not support the sample rate ") + rate + " Hz (" +
                  resultName(r) + ")");
  }
  setup_ = setup;

  // Starting from a fresh context puts the sample positions back to 0, so each configure restarts
  // the timeline. Only the fields flagged in state are declared valid to the plug-in.
  context_ = ProcessContext{};
  context_.state = ProcessContext::kPlaying | ProcessContext::kContTimeValid | ProcessContext::kTempoValid |
                   ProcessContext::kTimeSigValid;
  context_.sampleRate = setup.sampleRate;
  context_.tempo = 120.0;
  context_.timeSigNumerator = 4;
  context_.timeSigDenominator = 4;
}

void Plugin::start() {
  const tresult r = component_->setActive(true);
  if (r != kResultOk) throw Failure("the plug-in could not be activated (" + resultName(r) + ")");
  // Set only after activation succeeded, so after a refusal stop has nothing to undo.
  active_ = true;
  // Hosts go on whatever this answers (older plug-ins answer kNotImplemented).
  processor_->setProcessing(true);
  processing_ = true;
}

void Plugin::stop() noexcept {
  // Processing is switched off before deactivation, mirroring start. The pointer checks are needed
  // because shutdown calls this on partly built instances too.
  if (processing_ && processor_) processor_->setProcessing(false);
  processing_ = false;
  if (active_ && component_) component_->setActive(false);
  active_ = false;
}

uint32 Plugin::tailSamples() const { return processor_->getTailSamples(); }
uint32 Plugin::latencySamples() const { return processor_->getLatencySamples(); }

uint64 Plugin::process(int32 frames, void** inputs, uint64 inputSilence, void** outputs) {
  AudioBusBuffers in{};
  in.numChannels = setup_.inputChannels;
  in.silenceFlags = inputSilence;
  AudioBusBuffers out{};
  out.numChannels = setup_.outputChannels;
  // The 32-bit and 64-bit channel pointers share a union in AudioBusBuffers, so exactly one is
  // set, matching the sample size announced below. The caller's buffers must hold that type,
  // because the casts check nothing.
  if (setup_.doublePrecision) {
    in.channelBuffers64 = reinterpret_cast<Sample64**>(inputs);
    out.channelBuffers64 = reinterpret_cast<Sample64**>(outputs);
  } else {
    in.channelBuffers32 = reinterpret_cast<Sample32**>(inputs);
    out.channelBuffers32 = reinterpret_cast<Sample32**>(outputs);
  }
  ProcessData data;
  data.processMode = kOffline;
  data.symbolicSampleSize = setup_.doublePrecision ? kSample64 : kSample32;
  data.numSamples = frames;
  data.numInputs = 1;
  data.numOutputs = 1;
  data.inputs = &in;
  data.outputs = &out;
  data.inputParameterChanges = &inputChanges_;
  // Cleared for each block so that changes reported for an earlier one do not pile up.
  outputChanges_.clear();
  data.outputParameterChanges = &outputChanges_;
  data.processContext = &context_;

  const tresult r = processor_->process(data);
  if (r != kResultOk) throw Failure("the plug-in failed to process a block (" + resultName(r) + ")");
  // Time advances only after a successful block: two blocks of 512 frames leave both positions at
  // 1024. A block that throws leaves them where they were.
  context_.projectTimeSamples += frames;
  context_.continousTimeSamples += frames;
  // The flags began at zero, so a plug-in that never writes them reports no silent channels.
  return out.silenceFlags;
}

void Plugin::requestMeters() {
  if (!toProcessor_ || !host_) return;
  TUID messageId;
  // createInstance takes its ids as non-const arrays, so the constant id is copied first. It
  // serves as both class and interface id.
  std::memcpy(messageId, IMessage_iid, sizeof(TUID));
  IMessage* request = nullptr;
  if (host_->createInstance(messageId, messageId, reinterpret_cast<void**>(&request)) != kResultOk ||
      !request)
    return;
  request->setMessageID(kMeterRequest);
  IAttributeList* attributes = request->getAttributes();
  if (attributes && attributes->setInt("ticket", ticket_ + 1) == kResultOk) {
    // The ticket must be raised before notify, because the answer may arrive inside that call. For
    // the first request, onMessage would otherwise compare ticket 1 with ticket_ still at 0 and
    // drop it.
    ++ticket_;
    toProcessor_->notify(request);
  }
  // Reached whether or not the request was sent, giving back the reference from createInstance.
  request->release();
}

void Plugin::onMessage(IMessage* message) noexcept {
  const char* id = message->getMessageID();
  if (!id || std::strcmp(id, kMeterResponse) != 0) return;
  IAttributeList* attributes = message->getAttributes();
  int64 ticket = 0;
  // Only tickets already issued are accepted: after three requests, 1 to 3 pass while 0 and 4 are
  // ignored. A late or repeated answer within that range still counts.
  if (!attributes || attributes->getInt("ticket", ticket) != kResultOk || ticket < 1 || ticket > ticket_)
    return;
  std::array<double, 4> levels{};
  // All four levels are read and checked before any peak changes, so an incomplete or non-finite
  // answer leaves the totals untouched.
  for (int k = 0; k < 4; ++k) {
    if (attributes->getFloat(kMeterKeys[k], levels[k]) != kResultOk || !std::isfinite(levels[k])) return;
  }
  // Peaks only rise: a held 0.5 survives a new 0.3 and gives way to 0.8. They start at 0, so
  // negative levels have no effect.
  for (int k = 0; k < 4; ++k) voicePeaks_[k] = std::max(voicePeaks_[k], levels[k]);
  ++meterAnswers_;
}

}  // namespace render
