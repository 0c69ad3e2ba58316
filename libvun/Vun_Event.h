// Events: small native values that know their name, push themselves as a Lua
// table and know where they are delivered.
#pragma once

struct lua_State;

namespace Vun {

class Runtime;

class MEvent {
public:
    virtual const char* Name() const = 0;
    // Pushes the event as one table; returns the number of values pushed (1).
    virtual int Push(lua_State* L) const = 0;
    virtual void Dispatch(lua_State* L, Runtime& runtime) const = 0;
    virtual ~MEvent() = default;
};

// Default push (a table holding the name) and default delivery (to the
// listeners of the global Runtime object, through Runtime:dispatchEvent).
class VirtualEventBase : public MEvent {
public:
    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;
};

} // namespace Vun
