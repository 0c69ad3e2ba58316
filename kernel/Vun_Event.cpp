#include "Vun_Event.h"

#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

namespace Vun {

int VirtualEventBase::Push(lua_State* L) const
{
    Lua::NewEvent(L, Name());
    return 1;
}

namespace {

struct RuntimeDispatch
{
    const MEvent* event;
    int nresults;
};

// Calls Runtime:dispatchEvent(event). It runs as a protected call of its
// own: Runtime is the script's table, and reading its dispatchEvent may run a
// metamethod that raises. Without a Runtime object (its bootstrap failed)
// there is nobody to deliver to.
int DispatchToRuntime(lua_State* L)
{
    const auto* dispatch = static_cast<const RuntimeDispatch*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    Lua::PushRuntime(L);
    if (!lua_istable(L, -1) && !lua_isuserdata(L, -1))
    {
        return 0;
    }
    lua_getfield(L, -1, "dispatchEvent");
    lua_insert(L, -2);
    const int nargs = 1 + dispatch->event->Push(L);
    lua_call(L, nargs, dispatch->nresults);
    return dispatch->nresults;
}

int CallRuntimeDispatch(lua_State* L, const MEvent& event, int nresults)
{
    RuntimeDispatch dispatch{&event, nresults};
    lua_pushcfunction(L, DispatchToRuntime);
    lua_pushlightuserdata(L, &dispatch);
    return LuaContext::DoCall(L, 1, nresults);
}

} // namespace

void VirtualEventBase::Dispatch(lua_State* L, Runtime& runtime) const
{
    // A failing listener leaves its error value behind; it goes with the
    // rest, so that the stack never grows with failed dispatches.
    LuaStackRestorer restore(L);
    CallRuntimeDispatch(L, *this, 0);
}

bool VirtualEventBase::DispatchWithResult(lua_State* L, Runtime& runtime) const
{
    LuaStackRestorer restore(L);
    return 0 == CallRuntimeDispatch(L, *this, 1) && lua_toboolean(L, -1);
}

int ErrorEvent::Push(lua_State* L) const
{
    if (VirtualEventBase::Push(L) > 0 && errorMessage)
    {
        lua_pushstring(L, errorMessage);
        lua_setfield(L, -2, "errorMessage");
        lua_pushinteger(L, errorCode);
        lua_setfield(L, -2, "errorCode");
    }
    return 1;
}

const char FrameEvent::kName[] = "enterFrame";

const FrameEvent& FrameEvent::Constant()
{
    static const FrameEvent sEvent;
    return sEvent;
}

const char* FrameEvent::Name() const
{
    return kName;
}

int FrameEvent::Push(lua_State* L) const
{
    if (VirtualEventBase::Push(L) > 0)
    {
        const Runtime* runtime = LuaContext::GetRuntime(L);
        if (runtime)
        {
            lua_pushnumber(L, runtime->GetFrame());
            lua_setfield(L, -2, "frame");
            lua_pushnumber(L, runtime->GetElapsedMS());
            lua_setfield(L, -2, "time");
        }
    }
    return 1;
}

const char LateUpdateEvent::kName[] = "lateUpdate";

const LateUpdateEvent& LateUpdateEvent::Constant()
{
    static const LateUpdateEvent sEvent;
    return sEvent;
}

const char* LateUpdateEvent::Name() const
{
    return kName;
}

} // namespace Vun
