// Script-given numbers to integers: defined for NaN, infinities, negative and
// huge values (UBSan would flag a plain cast of the out-of-range ones).
#include "Vun_NumberConversion.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

// Sends each double through three instantiations of the cast, so one row shows the same value
// meeting a signed 32-bit, an unsigned 8-bit and a signed 64-bit range. In range the fraction is
// dropped toward zero: -1.5 becomes -1. Out of range the nearest limit is expected, so -1.5 as a
// byte is 0, and NaN gives 0 for all three types.
TEST(NumberConversion, SaturatesAndTruncates) {
    const double nan = std::nan("");
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        int32_t asInt32;
        uint8_t asByte;
        int64_t asInt64;
    };
    // 2147483648.0 is one past INT32_MAX, so it clamps for 32 bits yet stays exact for 64.
    const Case cases[] = {
        {0.0, 0, 0, 0},
        {127.9, 127, 127, 127},
        {-1.5, -1, 0, -1},
        {255.0, 255, 255, 255},
        {256.0, 256, 255, 256},
        {nan, 0, 0, 0},
        {inf, INT32_MAX, 255, INT64_MAX},
        {-inf, INT32_MIN, 0, INT64_MIN},
        {1e300, INT32_MAX, 255, INT64_MAX},
        {-1e300, INT32_MIN, 0, INT64_MIN},
        {2147483647.0, INT32_MAX, 255, 2147483647},
        {2147483648.0, INT32_MAX, 255, 2147483648LL},
        {-2147483649.0, INT32_MIN, 0, -2147483649LL},
        {9.3e18, INT32_MAX, 255, INT64_MAX},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.asInt32, Vun_SaturatingCast<int32_t>(c.value)) << c.value;
        EXPECT_EQ(c.asByte, Vun_SaturatingCast<uint8_t>(c.value)) << c.value;
        EXPECT_EQ(c.asInt64, Vun_SaturatingCast<int64_t>(c.value)) << c.value;
    }
}
