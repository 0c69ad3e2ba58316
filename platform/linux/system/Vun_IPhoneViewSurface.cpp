/*
 * Answers the display's questions about size and orientation from a GL view and the host
 * application. Sizes are worked out from the view's current bounds at each call, while the scale
 * is the one read at construction. The upright variants swap width and height when the view's
 * orientation provider says the view is not upright. The orientation itself comes from the
 * application's status bar, so it and the swap rest on two separate sources.
 */
#include "Vun_IPhoneViewSurface.h"

#include "Vun_HostApplication.h"
#include "Vun_DeviceOrientation.h"
#include "Vun_HostView.h"

namespace Vun {

IPhoneViewSurface::IPhoneViewSurface(const HostGLView& view, const HostApplication& application)
    : fView(view), fApplication(application), fScale(view.GetContentScaleFactor()) {}

void IPhoneViewSurface::SetCurrent() {}

void IPhoneViewSurface::Flush() {}

bool IPhoneViewSurface::ReplaysOffThread() const {
    const HostGLContext* context = fView.GetContext();
    return context != nullptr && context->MovesToReplayThread();
}

int IPhoneViewSurface::Width() const {
    // The product is truncated, not the bounds: 187.5 points at scale 2 give 375 pixels, while
    // DeviceWidth gives 187.
    return static_cast<int>(fView.GetBoundsWidth() * fScale);
}

int IPhoneViewSurface::Height() const {
    return static_cast<int>(fView.GetBoundsHeight() * fScale);
}

int IPhoneViewSurface::DeviceWidth() const {
    return static_cast<int>(fView.GetBoundsWidth());
}

int IPhoneViewSurface::DeviceHeight() const {
    return static_cast<int>(fView.GetBoundsHeight());
}

bool IPhoneViewSurface::IsUpright() const {
    const MKestroOrientationProvider* provider = fView.GetOrientationProvider();
    // A view without a provider counts as upright, so its sizes are never swapped.
    return provider == nullptr || provider->IsUpright();
}

int IPhoneViewSurface::GetUprightDeviceWidth() const {
    // Bounds of 480 by 320 that are not upright give an upright width of 320 and height of 480.
    return IsUpright() ? DeviceWidth() : DeviceHeight();
}

int IPhoneViewSurface::GetUprightDeviceHeight() const {
    return IsUpright() ? DeviceHeight() : DeviceWidth();
}

int IPhoneViewSurface::DeviceOrientationForInterfaceOrientation(int interfaceOrientation) {
    switch (interfaceOrientation) {
    case HostApplication::kInterfaceOrientationPortraitUpsideDown:
        return DeviceOrientation::kPortraitUpsideDown;
    case HostApplication::kInterfaceOrientationLandscapeRight:
        return DeviceOrientation::kLandscapeRight;
    case HostApplication::kInterfaceOrientationLandscapeLeft:
        return DeviceOrientation::kLandscapeLeft;
    default:
        return DeviceOrientation::kPortrait;
    }
}

int IPhoneViewSurface::GetOrientation() const {
    return DeviceOrientationForInterfaceOrientation(fApplication.GetStatusBarOrientation());
}

int IPhoneViewSurface::GetUprightWidth() const {
    return IsUpright() ? Width() : Height();
}

int IPhoneViewSurface::GetUprightHeight() const {
    return IsUpright() ? Height() : Width();
}

} // namespace Vun
