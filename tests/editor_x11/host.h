// A small Linux host for the editor's X11 window: a top-level window of its own plays
// the host's parent window, a run loop polls the descriptors and timers the view
// registers (as a host's IRunLoop does), and input goes in through the XTEST extension
// as real pointer and key events. Everything talks to the server through XCB, which
// reports a lost server as a value instead of ending the process.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "pluginterfaces/gui/iplugview.h"

namespace mirravox::test {

// The host's plug frame and run loop in one object, as Linux hosts give them.
class RunLoopFrame : public Steinberg::IPlugFrame,
                     public Steinberg::Linux::IRunLoop,
                     public hostkit::Counted {
 public:
  explicit RunLoopFrame(bool offerRunLoop = true) : runLoop(offerRunLoop) {}

  Steinberg::uint32 PLUGIN_API addRef() override { return up(); }
  Steinberg::uint32 PLUGIN_API release() override { return down(); }
  Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override;
  Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView* view, Steinberg::ViewRect* size) override;
  Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                     Steinberg::Linux::FileDescriptor fd) override;
  Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override;
  Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                              Steinberg::Linux::TimerInterval milliseconds) override;
  Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override;

  // Runs the loop for `millis`: calls the handlers whose descriptors are readable and
  // the timers that are due. Handlers may unregister themselves or others meanwhile.
  void run(int millis);
  // Runs the loop until `done` holds or `millis` pass; whether it held.
  bool runUntil(const std::function<bool()>& done, int millis = 2000);

  struct EventEntry {
    Steinberg::Linux::IEventHandler* handler;  // counted while registered
    int fd;
  };
  struct TimerEntry {
    Steinberg::Linux::ITimerHandler* handler;  // counted while registered
    std::uint64_t interval, due;
  };
  std::vector<EventEntry> events;
  std::vector<TimerEntry> timers;
  std::vector<Steinberg::ViewRect> asked;  // resizeView requests
  std::function<void(Steinberg::ViewRect&)> onResize;
  int registrations = 0, unregistrations = 0;
  int eventCalls = 0, timerCalls = 0;

 private:
  ~RunLoopFrame() override;
  bool runLoop;
};

// The milliseconds of a steady clock.
std::uint64_t millisNow();

// A connection of the test's own with a top-level parent window on it.
class X11Host {
 public:
  X11Host(int width = 800, int height = 600);
  ~X11Host();
  X11Host(const X11Host&) = delete;
  X11Host& operator=(const X11Host&) = delete;

  bool ok() const { return conn && !xcb_connection_has_error(conn) && parent; }
  void* parentId() const { return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent)); }

  // The children of the parent window.
  std::vector<xcb_window_t> children() const;
  xcb_window_t child() const;  // the first child, 0 when there is none
  struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool viewable = false;
  };
  Geometry geometry(xcb_window_t window) const;

  // Real input through XTEST, at pixel (x, y) of `window` (the editor's child window).
  void move(xcb_window_t window, int x, int y);
  void button(int number, bool press);
  void key(std::uint32_t keysym, bool press);
  void tap(std::uint32_t keysym, std::uint32_t modifierKeysym = 0);
  void focus(xcb_window_t window);
  void sync();

  // Key events the parent window received: (press, keysym's keycode, state, synthetic).
  struct KeySeen {
    bool press;
    int keycode;
    std::uint16_t state;
    bool sent;
  };
  std::vector<KeySeen> parentKeys();  // drains the parent's queued events
  int keycodeOf(std::uint32_t keysym) const;

  // XEmbed, as a host built on the SDK's sample embeds a plug-in window: it reads the
  // window's _XEMBED_INFO and refuses the window without one (false); otherwise it maps
  // the window when the flags ask for it and tells it that it is embedded, active and
  // focused.
  struct XembedInfo {
    bool present = false;
    std::uint32_t version = 0, flags = 0;
  };
  XembedInfo xembedInfo(xcb_window_t window) const;
  bool embed(xcb_window_t window);
  // Sends one XEmbed message to the window, as an embedder does.
  void xembed(xcb_window_t window, std::uint32_t message, std::uint32_t detail = 0, std::uint32_t data1 = 0,
              std::uint32_t data2 = 0);
  xcb_atom_t atom(const char* name) const;
  // The SDK's sample host also tells the embedded window of its top-level window's focus
  // changes: each FocusIn as XEmbed's window activate, each FocusOut as window deactivate,
  // whatever their detail. watchFocus makes the parent hear them; relayFocus hands on what
  // has come since (the parent's other events are dropped) and says how many it sent.
  void watchFocus();
  int relayFocus(xcb_window_t window);

  // The window's pixels as 0xRRGGBB, row by row; empty when it cannot be read.
  std::vector<std::uint32_t> pixels(xcb_window_t window, int width, int height) const;

  xcb_connection_t* conn = nullptr;
  xcb_screen_t* screen = nullptr;
  xcb_window_t parent = 0;

 private:
  std::vector<xcb_keysym_t> keysyms;
  int firstKeycode = 0, perKeycode = 0;
};

}  // namespace mirravox::test
