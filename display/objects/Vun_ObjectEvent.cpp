/*
 * Carries events from C++ to the Lua listeners of one display object. The boolean form calls the
 * status form, which runs a small C function through LuaContext::DoCall; that function builds the
 * event table, sets its target and calls the proxy's dispatchEvent. The dispatch parameters travel
 * as a pointer to a struct on the caller's C stack.
 */
#include "Vun_ObjectEvent.h"

#include "Vun_DisplayObject.h"
#include "Vun_EventFields.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"

namespace Vun {

using namespace EventFields;

void Vun_PushDisplayObjectProxy(lua_State* L, DisplayObject* object)
{
    if (object)
    {
        object->PushProxy(L);
    }
    else
    {
        lua_pushnil(L);
    }
}

namespace {

struct TargetDispatch
{
    const DisplayObject* object;
    const MEvent* event;
    int nresults;
};

// Calls object:dispatchEvent(event) with the event's target set. It runs as
// a protected call of its own: the proxy is a table the script may have
// given a metatable whose look-ups raise.
int DispatchToTarget(lua_State* L)
{
    // The struct outlives this call because the function that filled it is still waiting in
    // DoCall.
    const auto* dispatch = static_cast<const TargetDispatch*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    dispatch->object->PushProxy(L);
    if (!lua_istable(L, -1))
    {
        return 0;
    }
    lua_getfield(L, -1, "dispatchEvent");
    if (!lua_isfunction(L, -1))
    {
        return 0;
    }
    // Puts the function below the proxy, so the proxy becomes the self argument. After Push the
    // stack reads function, proxy, event; index -2 is then the proxy, copied to become
    // event.target.
    lua_insert(L, -2);
    dispatch->event->Push(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "target");
    lua_call(L, 2, dispatch->nresults);
    return dispatch->nresults;
}

} // namespace

int Vun_DisplayObjectDispatchEventWithTarget(lua_State* L, DisplayObject& object, const MEvent& event, int nresults)
{
    if (!object.GetProxy())
    {
        return 0;
    }
    const int top = lua_gettop(L);
    TargetDispatch dispatch{&object, &event, nresults};
    lua_pushcfunction(L, DispatchToTarget);
    lua_pushlightuserdata(L, &dispatch);
    const int status = LuaContext::DoCall(L, 1, nresults);
    if (status != 0)
    {
        // Drops whatever the failed call left, so the caller finds its stack at the old height.
        lua_settop(L, top);
    }
    return status;
}

bool Vun_DisplayObjectDispatchEvent(lua_State* L, DisplayObject& object, const MEvent& event)
{
    LuaStackRestorer restore(L);
    const int top = lua_gettop(L);
    const int status = Vun_DisplayObjectDispatchEventWithTarget(L, object, event, 1);
    if (status != 0)
    {
        return true;
    }
    // Without a proxy nothing was pushed, and index -1 would read a value of the caller's; the
    // height check rules that out.
    return lua_gettop(L) > top && lua_toboolean(L, -1);
}

const char SpriteEvent::kName[] = "sprite";

int SpriteEvent::Push(lua_State* L) const
{
    // Indexed by Phase, so the order must follow the enum: kBounce is 2 and gives "bounce".
    static const char* const kPhases[kNumPhases] = {"began", "next", "bounce", "loop", "ended"};
    VirtualEventBase::Push(L);
    SetString(L, "phase", NameAt(kPhases, kNumPhases, fPhase));
    Vun_PushDisplayObjectProxy(L, &fTarget);
    lua_setfield(L, -2, "target");
    return 1;
}

const char FinalizeEvent::kName[] = "finalize";

} // namespace Vun
