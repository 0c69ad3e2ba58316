// The exported Lua helpers of the plugin API: thin entry points over the
// engine's own Lua helpers, so plugins and the engine behave alike.

#include "KestroLua.h"

#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaPropertyText.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>
#include <string>

namespace {

Vun::Lua::Ref ToRef(KestroLuaRef ref) {
    return static_cast<Vun::Lua::Ref>(ref);
}

const char* ErrorKind(int status) {
    switch (status) {
        case LUA_ERRMEM: return "Out of Memory error";
        case LUA_ERRSYNTAX: return "Syntax error";
        default: return "Generic error";
    }
}

} // namespace

lua_State* KestroLuaGetKestroThread(lua_State* L) {
    return Vun::Lua::GetKestroThread(L);
}

lua_State* KestroLuaNew(int flags) {
    return Vun::Lua::New((flags & 1) != 0);
}

void KestroLuaDelete(lua_State* L) {
    if (L) {
        Vun::Lua::Delete(L);
    }
}

int KestroLuaNormalize(lua_State* L, int index) {
    return Vun::Lua::Normalize(L, index);
}

void KestroLuaInitializeContext(lua_State* L, void* context, const char* metatableName) {
    Vun::Lua::InitializeContext(L, context, metatableName);
}

void* KestroLuaGetContext(lua_State* L) {
    return Vun::Lua::GetContext(L);
}

KestroLuaRef KestroLuaNewRef(lua_State* L, int index) {
    return Vun::Lua::NewRef(L, index);
}

void KestroLuaDeleteRef(lua_State* L, KestroLuaRef ref) {
    Vun::Lua::DeleteRef(L, ToRef(ref));
}

int KestroLuaEqualRef(lua_State* L, KestroLuaRef ref, int index) {
    return Vun::Lua::EqualRef(L, ToRef(ref), index);
}

void KestroLuaNewEvent(lua_State* L, const char* eventName) {
    Vun::Lua::NewEvent(L, eventName);
}

void KestroLuaDispatchEvent(lua_State* L, KestroLuaRef listener, int nresults) {
    Vun::Lua::DispatchEvent(L, ToRef(listener), nresults);
}

// Runtime:dispatchEvent(event), inside the engine's critical section.
int KestroLuaDispatchRuntimeEvent(lua_State* L, int nresults) {
    return Vun::Lua::DispatchRuntimeEvent(L, nresults);
}

int KestroLuaIsListener(lua_State* L, int index, const char* eventName) {
    return Vun::Lua::IsListener(L, index, eventName) ? 1 : 0;
}

void KestroLuaPushRuntime(lua_State* L) {
    Vun::Lua::PushRuntime(L);
}

int KestroLuaRuntimeDispatchEvent(lua_State* L, int index) {
    if (!lua_istable(L, index)) {
        Vun_LogPrintf("[ERROR] Lua::RuntimeDispatchEvent() expected the 'event' at index (%d) to be a Lua table.\n",
                      index);
        return 0;
    }
    Vun_LogPrintf("[Lua::RuntimeDispatchEvent()] WARNING: This function is deprecated. Use Lua::DispatchRuntimeEvent() instead.\n");
    index = Vun::Lua::Normalize(L, index);
    Vun::Lua::PushRuntime(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        Vun_LogPrintf("ERROR: no runtime to send event to\n");
        return 0;
    }
    lua_getfield(L, -1, "dispatchEvent");
    lua_insert(L, -2);
    lua_pushvalue(L, index);
    return Vun::Lua::DoCall(L, 2, 0);
}

namespace {

// The finaliser of a plugin's boxed pointers (upvalue 1: the plugin's own,
// upvalue 2: the metatable's name). A script can reach it and call it by
// hand, on any value and as often as it likes: the plugin's finaliser runs
// only on a box of its own metatable that still holds its pointer, and
// leaves the box empty, so later calls find nothing to free.
int FinalizeBoxOnce(lua_State* L) {
    void** box = static_cast<void**>(Vun::Lua::TestUserdata(L, 1, lua_tostring(L, lua_upvalueindex(2))));
    if (!box || !*box) {
        return 0;
    }
    lua_CFunction gc = lua_tocfunction(L, lua_upvalueindex(1));
    lua_settop(L, 1);
    if (gc) {
        gc(L);
    }
    *box = nullptr;
    return 0;
}

void PushFinalizer(lua_State* L, const char* name, lua_CFunction gc) {
    lua_pushcfunction(L, gc);
    lua_pushstring(L, name);
    lua_pushcclosure(L, &FinalizeBoxOnce, 2);
}

} // namespace

void KestroLuaNewGCMetatable(lua_State* L, const char* name, lua_CFunction gc) {
    luaL_newmetatable(L, name);
    PushFinalizer(L, name, gc);
    lua_setfield(L, -2, "__gc");
}

void KestroLuaNewMetatable(lua_State* L, const char* name, const luaL_Reg* methods) {
    Vun::Lua::NewMetatable(L, name, methods);
    // A "__gc" among the methods is a plugin's finaliser like any other.
    for (const luaL_Reg* method = methods; method && method->name; ++method) {
        if (method->func && std::strcmp(method->name, "__gc") == 0) {
            PushFinalizer(L, name, method->func);
            lua_setfield(L, -2, "__gc");
        }
    }
}

void KestroLuaInitializeGCMetatable(lua_State* L, const char* name, lua_CFunction gc) {
    KestroLuaNewGCMetatable(L, name, gc);
    lua_pop(L, 1);
}

void KestroLuaInitializeMetatable(lua_State* L, const char* name, const luaL_Reg* methods) {
    KestroLuaNewMetatable(L, name, methods);
    lua_pop(L, 1);
}

void KestroLuaPushUserdata(lua_State* L, void* ud, const char* metatableName) {
    Vun::Lua::PushUserdata(L, ud, metatableName);
}

void* KestroLuaToUserdata(lua_State* L, int index) {
    return Vun::Lua::ToUserdata(L, index);
}

void* KestroLuaCheckUserdata(lua_State* L, int index, const char* metatableName) {
    void* pointer = Vun::Lua::CheckUserdata(L, index, metatableName);
    if (!pointer) {
        if (index > 0) {
            luaL_argerror(L, index, lua_pushfstring(L, "%s has been released", metatableName));
        }
        luaL_error(L, "%s has been released", metatableName);
    }
    return pointer;
}

void KestroLuaRegisterModuleLoader(lua_State* L, const char* name, lua_CFunction loader, int nupvalues) {
    if (!name || !loader) {
        lua_pop(L, nupvalues > 0 ? nupvalues : 0);
        return;
    }
    Vun::Lua::RegisterModuleLoader(L, name, loader, nupvalues > 0 ? nupvalues : 0);
}

void KestroLuaRegisterModuleLoaders(lua_State* L, const luaL_Reg* loaders, int nupvalues) {
    static_assert(sizeof(luaL_Reg) == sizeof(Vun::Lua::ModuleLoader), "one record shape");
    if (!loaders) {
        lua_pop(L, nupvalues > 0 ? nupvalues : 0);
        return;
    }
    Vun::Lua::RegisterModuleLoaders(L, reinterpret_cast<const Vun::Lua::ModuleLoader*>(loaders),
                                    nupvalues > 0 ? nupvalues : 0);
}

int KestroLuaOpenModule(lua_State* L, lua_CFunction loader) {
    return Vun::Lua::OpenModule(L, loader);
}

void KestroLuaInsertPackageLoader(lua_State* L, lua_CFunction loader, int position) {
    Vun::Lua::InsertPackageLoader(L, loader, position);
}

lua_CFunction KestroLuaGetErrorHandler(void) {
    return Vun::Lua::GetErrorHandler(nullptr);
}

void KestroLuaSetErrorHandler(lua_CFunction handler) {
    Vun::Lua::SetErrorHandler(handler);
}

int KestroLuaDoCall(lua_State* L, int nargs, int nresults) {
    return Vun::Lua::DoCall(L, nargs, nresults);
}

int KestroLuaDoBuffer(lua_State* L, lua_CFunction loader, lua_CFunction pusher) {
    if (!loader) {
        return LUA_ERRRUN;
    }
    int status = loader(L);
    if (status != 0) {
        return status;
    }
    const int nargs = pusher ? pusher(L) : 0;
    // The protected call logs what its error handler does not report (every
    // failure but a runtime error) and leaves the stack as it was.
    return Vun::Lua::DoCall(L, nargs, 0);
}

int KestroLuaDoFile(lua_State* L, const char* file, int nargs, int clear) {
    if (!file) {
        Vun_LogPrintf("ERROR: %s\n%s\n", ErrorKind(LUA_ERRFILE), "(error object is not a string)");
        return LUA_ERRFILE;
    }
    return Vun::Lua::DoFile(L, file, nargs, clear != 0);
}

int KestroLuaPushModule(lua_State* L, const char* name) {
    return Vun::Lua::PushModule(L, name) ? 1 : 0;
}

int KestroLuaPropertyToJSON(lua_State* L, int index, const char* key, char* buffer, size_t size, size_t position) {
    if (!L || !buffer || position >= size) {
        return 0;
    }
    // Only what fits is written, and only that is counted, so a caller that
    // appends member after member never runs past the end.
    const std::string member = Vun::LuaPropertyToJSON(L, index, key, position != 0);
    size_t count = member.size();
    if (count > size - position - 1) {
        count = size - position - 1;
    }
    std::memcpy(buffer + position, member.data(), count);
    buffer[position + count] = '\0';
    return static_cast<int>(count);
}
