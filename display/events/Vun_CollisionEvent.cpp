/*
 * Offers a physics contact to its two display objects in turn and, when neither handles it, to
 * Runtime, building the Lua event table to suit the receiver. Dispatch and Push communicate
 * through fOther: set, it names the object the receiver touched; null, the table describes both
 * objects. The derived events that add fields call the base Push first and extend the table it
 * leaves on top of the stack.
 */
#include "Vun_CollisionEvent.h"

#include "Vun_EventFields.h"
#include "Vun_ObjectEvent.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

using namespace EventFields;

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
        // When object1 is the other, the receiver is object2: with elements 3 and 7, object2 sees
        // selfElement 7 and otherElement 3.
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
    // Cleared before Runtime gets the event, so that its table carries object1 and object2 instead
    // of other.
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
