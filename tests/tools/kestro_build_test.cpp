/*
 * Runs the built kestro command as a child process and checks its exit status, its messages and
 * the files it writes. The fixture gives a test its own temporary folder; a test writes a small
 * game there, builds it, then reads the output back as plain files, as an archive whose chunks run
 * in a Lua state, or as parsed Info.json. Build() leaves the child's standard error in fErrors, so
 * a test must look at it before building again. The last two tests check the usage text and need
 * no folder.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vun_Archive.h"
#include "Vun_File.h"
#include "Vun_HostInfo.h"
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"

namespace fs = std::filesystem;

namespace {

// The kestro command is built beside the tests: <build>/tools/kestro.
std::string KestroCommand() {
  // readlink adds no terminator and reports how many bytes it wrote, so the path is built from
  // that count.
  char self[PATH_MAX] = {};
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  // An empty result makes the fixture's exists check fail, so a test stops in SetUp and never runs
  // a wrong command.
  if (n <= 0) {
    return "";
  }
  // Two parent steps drop the test's file name and its folder: /b/tests/t becomes /b, and the
  // result is /b/tools/kestro.
  return (fs::path(std::string(self, static_cast<size_t>(n))).parent_path().parent_path() / "tools" / "kestro").string();
}

// Bounds a child's memory: the sanitizer's own limit where it runs (its
// shadow memory does not fit an address space limit).
#if defined(__SANITIZE_ADDRESS__)
constexpr char kMemoryLimit[] = "ASAN_OPTIONS=\"$ASAN_OPTIONS:hard_rss_limit_mb=1536\" ";
#else
// ulimit -v counts in KiB, so 3145728 is 3 GiB. It is a shell command of its own, ended by a
// semicolon, and the processes that shell starts inherit it; the sanitizer variant is instead a
// variable assignment in front of the command. Either text must come first in the command line.
constexpr char kMemoryLimit[] = "ulimit -v 3145728; ";
#endif

class KestroBuildTest : public ::testing::Test {
 protected:
  // A fatal assertion here keeps the test body from running, so tests may rely on fRoot being set
  // and fKestro existing.
  void SetUp() override {
    fRoot = Vun_MakeTempDirectory("/tmp/vun-build-test.XXXXXX");
    ASSERT_FALSE(fRoot.empty());
    fKestro = KestroCommand();
    ASSERT_TRUE(fs::exists(fKestro)) << fKestro;
  }
  void TearDown() override {
    // The error_code overload does not throw, so a file that cannot be removed does not fail a
    // test that passed.
    std::error_code ignored;
    fs::remove_all(fRoot, ignored);
  }
  std::string Path(const std::string& name) const { return fRoot + "/" + name; }
  // Parent folders are created as needed, so a name like "game/ui/menu.lua" is enough to lay out a
  // tree. The temporary stream closes at the end of the statement, so the text is on disk before a
  // build starts. Length comes from the string, which lets NUL bytes through.
  void Write(const std::string& name, const std::string& text) const {
    fs::create_directories(fs::path(Path(name)).parent_path());
    std::ofstream(Path(name), std::ios::binary) << text;
  }
  // A file that cannot be opened reads as an empty string, the same as an empty file. Tests use
  // this to treat a missing Info.json as no text; where the difference matters they check exists
  // as well.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Runs "kestro build src out"; returns the exit status, stderr in fErrors.
  // A build that hangs is ended (status 124) rather than holding the suite;
  // one that would fill the memory or the disk is stopped at a bound.
  int Build(const std::string& src, const std::string& out) {
    // The file lies beside the game folder, not in it, so the build does not pick it up as an
    // asset.
    std::string errors = Path("stderr.txt");
    // Paths stand in single quotes for the shell, so spaces are fine but a path must not itself
    // contain a single quote.
    std::string command = std::string(kMemoryLimit) + "timeout 300 '" + fKestro + "' build '" + src + "' '" + out +
                          "' 2>'" + errors + "'";
    struct rlimit previous;
    // The limit is set on this process because the child inherits it, and is put back right after.
    // Only the soft value changes: a lowered hard value could not be raised again without
    // privilege. The bound is 256 << 20 = 268435456 bytes for a single file, or the hard limit if
    // that is smaller. Files a test prepares before calling Build() are not held to it.
    getrlimit(RLIMIT_FSIZE, &previous);
    struct rlimit limit = previous;
    limit.rlim_cur = std::min<rlim_t>(previous.rlim_max, rlim_t(256) << 20);
    setrlimit(RLIMIT_FSIZE, &limit);
    int status = system(command.c_str());
    setrlimit(RLIMIT_FSIZE, &previous);
    fErrors = Read(errors);
    fs::remove(errors);
    // A shell ended by a signal has no exit status; -1 matches none of the statuses the tests
    // expect.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  std::string fRoot;
  std::string fKestro;
  std::string fErrors;
};

TEST_F(KestroBuildTest, CompilesScriptsByModuleNameAndCopiesTheRest) {
  // The trailing (...) is the chunk's own argument, which shows that values passed to the loaded
  // chunk reach the script.
  Write("game/main.lua", "local menu = require 'ui.menu'\nreturn 'main ' .. menu.title .. ' ' .. (...)\n");
  Write("game/config.lua", "application = { content = { width = 320 } }\n");
  Write("game/ui/menu.lua", "return { title = 'menu', where = debug.getinfo(1, 'S').source }\n");
  // The explicit length of 10 keeps the NUL and the 0xff after it; a plain literal would end at
  // the NUL and no longer show that copying is binary.
  Write("game/images/logo.png", std::string("\x89PNG\r\n\x1a\n\0\xff", 10));
  Write("game/readme.txt", "hello");

  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  EXPECT_EQ(std::string("\x89PNG\r\n\x1a\n\0\xff", 10), Read(Path("out/images/logo.png")));
  EXPECT_EQ("hello", Read(Path("out/readme.txt")));
  // Scripts go into the archive and not beside it, and a folder that held nothing but scripts is
  // not created.
  EXPECT_FALSE(fs::exists(Path("out/main.lua")));
  EXPECT_FALSE(fs::exists(Path("out/ui")));

  Vun::Archive archive(nullptr, Path("out/resource.kestro-archive").c_str());
  ASSERT_EQ(Vun::Archive::State::kValid, archive.GetState());
  // The lookups by index below rely on the entries being sorted by name. A name is the path with
  // slashes turned to dots and .lua to .lu: ui/menu.lua gives ui.menu.lu.
  ASSERT_EQ(3u, archive.GetCount());
  EXPECT_STREQ("config.lu", archive.GetEntry(0).fName);
  EXPECT_STREQ("main.lu", archive.GetEntry(1).fName);
  EXPECT_STREQ("ui.menu.lu", archive.GetEntry(2).fName);
  for (uint64_t i = 0; i < archive.GetCount(); ++i) {
    // Chunks of the engine's format: 4-byte size fields.
    ASSERT_GE(archive.GetEntry(i).fSize, 12u);
    // The header contains zero bytes, so it is compared by length and not as a string. The size
    // assertion before it keeps the 12 bytes inside the entry.
    EXPECT_EQ(0, memcmp(archive.GetEntry(i).fData, "\x1bLua\x51\x00\x01\x04\x04\x04\x08\x00", 12));
  }

  // The chunks run from the archive, named by their path in the game folder.
  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  // Puts the archive's loader in slot 1 of package.loaders, so require asks it first. lua_rawseti
  // takes the loader off the stack and stores it in the table then at -2; lua_settop clears what
  // is left.
  lua_getglobal(L, "package");
  lua_getfield(L, -1, "loaders");
  Vun::Archive::PushPackageLoader(L, &archive);
  lua_rawseti(L, -2, 1);
  lua_settop(L, 0);
  // Loading leaves the chunk on the stack, and the call passes it one argument. The result joins
  // "main ", the title "menu" from the required module, a space and "arg".
  ASSERT_EQ(0, archive.LoadResource(L, "main.lu"));
  lua_pushstring(L, "arg");
  ASSERT_EQ(0, lua_pcall(L, 1, 1, 0)) << lua_tostring(L, -1);
  EXPECT_STREQ("main menu arg", lua_tostring(L, -1));
  // The chunk's source name is the path within the game folder, with Lua's @ mark for a file name,
  // although the module is looked up as ui.menu.
  ASSERT_EQ(0, luaL_dostring(L, "return require('ui.menu').where"));
  EXPECT_STREQ("@ui/menu.lua", lua_tostring(L, -1));
  // The state was given the archive's address, so it is closed while the archive still exists.
  lua_close(L);
}

TEST_F(KestroBuildTest, KeepsLineInformationUnlessAskedToStrip) {
  Write("game/main.lua", "\nlocal function f() error('boom') end\nreturn pcall(f)\n");
  const struct { const char* flag; const char* message; } cases[] = {
      {"", "main.lua:2: boom"},
      {"--strip ", "boom"},  // no line information left to name
  };
  for (const auto& c : cases) {
    // Build() has no place for an option, so the command is put together here. The flag brings its
    // own trailing space. Both cases write to the same output folder, so the second also replaces
    // the first one's archive.
    const std::string command =
        "'" + fKestro + "' build " + c.flag + "'" + Path("game") + "' '" + Path("out") + "' 2>/dev/null";
    ASSERT_EQ(0, system(command.c_str())) << c.flag;
    Vun::Archive archive(nullptr, Path("out/resource.kestro-archive").c_str());
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    ASSERT_EQ(0, archive.LoadResource(L, "main.lu"));
    ASSERT_EQ(0, lua_pcall(L, 0, 2, 0));
    EXPECT_FALSE(lua_toboolean(L, -2));
    EXPECT_STREQ(c.message, lua_tostring(L, -1)) << c.flag;
    lua_close(L);
  }
}

TEST_F(KestroBuildTest, RebuildingDropsRemovedScripts) {
  Write("game/main.lua", "return 1");
  Write("game/old.lua", "return 2");
  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  fs::remove(Path("game/old.lua"));
  // The second build goes into the folder that still holds the first archive. A count of 1 shows
  // the archive is made afresh from the source and not added to.
  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  Vun::Archive archive(nullptr, Path("out/resource.kestro-archive").c_str());
  ASSERT_EQ(1u, archive.GetCount());
  EXPECT_STREQ("main.lu", archive.GetEntry(0).fName);
}

TEST_F(KestroBuildTest, FailuresWriteNoArchive) {
  // In the first case a good script stands beside the broken one, so an archive holding just the
  // good script would be noticed. In the second, a/b.lua and a.b.lua both map to a.b, and the
  // build refuses to choose between them.
  struct {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;
    std::string message;
  } cases[] = {
      {"syntax error", {{"main.lua", "return 1\nlocal = 2\n"}, {"ok.lua", "return 1"}}, "main.lua:2:"},
      {"two files, one module", {{"a/b.lua", "return 1"}, {"a.b.lua", "return 2"}}, "are both the module 'a.b'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case's files. Otherwise the broken main.lua would also fail the second
    // case, and for the wrong reason.
    fs::remove_all(Path("game"));
    fs::remove_all(Path("out"));
    for (const auto& [name, text] : c.files) {
      Write("game/" + name, text);
    }
    EXPECT_EQ(1, Build(Path("game"), Path("out")));
    EXPECT_NE(std::string::npos, fErrors.find(c.message)) << fErrors;
    EXPECT_FALSE(fs::exists(Path("out/resource.kestro-archive")));
  }

  EXPECT_EQ(1, Build(Path("missing"), Path("out")));
  EXPECT_EQ("kestro: '" + Path("missing") + "' is not a folder\n", fErrors);
}

TEST_F(KestroBuildTest, OutputInsideTheSourceIsNotCopiedIntoItself) {
  Write("game/main.lua", "return 1");
  Write("game/data.txt", "d");
  ASSERT_EQ(0, Build(Path("game"), Path("game/build"))) << fErrors;
  // The second run finds the first run's output inside the source. If it were taken as game
  // content, game/build/build would appear.
  ASSERT_EQ(0, Build(Path("game"), Path("game/build"))) << fErrors;
  EXPECT_EQ("d", Read(Path("game/build/data.txt")));
  EXPECT_FALSE(fs::exists(Path("game/build/build")));

  // "game/." is the source folder under another spelling, so the refusal cannot rest on comparing
  // the two texts. The data file must survive it.
  EXPECT_EQ(1, Build(Path("game"), Path("game/.")));
  EXPECT_EQ("d", Read(Path("game/data.txt")));
}

TEST_F(KestroBuildTest, LinkedFilesAreCopiedIntoTheOutputAndTheirTargetsLeftAlone) {
  Write("game/main.lua", "return 1");
  Write("game/assets/data.bin", "linked data");
  // The link's target lies inside the game folder, so its content is taken under the link's own
  // name.
  fs::create_symlink(Path("game/assets/data.bin"), Path("game/data.bin"));
  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  EXPECT_EQ("linked data", Read(Path("game/assets/data.bin")));
  EXPECT_EQ("linked data", Read(Path("out/data.bin")));
}

// Only the game's own regular files go into the bundle: every other entry is
// named in a warning and left out, and the build goes on.
TEST_F(KestroBuildTest, OnlyRegularFilesOfTheGameFolderAreTaken) {
  Write("game/main.lua", "print('hi')");
  Write("game/assets/a.txt", "inside");
  Write("elsewhere/secret.txt", "outside");
  Write("elsewhere/module.lua", "return 'outside'");
  // /dev/zero has no end, so a build that read it would run into the limits set in Build(). The
  // three names cover the settings file, a plain asset and a script, which a build may open in
  // different places.
  fs::create_symlink("/dev/zero", Path("game/build.settings"));
  fs::create_symlink("/dev/zero", Path("game/zero.bin"));
  fs::create_symlink("/dev/zero", Path("game/zero.lua"));
  // Opening a FIFO for reading waits for a writer, and none comes here; the kind of an entry must
  // be known before it is opened.
  ASSERT_EQ(0, mkfifo(Path("game/pipe.bin").c_str(), 0600));
  ASSERT_EQ(0, mkfifo(Path("game/pipe.lua").c_str(), 0600));
  fs::create_symlink(Path("elsewhere/secret.txt"), Path("game/secret.txt"));
  fs::create_symlink(Path("elsewhere/module.lua"), Path("game/module.lua"));
  // A relative target starts from the link's own folder, so from game/assets two steps up lead to
  // the test's root and then to elsewhere.
  fs::create_symlink("../../elsewhere/secret.txt", Path("game/assets/relative.txt"));
  fs::create_symlink(Path("game/missing.txt"), Path("game/dangling.txt"));
  // A link to a folder is left out even when the folder is inside the game, while the link to a
  // file on the next line is taken.
  fs::create_symlink(Path("game/assets"), Path("game/linked_folder"));
  fs::create_symlink(Path("game/assets/a.txt"), Path("game/inside.txt"));
  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  const struct {
    const char* name;
    const char* why;
  } skipped[] = {
      {"build.settings", "it is a link to outside the game folder"},
      {"zero.bin", "it is a link to outside the game folder"},
      {"zero.lua", "it is a link to outside the game folder"},
      {"pipe.bin", "it is not a regular file"},
      {"pipe.lua", "it is not a regular file"},
      {"secret.txt", "it is a link to outside the game folder"},
      {"module.lua", "it is a link to outside the game folder"},
      {"assets/relative.txt", "it is a link to outside the game folder"},
      {"dangling.txt", "it is a link that leads nowhere"},
      {"linked_folder", "it is a folder"},
  };
  for (const auto& entry : skipped) {
    SCOPED_TRACE(entry.name);
    EXPECT_NE(std::string::npos,
              fErrors.find(std::string("kestro: warning: '") + entry.name + "' is not copied: " + entry.why + "\n"))
        << fErrors;
    // symlink_status does not follow links, so a link copied as a link is noticed even when its
    // target is missing, as with dangling.txt.
    EXPECT_FALSE(fs::exists(fs::symlink_status(Path(std::string("out/") + entry.name))));
  }
  // Ten skipped entries must give ten lines, so a second warning for one of them, or one for
  // inside.txt, fails the test.
  EXPECT_EQ(std::size(skipped), static_cast<size_t>(std::count(fErrors.begin(), fErrors.end(), '\n'))) << fErrors;
  EXPECT_EQ("inside", Read(Path("out/inside.txt")));
  EXPECT_EQ("inside", Read(Path("out/assets/a.txt")));
  // The game has no Info.json and its build.settings was skipped, so nothing remains to write one
  // from.
  EXPECT_FALSE(fs::exists(Path("out/Info.json")));

  EXPECT_TRUE(fs::exists(Path("out/resource.kestro-archive")));
}

// build.settings and Info.json as folders, or larger than their bounds, are
// reported and not read; the build goes on.
TEST_F(KestroBuildTest, SettingsAndInfoThatAreNotReadableFilesAreReported) {
  struct Case {
    const char* name;
    const char* file;
    std::string content;  // empty: a folder
    const char* reported;
  };
  // The large files are valid apart from their size, so size is the sole reason to refuse them: 2
  // << 20 is 2097152 against a bound of 1048576, and 5 << 20 is 5242880 against 4194304.
  const Case cases[] = {
      {"settings_folder", "build.settings", "",
       "kestro: build.settings: cannot be read (it is a folder); its settings are ignored\n"},
      {"info_folder", "Info.json", "", "kestro: Info.json: cannot be read (it is a folder)\n"},
      {"large_settings", "build.settings", "settings = {}\n--" + std::string(2 << 20, 'x'),
       "kestro: build.settings: cannot be read (it is larger than 1048576 bytes); its settings are ignored\n"},
      {"large_info", "Info.json", "{\"a\": \"" + std::string(5 << 20, 'x') + "\"}",
       "kestro: Info.json: cannot be read (it is larger than 4194304 bytes)\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = std::string(c.name) + "/game";
    const std::string out = std::string(c.name) + "/out";
    Write(game + "/main.lua", "print('hi')");
    // An empty content puts a file below the name, which makes the name a folder:
    // settings_folder/game/build.settings/inner.txt. Otherwise the content is written to the name
    // itself.
    Write(game + "/" + c.file + (c.content.empty() ? "/inner.txt" : ""), c.content.empty() ? "x" : c.content);
    EXPECT_EQ(0, Build(Path(game), Path(out))) << fErrors;
    // The whole of standard error is compared, so a further message fails the case too.
    EXPECT_EQ(c.reported, fErrors);
    if (c.content.empty()) {
      // A folder with one of these names is still copied like any other folder of the game.
      EXPECT_EQ("x", Read(Path(out + "/" + c.file + "/inner.txt")));
    }
  }
}

// What build.settings gives Info.json is bounded as a whole, only UTF-8
// text with keys that are whole goes in, and a warning echoes at most a clip
// of the value it names.
TEST_F(KestroBuildTest, SettingsGiveInfoOnlyBoundedTextKeysAndValues) {
  struct Case {
    const char* name;
    const char* settings;
    std::string info;        // the game's Info.json; empty: none
    const char* reported;    // the whole of stderr
    const char* present;     // a key Info.json has; null: none checked
    const char* absent;      // a key Info.json lacks; null: none checked
  };
  // The plist's allowance is 4190208 bytes less the game's own Info.json: in with_the_game_info
  // that text is 3000000 + 11 = 3000011 bytes, which leaves 1190197. The wide plists share one Lua
  // string of a million bytes, so they need little memory in the script but would take about
  // 5000000000 bytes written out. The doubled backslashes reach Lua as its decimal escapes: \233
  // alone is not UTF-8, while \195\169 is.
  const Case cases[] = {
      {"wide_plist",
       "local big = string.rep('x', 1000000) local p = {} for i = 1, 5000 do p['k' .. i] = big end "
       "settings = { orientation = { default = 'landscapeLeft' }, iphone = { plist = p } }",
       "", "kestro: build.settings: iphone.plist takes more than 4190208 bytes in Info.json; left out\n",
       "KestroViewSupportedInterfaceOrientations", "k1"},
      {"nested_wide_plist",
       "local big = { string.rep('x', 1000000) } local p = {} for i = 1, 5000 do p[i] = big end "
       "settings = { iphone = { plist = { Deep = p } } }",
       "", "kestro: build.settings: iphone.plist takes more than 4190208 bytes in Info.json; left out\n", nullptr,
       "Deep"},
      {"with_the_game_info", "settings = { iphone = { plist = { Big = string.rep('x', 2000000) } } }",
       "{\"Own\": \"" + std::string(3000000, 'y') + "\"}",
       "kestro: build.settings: iphone.plist takes more than 1190197 bytes in Info.json; left out\n", "Own", "Big"},
      {"long_orientation", "settings = { orientation = { default = string.rep('a', 1000000), supported = { 'portrait' } } }",
       "", "kestro: build.settings: orientation \"" "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa" "...\" is not a name; left out\n",
       "KestroViewSupportedInterfaceOrientations", nullptr},
      {"nul_in_key", "settings = { iphone = { plist = { ['Bad\\0Key'] = 1, Good = 2 } } }", "",
       "kestro: build.settings: iphone.plist.Bad?Key is not a key (a NUL byte or not UTF-8); left out\n", "Good", "Bad"},
      {"latin1_value", "settings = { iphone = { plist = { Name = 'caf\\233', Good = 'caf\\195\\169' } } }", "",
       "kestro: build.settings: iphone.plist.Name holds text that is not UTF-8; left out\n", "Good", "Name"},
      {"latin1_nested_key", "settings = { iphone = { plist = { Nested = { ['\\255'] = 1 }, Good = true } } }", "",
       "kestro: build.settings: iphone.plist.Nested holds text that is not UTF-8; left out\n", "Good", "Nested"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = std::string(c.name) + "/game";
    const std::string out = std::string(c.name) + "/out";
    Write(game + "/main.lua", "print('hi')\n");
    Write(game + "/build.settings", c.settings);
    if (!c.info.empty()) {
      Write(game + "/Info.json", c.info);
    }
    // Messages are cut to 2000 bytes so that an unclipped value in a warning does not flood the
    // test's log.
    ASSERT_EQ(0, Build(Path(game), Path(out))) << fErrors.substr(0, 2000);
    EXPECT_EQ(c.reported, fErrors.substr(0, 2000));
    const std::string text = Read(Path(out + "/Info.json"));
    // The limit is 4194304 bytes, 4096 more than the plist's largest allowance.
    EXPECT_LE(text.size(), size_t(4) << 20);
    // With the plist left out, nested_wide_plist has nothing to write, and a missing file reads as
    // empty. In the other cases a key is expected, so an empty text fails here.
    if (text.empty()) {
      EXPECT_EQ(nullptr, c.present);
      continue;
    }
    Vun::HostInfoValue info;
    ASSERT_TRUE(Vun::HostInfoValue::Parse(text, info)) << text.substr(0, 200);
    if (c.present) {
      EXPECT_NE(nullptr, info.Find(c.present));
    }
    if (c.absent) {
      EXPECT_EQ(nullptr, info.Find(c.absent));
      // A position of 0 means the key begins with the absent text. This catches Bad\0Key stored
      // under another form, which a lookup of exactly "Bad" would miss.
      for (const auto& entry : info.GetDictionary()) {
        EXPECT_NE(0u, entry.first.find(c.absent)) << "a key cut short: " << entry.first;
      }
    }
  }
}

// A bundle holds at most the documented size: a (sparse) file that would
// pass it fails the build, naming it, before it is written.
TEST_F(KestroBuildTest, TheBundleSizeIsBounded) {
  Write("game/main.lua", "print('hi')");
  Write("game/small.bin", "small");
  // Grows a one-byte file to 1073741825 bytes, one over the bound, without writing the data. It is
  // done before Build() lowers the file size limit, which would not allow it.
  std::ofstream(Path("game/huge.bin"), std::ios::binary) << "x";
  fs::resize_file(Path("game/huge.bin"), (uintmax_t(1) << 30) + 1);
  EXPECT_EQ(1, Build(Path("game"), Path("out")));
  EXPECT_NE(std::string::npos, fErrors.find("kestro: the bundle would be larger than 1073741824 bytes with 'huge.bin'"))
      << fErrors;
  // The missing copy shows that the size is checked before the file is written, not after.
  EXPECT_FALSE(fs::exists(Path("out/huge.bin")));
  EXPECT_FALSE(fs::exists(Path("out/resource.kestro-archive")));
}

TEST_F(KestroBuildTest, WidgetThemeImagesGoBesideTheGameUnlessItBringsItsOwn) {
  Write("game/main.lua", "return 1");
  // A file of the same name at the top of the game wins over the supplied image. The one under
  // images does not count, so the supplied widget_theme_android.png is still expected at the top.
  Write("game/widget_theme_ios7.png", "the game's own theme");
  Write("game/images/widget_theme_android.png", "not at the top");
  ASSERT_EQ(0, Build(Path("game"), Path("out"))) << fErrors;
  EXPECT_EQ("the game's own theme", Read(Path("out/widget_theme_ios7.png")));
  EXPECT_EQ("not at the top", Read(Path("out/images/widget_theme_android.png")));
  for (const char* name : {"widget_theme_ios.png", "widget_theme_android.png", "widget_theme_android_holo_light.png",
                           "widget_theme_android_holo_dark.png", "widget_theme_onOff_mask.png",
                           "widget_theme_onOff_mask_android_holo.png", "widget_theme_pickerWheel_mask.png"}) {
    // The first four bytes are enough to tell a PNG, and a missing file reads as empty and so
    // fails as well.
    EXPECT_EQ("\x89PNG", Read(Path(std::string("out/") + name)).substr(0, 4)) << name;
  }
}

// build.settings, the Lua file authors write for the packaging, gives the
// bundle's Info.json the keys the game's own Info.json leaves unset; a bad
// one is reported once with its name and the build goes on without it.
TEST_F(KestroBuildTest, BuildSettingsGiveInfoKeysTheGameLeavesUnset) {
  struct Case {
    const char* name;
    const char* settings;
    const char* info;            // the game's Info.json; null: none
    const char* orientations;    // expected, joined by spaces; null: key absent
    const char* plistKey;        // a key the plist gives, checked as text
    const char* plistValue;      // its JSON kind's text: "false", "\"x\"" ...
    const char* reported;        // in stderr; null: stderr empty
  };
  // The default orientation comes first and repeats are dropped: landscapeRight with
  // {landscapeLeft, landscapeRight} gives Right, Left. An unknown name is reported yet kept as
  // written. In sandboxed, a single reachable library name would turn "in" into "out".
  // metatable_trap expects no message, so the settings must be read without calling __index.
  const Case cases[] = {
      {"landscape", "settings = { orientation = { default = 'landscapeRight', supported = { 'landscapeLeft', 'landscapeRight' } },"
                    " iphone = { plist = { UIApplicationExitsOnSuspend = false, UIBackgroundModes = { 'audio' } } } }",
       nullptr, "UIInterfaceOrientationLandscapeRight UIInterfaceOrientationLandscapeLeft", "UIApplicationExitsOnSuspend",
       "false", nullptr},
      {"info_json_first", "settings = { orientation = { default = 'landscapeLeft' }, iphone = { plist = { CFBundleDisplayName = 'Settings', Extra = 3 } } }",
       "{\"KestroViewSupportedInterfaceOrientations\": [\"UIInterfaceOrientationPortrait\"], \"CFBundleDisplayName\": \"Game\"}",
       "UIInterfaceOrientationPortrait", "Extra", "3", nullptr},
      {"unknown_name", "settings = { orientation = { supported = { 'sideways', 'portrait' } } }", "{}",
       "sideways UIInterfaceOrientationPortrait", nullptr, nullptr, "unknown orientation \"sideways\""},
      // The runtime's own names: "landscape" is landscape right; faceUp is
      // no interface orientation.
      {"runtime_names", "settings = { orientation = { default = 'landscape', supported = { 'landscape', 'faceUp' } } }",
       nullptr, "UIInterfaceOrientationLandscapeRight faceUp", nullptr, nullptr, "unknown orientation \"faceUp\""},
      {"raises", "settings = { orientation = { default = 'landscapeLeft' } }\nerror('no such setting')", nullptr, nullptr,
       nullptr, nullptr, "build.settings:2: no such setting"},
      {"runs_forever", "while true do end", nullptr, nullptr, nullptr, nullptr, "runs too long"},
      {"sandboxed", "settings = { iphone = { plist = { Reach = (io or os or require or loadfile or dofile or loadstring) and 'out' or 'in' } } }",
       nullptr, nullptr, "Reach", "\"in\"", nullptr},
      {"compiled_chunk", "\x1bLua\x51", nullptr, nullptr, nullptr, nullptr, "compiled chunk"},
      {"deep_pattern", "settings = { x = string.find(('a'):rep(200000), ('a?'):rep(200000)) }", nullptr, nullptr,
       nullptr, nullptr, "pattern too complex"},
      {"metatable_trap", "settings = setmetatable({}, { __index = function() error('trap') end })", nullptr, nullptr,
       nullptr, nullptr, nullptr},
      {"too_much_memory", "settings = { iphone = { plist = { Big = string.rep('x', 128 * 1024 * 1024) } } }", nullptr,
       nullptr, nullptr, nullptr, "not enough memory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = std::string(c.name) + "/game";
    const std::string out = std::string(c.name) + "/out";
    Write(game + "/main.lua", "print('hi')\n");
    Write(game + "/build.settings", c.settings);
    if (c.info) {
      Write(game + "/Info.json", c.info);
    }
    ASSERT_EQ(0, Build(Path(game), Path(out))) << fErrors;
    if (c.reported) {
      EXPECT_NE(std::string::npos, fErrors.find(c.reported)) << fErrors;
      // One newline means one line in all, so a script error may not bring a traceback or a second
      // report.
      EXPECT_EQ(1, std::count(fErrors.begin(), fErrors.end(), '\n')) << "reported once: " << fErrors;
    } else {
      EXPECT_EQ("", fErrors);
    }
    const std::string infoPath = Path(out + "/Info.json");
    // The cases that come here have no Info.json of their own, so the expected text is empty:
    // settings that fail or give nothing must not produce a file with content.
    if (!c.orientations && !c.plistKey) {
      EXPECT_EQ(c.info ? std::string(c.info) : std::string(), Read(infoPath));
      continue;
    }
    Vun::HostInfoValue info;
    std::string error;
    ASSERT_TRUE(Vun::HostInfoValue::Parse(Read(infoPath), info, &error)) << error << Read(infoPath);
    const Vun::HostInfoValue* orientations = info.Find("KestroViewSupportedInterfaceOrientations");
    if (c.orientations) {
      ASSERT_NE(nullptr, orientations);
      std::string joined;
      for (const Vun::HostInfoValue& entry : orientations->GetArray()) {
        joined += (joined.empty() ? "" : " ") + entry.GetString();
      }
      EXPECT_EQ(c.orientations, joined);
    } else {
      // Settings without an orientation leave the key out altogether and do not write an empty
      // list.
      EXPECT_EQ(nullptr, orientations);
    }
    if (c.plistKey) {
      const Vun::HostInfoValue* value = info.Find(c.plistKey);
      ASSERT_NE(nullptr, value);
      const std::string expected = c.plistValue;
      // The form of the expected text picks the JSON kind: false is a boolean, a leading quote a
      // string, and the rest a number. For "\"in\"", four characters long, substr(1, 2) gives in.
      // A case with another kind needs a branch of its own.
      if (expected == "false") {
        EXPECT_EQ(Vun::HostInfoValue::kBoolean, value->GetKind());
        EXPECT_FALSE(value->GetBoolean());
      } else if (expected[0] == '"') {
        EXPECT_EQ(expected.substr(1, expected.size() - 2), value->GetString());
      } else {
        EXPECT_EQ(std::stod(expected), value->GetNumber());
      }
    }
    if (c.info) {
      // The game's own keys stay as they were.
      const std::string* name = info.FindString("CFBundleDisplayName");
      // In info_json_first the settings offer "Settings" for this key and the game has "Game"; the
      // game's value must win. The case with an empty object has no such key and is passed over.
      if (std::string(c.info).find("CFBundleDisplayName") != std::string::npos) {
        ASSERT_NE(nullptr, name);
        EXPECT_EQ("Game", *name);
      }
    }
  }
  // An array of the plist comes through as an array.
  Vun::HostInfoValue info;
  // Reads what the landscape case left on disk, so it depends on that case's name and must come
  // after the loop.
  ASSERT_TRUE(Vun::HostInfoValue::Parse(Read(Path("landscape/out/Info.json")), info));
  const Vun::HostInfoValue* modes = info.Find("UIBackgroundModes");
  ASSERT_NE(nullptr, modes);
  ASSERT_EQ(1u, modes->GetArray().size());
  EXPECT_EQ("audio", modes->GetArray()[0].GetString());
}

// The settings' time limit ends the script whatever it catches and wherever
// the time goes, and the build goes on without them.
TEST_F(KestroBuildTest, BuildSettingsCannotEscapeTheTimeLimit) {
  struct Case {
    const char* name;
    const char* settings;
  };
  // The early cases catch the error that should end them, or loop again in a handler or a
  // coroutine. The last three spend their time inside one library call, where a check made between
  // Lua instructions is not reached: plain_find has about 5000000 starting points with up to
  // 5000000 bytes compared at each, and balanced_match scans to the end from each of 1000000 open
  // brackets.
  const Case cases[] = {
      {"pcall", "while true do pcall(function() while true do end end) end"},
      {"xpcall_looping_handler",
       "while true do xpcall(function() while true do end end, function() while true do end end) end"},
      {"xpcall_raising_handler", "while true do xpcall(function() while true do end end, function() error('again') end) end"},
      {"recursion_under_pcall", "local function f() pcall(f) pcall(f) end while true do f() end"},
      {"coroutines", "while true do coroutine.resume(coroutine.create(function() while true do end end)) end"},
      {"retry_after_memory",
       "while true do pcall(function() local t = {} while true do t[#t + 1] = ('x'):rep(1000) .. #t end end) end"},
      {"backtracking_find", "settings = { x = string.find(('a'):rep(60), ('a-'):rep(30) .. 'b') }"},
      {"plain_find", "settings = { x = string.find(('a'):rep(1e7), ('a'):rep(5e6) .. 'b', 1, true) }"},
      {"balanced_match", "settings = { x = string.gsub(('('):rep(1e6), '%b()', '') }"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string game = std::string(c.name) + "/game";
    Write(game + "/main.lua", "print('hi')\n");
    Write(game + "/build.settings", c.settings);
    ASSERT_EQ(0, Build(Path(game), Path(std::string(c.name) + "/out"))) << fErrors;
    // The exact text matters for retry_after_memory: the script catches its memory errors and
    // tries again, so the time limit has to be what ends it.
    EXPECT_EQ("kestro: build.settings: runs too long; its settings are ignored\n", fErrors);
    EXPECT_FALSE(fs::exists(Path(std::string(c.name) + "/out/Info.json")));
  }
}

TEST(KestroCommandTest, UsageIsReportedWithStatus2) {
  // An unknown command word counts as wrong usage, kept apart by status 2 from the 1 of a failed
  // build.
  std::string command = "'" + KestroCommand() + "' frobnicate 2>/dev/null";
  int status = system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(2, WEXITSTATUS(status));
}

// With no arguments (a mistake: standard error, status 2) or when asked for
// (standard output, status 0), the usage names every option of both commands.
TEST(KestroCommandTest, UsageListsEveryOptionOfBothCommands) {
  struct Case {
    const char* arguments;
    const char* redirect;
    int status;
  };
  // The order of the redirections matters in the first case: standard error is first pointed at
  // the pipe, then standard output is thrown away, so just the error text is read. The other way
  // round, both would be lost.
  const Case cases[] = {{"", "2>&1 >/dev/null", 2}, {"--help", "2>/dev/null", 0}, {"-h", "2>/dev/null", 0}};
  for (const Case& c : cases) {
    std::string command = "'" + KestroCommand() + "' " + c.arguments + " " + c.redirect;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    std::string usage;
    char buffer[256];
    size_t count;
    // Reads to the end before pclose, so the child is not cut off while it still writes. fread may
    // return less than a full buffer, hence the append by count.
    while ((count = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
      usage.append(buffer, count);
    }
    // pclose gives a wait status like that of system, so it has to be unpacked before it is
    // compared.
    const int status = pclose(pipe);
    ASSERT_TRUE(WIFEXITED(status)) << c.arguments;
    EXPECT_EQ(c.status, WEXITSTATUS(status)) << c.arguments;
    for (const char* option : {"kestro build", "--strip", "kestro run", "--headless", "--frames", "--size",
                               "--screenshot", "--data", "--alert-button", "--pick", "-- ARG"}) {
      EXPECT_NE(std::string::npos, usage.find(option)) << "'" << c.arguments << "' lacks " << option << ":\n" << usage;
    }
  }
}

}  // namespace
