// The helper every compiled-in plugin library is built on: one Open per
// state, the holder as upvalue 1 of every function, its release when the
// state closes, listener references that are replaced and released, and
// events sent to function and table listeners.

#include <gtest/gtest.h>

#include "KestroLuaLibrary.h"
#include "KestroPluginLibrary.h"
#include "LuaTestSupport.h"

namespace {

// A small counting library is opened through require and driven from Lua scripts to exercise the
// shared plugin helper. Its functions fetch the holder with ToLibrary, so the call count and the
// listener belong to the opened library and not to whichever variable it is called through.
// setListener stores a reference, bump raises the count and sends it in an event, and Release
// drops the reference. Two counters outside the holder record openings and releases.
struct TallyHolder {
    Kestro::ListenerRef fListener;
    int fCalls = 0;
    void Release(lua_State* L);
};

// Static, so the release count can still be read after the Lua state and its holder are gone.
// Values carry over between tests, hence the resets.
int sOpened = 0;
int sReleased = 0;

void TallyHolder::Release(lua_State* L) {
    fListener.Release(L);
    ++sReleased;
}

class TallyLibrary : public Kestro::PluginLibrary<TallyLibrary, TallyHolder> {
public:
    static constexpr const char* kName = "plugin.tally";
    static constexpr const char* kEvent = "tally";
    static constexpr const char* kMetatableName = "Kestro.TallyLibrary.holder";
    static const luaL_Reg kFunctions[];

    static void Setup(lua_State*, TallyHolder&) { ++sOpened; }

    // tally.setListener(listener): library-wide, replacing the previous one.
    static int setListener(lua_State* L) {
        TallyHolder* holder = ToLibrary(L);
        // Checked before Set, so a bad argument leaves the previous listener in place.
        if (!KestroLuaIsListener(L, 1, kEvent)) {
            KestroLuaWarning(L, "tally.setListener() expects a listener");
            return 0;
        }
        holder->fListener.Set(L, 1);
        return 0;
    }

    // tally.bump(): counts, and tells the listener.
    static int bump(lua_State* L) {
        TallyHolder* holder = ToLibrary(L);
        // Raised before the event goes out, so the listener sees the new count and a failing
        // listener does not lose it: the third bump still returns 3.
        ++holder->fCalls;
        KestroLuaNewEvent(L, kEvent);
        Kestro::PluginEvents::SetError(L, false);
        lua_pushinteger(L, holder->fCalls);
        lua_setfield(L, -2, "count");
        Kestro::PluginEvents::Send(L, holder->fListener.Get());
        lua_pushinteger(L, holder->fCalls);
        return 1;
    }
};

const luaL_Reg TallyLibrary::kFunctions[] = {{"setListener", &TallyLibrary::setListener},
                                             {"bump", &TallyLibrary::bump},
                                             {nullptr, nullptr}};

class PluginLibraryPattern : public VunTest::LuaRuntimeTest {
protected:
    void SetUp() override {
        LuaRuntimeTest::SetUp();
        sOpened = 0;
        sReleased = 0;
        Kestro::IOSLoader::Register(L, &fContext);
        Kestro::IOSLoader::RegisterCompiledIn(TallyLibrary::kName, &TallyLibrary::Open);
    }
    int fContext = 0;
};

TEST_F(PluginLibraryPattern, OpensOncePerStateWithTheHolderAsUpvalue) {
    Run("a = require('plugin.tally'); b = require('plugin.tally')");
    EXPECT_EQ("true", Global("a == b and plugin.tally == a"));
    EXPECT_EQ(1, sOpened);
    EXPECT_EQ("1", Global("a.bump()"));
    EXPECT_EQ("2", Global("b.bump()"));
}

TEST_F(PluginLibraryPattern, ListenersGetEventsAndAreReplaced) {
    Run("tally = require('plugin.tally')");
    Run("seen = {}; tally.setListener(function(e) seen[#seen + 1] = 'f' .. e.count .. tostring(e.isError) end)");
    Run("tally.bump()");
    // A table listener is called through the method named after the event, with the table as self;
    // the second bump therefore adds t2.
    Run("t = {}; function t:tally(e) seen[#seen + 1] = (self == t and 't' or '?') .. e.count end; tally.setListener(t)");
    Run("tally.bump()");
    EXPECT_EQ("f1false t2", Global("table.concat(seen, ' ')"));
    // A listener that raises is reported; the library goes on.
    Run("tally.setListener(function() error('listener fails') end)");
    EXPECT_EQ("3", Global("tally.bump()"));
    Run("tally.setListener(5)");
    EXPECT_TRUE(fLog.Contains("tally.setListener() expects a listener")) << fLog.All();

    // Replacing releases the old reference: the registry does not grow.
    Run("for i = 1, 10 do tally.setListener(function() end) end");
    // Ten replacements first let the registry settle. If each Set kept its old reference, the next
    // 1000 would lengthen it by about 1000, far past the allowed 2.
    const int before = lua_objlen(L, LUA_REGISTRYINDEX);
    Run("for i = 1, 1000 do tally.setListener(function() end) end");
    EXPECT_LE(lua_objlen(L, LUA_REGISTRYINDEX), before + 2);
}

TEST(PluginLibraryPatternClose, ClosingTheStateReleasesTheHolderOnce) {
    sOpened = 0;
    sReleased = 0;
    {
        // Declared before the runtime that refers to it, so it is destroyed after it.
        VunTest::TestPlatform platform;
        Vun::Runtime runtime{platform};
        lua_State* L = runtime.VMState();
        Vun::LuaContext::InitializeLibraries(L);
        int context = 0;
        Kestro::IOSLoader::Register(L, &context);
        Kestro::IOSLoader::RegisterCompiledIn(TallyLibrary::kName, &TallyLibrary::Open);
        ASSERT_EQ(0, luaL_dostring(L, "t = require('plugin.tally'); t.setListener(function() end); require('plugin.tally')"));
        // The global t still reaches the library, so full collections must not release the holder;
        // that has to wait until the block ends and the state closes.
        ASSERT_EQ(0, luaL_dostring(L, "collectgarbage(); collectgarbage()"));
        EXPECT_EQ(0, sReleased);
    }
    EXPECT_EQ(1, sOpened);
    EXPECT_EQ(1, sReleased);
}

} // namespace
