#pragma once

namespace Vun {

// Device orientation values shared by the runtime, the display and the events,
// with their names and the rotation arithmetic between them.
class DeviceOrientation
{
public:
    typedef int Type;

    enum : Type
    {
        kUnknown = 0,
        kPortrait = 1,
        kLandscapeRight = 2,
        kPortraitUpsideDown = 3,
        kLandscapeLeft = 4,
        kFaceUp = 5,
        kFaceDown = 6,
        kNumTypes
    };

    // The name of 1 to 6, "unknown" for anything else.
    static const char* StringForType(Type value);
    // Exact names; "landscape" also gives landscapeRight; anything else 0.
    static Type TypeForString(const char* name);

    // Shortest signed turn in steps of 90 degrees from start to end, positive
    // in the direction portrait, landscapeRight, portraitUpsideDown,
    // landscapeLeft; 0 unless both lie in 1..4.
    static int CalculateRotation(Type start, Type end);
    static Type OrientationForAngle(int degrees);
    static int AngleForOrientation(Type value);
    static bool IsUpsideDown(int degrees);
    static bool IsUpright(int degrees);
    // OrientationForAngle(CalculateRotation(start, end)) when both lie in
    // 1..4, else portrait.
    static Type GetRelativeOrientation(Type start, Type end);

    static bool IsInterfaceOrientation(Type value) { return value >= kPortrait && value <= kLandscapeLeft; }
};

} // namespace Vun
