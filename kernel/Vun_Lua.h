// Static helpers through which the engine talks to Lua: registry bookkeeping,
// references, event tables and their dispatch, protected calls with the
// engine's error handler, the script-error policy, modules and metatables.
#pragma once

#include <cstdarg>
#include <cstdint>

extern "C" {
#include "lua.h"
#include "lauxlib.h"
}

// Members of a fixed enumeration appear in Lua as light userdata pointing
// at character index of one constant string per enumeration, so members of
// two enumerations never compare equal.
void* Vun_EnumToLightUserdata(const char* enumeration, int index);
bool Vun_IsLightUserdataEnum(const char* enumeration, const void* p, int count);
// The member index, or defaultValue for a pointer outside the enumeration.
int Vun_LightUserdataToEnum(const char* enumeration, const void* p, int count, int defaultValue);

namespace Vun {

class MPlatform;
class String;

class Lua {
public:
    // A reference kept in a table (always the registry) by luaL_ref.
    struct RefRecord {
        int fTable;
        int fRef;
    };
    typedef RefRecord* Ref;

    // Pushes arguments for DoBuffer; returns their count.
    typedef int (*PushArgsFunc)(lua_State* L);

    // Registry and state.
    static lua_State* GetKestroThread(lua_State* L);
    static lua_State* New(bool openLibs);
    static void Delete(lua_State* L);
    static int Normalize(lua_State* L, int index);
    static void InitializeContext(lua_State* L, void* context, const char* metatableName);
    static void* GetContext(lua_State* L);
    static void PushUserdata(lua_State* L, void* ud, const char* metatableName);
    static void* ToUserdata(lua_State* L, int index);
    static void* CheckUserdata(lua_State* L, int index, const char* metatableName);
    static void* TestUserdata(lua_State* L, int index, const char* metatableName);
    static void PushRuntime(lua_State* L);
    static void PushCachedFunction(lua_State* L, lua_CFunction f);
    // Sets field key of the table on top to value.
    static void SetFieldNumber(lua_State* L, const char* key, size_t length, float value);
    // Reads a file name at index and, when a base-directory constant follows
    // it, that directory (the resource directory otherwise); path is the
    // platform's path of the file. Returns the index after the arguments
    // read.
    static int PathForFileArgs(lua_State* L, const MPlatform& platform, int index, String& path);

    // References.
    static Ref NewRef(lua_State* L, int index);
    static void DeleteRef(lua_State* L, Ref ref);
    static int EqualRef(lua_State* L, Ref ref, int index);

    // Events.
    static void NewEvent(lua_State* L, const char* eventName);
    static bool IsListener(lua_State* L, int index, const char* eventName);
    static void DispatchEvent(lua_State* L, Ref listener, int nresults);
    static int DispatchRuntimeEvent(lua_State* L, int nresults);
    static void RuntimeDispatchEvent(lua_State* L, int index, int nresults);
    static void AddRuntimeListener(lua_State* L, lua_CFunction listener, void* data);

    // Calls and chunks.
    static int DoCall(lua_State* L, int nargs, int nresults);
    static lua_CFunction GetErrorHandler(lua_CFunction defaultHandler);
    static lua_CFunction GetDefaultErrorHandler();
    static void SetErrorHandler(lua_CFunction handler);
    static int DoBuffer(lua_State* L, lua_CFunction loader, PushArgsFunc pusher);
    // With errorText (capacity errorTextSize), the chunk runs without the
    // engine's handler and a failure's message is copied there.
    static int DoFile(lua_State* L, const char* file, int nargs, bool clear,
                      char* errorText = nullptr, size_t errorTextSize = 0);
    static bool PushModule(lua_State* L, const char* name);
    static int CallObjectMethod(lua_State* L, const char* signature, va_list arguments,
                                const char* method);
    static void Warning(lua_State* L, const char* format, ...);

    // Script numbers as integers, the same way everywhere: truncated, NaN
    // and values that are no numbers 0, out-of-range values saturated.
    static int32_t ToInt32(lua_State* L, int index);
    // The same of field key of the table at index.
    static int32_t Int32Field(lua_State* L, int index, const char* key);

    // The error policy: logs the error value at the top with a traceback,
    // tells the Runtime's "unhandledError" listeners (with dispatch), shows
    // the alert or calls the custom handler, and exits under exitOnError.
    static void HandleError(lua_State* L, const char* errorType, bool dispatch);
    static bool DispatchUnhandledError(lua_State* L, const char* message,
                                       const char* stacktrace);
    // The engine's error handler as a Lua function: runs the error policy and
    // returns the traceback text.
    static int ErrorHandler(lua_State* L);
    // A handler that runs the policy, then ends the process with status 1.
    static int ExitingErrorHandler(lua_State* L);

    // Modules and metatables.
    static void RegisterModuleLoader(lua_State* L, const char* name, lua_CFunction loader,
                                     int nupvalues = 0);
    struct ModuleLoader {
        const char* name;
        lua_CFunction loader;
    };
    static void RegisterModuleLoaders(lua_State* L, const ModuleLoader loaders[],
                                      int nupvalues = 0);
    static int OpenModule(lua_State* L, lua_CFunction loader);
    static void InsertPackageLoader(lua_State* L, lua_CFunction loader, int index,
                                    void* upvalue = nullptr);
    static void NewGCMetatable(lua_State* L, const char* name, lua_CFunction gc);
    static void NewMetatable(lua_State* L, const char* name, const luaL_Reg methods[]);
    static void InitializeGCMetatable(lua_State* L, const char* name, lua_CFunction gc);
    static void InitializeMetatable(lua_State* L, const char* name, const luaL_Reg methods[]);
    static void CopyTable(lua_State* to, lua_State* from, int index);
};

// Logs when the stack top on destruction differs from the one recorded at
// construction.
class LuaStackGuard {
public:
    LuaStackGuard(lua_State* L, const char* label = nullptr, int offset = 0);
    ~LuaStackGuard();

    LuaStackGuard(const LuaStackGuard&) = delete;
    LuaStackGuard& operator=(const LuaStackGuard&) = delete;

private:
    lua_State* fL;
    int fTop;
    const char* fLabel;
};

// Restores a recorded stack top when it goes out of scope, also on a Lua
// error or exception.
class LuaStackRestorer {
public:
    explicit LuaStackRestorer(lua_State* L);
    LuaStackRestorer(lua_State* L, int top) : fL(L), fTop(top) {}
    ~LuaStackRestorer();

    LuaStackRestorer(const LuaStackRestorer&) = delete;
    LuaStackRestorer& operator=(const LuaStackRestorer&) = delete;

private:
    lua_State* fL;
    int fTop;
};

} // namespace Vun
