#include "Vun_Event.h"

#include "Vun_Lua.h"
#include "Vun_LuaContext.h"

namespace Vun {

int VirtualEventBase::Push(lua_State* L) const {
    Lua::NewEvent(L, Name());
    return 1;
}

void VirtualEventBase::Dispatch(lua_State* L, Runtime&) const {
    // Nothing stays behind, also when a listener fails: the error value of
    // a failed call goes with the rest.
    LuaStackRestorer restore(L);
    Lua::PushRuntime(L);
    if (!lua_istable(L, -1) && !lua_isuserdata(L, -1)) {
        // No Runtime object (its bootstrap failed): nobody to deliver to.
        // Indexing it here would raise outside any protected call.
        return;
    }
    lua_getfield(L, -1, "dispatchEvent");
    lua_insert(L, -2);
    const int nargs = 1 + Push(L);
    LuaContext::DoCall(L, nargs, 0);
}

} // namespace Vun
