// The plug-in's editor as an LV2 UI: an X11 window embedded in the host's parent
// window, drawn and driven exactly as in VST 3 hosts. Each UI instance holds a
// Controller and an Editor of its own; the host's port events set the controller's
// values and meter levels, and the controller's edits and gestures come back as port
// writes and touches (host_link.h). The host's idle calls drive the window's events and
// its timer: the UI has no thread of its own.
//
// Hosts send every value the UI wrote back as a port event, a single-precision plain
// value. It reaches the controller as the host's answer to its own edit, which the
// controller recognises (it remembers what it gave the host) and does not take for a
// host change: the knob is not moved back, and the gesture keeps its undo step.
//
// Thread contract: the host's user-interface thread only.
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <map>
#include <new>

#include "controller/controller.h"
#include "drawkit/live_objects.h"
#include "editor/editor.h"
#include "lv2/ports.h"
#include "lv2ui/host_link.h"
#include "lv2ui/ui_test_access.h"
#include "platform/system.h"

namespace mirravox::lv2ui {

namespace {

using namespace Steinberg;

// The sizes users chose with the grip, by plug-in instance (hosts that give the UI the
// instance): a UI opened again for the same instance comes back at that size. Kept for
// the process's life; an entry is a pointer and a number.
std::map<const void*, double>& chosenZooms() {
  static std::map<const void*, double> zooms;
  return zooms;
}

class Ui final : public PortSink {
 public:
  Ui(LV2UI_Write_Function writeFunction, LV2UI_Controller hostController) noexcept
      : write(writeFunction), host(hostController) {}

  bool open(void* parent, const LV2_Feature* const* features) noexcept;
  void close() noexcept;
  void portEvent(std::uint32_t port, float value) noexcept;
  int idle() noexcept;
  int hostResize(int width, int height) noexcept;
  std::uint32_t setOptions(const LV2_Options_Option* options) noexcept;
  LV2UI_Widget widget() const noexcept;
  // The scale factor among the host's options; 0 when they give none.
  double scaleIn(const LV2_Options_Option* options) const noexcept;

  void writeParameter(int index, double normalizedValue) noexcept override;
  void touchParameter(int index, bool grabbed) noexcept override;
  bool askSize(int width, int height) noexcept override;

 private:
  LV2UI_Write_Function write;
  LV2UI_Controller host;
  const LV2UI_Resize* resize = nullptr;
  const LV2UI_Touch* touch = nullptr;
  const void* instance = nullptr;
  // The URIDs of the scale factor option and its value types; 0 without the host's map.
  LV2_URID scaleKey = 0, floatType = 0, doubleType = 0;
  Controller* controller = nullptr;  // counted
  Editor* editor = nullptr;          // counted
  PortHandler* handler = nullptr;    // counted
  IdleLoop* loop = nullptr;          // counted
};

double Ui::scaleIn(const LV2_Options_Option* options) const noexcept {
  if (!options || scaleKey == 0) return 0;
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value; ++o) {
    if (o->key != scaleKey || !o->value) continue;
    if (o->type == floatType && o->size == sizeof(float)) return *static_cast<const float*>(o->value);
    if (o->type == doubleType && o->size == sizeof(double)) return *static_cast<const double*>(o->value);
  }
  return 0;
}

bool Ui::open(void* parent, const LV2_Feature* const* features) noexcept {
  const LV2_Options_Option* options = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if (!(*f)->URI) continue;
    if (std::strcmp((*f)->URI, LV2_URID__map) == 0) {
      if (const auto* map = static_cast<const LV2_URID_Map*>((*f)->data); map && map->map) {
        scaleKey = map->map(map->handle, LV2_UI__scaleFactor);
        floatType = map->map(map->handle, LV2_ATOM__Float);
        doubleType = map->map(map->handle, LV2_ATOM__Double);
      }
    } else if (std::strcmp((*f)->URI, LV2_OPTIONS__options) == 0)
      options = static_cast<const LV2_Options_Option*>((*f)->data);
    else if (std::strcmp((*f)->URI, LV2_UI__resize) == 0)
      resize = static_cast<const LV2UI_Resize*>((*f)->data);
    else if (std::strcmp((*f)->URI, LV2_UI__touch) == 0)
      touch = static_cast<const LV2UI_Touch*>((*f)->data);
    else if (std::strcmp((*f)->URI, LV2_INSTANCE_ACCESS_URI) == 0)
      instance = (*f)->data;
  }
  if (!parent) return false;

  try {
    controller = new (std::nothrow) Controller;
  } catch (...) {
    controller = nullptr;  // the history's first block
  }
  handler = new (std::nothrow) PortHandler(*this);
  loop = new (std::nothrow) IdleLoop(*this);
  if (!controller || !handler || !loop) return false;
  controller->initialize(nullptr);
  controller->setComponentHandler(handler);
  if (instance) {
    try {
      const auto known = chosenZooms().find(instance);
      if (known != chosenZooms().end()) controller->editorZoom = known->second;
    } catch (...) {
    }
  }

  editor = new (std::nothrow) Editor(*controller);
  if (!editor) return false;
  if (const double scale = scaleIn(options); scale > 0) editor->setContentScaleFactor(scale);
  editor->setFrame(loop);
  // The host learns the size the window opens at.
  if (resize && resize->ui_resize) resize->ui_resize(resize->handle, editor->width, editor->height);
  return editor->attached(parent, "X11EmbedWindowID") == kResultOk && editor->window;
}

void Ui::close() noexcept {
  // The host's features stay valid until cleanup returns: a drag the removal ends still
  // releases its touches, so the host does not keep the port grabbed.
  if (editor) {
    editor->removed();
    editor->setFrame(nullptr);
  }
  if (handler) handler->sink = nullptr;
  if (loop) loop->sink = nullptr;
  if (controller && instance) {
    try {
      chosenZooms()[instance] = controller->editorZoom;
    } catch (...) {
    }
  }
  if (controller) {
    controller->setComponentHandler(nullptr);
    controller->terminate();
  }
  if (editor) editor->release();
  if (controller) controller->release();
  if (handler) handler->release();
  if (loop) loop->release();
  editor = nullptr;
  controller = nullptr;
  handler = nullptr;
  loop = nullptr;
}

LV2UI_Widget Ui::widget() const noexcept {
  if (!editor || !editor->window) return nullptr;
  return reinterpret_cast<LV2UI_Widget>(editor->window->nativeHandle());
}

void Ui::portEvent(std::uint32_t port, float value) noexcept {
  if (!controller) return;
  if (const int i = lv2::parameterOfPort(port); i >= 0) {
    if (!std::isfinite(value)) return;
    controller->setParamNormalized(PARAM_ID_BASE + static_cast<Vst::ParamID>(i),
                                   lv2::normalizedFromPort(i, value));
    return;
  }
  if (port >= lv2::kFirstMeterPort && port < lv2::kFirstMeterPort + lv2::kMeterCount) {
    const float level = std::isfinite(value) ? std::clamp(value, 0.0f, 4.0f) : 0.0f;
    controller->voiceLevels[port - lv2::kFirstMeterPort] = level;
    controller->levelsTime = sys::tickCount64();
  }
}

void Ui::writeParameter(int index, double normalizedValue) noexcept {
  if (index < 0 || index >= kParamCount || !write) return;
  const float value = lv2::portFromNormalized(index, normalizedValue);
  write(host, lv2::controlPort(index), sizeof value, 0, &value);
}

void Ui::touchParameter(int index, bool grabbed) noexcept {
  if (index < 0 || index >= kParamCount || !touch || !touch->touch) return;
  touch->touch(touch->handle, lv2::controlPort(index), grabbed);
}

bool Ui::askSize(int width, int height) noexcept {
  if (!resize || !resize->ui_resize) return true;  // the window sizes itself; the host may clip it
  return resize->ui_resize(resize->handle, width, height) == 0;
}

int Ui::hostResize(int width, int height) noexcept {
  if (!editor || width <= 0 || height <= 0) return 1;
  ViewRect size(0, 0, width, height);
  editor->checkSizeConstraint(&size);
  if (size.getWidth() == editor->width && size.getHeight() == editor->height) return 0;
  return editor->onSize(&size) == kResultOk ? 0 : 1;
}

// The host's options after instantiation: a new scale factor resizes the window as the
// VST 3 host's content scale factor does (the user's zoom is kept).
std::uint32_t Ui::setOptions(const LV2_Options_Option* options) noexcept {
  if (!options) return LV2_OPTIONS_ERR_UNKNOWN;
  std::uint32_t status = LV2_OPTIONS_SUCCESS;
  for (const LV2_Options_Option* o = options; o->key != 0 || o->value; ++o) {
    if (scaleKey == 0 || o->key != scaleKey) {
      status |= LV2_OPTIONS_ERR_BAD_KEY;
      continue;
    }
    const LV2_Options_Option one[] = {*o, {}};
    const double scale = scaleIn(one);
    if (!editor || !(scale > 0) || editor->setContentScaleFactor(scale) != kResultOk)
      status |= LV2_OPTIONS_ERR_BAD_VALUE;
  }
  return status;
}

int Ui::idle() noexcept {
  if (!editor || !editor->window || !loop) return 1;
  loop->idle();
  return 0;
}

// ---- The LV2 entry points ----

LV2UI_Handle instantiate(const LV2UI_Descriptor*, const char* pluginUri, const char*,
                         LV2UI_Write_Function write, LV2UI_Controller controller, LV2UI_Widget* widget,
                         const LV2_Feature* const* features) {
  if (!pluginUri || std::strcmp(pluginUri, lv2::pluginUri) != 0) return nullptr;
  // The idle interface is the UI's extension data: hosts call it whether or not they
  // pass its feature (suil's X11 wrappers call it themselves).
  void* parent = nullptr;
  for (const LV2_Feature* const* f = features; f && *f; ++f) {
    if ((*f)->URI && std::strcmp((*f)->URI, LV2_UI__parent) == 0) parent = (*f)->data;
  }
  if (!parent || !write) return nullptr;
  auto* ui = new (std::nothrow) Ui(write, controller);
  if (!ui) return nullptr;
  if (!ui->open(parent, features)) {
    ui->close();
    delete ui;
    return nullptr;
  }
  if (widget) *widget = ui->widget();
  return ui;
}

void cleanup(LV2UI_Handle handle) {
  auto* ui = static_cast<Ui*>(handle);
  if (!ui) return;
  ui->close();
  delete ui;
}

void portEvent(LV2UI_Handle handle, std::uint32_t port, std::uint32_t size, std::uint32_t format,
               const void* buffer) {
  if (!handle || format != 0 || size != sizeof(float) || !buffer) return;
  float value;
  std::memcpy(&value, buffer, sizeof value);
  static_cast<Ui*>(handle)->portEvent(port, value);
}

int idle(LV2UI_Handle handle) { return handle ? static_cast<Ui*>(handle)->idle() : 1; }

const LV2UI_Idle_Interface idleInterface{idle};

// Offered as extension data, the host calls it with the UI's own handle.
int hostResize(LV2UI_Feature_Handle handle, int width, int height) {
  return handle ? static_cast<Ui*>(handle)->hostResize(width, height) : 1;
}
const LV2UI_Resize resizeInterface{nullptr, hostResize};

// Offered as extension data, the host calls them with the UI's own handle. The UI
// publishes no options of its own.
std::uint32_t getOptions(LV2_Handle, LV2_Options_Option*) { return LV2_OPTIONS_ERR_BAD_KEY; }
std::uint32_t setOptions(LV2_Handle handle, const LV2_Options_Option* options) {
  if (!handle) return LV2_OPTIONS_ERR_UNKNOWN;
  return static_cast<Ui*>(handle)->setOptions(options);
}
const LV2_Options_Interface optionsInterface{getOptions, setOptions};

vantel::ui::LiveObjects liveCounts() noexcept { return vantel::ui::liveObjects(); }
const TestAccess testAccess{liveCounts};

const void* extensionData(const char* uri) {
  if (!uri) return nullptr;
  if (std::strcmp(uri, LV2_UI__idleInterface) == 0) return &idleInterface;
  if (std::strcmp(uri, LV2_UI__resize) == 0) return &resizeInterface;
  if (std::strcmp(uri, LV2_OPTIONS__interface) == 0) return &optionsInterface;
  if (std::strcmp(uri, kTestAccessUri) == 0) return &testAccess;
  return nullptr;
}

const LV2UI_Descriptor descriptor{lv2::uiUri, instantiate, cleanup, portEvent, extensionData};

}  // namespace

}  // namespace mirravox::lv2ui

extern "C" __attribute__((visibility("default"))) const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index) {
  return index == 0 ? &mirravox::lv2ui::descriptor : nullptr;
}
