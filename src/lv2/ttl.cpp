// Writes the LV2 bundle's Turtle files from the parameter table, the factory presets and
// the module's constants, so the LV2 description can never drift from the VST 3 one:
//
//   mirravox_lv2_ttl <bundle folder> [--ui]
//   mirravox_lv2_ttl --controls <preset number or name>
//
// manifest.ttl names the plug-in, its binary and the presets; mirravox.ttl describes the
// ports; presets.ttl holds every factory preset as port values. --ui adds the X11 UI
// (binary mirravox_ui.so) and links the plug-in to it. --controls prints a factory preset's
// port values as lv2apply's arguments ("-c symbol value", one pair a line).
#include <cstdio>
#include <cstring>
#include <string>

#include "lv2/turtle.h"

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: mirravox_lv2_ttl <bundle folder> [--ui] | --controls <preset>\n");
    return 2;
  }
  if (std::strcmp(argv[1], "--controls") == 0) {
    const int row = argc > 2 ? mirravox::lv2::findPreset(argv[2]) : -1;
    if (row < 0) {
      std::fprintf(stderr, "mirravox_lv2_ttl: no factory preset '%s'\n", argc > 2 ? argv[2] : "");
      return 2;
    }
    for (const auto& [symbol, value] : mirravox::lv2::presetPortValues(row))
      std::printf("-c\n%s\n%s\n", symbol.c_str(), value.c_str());
    return 0;
  }
  const std::string folder = argv[1];
  const bool withUi = argc > 2 && std::strcmp(argv[2], "--ui") == 0;
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"manifest.ttl", mirravox::lv2::manifestTurtle(withUi)},
      {"mirravox.ttl", mirravox::lv2::pluginTurtle(withUi)},
      {"presets.ttl", mirravox::lv2::presetsTurtle()},
  };
  for (const auto& file : files) {
    const std::string path = folder + "/" + file.name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!out) {
      std::fprintf(stderr, "mirravox_lv2_ttl: cannot write %s\n", path.c_str());
      return 1;
    }
    const bool written = std::fwrite(file.text.data(), 1, file.text.size(), out) == file.text.size();
    if (std::fclose(out) != 0 || !written) {
      std::fprintf(stderr, "mirravox_lv2_ttl: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
