// The exported library and provider functions of the plugin API, the
// standard event keys, the engine log and version for plugins. Library
// tables are instances of the bootstrap class "KestroLibrary"; providers of
// the class "KestroProvider".

#include "KestroLibrary.h"

#include "Vun_Log.h"
#include "Vun_Lua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

namespace {

const char kLibraryClass[] = "KestroLibrary";
const char kProviderClass[] = "KestroProvider";

// Builds the name under which a library's provider class is required: "ads" gives
// "KestroProvider.ads". The library name must not be null, which both callers check first.
std::string ProviderModuleName(const char* libraryName) {
    return std::string(kProviderClass) + "." + libraryName;
}

// Registers functions into the table on top; with user data every function
// gets it as its light-userdata upvalue 1.
void RegisterFunctions(lua_State* L, const luaL_Reg* functions, void* userData) {
    if (!functions) {
        return;
    }
    int nup = 0;
    if (userData) {
        lua_pushlightuserdata(L, userData);
        nup = 1;
    }
    // With a null library name luaI_openlib writes into the table lying just below the upvalues.
    // It copies the upvalue into each closure and pops the original, so the table is on top again
    // afterwards.
    luaI_openlib(L, nullptr, functions, nup);
}

// True when the value at index is an instance of the library class: asks
// its instanceOf with the class (a protected call, so a broken value is only
// "no").
bool IsLibraryInstance(lua_State* L, int index) {
    // The index is made absolute first, because the pushes below would shift what a relative one
    // such as -1 refers to.
    index = Vun::Lua::Normalize(L, index);
    if (!lua_istable(L, index)) {
        return false;
    }
    const int top = lua_gettop(L);
    bool result = false;
    if (Vun::Lua::PushModule(L, kLibraryClass)) {
        lua_getfield(L, index, "instanceOf");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, index);
            // The stack is now class, instanceOf, object, so -3 is the class and the call becomes
            // instanceOf(object, class).
            lua_pushvalue(L, -3);
            if (Vun::Lua::DoCall(L, 2, 1) == 0) {
                result = lua_toboolean(L, -1) != 0;
            }
        }
    }
    // Drops the class and whatever the lookup or call left, on every path, so callers can test a
    // value without any change to their stack.
    lua_settop(L, top);
    return result;
}

// The preload opener of a provider module: the module's provider class.
int OpenProviderModule(lua_State* L) {
    // Lua's require passes the module name as the first argument, so this single opener serves
    // every provider module and names each class after its module.
    const char* moduleName = luaL_checkstring(L, 1);
    if (!Vun::Lua::PushModule(L, kProviderClass)) {
        return 0;
    }
    lua_getfield(L, -1, "newClass");
    // Moves newClass below the class, which then serves as self: the call is
    // newClass(KestroProvider, moduleName).
    lua_insert(L, -2);
    lua_pushstring(L, moduleName);
    if (Vun::Lua::DoCall(L, 2, 1) != 0) {
        Vun_LogPrintf("ERROR: Could not define a new provider class (%s).\n", moduleName);
        return 0;
    }
    return 1;
}

// Calls the function or method of a library; the results stay on the stack.
int CallLibrary(lua_State* L, const char* libraryName, const char* name, bool isMethod, const char* format,
                va_list arguments) {
    if (!L || !libraryName || !name || !format) {
        return 0;
    }
    const int top = lua_gettop(L);
    if (!Vun::Lua::PushModule(L, libraryName)) {
        return 0;
    }
    if (!isMethod) {
        lua_getfield(L, -1, name);
        // Only the function stays on the stack: a plain function call does not receive the library
        // as an argument.
        lua_remove(L, -2);
        if (!lua_isfunction(L, -1)) {
            Vun_LogPrintf("Could not call library function (%s): No function with that name exists in library (%s).\n",
                          name, libraryName);
            lua_settop(L, top);
            return 0;
        }
    } else if (!lua_istable(L, -1)) {
        Vun_LogPrintf("Could not call object method (%s): Table expected at top of stack.\n", name);
        lua_settop(L, top);
        return 0;
    } else {
        // The lookup only serves to report a missing method and is popped again. The table has to
        // stay on top, because CallObjectMethod gets the method by name and needs the object.
        lua_getfield(L, -1, name);
        const bool found = lua_isfunction(L, -1);
        lua_pop(L, 1);
        if (!found) {
            Vun_LogPrintf("Could not call object method (%s): No method with that name exists in table at top of stack.\n",
                          name);
            lua_settop(L, top);
            return 0;
        }
    }
    const int nresults = Vun::Lua::CallObjectMethod(L, format, arguments, isMethod ? name : nullptr);
    // A failed call leaves nothing; nils stand in for its results so the
    // caller's count of values to pop holds either way.
    lua_settop(L, top + nresults);
    return nresults;
}

} // namespace

// Turns a new table into a library instance: functions first, then the four describing fields,
// then the class's new. A missing name or publisherId is logged but does not stop the creation.
// Since the fields are written after the functions, a function called "version" would be replaced
// by the number.
int KestroLibraryNew(lua_State* L, const char* name, const char* publisherId, int version, int revision,
                     const luaL_Reg* functions, void* userData) {
    lua_createtable(L, 0, 4);
    // An absolute index, so the fields and the final settop reach the table whatever lies above
    // it.
    const int library = lua_gettop(L);
    RegisterFunctions(L, functions, userData);

    if (name) {
        lua_pushstring(L, name);
        lua_setfield(L, library, "name");
    } else {
        Vun_LogPrintf("ERROR: %s must have a 'name' parameter.\n", "KestroLibraryNew");
    }
    if (publisherId) {
        lua_pushstring(L, publisherId);
        lua_setfield(L, library, "publisherId");
    } else {
        Vun_LogPrintf("ERROR: %s must have a 'publisherId' parameter.\n", "KestroLibraryNew");
    }
    lua_pushinteger(L, version);
    lua_setfield(L, library, "version");
    lua_pushinteger(L, revision);
    lua_setfield(L, library, "revision");

    if (!Vun::Lua::PushModule(L, kLibraryClass)) {
        return 1;
    }
    lua_getfield(L, -1, "new");
    lua_insert(L, -2);
    // A copy is passed, since the call consumes its arguments and the original has to remain at
    // its index. The call is new(KestroLibrary, table).
    lua_pushvalue(L, library);
    Vun::Lua::DoCall(L, 2, 1);
    // The table itself became the instance; whatever the call left goes,
    // also after a failure, and the table stays on top.
    lua_settop(L, library);
    return 1;
}

// Lets a factory supply the library and then adds native functions to it. Returns 1 with the
// library on the stack, or 0 with the stack cut back to its starting height.
int KestroLibraryNewWithFactory(lua_State* L, lua_CFunction factory, const luaL_Reg* functions, void* userData) {
    if (!factory) {
        return 0;
    }
    const int top = lua_gettop(L);
    // A direct C call, not one through Lua: the factory shares this stack frame, sees the caller's
    // arguments and can leave values behind. Hence both its return value and the real stack height
    // are checked.
    const int pushed = factory(L);
    if (pushed <= 0 || lua_gettop(L) <= top) {
        lua_settop(L, top);
        return 0;
    }
    // Tested before registering, so a value that is not a library never receives the functions.
    if (!IsLibraryInstance(L, -1)) {
        lua_settop(L, top);
        return 0;
    }
    RegisterFunctions(L, functions, userData);
    // Only the topmost value is kept. With top 2 and three values pushed, the library at 5 moves
    // to slot 3 and the rest is cut off.
    if (lua_gettop(L) > top + 1) {
        lua_replace(L, top + 1);
        lua_settop(L, top + 1);
    }
    return 1;
}

// Expects the extension function on top of the stack and the library at index, and calls
// setExtension(library, function). The top value is popped even when it is not a function or index
// holds no library.
void KestroLibrarySetExtension(lua_State* L, int index) {
    index = Vun::Lua::Normalize(L, index);
    // The index must not be the top slot itself, which holds the function rather than the library.
    if (lua_isfunction(L, -1) && index != lua_gettop(L) && IsLibraryInstance(L, index)) {
        lua_getfield(L, index, "setExtension");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, index);
            // Above the function lie setExtension and the library, so -3 is the function.
            lua_pushvalue(L, -3);
            Vun::Lua::DoCall(L, 2, 0);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
}

// Only registers the opener; the provider class itself is created when the module is first
// required.
void KestroLibraryProviderDefine(lua_State* L, const char* libraryName) {
    if (!L || !libraryName) {
        return;
    }
    const std::string moduleName = ProviderModuleName(libraryName);
    Vun::Lua::RegisterModuleLoader(L, moduleName.c_str(), &OpenProviderModule);
}

// Creates a provider by calling new on the library's provider class with a table of name and
// publisherId. Returns 1 with the new provider on the stack, or 0 with the stack restored.
int KestroLibraryProviderNew(lua_State* L, const char* libraryName, const char* providerName,
                             const char* publisherId) {
    if (!L || !libraryName) {
        return 0;
    }
    const int top = lua_gettop(L);
    const char* shownName = providerName ? providerName : "(null)";
    const char* shownPublisher = publisherId ? publisherId : "(null)";
    // The table test matters because a module can load without yielding a class: require records
    // true for an opener that returned nothing, as OpenProviderModule does on failure.
    if (!Vun::Lua::PushModule(L, ProviderModuleName(libraryName).c_str()) || !lua_istable(L, -1)) {
        Vun_LogPrintf("ERROR: Could not create a new provider {name=%s, publisherId=%s} for library (%s). The base provider module does not exist.\n",
                      shownName, shownPublisher, libraryName);
        lua_settop(L, top);
        return 0;
    }
    lua_getfield(L, -1, "new");
    lua_insert(L, -2);
    lua_createtable(L, 0, 2);
    if (providerName) {
        lua_pushstring(L, providerName);
        lua_setfield(L, -2, "name");
    }
    if (publisherId) {
        lua_pushstring(L, publisherId);
        lua_setfield(L, -2, "publisherId");
    }
    if (Vun::Lua::DoCall(L, 2, 1) != 0) {
        Vun_LogPrintf("ERROR: Could not create a new provider {name=%s, publisherId=%s} for library (%s). There was an error with the base provider.\n",
                      shownName, shownPublisher, libraryName);
        lua_settop(L, top);
        return 0;
    }
    return 1;
}

// Pushes exactly one value whenever L is not null, with nil for a missing argument, module or
// property, so the caller can pop one value without checking.
void KestroLibraryPushProperty(lua_State* L, const char* libraryName, const char* propertyName) {
    if (!L) {
        return;
    }
    if (!libraryName || !propertyName || !Vun::Lua::PushModule(L, libraryName)) {
        lua_pushnil(L);
        return;
    }
    if (lua_istable(L, -1) || lua_isuserdata(L, -1)) {
        lua_getfield(L, -1, propertyName);
    } else {
        lua_pushnil(L);
    }
    // Removes the module from under the result, leaving only the property.
    lua_remove(L, -2);
}

// The V variants leave va_end to their caller, who should not read further arguments from the list
// afterwards.
int KestroLibraryCallFunctionV(lua_State* L, const char* libraryName, const char* functionName, const char* format,
                               va_list arguments) {
    return CallLibrary(L, libraryName, functionName, false, format, arguments);
}

int KestroLibraryCallFunction(lua_State* L, const char* libraryName, const char* functionName, const char* format,
                              ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = CallLibrary(L, libraryName, functionName, false, format, arguments);
    va_end(arguments);
    return result;
}

int KestroLibraryCallMethodV(lua_State* L, const char* libraryName, const char* methodName, const char* format,
                             va_list arguments) {
    return CallLibrary(L, libraryName, methodName, true, format, arguments);
}

int KestroLibraryCallMethod(lua_State* L, const char* libraryName, const char* methodName, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = CallLibrary(L, libraryName, methodName, true, format, arguments);
    va_end(arguments);
    return result;
}

// These functions return string literals, which live as long as the program and must not be freed.
// Some match keys the engine writes itself: ErrorEvent also uses "errorCode".
const char* KestroEventNameKey(void) { return "name"; }
const char* KestroEventProviderKey(void) { return "provider"; }
const char* KestroEventPhaseKey(void) { return "phase"; }
const char* KestroEventTypeKey(void) { return "type"; }
const char* KestroEventResponseKey(void) { return "response"; }
const char* KestroEventIsErrorKey(void) { return "isError"; }
const char* KestroEventErrorCodeKey(void) { return "errorCode"; }
const char* KestroEventDataKey(void) { return "data"; }
const char* KestroEventAdsRequestName(void) { return "adsRequest"; }
const char* KestroEventGameNetworkName(void) { return "gameNetwork"; }
const char* KestroEventPopupName(void) { return "popup"; }
const char* KestroLibraryClassName(void) { return kLibraryClass; }

int KestroLogV(const char* format, va_list arguments) {
    // A null format is logged as empty text; KestroLog gets the same treatment by passing through
    // here.
    return Vun_LogPrintfV(format ? format : "", arguments);
}

int KestroLog(const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    const int result = KestroLogV(format, arguments);
    va_end(arguments);
    return result;
}

const char* KestroVersionBuildString(void) {
    return "2024.3706";
}

// ----------------------------------------------------------------------------
// A retired service library, kept compiled in for games that still name it;
// nothing registers it.

namespace {

int OpenFeintUnavailable(lua_State* L) {
    KestroLuaError(L, "OpenFeint is no longer available");
    return 0;
}

} // namespace

// Every entry shares one function, so a script finds the usual names and gets the message only
// when it calls one.
extern "C" int Vun_OpenRetiredOpenFeint(lua_State* L) {
    static const luaL_Reg kFunctions[] = {
        {"init", OpenFeintUnavailable},
        {"launchDashboard", OpenFeintUnavailable},
        {"unlockAchievement", OpenFeintUnavailable},
        {"launchDashboardWithListLeaderboardsPage", OpenFeintUnavailable},
        {"launchDashboardWithChallengesPage", OpenFeintUnavailable},
        {"launchDashboardWithAchievementsPage", OpenFeintUnavailable},
        {"launchDashboardWithFindFriendsPage", OpenFeintUnavailable},
        {"launchDashboardWithWhosPlayingPage", OpenFeintUnavailable},
        {"launchDashboardWithHighscorePage", OpenFeintUnavailable},
        {"setHighScore", OpenFeintUnavailable},
        {"uploadBlob", OpenFeintUnavailable},
        {"downloadBlob", OpenFeintUnavailable},
        {nullptr, nullptr},
    };
    // With a name, luaL_register creates or reuses the global table "openfeint", fills it up to
    // the null entry and leaves it on the stack as the one result.
    luaL_register(L, "openfeint", kFunctions);
    return 1;
}
