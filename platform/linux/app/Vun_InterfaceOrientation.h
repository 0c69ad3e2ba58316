// The interface-orientation names of the information property list and
// their values: interface orientation, orientation mask and the engine's
// device orientation.
//
//   name                                       interface  mask  device
//   "UIInterfaceOrientationPortrait"               1        2      1
//   "UIInterfaceOrientationPortraitUpsideDown"     2        4      3
//   "UIInterfaceOrientationLandscapeRight"         3        8      2
//   "UIInterfaceOrientationLandscapeLeft"          4       16      4
#pragma once

namespace Vun {

class NativeValue;

struct InterfaceOrientation {
    // All four orientations.
    static constexpr int kAllMask = 30;

    // Unknown names: interface orientation 1, mask 2, device orientation 0.
    static int ValueForName(const char* name);
    static int MaskForName(const char* name);
    static int DeviceOrientationForName(const char* name);
    // The device's own orientation 1..4 (portrait, upside down, landscape
    // left, landscape right) → the name of the interface orientation of the
    // same value; null for anything else.
    static const char* NameForDeviceOrientation(int deviceOrientation);
    // Interface orientation → device orientation (0 for unknown values).
    static int ToDeviceOrientation(int interfaceOrientation);
    // The OR of the masks of a non-empty array of names (entries that are
    // not strings count as unknown names); kAllMask for anything else.
    static int MaskForSupportedNames(const NativeValue* names);
};

} // namespace Vun
