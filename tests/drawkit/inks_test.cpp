// Inks: the rainbow and its sampling, blending with its clamping and rounding, easing, the edge
// profile and the conversion to ARGB.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>

#include "drawkit/inks.h"

namespace diadex::bifrost_control {
void PrintTo(const Ink& ink, std::ostream* os) {
  *os << "(" << ink.red << ", " << ink.green << ", " << ink.blue << ")";
}
}  // namespace diadex::bifrost_control

namespace {

using namespace diadex::bifrost_control;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(Rainbow, OpaqueArgbValues) {
  const std::uint32_t expected[8] = {0xFFFF2B6D, 0xFFFF7119, 0xFFF8CF24, 0xFF6FE229,
                                     0xFF16DF87, 0xFF0CC3F5, 0xFF3A5DFF, 0xFFA43FFF};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(toArgb(rainbow[i], 0xFF), expected[i]) << "entry " << i;
}

TEST(ToArgb, PlacesAlphaAndKeepsTheLowEightBitsOfEachChannel) {
  struct Case {
    Ink ink;
    std::uint8_t alpha;
    std::uint32_t expected;
  };
  const Case cases[] = {
      {{1, 2, 3}, 0x80, 0x80010203},
      {{0, 0, 0}, 0x00, 0x00000000},
      {{255, 255, 255}, 0xFF, 0xFFFFFFFF},
      {{256 + 1, -1, 0}, 0x00, 0x0001FF00},
      {{-256, 511, 0x12345678}, 0x7F, 0x7F00FF78},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.ink));
    EXPECT_EQ(toArgb(c.ink, c.alpha), c.expected);
  }
}

TEST(Mix, BlendsAndRoundsHalvesAwayFromZero) {
  struct Case {
    Ink from, to;
    double t;
    Ink expected;
  };
  const Case cases[] = {
      {rainbow[1], rainbow[2], 0.2, {254, 132, 27}},
      {rainbow[4], rainbow[5], 0.45, {18, 210, 185}},
      {{22, 0, 0}, {12, 0, 0}, 0.45, {18, 0, 0}},  // 17.5
      {{2, 0, 1}, {3, 0, 2}, 0.5, {3, 0, 2}},      // 2.5 and 1.5 both go up, not to even
      {{-3, 0, 0}, {-2, 0, 0}, 0.5, {-3, 0, 0}},   // -2.5 goes down
      {{0, 0, 0}, {1, 0, 0}, 0.5, {1, 0, 0}},
      // Nothing clamps the channels to 0..255.
      {{-100, 300, 1000}, {100, -300, 0}, 0.5, {0, 0, 500}},
      // Same-sign ends blend as from + t*(to - from): 4.5 here, where t*to + (1 - t)*from gives
      // 4.4999... and rounds down.
      {{1, 0, 0}, {6, 0, 0}, 0.7, {5, 0, 0}},
      // With a zero end the blend is t*to + (1 - t)*from: 0.4999... here, where from + t*(to - from)
      // gives 0.5 and rounds up.
      {{5, 0, 0}, {0, 0, 0}, 0.9, {0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.from) + " -> " + ::testing::PrintToString(c.to) +
                 " at t = " + std::to_string(c.t));
    EXPECT_EQ(mix(c.from, c.to, c.t), c.expected);
  }
}

TEST(Mix, OutOfRangeAndNonFiniteT) {
  const Ink from{12, 195, 245}, to{164, 63, 255};
  for (double t : {kNaN, -kInf, kInf, -5.0, -1e-300, 0.0, -0.0}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(mix(from, to, t), from);
  }
  for (double t : {1.0, 1.0 + 1e-12, 7.0, 1e300}) {
    SCOPED_TRACE(t);
    EXPECT_EQ(mix(from, to, t), to);
  }
}

TEST(Mix, OneGivesTheTargetExactly) {
  const int big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();
  const Ink pairs[][2] = {
      {rainbow[7], rainbow[0]},
      {{small, big, 0}, {big, small, 0}},        // opposite signs
      {{1, big, -1}, {big, 1, small}},           // same signs, far apart
      {{-7, 1000000, 3}, {-999999, 1, 123456}},  // outside 0..255
  };
  for (const auto& p : pairs) {
    SCOPED_TRACE(::testing::PrintToString(p[0]) + " -> " + ::testing::PrintToString(p[1]));
    EXPECT_EQ(mix(p[0], p[1], 1.0), p[1]);
    EXPECT_EQ(mix(p[0], p[1], 0.0), p[0]);
  }
}

TEST(Ease, Table) {
  struct Case {
    double t, expected;
  };
  const Case cases[] = {
      {0.0, 0.0},   {0.25, 0.15625}, {0.5, 0.5},   {0.75, 0.84375}, {1.0, 1.0},  {1.3, 1.0},
      {1e300, 1.0}, {-0.1, 0.0},     {-kInf, 0.0}, {kInf, 0.0},     {kNaN, 0.0},
  };
  for (const Case& c : cases) EXPECT_EQ(ease(c.t), c.expected) << "t = " << c.t;
}

TEST(RainbowAt, VoiceColours) {
  struct Case {
    double hue;
    Ink ink;
    std::uint32_t argb;
  };
  const Case cases[] = {
      {1.2, {254, 132, 27}, 0xFFFE841B},
      {4.45, {18, 210, 185}, 0xFF12D2B9},
      {6.25, {85, 86, 255}, 0xFF5556FF},
      {3.35, {80, 225, 74}, 0xFF50E14A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hue);
    EXPECT_EQ(rainbowAt(c.hue), c.ink);
    EXPECT_EQ(toArgb(rainbowAt(c.hue), 0xFF), c.argb);
  }
}

TEST(RainbowAt, WholePositionsAreEntries) {
  for (int k = -20; k <= 20; ++k) EXPECT_EQ(rainbowAt(k), rainbow[k & 7]) << "position " << k;
}

TEST(RainbowAt, WrapsAroundTheCycle) {
  const Ink sevenIntoZero{210, 53, 182};  // halfway from entry 7 to entry 0
  EXPECT_EQ(rainbowAt(7.5), sevenIntoZero);
  EXPECT_EQ(rainbowAt(-0.5), sevenIntoZero);
  EXPECT_EQ(rainbowAt(-8.5), sevenIntoZero);
  // A quarter from entry 7 to entry 0, reached from below zero: blue 218.5 rounds up.
  EXPECT_EQ(rainbowAt(-8.75), (Ink{187, 58, 219}));

  // Whole turns in either direction change nothing (the fractions here are exact in binary).
  for (double x : {0.25, 2.5, 5.75, 7.125}) {
    for (int turns = -4; turns <= 4; ++turns) {
      EXPECT_EQ(rainbowAt(x + 8.0 * turns), rainbowAt(x)) << x << " + " << turns << " turns";
    }
  }
}

TEST(RainbowAt, FarAndNonFinitePositions) {
  EXPECT_EQ(rainbowAt(1e12 + 3.0), rainbow[3]);  // 1e12 is a multiple of 8
  EXPECT_EQ(rainbowAt(-1e12 + 3.5), mix(rainbow[3], rainbow[4], 0.5));
  EXPECT_EQ(rainbowAt(1e300), rainbow[0]);
  for (double x : {kNaN, kInf, -kInf}) EXPECT_EQ(rainbowAt(x), rainbow[0]) << x;
}

TEST(ToothProfile, KnotsGiveTheirTeethExactly) {
  for (std::size_t i = 0; i < knots.size(); ++i) EXPECT_EQ(toothProfile(knots[i]), teeth[i]) << "knot " << i;
}

TEST(ToothProfile, HoldsTheLastToothAboveTheLastKnot) {
  for (double s : {1.5500001, 1.6, 2.0, 1e300, kInf}) EXPECT_EQ(toothProfile(s), 0.09) << s;
}

TEST(ToothProfile, InterpolatesBetweenKnots) {
  struct Case {
    double s, expected;
  };
  const Case cases[] = {
      {0.0, -0.0944},                // knots 7..8, t = 0.035 / 0.175 = 0.2: -0.101 + 0.2 * 0.033
      {0.4375, 0.023},               // knots 9..10, t = 0.5: (0.058 - 0.012) / 2
      {-1.45, -0.17 + 0.109 / 3.6},  // knots 0..1, t = 0.1 / 0.36, the callers' lower end
      {1.45, 0.1005},                // knots 13..14, t = 0.75: 0.132 - 0.75 * 0.042, the upper end
      {1.5, 0.09525},                // knots 13..14, t = 0.875: still below the last knot
      {-1.91, -0.279},               // below knots[0] the first segment continues: t = -1
  };
  for (const Case& c : cases) EXPECT_NEAR(toothProfile(c.s), c.expected, 1e-12) << "s = " << c.s;
}

}  // namespace
