/*
 * Calls a callback repeatedly from the host's run loop, through a timer paced either by the
 * display's refresh or by the interval in milliseconds. Start picks one of the two from
 * fUseDisplayLink, and the two hooks change that choice. A change of interval or mode stops a
 * running timer first and starts it again afterwards, since the period is fixed when the timer is
 * scheduled.
 */
#include "Vun_AppleDisplayLinkTimer.h"

#include "Vun_HostRunLoop.h"
#include "Vun_MCallback.h"

namespace Vun {

void AppleCallback::invoke() {
    if (fCallback != nullptr) {
        (*fCallback)();
    }
}

AppleDisplayLinkTimer::AppleDisplayLinkTimer(MCallback& callback, HostRunLoop& runLoop, int refreshRate)
    : PlatformTimer(callback),
      fRunLoop(runLoop),
      fRefreshRate(refreshRate),
      fTarget(&callback),
      fUseDisplayLink(refreshRate > 0) {}

AppleDisplayLinkTimer::~AppleDisplayLinkTimer() { Stop(); }

void AppleDisplayLinkTimer::Start() {
    if (IsRunning()) {
        return;
    }
    // The scheduled blocks keep a raw pointer to this member, so the timers must be invalidated
    // before the object goes; the destructor does so through Stop.
    AppleCallback* target = &fTarget;
    if (fUseDisplayLink) {
        // At 60 frames per second an interval of 16 gives 1/60 s and one of 33 gives 2/60 s. The
        // unset interval is far above 33 and so also gives every second frame.
        fFrameInterval = fInterval < 33 ? 1 : 2;
        fDisplayLink = fRunLoop.ScheduleTimer(static_cast<double>(fFrameInterval) / fRefreshRate, true,
                                              [target](HostTimer&) { target->invoke(); });
    } else {
        fSystemTimer = fRunLoop.ScheduleTimer(fInterval / 1000.0, true, [target](HostTimer&) { target->invoke(); });
    }
}

void AppleDisplayLinkTimer::Stop() {
    if (fDisplayLink) {
        fDisplayLink->Invalidate();
        fDisplayLink.reset();
    }
    if (fSystemTimer) {
        fSystemTimer->Invalidate();
        fSystemTimer.reset();
    }
}

void AppleDisplayLinkTimer::SetInterval(unsigned int milliseconds) {
    if (milliseconds == fInterval) {
        return;
    }
    if (IsRunning()) {
        Stop();
        fInterval = milliseconds;
        Start();
    } else {
        fInterval = milliseconds;
    }
}

bool AppleDisplayLinkTimer::IsRunning() const {
    if (fDisplayLink) {
        return true;
    }
    // The repeating timer may have become invalid while still held here, so it has to be valid as
    // well as present.
    return fSystemTimer && fSystemTimer->IsValid();
}

void AppleDisplayLinkTimer::ReservedTimerHookA(void*) {
    if (fDisplayLink) {
        return;
    }
    const bool wasRunning = IsRunning();
    Stop();
    fInterval = fSavedInterval;
    fUseDisplayLink = fRefreshRate > 0;
    // A stopped timer stays stopped; the new interval and mode then take effect at the next Start.
    if (wasRunning) {
        Start();
    }
}

void AppleDisplayLinkTimer::ReservedTimerHookB(void*) {
    const bool wasRunning = IsRunning();
    Stop();
    fUseDisplayLink = false;
    fSavedInterval = fInterval;
    fInterval = kFastInterval;
    if (wasRunning) {
        Start();
    }
}

} // namespace Vun
