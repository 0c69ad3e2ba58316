// A weak handle of a lua_State. The Lua context makes it and invalidates it
// when it closes the state; listeners, notifiers and native objects keep
// copies and test them before every use.
#pragma once

#include "Vun_RefCount.h"

struct lua_State;

namespace Vun {

struct LuaStateHandle {
    RefCountHandle fHandle;
    lua_State* fState = nullptr;
    int fReserved = 0;

    bool IsValid() const { return fState && fHandle.IsValid(); }
    // The state while the handle is valid, else NULL.
    lua_State* Get() const { return IsValid() ? fState : nullptr; }
};

} // namespace Vun
