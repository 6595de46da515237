// Colours and timing of the editor's drawing kit: the Ink value type, blending and easing, the
// eight-colour rainbow every accent colour is taken from, and the jagged-edge profile of the
// transition surfaces. Plain arithmetic; nothing here knows the drawing platform.
#pragma once

#include <array>
#include <cstdint>

namespace diadex::bifrost_control {

// A colour without alpha. Channels are nominally 0..255 but nothing clamps them; only toArgb cuts
// each one to its low 8 bits.
struct Ink {
  int red, green, blue;

  friend bool operator==(const Ink&, const Ink&) = default;
};

// Per-channel blend from `from` (t = 0) to `to` (t = 1), rounded half away from zero. t is clamped
// to [0, 1]; a non-finite t counts as 0. t = 1 gives `to` exactly.
Ink mix(Ink from, Ink to, double t) noexcept;

// Clamped smoothstep t*t*(3 - 2t), the curve of every eased animation. Non-finite or negative t
// gives 0 (so does +infinity), t above 1 gives 1.
double ease(double t) noexcept;

// The accent colours, used cyclically: entry 7 is followed by entry 0.
inline constexpr std::array<Ink, 8> rainbow = {{
    {255, 43, 109},
    {255, 113, 25},
    {248, 207, 36},
    {111, 226, 41},
    {22, 223, 135},
    {12, 195, 245},
    {58, 93, 255},
    {164, 63, 255},
}};

// 15 points (knots[i], teeth[i]) of a piecewise-linear profile; knots is strictly increasing.
inline constexpr std::array<double, 15> knots = {-1.55, -1.19, -0.94, -0.79, -0.56, -0.44, -0.2, -0.035,
                                                 0.14,  0.37,  0.505, 0.64,  0.92,  1.15,  1.55};
inline constexpr std::array<double, 15> teeth = {-0.17,  -0.061, -0.135, -0.035, -0.013, 0.094, 0.046, -0.101,
                                                 -0.068, 0.058,  -0.012, 0.117,  0.061,  0.132, 0.09};

// The rainbow sampled at a real position, in entries (one full turn is 8.0): the blend of entry
// floor(position) into the next by the fractional part. Negative positions wrap like positive
// ones; a non-finite position gives entry 0.
Ink rainbowAt(double position) noexcept;

// The edge profile at s: linear between the knots, extending the first segment below knots[0] and
// holding teeth[14] above knots[14]. At a knot it returns that knot's tooth exactly.
double toothProfile(double s) noexcept;

// 32-bit ARGB: alpha in bits 24..31, then the low 8 bits of red, green and blue.
constexpr std::uint32_t toArgb(Ink ink, std::uint8_t alpha) noexcept {
  return (std::uint32_t{alpha} << 24) | ((static_cast<std::uint32_t>(ink.red) & 0xFFu) << 16) |
         ((static_cast<std::uint32_t>(ink.green) & 0xFFu) << 8) |
         (static_cast<std::uint32_t>(ink.blue) & 0xFFu);
}

}  // namespace diadex::bifrost_control
