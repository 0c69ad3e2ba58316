// A match request as the match functions read it from their Lua arguments:
// the player counts, the invitation message, the player group, the
// matchmaking mode and the invited players. Turn-based and real-time
// matches read the same keys the same way; each names the argument
// positions it uses.
#ifndef GKMatchRequest_H
#define GKMatchRequest_H

#include "KestroGameCenterService.h"

#include <optional>
#include <string>
#include <vector>

struct lua_State;

namespace Kestro {

struct GKMatchRequest {
    // The request's defaults when an argument is absent.
    static constexpr int kDefaultMinPlayers = 2;
    static constexpr int kDefaultMaxPlayers = 2;

    // Matchmaking modes: 0 the default, 1 "nearbyOnly", 2 "automatchOnly",
    // 3 "inviteOnly".
    enum Mode { kDefaultMode = 0, kNearbyOnly = 1, kAutomatchOnly = 2, kInviteOnly = 3 };

    int fMinPlayers = kDefaultMinPlayers;
    int fMaxPlayers = kDefaultMaxPlayers;
    std::optional<std::string> fInviteMessage;
    std::optional<int> fPlayerGroup;
    int fMode = kDefaultMode;
    // Whether a recipients table was given, and the recent players it names.
    bool fHasRecipients = false;
    std::vector<GameCenterPlayer> fRecipients;
};

// Where a function keeps each part of the request among its arguments
// (1-based stack indices); 0 when it has no such argument.
struct GameCenterRequestArguments {
    int fMinPlayers = 0;
    int fMaxPlayers = 0;
    int fInviteMessage = 0;
    int fRecipients = 0;
    int fPlayerGroup = 0;
    int fMode = 0;
};

// Reads the request: player counts and the group from numbers (truncated to
// whole numbers, kept within int), the message from a string, the mode from
// its name (any other value: the default mode), the recipients from the
// values of a table resolved against recentPlayers. Never raises; leaves
// the stack as it was.
GKMatchRequest ReadMatchRequest(lua_State* L, const GameCenterRequestArguments& where,
                                        const std::vector<GameCenterPlayer>& recentPlayers);

// The recent players whose player IDs are among the values of the table at
// index (string values compared as text), each once, in the order of
// recentPlayers; IDs that name no recent player are dropped. Empty when the
// value is no table.
std::vector<GameCenterPlayer> ResolveRecipients(lua_State* L, int index,
                                                const std::vector<GameCenterPlayer>& recentPlayers);

// The mode of a mode name ("nearbyOnly", "automatchOnly", "inviteOnly");
// kDefaultMode for any other name or none.
int MatchmakingModeFromName(const char* name);

} // namespace Kestro

#endif
