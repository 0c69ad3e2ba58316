// The base platform: the path table over the bundle and the application
// root, locale and system information, and the resource-file request.
#include "Vun_AppleBasePlatform.h"
#include "Vun_File.h"
#include "Vun_HostBundle.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_Preference.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace {

Vun::HostBundle MakeBundle(const char* identifier, const std::string& resources) {
    Vun::HostBundle bundle;
    bundle.fIdentifier = identifier;
    bundle.fResourceDirectory = resources;
    return bundle;
}

// The base is abstract; this fills in what the view platforms provide and
// names a plugins folder as they do.
class BasePlatform : public Vun::AppleBasePlatform {
public:
    using Vun::AppleBasePlatform::AppleBasePlatform;
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback&) const override { return nullptr; }
    void RuntimeErrorNotification(const char*, const char*, const char*) const override {}
    // Must name the folder that SetUp fills with c.txt, because resource lookups also search the
    // plugins folder through this override.
    std::string GetPluginsDirectory(const char* filename) const override {
        return AppendPathComponent(filename, GetBundle().fResourceDirectory + "/kestro-plugins");
    }
};

class BasePlatformTest : public ::testing::Test {
protected:
    // Puts one file in each place a resource lookup searches: a.txt in the resource folder itself,
    // b.txt in KestroResources.bundle and c.txt in the plugins folder. The application root is
    // only named here, not created, so the tests can see which folders the lookups make.
    void SetUp() override {
        fTemp = Vun_MakeTempDirectory("/tmp/vun-base-platform-test.XXXXXX");
        ASSERT_FALSE(fTemp.empty());
        fResources = fTemp + "/game";
        fRoot = fTemp + "/root";
        ASSERT_TRUE(Vun_MakeDirectories((fResources + "/KestroResources.bundle").c_str()));
        ASSERT_TRUE(Vun_MakeDirectories((fResources + "/kestro-plugins").c_str()));
        Write(fResources + "/a.txt", "12345");
        Write(fResources + "/KestroResources.bundle/b.txt", "b");
        Write(fResources + "/kestro-plugins/c.txt", "c");
        fPlatform = std::make_unique<BasePlatform>(MakeBundle("com.example.game", fResources),
                                                   Vun::HostDirectories::ForRoot(fRoot),
                                                   Vun::HostLocale::FromNames("de_CH.UTF-8", "de_CH:de"));
    }
    // The platform goes before the folder its paths point into. The check for an empty name keeps
    // a failed SetUp from asking for the deletion of "".
    void TearDown() override {
        fPlatform.reset();
        if (!fTemp.empty()) Vun_DeleteDirectory(fTemp.c_str());
    }
    // A failed ASSERT_GE returns from this helper only. The calling test is marked as failed but
    // runs on, so later failures may merely follow from a file that was not written.
    static void Write(const std::string& path, const char* text) {
        ASSERT_GE(Vun_WriteFile(path.c_str(), text, static_cast<int32_t>(std::strlen(text))), 0) << path;
    }
    // The result starts as "stale" so that a lookup without a path has to clear it; if PathForFile
    // merely returned, the old text would show up in the comparison. A null string and an empty
    // one both come back as "".
    std::string Path(const char* name, int dir, int flags = 0) {
        Vun::String result;
        result.Set("stale");
        fPlatform->PathForFile(name, dir, flags, result);
        return result.GetString() ? result.GetString() : "";
    }

    std::string fTemp, fResources, fRoot;
    std::unique_ptr<BasePlatform> fPlatform;
};

// Walks the directory constants with a plain name, a null name (which asks for the folder itself)
// and kTestFileExists (which turns a missing file into no path). Numbers without a folder of their
// own, such as 12 and -1, end up in the documents folder, while the two custom directories give no
// path until they are set.
TEST_F(BasePlatformTest, PathTable) {
    using P = Vun::MPlatform;
    struct Case {
        const char* name;
        int dir;
        int flags;
        std::string expected; // relative to the temp folder; "" for no path
    } cases[] = {
        {nullptr, P::kResourceDir, 0, "/game"},
        {"a.txt", P::kResourceDir, 0, "/game/a.txt"},
        {"b.txt", P::kResourceDir, 0, "/game/KestroResources.bundle/b.txt"},
        {"c.txt", P::kResourceDir, 0, "/game/kestro-plugins/c.txt"},
        {"none.txt", P::kResourceDir, 0, ""},
        {"d.txt", P::kDocumentsDir, 0, "/root/Documents/d.txt"},
        {"d.txt", P::kDocumentsDir, P::kTestFileExists, ""},
        {"d.txt", P::kUnusedDir, 0, "/root/Documents/d.txt"},
        {"d.txt", P::kVirtualTexturesDir, 0, "/root/Documents/d.txt"},
        {"d.txt", 12, 0, "/root/Documents/d.txt"},
        {"d.txt", -1, 0, "/root/Documents/d.txt"},
        {nullptr, P::kDocumentsDir, 0, "/root/Documents"},
        {"t.txt", P::kTmpDir, 0, "/root/tmp/t.txt"},
        {"a.txt", P::kSystemResourceDir, 0, "/game/a.txt"},
        {"none.txt", P::kSystemResourceDir, 0, ""},
        {nullptr, P::kSystemResourceDir, 0, "/game"},
        {"x", P::kCustomResourceDir, 0, ""}, // no override: not the documents folder
        {"x", P::kCustomDocumentsDir, 0, ""},
        {"k.txt", P::kCachesDir, 0, "/root/Caches/Caches/k.txt"},
        {"k.txt", P::kCachesDir, P::kTestFileExists, ""},
        {"s.txt", P::kSystemCachesDir, 0, "/root/Caches/.system/s.txt"},
        {"p.so", P::kPluginsDir, 0, "/game/kestro-plugins/p.so"},
        {"c.txt", P::kPluginsDir, P::kTestFileExists, "/game/kestro-plugins/c.txt"},
        {"s.db", P::kApplicationSupportDir, 0, "/root/Application Support/s.db"},
    };
    for (const Case& c : cases) {
        // "" has to stay "" here: with the prefix added, a case that expects no path would expect
        // the temp folder instead.
        const std::string expected = c.expected.empty() ? "" : fTemp + c.expected;
        EXPECT_EQ(Path(c.name, c.dir, c.flags), expected)
            << (c.name ? c.name : "(null)") << " in " << c.dir << " flags " << c.flags;
    }
    // The folders that the lookups promise exist now.
    for (const char* folder : {"/root/Documents", "/root/tmp", "/root/Caches/Caches", "/root/Caches/.system",
                               "/root/Application Support"}) {
        // SetUp made none of these folders, so they can only come from the lookups above.
        EXPECT_TRUE(Vun_IsDirectory((fTemp + folder).c_str())) << folder;
    }
    // The same lookup gave no path in the table, when d.txt did not exist yet.
    Write(fRoot + "/Documents/d.txt", "d");
    EXPECT_EQ(Path("d.txt", P::kDocumentsDir, P::kTestFileExists), fRoot + "/Documents/d.txt");
    // Twice the same caches path, the folder made once.
    EXPECT_EQ(Path("k.txt", P::kCachesDir), Path("k.txt", P::kCachesDir));
}

TEST_F(BasePlatformTest, OverridesResourcePathAndBrokenCaches) {
    using P = Vun::MPlatform;
    fPlatform->SetResourceDirectory(fTemp.c_str());
    fPlatform->SetDocumentsDirectory((fTemp + "/docs").c_str());
    fPlatform->SetResourceDirectory(nullptr); // null keeps the override
    // The custom directories are joined with the name without a check: neither x exists, and /docs
    // was never created. Only kTestFileExists, two lines down, makes the missing file matter.
    EXPECT_EQ(Path("x", P::kCustomResourceDir), fTemp + "/x");
    EXPECT_EQ(Path("x", P::kCustomDocumentsDir), fTemp + "/docs/x");
    EXPECT_EQ(Path("x", P::kCustomDocumentsDir, P::kTestFileExists), "");

    // With a resource path, lookups prefer it, unchecked for directory 3.
    const std::string other = fTemp + "/other";
    ASSERT_TRUE(Vun_MakeDirectories(other.c_str()));
    Write(other + "/a.txt", "other");
    fPlatform->SetResourcePath(other.c_str());
    // Both folders hold an a.txt; the one under the resource path wins.
    EXPECT_EQ(Path("a.txt", P::kResourceDir), other + "/a.txt");
    EXPECT_EQ(Path("none.txt", P::kSystemResourceDir), other + "/none.txt");
    // b.txt is not in the resource path, so kResourceDir falls back to the bundle's folders. The
    // path set is an extra place to look first, not a replacement for the others.
    EXPECT_EQ(Path("b.txt", P::kResourceDir), fResources + "/KestroResources.bundle/b.txt");
    EXPECT_EQ(Path(nullptr, P::kResourceDir), other);

    // A file where the caches sub-folder should be: no path.
    ASSERT_TRUE(Vun_MakeDirectories((fRoot + "/Caches").c_str()));
    // The parent folder is made first so that only the last step, creating Caches inside it, meets
    // the file. The lookup must then answer with no path instead of one that nothing can be
    // written to.
    Write(fRoot + "/Caches/Caches", "not a folder");
    EXPECT_EQ(Path("k.txt", P::kCachesDir), "");
}

TEST(HostBundle, FolderNamesAndLocales) {
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("com.example.game"), "com.example.game");
    // A leading dot and every slash become "_", while later dots stay: "../../etc" turns into "_",
    // ".", "_", "..", "_", "etc". The result is a single path component that cannot climb out of
    // its parent.
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("../../etc"), "_._.._etc");
    // An empty identifier still needs a folder name, or the application's folder would be the
    // parent itself.
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier(""), "_");
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("a/b c"), "a_b_c");

    struct Case {
        const char* locale;
        const char* languages;
        const char* identifier;
        const char* language;
        const char* country;
        const char* ui;
    } cases[] = {
        {"de_CH.UTF-8@euro", nullptr, "de_CH", "de", "CH", "de-CH"},
        {"fr_FR.UTF-8", "pt_BR:pt", "fr_FR", "fr", "FR", "pt-BR"},
        {"C", "", "en_US", "en", "US", "en-US"},
        {nullptr, nullptr, "en_US", "en", "US", "en-US"},
        {"ja", nullptr, "ja", "ja", "", "ja"},
    };
    for (const Case& c : cases) {
        // The encoding and modifier are cut off, so "de_CH.UTF-8@euro" leaves "de_CH", which
        // splits into "de" and "CH". The interface language is the first entry of the language
        // list, "pt_BR:pt" giving "pt-BR", and comes from the locale when the list is null. "C"
        // and null both stand for en_US.
        Vun::HostLocale l = Vun::HostLocale::FromNames(c.locale, c.languages);
        EXPECT_EQ(l.fIdentifier, c.identifier);
        EXPECT_EQ(l.fLanguageCode, c.language);
        // "ja" names no country, so the code is empty and not filled in from a default.
        EXPECT_EQ(l.fCountryCode, c.country);
        EXPECT_EQ(l.fUserInterfaceLanguage, c.ui);
    }
}

TEST_F(BasePlatformTest, LocaleSystemInfoAndResourceFileRequest) {
    Vun::String text;
    // The index is the category number, so the order matters: locale identifier, language,
    // country, interface language. The last one is "de-CH" because the list given in SetUp starts
    // with de_CH.
    const char* expected[] = {"de_CH", "de", "CH", "de-CH"};
    for (int category = 0; category < 4; ++category) {
        fPlatform->GetLocaleInfo(category, text);
        EXPECT_STREQ(text.GetString(), expected[category]);
    }
    // One past the last category. The text still holds "de-CH" from the loop, so this also shows
    // that it gets cleared.
    fPlatform->GetLocaleInfo(4, text);
    EXPECT_TRUE(text.IsEmpty());

    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    struct Info {
        const char* key;
        const char* value; // null: nil
    } infos[] = {{"isoCountryCode", "CH"}, {"isoLanguageCode", "de-CH"}, {"bundleID", "com.example.game"},
                 {"appName", nullptr}, {nullptr, nullptr}};
    for (const Info& info : infos) {
        // With a Lua state there is one result whatever the key, nil for an unknown or null one,
        // so the caller can pop without looking. Only a null state gives 0.
        EXPECT_EQ(fPlatform->PushSystemInfo(L, info.key), 1);
        if (info.value) {
            EXPECT_STREQ(lua_tostring(L, -1), info.value);
        } else {
            EXPECT_TRUE(lua_isnil(L, -1));
        }
        lua_pop(L, 1);
    }
    EXPECT_EQ(fPlatform->PushSystemInfo(nullptr, "bundleID"), 0);

    // a.txt holds "12345", five bytes. 5.9 is accepted like 5, so the fraction is dropped before
    // comparing, while 4, -1 and 1e20 are refused. A missing file with size 0 is refused as well:
    // it does not count as an empty file.
    struct Request {
        const char* filename; // null: field absent
        double size;          // NaN: field absent
        int expected;
    } requests[] = {
        {"a.txt", 5, 1},   {"a.txt", 5.9, 1}, {"a.txt", 4, 0},       {"a.txt", -1, 0}, {"a.txt", 1e20, 0},
        {"a.txt", NAN, 0}, {nullptr, 5, 0},   {"none.txt", 0, 0},
    };
    for (const Request& r : requests) {
        lua_newtable(L);
        if (r.filename) {
            lua_pushstring(L, r.filename);
            lua_setfield(L, -2, "filename");
        }
        // NaN only marks the field as absent and never reaches Lua.
        if (!std::isnan(r.size)) {
            lua_pushnumber(L, r.size);
            lua_setfield(L, -2, "size");
        }
        // The table is the only thing on the stack, so the top is its index.
        EXPECT_EQ(fPlatform->RequestSystem(L, "validateResourceFile", lua_gettop(L)), r.expected)
            << (r.filename ? r.filename : "(none)") << " " << r.size;
        lua_pop(L, 1);
    }
    lua_newtable(L);
    EXPECT_EQ(fPlatform->RequestSystem(L, "somethingElse", 1), 0);
    EXPECT_EQ(fPlatform->RequestSystem(L, nullptr, 1), 0);
    // Index 0 names no stack slot, so there is no table to read and the answer is 0.
    EXPECT_EQ(fPlatform->RequestSystem(L, "validateResourceFile", 0), 0);
    lua_close(L);
}

// native.setSync / native.getSync with the platform as the Lua function.
int CallSync(lua_State* L, BasePlatform& platform, bool set) {
    lua_pushlightuserdata(L, &platform);
    lua_pushboolean(L, set);
    // The platform and the flag travel as upvalues 1 and 2, because only a lambda without captures
    // converts to a lua_CFunction.
    lua_pushcclosure(L, [](lua_State* L) -> int {
        auto* p = static_cast<BasePlatform*>(lua_touserdata(L, lua_upvalueindex(1)));
        return lua_toboolean(L, lua_upvalueindex(2)) ? p->SetSync(L) : p->GetSync(L);
    }, 2);
    // lua_pcall wants the function below its arguments, so the closure moves from the top to index
    // 1. The argument count is then one less than the stack height.
    lua_insert(L, 1);
    // The protected call turns an argument error into a status; unprotected, it would reach Lua's
    // panic function and end the process.
    const int status = lua_pcall(L, lua_gettop(L) - 1, LUA_MULTRET, 0);
    return status == 0 ? lua_gettop(L) : -1;
}

TEST_F(BasePlatformTest, BackupExclusionAttributeRoundTrips) {
    lua_State* L = luaL_newstate();
    // Asking for the folder also creates it, which the write on the next line depends on.
    std::string docs = Path(nullptr, Vun::MPlatform::kDocumentsDir);
    Write(docs + "/save.dat", "x");

    // Pushes an options table. "key" names the attribute, the form getSync takes; another key
    // carries the boolean that setSync stores under that name; a null key leaves the table empty.
    auto options = [&](const char* key, bool boolean) {
        lua_newtable(L);
        if (key) {
            if (std::strcmp(key, "key") == 0) lua_pushstring(L, "iCloudBackup");
            else lua_pushboolean(L, boolean);
            lua_setfield(L, -2, key);
        }
    };
    // Never set: backed up.
    lua_settop(L, 0);
    lua_pushstring(L, "save.dat");
    options("key", false);
    // Two results: the value, then the error, which is nil on success.
    ASSERT_EQ(CallSync(L, *fPlatform, false), 2);
    EXPECT_TRUE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));

    // Excluded, with an explicit base directory this time.
    lua_settop(L, 0);
    lua_pushstring(L, "save.dat");
    // The directory goes between the file name and the options. The reads before and after leave
    // it out and still find save.dat in the documents folder, so that folder is the default.
    Vun::LuaLibSystem::PushDirectory(L, Vun::MPlatform::kDocumentsDir);
    options("iCloudBackup", false);
    ASSERT_EQ(CallSync(L, *fPlatform, true), 2);
    EXPECT_TRUE(lua_toboolean(L, 1)) << lua_tostring(L, 2);
    EXPECT_TRUE(lua_isnil(L, 2));
    lua_settop(L, 0);
    lua_pushstring(L, "save.dat");
    options("key", false);
    ASSERT_EQ(CallSync(L, *fPlatform, false), 2);
    // false for the backup option was stored with the file and reads back as false, where the same
    // call gave true before.
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_TRUE(lua_isnil(L, 2));

    // A missing file reports its errno as the second result.
    lua_settop(L, 0);
    lua_pushstring(L, "missing.dat");
    options("iCloudBackup", true);
    ASSERT_EQ(CallSync(L, *fPlatform, true), 2);
    EXPECT_FALSE(lua_toboolean(L, 1));
    EXPECT_STREQ(lua_tostring(L, 2), "errno 2: No such file or directory");

    // Options that do not ask for the attribute give no results; a file name
    // that is not a string is an argument error.
    lua_settop(L, 0);
    lua_pushstring(L, "save.dat");
    options(nullptr, false);
    EXPECT_EQ(CallSync(L, *fPlatform, true), 0);
    lua_settop(L, 0);
    lua_pushstring(L, "save.dat");
    lua_pushnumber(L, 1);
    EXPECT_EQ(CallSync(L, *fPlatform, false), 0);
    lua_settop(L, 0);
    lua_newtable(L);
    // A table in place of the file name raises a Lua error, which CallSync reports as -1, unlike
    // the 0 results of unsuitable options.
    EXPECT_EQ(CallSync(L, *fPlatform, true), -1);
    lua_close(L);
}

// Preferences in the user defaults ------------------------------------------

class PreferencesTest : public BasePlatformTest {
protected:
    // The base comes first because it sets fRoot, which the directories are built from, and
    // Restart needs those for the store's file.
    void SetUp() override {
        BasePlatformTest::SetUp();
        fDirectories = Vun::HostDirectories::ForRoot(fRoot);
        Restart();
    }
    // The platform was given a plain pointer to the store, so it has to go first; the temp folder
    // goes last, when nothing uses the file any more.
    void TearDown() override {
        fPrefs.reset();
        fDefaults.reset();
        BasePlatformTest::TearDown();
    }
    // A new store and platform on the same file, as after a restart.
    void Restart() {
        // Dropped before the store is replaced, because the assignment below destroys the old
        // store that this platform points to.
        fPrefs.reset();
        fDefaults = std::make_unique<Vun::HostUserDefaults>(fDirectories.fUserDefaultsFile);
        fPrefs = std::make_unique<BasePlatform>(MakeBundle("com.example.game", fResources), fDirectories,
                                                Vun::HostLocale::FromNames("en_US", nullptr), fDefaults.get());
    }

    Vun::HostDirectories fDirectories;
    std::unique_ptr<Vun::HostUserDefaults> fDefaults;
    std::unique_ptr<BasePlatform> fPrefs;
};

TEST_F(PreferencesTest, EveryTypeRoundTripsAndSurvivesARestart) {
    using V = Vun::PreferenceValue;
    // The explicit length of 3 keeps the NUL, where construction from a C string alone would stop
    // after "a".
    const std::string withNul("a\0b", 3);
    const std::string trailingNul("ab\0", 3);
    struct Case {
        // A C string ends at its first NUL, so the last key is really "key", tab, "with", newline,
        // "odd". Tab and newline separate fields and lines in the store's file, so the key has to
        // be encoded there to survive the restart.
        const char* key;
        V value;
        int32_t readType; // the type it reads back as
        V readValue;
    } cases[] = {
        {"bool", V(true), V::kTypeBoolean, V(true)},
        {"i8", V(int8_t(-5)), V::kTypeSignedInt32, V(int32_t(-5))}, // a char reads back widened
        {"i16", V(int16_t(-300)), V::kTypeSignedInt16, V(int16_t(-300))},
        {"i32", V(int32_t(-70000)), V::kTypeSignedInt32, V(int32_t(-70000))},
        {"i64", V(int64_t(INT64_MIN)), V::kTypeSignedInt64, V(int64_t(INT64_MIN))},
        {"u8", V(uint8_t(250)), V::kTypeUnsignedInt8, V(uint8_t(250))},
        {"u16", V(uint16_t(65535)), V::kTypeUnsignedInt16, V(uint16_t(65535))},
        {"u32", V(uint32_t(4000000000u)), V::kTypeUnsignedInt32, V(uint32_t(4000000000u))},
        {"u64", V(uint64_t(UINT64_MAX)), V::kTypeUnsignedInt64, V(uint64_t(UINT64_MAX))},
        {"float", V(0.1f), V::kTypeFloatSingle, V(0.1f)},
        {"double", V(0.1), V::kTypeFloatDouble, V(0.1)},
        {"string", V("hello"), V::kTypeString, V("hello")},
        {"empty", V(""), V::kTypeString, V("")},
        {"nul", V(withNul.data(), withNul.size()), V::kTypeString, V(withNul.data(), withNul.size())},
        {"trailing", V(trailingNul.data(), trailingNul.size()), V::kTypeString,
         V(trailingNul.data(), trailingNul.size())},
        {"key\twith\nodd\0chars", V(int32_t(7)), V::kTypeSignedInt32, V(int32_t(7))},
    };
    Vun::PreferenceCollection collection;
    for (const Case& c : cases) ASSERT_TRUE(collection.Add(c.key, c.value)) << c.key;
    Vun::OperationResult set = fPrefs->SetPreferences("app", collection);
    EXPECT_TRUE(set.HasSucceeded()) << set.GetMessage();

    // The inner NUL went in as data, the rest as strings or numbers.
    EXPECT_EQ(fDefaults->Find("nul")->fKind, Vun::HostDefaultsValue::kData);
    // A NUL at the very end does not count as an inner one: the value stays a string, yet the loop
    // below expects all three bytes back.
    EXPECT_EQ(fDefaults->Find("trailing")->fKind, Vun::HostDefaultsValue::kString);
    // The store keeps the one-byte encoding of the int8_t; the widening to int32_t happens on
    // reading.
    EXPECT_EQ(fDefaults->Find("i8")->fEncoding, 'c');

    // The first pass reads from the store that was just written, the second from a new store that
    // has only the file. A value kept in memory but saved wrongly fails in pass 1.
    for (int pass = 0; pass < 2; ++pass) {
        for (const Case& c : cases) {
            Vun::Preference::ReadValueResult read = fPrefs->GetPreference("app", c.key);
            ASSERT_TRUE(read.HasSucceeded()) << c.key << ": " << read.GetMessage();
            EXPECT_EQ(read.GetValue().GetType(), c.readType) << c.key << " pass " << pass;
            EXPECT_TRUE(read.GetValue().Equals(c.readValue)) << c.key << " pass " << pass;
        }
        Restart();
    }
}

TEST_F(PreferencesTest, FailuresCarryTheirMessages) {
    Vun::PreferenceCollection collection;
    collection.Add("k", Vun::PreferenceValue(int32_t(1)));
    const char* keys[] = {"k"};
    struct Case {
        const char* category;
        const char* message;
    } cases[] = {
        {"cloud", "Category name 'cloud' is not supported on this platform."},
        {nullptr, "Category name '' is not supported on this platform."},
    };
    // The category is checked ahead of everything else, so all three calls give the same message,
    // and a null category is shown as an empty name.
    for (const Case& c : cases) {
        EXPECT_STREQ(fPrefs->SetPreferences(c.category, collection).GetMessage(), c.message);
        EXPECT_STREQ(fPrefs->GetPreference(c.category, "k").GetMessage(), c.message);
        EXPECT_STREQ(fPrefs->DeletePreferences(c.category, keys, 1).GetMessage(), c.message);
    }
    EXPECT_EQ(fDefaults->GetCount(), 0u); // the refused category wrote nothing

    Vun::Preference::ReadValueResult missing = fPrefs->GetPreference("app", "nothing");
    EXPECT_FALSE(missing.HasSucceeded());
    // A missing key has its own query, so callers can tell it from a store that failed without
    // comparing messages.
    EXPECT_TRUE(missing.HasPreferenceNotFound());
    EXPECT_STREQ(missing.GetMessage(), "Preference not found.");
    // A null array with count 1 and a proper array with count 0 are each refused, with one message
    // for both.
    EXPECT_STREQ(fPrefs->DeletePreferences("app", nullptr, 1).GetMessage(),
                 "Preference key name array cannot be null or empty.");
    EXPECT_STREQ(fPrefs->DeletePreferences("app", keys, 0).GetMessage(),
                 "Preference key name array cannot be null or empty.");

    ASSERT_TRUE(fPrefs->SetPreferences("app", collection).HasSucceeded());
    ASSERT_TRUE(fPrefs->DeletePreferences("app", keys, 1).HasSucceeded());
    // Without the restart this would only show that the key left memory; a new store shows that
    // the deletion reached the file.
    Restart();
    EXPECT_TRUE(fPrefs->GetPreference("app", "k").HasPreferenceNotFound());

    // The defaults argument is left out, so this platform has no store and each access fails with
    // a message instead of using a null pointer.
    BasePlatform noDefaults(MakeBundle("id", fResources), fDirectories, Vun::HostLocale::FromNames("C", nullptr));
    EXPECT_STREQ(noDefaults.GetPreference("app", "k").GetMessage(), "Failed to access NSUserDefaults.");
    EXPECT_STREQ(noDefaults.SetPreferences("app", collection).GetMessage(), "Failed to access NSUserDefaults.");

    // A store that cannot be written (its folder would be under a file).
    Write(fTemp + "/blocker", "file");
    Vun::HostUserDefaults blocked(fTemp + "/blocker/Preferences/defaults");
    // Declared after the store it points to, so it is destroyed before it.
    BasePlatform blockedPlatform(MakeBundle("id", fResources), fDirectories,
                                 Vun::HostLocale::FromNames("C", nullptr), &blocked);
    EXPECT_STREQ(blockedPlatform.SetPreferences("app", collection).GetMessage(),
                 "Failed to save preferences to storage.");
    EXPECT_STREQ(blockedPlatform.DeletePreferences("app", keys, 1).GetMessage(),
                 "Failed to delete preferences from storage.");
}

TEST_F(PreferencesTest, DamagedStoreLinesAreSkippedAndTheRestKept) {
    // Nothing has been saved yet, so the folder of the store's file has to be made by hand.
    ASSERT_TRUE(Vun_MakeDirectories((fRoot + "/Preferences").c_str()));
    // "k" is 6b, "ok" is 6f6b.
    Write(fDirectories.fUserDefaultsFile,
          "kestro-user-defaults 1\n"
          "i\t6f6b\t42\n"
          "i\t6b\tnot-a-number\n"
          "Z\t6b\t1\n"
          "@\t6b\t6x\n"
          "q\t6b\t99999999999999999999\n"
          "garbage\n");
    // SetUp opened its store before this file existed; only a new one loads these lines.
    Restart();
    // Only the "ok" line counts. The others fail for different reasons: text where a number
    // belongs, an unknown kind Z, "6x" which is not hex, a number of twenty nines that exceeds 64
    // bits (the unsigned maximum is about 1.8e19), and a line without fields.
    EXPECT_EQ(fDefaults->GetCount(), 1u);
    EXPECT_TRUE(fPrefs->GetPreference("app", "ok").GetValue().Equals(Vun::PreferenceValue(int32_t(42))));
    // All four lines for "k" are damaged, so the key must be absent, not present with a zero or a
    // cut-off value.
    EXPECT_TRUE(fPrefs->GetPreference("app", "k").HasPreferenceNotFound());
}

} // namespace
