// The exported library, provider, event-key, log and version functions of
// the plugin API: one table of cases with their argument checks and
// messages.

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "case_names.h"
#include "KestroLibrary.h"
#include "LuaTestSupport.h"

// Declared by hand with C linkage, which has to match the definition for the test to link.
extern "C" int Vun_OpenRetiredOpenFeint(lua_State* L);

namespace {

using VunTest::LuaRuntimeTest;

// One row of the test table. The check may use the stack freely but has to leave it at the height
// it found, which Holds compares afterwards.
struct LibraryCase {
    const char* name;
    std::function<void(lua_State* L, VunTest::LogCapture& log)> check;
};

// A sample library function. A value that is not a number raises a Lua error in luaL_checknumber.
int Twice(lua_State* L) {
    lua_pushnumber(L, 2 * luaL_checknumber(L, 1));
    return 1;
}

// Returns its first upvalue, which is where a registered function finds the user data pointer
// given when the library was made.
int UserDataOf(lua_State* L) {
    lua_pushvalue(L, lua_upvalueindex(1));
    return 1;
}

// The pair of nulls ends the list, as luaL_Reg arrays require.
const luaL_Reg kFunctions[] = {{"twice", Twice}, {"userData", UserDataOf}, {nullptr, nullptr}};

// Asks the value itself, through its instanceOf method, and leaves the stack as it was. The call
// is not protected, so the value must have that method.
bool IsLibraryInstance(lua_State* L, int index) {
    // A relative index such as -1 would point at the function pushed next, so it is made absolute
    // first.
    index = KestroLuaNormalize(L, index);
    luaL_dostring(L, "return function(t) return t:instanceOf(require('KestroLibrary')) end");
    lua_pushvalue(L, index);
    lua_call(L, 1, 1);
    const bool result = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return result;
}

// Reads a field as text. Numbers are converted, so a version of 2 compares equal to "2", and a
// value that is neither string nor number gives "(nil)". The lookup honours metatables, which lets
// the extension case see computed fields.
std::string StringField(lua_State* L, int index, const char* key) {
    lua_getfield(L, index, key);
    // The text is copied before the pop, since Lua may free the string once it is off the stack.
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return result;
}

// Each row runs as its own test with a fresh fixture, so modules and log lines of one row do not
// reach another.
const LibraryCase kCases[] = {
    {"NewBuildsALibraryInstanceWithFunctionsAndUserData",
     [](lua_State* L, VunTest::LogCapture&) {
         // Only the address of this variable matters: it has to come back unchanged through the
         // userData function.
         static int data = 0;
         ASSERT_EQ(1, KestroLibraryNew(L, "test.lib", "org.test", 2, 5, kFunctions, &data));
         EXPECT_TRUE(IsLibraryInstance(L, -1));
         EXPECT_EQ("test.lib", StringField(L, -1, "name"));
         EXPECT_EQ("org.test", StringField(L, -1, "publisherId"));
         EXPECT_EQ("2", StringField(L, -1, "version"));
         EXPECT_EQ("5", StringField(L, -1, "revision"));
         // Fetches the registered function, whose single result replaces it on the stack. Two
         // values are popped at the end: that result and the library.
         lua_getfield(L, -1, "userData");
         lua_call(L, 0, 1);
         EXPECT_EQ(&data, lua_touserdata(L, -1));
         lua_pop(L, 2);
     }},
    {"NewWithoutNameOrPublisherLogsAndGivesTheTable",
     [](lua_State* L, VunTest::LogCapture& log) {
         // Missing names are logged but do not stop the call. It still returns one table, with
         // version and revision filled in.
         ASSERT_EQ(1, KestroLibraryNew(L, nullptr, nullptr, 4, 1, nullptr, nullptr));
         EXPECT_TRUE(log.Contains("ERROR: KestroLibraryNew must have a 'name' parameter.")) << log.All();
         EXPECT_TRUE(log.Contains("ERROR: KestroLibraryNew must have a 'publisherId' parameter."));
         EXPECT_TRUE(lua_istable(L, -1));
         EXPECT_EQ("4", StringField(L, -1, "version"));
         EXPECT_EQ("1", StringField(L, -1, "revision"));
         lua_pop(L, 1);
     }},
    {"NewWithFactoryRefusesAPlainTableAndLeavesTheStack",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         // The factory has to leave a library instance on top. A plain table, no factory at all
         // and a factory without results are each answered with 0 and an unchanged stack.
         EXPECT_EQ(0, KestroLibraryNewWithFactory(L, [](lua_State* S) -> int {
             lua_newtable(S);
             return 1;
         }, kFunctions, nullptr));
         EXPECT_EQ(top, lua_gettop(L));
         EXPECT_EQ(0, KestroLibraryNewWithFactory(L, nullptr, kFunctions, nullptr));
         EXPECT_EQ(0, KestroLibraryNewWithFactory(L, [](lua_State*) -> int { return 0; }, kFunctions, nullptr));
         EXPECT_EQ(top, lua_gettop(L));
     }},
    {"NewWithFactoryKeepsOnlyTheInstance",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         // The factory returns three values with the library on top. The two integers below it are
         // dropped, so the stack grows by one.
         ASSERT_EQ(1, KestroLibraryNewWithFactory(L, [](lua_State* S) -> int {
             lua_pushinteger(S, 1);
             lua_pushinteger(S, 2);
             KestroLibraryNew(S, "test.factory", "org.test", 1, 0, nullptr, nullptr);
             return 3;
         }, kFunctions, nullptr));
         EXPECT_EQ(top + 1, lua_gettop(L));
         EXPECT_TRUE(IsLibraryInstance(L, -1));
         // The function list is added to the library that the factory made, so twice is there
         // although the factory passed no functions: 2 * 4 = 8.
         lua_getfield(L, -1, "twice");
         lua_pushinteger(L, 4);
         lua_call(L, 1, 1);
         EXPECT_EQ(8, lua_tointeger(L, -1));
         lua_settop(L, top);
     }},
    {"SetExtensionAnswersMissingKeysAndPops",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         KestroLibraryNew(L, "test.ext", "org.test", 1, 0, nullptr, nullptr);
         luaL_dostring(L, "return function(t, key) return 'ext ' .. key end");
         // The function is on top and the library just below it, hence -2. The call takes the
         // function off, leaving the library.
         KestroLibrarySetExtension(L, -2);
         EXPECT_EQ(top + 1, lua_gettop(L));
         // The extension answers keys that the library lacks. A field it already has, such as
         // name, keeps its own value.
         EXPECT_EQ("ext color", StringField(L, -1, "color"));
         EXPECT_EQ("test.ext", StringField(L, -1, "name"));
         // A plain table gets no extension; the function goes all the same.
         lua_newtable(L);
         luaL_dostring(L, "return function(t, key) return 'ext ' .. key end");
         KestroLibrarySetExtension(L, -2);
         EXPECT_EQ(top + 2, lua_gettop(L));
         EXPECT_EQ("(nil)", StringField(L, -1, "color"));
         lua_settop(L, top);
     }},
    {"ProviderDefineMakesTheProviderModuleAClass",
     [](lua_State* L, VunTest::LogCapture&) {
         // The name gets the prefix "KestroProvider." and becomes a module that require can find,
         // with KestroProvider as its superclass.
         KestroLibraryProviderDefine(L, "native.popup");
         ASSERT_EQ(0, luaL_dostring(L, "local c = require('KestroProvider.native.popup') "
                                       "return c:isClass(), c.name, c.super == require('KestroProvider')"));
         EXPECT_TRUE(lua_toboolean(L, -3));
         EXPECT_STREQ("KestroProvider.native.popup", lua_tostring(L, -2));
         EXPECT_TRUE(lua_toboolean(L, -1));
         lua_pop(L, 3);
     }},
    {"ProviderNewMakesAnInstanceOrLogsWhy",
     [](lua_State* L, VunTest::LogCapture& log) {
         const int top = lua_gettop(L);
         // No provider module has been defined for this library, so nothing is pushed and the
         // reason goes to the log.
         EXPECT_EQ(0, KestroLibraryProviderNew(L, "test.none", "mock", "org.test"));
         EXPECT_EQ(top, lua_gettop(L));
         EXPECT_TRUE(log.Contains("ERROR: Could not create a new provider {name=mock, publisherId=org.test} for library "
                                  "(test.none). The base provider module does not exist."))
             << log.All();
         // Defining the provider module first is what lets the next call succeed.
         KestroLibraryProviderDefine(L, "test.some");
         ASSERT_EQ(1, KestroLibraryProviderNew(L, "test.some", "mock", "org.test"));
         luaL_dostring(L, "return require('KestroProvider.test.some')");
         lua_getfield(L, -2, "instanceOf");
         // Builds the call instance.instanceOf(instance, class). Both copies use -3 and still pick
         // different values, because the first push moves everything down by one: the first copies
         // the instance, the second the class.
         lua_pushvalue(L, -3);
         lua_pushvalue(L, -3);
         lua_call(L, 2, 1);
         EXPECT_TRUE(lua_toboolean(L, -1));
         // A provider class whose new fails.
         luaL_dostring(L, "package.loaded['KestroProvider.test.broken'] = { new = function() error('no') end }");
         // An error raised by the class's new is caught and logged with its own message, and again
         // the result is 0.
         EXPECT_EQ(0, KestroLibraryProviderNew(L, "test.broken", "mock", "org.test"));
         EXPECT_TRUE(log.Contains("for library (test.broken). There was an error with the base provider.")) << log.All();
         lua_settop(L, top);
     }},
    {"PushPropertyGivesTheFieldOrNil",
     [](lua_State* L, VunTest::LogCapture&) {
         const int top = lua_gettop(L);
         KestroLibraryPushProperty(L, "string", "format");
         EXPECT_TRUE(lua_isfunction(L, -1));
         // A missing key, a missing library name and an unknown library each push nil, so callers
         // can count on one new value per call. Four calls make top + 4.
         KestroLibraryPushProperty(L, "string", nullptr);
         EXPECT_TRUE(lua_isnil(L, -1));
         KestroLibraryPushProperty(L, nullptr, "format");
         EXPECT_TRUE(lua_isnil(L, -1));
         KestroLibraryPushProperty(L, "no.such.library", "format");
         EXPECT_TRUE(lua_isnil(L, -1));
         EXPECT_EQ(top + 4, lua_gettop(L));
         lua_settop(L, top);
     }},
    {"CallFunctionAndMethodPassFormattedArguments",
     [](lua_State* L, VunTest::LogCapture& log) {
         const int top = lua_gettop(L);
         // Letters before ">" describe the arguments and those after it the results. Here "s" is
         // the format text, "d" is 7, "f" is 0.5 and the last "s" is "x", with one result. The
         // return value is the number of values left on the stack.
         EXPECT_EQ(1, KestroLibraryCallFunction(L, "string", "format", "sdfs>s", "%d %g %s", 7, 0.5, "x"));
         EXPECT_STREQ("7 0.5 x", lua_tostring(L, -1));
         lua_settop(L, top);
         luaL_dostring(L, "package.loaded['test.obj'] = { n = 3, get = function(self, k) return self.n * k end, "
                          "fail = function() error('x') end }");
         // The object goes in as self ahead of the listed arguments, so get returns 3 * 5 = 15.
         EXPECT_EQ(1, KestroLibraryCallMethod(L, "test.obj", "get", "d>r", 5));
         EXPECT_EQ(15, lua_tointeger(L, -1));
         lua_settop(L, top);
         // A failed call leaves nil in place of its results.
         EXPECT_EQ(2, KestroLibraryCallMethod(L, "test.obj", "fail", ">ab"));
         EXPECT_EQ(top + 2, lua_gettop(L));
         EXPECT_TRUE(lua_isnil(L, -1));
         lua_settop(L, top);
         // A method that does not exist is logged and returns 0 with nothing pushed, unlike one
         // that fails while running, which leaves its nils.
         EXPECT_EQ(0, KestroLibraryCallMethod(L, "test.obj", "missing", ">r"));
         EXPECT_TRUE(log.Contains("Could not call object method (missing): No method with that name exists in table at "
                                  "top of stack."));
         EXPECT_EQ(0, KestroLibraryCallFunction(L, "no.such.library", "f", ""));
         EXPECT_EQ(top, lua_gettop(L));
     }},
    {"EventKeysAndTheClassName",
     [](lua_State*, VunTest::LogCapture&) {
         // Pairs each exported function with the text it has to return. These strings are what
         // plugins use as event field names, so a change here would break scripts that read them.
         const std::pair<const char* (*)(), const char*> keys[] = {
             {KestroEventNameKey, "name"},           {KestroEventProviderKey, "provider"},
             {KestroEventPhaseKey, "phase"},         {KestroEventTypeKey, "type"},
             {KestroEventResponseKey, "response"},   {KestroEventIsErrorKey, "isError"},
             {KestroEventErrorCodeKey, "errorCode"}, {KestroEventDataKey, "data"},
             {KestroEventAdsRequestName, "adsRequest"}, {KestroEventGameNetworkName, "gameNetwork"},
             {KestroEventPopupName, "popup"},        {KestroLibraryClassName, "KestroLibrary"},
         };
         for (const auto& key : keys) {
             EXPECT_STREQ(key.second, key.first());
         }
         EXPECT_STREQ("2024.3706", KestroVersionBuildString());
     }},
    {"LogWritesTheEngineLog",
     [](lua_State*, VunTest::LogCapture& log) {
         KestroLog("plugin says %d\n", 12);
         EXPECT_TRUE(log.Contains("plugin says 12"));
     }},
    {"TheRetiredLibraryOnlyLogs",
     [](lua_State* L, VunTest::LogCapture& log) {
         // Runs the opener as a Lua function with one result and drops that result. The script
         // below then reaches the library through the global openfeint.
         lua_pushcfunction(L, Vun_OpenRetiredOpenFeint);
         lua_call(L, 0, 1);
         lua_pop(L, 1);
         // The call must return no values, not nil, so select counts zero. The message in the log
         // is its visible effect.
         ASSERT_EQ(0, luaL_dostring(L, "return select('#', openfeint.setHighScore(1))"));
         EXPECT_EQ(0, lua_tointeger(L, -1));
         lua_pop(L, 1);
         EXPECT_TRUE(log.Contains("ERROR: ")) << log.All();
         EXPECT_TRUE(log.Contains("OpenFeint is no longer available"));
     }},
};

// gtest finds this by argument-dependent lookup, so it has to stay in the namespace of
// LibraryCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const LibraryCase& c, std::ostream* os) {
    *os << c.name;
}

class KestroLibraryApi : public LuaRuntimeTest, public ::testing::WithParamInterface<LibraryCase> {
protected:
    void SetUp() override {
        LuaRuntimeTest::SetUp();
        // Comes after the base SetUp because it needs the Lua state L.
        KestroLibraryInitialize(L);
    }
};

// Runs one row and then checks the stack for all of them alike. A failed ASSERT inside a check
// leaves just the lambda, so this comparison still runs and may report a second failure.
TEST_P(KestroLibraryApi, Holds) {
    const int top = lua_gettop(L);
    GetParam().check(L, fLog);
    EXPECT_EQ(top, lua_gettop(L));
}

INSTANTIATE_TEST_SUITE_P(Cases, KestroLibraryApi, ::testing::ValuesIn(kCases), KestroTest::CaseName());

// A disabled function stays callable but returns nothing, so select counts 0. A field that is not
// a function keeps its value, and an unknown library is passed over without an error.
TEST_F(LuaRuntimeTest, DisableLibraryFunctionReplacesOnlyFunctions) {
    Vun::LuaContext& context = *fRuntime.VMContext();
    Run("package.loaded['test.lib'] = { f = function() return 1 end, v = 5 }");
    context.DisableLibraryFunction("test.lib", "f");
    context.DisableLibraryFunction("test.lib", "v");
    context.DisableLibraryFunction("no.such.lib", "f");
    EXPECT_EQ(Global("select('#', require('test.lib').f())"), "0");
    EXPECT_EQ(Global("require('test.lib').v"), "5");
    // None of the three calls may leave a value behind, the one for the unknown library included.
    EXPECT_EQ(0, lua_gettop(L));
}

} // namespace
