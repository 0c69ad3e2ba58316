// The platform's host reachability: one Vun_Reachability for the host or
// address a Lua listener watches, reporting "networkStatus" events on the main
// thread at every change notification, and once 5 seconds after it is made
// when nothing changed before.
#pragma once

#include "Vun_PlatformHostReachability.h"
#include "Vun_Reachability.h"

#include <memory>

namespace Vun {

class AppleHostReachability;
class HostNotificationCenter;
class HostRunLoop;

// Turns change notifications into the owner's events.
class ReachabilityCallbackDelegate {
public:
    explicit ReachabilityCallbackDelegate(AppleHostReachability* owner) : networkReachability(owner) {}

    void reachabilityChanged();
    void invokeFirstTimeChangeCallbackIfNecessary();
    void invokeChangeCallback();

    AppleHostReachability* networkReachability; // not owned; cleared by the owner
    bool fCalled = false;
};

class AppleHostReachability : public PlatformHostReachability {
public:
    // Seconds until the first report when no change came before.
    static constexpr double kFirstReportDelay = 5.0;

    // An empty address makes an object that is not valid and never reports.
    // Without a run loop and notification centre nothing reports either.
    AppleHostReachability(const LuaStateHandle& handle, const char* address, HostRunLoop* runLoop,
                          HostNotificationCenter* center);
    ~AppleHostReachability() override;

    bool IsValid() const override { return fReachability != nullptr; }
    bool IsReachable() const override;
    bool IsConnectionRequired() const override;
    bool IsConnectionOnDemand() const override;
    bool IsInteractionRequired() const override;
    bool IsReachableViaCellular() const override;
    bool IsReachableViaWiFi() const override;

    // Dispatches a "networkStatus" event for this host when the listener's
    // state is alive.
    void InvokeCallback() const;

    Vun_Reachability* GetReachability() const { return fReachability.get(); }

private:
    std::shared_ptr<Vun_Reachability> fReachability;
    std::unique_ptr<ReachabilityCallbackDelegate> fDelegate;
    HostRunLoop* fRunLoop;
    HostNotificationCenter* fCenter;
};

} // namespace Vun
