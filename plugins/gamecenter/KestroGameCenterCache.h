// The local score cache of the game-service manager: one file holding a keyed
// archive (binary property list) whose root object is a dictionary:
//   "SavedScores": array of data, each a keyed archive of one GKScore
//                  (leaderboard identifier and 64-bit value), oldest first;
//   <player key>:  dictionary of leaderboard identifier -> best score
//                  (64-bit integer), achievement identifier -> percent
//                  (double), and "SavedAchievements" -> {identifier: percent}
//                  of progress not reported yet.
// Every change reads the whole archive, changes it and writes it back
// atomically (a new file renamed over the old one).
#ifndef KestroGameCenterCache_H
#define KestroGameCenterCache_H

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct KestroValue KestroValue;
namespace Vun {
class HostInfoValue;
}

namespace Kestro {

class GameCenterCache {
public:
    static const char kFileName[];
    static const char kSavedScoresKey[];
    static const char kSavedAchievementsKey[];
    static const char kUnknownPlayerKey[];

    explicit GameCenterCache(std::string path) : fPath(std::move(path)) {}

    // Writes an archive of an empty dictionary when the file is missing or
    // cannot be read as one.
    void SetUp();

    std::optional<int64_t> GetBestScore(const std::string& player, const std::string& leaderboard) const;
    void SetBestScore(const std::string& player, const std::string& leaderboard, int64_t value);
    std::optional<double> GetAchievementPercent(const std::string& player, const std::string& identifier) const;
    void SetAchievementPercents(const std::string& player, const std::vector<std::pair<std::string, double>>& values);

    // Appends a score to "SavedScores" (the caller skips zero scores).
    void QueueScore(const std::string& leaderboard, int64_t value);
    // Removes and answers the oldest saved score; false when there is none
    // (an item that cannot be read is dropped and the next one tried).
    bool TakeSavedScore(std::string& leaderboard, int64_t& value);
    std::vector<std::pair<std::string, int64_t>> GetSavedScores() const;

    // Keeps the higher percent per identifier.
    void SaveAchievementForLater(const std::string& player, const std::string& identifier, double percent);
    bool TakeSavedAchievement(const std::string& player, std::string& identifier, double& percent);

    // The keyed-archive codec for the two object kinds the file holds.
    static std::string EncodeScore(const std::string& leaderboard, int64_t value);
    static bool DecodeScore(const std::string& archive, std::string& leaderboard, int64_t& value);

    // Keyed archives of plain values (dictionaries, arrays, strings,
    // numbers, booleans), as exchange data is kept: a JSON null is left out.
    static std::string EncodeValue(const Vun::HostInfoValue& value);
    // The archived value, or null when the bytes are no keyed archive of
    // such values. The caller releases it.
    static KestroValue* DecodeValue(const std::string& archive);

    const std::string& GetPath() const { return fPath; }

private:
    std::string fPath;
};

} // namespace Kestro

#endif
