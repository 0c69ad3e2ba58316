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

// Pushes Runtime.dispatchEvent, Runtime and the event table; returns the
// argument count, or -1 when there is no Runtime object (its bootstrap
// failed): nobody to deliver to, and indexing it here would raise outside any
// protected call.
int PushRuntimeDispatch(lua_State* L, const MEvent& event)
{
    Lua::PushRuntime(L);
    if (!lua_istable(L, -1) && !lua_isuserdata(L, -1))
    {
        return -1;
    }
    lua_getfield(L, -1, "dispatchEvent");
    lua_insert(L, -2);
    return 1 + event.Push(L);
}

} // namespace

void VirtualEventBase::Dispatch(lua_State* L, Runtime& runtime) const
{
    // A failing listener leaves its error value behind; it goes with the
    // rest, so that the stack never grows with failed dispatches.
    LuaStackRestorer restore(L);
    int nargs = PushRuntimeDispatch(L, *this);
    if (nargs > 0)
    {
        LuaContext::DoCall(L, nargs, 0);
    }
}

bool VirtualEventBase::DispatchWithResult(lua_State* L, Runtime& runtime) const
{
    LuaStackRestorer restore(L);
    int nargs = PushRuntimeDispatch(L, *this);
    return nargs > 0 && 0 == LuaContext::DoCall(L, nargs, 1) && lua_toboolean(L, -1);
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
