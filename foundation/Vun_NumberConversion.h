// Conversion of script-given numbers to integers, defined for every double:
// NaN gives 0, values beyond the type's range give its nearest limit, and
// everything else is truncated toward zero.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

template <typename Int>
constexpr Int Vun_SaturatingCast(double value) {
    static_assert(std::is_integral_v<Int>, "integer types only");
    if (value != value) {
        return 0;
    }
    constexpr double kMin = static_cast<double>(std::numeric_limits<Int>::min());
    // The largest double below max + 1 (max itself may not be representable).
    constexpr double kMaxPlusOne = static_cast<double>(std::numeric_limits<Int>::max() / 2 + 1) * 2.0;
    if (value <= kMin) {
        return std::numeric_limits<Int>::min();
    }
    if (value >= kMaxPlusOne) {
        return std::numeric_limits<Int>::max();
    }
    return static_cast<Int>(value);
}
