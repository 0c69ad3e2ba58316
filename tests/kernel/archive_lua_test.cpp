/*
 * Tests how Lua chunks stored in a Vun::Archive are loaded, run and found by require. The fixture
 * compiles Lua source to bytecode, MakeArchive lays the chunks out as an archive in memory, and
 * the Archive built over those bytes is asked for them by name. Results and error messages come
 * back on the Lua stack of a state made anew for each test, so the tests check the stack height as
 * well as the text.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Vun_Archive.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

using Vun::Archive;

namespace {

using Bytes = std::vector<uint8_t>;

// lua_dump may hand over a chunk in several pieces, so each piece is appended. Returning 0 tells
// it to go on; a nonzero value would stop the dump.
int Collect(lua_State*, const void* p, size_t size, void* ud) {
  auto* out = static_cast<std::string*>(ud);
  out->append(static_cast<const char*>(p), size);
  return 0;
}

// Builds an in-memory archive from {name, data} pairs; an entry whose data is
// null points at the index record instead of a data record.
Bytes MakeArchive(const std::vector<std::pair<std::string, const std::string*>>& entries) {
  Bytes b{'v', 'i', 'k', 0x01};
  auto word = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
  };
  // padded must not be smaller than the text, or the resize would cut bytes off the end instead of
  // adding zeros.
  auto text = [&](const std::string& s, size_t padded) {
    b.insert(b.end(), s.begin(), s.end());
    b.resize(b.size() + padded - s.size(), 0);
  };
  // The index length is written before the entries, so it is worked out first: 4 bytes for the
  // count, then 12 for the three words of an entry plus its padded name. For "main.lu", 7
  // characters, that is 16 + 4 = 20, the same as 12 + 8.
  uint32_t length = 4;
  for (const auto& e : entries) {
    length += 16 + (static_cast<uint32_t>(e.first.size()) & ~3u);
  }
  word(1);
  word(length);
  word(static_cast<uint32_t>(entries.size()));
  for (const auto& [name, data] : entries) {
    word(1);
    // Offset 4 is where the index record itself starts, right after the four magic bytes, so such
    // an entry leads to a record tagged 1 instead of 2.
    word(data != nullptr ? 0xFFFFFFFFu : 4u);
    word(static_cast<uint32_t>(name.size()));
    // Adding 4 before rounding down leaves at least one zero byte after the name: 7 characters
    // take 8 bytes and 8 characters take 12.
    text(name, (name.size() + 4) & ~size_t{3});
  }
  for (const auto& e : entries) {
    if (e.second != nullptr) {
      // Data is only rounded up to a multiple of 4, with no extra zero: 8 bytes stay 8 and 9
      // become 12. The unpadded size goes in as a word of its own.
      size_t padded = (e.second->size() + 3) & ~size_t{3};
      word(2);
      word(static_cast<uint32_t>(padded + 4));
      word(static_cast<uint32_t>(e.second->size()));
      text(*e.second, padded);
    }
  }
  word(0xFFFFFFFFu);
  word(0);
  return b;
}

class ArchiveLuaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    L = luaL_newstate();
    luaL_openlibs(L);
  }
  void TearDown() override { lua_close(L); }

  // A compiled chunk of source, as the engine's interpreter writes it.
  std::string Compile(const char* source) {
    EXPECT_EQ(0, luaL_loadstring(L, source));
    std::string chunk;
    EXPECT_EQ(0, lua_dump(L, Collect, &chunk));
    lua_pop(L, 1);
    return chunk;
  }
  std::string PopString() {
    // The text is copied before the pop, because the pointer from lua_tostring is only good while
    // the value is on the stack.
    std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : "<not a string>";
    lua_pop(L, 1);
    return s;
  }

  lua_State* L = nullptr;
};

TEST_F(ArchiveLuaTest, LoadResourceRunsChunksAndReportsWhatIsMissing) {
  std::string main = Compile("return 'main', ...");
  std::string bad = "\x1bLua\x51\x00\x01\x04\x08\x04\x08\x00";  // a 64-bit header
  bad.resize(32, '\0');
  std::string second = Compile("return 'second'");
  Bytes bytes = MakeArchive({{"main.lu", &main}, {"broken.lu", nullptr}, {"dup.lu", nullptr}, {"dup.lu", &second},
                             {"bad.lu", &bad}});
  Archive archive(nullptr, bytes.data(), bytes.size());
  ASSERT_EQ(Archive::State::kValid, archive.GetState());

  // Success leaves the chunk on the stack as a function that has not run yet, so the argument is
  // pushed on top of it and lua_pcall does the calling.
  ASSERT_EQ(0, archive.LoadResource(L, "main.lu"));
  lua_pushinteger(L, 7);
  ASSERT_EQ(0, lua_pcall(L, 1, 2, 0));
  EXPECT_STREQ("main", lua_tostring(L, -2));
  EXPECT_EQ(7, lua_tointeger(L, -1));
  lua_pop(L, 2);

  // A later entry of the same name resolves where the first did not.
  ASSERT_EQ(0, archive.LoadResource(L, "dup.lu"));
  ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
  EXPECT_EQ("second", PopString());

  // Status 6 is LUA_ERRFILE and 3 is LUA_ERRSYNTAX. The row "main" shows that names must match in
  // full, with the ".lu" ending.
  struct {
    const char* name;
    int status;
    const char* message;
  } failures[] = {
      {"none.lu", 6, "resource (none.lu) does not exist in archive"},
      {"main", 6, "resource (main) does not exist in archive"},
      {"broken.lu", 6, "archive is corrupted. could not resolve resource (broken.lu)"},
      {"bad.lu", 3, "bad.lu: bad header in precompiled chunk"},
  };
  for (const auto& f : failures) {
    SCOPED_TRACE(f.name);
    int top = lua_gettop(L);
    EXPECT_EQ(f.status, archive.LoadResource(L, f.name));
    // A failed load pushes exactly one value, the message.
    ASSERT_EQ(top + 1, lua_gettop(L));
    EXPECT_EQ(f.message, PopString());
  }
}

TEST_F(ArchiveLuaTest, DoResourceRunsTheChunkWithItsArguments) {
  std::string main = Compile("result = table.concat({...}, ',')");
  std::string failing = Compile("error('boom')");
  Bytes bytes = MakeArchive({{"main.lu", &main}, {"failing.lu", &failing}});
  Archive archive(nullptr, bytes.data(), bytes.size());

  lua_pushstring(L, "below");
  lua_pushstring(L, "a");
  lua_pushstring(L, "b");
  ASSERT_EQ(0, archive.DoResource(L, "main.lu", 2));
  // The function and both arguments are gone, and only "below" remains.
  EXPECT_EQ(1, lua_gettop(L));
  lua_getglobal(L, "result");
  EXPECT_EQ("a,b", PopString());

  // A missing chunk leaves the arguments and the message.
  lua_pushstring(L, "a");
  EXPECT_EQ(6, archive.DoResource(L, "none.lu", 1));
  ASSERT_EQ(3, lua_gettop(L));
  EXPECT_EQ("resource (none.lu) does not exist in archive", PopString());
  EXPECT_EQ("a", PopString());

  // A runtime error comes back with the traceback text.
  EXPECT_EQ(2, archive.DoResource(L, "failing.lu", 0));
  // "below" from the first call is still at the bottom, with the message above it.
  ASSERT_EQ(2, lua_gettop(L));
  std::string message = PopString();
  EXPECT_NE(std::string::npos, message.find("boom")) << message;
  EXPECT_NE(std::string::npos, message.find("stack traceback")) << message;
}

TEST_F(ArchiveLuaTest, ArchivesWithoutEntriesAnswerDoesNotExist) {
  Bytes empty = MakeArchive({});
  Bytes notArchive = {'n', 'o', 'p', 'e', '!', '!'};
  for (const Bytes* bytes : {&empty, &notArchive}) {
    Archive archive(nullptr, bytes->data(), bytes->size());
    EXPECT_EQ(6, archive.LoadResource(L, "main.lu"));
    EXPECT_EQ("resource (main.lu) does not exist in archive", PopString());
  }
  // Nothing mapped: status 6 and nothing pushed.
  Archive unmapped(nullptr, "/nonexistent/resource.kestro-archive");
  EXPECT_EQ(6, unmapped.LoadResource(L, "main.lu"));
  EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(ArchiveLuaTest, RequireFindsModulesByDottedNameInTheArchive) {
  std::string dotted = Compile("return { name = ... }");
  std::string json = Compile("return 'from the archive'");
  Bytes bytes = MakeArchive({{"a.b.lu", &dotted}, {"json.lu", &json}});
  Archive archive(nullptr, bytes.data(), bytes.size());

  // First in package.loaders, so the archive shadows package.preload.
  ASSERT_EQ(0, luaL_dostring(L, "package.preload.json = function() return 'preloaded' end"));
  lua_getglobal(L, "table");
  lua_getfield(L, -1, "insert");
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  lua_remove(L, -2);
  lua_pushinteger(L, 1);
  // Pushes a single function, the third argument of table.insert(package.loaders, 1, loader).
  Archive::PushPackageLoader(L, &archive);
  ASSERT_EQ(0, lua_pcall(L, 3, 0, 0));
  lua_pop(L, 1);

  ASSERT_EQ(0, luaL_dostring(L, "return require('a.b').name, require('json')")) << lua_tostring(L, -1);
  EXPECT_STREQ("a.b", lua_tostring(L, -2));
  EXPECT_STREQ("from the archive", lua_tostring(L, -1));
  lua_settop(L, 0);

  // The slash is kept, so the name looked up is "a/b.lu".
  ASSERT_NE(0, luaL_dostring(L, "return require('a/b')"));
  std::string message = PopString();
  EXPECT_NE(std::string::npos, message.find("resource (a/b.lu) does not exist in archive")) << message;

  // The loader checks its argument.
  Archive::PushPackageLoader(L, &archive);
  lua_pushnil(L);
  ASSERT_NE(0, lua_pcall(L, 1, 1, 0));
  EXPECT_NE(std::string::npos, PopString().find("bad argument #1"));
}

}  // namespace
