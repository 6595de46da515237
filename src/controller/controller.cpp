/*
 * Holds the controller's copy of the parameter values and lets three sources write to it: editor
 * gestures, single values set by the host, and whole states read from a stream. A gesture runs
 * begin, edit, end; edit stores a value and passes it to the host, and the outermost end turns the
 * gathered changes into one history step. Host changes raise a per-parameter revision, by which
 * gestures and replay recognise a parameter that moved underneath them. A state load empties the
 * history and raises recallCount, which stops a replay or preset loop that is still calling the
 * host.
 */
#include "controller/controller.h"

#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "editor/create.h"
#include "module/messages.h"
#include "module/objects.h"
#include "platform/system.h"
#include "pluginterfaces/vst/ivstunits.h"

namespace mirravox {

using namespace Steinberg;

namespace {

bool validIndex(int index) noexcept { return index >= 0 && index < kParamCount; }

Vst::ParamID idOf(int index) noexcept { return PARAM_ID_BASE + static_cast<Vst::ParamID>(index); }

// Values that enter from the editor or a preset: non-finite and negative give 0, above 1 gives 1.
double sanitized(double value) noexcept {
  if (!std::isfinite(value) || !(value > 0.0)) return 0.0;  // also -0
  return value > 1.0 ? 1.0 : value;
}

template <class T>
void drop(T*& held) noexcept {
  // The member is nulled before the release, so code that comes back in during release() finds no
  // dying pointer. Dropping twice, as terminate and then the destructor do, is harmless.
  T* old = held;
  held = nullptr;
  if (old) old->release();
}

// The handler's group-edit interface, when it has one (an owned reference).
Vst::IComponentHandler2* groupHandler(Vst::IComponentHandler* handler) noexcept {
  if (!handler) return nullptr;
  void* got = nullptr;
  if (handler->queryInterface(Vst::IComponentHandler2_iid, &got) != kResultOk || !got) return nullptr;
  return static_cast<Vst::IComponentHandler2*>(got);
}

// A group edit around replayed or preset changes: finishGroupEdit only after a
// successful startGroupEdit.
class GroupEdit {
 public:
  // Keeps its own reference to the interface, so finishGroupEdit reaches the object that started
  // the group even if the host swaps the handler in between.
  explicit GroupEdit(Vst::IComponentHandler* handler) noexcept : group(groupHandler(handler)) {
    if (group) started = group->startGroupEdit() == kResultOk;
  }
  ~GroupEdit() {
    if (group && started) group->finishGroupEdit();
    if (group) group->release();
  }
  GroupEdit(const GroupEdit&) = delete;
  GroupEdit& operator=(const GroupEdit&) = delete;

 private:
  Vst::IComponentHandler2* group;
  bool started = false;
};

}  // namespace

Controller::~Controller() {
  drop(handler);
  drop(peer);
  drop(host);
}

// ---- IPluginBase ----------------------------------------------------------------

tresult PLUGIN_API Controller::initialize(FUnknown* context) noexcept {
  Vst::IHostApplication* made = meterHost(context);
  Vst::IHostApplication* old = host;
  host = made;
  if (old) old->release();
  return kResultOk;
}

tresult PLUGIN_API Controller::terminate() noexcept {
  drop(handler);
  drop(peer);
  drop(host);
  return kResultOk;
}

// ---- State ---------------------------------------------------------------------

tresult Controller::recall(IBStream* stream) noexcept {
  // A refused block returns before the resets, so the undo history and the unanswered values
  // survive a failed load.
  const tresult read = state(stream, values, false);
  if (read != kResultOk) return read;
  ++recallCount;
  // If the editor had sent 0.5 and the load brought 0.2, a later host change to 0.5 would
  // otherwise pass for an answer and leave 0.2 in place.
  unanswered.clear();
  history.clear();
  historyPosition = 0;
  // editDepth stays as it is: a gesture open during the load goes on, but records only what
  // changes from here.
  pending = HistoryStep{};
  return kResultOk;
}

tresult PLUGIN_API Controller::setComponentState(IBStream* stream) noexcept {
  const tresult read = recall(stream);
  if (read != kResultOk) return read;
  resetTitle();
  return kResultOk;
}

tresult PLUGIN_API Controller::setState(IBStream* stream) noexcept {
  const tresult read = recall(stream);
  if (read != kResultOk) return read;
  try {
    // The title follows the parameter block in the same stream, so it can only be read after
    // recall. Running out of memory here costs the title, not the load.
    setPresetTitle(readProjectTitle(stream));
  } catch (...) {
    resetTitle();  // no memory for the stored title
  }
  return kResultOk;
}

tresult PLUGIN_API Controller::getState(IBStream* stream) noexcept {
  const tresult written = state(stream, values, true);
  if (written != kResultOk) return written;
  return writeProjectTitle(stream, presetTitle);
}

// ---- Parameters ------------------------------------------------------------------

tresult PLUGIN_API Controller::getParameterInfo(int32 paramIndex, Vst::ParameterInfo& info) noexcept {
  // The unsigned cast folds both bounds into one test: -1 becomes 4294967295 and fails like any
  // index that is too large.
  if (static_cast<uint32>(paramIndex) >= static_cast<uint32>(kParamCount)) return kInvalidArgument;
  const int i = paramIndex;
  info = Vst::ParameterInfo{};
  info.id = idOf(i);
  copy(info.title, labels[i]);
  copy(info.shortTitle, labels[i]);
  copy(info.units, units[i]);
  info.stepCount = isToggle(i) ? 1 : 0;
  info.defaultNormalizedValue = defaults[i];
  info.unitId = Vst::kRootUnitId;
  info.flags = Vst::ParameterInfo::kCanAutomate;
  if (i == Bypass) info.flags |= Vst::ParameterInfo::kIsBypass;
  return kResultOk;
}

tresult PLUGIN_API Controller::getParamStringByValue(Vst::ParamID id, Vst::ParamValue valueNormalized,
                                                     Vst::String128 string) noexcept {
  const int i = index(id);
  if (i < 0) return kInvalidArgument;
  return paramStringByValue(i, valueNormalized, string);
}

tresult PLUGIN_API Controller::getParamValueByString(Vst::ParamID id, Vst::TChar* string,
                                                     Vst::ParamValue& valueNormalized) noexcept {
  const int i = index(id);
  if (i < 0 || !string) return kInvalidArgument;
  return paramValueByString(i, string, valueNormalized);
}

Vst::ParamValue PLUGIN_API Controller::normalizedParamToPlain(Vst::ParamID id,
                                                              Vst::ParamValue valueNormalized) noexcept {
  const int i = index(id);
  return i < 0 ? 0.0 : plain(i, valueNormalized);
}

Vst::ParamValue PLUGIN_API Controller::plainParamToNormalized(Vst::ParamID id,
                                                              Vst::ParamValue plainValue) noexcept {
  const int i = index(id);
  return i < 0 ? 0.0 : normalized(i, plainValue);
}

Vst::ParamValue PLUGIN_API Controller::getParamNormalized(Vst::ParamID id) noexcept {
  const int i = index(id);
  return i < 0 ? 0.0 : values[i];
}

tresult PLUGIN_API Controller::setParamNormalized(Vst::ParamID id, Vst::ParamValue value) noexcept {
  const int i = index(id);
  if (i < 0 || !std::isfinite(value)) return kInvalidArgument;
  // Values sent to the host are clamped too, so like is compared with like. An answer leaves
  // `values` alone, which keeps the editor's full precision: 0.3 stays 0.3 when the host returns
  // it as the float 0.30000001.
  const double clamped = sanitized(value);
  // The host answering a value the editor gave it: the editor's own edit, not the host's.
  if (unanswered.answers(i, clamped, clock())) return kResultOk;
  // Repeating the current value raises no revision and so spoils no undo step. A real move does
  // for good: after 0.7 to 0.4 and back to 0.7 the revision is two higher, and replay skips the
  // parameter in older steps.
  if (clamped != values[i]) ++revisions[i];
  values[i] = clamped;
  return kResultOk;
}

tresult PLUGIN_API Controller::setComponentHandler(Vst::IComponentHandler* newHandler) noexcept {
  // Counted before the old one is released, since setting the same handler again could otherwise
  // destroy it.
  if (newHandler) newHandler->addRef();
  Vst::IComponentHandler* old = handler;
  handler = newHandler;
  if (old) old->release();
  return kResultOk;
}

IPlugView* PLUGIN_API Controller::createView(FIDString name) noexcept {
  // The editor holds a counted reference to this controller for its whole life.
  if (!name || std::strcmp(name, "editor") != 0) return nullptr;
  return createEditor(*this);
}

// ---- Connection and voice meter ----------------------------------------------------------

tresult PLUGIN_API Controller::connect(Vst::IConnectionPoint* other) noexcept {
  if (!other || peer) return kResultFalse;
  other->addRef();
  peer = other;
  return kResultOk;
}

tresult PLUGIN_API Controller::disconnect(Vst::IConnectionPoint* other) noexcept {
  if (!other || other != peer) return kResultFalse;
  drop(peer);
  // With the serial at -1, the first response after a reconnect counts as new even if its serial
  // is 0. The ticket counters run on, so a response already taken stays refused.
  levelsTime = 0;
  lastMeterSerial = -1;
  voiceLevels = {};
  return kResultOk;
}

tresult PLUGIN_API Controller::notify(Vst::IMessage* message) noexcept {
  if (!message) return kResultFalse;
  const FIDString id = message->getMessageID();
  if (!id || std::strcmp(id, voiceMeterResponse) != 0 || !peer) return kResultFalse;

  Vst::IAttributeList* attributes = message->getAttributes();
  int64 ticket = 0;
  if (!attributes || attributes->getInt("ticket", ticket) != kResultOk) return kInvalidArgument;
  // With 5 accepted and 7 issued, 6 and 7 pass while 5 and 8 fail; once 7 is taken, a late 6 fails
  // too.
  if (ticket <= acceptedTicket || ticket > issuedTicket) return kInvalidArgument;  // stale or never asked for
  int64 serial = 0;
  if (attributes->getInt("serial", serial) != kResultOk || serial < 0) return kInvalidArgument;
  // Gathered locally, so a missing or out-of-range level leaves the ticket and the shown levels
  // untouched.
  std::array<float, 4> levels{};
  for (int k = 0; k < 4; ++k) {
    double level = 0.0;
    if (attributes->getFloat(meterKeys[k], level) != kResultOk) return kInvalidArgument;
    if (!(level >= 0.0 && level <= 4.0)) return kInvalidArgument;  // also NaN
    levels[static_cast<std::size_t>(k)] = static_cast<float>(level);
  }

  acceptedTicket = ticket;
  if (serial != lastMeterSerial) {  // the processor published new levels
    lastMeterSerial = serial;
    levelsTime = sys::tickCount64();
    voiceLevels = levels;
  }
  return kResultOk;
}

// ---- Gestures and history ------------------------------------------------------------

void Controller::beginHistory() noexcept { pending = HistoryStep{}; }

// With five steps and two undone the position is 3: steps four and five go, the new one becomes
// the fourth and the position 4. Beyond kHistoryLimit the oldest step is dropped.
void Controller::endHistory() noexcept {
  while (history.size() > historyPosition) history.pop_back();  // the redo branch goes
  try {
    history.push_back(pending);
    if (history.size() > kHistoryLimit) history.pop_front();
  } catch (...) {
    // No memory for the step: it is simply not recorded.
  }
  historyPosition = history.size();
}

void Controller::closeHistory() noexcept {
  for (int i = 0; i < kParamCount; ++i) {
    if (!pending.changed[static_cast<std::size_t>(i)]) continue;
    if (pending.before[i] == pending.after[i] || pending.revision[i] != revisions[i])
      pending.changed.reset(static_cast<std::size_t>(i));
  }
  // An empty step is not committed, so a click that changes nothing keeps the redo branch.
  if (pending.changed.any()) endHistory();
}

void Controller::begin(int index) noexcept {
  if (!validIndex(index)) return;
  if (editDepth++ == 0) beginHistory();
  if (handler) handler->beginEdit(idOf(index));
}

void Controller::edit(int index, double value) noexcept {
  if (!validIndex(index)) return;
  const double v = sanitized(value);
  const auto flag = static_cast<std::size_t>(index);
  if (editDepth > 0 && v != values[index]) {
    if (!pending.changed[flag] || pending.revision[index] != revisions[index]) {
      // First change in this gesture, or the host moved the parameter since.
      pending.revision[index] = revisions[index];
      // Taken once per gesture: 0.2 to 0.5 to 0.8 records 0.2 and 0.8. If the host sets 0.6 in
      // between, the next edit starts over from 0.6.
      pending.before[index] = values[index];
      pending.changed.set(flag);
    }
    pending.after[index] = v;
  }
  // Stored before the host is told, because it may read the parameter back during performEdit.
  values[index] = v;
  perform(index, v);
}

void Controller::perform(int index, double value) noexcept {
  if (!handler) return;
  // Noted before the call, as a host may answer from inside performEdit.
  unanswered.sent(index, value, clock());
  handler->performEdit(idOf(index), value);
}

void Controller::end(int index) noexcept {
  if (!validIndex(index)) return;
  KeepAlive<Controller> alive(*this);  // the host may let go of us during endEdit
  // The gesture still counts as open during endEdit, so a replay called from there is refused and
  // a host change is seen by closeHistory.
  if (handler) handler->endEdit(idOf(index));
  if (editDepth == 0) return;
  if (--editDepth > 0) return;
  closeHistory();
}

void Controller::replay(bool redo) noexcept {
  if (editDepth > 0) return;
  // A copy, because a state load during the host calls below clears the history.
  HistoryStep step;
  if (redo) {
    if (historyPosition >= history.size()) return;
    step = history[historyPosition];
    ++historyPosition;
  } else {
    if (historyPosition == 0) return;
    --historyPosition;
    step = history[historyPosition];
  }
  const ParamValues& target = redo ? step.after : step.before;
  const ParamValues& expected = redo ? step.before : step.after;

  KeepAlive<Controller> alive(*this);  // the host may let go of us during its calls
  const std::uint64_t recalls = recallCount;
  GroupEdit group(handler);
  for (int i = 0; i < kParamCount; ++i) {
    if (recallCount != recalls) break;  // the host loaded a state meanwhile: it stands
    if (!step.changed[static_cast<std::size_t>(i)]) continue;
    // The revision catches host moves; the value catches edits made outside a gesture, which raise
    // no revision. Exact comparison works because replay writes back the recorded doubles.
    if (revisions[i] != step.revision[i] || values[i] != expected[i]) continue;  // moved by someone else
    const Vst::ParamID id = idOf(i);
    if (handler) handler->beginEdit(id);
    values[i] = target[i];
    perform(i, target[i]);
    if (handler) handler->endEdit(id);
  }
}

// ---- Presets ----------------------------------------------------------------------

void Controller::applyPreset(const ParamValues& preset) noexcept {
  KeepAlive<Controller> alive(*this);    // the host may let go of us during its calls
  // This level keeps each end(i) below from committing, since the depth only falls from 2 to 1.
  // Inside an open gesture the preset joins that gesture's step.
  if (editDepth++ == 0) beginHistory();  // the outer level: no beginEdit of its own
  {
    const std::uint64_t recalls = recallCount;
    GroupEdit group(handler);
    for (int i = 0; i < kParamCount; ++i) {
      if (recallCount != recalls) break;  // the host loaded a state meanwhile: it stands
      if (i == Bypass) continue;          // a preset never switches the plug-in on or off
      const double v = sanitized(preset[i]);
      // A preset value that differs only by single-precision rounding, such as 0.30000001 against
      // 0.3, causes no edit.
      if (std::fabs(v - values[i]) < kPresetTolerance) continue;
      begin(i);
      edit(i, v);
      end(i);
    }
  }
  if (editDepth > 0 && --editDepth == 0) closeHistory();
}

void Controller::setPresetTitle(WideText title) noexcept {
  if (validProjectTitle(title)) {
    // The title is moved, not copied; a caller's copy is made before this noexcept body is
    // entered.
    presetTitle = std::move(title);
  } else {
    resetTitle();
  }
}

void Controller::resetTitle() noexcept {
  try {
    presetTitle = defaultTitle;
  } catch (...) {
    presetTitle.clear();  // not expected: "Presets" fits in the string's own buffer
  }
}

Steinberg::FUnknown* newController() noexcept {
  try {
    auto* made = new (std::nothrow) Controller;
    // FUnknown is reached through IEditController because the class inherits it more than once;
    // the FUnknown query gives the same pointer, as COM identity requires.
    return made ? static_cast<Steinberg::Vst::IEditController*>(made) : nullptr;
  } catch (...) {
    return nullptr;  // the constructor could not get its memory
  }
}

}  // namespace mirravox
