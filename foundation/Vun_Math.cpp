/*
 * Does the fixed-point work too long for the header: multiplication and division stay in integers,
 * while roots, logarithms and trigonometry go through float and return by the saturating
 * Vun_FloatToFixed.
 */
#include "Vun_Math.h"

#include <cmath>

Vun_Fixed Vun_FloatToFixed(float x) {
    const double v = static_cast<double>(x) * 65536.0;
    // NaN fails both range tests below, and casting it to an integer would be undefined, so it is
    // caught first.
    if (std::isnan(v)) return 0;
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<Vun_Fixed>(v);
}

// The product is a * bH + aH * bL + aL * bL / 65536, and only the last term needs rounding. For
// 1.5 * 2.5 these are 0x30000, 0x8000 and 0x4000, together 0x3C000, or 3.75.
Vun_Fixed Vun_FixedMultiply(Vun_Fixed a, Vun_Fixed b) {
    // Split into arithmetic high halves and unsigned low halves; all sums wrap.
    const uint32_t aH = static_cast<uint32_t>(a >> 16);
    const uint32_t bH = static_cast<uint32_t>(b >> 16);
    const uint32_t aL = static_cast<uint32_t>(a) & 0xFFFFu;
    const uint32_t bL = static_cast<uint32_t>(b) & 0xFFFFu;
    const uint32_t low = (aL * bL + 0x8000u) >> 16;
    return static_cast<Vun_Fixed>(bL * aH + low + static_cast<uint32_t>(a) * bH);
}

namespace {

Vun_Fixed Divide(Vun_Fixed a, Vun_Fixed b) {
    const int64_t q = (static_cast<int64_t>(a) * 65536) / b;
    return static_cast<Vun_Fixed>(static_cast<uint32_t>(static_cast<uint64_t>(q)));
}

} // namespace

Vun_Fixed Vun_FixedDivide(Vun_Fixed a, Vun_Fixed b) {
    // Tested before the zero divisor, so 0 / 0 gives 0.
    if (a == 0) return 0;
    if (b == INT32_MAX || b == INT32_MIN) return 0;
    if (b == Vun_kFixedOne) return a;
    if (b == 0) return a > 0 ? INT32_MAX : INT32_MIN;
    return Divide(a, b);
}

Vun_Fixed Vun_FixedDivideOrZero(Vun_Fixed a, Vun_Fixed b) {
    if (b == 0) return 0;
    return Vun_FixedDivide(a, b);
}

Vun_Fixed Vun_FixedSqrt(Vun_Fixed a) { return Vun_FloatToFixed(std::sqrt(Vun_FixedToFloat(a))); }
Vun_Fixed Vun_FixedLog2(Vun_Fixed a) { return Vun_FloatToFixed(std::log2(Vun_FixedToFloat(a))); }
Vun_Fixed Vun_FixedCos(Vun_Fixed a) { return Vun_FloatToFixed(std::cos(Vun_FixedToFloat(a))); }
Vun_Fixed Vun_FixedSin(Vun_Fixed a) { return Vun_FloatToFixed(std::sin(Vun_FixedToFloat(a))); }
Vun_Fixed Vun_FixedTan(Vun_Fixed a) { return Vun_FloatToFixed(std::tan(Vun_FixedToFloat(a))); }

float Vun_SquareRoot(float x) { return std::sqrt(x); }
