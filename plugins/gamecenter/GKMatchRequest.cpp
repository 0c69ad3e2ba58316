/*
 * Turns the arguments of a Lua call into a GKMatchRequest. ReadMatchRequest takes the stack index
 * of each argument, where 0 means it was not given, and leaves the request's own default for
 * minimum, maximum, message or mode when a value is missing or of the wrong type. Recipients are
 * narrowed to known recent players by ResolveRecipients.
 */
#include "GKMatchRequest.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace Kestro {

namespace {

// A number argument as a whole number within int (NaN counts as absent).
std::optional<int> WholeNumber(lua_State* L, int index) {
    if (index == 0 || lua_type(L, index) != LUA_TNUMBER) return std::nullopt;
    const double value = lua_tonumber(L, index);
    if (std::isnan(value)) return std::nullopt;
    // The limits are applied before the cast, because converting a double outside the range of int
    // is undefined. 1e12 gives INT_MAX, and 2.9 is cut to 2.
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    if (value <= static_cast<double>(INT_MIN)) return INT_MIN;
    return static_cast<int>(std::trunc(value));
}

} // namespace

// A null or unknown name falls back to the default mode without an error; case matters.
int MatchmakingModeFromName(const char* name) {
    if (!name) return GKMatchRequest::kDefaultMode;
    if (std::strcmp(name, "nearbyOnly") == 0) return GKMatchRequest::kNearbyOnly;
    if (std::strcmp(name, "automatchOnly") == 0) return GKMatchRequest::kAutomatchOnly;
    if (std::strcmp(name, "inviteOnly") == 0) return GKMatchRequest::kInviteOnly;
    return GKMatchRequest::kDefaultMode;
}

std::vector<GameCenterPlayer> ResolveRecipients(lua_State* L, int index,
                                                const std::vector<GameCenterPlayer>& recentPlayers) {
    std::vector<GameCenterPlayer> recipients;
    if (index == 0 || !lua_istable(L, index)) return recipients;
    // The pushes below would shift a negative index: with 5 values on the stack, -1 becomes 5 and
    // stays right.
    if (index < 0) index = lua_gettop(L) + index + 1;
    std::vector<std::string> wanted;
    lua_pushnil(L);
    while (lua_next(L, index)) {
        // lua_type, not lua_isstring: a number value stays a number (no
        // player ID), and converting it in place would upset lua_next.
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            wanted.emplace_back(text, length);
        }
        // Removes the value but leaves the key, which lua_next needs to go on.
        lua_pop(L, 1);
    }
    // The result follows the order of recentPlayers, not of the Lua table; IDs not found there are
    // dropped and duplicates appear once.
    for (const GameCenterPlayer& player : recentPlayers) {
        const bool named = std::find(wanted.begin(), wanted.end(), player.fPlayerID) != wanted.end();
        const bool taken = std::any_of(recipients.begin(), recipients.end(),
                                       [&](const GameCenterPlayer& p) { return p.fPlayerID == player.fPlayerID; });
        if (named && !taken) recipients.push_back(player);
    }
    return recipients;
}

GKMatchRequest ReadMatchRequest(lua_State* L, const GameCenterRequestArguments& where,
                                        const std::vector<GameCenterPlayer>& recentPlayers) {
    GKMatchRequest request;
    if (const std::optional<int> minimum = WholeNumber(L, where.fMinPlayers)) request.fMinPlayers = *minimum;
    if (const std::optional<int> maximum = WholeNumber(L, where.fMaxPlayers)) request.fMaxPlayers = *maximum;
    if (where.fInviteMessage != 0 && lua_type(L, where.fInviteMessage) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, where.fInviteMessage, &length);
        request.fInviteMessage = std::string(text, length);
    }
    request.fPlayerGroup = WholeNumber(L, where.fPlayerGroup);
    if (where.fMode != 0 && lua_type(L, where.fMode) == LUA_TSTRING) {
        request.fMode = MatchmakingModeFromName(lua_tostring(L, where.fMode));
    }
    if (where.fRecipients != 0 && lua_istable(L, where.fRecipients)) {
        // Set even when no recipient is recognized, so an empty result differs from no table at
        // all.
        request.fHasRecipients = true;
        request.fRecipients = ResolveRecipients(L, where.fRecipients, recentPlayers);
    }
    return request;
}

} // namespace Kestro
