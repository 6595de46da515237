// FractionalFeedbackDelay: history after reset, integer and fractional delays, the interpolation
// order and its clamp, and the capacity limit.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dsp/delay.h"
#include "dsp/literal_delay.h"

namespace {

constexpr std::size_t kCapacity = 24576;
using Line = nalu::core::FractionalFeedbackDelay<kCapacity, 1>;
using SmallLine = nalu::core::FractionalFeedbackDelay<8, 1>;

template <typename L>
double step(L& line, double x) {
  const double in[1] = {x};
  return line.processFrame(in);
}

using mirravox::reference::literalRead;

TEST(FractionalFeedbackDelay, StartsEmptyAtDelayOne) {
  auto line = std::make_unique<Line>();
  EXPECT_EQ(line->writeIndex, 0u);
  EXPECT_EQ(line->filled, 0u);
  EXPECT_EQ(line->delay, 1.0);
  EXPECT_EQ(line->glideTarget, 1.0);
  EXPECT_EQ(line->feedback, 0.0);
  EXPECT_TRUE(std::all_of(line->buffer.begin(), line->buffer.end(), [](double x) { return x == 0.0; }));
}

TEST(FractionalFeedbackDelay, ShortDelaysOnARisingInput) {
  struct Case {
    double delay;
    std::vector<double> expected;  // outputs for the inputs 1, 2, 3, ...
  };
  const Case cases[] = {
      {1.0, {0, 1, 2, 3, 4, 5}},
      {2.0, {0, 0, 1, 2, 3, 4}},
      {2.5, {0, 0, 0.5, 1.5, 2.5, 3.5}},  // third call: c = 2 = filled, the older neighbour counts as 0
      {1.5, {0, 0.5, 1.5, 2.5, 3.5, 4.5}},
      {1.25, {0, 0.75, 1.75, 2.75, 3.75, 4.75}},
      {1.75, {0, 0.25, 1.25, 2.25, 3.25, 4.25}},
  };
  for (const Case& c : cases) {
    auto line = std::make_unique<Line>();
    line->setDelay(c.delay);
    for (std::size_t n = 0; n < c.expected.size(); ++n)
      EXPECT_EQ(step(*line, static_cast<double>(n + 1)), c.expected[n])
          << "delay " << c.delay << " call " << n;
  }
}

TEST(FractionalFeedbackDelay, IntegerDelaysAreExactShifts) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 1.0);
  std::vector<double> input(60000);
  for (double& x : input) x = noise(rng);
  for (const double delay : {1.0, 2.0, 7.0, 960.0, 24575.0, 24576.0}) {
    auto line = std::make_unique<Line>();
    line->setDelay(delay);
    const auto d = static_cast<std::size_t>(delay);
    for (std::size_t n = 0; n < input.size(); ++n) {
      const double expected = n >= d ? input[n - d] : 0.0;
      ASSERT_EQ(step(*line, input[n]), expected) << "delay " << delay << " frame " << n;
    }
  }
}

TEST(FractionalFeedbackDelay, FullCapacityReadsTheOldestSample) {
  auto line = std::make_unique<Line>();
  line->setDelay(static_cast<double>(kCapacity));
  for (std::size_t n = 0; n < kCapacity; ++n) ASSERT_EQ(step(*line, 1000.0 + n), 0.0);
  EXPECT_EQ(line->filled, kCapacity);
  EXPECT_EQ(line->writeIndex, 0u);
  // The slot about to be overwritten holds the first input.
  EXPECT_EQ(step(*line, -1.0), 1000.0);
  EXPECT_EQ(step(*line, -2.0), 1001.0);
}

TEST(FractionalFeedbackDelay, ResetMakesOldSamplesUnreachable) {
  auto line = std::make_unique<Line>();
  line->setDelay(3.0);
  for (int n = 0; n < 100; ++n) step(*line, 5.0);
  line->setDelay(2.5);
  line->reset();
  EXPECT_EQ(line->writeIndex, 0u);
  EXPECT_EQ(line->filled, 0u);
  EXPECT_EQ(line->delay, 2.5);       // the delay set last
  EXPECT_EQ(line->buffer[97], 5.0);  // memory is kept ...
  // ... but answers only what was written since the reset.
  const double expected[] = {0, 0, 0.5, 1.5, 2.5};
  for (int n = 0; n < 5; ++n) EXPECT_EQ(step(*line, n + 1.0), expected[n]);
}

TEST(FractionalFeedbackDelay, ReadMatchesTheFormulaBitForBit) {
  // Random fractional delays across the whole range (both interpolation forms, the clamp, the
  // history limit after resets, the wrap of the older neighbour), on signals with large and tiny
  // magnitudes.
  std::mt19937_64 rng(11);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  auto line = std::make_unique<Line>();
  for (int block = 0; block < 40; ++block) {
    if (block % 7 == 3) line->reset();
    const double scale = std::pow(10.0, -300.0 + 600.0 * unit(rng));
    for (int n = 0; n < 3000; ++n) {
      double delay;
      switch (n % 4) {
        case 0:
          delay = 1.0 + unit(rng) * 3.0;
          break;
        case 1:
          delay = 1.0 + unit(rng) * (kCapacity - 1.0);
          break;
        case 2:
          delay = std::floor(1.0 + unit(rng) * 50.0) + 0.5;
          break;
        default:
          delay = std::nextafter(1.0 + std::floor(unit(rng) * 20.0), 100.0);
          break;
      }
      line->setDelay(delay);
      const double expected = literalRead(*line);
      const double x = (unit(rng) - 0.5) * scale;
      const double y = step(*line, x);
      ASSERT_EQ(std::bit_cast<std::uint64_t>(y), std::bit_cast<std::uint64_t>(expected))
          << "block " << block << " frame " << n << " delay " << delay;
    }
  }
}

TEST(FractionalFeedbackDelay, InterpolationStaysBetweenNeighbours) {
  // Neighbours of very different size and fractions near 0, 0.5 and 1, where rounding of the
  // interpolation could overshoot.
  std::mt19937_64 rng(3);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int trial = 0; trial < 20000; ++trial) {
    SmallLine line;
    const double older = (unit(rng) - 0.5) * std::pow(2.0, std::floor(unit(rng) * 80.0 - 40.0));
    const double newer = (unit(rng) - 0.5) * std::pow(2.0, std::floor(unit(rng) * 80.0 - 40.0));
    step(line, older);
    step(line, newer);
    const double fractions[] = {unit(rng), 0.5, std::nextafter(0.5, 1.0), 0.999999, 1e-9};
    const double f = fractions[trial % 5];
    line.setDelay(1.0 + f);
    const double y = line.read();
    ASSERT_GE(y, std::min(newer, older)) << newer << " " << older << " " << f;
    ASSERT_LE(y, std::max(newer, older)) << newer << " " << older << " " << f;
  }
}

TEST(FractionalFeedbackDelay, HugeNeighboursStayFinite) {
  // Between -1.5e308 and 1.5e308 the difference of the neighbours overflows: the clamp and the
  // exact-integer rule keep the result on the neighbours.
  struct Case {
    double delay, expected;
  };
  const Case cases[] = {{1.0, 1.5e308}, {2.0, -1.5e308}, {1.25, -1.5e308}, {1.5, -1.5e308}, {1.75, 1.5e308}};
  for (const Case& c : cases) {
    SmallLine line;
    step(line, -1.5e308);
    step(line, 1.5e308);
    line.setDelay(c.delay);
    EXPECT_EQ(line.read(), c.expected) << c.delay;
    EXPECT_EQ(line.read(), literalRead(line)) << c.delay;
  }
}

TEST(FractionalFeedbackDelay, DelaysOutOfRangeReadSilence) {
  for (const double delay :
       {std::numeric_limits<double>::quiet_NaN(), -1.0, 24577.5, 1e300,
        std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    auto line = std::make_unique<Line>();
    line->setDelay(1.0);
    for (std::size_t n = 0; n < kCapacity + 10; ++n) step(*line, 1.0);
    line->setDelay(delay);
    EXPECT_EQ(step(*line, 1.0), 0.0) << delay;
  }
}

TEST(FractionalFeedbackDelay, WrapsAroundTheEndOfTheBuffer) {
  SmallLine line;
  line.setDelay(3.0);
  for (int n = 0; n < 30; ++n) {
    const double y = step(line, static_cast<double>(n));
    EXPECT_EQ(y, n >= 3 ? n - 3.0 : 0.0);
    EXPECT_EQ(line.writeIndex, static_cast<std::uint64_t>((n + 1) % 8));
    EXPECT_EQ(line.filled, static_cast<std::uint64_t>(std::min(n + 1, 8)));
  }
  // writeIndex is 6: a delay of 6.5 reads slot 0 (input 24) and, as its older neighbour, slot 7
  // (input 23).
  line.setDelay(6.5);
  EXPECT_EQ(step(line, 30.0), 23.5);
}

}  // namespace
