// The events physics contacts raise between two display objects:
// "collision", "preCollision" and "postCollision".
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

class DisplayObject;

// The contact of two bodies' display objects, offered to the first object,
// then to the second, then to Runtime.
class BaseCollisionEvent : public VirtualEventBase {
public:
    BaseCollisionEvent(DisplayObject& object1, DisplayObject& object2, float x, float y, int32_t element1,
                       int32_t element2);

    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;

    // The Lua value of the raiser's contact wrapper, pushed by push (null:
    // none). Set by the raiser after construction.
    typedef void (*PushContactFunction)(lua_State* L, void* contact);
    void SetContact(void* contact, PushContactFunction push)
    {
        fContact = contact;
        fPushContact = push;
    }

    DisplayObject& GetObject1() const { return fObject1; }
    DisplayObject& GetObject2() const { return fObject2; }

private:
    DisplayObject& fObject1;
    DisplayObject& fObject2;
    float fX;
    float fY;
    int32_t fElement1;
    int32_t fElement2;
    mutable DisplayObject* fOther;
    void* fContact;
    PushContactFunction fPushContact;
};

class CollisionEvent : public BaseCollisionEvent {
public:
    static const char kName[];
    CollisionEvent(DisplayObject& object1, DisplayObject& object2, float x, float y, int32_t element1,
                   int32_t element2, const char* phase)
        : BaseCollisionEvent(object1, object2, x, y, element1, element2), fPhase(phase)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const char* fPhase;
};

class PreCollisionEvent : public BaseCollisionEvent {
public:
    static const char kName[];
    using BaseCollisionEvent::BaseCollisionEvent;
    const char* Name() const override { return kName; }
};

class PostCollisionEvent : public BaseCollisionEvent {
public:
    static const char kName[];
    PostCollisionEvent(DisplayObject& object1, DisplayObject& object2, float x, float y, int32_t element1,
                       int32_t element2, float force, float friction)
        : BaseCollisionEvent(object1, object2, x, y, element1, element2), fForce(force), fFriction(friction)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    float fForce;
    float fFriction;
};

} // namespace Vun
