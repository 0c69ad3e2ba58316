/*
 * Delivers events to a display object's Lua listeners and builds the tables for sprite and
 * collision events. Delivery runs from Vun_DisplayObjectDispatchEvent through the WithTarget form
 * to DispatchToTarget, which calls the proxy's dispatchEvent. Collision events are offered to one
 * object, then the other, then the base class's Dispatch, stopping once handled. During that walk
 * the mutable fOther tells Push from whose side to describe the contact.
 */
#include "Vun_ObjectEvent.h"

#include "Vun_DisplayObject.h"
#include "Vun_EventFields.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"

namespace Vun {

using namespace EventFields;

void Vun_PushDisplayObjectProxy(lua_State* L, DisplayObject* object)
{
    if (object && object->GetProxy())
    {
        object->GetProxy()->Push(L);
    }
    else
    {
        lua_pushnil(L);
    }
}

namespace {

struct TargetDispatch
{
    LuaProxy* proxy;
    const MEvent* event;
    int nresults;
};

// Calls object:dispatchEvent(event) with the event's target set. It runs as
// a protected call of its own: the proxy is a table the script may have
// given a metatable whose look-ups raise.
int DispatchToTarget(lua_State* L)
{
    const auto* dispatch = static_cast<const TargetDispatch*>(lua_touserdata(L, 1));
    lua_settop(L, 0);
    dispatch->proxy->Push(L);
    if (!lua_istable(L, -1))
    {
        return 0;
    }
    lua_getfield(L, -1, "dispatchEvent");
    if (!lua_isfunction(L, -1))
    {
        return 0;
    }
    // The stack goes from proxy, function to function, proxy; then come the event and a copy of
    // the proxy, which lua_setfield consumes as target. The call thus gets the proxy as self and
    // the event as its argument.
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
    LuaProxy* proxy = object.GetProxy();
    if (!proxy)
    {
        return 0;
    }
    const int top = lua_gettop(L);
    TargetDispatch dispatch{proxy, &event, nresults};
    lua_pushcfunction(L, DispatchToTarget);
    // A pointer to a local is enough, since the call ends before this function returns.
    lua_pushlightuserdata(L, &dispatch);
    const int status = LuaContext::DoCall(L, 1, nresults);
    if (status != 0)
    {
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
    // Without a proxy the status is 0 but nothing was pushed; the height test keeps lua_toboolean
    // from reading a value that belongs to the caller.
    return lua_gettop(L) > top && lua_toboolean(L, -1);
}

const char SpriteEvent::kName[] = "sprite";

int SpriteEvent::Push(lua_State* L) const
{
    static const char* const kPhases[kNumPhases] = {"began", "next", "bounce", "loop", "ended"};
    VirtualEventBase::Push(L);
    SetString(L, "phase", NameAt(kPhases, kNumPhases, fPhase));
    Vun_PushDisplayObjectProxy(L, &fTarget);
    lua_setfield(L, -2, "target");
    return 1;
}

const char FinalizeEvent::kName[] = "finalize";

BaseCollisionEvent::BaseCollisionEvent(DisplayObject& object1, DisplayObject& object2, float x, float y,
                                       int32_t element1, int32_t element2)
    : fObject1(object1),
      fObject2(object2),
      fX(x),
      fY(y),
      fElement1(element1),
      fElement2(element2),
      fOther(nullptr),
      fContact(nullptr),
      fPushContact(nullptr)
{
}

int BaseCollisionEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    if (fOther)
    {
        Vun_PushDisplayObjectProxy(L, fOther);
        lua_setfield(L, -2, "other");
        // Elements are given from the receiver's side. With element1 3 and element2 7, the first
        // object sees selfElement 3 and otherElement 7, the second 7 and 3.
        const bool selfIsSecond = fOther == &fObject1;
        SetInteger(L, "selfElement", selfIsSecond ? fElement2 : fElement1);
        SetInteger(L, "otherElement", selfIsSecond ? fElement1 : fElement2);
    }
    SetNumber(L, "x", fX);
    SetNumber(L, "y", fY);
    if (!fOther)
    {
        Vun_PushDisplayObjectProxy(L, &fObject1);
        lua_setfield(L, -2, "object1");
        Vun_PushDisplayObjectProxy(L, &fObject2);
        lua_setfield(L, -2, "object2");
        SetInteger(L, "element1", fElement1);
        SetInteger(L, "element2", fElement2);
    }
    if (fContact && fPushContact)
    {
        // Must push exactly one value, because lua_setfield pops one and expects the event table
        // beneath it. It runs again on each Push, so a contact offered to both objects is pushed
        // twice.
        fPushContact(L, fContact);
        lua_setfield(L, -2, "contact");
    }
    return 1;
}

void BaseCollisionEvent::Dispatch(lua_State* L, Runtime& runtime) const
{
    fOther = &fObject2;
    bool handled = Vun_DisplayObjectDispatchEvent(L, fObject1, *this);
    if (!handled)
    {
        fOther = &fObject1;
        handled = Vun_DisplayObjectDispatchEvent(L, fObject2, *this);
    }
    // Cleared before the fallback so that Push writes object1, object2 and their elements instead
    // of other, and so that no side is left over for a later dispatch.
    fOther = nullptr;
    if (!handled)
    {
        VirtualEventBase::Dispatch(L, runtime);
    }
}

const char CollisionEvent::kName[] = "collision";

int CollisionEvent::Push(lua_State* L) const
{
    BaseCollisionEvent::Push(L);
    SetString(L, "phase", fPhase);
    return 1;
}

const char PreCollisionEvent::kName[] = "preCollision";

const char PostCollisionEvent::kName[] = "postCollision";

int PostCollisionEvent::Push(lua_State* L) const
{
    BaseCollisionEvent::Push(L);
    SetNumber(L, "force", fForce);
    SetNumber(L, "friction", fFriction);
    return 1;
}

} // namespace Vun
