// Constants of the engine's packed arithmetic (two or four doubles at a time), each value stored
// four times, so that both paths can use them as memory operands of their vector instructions.
// They live in their own translation unit on purpose: not seeing their values, the compiler takes
// them from memory as instruction operands instead of rebuilding each one from a scalar.
#pragma once

namespace mirravox::packed {

struct alignas(32) Lanes {
  double v[4];
};

// Near-minimax polynomials in z = x^2, highest power first.
extern const Lanes cosPi[9];   // cos(pi u) for |u| <= 0.5; absolute error below 3e-16
extern const Lanes panCos[9];  // cos(1.570796326794897 p) for |p| <= 1; below 3e-16
extern const Lanes panSin[9];  // sin(1.570796326794897 p) / p for |p| <= 1; times p below 4e-16

// 2^x for |x| <= 1/12 (detunes of up to 100 cents), in powers of x, highest first; evaluated with
// fused multiply-adds within 0.6 units in the last place.
extern const Lanes exp2Taylor[10];

extern const Lanes one, minusOne, half, signBit, four, largest, capacity;

}  // namespace mirravox::packed
