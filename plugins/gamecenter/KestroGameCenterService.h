// The game service behind the gamecenter library: one local player signed in
// on this machine (the user name as alias, an identifier stable per machine
// and user; "localPlayer" in the game's file names another, so that several
// instances on one machine can play each other), the leaderboards, achievements, other players and received
// challenges a game defines in "gamecenter.json" in its folder, and the
// scores and achievement progress kept in an SQLite database in the game's
// data folder. Everything runs on the main thread; answers are immediate and
// the library delivers them through the main queue.
#ifndef KestroGameCenterService_H
#define KestroGameCenterService_H

#include "Vun_HostInfo.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;

namespace Kestro {

struct GameCenterPlayer {
    std::string fPlayerID;
    std::string fAlias;
};

struct GameCenterScore {
    std::string fLeaderboard;
    std::string fPlayerID;
    std::string fAlias;
    int64_t fValue = 0;
    int64_t fDate = 0; // seconds since 1970, UTC
    int fRank = 0;
};

struct GameCenterAchievementDescription {
    std::string fIdentifier;
    std::string fTitle;
    std::string fAchievedDescription;
    std::string fUnachievedDescription;
    bool fHidden = false;
    bool fReplayable = false;
};

struct GameCenterAchievement {
    std::string fIdentifier;
    double fPercent = 0;
    int64_t fDate = 0;
};

struct GameCenterChallenge {
    GameCenterPlayer fIssuer;
    int fState = 0; // 0 invalid, 1 pending, 2 complete, 3 declined
    std::optional<std::string> fMessage;
    int64_t fIssueDate = 0;
    std::optional<int64_t> fCompletionDate;
};

// A stand-in player's invitation to a real-time match.
struct GameCenterInvitation {
    GameCenterPlayer fSender;
    std::string fMessage;
};

struct GameCenterQuery {
    int fTimeScope = 2;   // 0 today, 1 week, 2 all time
    int fPlayerScope = 0; // 0 global, 1 friends
    int fRangeStart = 1;  // 1-based
    int fRangeLength = 25;
};

class GameCenterService {
public:
    static const char kDefinitionFileName[];

    // definitionPath: the game's "gamecenter.json" (may be missing: nothing
    // defined). dataFolder: where the database lives (created when missing).
    GameCenterService(const std::string& definitionPath, const std::string& dataFolder);
    ~GameCenterService();
    GameCenterService(const GameCenterService&) = delete;
    GameCenterService& operator=(const GameCenterService&) = delete;

    const GameCenterPlayer& GetLocalPlayer() const { return fLocal; }
    const std::string& GetTeamPlayerID() const { return fTeamPlayerID; }
    const std::string& GetDataFolder() const { return fDataFolder; }

    // Signs the local player in; false with a reason when the game's file
    // turns sign-in off ("signInFails") or the database cannot be opened.
    bool Authenticate(std::string& error);
    bool IsAuthenticated() const { return fAuthenticated; }
    // Whether the game's file asks for a sign-in screen before the first
    // sign-in ("signInScreen").
    bool OffersSignInScreen() const { return fSignInScreen; }

    std::vector<std::string> GetLeaderboardIdentifiers() const;

    // Records a score of the local player; false with a reason when the
    // player is not signed in or the leaderboard is unknown.
    bool ReportScore(const std::string& leaderboard, int64_t value, std::string& error);
    // The best score of every player in scope, ranked; false with a reason.
    bool LoadScores(const std::string& leaderboard, const GameCenterQuery& query,
                    std::vector<GameCenterScore>& scores, std::string& error);
    // The local player's best (all time), when there is one.
    bool LoadLocalPlayerScore(const std::string& leaderboard, std::optional<GameCenterScore>& score,
                              std::string& error);

    const std::vector<GameCenterAchievementDescription>& GetAchievementDescriptions() const { return fDescriptions; }
    bool LoadAchievements(std::vector<GameCenterAchievement>& achievements, std::string& error);
    // Keeps the higher of the stored and the given percent (0 to 100).
    bool ReportAchievement(const std::string& identifier, double percent, std::string& error);
    bool ResetAchievements(std::string& error);

    const std::vector<GameCenterPlayer>& GetRecentPlayers() const { return fPlayers; }
    const std::vector<GameCenterChallenge>& GetReceivedChallenges() const { return fChallenges; }
    // What a stand-in player does in turn-based matches: its "turnBased"
    // list of actions (objects) in "gamecenter.json", in order; null when
    // it has none.
    const std::vector<Vun::HostInfoValue>* GetTurnBasedActions(const std::string& playerID) const;

    // The real-time invitations stand-in players send the local player
    // (their "realtimeInvite" message in "gamecenter.json").
    const std::vector<GameCenterInvitation>& GetRealtimeInvitations() const { return fInvitations; }
    // Where instances of this machine meet for real-time matches: the
    // environment's KESTRO_GAMECENTER_MATCHES, else the file's
    // "matchFolder", else empty (the per-user default).
    const std::string& GetMatchFolderSetting() const { return fMatchFolder; }

    // A small generated portrait of the player (the local one when empty)
    // as PNG, written whole under a temporary name first.
    bool WritePhoto(const std::string& path, std::string& error, const std::string& playerID = std::string()) const;

private:
    struct Leaderboard {
        std::string fIdentifier;
        bool fLowerIsBetter = false;
    };

    void LoadDefinitions(const std::string& path);
    bool OpenDatabase(std::string& error);
    const Leaderboard* FindLeaderboard(const std::string& identifier) const;
    std::string AliasOf(const std::string& playerID) const;

    GameCenterPlayer fLocal;
    std::string fTeamPlayerID;
    std::string fDataFolder;
    bool fAuthenticated = false;
    bool fSignInFails = false;
    bool fSignInScreen = false;
    std::vector<Leaderboard> fLeaderboards;
    std::vector<GameCenterScore> fSeedScores;
    std::vector<GameCenterAchievementDescription> fDescriptions;
    std::vector<GameCenterPlayer> fPlayers;
    std::vector<GameCenterChallenge> fChallenges;
    std::map<std::string, std::vector<Vun::HostInfoValue>> fTurnBasedActions;
    std::vector<GameCenterInvitation> fInvitations;
    std::string fMatchFolder;
    sqlite3* fDatabase = nullptr;
};

} // namespace Kestro

#endif
