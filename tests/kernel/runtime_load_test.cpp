// Loading a game: the archive, the configuration, the main task and the first
// frames, driven through a small test platform and a recording delegate.

#include <gtest/gtest.h>
#include <filesystem>

#include "test_game.h"
#include "Vun_Display.h"

namespace {

using namespace TestGame;

// Drives a runtime from loading to its first frames. Each test hands Lua chunks to Load, which
// runs the configuration and asks the delegate whether to start; BeginRunLoop then runs main and
// the first frame, and Eval reads Lua globals back as text. Code that must act before main, such
// as adding launch arguments, therefore belongs between those two calls. Tests that load more than
// once tear the fixture down and clear its chunks in between, so that each case starts with a
// fresh runtime and only its own scripts.
class RuntimeLoad : public GameFixture {};

// Records each event as "name(keys):frame:time". The keys are sorted because pairs() visits them
// in no fixed order. select("#", ...) counts a nil argument too, which tells one nil from no
// argument at all.
const char kRecordingMain[] = R"lua(
    mainArgs = { n = select("#", ...), ... }
    events = {}
    local function record(event)
        local keys = {}
        for k in pairs(event) do keys[#keys + 1] = k end
        table.sort(keys)
        events[#events + 1] = event.name .. "(" .. table.concat(keys, ",") .. ")"
            .. ":" .. tostring(event.frame) .. ":" .. tostring(event.time)
    end
    Runtime:addEventListener("enterFrame", record)
    Runtime:addEventListener("lateUpdate", record)
    Runtime:addEventListener("system", function(event) events[#events + 1] = "system:" .. event.type end)
)lua";

TEST_F(RuntimeLoad, RunsConfigurationMainAndFrames)
{
    ASSERT_EQ(0, Load({
        {"config", "application = { content = { width = 320, height = 480, fps = 60 } } configSawRuntime = type(Runtime)"},
        {"main", kRecordingMain},
    }));
    EXPECT_TRUE(fRuntime->IsProperty(Vun::Runtime::kIsApplicationLoaded));
    EXPECT_EQ(60, fRuntime->GetFPS());
    // The delegate is told the size given in the configuration.
    EXPECT_EQ("320x480", fDelegate.fContentSize);
    // The configuration's application table is taken out of the globals once it has been read,
    // while other globals the script sets, such as configSawRuntime, remain. Its value "table"
    // shows that Runtime exists before the configuration runs.
    EXPECT_EQ("nil", Eval("application"));
    EXPECT_EQ("table", Eval("configSawRuntime"));
    EXPECT_EQ("none", std::string(fRuntime->GetLaunchAnalytics().GetString()));

    // Without a launch-arguments table main gets nil as its one argument.
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1 nil", Eval("mainArgs.n .. ' ' .. tostring(mainArgs[1])"));
    EXPECT_TRUE(fRuntime->IsProperty(Vun::Runtime::kIsMainLoaded));
    // At 60 frames per second a frame lasts 1000 / 60 = 16.67 milliseconds, cut to a whole 16 for
    // the timer.
    EXPECT_EQ(16u, fPlatform->fTimer->fInterval);

    // The clock moves only when told to, so the second frame reports time 16 exactly.
    fClock.AdvanceMilliseconds(16);
    (*fRuntime)();
    // BeginRunLoop has already run frame 0 at time 0; the explicit call adds frame 1. The start
    // event comes before any frame, and within a frame enterFrame comes before lateUpdate.
    EXPECT_EQ("system:applicationStart|"
              "enterFrame(frame,name,time):0:0|lateUpdate(frame,name,time):0:0|"
              "enterFrame(frame,name,time):1:16|lateUpdate(frame,name,time):1:16",
              Eval("table.concat(events, '|')"));
    // After frames 0 and 1 the counter stands at 2, the number of the frame to come.
    EXPECT_EQ("2", Eval("Runtime.getFrameID()"));
}

TEST_F(RuntimeLoad, MainReceivesTheLaunchArguments)
{
    ASSERT_EQ(0, Load({{"main", kRecordingMain}}));
    lua_State* L = fRuntime->VMState();
    // Leaves the launch-arguments table on top of the stack. This has to happen before
    // BeginRunLoop, which passes the table to main.
    fRuntime->PushLaunchArgs(true);
    lua_pushstring(L, "value");
    // The value is on top, so the table is at -2. Setting the field pops the value, and the pop
    // below then removes only the stack's reference to the table.
    lua_setfield(L, -2, "key");
    lua_pop(L, 1);
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1 value", Eval("mainArgs.n .. ' ' .. mainArgs[1].key"));
}

TEST_F(RuntimeLoad, FramesPerSecond)
{
    struct Case { const char* value; int fps; };
    // Only 60 is taken over; every other value falls back to 30. The value is cut to a whole
    // number first, so 60.9 counts as 60, and numeric strings are accepted even with spaces around
    // them. A rate such as 120 is not capped to 60 but also becomes 30, as does 1e300, which no
    // int can hold.
    const Case cases[] = {
        {"60", 60}, {"60.9", 60}, {"'60'", 60}, {"' 60 '", 60},
        {"59", 30}, {"61", 30}, {"120", 30}, {"nil", 30}, {"'abc'", 30}, {"-60", 30}, {"1e300", 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        // Ends the previous runtime by hand, since the fixture does this only once per test.
        TearDown();
        fGame.fChunks.clear();
        // The value is pasted in as Lua source, which is why the string rows carry their own
        // quotes and "nil" means a missing field.
        ASSERT_EQ(0, Load({{"config", std::string("application = { content = { fps = ") + c.value + " } }"}}));
        EXPECT_EQ(c.fps, fRuntime->GetFPS());
    }
}

TEST_F(RuntimeLoad, ShowRuntimeErrorsAndExitOnError)
{
    // "set" tells whether showRuntimeErrors was given at all and "show" what it was, so an
    // explicit false differs from a missing entry.
    struct Case { const char* config; bool set; bool show; bool exitOnError; };
    // showRuntimeErrors is read from the application table itself, exitOnError from its content
    // table. Lua's idea of truth applies, so 0 turns a flag on.
    const Case cases[] = {
        {"application = { content = {} }", false, false, false},
        {"application = { showRuntimeErrors = false, content = {} }", true, false, false},
        {"application = { showRuntimeErrors = true, content = {} }", true, true, false},
        {"application = { showRuntimeErrors = 0, content = { exitOnError = true } }", true, true, true},
        {"application = { content = { exitOnError = false } }", false, false, false},
        // Without a content table the flags are still read.
        {"application = { showRuntimeErrors = true }", true, true, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config);
        TearDown();
        fGame.fChunks.clear();
        ASSERT_EQ(0, Load({{"config", c.config}}));
        EXPECT_EQ(c.set, fRuntime->IsProperty(Vun::Runtime::kShowRuntimeErrorsSet));
        EXPECT_EQ(c.show, fRuntime->IsProperty(Vun::Runtime::kShowRuntimeErrors));
        EXPECT_EQ(c.exitOnError, fRuntime->IsProperty(Vun::Runtime::kExitOnError));
        EXPECT_EQ("nil", Eval("application"));
    }
}

TEST_F(RuntimeLoad, MultisampleReachesTheDisplay)
{
    struct Case { const char* config; bool on; };
    // As in Lua, 0 counts as true; only false or a missing field leaves multisampling off.
    const Case cases[] = {
        {"application = { content = { multisample = true } }", true},
        {"application = { content = { multisample = 0 } }", true},
        {"application = { content = { multisample = false } }", false},
        {"application = { content = {} }", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.config);
        TearDown();
        fGame.fChunks.clear();
        ASSERT_EQ(0, Load({{"config", c.config}}));
        EXPECT_EQ(c.on, fRuntime->GetDisplay().IsMultisampleEnabled());
    }
}

TEST_F(RuntimeLoad, LaunchSizeOverridesTheConfigurationOnlyWhenBothAreGiven)
{
    struct Case { int width; int height; const char* seen; };
    // The launch size wins only as a whole. With -1 or 0 for either side both launch numbers are
    // ignored and the configured 640x960 stands, so the two sources never mix.
    const Case cases[] = {{320, 480, "320x480"}, {320, -1, "640x960"}, {0, 480, "640x960"}};
    for (const Case& c : cases)
    {
        TearDown();
        fGame.fChunks.clear();
        fDelegate.fCalls.clear();
        Vun::Runtime::LaunchOptions options;
        options.width = c.width;
        options.height = c.height;
        // The third argument attaches the delegate, which this test needs to see the content size.
        ASSERT_EQ(0, Load({{"config", "application = { content = { width = 640, height = 960 } }"}}, true, options));
        EXPECT_EQ(c.seen, fDelegate.fContentSize) << c.width << "x" << c.height;
    }
}

TEST_F(RuntimeLoad, DelegateHooksInOrder)
{
    ASSERT_EQ(0, Load({{"config", "application = { content = {} }"}, {"main", ""}}));
    fRuntime->BeginRunLoop();
    std::string calls;
    for (const std::string& call : fDelegate.fCalls)
    {
        calls += call + " ";
    }
    // The string fixes the order of the hooks, which delegates may depend on. The loop above adds
    // a space after every name, hence the one at the end.
    EXPECT_EQ("DidInitLuaLibraries DidLoadConfig WillLoadConfig DidInitializeDisplay ShouldStart WillLoadMain "
              "DidLoadMain ", calls);
}

TEST_F(RuntimeLoad, StartsWithoutConfigurationOrMain)
{
    // Neither config.lu nor main.lu: an empty content table, defaults, and
    // "applicationStart" all the same.
    ASSERT_EQ(0, Load({{"other", "return 1"}}));
    EXPECT_EQ(30, fRuntime->GetFPS());
    // With no configuration both dimensions are missing, and each shows up as "-".
    EXPECT_EQ("-x-", fDelegate.fContentSize);
    lua_State* L = fRuntime->VMState();
    // There is no main to register a listener, so it is added by hand after loading and before the
    // run loop sends the event.
    ASSERT_EQ(0, luaL_dostring(L, "started = 0 Runtime:addEventListener('system', function(e) "
                                  "if e.type == 'applicationStart' then started = started + 1 end end)"));
    // Taken after the listener is in place, so the check at the end sees only what BeginRunLoop
    // leaves on the stack.
    int top = lua_gettop(L);
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1", Eval("started"));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(RuntimeLoad, FailuresAndRefusal)
{
    // No archive at all.
    fPlatform = std::make_unique<TestPlatform>(fGame.fDirectory);
    // Built by hand and not through Load, so that no archive gets written. The platform is created
    // first because the runtime is constructed on it.
    fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
    fRuntime->SetDelegate(&fDelegate);
    EXPECT_EQ(1, fRuntime->LoadApplication(Vun::Runtime::LaunchOptions()));
    EXPECT_FALSE(fRuntime->IsProperty(Vun::Runtime::kIsApplicationLoaded));
    // Loading stops after the Lua libraries are set up: without an archive no configuration or
    // start hook is called.
    EXPECT_EQ(std::vector<std::string>{"DidInitLuaLibraries"}, fDelegate.fCalls);

    // No delegate: loaded but not started.
    TearDown();
    fDelegate.fCalls.clear();
    // The false leaves the delegate out. Load then returns 1, and BeginRunLoop must do nothing, so
    // main never sets "ran".
    EXPECT_EQ(1, Load({{"main", "ran = true"}}, false));
    fRuntime->BeginRunLoop();
    EXPECT_EQ("nil", Eval("ran"));

    // A delegate that refuses.
    TearDown();
    fGame.fChunks.clear();
    fDelegate.fShouldStart = false;
    // A refusal by the delegate has its own result, 2, apart from the 1 for a missing archive or
    // delegate.
    EXPECT_EQ(2, Load({{"main", "ran = true"}}));
    fRuntime->BeginRunLoop();
    EXPECT_EQ("nil", Eval("ran"));
    EXPECT_FALSE(fRuntime->IsProperty(Vun::Runtime::kIsApplicationLoaded));
}

TEST_F(RuntimeLoad, ArchiveModulesComeBeforePreloadedOnes)
{
    // The archive's dkjson must win over the preloaded module of that name, which would have no
    // fromArchive field. require passes the module name to the chunk, so helper can return it
    // through "...".
    ASSERT_EQ(0, Load({
        {"dkjson", "return { fromArchive = true }"},
        {"helper", "return { name = ... }"},
        {"main", "dkjsonFromArchive = require('dkjson').fromArchive helperName = require('helper').name"},
    }));
    fRuntime->BeginRunLoop();
    EXPECT_EQ("true helper", Eval("tostring(dkjsonFromArchive) .. ' ' .. helperName"));
}

TEST_F(RuntimeLoad, ScriptErrorInMainGoesThroughTheErrorPolicy)
{
    // The listener is registered before the error is raised, so it is there to receive the
    // message.
    ASSERT_EQ(0, Load({
        {"config", "application = { showRuntimeErrors = true, content = {} }"},
        {"main", "Runtime:addEventListener('unhandledError', function(e) caught = e.errorMessage end)\n"
                 "error('broken main')"},
    }));
    lua_State* L = fRuntime->VMState();
    int top = lua_gettop(L);
    fRuntime->BeginRunLoop();
    // Searches for the text only, because Lua puts the chunk name and line in front of an error
    // message.
    EXPECT_NE(std::string::npos, Eval("caught").find("broken main"));
    // The error must reach the listener and also show exactly one alert, since the configuration
    // turns runtime errors on.
    ASSERT_EQ(1u, fPlatform->fAlerts.size());
    EXPECT_NE(std::string::npos, fPlatform->fAlerts[0].find("broken main"));
    EXPECT_EQ(top, lua_gettop(L));
    // The frames go on.
    (*fRuntime)();
    // The failed main did not stop the first frame inside BeginRunLoop; with the call above that
    // makes two.
    EXPECT_EQ(2u, fRuntime->GetFrame());
}

TEST_F(RuntimeLoad, ExitOnErrorEndsTheProcessWithStatusOne)
{
    ASSERT_EQ(0, Load({
        {"config", "application = { content = { exitOnError = true } }"},
        {"main", "Runtime.hideErrorAlerts() error('fatal main')"},
    }));
    // The statement runs in a child process, so the exit does not end the test run. The child must
    // end with status 1, and the empty pattern accepts any error output.
    EXPECT_EXIT(fRuntime->BeginRunLoop(), ::testing::ExitedWithCode(1), "");
}

} // namespace

namespace {

using namespace TestGame;

// Reads the plugin entries of a build.settings file placed in the game's directory. Main is empty
// in these tests, as only a loaded runtime is needed.
class PluginSettings : public GameFixture {};

TEST_F(PluginSettings, RecordsOfTheSupportedEntries)
{
    ASSERT_EQ(0, Load({{"main", ""}}));
    lua_State* L = fRuntime->VMState();
    fRuntime->PushPluginSettings(L);
    // Before any settings are read the runtime pushes nil, not an empty table, so a caller still
    // has one value to pop.
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);

    // Only plugin.a and plugin.c should survive. plugin.b names just another platform, plugin.d is
    // not a table and the last entry has a number for its key. plugin.c stays because "not-used"
    // does not restrict it to a platform.
    const std::string settings = R"lua(
        settings = { plugins = {
            ["plugin.a"] = { publisherId = "com.example" },
            ["plugin.b"] = { supportedPlatforms = { iphone = true } },
            ["plugin.c"] = { supportedPlatforms = { ["not-used"] = true } },
            ["plugin.d"] = 5,
            [1] = {},
        } }
    )lua";
    std::string path = fGame.fDirectory + "/build.settings";
    // The write returns the number of bytes written, so comparing it with the size also catches a
    // partial write.
    ASSERT_EQ(static_cast<int32_t>(settings.size()),
              Vun_WriteFile(path.c_str(), settings.data(), static_cast<int32_t>(settings.size())));
    int top = lua_gettop(L);
    fRuntime->ReadPluginSettings("source");
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_TRUE(fRuntime->HasPlugins());

    fRuntime->PushPluginSettings(L);
    lua_setglobal(L, "plugins");
    EXPECT_EQ("2", Eval("#plugins"));
    // The records are sorted by name first, since their order follows the iteration of a Lua
    // table, which is not fixed. plugin.c gave no publisherId, so the field must be nil.
    EXPECT_EQ("plugin.a com.example true {\"publisherId\":\"com.example\"} | plugin.c nil",
              Eval("(function() table.sort(plugins, function(x, y) return x.pluginName < y.pluginName end) "
                   "local a, c = plugins[1], plugins[2] "
                   "return a.pluginName .. ' ' .. a.publisherId .. ' ' .. tostring(a.isSupportedOnThisPlatform) "
                   ".. ' ' .. a.json .. ' | ' .. c.pluginName .. ' ' .. tostring(c.publisherId) end)()"));
}

TEST_F(PluginSettings, NoOrBrokenSettingsFile)
{
    ASSERT_EQ(0, Load({{"main", ""}}));
    // With no settings file the read returns normally and records no plugins.
    fRuntime->ReadPluginSettings(nullptr);
    EXPECT_FALSE(fRuntime->HasPlugins());

    // The table is never closed, so the file fails to compile and no part of it may be used.
    const std::string broken = "settings = {";
    std::string path = fGame.fDirectory + "/build.settings";
    ASSERT_EQ(static_cast<int32_t>(broken.size()), Vun_WriteFile(path.c_str(), broken.data(), static_cast<int32_t>(broken.size())));
    fRuntime->ReadPluginSettings(nullptr);
    EXPECT_FALSE(fRuntime->HasPlugins());
    fRuntime->PushPluginSettings(fRuntime->VMState());
    EXPECT_TRUE(lua_isnil(fRuntime->VMState(), -1));
    lua_pop(fRuntime->VMState(), 1);
}

// A build.settings that loops whatever it catches, raises from its own
// metamethods while it is read, or is not a file, ends with an error line
// and no plugins; the run goes on.
TEST_F(PluginSettings, HostileSettingsGiveNoPlugins)
{
    ASSERT_EQ(0, Load({{"main", ""}}));
    struct Case {
        const char* name;
        const char* settings;  // null: build.settings is a folder
    };
    // ReadPluginSettings must return for each row. Scripts that loop around pcall catch a raised
    // error and carry on, so one raised error is not enough to end them. The find row spends its
    // time inside a single C function, where Lua's count hook does not run: 60 letters hold no
    // "b", and 30 lazy items give a huge number of ways to try. The metatable rows act only when
    // the plugins field is read, after the script itself has finished.
    const Case cases[] = {
        {"loops_under_pcall", "while true do pcall(function() while true do end end) end"},
        {"backtracking_find", "string.find(('a'):rep(60), ('a-'):rep(30) .. 'b')"},
        {"deep_pattern", "settings = { plugins = { ['plugin.a'] = { x = string.find(('a'):rep(200000), ('a?'):rep(200000)) } } }"},
        {"raising_plugins_field",
         "settings = setmetatable({}, { __index = function() error('trap') end })"},
        {"looping_plugins_field",
         "settings = setmetatable({}, { __index = function() while true do end end })"},
        {"hook_taken_off", "if debug then debug.sethook() end while true do end"},
        {"original_pcall", "local get = debug and debug.getupvalue or function() return nil, pcall end "
                           "local _, original = get(pcall, 1) while true do original(function() while true do end end) end"},
        {"loops_in_load_reader", "while true do load(function() while true do end end) end"},
        {"folder", nullptr},
    };
    const std::string path = fGame.fDirectory + "/build.settings";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::error_code ignored;
        // Removes whatever the previous row left, file or folder. The error_code overload does not
        // throw, and a path that does not exist is no error.
        std::filesystem::remove_all(path, ignored);
        if (c.settings)
        {
            const std::string text = c.settings;
            ASSERT_EQ(static_cast<int32_t>(text.size()),
                      Vun_WriteFile(path.c_str(), text.data(), static_cast<int32_t>(text.size())));
        }
        else
        {
            // create_directory returns true only for a folder it has just made, so this relies on
            // the removal above.
            ASSERT_TRUE(std::filesystem::create_directory(path));
        }
        fRuntime->ReadPluginSettings(nullptr);
        EXPECT_FALSE(fRuntime->HasPlugins());
    }
    // The last row leaves a folder in place of the file, so it is removed here as well.
    std::error_code ignored;
    std::filesystem::remove_all(path, ignored);
}

} // namespace
