// Reading a match request from Lua arguments: counts, message, group, mode
// and the recipients resolved against the recent players.
#include "GKMatchRequest.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <string>
#include <vector>

namespace Kestro {
namespace {

class MatchRequestTest : public ::testing::Test {
protected:
    // A new state has no libraries opened, so argument lists can use literals and operators but no
    // library functions.
    void SetUp() override { L = luaL_newstate(); }
    void TearDown() override { lua_close(L); }
    // Pushes the values of the Lua expression list as arguments.
    void Arguments(const char* list) {
        // The chunk's results stay on the empty stack, so the first expression lands at index 1. A
        // failed assertion leaves only this helper, not the test that called it.
        ASSERT_EQ(0, luaL_dostring(L, (std::string("return ") + list).c_str())) << lua_tostring(L, -1);
    }
    std::vector<std::string> IDs(const std::vector<GameCenterPlayer>& players) {
        std::vector<std::string> ids;
        for (const GameCenterPlayer& p : players) ids.push_back(p.fPlayerID);
        return ids;
    }
    lua_State* L = nullptr;
    // Resolved recipients come out in this order, so reordering the list changes the expected
    // results.
    const std::vector<GameCenterPlayer> fRecent = {{"G:1", "Ada"}, {"G:2", "Bob"}, {"G:3", "Cy"}};
};

TEST_F(MatchRequestTest, ReadsEveryPartFromItsPosition) {
    // The real-time layout: counts, message, group, mode.
    Arguments("3.9, 4, 'come and play', 7.5, 'automatchOnly', {'G:3', 'G:1', 'G:1', 'G:9', 17}");
    // The top is 6 here, and reading has to leave it there although walking the recipient table
    // pushes keys and values.
    const int top = lua_gettop(L);
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fPlayerGroup = 4;
    where.fMode = 5;
    where.fRecipients = 6;
    const GKMatchRequest request = ReadMatchRequest(L, where, fRecent);
    EXPECT_EQ(top, lua_gettop(L));
    // Fractions are cut off, not rounded: 3.9 gives 3, and the group 7.5 gives 7.
    EXPECT_EQ(3, request.fMinPlayers);
    EXPECT_EQ(4, request.fMaxPlayers);
    EXPECT_EQ("come and play", request.fInviteMessage.value_or("-"));
    EXPECT_EQ(7, request.fPlayerGroup.value_or(-1));
    EXPECT_EQ(GKMatchRequest::kAutomatchOnly, request.fMode);
    EXPECT_TRUE(request.fHasRecipients);
    // Once each, in the order of the recent players; unknown IDs and numbers dropped.
    EXPECT_EQ((std::vector<std::string>{"G:1", "G:3"}), IDs(request.fRecipients));
}

TEST_F(MatchRequestTest, AbsentOrWrongTypesKeepTheDefaults) {
    // Lua itself would convert '4' to a number and 12 to a string; neither is accepted here.
    // Recipients and mode swap places against the test above, so positions must come from the
    // struct.
    Arguments("nil, '4', 12, 1/0, {}, 'fast'");
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fPlayerGroup = 4;
    where.fRecipients = 5;
    where.fMode = 6;
    const GKMatchRequest request = ReadMatchRequest(L, where, fRecent);
    EXPECT_EQ(GKMatchRequest::kDefaultMinPlayers, request.fMinPlayers);
    EXPECT_EQ(GKMatchRequest::kDefaultMaxPlayers, request.fMaxPlayers);
    EXPECT_FALSE(request.fInviteMessage.has_value());
    // 1/0 is infinity, the right type but out of range, and is clamped to INT32_MAX; a missing
    // group would show as -1.
    EXPECT_EQ(INT32_MAX, request.fPlayerGroup.value_or(-1));
    EXPECT_EQ(GKMatchRequest::kDefaultMode, request.fMode);
    // An empty table still counts as a recipient list, unlike a position that is not given.
    EXPECT_TRUE(request.fHasRecipients);
    EXPECT_TRUE(request.fRecipients.empty());

    // Positions a function does not have are not read.
    const GKMatchRequest none = ReadMatchRequest(L, GameCenterRequestArguments{}, fRecent);
    EXPECT_FALSE(none.fHasRecipients);
    EXPECT_FALSE(none.fPlayerGroup.has_value());
}

TEST_F(MatchRequestTest, ModeNames) {
    EXPECT_EQ(1, MatchmakingModeFromName("nearbyOnly"));
    EXPECT_EQ(2, MatchmakingModeFromName("automatchOnly"));
    EXPECT_EQ(3, MatchmakingModeFromName("inviteOnly"));
    // Names match by exact case; an unmatched or null name gives 0.
    EXPECT_EQ(0, MatchmakingModeFromName("InviteOnly"));
    EXPECT_EQ(0, MatchmakingModeFromName(nullptr));
}

TEST_F(MatchRequestTest, ResolvesRecipientsAtANegativeIndex) {
    Arguments("{x = 'G:2', y = 'G:2'}");
    // Walking the table pushes onto the stack, so -1 must go on meaning the table. String keys do
    // not matter, and the repeated ID gives one player.
    EXPECT_EQ((std::vector<std::string>{"G:2"}), IDs(ResolveRecipients(L, -1, fRecent)));
    EXPECT_EQ(1, lua_gettop(L));
}

} // namespace
} // namespace Kestro
