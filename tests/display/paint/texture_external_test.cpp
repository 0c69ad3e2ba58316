// Textures whose pixels a plugin supplies: the callback structure's checks,
// names, formats, the Lua object's keys, the plugin's user data, teardown,
// and unusable sizes or pixels. Drawing them is checked by the plugin game.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "KestroLibrary.h"
#include "Vun_Display.h"
#include "Vun_ExternalBitmap.h"
#include "Vun_Log.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_Runtime.h"
#include "Vun_TextureFactory.h"
#include "lua_display_fixture.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace {

// Plays a plugin that supplies texture pixels through C callbacks, and checks how the library
// calls it and what it shows to Lua. One record serves as the user data: the callbacks take their
// answers from it and several count their calls in it, so a test sets the fields, acts, then reads
// the counters. Textures are reached by pushing them to Lua, through the factory, or as a bare
// bitmap. The record must outlive its texture, because finalize writes to it.
struct Plugin {
    unsigned int width = 4;
    unsigned int height = 2;
    int format = 3;
    bool hasFormat = true;
    bool nullBits = false;
    int widthCalls = 0;
    int requests = 0;
    int releases = 0;
    int finalized = 0;
    // The default image needs 4 * 2 * 4 = 32 bytes, so a test that enlarges it has to stay within
    // these 64.
    unsigned char pixels[64] = {};
};

unsigned int Width(void* p) {
    auto* plugin = static_cast<Plugin*>(p);
    ++plugin->widthCalls;
    return plugin->width;
}
unsigned int Height(void* p) { return static_cast<Plugin*>(p)->height; }
// The call is counted before the answer is chosen, so a request answered with null still shows in
// the counter.
const void* Request(void* p) {
    auto* plugin = static_cast<Plugin*>(p);
    ++plugin->requests;
    return plugin->nullBits ? nullptr : plugin->pixels;
}
void Release(void* p) { ++static_cast<Plugin*>(p)->releases; }
int Format(void* p) { return static_cast<Plugin*>(p)->format; }
void Finalize(void* p) { ++static_cast<Plugin*>(p)->finalized; }
// Returns the number of values pushed; with 0 the key reads as nil in Lua.
int Field(lua_State* L, const char* field, void*) {
    if (std::string(field) == "kind") {
        lua_pushstring(L, "probe");
        return 1;
    }
    return 0;
}

// The structure starts zeroed, so a callback left out is null, and size must equal the structure's
// real size to be accepted. The plugin is only asked here whether it has a format callback; its
// address is passed separately as user data.
KestroExternalTextureCallbacks Callbacks(const Plugin& plugin, bool withField = true) {
    KestroExternalTextureCallbacks callbacks = {};
    callbacks.size = sizeof(callbacks);
    callbacks.width = Width;
    callbacks.height = Height;
    callbacks.requestBitmap = Request;
    callbacks.releaseBitmap = Release;
    callbacks.format = plugin.hasFormat ? Format : nullptr;
    callbacks.finalize = Finalize;
    callbacks.getField = withField ? Field : nullptr;
    return callbacks;
}

class ExternalTexture : public ::testing::Test {
protected:
    // The log is redirected before the runtime exists, so messages from its start are caught too.
    // The emptied stack lets tests find their texture at index 1.
    void SetUp() override {
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
        fRuntime.reset(new Vun::Runtime(fPlatform));
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        L = fRuntime->VMState();
        lua_settop(L, 0);
    }
    // The runtime goes first because ending it can still call finalize and write to the log. Only
    // then is the old sink put back and the pointer to fLog cleared, before fLog itself is
    // destroyed.
    void TearDown() override {
        fRuntime.reset();
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
    }

    // Evaluates a Lua expression in which t is the value on top of the stack, and leaves the stack
    // as it was. Loading pushes the chunk, so that value is then at -2 and is copied as the
    // chunk's argument. The result passes through tostring, so a missing key gives "nil", and a
    // runtime error comes back as text with "error: " in front.
    std::string Eval(const char* expression) {
        std::string code = std::string("local t = ...; return tostring(") + expression + ")";
        luaL_loadstring(L, code.c_str());
        lua_pushvalue(L, -2);
        if (lua_pcall(L, 1, 1, 0) != 0) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string result = lua_tostring(L, -1);
        lua_pop(L, 1);
        return result;
    }

    Vun::TextureFactory& Factory() { return fRuntime->GetDisplay().GetTextureFactory(); }

    LuaDisplayTest::FolderPlatform fPlatform;
    LuaDisplayTest::CaptureLog fLog;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
    // The user data of the textures a test leaves to the game: the game
    // calls the plugin's finalize with it when it ends, after the test.
    Plugin fPlugin;
    std::unique_ptr<Vun::Runtime> fRuntime;
    lua_State* L = nullptr;
};

TEST_F(ExternalTexture, WrongStructuresAreRefusedWithoutUsingANumber) {
    Plugin& plugin = fPlugin;
    KestroExternalTextureCallbacks callbacks = Callbacks(plugin);
    ASSERT_EQ(1, KestroExternalPushTexture(L, &callbacks, &plugin));
    const std::string first = Eval("t.filename");
    lua_pop(L, 1);

    callbacks.size = 56;
    EXPECT_EQ(0, KestroExternalPushTexture(L, &callbacks, &plugin));
    callbacks.size = sizeof(callbacks);
    callbacks.height = nullptr;
    EXPECT_EQ(0, KestroExternalPushTexture(L, &callbacks, &plugin));
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_TRUE(fLog.Contains("ERROR: TextureResourceExternal - invalid binary version for callback structure; size "
                              "value isn't valid"));
    EXPECT_TRUE(fLog.Contains("ERROR: TextureResourceExternal - bitmap, width and height callbacks are required"));

    callbacks.height = Height;
    ASSERT_EQ(1, KestroExternalPushTexture(L, &callbacks, &plugin));
    // The two refused calls must not use up a number: if the first texture was number 1, this one
    // has to be number 2.
    const unsigned number = std::stoul(first.substr(std::string("kestro://exTex_").size()));
    EXPECT_EQ(first.rfind("kestro://exTex_", 0), 0u);
    EXPECT_EQ(Eval("t.filename"), "kestro://exTex_" + std::to_string(number + 1));
    lua_pop(L, 1);
}

TEST_F(ExternalTexture, LuaSeesSizesTypeThePluginsFieldsAndUserData) {
    Plugin& plugin = fPlugin;
    const KestroExternalTextureCallbacks callbacks = Callbacks(plugin);
    ASSERT_EQ(1, KestroExternalPushTexture(L, &callbacks, &plugin));
    // Creating the texture may already have asked for the width, so counting restarts here.
    plugin.widthCalls = 0;
    EXPECT_EQ(Eval("t.width .. 'x' .. t.height"), "4x2");
    EXPECT_EQ(Eval("t.width"), "4");
    EXPECT_EQ(plugin.widthCalls, 2); // every read asks the plugin
    EXPECT_EQ(Eval("t.type"), "external");
    EXPECT_EQ(Eval("t.kind"), "probe");
    EXPECT_EQ(Eval("t.unknown"), "nil");
    EXPECT_EQ(Eval("type(t.invalidate)"), "function");
    // The plugin finds its user data from the texture as argument 1, and
    // nothing from other values.
    EXPECT_EQ(&plugin, KestroExternalGetUserData(L));
    lua_settop(L, 0);
    // Another library userdata and then a plain number are tried: both must give null, so the
    // check covers the kind of userdata and not just the Lua type.
    Vun::FilePath::Push(L, "a.png", 0);
    EXPECT_EQ(nullptr, KestroExternalGetUserData(L));
    lua_settop(L, 0);
    lua_pushinteger(L, 1);
    EXPECT_EQ(nullptr, KestroExternalGetUserData(L));
    lua_settop(L, 0);
}

TEST_F(ExternalTexture, WithoutGetFieldUnknownKeysAreNil) {
    Plugin& plugin = fPlugin;
    const KestroExternalTextureCallbacks callbacks = Callbacks(plugin, false);
    ASSERT_EQ(1, KestroExternalPushTexture(L, &callbacks, &plugin));
    EXPECT_EQ(Eval("t.kind"), "nil");
    lua_settop(L, 0);
}

TEST_F(ExternalTexture, FormatsMapToBitmapFormats) {
    struct Case {
        int format;
        bool hasFormat;
        Vun::PlatformBitmap::Format expected;
    };
    // Formats 0 and 7 are not known and fall back to ABGR. In the last row the plugin would answer
    // 2, but without a format callback nobody asks it, so ABGR is used again.
    const Case cases[] = {
        {1, true, Vun::PlatformBitmap::kMask}, {2, true, Vun::PlatformBitmap::kBGR},
        {3, true, Vun::PlatformBitmap::kABGR}, {0, true, Vun::PlatformBitmap::kABGR},
        {7, true, Vun::PlatformBitmap::kABGR}, {2, false, Vun::PlatformBitmap::kABGR},
    };
    for (const Case& c : cases) {
        Plugin plugin;
        plugin.format = c.format;
        plugin.hasFormat = c.hasFormat;
        Vun::ExternalBitmap bitmap(Callbacks(plugin), &plugin);
        EXPECT_EQ(c.expected, bitmap.GetFormat()) << c.format;
    }
    const std::pair<int, int> bpp[] = {{0, 4}, {1, 1}, {2, 3}, {3, 4}, {9, 4}};
    for (const auto& b : bpp) {
        EXPECT_EQ(b.second, KestroExternalFormatBPP(b.first)) << b.first;
    }
}

TEST_F(ExternalTexture, UnusableSizesAndMissingPixelsGiveBlankPixelsOfOurOwn) {
    Plugin plugin;
    plugin.width = 0;
    {
        Vun::ExternalBitmap bitmap(Callbacks(plugin), &plugin);
        // A width of 0 is presented as 1, while PluginWidth still reports what the plugin said.
        EXPECT_EQ(1u, bitmap.Width());
        EXPECT_EQ(0u, bitmap.PluginWidth());
        const auto* bits = static_cast<const unsigned char*>(bitmap.GetBits(nullptr));
        ASSERT_NE(nullptr, bits);
        EXPECT_EQ(0, bits[0] | bits[1] | bits[2] | bits[3]);
        bitmap.FreeBits();
        EXPECT_EQ(0, plugin.requests); // the plugin's buffer was never asked for
        EXPECT_EQ(0, plugin.releases);
    }
    EXPECT_TRUE(fLog.Contains("ERROR: TextureResourceExternal - invalid size (0 x 2) for bitmap data"));

    plugin = Plugin();
    plugin.nullBits = true;
    Vun::ExternalBitmap bitmap(Callbacks(plugin), &plugin);
    const auto* bits = static_cast<const unsigned char*>(bitmap.GetBits(nullptr));
    ASSERT_NE(nullptr, bits);
    // The last byte of a 4 x 2 image with 4 bytes a pixel is at 4 * 4 * 2 - 1 = 31.
    EXPECT_EQ(0, bits[4 * 4 * 2 - 1]); // the whole image is there, blank
    bitmap.FreeBits();
    EXPECT_EQ(1, plugin.requests);
    // Once the plugin has been asked, it gets its release call even though it returned null, so
    // requests and releases stay paired.
    EXPECT_EQ(1, plugin.releases);
    EXPECT_TRUE(fLog.Contains("ERROR: TextureResourceExternal - received null pointer for bitmap data"));
}

TEST_F(ExternalTexture, ARetainedNameKeepsItsTextureAndTeardownSilencesThePlugin) {
    Plugin first;
    Plugin second;
    Vun::TextureFactory::ResourcePtr a = Factory().CreateExternal("kestro://exTex_test", Callbacks(first), &first);
    ASSERT_TRUE(a.NotNull());
    Factory().Retain(a);
    // The name is already taken by a retained texture, so the existing resource comes back and the
    // second plugin's callbacks and user data are not used. That is why its finalize count stays 0
    // below.
    Vun::TextureFactory::ResourcePtr b = Factory().CreateExternal("kestro://exTex_test", Callbacks(second), &second);
    EXPECT_EQ(a.Get(), b.Get());
    EXPECT_EQ(a.Get(), Factory().FindOrCreate("kestro://exTex_test", 10, 0, false).Get());
    b = Vun::TextureFactory::ResourcePtr();

    // Teardown finalizes the plugin at once, although the test and the factory still hold the
    // resource.
    Factory().TeardownExternals();
    EXPECT_EQ(1, first.finalized);
    Factory().Release("kestro://exTex_test");
    a = Vun::TextureFactory::ResourcePtr();
    // The runtime is ended inside the test because first and second are locals; left to TearDown,
    // it would end after they were gone.
    fRuntime.reset();
    EXPECT_EQ(1, first.finalized); // not again when the resource goes
    EXPECT_EQ(0, second.finalized);
}

TEST(ExternalTextureWithoutGame, AStateOfNoGameGetsALuaError) {
    lua_State* L = luaL_newstate();
    Plugin plugin;
    const KestroExternalTextureCallbacks callbacks = Callbacks(plugin);
    // The call runs inside a C function under lua_pcall so that the error it raises is caught;
    // unprotected, it would end in Lua's panic handler. The lambda cannot capture, so the
    // structure reaches it as a light userdata argument.
    lua_pushcfunction(L, [](lua_State* S) -> int {
        return KestroExternalPushTexture(S, static_cast<const KestroExternalTextureCallbacks*>(lua_touserdata(S, 1)),
                                         nullptr);
    });
    lua_pushlightuserdata(L, const_cast<KestroExternalTextureCallbacks*>(&callbacks));
    EXPECT_NE(0, lua_pcall(L, 1, 0, 0));
    EXPECT_NE(std::string::npos, std::string(lua_tostring(L, -1)).find("belongs to no running game"));
    lua_close(L);
}

} // namespace
