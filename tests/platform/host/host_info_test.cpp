// The information dictionary beside a game: JSON values keep their kinds,
// malformed text is refused with its place, and a game folder's bundle takes
// its identifier, name and version from it.
#include "Vun_File.h"
#include "Vun_HostBundle.h"
#include "Vun_HostInfo.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using Vun::HostInfoValue;

// JSON text goes through the parser into a tree of values, and the same tree then supplies the
// names of a folder's bundle. The parser tests check kinds, escapes and the byte offset of each
// error. The bundle tests write Info.json into a temporary folder and load it again and again into
// one bundle object, which shows what a load replaces and what a failed load leaves alone.
TEST(HostInfo, ValuesKeepTheirKinds) {
    HostInfoValue info;
    std::string error;
    // In a raw string the backslashes reach the parser as they stand, so it is the parser that
    // decodes the escapes, not the compiler.
    ASSERT_TRUE(HostInfoValue::Parse(R"({
        "UIApplicationExitsOnSuspend": false,
        "KestroViewSupportedInterfaceOrientations": ["UIInterfaceOrientationPortrait", "x"],
        "CFBundleURLTypes": [{"CFBundleURLSchemes": ["game"]}],
        "Count": -12.5e1, "Zero": 0, "Nothing": null,
        "Text": "a\"b\\c\/\n\u00e9\ud83d\ude00",
        "CFBundleVersion": "1", "CFBundleVersion": "2"
    })", info, &error)) << error;
    ASSERT_TRUE(info.IsDictionary());
    EXPECT_EQ(info.Find("UIApplicationExitsOnSuspend")->GetKind(), HostInfoValue::kBoolean);
    EXPECT_FALSE(info.Find("UIApplicationExitsOnSuspend")->GetBoolean());
    const HostInfoValue* orientations = info.Find("KestroViewSupportedInterfaceOrientations");
    // The size is asserted, not just expected, because the next line indexes the array.
    ASSERT_EQ(orientations->GetArray().size(), 2u);
    EXPECT_EQ(orientations->GetArray()[0].GetString(), "UIInterfaceOrientationPortrait");
    const HostInfoValue& urlType = info.Find("CFBundleURLTypes")->GetArray().at(0);
    EXPECT_EQ(urlType.Find("CFBundleURLSchemes")->GetArray().at(0).GetString(), "game");
    EXPECT_DOUBLE_EQ(info.Find("Count")->GetNumber(), -125.0);
    EXPECT_EQ(info.Find("Zero")->GetKind(), HostInfoValue::kNumber);
    EXPECT_EQ(info.Find("Nothing")->GetKind(), HostInfoValue::kNull);
    EXPECT_EQ(*info.FindString("Text"), "a\"b\\c/\n\xc3\xa9\xf0\x9f\x98\x80");
    EXPECT_EQ(*info.FindString("CFBundleVersion"), "2"); // the last of a repeated key
    EXPECT_EQ(info.FindString("Count"), nullptr);         // not a string
    EXPECT_EQ(info.Find("Absent"), nullptr);
    EXPECT_EQ(info.Find("Count")->Find("x"), nullptr);    // not a dictionary
}

TEST(HostInfo, MalformedTextIsRefusedWithItsPlace) {
    // Places are byte offsets from zero, and they point at different things. A malformed number is
    // reported where a digit is missing, so "1." gives 2, but one out of range is reported at its
    // start, so "1e999" gives 0. A lone surrogate is reported just after its escape, at byte 7.
    // "01" fails as trailing text because a leading zero already ends the number.
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"", "no value at byte 0"},
        {"{\"a\": 1,}", "expected a key at byte 8"},
        {"{\"a\" 1}", "expected ':' at byte 5"},
        {"[1 2]", "expected ',' or ']' at byte 3"},
        {"{\"a\": tru}", "unknown word at byte 6"},
        {"01", "text after the value at byte 1"},
        {"1.", "malformed number at byte 2"},
        {"1e999", "number out of range at byte 0"},
        {"\"abc", "unterminated string at byte 4"},
        {"\"a\tb\"", "control character in string at byte 2"},
        {"\"\\x\"", "unknown escape at byte 2"},
        {"\"\\ud800\"", "lone surrogate at byte 7"},
        {"\"\\udc00\"", "lone surrogate at byte 7"},
        {"\"\\u12g4\"", "malformed \\u escape at byte 5"},
        {"{} {}", "text after the value at byte 3"},
    };
    for (const Case& c : cases) {
        // The value starts as a string kind so that a parser writing to it before failing would be
        // noticed.
        HostInfoValue value(HostInfoValue::kString);
        std::string error;
        EXPECT_FALSE(HostInfoValue::Parse(c.text, value, &error)) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
        EXPECT_EQ(value.GetKind(), HostInfoValue::kString) << "left as it was: " << c.text;
    }
    // Deep nesting is refused instead of exhausting the stack.
    HostInfoValue value;
    std::string error;
    EXPECT_FALSE(HostInfoValue::Parse(std::string(100000, '['), value, &error));
    // Only the start of the message is compared, so the test does not depend on the exact depth
    // limit.
    EXPECT_EQ(error.rfind("values nested too deeply", 0), 0u) << error;
}

class HostInfoBundle : public ::testing::Test {
protected:
    // The framework builds a new fixture for each test, so each has its own folder and no
    // Info.json to begin with.
    HostInfoBundle() : fFolder(Vun_MakeTempDirectory("/tmp/host-info-test-XXXXXX")) {}
    ~HostInfoBundle() override { Vun_DeleteDirectory(fFolder.c_str()); }
    // Each call writes to the same path, so the text written last is what the next load reads.
    void WriteInfo(const std::string& text) {
        const std::string path = fFolder + "/Info.json";
        Vun_WriteFile(path.c_str(), text.data(), static_cast<int32_t>(text.size()));
    }
    std::string fFolder;
};

TEST_F(HostInfoBundle, FolderBundleTakesItsNamesFromTheDictionary) {
    Vun::HostBundle bundle;
    // No Info.json exists yet, and that is not a failure: the load succeeds with the fallbacks and
    // an empty dictionary that can still be searched.
    ASSERT_TRUE(Vun::HostBundle::ForFolder(fFolder, "fallback", bundle));
    EXPECT_EQ(bundle.fIdentifier, "fallback");
    EXPECT_EQ(bundle.fResourceDirectory, fFolder);
    EXPECT_TRUE(bundle.fInfo.IsDictionary());
    // Without a dictionary the game is named after its folder, version 1.0.
    EXPECT_EQ(bundle.fDisplayName, "fallback");
    EXPECT_EQ(bundle.fVersion, "1.0");

    WriteInfo(R"({"CFBundleIdentifier": "com.example.game", "CFBundleDisplayName": "Game",
                  "CFBundleVersion": "3.1", "UIBackgroundModes": ["audio"]})");
    ASSERT_TRUE(Vun::HostBundle::ForFolder(fFolder, "fallback", bundle));
    EXPECT_EQ(bundle.fIdentifier, "com.example.game");
    EXPECT_EQ(bundle.fDisplayName, "Game");
    EXPECT_EQ(bundle.fVersion, "3.1");
    EXPECT_EQ(bundle.fInfo.Find("UIBackgroundModes")->GetArray().at(0).GetString(), "audio");

    // Names that are not usable text leave the fallbacks.
    WriteInfo(R"({"CFBundleIdentifier": 7, "CFBundleDisplayName": "", "CFBundleVersion": ""})");
    // The bundle still holds "Game" and 3.1 from the load before, so reading the fallbacks here
    // shows that a load resets these fields. The number 7 counts as no identifier because it is
    // not a string.
    ASSERT_TRUE(Vun::HostBundle::ForFolder(fFolder, "fallback", bundle));
    EXPECT_EQ(bundle.fIdentifier, "fallback");
    EXPECT_EQ(bundle.fDisplayName, "fallback");
    EXPECT_EQ(bundle.fVersion, "1.0");
}

TEST_F(HostInfoBundle, BrokenDictionaryIsReportedAndChangesNothing) {
    Vun::HostBundle bundle;
    bundle.fIdentifier = "before";
    // The first text is valid JSON but has an array at the top, and the second lacks its closing
    // brace.
    for (const char* text : {"[\"not\", \"a dictionary\"]", "{\"CFBundleIdentifier\": \"x\""}) {
        WriteInfo(text);
        std::string error;
        EXPECT_FALSE(Vun::HostBundle::ForFolder(fFolder, "fallback", bundle, &error)) << text;
        // The message starts with the path of the file, which tells the reader which dictionary is
        // broken.
        EXPECT_EQ(error.rfind(fFolder + "/Info.json: ", 0), 0u) << error;
        // The second text had a complete identifier "x" before the break, and even that must not
        // reach the bundle.
        EXPECT_EQ(bundle.fIdentifier, "before");
    }
}

} // namespace
