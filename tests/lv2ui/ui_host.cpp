/*
 * Plays the host for the LV2 UI binary: it loads the library, creates one UI at a time inside an
 * X11 parent window and exchanges port values with it. What the UI sends through the callbacks is
 * only recorded or queued, so tests can inspect it afterwards. Values go to the UI through send,
 * and time passes for it only in run, which delivers due echoes and then calls the idle interface.
 * An open must succeed before the other calls reach a UI; without a handle they do nothing or
 * return -1.
 */
#include "lv2ui/ui_host.h"

#include <dlfcn.h>
#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "lv2/ports.h"
#include "lv2ui/ui_test_access.h"
#include "params/params.h"

// Fontconfig keeps part of its configuration through a pointer that no leak checker
// follows (its own FcFini frees it); that is no leak of ours. (Every program with this
// host draws text.)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace mirravox::test {

// The lookup happens once and its result, even a null one, is kept for the whole program. The
// library is never unloaded, so the descriptor and its function pointers stay valid across every
// open and close.
const LV2UI_Descriptor* uiDescriptor() {
  static const LV2UI_Descriptor* const found = [] {
    void* library = dlopen(MIRRAVOX_UI_BINARY, RTLD_NOW | RTLD_LOCAL);
    if (!library) return static_cast<const LV2UI_Descriptor*>(nullptr);
    auto entry = reinterpret_cast<LV2UI_DescriptorFunction>(dlsym(library, "lv2ui_descriptor"));
    return entry ? entry(0) : nullptr;
  }();
  return found;
}

vantel::ui::LiveObjects uiLiveObjects() {
  const LV2UI_Descriptor* d = uiDescriptor();
  const auto* access =
      d ? static_cast<const lv2ui::TestAccess*>(d->extension_data(lv2ui::kTestAccessUri)) : nullptr;
  return access ? access->liveObjects() : vantel::ui::LiveObjects{};
}

// Zero tells the UI that the request was accepted; the size is only noted and no window changes
// here.
int Lv2UiHost::resizeCallback(LV2UI_Feature_Handle self, int width, int height) {
  static_cast<Lv2UiHost*>(self)->sizes.emplace_back(width, height);
  return 0;
}

void Lv2UiHost::touchCallback(LV2UI_Feature_Handle self, std::uint32_t port, bool grabbed) {
  static_cast<Lv2UiHost*>(self)->touches.push_back({port, grabbed});
}

void Lv2UiHost::writeCallback(LV2UI_Controller self, std::uint32_t port, std::uint32_t size,
                              std::uint32_t format, const void* buffer) {
  auto* host = static_cast<Lv2UiHost*>(self);
  // Format 0 is LV2's plain float control value; anything else is dropped without a record.
  if (format != 0 || size != sizeof(float)) return;
  float value;
  std::memcpy(&value, buffer, sizeof value);
  host->writes.push_back({port, value});
  // The echo waits for run, so port_event is not entered from within the UI's own write call.
  if (host->echo) host->toEcho.push_back({{port, value}, host->echoLag});
}

// Numbers start at 1 because LV2 reserves 0 for "no URID". The first URI gets 1, a second one 2,
// and asking for the first again gives 1. The table survives close, so numbers stay the same for
// later instances.
LV2_URID Lv2UiHost::mapCallback(LV2_URID_Map_Handle self, const char* uri) {
  auto& uris = static_cast<Lv2UiHost*>(self)->uris;
  for (std::size_t i = 0; i < uris.size(); ++i)
    if (uris[i] == uri) return static_cast<LV2_URID>(i + 1);
  uris.emplace_back(uri);
  return static_cast<LV2_URID>(uris.size());
}

bool Lv2UiHost::open(const Offer& offer, bool initial) {
  close();
  descriptor = uiDescriptor();
  if (!descriptor) return false;
  LV2_URID_Map map{this, mapCallback};
  scaleValue = static_cast<float>(offer.scale);
  const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, mapCallback(this, LV2_UI__scaleFactor),
                                         sizeof(float), mapCallback(this, LV2_ATOM__Float), &scaleValue},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  const LV2_Feature parentFeature{LV2_UI__parent, x11.parentId()};
  const LV2_Feature idleFeature{LV2_UI__idleInterface, nullptr};
  const LV2_Feature resizeFeature{LV2_UI__resize, &resizeData};
  const LV2_Feature touchFeature{LV2_UI__touch, &touchData};
  const LV2_Feature mapFeature{LV2_URID__map, &map};
  const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
  const LV2_Feature instanceFeature{LV2_INSTANCE_ACCESS_URI, const_cast<void*>(offer.instance)};
  std::vector<const LV2_Feature*> features;
  if (offer.parent) features.push_back(&parentFeature);
  if (offer.idle) features.push_back(&idleFeature);
  if (offer.resize) features.push_back(&resizeFeature);
  if (offer.touch) features.push_back(&touchFeature);
  features.push_back(&mapFeature);
  // A scale of zero or less means that the UI is offered no options at all.
  if (offer.scale > 0) features.push_back(&optionsFeature);
  if (offer.instance) features.push_back(&instanceFeature);
  // The UI finds the end of the feature list by this null pointer.
  features.push_back(nullptr);
  widget = nullptr;
  handle = descriptor->instantiate(descriptor, offer.pluginUri.c_str(), "/nowhere/mirravox.lv2/",
                                   writeCallback, this, &widget, features.data());
  if (!handle) return false;
  idle = static_cast<const LV2UI_Idle_Interface*>(descriptor->extension_data(LV2_UI__idleInterface));
  if (initial) {
    for (int i = 0; i < kParamCount; ++i) {
      const double p = plain(i, defaults[static_cast<std::size_t>(i)]);
      send(lv2::controlPort(i), i == Bypass ? lv2::enabledFromBypass(p) : static_cast<float>(p));
    }
  }
  return true;
}

void Lv2UiHost::close() {
  if (!handle) return;
  descriptor->cleanup(handle);
  handle = nullptr;
  widget = nullptr;
  // Echoes still pending belong to the closed UI and must not reach the next one. The recorded
  // writes, touches and sizes are kept.
  toEcho.clear();
}

void Lv2UiHost::send(std::uint32_t port, float value) { send(port, sizeof value, 0, &value); }

void Lv2UiHost::send(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer) {
  if (handle) descriptor->port_event(handle, port, size, format, buffer);
}

// The body runs at least once, even for 0 milliseconds. With the 10 ms sleep, run(5) makes one
// pass and run(25) at most three.
void Lv2UiHost::run(int millis) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
  do {
    std::vector<PortWrite> due;
    for (auto it = toEcho.begin(); it != toEcho.end();) {
      // A lag of 2 is seen as 2, then 1, then 0, so the echo goes out on the third pass; a lag of
      // 0 goes out on the next one.
      if (it->idlesLeft-- > 0) {
        ++it;
        continue;
      }
      due.push_back(it->write);
      it = toEcho.erase(it);
    }
    // Sent only after the scan, since a UI that answers with a write appends to toEcho and would
    // invalidate the iterator.
    for (const PortWrite& w : due) send(w.port, w.value);
    if (handle && idle) idleAnswer = idle->idle(handle);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < until);
}

int Lv2UiHost::resizeUi(int width, int height) {
  if (!handle) return -1;
  const auto* r = static_cast<const LV2UI_Resize*>(descriptor->extension_data(LV2_UI__resize));
  return r && r->ui_resize ? r->ui_resize(handle, width, height) : -1;
}

// The key is numbered from the same table the UI was given in open, so both sides agree on it.
// Returns -1 without a UI or an options interface, otherwise the UI's own status.
std::int64_t Lv2UiHost::setOption(float value, const char* key) {
  if (!handle) return -1;
  const auto* o =
      static_cast<const LV2_Options_Interface*>(descriptor->extension_data(LV2_OPTIONS__interface));
  if (!o || !o->set) return -1;
  const LV2_Options_Option options[] = {{LV2_OPTIONS_INSTANCE, 0, mapCallback(this, key), sizeof value,
                                         mapCallback(this, LV2_ATOM__Float), &value},
                                        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};
  return o->set(handle, options);
}

}  // namespace mirravox::test
