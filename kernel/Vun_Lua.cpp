/*
 * Implements the engine's shared Lua helpers: protected calls, event dispatch, error reporting,
 * references, module loaders and table copies between states. DoCall is the central path into
 * script code: it installs an error handler and a SIGINT handler, runs lua_pcall and removes the
 * error value after a failure. Event dispatch is built on DoCall, while the default error handler
 * itself dispatches an "unhandledError" event, so the two can nest; a flag on the runtime stops
 * the recursion. The runtime, the critical section and the context are tied to the Lua state,
 * whereas the custom error handler, the error count and the interrupt data are shared by the
 * process. The helpers pass values on the Lua stack, so the order of pushes and removals matters.
 */
#include "Vun_Lua.h"

#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaErrorCount.h"
#include "Vun_MCriticalSection.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

extern "C" {
#include "lualib.h"
}

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

namespace Vun {

namespace {

const char kGlobalContextKey[] = "KestroGlobalContext";

// Null selects Lua::ErrorHandler. The setting applies to the whole process, not to one Lua state.
lua_CFunction sCustomErrorHandler = nullptr;

// Errors the policy reported that no "unhandledError" listener took, over
// the whole process: whoever started a game can tell a run that failed.
std::atomic<unsigned> sUnhandledErrors{0};

// The state of the most recent protected call; the interrupt signal stops it.
lua_State* volatile sInterruptTarget = nullptr;
// What SIGINT did before the outermost protected call took it over.
struct sigaction sHostInterruptAction;
// Counts nested DoCalls. An inner call finds this code's own SIGINT handler installed, so only the
// call that starts at depth 0 may record the host's action.
int sInterruptDepth = 0;

void InterruptHook(lua_State* L, lua_Debug*) {
    // The hook removes itself first, so it raises a single error and the error handlers that
    // follow can run their own Lua code.
    lua_sethook(L, nullptr, 0, 0);
    luaL_error(L, "interrupted!");
}

void OnInterrupt(int number) {
    // Give the signal back to whoever had it. A host with a handler of its
    // own ends the run itself, closing the game as usual: the script goes
    // on to its end. Else the script stops at its next instruction.
    sigaction(SIGINT, &sHostInterruptAction, nullptr);
    // A handler set with SA_SIGINFO has a different signature, and the default and ignore values
    // are no functions at all, so none of these can be called with just the number.
    if ((sHostInterruptAction.sa_flags & SA_SIGINFO) == 0 && sHostInterruptAction.sa_handler != SIG_DFL &&
        sHostInterruptAction.sa_handler != SIG_IGN) {
        sHostInterruptAction.sa_handler(number);
        return;
    }
    if (lua_State* L = sInterruptTarget) {
        // A signal handler cannot raise a Lua error directly. It sets a hook with count 1 instead,
        // and the error comes from inside the interpreter at its next step.
        lua_sethook(L, InterruptHook, LUA_MASKCALL | LUA_MASKRET | LUA_MASKCOUNT, 1);
    }
}

const char* ErrorKind(int status) {
    switch (status) {
        case LUA_ERRMEM: return "Out of Memory error";
        case LUA_ERRSYNTAX: return "Syntax error";
        default: return "Generic error";
    }
}

void LogErrorValue(lua_State* L, int status) {
    const char* msg = lua_tostring(L, -1);
    Vun_LogPrintf("ERROR: %s\n%s\n", ErrorKind(status), msg ? msg : "(error object is not a string)");
}

// Gives null when the state has no critical section registered; the scope class below then does
// nothing.
const MCriticalSection* GetCriticalSection(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, LuaContext::kCriticalSectionKey);
    const MCriticalSection* result = static_cast<const MCriticalSection*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return result;
}

// Begin on construction, End on destruction (also when a Lua error unwinds).
class CriticalSectionScope {
public:
    explicit CriticalSectionScope(lua_State* L) : fSection(GetCriticalSection(L)) {
        if (fSection) {
            fSection->Begin();
        }
    }
    ~CriticalSectionScope() {
        if (fSection) {
            fSection->End();
        }
    }

private:
    const MCriticalSection* fSection;
};

// Marks the runtime as handling an error for as long as the object lives. HandleError checks the
// mark to keep an error raised by an error listener from being dispatched again. A null runtime is
// accepted.
class ErrorHandlerFlag {
public:
    explicit ErrorHandlerFlag(Runtime* runtime) : fRuntime(runtime) {
        if (fRuntime) {
            fRuntime->SetInErrorHandler(true);
        }
    }
    ~ErrorHandlerFlag() {
        if (fRuntime) {
            fRuntime->SetInErrorHandler(false);
        }
    }

private:
    Runtime* fRuntime;
};

bool ShouldShowAlert(lua_State* L, const Runtime& runtime, const char* errorType) {
    // An explicit setting decides alone. Otherwise the alert depends on whether a function at
    // stack level 1 reports a line, with syntax errors shown even without one, since a chunk that
    // failed to compile has no running line.
    if (runtime.IsProperty(Runtime::kShowRuntimeErrorsSet)) {
        return runtime.IsProperty(Runtime::kShowRuntimeErrors);
    }
    lua_Debug ar;
    if (lua_getstack(L, 1, &ar) && lua_getinfo(L, "l", &ar) && ar.currentline != 0) {
        return true;
    }
    return 0 == strcmp(errorType, "Syntax error");
}

} // namespace

// ----------------------------------------------------------------------------
// Registry and state

lua_State* Lua::GetKestroThread(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, LuaContext::kThreadKey);
    lua_State* result = static_cast<lua_State*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return result;
}

// Returns null when the state cannot be created. The caller owns the result and ends it with
// Delete.
lua_State* Lua::New(bool openLibs) {
    lua_State* L = luaL_newstate();
    if (L && openLibs) {
        luaL_openlibs(L);
    }
    return L;
}

void Lua::Delete(lua_State* L) {
    lua_close(L);
}

int Lua::Normalize(lua_State* L, int index) {
    // With 5 values on the stack, -2 becomes 4. Only for real stack positions: pseudo-indices such
    // as LUA_REGISTRYINDEX are negative too and must not be passed.
    return index < 0 ? lua_gettop(L) + index + 1 : index;
}

void Lua::InitializeContext(lua_State* L, void* context, const char* metatableName) {
    if (!context) {
        return;
    }
    // With a metatable name the pointer is boxed in a full userdata, so the metatable's methods
    // apply to it; without one it is stored bare. GetContext reads both forms.
    if (metatableName) {
        PushUserdata(L, context, metatableName);
    } else {
        lua_pushlightuserdata(L, context);
    }
    lua_setfield(L, LUA_REGISTRYINDEX, kGlobalContextKey);
}

void* Lua::GetContext(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kGlobalContextKey);
    void* result = nullptr;
    // lua_isuserdata is true for light userdata as well, so the light case has to be tested first.
    if (lua_islightuserdata(L, -1)) {
        result = lua_touserdata(L, -1);
    } else if (lua_isuserdata(L, -1)) {
        result = ToUserdata(L, -1);
    }
    lua_pop(L, 1);
    return result;
}

void Lua::PushUserdata(lua_State* L, void* ud, const char* metatableName) {
    // The userdata is only a box for the pointer; the object stays where it is. The metatable must
    // already be registered under this name, or the box ends up without one.
    void** p = static_cast<void**>(lua_newuserdata(L, sizeof(void*)));
    *p = ud;
    luaL_getmetatable(L, metatableName);
    lua_setmetatable(L, -2);
}

// Unboxes what PushUserdata made without checking the type, so the caller must know what the value
// is. A light userdata gives null, because its pointer is the value itself and not the address of
// a box.
void* Lua::ToUserdata(lua_State* L, int index) {
    void** p = static_cast<void**>(lua_touserdata(L, index));
    return (p && !lua_islightuserdata(L, index)) ? *p : nullptr;
}

// Raises a Lua error when the metatable does not match, so it belongs in functions called from
// Lua.
void* Lua::CheckUserdata(lua_State* L, int index, const char* metatableName) {
    void** p = static_cast<void**>(luaL_checkudata(L, index, metatableName));
    return p ? *p : nullptr;
}

// Returns the address of the userdata block, not the pointer stored in it, and null instead of an
// error on a mismatch. The metatables are compared by identity.
void* Lua::TestUserdata(lua_State* L, int index, const char* metatableName) {
    void* p = lua_touserdata(L, index);
    if (p && !lua_islightuserdata(L, index) && lua_getmetatable(L, index)) {
        lua_getfield(L, LUA_REGISTRYINDEX, metatableName);
        bool same = lua_rawequal(L, -1, -2);
        lua_pop(L, 2);
        return same ? p : nullptr;
    }
    return nullptr;
}

void Lua::PushRuntime(lua_State* L) {
    // Pushes nil if the global is not set; callers test for a table before they use it.
    lua_getglobal(L, "Runtime");
}

void Lua::PushCachedFunction(lua_State* L, lua_CFunction f) {
    // The function's address is the registry key, so repeated pushes in one state yield the same
    // closure instead of allocating another.
    void* key = reinterpret_cast<void*>(f);
    lua_pushlightuserdata(L, key);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        lua_pushcfunction(L, f);
        lua_pushlightuserdata(L, key);
        // rawset consumes the key and this duplicate, which leaves the function itself on top.
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

// Expects the target table on top of the stack and leaves it there. The raw write bypasses
// metamethods.
void Lua::SetFieldNumber(lua_State* L, const char* key, size_t length, float value) {
    lua_pushlstring(L, key, length);
    lua_pushnumber(L, value);
    lua_rawset(L, -3);
}

// Reads a file name and an optional directory constant and returns the index of the first argument
// after them: from index 1 that is 3 with a directory and 2 without. A value that is not a string,
// even a number, counts as a null name but still takes up its position.
int Lua::PathForFileArgs(lua_State* L, const MPlatform& platform, int index, String& path) {
    const char* filename = lua_type(L, index) == LUA_TSTRING ? lua_tostring(L, index) : nullptr;
    ++index;
    int directory = MPlatform::kResourceDir;
    if (lua_islightuserdata(L, index)) {
        // The count admits ordinals 0 to kApplicationSupportDir; a light userdata outside that
        // range falls back to the resource directory, yet is still consumed.
        directory = Vun_LightUserdataToEnum(LuaBaseDirectory::DirectoryConstantBase(), lua_touserdata(L, index),
                                            MPlatform::kApplicationSupportDir + 1, MPlatform::kResourceDir);
        ++index;
    }
    platform.PathForFile(filename, directory, 0, path);
    return index;
}

// ----------------------------------------------------------------------------
// References

Lua::Ref Lua::NewRef(lua_State* L, int index) {
    lua_pushvalue(L, index);
    // The caller owns this record and must end it with DeleteRef, which also gives up the registry
    // entry. Until then the referenced value cannot be collected.
    RefRecord* ref = static_cast<RefRecord*>(malloc(sizeof(RefRecord)));
    if (!ref) {
        lua_pop(L, 1);
        return nullptr;
    }
    ref->fTable = LUA_REGISTRYINDEX;
    // luaL_ref pops the copy pushed above, so the stack ends as it began.
    ref->fRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return ref;
}

void Lua::DeleteRef(lua_State* L, Ref ref) {
    if (!ref) {
        return;
    }
    luaL_unref(L, ref->fTable, ref->fRef);
    free(ref);
}

// Returns 0 for a null reference. lua_equal honours __eq, so this comparison can run script code.
int Lua::EqualRef(lua_State* L, Ref ref, int index) {
    if (!ref) {
        return 0;
    }
    index = Normalize(L, index);
    lua_rawgeti(L, ref->fTable, ref->fRef);
    int result = lua_equal(L, -1, index);
    lua_pop(L, 1);
    return result;
}

// ----------------------------------------------------------------------------
// Events

namespace {

// Called with the table at 1 and the key at 2; lua_gettable replaces the key by the value,
// metamethods included.
int GetFieldFunction(lua_State* L) {
    lua_gettable(L, 1);
    return 1;
}

// Pushes t[key] of a table the script owns. Its metamethods may raise, which
// outside a protected call would end the process: the read runs protected,
// its error goes through the error policy and nil is read instead.
bool GetScriptField(lua_State* L, int index, const char* key) {
    index = Lua::Normalize(L, index);
    lua_pushcfunction(L, GetFieldFunction);
    lua_pushvalue(L, index);
    lua_pushstring(L, key);
    // A failed DoCall leaves nothing on the stack. Pushing nil then means that one value is added
    // in either case, and callers count on that when they clean up.
    if (0 != Lua::DoCall(L, 2, 1)) {
        lua_pushnil(L);
        return false;
    }
    return true;
}

} // namespace

void Lua::NewEvent(lua_State* L, const char* eventName) {
    if (!L || !eventName) {
        Vun_LogPrintf("ERROR: Lua::NewEvent: missing parameter (L: %p, eventName: %s)\n",
                      static_cast<void*>(L), eventName ? eventName : "(null)");
        return;
    }
    lua_newtable(L);
    lua_pushstring(L, eventName);
    lua_setfield(L, -2, "name");
}

// Accepts a function, or a table with a function under the event's name. Without an event name
// only functions qualify.
bool Lua::IsListener(lua_State* L, int index, const char* eventName) {
    if (lua_isfunction(L, index)) {
        return true;
    }
    if (lua_istable(L, index) && eventName) {
        lua_getfield(L, index, eventName);
        bool result = lua_isfunction(L, -1);
        lua_pop(L, 1);
        return result;
    }
    return false;
}

void Lua::DispatchEvent(lua_State* L, Ref listener, int nresults) {
    if (!listener) {
        return;
    }
    // The event must be on top of the stack when this is called. After the call its place is taken
    // by the results.
    const int eventIndex = lua_gettop(L);
    lua_getfield(L, eventIndex, "name");
    if (lua_type(L, -1) != LUA_TSTRING) {
        luaL_error(L, "[Lua::DispatchEvent()] ERROR: Attempt to dispatch malformed event. The event must have a 'name' string property.\n");
    }
    // The pointer belongs to the string just above the event, so that string has to stay on the
    // stack until the name is no longer needed.
    const char* name = lua_tostring(L, -1);

    CriticalSectionScope section(L);

    int nargs = 0;
    lua_rawgeti(L, listener->fTable, listener->fRef);
    if (lua_isfunction(L, -1)) {
        lua_pushvalue(L, eventIndex);
        nargs = 1;
    } else if (lua_istable(L, -1)) {
        if (!GetScriptField(L, -1, name)) {
            lua_settop(L, eventIndex - 1); // reported; nothing to call
            return;
        }
        if (!lua_isfunction(L, -1)) {
            luaL_error(L, "[Lua::DispatchEvent()] ERROR: Table listener's property '%s' is not a function.\n", name);
        }
        // Turns table, function into function, table, so that the table listener arrives as the
        // method's first argument and the event as its second.
        lua_insert(L, -2);
        lua_pushvalue(L, eventIndex);
        nargs = 2;
    } else {
        luaL_error(L, "[Lua::DispatchEvent()] ERROR: Listener must be a function or a table, not a '%s'.\n",
                   luaL_typename(L, -1));
    }

    int status = DoCall(L, nargs, nresults);
    (void)status;
    // Leave only the results (none after a failure): drop the name and the
    // event from below them.
    lua_remove(L, eventIndex);
    // The first removal shifted the name down into the event's place, so the same index is right
    // again.
    lua_remove(L, eventIndex);
}

int Lua::DispatchRuntimeEvent(lua_State* L, int nresults) {
    // Expects the event on top and consumes it. Afterwards there are exactly keep values in its
    // place, nils after a failure, so a caller can read its results without checking the status. A
    // negative nresults asks for none.
    lua_getfield(L, -1, "name");
    bool named = lua_type(L, -1) == LUA_TSTRING;
    lua_pop(L, 1);
    if (!named) {
        lua_pop(L, 1);
        luaL_error(L, "[Lua::DispatchRuntimeEvent()] ERROR: Attempt to dispatch malformed event. The event must have a 'name' string property.\n");
    }

    const int keep = nresults > 0 ? nresults : 0;
    const int base = lua_gettop(L) - 1; // stack top without the event
    int status = 0;
    {
        // The inner block ends the critical section before the stack is tidied.
        CriticalSectionScope section(L);
        PushRuntime(L);
        if (!lua_istable(L, -1)) {
            Vun_LogPrintf("[Lua::DispatchRuntimeEvent()] ERROR: 'Runtime' is not valid.\n");
            status = -1;
        } else if (!GetScriptField(L, -1, "dispatchEvent")) {
            status = -1; // the failed look-up was reported
        } else {
            // From event, Runtime, dispatchEvent the first insert makes dispatchEvent, event,
            // Runtime, and the second dispatchEvent, Runtime, event: the method, its self and its
            // argument.
            lua_insert(L, -3);
            lua_insert(L, -2);
            status = DoCall(L, 2, keep);
        }
    }
    if (status != 0) {
        // The failures above leave different amounts on the stack; cutting back to base gives them
        // all the same outcome.
        lua_settop(L, base);
        for (int i = 0; i < keep; ++i) {
            lua_pushnil(L);
        }
    }
    return status;
}

void Lua::RuntimeDispatchEvent(lua_State* L, int index, int nresults) {
    Vun_LogPrintf("[Lua::RuntimeDispatchEvent()] WARNING: This function is deprecated. Use Lua::DispatchRuntimeEvent() instead.\n");
    // Made absolute before Runtime is pushed, which would shift a relative index. The event is
    // copied for the call, so unlike in DispatchRuntimeEvent it stays on the stack.
    index = Normalize(L, index);
    PushRuntime(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        Vun_LogPrintf("ERROR: no runtime to send event to\n");
        return;
    }
    if (!GetScriptField(L, -1, "dispatchEvent")) {
        lua_pop(L, 2);
        return;
    }
    lua_insert(L, -2);
    lua_pushvalue(L, index);
    DoCall(L, 2, nresults);
}

void Lua::AddRuntimeListener(lua_State* L, lua_CFunction listener, void* data) {
    PushRuntime(L);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        Vun_LogPrintf("ERROR: no runtime to add a listener to\n");
        return;
    }
    if (!GetScriptField(L, -1, "addEventListener")) {
        lua_pop(L, 2);
        return;
    }
    // Puts the method below Runtime, giving the call addEventListener(Runtime, "kestroView",
    // closure).
    lua_insert(L, -2);
    lua_pushstring(L, "kestroView");
    lua_pushlightuserdata(L, data);
    // The listener finds data as its first upvalue. Only the pointer is stored, so the object must
    // live as long as the listener can be called.
    lua_pushcclosure(L, listener, 1);
    DoCall(L, 3, 0);
}

// ----------------------------------------------------------------------------
// Calls and chunks

int Lua::DoCall(lua_State* L, int nargs, int nresults) {
    // Position of the function. With 5 values and 2 arguments it is 3: the handler goes in there,
    // and the function moves to 4 and its arguments to 5 and 6.
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, GetErrorHandler(&ErrorHandler));
    lua_insert(L, base);

    struct sigaction previous;
    struct sigaction action;
    memset(&action, 0, sizeof(action));
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    sInterruptTarget = L;
    sigaction(SIGINT, &action, &previous);
    if (sInterruptDepth++ == 0) {
        sHostInterruptAction = previous;
    }

    int status = 0;
    try {
        status = lua_pcall(L, nargs, nresults, base);
    } catch (...) {
        // A C++ exception that passes through lua_pcall must not leave the depth raised or this
        // call's signal handler installed.
        --sInterruptDepth;
        sigaction(SIGINT, &previous, nullptr);
        throw;
    }
    --sInterruptDepth;
    sigaction(SIGINT, &previous, nullptr);

    // The handler sits below whatever lua_pcall left, so it is removed by position rather than
    // popped.
    lua_remove(L, base);
    if (status != 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Runtime errors have already been reported by the message handler. Lua does not run that
        // handler successfully for the other statuses, such as a memory error, so these are logged
        // here.
        if (!lua_isnil(L, -1) && status != LUA_ERRRUN) {
            LogErrorValue(L, status);
        }
        // The error value goes in every case, so a failed call leaves the
        // stack as it was before the function was pushed.
        lua_pop(L, 1);
    }
    return status;
}

lua_CFunction Lua::GetErrorHandler(lua_CFunction defaultHandler) {
    // A custom handler takes the place of the default entirely, so it has to do its own reporting.
    return sCustomErrorHandler ? sCustomErrorHandler : defaultHandler;
}

lua_CFunction Lua::GetDefaultErrorHandler() {
    return &ErrorHandler;
}

void Lua::SetErrorHandler(lua_CFunction handler) {
    sCustomErrorHandler = handler;
}

// The loader must push a function and return 0; the pusher then adds arguments above it and
// returns their count. When the loader fails, whatever it pushed is left for the caller.
int Lua::DoBuffer(lua_State* L, lua_CFunction loader, PushArgsFunc pusher) {
    int status = loader(L);
    if (status != 0) {
        return status;
    }
    int nargs = pusher ? pusher(L) : 0;
    return DoCall(L, nargs, 0);
}

int Lua::DoFile(lua_State* L, const char* file, int nargs, bool clear, char* errorText,
                size_t errorTextSize) {
    auto copyError = [&]() {
        if (errorText && errorTextSize > 0 && lua_type(L, -1) == LUA_TSTRING) {
            snprintf(errorText, errorTextSize, "%s", lua_tostring(L, -1));
        }
    };
    auto logAndPop = [&](int status) {
        if (lua_isnil(L, -1)) {
            return;
        }
        if (status != LUA_ERRRUN) {
            LogErrorValue(L, status);
        }
        lua_pop(L, 1);
    };

    // Emptied up front, so that after a success the buffer does not show old text.
    if (errorText && errorTextSize > 0) {
        errorText[0] = '\0';
    }
    int status = luaL_loadfile(L, file);
    if (status != 0) {
        copyError();
        logAndPop(status);
        return status;
    }
    // The arguments were pushed before the file was loaded. With two of them the stack is a, b,
    // chunk, and inserting at -3 gives chunk, a, b.
    lua_insert(L, -(nargs + 1));

    // A caller that asks for the error text gets a plain lua_pcall: the failure is copied and
    // logged, but no traceback is made and no "unhandledError" event is sent.
    if (errorText) {
        status = lua_pcall(L, nargs, 0, 0);
        if (status != 0) {
            copyError();
            if (lua_isnil(L, -1)) {
                return status;
            }
            LogErrorValue(L, status);
            lua_pop(L, 1);
        }
        return status;
    }
    // clear discards the chunk's results; otherwise all of them stay on the stack.
    return DoCall(L, nargs, clear ? 0 : LUA_MULTRET);
}

bool Lua::PushModule(lua_State* L, const char* name) {
    if (!name) {
        return false;
    }
    lua_getglobal(L, "require");
    lua_pushstring(L, name);
    // On success the module is on top of the stack; on failure DoCall has reported the error and
    // nothing is added.
    return 0 == DoCall(L, 1, 1);
}

int Lua::CallObjectMethod(lua_State* L, const char* signature, va_list arguments,
                          const char* method) {
    if (!L || !signature) {
        return 0;
    }
    int nargs = 0;
    bool hasFunction = false;
    // A table on top needs a method name and becomes that method's first argument. Anything else
    // on top has to be the function itself.
    if (lua_istable(L, -1)) {
        if (method) {
            lua_getfield(L, -1, method);
            if (lua_isfunction(L, -1)) {
                lua_insert(L, -2); // function, table (the first argument)
                nargs = 1;
                hasFunction = true;
            } else {
                Vun_LogPrintf("Could not call object method (%s): No method with that name exists in table at top of stack.", method);
                lua_pop(L, 1);
            }
        }
    } else {
        if (method) {
            Vun_LogPrintf("Could not call object method (%s): Table expected at top of stack.", method);
        }
        if (lua_isfunction(L, -1)) {
            hasFunction = true;
        } else {
            Vun_LogPrintf("Function expected at top of stack.");
        }
    }
    if (!hasFunction) {
        return 0;
    }

    va_list args;
    // Working on a copy leaves the caller's argument list unread and the caller free to end it.
    va_copy(args, arguments);
    const char* p = signature;
    // Letters before '>' describe arguments, and each one after it stands for one result. For
    // "sd>b" on a table method, nargs goes from 1 to 3 and nresults is 1.
    for (; *p && *p != '>'; ++p) {
        luaL_checkstack(L, 1, "too many arguments");
        switch (*p) {
            // Variadic calls promote bool to int and float to double, so those are the types that
            // must be read back.
            case 'b': lua_pushboolean(L, va_arg(args, int)); break;
            case 'd': lua_pushinteger(L, va_arg(args, int)); break;
            case 'f': lua_pushnumber(L, va_arg(args, double)); break;
            case 'l': lua_pushlightuserdata(L, va_arg(args, void*)); break;
            case 'p':
            case 't': {
                // The argument is a stack index whose value is copied. It should be absolute,
                // because the function and the arguments pushed so far shift what a relative one
                // means.
                lua_pushvalue(L, va_arg(args, int));
                break;
            }
            case 's': lua_pushstring(L, va_arg(args, const char*)); break;
            // They take nothing from the argument list either, and continue skips the count below.
            default: continue; // unknown letters push nothing
        }
        ++nargs;
    }
    va_end(args);

    int nresults = 0;
    if (*p == '>') {
        nresults = static_cast<int>(strlen(p + 1));
    }
    DoCall(L, nargs, nresults);
    return nresults;
}

void Lua::Warning(lua_State* L, const char* format, ...) {
    char message[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    if (L) {
        luaL_where(L, 1);
        std::string text = "Warning: ";
        // luaL_where pushes an empty string when it knows no position, so the text is never null
        // here.
        text += lua_tostring(L, -1);
        text += message;
        lua_pop(L, 1);
        Vun_LogPrintf("%s", text.c_str());
    } else {
        Vun_LogPrintf("%s", message);
    }
}

// ----------------------------------------------------------------------------
// The error policy

namespace {

// The text of an error object whose __tostring gives one; run protected,
// since that metamethod is the script's own code and may raise.
int ErrorObjectText(lua_State* L) {
    // luaL_callmeta pushes a result only if the metamethod exists. Returning 0 values makes the
    // caller's lua_pcall deliver nil, which it treats as having no text.
    if (luaL_callmeta(L, 1, "__tostring") && lua_type(L, -1) == LUA_TSTRING) {
        return 1;
    }
    return 0;
}

// Replaces an error value that is not a string (or a number) by a message
// for it, so that every error goes through the same policy.
void ErrorValueToMessage(lua_State* L) {
    if (lua_isstring(L, -1)) {
        return;
    }
    const int top = lua_gettop(L);
    lua_pushcfunction(L, ErrorObjectText);
    lua_pushvalue(L, top);
    // Uses a bare lua_pcall without a message handler: going through DoCall would send an error in
    // __tostring back into this policy.
    if (0 == lua_pcall(L, 1, 1, 0) && lua_type(L, -1) == LUA_TSTRING) {
        // Overwrites the error object in place, so the stack height HandleError relies on does not
        // change.
        lua_replace(L, top);
        return;
    }
    lua_settop(L, top);
    lua_pushfstring(L, "(error object is a %s value)", luaL_typename(L, top));
    lua_replace(L, top);
}

} // namespace

// Runs as a message handler, while the stack of the failed call still exists and can be traced. It
// needs the error value on top and normally leaves the traceback above it. If the debug library is
// not available it returns early with the message alone, and nothing is logged or dispatched.
void Lua::HandleError(lua_State* L, const char* errorType, bool dispatch) {
    ErrorValueToMessage(L);
    lua_getglobal(L, "debug");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "traceback");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    lua_pushvalue(L, -3);
    // Level 2 skips the traceback function and the handler that called it, so the trace begins
    // where the error was raised.
    lua_pushinteger(L, 2);
    lua_call(L, 2, 1);
    lua_remove(L, -2); // the debug table; error value and traceback remain

    const char* message = lua_tostring(L, -2);
    const char* traceback = lua_tostring(L, -1);
    if (!traceback) {
        traceback = "";
    }
    const size_t messageLength = strlen(message);
    // debug.traceback puts the message in front of the trace. Skipping it avoids printing it
    // twice: after "a.lua:3: oops" the text goes on with "\nstack traceback:".
    if (0 == strncmp(traceback, message, messageLength)) {
        traceback += messageLength;
    }
    // A heading without any frames says nothing, so it is dropped.
    if (0 == strcmp(traceback, "\nstack traceback:")) {
        traceback = "";
    }
    Vun_LogPrintf("ERROR: %s\n%s%s\n", errorType, message, traceback);

    Runtime* runtime = LuaContext::GetRuntime(L);
    // Reached when handling an error raises another one, for instance in an "unhandledError"
    // listener. The new error is logged and counted but not dispatched, which ends the loop.
    if (runtime && runtime->IsInErrorHandler()) {
        Vun_LogPrintf("ERROR: Preventing recursive custom error handler call! Errors in error handle will not be handled by itself.\n\n");
        ++sUnhandledErrors;
        return;
    }
    ErrorHandlerFlag flag(runtime);

    const bool unhandled = dispatch ? DispatchUnhandledError(L, message, traceback) : true;
    // Without a runtime there are no settings to consult and no platform to notify; the error has
    // been logged but is not counted.
    if (!runtime) {
        return;
    }
    if (unhandled) {
        ++sUnhandledErrors;
    }

    const bool showAlert = ShouldShowAlert(L, *runtime, errorType);
    // An error that carries a Java stack trace is notified even if a listener handled it or alerts
    // are off. Others need both conditions.
    if (strstr(message, "\nJava Stack Trace:") || (unhandled && showAlert)) {
        if (sCustomErrorHandler) {
            // Drops whatever the custom handler pushes, so the value our caller returns is still
            // the one on top.
            LuaStackRestorer restore(L);
            sCustomErrorHandler(L);
        } else {
            runtime->Platform().RuntimeErrorNotification(errorType, message, traceback);
        }
    }

    // Tested last, so the log, the listeners and the notification have all had their turn before
    // the process ends.
    if (runtime->IsProperty(Runtime::kExitOnError)) {
        if (lua_type(L, 1) == LUA_TSTRING) {
            Vun_LogPrintf("%s", lua_tostring(L, 1));
        }
        Vun_LogPrintf("Exiting Application due to trapped Lua script error.");
        // A script that failed must not look like success to whoever
        // started the process.
        exit(EXIT_FAILURE);
    }
}

unsigned LuaUnhandledErrorCount() {
    return sUnhandledErrors.load();
}

// Returns true when no listener took the error. A listener takes it only by returning the boolean
// true; other values, and the nil that stands in for a failed dispatch, leave it unhandled.
bool Lua::DispatchUnhandledError(lua_State* L, const char* message, const char* stacktrace) {
    if (!LuaContext::GetRuntime(L)) {
        return false;
    }
    LuaStackRestorer restore(L);
    NewEvent(L, "unhandledError");
    lua_pushstring(L, message);
    lua_setfield(L, -2, "errorMessage");
    lua_pushstring(L, stacktrace);
    lua_setfield(L, -2, "stackTrace");
    DispatchRuntimeEvent(L, 1);
    const bool handled = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    return !handled;
}

int Lua::ErrorHandler(lua_State* L) {
    HandleError(L, "Runtime error", true);
    // The top of the stack, normally the traceback, becomes the error value of lua_pcall, which
    // DoCall then pops.
    return 1;
}

int Lua::ExitingErrorHandler(lua_State* L) {
    HandleError(L, "Runtime error", true);
    if (lua_type(L, 1) == LUA_TSTRING) {
        // Index 1 is the error value, already turned into text by HandleError. It goes to stderr
        // in addition to the engine log.
        fprintf(stderr, "%s\n", lua_tostring(L, 1));
    }
    fprintf(stderr, "Exiting Application due to trapped Lua script error.\n");
    exit(EXIT_FAILURE);
    return 0;
}

// ----------------------------------------------------------------------------
// Modules and metatables

void Lua::RegisterModuleLoader(lua_State* L, const char* name, lua_CFunction loader,
                               int nupvalues) {
    // Entries in package.preload are found by require, so the loader runs when a script first asks
    // for the name, not now. The caller pushes the upvalues beforehand, and they are consumed.
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // Each copy shifts the stack by one, so a fixed relative index walks through the upvalues.
    // With u1, u2, package, preload, -4 is first u1 and, after that push, u2.
    for (int i = 0; i < nupvalues; ++i) {
        // The upvalues sit below package and preload.
        lua_pushvalue(L, -(nupvalues + 2));
    }
    lua_pushcclosure(L, loader, nupvalues);
    lua_setfield(L, -2, name);
    lua_pop(L, 2 + nupvalues);
}

void Lua::RegisterModuleLoaders(lua_State* L, const ModuleLoader loaders[], int nupvalues) {
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "preload");
    // The array ends at the entry whose loader is null. Each closure gets its own copies of the
    // upvalues, so the originals remain below for the next round.
    for (const ModuleLoader* l = loaders; l->loader; ++l) {
        for (int i = 0; i < nupvalues; ++i) {
            lua_pushvalue(L, -(nupvalues + 2));
        }
        lua_pushcclosure(L, l->loader, nupvalues);
        lua_setfield(L, -2, l->name);
    }
    lua_pop(L, 2 + nupvalues);
}

int Lua::OpenModule(lua_State* L, lua_CFunction loader) {
    const int nargs = lua_gettop(L);
    int status = loader(L);
    if (status != 0) {
        lua_error(L); // the loader's message is on the top
    }
    // The loader left the module's function above the arguments this function was called with.
    // Moving it to the bottom makes all of them its arguments.
    lua_insert(L, 1);
    // Unprotected on purpose of the calling convention: an error in the module passes on to
    // whoever required it.
    lua_call(L, nargs, 1);
    return 1;
}

void Lua::InsertPackageLoader(lua_State* L, lua_CFunction loader, int index, void* upvalue) {
    lua_getglobal(L, "table");
    lua_getfield(L, -1, "insert");
    lua_remove(L, -2);
    lua_getglobal(L, "package");
    lua_getfield(L, -1, "loaders");
    lua_remove(L, -2);
    // Assembles table.insert(package.loaders, loader), or with a position in the middle when index
    // is at least 1. Without a position the loader is appended and so is asked last.
    int nargs = 2;
    if (index >= 1) {
        lua_pushinteger(L, index);
        ++nargs;
    }
    if (upvalue) {
        lua_pushlightuserdata(L, upvalue);
        lua_pushcclosure(L, loader, 1);
    } else {
        lua_pushcfunction(L, loader);
    }
    lua_call(L, nargs, 0);
}

void Lua::NewGCMetatable(lua_State* L, const char* name, lua_CFunction gc) {
    const luaL_Reg methods[] = {{"__gc", gc}, {nullptr, nullptr}};
    NewMetatable(L, name, methods);
}

// Leaves the metatable on the stack; the Initialize variants pop it. For a name already
// registered, luaL_newmetatable pushes the existing table, and the methods are added to that one.
void Lua::NewMetatable(lua_State* L, const char* name, const luaL_Reg methods[]) {
    luaL_newmetatable(L, name);
    luaL_register(L, nullptr, methods);
}

void Lua::InitializeGCMetatable(lua_State* L, const char* name, lua_CFunction gc) {
    NewGCMetatable(L, name, gc);
    lua_pop(L, 1);
}

void Lua::InitializeMetatable(lua_State* L, const char* name, const luaL_Reg methods[]) {
    NewMetatable(L, name, methods);
    lua_pop(L, 1);
}

namespace {

// Tables being copied, by source address, with the stack index of their copy
// in the target state: a table met again inside itself refers to its copy.
typedef std::unordered_map<const void*, int> CopiesInProgress;

bool CopyValue(lua_State* to, lua_State* from, int index, CopiesInProgress& active);

void CopyTableInto(lua_State* to, lua_State* from, int index, CopiesInProgress& active) {
    // Iteration pushes keys and values onto from, so the source needs an absolute index.
    index = Lua::Normalize(from, index);
    lua_newtable(to);
    const int copy = lua_gettop(to);
    const void* source = lua_topointer(from, index);
    // Entered before the contents are copied, so that a table containing itself finds its copy
    // instead of recursing without end.
    active[source] = copy;

    lua_pushnil(from);
    while (lua_next(from, index)) {
        // Absolute positions: to and from may be the same state.
        const int value = lua_gettop(from);
        const int key = value - 1;
        if (CopyValue(to, from, key, active)) {
            // A pair is stored only if both halves can be copied. If the value cannot, the key
            // already pushed has to be taken off again.
            if (CopyValue(to, from, value, active)) {
                lua_rawset(to, copy);
            } else {
                lua_pop(to, 1);
            }
        }
        // Drops the value but keeps the key, which lua_next needs to find the following entry.
        lua_settop(from, key);
    }
    // The recorded stack index is valid only while the copy is on the stack at that place. As a
    // result, a table reached twice side by side, not through itself, is copied twice.
    active.erase(source);
}

bool CopyValue(lua_State* to, lua_State* from, int index, CopiesInProgress& active) {
    // Nested tables keep values on both stacks at every level, so room is requested each time. If
    // there is none, the entry being copied is left out.
    if (!lua_checkstack(to, 3) || !lua_checkstack(from, 3)) {
        return false;
    }
    switch (lua_type(from, index)) {
        case LUA_TBOOLEAN:
            lua_pushboolean(to, lua_toboolean(from, index));
            return true;
        case LUA_TNUMBER:
            lua_pushnumber(to, lua_tonumber(from, index));
            return true;
        case LUA_TSTRING: {
            // The explicit length preserves zero bytes inside the string. Only true strings get
            // here, which matters for keys: lua_tolstring would change a number in place and
            // confuse lua_next.
            size_t length = 0;
            const char* s = lua_tolstring(from, index, &length);
            lua_pushlstring(to, s, length);
            return true;
        }
        case LUA_TTABLE: {
            auto it = active.find(lua_topointer(from, index));
            if (it != active.end()) {
                lua_pushvalue(to, it->second);
            } else {
                CopyTableInto(to, from, index, active);
            }
            return true;
        }
        default:
            // Functions, userdata and threads belong to their own state, so entries that contain
            // them are omitted.
            return false;
    }
}

} // namespace

// Leaves the copy on top of the target state. Metatables are not carried over.
void Lua::CopyTable(lua_State* to, lua_State* from, int index) {
    CopiesInProgress active;
    CopyTableInto(to, from, index, active);
}

// ----------------------------------------------------------------------------

LuaStackGuard::LuaStackGuard(lua_State* L, const char* label, int offset)
    : fL(L), fTop(lua_gettop(L) + offset), fLabel(label) {}

LuaStackGuard::~LuaStackGuard() {
    // Only reports a difference and does not repair it. The offset given to the constructor is the
    // net number of values the guarded code is meant to add.
    const int top = lua_gettop(fL);
    if (top != fTop) {
        Vun_LogPrintf("ERROR: %s Unbalanced Lua stack: expectedTop(%d) != newTop(%d)\n",
                      fLabel ? fLabel : "", fTop, top);
    }
}

LuaStackRestorer::LuaStackRestorer(lua_State* L) : fL(L), fTop(lua_gettop(L)) {}

LuaStackRestorer::~LuaStackRestorer() {
    // Only ever shortens the stack; if it has dropped below the remembered height, it is not
    // padded with nils.
    if (lua_gettop(fL) > fTop) {
        lua_settop(fL, fTop);
    }
}

int32_t Lua::ToInt32(lua_State* L, int index) {
    // Numeric strings are converted as well; any other value that is not a number gives 0.
    return lua_isnumber(L, index) ? Vun_SaturatingCast<int32_t>(lua_tonumber(L, index)) : 0;
}

// A missing field reads as nil and so gives 0. The read can run an __index metamethod.
int32_t Lua::Int32Field(lua_State* L, int index, const char* key) {
    lua_getfield(L, index, key);
    const int32_t value = ToInt32(L, -1);
    lua_pop(L, 1);
    return value;
}

} // namespace Vun

void* Vun_EnumToLightUserdata(const char* enumeration, int index) {
    // The constant is an address inside the enumeration string. The characters do not matter, only
    // that the string's address is the same for every use, so the caller must pass the same base
    // throughout.
    return const_cast<char*>(enumeration + index);
}

bool Vun_IsLightUserdataEnum(const char* enumeration, const void* p, int count) {
    // Compared as addresses: the pointer may belong to no string at all.
    const uintptr_t base = reinterpret_cast<uintptr_t>(enumeration);
    const uintptr_t value = reinterpret_cast<uintptr_t>(p);
    // Testing value >= base first keeps the subtraction from wrapping, and count > 0 keeps a
    // negative count from becoming huge in the cast. With base 0x1000 and count 3, 0x1000 to
    // 0x1002 are accepted.
    return value >= base && count > 0 && value - base < static_cast<uintptr_t>(count);
}

int Vun_LightUserdataToEnum(const char* enumeration, const void* p, int count, int defaultValue) {
    if (!Vun_IsLightUserdataEnum(enumeration, p, count)) {
        return defaultValue;
    }
    // The distance from the base is the ordinal, undoing Vun_EnumToLightUserdata: 0x1002 with base
    // 0x1000 gives 2.
    return static_cast<int>(reinterpret_cast<uintptr_t>(p) - reinterpret_cast<uintptr_t>(enumeration));
}
