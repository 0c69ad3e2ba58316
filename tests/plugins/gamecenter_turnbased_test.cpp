// The turn-based match store and its rules: the next participant, outcome
// names both ways, match data size and values kept as given.
#include "KestroGameCenterCache.h"
#include "KestroGameCenterTurnBased.h"
#include "KestroNativeValue.h"
#include "Vun_HostInfo.h"

#include <gtest/gtest.h>
#include <plist/plist.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace Kestro {
namespace {

// One row of the table: outcomes holds one outcome per participant in list order; current and
// expected are indexes into that list, with -1 for nobody. The name ends up in the generated
// test's name, so it must be unique and made of letters and digits.
struct NextCase {
    const char* name;
    std::vector<int> outcomes;
    int current;
    int expected;
};

class NextParticipantTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextParticipantTest, SkipsThoseWhoQuit) {
    GKTurnBasedMatch match;
    // All participants share one ID and alias, so only position and outcome can decide the answer.
    for (int outcome : GetParam().outcomes) match.fParticipants.push_back({"p", "p", outcome});
    match.fCurrent = GetParam().current;
    EXPECT_EQ(GetParam().expected, NextParticipant(match));
}

// nextHasQuit starts at 0, passes over index 1 because its outcome is 1, and answers 2. In
// allOthersQuit the search goes all the way round and comes back to the current participant.
// Outcome 3 (lost) does not get a participant skipped. From -1 the search begins at the head of
// the list, where index 0 has quit, so 1 is next.
INSTANTIATE_TEST_SUITE_P(Cases, NextParticipantTest,
                         ::testing::Values(NextCase{"following", {0, 0, 0}, 0, 1},
                                           NextCase{"wrapsAround", {0, 0, 0}, 2, 0},
                                           NextCase{"nextHasQuit", {0, 1, 0}, 0, 2},
                                           NextCase{"allOthersQuit", {0, 1, 1}, 0, 0},
                                           NextCase{"lostIsNoQuit", {0, 3}, 0, 1},
                                           NextCase{"currentNotInList", {1, 0, 0}, -1, 1},
                                           NextCase{"noParticipants", {}, -1, -1}),
                         [](const ::testing::TestParamInfo<NextCase>& info) { return std::string(info.param.name); });

TEST(GameCenterOutcomeTest, NamesBothWays) {
    EXPECT_STREQ("timeExpired", OutcomeName(5));
    EXPECT_STREQ("customRange", OutcomeName(16711680));
    // 16711681 is one above the value named customRange and has no name of its own, so it reads
    // "none", as a negative value does.
    EXPECT_STREQ("none", OutcomeName(16711681));
    EXPECT_STREQ("none", OutcomeName(-1));
    EXPECT_EQ(3, OutcomeFromName("lost"));
    EXPECT_EQ(16711680, OutcomeFromName("customRange"));
    // Case counts in the lookup: "Lost" is no known name and falls back to 0, as does a null name.
    EXPECT_EQ(0, OutcomeFromName("Lost"));
    EXPECT_EQ(0, OutcomeFromName(nullptr));
    EXPECT_STREQ("matching", MatchStatusName(3));
    EXPECT_STREQ("unknown", MatchStatusName(7));
}

class GameCenterMatchStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        fFolder = std::filesystem::temp_directory_path() /
                  ("kestro-turnbased-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        // The folder name repeats whenever seed and test name do, so whatever an interrupted run
        // left behind is cleared first.
        std::filesystem::remove_all(fFolder);
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }
    std::filesystem::path fFolder;
};

TEST_F(GameCenterMatchStoreTest, KeepsMatchesAsGivenAcrossOpenings) {
    GKTurnBasedMatch match;
    {
        // This store is destroyed at the end of the block, so what the second one loads can only
        // come from the folder.
        GameCenterMatches store(fFolder.string());
        // The quote and the statement in the ID must be plain characters to the store: Load and
        // Remove below have to find the match by exactly this text.
        match.fID = "M:'); DROP TABLE turn_matches; --";
        match.fCreated = 1700000000;
        match.fCurrent = 1;
        match.fMessage = "it's \"quoted\"";
        // The length is needed because a zero byte follows the nine characters of JSON: 9 + 1 + 4
        // for "tail" makes 14. Without it the string would end at the zero byte.
        match.fData = std::string("{\"a\" : 1}\0tail", 14);
        match.fTurnDeadline = 1700003600;
        match.fParticipants = {{"G:1", "Me", 0, false}, {"G:2", "O'Neil", 1, true}};
        std::string error;
        ASSERT_TRUE(store.Save(match, error)) << error;
    }
    GameCenterMatches store(fFolder.string());
    GKTurnBasedMatch loaded;
    std::string error;
    ASSERT_TRUE(store.Load(match.fID, loaded, error)) << error;
    EXPECT_EQ(match.fMessage, loaded.fMessage);
    EXPECT_EQ(match.fData, loaded.fData);
    EXPECT_EQ(1, loaded.fCurrent);
    EXPECT_EQ(1700003600, loaded.fTurnDeadline);
    ASSERT_EQ(2u, loaded.fParticipants.size());
    EXPECT_EQ("O'Neil", loaded.fParticipants[1].fAlias);
    EXPECT_EQ(1, loaded.fParticipants[1].fOutcome);
    EXPECT_TRUE(loaded.fParticipants[1].fLeft);

    std::vector<GKTurnBasedMatch> all;
    ASSERT_TRUE(store.LoadAll("G:2", all, error));
    EXPECT_EQ(1u, all.size());
    // The list still holds the match from the call above, so this passes only if LoadAll empties
    // it first. Finding no match counts as success.
    ASSERT_TRUE(store.LoadAll("G:3", all, error));
    EXPECT_TRUE(all.empty());
    ASSERT_TRUE(store.Remove(match.fID, error));
    EXPECT_FALSE(store.Load(match.fID, loaded, error));
}

TEST_F(GameCenterMatchStoreTest, RefusesDataOverTheLimitAndKeepsTheOldData) {
    GameCenterMatches store(fFolder.string());
    GKTurnBasedMatch match;
    match.fID = "M:1";
    match.fParticipants = {{"G:1", "Me", 0, false}};
    // Data of exactly the limit is accepted; the one byte added below is what tips it over.
    match.fData = std::string(GameCenterMatches::kMaxMatchData, 'x');
    std::string error;
    ASSERT_TRUE(store.Save(match, error)) << error;
    match.fData->push_back('y');
    EXPECT_FALSE(store.Save(match, error));
    EXPECT_NE(std::string::npos, error.find("65536"));
    GKTurnBasedMatch loaded;
    // The refused save must leave the earlier one whole: neither the longer data nor an emptied
    // match may be found here.
    ASSERT_TRUE(store.Load("M:1", loaded, error));
    EXPECT_EQ(GameCenterMatches::kMaxMatchData, loaded.fData->size());
}


TEST_F(GameCenterMatchStoreTest, KeepsExchangesWithTheirRepliesAndRemovesThemWithTheMatch) {
    GameCenterMatches store(fFolder.string());
    GKTurnBasedMatch match;
    match.fID = "M:x";
    match.fParticipants = {{"G:1", "Me", 0, false}, {"G:2", "Ada", 0, false}, {"G:3", "Bob", 0, false}};
    GameCenterExchange first;
    first.fID = "X:1";
    first.fSender = "G:2";
    first.fMessage = "swap'); --";
    first.fData = std::string("\0\1bytes", 7);
    // One recipient has replied with data, the other has not and carries std::nullopt, which must
    // come back as no data rather than as an empty string.
    first.fRecipients = {{"G:3", true, "ok", std::string("reply")}, {"G:1", false, "", std::nullopt}};
    GameCenterExchange second;
    second.fID = "X:2";
    second.fSender = "G:3";
    second.fStatus = GameCenterExchange::kCancelled;
    match.fExchanges = {first, second};
    std::string error;
    ASSERT_TRUE(store.Save(match, error)) << error;
    // Saving again replaces the exchanges rather than adding to them.
    ASSERT_TRUE(store.Save(match, error)) << error;

    GKTurnBasedMatch loaded;
    ASSERT_TRUE(store.Load("M:x", loaded, error)) << error;
    ASSERT_EQ(2u, loaded.fExchanges.size());
    const GameCenterExchange& x = loaded.fExchanges[0];
    EXPECT_EQ("X:1", x.fID);
    EXPECT_EQ("G:2", x.fSender);
    EXPECT_EQ(GameCenterExchange::kActive, x.fStatus);
    EXPECT_EQ(first.fMessage, x.fMessage);
    EXPECT_EQ(first.fData, x.fData);
    ASSERT_EQ(2u, x.fRecipients.size());
    EXPECT_EQ("G:3", x.fRecipients[0].fPlayerID);
    EXPECT_TRUE(x.fRecipients[0].fReplied);
    EXPECT_EQ("reply", x.fRecipients[0].fData.value_or(""));
    EXPECT_FALSE(x.fRecipients[1].fReplied);
    EXPECT_FALSE(x.fRecipients[1].fData.has_value());
    EXPECT_EQ(GameCenterExchange::kCancelled, loaded.fExchanges[1].fStatus);
    EXPECT_TRUE(loaded.fExchanges[1].fRecipients.empty());

    // Removing the match must take its exchanges along: an M:x saved anew without any may not get
    // the old ones back.
    ASSERT_TRUE(store.Remove("M:x", error));
    match.fID = "M:y";
    match.fExchanges.clear();
    ASSERT_TRUE(store.Save(match, error));
    match.fID = "M:x";
    ASSERT_TRUE(store.Save(match, error));
    // The variable still holds the two exchanges loaded earlier, so Load has to replace the list
    // and not append to it.
    ASSERT_TRUE(store.Load("M:x", loaded, error));
    EXPECT_TRUE(loaded.fExchanges.empty());
}

TEST(GameCenterExchangeDataTest, KeyedArchiveOfPlainValuesRoundTrips) {
    Vun::HostInfoValue value;
    ASSERT_TRUE(Vun::HostInfoValue::Parse(
        R"({"gold": -5, "ratio": 0.25, "urgent": true, "name": "O'Neil", "items": ["bow", {"n": 2}], "gone": null})",
        value));
    const std::string archive = GameCenterCache::EncodeValue(value);
    ASSERT_EQ(0, archive.compare(0, 8, "bplist00"));
    // The caller owns the decoded tree. Only its root is released below, after the last use of the
    // values looked up inside it.
    KestroValue* decoded = GameCenterCache::DecodeValue(archive);
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(kKestroValueDictionary, KestroValueGetType(decoded));
    EXPECT_EQ(-5, KestroValueGetNumber(KestroValueDictionaryGet(decoded, "gold")));
    EXPECT_EQ(0.25, KestroValueGetNumber(KestroValueDictionaryGet(decoded, "ratio")));
    EXPECT_EQ(kKestroValueBool, KestroValueGetType(KestroValueDictionaryGet(decoded, "urgent")));
    EXPECT_STREQ("O'Neil", KestroValueGetString(KestroValueDictionaryGet(decoded, "name"), nullptr));
    const KestroValue* items = KestroValueDictionaryGet(decoded, "items");
    ASSERT_EQ(2u, KestroValueCount(items));
    EXPECT_STREQ("bow", KestroValueGetString(KestroValueArrayAt(items, 0), nullptr));
    EXPECT_EQ(2, KestroValueGetNumber(KestroValueDictionaryGet(KestroValueArrayAt(items, 1), "n")));
    // JSON null has no archived form: the key is left out.
    EXPECT_EQ(nullptr, KestroValueDictionaryGet(decoded, "gone"));
    KestroValueRelease(decoded);

    // Data that is no keyed archive decodes to nothing (the entry leaves it out).
    EXPECT_EQ(nullptr, GameCenterCache::DecodeValue("not an archive"));
    // Half an archive still starts with the right signature, but the trailer at the end of a
    // binary property list, which is needed to find the objects, is gone.
    EXPECT_EQ(nullptr, GameCenterCache::DecodeValue(archive.substr(0, archive.size() / 2)));
}

// A keyed archive of levels arrays, each holding the next one fanout times
// (the same object each time), the last holding a string.
std::string SharedArraysArchive(int levels, int fanout) {
    // References are positions in this list, so the order of appending matters. With levels = 3,
    // "$null" is 0, the arrays are 1 to 3, the leaf is 4 and the class entry is 5.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    const int arrayClass = levels + 2;
    for (int level = 1; level <= levels; ++level) {
        plist_t array = plist_new_dict();
        plist_t items = plist_new_array();
        // The last array's reference, levels + 1, lands on the leaf string.
        for (int i = 0; i < fanout; ++i) plist_array_append_item(items, plist_new_uid(level + 1));
        plist_dict_set_item(array, "NS.objects", items);
        plist_dict_set_item(array, "$class", plist_new_uid(arrayClass));
        plist_array_append_item(objects, array);
    }
    plist_array_append_item(objects, plist_new_string("leaf"));
    plist_t info = plist_new_dict();
    plist_dict_set_item(info, "$classname", plist_new_string("NSArray"));
    plist_array_append_item(objects, info);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "root", plist_new_uid(1));
    plist_t archive = plist_new_dict();
    plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(archive, "$top", top);
    plist_dict_set_item(archive, "$objects", objects);
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(archive, &bytes, &length);
    std::string result(bytes, length);
    free(bytes);
    // Appended and set nodes belong to their parent, so freeing the outermost one frees them all;
    // bytes is a separate buffer and was freed on its own.
    plist_free(archive);
    return result;
}

// Counts by path, not by object: a shared array is walked again at each place that names it, which
// gives the size of the decoded tree.
size_t CountLeaves(const KestroValue* value) {
    if (KestroValueGetType(value) != kKestroValueArray) return 1;
    size_t count = 0;
    for (size_t i = 0; i < KestroValueCount(value); ++i) count += CountLeaves(KestroValueArrayAt(value, i));
    return count;
}

struct SharedCase {
    int levels;
    int fanout;
    size_t leaves; // 0: refused
};

class GameCenterSharedArchiveTest : public ::testing::TestWithParam<SharedCase> {};

// An object may be named more than once, but an archive of a few hundred
// bytes that names its arrays twice at each of twenty levels would decode to
// a million values (and at thirty, a billion): it is refused instead.
TEST_P(GameCenterSharedArchiveTest, DecodesSharedObjectsOnlyWithinTheArchiveSize) {
    const SharedCase& c = GetParam();
    const std::string archive = SharedArraysArchive(c.levels, c.fanout);
    KestroValue* decoded = GameCenterCache::DecodeValue(archive);
    if (c.leaves == 0) {
        EXPECT_EQ(nullptr, decoded) << archive.size() << " bytes";
    } else {
        ASSERT_NE(nullptr, decoded);
        EXPECT_EQ(c.leaves, CountLeaves(decoded));
    }
    KestroValueRelease(decoded);
}

// The leaves are fanout to the power of levels: 3 for one level of three, 4 * 4 * 4 = 64 for three
// levels of four. Twenty levels of two would give 1048576, so that row expects a refusal.
INSTANTIATE_TEST_SUITE_P(Cases, GameCenterSharedArchiveTest,
                         ::testing::Values(SharedCase{1, 3, 3}, SharedCase{3, 4, 64}, SharedCase{20, 2, 0}));

} // namespace
} // namespace Kestro
