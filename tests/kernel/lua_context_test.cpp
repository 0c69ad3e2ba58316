// The Lua context: allocator, package paths, start-up of the libraries, the
// disabled parser, compiled-chunk detection and modules from the archive.

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "LuaTestSupport.h"
#include "Vun_Archive.h"

namespace {

using VunTest::LuaRuntimeTest;
using VunTest::TestPlatform;

TEST(LuaContextAllocator, ShrinkKeepsTheBlockAndZeroFrees) {
    void* block = Vun::LuaContext::Alloc(nullptr, nullptr, 0, 64);
    ASSERT_NE(block, nullptr);
    // Lua relies on shrinking never failing, and here it must not even move the block. A request
    // for the same size returns it too.
    EXPECT_EQ(Vun::LuaContext::Alloc(nullptr, block, 64, 16), block);
    EXPECT_EQ(Vun::LuaContext::Alloc(nullptr, block, 64, 64), block);
    void* grown = Vun::LuaContext::Alloc(nullptr, block, 64, 256);
    ASSERT_NE(grown, nullptr);
    // After growing, the old pointer must not be used again; only the grown block is released
    // here, with a new size of 0.
    EXPECT_EQ(Vun::LuaContext::Alloc(nullptr, grown, 256, 0), nullptr);
}

// Counts semicolons, not entries: "a;b;" and "a;b;c" both give 2.
int CountEntries(const char* path) {
    int n = 0;
    for (const char* p = path; *p; ++p) {
        n += (*p == ';');
    }
    return n;
}

TEST(LuaContextPaths, PluginsFirstAndNoWorkingDirectoryModules) {
    for (bool plugins : {false, true}) {
        TestPlatform platform;
        platform.fHasPluginsDir = plugins;
        Vun::LuaContext::SetPackagePaths(platform);
        // The paths are handed over in environment variables, which belong to the whole process.
        // Each round overwrites them, so they are copied into strings at once.
        const std::string path = getenv("LUA_PATH");
        const std::string cpath = getenv("LUA_CPATH");
        EXPECT_EQ(CountEntries(path.c_str()), plugins ? 3 : 2) << path;
        // rfind with position 0 can match only at the very start, so this tests for a prefix:
        // plugins come first if the directory exists, otherwise resources.
        EXPECT_EQ(path.rfind(platform.fRoot + (plugins ? "/plugins/?.lua;" : "/resources/?.lua;"), 0), 0u) << path;
        EXPECT_NE(path.find(platform.fRoot + "/bundle/?.lua;"), std::string::npos);
        EXPECT_EQ(cpath.find("./"), std::string::npos) << cpath;
        EXPECT_NE(cpath.find(platform.fRoot + "/bundle/?.so;"), std::string::npos);
        EXPECT_EQ(cpath.find("/plugins/") != std::string::npos, plugins);
    }
}

TEST(LuaContextStartUp, BootstrapFailureIsReportedAndStartUpContinues) {
    TestPlatform platform;
    // Declared before the runtime, so it is already there for start-up messages and is destroyed
    // after the runtime.
    VunTest::LogCapture log;
    Vun::Runtime runtime(platform);
    runtime.VMContext()->Initialize(platform, &runtime);
    lua_State* L = runtime.VMState();
    // Start-up must leave an empty stack even if the bootstrap chunk failed, and the indexes below
    // count on it.
    EXPECT_EQ(0, lua_gettop(L));
    // The standard and base libraries and the preload table are there.
    luaL_dostring(L, "return type(kestrobaselib.print), type(package.preload.lpeg), type(package.preload.timer), type(require('re'))");
    EXPECT_STREQ("function", lua_tostring(L, 1));
    EXPECT_STREQ("function", lua_tostring(L, 2));
    EXPECT_STREQ("function", lua_tostring(L, 3));
    EXPECT_STREQ("table", lua_tostring(L, 4));
    lua_settop(L, 0);
    // Until every engine library exists the bootstrap chunk stops early; that
    // is reported and start-up goes on.
    if (log.Contains("ERROR:")) {
        // Checked only if an error was logged, so the test holds with a complete bootstrap as
        // well.
        EXPECT_TRUE(log.Contains("ERROR: Runtime error")) << log.All();
    }
}

TEST_F(LuaRuntimeTest, DisabledParserFunctionsLogAndReturnNothing) {
    fRuntime.VMContext()->DisableParser();
    // The replaced load returns no values, so select counts 0, while loadstring still compiles and
    // its function returns 2.
    Run("results = select('#', load('return 1')) ; ok = loadstring('return 2')()");
    EXPECT_EQ(Global("results"), "0");
    EXPECT_EQ(Global("ok"), "2");
    EXPECT_TRUE(fLog.Contains("Error: load() is not available because the parser is not loaded"));
    // The second call is reached only if the first returns, so the two log lines also show that
    // dofile does not raise.
    Run("dofile('x') loadfile('y')");
    EXPECT_TRUE(fLog.Contains("Error: dofile() is not available"));
    EXPECT_TRUE(fLog.Contains("Error: loadfile() is not available"));
}

TEST(LuaContextFiles, CompiledChunkDetection) {
    TestPlatform platform;
    // Lengths are explicit because they are the exact number of bytes to write. In the shebang
    // case that is 14 for the first line, 1 for its line break and 4 for the signature, together
    // 19.
    const struct {
        const char* name;
        const char* bytes;
        size_t length;
        bool compiled;
    } cases[] = {
        {"chunk.lu", "\x1bLua\x51", 5, true},
        {"shebang.lu", "#!/usr/bin/lua\n\x1bLua", 19, true},
        {"source.lua", "print(1)", 8, false},
        {"empty.lua", "", 0, false},
    };
    for (const auto& c : cases) {
        std::string path = platform.fRoot + "/" + c.name;
        FILE* f = fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        fwrite(c.bytes, 1, c.length, f);
        fclose(f);
        EXPECT_EQ(Vun::LuaContext::IsCompiledChunkFile(path.c_str()), c.compiled) << c.name;
    }
    // A file that cannot be opened and a null path both count as not compiled.
    EXPECT_FALSE(Vun::LuaContext::IsCompiledChunkFile((platform.fRoot + "/missing").c_str()));
    EXPECT_FALSE(Vun::LuaContext::IsCompiledChunkFile(nullptr));
}

int WriteChunk(lua_State* L, const void* p, size_t size, void* file) {
    // With an item size of 1, fwrite returns the number of bytes written. A short write gives 1,
    // which makes lua_dump stop.
    return fwrite(p, 1, size, static_cast<FILE*>(file)) == size ? 0 : 1;
}

TEST_F(LuaRuntimeTest, ArchiveModulesComeFirstAndAGoneArchiveHasNone) {
    // An archive with a module named like a preloaded one.
    const std::string chunk = fPlatform.fRoot + "/json.lu";
    ASSERT_EQ(0, luaL_loadstring(L, "return 'from archive'"));
    FILE* f = fopen(chunk.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    lua_dump(L, &WriteChunk, f);
    // Closing flushes the chunk to disk before the archive is built from that file.
    fclose(f);
    lua_pop(L, 1);
    const std::string archivePath = fPlatform.fRoot + "/resource.kestro-archive";
    const char* paths[] = {chunk.c_str()};
    ASSERT_TRUE(Vun_ArchiveCreate(archivePath.c_str(), 1, paths));

    Run("package.preload.json = function() return 'preloaded' end");
    fRuntime.SetArchive(new Vun::Archive(fPlatform.GetAllocator(), archivePath.c_str()));
    // Position 1 puts the archive ahead of the preload loader, which stock Lua asks first; that is
    // why the archive's json wins below.
    Vun::Lua::InsertPackageLoader(L, &Vun::Runtime::ArchivePackageLoader, 1, &fRuntime);
    EXPECT_EQ(Global("require('json')"), "from archive");

    // Once the archive is gone nothing is found in it, and nothing crashes.
    delete fRuntime.GetArchive();
    // The loader stays registered and still receives the runtime, so the pointer must be cleared
    // before the next require or it would refer to the deleted archive.
    fRuntime.SetArchive(nullptr);
    // Asks for a new name because json is already in package.loaded, and require would return it
    // without asking any loader.
    Run("ok, message = pcall(require, 'other.module')");
    EXPECT_EQ(Global("ok"), "false");
    // The dot in the module name is kept in the file name, not turned into a directory separator.
    EXPECT_NE(Global("message").find("other.module.lu"), std::string::npos) << Global("message");
}

} // namespace
