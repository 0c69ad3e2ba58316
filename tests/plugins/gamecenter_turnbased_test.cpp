// The turn-based match store and its rules: the next participant, outcome
// names both ways, match data size and values kept as given.
#include "KestroGameCenterTurnBased.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace Kestro {
namespace {

struct NextCase {
    const char* name;
    std::vector<int> outcomes;
    int current;
    int expected;
};

class NextParticipantTest : public ::testing::TestWithParam<NextCase> {};

TEST_P(NextParticipantTest, SkipsThoseWhoQuit) {
    GameCenterMatch match;
    for (int outcome : GetParam().outcomes) match.fParticipants.push_back({"p", "p", outcome});
    match.fCurrent = GetParam().current;
    EXPECT_EQ(GetParam().expected, NextParticipant(match));
}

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
    EXPECT_STREQ("none", OutcomeName(16711681));
    EXPECT_STREQ("none", OutcomeName(-1));
    EXPECT_EQ(3, OutcomeFromName("lost"));
    EXPECT_EQ(16711680, OutcomeFromName("customRange"));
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
        std::filesystem::remove_all(fFolder);
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }
    std::filesystem::path fFolder;
};

TEST_F(GameCenterMatchStoreTest, KeepsMatchesAsGivenAcrossOpenings) {
    GameCenterMatch match;
    {
        GameCenterMatches store(fFolder.string());
        match.fID = "M:'); DROP TABLE turn_matches; --";
        match.fCreated = 1700000000;
        match.fCurrent = 1;
        match.fMessage = "it's \"quoted\"";
        match.fData = std::string("{\"a\" : 1}\0tail", 14);
        match.fTurnDeadline = 1700003600;
        match.fParticipants = {{"G:1", "Me", 0, false}, {"G:2", "O'Neil", 1, true}};
        std::string error;
        ASSERT_TRUE(store.Save(match, error)) << error;
    }
    GameCenterMatches store(fFolder.string());
    GameCenterMatch loaded;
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

    std::vector<GameCenterMatch> all;
    ASSERT_TRUE(store.LoadAll("G:2", all, error));
    EXPECT_EQ(1u, all.size());
    ASSERT_TRUE(store.LoadAll("G:3", all, error));
    EXPECT_TRUE(all.empty());
    ASSERT_TRUE(store.Remove(match.fID, error));
    EXPECT_FALSE(store.Load(match.fID, loaded, error));
}

TEST_F(GameCenterMatchStoreTest, RefusesDataOverTheLimitAndKeepsTheOldData) {
    GameCenterMatches store(fFolder.string());
    GameCenterMatch match;
    match.fID = "M:1";
    match.fParticipants = {{"G:1", "Me", 0, false}};
    match.fData = std::string(GameCenterMatches::kMaxMatchData, 'x');
    std::string error;
    ASSERT_TRUE(store.Save(match, error)) << error;
    match.fData->push_back('y');
    EXPECT_FALSE(store.Save(match, error));
    EXPECT_NE(std::string::npos, error.find("65536"));
    GameCenterMatch loaded;
    ASSERT_TRUE(store.Load("M:1", loaded, error));
    EXPECT_EQ(GameCenterMatches::kMaxMatchData, loaded.fData->size());
}

} // namespace
} // namespace Kestro
