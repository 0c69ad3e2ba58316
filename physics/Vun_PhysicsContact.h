// The Lua side of a kit contact during a collision event: a "physics.contact"
// userdata over a wrapper whose object is the b2Contact, cleared when the
// event has been dispatched, so a contact kept by a script answers nothing.
#pragma once

struct lua_State;
class b2Contact;

namespace Vun {

class LuaUserdataWrapper;

class PhysicsContact {
public:
    static const char kMetatableName[]; // "physics.contact"

    // Registers the metatable (__index, __newindex, __gc).
    static void Initialize(lua_State* L);
    // Pushes the contact's wrapper userdata (nil when it is gone); the event
    // classes call it through their push hook.
    static void Push(lua_State* L, void* wrapper);
};

} // namespace Vun
