/*
 * Converts device orientations to and from names and angles, and works out the turn between two of
 * them. The arithmetic relies on the numeric order of the types: from portrait (1) to
 * landscapeLeft (4), each step is a further 90 degrees. The name table is indexed by the same
 * numbers, so the two orders must change together.
 */
#include "Vun_DeviceOrientation.h"

#include <cstdlib>
#include <cstring>

namespace Vun {

namespace {

const char* const kNames[DeviceOrientation::kNumTypes] = {
    "unknown",
    "portrait",
    "landscapeRight",
    "portraitUpsideDown",
    "landscapeLeft",
    "faceUp",
    "faceDown",
};

} // namespace

const char* DeviceOrientation::StringForType(Type value)
{
    if (value >= kPortrait && value < kNumTypes)
    {
        return kNames[value];
    }
    return kNames[kUnknown];
}

DeviceOrientation::Type DeviceOrientation::TypeForString(const char* name)
{
    if (!name)
    {
        return kUnknown;
    }
    for (Type i = kPortrait; i < kNumTypes; ++i)
    {
        if (0 == std::strcmp(name, kNames[i]))
        {
            return i;
        }
    }
    // The general name is accepted as an alias and settles on one side.
    if (0 == std::strcmp(name, "landscape"))
    {
        return kLandscapeRight;
    }
    return kUnknown;
}

int DeviceOrientation::CalculateRotation(Type start, Type end)
{
    if (!IsInterfaceOrientation(start) || !IsInterfaceOrientation(end))
    {
        return 0;
    }
    int delta = end - start;
    // Three steps one way are one step the other way: portrait to landscapeLeft is 4 - 1 = 3,
    // reported as -90 instead of 270. A half turn keeps its sign, 180 or -180.
    switch (delta)
    {
        case 3:
            return -90;
        case -3:
            return 90;
        default:
            return 90 * delta;
    }
}

DeviceOrientation::Type DeviceOrientation::OrientationForAngle(int degrees)
{
    switch (degrees)
    {
        case 90:
        case -270:
            return kLandscapeRight;
        case 270:
        case -90:
            return kLandscapeLeft;
        case 180:
        case -180:
            return kPortraitUpsideDown;
        // Angles are not normalised, so 0 and 360 end here, but so does 450.
        default:
            return kPortrait;
    }
}

int DeviceOrientation::AngleForOrientation(Type value)
{
    if (value == kLandscapeRight || value == kPortraitUpsideDown || value == kLandscapeLeft)
    {
        // landscapeLeft gives (4 - 1) * 90 = 270, which OrientationForAngle maps back.
        return (value - 1) * 90;
    }
    return 0;
}

bool DeviceOrientation::IsUpsideDown(int degrees)
{
    return std::abs(degrees) == 180;
}

bool DeviceOrientation::IsUpright(int degrees)
{
    return degrees == 0 || std::abs(degrees) == 360;
}

DeviceOrientation::Type DeviceOrientation::GetRelativeOrientation(Type start, Type end)
{
    if (IsInterfaceOrientation(start) && IsInterfaceOrientation(end))
    {
        return OrientationForAngle(CalculateRotation(start, end));
    }
    return kPortrait;
}

} // namespace Vun
