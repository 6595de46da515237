// The LV2 bundle's Turtle texts, made from the parameter table, the factory presets and
// the module's constants.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace mirravox::lv2 {

// manifest.ttl: the plug-in, its binary, the presets and (withUi) the UI.
std::string manifestTurtle(bool withUi);
// mirravox.ttl: the plug-in's ports and groups; withUi links the plug-in to its UI.
std::string pluginTurtle(bool withUi);
// presets.ttl: every factory preset as port values and a label.
std::string presetsTurtle();

// A factory preset's port values as symbols and Turtle decimals, in port order. Bypass is
// no part of a preset: choosing one leaves the host's bypass as it is.
std::vector<std::pair<std::string, std::string>> presetPortValues(int row);

// The row of a factory preset given as its number or its name (in any case); -1 if none.
int findPreset(const std::string& numberOrName);

// A factory preset's URI: the plug-in URI, "#preset-" and the name in lower case with
// every run of other characters than letters and digits as one hyphen.
std::string presetUri(int row);

}  // namespace mirravox::lv2
