// The bootstrap chunks run in a bare Lua state against recording stand-ins of
// the engine libraries they call, so the object and event model is checked on
// its own.

#include <gtest/gtest.h>

#include <string>

#include "lua_run.h"
#include "Vun_LuaChunk.h"

extern "C" {
#include "lua.h"
#include "lauxlib.h"
#include "lualib.h"
}

// init and runtime are run directly through their Vun_LuaLoadChunk_ functions. The other four are
// handed to SetUp as Vun_LuaOpenChunk_ functions, so that require finds them by name.
VUN_LUA_DECLARE_CHUNK(init);
VUN_LUA_DECLARE_CHUNK(KestroPrototype);
VUN_LUA_DECLARE_CHUNK(KestroLibrary);
VUN_LUA_DECLARE_CHUNK(KestroProvider);
VUN_LUA_DECLARE_CHUNK(tevaline);
VUN_LUA_DECLARE_CHUNK(runtime);

namespace {

// Recording stand-ins of the libraries "init" calls. `calls` lists every
// begin/end listener and _setHasListener call in order; `printed` every
// printed line.
const char kLibraries[] = R"lua(
calls = {}
printed = {}
info = { environment = "device", platform = "linux", model = "(null)" }
local function record(...) calls[#calls + 1] = table.concat({ ... }, " ") end
system = {
	getInfo = function(key) return info[key] end,
	getPreference = function() return nil end,
	beginListener = function(name) record("begin", name) end,
	endListener = function(name) record("end", name) end,
	hasEventSource = function(name) return name == "accelerometer" end,
	pathForFile = function() return nil end,
	__proxyregister = function(name, class) proxyClasses = proxyClasses or {}; proxyClasses[name] = class end,
	__proxyindex = function() end,
	__proxynewindex = function() end,
}
display = {
	_initProfiling = function() end,
	_allocateProfile = function(label) return label end,
	_beginProfile = function(handle) return handle end,
	_addProfileEntry = function() end,
	_endProfile = function() end,
	_collectOrphans = function() record("orphans") end,
}
native = {}
kestrobaselib = { print = function(...)
	local parts = {}
	for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
	printed[#printed + 1] = table.concat(parts, "\t")
end }
package.preload.timer = function() return { name = "timer" } end
package.preload.easing = function() return { name = "easing" } end
package.preload.transition = function() return { name = "transition" } end
-- A display object as the proxies present it: a table whose class is the
-- registered display-object class.
function newDisplayObject(name)
	local object = { name = name }
	function object:_setHasListener(event, on) record(name, event, tostring(on)) end
	return setmetatable(object, { __index = proxyClasses.DisplayObject })
end
)lua";

// Each test gets a new Lua state in which init has already run, so listeners, name counters and
// the recorded calls never carry over from one test to another. Within a test they do: successive
// Run calls share the same globals.
class Bootstrap : public ::testing::Test {
protected:
    void SetUp() override
    {
        L = luaL_newstate();
        luaL_openlibs(L);
        // The modules go in before init runs, so that a require for one of them is answered from
        // package.preload and not from a file.
        KestroTest::PreloadModules(L, {
            {"KestroPrototype", Vun_LuaOpenChunk_KestroPrototype},
            {"KestroLibrary", Vun_LuaOpenChunk_KestroLibrary},
            {"KestroProvider", Vun_LuaOpenChunk_KestroProvider},
            {"tevaline", Vun_LuaOpenChunk_tevaline},
        });
        ASSERT_EQ("", Run(kLibraries));
        ASSERT_EQ(0, Vun_LuaLoadChunk_init(L));
        ASSERT_EQ(0, lua_pcall(L, 0, 0, 0)) << lua_tostring(L, -1);
    }

    void TearDown() override { lua_close(L); }

    // Runs code; gives what it returns as text (tostring of each result,
    // joined by " "), or "error: " and the message.
    std::string Run(const char* code)
    {
        return KestroTest::RunLua(L, code);
    }

    lua_State* L = nullptr;
};

TEST_F(Bootstrap, DefinesTheGlobalsScriptsRelyOn)
{
    EXPECT_EQ("table table function function table table table",
        Run("return type(Runtime), type(Runtime._G), type(print), type(require), "
            "type(timer), type(easing), type(transition)"));
    EXPECT_EQ("true timer easing transition", Run("return Runtime._G == _G, timer.name, easing.name, transition.name"));
    EXPECT_EQ("true", Run("return print == kestrobaselib.print"));
    // The function is gone from display, yet collectgarbage can still reach it, as the "orphans"
    // records in LibraryExtensions show.
    EXPECT_EQ("nil nil", Run("return network, display._collectOrphans"));
    EXPECT_EQ("none", Run("return sendLaunchAnalytics()"));
    // Everything scripts see of the profile and physics machinery is private.
    EXPECT_EQ("nil nil nil", Run("return EventDispatcher, PhysicsDispatcher, Object"));
}

// Function listeners run first, in the order they were added, and table listeners after them, so
// t1 comes last although it was added first. A listener added twice runs twice, and one removal
// takes away one of the two. The result is true because t1 returns true, and false when nobody
// listens.
TEST_F(Bootstrap, DispatchOrderDuplicatesAndResult)
{
    EXPECT_EQ("true f1 f1 f2 t1 | true f1 f2 t1 | false",
        Run(R"lua(
            local order = {}
            local f1 = function() order[#order + 1] = "f1" end
            local f2 = function() order[#order + 1] = "f2"; return nil end
            local t1 = { ev = function(self, event) order[#order + 1] = "t1"; return true end }
            Runtime:addEventListener("ev", t1)
            Runtime:addEventListener("ev", f1)
            Runtime:addEventListener("ev", f1)
            Runtime:addEventListener("ev", f2)
            local r1 = Runtime:dispatchEvent({ name = "ev" })
            local first = table.concat(order, " ")
            Runtime:removeEventListener("ev", f1)
            order = {}
            local r2 = Runtime:dispatchEvent({ name = "ev" })
            local second = table.concat(order, " ")
            return tostring(r1) .. " " .. first .. " | " .. tostring(r2) .. " " .. second
                .. " | " .. tostring(Runtime:dispatchEvent({ name = "nobody" }))
        )lua"));
}

// The global flag "added" limits the changes to the first dispatch. That one gives "a" alone, and
// the second shows the settled list, "a c".
TEST_F(Bootstrap, ListenersChangedDuringDispatch)
{
    // b is removed by a before its turn; c, added by a, waits for the next
    // dispatch; a table listener without the method is skipped.
    EXPECT_EQ("a | a c", Run(R"lua(
        local order = {}
        local b = function() order[#order + 1] = "b" end
        local c = function() order[#order + 1] = "c" end
        local a
        a = function()
            order[#order + 1] = "a"
            if not added then
                added = true
                Runtime:removeEventListener("ev", b)
                Runtime:addEventListener("ev", c)
            end
        end
        Runtime:addEventListener("ev", a)
        Runtime:addEventListener("ev", b)
        Runtime:addEventListener("ev", {})
        Runtime:dispatchEvent({ name = "ev" })
        local first = table.concat(order, " ")
        order = {}
        Runtime:dispatchEvent({ name = "ev" })
        return first .. " | " .. table.concat(order, " ")
    )lua"));
}

// A later true value replaces an earlier one, but nil or false does not clear it: 1 then 'x' gives
// x, and 'x' then false still gives x. With no true value at all the result is false, not nil.
TEST_F(Bootstrap, ResultIsTheLastTrueValue)
{
    struct Case { const char* results; const char* expected; };
    const Case cases[] = {
        { "true, nil", "true" },
        { "nil, false", "false" },
        { "1, 'x'", "x" },
        { "'x', false", "x" },
    };
    for (const Case& c : cases)
    {
        // The pieces form one line of Lua, with spaces between the statements. Each listener
        // returns its own element of values, so a case fixes both the results and their order.
        std::string code = std::string("local d = system.newEventDispatcher() local values = { ") + c.results + " } " +
            "d:addEventListener('ev', function() return values[1] end) " +
            "d:addEventListener('ev', function() return values[2] end) " +
            "return d:dispatchEvent({ name = 'ev' })";
        EXPECT_EQ(c.expected, Run(code.c_str())) << c.results;
    }
}

TEST_F(Bootstrap, AddingRemovingAndQueryingListeners)
{
    // With no listener given, the dispatcher itself is used, which works here because it has a
    // touch method. Removing the last listener also drops the event's list, so
    // _tableListeners.touch is nil again.
    EXPECT_EQ("true true false true nil", Run(R"lua(
        local d = system.newEventDispatcher()
        function d:touch() end
        local added = d:addEventListener("touch")          -- d itself, as a table listener
        local has = d:hasEventListener("touch", d)
        local hasOther = d:hasEventListener("touch", function() end)
        local removed = d:removeEventListener("touch")
        return added, has, hasOther, removed, d._tableListeners.touch
    )lua"));
    // Removing from a dispatcher that never had a listener returns nil and does not create the
    // _functionListeners table.
    EXPECT_EQ("nil nil", Run(R"lua(
        local d = system.newEventDispatcher()
        return d:removeEventListener("ev", function() end), d._functionListeners
    )lua"));
    // A listener that is neither a function nor a table raises an error instead of being ignored.
    std::string error = Run("local d = system.newEventDispatcher() d:addEventListener('ev', 5)");
    EXPECT_NE(std::string::npos, error.find("addEventListener: listener cannot be nil: nil")) << error;
    EXPECT_EQ("nil", Run("local d = system.newEventDispatcher() return d:respondsToEvent('ev')"));
}

// Runtime and the display objects share one count for "collision": it rises to 3 with the three
// additions, and only the step from 0 to 1 calls beginListener. It falls to 2, 1 and 0 with the
// matching removals, and the last one calls endListener. Each object also gets its own
// _setHasListener call when its first listener comes and its last one goes.
TEST_F(Bootstrap, SharedPhysicsListenerCount)
{
    // On the last removal endListener is called before the object is told, hence "end collision"
    // ahead of "b collision false".
    EXPECT_EQ("begin collision|a collision true|b collision true|a collision false|end collision|b collision false",
        Run(R"lua(
            local a, b = newDisplayObject("a"), newDisplayObject("b")
            local f = function() end
            Runtime:addEventListener("collision", f)
            a:addEventListener("collision", f)
            b:addEventListener("collision", f)
            Runtime:removeEventListener("collision", f)
            a:removeEventListener("collision", f)
            b:removeEventListener("collision", function() end)   -- not registered: no change
            b:removeEventListener("collision", f)
            return table.concat(calls, "|")
        )lua"));
}

TEST_F(Bootstrap, EventSourcesStartWithTheFirstListener)
{
    EXPECT_EQ("begin accelerometer|end accelerometer|true", Run(R"lua(
        local f, g = function() end, function() end
        Runtime:addEventListener("accelerometer", f)
        Runtime:addEventListener("accelerometer", g)
        Runtime:removeEventListener("accelerometer", f)
        Runtime:removeEventListener("accelerometer", g)
        Runtime:addEventListener("enterFrame", f)       -- not an event source
        Runtime:removeEventListener("enterFrame", f)
        return table.concat(calls, "|") .. "|" .. tostring(Runtime:hasEventSource("accelerometer"))
    )lua"));
}

TEST_F(Bootstrap, KeyWarningOnlyInTheSimulatorForDevicesWithoutKeys)
{
    // The first listener is added as on a Linux device and prints nothing. Changing info
    // afterwards is enough to bring up the warning, so the environment and platform are looked up
    // when a listener is added, not once at load time.
    EXPECT_EQ("0 1", Run(R"lua(
        Runtime:addEventListener("key", function() end)
        local before = #printed
        info.environment, info.platform = "simulator", "ios"
        Runtime:addEventListener("key", function() end)
        return before, #printed
    )lua"));
    EXPECT_EQ("WARNING: Runtime:addEventListener: real ios devices don't generate 'key' events", Run("return printed[1]"));
}

TEST_F(Bootstrap, FrameIdAndListenerHelpers)
{
    // Before the first enterFrame event there is no frame number to count from, so the call fails
    // with an arithmetic error.
    std::string error = Run("return Runtime.getFrameID()");
    EXPECT_NE(std::string::npos, error.find("arithmetic")) << error;
    // The frame ID is one more than the event's frame, 4 + 1 = 5, while the start time is the
    // event's time unchanged.
    EXPECT_EQ("5 12.5", Run("Runtime:dispatchEvent({ name = 'enterFrame', frame = 4, time = 12.5 }) "
                            "return Runtime.getFrameID(), Runtime.getFrameStartTime()"));
    // A listener that fits comes back as it is: a function, or a table with a method named after
    // the event. An empty table or a number gives nil, not an error.
    EXPECT_EQ("true true nil nil", Run(R"lua(
        local f = function() end
        local t = { ev = f }
        return Runtime.verifyListener(f, "ev") == f, Runtime.verifyListener(t, "ev") == t,
            Runtime.verifyListener({}, "ev"), Runtime.verifyListener(5, "ev")
    )lua"));
    // A function gets just the arguments, 1 + 2 = 3. A table's method gets the table as self
    // first, and all its results are passed on, here the tag and 2 + 2 = 4.
    EXPECT_EQ("3 t 4", Run(R"lua(
        local t = { ev = function(self, a, b) return self.tag, a + b end, tag = "t" }
        local n = Runtime.callListener(function(a, b) return a + b end, "ev", 1, 2)
        local tag, sum = Runtime.callListener(t, "ev", 2, 2)
        return n, tag, sum
    )lua"));
    // Object.new makes the class passed to it the metatable of the new object.
    EXPECT_EQ("true", Run("local c = {} local o = Runtime.Object.new(c) return getmetatable(o) == c"));
}

// With no listener the event counts as unhandled and the dispatch gives false. After
// hideErrorAlerts it gives true, which marks the error as handled.
TEST_F(Bootstrap, HideErrorAlertsHandlesUnhandledErrors)
{
    EXPECT_EQ("false true", Run(R"lua(
        local before = Runtime:dispatchEvent({ name = "unhandledError" })
        Runtime.hideErrorAlerts()
        return before, Runtime:dispatchEvent({ name = "unhandledError" })
    )lua"));
}

TEST_F(Bootstrap, LibraryExtensions)
{
    struct Case { const char* code; const char* expected; };
    // Array helpers stop at the first nil, so { 1, nil, 3 } copies one element and { 1, 2, nil, 4
    // } two. Arguments that are not tables are skipped by table.copy and give nil from
    // table.indexOf. math.round sends halves upward: -0.5 to 0, 2.5 to 3 and -1.5 to -1.
    const Case cases[] = {
        { "return table.concat(table.copy({ 1, 2 }, { 3 }), ',')", "1,2,3" },
        { "return #table.copy({ 1, nil, 3 }, 'x')", "1" },
        { "return table.indexOf({ 'a', 'b', 'b' }, 'b'), table.indexOf('ab', 'a')", "2 nil" },
        { "return math.round(-0.5), math.round(2.5), math.round(-1.5)", "0 3 -1" },
        { "return string.starts('abc', ''), string.ends('abc', ''), string.ends('abc', 'bc'), string.starts('abc', 'b')",
          "true true true false" },
        { "return #cloneArray({ 1, 2, nil, 4 })", "2" },
        { "collectgarbage('collect') collectgarbage('collectlua') return table.concat(calls, ',')", "orphans" },
        { "calls = {} return collectgarbage('collectorphans'), table.concat(calls, ',')", "0 orphans" },
        { "return type(collectgarbage('count'))", "number" },
    };
    // The cases run in order in one state. The first collectgarbage case leaves a single "orphans"
    // in calls, from 'collect' but not from 'collectlua', so the next case empties calls before it
    // counts its own.
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Run(c.code)) << c.code;
    }
}

// The slash is reported as an error of its own, with the whole call quoted in it, before any
// search for the module. Names without a slash still load as usual.
TEST_F(Bootstrap, RequireRejectsSlashes)
{
    std::string error = Run("require('scenes/menu')");
    EXPECT_NE(std::string::npos, error.find("Error calling 'require(\"scenes/menu\")'. Lua requires package names to use "
        "'.' as path separators, not '/'. Replace the '/' characters with '.' and try again.")) << error;
    EXPECT_EQ("easing", Run("return require('easing').name"));
}

TEST_F(Bootstrap, LanguageAndCountryCodes)
{
    struct Case { const char* language; const char* country; const char* expected; };
    // Codes are put in lower case with "-" for "_". Chinese always ends with a script: one already
    // in the language code wins, so "zh-Hans" stays hans even in TW. Otherwise CN and SG give
    // hans, and any other country or none gives hant, so "zh_TW" becomes "zh-tw-hant". A missing
    // language gives an empty string.
    const Case cases[] = {
        { "zh_TW", "TW", "zh-tw-hant" },
        { "zh-Hans", "TW", "zh-hans" },
        { "zh", "CN", "zh-hans" },
        { "zh", "SG", "zh-hans" },
        { "zh", nullptr, "zh-hant" },
        { "en_GB", "GB", "en-gb" },
        { nullptr, nullptr, "" },
    };
    for (const Case& c : cases)
    {
        // A null pointer is written as the bare word nil, which clears the value that an earlier
        // case left in info.
        std::string code = std::string("info.isoLanguageCode = ") +
            (c.language ? std::string("'") + c.language + "'" : "nil") + " info.isoCountryCode = " +
            (c.country ? std::string("'") + c.country + "'" : "nil") + " return system.getInfo('isoLanguageCode')";
        EXPECT_EQ(c.expected, Run(code.c_str())) << code;
    }
    EXPECT_EQ("tw", Run("info.isoCountryCode = 'TW' return system.getInfo('isoCountryCode')"));
}

TEST_F(Bootstrap, ImageSuffixTable)
{
    // SetUp does not run the runtime chunk, so the one test that needs it loads it here, after
    // init.
    ASSERT_EQ(0, Vun_LuaLoadChunk_runtime(L));
    ASSERT_EQ(0, lua_pcall(L, 0, 0, 0));
    // Entries are sorted by rising scale, 1.5 before 3, whatever their order in the given table.
    // An entry whose scale is not a number is dropped, and an empty table gives nil instead of an
    // empty list.
    EXPECT_EQ("1.5 @2x 3 @4x nil | nil", Run(R"lua(
        local t = _createImageSuffixTable({ ["@4x"] = 3.0, ["@2x"] = 1.5, ["@x"] = "big" })
        return t[1].scale .. " " .. t[1].suffix .. " " .. t[2].scale .. " " .. t[2].suffix .. " " .. tostring(t[3])
            .. " | " .. tostring(_createImageSuffixTable({}))
    )lua"));
}

// The class scheme of KestroPrototype, KestroLibrary and KestroProvider.

TEST_F(Bootstrap, PrototypeClassesAndInstances)
{
    // Unnamed classes are numbered from 0 by a counter that lives as long as the Lua state, so the
    // exact names hold only if nothing has made an unnamed class before.
    EXPECT_EQ("KestroPrototype.anonymous.0 KestroPrototype.anonymous.1 Named", Run(R"lua(
        local P = require("KestroPrototype")
        return P:newClass().name, P:newClass().name, P:newClass("Named").name
    )lua"));
    // instanceOf follows the whole chain up to the root, so b belongs to B, A and P. An unrelated
    // table gives false, not an error. isClass tells a class from its instances, and isRoot is
    // true for KestroPrototype alone.
    EXPECT_EQ("true true true true false false true false", Run(R"lua(
        local P = require("KestroPrototype")
        local A = P:newClass("A")
        local B = A:newClass("B")
        local b = B:new()
        return b:instanceOf(B), b:instanceOf(A), b:instanceOf(P), B:isClass(), b:isClass(),
            b:instanceOf({}), P:isRoot(), B:isRoot()
    )lua"));
    // The relation only goes upward: an instance of the root is not an instance of a class derived
    // from it.
    EXPECT_EQ("false", Run("local P = require('KestroPrototype') return P:new():instanceOf(P:newClass())"));

    // Both arguments of new may be left out, but one that is given must be a table. The second is
    // checked even for a class without the convert option, and the message names the position that
    // failed.
    std::string error = Run("local P = require('KestroPrototype') P:newClass('C'):new(5)");
    EXPECT_NE(std::string::npos, error.find("Bad argument #1 to new() (Expected table. Got number.)")) << error;
    error = Run("local P = require('KestroPrototype') P:newClass('C'):new({}, 'x')");
    EXPECT_NE(std::string::npos, error.find("Bad argument #2 to new() (Expected table. Got string.)")) << error;

    // initialize receives the parameters; with the convert option the first
    // argument becomes the instance.
    EXPECT_EQ("7 true 8", Run(R"lua(
        local P = require("KestroPrototype")
        local C = P:newClass("C")
        function C:initialize(p) self.value = p and p.value end
        local K = P:newClass("K", { shouldNewConvertFirstParameterToInstance = true })
        function K:initialize(p) self.value = p and p.value end
        local given = {}
        local k = K:new(given, { value = 8 })
        return C:new({ value = 7 }).value, k == given, k.value
    )lua"));
}

// A key the object lacks is offered to the extension function. When that returns nil the lookup
// still reaches the class, which is why fromClass gives "class" while the extension is set.
// Setting the extension to nil takes away its keys and leaves the class lookup working.
TEST_F(Bootstrap, PrototypeExtension)
{
    EXPECT_EQ("ext class nil | nil class", Run(R"lua(
        local P = require("KestroPrototype")
        local C = P:newClass("C")
        C.fromClass = "class"
        local o = C:new()
        o:setExtension(function(t, key) if key == "fromExtension" then return "ext" end end)
        local r = tostring(o.fromExtension) .. " " .. tostring(o.fromClass) .. " " .. tostring(o.missing)
        o:setExtension(nil)
        return r .. " | " .. tostring(o.fromExtension) .. " " .. tostring(o.fromClass)
    )lua"));
}

TEST_F(Bootstrap, Libraries)
{
    // Fields left out get defaults: a numbered name, "anonymous" as the publisher and 1 as the
    // revision. The last value shows that a library object has a class of its own, whose super is
    // KestroLibrary.
    EXPECT_EQ("anonymous1 anonymous2 composer anonymous 2 1 true true", Run(R"lua(
        local Library = require("KestroLibrary")
        local l1, l2 = Library:new({}), Library:new({})
        local composer = Library:new({ name = "composer", version = 2 })
        return l1.name, l2.name, composer.name, composer.publisherId, composer.version, composer.revision,
            composer:instanceOf(Library), getmetatable(composer).super == Library
    )lua"));

    struct Case { const char* field; const char* value; const char* message; };
    const Case cases[] = {
        { "name", "5", "Expected string for library property 'name'. Got number instead." },
        { "publisherId", "true", "Expected string for library property 'publisherId'. Got boolean instead." },
        { "version", "'2'", "Expected number for library property 'version'. Got string instead." },
        { "revision", "{}", "Expected number for library property 'revision'. Got table instead." },
    };
    for (const Case& c : cases)
    {
        // The value is pasted in as Lua source, so '2' with its quotes is a string and {} a table.
        // The wrong field is the only one given, so no other check can raise the error.
        std::string code = std::string("require('KestroLibrary'):new({ ") + c.field + " = " + c.value + " })";
        std::string error = Run(code.c_str());
        EXPECT_NE(std::string::npos, error.find(c.message)) << error;
    }
    // A failed construction leaves the class usable.
    EXPECT_EQ("anonymous3", Run("return require('KestroLibrary'):new({}).name"));
}

// A library with usesProviders loads its provider while it is being made, and then answers keys it
// lacks, such as show, from it. setCurrentProvider returns true only when the provider changes:
// asking for nil when none is named gives false, and so does asking for "b" a second time. A
// provider can also be a plain table, as for maps.
TEST_F(Bootstrap, LibraryProviders)
{
    EXPECT_EQ("from provider own true nil false", Run(R"lua(
        package.preload["KestroProvider.ads"] = function()
            local Provider = require("KestroProvider")
            local p = Provider:new()
            p.show = function() return "from provider" end
            p.name = "provider's name"
            return p
        end
        local Library = require("KestroLibrary")
        local ads = Library:new({ name = "ads", usesProviders = true, own = "own" })
        return ads.show(), ads.own, ads:getProvider() ~= nil, ads:getCurrentProvider(), ads:setCurrentProvider(nil)
    )lua"));

    // The module name is "KestroProvider.", the library's name and, if a provider is named, a dot
    // and that name.
    EXPECT_EQ("KestroProvider.store KestroProvider.store.apple", Run(R"lua(
        local store = require("KestroLibrary"):new({ name = "store" })
        return store:providerNameToModuleName(), store:providerNameToModuleName("apple")
    )lua"));

    // A provider that cannot be loaded makes new itself fail. The "(nil)" in the message is the
    // provider's name, which was not given.
    std::string error = Run("require('KestroLibrary'):new({ name = 'missing', usesProviders = true })");
    EXPECT_NE(std::string::npos, error.find("ERROR: Could not load provider (nil) due to the following reason: ")) << error;

    // Switching to a named provider.
    EXPECT_EQ("true b false", Run(R"lua(
        package.preload["KestroProvider.maps.b"] = function() return { which = "b" } end
        local maps = require("KestroLibrary"):new({ name = "maps" })
        local switched = maps:setCurrentProvider("b")
        return switched, maps:getProvider().which, maps:setCurrentProvider("b")
    )lua"));
}

} // namespace
