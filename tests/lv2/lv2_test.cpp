// The LV2 plug-in, loaded from the build folder by a lilv host, against the VST 3 processor:
// the same input and the same changes must give the same output, and the bundle must
// describe the parameter and preset tables as they are.
#include <lv2/core/lv2.h>
#include <lv2/port-groups/port-groups.h>
#include <lv2/presets/presets.h>
#include <lv2/ui/ui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "hostkit/hostkit.h"
#include "lv2_host.h"
#include "presets/factory_presets.h"
#include "processor/fixture.h"

namespace mirravox::testing {
namespace {

// A value change between blocks: parameter `index` takes the plain value before block `block`.
struct Change {
  int block;
  int index;
  double plainValue;
};

struct Setting {
  const char* name;
  ParamValues start;
  std::vector<Change> changes;
  bool mono = false;     // the same samples on both inputs (the VST 3 side: a mono input bus)
  bool unusual = false;  // non-finite samples and silent stretches in the input
};

constexpr int kBlocks = 48;
// Hosts hand blocks of every length; the two sides get the same ones.
constexpr int kBlockSizes[] = {256, 1, 100, 512, 64, 333, 7, 128};
constexpr int kMaxBlock = 512;

int blockSize(int b) { return kBlockSizes[b % static_cast<int>(std::size(kBlockSizes))]; }

// A deterministic stereo input: two voices of partials and a little noise.
std::vector<float> inputSignal(int channel, int frames, double rate, const Setting& s) {
  std::vector<float> x(static_cast<std::size_t>(frames));
  std::uint32_t seed = 12345u + static_cast<std::uint32_t>(s.mono ? 0 : channel);
  for (int j = 0; j < frames; ++j) {
    seed = seed * 1664525u + 1013904223u;
    const double noise = (static_cast<double>(seed >> 8) / 16777216.0 - 0.5) * 0.05;
    const double f = (s.mono || channel == 0) ? 220.0 : 330.0;
    const double t = j / rate;
    x[static_cast<std::size_t>(j)] =
        static_cast<float>(0.4 * std::sin(2 * 3.141592653589793 * f * t) +
                           0.2 * std::sin(2 * 3.141592653589793 * 2.01 * f * t + 0.3) + noise);
  }
  if (s.unusual) {
    for (int j = 2000; j < 2600 && j < frames; ++j) x[static_cast<std::size_t>(j)] = 0.0f;
    const float odd[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    for (int k = 0; k < 3; ++k)
      for (int j = 900 + 1111 * k; j < frames; j += 3001) x[static_cast<std::size_t>(j)] = odd[k];
  }
  return x;
}

struct Render {
  std::vector<float> out[2];
  std::vector<float> meters[4];  // after every block
};

Render renderLv2(const Setting& s, double rate, const std::vector<float> (&input)[2]) {
  Render r;
  Lv2Instance lv2(rate, kMaxBlock);
  EXPECT_NE(lv2.instance, nullptr);
  if (!lv2.instance) return r;
  lv2.setValues(s.start);
  lv2.activate();
  std::size_t at = 0;
  for (int b = 0; b < kBlocks; ++b) {
    for (const Change& c : s.changes)
      if (c.block == b) lv2.controls[c.index] = portValue(c.index, c.plainValue);
    const int n = blockSize(b);
    for (int ch = 0; ch < 2; ++ch)
      std::copy_n(input[ch].begin() + static_cast<long>(at), n, lv2.in[ch].begin());
    lv2.run(n);
    for (int ch = 0; ch < 2; ++ch)
      r.out[ch].insert(r.out[ch].end(), lv2.out[ch].begin(), lv2.out[ch].begin() + n);
    for (int v = 0; v < 4; ++v) r.meters[v].push_back(lv2.meters[v]);
    at += static_cast<std::size_t>(n);
  }
  lv2.deactivate();
  return r;
}

Render renderVst3(const Setting& s, double rate, const std::vector<float> (&input)[2]) {
  Render r;
  ProcessorRef p;
  // The host restores the start values, then activates: no glide to them.
  EXPECT_EQ(setStateTo(p.p, s.start), kResultOk);
  start(p.p, rate, s.mono ? SpeakerArr::kMono : SpeakerArr::kStereo, SpeakerArr::kStereo, kSample32);
  Bus<float> in(s.mono ? 1 : 2, kMaxBlock), out(2, kMaxBlock);
  std::size_t at = 0;
  for (int b = 0; b < kBlocks; ++b) {
    // A control port change is a host's automation point at the block's first frame.
    hostkit::ParameterChanges changes;
    for (const Change& c : s.changes)
      if (c.block == b)
        changes.add(PARAM_ID_BASE + c.index, 0,
                    normalized(c.index, c.index == Bypass ? c.plainValue : static_cast<float>(c.plainValue)));
    const int n = blockSize(b);
    for (std::size_t ch = 0; ch < in.channels.size(); ++ch)
      std::copy_n(input[ch].begin() + static_cast<long>(at), n, in.channels[ch].begin());
    ProcessData d = blockData(&in, out, n, &changes);
    EXPECT_EQ(p->process(d), kResultOk);
    for (int ch = 0; ch < 2; ++ch)
      r.out[ch].insert(r.out[ch].end(), out.channels[static_cast<std::size_t>(ch)].begin(),
                       out.channels[static_cast<std::size_t>(ch)].begin() + n);
    for (int v = 0; v < 4; ++v) r.meters[v].push_back(p->meter.level[v]);
    at += static_cast<std::size_t>(n);
  }
  return r;
}

int totalFrames() {
  int n = 0;
  for (int b = 0; b < kBlocks; ++b) n += blockSize(b);
  return n;
}

// Renders the setting through both formats and compares them sample for sample.
void expectSameAsVst3(const Setting& s, double rate) {
  SCOPED_TRACE(std::string(s.name) + " at " + std::to_string(static_cast<int>(rate)) + " Hz");
  const int frames = totalFrames();
  const std::vector<float> input[2] = {inputSignal(0, frames, rate, s), inputSignal(1, frames, rate, s)};
  const Render lv2 = renderLv2(s, rate, input);
  const Render vst3 = renderVst3(s, rate, input);
  ASSERT_EQ(lv2.out[0].size(), vst3.out[0].size());
  double largest = 0, energy = 0;
  for (int ch = 0; ch < 2; ++ch) {
    for (std::size_t j = 0; j < lv2.out[ch].size(); ++j) {
      ASSERT_TRUE(std::isfinite(lv2.out[ch][j])) << "channel " << ch << " frame " << j;
      const double d = std::fabs(static_cast<double>(lv2.out[ch][j]) - vst3.out[ch][j]);
      largest = std::max(largest, d);
      energy += static_cast<double>(lv2.out[ch][j]) * lv2.out[ch][j];
    }
  }
  EXPECT_LE(largest, 1e-6);
  EXPECT_GT(energy, 1.0) << "the plug-in put out (almost) nothing";
  for (int v = 0; v < 4; ++v) EXPECT_EQ(lv2.meters[v], vst3.meters[v]) << "voice " << v + 1 << " meter";
}

std::vector<Setting> settings() {
  std::vector<Setting> list;
  list.push_back({"factory defaults", defaults, {}});
  list.push_back({"voice 2 delay and detune automated mid-stream",
                  defaults,
                  {{6, Voice2Delay, 45},
                   {6, Voice2Detune, -30},
                   {17, Voice2Delay, 12},
                   {17, Voice2Detune, 50},
                   {18, Voice2Delay, 80},
                   {30, Voice2Detune, 0}}});
  list.push_back({"bypass on and off", defaults, {{8, Bypass, 1}, {25, Bypass, 0}}});
  list.push_back({"global, pan, level and voice switches",
                  factoryPresets[3].values,
                  {{4, Direct, 40},
                   {5, StereoWidth, 180},
                   {9, Voice3Enabled, 0},
                   {12, Voice1Pan, 20},
                   {12, Voice4Level, 55},
                   {20, Voice3Enabled, 1},
                   {27, StereoWidth, 0},
                   {33, Direct, 100}}});
  list.push_back({"mono input (the same samples on both inputs)", defaults, {{10, Voice1Detune, -60}}, true});
  list.push_back({"non-finite samples and silence in the input", factoryPresets[2].values, {}, false, true});
  return list;
}

class SameAsVst3 : public ::testing::TestWithParam<double> {};

TEST_P(SameAsVst3, EverySetting) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr) << "bundle not found in " MIRRAVOX_LV2_BUNDLE;
  for (const Setting& s : settings()) expectSameAsVst3(s, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Rates, SameAsVst3, ::testing::Values(44100.0, 48000.0, 96000.0));

// The port values of every preset the bundle lists, by preset label.
struct PresetPorts {
  std::string label;
  std::vector<std::pair<std::string, float>> values;
};

std::vector<PresetPorts> bundlePresets() {
  Lv2World& w = Lv2World::shared();
  std::vector<PresetPorts> found;
  LilvNode* presetClass = w.node(LV2_PRESETS__Preset);
  LilvNodes* presets = lilv_plugin_get_related(w.plugin, presetClass);
  LILV_FOREACH(nodes, i, presets) {
    const LilvNode* preset = lilv_nodes_get(presets, i);
    lilv_world_load_resource(w.world, preset);
    LilvState* state = lilv_state_new_from_world(w.world, &w.urids.map, preset);
    if (!state) continue;
    PresetPorts p;
    p.label = lilv_state_get_label(state) ? lilv_state_get_label(state) : "";
    lilv_state_emit_port_values(
        state,
        [](const char* symbol, void* user, const void* value, std::uint32_t size, std::uint32_t) {
          if (size == sizeof(float))
            static_cast<PresetPorts*>(user)->values.emplace_back(symbol, *static_cast<const float*>(value));
        },
        &p);
    lilv_state_free(state);
    found.push_back(p);
  }
  lilv_nodes_free(presets);
  lilv_node_free(presetClass);
  return found;
}

int parameterOfSymbol(const std::string& symbol) {
  for (std::uint32_t port = 0; port < lv2::kPortCount; ++port)
    if (symbol == lv2::portSymbols[port]) return lv2::parameterOfPort(port);
  return -1;
}

TEST(Lv2Presets, EveryFactoryPresetWithTheTablesPlainValuesAndNoBypass) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  const std::vector<PresetPorts> presets = bundlePresets();
  ASSERT_EQ(presets.size(), static_cast<std::size_t>(kFactoryPresetCount));
  for (const FactoryPreset& row : factoryPresets) {
    std::string name;
    for (const wchar_t* c = row.name; *c; ++c) name += static_cast<char>(*c);
    SCOPED_TRACE(name);
    const auto it =
        std::find_if(presets.begin(), presets.end(), [&](const PresetPorts& p) { return p.label == name; });
    ASSERT_NE(it, presets.end()) << "no preset labelled so";
    EXPECT_EQ(it->values.size(), static_cast<std::size_t>(kParamCount - 1));
    for (const auto& [symbol, value] : it->values) {
      const int i = parameterOfSymbol(symbol);
      ASSERT_GE(i, 0) << symbol;
      EXPECT_NE(i, static_cast<int>(Bypass)) << "a preset must leave the host's bypass alone";
      // Plain values of the table are whole numbers: exactly what the port carries.
      const double expected = plain(i, row.values[static_cast<std::size_t>(i)]);
      EXPECT_EQ(value, static_cast<float>(std::round(expected))) << symbol;
      EXPECT_EQ(normalized(i, value), row.values[static_cast<std::size_t>(i)]) << symbol;
    }
  }
}

// Every factory preset sounds as it does in the VST 3 processor (rows after the first;
// row 0 is the defaults).
TEST_P(SameAsVst3, EveryFactoryPreset) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  for (int row = 1; row < kFactoryPresetCount; ++row) {
    std::string name = "factory preset " + std::to_string(row);
    Setting s{name.c_str(), factoryPresets[static_cast<std::size_t>(row)].values, {}};
    expectSameAsVst3(s, GetParam());
  }
}

// The UI sizes itself (its grip, told to the host through ui:resize). Hosts let users
// resize the window of a UI that does not ask them not to, and keep such a window at
// the largest size it had: the grip could make the UI larger but never smaller again.
TEST(Lv2Ui, SizesItselfAndAsksHostsNotToLetUsersResizeItsWindow) {
  Lv2World& w = Lv2World::shared();
  ASSERT_NE(w.plugin, nullptr);
  LilvUIs* uis = lilv_plugin_get_uis(w.plugin);
  ASSERT_EQ(lilv_uis_size(uis), 1u);
  const LilvNode* ui = lilv_ui_get_uri(lilv_uis_get(uis, lilv_uis_begin(uis)));
  LilvNode* optional = w.node(LV2_CORE__optionalFeature);
  LilvNode* required = w.node(LV2_CORE__requiredFeature);
  struct Feature {
    const char* uri;
    bool declared;
  };
  const Feature features[] = {
      {LV2_UI__noUserResize, true}, {LV2_UI__resize, true}, {LV2_UI__fixedSize, false}};
  for (const Feature& f : features) {
    LilvNode* feature = w.node(f.uri);
    EXPECT_EQ(lilv_world_ask(w.world, ui, optional, feature), f.declared) << f.uri;
    EXPECT_FALSE(lilv_world_ask(w.world, ui, required, feature)) << f.uri;
    lilv_node_free(feature);
  }
  lilv_node_free(required);
  lilv_node_free(optional);
  lilv_uis_free(uis);
}

TEST(Lv2Ports, DescribeTheParameterTable) {
  Lv2World& w = Lv2World::shared();
  ASSERT_NE(w.plugin, nullptr);
  ASSERT_EQ(lilv_plugin_get_num_ports(w.plugin), lv2::kPortCount);
  LilvNode* toggled = w.node(LV2_CORE__toggled);
  LilvNode* designation = w.node(LV2_CORE__designation);
  LilvNode* group = w.node(LV2_PORT_GROUPS__group);
  LilvNode* unit = w.node("http://lv2plug.in/ns/extensions/units#unit");
  LilvNode* control = w.node(LV2_CORE__ControlPort);
  LilvNode* input = w.node(LV2_CORE__InputPort);
  for (std::uint32_t port = 0; port < lv2::kPortCount; ++port) {
    const LilvPort* p = lilv_plugin_get_port_by_index(w.plugin, port);
    ASSERT_NE(p, nullptr);
    EXPECT_STREQ(lilv_node_as_string(lilv_port_get_symbol(w.plugin, p)), lv2::portSymbols[port]);
    const int i = lv2::parameterOfPort(port);
    if (i < 0) continue;
    SCOPED_TRACE(lv2::portSymbols[port]);
    EXPECT_TRUE(lilv_port_is_a(w.plugin, p, control) && lilv_port_is_a(w.plugin, p, input));
    LilvNode *def = nullptr, *min = nullptr, *max = nullptr;
    lilv_port_get_range(w.plugin, p, &def, &min, &max);
    ASSERT_TRUE(def && min && max);
    const double lo = plain(i, 0.0), hi = plain(i, 1.0), d = plain(i, defaults[static_cast<std::size_t>(i)]);
    if (i == Bypass) {
      EXPECT_EQ(lilv_node_as_float(def), 1.0f);  // enabled: processing
      LilvNode* designated = lilv_port_get(w.plugin, p, designation);
      ASSERT_NE(designated, nullptr);
      EXPECT_STREQ(lilv_node_as_uri(designated), LV2_CORE__enabled);
      lilv_node_free(designated);
    } else {
      EXPECT_EQ(lilv_node_as_float(def), static_cast<float>(d));
      EXPECT_EQ(lilv_node_as_float(min), static_cast<float>(lo));
      EXPECT_EQ(lilv_node_as_float(max), static_cast<float>(hi));
    }
    lilv_node_free(def);
    lilv_node_free(min);
    lilv_node_free(max);
    EXPECT_EQ(lilv_port_has_property(w.plugin, p, toggled), isToggle(i));
    LilvNode* u = lilv_port_get(w.plugin, p, unit);
    EXPECT_EQ(u != nullptr, !isToggle(i));
    lilv_node_free(u);
    // Voice ports come in their voice's group; the three global ones in none.
    LilvNode* g = lilv_port_get(w.plugin, p, group);
    const bool global = i == Direct || i == StereoWidth || i == Bypass;
    EXPECT_EQ(g == nullptr, global);
    if (g && !global) {
      const int voice = i >= Voice1Enabled ? i - Voice1Enabled
                        : i < Direct       ? i / 4
                                           : 2 + (i - Voice3Delay) / 4;
      EXPECT_EQ(std::string(lilv_node_as_uri(g)),
                std::string(lv2::pluginUri) + "#voice" + std::to_string(voice + 1));
    }
    lilv_node_free(g);
  }
  for (LilvNode* n : {toggled, designation, group, unit, control, input}) lilv_node_free(n);
}

// Hosts may write any float to a control port. Values beyond a port's range sound as its
// nearest end; a toggle (and the enabled port) is on above zero, as LV2 defines toggles;
// a value that is not a number, or infinite, changes nothing.
TEST(Lv2Ports, ValuesOutsideTheRangeAreClampedAndNonFiniteOnesIgnored) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    const char* what;
    int index;
    float start, odd, same;  // port values: `odd` must sound as `same`
  };
  const Case cases[] = {
      {"delay above its maximum", Voice2Delay, 20, 500, 100},
      {"delay below its minimum", Voice2Delay, 20, -30, 5},
      {"width not a number", StereoWidth, 150, nan, 150},
      {"width infinite", StereoWidth, 150, inf, 150},
      {"direct minus infinite", Direct, 80, -inf, 80},
      {"voice switch at a quarter", Voice3Enabled, 0, 0.25f, 1},
      {"voice switch below zero", Voice3Enabled, 1, -2, 0},
      {"enabled at a quarter", Bypass, 0, 0.25f, 1},
      {"enabled below zero", Bypass, 1, -1, 0},
  };
  const Setting s{"odd port values", defaults, {}};
  constexpr int kBlock = 256, kCount = 12, kFrames = kBlock * kCount;
  const std::vector<float> input[2] = {inputSignal(0, kFrames, 48000, s), inputSignal(1, kFrames, 48000, s)};
  const auto play = [&](const Case& c, float later) {
    Lv2Instance lv2(48000, kBlock);
    std::vector<float> out;
    if (!lv2.instance) return out;
    lv2.controls[c.index] = c.start;
    lv2.activate();
    for (int b = 0; b < kCount; ++b) {
      if (b == 3) lv2.controls[c.index] = later;
      for (int ch = 0; ch < 2; ++ch) std::copy_n(input[ch].begin() + b * kBlock, kBlock, lv2.in[ch].begin());
      lv2.run(kBlock);
      for (int ch = 0; ch < 2; ++ch) out.insert(out.end(), lv2.out[ch].begin(), lv2.out[ch].end());
      out.insert(out.end(), std::begin(lv2.meters), std::end(lv2.meters));
    }
    return out;
  };
  for (const Case& c : cases) {
    const std::vector<float> odd = play(c, c.odd), same = play(c, c.same);
    ASSERT_EQ(odd.size(), static_cast<std::size_t>(kCount) * (2 * kBlock + 4)) << c.what;
    EXPECT_TRUE(odd == same) << c.what;
  }
}

// What a host may do in any order must neither crash nor leave the engine in a state
// that sounds different from a fresh one.
TEST(Lv2Lifecycle, RatesOutsideEightTo192KilohertzAreRefused) {
  for (double rate : {7999.0, 192001.0, 0.0, -48000.0, std::numeric_limits<double>::quiet_NaN()}) {
    Lv2Instance lv2(rate, 16);
    EXPECT_EQ(lv2.instance, nullptr) << rate;
  }
  for (double rate : {8000.0, 192000.0}) {
    Lv2Instance lv2(rate, 16);
    EXPECT_NE(lv2.instance, nullptr) << rate;
  }
}

TEST(Lv2Lifecycle, OddOrdersOfCalls) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  {
    Lv2Instance never(48000, 64);  // made and freed, never activated
  }
  {
    Lv2Instance early(48000, 64);  // run before activation: silence, no crash
    std::fill(early.out[0].begin(), early.out[0].end(), 1.0f);
    early.run(64);
    EXPECT_EQ(early.out[0][10], 0.0f);
    lilv_instance_connect_port(early.instance, lv2::kPortCount, early.in[0].data());  // no such port
    lilv_instance_connect_port(early.instance, 0xFFFFFFFFu, nullptr);
    early.activate();
    early.run(64);
  }
  {
    Lv2Instance unconnected(48000, 64, false);  // freed while active, no port connected
    unconnected.activate();
    unconnected.run(64);
    unconnected.deactivate();
    unconnected.deactivate();
    unconnected.activate();
  }
  {
    Lv2Instance lateControls(48000, 64, false);  // audio first, control ports after activation
    lilv_instance_connect_port(lateControls.instance, lv2::kAudioInLeft, lateControls.in[0].data());
    lilv_instance_connect_port(lateControls.instance, lv2::kAudioOutLeft, lateControls.out[0].data());
    lateControls.activate();
    lateControls.run(64);  // one output missing: nothing written, no crash
    lateControls.connectAll();
    lateControls.run(0);
    lateControls.run(64);
    lilv_instance_connect_port(lateControls.instance, lv2::controlPort(Direct), nullptr);
    lateControls.run(64);
  }
}

// Hosts may hand an input's buffer as an output (the plug-in does not declare in-place
// processing broken), also crossed over: the output is the same as with buffers of their own.
TEST(Lv2Lifecycle, SharedInputAndOutputBuffers) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  const Setting s{"shared buffers", factoryPresets[2].values, {}};
  constexpr int kBlock = 128, kCount = 16, kFrames = kBlock * kCount;
  const std::vector<float> input[2] = {inputSignal(0, kFrames, 48000, s), inputSignal(1, kFrames, 48000, s)};
  // outputOf[c]: the input channel whose buffer output c shares, or -1 for a buffer of its own.
  const auto play = [&](const int(&outputOf)[2]) {
    Lv2Instance lv2(48000, kBlock);
    std::vector<float> out;
    if (!lv2.instance) return out;
    for (int c = 0; c < 2; ++c) {
      float* buffer = outputOf[c] < 0 ? lv2.out[c].data() : lv2.in[outputOf[c]].data();
      lilv_instance_connect_port(lv2.instance, c == 0 ? lv2::kAudioOutLeft : lv2::kAudioOutRight, buffer);
    }
    lv2.setValues(s.start);
    lv2.activate();
    for (int b = 0; b < kCount; ++b) {
      for (int ch = 0; ch < 2; ++ch) std::copy_n(input[ch].begin() + b * kBlock, kBlock, lv2.in[ch].begin());
      lv2.run(kBlock);
      for (int c = 0; c < 2; ++c) {
        const std::vector<float>& written = outputOf[c] < 0 ? lv2.out[c] : lv2.in[outputOf[c]];
        out.insert(out.end(), written.begin(), written.end());
      }
    }
    return out;
  };
  const std::vector<float> separate = play({-1, -1});
  ASSERT_EQ(separate.size(), static_cast<std::size_t>(2 * kFrames));
  EXPECT_TRUE(play({0, 1}) == separate) << "in place";
  EXPECT_TRUE(play({1, 0}) == separate) << "crossed over";
}

// Activation starts the engine afresh: a reactivated instance sounds like a new one, and two
// instances in one process do not share anything.
TEST(Lv2Lifecycle, ReactivationAndTwoInstances) {
  ASSERT_NE(Lv2World::shared().plugin, nullptr);
  const Setting s{"two instances", factoryPresets[6].values, {}};
  const int frames = 4096;
  const std::vector<float> input[2] = {inputSignal(0, frames, 48000, s), inputSignal(1, frames, 48000, s)};
  const auto play = [&](Lv2Instance& lv2) {
    std::vector<float> out;
    for (int at = 0; at < frames; at += 512) {
      for (int ch = 0; ch < 2; ++ch) std::copy_n(input[ch].begin() + at, 512, lv2.in[ch].begin());
      lv2.run(512);
      out.insert(out.end(), lv2.out[0].begin(), lv2.out[0].begin() + 512);
      out.insert(out.end(), lv2.out[1].begin(), lv2.out[1].begin() + 512);
    }
    return out;
  };
  Lv2Instance a(48000, 512), b(48000, 512);
  a.setValues(s.start);
  b.setValues(s.start);
  a.activate();
  a.activate();  // twice in a row
  const std::vector<float> first = play(a);
  a.deactivate();
  a.activate();
  b.activate();
  EXPECT_EQ(play(a), first) << "reactivated";
  EXPECT_EQ(play(b), first) << "second instance";
}

}  // namespace
}  // namespace mirravox::testing
