// Events: small native values that know their name, push themselves as one Lua
// table and know where they are delivered. The raiser constructs an event
// (usually on the stack), dispatches it once and destroys it; an event borrows
// every string and object it points to. Only the two per-frame events are
// process-wide instances.
#pragma once

#include <cstdint>

struct lua_State;

namespace Vun {

class Runtime;

class MEvent {
public:
    // The event name, a constant string.
    virtual const char* Name() const = 0;
    // Pushes the event as one table; returns the number of values pushed (1).
    virtual int Push(lua_State* L) const = 0;
    // Delivers the event.
    virtual void Dispatch(lua_State* L, Runtime& runtime) const = 0;
    virtual ~MEvent() = default;
};

// Default push (a table holding the name) and default delivery (to the
// listeners of the global Runtime object, through Runtime:dispatchEvent).
class VirtualEventBase : public MEvent {
public:
    int Push(lua_State* L) const override;
    void Dispatch(lua_State* L, Runtime& runtime) const override;

protected:
    // The default delivery keeping the one result of Runtime:dispatchEvent:
    // true when a listener returned a true value. A delivery that fails counts
    // as not handled. The stack is left as it was.
    bool DispatchWithResult(lua_State* L, Runtime& runtime) const;
};

// Base of the events that report an error: "errorMessage" and "errorCode" are
// pushed only when there is a message.
class ErrorEvent : public VirtualEventBase {
public:
    ErrorEvent() : errorMessage(nullptr), errorCode(0) {}
    ErrorEvent(const char* message, int32_t code) : errorMessage(message), errorCode(code) {}

    int Push(lua_State* L) const override;

    const char* errorMessage;  // borrowed; null when there is no error
    int32_t errorCode;         // meaningful only with a message
};

// "enterFrame": once per displayed frame, with the runtime's frame counter and
// elapsed time.
class FrameEvent : public VirtualEventBase {
public:
    static const char kName[];
    static const FrameEvent& Constant();

    const char* Name() const override;
    int Push(lua_State* L) const override;
};

// "lateUpdate": after every "enterFrame" listener of the same frame, with the
// same frame and time.
class LateUpdateEvent : public FrameEvent {
public:
    static const char kName[];
    static const LateUpdateEvent& Constant();

    const char* Name() const override;
};

} // namespace Vun
