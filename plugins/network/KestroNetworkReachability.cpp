/*
 * Watches hosts for network changes and reports their state to Lua listeners. Each
 * AppleReachability owns a delegate, which it registers with the notification centre and the run
 * loop; a change or the delayed first report reaches the delegate, which calls InvokeCallback on
 * its owner to build and send the event. The run loop and the centre hold only raw delegate
 * pointers, so the destructor withdraws both registrations before the delegate is freed.
 */
#include "KestroNetworkReachability.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Reachability.h"

extern "C" {
#include "lua.h"
}

#include <arpa/inet.h>
#include <cstring>

namespace Kestro {

// The object may be made from a coroutine, whose state can be collected while the host is still
// watched, so the state from KestroLuaGetKestroThread is kept instead when there is one.
PlatformReachability::PlatformReachability(lua_State* L, PlatformReachabilityType, const char* address)
    : fL(L), fAddress(address ? address : "") {
    if (lua_State* main = KestroLuaGetKestroThread(L)) {
        fL = main;
    }
}

PlatformReachability::~PlatformReachability() {
    fListener.Release(fL);
}

// Index 0 is free to mean detach because it is never a valid Lua stack index. Set uses the
// caller's state, since the index refers to that stack.
void PlatformReachability::SetListener(lua_State* L, int index) {
    if (index == 0) {
        fListener.Release(fL);
        return;
    }
    fListener.Set(L, index);
}

void PlatformReachability::InvokeCallback() const {
    if (!fListener.IsSet() || !fL) {
        return;
    }
    lua_State* L = fL;
    KestroLuaNewEvent(L, kReachabilityListenerEvent);
    lua_pushstring(L, fAddress.c_str());
    lua_setfield(L, -2, "address");
    // The flags are queried as the event is built, so the listener gets the state at sending time.
    const struct {
        const char* name;
        bool value;
    } fields[] = {{"isReachable", IsReachable()},
                  {"isConnectionRequired", IsConnectionRequired()},
                  {"isConnectionOnDemand", IsConnectionOnDemand()},
                  {"isInteractionRequired", IsInteractionRequired()},
                  {"isReachableViaCellular", IsReachableViaCellular()},
                  {"isReachableViaWiFi", IsReachableViaWiFi()}};
    for (const auto& field : fields) {
        lua_pushboolean(L, field.value ? 1 : 0);
        lua_setfield(L, -2, field.name);
    }
    PluginEvents::Send(L, fListener.Get());
}

void AppleReachabilityCallbackDelegate::reachabilityChanged() {
    invokeChangeCallback();
}

void AppleReachabilityCallbackDelegate::invokeChangeCallback() {
    // Set before the callback, because a listener may remove its own host and so destroy this
    // delegate. Nothing here touches a member after the call.
    hasInvokedFirstCallback = true;
    if (networkReachability) {
        networkReachability->InvokeCallback();
    }
}

// Runs when the first-report delay ends. A change at 2 seconds has already set the flag, so
// nothing is sent at 5; with no change by then, the current state is sent once.
void AppleReachabilityCallbackDelegate::invokeFirstTimeChangeCallbackIfNecessary() {
    if (!hasInvokedFirstCallback) {
        invokeChangeCallback();
    }
}

AppleReachability::AppleReachability(lua_State* L, PlatformReachabilityType type, const char* address, Vun::HostRunLoop* runLoop,
                                     Vun::HostNotificationCenter* center)
    : PlatformReachability(L, type, address), fRunLoop(runLoop), fCenter(center) {
    // With no address fReachability stays null: IsValid and the state queries return false, and
    // nothing is registered.
    if (fAddress.empty()) {
        return;
    }
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (1 == inet_pton(AF_INET6, fAddress.c_str(), &v6.sin6_addr)) {
        v6.sin6_family = AF_INET6;
        fReachability = Vun_Reachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&v6));
    } else if (1 == inet_pton(AF_INET, fAddress.c_str(), &v4.sin_addr)) {
        v4.sin_family = AF_INET;
        fReachability = Vun_Reachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&v4));
    } else {
        fReachability = Vun_Reachability::reachabilityWithHostName(fAddress.c_str());
    }
    if (!fReachability) {
        return;
    }
    fReachability->setOriginalKey(fAddress);
    fDelegate = std::make_unique<AppleReachabilityCallbackDelegate>(this);
    if (!fRunLoop || !fCenter) {
        return;
    }
    AppleReachabilityCallbackDelegate* delegate = fDelegate.get();
    // Any watched target's change makes every watched host report.
    fCenter->AddObserver(delegate, Vun_Reachability::reachabilityChangedNotificationKey(), nullptr,
                         [delegate](const Vun::HostNotification&) { delegate->reachabilityChanged(); });
    // Started after the observer is added, so a change posted right away is not missed.
    fReachability->startNotifier(*fRunLoop, *fCenter);
    fRunLoop->PerformAfterDelay(delegate, kFirstReportDelay,
                                [delegate]() { delegate->invokeFirstTimeChangeCallbackIfNecessary(); });
}

AppleReachability::~AppleReachability() {
    // The notifier stops first, then the observer and the delayed call are withdrawn, using the
    // delegate pointer they were registered with. Their lambdas capture that pointer and must not
    // run once the delegate is gone.
    if (fReachability) {
        fReachability->stopNotifier();
    }
    if (fDelegate) {
        // The pending first report and the observer go with the object.
        if (fCenter) {
            fCenter->RemoveObserver(fDelegate.get());
        }
        if (fRunLoop) {
            fRunLoop->CancelPerformRequests(fDelegate.get());
        }
        fDelegate->networkReachability = nullptr;
    }
}

bool AppleReachability::IsReachable() const {
    return fReachability && fReachability->isReachable();
}

bool AppleReachability::IsConnectionRequired() const {
    return fReachability && fReachability->isConnectionRequired();
}

bool AppleReachability::IsConnectionOnDemand() const {
    return fReachability && fReachability->isConnectionOnDemand();
}

bool AppleReachability::IsInteractionRequired() const {
    return fReachability && fReachability->isInterventionRequired();
}

bool AppleReachability::IsReachableViaCellular() const {
    return fReachability && fReachability->isReachableViaWWAN();
}

bool AppleReachability::IsReachableViaWiFi() const {
    return fReachability && fReachability->isReachableViaWiFi();
}

} // namespace Kestro
