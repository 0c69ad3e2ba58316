// A native object's link to the one Lua userdata that stands for it. The
// userdata boxes the wrapper, not the object, so Lua code reaches the object
// only through the wrapper and finds none once the owner clears it. The
// registry's weak-valued table "userdataWrapper" maps the wrapper's address
// to its userdata while Lua still holds it.
#pragma once

#include "Vun_LuaStateHandle.h"

struct lua_State;

namespace Vun {

class LuaUserdataWrapper {
public:
    static const char kRegistryKey[]; // "userdataWrapper"

    // The wrapper that stands for "none".
    static LuaUserdataWrapper& GetEmpty();
    // The wrapper boxed by the userdata at index; another value raises the
    // argument error.
    static LuaUserdataWrapper* ToWrapper(lua_State* L, int index, const char* metatableName);

    LuaUserdataWrapper(const LuaStateHandle& state, void* object, const char* metatableName);
    ~LuaUserdataWrapper();

    LuaUserdataWrapper(const LuaUserdataWrapper&) = delete;
    LuaUserdataWrapper& operator=(const LuaUserdataWrapper&) = delete;

    // Pushes the userdata (nil once Lua dropped it) and returns true; false,
    // pushing nothing, once the state is gone.
    bool Push() const;

    void* GetObject() const { return fObject; }
    void SetObject(void* object) { fObject = object; }

private:
    LuaUserdataWrapper();

    LuaStateHandle fState;
    void* fObject;
};

} // namespace Vun
