/*
 * Turns the answers of a reachability object into a Lua event table and hands it to the network
 * library. Dispatch passes the event and the address to a C function run through
 * LuaContext::DoCall; that function finds the library's handler and only then has Push build the
 * table.
 */
#include "Vun_PlatformHostReachability.h"

#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

const char NetworkStatusEvent::kName[] = "networkStatus";

int NetworkStatusEvent::Push(lua_State* L) const {
    // The base leaves the event table on top of the stack, so the fields below are set at -2, just
    // under each pushed value.
    VirtualEventBase::Push(L);
    lua_pushstring(L, fAddress != nullptr ? fAddress : "");
    lua_setfield(L, -2, "address");
    const struct {
        const char* fKey;
        bool fValue;
    } fields[] = {
        {"isReachable", fReachability.IsReachable()},
        {"isConnectionRequired", fReachability.IsConnectionRequired()},
        {"isConnectionOnDemand", fReachability.IsConnectionOnDemand()},
        {"isInteractionRequired", fReachability.IsInteractionRequired()},
        {"isReachableViaCellular", fReachability.IsReachableViaCellular()},
        {"isReachableViaWiFi", fReachability.IsReachableViaWiFi()},
    };
    for (const auto& field : fields) {
        lua_pushboolean(L, field.fValue ? 1 : 0);
        lua_setfield(L, -2, field.fKey);
    }
    return 1;
}

namespace {

// network._dispatchStatus(address, event), run as a protected call of its
// own: reading the global table may run a metamethod that raises.
int CallDispatchStatus(lua_State* L) {
    const auto* event = static_cast<const NetworkStatusEvent*>(lua_touserdata(L, 1));
    const char* address = lua_tostring(L, 2);
    lua_settop(L, 0);
    lua_getglobal(L, "network");
    if (!lua_istable(L, -1)) {
        return luaL_error(L, "network._dispatchStatus: the network library is not loaded");
    }
    lua_getfield(L, -1, "_dispatchStatus");
    if (!lua_isfunction(L, -1)) {
        return luaL_error(L, "network._dispatchStatus is not a function");
    }
    lua_pushstring(L, address);
    event->Push(L);
    lua_call(L, 2, 0);
    return 0;
}

} // namespace

void NetworkStatusEvent::Dispatch(lua_State* L, Runtime&) const {
    LuaStackRestorer restore(L);
    lua_pushcfunction(L, CallDispatchStatus);
    // The event travels as a bare pointer, which is enough because the call has ended before
    // Dispatch returns.
    lua_pushlightuserdata(L, const_cast<NetworkStatusEvent*>(this));
    lua_pushstring(L, fAddress != nullptr ? fAddress : "");
    LuaContext::DoCall(L, 2, 0);
}

} // namespace Vun
