// Delivery of events to one display object's listeners, and the events the
// objects raise themselves: "sprite" and "finalize".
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

} // namespace Vun
