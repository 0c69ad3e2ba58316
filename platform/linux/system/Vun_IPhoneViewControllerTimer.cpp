/*
 * Hands a view controller the preferred frame rate worked out from an interval in milliseconds;
 * starting the timer and changing its interval both go through ApplyFrameRate, and whether it runs
 * is read from the controller's pause state, not kept here.
 */
#include "Vun_IPhoneViewControllerTimer.h"

#include "Vun_HostView.h"

#include <climits>

namespace Vun {

IPhoneViewControllerTimer::IPhoneViewControllerTimer(MCallback& callback, MHostViewController* viewController)
    : PlatformTimer(callback), fInterval(kInitialInterval), fViewController(viewController) {}

int IPhoneViewControllerTimer::FramesPerSecondForInterval(uint32_t milliseconds) {
    if (milliseconds == 0) {
        return INT_MAX;
    }
    // Truncation gives 30 for 33 ms, and 0 for anything above 1000 ms, the initial interval
    // included.
    return static_cast<int>(1000.0 / milliseconds);
}

void IPhoneViewControllerTimer::ApplyFrameRate() {
    if (fViewController != nullptr) {
        fViewController->SetPreferredFramesPerSecond(FramesPerSecondForInterval(fInterval));
    }
}

void IPhoneViewControllerTimer::Start() {
    if (fViewController != nullptr && !IsRunning()) {
        ApplyFrameRate();
    }
}

void IPhoneViewControllerTimer::Stop() {}

void IPhoneViewControllerTimer::SetInterval(unsigned int milliseconds) {
    if (milliseconds == fInterval) {
        return;
    }
    if (IsRunning()) {
        Stop();
        // Stored first, because ApplyFrameRate reads the field.
        fInterval = milliseconds;
        ApplyFrameRate();
        Start();
    } else {
        fInterval = milliseconds;
        ApplyFrameRate();
    }
}

bool IPhoneViewControllerTimer::IsRunning() const {
    return fViewController != nullptr && !fViewController->IsPaused();
}

} // namespace Vun
