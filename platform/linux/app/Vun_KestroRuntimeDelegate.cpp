/*
 * Hooks the application and its plugins into the start of a Lua runtime. Once the libraries are
 * open, the iOS loader is registered and, for the application's own delegate, module openers go
 * into package.preload. After the configuration ran, the bundle identifier is written into the Lua
 * globals. The load of the main chunk is then passed on to the plugin fan-out, with the
 * application delegate standing in as the plugins' runtime.
 */
#include "Vun_KestroRuntimeDelegate.h"

#include "KestroLuaLibrary.h"

#include "Vun_AppDelegate.h"
#include "Vun_KestroAppDelegate.h"
#include "Vun_KestroView.h"
#include "Vun_LuaChunk.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
int luaopen_lfs(lua_State* L);
int luaopen_socket_core(lua_State* L);
int luaopen_mime_core(lua_State* L);
}

VUN_LUA_DECLARE_CHUNK(socket);
VUN_LUA_DECLARE_CHUNK(socket_ftp);
VUN_LUA_DECLARE_CHUNK(socket_headers);
VUN_LUA_DECLARE_CHUNK(socket_http);
VUN_LUA_DECLARE_CHUNK(socket_mbox);
VUN_LUA_DECLARE_CHUNK(socket_smtp);
VUN_LUA_DECLARE_CHUNK(socket_tp);
VUN_LUA_DECLARE_CHUNK(socket_url);
VUN_LUA_DECLARE_CHUNK(mime);
VUN_LUA_DECLARE_CHUNK(ltn12);

namespace Vun {

void KestroViewRuntimeDelegate::DidInitLuaLibraries(Runtime& runtime) {
    Kestro::IOSLoader::Register(runtime.VMState(), GetPluginContext());
}

MKestroRuntime* KestroViewRuntimeDelegate::GetPluginContext() const {
    return fOwner.GetPluginContext();
}

void KestroViewRuntimeDelegate::DidLoadConfig(Runtime&, lua_State* L) {
    SetApplicationId(L, fOwner.GetBundle().fIdentifier);
}

// Missing levels are created on the way down, and a non-table value at either level is replaced by
// a new table.
void KestroViewRuntimeDelegate::SetApplicationId(lua_State* L, const std::string& bundleIdentifier) {
    const int top = lua_gettop(L);
    lua_getglobal(L, "application");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        // lua_setglobal pops its value, so a copy is pushed first and the table itself stays for
        // the next lookup.
        lua_pushvalue(L, -1);
        lua_setglobal(L, "application");
    }
    lua_getfield(L, -1, "metadata");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        // The stack is application, metadata, copy of metadata, which puts application at -3.
        lua_setfield(L, -3, "metadata");
    }
    lua_getfield(L, -1, "appId");
    // lua_isstring would accept a number too; the type test lets only a real string stand.
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pushlstring(L, bundleIdentifier.data(), bundleIdentifier.size());
        lua_setfield(L, -3, "appId");
    }
    lua_settop(L, top);
}

AppDelegateRuntimeDelegate::AppDelegateRuntimeDelegate(KestroView& view, AppDelegate& appDelegate,
                                                       const NativeValue& info, MKestroDelegate* hostDelegate)
    : KestroViewRuntimeDelegate(view),
      fAppDelegate(appDelegate),
      fKestroAppDelegate(std::make_unique<KestroAppDelegate>(info, hostDelegate)) {}

// Defined here because the header only declares KestroAppDelegate, and unique_ptr needs the
// complete type to delete it.
AppDelegateRuntimeDelegate::~AppDelegateRuntimeDelegate() = default;

void AppDelegateRuntimeDelegate::PreloadModules(lua_State* L) {
    static const struct {
        const char* name;
        lua_CFunction opener;
    } kModules[] = {
        {"lfs", luaopen_lfs},
        {"socket.core", luaopen_socket_core},
        {"socket", Vun_LuaOpenChunk_socket},
        {"socket.ftp", Vun_LuaOpenChunk_socket_ftp},
        {"socket.headers", Vun_LuaOpenChunk_socket_headers},
        {"socket.http", Vun_LuaOpenChunk_socket_http},
        {"socket.mbox", Vun_LuaOpenChunk_socket_mbox},
        {"socket.smtp", Vun_LuaOpenChunk_socket_smtp},
        {"socket.tp", Vun_LuaOpenChunk_socket_tp},
        {"socket.url", Vun_LuaOpenChunk_socket_url},
        {"mime.core", luaopen_mime_core},
        {"mime", Vun_LuaOpenChunk_mime},
        {"ltn12", Vun_LuaOpenChunk_ltn12},
    };
    // Without a package table or its preload table nothing is registered, and the saved top clears
    // whatever was pushed.
    const int top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1)) {
            for (const auto& module : kModules) {
                lua_pushcfunction(L, module.opener);
                lua_setfield(L, -2, module.name);
            }
        }
    }
    lua_settop(L, top);
}

void AppDelegateRuntimeDelegate::DidInitLuaLibraries(Runtime& runtime) {
    KestroViewRuntimeDelegate::DidInitLuaLibraries(runtime);
    PreloadModules(runtime.VMState());
    Kestro::LuaLibrary::InitializeMetatable(runtime.VMState());
}

void AppDelegateRuntimeDelegate::WillLoadMain(Runtime&) {
    fKestroAppDelegate->WillLoadMain(fAppDelegate);
}

void AppDelegateRuntimeDelegate::DidLoadMain(Runtime& runtime) {
    // The application handles the loaded main chunk before the plugins hear of it.
    fAppDelegate.DidLoadMain(runtime);
    fKestroAppDelegate->DidLoadMain(fAppDelegate);
}

} // namespace Vun
