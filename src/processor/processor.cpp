/*
 * Connects the host's component, audio and connection calls to the engine. The main thread sends a
 * loaded state to the audio thread through `inbound`, and the audio thread returns values moved by
 * automation through `outbound`; a serial ties each snapshot to the setState it builds on. process
 * adopts the newest state, then either renders the block in short runs between automation points
 * or, without samples, just records the last points. Meter levels travel separately as one packed
 * atomic word, which notify reads to answer a request from the connected peer. setupProcessing
 * must come before setActive(true), which prepares the engine, and setProcessing(true) after it,
 * because setActive clears that flag.
 */
#include "processor/processor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "module/ids.h"
#include "module/messages.h"
#include "module/objects.h"
#include "params/state.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace mirravox {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Answers null when memory runs out instead of throwing. Going through IComponent fixes which base
// supplies the FUnknown pointer.
FUnknown* newProcessor() noexcept {
  auto* made = new (std::nothrow) Processor;
  return made ? static_cast<IComponent*>(made) : nullptr;
}

Processor::Processor() noexcept {
  // The first snapshot carries the defaults with serial 1, so the audio thread
  // adopts them on its first call.
  inbound.scratch() = {defaults, stateSerial};
  inbound.publish();
}

// Covers a host that drops the object without calling terminate, which otherwise has already
// released and cleared both pointers.
Processor::~Processor() {
  if (peer) peer->release();
  if (host) host->release();
}

// ---- Main thread: setup, buses, state --------------------------------------

tresult PLUGIN_API Processor::initialize(FUnknown* context) noexcept {
  // `host` owns this reference until terminate, the destructor or another initialize releases it.
  // A null result is accepted: the plug-in still works, but notify then refuses meter requests.
  IHostApplication* made = meterHost(context);
  if (host) host->release();
  host = made;
  return kResultOk;
}

tresult PLUGIN_API Processor::terminate() noexcept {
  active = false;
  processing = false;
  resetMeters();
  if (peer) peer->release();
  // Cleared after the release so that the destructor does not release it a second time.
  peer = nullptr;
  if (host) host->release();
  host = nullptr;
  return kResultOk;
}

tresult PLUGIN_API Processor::getControllerClassId(TUID classId) noexcept {
  if (!classId) return kInvalidArgument;
  std::memcpy(classId, controller, sizeof(TUID));
  return kResultOk;
}

tresult PLUGIN_API Processor::setIoMode(IoMode) noexcept { return kResultOk; }

namespace {

bool isMainAudioBus(MediaType type, BusDirection dir, int32 index) noexcept {
  return type == kAudio && index == 0 && (dir == kInput || dir == kOutput);
}

}  // namespace

int32 PLUGIN_API Processor::getBusCount(MediaType type, BusDirection dir) noexcept {
  return type == kAudio && (dir == kInput || dir == kOutput) ? 1 : 0;
}

tresult PLUGIN_API Processor::getBusInfo(MediaType type, BusDirection dir, int32 index,
                                         BusInfo& bus) noexcept {
  if (!isMainAudioBus(type, dir, index)) return kInvalidArgument;
  // Zeroing first leaves defined contents in everything not set below. It happens after the check,
  // so a refused call leaves the caller's structure alone.
  std::memset(static_cast<void*>(&bus), 0, sizeof bus);
  bus.mediaType = kAudio;
  bus.direction = dir;
  const SpeakerArrangement arrangement = dir == kInput ? inputArrangement : outputArrangement;
  // setBusArrangements admits mono and stereo alone, so whatever is not stereo has one channel.
  bus.channelCount = arrangement == SpeakerArr::kStereo ? 2 : 1;
  copy(bus.name, dir == kInput ? L"Input" : L"Output");
  bus.busType = kMain;
  bus.flags = BusInfo::kDefaultActive;
  return kResultOk;
}

tresult PLUGIN_API Processor::getRoutingInfo(RoutingInfo&, RoutingInfo&) noexcept { return kNotImplemented; }

// The requested on/off state is ignored; the call just tells whether the bus exists.
tresult PLUGIN_API Processor::activateBus(MediaType type, BusDirection dir, int32 index, TBool) noexcept {
  return isMainAudioBus(type, dir, index) ? kResultOk : kInvalidArgument;
}

// Accepts mono to mono, mono to stereo and stereo to stereo. All checks precede the two
// assignments, so a refusal keeps the previous pair intact.
tresult PLUGIN_API Processor::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                 SpeakerArrangement* outputs, int32 numOuts) noexcept {
  if (!inputs || !outputs || numIns != 1 || numOuts != 1) return kResultFalse;
  const auto known = [](SpeakerArrangement a) { return a == SpeakerArr::kMono || a == SpeakerArr::kStereo; };
  if (!known(inputs[0]) || !known(outputs[0])) return kResultFalse;
  if (inputs[0] == SpeakerArr::kStereo && outputs[0] == SpeakerArr::kMono) return kResultFalse;
  inputArrangement = inputs[0];
  outputArrangement = outputs[0];
  return kResultOk;
}

tresult PLUGIN_API Processor::getBusArrangement(BusDirection dir, int32 index,
                                                SpeakerArrangement& arrangement) noexcept {
  if (index != 0 || (dir != kInput && dir != kOutput)) return kInvalidArgument;
  arrangement = dir == kInput ? inputArrangement : outputArrangement;
  return kResultOk;
}

namespace {
// 32-bit or 64-bit samples; anything else (a negative size included) is refused.
bool knownSampleSize(int32 size) noexcept { return size == kSample32 || size == kSample64; }
}  // namespace

tresult PLUGIN_API Processor::canProcessSampleSize(int32 size) noexcept {
  return size == kSample32 || size == kSample64 ? kResultOk : kResultFalse;
}

uint32 PLUGIN_API Processor::getLatencySamples() noexcept { return 0; }

uint32 PLUGIN_API Processor::getTailSamples() noexcept {
  // At 44100 Hz the product is 5159.7, which gives 5159 + 2 = 5161 samples.
  return static_cast<uint32>(std::trunc(0.117 * sampleRate)) + 2;
}

uint32 PLUGIN_API Processor::getProcessContextRequirements() noexcept { return 0; }

tresult PLUGIN_API Processor::setupProcessing(ProcessSetup& setup) noexcept {
  const double rate = setup.sampleRate;
  // Both limits are themselves allowed. The stored rate reaches the engine and the ramp length at
  // the next setActive(true).
  if (!std::isfinite(rate) || rate < 8000.0 || rate > 192000.0 || !knownSampleSize(setup.symbolicSampleSize))
    return kInvalidArgument;
  sampleRate = rate;
  return kResultOk;
}

tresult PLUGIN_API Processor::setProcessing(TBool state) noexcept {
  processing = state != 0;
  // Stopping clears the levels so that the display does not freeze on the last block; starting
  // leaves them as they are.
  if (!state) resetMeters();
  return kResultOk;
}

// The reference may point into the reader's slot of `outbound`, which the next take can hand back
// to the writer, so callers copy it at once. With stateSerial at 5 and a snapshot still tagged 4,
// the automation belongs to the replaced state and stateValues wins. The initial slots carry
// serial 0, which matches no state.
const ParamValues& Processor::chosenValues() noexcept {
  // The audio thread's values when it has adopted the latest setState (it may
  // have moved on with automation since), else the latest setState itself.
  const ParamSnapshot& taken = outbound.take();
  return taken.serial == stateSerial ? taken.values : stateValues;
}

tresult PLUGIN_API Processor::setActive(TBool state) noexcept {
  // Cleared in both directions: after activation process refuses samples until
  // setProcessing(true).
  processing = false;
  active = state != 0;
  if (state) {
    // Setting both copies alike means the first block finds no difference and starts no ramp.
    currentValues = appliedValues = chosenValues();
    // Marks the waiting inbound snapshot as already applied. Otherwise process would adopt it and
    // undo automation that chosenValues had preserved.
    appliedSerial = stateSerial;
    engine.prepare(sampleRate);
    // 12 ms in whole samples: 529.2 becomes 529 at 44100 Hz.
    rampLength = static_cast<std::uint32_t>(std::trunc(sampleRate * 0.012));
    for (int i = 0; i < kParamCount; ++i) {
      const double v = currentValues[i];
      // From Voice1Enabled on the parameters are switches, taken as on from 0.5 upward; the others
      // keep their continuous value. The ramp length is 0 here, where retarget uses rampLength.
      const float target = i >= Voice1Enabled ? (v >= 0.5 ? 1.0f : 0.0f) : static_cast<float>(normal(v));
      engine.setTarget(i, target, 0);
    }
    // The mix runs opposite to the parameter: Bypass at 1 sets it to 0.
    engine.setTarget(kMixRamp, currentValues[Bypass] >= 0.5 ? 0.0f : 1.0f, 0);
  }
  resetMeters();
  return kResultOk;
}

tresult PLUGIN_API Processor::setState(IBStream* stream) noexcept {
  // Reading into a local keeps the current state when the stream turns out to be invalid.
  ParamValues read = defaults;
  if (!stream || mirravox::state(stream, read, false) != kResultOk) return kResultFalse;
  stateValues = read;
  // Wraps to 1 rather than 0, because process takes serial 0 to mean that no state was sent.
  stateSerial = stateSerial == UINT64_MAX ? 1 : stateSerial + 1;
  // Fill before publishing: once published, the slot belongs to the exchange and scratch() names
  // another one.
  inbound.scratch() = {read, stateSerial};
  inbound.publish();
  return kResultOk;
}

tresult PLUGIN_API Processor::getState(IBStream* stream) noexcept {
  if (!stream) return kInvalidArgument;
  // A copy, because state takes a mutable reference and the chosen values may lie in a shared
  // slot.
  ParamValues values = chosenValues();
  return mirravox::state(stream, values, true);
}

// ---- Connection and meters --------------------------------------------------

tresult PLUGIN_API Processor::connect(IConnectionPoint* other) noexcept {
  // One peer at a time; a second connection is refused until the first is disconnected.
  if (!other || peer) return kResultFalse;
  other->addRef();
  peer = other;
  return kResultOk;
}

tresult PLUGIN_API Processor::disconnect(IConnectionPoint* other) noexcept {
  if (!other || other != peer) return kResultFalse;
  peer->release();
  peer = nullptr;
  return kResultOk;
}

void Processor::resetMeters() noexcept {
  for (float& level : meter.level) level = 0.0f;
  // The factor for one sample that falls to 1/e after 43 ms, which is 2064 samples at 48000 Hz. It
  // depends on the rate, and setActive calls this after a rate change.
  meter.decay = static_cast<float>(std::exp(-1.0 / (0.043 * sampleRate)));
  publishMeters();
}

void Processor::publishMeters() noexcept {
  // The levels go out before the serial. notify loads them in the opposite order, so the levels it
  // reports are at least as new as the serial beside them.
  packedMeters.store(packMeters(meter.level));
  meterSerial.fetch_add(1);
}

// Answers a meter request with a new message sent to the peer before this call returns. It needs
// the host to create that message and the peer to receive it, so it fails without either.
tresult PLUGIN_API Processor::notify(IMessage* message) noexcept {
  if (!message) return kResultFalse;
  const char* id = message->getMessageID();
  if (!id || std::strcmp(id, voiceMeterRequest) != 0 || !peer || !host) return kResultFalse;
  IAttributeList* request = message->getAttributes();
  int64 ticket = 0;
  // Tickets must be positive; the same number goes back in the answer so that the sender can match
  // it to its request.
  if (!request || request->getInt("ticket", ticket) != kResultOk || ticket <= 0) return kInvalidArgument;

  const std::uint64_t serial = meterSerial.load();
  const std::uint64_t packed = packedMeters.load();

  IMessage* response = meterMessage(host, voiceMeterResponse);
  if (!response) return kResultFalse;
  IAttributeList* answer = response->getAttributes();
  bool filled = answer && answer->setInt("ticket", ticket) == kResultOk &&
                answer->setInt("serial", static_cast<int64>(serial)) == kResultOk;
  // Stops at the first attribute that cannot be set; an incomplete answer is released below and
  // not sent.
  for (int v = 0; filled && v < 4; ++v)
    filled = answer->setFloat(meterKeys[v], unpackMeter(packed, v)) == kResultOk;
  if (!filled) {
    response->release();
    return kResultFalse;
  }
  // The peer may drop the connection while it handles the answer: keep it alive.
  IConnectionPoint* to = peer;
  to->addRef();
  const tresult result = to->notify(response);
  to->release();
  response->release();
  return result;
}

// ---- Audio thread --------------------------------------------------------------

namespace {

// Calls f(index, queue) for every queue of the block whose id is one of ours; null
// queues and foreign ids are skipped.
template <class F>
void forEachQueue(IParameterChanges* changes, F&& f) noexcept {
  if (!changes) return;
  const int32 queues = changes->getParameterCount();
  for (int32 q = 0; q < queues; ++q) {
    IParamValueQueue* queue = changes->getParameterData(q);
    if (!queue) continue;
    const int i = index(queue->getParameterId());
    if (i >= 0) f(i, queue);
  }
}

}  // namespace

// Expects a normalized value and starts a glide of rampLength samples. Bypass is tested before the
// switch range so that it cannot be handled as a switch, and its target is inverted as in
// setActive.
void Processor::retarget(int i, double v) noexcept {
  if (i == Bypass) {
    engine.setTarget(kMixRamp, v >= 0.5 ? 0.0f : 1.0f, rampLength);
  } else if (i >= Voice1Enabled) {
    engine.setTarget(i, v >= 0.5 ? 1.0f : 0.0f, rampLength);
  } else {
    engine.setTarget(i, static_cast<float>(v), rampLength);
  }
}

tresult PLUGIN_API Processor::process(ProcessData& data) noexcept {
  if (data.numSamples < 0 || !knownSampleSize(data.symbolicSampleSize)) return kInvalidArgument;

  // Adopt the latest setState.
  const ParamSnapshot& taken = inbound.take();
  // Serial 0 is the exchange's initial content. An equal serial means this state is already in
  // force, and copying it again would discard later automation.
  if (taken.serial != 0 && taken.serial != appliedSerial) {
    // appliedValues stays behind on purpose: render compares against it and glides to whatever
    // differs.
    currentValues = taken.values;
    appliedSerial = taken.serial;
  }

  if (data.numSamples > 0) {
    if (!active.load(std::memory_order_relaxed) || !processing.load(std::memory_order_relaxed))
      return kResultFalse;
    // The layout is read once per block; render works with this copy.
    const bool stereoIn = inputArrangement == SpeakerArr::kStereo;
    const bool stereoOut = outputArrangement == SpeakerArr::kStereo;
    const int32 outChannels = stereoOut ? 2 : 1;
    // An output that does not match the arrangement is an error, whereas a mismatched input below
    // is replaced by silence.
    if (!data.outputs || data.numOutputs != 1 || data.outputs[0].numChannels != outChannels)
      return kResultFalse;
    const int32 inChannels = stereoIn ? 2 : 1;
    const bool inputFits = data.inputs && data.numInputs == 1 && data.inputs[0].numChannels == inChannels;
    // The buffer pointers share a union, so the sample size decides which member may be read.
    if (data.symbolicSampleSize == kSample64) {
      return render<Sample64>(data, inputFits ? data.inputs[0].channelBuffers64 : nullptr,
                              data.outputs[0].channelBuffers64, stereoIn, stereoOut);
    }
    return render<Sample32>(data, inputFits ? data.inputs[0].channelBuffers32 : nullptr,
                            data.outputs[0].channelBuffers32, stereoIn, stereoOut);
  }

  // A parameter-only call: the last point of every queue counts, also while inactive.
  ParamValues w = currentValues;
  forEachQueue(data.inputParameterChanges, [&](int i, IParamValueQueue* queue) {
    const int32 points = queue->getPointCount();
    int32 offset = 0;
    ParamValue value = 0;
    // If the last point cannot be fetched, the parameter keeps its value. The engine is not told
    // here; the next rendered block finds the difference from appliedValues and glides.
    if (points > 0 && queue->getPoint(points - 1, offset, value) == kResultOk) w[i] = normal(value);
  });
  if (w != currentValues) {
    currentValues = w;
    // The serial names the state these values grew from, which lets chosenValues reject them once
    // a newer setState exists.
    outbound.scratch() = {w, appliedSerial};
    outbound.publish();
  }
  return kResultOk;
}

namespace {

// The points of one parameter's queue, fetched one at a time.
struct Cursor {
  IParamValueQueue* queue = nullptr;
  int32 next = 0;    // index of the next point to fetch
  int32 count = 0;   // points in the queue
  int32 offset = 0;  // pending point
  double value = 0;

  // Fetches the next point that can be fetched; false (and no queue) when none is left.
  bool advance() noexcept {
    // Points the host fails to deliver are skipped rather than ending the queue.
    while (queue && next < count) {
      int32 o = 0;
      ParamValue v = 0;
      if (queue->getPoint(next++, o, v) == kResultOk) {
        offset = o;
        value = v;
        return true;
      }
    }
    // A null queue marks the cursor as exhausted, which render tests when it gathers the active
    // parameters.
    queue = nullptr;
    return false;
  }
};

// Direct's points are interpolated: only points inside the block with finite values count.
struct DirectLine {
  IParamValueQueue* queue = nullptr;
  int32 next = 0;
  int32 count = 0;
  bool pending = false;
  int32 pendingOffset = 0;
  double pendingValue = 0;
  // Frame -1 stands for the last frame before the block, so the first segment starts from the
  // value already in force.
  int32 prevOffset = -1;
  double prevValue = 0;

  // The next point at or after `from` and inside the block, with a finite value.
  bool findNext(int32 from, int32 numSamples) noexcept {
    while (queue && next < count) {
      int32 o = 0;
      ParamValue v = 0;
      if (queue->getPoint(next++, o, v) != kResultOk) continue;
      // Points that step back before `from` are dropped. So are points beyond the block, unlike
      // those of other parameters, which render still applies after its last frame.
      if (o < from || o < 0 || o >= numSamples || !std::isfinite(v)) continue;
      pendingOffset = o;
      pendingValue = normal(v);
      return pending = true;
    }
    return pending = false;
  }
};

// The samples of input channel `c`, or null when it is missing or flagged silent.
template <class Sample>
inline const Sample* inputChannel(Sample** in, int c, const AudioBusBuffers* bus) noexcept {
  // A set silence bit overrides the buffer's contents: bit 0 is the left channel, bit 1 the right.
  if (!in || !in[c] || (bus->silenceFlags & (std::uint64_t{1} << c))) return nullptr;
  return in[c];
}

// A missing channel and non-finite samples read as 0.
template <class Sample>
inline double inputSample(const Sample* channel, int32 j) noexcept {
  if (!channel) return 0.0;
  const double x = static_cast<double>(channel[j]);
  return std::isfinite(x) ? x : 0.0;
}

}  // namespace

template <class Sample>
tresult Processor::render(ProcessData& data, Sample** in, Sample** out, bool stereoIn,
                          bool stereoOut) noexcept {
  if (!out || !out[0] || (stereoOut && !out[1])) return kInvalidArgument;
  const int32 n = data.numSamples;

  // Gather the block's automation.
  Cursor cursors[kParamCount];
  // This local array hides the member of the same name inside render.
  int active[kParamCount];  // indices with a pending point
  int activeCount = 0;
  DirectLine direct;
  direct.prevValue = currentValues[Direct];
  // Direct gets its own line because it is interpolated per frame, while the others step at their
  // points. Its cursor stays empty, so it does not enter `active`. If a host sends two queues for
  // one parameter, the later replaces the earlier.
  forEachQueue(data.inputParameterChanges, [&](int i, IParamValueQueue* queue) {
    if (i == Direct) {
      direct.queue = queue;
      direct.count = queue->getPointCount();
      direct.next = 0;
      direct.findNext(0, n);
    } else {
      Cursor& c = cursors[i];
      c.queue = queue;
      c.count = queue->getPointCount();
      c.next = 0;
      c.advance();
    }
  });
  for (int i = 0; i < kParamCount; ++i) {
    if (cursors[i].queue) active[activeCount++] = i;
  }

  // A new value for parameter i: a new ramp target when it differs from the last one given.
  ParamValues w = currentValues;
  // `w` records the value regardless, but a repeated equal value does not restart a ramp that is
  // already running.
  const auto take = [&](int i, double v) noexcept {
    w[i] = v;
    if (v != appliedValues[i]) {
      appliedValues[i] = v;
      retarget(i, v);
    }
  };
  // Applies parameter i's points up to frame `last` in queue order; false when none is left.
  const auto applyPoints = [&](int i, int32 last) noexcept {
    // Queue order outranks offsets: with points at 10 and then 5, the second waits until frame 10
    // is reached. Several points passed at one frame are all applied, and the last one wins.
    Cursor& c = cursors[i];
    bool live = true;
    while (live && c.offset <= last) {
      take(i, normal(c.value));
      live = c.advance();
    }
    return live;
  };

  // Settle the values in force: an adopted snapshot glides in.
  for (int i = 0; i < kParamCount; ++i) take(i, normal(w[i]));

  AudioBusBuffers& outBus = data.outputs[0];
  // Starts with all output channels marked silent; the first non-zero sample written to a channel
  // clears its bit.
  outBus.silenceFlags = stereoOut ? 3 : 1;
  const Sample* inLeft = in ? inputChannel(in, 0, data.inputs) : nullptr;
  const Sample* inRight = in && stereoIn ? inputChannel(in, 1, data.inputs) : nullptr;

  // The earliest pending offset among the cursors: frames before it need no scan.
  const auto earliest = [&]() noexcept {
    // With no cursor left this stays INT32_MAX, and the runs are then bounded by the block and
    // kRun alone.
    int32 e = INT32_MAX;
    for (int k = 0; k < activeCount; ++k) e = cursors[active[k]].offset < e ? cursors[active[k]].offset : e;
    return e;
  };
  int32 nextEvent = earliest();

  // The frames are rendered in runs that no parameter point interrupts, at most kRun at a time.
  constexpr int32 kRun = 64;
  double left[kRun], right[kRun], outLeft[kRun], outRight[kRun];
  float directTarget[kRun];
  constexpr float kNoTarget = std::numeric_limits<float>::quiet_NaN();  // setTarget ignores it
  Engine::Block run;
  run.left = left;
  // Mono input feeds one buffer to both sides, so it is filled once. Without input both buffers
  // are separate and zeroed.
  run.right = in && !stereoIn ? left : right;
  run.outLeft = outLeft;
  run.outRight = outRight;
  run.stereoInput = stereoIn;
  run.directLength = rampLength;

  for (int32 j = 0; j < n;) {
    if (nextEvent <= j) {
      // Compacts the list in place: parameters with points left move forward and exhausted ones
      // drop out.
      int kept = 0;
      for (int k = 0; k < activeCount; ++k) {
        const int i = active[k];
        if (applyPoints(i, j)) active[kept++] = i;
      }
      activeCount = kept;
      nextEvent = earliest();
    }
    // After the step above the next event lies beyond j, so a run has at least one frame. For 100
    // frames and a point at 70 the runs are 0..63, 64..69 and 70..99.
    const int32 end = std::min({n, nextEvent, j + kRun});
    const int32 frames = end - j;

    if (!in) {
      std::fill_n(left, frames, 0.0);
      std::fill_n(right, frames, 0.0);
    } else {
      // The run's input is copied before its output is written, so input and output may share the
      // same host buffer.
      for (int32 k = 0; k < frames; ++k) left[k] = inputSample(inLeft, j + k);
      if (stereoIn)
        for (int32 k = 0; k < frames; ++k) right[k] = inputSample(inRight, j + k);
    }

    // Direct's interpolated points: a new ramp target on every frame whose value changed.
    run.directTarget = nullptr;
    if (direct.pending) {
      run.directTarget = directTarget;
      for (int32 k = 0; k < frames; ++k) {
        const int32 f = j + k;
        directTarget[k] = kNoTarget;
        // Once the last point has been used, the remaining frames keep kNoTarget and the ramp
        // simply runs on.
        if (!direct.pending) continue;
        double v;
        // `>=` also catches a second point at the same offset: it becomes pending after the first
        // and takes effect one frame later, if the block goes on.
        if (f >= direct.pendingOffset) {
          v = direct.pendingValue;
          direct.prevOffset = direct.pendingOffset;
          direct.prevValue = direct.pendingValue;
          direct.findNext(direct.prevOffset, n);
        } else if (direct.prevValue == direct.pendingValue) {
          v = direct.prevValue;
        } else {
          // A line from the previous point. From 0 with a first point of 1 at offset 3, frames 0
          // to 2 give 0.25, 0.5 and 0.75. The divisor is not 0, since f lies strictly between the
          // two offsets.
          v = direct.prevValue + static_cast<double>(f - direct.prevOffset) /
                                     static_cast<double>(direct.pendingOffset - direct.prevOffset) *
                                     (direct.pendingValue - direct.prevValue);
        }
        v = normal(v);
        w[Direct] = v;
        if (v != appliedValues[Direct]) {
          appliedValues[Direct] = v;
          directTarget[k] = static_cast<float>(v);
        }
      }
    }

    run.frames = frames;
    engine.process(run, &meter);

    Sample* outL = out[0] + j;
    if (stereoOut) {
      Sample* outR = out[1] + j;
      for (int32 k = 0; k < frames; ++k) {
        // Silence is judged after the conversion, so a double too small for a 32-bit sample counts
        // as 0.
        const Sample l = static_cast<Sample>(outLeft[k]);
        const Sample r = static_cast<Sample>(outRight[k]);
        outL[k] = l;
        outR[k] = r;
        if (!(l == 0)) outBus.silenceFlags &= ~std::uint64_t{1};
        if (!(r == 0)) outBus.silenceFlags &= ~std::uint64_t{2};
      }
    } else {
      for (int32 k = 0; k < frames; ++k) {
        // Mono output is the mean of both sides: 1.0 and 0.5 give 0.75.
        const Sample m = static_cast<Sample>((outLeft[k] + outRight[k]) * 0.5);
        outL[k] = m;
        if (!(m == 0)) outBus.silenceFlags &= ~std::uint64_t{1};
      }
    }
    j = end;
  }

  // Points at or beyond the block's end take effect now.
  for (int k = 0; k < activeCount; ++k) applyPoints(active[k], INT32_MAX);

  // At most one snapshot goes out per block, carrying the values after its last point.
  if (w != currentValues) {
    currentValues = w;
    outbound.scratch() = {w, appliedSerial};
    outbound.publish();
  }
  // Runs for each completed block, so the meter serial advances even when the levels stay the
  // same.
  publishMeters();
  return kResultOk;
}

template tresult Processor::render<Sample32>(ProcessData&, Sample32**, Sample32**, bool, bool) noexcept;
template tresult Processor::render<Sample64>(ProcessData&, Sample64**, Sample64**, bool, bool) noexcept;

}  // namespace mirravox
