/*
 * Carries the editor's VST 3 calls to an LV2 host through a PortSink, and runs the editor's
 * handlers from the host's idle calls. PortHandler checks each parameter id and forwards edits and
 * gestures; IdleLoop keeps counted handlers in fixed slots, which idle() polls. Both objects can
 * outlive the UI, whose close() clears their sink first; from then on edits are dropped and size
 * requests refused.
 */
#include "lv2ui/host_link.h"

#include <poll.h>

#include <cstdint>

#include "params/params.h"
#include "platform/system.h"

namespace mirravox::lv2ui {

using namespace Steinberg;

// ---- Component handler ----

tresult PLUGIN_API PortHandler::beginEdit(Vst::ParamID id) noexcept {
  const int i = index(id);
  if (i < 0) return kInvalidArgument;
  // Without a sink the call still succeeds, so a late gesture is dropped quietly.
  if (sink) sink->touchParameter(i, true);
  return kResultOk;
}

tresult PLUGIN_API PortHandler::performEdit(Vst::ParamID id, Vst::ParamValue valueNormalized) noexcept {
  const int i = index(id);
  if (i < 0) return kInvalidArgument;
  if (sink) sink->writeParameter(i, valueNormalized);
  return kResultOk;
}

tresult PLUGIN_API PortHandler::endEdit(Vst::ParamID id) noexcept {
  const int i = index(id);
  if (i < 0) return kInvalidArgument;
  if (sink) sink->touchParameter(i, false);
  return kResultOk;
}

// ---- Plug frame and run loop ----

IdleLoop::~IdleLoop() {
  // Gives back the references enter() took for handlers that were never unregistered.
  for (auto& e : events)
    if (e.handler) e.handler->release();
  for (auto& t : timers)
    if (t.handler) t.handler->release();
}

tresult PLUGIN_API IdleLoop::resizeView(IPlugView* view, ViewRect* newSize) noexcept {
  if (!view || !newSize) return kInvalidArgument;
  // The subtraction is done in 64 bits, so extreme coordinates cannot overflow before the range
  // check.
  const std::int64_t w = std::int64_t{newSize->right} - newSize->left;
  const std::int64_t h = std::int64_t{newSize->bottom} - newSize->top;
  if (w <= 0 || h <= 0 || w > 0xFFFF || h > 0xFFFF) return kInvalidArgument;
  if (!sink || !sink->askSize(static_cast<int>(w), static_cast<int>(h))) return kResultFalse;
  // Only the size is kept: 10, 20, 810, 620 becomes 0, 0, 800, 600.
  ViewRect size(0, 0, static_cast<int32>(w), static_cast<int32>(h));
  return view->onSize(&size);
}

namespace {

// Puts a registration in the first free slot, with a reference to its handler.
template <class Slot>
tresult enter(std::array<Slot, IdleLoop::kSlots>& slots, const Slot& made) noexcept {
  // A null handler marks a free slot. When all are taken, no reference is added. A handler entered
  // twice holds two slots, and leave() frees one a call.
  for (Slot& slot : slots) {
    if (slot.handler) continue;
    made.handler->addRef();
    slot = made;
    return kResultOk;
  }
  return kOutOfMemory;
}

// Frees the handler's slot and lets go of the handler.
template <class Slot, class Handler>
tresult leave(std::array<Slot, IdleLoop::kSlots>& slots, Handler* handler) noexcept {
  if (!handler) return kInvalidArgument;
  for (Slot& slot : slots) {
    if (slot.handler != handler) continue;
    // Cleared before the release, which may destroy the handler.
    slot = {};
    handler->release();
    return kResultOk;
  }
  return kResultFalse;
}

}  // namespace

tresult PLUGIN_API IdleLoop::registerEventHandler(Linux::IEventHandler* handler,
                                                  Linux::FileDescriptor fd) noexcept {
  if (!handler || fd < 0) return kInvalidArgument;
  return enter(events, EventSlot{handler, fd});
}

tresult PLUGIN_API IdleLoop::unregisterEventHandler(Linux::IEventHandler* handler) noexcept {
  return leave(events, handler);
}

tresult PLUGIN_API IdleLoop::registerTimer(Linux::ITimerHandler* handler,
                                           Linux::TimerInterval milliseconds) noexcept {
  if (!handler || milliseconds == 0) return kInvalidArgument;
  return enter(timers, TimerSlot{handler, milliseconds, sys::tickCount64() + milliseconds});
}

tresult PLUGIN_API IdleLoop::unregisterTimer(Linux::ITimerHandler* handler) noexcept {
  return leave(timers, handler);
}

void IdleLoop::idle() noexcept {
  KeepAlive<IdleLoop> alive(*this);
  for (std::size_t k = 0; k < kSlots; ++k) {
    Linux::IEventHandler* handler = events[k].handler;
    if (!handler) continue;
    pollfd p{events[k].fd, POLLIN, 0};
    // The zero timeout keeps the host's thread from waiting. Hang-ups and errors count as events
    // too, so the handler hears of a lost connection.
    if (poll(&p, 1, 0) <= 0 || !(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
    handler->addRef();  // it may unregister itself
    handler->onFDIsSet(p.fd);
    handler->release();
  }
  const std::uint64_t now = sys::tickCount64();
  for (std::size_t k = 0; k < kSlots; ++k) {
    Linux::ITimerHandler* handler = timers[k].handler;
    if (!handler || timers[k].due > now) continue;
    // Set before the call, because onTimer may free the slot. Missed ticks are not made up: with
    // interval 20 and due 100, an idle call at 175 fires once and sets 195.
    timers[k].due = now + timers[k].interval;
    handler->addRef();
    handler->onTimer();
    handler->release();
  }
}

}  // namespace mirravox::lv2ui
