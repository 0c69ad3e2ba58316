// Host reachability for a Lua listener: the platform-neutral base of the
// object that watches one host, and the "networkStatus" event it reports.
#pragma once

#include "Vun_Event.h"
#include "Vun_LuaStateHandle.h"

namespace Vun {

// Answers false to every question; a platform that can watch hosts derives.
class PlatformHostReachability {
public:
    explicit PlatformHostReachability(const LuaStateHandle& handle) : fHandle(handle) {}
    virtual ~PlatformHostReachability() = default;

    PlatformHostReachability(const PlatformHostReachability&) = delete;
    PlatformHostReachability& operator=(const PlatformHostReachability&) = delete;

    virtual bool IsValid() const { return false; }
    virtual bool IsReachable() const { return false; }
    virtual bool IsConnectionRequired() const { return false; }
    virtual bool IsConnectionOnDemand() const { return false; }
    virtual bool IsInteractionRequired() const { return false; }
    virtual bool IsReachableViaCellular() const { return false; }
    virtual bool IsReachableViaWiFi() const { return false; }

    // The listener's state while it lives, else NULL.
    lua_State* GetLuaState() const { return fHandle.Get(); }
    const LuaStateHandle& GetHandle() const { return fHandle; }

private:
    LuaStateHandle fHandle;
};

// "networkStatus": the watched address and the object's answers at the time
// the event is pushed. It is delivered to network._dispatchStatus(address,
// event), not to Runtime.
class NetworkStatusEvent : public VirtualEventBase {
public:
    static const char kName[];

    // Neither is owned.
    NetworkStatusEvent(const PlatformHostReachability& reachability, const char* address)
        : fReachability(reachability), fAddress(address) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;
    // Logs (and leaves no Lua error) when network._dispatchStatus is missing
    // or fails.
    void Dispatch(lua_State* L, Runtime& runtime) const override;

private:
    const PlatformHostReachability& fReachability;
    const char* fAddress;
};

} // namespace Vun
