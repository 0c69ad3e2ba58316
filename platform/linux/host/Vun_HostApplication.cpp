/*
 * Runs the application's life cycle as a state machine whose methods test the current state, set
 * the new one, call the delegate if there is one and then post through Notify. Launch must succeed
 * before the other transitions apply, and kTerminated has no way out. The delegate and the
 * observers already see the new state, so a transition they start themselves is judged against it.
 */
#include "Vun_HostApplication.h"

#include "Vun_HostNotificationCenter.h"

namespace Vun {

const char HostApplication::kDidFinishLaunchingNotification[] = "applicationDidFinishLaunching";
const char HostApplication::kWillResignActiveNotification[] = "applicationWillResignActive";
const char HostApplication::kDidBecomeActiveNotification[] = "applicationDidBecomeActive";
const char HostApplication::kDidEnterBackgroundNotification[] = "applicationDidEnterBackground";
const char HostApplication::kWillEnterForegroundNotification[] = "applicationWillEnterForeground";
const char HostApplication::kWillTerminateNotification[] = "applicationWillTerminate";
const char HostApplication::kDidReceiveMemoryWarningNotification[] = "applicationDidReceiveMemoryWarning";

void HostApplication::Notify(const char* name) {
    fCenter.Post(name, this);
}

bool HostApplication::Launch() {
    if (fState != kNotRunning) {
        return false;
    }
    fState = kInactive;
    // Without a delegate the launch goes on. A refusal ends in kTerminated, so a second Launch
    // answers false too.
    if (fDelegate != nullptr && !fDelegate->DidFinishLaunching(*this)) {
        fState = kTerminated;
        return false;
    }
    Notify(kDidFinishLaunchingNotification);
    // This also answers false when the delegate or an observer has moved the state away from
    // kInactive during the launch.
    return BecomeActive();
}

bool HostApplication::ResignActive() {
    if (fState != kActive) {
        return false;
    }
    fState = kInactive;
    if (fDelegate != nullptr) {
        fDelegate->WillResignActive(*this);
    }
    Notify(kWillResignActiveNotification);
    return true;
}

bool HostApplication::BecomeActive() {
    if (fState != kInactive) {
        return false;
    }
    fState = kActive;
    if (fDelegate != nullptr) {
        fDelegate->DidBecomeActive(*this);
    }
    Notify(kDidBecomeActiveNotification);
    return true;
}

bool HostApplication::EnterBackground() {
    if (fState == kActive) {
        ResignActive();
    }
    // The state is tested again, not the answer of ResignActive, because the delegate or an
    // observer may have changed it while resigning. From kNotRunning, kBackground or kTerminated
    // nothing happens.
    if (fState != kInactive) {
        return false;
    }
    fState = kBackground;
    if (fDelegate != nullptr) {
        fDelegate->DidEnterBackground(*this);
    }
    Notify(kDidEnterBackgroundNotification);
    return true;
}

bool HostApplication::EnterForeground() {
    if (fState != kBackground) {
        return false;
    }
    fState = kInactive;
    if (fDelegate != nullptr) {
        fDelegate->WillEnterForeground(*this);
    }
    Notify(kWillEnterForegroundNotification);
    return true;
}

bool HostApplication::Terminate() {
    if (!IsRunning()) {
        return false;
    }
    // Set before the calls below, so a Terminate made from inside them answers false instead of
    // running twice.
    fState = kTerminated;
    if (fDelegate != nullptr) {
        fDelegate->WillTerminate(*this);
    }
    Notify(kWillTerminateNotification);
    return true;
}

bool HostApplication::ReceiveMemoryWarning() {
    if (!IsRunning()) {
        return false;
    }
    if (fDelegate != nullptr) {
        fDelegate->DidReceiveMemoryWarning(*this);
    }
    Notify(kDidReceiveMemoryWarningNotification);
    return true;
}

bool HostApplication::OpenURL(const char* url) {
    if (!IsRunning() || url == nullptr || fDelegate == nullptr) {
        return false;
    }
    return fDelegate->OpenURL(*this, url);
}

} // namespace Vun
