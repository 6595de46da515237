// A small LV2 host on lilv: loads the bundle from the build folder and runs the plug-in
// the way hosts do (ports connected to the host's own buffers, control values written
// between blocks).
#pragma once

#include <gtest/gtest.h>
#include <lilv/lilv.h>
#include <lv2/urid/urid.h>

#include <cstring>
#include <string>
#include <vector>

#include "lv2/ports.h"
#include "params/params.h"

namespace mirravox::testing {

// URIs to numbers, as lilv's state functions need them.
struct UridMap {
  std::vector<std::string> uris;
  LV2_URID_Map map{this, &UridMap::lookUp};
  static LV2_URID lookUp(LV2_URID_Map_Handle handle, const char* uri) {
    auto* self = static_cast<UridMap*>(handle);
    for (std::size_t i = 0; i < self->uris.size(); ++i)
      if (self->uris[i] == uri) return static_cast<LV2_URID>(i + 1);
    self->uris.emplace_back(uri);
    return static_cast<LV2_URID>(self->uris.size());
  }
};

// The bundle in the build folder, loaded once per program.
struct Lv2World {
  LilvWorld* world = lilv_world_new();
  const LilvPlugin* plugin = nullptr;
  UridMap urids;

  Lv2World() {
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, MIRRAVOX_LV2_BUNDLE);
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, lv2::pluginUri);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
  }
  ~Lv2World() { lilv_world_free(world); }

  static Lv2World& shared() {
    static Lv2World instance;
    return instance;
  }

  LilvNode* node(const char* uri) const { return lilv_new_uri(world, uri); }
};

// The port value that stands for a parameter's plain value (Bypass: the enabled flag).
inline float portValue(int index, double plainValue) {
  return index == Bypass ? lv2::enabledFromBypass(plainValue) : static_cast<float>(plainValue);
}

// One plug-in instance with every port connected to buffers of this object.
struct Lv2Instance {
  LilvInstance* instance = nullptr;
  float controls[kParamCount] = {};
  float meters[lv2::kMeterCount] = {};
  std::vector<float> in[2], out[2];

  Lv2Instance(double rate, int maxFrames, bool connect = true) {
    instance = lilv_plugin_instantiate(Lv2World::shared().plugin, rate, nullptr);
    for (int c = 0; c < 2; ++c) {
      in[c].assign(static_cast<std::size_t>(maxFrames), 0.0f);
      out[c].assign(static_cast<std::size_t>(maxFrames), 0.0f);
    }
    for (int i = 0; i < kParamCount; ++i) controls[i] = portValue(i, plain(i, defaults[i]));
    if (instance && connect) connectAll();
  }
  ~Lv2Instance() {
    if (instance) lilv_instance_free(instance);
  }
  Lv2Instance(const Lv2Instance&) = delete;
  Lv2Instance& operator=(const Lv2Instance&) = delete;

  void connectAll() {
    lilv_instance_connect_port(instance, lv2::kAudioInLeft, in[0].data());
    lilv_instance_connect_port(instance, lv2::kAudioInRight, in[1].data());
    lilv_instance_connect_port(instance, lv2::kAudioOutLeft, out[0].data());
    lilv_instance_connect_port(instance, lv2::kAudioOutRight, out[1].data());
    for (int i = 0; i < kParamCount; ++i)
      lilv_instance_connect_port(instance, lv2::controlPort(i), &controls[i]);
    for (int v = 0; v < static_cast<int>(lv2::kMeterCount); ++v)
      lilv_instance_connect_port(instance, lv2::meterPort(v), &meters[v]);
  }
  // The port values of normalized parameter values.
  void setValues(const ParamValues& values) {
    for (int i = 0; i < kParamCount; ++i)
      controls[i] = portValue(i, plain(i, values[static_cast<std::size_t>(i)]));
  }
  void activate() { lilv_instance_activate(instance); }
  void deactivate() { lilv_instance_deactivate(instance); }
  void run(int frames) { lilv_instance_run(instance, static_cast<std::uint32_t>(frames)); }
};

}  // namespace mirravox::testing
