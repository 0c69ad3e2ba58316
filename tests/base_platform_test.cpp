// The base platform: the path table over the bundle and the application
// root, locale and system information, and the resource-file request.
#include "Vun_AppleBasePlatform.h"
#include "Vun_File.h"
#include "Vun_HostBundle.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>

namespace {

// The base is abstract; this fills in what the view platforms provide and
// names a plugins folder as they do.
class BasePlatform : public Vun::AppleBasePlatform {
public:
    using Vun::AppleBasePlatform::AppleBasePlatform;
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback&) const override { return nullptr; }
    void RuntimeErrorNotification(const char*, const char*, const char*) const override {}
    // The same folder that the fixture fills with c.txt. The path table reaches it in two ways:
    // directly through kPluginsDir, and as a further place where a kResourceDir lookup finds a
    // file.
    std::string GetPluginsDirectory(const char* filename) const override {
        return AppendPathComponent(filename, GetBundle().fResourceDirectory + "/kestro-plugins");
    }
};

// Each test gets its own temp folder holding a filled bundle, "game", and an application root,
// "root". Only the bundle is made here: the root is left to the code under test, so a folder found
// below it was not put there by the setup.
class BasePlatformTest : public ::testing::Test {
protected:
    void SetUp() override {
        fTemp = Vun_MakeTempDirectory("/tmp/vun-base-platform-test.XXXXXX");
        // Stops before anything is written: with an empty fTemp the bundle path would be "/game",
        // at the top of the file system.
        ASSERT_FALSE(fTemp.empty());
        fResources = fTemp + "/game";
        fRoot = fTemp + "/root";
        ASSERT_TRUE(Vun_MakeDirectories((fResources + "/KestroResources.bundle").c_str()));
        ASSERT_TRUE(Vun_MakeDirectories((fResources + "/kestro-plugins").c_str()));
        // Five bytes long, the size that the validateResourceFile requests are measured against.
        Write(fResources + "/a.txt", "12345");
        Write(fResources + "/KestroResources.bundle/b.txt", "b");
        Write(fResources + "/kestro-plugins/c.txt", "c");
        // The bundle identifier and both locale strings come back as expected values in the locale
        // and system information test, so a change here must be carried over there.
        fPlatform = std::make_unique<BasePlatform>(Vun::HostBundle{"com.example.game", fResources},
                                                   Vun::HostDirectories::ForRoot(fRoot),
                                                   Vun::HostLocale::FromNames("de_CH.UTF-8", "de_CH:de"));
    }
    void TearDown() override {
        // The platform goes before the folders it works on.
        fPlatform.reset();
        // TearDown runs even when an assertion in SetUp failed, so there may be no folder to
        // delete.
        if (!fTemp.empty()) Vun_DeleteDirectory(fTemp.c_str());
    }
    // A failed assertion returns from this helper only; the calling test carries on with the
    // failure recorded. The text is written without its terminating zero, so "12345" makes a file
    // of 5 bytes.
    static void Write(const std::string& path, const char* text) {
        ASSERT_GE(Vun_WriteFile(path.c_str(), text, static_cast<int32_t>(std::strlen(text))), 0) << path;
    }
    // Gives the looked-up path, or "" when there is none. The result starts out as "stale", so a
    // lookup that forgets to clear it on failure yields "stale" and does not pass for one that
    // found no path.
    std::string Path(const char* name, int dir, int flags = 0) {
        Vun::String result;
        result.Set("stale");
        fPlatform->PathForFile(name, dir, flags, result);
        return result.GetString() ? result.GetString() : "";
    }

    std::string fTemp, fResources, fRoot;
    std::unique_ptr<BasePlatform> fPlatform;
};

TEST_F(BasePlatformTest, PathTable) {
    using P = Vun::MPlatform;
    // A resource lookup gives a path only for a file that exists, so none.txt has none. A
    // documents lookup names d.txt before it exists, unless kTestFileExists is set. Directory
    // numbers such as 12 and -1 end up in Documents.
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
        // An empty expectation must stay empty; with the prefix it would turn into the temp folder
        // itself.
        const std::string expected = c.expected.empty() ? "" : fTemp + c.expected;
        EXPECT_EQ(Path(c.name, c.dir, c.flags), expected)
            << (c.name ? c.name : "(null)") << " in " << c.dir << " flags " << c.flags;
    }
    // The folders that the lookups promise exist now.
    for (const char* folder : {"/root/Documents", "/root/tmp", "/root/Caches/Caches", "/root/Caches/.system",
                               "/root/Application Support"}) {
        // Nothing in the test made these folders, so their presence shows that the lookups above
        // did, even where the file itself was missing.
        EXPECT_TRUE(Vun_IsDirectory((fTemp + folder).c_str())) << folder;
    }
    // Needs the Documents folder that the table's lookups left behind. The lookup below gave no
    // path in the table; now that the file is there, the same arguments find it.
    Write(fRoot + "/Documents/d.txt", "d");
    EXPECT_EQ(Path("d.txt", P::kDocumentsDir, P::kTestFileExists), fRoot + "/Documents/d.txt");
    // Twice the same caches path, the folder made once.
    EXPECT_EQ(Path("k.txt", P::kCachesDir), Path("k.txt", P::kCachesDir));
}

TEST_F(BasePlatformTest, OverridesResourcePathAndBrokenCaches) {
    using P = Vun::MPlatform;
    // With overrides set, the two custom directories that have no path in the table get one.
    // Neither x nor the docs folder exists, so a path comes back unchecked until kTestFileExists
    // asks for the file.
    fPlatform->SetResourceDirectory(fTemp.c_str());
    fPlatform->SetDocumentsDirectory((fTemp + "/docs").c_str());
    fPlatform->SetResourceDirectory(nullptr); // null keeps the override
    EXPECT_EQ(Path("x", P::kCustomResourceDir), fTemp + "/x");
    EXPECT_EQ(Path("x", P::kCustomDocumentsDir), fTemp + "/docs/x");
    EXPECT_EQ(Path("x", P::kCustomDocumentsDir, P::kTestFileExists), "");

    // With a resource path, lookups prefer it, unchecked for directory 3.
    const std::string other = fTemp + "/other";
    ASSERT_TRUE(Vun_MakeDirectories(other.c_str()));
    // a.txt is now in both places, so the path returned tells which one wins. b.txt is only in the
    // bundle and shows that the lookup still falls back to it.
    Write(other + "/a.txt", "other");
    fPlatform->SetResourcePath(other.c_str());
    EXPECT_EQ(Path("a.txt", P::kResourceDir), other + "/a.txt");
    EXPECT_EQ(Path("none.txt", P::kSystemResourceDir), other + "/none.txt");
    EXPECT_EQ(Path("b.txt", P::kResourceDir), fResources + "/KestroResources.bundle/b.txt");
    EXPECT_EQ(Path(nullptr, P::kResourceDir), other);

    // A file where the caches sub-folder should be: no path.
    ASSERT_TRUE(Vun_MakeDirectories((fRoot + "/Caches").c_str()));
    // Caches itself is a real folder, so the only thing that can fail is making the sub-folder
    // inside it. The lookup then gives no path even without kTestFileExists.
    Write(fRoot + "/Caches/Caches", "not a folder");
    EXPECT_EQ(Path("k.txt", P::kCachesDir), "");
}

TEST(HostBundle, FolderNamesAndLocales) {
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("com.example.game"), "com.example.game");
    // The leading dot and each slash become "_": "..", "/", "..", "/", "etc" turn into "_.", "_",
    // "..", "_", "etc". Without a separator or a leading dot, the name stays a single folder below
    // its parent.
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("../../etc"), "_._.._etc");
    // An empty name would stand for the parent folder itself.
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier(""), "_");
    EXPECT_EQ(Vun::HostDirectories::FolderNameForIdentifier("a/b c"), "a_b_c");

    // The encoding and the modifier are cut from the locale. The first entry of the language list
    // decides the user interface language alone: "pt_BR:pt" gives pt-BR while the identifier stays
    // fr_FR. Without a list the locale supplies it. "C" and null both become en_US, but "ja" keeps
    // an empty country and borrows none.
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
        Vun::HostLocale l = Vun::HostLocale::FromNames(c.locale, c.languages);
        EXPECT_EQ(l.fIdentifier, c.identifier);
        EXPECT_EQ(l.fLanguageCode, c.language);
        EXPECT_EQ(l.fCountryCode, c.country);
        EXPECT_EQ(l.fUserInterfaceLanguage, c.ui);
    }
}

TEST_F(BasePlatformTest, LocaleSystemInfoAndResourceFileRequest) {
    Vun::String text;
    // Indexed by category: identifier, language, country and user interface language, as derived
    // from the fixture's "de_CH.UTF-8" and "de_CH:de".
    const char* expected[] = {"de_CH", "de", "CH", "de-CH"};
    for (int category = 0; category < 4; ++category) {
        fPlatform->GetLocaleInfo(category, text);
        EXPECT_STREQ(text.GetString(), expected[category]);
    }
    // The first number past the known categories. The string still holds "de-CH" from the loop, so
    // it must be cleared and not just left alone.
    fPlatform->GetLocaleInfo(4, text);
    EXPECT_TRUE(text.IsEmpty());

    lua_State* L = luaL_newstate();
    ASSERT_NE(L, nullptr);
    // isoLanguageCode answers with the user interface language, "de-CH", not the bare "de". A key
    // without a value, and a null key, still push one value, nil, so the caller can pop one in
    // every case.
    struct Info {
        const char* key;
        const char* value; // null: nil
    } infos[] = {{"isoCountryCode", "CH"}, {"isoLanguageCode", "de-CH"}, {"bundleID", "com.example.game"},
                 {"appName", nullptr}, {nullptr, nullptr}};
    for (const Info& info : infos) {
        EXPECT_EQ(fPlatform->PushSystemInfo(L, info.key), 1);
        if (info.value) {
            EXPECT_STREQ(lua_tostring(L, -1), info.value);
        } else {
            EXPECT_TRUE(lua_isnil(L, -1));
        }
        lua_pop(L, 1);
    }
    // Without a state there is nowhere to push, so the count is 0.
    EXPECT_EQ(fPlatform->PushSystemInfo(nullptr, "bundleID"), 0);

    // a.txt has 5 bytes. A size of 5.9 passes because the fraction is dropped; rounding would make
    // it 6. Negative sizes and 1e20, which no 64-bit integer holds, are refused, and a missing
    // file does not count as one of size 0.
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
        // NaN only marks the row whose table gets no size field; it is never handed to Lua.
        if (!std::isnan(r.size)) {
            lua_pushnumber(L, r.size);
            lua_setfield(L, -2, "size");
        }
        // The table was pushed last, so the top of the stack is its absolute index.
        EXPECT_EQ(fPlatform->RequestSystem(L, "validateResourceFile", lua_gettop(L)), r.expected)
            << (r.filename ? r.filename : "(none)") << " " << r.size;
        lua_pop(L, 1);
    }
    lua_newtable(L);
    EXPECT_EQ(fPlatform->RequestSystem(L, "somethingElse", 1), 0);
    EXPECT_EQ(fPlatform->RequestSystem(L, nullptr, 1), 0);
    // Index 0 is never a valid Lua stack slot, so the request has no table to read and is refused.
    EXPECT_EQ(fPlatform->RequestSystem(L, "validateResourceFile", 0), 0);
    lua_close(L);
}

} // namespace
