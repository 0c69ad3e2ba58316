// The system library over a test platform and a real runtime.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "lua_run.h"
#include "ServiceTestPlatform.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_PlatformInputDevice.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

using VunServiceTest::ServiceLogCapture;
using VunServiceTest::ServiceTestPlatform;
using VunServiceTest::TempRoot;

namespace {

// A runtime on an application root with the base libraries and "system".
struct Session {
    // The initializers run in member order, so the platform exists before the runtime that takes
    // it. Open leaves one value on the stack, which is popped so that scripts start level.
    explicit Session(const std::string& root) : platform(root), runtime(platform) {
        L = runtime.VMState();
        luaL_openlibs(L);
        Vun::LuaLibSystem::Open(L);
        lua_pop(L, 1);
    }

    // Runs code; answers its results as text joined by ",", or "error: ...".
    std::string Run(const std::string& code) { return KestroTest::RunLua(L, code, ","); }

    ServiceTestPlatform platform;
    // Has to stay below platform: members are destroyed in reverse order, and the runtime must go
    // while its platform is still there.
    Vun::Runtime runtime;
    // Belongs to the runtime and is valid only as long as this session.
    lua_State* L = nullptr;
};

// Gives each test its own root folder, a clock that moves only on request, and one session. The
// session sits behind a pointer so that SetUp and TearDown decide when it starts and ends relative
// to the clock.
class SystemLibrary : public ::testing::Test {
protected:
    TempRoot root;
    Vun::VirtualClock clock{1000};
    std::unique_ptr<Session> session;
    ServiceLogCapture log;

    void SetUp() override {
        // Installed before the session, so the runtime reads virtual time from its very start.
        clock.Install();
        session = std::make_unique<Session>(root.Path());
    }
    void TearDown() override {
        // The reverse of SetUp: the runtime is gone before the clock it was created under is
        // removed.
        session.reset();
        clock.Uninstall();
    }
    std::string Run(const std::string& code) { return session->Run(code); }
    ServiceTestPlatform& Platform() { return session->platform; }
};

} // namespace

// Only a third argument of true makes pathForFile look for the file. The other rows get a path
// back although nothing exists there, so present.txt is the one file the test has to create.
TEST_F(SystemLibrary, PathForFile) {
    const std::string docs = root.Path() + "/documents";
    const std::string res = root.Path() + "/resources";
    std::filesystem::create_directories(docs);
    // The temporary stream closes at the end of this statement, so the file is on disk before any
    // script asks for it.
    std::ofstream(docs + "/present.txt") << "x";

    struct Case {
        std::string code;
        std::string expected;
    };
    // The two names straddle the length limit: 127 characters still give a path, while 128 give no
    // result at all. The row for 128 therefore counts results with select('#'), where a nil would
    // count as 1.
    const std::string name127(127, 'a');
    const std::string name128(128, 'a');
    const Case cases[] = {
        {"return system.pathForFile('a.txt')", res + "/a.txt"},
        {"return system.pathForFile('a.txt', system.DocumentsDirectory)", docs + "/a.txt"},
        {"return system.pathForFile(nil, system.DocumentsDirectory)", docs},
        {"return system.pathForFile('a.txt', system.TemporaryDirectory)", root.Path() + "/tmp/a.txt"},
        {"return system.pathForFile('a', system.CachesDirectory)", root.Path() + "/caches/Caches/a"},
        {"return system.pathForFile('a', system.SystemCachesDirectory)", root.Path() + "/caches/.system/a"},
        {"return system.pathForFile('a', system.ApplicationSupportDirectory)", root.Path() + "/support/a"},
        {"return system.pathForFile('a', system.VirtualTexturesDirectory)", docs + "/a"},
        {"return system.pathForFile('a', nil)", res + "/a"},
        {"return system.pathForFile('missing.txt', system.DocumentsDirectory, true)", "nil"},
        {"return system.pathForFile('present.txt', system.DocumentsDirectory, true)", docs + "/present.txt"},
        {"return system.pathForFile('missing.txt', system.DocumentsDirectory, false)", docs + "/missing.txt"},
        {"return system.pathForFile('" + name127 + "', system.DocumentsDirectory)", docs + "/" + name127},
        {"return select('#', system.pathForFile('" + name128 + "'))", "0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, Run(c.code));
    }
    // Neither an omitted nor a nil base directory is an error. Both fall back to the resource
    // folder silently.
    EXPECT_EQ(0, log.Count("invalid base directory"));

    // A number as base directory falls back to the resource folder too, but with a warning. The
    // count below covers the log since the test began, so it also proves that the table above
    // produced none.
    EXPECT_EQ(res + "/a.txt", Run("return system.pathForFile('a.txt', 5)"));
    EXPECT_EQ(1, log.Count("WARNING: "));
    EXPECT_TRUE(log.Contains("system.pathForFile: invalid base directory (expected constant got a number)"))
        << log.All();

    // pathForTable needs both a file name and a base directory.
    EXPECT_EQ(docs + "/t.png",
              Run("return system.pathForTable({filename = 't.png', baseDir = system.DocumentsDirectory})"));
    // Unlike pathForFile there is no fallback here: a table without baseDir gives no results.
    EXPECT_EQ("0", Run("return select('#', system.pathForTable({filename = 't.png'}))"));
    EXPECT_EQ("0", Run("return select('#', system.pathForTable('t.png'))"));
}

// Calls the C++ helpers directly, with arguments laid out by hand on the Lua stack.
TEST_F(SystemLibrary, DirectoryHelpers) {
    lua_State* L = session->L;
    EXPECT_TRUE(Vun::LuaLibSystem::IsWritableDirectory(Vun::MPlatform::kDocumentsDir));
    EXPECT_TRUE(Vun::LuaLibSystem::IsWritableDirectory(Vun::MPlatform::kApplicationSupportDir));
    EXPECT_FALSE(Vun::LuaLibSystem::IsWritableDirectory(Vun::MPlatform::kResourceDir));
    EXPECT_FALSE(Vun::LuaLibSystem::IsWritableDirectory(12));

    lua_pushstring(L, "file.txt");
    Vun::LuaLibSystem::PushDirectory(L, Vun::MPlatform::kCachesDir);
    lua_pushinteger(L, 7);
    // Points at "file.txt", the lowest of the three values just pushed. GetPathArgs moves the
    // index past the name and the directory, so it ends on the 7, the next argument to be read.
    int index = lua_gettop(L) - 2;
    int kind = -1;
    EXPECT_STREQ("file.txt", Vun::LuaLibSystem::GetPathArgs(L, index, kind));
    EXPECT_EQ(Vun::MPlatform::kCachesDir, kind);
    EXPECT_EQ(lua_gettop(L), index);
    // The address of a local variable cannot match a directory constant. ToDirectoryOrResource
    // then answers the resource folder, while ToDirectory answers the default its caller passed,
    // here -7.
    lua_pushlightuserdata(L, &kind);  // not a base directory
    EXPECT_EQ(Vun::MPlatform::kResourceDir, Vun::LuaLibSystem::ToDirectoryOrResource(L, -1));
    EXPECT_EQ(-7, Vun::LuaLibSystem::ToDirectory(L, -1, -7));
    // Clears what the helpers left in place; they read their arguments without popping them.
    lua_settop(L, 0);
}

TEST_F(SystemLibrary, SensorIntervalsAreClamped) {
    struct Case {
        int hz;
        int used;
        const char* warning;
    };
    // The limits themselves are allowed: 10 and 100 pass without a warning, while 5 becomes 10 and
    // 150 becomes 100.
    const Case cases[] = {
        {5, 10, "frequency of 5 below minimum. Using minimum allowed frequency of 10 instead"},
        {10, 10, nullptr},
        {100, 100, nullptr},
        {150, 100, "frequency of 150 above maximum. Using maximum allowed frequency of 100 instead"},
    };
    for (const char* function : {"setAccelerometerInterval", "setGyroscopeInterval"}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(function) + " " + std::to_string(c.hz));
            // Needed for the silent rows, which expect an entirely empty log and would otherwise
            // see the previous row's warning.
            log.Clear();
            Run(std::string("system.") + function + "(" + std::to_string(c.hz) + ")");
            const bool accelerometer = std::string(function) == "setAccelerometerInterval";
            EXPECT_EQ(static_cast<unsigned>(c.used), accelerometer ? Platform().fDevice.GetAccelerometerInterval()
                                                                   : Platform().fDevice.GetGyroscopeInterval());
            if (c.warning) {
                EXPECT_TRUE(log.Contains(std::string("WARNING: ")));
                EXPECT_TRUE(log.Contains(std::string("system.") + function + "() " + c.warning)) << log.All();
            } else {
                EXPECT_TRUE(log.fLines.empty()) << log.All();
            }
        }
    }
    // A value of the wrong type raises a Lua error instead of being clamped. Run turns it into
    // text starting with "error: ".
    EXPECT_NE(std::string::npos, Run("system.setAccelerometerInterval('fast')").find("error: "));
    Run("system.setLocationAccuracy(-3) system.setLocationThreshold(12.5)");
    // The negative accuracy of -3 is stored as 0. The threshold 12.5 has an exact float value, so
    // plain equality works.
    EXPECT_EQ(0.0f, Platform().fDevice.GetLocationAccuracy());
    EXPECT_EQ(12.5f, Platform().fDevice.GetLocationThreshold());
}

TEST_F(SystemLibrary, ListenersAndEventSources) {
    // Static, so the lambda below can use it without a capture.
    static uint32_t sPhysicsBits = 0;
    Vun::LuaLibSystem::Services services;
    services.fSetPhysicsListener = [](Vun::Runtime&, uint32_t mask, bool on) {
        // Mirrors a set of listeners: switching on adds the mask's bits, switching off removes
        // just those.
        sPhysicsBits = on ? (sPhysicsBits | mask) : (sPhysicsBits & ~mask);
    };
    Vun::LuaLibSystem::SetServices(services);
    // The static keeps its value between runs in one process, and this test ends with 0x10 still
    // set, so a repeated run has to start by clearing it.
    sPhysicsBits = 0;

    const Vun::ProfileDevice& device = Platform().fDevice;
    Run("system.beginListener('accelerometer')");
    EXPECT_TRUE(device.DoesNotify(1));
    Run("system.endListener('accelerometer')");
    EXPECT_FALSE(device.DoesNotify(1));
    Run("system.beginListener('collision') system.beginListener('particleCollision')");
    // Both collision events go to the physics service instead of the device, each with its own
    // bit: 0x2 and 0x10 give 0x12.
    EXPECT_EQ(0x2u | 0x10u, sPhysicsBits);
    EXPECT_FALSE(device.DoesNotify(6));
    Run("system.endListener('collision')");
    // Ending one listener takes 0x2 out of 0x12 and leaves the other bit alone.
    EXPECT_EQ(0x10u, sPhysicsBits);
    Run("system.beginListener('nothing')");
    // activate and deactivate change the same device notifications that the listener calls change.
    Run("system.activate('multitouch')");
    EXPECT_TRUE(device.DoesNotify(5));
    Run("system.deactivate('multitouch')");
    EXPECT_FALSE(device.DoesNotify(5));
    // An unknown name and a number both answer false; neither raises an error.
    EXPECT_EQ("true,true,false,false,false",
              Run("return system.hasEventSource('mouse'), system.hasEventSource('multitouch'), "
                  "system.hasEventSource('location'), system.hasEventSource('bogus'), system.hasEventSource(14)"));
    // The services are shared by the whole process, so the defaults go back in before another test
    // runs.
    Vun::LuaLibSystem::SetServices(Vun::LuaLibSystem::Services());
}

TEST_F(SystemLibrary, InfoFollowsTheDeviceProfile) {
    EXPECT_EQ("ios,iPhone OS,device,Apple,nil",
              Run("return system.getInfo('platform'), system.getInfo('platformName'), "
                  "system.getInfo('environment'), system.getInfo('manufacturer'), system.getInfo('deviceID')"));
    EXPECT_EQ("2.0,3.0.0,false,none",
              Run("return system.getInfo('graphicsPipelineVersion'), system.getInfo('version'), "
                  "system.getInfo('supportsScreenCapture'), system.getInfo('targetAppStore')"));
    const std::string units = Run("return system.getInfo('maxVertexTextureUnits')");
    EXPECT_TRUE(units == "0" || units == "2") << units;
    // An unknown key answers nil, which still counts as one result, unlike the wrong argument type
    // further down.
    EXPECT_EQ("org.example.game,nil", Run("return system.getInfo('bundleID'), system.getInfo('nothing')"));

    Vun::DeviceProfile profile;
    profile.platform = "linux";
    profile.platformName = "Linux";
    profile.environment = Vun::MPlatformDevice::kSimulatorEnvironment;
    profile.deviceIdentifier = "0123abcd";
    // The session is kept, so the new answers show that getInfo reads the profile when called and
    // does not remember what it said before.
    Platform().fDevice.SetProfile(profile);
    EXPECT_EQ("linux,Linux,simulator,0123abcd",
              Run("return system.getInfo('platform'), system.getInfo('platformName'), "
                  "system.getInfo('environment'), system.getInfo('deviceID')"));
    // An environment number that has no name comes out as nil.
    profile.environment = 7;
    Platform().fDevice.SetProfile(profile);
    EXPECT_EQ("nil", Run("return system.getInfo('environment')"));

    // A key that is not a string gives no results and logs an error, where an unknown string key
    // gives nil quietly.
    EXPECT_EQ("0", Run("return select('#', system.getInfo(42))"));
    EXPECT_TRUE(log.Contains("ERROR: "));
    EXPECT_TRUE(log.Contains("system.getInfo() takes a string as its first parameter"));
    EXPECT_EQ("portrait,portrait", Run("return system.orientation, system.launchOrientation"));
}

TEST_F(SystemLibrary, URLs) {
    EXPECT_EQ("true", Run("return system.openURL('https://example.org/a b')"));
    ASSERT_EQ(1u, Platform().fOpenedURLs.size());
    // The space arrives unchanged: the library passes the URL on as written, without escaping it.
    EXPECT_EQ("https://example.org/a b", Platform().fOpenedURLs[0]);

    // Makes the platform refuse. The URL is still handed over and recorded, and the script gets
    // false along with a log line.
    Platform().fOpenURLAnswer = false;
    EXPECT_EQ("false", Run("return system.openURL('mailto:x')"));
    EXPECT_TRUE(log.Contains("system.openURL() failed to open URL: mailto:x"));
    EXPECT_EQ("false,false", Run("return system.openURL(3), system.openURL('')"));
    EXPECT_TRUE(log.Contains("system.openURL() expects a string URL as argument #1 (got number)"));
    EXPECT_TRUE(log.Contains("system.openURL() called with empty URL"));
    // Two entries: the first URL and the refused mailto. The number and the empty string were
    // turned away before reaching the platform.
    EXPECT_EQ(2u, Platform().fOpenedURLs.size());

    EXPECT_EQ("true", Run("return system.canOpenURL('https://x')"));
    // The platform's answer has three states: 0 becomes false, and the -1 set next becomes nil, so
    // a script can tell "no" from "unknown".
    Platform().fCanOpenURLAnswer = 0;
    EXPECT_EQ("false", Run("return system.canOpenURL('https://x')"));
    Platform().fCanOpenURLAnswer = -1;
    EXPECT_EQ("nil", Run("return system.canOpenURL('https://x')"));
    EXPECT_EQ("nil,nil", Run("return system.canOpenURL({}), system.canOpenURL('')"));
    EXPECT_TRUE(log.Contains("system.canOpenURL() expects a string URL as argument #1 (got table)"));
}

// Only the difference between two readings is checked, so the timer's starting value does not
// matter. It can be exactly 250 because virtual time stands still between calls.
TEST_F(SystemLibrary, TimerFollowsTheRuntimeClock) {
    const double start = std::stod(Run("return system.getTimer()"));
    clock.AdvanceMilliseconds(250);
    EXPECT_DOUBLE_EQ(start + 250.0, std::stod(Run("return system.getTimer()")));
}

TEST_F(SystemLibrary, RefusalsAndRequests) {
    EXPECT_EQ("false,false", Run("return system.setPreference('app', 'a', 1), system.deletePreference('app', 'a')"));
    EXPECT_TRUE(log.Contains("system.setPreference() function is not supported. Use the system.setPreferences() "
                             "function instead."));
    EXPECT_EQ("false", Run("return system.request('validateResourceFile', {filename = 'x', size = 1})"));
    EXPECT_EQ("false", Run("return system.request()"));
    EXPECT_TRUE(log.Contains("system.request() expects at least one parameter (action name)"));
    EXPECT_EQ("nil", Run("return system.scheduleNotification(60)"));
    EXPECT_TRUE(log.Contains("system.scheduleNotification: This function has been deprecated"));
    // A missing argument and a number are both accepted and give no results, hence the empty text.
    // An explicit nil, tried next, raises an error, so the two are told apart.
    EXPECT_EQ("", Run("system.cancelNotification() system.cancelNotification(5)"));
    EXPECT_NE(std::string::npos, Run("system.cancelNotification(nil)").find("error: "));
    EXPECT_EQ("true", Run("system.setIdleTimer(false) return system.getIdleTimer()"));
}

// ---------------------------------------------------------------------------
// Preferences

TEST_F(SystemLibrary, PreferencesRoundTrip) {
    // The entry with the numeric key 1 is passed over and the call still answers true. The text
    // '-1' is stored on purpose, to be read back as a number below.
    EXPECT_EQ("true", Run("return system.setPreferences('app', {volume = 0.75, name = 'Ann', "
                          "sound = true, count = '-1', [1] = 'skipped'})"));
    struct Case {
        const char* code;
        const char* expected;
    };
    // Without a third argument a value comes back in its stored type; with one it is converted, so
    // the text '-1' reads as the number -1. The locale rows are answered from the platform's
    // fr_CA, not from stored preferences.
    const Case cases[] = {
        {"return system.getPreference('app', 'volume', 'number')", "0.75"},
        {"return system.getPreference('app', 'volume')", "0.75"},
        {"return system.getPreference('app', 'name')", "Ann"},
        {"return system.getPreference('app', 'sound', 'boolean')", "true"},
        {"return system.getPreference('app', 'sound')", "true"},
        {"return system.getPreference('app', 'count', 'number')", "-1"},
        {"return system.getPreference('app', 'missing')", "nil"},
        {"return system.getPreference('other', 'name')", "nil"},
        {"return system.getPreference('locale', 'language')", "fr"},
        {"return system.getPreference('locale', 'identifier')", "fr_CA"},
        {"return system.getPreference('locale', 'country')", "CA"},
        {"return system.getPreference('ui', 'language')", "en"},
        {"return system.getPreference('ui', 'country')", "nil"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(c.expected, Run(c.code));
    }
    EXPECT_EQ(0, log.Count("ERROR: ")) << log.All();  // a missing key is silent

    // "ui" is read-only for the locale's language only: other keys are
    // application preferences.
    Run("system.setPreferences('ui', {country = 'NZ'})");
    EXPECT_TRUE(log.Contains("Cannot write to category \"ui\". It is read-only."));

    log.Clear();
    // The text 'Ann' has no boolean reading, so the result is nil plus a log line. An unknown type
    // name such as 'table', tried next, ends the same way with its own message.
    EXPECT_EQ("nil", Run("return system.getPreference('app', 'name', 'boolean')"));
    EXPECT_TRUE(log.Contains("system.getPreference() - Preference's string value cannot be converted to boolean."))
        << log.All();
    EXPECT_EQ("nil", Run("return system.getPreference('app', 'name', 'table')"));
    EXPECT_TRUE(log.Contains("argument 3 was set to unknown/unsupported value type name 'table'."));

    // Neither a key that was never stored nor an entry of the wrong type makes the call fail. The
    // bad entry is reported by its position counted from 1, so the 5 is key[3].
    EXPECT_EQ("true", Run("return system.deletePreferences('app', {'name', 'nothing', 5})"));
    EXPECT_TRUE(log.Contains("system.deletePreferences() - preference key[3] must be set to a non-empty string"));
    // Deleting touches only the names listed: name is gone, volume keeps 0.75.
    EXPECT_EQ("nil,0.75", Run("return system.getPreference('app', 'name'), system.getPreference('app', 'volume')"));

    // Without a locale the lookup answers nil and logs nothing, like a missing key.
    Platform().fHasLocale = false;
    log.Clear();
    EXPECT_EQ("nil", Run("return system.getPreference('locale', 'language')"));
    EXPECT_TRUE(log.fLines.empty());
}

TEST_F(SystemLibrary, PreferenceArgumentErrors) {
    struct Case {
        const char* code;
        const char* result;
        const char* message;
    };
    // The first row spells out the whole line, including the chunk name and line number that Lua
    // puts in front. The other rows match a part of it, so they do not depend on that prefix.
    const Case cases[] = {
        {"return system.setPreferences('app', {})", "false",
         "WARNING: [string \"return system.setPreferences('app', {})\"]:1: system.setPreferences() was given an "
         "empty preference table"},
        {"return system.setPreferences('', {a = 1})", "false",
         "system.setPreferences() - category name argument must be set to a non-empty string"},
        {"return system.setPreferences('app', 5)", "false",
         "system.setPreferences() argument 2 must be set to a preference table"},
        {"return system.setPreferences('locale', {a = 1})", "false",
         "system.setPreferences() - Cannot write to category \"locale\". It is read-only."},
        {"return system.setPreferences('app', {f = print})", "false",
         "system.setPreferences() - Cannot write to preference \"f\". You cannot store a Lua function to a "
         "preference."},
        {"return system.deletePreferences('app', {})", "false",
         "system.deletePreferences() was given an empty preference name array"},
        {"return system.deletePreferences('ui', {'a'})", "false",
         "system.deletePreferences() - Cannot delete from category \"ui\". It is read-only."},
        {"return system.deletePreferences('app', 'a')", "false",
         "system.deletePreferences() argument 2 must be set to an array of preference key strings"},
        {"return system.getPreference('app')", "nil",
         "system.getPreference() - key name argument must be set to a non-empty string"},
        {"return system.getPreference('app', 'k', 5)", "nil", "system.getPreference() argument 3 must be set to a string"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // Keeps a message from an earlier row from satisfying this one.
        log.Clear();
        EXPECT_EQ(c.result, Run(c.code));
        EXPECT_TRUE(log.Contains(c.message)) << log.All();
    }
}

// Uses plain sessions without the fixture, because several have to start one after another on the
// same folder.
TEST(SystemPreferences, SurviveARestartOnTheSameRoot) {
    TempRoot root;
    {
        // The inner scope ends this session before the next one starts, so whatever the second
        // reads must have come from the disk.
        Session first(root.Path());
        // The doubled backslash leaves the escape to Lua, which turns \0 into a zero byte followed
        // by an x. The stored text therefore has a zero byte in its middle.
        ASSERT_EQ("true", first.Run("return system.setPreferences('app', {best = 1234.5, "
                                    "player = 'Zoë\\0x', on = false})"));
        ASSERT_EQ("true", first.Run("return system.setPreferences('other', {best = 7})"));
    }
    Session second(root.Path());
    // The key best exists in two categories with different values, 1234.5 and 7, which shows that
    // they are stored apart.
    EXPECT_EQ("1234.5,false,7", second.Run("return system.getPreference('app', 'best', 'number'), "
                                           "system.getPreference('app', 'on', 'boolean'), "
                                           "system.getPreference('other', 'best', 'number')"));
    // Six bytes: Z and o, two for ë in UTF-8, the zero byte and the x. Stopping at the zero byte
    // would give 4.
    EXPECT_EQ("6", second.Run("return #system.getPreference('app', 'player')"));
    EXPECT_EQ("true", second.Run("return system.deletePreferences('app', {'best'})"));
    // Starts while the second session is still alive, so the deletion must have been written when
    // it was made and not at shutdown.
    Session third(root.Path());
    EXPECT_EQ("nil,7", third.Run("return system.getPreference('app', 'best'), "
                                 "system.getPreference('other', 'best', 'number')"));
}

// The bootstrap's Runtime object reaches the device through the library.
TEST(SystemBootstrap, RuntimeListenersStartAndStopDeviceEvents) {
    TempRoot root;
    ServiceTestPlatform platform(root.Path());
    Vun::Runtime runtime(platform);
    // This step provides the Lua object Runtime that the scripts below call. The sessions above
    // skip it, as they only need the system table.
    runtime.VMContext()->Initialize(platform, &runtime);
    lua_State* L = runtime.VMState();
    // f is a global because the next chunk has to pass the same function again to remove it.
    ASSERT_EQ(0, luaL_dostring(L, "f = function() end Runtime:addEventListener('accelerometer', f)"))
        << lua_tostring(L, -1);
    EXPECT_TRUE(platform.fDevice.DoesNotify(Vun::MPlatformDevice::kAccelerometerEvent));
    // Two results stay on the stack: the platform name at -2 and the event source answer at -1.
    ASSERT_EQ(0, luaL_dostring(L, "Runtime:removeEventListener('accelerometer', f) "
                                  "return system.getInfo('platform'), Runtime:hasEventSource('mouse')"));
    EXPECT_FALSE(platform.fDevice.DoesNotify(Vun::MPlatformDevice::kAccelerometerEvent));
    EXPECT_STREQ("ios", lua_tostring(L, -2));
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 2);
}

namespace {

// Devices whose connection state a test sets.
class TogglePad : public Vun::PlatformInputDevice {
public:
    using PlatformInputDevice::PlatformInputDevice;
    // Reads a field the test may change at any time, so a device can connect without being added
    // anew.
    Vun::InputDeviceConnectionState GetConnectionState() const override { return fState; }
    Vun::InputDeviceConnectionState fState = Vun::InputDeviceConnectionState::FromString("connected");
};

class ToggleManager : public Vun::PlatformInputDeviceManager {
public:
    using PlatformInputDeviceManager::PlatformInputDeviceManager;
    // The cast holds because Add obtains its device from OnCreateDevice below, which creates
    // nothing but TogglePads. typeId must be a known type, as the looked-up pointer is used
    // unchecked.
    TogglePad* AddPad(int typeId, const char* state) {
        auto* pad = static_cast<TogglePad*>(Add(*Vun::InputDeviceType::FromId(typeId)));
        pad->fState = Vun::InputDeviceConnectionState::FromString(state);
        return pad;
    }

protected:
    // Changing the class created here would break the cast in AddPad.
    Vun::PlatformInputDevice* OnCreateDevice(const Vun::InputDeviceDescriptor& descriptor) override {
        return new TogglePad(descriptor);
    }
};

} // namespace

TEST_F(SystemLibrary, InputDevicesListTheConnectedOnes) {
    // No manager: an empty array.
    EXPECT_EQ("table,0", Run("local d = system.getInputDevices() return type(d), #d"));

    ToggleManager manager(Platform().GetAllocator());
    Platform().fDevice.SetInputDeviceManager(&manager);
    // A manager without devices gives the same empty array as having no manager.
    EXPECT_EQ("0", Run("return #system.getInputDevices()"));

    manager.AddPad(Vun::InputDeviceType::kGamepad, "connected");
    // "connecting" does not count as connected, so this pad stays out of the list until its state
    // changes further down.
    TogglePad* second = manager.AddPad(Vun::InputDeviceType::kGamepad, "connecting");
    manager.AddPad(Vun::InputDeviceType::kKeyboard, "connected");
    manager.AddPad(Vun::InputDeviceType::kGamepad, "disconnected");
    // Only two of the four devices are listed, and they close up without gaps: the keyboard comes
    // second and index 3 is nil.
    EXPECT_EQ("2,gamepad 1,keyboard 1,nil",
              Run("local d = system.getInputDevices() "
                  "return #d, d[1].descriptor, d[2].descriptor, d[3]"));

    // The same userdata on every call, and a device that connects joins in order.
    second->fState = Vun::InputDeviceConnectionState::FromString("connected");
    // Order follows adding, so the pad that now connects takes place 2 and the keyboard moves to
    // 3. It is "gamepad 2" because numbers count within a type. rawequal ignores metamethods and
    // so compares the userdata themselves.
    EXPECT_EQ("3,gamepad 2,true,true",
              Run("first = system.getInputDevices() local d = system.getInputDevices() "
                  "return #d, d[2].descriptor, rawequal(first[1], d[1]), rawequal(first[3], d[3])"));
    // The manager is a local that goes away when this body ends, while the device lives until
    // TearDown, so it has to be detached first.
    Platform().fDevice.SetInputDeviceManager(nullptr);
}
