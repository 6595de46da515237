// Constants of the engine's packed (two doubles at a time) arithmetic, each value stored twice.
// They live in their own translation unit on purpose: not seeing their values, the compiler takes
// them from memory as instruction operands instead of rebuilding each one from a scalar.
#pragma once

namespace mirravox::packed {

struct alignas(16) Pair {
  double lo, hi;
};

// Near-minimax polynomials in z = x^2, highest power first.
extern const Pair cosPi[9];   // cos(pi u) for |u| <= 0.5; absolute error below 3e-16
extern const Pair panCos[9];  // cos(1.570796326794897 p) for |p| <= 1; below 3e-16
extern const Pair panSin[9];  // sin(1.570796326794897 p) / p for |p| <= 1; times p below 4e-16

// 2^x for |x| <= 1/12 (detunes of up to 100 cents), in powers of x, highest first; evaluated with
// fused multiply-adds within 0.6 units in the last place.
extern const Pair exp2Taylor[10];

extern const Pair one, minusOne, half, signBit, four, largest, capacity;

}  // namespace mirravox::packed
