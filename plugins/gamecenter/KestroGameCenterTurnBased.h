// Turn-based matches of the game service: matches, their participants in
// turn order, outcomes, the current participant, match data and turn
// deadlines, kept in the service's SQLite database. The local player plays
// from the game; the other participants are stand-in players of this
// machine (the players of "gamecenter.json") that take their turn as soon as
// it comes to them.
#ifndef KestroGameCenterTurnBased_H
#define KestroGameCenterTurnBased_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct sqlite3;
struct lua_State;
struct luaL_Reg;

namespace Kestro {

struct GameCenterParticipant {
    std::string fPlayerID;
    std::string fAlias;
    int fOutcome = 0;
    bool fLeft = false; // quit the match (in or out of turn)
};

// An exchange between participants outside the turn order: its sender, its
// recipients with their replies, a message and data (a keyed archive).
struct GameCenterExchangeRecipient {
    std::string fPlayerID;
    bool fReplied = false;
    std::string fMessage;
    std::optional<std::string> fData;
};

struct GameCenterExchange {
    // 1 active, 2 complete (every recipient replied), 4 cancelled.
    static constexpr int kActive = 1, kComplete = 2, kCancelled = 4;
    std::string fID;
    std::string fSender;
    int fStatus = kActive;
    std::string fMessage;
    std::optional<std::string> fData;
    std::vector<GameCenterExchangeRecipient> fRecipients;
};

struct GKTurnBasedMatch {
    std::string fID;
    int64_t fCreated = 0; // seconds since 1970
    int fStatus = 1;      // 0 unknown, 1 open, 2 ended, 3 matching
    int fCurrent = -1;    // index into fParticipants, -1 none
    std::string fMessage;
    std::optional<std::string> fData;
    int64_t fTurnDeadline = 0; // seconds since 1970 on the host's clock, 0 none
    std::vector<GameCenterParticipant> fParticipants;
    std::vector<GameCenterExchange> fExchanges;

    const GameCenterParticipant* Current() const {
        return fCurrent >= 0 && fCurrent < static_cast<int>(fParticipants.size()) ? &fParticipants[fCurrent] : nullptr;
    }
};

class GameCenterMatches {
public:
    // The largest match data a match holds, in bytes.
    static constexpr size_t kMaxMatchData = 64 * 1024;

    explicit GameCenterMatches(const std::string& dataFolder);
    ~GameCenterMatches();
    GameCenterMatches(const GameCenterMatches&) = delete;
    GameCenterMatches& operator=(const GameCenterMatches&) = delete;

    bool Save(const GKTurnBasedMatch& match, std::string& error);
    bool Load(const std::string& id, GKTurnBasedMatch& match, std::string& error);
    bool LoadAll(const std::string& playerID, std::vector<GKTurnBasedMatch>& matches, std::string& error);
    bool Remove(const std::string& id, std::string& error);
    // A new match ID ("M:...") or, with the prefix "X:", exchange ID.
    std::string NewID(const char* prefix = "M:");

private:
    bool Open(std::string& error);
    std::string fPath;
    sqlite3* fDatabase = nullptr;
};

// The participant after the current one that has not quit; the current one
// when all others have; -1 with no participants.
int NextParticipant(const GKTurnBasedMatch& match);

// Outcome <-> name.
const char* OutcomeName(int outcome);
int OutcomeFromName(const char* name);
const char* MatchStatusName(int status);

extern const luaL_Reg kGameCenterTurnBased[];

} // namespace Kestro

#endif
