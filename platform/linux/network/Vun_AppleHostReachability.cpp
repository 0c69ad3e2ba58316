/*
 * Ties a Vun_Reachability to Lua events: the constructor picks an IPv6, IPv4 or host name target,
 * subscribes a delegate to change notifications and arms a delayed first report. The notification
 * centre and the run loop both hold callbacks with the raw delegate pointer, so the destructor has
 * to withdraw them before the delegate goes. The query methods forward to the reachability object
 * and answer false when there is none.
 */
#include "Vun_AppleHostReachability.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

#include <arpa/inet.h>

#include <cstring>

namespace Vun {

void ReachabilityCallbackDelegate::reachabilityChanged() { invokeChangeCallback(); }

// Any earlier report has set fCalled, so a change within the first five seconds turns the delayed
// call into nothing.
void ReachabilityCallbackDelegate::invokeFirstTimeChangeCallbackIfNecessary() {
    if (!fCalled) {
        invokeChangeCallback();
    }
}

void ReachabilityCallbackDelegate::invokeChangeCallback() {
    if (networkReachability != nullptr) {
        networkReachability->InvokeCallback();
    }
    fCalled = true;
}

AppleHostReachability::AppleHostReachability(const LuaStateHandle& handle, const char* address,
                                             HostRunLoop* runLoop, HostNotificationCenter* center)
    : PlatformHostReachability(handle), fRunLoop(runLoop), fCenter(center) {
    if (address == nullptr || address[0] == '\0') {
        return;
    }
    sockaddr_in6 v6{};
    sockaddr_in v4{};
    if (inet_pton(AF_INET6, address, &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        fReachability = Vun_Reachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&v6));
    } else if (inet_pton(AF_INET, address, &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        fReachability = Vun_Reachability::reachabilityWithAddress(reinterpret_cast<const sockaddr*>(&v4));
    } else {
        fReachability = Vun_Reachability::reachabilityWithHostName(address);
    }
    if (!fReachability) {
        return;
    }
    // The factory's key is normalised, so "0:0:0:0:0:0:0:1" is stored as "::1"; the original key
    // keeps the listener's own spelling for InvokeCallback().
    fReachability->setOriginalKey(address);
    fDelegate = std::make_unique<ReachabilityCallbackDelegate>(this);
    if (fRunLoop == nullptr || fCenter == nullptr) {
        return;
    }
    // Every object's changes arrive here; each report tells this host's state.
    ReachabilityCallbackDelegate* delegate = fDelegate.get();
    fCenter->AddObserver(delegate, Vun_Reachability::reachabilityChangedNotificationKey(), nullptr,
                         [delegate](const HostNotification&) { delegate->reachabilityChanged(); });
    fReachability->startNotifier(*fRunLoop, *fCenter);
    fRunLoop->PerformAfterDelay(delegate, kFirstReportDelay,
                                [delegate]() { delegate->invokeFirstTimeChangeCallbackIfNecessary(); });
}

AppleHostReachability::~AppleHostReachability() {
    // PollForChanges() holds a reference of its own while it posts, so the reachability can
    // outlive this object for a moment; its timer is therefore ended here and not left to its
    // destructor.
    if (fReachability) {
        fReachability->stopNotifier();
    }
    if (fDelegate) {
        if (fCenter != nullptr) {
            fCenter->RemoveObserver(fDelegate.get());
        }
        if (fRunLoop != nullptr) {
            fRunLoop->CancelPerformRequests(fDelegate.get());
        }
        fDelegate->networkReachability = nullptr;
    }
}

bool AppleHostReachability::IsReachable() const { return fReachability && fReachability->isReachable(); }
bool AppleHostReachability::IsConnectionRequired() const {
    return fReachability && fReachability->isConnectionRequired();
}
bool AppleHostReachability::IsConnectionOnDemand() const {
    return fReachability && fReachability->isConnectionOnDemand();
}
bool AppleHostReachability::IsInteractionRequired() const {
    return fReachability && fReachability->isInterventionRequired();
}
bool AppleHostReachability::IsReachableViaCellular() const {
    return fReachability && fReachability->isReachableViaWWAN();
}
bool AppleHostReachability::IsReachableViaWiFi() const {
    return fReachability && fReachability->isReachableViaWiFi();
}

void AppleHostReachability::InvokeCallback() const {
    lua_State* L = GetLuaState();
    if (L == nullptr || !fReachability) {
        return;
    }
    // originalKey() answers a copy; the named local keeps the characters alive until the dispatch
    // is over.
    const std::string address = fReachability->originalKey();
    NetworkStatusEvent event(*this, address.c_str());
    if (Runtime* runtime = LuaContext::GetRuntime(L)) {
        runtime->DispatchEvent(event);
    }
}

} // namespace Vun
