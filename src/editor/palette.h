// The editor's palette, its animation clock and the smoothed voice brightness.
#pragma once

#include <cstdint>

#include "drawkit/graphics.h"

namespace mirravox {

namespace palette {
inline constexpr vantel::ui::Argb Ground = 0xFF282823;     // background of every region, cell fills
inline constexpr vantel::ui::Argb Rule = 0xFF53554A;       // 1-unit dividers, cell left edges
inline constexpr vantel::ui::Argb Paper = 0xFFF5F2E8;      // bright text and marks
inline constexpr vantel::ui::Argb Mist = 0xFFC7D2DB;       // secondary text and marks
inline constexpr vantel::ui::Argb Slate = 0xFF8F969C;      // a disabled voice in the voice editor
inline constexpr vantel::ui::Argb Grip = 0xFF909CA4;       // resize grip lines
inline constexpr vantel::ui::Argb FocusRing = 0xA5E0E2DC;  // outline of a focused cell
inline constexpr vantel::ui::Argb OnRing = 0x53E0E2DC;     // outline of a switched-on cell
}  // namespace palette

// The hue of each voice on the rainbow (voices 1 to 4).
inline constexpr double voiceHue[4] = {1.2, 4.45, 6.25, 3.35};

// The animation clock in seconds: loops every 10 minutes; 0 (everything still) when
// animations are off.
inline double animationClock(std::uint64_t now, bool animate) noexcept {
  return animate ? static_cast<double>(now % 600000) / 1000.0 : 0.0;
}

// What the voice field shows of one voice's meter.
struct VoiceVisual {
  float level = 0;   // smoothed brightness 0..1
  float target = 0;  // the last meter target seen
  float flash = 0;   // strength of the current onset flash (0, or 0.45..1)
  std::uint64_t updated = 0;
  std::uint64_t flashStart = 0;
  bool flashOn = false;
};

}  // namespace mirravox
