/*
 * Turns provider events into the Lua tables that listeners receive. Each Push here lets its base
 * class build the table first, then sets its own fields on the table left at the top of the stack
 * and returns 1, so a session event gains type, isError and response before phase. The events keep
 * the caller's string pointers without copying, so the strings must stay valid until the event has
 * been pushed.
 */
#include "Vun_ProviderEvent.h"

#include "Vun_EventFields.h"

namespace Vun {

using namespace EventFields;

const char FBConnectEvent::kName[] = "fbconnect";
const char AdsRequestEvent::kName[] = "adsRequest";
const char GameNetworkEvent::kName[] = "gameNetwork";

int FBConnectEvent::Push(lua_State* L) const
{
    static const char* const kTypes[kNumTypes] = {"session", "request", "dialog"};
    VirtualEventBase::Push(L);
    SetString(L, "type", NameAt(kTypes, kNumTypes, fType));
    SetBoolean(L, "isError", fIsError);
    lua_pushstring(L, fResponse ? fResponse : "");
    lua_setfield(L, -2, "response");
    return 1;
}

FBConnectSessionEvent::FBConnectSessionEvent(const char* token, int64_t expiration)
    : FBConnectEvent(kSessionType), fPhase(kLogin), fToken(token), fExpiration(expiration)
{
}

FBConnectSessionEvent::FBConnectSessionEvent(int phase)
    : FBConnectEvent(kSessionType), fPhase(static_cast<uint8_t>(phase)), fToken(nullptr), fExpiration(0)
{
}

FBConnectSessionEvent::FBConnectSessionEvent(int phase, const char* response)
    : FBConnectEvent(kSessionType, response, true), fPhase(static_cast<uint8_t>(phase)), fToken(nullptr),
      fExpiration(0)
{
}

int FBConnectSessionEvent::Push(lua_State* L) const
{
    static const char* const kPhases[kNumPhases] = {"login", "loginFailed", "loginCancelled", "logout"};
    FBConnectEvent::Push(L);
    SetString(L, "phase", NameAt(kPhases, kNumPhases, fPhase));
    // The phase constructors leave the token null, and listeners then find neither token nor
    // expiration in the table.
    if (fToken)
    {
        SetString(L, "token", fToken);
        SetNumber(L, "expiration", static_cast<double>(fExpiration));
    }
    return 1;
}

int FBConnectRequestEvent::Push(lua_State* L) const
{
    FBConnectEvent::Push(L);
    // A request event reports false here; the dialog constructor takes the value from its caller.
    SetBoolean(L, "didComplete", fDidComplete);
    return 1;
}

int AdsRequestEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "provider", fProvider);
    SetBoolean(L, "isError", fIsError);
    return 1;
}

} // namespace Vun
