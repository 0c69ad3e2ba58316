// The game-service manager's score cache: the keyed-archive file read back,
// best-score bookkeeping by sort order, scores and achievements kept while
// the player is not signed in and sent at the next sign-in.
#include "KestroGameCenterCache.h"
#include "KestroGameCenterManager.h"
#include "KestroGameCenterService.h"
#include "KestroNativeValue.h"
#include "Vun_HostInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

namespace {

using Kestro::GameCenterCache;
using Kestro::GameCenterManager;
using Kestro::GameCenterService;

class GameCenterCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestro-gamecenter-XXXXXX";
        fFolder = mkdtemp(pattern);
        std::ofstream(fFolder + "/gamecenter.json")
            << R"({"leaderboards": [{"identifier": "high"}, {"identifier": "laps", "lowerIsBetter": true}]})";
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }

    std::string CachePath() const { return fFolder + "/data/" + GameCenterCache::kFileName; }

    // A manager whose main queue is run by Drain.
    struct Fixture : GameCenterManager::Delegate {
        GameCenterService service;
        GameCenterManager manager;
        std::vector<std::function<void()>> queue;
        std::vector<std::string> reports;
        std::vector<int> errors;
        Fixture(const std::string& folder, const std::string& cache)
            : service(folder + "/gamecenter.json", folder + "/data"),
              manager(service, cache, [this](std::function<void()> b) { queue.push_back(std::move(b)); }) {
            manager.SetDelegate(this);
            manager.SetUpWithoutEncryption();
        }
        void Drain() {
            while (!queue.empty()) {
                auto blocks = std::move(queue);
                queue.clear();
                for (auto& b : blocks) b();
            }
        }
        void AuthenticateUser(bool withScreen) override { reports.push_back(withScreen ? "screen" : "signed in"); }
        void ManagerError(int code, const std::string&) override { errors.push_back(code); }
        void ScoreReported(const std::string& board, int64_t value, const std::string& error) override {
            reports.push_back(board + " " + std::to_string(value) + (error.empty() ? " sent" : " failed"));
        }
    };

    std::string fFolder;
};

TEST_F(GameCenterCacheTest, TheArchiveRoundTripsEveryKindOfEntry) {
    GameCenterCache cache(CachePath());
    cache.SetUp();
    ASSERT_TRUE(std::filesystem::exists(CachePath()));
    const int64_t big = (int64_t(1) << 40) + 1;
    cache.SetBestScore("G:1", "high", big);
    cache.SetBestScore("G:1", "low", -5);
    cache.SetAchievementPercents("G:1", {{"first", 12.5}});
    cache.QueueScore("high", 7);
    cache.QueueScore("laps", -3);
    cache.SaveAchievementForLater("G:1", "a", 50);
    cache.SaveAchievementForLater("G:1", "a", 20);
    cache.SaveAchievementForLater("G:1", "b", 10);

    GameCenterCache again(CachePath());
    EXPECT_EQ(std::optional<int64_t>(big), again.GetBestScore("G:1", "high"));
    EXPECT_EQ(std::optional<int64_t>(-5), again.GetBestScore("G:1", "low"));
    EXPECT_EQ(std::optional<double>(12.5), again.GetAchievementPercent("G:1", "first"));
    EXPECT_FALSE(again.GetBestScore("G:2", "high").has_value());
    using Saved = std::vector<std::pair<std::string, int64_t>>;
    EXPECT_EQ((Saved{{"high", 7}, {"laps", -3}}), again.GetSavedScores());

    std::string id;
    double percent = 0;
    std::vector<std::pair<std::string, double>> achievements;
    while (again.TakeSavedAchievement("G:1", id, percent)) achievements.emplace_back(id, percent);
    EXPECT_EQ((std::vector<std::pair<std::string, double>>{{"a", 50}, {"b", 10}}), achievements);

    // The file is a keyed archive in binary property-list form.
    std::ifstream in(CachePath(), std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    EXPECT_EQ("bplist00", head);
    std::string leaderboard;
    int64_t value = 0;
    ASSERT_TRUE(GameCenterCache::DecodeScore(GameCenterCache::EncodeScore("x", big), leaderboard, value));
    EXPECT_EQ("x", leaderboard);
    EXPECT_EQ(big, value);
}

// A UTF-16 string of an archive can hold a NUL, which no text of the cache or
// of exchange data holds: the score is refused, where reading the string as
// a C string made libplist abort.
TEST(GameCenterArchiveTest, AUtf16StringWithANulInsideIsNotRead) {
    std::string archive = GameCenterCache::EncodeScore("a\xc3\xa9", 7);
    // "aé" is written as UTF-16 (marker 0x62, two code units): é becomes NUL.
    const std::string written("\x62\x00\x61\x00\xe9", 5);
    const size_t at = archive.find(written);
    ASSERT_NE(std::string::npos, at);
    archive[at + written.size() - 1] = '\0';
    std::string leaderboard;
    int64_t value = 0;
    EXPECT_FALSE(GameCenterCache::DecodeScore(archive, leaderboard, value));
    KestroValue* decoded = GameCenterCache::DecodeValue(archive);
    EXPECT_EQ(nullptr, decoded); // a score is no plain value
    KestroValueRelease(decoded);

    // The same string as exchange data: the value is left out.
    Vun::HostInfoValue plain;
    ASSERT_TRUE(Vun::HostInfoValue::Parse(R"({"k": "a\u00e9", "n": 1})", plain));
    std::string data = GameCenterCache::EncodeValue(plain);
    const size_t place = data.find(written);
    ASSERT_NE(std::string::npos, place);
    data[place + written.size() - 1] = '\0';
    decoded = GameCenterCache::DecodeValue(data);
    ASSERT_NE(nullptr, decoded);
    EXPECT_EQ(nullptr, KestroValueDictionaryGet(decoded, "k"));
    EXPECT_EQ(1, KestroValueGetNumber(KestroValueDictionaryGet(decoded, "n")));
    KestroValueRelease(decoded);
}

TEST_F(GameCenterCacheTest, AnUnreadableFileIsReplacedByAnEmptyArchive) {
    std::filesystem::create_directories(fFolder + "/data");
    for (const char* content : {"not an archive", "bplist00garbage", ""}) {
        std::ofstream(CachePath(), std::ios::trunc) << content;
        GameCenterCache cache(CachePath());
        cache.SetUp();
        EXPECT_TRUE(cache.GetSavedScores().empty());
        cache.SetBestScore("p", "high", 3);
        EXPECT_EQ(std::optional<int64_t>(3), cache.GetBestScore("p", "high")) << content;
    }
}

TEST_F(GameCenterCacheTest, BestScoresFollowTheSortOrder) {
    Fixture f(fFolder, CachePath());
    f.manager.CheckAvailability(true);
    f.Drain();
    ASSERT_TRUE(f.manager.IsAvailable());
    const std::string me = f.manager.PlayerKey();
    f.manager.SaveAndReportScore(100, "high", 0);
    f.manager.SaveAndReportScore(90, "high", 0);
    // Lower is better, and nothing stored yet: 50 is not below 0.
    f.manager.SaveAndReportScore(50, "laps", 1);
    f.Drain();
    EXPECT_EQ(std::optional<int64_t>(100), f.manager.GetCache().GetBestScore(me, "high"));
    EXPECT_FALSE(f.manager.GetCache().GetBestScore(me, "laps").has_value());
    EXPECT_EQ((std::vector<std::string>{"signed in", "high 100 sent", "high 90 sent", "laps 50 sent"}), f.reports);
    // An unknown leaderboard fails to send; the score waits in the cache.
    f.manager.SaveAndReportScore(5, "nowhere", 0);
    f.Drain();
    EXPECT_EQ("nowhere 5 failed", f.reports.back());
    EXPECT_EQ(1u, f.manager.GetCache().GetSavedScores().size());
}

TEST_F(GameCenterCacheTest, ScoresSubmittedBeforeSignInAreSentAtTheNextSignIn) {
    {
        Fixture f(fFolder, CachePath());
        // Not signed in yet: kept (a zero score is not), no report.
        f.manager.SaveAndReportScore(250, "high", 0);
        f.manager.SaveAndReportScore(0, "high", 0);
        f.manager.SaveAchievementForLater("first", 40);
        EXPECT_EQ(1u, f.manager.GetCache().GetSavedScores().size());
        EXPECT_EQ(std::optional<int64_t>(250),
                  f.manager.GetCache().GetBestScore(GameCenterCache::kUnknownPlayerKey, "high"));
        EXPECT_TRUE(f.reports.empty());
        // The process ends before the sign-in completes.
    }
    Fixture later(fFolder, CachePath());
    later.manager.CheckAvailability(true);
    later.Drain();
    ASSERT_TRUE(later.manager.IsAvailable());
    EXPECT_TRUE(later.manager.GetCache().GetSavedScores().empty());
    Kestro::GameCenterQuery query;
    std::vector<Kestro::GameCenterScore> scores;
    std::string error;
    ASSERT_TRUE(later.service.LoadScores("high", query, scores, error)) << error;
    ASSERT_EQ(1u, scores.size());
    EXPECT_EQ(250, scores[0].fValue);
    // The synchronisation after sign-in brings the player's best into the cache.
    EXPECT_EQ(std::optional<int64_t>(250), later.manager.GetCache().GetBestScore(later.manager.PlayerKey(), "high"));
}

} // namespace
