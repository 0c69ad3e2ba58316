#pragma once

struct lua_State;

namespace Vun {

class Runtime;

// The host's hooks around the runtime's life: start-up, configuration, the
// main chunk, suspension, resumption and destruction. The runtime keeps one
// (not owned) and calls it at fixed points; every default does nothing and
// ShouldStart agrees. Hosts derive and override what they need.
class MRuntimeDelegate
{
public:
    // After the core and engine Lua libraries are open, before the "init" chunk.
    virtual void DidInitLuaLibraries(Runtime& runtime) {}
    // At the end of loading; false refuses the start.
    virtual bool ShouldStart(Runtime& runtime) { return true; }
    // Around the main chunk (the first tick of the run loop).
    virtual void WillLoadMain(Runtime& runtime) {}
    virtual void DidLoadMain(Runtime& runtime) {}
    // With application.content on the stack, before the runtime reads it.
    virtual void WillLoadConfig(Runtime& runtime, lua_State* L) {}
    // After the configuration chunk ran, before `application` is read.
    virtual void DidLoadConfig(Runtime& runtime, lua_State* L) {}
    // After the display was initialised, with the content table on the stack.
    virtual void DidInitializeDisplay(Runtime& runtime, lua_State* L) {}
    virtual void WillSuspend(Runtime& runtime) {}
    virtual void DidSuspend(Runtime& runtime) {}
    virtual void WillResume(Runtime& runtime) {}
    virtual void DidResume(Runtime& runtime) {}
    // First step of the runtime's destructor.
    virtual void WillDestroy(Runtime& runtime) {}

    virtual ~MRuntimeDelegate() = default;
};

} // namespace Vun
