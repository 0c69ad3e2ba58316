/*
 * Checks the conversions between orientation numbers, their names and angles in degrees, and the
 * turn from one orientation to another. Cases sit in tables walked by loops, and the failing value
 * is streamed into most messages. The pair test feeds the rotation it has just checked into
 * OrientationForAngle to get the expected relative orientation, so it leans on the mapping that
 * the last test pins with literal numbers.
 */
#include <gtest/gtest.h>

#include "Vun_DeviceOrientation.h"

using Vun::DeviceOrientation;

TEST(DeviceOrientation, NamesRoundTripAndUnknownValues)
{
    struct Case { int value; const char* name; };
    const Case cases[] = {
        { 1, "portrait" }, { 2, "landscapeRight" }, { 3, "portraitUpsideDown" },
        { 4, "landscapeLeft" }, { 5, "faceUp" }, { 6, "faceDown" },
    };
    for (const Case& c : cases)
    {
        EXPECT_STREQ(c.name, DeviceOrientation::StringForType(c.value));
        EXPECT_EQ(c.value, DeviceOrientation::TypeForString(c.name)) << c.name;
    }
    for (int value : { 0, 7, -1, 1000 })
    {
        EXPECT_STREQ("unknown", DeviceOrientation::StringForType(value)) << value;
    }
    // A one-way alias: "landscape" parses to 2, but 2 is written back as "landscapeRight", so it
    // cannot join the round-trip table.
    EXPECT_EQ(2, DeviceOrientation::TypeForString("landscape"));
    // Matching is exact, so a change of case or a trailing space gives 0.
    for (const char* name : { "Portrait", "unknown", "", "landscapeRight ", "LANDSCAPE" })
    {
        EXPECT_EQ(0, DeviceOrientation::TypeForString(name)) << name;
    }
    EXPECT_EQ(0, DeviceOrientation::TypeForString(nullptr));
}

TEST(DeviceOrientation, RotationBetweenEveryPair)
{
    // Expected turn from row to column for portrait, landscapeRight,
    // portraitUpsideDown, landscapeLeft.
    const int expected[4][4] = {
        { 0, 90, 180, -90 },
        { -90, 0, 90, 180 },
        { -180, -90, 0, 90 },
        { 90, -180, -90, 0 },
    };
    for (int start = 0; start <= 7; ++start)
    {
        for (int end = 0; end <= 7; ++end)
        {
            // Guards the table lookup below: 0, 5, 6 and 7 have no row or column, and a pair
            // holding one of them gives rotation 0 and relative orientation 1.
            bool interface = start >= 1 && start <= 4 && end >= 1 && end <= 4;
            int rotation = DeviceOrientation::CalculateRotation(start, end);
            EXPECT_EQ(interface ? expected[start - 1][end - 1] : 0, rotation) << start << " -> " << end;
            int relative = DeviceOrientation::GetRelativeOrientation(start, end);
            // For 2 to 1 the rotation is expected[1][0] = -90, and OrientationForAngle(-90) is 4.
            EXPECT_EQ(interface ? DeviceOrientation::OrientationForAngle(rotation) : 1, relative)
                << start << " -> " << end;
        }
    }
    // The turn is signed: 1 to 4 is -90, not 270, and a half turn changes sign with its direction.
    EXPECT_EQ(-90, DeviceOrientation::CalculateRotation(1, 4));
    EXPECT_EQ(90, DeviceOrientation::CalculateRotation(4, 1));
    EXPECT_EQ(180, DeviceOrientation::CalculateRotation(1, 3));
    EXPECT_EQ(-180, DeviceOrientation::CalculateRotation(3, 1));
}

TEST(DeviceOrientation, AnglesAndOrientations)
{
    struct Case { int degrees; int orientation; };
    // Angles that differ by a full turn agree, as -270 and 90 do. An angle between the quarter
    // turns, such as 45, falls back to 1.
    const Case cases[] = {
        { 90, 2 }, { -270, 2 }, { 270, 4 }, { -90, 4 }, { 180, 3 }, { -180, 3 },
        { 0, 1 }, { 360, 1 }, { 45, 1 }, { -360, 1 },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.orientation, DeviceOrientation::OrientationForAngle(c.degrees)) << c.degrees;
    }
    // Indexed by orientation value. Portrait shares angle 0 with 0, 5, 6 and 7, so an angle of 0
    // does not identify the orientation.
    const int angles[] = { 0, 0, 90, 180, 270, 0, 0, 0 };
    for (int value = 0; value <= 7; ++value)
    {
        EXPECT_EQ(angles[value], DeviceOrientation::AngleForOrientation(value)) << value;
    }
    EXPECT_TRUE(DeviceOrientation::IsUpsideDown(180));
    EXPECT_TRUE(DeviceOrientation::IsUpsideDown(-180));
    EXPECT_FALSE(DeviceOrientation::IsUpsideDown(0));
    for (int degrees : { 0, 360, -360 })
    {
        EXPECT_TRUE(DeviceOrientation::IsUpright(degrees)) << degrees;
    }
    for (int degrees : { 90, 180, -90 })
    {
        EXPECT_FALSE(DeviceOrientation::IsUpright(degrees)) << degrees;
    }
}
