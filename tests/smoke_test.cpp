/*
 * Checks one sum, which shows that the test harness builds and runs.
 */
#include <gtest/gtest.h>

TEST(Build, TestHarnessRuns) { EXPECT_EQ(1 + 1, 2); }
