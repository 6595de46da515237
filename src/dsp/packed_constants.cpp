/*
 * Supplies the coefficient tables and repeated scalars that the two-lane and four-lane audio paths
 * load directly. In each table, element 0 is the highest power, so evaluation starts there,
 * multiplies by the variable and adds the next element until the last, constant one. The values
 * are literals and need no calculation at start-up.
 */
#include "dsp/packed_constants.h"

namespace mirravox::packed {

#define MIRRAVOX_LANES(x) \
  Lanes {                 \
    { x, x, x, x }        \
  }

const Lanes cosPi[9] = {
    MIRRAVOX_LANES(0x1.1678f9078a9b3p-18),
    MIRRAVOX_LANES(-0x1.b6957b54dd389p-14),
    MIRRAVOX_LANES(0x1.f9d254582ac30p-10),
    MIRRAVOX_LANES(-0x1.a6d1efc8c38bep-6),
    MIRRAVOX_LANES(0x1.e1f506813a321p-3),
    MIRRAVOX_LANES(-0x1.55d3c7e3bfbf5p+0),
    MIRRAVOX_LANES(0x1.03c1f081b5992p+2),
    MIRRAVOX_LANES(-0x1.3bd3cc9be45dbp+2),
    MIRRAVOX_LANES(1.0),
};

// These are the cosPi coefficients rescaled for u = p / 2: the entry for z^k shrinks by 4^k, so
// -4.93 becomes -1.23, apart from rounding in the last digits.
const Lanes panCos[9] = {
    MIRRAVOX_LANES(0x1.1678f9078a9c6p-34),
    MIRRAVOX_LANES(-0x1.b6957b54dd3a4p-28),
    MIRRAVOX_LANES(0x1.f9d254582ac4ap-22),
    MIRRAVOX_LANES(-0x1.a6d1efc8c38d0p-16),
    MIRRAVOX_LANES(0x1.e1f506813a332p-11),
    MIRRAVOX_LANES(-0x1.55d3c7e3bfbfep-6),
    MIRRAVOX_LANES(0x1.03c1f081b5997p-2),
    MIRRAVOX_LANES(-0x1.3bd3cc9be45dep+0),
    MIRRAVOX_LANES(1.0),
};

// The last entry is pi / 2, the limit of the quotient at p = 0; callers must still multiply the
// result by p.
const Lanes panSin[9] = {
    MIRRAVOX_LANES(0x1.9d462020fcc96p-38), MIRRAVOX_LANES(-0x1.6f7acdb8f6597p-31),
    MIRRAVOX_LANES(0x1.e8f3675ee37f8p-25), MIRRAVOX_LANES(-0x1.e3074dfaf87c6p-19),
    MIRRAVOX_LANES(0x1.5078348551861p-13), MIRRAVOX_LANES(-0x1.32d2cce627c8fp-8),
    MIRRAVOX_LANES(0x1.466bc6775aa84p-4),  MIRRAVOX_LANES(-0x1.4abbce625be57p-1),
    MIRRAVOX_LANES(0x1.921fb54442d1ap+0),
};

// Taylor series of 2^x = e^(x ln 2), ln(2)^k / k! for k = 9 down to 0.
const Lanes exp2Taylor[10] = {
    MIRRAVOX_LANES(0x1.b5253d395e7c4p-24), MIRRAVOX_LANES(0x1.62c0223a5c824p-20),
    MIRRAVOX_LANES(0x1.ffcbfc588b0c7p-17), MIRRAVOX_LANES(0x1.430912f86c787p-13),
    MIRRAVOX_LANES(0x1.5d87fe78a6731p-10), MIRRAVOX_LANES(0x1.3b2ab6fba4e77p-7),
    MIRRAVOX_LANES(0x1.c6b08d704a0c0p-5),  MIRRAVOX_LANES(0x1.ebfbdff82c58fp-3),
    MIRRAVOX_LANES(0x1.62e42fefa39efp-1),  MIRRAVOX_LANES(1.0),
};

const Lanes one = MIRRAVOX_LANES(1.0);
const Lanes minusOne = MIRRAVOX_LANES(-1.0);
const Lanes half = MIRRAVOX_LANES(0.5);
// Negative zero has just its sign bit set, so it serves as a bit mask.
const Lanes signBit = MIRRAVOX_LANES(-0.0);
const Lanes four = MIRRAVOX_LANES(4.0);
const Lanes largest = MIRRAVOX_LANES(0x1.fffffffffffffp+1023);
const Lanes capacity = MIRRAVOX_LANES(24576.0);

#undef MIRRAVOX_LANES

}  // namespace mirravox::packed
