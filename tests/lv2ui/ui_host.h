// A small LV2 UI host for the UI binary's tests: it loads mirravox_ui.so with dlopen,
// finds the descriptor, and instantiates the UI in a real X11 parent window (X11Host)
// with the features the UI asks for: the parent, the idle interface, resize and touch,
// URID mapping, options (the scale factor) and instance access. It records every port
// write, touch and size the UI tells it, sends port events as a host does, and calls the
// UI's idle function as a host's GUI loop does. Like Ardour it can echo every value the
// UI writes back as a port event, on the next idle or later.
#pragma once

#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "drawkit/live_objects.h"
#include "editor_x11/host.h"

namespace mirravox::test {

// The UI binary, loaded once per process (it stays loaded, as it asks the loader to).
const LV2UI_Descriptor* uiDescriptor();
// The binary's own live drawing objects; all zero when it does not tell them.
vantel::ui::LiveObjects uiLiveObjects();

struct PortWrite {
  std::uint32_t port;
  float value;
  bool operator==(const PortWrite&) const = default;
};
struct Touch {
  std::uint32_t port;
  bool grabbed;
  bool operator==(const Touch&) const = default;
};

class Lv2UiHost {
 public:
  // What the next `open` offers.
  struct Offer {
    bool parent = true, idle = true, resize = true, touch = true;
    double scale = 0;             // the options' scale factor; 0 offers none
    const void* instance = this;  // instance access; null offers none
    std::string pluginUri = "urn:vestran:mirravox";
  };

  explicit Lv2UiHost(X11Host& x11) : x11(x11) {}
  ~Lv2UiHost() { close(); }
  Lv2UiHost(const Lv2UiHost&) = delete;
  Lv2UiHost& operator=(const Lv2UiHost&) = delete;

  // Instantiates the UI; false when it refused. Every parameter port gets its value as
  // a port event first if `initial` is set (as hosts do right after instantiating).
  bool open(const Offer& offer, bool initial = true);
  bool open() { return open(Offer{}); }
  void close();
  bool isOpen() const { return handle != nullptr; }

  // A port event of one float.
  void send(std::uint32_t port, float value);
  // A port event as given, whatever its size and format.
  void send(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer);
  // Calls idle every 10 ms for `millis` (and echoes writes if `echo` is set).
  void run(int millis);
  // The host's resize of the UI through the UI's resize interface; its answer.
  int resizeUi(int width, int height);
  // The host's options after instantiation, through the UI's options interface: one
  // option `key` (the scale factor unless told) with a float value. The UI's status, or -1
  // when it offers no such interface.
  std::int64_t setOption(float value, const char* key = LV2_UI__scaleFactor);

  xcb_window_t window() const { return static_cast<xcb_window_t>(reinterpret_cast<std::uintptr_t>(widget)); }

  X11Host& x11;
  bool echo = false;
  int echoLag = 0;  // idle calls before a write comes back (Ardour's come a GUI cycle or more later)
  std::vector<PortWrite> writes;
  std::vector<Touch> touches;
  std::vector<std::pair<int, int>> sizes;  // what the UI asked the host for
  int idleAnswer = 0;

 private:
  static int resizeCallback(LV2UI_Feature_Handle self, int width, int height);
  static void touchCallback(LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed);
  static void writeCallback(LV2UI_Controller self, std::uint32_t port, std::uint32_t size,
                            std::uint32_t format, const void* buffer);
  static LV2_URID mapCallback(LV2_URID_Map_Handle self, const char* uri);

  const LV2UI_Descriptor* descriptor = nullptr;
  LV2UI_Handle handle = nullptr;
  LV2UI_Widget widget = nullptr;
  const LV2UI_Idle_Interface* idle = nullptr;
  LV2UI_Resize resizeData{this, resizeCallback};  // kept by the UI for its life
  LV2UI_Touch touchData{this, touchCallback};
  std::vector<std::string> uris;
  struct Echo {
    PortWrite write;
    int idlesLeft;
  };
  std::vector<Echo> toEcho;
  float scaleValue = 0;
};

}  // namespace mirravox::test
