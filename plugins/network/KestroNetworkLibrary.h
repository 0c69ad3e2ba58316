// The `network` library: HTTP requests, downloads and uploads for scripts,
// their cancellation, and host reachability listeners. A compiled-in plugin:
// `require "network"` finds luaopen_network in the executable.
#pragma once

#include "KestroNetworkReachability.h"
#include "KestroNetworkTransport.h"

#include <map>
#include <memory>
#include <string>

struct lua_State;

namespace Kestro {

class NetworkLibrary {
public:
    static constexpr const char* kName = "plugin.network";
    static constexpr const char* kEvent = "networkLibraryEvent";
    static constexpr const char* kMetatableName = "Kestro.NetworkLibrary";

    static int Open(lua_State* L);
    static int Finalizer(lua_State* L);
    static NetworkLibrary* ToLibrary(lua_State* L);
    // The library opened in the state, or null.
    static NetworkLibrary* FromState(lua_State* L);

    // The library's functions.
    static int request_native(lua_State* L);
    static int cancel(lua_State* L);
    static int getConnectionStatus(lua_State* L);
    static int setStatusListener(lua_State* L);

    ConnectionManager& GetConnectionManager() { return *fConnectionManager; }

private:
    explicit NetworkLibrary(lua_State* L);
    ~NetworkLibrary();

    static int OnSystemEvent(lua_State* L);
    static int ValueForKey(lua_State* L);
    void RemoveSystemListener(lua_State* L);

    // Parses url [, method] [, listener] [, params]; logs each problem.
    bool ParseArguments(lua_State* L, NetworkRequestParameters& parameters);
    bool ParseFileSpec(lua_State* L, int table, bool isResponse, KestroFileSpec& spec, std::string& problem);

    int fSystemListenerRef = -1;
    // host -> reachability, for the status listeners
    std::map<std::string, std::unique_ptr<PlatformReachability>> fReachabilities;
    Vun::HostRunLoop* fRunLoop = nullptr;
    Vun::HostNotificationCenter* fCenter = nullptr;
    std::unique_ptr<ConnectionManager> fConnectionManager;
    int fPathForFileRef = -1;
};

} // namespace Kestro
