/*
 * Maps application life-cycle codes to names and pushes them as the type field of an event table;
 * the internal variant changes just the event's name and inherits the rest.
 */
#include "Vun_SystemEvent.h"

#include "Vun_Lua.h"

namespace Vun {

const char* SystemEvent::StringForType(int type) {
    static const char* const kNames[kNumTypes] = {
        "applicationExit", "applicationStart", "applicationSuspend", "applicationResume",
        "applicationOpen",
    };
    return (type >= 0 && type < kNumTypes) ? kNames[type] : nullptr;
}

const char* SystemEvent::Name() const {
    return "system";
}

int SystemEvent::Push(lua_State* L) const {
    VirtualEventBase::Push(L);
    // An out-of-range type yields null, and the event then goes out without this field.
    if (const char* type = StringForType(fType)) {
        lua_pushstring(L, type);
        lua_setfield(L, -2, "type");
    }
    return 1;
}

const char* InternalSystemEvent::Name() const {
    return "_internalSystem";
}

} // namespace Vun
