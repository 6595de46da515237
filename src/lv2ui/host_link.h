// What the editor's controller and view expect from a VST 3 host, given by an LV2 UI
// host: the same Controller and Editor run unchanged behind two small objects.
//
// - PortHandler is the controller's component handler: a gesture's begin and end become
//   the host's touch notifications, every edit a write of the parameter's port.
// - IdleLoop is the view's plug frame and run loop: the X11 window registers its
//   connection's descriptor and its 20 ms timer here, and the host's idle calls run
//   them; a size the view asks for goes to the host first and then to the view.
//
// Thread contract: the host's user-interface thread only (the counts are atomic).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "module/com.h"
#include "pluginterfaces/gui/iplugview.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"

namespace mirravox::lv2ui {

// Where edits go in the LV2 host.
class PortSink {
 public:
  // The parameter (0..22) moved to a normalized value: its port is written.
  virtual void writeParameter(int index, double normalized) noexcept = 0;
  // A gesture on the parameter began (true) or ended (false).
  virtual void touchParameter(int index, bool grabbed) noexcept = 0;
  // The view asks for a new size in pixels; false when the host refused it.
  virtual bool askSize(int width, int height) noexcept = 0;

 protected:
  ~PortSink() = default;
};

class PortHandler final : public Steinberg::Vst::IComponentHandler, public Ref<PortHandler> {
 public:
  explicit PortHandler(PortSink& target) noexcept : sink(&target) {}

  MIRRAVOX_QUERY({Steinberg::Vst::IComponentHandler_iid,
                  static_cast<Steinberg::Vst::IComponentHandler*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::Vst::IComponentHandler*>(this)})
  MIRRAVOX_COUNTED

  Steinberg::tresult PLUGIN_API beginEdit(Steinberg::Vst::ParamID id) noexcept override;
  Steinberg::tresult PLUGIN_API performEdit(Steinberg::Vst::ParamID id,
                                            Steinberg::Vst::ParamValue valueNormalized) noexcept override;
  Steinberg::tresult PLUGIN_API endEdit(Steinberg::Vst::ParamID id) noexcept override;
  Steinberg::tresult PLUGIN_API restartComponent(Steinberg::int32) noexcept override {
    return Steinberg::kResultOk;
  }

  PortSink* sink;  // null once the UI is being cleaned up

 private:
  friend class Ref<PortHandler>;
  ~PortHandler() = default;
};

class IdleLoop final : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop, public Ref<IdleLoop> {
 public:
  static constexpr std::size_t kSlots = 4;  // the window registers one of each

  explicit IdleLoop(PortSink& target) noexcept : sink(&target) {}

  MIRRAVOX_QUERY({Steinberg::IPlugFrame_iid, static_cast<Steinberg::IPlugFrame*>(this)},
                 {Steinberg::Linux::IRunLoop_iid, static_cast<Steinberg::Linux::IRunLoop*>(this)},
                 {Steinberg::FUnknown_iid, static_cast<Steinberg::IPlugFrame*>(this)})
  MIRRAVOX_COUNTED

  // IPlugFrame: the host is asked first; the view takes the size when the host agrees.
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view,
                                           Steinberg::ViewRect* newSize) noexcept override;

  // IRunLoop
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) noexcept override;
  Steinberg::tresult PLUGIN_API
  unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) noexcept override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) noexcept override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) noexcept override;

  // One idle call of the host: the handlers whose descriptors are readable, then the
  // timers that are due. Handlers may unregister themselves or others meanwhile.
  void idle() noexcept;

  PortSink* sink;  // null once the UI is being cleaned up

  struct EventSlot {
    Steinberg::Linux::IEventHandler* handler = nullptr;  // counted
    int fd = -1;
  };
  struct TimerSlot {
    Steinberg::Linux::ITimerHandler* handler = nullptr;  // counted
    std::uint64_t interval = 0, due = 0;
  };

 private:
  friend class Ref<IdleLoop>;
  ~IdleLoop();

  std::array<EventSlot, kSlots> events{};
  std::array<TimerSlot, kSlots> timers{};
};

}  // namespace mirravox::lv2ui
