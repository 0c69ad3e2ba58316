// Delivery of events to one display object's listeners, and the events that
// display objects and physics contacts raise: "sprite", "finalize",
// "collision", "preCollision" and "postCollision".
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

class DisplayObject;

// Calls the object's dispatchEvent with the event table, whose "target" is
// the object's proxy; nresults results stay on the stack when the call
// succeeded. Status of the call; 0 with nothing pushed when the object has no
// proxy or its proxy cannot dispatch.
int Vun_DisplayObjectDispatchEventWithTarget(lua_State* L, DisplayObject& object, const MEvent& event, int nresults);
// True when a listener returned a true value, and when the call failed (the
// error is reported; the event goes no further). An object without a proxy
// handles nothing. The stack is left as it was.
bool Vun_DisplayObjectDispatchEvent(lua_State* L, DisplayObject& object, const MEvent& event);
// Pushes the object's proxy table (nil when it has none).
void Vun_PushDisplayObjectProxy(lua_State* L, DisplayObject* object);

class SpriteEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Phase : uint8_t { kBegan = 0, kNext, kBounce, kLoop, kEnded, kNumPhases };

    SpriteEvent(DisplayObject& target, int phase) : fTarget(target), fPhase(static_cast<uint8_t>(phase)) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    DisplayObject& fTarget;
    uint8_t fPhase;
};

class FinalizeEvent : public VirtualEventBase {
public:
    static const char kName[];
    const char* Name() const override { return kName; }
};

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
