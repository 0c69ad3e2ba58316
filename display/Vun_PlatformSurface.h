// The render target of the screen as the platform provides it: its sizes in
// pixels and points, its orientation, and the flush that presents a frame.
#pragma once

namespace Vun {

class PlatformSurface {
public:
    virtual ~PlatformSurface() = default;

    // Makes the surface the current render target.
    virtual void SetCurrent() = 0;
    // Presents what was drawn.
    virtual void Flush() = 0;
    // Whether a frame may be replayed, and Flush called, on the renderer's
    // replay thread, the surface's context moving there and back (a
    // surfaceless context: nothing is swapped on a window).
    virtual bool ReplaysOffThread() const { return false; }

    // Drawable size in pixels (the back buffer).
    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // Size in points.
    virtual int DeviceWidth() const { return Width(); }
    virtual int DeviceHeight() const { return Height(); }

    // Size in points when the device is upright (the adaptive content size).
    virtual int GetUprightDeviceWidth() const { return GetUprightWidth(); }
    virtual int GetUprightDeviceHeight() const { return GetUprightHeight(); }

    // 0 unknown, 1 portrait, 2 landscapeRight, 3 portraitUpsideDown,
    // 4 landscapeLeft, 5 faceUp, 6 faceDown.
    virtual int GetOrientation() const { return 1; }

    // Size in pixels when the device is upright.
    virtual int GetUprightWidth() const { return Width(); }
    virtual int GetUprightHeight() const { return Height(); }
};

} // namespace Vun
