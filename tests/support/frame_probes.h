// Points of the editor's frame whose colour depends on neither text, animation nor the
// voices: the same on every system and at every size (scaled).
#pragma once

#include <cstdint>

#include "editor/palette.h"

namespace mirravox::test {

// Colours as 0xRRGGBB.
inline constexpr std::uint32_t kGround = palette::Ground & 0xFFFFFF, kRule = palette::Rule & 0xFFFFFF;

struct Probe {
  const char* what;
  int x, y;  // design units
  std::uint32_t rgb;
};

inline constexpr Probe kFlatProbes[] = {
    {"header ground left of the title", 200, 25, kGround},
    {"header ground right of the title", 440, 10, kGround},
    {"header's top left corner", 0, 0, kGround},
    {"rule above the knobs", 100, 284, kRule},
    {"rule between the knobs", 324, 330, kRule},
    {"ground beside the Stereo Width dial", 300, 300, kGround},
    {"ground beside the Direct dial", 640, 375, kGround},
    {"rule above the footer", 100, 386, kRule},
    {"footer ground", 205, 395, kGround},
    {"Advanced button's ground", 485, 390, kGround},
    {"footer's bottom right corner", 647, 423, kGround},
};

}  // namespace mirravox::test
