// 16.16 fixed point, power-of-two and alignment arithmetic, and small float
// helpers. Fixed-point results wrap at 32 bits.
#ifndef Vun_Math_H
#define Vun_Math_H

#include <cstdint>

typedef int32_t Vun_Fixed;

constexpr Vun_Fixed Vun_kFixedOne = 0x10000;

// ---- Conversions ----------------------------------------------------------

// i * 65536 (the low 16 bits of i shifted up).
constexpr Vun_Fixed Vun_IntToFixed(int32_t i) {
    return static_cast<Vun_Fixed>(static_cast<uint32_t>(i) << 16);
}
// Rounded to the nearest integer; halves go up.
constexpr int32_t Vun_FixedToInt(Vun_Fixed f) {
    return static_cast<int32_t>(static_cast<uint32_t>(f) + 0x8000u) >> 16;
}
// x * 65536 truncated toward zero; values outside the 32-bit range saturate
// and NaN gives 0.
Vun_Fixed Vun_FloatToFixed(float x);
constexpr float Vun_FixedToFloat(Vun_Fixed f) { return static_cast<float>(f) / 65536.0f; }

// ---- Arithmetic -----------------------------------------------------------

// The product with its lost fraction bits rounded to nearest.
Vun_Fixed Vun_FixedMultiply(Vun_Fixed a, Vun_Fixed b);
// a / b; dividing a non-zero value by 0 gives the largest value of a's sign,
// and dividing by the two extreme values gives 0.
Vun_Fixed Vun_FixedDivide(Vun_Fixed a, Vun_Fixed b);
// As Vun_FixedDivide, except that division by 0 gives 0.
Vun_Fixed Vun_FixedDivideOrZero(Vun_Fixed a, Vun_Fixed b);

constexpr Vun_Fixed Vun_FixedAverage(Vun_Fixed a, Vun_Fixed b) {
    return static_cast<Vun_Fixed>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)) >> 1;
}
constexpr Vun_Fixed Vun_FixedDouble(Vun_Fixed a) {
    return static_cast<Vun_Fixed>(static_cast<uint32_t>(a) << 1);
}
constexpr Vun_Fixed Vun_FixedHalf(Vun_Fixed a) { return a >> 1; }
constexpr Vun_Fixed Vun_FixedQuarter(Vun_Fixed a) { return a >> 2; }
constexpr Vun_Fixed Vun_FixedEighth(Vun_Fixed a) { return a >> 3; }
constexpr Vun_Fixed Vun_FixedSixteenth(Vun_Fixed a) { return a >> 4; }

// The absolute value of the most negative value wraps to itself.
constexpr Vun_Fixed Vun_FixedAbs(Vun_Fixed a) {
    return a < 0 ? static_cast<Vun_Fixed>(0u - static_cast<uint32_t>(a)) : a;
}
constexpr Vun_Fixed Vun_FixedMin(Vun_Fixed a, Vun_Fixed b) { return a < b ? a : b; }
constexpr Vun_Fixed Vun_FixedMax(Vun_Fixed a, Vun_Fixed b) { return a > b ? a : b; }

// Through float; angles in radians.
Vun_Fixed Vun_FixedSqrt(Vun_Fixed a);
Vun_Fixed Vun_FixedLog2(Vun_Fixed a);
Vun_Fixed Vun_FixedCos(Vun_Fixed a);
Vun_Fixed Vun_FixedSin(Vun_Fixed a);
Vun_Fixed Vun_FixedTan(Vun_Fixed a);

// ---- Integers -------------------------------------------------------------

// The smallest power of two >= n for n >= 1; 0 gives 0 (as does n > 2^31).
constexpr uint32_t Vun_NextPowerOf2(uint32_t n) {
    n -= 1;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;
}
constexpr bool Vun_IsPowerOf2(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }
// alignment is a power of two.
constexpr bool Vun_IsAligned(uintptr_t n, uintptr_t alignment) { return (n & (alignment - 1)) == 0; }
constexpr uintptr_t Vun_AlignUp(uintptr_t n, uintptr_t alignment) {
    return (n + alignment - 1) & (0 - alignment);
}

// ---- Floats ---------------------------------------------------------------

template <class T>
constexpr T Vun_Clamp(T lo, T v, T hi) {
    const T upper = v < hi ? v : hi;
    return lo > upper ? lo : upper;
}

float Vun_SquareRoot(float x);

#endif // Vun_Math_H
