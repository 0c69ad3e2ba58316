/*
 * Checks the clock readings and the conversion of ticks to milliseconds and microseconds, first on
 * the system clock and then on virtual clocks. An installed virtual clock replaces both the
 * current time and the tick ratio for the free functions, so it is state shared by the whole
 * program. The tests therefore keep each clock in a scope that ends before the system clock is
 * needed again.
 */
#include <gtest/gtest.h>

#include "Vun_AbsoluteTime.h"

namespace {

TEST(CoreAbsoluteTime, SystemClockIsMonotonicNanoseconds) {
  uint64_t a = Vun_GetAbsoluteTime();
  uint64_t b = Vun_GetAbsoluteTime();
  EXPECT_GT(a, 0u);
  EXPECT_GE(b, a);
  EXPECT_GE(Vun_GetPreciseAbsoluteTime(), b);
  // Conversions round down, and these numbers assume one tick per nanosecond.
  EXPECT_EQ(Vun_AbsoluteToMilliseconds(1999999), 1u);
  EXPECT_EQ(Vun_AbsoluteToMicroseconds(1999), 1u);
}

TEST(CoreAbsoluteTime, Conversions) {
  // Nanoseconds are ticks * numer / denom: 24000000 * 125 / 3 is exactly one second, and one tick
  // less must drop to 999 ms.
  struct Case {
    uint32_t numer, denom;
    uint64_t ticks, ms, us;
  } cases[] = {
      {1, 1, 0, 0, 0},
      {1, 1, 16666667, 16, 16666},
      {1, 1, 5000000000ull, 5000, 5000000},
      {125, 3, 24000000, 1000, 1000000},
      {125, 3, 23999999, 999, 999999},
  };
  for (const Case& c : cases) {
    Vun::VirtualClock clock(0, c.numer, c.denom);
    clock.Install();
    EXPECT_EQ(Vun_AbsoluteToMilliseconds(c.ticks), c.ms) << c.ticks << " at " << c.numer << "/" << c.denom;
    EXPECT_EQ(Vun_AbsoluteToMicroseconds(c.ticks), c.us) << c.ticks << " at " << c.numer << "/" << c.denom;
    // The float versions are held to whole units too: 16666667 ticks must give 16, not 16.67.
    EXPECT_FLOAT_EQ(Vun_PreciseAbsoluteToMilliseconds(c.ticks), static_cast<float>(c.ms));
    EXPECT_FLOAT_EQ(Vun_PreciseAbsoluteToMicroseconds(c.ticks), static_cast<float>(c.us));
  }
}

TEST(CoreAbsoluteTime, VirtualClockDrivesTheClockUntilRemoved) {
  {
    Vun::VirtualClock clock(1000);
    EXPECT_FALSE(clock.IsInstalled());
    clock.Install();
    EXPECT_TRUE(clock.IsInstalled());
    EXPECT_EQ(Vun_GetAbsoluteTime(), 1000u);
    clock.AdvanceMilliseconds(16.5);
    EXPECT_EQ(Vun_GetAbsoluteTime(), 1000u + 16500000u);
    clock.AdvanceMicroseconds(2);
    clock.Advance(3);
    // 2 microseconds add 2000 ticks and Advance adds 3 raw ticks to the earlier 16500000.
    EXPECT_EQ(Vun_GetAbsoluteTime(), 1000u + 16502003u);
    EXPECT_EQ(Vun_AbsoluteToMilliseconds(Vun_GetAbsoluteTime() - 1000), 16u);

    Vun::VirtualClock slow(0, 125, 3);  // replacing one virtual clock with another
    slow.Install();
    EXPECT_FALSE(clock.IsInstalled());
    slow.AdvanceMilliseconds(1000);
    // One second at 125/3 nanoseconds per tick is 1000000000 * 3 / 125 ticks.
    EXPECT_EQ(Vun_GetAbsoluteTime(), 24000000u);
    clock.Uninstall();  // not installed: changes nothing
    EXPECT_EQ(Vun_GetAbsoluteTime(), 24000000u);
  }
  // Both destroyed: the system clock and its timebase are back.
  EXPECT_GT(Vun_GetAbsoluteTime(), 24000000u);
  // The same tick count meant 1000 ms under the slow clock, so 24 shows that its ratio is gone.
  EXPECT_EQ(Vun_AbsoluteToMilliseconds(24000000), 24u);
}

}  // namespace
