/*
 * Turns the parameter table, the factory presets and the module's constants into Turtle strings;
 * writing them to disk is left to the caller. Small helpers format one number, URI or port, and
 * the manifest, plug-in and preset functions join these behind a shared prefix block. Normalized
 * values pass through plain() and then number(), so port ranges and preset values come out in the
 * same units and form. Ports are named through portSymbols and presets through presetUri, which
 * keeps references between the texts matching. No state is kept, so the functions may be called in
 * any order.
 */
#include "lv2/turtle.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "lv2/ports.h"
#include "module/ids.h"
#include "params/params.h"
#include "presets/factory_presets.h"

namespace mirravox::lv2 {
namespace {

// Put whole at the head of each text, whether or not all its names are used there. The options,
// urid and instance-access vocabularies have no prefix here, so pluginTurtle spells their URIs
// out.
const char* const prefixes =
    "@prefix doap: <http://usefulinc.com/ns/doap#> .\n"
    "@prefix foaf: <http://xmlns.com/foaf/0.1/> .\n"
    "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
    "@prefix pg: <http://lv2plug.in/ns/ext/port-groups#> .\n"
    "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
    "@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .\n"
    "@prefix ui: <http://lv2plug.in/ns/extensions/ui#> .\n"
    "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n\n";

// The texts of the tables are ASCII.
std::string ascii(const wchar_t* text) {
  std::string s;
  // Quotes and backslashes pass through unescaped, so a label or preset name that ends up in a
  // quoted literal must contain neither.
  for (; *text; ++text) s += static_cast<char>(*text < 0x80 ? *text : '?');
  return s;
}

// A control port value as LV2 hosts store it (a float), written as a Turtle decimal.
std::string number(double value) {
  char text[40];
  // Nine significant digits are enough to read the same float back: 0.1 becomes 0.100000001, the
  // value a host really holds.
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(static_cast<float>(value)));
  std::string s = text;
  // Turtle reads a bare 100 as an integer, so it becomes 100.0. A text with an exponent, such as
  // 1e-05, is already a valid number and would be broken by the suffix.
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string uri(const char* fragment) { return std::string("<") + pluginUri + fragment + ">"; }

const char* const voiceGroups[4] = {"#voice1", "#voice2", "#voice3", "#voice4"};

// The group of a voice parameter's port, or null for the global ones.
const char* voiceGroup(int index) {
  // The parameters before Direct come in blocks of four, one block a voice: index 5 gives 5 / 4 =
  // 1, "#voice2".
  if (index < Direct) return voiceGroups[index / 4];
  // Voices 3 and 4 have their blocks of four later in the table, so the count starts at 2: the
  // fifth parameter of this range gives 2 + 4 / 4 = 3, "#voice4".
  if (index >= Voice3Delay && index <= Voice4Level) return voiceGroups[2 + (index - Voice3Delay) / 4];
  // This test has no upper bound. At most four parameters may follow from Voice1Enabled on, or the
  // index runs past voiceGroups.
  if (index >= Voice1Enabled) return voiceGroups[index - Voice1Enabled];
  return nullptr;
}

// Null means the port has no unit, and controlPortText then marks it as toggled. A new Kind
// without a case of its own is described in percent.
const char* unitOf(Kind kind) {
  switch (kind) {
    case Kind::Delay:
      return "units:ms";
    case Kind::Detune:
      return "units:cent";
    case Kind::Toggle:
      return nullptr;
    default:
      return "units:pc";
  }
}

std::string audioPortText(std::uint32_t index, bool input, bool left) {
  std::string s = "\t\ta lv2:AudioPort , ";
  s += input ? "lv2:InputPort" : "lv2:OutputPort";
  s += " ;\n\t\tlv2:index " + std::to_string(index) + " ;\n";
  s += std::string("\t\tlv2:symbol \"") + portSymbols[index] + "\" ;\n";
  s += std::string("\t\tlv2:name \"") + (input ? "In " : "Out ") + (left ? "Left" : "Right") + "\" ;\n";
  s += "\t\tpg:group " + uri(input ? "#in" : "#out") + " ;\n";
  // The last property of a port carries no semicolon, here and in the other port texts, because
  // pluginTurtle closes the block right after it.
  s += std::string("\t\tlv2:designation ") + (left ? "pg:left" : "pg:right") + "\n";
  return s;
}

// The first lines of a control port: its class, index and symbol.
std::string controlPortHead(std::uint32_t port, bool input) {
  std::string s =
      std::string("\t\ta ") + (input ? "lv2:InputPort" : "lv2:OutputPort") + " , lv2:ControlPort ;\n";
  s += "\t\tlv2:index " + std::to_string(port) + " ;\n";
  s += std::string("\t\tlv2:symbol \"") + portSymbols[port] + "\" ;\n";
  return s;
}

std::string controlPortText(int i) {
  std::string s = controlPortHead(lv2::controlPort(i), true);
  if (i == Bypass) {
    // The host's own bypass switch: 1 processes, 0 bypasses with the engine's crossfade.
    s += "\t\tlv2:name \"Enabled\" ;\n";
    s += "\t\tlv2:designation lv2:enabled ;\n";
    // The port runs opposite to the parameter, so the default is inverted: a bypass that is off by
    // default gives 1.0.
    s += "\t\tlv2:default " + number(enabledFromBypass(plain(Bypass, defaults[Bypass]))) + " ;\n";
    s += "\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 1.0 ;\n";
    s += "\t\tlv2:portProperty lv2:toggled\n";
    return s;
  }
  s += "\t\tlv2:name \"" + ascii(labels[i]) + "\" ;\n";
  s += "\t\tlv2:default " + number(plain(i, defaults[i])) + " ;\n";
  // The limits are the plain values at the two ends of the normalized range, so they follow the
  // table without being listed again.
  s += "\t\tlv2:minimum " + number(plain(i, 0.0)) + " ;\n";
  s += "\t\tlv2:maximum " + number(plain(i, 1.0)) + " ;\n";
  if (const char* group = voiceGroup(i)) s += "\t\tpg:group " + uri(group) + " ;\n";
  // Just one of the two branches runs, and either one ends the block without a semicolon.
  if (const char* unit = unitOf(kindOf(i))) {
    s += std::string("\t\tunits:unit ") + unit + "\n";
  } else {
    s += "\t\tlv2:portProperty lv2:toggled\n";
  }
  return s;
}

std::string meterPortText(int voice) {
  std::string s = controlPortHead(lv2::meterPort(voice), false);
  s += "\t\tlv2:name \"Voice " + std::to_string(voice + 1) + " Meter\" ;\n";
  // The UI clamps the meter values it receives to the same 0 to 4 range, so the two have to change
  // together.
  s += "\t\tlv2:default 0.0 ;\n\t\tlv2:minimum 0.0 ;\n\t\tlv2:maximum 4.0 ;\n";
  s += "\t\tpg:group " + uri(voiceGroups[voice]) + " ;\n";
  s += "\t\tunits:unit units:coef\n";
  return s;
}

// The module's version "major.minor.micro"; LV2 describes minor and micro.
void versionNumbers(int& minor, int& micro) {
  minor = micro = 0;
  const char* text = version;
  char* end = nullptr;
  // The major number is parsed only to move end to the first dot. With "1.4.2" the next two lines
  // read 4 and 2; with "1.4" the micro number stays 0.
  std::strtol(text, &end, 10);
  if (*end == '.') minor = static_cast<int>(std::strtol(end + 1, &end, 10));
  if (*end == '.') micro = static_cast<int>(std::strtol(end + 1, &end, 10));
}

}  // namespace

// The manifest and presets.ttl both take the URI from here, which is how a host connects the two
// entries. Names that differ only in case or punctuation would share one URI. The row must be
// valid, as it is not checked.
std::string presetUri(int row) {
  std::string slug;
  bool gap = false;
  for (const wchar_t* c = factoryPresets[static_cast<std::size_t>(row)].name; *c; ++c) {
    const wchar_t ch = *c;
    const bool alnum = (ch >= L'a' && ch <= L'z') || (ch >= L'A' && ch <= L'Z') || (ch >= L'0' && ch <= L'9');
    if (!alnum) {
      gap = true;
      continue;
    }
    // The hyphen is written only when another letter or digit follows, so leading and trailing
    // runs vanish: " Wide & Slow!" becomes "wide-slow".
    if (gap && !slug.empty()) slug += '-';
    gap = false;
    slug += static_cast<char>(ch >= L'A' && ch <= L'Z' ? ch - L'A' + L'a' : ch);
  }
  return std::string(pluginUri) + "#preset-" + slug;
}

std::vector<std::pair<std::string, std::string>> presetPortValues(int row) {
  std::vector<std::pair<std::string, std::string>> values;
  const FactoryPreset& preset = factoryPresets[static_cast<std::size_t>(row)];
  for (int i = 0; i < kParamCount; ++i) {
    // The remaining values go through the same plain() and number() as the port defaults, so a
    // preset cannot use another scale than its port.
    if (i == Bypass) continue;
    values.emplace_back(portSymbols[lv2::controlPort(i)],
                        number(plain(i, preset.values[static_cast<std::size_t>(i)])));
  }
  return values;
}

int findPreset(const std::string& numberOrName) {
  const auto lower = [](std::string s) {
    for (char& c : s) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    return s;
  };
  for (int row = 0; row < kFactoryPresetCount; ++row) {
    // The number is the zero-based row compared as text, so "3" matches but "03" does not. Rows
    // are tried in order, and the first match by number or name wins.
    if (numberOrName == std::to_string(row) ||
        lower(numberOrName) == lower(ascii(factoryPresets[static_cast<std::size_t>(row)].name)))
      return row;
  }
  return -1;
}

std::string manifestTurtle(bool withUi) {
  std::string s = prefixes;
  s += std::string("<") + pluginUri + ">\n\ta lv2:Plugin ;\n";
  s += std::string("\tlv2:binary <") + dspBinary + "> ;\n";
  s += "\trdfs:seeAlso <mirravox.ttl> .\n";
  if (withUi) {
    s += std::string("\n<") + uiUri + ">\n\ta ui:X11UI ;\n";
    s += std::string("\tui:binary <") + uiBinary + "> ;\n";
    s += "\trdfs:seeAlso <mirravox.ttl> .\n";
  }
  // Each preset is only announced here; seeAlso sends the host to presets.ttl for its label and
  // values.
  for (int row = 0; row < kFactoryPresetCount; ++row) {
    s += "\n<" + presetUri(row) + ">\n\ta pset:Preset ;\n";
    s += std::string("\tlv2:appliesTo <") + pluginUri + "> ;\n";
    s += "\trdfs:seeAlso <presets.ttl> .\n";
  }
  return s;
}

std::string pluginTurtle(bool withUi) {
  std::string s = prefixes;
  s += uri("#in") +
       "\n\ta pg:StereoGroup , pg:InputGroup ;\n\tlv2:symbol \"in\" ;\n\tlv2:name \"Input\" .\n\n";
  s += uri("#out") +
       "\n\ta pg:StereoGroup , pg:OutputGroup ;\n\tlv2:symbol \"out\" ;\n\tlv2:name \"Output\" ;\n";
  s += "\tpg:source " + uri("#in") + " .\n\n";
  // These four groups must match the fragments in voiceGroups, which the control and meter ports
  // refer to.
  for (int v = 1; v <= 4; ++v) {
    const std::string n = std::to_string(v);
    s += uri(("#voice" + n).c_str()) + "\n\ta pg:Group ;\n\tlv2:symbol \"voice" + n +
         "\" ;\n\tlv2:name \"Voice " + n + "\" .\n\n";
  }

  int minor = 0, micro = 0;
  versionNumbers(minor, micro);
  s += std::string("<") + pluginUri + ">\n\ta lv2:Plugin , lv2:DelayPlugin , doap:Project ;\n";
  s += std::string("\tdoap:name \"") + name + "\" ;\n";
  s += "\tdoap:license <http://spdx.org/licenses/GPL-3.0-or-later> ;\n";
  s += std::string("\tdoap:maintainer [\n\t\tfoaf:name \"") + vendor + "\" ;\n\t\tfoaf:homepage <" +
       vendorUrl + ">\n\t] ;\n";
  s += "\tlv2:minorVersion " + std::to_string(minor) + " ;\n";
  s += "\tlv2:microVersion " + std::to_string(micro) + " ;\n";
  s += "\tlv2:optionalFeature lv2:hardRTCapable ;\n";
  s += "\tpg:mainInput " + uri("#in") + " ;\n";
  s += "\tpg:mainOutput " + uri("#out") + " ;\n";
  if (withUi) s += std::string("\tui:ui <") + uiUri + "> ;\n";
  s += "\tlv2:port [\n";
  bool first = true;
  // Writes the separator before every port but the first, so no port text needs to know its place
  // in the list.
  const auto next = [&](const std::string& port) {
    if (!first) s += "\t] , [\n";
    first = false;
    s += port;
  };
  next(audioPortText(kAudioInLeft, true, true));
  next(audioPortText(kAudioInRight, true, false));
  next(audioPortText(kAudioOutLeft, false, true));
  next(audioPortText(kAudioOutRight, false, false));
  for (int i = 0; i < kParamCount; ++i) next(controlPortText(i));
  for (int v = 0; v < static_cast<int>(kMeterCount); ++v) next(meterPortText(v));
  s += "\t] .\n";
  if (withUi) {
    // The editor: an X11 window in the host's parent window, driven by the host's idle
    // calls; it tells the host its size, takes the host's, and announces its gestures.
    // It hears of the meters as the plug-in writes them. Its size is the one the user
    // chooses with its grip: hosts that let users resize their window keep that window at
    // its largest size, so the UI asks them not to and their window follows its own.
    s += std::string("\n<") + uiUri + ">\n\ta ui:X11UI ;\n";
    // instantiate() gives no UI without a parent window, hence the requirement. The optional
    // features below are ones the UI can open without.
    s += "\tlv2:requiredFeature ui:idleInterface , ui:parent ;\n";
    s += "\tlv2:optionalFeature ui:noUserResize , ui:resize , ui:touch , "
         "<http://lv2plug.in/ns/ext/options#options> , "
         "<http://lv2plug.in/ns/ext/urid#map> , <http://lv2plug.in/ns/ext/instance-access> ;\n";
    // Hosts ask extensionData() in ui.cpp for these interfaces, so the list and that function have
    // to agree.
    s += "\tlv2:extensionData ui:idleInterface , ui:resize , "
         "<http://lv2plug.in/ns/ext/options#interface> ;\n";
    s += "\t<http://lv2plug.in/ns/ext/options#supportedOption> ui:scaleFactor ;\n";
    s += "\tui:portNotification [\n";
    // Each meter needs an entry of its own, since a notification names a single port by its
    // symbol.
    for (int v = 0; v < static_cast<int>(kMeterCount); ++v) {
      if (v > 0) s += "\t] , [\n";
      s += std::string("\t\tui:plugin <") + pluginUri + "> ;\n";
      s += std::string("\t\tlv2:symbol \"") + portSymbols[lv2::meterPort(v)] + "\" ;\n";
      s += "\t\tui:protocol ui:floatProtocol\n";
    }
    s += "\t] .\n";
  }
  return s;
}

std::string presetsTurtle() {
  std::string s = prefixes;
  for (int row = 0; row < kFactoryPresetCount; ++row) {
    const FactoryPreset& preset = factoryPresets[static_cast<std::size_t>(row)];
    s += "<" + presetUri(row) + ">\n\ta pset:Preset ;\n";
    s += std::string("\tlv2:appliesTo <") + pluginUri + "> ;\n";
    s += "\trdfs:label \"" + ascii(preset.name) + "\" ;\n";
    s += "\tlv2:port [\n";
    bool first = true;
    for (const auto& [symbol, value] : presetPortValues(row)) {
      if (!first) s += "\t] , [\n";
      first = false;
      s += "\t\tlv2:symbol \"" + symbol + "\" ;\n";
      s += "\t\tpset:value " + value + "\n";
    }
    s += "\t] .\n";
    // A blank line separates presets, with none after the last.
    if (row + 1 < kFactoryPresetCount) s += "\n";
  }
  return s;
}

}  // namespace mirravox::lv2
