// A game for runtime tests: a test platform with a manual frame timer, a
// delegate that records its hooks, and a folder whose Lua sources are compiled
// and packed into resource.kestro-archive.
#pragma once

#include <map>
#include <memory>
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
#include "lua_run.h"

#include <gtest/gtest.h>

namespace TestGame {

// Turns Lua sources into a packed game folder and loads it in a Runtime whose surroundings a test
// can inspect. GameFixture::Load hands each source to Game, which compiles it to a chunk file and
// packs the files into an archive; TestPlatform then resolves resource paths inside that folder.
// Timer state, alerts and delegate hooks end up in public fields, so a test reads them directly
// after loading. The timer schedules nothing: starting, stopping and setting an interval are
// merely noted.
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
    explicit TestPlatform(std::string directory)
        : fAllocator(Vun::SharedCounter::Acquire()), fDirectory(std::move(directory))
    {
    }
    // Pairs with the Acquire in the constructor, so the platform has to outlive the runtime built
    // on it.
    ~TestPlatform() override { Vun::SharedCounter::Release(fAllocator); }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override
    {
        // The platform does not delete this timer. fTimer points at the last one made and is
        // usable only while the receiver of the returned pointer keeps it alive.
        fTimer = new ManualTimer(callback);
        return fTimer;
    }
    void RuntimeErrorNotification(const char* type, const char* message, const char*) const override
    {
        // A null message becomes empty text, but type goes straight into std::string and must not
        // be null.
        fAlerts.push_back(std::string(type) + ": " + (message ? message : ""));
    }
    void RaiseError(int, const char*) const override {}
    void PathForFile(const char* filename, int baseDir, int flags, Vun::String& result) const override
    {
        // Done before the checks, so that neither early return leaves an older path in result.
        result.Set(nullptr);
        if (baseDir != kResourceDir && baseDir != kSystemResourceDir)
        {
            return;
        }
        std::string path = fDirectory;
        if (filename)
        {
            path += "/";
            path += filename;
        }
        // Like an application bundle, the resource directories give paths of
        // files that exist only.
        struct stat info;
        // A null filename skips the existence check and yields the folder itself; a named file
        // that stat cannot find yields no path.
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
    // Mutable, as is fAlerts, because the overrides that write them are const.
    mutable ManualTimer* fTimer = nullptr;
    mutable std::vector<std::string> fAlerts;
};

// Appends the name of each hook as it is called, so a test can compare the order as well as the
// set. Setting fShouldStart to false before loading makes ShouldStart answer no.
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
        lua_getfield(L, -2, "height");
        // Both fields are now pushed, width at -2 and height at -1. A missing one reads as "-", so
        // a width of 320 without a height gives "320x-".
        fContentSize = std::string(luaL_optstring(L, -2, "-")) + "x" + luaL_optstring(L, -1, "-");
        // Leaves the content table on top again, as the caller had it.
        lua_pop(L, 2);
    }

    bool fShouldStart = true;
    std::vector<std::string> fCalls;
    std::string fContentSize;
};

// The writer for lua_dump, which may deliver a chunk in several pieces; hence append. Returning 0
// lets the dump go on, as any other value would stop it.
inline int Collect(lua_State*, const void* bytes, size_t size, void* data)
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

    void Add(const std::string& module, const std::string& source)
    {
        lua_State* L = luaL_newstate();
        // The module name doubles as the chunk name, so Lua's error messages point to the module.
        ASSERT_EQ(0, luaL_loadbuffer(L, source.data(), source.size(), module.c_str())) << lua_tostring(L, -1);
        std::string chunk;
        lua_dump(L, Collect, &chunk);
        lua_close(L);
        std::string path = fDirectory + "/" + module + ".lu";
        ASSERT_EQ(static_cast<int32_t>(chunk.size()), Vun_WriteFile(path.c_str(), chunk.data(), static_cast<int32_t>(chunk.size())));
        // Recorded only once the whole chunk is on disk, so Pack never lists a file that failed to
        // compile or write.
        fChunks.push_back(path);
    }

    void Pack()
    {
        // These pointers borrow from the strings in fChunks, which must not change until the
        // archive has been made.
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

class GameFixture : public ::testing::Test {
protected:
    // The clock goes in before the test body, and so before Load creates the runtime.
    void SetUp() override { fClock.Install(); }

    // Builds the game from the sources (module name → source) and loads it.
    uint8_t Load(const std::map<std::string, std::string>& sources, bool withDelegate = true,
                 Vun::Runtime::LaunchOptions options = Vun::Runtime::LaunchOptions())
    {
        // The map iterates by module name, so the chunks are packed in that order however the test
        // listed them.
        for (const auto& [module, source] : sources)
        {
            fGame.Add(module, source);
        }
        fGame.Pack();
        fPlatform = std::make_unique<TestPlatform>(fGame.fDirectory);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        if (withDelegate)
        {
            // Attached before LoadApplication, since hooks called during loading could not be
            // recorded otherwise.
            fRuntime->SetDelegate(&fDelegate);
        }
        // Added to the caller's flags, not replacing them; options is a copy, so the caller's own
        // value stays as it was.
        options.flags |= Vun::Runtime::LaunchOptions::kNoAudio;
        return fRuntime->LoadApplication(options);
    }

    // Evaluates a Lua expression in the game's state, as text.
    std::string Eval(const std::string& expression) { return KestroTest::EvalLua(fRuntime->VMState(), expression); }

    void TearDown() override
    {
        // The runtime was built on a reference to the platform and goes first. The delegate and
        // the game folder are fixture members and outlast both.
        fRuntime.reset();
        fPlatform.reset();
    }

    Vun::VirtualClock fClock;
    Game fGame;
    RecordingDelegate fDelegate;
    std::unique_ptr<TestPlatform> fPlatform;
    std::unique_ptr<Vun::Runtime> fRuntime;
};

} // namespace TestGame
