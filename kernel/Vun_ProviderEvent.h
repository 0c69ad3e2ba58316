// Events of plugin providers (social login, ads, game networks). The engine
// defines them so that providers can raise them; nothing in the engine does.
// All go to the Runtime object's listeners.
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

// "fbconnect": the answer to a session, request or dialog call.
class FBConnectEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Type : uint8_t { kSessionType = 0, kRequestType, kDialogType, kNumTypes };

    explicit FBConnectEvent(int type) : FBConnectEvent(type, nullptr, false) {}
    FBConnectEvent(int type, const char* response, bool isError)
        : fResponse(response), fIsError(isError), fType(static_cast<uint8_t>(type))
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

protected:
    const char* fResponse;
    bool fIsError;
    uint8_t fType;
};

// "fbconnect" of type session: login, loginFailed, loginCancelled or logout.
class FBConnectSessionEvent : public FBConnectEvent {
public:
    enum Phase : uint8_t { kLogin = 0, kLoginFailed, kLoginCancelled, kLogout, kNumPhases };

    // A successful login with its token and the token's expiration.
    FBConnectSessionEvent(const char* token, int64_t expiration);
    explicit FBConnectSessionEvent(int phase);
    // A failure: the response carries the reason and isError is true.
    FBConnectSessionEvent(int phase, const char* response);

    int Push(lua_State* L) const override;

private:
    uint8_t fPhase;
    const char* fToken;
    int64_t fExpiration;
};

// "fbconnect" of type request (a graph request) or dialog.
class FBConnectRequestEvent : public FBConnectEvent {
public:
    FBConnectRequestEvent(const char* response, bool isError)
        : FBConnectEvent(kRequestType, response, isError), fDidComplete(false)
    {
    }
    FBConnectRequestEvent(const char* response, bool isError, bool didComplete)
        : FBConnectEvent(kDialogType, response, isError), fDidComplete(didComplete)
    {
    }

    int Push(lua_State* L) const override;

private:
    bool fDidComplete;
};

class AdsRequestEvent : public VirtualEventBase {
public:
    static const char kName[];
    AdsRequestEvent(const char* provider, bool isError) : fProvider(provider), fIsError(isError) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const char* fProvider;
    bool fIsError;
};

// "gameNetwork": "errorMessage" and "errorCode" when a message is set.
class GameNetworkEvent : public ErrorEvent {
public:
    static const char kName[];
    GameNetworkEvent() = default;
    GameNetworkEvent(const char* errorMessage, int32_t errorCode) : ErrorEvent(errorMessage, errorCode) {}

    const char* Name() const override { return kName; }
};

} // namespace Vun
