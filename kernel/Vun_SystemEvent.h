// Application life-cycle events: "system" for the game's listeners and
// "_internalSystem" for the engine's own Lua code.
#pragma once

#include "Vun_Event.h"

namespace Vun {

class SystemEvent : public VirtualEventBase {
public:
    enum Type {
        kOnAppExit = 0,
        kOnAppStart,
        kOnAppSuspend,
        kOnAppResume,
        kOnAppOpen,
        kNumTypes
    };

    static const char* StringForType(int type);

    explicit SystemEvent(int type) : fType(type) {}

    const char* Name() const override;
    int Push(lua_State* L) const override;

    int GetType() const { return fType; }

private:
    int fType;
};

class InternalSystemEvent : public SystemEvent {
public:
    explicit InternalSystemEvent(int type) : SystemEvent(type) {}
    const char* Name() const override;
};

} // namespace Vun
