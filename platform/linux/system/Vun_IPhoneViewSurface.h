// The screen surface over the host's GL view: the view's size in pixels and
// points, upright sizes and the interface orientation for the display. The
// view's own drawable is current while it draws, so SetCurrent and Flush do
// nothing.
#pragma once

#include "Vun_PlatformSurface.h"

namespace Vun {

class HostApplication;
class HostGLView;

class IPhoneViewSurface : public PlatformSurface {
public:
    // Neither is owned; both must outlive the surface. The scale is the
    // view's content scale when the surface is made.
    IPhoneViewSurface(const HostGLView& view, const HostApplication& application);
    ~IPhoneViewSurface() override = default;

    void SetCurrent() override;
    void Flush() override;
    // As the view's context allows.
    bool ReplaysOffThread() const override;

    // Bounds × scale, truncated.
    int Width() const override;
    int Height() const override;
    // Bounds in points, truncated.
    int DeviceWidth() const override;
    int DeviceHeight() const override;
    int GetUprightDeviceWidth() const override;
    int GetUprightDeviceHeight() const override;
    // The status bar's interface orientation as a device orientation.
    int GetOrientation() const override;
    int GetUprightWidth() const override;
    int GetUprightHeight() const override;

    float GetScale() const { return fScale; }

    // Interface orientation (1 portrait, 2 upside down, 3 landscape right,
    // 4 landscape left) → device orientation (1, 3, 2, 4; anything else 1).
    static int DeviceOrientationForInterfaceOrientation(int interfaceOrientation);

private:
    bool IsUpright() const;

    const HostGLView& fView;
    const HostApplication& fApplication;
    float fScale;
};

} // namespace Vun
