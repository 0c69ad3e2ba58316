// The plugin library class and the plugin loaders: entry points compiled
// into the executable, shared objects in the plugins folder, and the life of
// library objects.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "KestroLuaLibrary.h"
#include "LuaTestSupport.h"

namespace {

// A library without metadata of its own, compiled into the test executable.
class BareLibrary : public Kestro::LuaLibrary {
public:
    // The counter rises here and falls in the destructor, so the difference between two readings
    // of sLive tells a test how many library objects were added and kept.
    explicit BareLibrary(bool usesProviders = false) : fUsesProviders(usesProviders) { ++sLive; }
    ~BareLibrary() override { --sLive; }

    const char* GetName() const override { return fName; }
    const luaL_Reg* GetFunctions() const override;
    // Answers whichever key is asked for with the same string and never looks at it. A field that
    // reads "computed" therefore came from the object and not from the library's table.
    int ValueForKey(lua_State* L) override {
        lua_pushstring(L, "computed");
        return 1;
    }
    // The context goes into a static because the tests hold no pointer to the object. They compare
    // it with the address the fixture gave to the loader.
    bool Initialize(lua_State* L, void* context) override {
        sContext = context;
        return true;
    }

    const char* fName = "test.bare";
    bool fUsesProviders;
    // Shared by all BareLibrary objects in the process, those of other tests included, so compare
    // it with a reading taken beforehand and not with a fixed number.
    static int sLive;
    static void* sContext;
};

int BareLibrary::sLive = 0;
void* BareLibrary::sContext = nullptr;

// Pushes the object's address as light userdata. Lua compares these by address, so two results are
// equal exactly when both calls reached the same object.
int Self(lua_State* L) {
    lua_pushlightuserdata(L, Kestro::LuaLibrary::GetLibrary(L));
    return 1;
}

// The pair of null pointers ends the list, as Lua's registration functions expect.
const luaL_Reg kBareFunctions[] = {{"self", Self}, {nullptr, nullptr}};

const luaL_Reg* BareLibrary::GetFunctions() const {
    return kBareFunctions;
}

// Each call makes a new object, so opening the same module twice gives two libraries of the same
// name.
int OpenBare(lua_State* L) {
    return (new BareLibrary())->OpenWrapper(L);
}

} // namespace

// Found by the loader among the executable's own exports.
extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_exported(lua_State* L) {
    // The symbol is "luaopen_" plus the module name with its dot as an underscore, so this one
    // answers require('plugin.exported'). The C linkage keeps the name unmangled for the lookup.
    return (new BareLibrary())->OpenWrapper(L);
}

namespace {

class PluginLoader : public VunTest::LuaRuntimeTest {
protected:
    // The base class goes first, since the calls after it use L. The loader must be registered
    // before a test calls require.
    void SetUp() override {
        LuaRuntimeTest::SetUp();
        KestroLibraryInitialize(L);
        Kestro::LuaLibrary::InitializeMetatable(L);
        Kestro::IOSLoader::Register(L, &fContext);
        fPlatform.fHasPluginsDir = true;
        fPlugins = fPlatform.fRoot + "/plugins";
        std::filesystem::create_directories(fPlugins);
    }

    // Copies the prebuilt probe under the given name. The file name decides which module finds it,
    // while the entry point inside stays that of plugin.probe.
    void InstallProbe(const char* fileName) {
        std::filesystem::copy_file(KESTRO_PLUGIN_PROBE, fPlugins + "/" + fileName,
                                   std::filesystem::copy_options::overwrite_existing);
    }

    // Only the address counts: it is what the loader passes on to Initialize.
    int fContext = 0;
    std::string fPlugins;
};

TEST_F(PluginLoader, CompiledInAndExportedEntryPointsAreFoundByName) {
    Kestro::IOSLoader::RegisterCompiledIn("plugin.bare", OpenBare);
    Run("bare = require('plugin.bare'); exported = require('plugin.exported')");
    EXPECT_EQ(Global("bare.name"), "test.bare");
    EXPECT_EQ(Global("exported.name"), "test.bare");
    // Without metadata: the engine's publisher, version and revision 0.
    EXPECT_EQ(Global("bare.publisherId"), "org.kestro");
    EXPECT_EQ(Global("bare.version"), "0");
    // Every function has the library object as its upvalue.
    EXPECT_EQ(Global("bare.self() == bare.self()"), "true");
    // Keys the table lacks come from the object.
    EXPECT_EQ(Global("bare.anything"), "computed");
    EXPECT_EQ(&fContext, BareLibrary::sContext);
}

TEST_F(PluginLoader, ASharedObjectInThePluginsFolderLoadsAndStaysLoaded) {
    InstallProbe("plugin_probe.so");
    Run("probe = require('plugin.probe')");
    EXPECT_EQ(Global("probe.name"), "plugin.probe");
    EXPECT_EQ(Global("probe.version"), "3");
    // Two full cycles let finalizers run and then free what they released. The global still refers
    // to the library, so its functions and its computed keys must work afterwards.
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(Global("probe.add(1, 2)"), "3");
    EXPECT_EQ(Global("probe.answer"), "42");
}

// Covers three different failures: a valid shared object without the wanted symbol, a file that is
// no shared object, and no file at all.
TEST_F(PluginLoader, MissingPluginsAndEntryPointsAreReportedByName) {
    // The probe under another name lacks that name's entry point.
    InstallProbe("plugin_nothing.so");
    std::filesystem::create_directories(fPlugins + "/junk");
    {
        FILE* f = fopen((fPlugins + "/plugin_junk.so").c_str(), "w");
        ASSERT_NE(nullptr, f);
        fputs("not a shared object", f);
        fclose(f);
    }
    struct Case {
        const char* module;
        const char* message;
    };
    const Case cases[] = {
        {"plugin.nothing", "no entry point 'luaopen_plugin_nothing'"},
        {"plugin.junk", "cannot load '"},
        {"plugin.absent", "plugin_absent.so'"},
    };
    // The protected call leaves the error message on the stack. It is copied into a string before
    // the pop, because Lua may free its own copy afterwards.
    for (const Case& c : cases) {
        lua_getglobal(L, "require");
        lua_pushstring(L, c.module);
        EXPECT_NE(0, lua_pcall(L, 1, 1, 0));
        const std::string message = lua_tostring(L, -1);
        EXPECT_NE(std::string::npos, message.find(c.message)) << message;
        lua_pop(L, 1);
    }
    EXPECT_TRUE(fLog.Contains("has no entry point luaopen_plugin_nothing: ")) << fLog.All();
    EXPECT_TRUE(fLog.Contains("undefined symbol: luaopen_plugin_nothing")) << fLog.All();
    // Nothing of the refused plugin stayed behind.
    EXPECT_EQ(Global("package.loaded['plugin.nothing']"), "nil");
    // The copied probe would go by its own name, not by that of the file, so this key shows
    // whether any of it was opened.
    lua_getfield(L, LUA_REGISTRYINDEX, "plugin.probe");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

TEST_F(PluginLoader, TheCurrentDirectoryIsNeverSearched) {
    InstallProbe("plugin_probe.so");
    // With the plugins folder switched off and the current directory moved into it, a loader that
    // fell back to a relative path would find plugin_probe.so and the require would succeed.
    fPlatform.fHasPluginsDir = false;
    const std::filesystem::path saved = std::filesystem::current_path();
    std::filesystem::current_path(fPlugins);
    lua_getglobal(L, "require");
    lua_pushstring(L, "plugin.probe");
    EXPECT_NE(0, lua_pcall(L, 1, 1, 0));
    lua_pop(L, 1);
    // The current directory belongs to the whole process, so it is put back for the tests that
    // follow.
    std::filesystem::current_path(saved);
}

TEST_F(PluginLoader, TwoLibrariesOfOneNameBothLive) {
    // The second library must not push the first out of the registry: the
    // first one's functions still point at their object.
    Kestro::IOSLoader::RegisterCompiledIn("plugin.twin", OpenBare);
    const int live = BareLibrary::sLive;
    // Clearing package.loaded makes the second require run the entry point again instead of
    // returning the cached table.
    Run("first = require('plugin.twin'); package.loaded['plugin.twin'] = nil; second = require('plugin.twin')");
    EXPECT_EQ(live + 2, BareLibrary::sLive);
    Run("collectgarbage() collectgarbage()");
    EXPECT_EQ(Global("first.self() ~= second.self()"), "true");
    EXPECT_EQ(Global("first.anything"), "computed");
}

TEST_F(PluginLoader, LibrariesWithProvidersGetNoExtension) {
    struct ProviderLibrary : BareLibrary {
        // The factory supplies the library table: the chunk leaves a KestroLibrary instance on the
        // stack, and returning 1 hands it over. Its publisherId then shows up on the opened
        // library.
        lua_CFunction GetFactory() const override {
            return [](lua_State* S) -> int {
                luaL_dostring(S, "return require('KestroLibrary'):new{ name = 'test.providers', "
                                 "publisherId = 'org.test', usesProviders = false }");
                return 1;
            };
        }
    };
    // OpenWrapper runs inside a C function called by Lua, as it would under require, so its result
    // comes back through lua_call.
    lua_pushcfunction(L, [](lua_State* S) -> int { return (new ProviderLibrary())->OpenWrapper(S); });
    lua_call(L, 0, 1);
    lua_setglobal(L, "withProviders");
    // The inherited ValueForKey would answer "computed" here, so nil shows that it is not
    // consulted for this library. The C functions are still added to the table.
    EXPECT_EQ(Global("withProviders.anything"), "nil");
    EXPECT_EQ(Global("withProviders.publisherId"), "org.test");
    EXPECT_EQ(Global("type(withProviders.self)"), "function");
}

} // namespace
