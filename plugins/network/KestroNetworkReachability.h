// The network library's status listeners: one reachability object per host a
// script watches, reporting "networkStatus" events to the script's listener
// at every change notification of any watched target, and once 5 seconds
// after it is made when nothing changed before. The flags come from the
// platform's Vun_Reachability.
#pragma once

#include "KestroPluginLibrary.h"

#include <memory>
#include <string>

struct lua_State;
class Vun_Reachability;

namespace Vun {
class HostNotificationCenter;
class HostRunLoop;
} // namespace Vun

namespace Kestro {

// What a reachability watches; the library always asks for a host.
enum PlatformReachabilityType { kPlatformReachabilityHost = 1 };

class PlatformReachability {
public:
    static constexpr const char* kReachabilityListenerEvent = "networkStatus";

    // Nothing reads the type.
    PlatformReachability(lua_State* L, PlatformReachabilityType type, const char* address);
    virtual ~PlatformReachability();

    PlatformReachability(const PlatformReachability&) = delete;
    PlatformReachability& operator=(const PlatformReachability&) = delete;

    virtual bool IsValid() const { return false; }
    virtual bool IsReachable() const { return false; }
    virtual bool IsConnectionRequired() const { return false; }
    virtual bool IsConnectionOnDemand() const { return false; }
    virtual bool IsInteractionRequired() const { return false; }
    virtual bool IsReachableViaCellular() const { return false; }
    virtual bool IsReachableViaWiFi() const { return false; }
    // Sends a "networkStatus" event with the current flags to the listener.
    virtual void InvokeCallback() const;

    // Replaces the listener with the value at index (the old reference is
    // deleted first); index 0 detaches it.
    void SetListener(lua_State* L, int index);
    const std::string& GetAddress() const { return fAddress; }

protected:
    lua_State* fL;
    ListenerRef fListener;
    std::string fAddress;
};

class AppleReachability;

class AppleReachabilityCallbackDelegate {
public:
    explicit AppleReachabilityCallbackDelegate(AppleReachability* owner) : networkReachability(owner) {}
    void reachabilityChanged();
    void invokeChangeCallback();
    void invokeFirstTimeChangeCallbackIfNecessary();

    AppleReachability* networkReachability; // not owned; cleared by the owner
    bool hasInvokedFirstCallback = false;
};

class AppleReachability : public PlatformReachability {
public:
    static constexpr double kFirstReportDelay = 5.0;

    // Without a run loop and notification centre nothing reports.
    AppleReachability(lua_State* L, PlatformReachabilityType type, const char* address, Vun::HostRunLoop* runLoop,
                      Vun::HostNotificationCenter* center);
    ~AppleReachability() override;

    bool IsValid() const override { return fReachability != nullptr; }
    bool IsReachable() const override;
    bool IsConnectionRequired() const override;
    bool IsConnectionOnDemand() const override;
    bool IsInteractionRequired() const override;
    bool IsReachableViaCellular() const override;
    bool IsReachableViaWiFi() const override;

private:
    std::shared_ptr<Vun_Reachability> fReachability;
    std::unique_ptr<AppleReachabilityCallbackDelegate> fDelegate;
    Vun::HostRunLoop* fRunLoop;
    Vun::HostNotificationCenter* fCenter;
};

} // namespace Kestro
