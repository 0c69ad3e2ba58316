// A plugin as a plugin author writes one: built as a shared object against
// the public headers alone, found by `require "plugin.probe"` in the game's
// plugins folder.

#include "KestroLuaLibrary.h"

#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace {

const char kName[] = "plugin.probe";

class ProbeLibrary : public Kestro::LuaLibrary {
public:
    const char* GetName() const override { return kName; }
    const char* GetPublisherId() const override { return "org.kestro.tests"; }
    int GetVersion() const override { return 3; }
    int GetRevision() const override { return 7; }
    const luaL_Reg* GetFunctions() const override;

    bool Initialize(lua_State* L, void* context) override {
        // Requiring the provider module later gives a provider class.
        KestroLibraryProviderDefine(L, kName);
        return true;
    }

    // Computed properties: reads of keys the table lacks.
    int ValueForKey(lua_State* L) override {
        const char* key = lua_tostring(L, 2);
        if (!key) {
            return 0;
        }
        if (0 == strcmp(key, "answer")) {
            lua_pushinteger(L, 42);
            return 1;
        }
        if (0 == strcmp(key, "calls")) {
            lua_pushinteger(L, fCalls);
            return 1;
        }
        return 0;
    }

    int fCalls = 0;
};

ProbeLibrary* Self(lua_State* L) {
    auto* library = static_cast<ProbeLibrary*>(Kestro::LuaLibrary::GetLibrary(L));
    ++library->fCalls;
    return library;
}

// probe.add(a, b)
int Add(lua_State* L) {
    Self(L);
    lua_pushnumber(L, luaL_checknumber(L, 1) + luaL_checknumber(L, 2));
    return 1;
}

// probe.log(text): one line through each log function.
int Log(lua_State* L) {
    Self(L);
    const char* text = luaL_checkstring(L, 1);
    KestroLuaLog(L, "probe log: %s", text);
    KestroLuaWarning(L, "probe warning: %s", text);
    KestroLog("probe plain: %s\n", text);
    return 0;
}

// probe.dispatch(name, value): Runtime:dispatchEvent{name = name, value = value}.
int Dispatch(lua_State* L) {
    Self(L);
    const char* name = luaL_checkstring(L, 1);
    KestroLuaNewEvent(L, name);
    lua_pushvalue(L, 2);
    lua_setfield(L, -2, "value");
    // The status only: the one result stays on the stack either way.
    KestroLuaDispatchRuntimeEvent(L, 1);
    return 1;
}

// probe.call(listener, phase): the listener hears {name = "probe", phase = phase}.
int Call(lua_State* L) {
    Self(L);
    if (!KestroLuaIsListener(L, 1, "probe")) {
        KestroLuaWarning(L, "probe.call() expects a listener");
        return 0;
    }
    const char* phase = luaL_optstring(L, 2, "began");
    KestroLuaRef listener = KestroLuaNewRef(L, 1);
    KestroLuaNewEvent(L, "probe");
    lua_pushstring(L, phase);
    lua_setfield(L, -2, KestroEventPhaseKey());
    KestroLuaDispatchEvent(L, listener, 1);
    KestroLuaDeleteRef(L, listener);
    return 1;
}

// probe.newProvider(name): an instance of the library's provider class.
int NewProvider(lua_State* L) {
    Self(L);
    if (!KestroLibraryProviderNew(L, kName, luaL_checkstring(L, 1), "org.kestro.tests")) {
        return 0;
    }
    return 1;
}

const luaL_Reg kFunctions[] = {
    {"add", Add},
    {"log", Log},
    {"dispatch", Dispatch},
    {"call", Call},
    {"newProvider", NewProvider},
    {nullptr, nullptr},
};

const luaL_Reg* ProbeLibrary::GetFunctions() const {
    return kFunctions;
}

} // namespace

extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_probe(lua_State* L) {
    return (new ProbeLibrary())->OpenWrapper(L);
}
