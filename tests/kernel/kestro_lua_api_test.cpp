// The exported KestroLua functions of the plugin API, one table of cases
// with their argument checks and messages; the JSON property writer; the
// light-userdata enumerations, file-path arguments and userdata wrappers.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "case_names.h"
#include "KestroLua.h"
#include "LuaTestSupport.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_LuaUserdataWrapper.h"

namespace {

using VunTest::LuaRuntimeTest;

// One row of the table below. The check gets the fixture's state and log capture, and must bring
// the stack back to the height it found, because KestroLuaApi compares the top before and after
// it.
struct ApiCase {
    const char* name;
    std::function<void(lua_State* L, VunTest::LogCapture& log)> check;
};

// Serves for its address: as a metatable entry, and as a package loader that a case recognises
// through lua_tocfunction.
int PushSeven(lua_State* L) {
    lua_pushinteger(L, 7);
    return 1;
}

// A plain global because a lua_CFunction has no captures. Two cases install the handler that
// raises it, so the one that checks the count sets it to zero first.
int sHandlerCalls = 0;
// Lua calls an error handler with the message as its argument. Returning 1 hands back the value on
// top, which is that same message, unchanged.
int CountingHandler(lua_State*) {
    ++sHandlerCalls;
    return 1;
}

// The module name that require passes sits below the two copies, and lua_concat joins the top two
// values, so upvalues "a" and "b" give "ab".
int LoaderWithUpvalues(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_pushvalue(L, lua_upvalueindex(2));
    lua_concat(L, 2);
    return 1;
}

// Pushes the compiled chunk and returns the load status, 0 on success. The chunk's varargs make
// visible which arguments it was run with.
int LoadEcho(lua_State* L) {
    return luaL_loadstring(L, "return 'echo ' .. tostring(...)");
}

// Fails while compiling: the status is LUA_ERRSYNTAX and a message takes the place of the function
// on the stack.
int LoadSyntaxError(lua_State* L) {
    return luaL_loadstring(L, "this is not lua");
}

// Compiles cleanly, so the loader itself reports 0 and the failure appears when the chunk is run.
int LoadRuntimeError(lua_State* L) {
    return luaL_loadstring(L, "error('boom')");
}

// The return value tells the caller how many arguments were pushed for the chunk.
int PushTwoArguments(lua_State* L) {
    lua_pushinteger(L, 1);
    lua_pushinteger(L, 2);
    return 2;
}

// The count goes into a global because a global is still readable after the chunk has returned.
int LoadStoreArguments(lua_State* L) {
    return luaL_loadstring(L, "stored = select('#', ...)");
}

const ApiCase kApiCases[] = {
    {"NormalizeMakesNegativeIndicesAbsolute",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         lua_pushnil(L);
         lua_pushnil(L);
         lua_pushnil(L);
         // The three nils fill top + 1 to top + 3, so -1 names top + 3 and -3 names top + 1. An
         // index that is already positive comes back as it was.
         EXPECT_EQ(top + 3, KestroLuaNormalize(L, -1));
         EXPECT_EQ(top + 1, KestroLuaNormalize(L, -3));
         EXPECT_EQ(2, KestroLuaNormalize(L, 2));
         lua_settop(L, top);
     }},
    {"ContextIsLightUserdataOrBoxedAndNullRecordsNothing",
     [](lua_State* L, VunTest::LogCapture&) {
         int a = 0, b = 0;
         KestroLuaInitializeContext(L, &a, nullptr);
         EXPECT_EQ(&a, KestroLuaGetContext(L));
         // A null context must not overwrite the earlier one, so the next lookup still finds a.
         KestroLuaInitializeContext(L, nullptr, nullptr);
         EXPECT_EQ(&a, KestroLuaGetContext(L));
         // The metatable is registered under its name before the context call refers to it.
         // luaL_newmetatable also leaves the table on the stack, hence the pop.
         luaL_newmetatable(L, "test.context");
         lua_pop(L, 1);
         KestroLuaInitializeContext(L, &b, "test.context");
         EXPECT_EQ(&b, KestroLuaGetContext(L));
         lua_getfield(L, LUA_REGISTRYINDEX, "KestroGlobalContext");
         // LUA_TUSERDATA is the type of a full userdata, while a bare pointer would report
         // LUA_TLIGHTUSERDATA. The check therefore proves that naming a metatable boxes the
         // context.
         EXPECT_EQ(LUA_TUSERDATA, lua_type(L, -1));
         lua_pop(L, 1);
     }},
    {"ReferencesCompareAndANullReferenceIsNoReference",
     [](lua_State* L, VunTest::LogCapture&) {
         // Two empty tables have the same contents but are different objects, so the comparisons
         // below tell identity from equal contents.
         lua_newtable(L);
         lua_newtable(L);
         const int top = lua_gettop(L);
         KestroLuaRef ref = KestroLuaNewRef(L, -2);
         ASSERT_NE(nullptr, ref);
         // Taking a reference leaves the value where it is, which is why -2 and -1 still name the
         // two tables in the comparisons.
         EXPECT_EQ(top, lua_gettop(L));
         EXPECT_EQ(1, KestroLuaEqualRef(L, ref, -2));
         EXPECT_EQ(0, KestroLuaEqualRef(L, ref, -1));
         EXPECT_EQ(0, KestroLuaEqualRef(L, nullptr, -2));
         EXPECT_EQ(top, lua_gettop(L));
         KestroLuaDeleteRef(L, ref);
         // Deleting a null reference has no result to check; the call just has to return normally.
         KestroLuaDeleteRef(L, nullptr);
         lua_pop(L, 2);
     }},
    {"NewEventWithoutANameLogsAndPushesNothing",
     [](lua_State* L, VunTest::LogCapture& log) {
         // Taken before the null call, so that a stray nil or half-built event would show as a
         // changed height.
         const int top = lua_gettop(L);
         KestroLuaNewEvent(L, nullptr);
         EXPECT_EQ(top, lua_gettop(L));
         EXPECT_TRUE(log.Contains("ERROR: Lua::NewEvent: missing parameter")) << log.All();
         KestroLuaNewEvent(L, "ping");
         lua_getfield(L, -1, "name");
         EXPECT_STREQ("ping", lua_tostring(L, -1));
         lua_settop(L, top);
     }},
    {"DispatchEventCallsFunctionsAndMethodsOnly",
     [](lua_State* L, VunTest::LogCapture&) {
         // luaL_dostring keeps all results, so the four listeners land at base + 1 to base + 4: a
         // function, a table with a method, a table whose 'ping' is a number, and the number 5.
         luaL_dostring(L, "return function(e) return 'f ' .. e.name end, "
                          "{ ping = function(self, e) return 'm ' .. e.name end }, { ping = 1 }, 5");
         const int base = lua_gettop(L) - 4;
         const char* const expected[] = {"f ping", "m ping"};
         // Covers the two valid listeners at base + 1 and base + 2. The prefixes "f" and "m" show
         // which was reached, and the method form takes the table as self before the event.
         for (int i = 0; i < 2; ++i) {
             KestroLuaRef ref = KestroLuaNewRef(L, base + 1 + i);
             KestroLuaNewEvent(L, "ping");
             KestroLuaDispatchEvent(L, ref, 1);
             EXPECT_STREQ(expected[i], lua_tostring(L, -1));
             lua_pop(L, 1);
             KestroLuaDeleteRef(L, ref);
         }
         const char* const errors[] = {"Table listener's property 'ping' is not a function.",
                                       "Listener must be a function or a table, not a 'number'."};
         // Covers the invalid listeners at base + 3 and base + 4. Dispatching to them raises a Lua
         // error, so it happens inside a C function run by lua_pcall; outside a protected call the
         // error would end in Lua's panic function.
         for (int i = 0; i < 2; ++i) {
             KestroLuaRef ref = KestroLuaNewRef(L, base + 3 + i);
             lua_pushcfunction(L, [](lua_State* S) -> int {
                 KestroLuaNewEvent(S, "ping");
                 KestroLuaDispatchEvent(S, lua_touserdata(S, 1), 0);
                 return 0;
             });
             // The lambda must convert to a lua_CFunction and so cannot capture. The reference
             // travels to it as its first argument instead.
             lua_pushlightuserdata(L, ref);
             EXPECT_NE(0, lua_pcall(L, 1, 0, 0));
             EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find(errors[i])) << lua_tostring(L, -1);
             lua_pop(L, 1);
             KestroLuaDeleteRef(L, ref);
         }
         lua_settop(L, base);
     }},
    {"RuntimeEventsReachRuntimeAndMalformedOnesRaise",
     [](lua_State* L, VunTest::LogCapture& log) {
         // The listener doubles the value it is given, so 21 going in and 42 coming out shows both
         // that the event's fields arrive and that the listener's result is returned.
         luaL_dostring(L, "Runtime:addEventListener('ping', function(e) return e.value * 2 end)");
         const int top = lua_gettop(L);
         KestroLuaNewEvent(L, "ping");
         lua_pushinteger(L, 21);
         // The event is at -2 here because the number lies above it; lua_setfield pops the number
         // and leaves the event on top.
         lua_setfield(L, -2, "value");
         EXPECT_EQ(0, KestroLuaDispatchRuntimeEvent(L, 1));
         EXPECT_EQ(42, lua_tointeger(L, -1));
         lua_settop(L, top);

         // A table without 'name' makes the dispatch raise, so this too needs a protected call.
         lua_pushcfunction(L, [](lua_State* S) -> int {
             lua_newtable(S);
             return KestroLuaDispatchRuntimeEvent(S, 0);
         });
         EXPECT_NE(0, lua_pcall(L, 0, 0, 0));
         EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find("The event must have a 'name' string property."));
         lua_settop(L, top);

         // The deprecated form: a table is required, and a warning is logged.
         lua_pushinteger(L, 1);
         // The deprecated form does not raise for a wrong type: it logs, returns 0 and leaves the
         // value for the caller, which pops it just below.
         EXPECT_EQ(0, KestroLuaRuntimeDispatchEvent(L, -1));
         EXPECT_TRUE(log.Contains("[ERROR] Lua::RuntimeDispatchEvent() expected the 'event' at index (-1) to be a Lua table."))
             << log.All();
         lua_pop(L, 1);
         KestroLuaNewEvent(L, "ping");
         lua_pushinteger(L, 1);
         lua_setfield(L, -2, "value");
         EXPECT_EQ(0, KestroLuaRuntimeDispatchEvent(L, -1));
         EXPECT_TRUE(log.Contains("WARNING: This function is deprecated. Use Lua::DispatchRuntimeEvent() instead."));
         // The event is still on the stack after the deprecated call, with no result above it. The
         // caller has to remove it.
         EXPECT_EQ(top + 1, lua_gettop(L));
         lua_settop(L, top);
     }},
    {"IsListenerAcceptsFunctionsAndTablesWithTheMethod",
     [](lua_State* L, VunTest::LogCapture&) {
         // From -4 to -1 the values are a function, a table with a callable 'tap', a table whose
         // 'tap' is a number, and a string.
         luaL_dostring(L, "return print, { tap = print }, { tap = 1 }, 'tap'");
         EXPECT_EQ(1, KestroLuaIsListener(L, -4, "tap"));
         EXPECT_EQ(1, KestroLuaIsListener(L, -3, "tap"));
         // The same table that passes for "tap" fails for "touch", since the method is looked up
         // by the event's name.
         EXPECT_EQ(0, KestroLuaIsListener(L, -3, "touch"));
         EXPECT_EQ(0, KestroLuaIsListener(L, -2, "tap"));
         // A string is no listener, even when its text equals the event name.
         EXPECT_EQ(0, KestroLuaIsListener(L, -1, "tap"));
         lua_pop(L, 4);
         KestroLuaPushRuntime(L);
         EXPECT_TRUE(lua_istable(L, -1));
         lua_pop(L, 1);
     }},
    {"UserdataCarriesItsPointerAndTheWrongMetatableRaises",
     [](lua_State* L, VunTest::LogCapture&) {
         // Static so that the captureless finaliser can reach it. It is reset by hand because a
         // static keeps its value if the case is run again in one process.
         static int gcCalls;
         gcCalls = 0;
         int object = 0;
         // This call leaves the new metatable on the stack for the caller to pop, whereas
         // KestroLuaInitializeMetatable below leaves nothing.
         KestroLuaNewGCMetatable(L, "test.object", [](lua_State*) -> int { ++gcCalls; return 0; });
         EXPECT_TRUE(lua_istable(L, -1));
         lua_pop(L, 1);
         static const luaL_Reg kMethods[] = {{"seven", PushSeven}, {nullptr, nullptr}};
         KestroLuaInitializeMetatable(L, "test.other", kMethods);
         KestroLuaPushUserdata(L, &object, "test.object");
         EXPECT_EQ(&object, KestroLuaToUserdata(L, -1));
         // The same address as a light userdata gives null: the lookup unwraps a box and does not
         // accept a bare pointer in its place.
         lua_pushlightuserdata(L, &object);
         EXPECT_EQ(nullptr, KestroLuaToUserdata(L, -1));
         lua_pop(L, 1);
         lua_pushcfunction(L, [](lua_State* S) -> int {
             KestroLuaCheckUserdata(S, 1, "test.other");
             return 0;
         });
         // The userdata is at -2 because the function to be called was pushed above it. Its
         // metatable is test.object, so the check for test.other must raise.
         lua_pushvalue(L, -2);
         EXPECT_NE(0, lua_pcall(L, 1, 0, 0));
         EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find("bad argument #1")) << lua_tostring(L, -1);
         // Removes the error message and the userdata. The box has to be unreachable before the
         // full collection below, or its finaliser would not run and the count would stay 0.
         lua_pop(L, 2);
         lua_gc(L, LUA_GCCOLLECT, 0);
         EXPECT_EQ(1, gcCalls);
     }},
    {"AFinaliserCalledByHandRunsOnceOnItsOwnKindAndEmptiesTheBox",
     [](lua_State* L, VunTest::LogCapture&) {
         static int gcCalls;
         gcCalls = 0;
         int object = 0;
         // Here the finaliser comes as a __gc entry in a method list. It must behave exactly like
         // the one given to KestroLuaInitializeGCMetatable, so one loop checks both metatables.
         static const luaL_Reg kMethods[] = {{"__gc", [](lua_State*) -> int { ++gcCalls; return 0; }},
                                             {nullptr, nullptr}};
         KestroLuaInitializeGCMetatable(L, "test.boxed", [](lua_State*) -> int { ++gcCalls; return 0; });
         KestroLuaInitializeMetatable(L, "test.listed", kMethods);
         for (const char* name : {"test.boxed", "test.listed"}) {
             gcCalls = 0;
             KestroLuaPushUserdata(L, &object, name);
             // Fetches the finaliser as a script with access to the metatable could. After the
             // metatable is removed, the box is at -2 and its __gc at -1.
             lua_getmetatable(L, -1);
             lua_getfield(L, -1, "__gc");
             lua_remove(L, -2);
             // Twice on the box, once on another kind of value.
             for (int i = 0; i < 3; ++i) {
                 // Calls a copy so that the finaliser survives for the next round. The stack is
                 // then box, finaliser, copy, which puts the box at -3.
                 lua_pushvalue(L, -1);
                 if (i < 2) {
                     lua_pushvalue(L, -3);
                 } else {
                     // A block of pointer size without the metatable. The finaliser must notice
                     // the other kind by itself, since a call by hand can pass it anything.
                     lua_newuserdata(L, sizeof(void*));
                 }
                 EXPECT_EQ(0, lua_pcall(L, 1, 0, 0)) << name;
             }
             lua_pop(L, 1);
             // Three calls succeeded but one counted: the first released the box, the second found
             // it empty, and the third was given another kind of value.
             EXPECT_EQ(1, gcCalls) << name;
             EXPECT_EQ(nullptr, KestroLuaToUserdata(L, -1)) << name;
             // The metatable name reaches the check as an upvalue because the lambda cannot
             // capture it.
             const lua_CFunction check = [](lua_State* S) -> int {
                 KestroLuaCheckUserdata(S, 1, lua_tostring(S, lua_upvalueindex(1)));
                 return 0;
             };
             lua_pushstring(L, name);
             lua_pushcclosure(L, check, 1);
             lua_pushvalue(L, -2);
             EXPECT_NE(0, lua_pcall(L, 1, 0, 0)) << name;
             // An emptied box still has the right metatable, so it gets its own message instead of
             // the wrong-type one.
             EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find(std::string(name) + " has been released"))
                 << lua_tostring(L, -1);
             lua_pop(L, 2);
             // With the box popped, the collector now calls the same __gc itself. The count must
             // stay at 1, or the object would be finalised twice.
             lua_gc(L, LUA_GCCOLLECT, 0);
             EXPECT_EQ(1, gcCalls) << name;
         }
     }},
    {"ModuleLoadersGetTheirUpvaluesWhichArePopped",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         lua_pushstring(L, "a");
         lua_pushstring(L, "b");
         KestroLuaRegisterModuleLoader(L, "test.one", LoaderWithUpvalues, 2);
         // The call took both upvalues off the stack, so nothing is left to pop.
         EXPECT_EQ(top, lua_gettop(L));
         lua_pushstring(L, "c");
         lua_pushstring(L, "d");
         static const luaL_Reg kLoaders[] = {{"test.two", LoaderWithUpvalues}, {"test.three", LoaderWithUpvalues},
                                              {nullptr, nullptr}};
         // The two upvalues go to every loader in the list, which ends at the null entry, and are
         // popped once. Both test.two and test.three therefore yield "cd", and the joined result
         // is "ab" + "cd" + "cd".
         KestroLuaRegisterModuleLoaders(L, kLoaders, 2);
         EXPECT_EQ(top, lua_gettop(L));
         luaL_dostring(L, "return require('test.one') .. require('test.two') .. require('test.three')");
         EXPECT_STREQ("abcdcd", lua_tostring(L, -1));
         lua_settop(L, top);
     }},
    {"OpenModuleRunsTheChunkWithRequiresArguments",
     [](lua_State* L, VunTest::LogCapture&) {
         // require calls a loader with the module name. KestroLuaOpenModule compiles the chunk and
         // passes that argument on, so the chunk returns 'echo ' followed by "test.echo".
         KestroLuaRegisterModuleLoader(L, "test.echo",
                                       [](lua_State* S) -> int { return KestroLuaOpenModule(S, LoadEcho); }, 0);
         EXPECT_EQ(1, KestroLuaPushModule(L, "test.echo"));
         EXPECT_STREQ("echo test.echo", lua_tostring(L, -1));
         lua_pop(L, 1);
     }},
    {"PushModuleOfNoNameOrAMissingModuleGivesZero",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         EXPECT_EQ(0, KestroLuaPushModule(L, nullptr));
         // A failed require must leave no error message behind; the next line checks that the
         // height has not changed.
         EXPECT_EQ(0, KestroLuaPushModule(L, "no.such.module"));
         EXPECT_EQ(top, lua_gettop(L));
         EXPECT_EQ(1, KestroLuaPushModule(L, "string"));
         EXPECT_TRUE(lua_istable(L, -1));
         lua_settop(L, top);
     }},
    {"PackageLoadersAreAppendedOrInsertedFirst",
     [](lua_State* L, VunTest::LogCapture&) {
         // The number of loaders is read from Lua, so the case does not depend on how many the
         // runtime installs.
         luaL_dostring(L, "return #package.loaders");
         const int count = static_cast<int>(lua_tointeger(L, -1));
         lua_pop(L, 1);
         // The last argument chooses the end (0) or the front (1). With n loaders, PushSeven first
         // lands at n + 1, and inserting LoadEcho at the front moves it to n + 2.
         KestroLuaInsertPackageLoader(L, PushSeven, 0);
         KestroLuaInsertPackageLoader(L, LoadEcho, 1);
         lua_getglobal(L, "package");
         lua_getfield(L, -1, "loaders");
         EXPECT_EQ(static_cast<size_t>(count + 2), lua_objlen(L, -1));
         lua_rawgeti(L, -1, 1);
         EXPECT_EQ(LoadEcho, lua_tocfunction(L, -1));
         // The loaders table is now at -2, below the function fetched by the previous lua_rawgeti.
         lua_rawgeti(L, -2, count + 2);
         EXPECT_EQ(PushSeven, lua_tocfunction(L, -1));
         lua_pop(L, 4);
     }},
    {"TheCustomErrorHandlerServesProtectedCalls",
     [](lua_State* L, VunTest::LogCapture&) {
         // The setter takes no lua_State, so the handler is not tied to the state of one test. A
         // case that sets one has to clear it again, or this expectation could fail when the cases
         // share a process.
         EXPECT_EQ(nullptr, KestroLuaGetErrorHandler());
         KestroLuaSetErrorHandler(CountingHandler);
         EXPECT_EQ(CountingHandler, KestroLuaGetErrorHandler());
         sHandlerCalls = 0;
         const int top = lua_gettop(L);
         luaL_loadstring(L, "error('x')");
         EXPECT_EQ(LUA_ERRRUN, KestroLuaDoCall(L, 0, 0));
         EXPECT_EQ(1, sHandlerCalls);
         // Neither the chunk nor the error message remains after the failed call.
         EXPECT_EQ(top, lua_gettop(L));
         KestroLuaSetErrorHandler(nullptr);
         EXPECT_EQ(nullptr, KestroLuaGetErrorHandler());
     }},
    {"DoBufferReturnsTheLoadersStatusAndLogsFailures",
     [](lua_State* L, VunTest::LogCapture& log) {
         KestroLuaSetErrorHandler(CountingHandler);
         const int top = lua_gettop(L);
         // The loader's failure status is returned as it is. The stack is then reset outright, so
         // this case makes no claim about what a syntax error leaves there.
         EXPECT_EQ(LUA_ERRSYNTAX, KestroLuaDoBuffer(L, LoadSyntaxError, nullptr));
         lua_settop(L, top);
         EXPECT_EQ(LUA_ERRRUN, KestroLuaDoBuffer(L, LoadRuntimeError, nullptr));
         EXPECT_EQ(top, lua_gettop(L));
         // PushTwoArguments supplies 1 and 2, and the chunk counts what it received, so 'stored'
         // becomes 2.
         EXPECT_EQ(0, KestroLuaDoBuffer(L, LoadStoreArguments, PushTwoArguments));
         lua_getglobal(L, "stored");
         EXPECT_EQ(2, lua_tointeger(L, -1));
         lua_settop(L, top);
         KestroLuaSetErrorHandler(nullptr);
     }},
    {"DoFileOfAMissingFileLogsAGenericError",
     [](lua_State* L, VunTest::LogCapture& log) {
         const int top = lua_gettop(L);
         // The second line of the logged text is the message of the failed load. Nothing of it
         // stays on the stack.
         EXPECT_EQ(LUA_ERRFILE, KestroLuaDoFile(L, "/no/such/file.lua", 0, 1));
         EXPECT_TRUE(log.Contains("ERROR: Generic error\ncannot open /no/such/file.lua")) << log.All();
         EXPECT_EQ(top, lua_gettop(L));
     }},
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// ApiCase. Without it a failing parameter would be printed as raw bytes.
void PrintTo(const ApiCase& c, std::ostream* os) {
    *os << c.name;
}

class KestroLuaApi : public LuaRuntimeTest, public ::testing::WithParamInterface<ApiCase> {};

TEST_P(KestroLuaApi, Holds) {
    // Catches a check that leaves values behind or pops too many, even when its own expectations
    // passed.
    const int top = lua_gettop(L);
    GetParam().check(L, fLog);
    EXPECT_EQ(top, lua_gettop(L));
}

INSTANTIATE_TEST_SUITE_P(Cases, KestroLuaApi, ::testing::ValuesIn(kApiCases), KestroTest::CaseName());

TEST_F(LuaRuntimeTest, KestroLuaNewGivesAPlainStateWithOrWithoutLibraries) {
    lua_State* bare = KestroLuaNew(0);
    lua_State* full = KestroLuaNew(1);
    // Asserted rather than expected, because the lines below would use the null state.
    ASSERT_NE(nullptr, bare);
    ASSERT_NE(nullptr, full);
    lua_getglobal(bare, "string");
    lua_getglobal(full, "string");
    EXPECT_TRUE(lua_isnil(bare, -1));
    EXPECT_TRUE(lua_istable(full, -1));
    // A state of its own has no engine thread recorded.
    EXPECT_EQ(nullptr, KestroLuaGetKestroThread(full));
    // The fixture's state does have its thread recorded, which shows that the null above comes
    // from how the state was made and not from the getter.
    EXPECT_EQ(L, KestroLuaGetKestroThread(L));
    KestroLuaDelete(bare);
    KestroLuaDelete(full);
}

// ----------------------------------------------------------------------------
// The JSON property writer

struct JsonCase {
    const char* name;
    const char* value; // Lua expression
    const char* key;
    // Offset in the buffer at which the member is written. In the cases below a table is written
    // at 0 but skipped at 3.
    size_t position;
    // Exact text without its terminator. An empty string means that nothing is written and the
    // count is 0.
    const char* expected;
};

// The values pass through two levels of escaping. For the string case, the C++ literal gives the
// Lua source 'a"b\\c', whose value is a"b\c, and the writer then escapes the quote and the
// backslash again for JSON.
const JsonCase kJsonCases[] = {
    {"Number", "0.5", "x", 0, "\"x\": 0.5"},
    {"NumericString", "'12'", "x", 0, "\"x\": 12"},
    {"BooleanIsQuoted", "true", "b", 0, "\"b\": \"true\""},
    {"QuotesAndBackslashesEscaped", "'a\"b\\\\c'", "s", 0, "\"s\": \"a\\\"b\\\\c\""},
    {"Nil", "nil", "n", 0, "\"n\": \"nil\""},
    {"FunctionWritesNothing", "print", "f", 0, ""},
    {"TableMembersSkipFunctions", "{ x = 1, print }", "t", 0, "\"t\": { \"x\": 1 }"},
    {"NestedTableWritesNothing", "{ x = 1 }", "t", 3, ""},
    {"TableWithoutMembersWritesNothing", "{ print }", "t", 0, ""},
};

void PrintTo(const JsonCase& c, std::ostream* os) {
    *os << c.name;
}

class PropertyToJSON : public LuaRuntimeTest, public ::testing::WithParamInterface<JsonCase> {};

TEST_P(PropertyToJSON, WritesOneMember) {
    const JsonCase& c = GetParam();
    Run((std::string("value = ") + c.value).c_str());
    lua_getglobal(L, "value");
    char buffer[256];
    std::memset(buffer, 'z', sizeof(buffer));
    // Ends the string at the start position, so a case that writes nothing still has a terminated
    // buffer there, in front of the filler.
    buffer[c.position] = '\0';
    const int written = KestroLuaPropertyToJSON(L, -1, c.key, buffer, sizeof(buffer), c.position);
    lua_pop(L, 1);
    // The returned count is relative to the position and leaves out the terminator, so it measures
    // the new text alone.
    EXPECT_EQ(std::string(c.expected), std::string(buffer + c.position, written));
    EXPECT_EQ(static_cast<int>(std::strlen(c.expected)), written);
}

INSTANTIATE_TEST_SUITE_P(Values, PropertyToJSON, ::testing::ValuesIn(kJsonCases), KestroTest::CaseName());

TEST_F(LuaRuntimeTest, PropertyToJSONNeverWritesPastTheBuffer) {
    // 20000 quote characters: the escaped text would be far longer than the
    // buffer; and a table of many members in 64 bytes.
    Run("long = string.rep('\"', 20000); many = {} for i = 1, 50 do many['k' .. i] = i end");
    // One byte more than the size passed below. The '#' at index 64 is a guard that any overrun
    // would change.
    std::vector<char> buffer(65, '#');
    for (const char* name : {"long", "many"}) {
        lua_getglobal(L, name);
        const int written = KestroLuaPropertyToJSON(L, -1, name, buffer.data(), 64, 0);
        lua_pop(L, 1);
        // Text that is too long is cut, not refused: 63 characters and the terminator fill the 64
        // bytes exactly.
        EXPECT_EQ(63, written) << name;
        EXPECT_EQ('\0', buffer[63]);
        EXPECT_EQ('#', buffer[64]);
    }
    lua_pushinteger(L, 1);
    // A position equal to the size leaves no room even for a terminator, so nothing is written.
    EXPECT_EQ(0, KestroLuaPropertyToJSON(L, -1, "k", buffer.data(), 64, 64));
    lua_pop(L, 1);
}

// ----------------------------------------------------------------------------
// Light-userdata enumerations, file-path arguments, userdata wrappers

TEST(LightUserdataEnum, MembersAreTheAddressesInsideTheEnumerationsString) {
    // Both strings in one array, so that the address just before the
    // colours' is one a program may form.
    static const char kNames[] = "sq\0rgb";
    const char* const kShapes = kNames;
    // The array holds s, q, NUL, r, g, b, NUL, so the colours start at offset 3 and member i is
    // the address kColors + i.
    const char* const kColors = kNames + 3;
    EXPECT_EQ(kColors + 2, Vun_EnumToLightUserdata(kColors, 2));
    EXPECT_TRUE(Vun_IsLightUserdataEnum(kColors, kColors + 2, 3));
    // With 3 members the offsets 0 to 2 are valid. Offset 3 is the string's own terminator and
    // must be rejected.
    EXPECT_FALSE(Vun_IsLightUserdataEnum(kColors, kColors + 3, 3));
    EXPECT_FALSE(Vun_IsLightUserdataEnum(kColors, kColors - 1, 3));
    EXPECT_FALSE(Vun_IsLightUserdataEnum(kColors, kShapes, 3));
    EXPECT_EQ(1, Vun_LightUserdataToEnum(kColors, kColors + 1, 3, -1));
    // An address outside the range, like the null below, gives the default from the last argument.
    EXPECT_EQ(-1, Vun_LightUserdataToEnum(kColors, kColors + 3, 3, -1));
    EXPECT_EQ(-1, Vun_LightUserdataToEnum(kColors, nullptr, 3, -1));
}

TEST_F(LuaRuntimeTest, PathForFileArgsReadsTheNameAndAnOptionalDirectory) {
    struct Case {
        int directory; // -1: no directory value; -2: a light userdata of no member
        // Number of arguments used up: 1 for the name alone, 2 when a directory value follows it.
        int advance;
        int expectedDirectory;
    };
    // An integer is not taken as a directory and stays for the caller. A light userdata that names
    // no member is used up all the same, but directory 0 applies.
    const Case cases[] = {{7, 2, 7}, {-1, 1, 0}, {-2, 2, 0}};
    for (const Case& c : cases) {
        const int top = lua_gettop(L);
        lua_pushstring(L, "f.txt");
        static int other = 0;
        if (c.directory >= 0) {
            lua_pushlightuserdata(L, Vun_EnumToLightUserdata(Vun::LuaLibSystem::DirectoryConstantBase(), c.directory));
        } else if (c.directory == -2) {
            lua_pushlightuserdata(L, &other);
        } else {
            lua_pushinteger(L, 5);
        }
        Vun::String path(fPlatform.GetAllocator());
        // The result is the index of the next unread argument. With a directory that is top + 3,
        // without one top + 2.
        EXPECT_EQ(top + 1 + c.advance, Vun::Lua::PathForFileArgs(L, fPlatform, top + 1, path));
        Vun::String expected(fPlatform.GetAllocator());
        // The expected path comes from the platform itself, so the test does not depend on where
        // its directories are.
        fPlatform.PathForFile("f.txt", c.expectedDirectory, 0, expected);
        EXPECT_STREQ(expected.GetString(), path.GetString());
        lua_settop(L, top);
    }
}

TEST(LuaUserdataWrapper, LuaSeesTheWrapperUntilTheStateGoes) {
    VunTest::TestPlatform platform;
    Vun::LuaContext* context = Vun::LuaContext::New(platform.GetAllocator(), platform, nullptr);
    ASSERT_NE(nullptr, context);
    lua_State* L = context->L();
    luaL_newmetatable(L, "test.wrapped");
    lua_pop(L, 1);
    int object = 5;
    {
        // The inner scope destroys this wrapper while the state is still alive; the one named late
        // covers the opposite order.
        Vun::LuaUserdataWrapper wrapper(context->GetStateHandle(), &object, "test.wrapped");
        ASSERT_TRUE(wrapper.Push());
        ASSERT_EQ(LUA_TUSERDATA, lua_type(L, -1));
        // Lua holds the address of the C++ wrapper and not a copy, which is why clearing the
        // object below is visible from the Lua side.
        EXPECT_EQ(&wrapper, Vun::LuaUserdataWrapper::ToWrapper(L, -1, "test.wrapped"));
        // The owner clears the object: Lua still holds the wrapper.
        wrapper.SetObject(nullptr);
        EXPECT_EQ(nullptr, Vun::LuaUserdataWrapper::ToWrapper(L, -1, "test.wrapped")->GetObject());
        // Drops the stack's reference, so that the collection is free to take the userdata.
        lua_pop(L, 1);
        lua_gc(L, LUA_GCCOLLECT, 0);
        // Push still returns true because the state is alive, but what it pushes is nil. A caller
        // must pop that value as well.
        ASSERT_TRUE(wrapper.Push());
        EXPECT_TRUE(lua_isnil(L, -1)); // the weak table let it go
        lua_pop(L, 1);
    }
    Vun::LuaUserdataWrapper late(context->GetStateHandle(), &object, "test.wrapped");
    // The wrapper named late outlives the state. Its handle lets Push report false instead of
    // using the deleted state; L and context must not be used after this line.
    Vun::LuaContext::Delete(context);
    EXPECT_FALSE(late.Push());
    EXPECT_EQ(nullptr, Vun::LuaUserdataWrapper::GetEmpty().GetObject());
    EXPECT_FALSE(Vun::LuaUserdataWrapper::GetEmpty().Push());
}

} // namespace
