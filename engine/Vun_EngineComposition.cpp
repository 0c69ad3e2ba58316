// The engine put together: which Lua libraries every runtime opens, in which
// order, and which parts look after their state in each runtime. The kernel
// reads this list and knows none of the parts by name.
#include "Vun_RuntimePart.h"

#include "KestroLibrary.h"
#include "Vun_Display.h"
#include "Vun_LuaChunk.h"
#include "Vun_LuaLibAudio.h"
#include "Vun_LuaLibCrypto.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaLibGraphics.h"
#include "Vun_LuaLibLpeg.h"
#include "Vun_LuaLibMedia.h"
#include "Vun_LuaLibNative.h"
#include "Vun_LuaLibPhysics.h"
#include "Vun_LuaLibStore.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_LuaLibUtf8.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaSqlite3.h"
#include "Vun_PhysicsRuntimePart.h"
#include "Vun_RendererInfo.h"
#include "Vun_Runtime.h"
#include "Vun_ServicesRuntimePart.h"

extern "C" {
#include "lua.h"
}

#include <iterator>

VUN_LUA_DECLARE_CHUNK(re);

namespace Vun {

namespace {

// package.preload, in the order the modules are registered: the native
// modules, then the built-in Lua libraries (Vun_LuaBuiltinModules).
const Lua::ModuleLoader kPreloadModules[] = {
    {"lpeg", LuaLibLpeg::Open},
    {"re", Vun_LuaOpenChunk_re},
    {"crypto", LuaLibCrypto::Open},
    {"sqlite3", LuaSqlite3::Open},
    {"physics", luaopen_physics},
    {"store", LuaLibStore::Open},
    {"plugin.utf8", luaopen_plugin_utf8},
    {nullptr, nullptr},
};

MRuntimeDisplay* CreateDisplay(Runtime& runtime) {
    return new Display(runtime);
}

// Opens a library that leaves its table on the stack.
template <int (*Open)(lua_State*)>
void OpenAndPop(lua_State* L, Runtime&) {
    Open(L);
    lua_pop(L, 1);
}

void OpenKestroLibrary(lua_State* L, Runtime&) {
    KestroLibraryInitialize(L);
}

// The display's proxy metatables, and its proxy functions and answers to
// system.getInfo handed to "system".
void OpenProxies(lua_State* L, Runtime&) {
    LuaProxy::Initialize(L);
    LuaLibSystem::Services services = LuaLibSystem::GetServices();
    services.fProxyIndex = &LuaProxy::ProxyIndex;
    services.fProxyNewIndex = &LuaProxy::ProxyNewIndex;
    services.fProxyRegister = &LuaProxy::ProxyRegister;
    services.fPushRendererInfo = &Vun_PushRendererInfo;
    LuaLibSystem::SetServices(services);
}

// Lets the system library's listener hooks tell the world while Lua listeners
// of the collision events exist.
void OpenPhysicsServices(lua_State*, Runtime&) {
    LuaLibSystem::Services services = LuaLibSystem::GetServices();
    services.fSetPhysicsListener = &LuaLibPhysics::SetListener;
    LuaLibSystem::SetServices(services);
}

void OpenDisplay(lua_State* L, Runtime& runtime) {
    LuaLibDisplay::Initialize(L, runtime.GetDisplay());
}

void OpenGraphics(lua_State* L, Runtime& runtime) {
    LuaLibGraphics::Initialize(L, runtime.GetDisplay());
}

// The libraries every runtime opens, in this order: the proxies and the
// physics hooks go before "system", which reads them.
const RuntimeLibrary kLibraries[] = {
    {"kestro", &OpenKestroLibrary},
    {"proxies", &OpenProxies},
    {"physics services", &OpenPhysicsServices},
    {"system", &OpenAndPop<LuaLibSystem::Open>},
    {"display", &OpenDisplay},
    {"graphics", &OpenGraphics},
    {"native", &OpenAndPop<LuaLibNative::Open>},
    {"audio", &OpenAndPop<LuaLibAudio::Open>},
    {"media", &OpenAndPop<LuaLibMedia::Open>},
};

// Told of each stage in this order: the world steps before the sound player.
const RuntimePart* const kParts[] = {
    &PhysicsRuntimePart::kPart,
    &ServicesRuntimePart::kPart,
};

const EngineComposition kComposition = {
    &CreateDisplay, kPreloadModules, kLibraries, std::size(kLibraries), kParts, std::size(kParts),
};

} // namespace

const EngineComposition& GetEngineComposition() {
    return kComposition;
}

} // namespace Vun
