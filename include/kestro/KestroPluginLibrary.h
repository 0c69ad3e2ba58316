// The shape every native plugin library takes, as a small header-only helper
// over the exported C API (see plugins/README.md for adding a library).
//
// A library is a class with static members only:
//
//     struct Holder { KestroLuaRef fListener = nullptr; void Release(lua_State* L); };
//     class Haptics : public Kestro::PluginLibrary<Haptics, Holder> {
//     public:
//         static constexpr const char* kName = "plugin.haptics";   // module name
//         static constexpr const char* kEvent = "haptics";         // its listeners' event
//         static constexpr const char* kMetatableName = "Kestro.Haptics.holder";
//         static const luaL_Reg kFunctions[];
//     };
//     extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_haptics(lua_State* L) { return Haptics::Open(L); }
//
// Open registers the holder's GC metatable, creates the holder (the class may
// give `static void Setup(lua_State*, Holder&)` for set-up before the
// functions exist), boxes it in a userdata and registers kFunctions as the
// global module table kName, each function with the holder userdata as
// upvalue 1. Every library function starts with ToLibrary(L). The holder's
// `Release(lua_State*)` (when it has one) runs from Finalizer, when the
// library's functions are collected (in practice when the state closes), and
// must let go of listener references and observers there.
//
// Everything here runs on the main thread. Work that finishes on another
// thread or later (a queued completion) keeps a Kestro::LifeToken::Weak and
// checks it before it touches the holder or Lua: the holder may be gone.
#ifndef KestroPluginLibrary_H
#define KestroPluginLibrary_H

#include "KestroLibrary.h"
#include "KestroLua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <memory>

namespace Kestro {

// A listener held in a registry reference. Replacing it deletes the old
// reference first; Release deletes it. The owner calls Release (with the
// state that made it) before the reference would be lost.
class ListenerRef {
public:
    ListenerRef() = default;
    ListenerRef(const ListenerRef&) = delete;
    ListenerRef& operator=(const ListenerRef&) = delete;

    // References the value at index (a listener for the event; check with
    // KestroLuaIsListener first).
    void Set(lua_State* L, int index) {
        Release(L);
        fRef = KestroLuaNewRef(L, index);
    }
    void Release(lua_State* L) {
        if (fRef) {
            KestroLuaDeleteRef(L, fRef);
            fRef = nullptr;
        }
    }
    bool IsSet() const { return fRef != nullptr; }
    KestroLuaRef Get() const { return fRef; }

private:
    KestroLuaRef fRef = nullptr;
};

// Says whether an object still lives: the object owns the token, later work
// keeps a Weak copy and checks Alive() first.
class LifeToken {
public:
    using Weak = std::weak_ptr<void>;
    Weak GetWeak() const { return fAlive; }
    static bool Alive(const Weak& weak) { return !weak.expired(); }

private:
    std::shared_ptr<void> fAlive{std::make_shared<int>(0)};
};

namespace PluginEvents {

inline int DispatchTrampoline(lua_State* L) {
    // 1: the event, 2: the listener reference.
    KestroLuaRef listener = lua_touserdata(L, 2);
    lua_settop(L, 1);
    KestroLuaDispatchEvent(L, listener, 0);
    return 0;
}

// Sends the event on top of the stack (popped) to the listener. Errors the
// listener raises are reported by the engine's error handler; a listener that
// cannot be called is logged. Safe to call from outside any Lua call (a
// timer, a queued completion).
inline void Send(lua_State* L, KestroLuaRef listener) {
    if (!listener) {
        lua_pop(L, 1);
        return;
    }
    lua_pushcfunction(L, &DispatchTrampoline);
    lua_insert(L, -2);
    lua_pushlightuserdata(L, listener);
    if (0 != lua_pcall(L, 2, 0, 0)) {
        const char* message = lua_tostring(L, -1);
        KestroLog("ERROR: %s\n", message ? message : "(error without a message)");
        lua_pop(L, 1);
    }
}

// Runtime:dispatchEvent(event) for the event on top (popped), under the
// engine's error handler.
inline void SendToRuntime(lua_State* L) {
    KestroLuaDispatchRuntimeEvent(L, 0);
}

// Sets the standard error fields of the event on top.
inline void SetError(lua_State* L, bool isError, const char* error = nullptr, int errorCode = 0) {
    lua_pushboolean(L, isError ? 1 : 0);
    lua_setfield(L, -2, KestroEventIsErrorKey());
    if (error) {
        lua_pushstring(L, error);
        lua_setfield(L, -2, "error");
        lua_pushinteger(L, errorCode);
        lua_setfield(L, -2, KestroEventErrorCodeKey());
    }
}

} // namespace PluginEvents

template <typename Library, typename Holder>
class PluginLibrary {
public:
    static int Open(lua_State* L) {
        KestroLuaInitializeGCMetatable(L, Library::kMetatableName, &Finalizer);
        Holder* holder = new Holder();
        if constexpr (requires { Library::Setup(L, *holder); }) {
            Library::Setup(L, *holder);
        }
        KestroLuaPushUserdata(L, holder, Library::kMetatableName);
        luaI_openlib(L, Library::kName, Library::kFunctions, 1);
        return 1;
    }

    // Raises "<metatable> has been released" after the holder's finaliser ran.
    static Holder* ToLibrary(lua_State* L) {
        return static_cast<Holder*>(KestroLuaCheckUserdata(L, lua_upvalueindex(1), Library::kMetatableName));
    }

    static int Finalizer(lua_State* L) {
        Holder* holder = static_cast<Holder*>(KestroLuaToUserdata(L, 1));
        if (holder) {
            if constexpr (requires { holder->Release(L); }) {
                holder->Release(L);
            }
            delete holder;
        }
        return 0;
    }
};

} // namespace Kestro

#endif
