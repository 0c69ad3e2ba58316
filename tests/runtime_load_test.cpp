// Loading a game: the archive, the configuration, the main task and the first
// frames, driven through a small test platform and a recording delegate.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "Vun_AbsoluteTime.h"
#include "Vun_Allocator.h"
#include "Vun_Archive.h"
#include "Vun_File.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Runtime.h"
#include "Vun_String.h"

#include "lua.h"
#include "lauxlib.h"

namespace {

// Stands in for the system timer but never fires its callback: it only notes its state and
// interval. Frames happen when a test calls the runtime itself, which makes their number and times
// exact.
class ManualTimer : public Vun::PlatformTimer {
public:
    explicit ManualTimer(Vun::MCallback& callback) : PlatformTimer(callback) {}
    void Start() override { fRunning = true; }
    void Stop() override { fRunning = false; }
    void SetInterval(unsigned int milliseconds) override { fInterval = milliseconds; }
    bool IsRunning() const override { return fRunning; }

    bool fRunning = false;
    unsigned int fInterval = 0;
};

// Files live in one folder (resource and system resource directories alike);
// alerts are recorded.
class TestPlatform : public Vun::MPlatform {
public:
    // The allocator is acquired here and released in the destructor, so whatever allocates through
    // this platform has to be gone before it is.
    explicit TestPlatform(std::string directory)
        : fAllocator(Vun::SharedCounter::Acquire()), fDirectory(std::move(directory))
    {
    }
    ~TestPlatform() override { Vun::SharedCounter::Release(fAllocator); }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override
    {
        // The platform does not delete the timer; the pointer merely lets a test read the interval
        // that the runtime chose, and a later timer replaces it.
        fTimer = new ManualTimer(callback);
        return fTimer;
    }
    void RuntimeErrorNotification(const char* type, const char* message, const char*) const override
    {
        // Stored as "type: message", with an empty text for a null message. Tests search for a
        // part of it and do not depend on the full wording.
        fAlerts.push_back(std::string(type) + ": " + (message ? message : ""));
    }
    void RaiseError(int, const char*) const override {}
    void PathForFile(const char* filename, int baseDir, int flags, Vun::String& result) const override
    {
        // Cleared first, so that both early returns below leave a null path, which means that
        // there is no such file.
        result.Set(nullptr);
        if (baseDir != kResourceDir && baseDir != kSystemResourceDir)
        {
            return;
        }
        std::string path = fDirectory;
        // A null name asks for the folder itself, which is returned without a check that it
        // exists.
        if (filename)
        {
            path += "/";
            path += filename;
        }
        // Like an application bundle, the resource directories give paths of
        // files that exist only.
        struct stat info;
        if (filename && 0 != stat(path.c_str(), &info))
        {
            return;
        }
        result.Set(path.c_str());
    }
    void BeginRuntime(const Vun::Runtime&) const override {}
    void EndRuntime(const Vun::Runtime&) const override {}
    void Suspend() const override {}
    void Resume() const override {}

    Vun_Allocator* fAllocator;
    std::string fDirectory;
    // Mutable because the platform interface is const, while the records have to be written from
    // its methods.
    mutable ManualTimer* fTimer = nullptr;
    mutable std::vector<std::string> fAlerts;
};

// Notes the hooks in the order they are called and decides through fShouldStart whether the game
// may start. The fixture keeps one delegate for a whole test, so its records outlive a reload
// unless they are cleared.
class RecordingDelegate : public Vun::MRuntimeDelegate {
public:
    void DidInitLuaLibraries(Vun::Runtime&) override { fCalls.push_back("DidInitLuaLibraries"); }
    bool ShouldStart(Vun::Runtime&) override
    {
        fCalls.push_back("ShouldStart");
        return fShouldStart;
    }
    void WillLoadMain(Vun::Runtime&) override { fCalls.push_back("WillLoadMain"); }
    void DidLoadMain(Vun::Runtime&) override { fCalls.push_back("DidLoadMain"); }
    void WillLoadConfig(Vun::Runtime&, lua_State*) override { fCalls.push_back("WillLoadConfig"); }
    void DidLoadConfig(Vun::Runtime&, lua_State*) override { fCalls.push_back("DidLoadConfig"); }
    void DidInitializeDisplay(Vun::Runtime&, lua_State* L) override
    {
        fCalls.push_back("DidInitializeDisplay");
        // The content table the display was given is on the top.
        lua_getfield(L, -1, "width");
        // The width now lies on top, which moves the content table to -2.
        lua_getfield(L, -2, "height");
        // A missing size is nil and becomes "-", so an empty content table gives "-x-"; numbers
        // are turned into text, as in "320x480".
        fContentSize = std::string(luaL_optstring(L, -2, "-")) + "x" + luaL_optstring(L, -1, "-");
        // The stack belongs to the runtime, which expects its content table on top again.
        lua_pop(L, 2);
    }

    bool fShouldStart = true;
    std::vector<std::string> fCalls;
    std::string fContentSize;
};

// Writer for lua_dump, which may hand over a chunk in several pieces, hence the append. Returning
// 0 tells it to go on.
int Collect(lua_State*, const void* bytes, size_t size, void* data)
{
    static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// A game folder: sources are compiled into chunks ("<module>.lu") and packed
// into resource.kestro-archive.
class Game {
public:
    Game() : fDirectory(Vun_MakeTempDirectory("/tmp/kestro-load-test-XXXXXX")) {}
    ~Game() { Vun_DeleteDirectory(fDirectory.c_str()); }

    // An ASSERT that fails here leaves only this method: the test is marked as failed, but Load
    // carries on with the remaining modules.
    void Add(const std::string& module, const std::string& source)
    {
        // A separate state just for compiling, so nothing of it can leak into the state of the
        // game.
        lua_State* L = luaL_newstate();
        ASSERT_EQ(0, luaL_loadbuffer(L, source.data(), source.size(), module.c_str())) << lua_tostring(L, -1);
        std::string chunk;
        // Dumps the function that luaL_loadbuffer left on top of the stack, without ever running
        // it.
        lua_dump(L, Collect, &chunk);
        lua_close(L);
        std::string path = fDirectory + "/" + module + ".lu";
        ASSERT_EQ(static_cast<int32_t>(chunk.size()), Vun_WriteFile(path.c_str(), chunk.data(), static_cast<int32_t>(chunk.size())));
        // Chunks gather over the life of the game folder. A test that loads again has to clear
        // this list, or the former modules go into the new archive too.
        fChunks.push_back(path);
    }

    void Pack()
    {
        // These pointers borrow the strings in fChunks, which must not change until the archive
        // has been written.
        std::vector<const char*> paths;
        for (const std::string& path : fChunks)
        {
            paths.push_back(path.c_str());
        }
        std::string archive = fDirectory + "/resource.kestro-archive";
        ASSERT_TRUE(Vun_ArchiveCreate(archive.c_str(), static_cast<int>(paths.size()), paths.data()));
    }

    std::string fDirectory;
    std::vector<std::string> fChunks;
};

class RuntimeLoad : public ::testing::Test {
protected:
    // The clock is replaced before a runtime exists, so event times start at 0 and advance only
    // when a test says so.
    void SetUp() override { fClock.Install(); }

    // Builds the game from the sources (module name → source) and loads it.
    uint8_t Load(const std::map<std::string, std::string>& sources, bool withDelegate = true,
                 Vun::Runtime::LaunchOptions options = Vun::Runtime::LaunchOptions())
    {
        for (const auto& [module, source] : sources)
        {
            fGame.Add(module, source);
        }
        fGame.Pack();
        // Replacing the platform destroys the former one while an old runtime would still refer to
        // it. A test that loads a second time therefore calls TearDown first.
        fPlatform = std::make_unique<TestPlatform>(fGame.fDirectory);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        if (withDelegate)
        {
            // Set before loading, since most hooks are called during LoadApplication.
            fRuntime->SetDelegate(&fDelegate);
        }
        options.flags |= Vun::Runtime::LaunchOptions::kNoAudio;
        // 0 means that the game was accepted for starting, 1 that the archive or the delegate was
        // missing, and 2 that the delegate refused.
        return fRuntime->LoadApplication(options);
    }

    // Evaluates a Lua expression in the game's state, as text.
    std::string Eval(const std::string& expression)
    {
        lua_State* L = fRuntime->VMState();
        int top = lua_gettop(L);
        // The tostring call makes nil and booleans readable, so a global that is not set compares
        // as "nil".
        std::string code = "return tostring(" + expression + ")";
        std::string result;
        // A syntax error skips the call; either way the error message is on top of the stack.
        if (luaL_loadstring(L, code.c_str()) || lua_pcall(L, 0, 1, 0))
        {
            // Returned as text, so a broken expression fails the comparison and shows its reason
            // there.
            result = std::string("error: ") + lua_tostring(L, -1);
        }
        else
        {
            result = lua_tostring(L, -1);
        }
        // Drops the result or the message, which keeps the tests of stack balance meaningful. The
        // text was copied before, as Lua may free it afterwards.
        lua_settop(L, top);
        return result;
    }

    void TearDown() override
    {
        // The runtime holds a reference to the platform and has to go first. Tests also call this
        // by hand between loads; a second call does nothing.
        fRuntime.reset();
        fPlatform.reset();
    }

    Vun::VirtualClock fClock;
    Game fGame;
    RecordingDelegate fDelegate;
    std::unique_ptr<TestPlatform> fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
};

// Main script that logs what it receives. The argument count is stored apart because a nil
// argument leaves no trace in the table, and the event keys are sorted because pairs has no fixed
// order.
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
    EXPECT_EQ("320x480", fDelegate.fContentSize);
    // The global is gone once the configuration has been read, although other globals set by
    // config stay, as the next line shows.
    EXPECT_EQ("nil", Eval("application"));
    EXPECT_EQ("table", Eval("configSawRuntime"));
    EXPECT_EQ("none", std::string(fRuntime->GetLaunchAnalytics().GetString()));

    // Without a launch-arguments table main gets nil as its one argument.
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1 nil", Eval("mainArgs.n .. ' ' .. tostring(mainArgs[1])"));
    EXPECT_TRUE(fRuntime->IsProperty(Vun::Runtime::kIsMainLoaded));
    // 1000 / 60 = 16.67 ms, cut to whole milliseconds.
    EXPECT_EQ(16u, fPlatform->fTimer->fInterval);

    // BeginRunLoop has already run frame 0 at time 0, so this call is frame 1 at 16 ms. The frame
    // ID read afterwards counts both and is 2.
    fClock.AdvanceMilliseconds(16);
    (*fRuntime)();
    EXPECT_EQ("system:applicationStart|"
              "enterFrame(frame,name,time):0:0|lateUpdate(frame,name,time):0:0|"
              "enterFrame(frame,name,time):1:16|lateUpdate(frame,name,time):1:16",
              Eval("table.concat(events, '|')"));
    EXPECT_EQ("2", Eval("Runtime.getFrameID()"));
}

TEST_F(RuntimeLoad, MainReceivesTheLaunchArguments)
{
    ASSERT_EQ(0, Load({{"main", kRecordingMain}}));
    lua_State* L = fRuntime->VMState();
    // The table pushed here is the one main gets later, so a field set before BeginRunLoop reaches
    // the script.
    fRuntime->PushLaunchArgs(true);
    lua_pushstring(L, "value");
    lua_setfield(L, -2, "key");
    lua_pop(L, 1);
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1 value", Eval("mainArgs.n .. ' ' .. mainArgs[1].key"));
}

TEST_F(RuntimeLoad, FramesPerSecond)
{
    struct Case { const char* value; int fps; };
    // Only 60 and 30 come out. The value is cut to an integer, so 60.9 counts as 60, and numeric
    // strings are converted with their blanks ignored; all else, 59, 120 and the huge 1e300
    // included, ends at 30.
    const Case cases[] = {
        {"60", 60}, {"60.9", 60}, {"'60'", 60}, {"' 60 '", 60},
        {"59", 30}, {"61", 30}, {"120", 30}, {"nil", 30}, {"'abc'", 30}, {"-60", 30}, {"1e300", 30},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.value);
        TearDown();
        fGame.fChunks.clear();
        ASSERT_EQ(0, Load({{"config", std::string("application = { content = { fps = ") + c.value + " } }"}}));
        EXPECT_EQ(c.fps, fRuntime->GetFPS());
    }
}

TEST_F(RuntimeLoad, ShowRuntimeErrorsAndExitOnError)
{
    struct Case { const char* config; bool set; bool show; bool exitOnError; };
    // The "set" flag tells a setting that is absent from one that is false. Values follow Lua
    // truth, so 0 counts as true. The error display is read from the application table,
    // exitOnError from its content table.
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

TEST_F(RuntimeLoad, LaunchSizeOverridesTheConfigurationOnlyWhenBothAreGiven)
{
    struct Case { int width; int height; const char* seen; };
    // A size counts as given only if it is positive: neither -1 nor 0 replaces the configured
    // value, and one valid side alone is dropped as well, so the two sources are never mixed.
    const Case cases[] = {{320, 480, "320x480"}, {320, -1, "640x960"}, {0, 480, "640x960"}};
    for (const Case& c : cases)
    {
        TearDown();
        fGame.fChunks.clear();
        fDelegate.fCalls.clear();
        Vun::Runtime::LaunchOptions options;
        options.width = c.width;
        options.height = c.height;
        ASSERT_EQ(0, Load({{"config", "application = { content = { width = 640, height = 960 } }"}}, true, options));
        EXPECT_EQ(c.seen, fDelegate.fContentSize) << c.width << "x" << c.height;
    }
}

TEST_F(RuntimeLoad, DelegateHooksInOrder)
{
    // The empty main still counts as a module, so both of its hooks are called.
    ASSERT_EQ(0, Load({{"config", "application = { content = {} }"}, {"main", ""}}));
    fRuntime->BeginRunLoop();
    std::string calls;
    for (const std::string& call : fDelegate.fCalls)
    {
        calls += call + " ";
    }
    // DidLoadConfig comes before WillLoadConfig here, contrary to what the names suggest.
    // Delegates may rely on this order.
    EXPECT_EQ("DidInitLuaLibraries DidLoadConfig WillLoadConfig DidInitializeDisplay ShouldStart WillLoadMain "
              "DidLoadMain ", calls);
}

TEST_F(RuntimeLoad, StartsWithoutConfigurationOrMain)
{
    // Neither config.lu nor main.lu: an empty content table, defaults, and
    // "applicationStart" all the same.
    ASSERT_EQ(0, Load({{"other", "return 1"}}));
    EXPECT_EQ(30, fRuntime->GetFPS());
    EXPECT_EQ("-x-", fDelegate.fContentSize);
    lua_State* L = fRuntime->VMState();
    // The listener is added after loading and still hears the event, so "applicationStart" is sent
    // by BeginRunLoop and not by LoadApplication.
    ASSERT_EQ(0, luaL_dostring(L, "started = 0 Runtime:addEventListener('system', function(e) "
                                  "if e.type == 'applicationStart' then started = started + 1 end end)"));
    int top = lua_gettop(L);
    fRuntime->BeginRunLoop();
    EXPECT_EQ("1", Eval("started"));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(RuntimeLoad, FailuresAndRefusal)
{
    // No archive at all.
    fPlatform = std::make_unique<TestPlatform>(fGame.fDirectory);
    // Built by hand because Load would pack an archive. Loading stops right after the Lua
    // libraries are set up, so no further hook is called.
    fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
    fRuntime->SetDelegate(&fDelegate);
    EXPECT_EQ(1, fRuntime->LoadApplication(Vun::Runtime::LaunchOptions()));
    EXPECT_FALSE(fRuntime->IsProperty(Vun::Runtime::kIsApplicationLoaded));
    EXPECT_EQ(std::vector<std::string>{"DidInitLuaLibraries"}, fDelegate.fCalls);

    // No delegate: loaded but not started.
    TearDown();
    fDelegate.fCalls.clear();
    EXPECT_EQ(1, Load({{"main", "ran = true"}}, false));
    // Starting the loop of a game that was not accepted must not run its main.
    fRuntime->BeginRunLoop();
    EXPECT_EQ("nil", Eval("ran"));

    // A delegate that refuses.
    TearDown();
    // The chunk of the previous load is dropped, or "main" would be packed twice.
    fGame.fChunks.clear();
    fDelegate.fShouldStart = false;
    EXPECT_EQ(2, Load({{"main", "ran = true"}}));
    fRuntime->BeginRunLoop();
    EXPECT_EQ("nil", Eval("ran"));
    EXPECT_FALSE(fRuntime->IsProperty(Vun::Runtime::kIsApplicationLoaded));
}

TEST_F(RuntimeLoad, ArchiveModulesComeBeforePreloadedOnes)
{
    // The runtime brings its own dkjson, and the copy in the archive must win over it. The helper
    // shows that a module receives its name as its argument.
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
    // The listener is registered before the error is raised in the same script, so it hears about
    // the failure of the very main that added it.
    ASSERT_EQ(0, Load({
        {"config", "application = { showRuntimeErrors = true, content = {} }"},
        {"main", "Runtime:addEventListener('unhandledError', function(e) caught = e.errorMessage end)\n"
                 "error('broken main')"},
    }));
    lua_State* L = fRuntime->VMState();
    int top = lua_gettop(L);
    fRuntime->BeginRunLoop();
    EXPECT_NE(std::string::npos, Eval("caught").find("broken main"));
    // One error gives exactly one alert, besides the event that the script caught.
    ASSERT_EQ(1u, fPlatform->fAlerts.size());
    EXPECT_NE(std::string::npos, fPlatform->fAlerts[0].find("broken main"));
    EXPECT_EQ(top, lua_gettop(L));
    // The frames go on.
    (*fRuntime)();
    // The first frame counts even though main failed, and this call makes the second.
    EXPECT_EQ(2u, fRuntime->GetFrame());
}

TEST_F(RuntimeLoad, ExitOnErrorEndsTheProcessWithStatusOne)
{
    ASSERT_EQ(0, Load({
        {"config", "application = { content = { exitOnError = true } }"},
        {"main", "Runtime.hideErrorAlerts() error('fatal main')"},
    }));
    // The statement runs in a child process, so the exit ends that one and leaves the test program
    // running.
    EXPECT_EXIT(fRuntime->BeginRunLoop(), ::testing::ExitedWithCode(1), "");
}

} // namespace
