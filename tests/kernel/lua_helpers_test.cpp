// The Lua helpers: protected calls, the script-error policy, event dispatch,
// references, modules and table copies.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>

#include "case_names.h"
#include "LuaTestSupport.h"

namespace {

using VunTest::LuaRuntimeTest;

// ----------------------------------------------------------------------------
// The error policy

int sCustomHandlerCalls = 0;
// Returns no Lua results and only counts its calls, so a case can tell whether the policy reached
// it. SmallHelpers also uses its address, as a C function to push twice.
int CustomHandler(lua_State*) {
    ++sCustomHandlerCalls;
    return 0;
}

// One row of the policy table: the fields up to message set up the error, alerts and customCalls
// are the counts expected afterwards.
struct PolicyCase {
    const char* name;
    int showRuntimeErrors; // -1 not configured, else its value
    bool fromScript;       // raised by a running script, else reported from native code
    const char* kind;
    // Pasted as source into the listener's return statement, so "true" becomes a Lua boolean and
    // "1" a number. The two must not be treated alike.
    const char* listenerResult; // Lua expression, or NULL for no listener
    bool customHandler;
    const char* message;
    int alerts;
    int customCalls;
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in failures,
// instead of a dump of the struct's bytes.
void PrintTo(const PolicyCase& c, std::ostream* os) {
    *os << c.name;
}

class ErrorPolicy : public LuaRuntimeTest, public ::testing::WithParamInterface<PolicyCase> {};

TEST_P(ErrorPolicy, LogsDispatchesAlerts) {
    const PolicyCase& c = GetParam();
    // With -1 neither property is touched, so the policy's own default applies. 0 marks the
    // setting as configured and turns it off; 1 marks it as configured and turns it on.
    if (c.showRuntimeErrors >= 0) {
        fRuntime.SetProperty(Vun::Runtime::kShowRuntimeErrorsSet, true);
        fRuntime.SetProperty(Vun::Runtime::kShowRuntimeErrors, c.showRuntimeErrors == 1);
    }
    if (c.listenerResult) {
        std::string code = "Runtime:addEventListener('unhandledError', function(e) lastError = e.errorMessage; return " +
                           std::string(c.listenerResult) + " end)";
        Run(code.c_str());
    }
    // The counter is a global shared by the cases that run in one process, so it has to start from
    // zero here.
    sCustomHandlerCalls = 0;
    if (c.customHandler) {
        Vun::Lua::SetErrorHandler(&CustomHandler);
    }

    const int top = lua_gettop(L);
    if (c.fromScript) {
        // As the engine calls scripts: under its own error handler.
        lua_getglobal(L, "error");
        lua_pushstring(L, c.message);
        // Level 0 stops Lua's error() from putting a source position before the text, so the
        // message stays exactly "boom" and can be compared as a whole.
        lua_pushinteger(L, 0);
        EXPECT_EQ(LUA_ERRRUN, Vun::LuaContext::DoCall(L, 2, 0));
        // LuaContext::DoCall leaves the error value on the stack, as
        // ScriptErrorValueIsTheTracebackText relies on. Going back to the recorded top drops it.
        lua_settop(L, top);
    } else {
        lua_pushstring(L, c.message);
        Vun::Lua::HandleError(L, c.kind, true);
        lua_settop(L, top);
    }
    EXPECT_EQ(top, lua_gettop(L));

    EXPECT_TRUE(fLog.Contains(std::string("ERROR: ") + c.kind + "\n" + c.message)) << fLog.All();
    // Checked for the cases without a listener too: the event is dispatched whether or not anybody
    // listens.
    EXPECT_EQ(Global("Runtime.events[1]"), "unhandledError");
    if (c.listenerResult) {
        EXPECT_EQ(Global("lastError"), c.message);
    }
    EXPECT_EQ(static_cast<int>(fPlatform.fAlerts.size()), c.alerts);
    EXPECT_EQ(sCustomHandlerCalls, c.customCalls);
    if (c.alerts > 0) {
        EXPECT_EQ(fPlatform.fAlerts[0].kind, c.kind);
        EXPECT_EQ(fPlatform.fAlerts[0].message, c.message);
    }
    // The mark that handling is under way must be cleared on each path, whether an alert, a
    // listener or the custom handler ended it; otherwise later errors would count as recursive.
    EXPECT_FALSE(fRuntime.IsInErrorHandler());
}

// Rows differ in few fields, so they are best read in pairs. Unconfigured, a script's runtime
// error gives 1 alert, the same error reported natively gives 0, but a native syntax error gives
// 1. A listener returning true suppresses the alert, while 1, though truthy in Lua, does not. The
// Java stack trace row is both configured off and handled by its listener, and still expects 1
// alert.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorPolicy,
    ::testing::Values(
        PolicyCase{"ScriptErrorShowsWhenNotConfigured", -1, true, "Runtime error", nullptr, false, "boom", 1, 0},
        PolicyCase{"NativeReportWithoutScriptShowsNone", -1, false, "Runtime error", nullptr, false, "boom", 0, 0},
        PolicyCase{"SyntaxErrorShowsWhenNotConfigured", -1, false, "Syntax error", nullptr, false, "bad", 1, 0},
        PolicyCase{"ConfiguredOffHidesScriptError", 0, true, "Runtime error", nullptr, false, "boom", 0, 0},
        PolicyCase{"ConfiguredOnShowsNativeReport", 1, false, "Runtime error", nullptr, false, "boom", 1, 0},
        PolicyCase{"ListenerReturningTrueHandlesIt", -1, true, "Runtime error", "true", false, "boom", 0, 0},
        PolicyCase{"ListenerReturningOneDoesNot", -1, true, "Runtime error", "1", false, "boom", 1, 0},
        PolicyCase{"CustomHandlerReplacesTheAlert", -1, true, "Runtime error", nullptr, true, "boom", 0, 1},
        PolicyCase{"JavaStackTraceForcesTheAlert", 0, false, "Runtime error", "true", false, "boom\nJava Stack Trace: x", 1, 0}),
    KestroTest::CaseName());

// The listener's own error arrives while "first" is still being handled. It is logged, but it is
// neither dispatched to the listener again, which would recurse without end, nor shown: the one
// alert belongs to "first".
TEST_F(LuaRuntimeTest, ErrorInsideUnhandledErrorListenerIsNotHandledAgain) {
    Run("Runtime:addEventListener('unhandledError', function(e) error('again', 0) end)");
    lua_getglobal(L, "error");
    lua_pushstring(L, "first");
    lua_pushinteger(L, 0);
    EXPECT_EQ(LUA_ERRRUN, Vun::Lua::DoCall(L, 2, 0));

    EXPECT_TRUE(fLog.Contains("ERROR: Runtime error\nfirst"));
    EXPECT_TRUE(fLog.Contains("ERROR: Runtime error\nagain"));
    EXPECT_EQ(1, fLog.Count("Preventing recursive custom error handler call!"));
    ASSERT_EQ(fPlatform.fAlerts.size(), 1u);
    EXPECT_EQ(fPlatform.fAlerts[0].message, "first");
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaRuntimeTest, BareTracebackHeaderIsLoggedAsEmpty) {
    lua_pushstring(L, "oops");
    Vun::Lua::HandleError(L, "Runtime error", false);
    lua_settop(L, 0);
    // Entries are compared whole, because a search for contained text would also accept an entry
    // with a traceback header after "oops". No script is running here, so there are no frames to
    // list.
    bool found = false;
    for (const std::string& line : fLog.fLines) {
        found = found || line == "ERROR: Runtime error\noops";
    }
    EXPECT_TRUE(found) << fLog.All();
}

// The value left for the caller is more than the raw message: it holds the message followed by the
// stack traceback. Lua::DoCall differs, as it leaves nothing on the stack after a failure.
TEST_F(LuaRuntimeTest, ScriptErrorValueIsTheTracebackText) {
    Run("function fails() local t = nil; return t.x end");
    lua_getglobal(L, "fails");
    ASSERT_EQ(LUA_ERRRUN, Vun::LuaContext::DoCall(L, 0, 0));
    std::string value = lua_tostring(L, -1);
    EXPECT_NE(value.find("attempt to index local 't'"), std::string::npos);
    EXPECT_NE(value.find("stack traceback:"), std::string::npos);
    lua_pop(L, 1);
}

using ErrorPolicyDeathTest = LuaRuntimeTest;

TEST_F(ErrorPolicyDeathTest, ExitOnErrorEndsTheProcessWithFailureEvenWhenHandled) {
    // The threadsafe style starts the test program anew for the child process instead of carrying
    // on from a bare fork, which matters if other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The block runs in the child, so the property and listener set there do not reach this
    // process. The listener returns true, which would suppress an alert, yet the exit code must
    // still be 1.
    EXPECT_EXIT(
        {
            fRuntime.SetProperty(Vun::Runtime::kExitOnError, true);
            Run("Runtime:addEventListener('unhandledError', function() return true end)");
            lua_getglobal(L, "error");
            lua_pushstring(L, "fatal");
            lua_pushinteger(L, 0);
            Vun::Lua::DoCall(L, 2, 0);
        },
        ::testing::ExitedWithCode(1), "");
}

// ----------------------------------------------------------------------------
// Protected calls

TEST_F(LuaRuntimeTest, FailedCallsLeaveTheStackAsBefore) {
    // A marker below the calls. The 20 rounds make 40 failing calls, so one value left behind or
    // popped too many by either kind would show in the final top or in the marker.
    lua_pushstring(L, "keep");
    for (int i = 0; i < 20; ++i) {
        luaL_loadstring(L, "error({})"); // an error value that is not a string
        EXPECT_EQ(LUA_ERRRUN, Vun::Lua::DoCall(L, 0, 0));
        luaL_loadstring(L, "local a = nil; return a.b");
        // One result is asked for, but a failed call pushes no nil in its place. Callers must
        // check the status before they read or pop a result.
        EXPECT_EQ(LUA_ERRRUN, Vun::Lua::DoCall(L, 0, 1));
    }
    EXPECT_EQ(1, lua_gettop(L));
    EXPECT_STREQ("keep", lua_tostring(L, 1));
}

TEST_F(LuaRuntimeTest, NonRuntimeFailuresAreLoggedByKind) {
    lua_pushcfunction(L, [](lua_State* L) -> int {
        lua_pushstring(L, "out of cheese");
        // lua_error does not return; the return after it only satisfies the lambda's declared
        // type.
        lua_error(L);
        return 0;
    });
    EXPECT_EQ(LUA_ERRRUN, Vun::Lua::DoCall(L, 0, 0));
    EXPECT_EQ(0, lua_gettop(L));

    // A C++ exception that is no Lua error must not escape the protected call. It gets a status
    // other than LUA_ERRRUN, is logged under another kind, and the stack is still restored.
    lua_pushcfunction(L, [](lua_State*) -> int { throw 42; });
    const int status = Vun::Lua::DoCall(L, 0, 0);
    EXPECT_NE(0, status);
    EXPECT_NE(LUA_ERRRUN, status);
    EXPECT_TRUE(fLog.Contains("ERROR: Generic error\n")) << fLog.All();
    EXPECT_EQ(0, lua_gettop(L));
}

bool sHostSignalSeen = false;
// raise() runs the installed handler before it returns, so the flag can be read once the script
// has finished. The handler's address also serves to recognise it when the signal's action is read
// back.
void HostInterruptHandler(int) {
    sHostSignalSeen = true;
}

TEST_F(LuaRuntimeTest, CallKeepsTheHostsInterruptHandler) {
    struct sigaction host;
    memset(&host, 0, sizeof(host));
    host.sa_handler = HostInterruptHandler;
    sigemptyset(&host.sa_mask);
    struct sigaction saved;
    // Signal actions belong to the whole process, so the previous one is saved here and put back
    // at the end, or later tests would run with this handler.
    sigaction(SIGINT, &host, &saved);

    luaL_loadstring(L, "return 1");
    EXPECT_EQ(0, Vun::Lua::DoCall(L, 0, 1));
    lua_pop(L, 1);

    struct sigaction now;
    // A null new action only reads the current one. The host's handler must still be in place
    // after the call has ended.
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &HostInterruptHandler);
    sigaction(SIGINT, &saved, nullptr);
}

// A host that handles the interrupt itself ends the run in its own time:
// the script runs to its end.
TEST_F(LuaRuntimeTest, InterruptGoesToTheHostsHandlerWhenItHasOne) {
    struct sigaction host;
    memset(&host, 0, sizeof(host));
    host.sa_handler = HostInterruptHandler;
    sigemptyset(&host.sa_mask);
    struct sigaction saved;
    sigaction(SIGINT, &host, &saved);
    sHostSignalSeen = false;
    // Raising the signal from a function the script calls puts it in the middle of a protected
    // call, at the same point on each run, with no timing involved.
    lua_register(L, "interrupt", [](lua_State*) -> int {
        raise(SIGINT);
        return 0;
    });
    // The loop after the interrupt proves that the script went on: 1 + 2 + ... + 100 = 5050.
    luaL_loadstring(L, "interrupt() local n = 0 for i = 1, 100 do n = n + i end return n");
    EXPECT_EQ(0, Vun::Lua::DoCall(L, 0, 1));
    EXPECT_EQ(5050, lua_tointeger(L, -1));
    lua_pop(L, 1);
    EXPECT_TRUE(sHostSignalSeen);
    EXPECT_FALSE(fLog.Contains("interrupted!")) << fLog.All();
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, &HostInterruptHandler);
    sigaction(SIGINT, &saved, nullptr);
}

TEST_F(LuaRuntimeTest, InterruptStopsTheRunningScript) {
    struct sigaction saved;
    // Only reads the current action. No host handler is installed in this test, which is what sets
    // it apart from the one above.
    sigaction(SIGINT, nullptr, &saved);
    lua_register(L, "interrupt", [](lua_State*) -> int {
        raise(SIGINT);
        return 0;
    });
    // The loop has no end of its own, so this test finishes only if the interrupt is turned into a
    // Lua error. If that breaks, it hangs rather than fails.
    luaL_loadstring(L, "interrupt() while true do end");
    EXPECT_EQ(LUA_ERRRUN, Vun::Lua::DoCall(L, 0, 0));
    EXPECT_TRUE(fLog.Contains("interrupted!")) << fLog.All();
    struct sigaction now;
    sigaction(SIGINT, nullptr, &now);
    EXPECT_EQ(now.sa_handler, saved.sa_handler);
}

// ----------------------------------------------------------------------------
// Events

int PcallMessage(lua_State* L, lua_CFunction f, std::string& message) {
    // Uses plain lua_pcall, not Lua::DoCall, so the error value arrives as it was raised, without
    // a traceback. The text is copied before the pop, since Lua may free the string once it is off
    // the stack.
    lua_pushcfunction(L, f);
    int status = lua_pcall(L, 0, 0, 0);
    message = status ? lua_tostring(L, -1) : "";
    if (status) {
        lua_pop(L, 1);
    }
    return status;
}

TEST_F(LuaRuntimeTest, DispatchEventRejectsMalformedEventsAndListeners) {
    struct Case {
        const char* listener; // Lua expression
        const char* event;    // Lua expression
        const char* message;
    } cases[] = {
        {"function() end", "{}",
         "[Lua::DispatchEvent()] ERROR: Attempt to dispatch malformed event. The event must have a 'name' string property.\n"},
        {"{}", "{ name = 'tap' }",
         "[Lua::DispatchEvent()] ERROR: Table listener's property 'tap' is not a function.\n"},
        {"42", "{ name = 'tap' }",
         "[Lua::DispatchEvent()] ERROR: Listener must be a function or a table, not a 'number'.\n"},
    };
    for (const Case& c : cases) {
        Run((std::string("testListener = ") + c.listener + "; testEvent = " + c.event).c_str());
        std::string message;
        // A lambda must capture nothing to convert to a lua_CFunction, so the listener and event
        // reach it through the globals set above.
        EXPECT_EQ(LUA_ERRRUN, PcallMessage(L, [](lua_State* L) -> int {
                      lua_getglobal(L, "testListener");
                      Vun::Lua::Ref ref = Vun::Lua::NewRef(L, -1);
                      lua_pop(L, 1);
                      lua_getglobal(L, "testEvent");
                      // DispatchEvent leaves by raising an error, so a plain DeleteRef after it
                      // would not run. The interpreter raises errors as C++ exceptions, which
                      // unwind this frame and call the destructor.
                      struct Release {
                          lua_State* L;
                          Vun::Lua::Ref ref;
                          ~Release() { Vun::Lua::DeleteRef(L, ref); }
                      } release{L, ref};
                      Vun::Lua::DispatchEvent(L, ref, 0);
                      return 0;
                  }, message));
        EXPECT_EQ(message, c.message);
    }
    // Every Begin of the critical section had its End.
    EXPECT_EQ(fPlatform.fBeginCount, fPlatform.fEndCount);
}

TEST_F(LuaRuntimeTest, DispatchEventCallsFunctionAndTableListeners) {
    // A function listener receives the event alone. A table listener is called through the field
    // named after the event, with the table itself as self; 'bad' would be recorded if another
    // value were passed.
    Run("seen = {} ; fn = function(e) seen[#seen+1] = 'f:' .. e.name; return 'fr' end ;"
        "tbl = { tap = function(self, e) seen[#seen+1] = (self == tbl) and 't:tap' or 'bad'; return 'tr' end }");
    for (const char* listener : {"fn", "tbl"}) {
        lua_getglobal(L, listener);
        Vun::Lua::Ref ref = Vun::Lua::NewRef(L, -1);
        lua_pop(L, 1);
        Vun::Lua::NewEvent(L, "tap");
        // Takes the event off the stack and leaves the one result asked for, hence the top of 1
        // below.
        Vun::Lua::DispatchEvent(L, ref, 1);
        ASSERT_EQ(1, lua_gettop(L));
        lua_pop(L, 1);
        Vun::Lua::DeleteRef(L, ref);
    }
    EXPECT_EQ(Global("seen[1]"), "f:tap");
    EXPECT_EQ(Global("seen[2]"), "t:tap");
}

TEST_F(LuaRuntimeTest, FailingListenersLeaveTheStackBalanced) {
    Run("fails = function() error('listener failed') end; Runtime:addEventListener('tick', fails)");
    lua_getglobal(L, "fails");
    Vun::Lua::Ref ref = Vun::Lua::NewRef(L, -1);
    lua_pop(L, 1);
    lua_pushstring(L, "keep");
    for (int i = 0; i < 10; ++i) {
        Vun::Lua::NewEvent(L, "tick");
        // On failure the event is consumed and the requested result is not pushed, or "keep" would
        // not be alone at the end. The two dispatches in each of 10 rounds account for the 20 log
        // entries.
        Vun::Lua::DispatchEvent(L, ref, 1);
        Vun::Lua::NewEvent(L, "tick");
        EXPECT_NE(0, Vun::Lua::DispatchRuntimeEvent(L, 0));
    }
    EXPECT_EQ(1, lua_gettop(L));
    Vun::Lua::DeleteRef(L, ref);
    EXPECT_EQ(fPlatform.fBeginCount, fPlatform.fEndCount);
    EXPECT_EQ(20, fLog.Count("listener failed"));
}

TEST_F(LuaRuntimeTest, DispatchRuntimeEventAlwaysLeavesTheResultCount) {
    Run("Runtime = nil");
    Vun::Lua::NewEvent(L, "tap");
    // Unlike DispatchEvent with a failing listener, this pads with nils: the event is removed and
    // two nils stand in for the results, so a caller can pop the count it asked for without
    // checking the status.
    EXPECT_NE(0, Vun::Lua::DispatchRuntimeEvent(L, 2));
    ASSERT_EQ(2, lua_gettop(L));
    EXPECT_TRUE(lua_isnil(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));
    EXPECT_TRUE(fLog.Contains("[Lua::DispatchRuntimeEvent()] ERROR: 'Runtime' is not valid."));
}

// With nothing pushed, a caller that passes a null name has no event on the stack to dispatch.
TEST_F(LuaRuntimeTest, NewEventWithoutNameLogsAndPushesNothing) {
    Vun::Lua::NewEvent(L, nullptr);
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_TRUE(fLog.Contains("ERROR: Lua::NewEvent: missing parameter"));
    EXPECT_TRUE(fLog.Contains("eventName: (null)"));
}

// ----------------------------------------------------------------------------
// Calls of object methods

int CallMethod(lua_State* L, const char* signature, const char* method, ...) {
    // CallObjectMethod takes a va_list, so this wrapper lets the tests pass plain arguments. They
    // must match the signature in order and type, because the compiler cannot check them.
    va_list args;
    va_start(args, method);
    int n = Vun::Lua::CallObjectMethod(L, signature, args, method);
    va_end(args);
    return n;
}

TEST_F(LuaRuntimeTest, CallObjectMethodPassesTheSignatureArguments) {
    Run("obj = { m = function(self, s, d, extra) got = (self == obj) and (s .. ':' .. d .. ':' .. tostring(extra)) "
        "return 'r1', 'r2' end }");
    lua_getglobal(L, "obj");
    // The x before > takes no C argument and adds no Lua one: "text" and 7 become s and d, and
    // extra stays nil. The method returns two values but only "r1" is kept, and the object is gone
    // from the stack.
    EXPECT_EQ(1, CallMethod(L, "sxd>x", "m", "text", 7));
    ASSERT_EQ(1, lua_gettop(L));
    EXPECT_STREQ("r1", lua_tostring(L, -1));
    lua_pop(L, 1);
    EXPECT_EQ(Global("got"), "text:7:nil");

    lua_getglobal(L, "obj");
    EXPECT_EQ(0, CallMethod(L, "s", "missing", "x"));
    EXPECT_TRUE(fLog.Contains("Could not call object method (missing): No method with that name exists"));
    EXPECT_EQ(1, lua_gettop(L)); // the table stays
    lua_pop(L, 1);
}

// ----------------------------------------------------------------------------
// Tables, references, modules

TEST_F(LuaRuntimeTest, CopyTableSkipsUncopyableValuesAndSurvivesCycles) {
    // Holds a function among its values and two cycles, one direct and one through nested. The
    // function is left out without shifting what follows: copy[2] is nil and copy[3] is still 's'.
    Run("src = { 1, print, 's', nested = { deep = { true } } } ; src.self = src ; src.nested.up = src");
    lua_getglobal(L, "src");
    Vun::Lua::CopyTable(L, L, -1);
    lua_setglobal(L, "copy");
    lua_pop(L, 1);
    EXPECT_EQ(Global("copy ~= src"), "true");
    EXPECT_EQ(Global("copy[1]"), "1");
    EXPECT_EQ(Global("copy[2]"), "nil");
    EXPECT_EQ(Global("copy[3]"), "s");
    EXPECT_EQ(Global("copy.nested.deep[1]"), "true");
    // References back to the source must lead to the copy. A copier that did not remember the
    // tables already made would recurse forever here.
    EXPECT_EQ(Global("copy.self == copy"), "true");
    EXPECT_EQ(Global("copy.nested.up == copy"), "true");

    // Into another state.
    lua_State* other = luaL_newstate();
    lua_getglobal(L, "src");
    // The index refers to the source state L, while the copy is pushed onto the other state's
    // stack. Independent states cannot share tables, so even the cycle must be rebuilt there.
    Vun::Lua::CopyTable(other, L, -1);
    lua_pop(L, 1);
    lua_getfield(other, -1, "self");
    EXPECT_TRUE(lua_rawequal(other, -1, -2));
    lua_close(other);
}

TEST_F(LuaRuntimeTest, SmallHelpers) {
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_pushnil(L);
    lua_pushnil(L);
    // A negative index counts from the top: with three values, -1 becomes 3 + 1 - 1 = 3. Positive
    // indices come back unchanged.
    EXPECT_EQ(3, Vun::Lua::Normalize(L, -1));
    EXPECT_EQ(2, Vun::Lua::Normalize(L, 2));
    lua_settop(L, 0);

    Vun::Lua::PushCachedFunction(L, &CustomHandler);
    Vun::Lua::PushCachedFunction(L, &CustomHandler);
    // In Lua 5.1 lua_pushcfunction makes a new closure on each call, and two of those are not
    // equal. Equality here shows that the second push reused the first.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);

    Run("value = {}");
    lua_getglobal(L, "value");
    Vun::Lua::Ref ref = Vun::Lua::NewRef(L, -1);
    EXPECT_EQ(1, Vun::Lua::EqualRef(L, ref, -1));
    // A null reference equals no value and may be deleted, so callers need no check of their own.
    EXPECT_EQ(0, Vun::Lua::EqualRef(L, nullptr, -1));
    Vun::Lua::DeleteRef(L, ref);
    Vun::Lua::DeleteRef(L, nullptr);
    lua_settop(L, 0);

    EXPECT_EQ(Vun::Lua::GetKestroThread(L), L);
}

TEST_F(LuaRuntimeTest, ModulesFromPreloadAndInsertedLoaders) {
    // A preloaded module runs its chunk with its name.
    Vun::Lua::RegisterModuleLoader(L, "named", [](lua_State* L) -> int {
        // OpenModule receives a function that pushes a compiled chunk, and runs that chunk with
        // the module's name as its vararg. That is how name = ... yields "named".
        return Vun::Lua::OpenModule(L, [](lua_State* L) -> int {
            return luaL_loadstring(L, "return { name = ... }");
        });
    });
    EXPECT_EQ(Global("require('named').name"), "named");

    // A loader inserted at position 1 comes before the preload table.
    Vun::Lua::RegisterModuleLoader(L, "shadowed", [](lua_State* L) -> int {
        lua_pushstring(L, "preload");
        return 1;
    });
    Vun::Lua::InsertPackageLoader(L, [](lua_State* L) -> int {
        // require passes the module's name as argument 1. A loader answers with a function when it
        // has the module, or with a string that require adds to its "not found" message, which is
        // why the text starts with a newline and a tab.
        if (0 == strcmp(lua_tostring(L, 1), "shadowed")) {
            luaL_loadstring(L, "return 'first loader'");
        } else {
            lua_pushstring(L, "\n\tnot here");
        }
        return 1;
    }, 1);
    EXPECT_EQ(Global("require('shadowed')"), "first loader");
    // Success pushes the module, which the caller must pop. Failure pushes nothing and raises no
    // error, as the final top of 0 confirms.
    EXPECT_TRUE(Vun::Lua::PushModule(L, "named"));
    lua_pop(L, 1);
    EXPECT_FALSE(Vun::Lua::PushModule(L, "absent.module"));
    EXPECT_EQ(0, lua_gettop(L));
}

} // namespace
