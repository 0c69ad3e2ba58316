// The base platform's own services: host reachability and HTTP requests.
#include "Vun_AppleBasePlatform.h"

#include "Vun_AppleDisplayLinkTimer.h"
#include "Vun_AppleHostReachability.h"
#include "Vun_CustomURLConnection.h"
#include "Vun_HostRunLoop.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaResource.h"
#include "Vun_MHost.h"
#include "Vun_String.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>

namespace Vun {

// The refresh rate is read from the main screen once, here, and the timer keeps that number. A
// rate of 0 or less makes the timer run on its millisecond interval instead of the display. Each
// call makes a new timer, handed over as a raw pointer.
PlatformTimer* AppleBasePlatform::CreateTimerWithCallback(MCallback& callback) const {
    MHost* host = GetServiceHost();
    if (host == nullptr) {
        return nullptr;
    }
    return new AppleDisplayLinkTimer(callback, host->GetRunLoop(), host->GetMainScreen().fMaximumFramesPerSecond);
}

PlatformHostReachability* AppleBasePlatform::CreateHostReachability(const LuaStateHandle& handle, int,
                                                                    const char* address) const {
    // The object is made even without a host. The run loop and the notification centre are then
    // both null, so it gets either both or neither.
    MHost* host = GetServiceHost();
    return new AppleHostReachability(handle, address, host != nullptr ? &host->GetRunLoop() : nullptr,
                                     host != nullptr ? &host->GetNotificationCenter() : nullptr);
}

namespace {

// "headers", "body" and "timeout" of the options table.
void ReadRequestOptions(lua_State* L, int optionsIndex, CustomMutableURLRequest& request) {
    // The index has to be absolute: the pushes below would shift what a relative (negative) one
    // refers to, so those are turned away together with 0. Without a table the request keeps its
    // defaults.
    if (L == nullptr || optionsIndex <= 0 || !lua_istable(L, optionsIndex)) {
        return;
    }
    lua_getfield(L, optionsIndex, "headers");
    if (lua_istable(L, -1)) {
        // lua_next leaves a key and a value above the table, so the table is addressed by its
        // absolute position and not as -1.
        const int headers = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, headers) != 0) {
            // The types are tested before lua_tostring is called, because that call turns a number
            // into a string in place, and a key changed that way would confuse lua_next. Pairs
            // that are not both strings are skipped.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
                request.AddHeaderValue(lua_tostring(L, -2), lua_tostring(L, -1));
            }
            // Drops the value only; the key must stay on the stack for the next lua_next.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    lua_getfield(L, optionsIndex, "body");
    if (lua_type(L, -1) == LUA_TSTRING) {
        size_t length = 0;
        // The length is taken along with the pointer, so a body with zero bytes inside is sent
        // whole.
        const char* body = lua_tolstring(L, -1, &length);
        request.SetBody(std::string(body, length));
    }
    lua_pop(L, 1);
    lua_getfield(L, optionsIndex, "timeout");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        // A negative timeout is raised to 0: -5 gives 0.0.
        request.setTimeoutInterval(std::max(lua_tonumber(L, -1), 0.0));
    }
    lua_pop(L, 1);
}

} // namespace

CustomURLConnection* AppleBasePlatform::HttpPost(lua_State* L, const char* url, const char* method,
                                                 LuaResource* listener, int optionsIndex) const {
    // With a null file name HttpRequest never looks at the base directory, so the value passed for
    // it has no effect.
    return HttpRequest(L, url, method, listener, optionsIndex, nullptr, kDocumentsDir);
}

CustomURLConnection* AppleBasePlatform::HttpRequest(lua_State* L, const char* url, const char* method,
                                                    LuaResource* listener, int optionsIndex, const char* filename,
                                                    int baseDirectory) const {
    MHost* host = GetServiceHost();
    if (host == nullptr || url == nullptr) {
        // The listener belongs to this call from the moment it is passed in, so the early way out
        // has to delete it too.
        delete listener;
        return nullptr;
    }
    std::string filePath;
    if (filename != nullptr) {
        Vun_Allocator* allocator = L != nullptr ? LuaContext::GetAllocator(L) : GetAllocator();
        String path(allocator);
        PathForFile(filename, baseDirectory, 0, path);
        // The path may come back null. filePath then stays empty and the connection is made as if
        // no file had been named.
        if (path.GetString() != nullptr) {
            filePath = path.GetString();
        }
    }
    // One delegate, made by the first request of either kind, serves all later ones and stays on
    // the run loop of the host found at that time.
    if (!fHttpDelegate) {
        fHttpDelegate = std::make_shared<CustomConnectionDelegate>(host->GetRunLoop());
    }
    CustomMutableURLRequest request(url, method != nullptr ? method : "GET");
    ReadRequestOptions(L, optionsIndex, request);
    auto connection = std::make_unique<CustomURLConnection>(request, fHttpDelegate.get(),
                                                            filePath.empty() ? nullptr : filePath.c_str(), listener);
    return fHttpDelegate->Start(std::move(connection), request);
}

CustomURLConnection* AppleBasePlatform::HttpRequestWithBlock(const char* url, const char* method,
                                                             const std::map<std::string, std::string>& headers,
                                                             const char* body,
                                                             std::function<void(const std::string&)> block) const {
    MHost* host = GetServiceHost();
    // When nothing can be sent the block is dropped without being called; the null answer is the
    // only sign of it.
    if (host == nullptr || url == nullptr) {
        return nullptr;
    }
    if (!fHttpDelegate) {
        fHttpDelegate = std::make_shared<CustomConnectionDelegate>(host->GetRunLoop());
    }
    CustomMutableURLRequest request(url, method != nullptr ? method : "GET");
    for (const auto& header : headers) {
        request.AddHeaderValue(header.first, header.second);
    }
    if (body != nullptr) {
        // The body is a C string here, so it ends at its first zero byte, unlike the Lua body,
        // which carries its length.
        request.SetBody(body);
    }
    auto connection = std::make_unique<CustomURLConnection>(request, fHttpDelegate.get(), std::move(block));
    return fHttpDelegate->Start(std::move(connection), request);
}

} // namespace Vun
