/*
 * Offers scores, achievements, challenges, player data and service screens to Lua scripts. The
 * functions of the module and its sub-tables are closures over one gameCenterHandle, which owns
 * the service and its manager, created on first use. A typical call checks its arguments, keeps
 * the listener in a slot or as a one-time reference, and posts a block; that block later builds an
 * event table on top of the Lua stack and sends it. Blocks use holder->luaState, so the calls that
 * expect an answer set it first. Release closes the screen and gives up the listeners.
 */
#include "KestroGameCenterLibrary.h"

#include "KestroLibrary.h"
#include "KestroLua.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostServicePanel.h"
#include "Vun_HostView.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroDelegate.h"
#include "Vun_LuaContext.h"
#include "Vun_MHost.h"
#include "Vun_MPlatform.h"
#include "Vun_Reachability.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <optional>
#include <utility>

// Lua's package loader looks for this name when a script requires plugin.gamecenter, with the dot
// turned into an underscore, so it needs C linkage and can't be renamed freely.
extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_gamecenter(lua_State* L) {
    return Kestro::gamecenterLib::OpenWithSubTables(L);
}

namespace Kestro {

namespace {

// Also the name of the data folder built in Manager: another value here would make the service
// look for its saved data elsewhere.
const char kGameService[] = "gamecenter";

// Text of an argument: a number formatted with "%g", anything else its
// string; nothing for a value that has none.
std::optional<std::string> ArgText(lua_State* L, int index) {
    // The exact type is tested because lua_isstring is true for numbers as well. With "%g" the
    // number 1234567 becomes "1.23457e+06", while the string "1234567" passes through unchanged.
    if (lua_type(L, index) == LUA_TNUMBER) {
        char text[64];
        std::snprintf(text, sizeof(text), "%g", lua_tonumber(L, index));
        return std::string(text);
    }
    size_t length = 0;
    const char* text = lua_tolstring(L, index, &length);
    if (!text) {
        return std::nullopt;
    }
    return std::string(text, length);
}

// Pattern "HH:mm yyyy/MMM/d" in GMT with the en_US_POSIX month names.
std::string FormatDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    gmtime_r(&t, &parts);
    // Fixed names rather than strftime, whose month names follow the process locale.
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    // Hours and minutes are padded but the day is not: 0 seconds gives "00:00 1970/Jan/1". tm_year
    // counts from 1900.
    std::snprintf(text, sizeof(text), "%02d:%02d %04d/%s/%d", parts.tm_hour, parts.tm_min, parts.tm_year + 1900,
                  kMonths[parts.tm_mon % 12], parts.tm_mday);
    return text;
}

// Expects the table to be filled on top of the stack and leaves it there. The length is passed
// along, so text with zero bytes is not cut short.
void SetString(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

// Leaves the new event on top of the stack, where callers add their fields and where the send
// functions expect it. A null status leaves that field out.
void NewEvent(lua_State* L, const char* status) {
    KestroLuaNewEvent(L, gamecenterLib::kEvent);
    if (status) {
        lua_pushstring(L, status);
        lua_setfield(L, -2, "status");
    }
}

// The per-call listener at index, or a Lua error naming what is missing.
KestroLuaRef CheckListener(lua_State* L, int index) {
    // luaL_error does not return, so a reference is made only for a usable listener. The caller
    // then owns it and has to pass it to SendOnce or delete it.
    if (!KestroLuaIsListener(L, index, gamecenterLib::kEvent)) {
        luaL_error(L, "Listener expected, got %s", lua_typename(L, lua_type(L, index)));
    }
    return KestroLuaNewRef(L, index);
}

void PushScore(lua_State* L, const GameCenterScore& score) {
    lua_createtable(L, 0, 7);
    SetString(L, "date", FormatDate(score.fDate));
    SetString(L, "leaderboardIdentifier", score.fLeaderboard);
    lua_pushinteger(L, score.fRank);
    lua_setfield(L, -2, "rank");
    SetString(L, "playerId", score.fPlayerID);
    // The value goes to Lua as a lua_Number, usually a double, which holds whole numbers exactly
    // only up to 2^53; formattedValue below is made from the score itself.
    lua_pushnumber(L, static_cast<lua_Number>(score.fValue));
    lua_setfield(L, -2, "value");
    SetString(L, "playerAlias", score.fAlias);
    SetString(L, "formattedValue", std::to_string(score.fValue));
}

// Manager creates the service together with the manager, so calling it first is what makes the
// dereference valid. On first use this also starts the sign-in.
GameCenterService& Service(lua_State* L, gameCenterHandle* holder) {
    holder->Manager(L);
    return *holder->fService;
}

// The lines of a screen: view state 1 the achievements with their percent,
// 2 the received challenges, the matchmaker none, anything else every
// leaderboard's top scores.
std::vector<Vun::HostServicePanel::Row> ScreenRows(GameCenterService& service, int viewState) {
    std::vector<Vun::HostServicePanel::Row> rows;
    std::string error;
    if (viewState == 1) {
        std::vector<GameCenterAchievement> achievements;
        service.LoadAchievements(achievements, error);
        for (const GameCenterAchievementDescription& description : service.GetAchievementDescriptions()) {
            // An achievement that is described but has no reported progress keeps this 0 and is
            // listed as "0%".
            double percent = 0;
            for (const GameCenterAchievement& achievement : achievements) {
                if (achievement.fIdentifier == description.fIdentifier) percent = achievement.fPercent;
            }
            char text[32];
            std::snprintf(text, sizeof(text), "%g%%", percent);
            rows.push_back({description.fTitle.empty() ? description.fIdentifier : description.fTitle, text});
        }
    } else if (viewState == gameCenterHandle::kMatchmakerScreen) {
        rows.push_back({"No matches", ""});
    } else if (viewState == 2) {
        for (const GameCenterChallenge& challenge : service.GetReceivedChallenges()) {
            rows.push_back({challenge.fMessage.value_or(""), challenge.fIssuer.fAlias});
        }
    } else {
        GameCenterQuery query;
        // At most five scores are asked for under each leaderboard's heading.
        query.fRangeLength = 5;
        for (const std::string& leaderboard : service.GetLeaderboardIdentifiers()) {
            rows.push_back({leaderboard, ""});
            std::vector<GameCenterScore> scores;
            service.LoadScores(leaderboard, query, scores, error);
            for (size_t i = 0; i < scores.size(); ++i) {
                rows.push_back({"  " + std::to_string(i + 1) + ". " + scores[i].fAlias, std::to_string(scores[i].fValue)});
            }
        }
    }
    // A load error becomes one last row, after whatever rows could be made.
    if (!error.empty()) rows.push_back({error, ""});
    return rows;
}

// ---- top level

int init(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    holder->luaState = L;
    // The slot is filled before the block is posted, so the login events that follow have a
    // listener to go to.
    holder->initLis.Set(L, 1, gamecenterLib::kEvent);
    // Posted so that, with a run loop, init returns to the script before the sign-in events start.
    holder->Post([holder, L] {
        GameCenterManager& manager = holder->Manager(L);
        manager.SetDelegate(holder);
        manager.SetUpWithoutEncryption();
    });
    return 0;
}

int isAvailable(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // Asked before init, this creates the manager and so starts the sign-in; login events find no
    // listener in initLis then and are dropped by Send.
    lua_pushboolean(L, holder->Manager(L).CheckAvailability(true) ? 1 : 0);
    return 1;
}

int isOnline(lua_State* L) {
    // Stays 0 when there is no reachability object or its flags can't be read, and both cases are
    // answered as offline.
    uint32_t flags = 0;
    if (const auto reachability = Vun_Reachability::reachabilityForInternetConnection()) {
        if (!reachability->ReadFlags(flags)) {
            flags = 0;
        }
    }
    lua_pushboolean(L, (flags & Vun_Reachability::kReachable) != 0);
    return 1;
}

int showInvite(lua_State* L) {
    lua_pushstring(L, "deprecated");
    return 1;
}

int showDefault(lua_State* L) {
    // View state -1 picks the general title and, having no branch of its own in ScreenRows, lists
    // the leaderboards. "finish" is the status sent once the user closes the panel.
    gamecenterLib::ToLibrary(L)->ShowScreen(L, -1, "finish");
    lua_pushstring(L, "showing");
    return 1;
}

// ---- accessPoint (its state; triggering it shows the panel of that view)

int apSetLocation(lua_State* L) {
    // The order matters to apGetCoordinates: odd indexes are the trailing corners, and 2 and up
    // are the bottom ones.
    static const char* kLocations[] = {"topLeading", "topTrailing", "bottomLeading", "bottomTrailing"};
    // A value that is not a string gives null, which ends the loop at once; like an unknown name,
    // it leaves the location as it was.
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
    for (int i = 0; text && i < 4; ++i) {
        if (std::strcmp(text, kLocations[i]) == 0) gamecenterLib::ToLibrary(L)->fAccessPointLocation = i;
    }
    return 0;
}

int apGetCoordinates(lua_State* L) {
    // The access point is a 48-point square 8 points in from its corner of
    // the screen, scaled to content units.
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    lua_getglobal(L, "display");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    // Each push moves the display table one slot down, hence the growing negative index. In the
    // end the four values are at -4 to -1 with the table below them, and the pop of 5 removes them
    // all.
    lua_getfield(L, -1, "actualContentWidth");
    lua_getfield(L, -2, "actualContentHeight");
    lua_getfield(L, -3, "pixelWidth");
    lua_getfield(L, -4, "pixelHeight");
    const double contentWidth = std::trunc(lua_tonumber(L, -4)), contentHeight = std::trunc(lua_tonumber(L, -3));
    double screenWidth = lua_tonumber(L, -2), screenHeight = lua_tonumber(L, -1);
    lua_pop(L, 5);
    if (const Vun::HostGLView* view = appViewController(L)) {
        // The screen in points, as the interface stands.
        screenWidth = view->GetBoundsWidth();
        screenHeight = view->GetBoundsHeight();
    } else if ((contentWidth > contentHeight) != (screenWidth > screenHeight)) {
        // The device's pixels held upright, turned as the content stands.
        std::swap(screenWidth, screenHeight);
    }
    // Keeps the divisions below from a zero size. The script then gets no results instead of four
    // numbers.
    if (screenWidth <= 0 || screenHeight <= 0) {
        return 0;
    }
    const double size = 48, margin = 8;
    const int location = holder->fAccessPointLocation;
    // Example: content 640 by 960 on a screen of 320 by 480 points gives a factor of 2. For
    // bottomTrailing, x is 320 - 8 - 48 = 264 and y is 480 - 8 - 48 = 424, so the script gets 528,
    // 848, 96, 96.
    const double x = (location == 1 || location == 3) ? screenWidth - margin - size : margin;
    const double y = location >= 2 ? screenHeight - margin - size : margin;
    const double fx = contentWidth / screenWidth, fy = contentHeight / screenHeight;
    lua_pushnumber(L, x * fx);
    lua_pushnumber(L, y * fy);
    lua_pushnumber(L, size * fx);
    lua_pushnumber(L, size * fy);
    return 4;
}

int apSetActive(lua_State* L) {
    gamecenterLib::ToLibrary(L)->fAccessPointActive = lua_toboolean(L, 1) != 0;
    return 0;
}

int apIsVisible(lua_State* L) {
    // Reports the flag last stored by setActive.
    lua_pushboolean(L, gamecenterLib::ToLibrary(L)->fAccessPointActive ? 1 : 0);
    return 1;
}

// Stands behind access point functions that have no effect here, so a script can call them without
// hitting a nil value.
int apNothing(lua_State*) { return 0; }

int apTriggerWithType(lua_State* L) {
    // The index is the view state handed to ShowScreen, so the order has to match its titles and
    // the branches of ScreenRows: "achievements" is 1, "challenges" is 2.
    static const char* kTypes[] = {"leaderboards", "achievements", "challenges", "localPlayer", "dashboard"};
    // The empty string matches no type and so leaves state at -1, the general screen; a null would
    // not be allowed in strcmp.
    const char* text = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    int state = -1;
    for (int i = 0; i < 5; ++i) {
        if (std::strcmp(text, kTypes[i]) == 0) state = i;
    }
    // With a null status, closing this screen sends no event.
    gamecenterLib::ToLibrary(L)->ShowScreen(L, state, nullptr);
    return 0;
}

// ---- leaderboards

int lbShow(lua_State* L) {
    gamecenterLib::ToLibrary(L)->ShowScreen(L, 0, "finish");
    lua_pushstring(L, "showing");
    return 1;
}

int lbLoadScores(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // Both argument checks come before the reference is made, because luaL_error leaves the
    // function at once and nothing would delete the reference.
    if (!KestroLuaIsListener(L, 2, gamecenterLib::kEvent)) {
        return luaL_error(L, "Listener expected, got nil");
    }
    if (!lua_isstring(L, 1)) {
        return luaL_error(L, "String expected, got nil");
    }
    KestroLuaRef listener = holder->Hold(KestroLuaNewRef(L, 2));
    holder->luaState = L;
    // lua_isstring above accepts strings and numbers, the two kinds ArgText has text for, so the
    // optional is filled here.
    const std::string leaderboard = *ArgText(L, 1);
    GameCenterQuery query;
    query.fTimeScope = 0;
    // The options table is optional. Without it, or without a timeScope string, the query asks for
    // scope 0, the same as "today".
    if (lua_istable(L, 3)) {
        lua_getfield(L, 3, "timeScope");
        if (lua_type(L, -1) == LUA_TSTRING) {
            const std::string scope = lua_tostring(L, -1);
            query.fTimeScope = scope == "today" ? 0 : scope == "week" ? 1 : 2; // 2: the leaderboard's default
        }
        // The options table is addressed by its absolute index 3, so the values left on the stack
        // by earlier reads do not disturb it.
        lua_getfield(L, 3, "playerScope");
        if (lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "friends") == 0) {
            query.fPlayerScope = 1;
        }
        lua_getfield(L, 3, "rangeMin");
        // rangeMax is read only beside a numeric rangeMin; otherwise the query keeps its default
        // range. It is popped here, which leaves exactly three values for the pop below.
        if (lua_type(L, -1) == LUA_TNUMBER) {
            query.fRangeStart = static_cast<int>(static_cast<int32_t>(lua_tonumber(L, -1)));
            lua_getfield(L, 3, "rangeMax");
            query.fRangeLength = static_cast<int>(static_cast<int32_t>(lua_tonumber(L, -1)));
            lua_pop(L, 1);
        }
        lua_pop(L, 3);
    }
    GameCenterService& service = Service(L, holder);
    // Leaderboard and query are captured by copy because the block may run after this call has
    // returned. The service can be captured by reference, as the holder owns it and Post skips the
    // block once the holder is gone.
    holder->Post([holder, listener, leaderboard, query, &service] {
        std::vector<GameCenterScore> scores;
        std::string error;
        const bool loaded = service.LoadScores(leaderboard, query, scores, error);
        // Read when the block runs, so the event is built on the state most recently stored in the
        // holder.
        lua_State* S = holder->luaState;
        if (loaded) {
            NewEvent(S, "success");
            lua_createtable(S, static_cast<int>(scores.size()), 0);
            for (size_t i = 0; i < scores.size(); ++i) {
                PushScore(S, scores[i]);
                // Lua arrays start at 1, so scores[0] goes to index 1. The value stored is the
                // table PushScore left on top.
                lua_rawseti(S, -2, static_cast<int>(i) + 1);
            }
            lua_setfield(S, -2, "scores");
        } else {
            NewEvent(S, "error");
            SetString(S, "error", error);
        }
        PluginEvents::Send(S, listener);
        holder->Drop(S, listener);
    });
    lua_pushstring(L, "getting scores");
    return 1;
}

int lbLoadScore(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    KestroLuaRef listener = CheckListener(L, 2);
    holder->luaState = L;
    const std::string leaderboard = ArgText(L, 1).value_or("");
    GameCenterService& service = Service(L, holder);
    std::optional<GameCenterScore> score;
    std::string error;
    // The score is loaded during the call and only the answer is posted, so the block carries
    // copies of the results instead of the service.
    const bool loaded = service.LoadLocalPlayerScore(leaderboard, score, error);
    SendOnce(holder, listener, true, [loaded, score, error](lua_State* S) {
        if (loaded) {
            NewEvent(S, "success");
            // A successful load without a score for the player is reported as 0.
            lua_pushnumber(S, score ? static_cast<lua_Number>(score->fValue) : 0);
            lua_setfield(S, -2, "score");
        } else {
            NewEvent(S, "error");
            SetString(S, "error", error);
        }
    });
    return 0;
}

int lbSubmit(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    int sortOrder = 0;
    // Checked before anything is stored, so a bad fourth argument leaves the earlier listener in
    // place. Missing, nil and true give order 0, false gives 1.
    if (!lua_isnoneornil(L, 4)) {
        if (!lua_isboolean(L, 4)) {
            return luaL_error(L, "Boolean expected");
        }
        sortOrder = lua_toboolean(L, 4) ? 0 : 1;
    }
    const std::string leaderboard = ArgText(L, 1).value_or("");
    const lua_Number number = lua_tonumber(L, 2);
    // Converting a double outside the int64_t range is undefined in C++, so it is clamped first;
    // the upper limit is the largest double below 2^63. 12.9 becomes 12, -12.9 becomes -12, 1e30
    // becomes 9223372036854774784, and NaN or infinity becomes 0.
    const int64_t score = std::isfinite(number) ? static_cast<int64_t>(std::trunc(std::clamp(
                                                      number, -9223372036854775808.0, 9223372036854774784.0)))
                                                : 0;
    holder->luaState = L;
    // The listener stays in this slot, replacing the one before. ScoreReported sends its event
    // there.
    holder->leaderboardsLis.Set(L, 3, gamecenterLib::kEvent);
    holder->Manager(L).SaveAndReportScore(score, leaderboard, sortOrder);
    return 0;
}

// ---- achievements

int achShow(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // Fetching the manager first also makes sure the service exists, so ShowScreen lists
    // achievements instead of its "Not signed in" row.
    holder->Manager(L).PresentAchievements();
    holder->ShowScreen(L, 1, nullptr);
    lua_pushstring(L, "showing");
    return 1;
}

int achLoadAll(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    if (!KestroLuaIsListener(L, 1, gamecenterLib::kEvent)) {
        return luaL_error(L, "Listener expected, got nil");
    }
    holder->luaState = L;
    // loadAll and reset share this slot: a later call of either replaces the listener, and an
    // answer still waiting goes to the new one.
    holder->achLis.Set(L, 1, gamecenterLib::kEvent);
    GameCenterService& service = Service(L, holder);
    holder->Post([holder, &service] {
        std::vector<GameCenterAchievement> achievements;
        std::string error;
        lua_State* S = holder->luaState;
        if (!service.LoadAchievements(achievements, error)) {
            NewEvent(S, "error");
            SetString(S, "error", error);
            holder->Send(holder->achLis);
            return;
        }
        NewEvent(S, "success");
        const auto& descriptions = service.GetAchievementDescriptions();
        // The list follows the descriptions, not the reported progress, so achievements not yet
        // reported are included and progress without a description is left out.
        lua_createtable(S, static_cast<int>(descriptions.size()), 0);
        int n = 0;
        for (const GameCenterAchievementDescription& d : descriptions) {
            lua_createtable(S, 0, 8);
            // Without a matching entry, lastReportedDate and percentComplete stay absent, which
            // lets a script tell "not reported" from 0 percent.
            for (const GameCenterAchievement& a : achievements) {
                if (a.fIdentifier == d.fIdentifier) {
                    SetString(S, "lastReportedDate", FormatDate(a.fDate));
                    lua_pushnumber(S, a.fPercent);
                    lua_setfield(S, -2, "percentComplete");
                }
            }
            SetString(S, "identifier", d.fIdentifier);
            SetString(S, "unachievedDescription", d.fUnachievedDescription);
            SetString(S, "title", d.fTitle);
            SetString(S, "achievedDescription", d.fAchievedDescription);
            SetString(S, "status", d.fHidden ? "hidden" : "visible");
            SetString(S, "replayable", d.fReplayable ? "replayable" : "not replayable");
            // Takes the finished entry off the stack, so the achievements table is back on top for
            // the next round and for the setfield after the loop.
            lua_rawseti(S, -2, ++n);
        }
        lua_setfield(S, -2, "achievements");
        holder->Send(holder->achLis);
    });
    return 0;
}

int achSubmit(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    KestroLuaRef listener = CheckListener(L, 4);
    const std::optional<std::string> identifier = ArgText(L, 1);
    if (!identifier || identifier->empty()) {
        // CheckListener has already made the reference and SendOnce will not be reached, so it is
        // deleted here. No event is sent for a missing or empty identifier.
        KestroLuaDeleteRef(L, listener);
        return 0;
    }
    const double percent = lua_tonumber(L, 2);
    GameCenterService& service = Service(L, holder);
    std::string error;
    const bool reported = service.ReportAchievement(*identifier, percent, error);
    // Progress is kept only when the report failed for want of a signed-in player. The listener
    // still gets the error event, and NaN or infinity is not stored.
    if (!reported && !service.IsAuthenticated() && std::isfinite(percent)) {
        // Kept for the next sign-in.
        holder->Manager(L).SaveAchievementForLater(*identifier, percent);
    }
    SendOnce(holder, listener, true, [reported, error](lua_State* S) {
        NewEvent(S, reported ? "achievement set" : "error");
        if (!reported) SetString(S, "error", error);
    });
    return 0;
}

int achReset(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    if (!KestroLuaIsListener(L, 1, gamecenterLib::kEvent)) {
        return luaL_error(L, "Listener expected, got nil");
    }
    holder->luaState = L;
    holder->achLis.Set(L, 1, gamecenterLib::kEvent);
    std::string error;
    // The reset is done during the call; the block only delivers its outcome, which is why the
    // result and error text are copied into it.
    const bool reset = Service(L, holder).ResetAchievements(error);
    holder->Post([holder, reset, error] {
        NewEvent(holder->luaState, reset ? "success" : "error");
        if (!reset) SetString(holder->luaState, "error", error);
        holder->Send(holder->achLis);
    });
    return 0;
}

// ---- player

int plId(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    GameCenterService& service = Service(L, holder);
    holder->myGCID = service.GetLocalPlayer().fPlayerID;
    holder->myGCName = service.GetLocalPlayer().fAlias;
    // lua_pushstring makes its own copy, so later changes to myGCID do not reach the script. Two
    // results are returned: the player ID and the team player ID.
    lua_pushstring(L, holder->myGCID.c_str());
    lua_pushstring(L, service.GetTeamPlayerID().c_str());
    return 2;
}

int plName(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    holder->myGCName = Service(L, holder).GetLocalPlayer().fAlias;
    lua_pushstring(L, holder->myGCName.c_str());
    return 1;
}

int plPhoto(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // ".png" is added to whatever was given: "me" becomes "me.png", and an argument without text
    // becomes "(null).png".
    const std::string name = ArgText(L, 1).value_or("(null)") + ".png";
    holder->luaState = L;
    holder->playerLis.Set(L, 2, gamecenterLib::kEvent);
    GameCenterService& service = Service(L, holder);
    std::string path;
    if (const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L)) {
        Vun::String folder(platform->GetAllocator());
        // No file name is passed, so the result is the documents folder itself. The path stays
        // empty without a platform or folder, and the write below is then skipped.
        platform->PathForFile(nullptr, Vun::MPlatform::kDocumentsDir, 0, folder);
        if (!folder.IsEmpty()) path = std::string(folder.GetString()) + "/";
    }
    // Only a plain file name in the documents folder: a name with a folder
    // part could write anywhere.
    const bool plain = name.find('/') == std::string::npos && name != ".png" && name != "..png";
    std::string error;
    if (!path.empty() && plain && !service.WritePhoto(path + name, error)) {
        KestroLog("WARNING: gamecenter: the player photo could not be written: %s\n", error.c_str());
    }
    const std::string playerID = service.GetLocalPlayer().fPlayerID;
    holder->Post([holder, name, playerID, plain] {
        lua_State* S = holder->luaState;
        if (plain) {
            NewEvent(S, "success");
            SetString(S, "photoName", name);
        } else {
            NewEvent(S, "error getting image");
            SetString(S, "error", "The photo name must be a plain file name: " + name);
        }
        SetString(S, "playerID", playerID);
        holder->Send(holder->playerLis);
    });
    return 0;
}

int plFriends(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    if (!KestroLuaIsListener(L, 1, gamecenterLib::kEvent)) {
        return luaL_error(L, "Listener expected, got nil");
    }
    holder->luaState = L;
    holder->playerLis.Set(L, 1, gamecenterLib::kEvent);
    GameCenterService& service = Service(L, holder);
    holder->Post([holder, &service] {
        lua_State* S = holder->luaState;
        NewEvent(S, "success");
        // The friends list is filled from the service's recent players.
        const auto& players = service.GetRecentPlayers();
        lua_createtable(S, static_cast<int>(players.size()), 0);
        for (size_t i = 0; i < players.size(); ++i) {
            lua_createtable(S, 0, 2);
            SetString(S, "displayName", players[i].fAlias);
            SetString(S, "playerID", players[i].fPlayerID);
            lua_rawseti(S, -2, static_cast<int>(i) + 1);
        }
        lua_setfield(S, -2, "friends");
        holder->Send(holder->playerLis);
    });
    return 0;
}

// Answers both multiplayerGamingRestricted and underage, so a script always reads false for
// either.
int plFalse(lua_State* L) {
    lua_pushboolean(L, 0);
    return 1;
}

int plIdentityVerificationSignature(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // Unlike the other calls with a listener, a missing one raises no error here. SendOnce is told
    // it is not callable and then only drops the reference.
    const bool callable = KestroLuaIsListener(L, 1, gamecenterLib::kEvent) != 0;
    KestroLuaRef listener = KestroLuaNewRef(L, 1);
    SendOnce(holder, listener, callable, [](lua_State* S) {
        KestroLuaNewEvent(S, gamecenterLib::kEvent);
        SetString(S, "error", "Identity verification is not offered by the local game service.");
        lua_pushboolean(S, 1);
        lua_setfield(S, -2, "isError");
    });
    return 0;
}

// ---- challenges

int chShow(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    // As in achShow, the manager comes first so that the service exists when the screen collects
    // its rows.
    holder->Manager(L).PresentChallenges();
    holder->ShowScreen(L, 2, nullptr);
    lua_pushstring(L, "showing");
    return 1;
}

int chLoad(lua_State* L) {
    gameCenterHandle* holder = gamecenterLib::ToLibrary(L);
    if (!KestroLuaIsListener(L, 1, gamecenterLib::kEvent)) {
        return luaL_error(L, "Listener expected, got nil");
    }
    holder->luaState = L;
    holder->chalLis.Set(L, 1, gamecenterLib::kEvent);
    GameCenterService& service = Service(L, holder);
    // The answer arrives through the manager's callback. An error text takes precedence over the
    // list, and a null list without an error gives a "success" event with no challenges field.
    holder->Manager(L).LoadReceivedChallenges(
        [holder, &service](const std::vector<GameCenterChallenge>* list, const std::string& error) {
            lua_State* S = holder->luaState;
            if (!error.empty()) {
                NewEvent(S, "error");
                SetString(S, "error", error);
            } else {
                NewEvent(S, "success");
                if (list) {
                    static const char* kStates[] = {"invalid", "pending", "complete", "declined"};
                    lua_createtable(S, static_cast<int>(list->size()), 0);
                    for (size_t i = 0; i < list->size(); ++i) {
                        const GameCenterChallenge& c = (*list)[i];
                        lua_createtable(S, 0, 8);
                        SetString(S, "issuingPlayerId", c.fIssuer.fPlayerID);
                        SetString(S, "issuingPlayerAlias", c.fIssuer.fAlias);
                        SetString(S, "receivingPlayerId", service.GetLocalPlayer().fPlayerID);
                        SetString(S, "receivingPlayerAlias", service.GetLocalPlayer().fAlias);
                        // A state outside 0 to 3 is shown as "invalid" instead of reading past the
                        // array.
                        SetString(S, "state", kStates[c.fState >= 0 && c.fState <= 3 ? c.fState : 0]);
                        // Message and completionDate are optional and are left out of the entry
                        // when absent, so they read as nil in Lua.
                        if (c.fMessage) SetString(S, "message", *c.fMessage);
                        SetString(S, "issueDate", FormatDate(c.fIssueDate));
                        if (c.fCompletionDate) SetString(S, "completionDate", FormatDate(*c.fCompletionDate));
                        lua_rawseti(S, -2, static_cast<int>(i) + 1);
                    }
                    lua_setfield(S, -2, "challenges");
                }
            }
            holder->Send(holder->chalLis);
        });
    return 0;
}

// The null pair at the end is required: the loop in OpenWithSubTables stops at the first entry
// without a name.
const luaL_Reg kAccessPoint[] = {
    {"setLocation", apSetLocation}, {"getCoordinates", apGetCoordinates},
    {"setActive", apSetActive},     {"isVisible", apIsVisible},
    {"setShowHighlights", apNothing}, {"setFocused", apNothing},
    {"triggerAccessPoint", apNothing}, {"triggerAccessPointWithType", apTriggerWithType},
    {nullptr, nullptr}};
const luaL_Reg kLeaderboards[] = {
    {"show", lbShow}, {"loadScores", lbLoadScores}, {"loadScore", lbLoadScore}, {"submit", lbSubmit}, {nullptr, nullptr}};
const luaL_Reg kAchievements[] = {
    {"show", achShow}, {"loadAll", achLoadAll}, {"submit", achSubmit}, {"reset", achReset}, {nullptr, nullptr}};
const luaL_Reg kPlayer[] = {{"id", plId},
                            {"name", plName},
                            {"photo", plPhoto},
                            {"friends", plFriends},
                            {"multiplayerGamingRestricted", plFalse},
                            {"underage", plFalse},
                            {"identityVerificationSignature", plIdentityVerificationSignature},
                            {nullptr, nullptr}};
const luaL_Reg kChallenges[] = {{"show", chShow}, {"load", chLoad}, {nullptr, nullptr}};

} // namespace

// "init" must stay in this list, because OpenWithSubTables takes the shared holder from that
// function's upvalue.
const luaL_Reg gamecenterLib::kFunctions[] = {
    {"init", init},
    {"isAvailable", isAvailable},
    {"isOnline", isOnline},
    {"showInvite", showInvite},
    {"showDefault", showDefault},
    {nullptr, nullptr},
};

// Delivers one event to a listener used for a single call. The reference is held until the posted
// block has run and is then dropped, whether or not an event was sent. The build function has to
// leave the finished event on top of the stack it is given, and it is not called when the listener
// is not callable.
void SendOnce(gameCenterHandle* holder, KestroLuaRef listener, bool callable, std::function<void(lua_State*)> build) {
    holder->Hold(listener);
    holder->Post([holder, listener, callable, build] {
        lua_State* L = holder->luaState;
        if (callable) {
            build(L);
            PluginEvents::Send(L, listener);
        }
        holder->Drop(L, listener);
    });
}

void GameCenterListener::Set(lua_State* L, int index, const char* event) {
    // Whether the value can take events is recorded beside the reference, so that Send can decide
    // later without inspecting the value again.
    fCallable = KestroLuaIsListener(L, index, event) != 0;
    fRef.Set(L, index);
}

void gamecenterLib::Setup(lua_State* L, gameCenterHandle& holder) {
    holder.luaState = L;
    auto* context = static_cast<Vun::MKestroRuntime*>(KestroLuaGetContext(L));
    // Without a runtime context or host window, no run loop is set here, and Post runs its blocks
    // directly when it has none.
    if (Vun::MHost* host = context ? context->GetAppWindow() : nullptr) {
        holder.fRunLoop = &host->GetRunLoop();
    }
}

int gamecenterLib::OpenWithSubTables(lua_State* L) {
    Open(L);
    const int module = lua_gettop(L);
    lua_getfield(L, module, "init");
    // Pushes the first upvalue of init, which is the holder. Giving the same value to the
    // sub-table functions lets ToLibrary find one shared state from all of them.
    lua_getupvalue(L, -1, 1);
    const int holder = lua_gettop(L);
    struct Sub {
        const char* name;
        const luaL_Reg* functions;
        const luaL_Reg* more = nullptr;
    };
    // The match sub-tables are filled by the multiplayer half of the library.
    const Sub subs[] = {{"challenges", kChallenges}, {"achievements", kAchievements}, {"leaderboards", kLeaderboards},
                        {"accessPoint", kAccessPoint}, {"multiplayer", kGameCenterTurnBased},
                        {"turnbased", kGameCenterTurnBased}, {"realtime", kGameCenterRealtime}, {"player", kPlayer}};
    for (const Sub& sub : subs) {
        lua_newtable(L);
        for (const luaL_Reg* list : {sub.functions, sub.more}) {
            // The null test on f covers sub-tables without a second list, where more is null.
            for (const luaL_Reg* f = list; f && f->name; ++f) {
                lua_pushvalue(L, holder);
                // Takes the copied holder off the stack as the closure's only upvalue, so the new
                // sub-table is at -2 for the setfield.
                lua_pushcclosure(L, f->func, 1);
                lua_setfield(L, -2, f->name);
            }
        }
        lua_setfield(L, module, sub.name);
    }
    // Drops init and the holder, leaving the module table as the single return value.
    lua_settop(L, module);
    return 1;
}

// ---- the holder

void gameCenterHandle::Post(std::function<void()> block) {
    LifeToken::Weak alive = fLife.GetWeak();
    auto guarded = [alive, block = std::move(block)] {
        // Checked when the block runs, not when it is posted, so a block that outlives the holder
        // never touches the pointer it captured.
        if (LifeToken::Alive(alive)) block();
    };
    if (fRunLoop) {
        fRunLoop->Post(std::move(guarded));
    } else {
        guarded();
    }
}

// Expects a finished event on top of luaState. When the slot has no usable listener the event is
// popped, so callers can build it without checking and the stack stays level.
void gameCenterHandle::Send(GameCenterListener& slot) {
    if (!slot.fRef.IsSet() || !slot.fCallable) {
        lua_pop(luaState, 1);
        return;
    }
    PluginEvents::Send(luaState, slot.fRef.Get());
}

GameCenterManager& gameCenterHandle::Manager(lua_State* L) {
    if (!fManager) {
        std::string resource, data;
        if (const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L)) {
            Vun::String file(platform->GetAllocator());
            // Looks up the service's definition file among the app's resources. If it has no path,
            // resource stays empty and is passed on like that.
            platform->PathForFile(GameCenterService::kDefinitionFileName, Vun::MPlatform::kResourceDir, 0, file);
            if (!file.IsEmpty()) resource = file.GetString();
            Vun::String folder(platform->GetAllocator());
            platform->PathForFile(nullptr, Vun::MPlatform::kApplicationSupportDir, 0, folder);
            if (!folder.IsEmpty()) data = std::string(folder.GetString()) + "/" + kGameService;
        }
        // Used when there is no platform or it names no support folder: the data then lives in
        // /tmp/kestro-gamecenter.
        if (data.empty()) {
            data = "/tmp/kestro-" + std::string(kGameService);
        }
        // The service comes first because the manager is built on a reference to it. The manager
        // also gets Post as its way to defer work, so its blocks carry the same life check.
        fService = std::make_unique<GameCenterService>(resource, data);
        fManager = std::make_unique<GameCenterManager>(*fService, data + "/" + GameCenterCache::kFileName,
                                                       [this](std::function<void()> block) { Post(std::move(block)); });
        // Set before the availability check, so that whatever the sign-in reports already has
        // somewhere to go.
        fManager->SetDelegate(this);
        // Creating the manager checks availability, which starts the sign-in.
        fManager->CheckAvailability(true);
    }
    return *fManager;
}

// Reports the sign-in to the init listener. When a login screen is wanted, one event goes out at
// once and a second is posted; otherwise a single event gives the result, "signed in" or "could
// not login".
void gameCenterHandle::AuthenticateUser(bool withScreen) {
    if (withScreen) {
        NewEvent(luaState, "could not access gamecenter");
        lua_pushstring(luaState, "login");
        lua_setfield(luaState, -2, "type");
        Send(initLis);
        // Presented at once (no panel is drawn headless).
        fShowingSignIn = true;
        // Posted after the first event has been sent, so "showing login" always follows "could not
        // access gamecenter".
        Post([this] {
            NewEvent(luaState, "showing login");
            lua_pushstring(luaState, "login");
            lua_setfield(luaState, -2, "type");
            Send(initLis);
        });
        return;
    }
    fShowingSignIn = false;
    const bool signedIn = fService->IsAuthenticated();
    if (!signedIn) {
        myGCID = fService->GetLocalPlayer().fPlayerID;
        myGCName = fService->GetLocalPlayer().fAlias;
    }
    NewEvent(luaState, signedIn ? "signed in" : "could not login");
    lua_pushstring(luaState, "login");
    lua_setfield(luaState, -2, "type");
    Send(initLis);
}

void gameCenterHandle::ManagerError(int code, const std::string& description) {
    static const char* kTexts[] = {nullptr, "unknown error", "unable to access gamecenter", "feature not available",
                                   "internet not available"};
    // Codes 1 to 4 have fixed texts: 4 is sent as "error" with "internet not available". Another
    // code, such as 7, is sent as "other error" with the description given. The null at index 0 is
    // never read.
    const bool known = code >= 1 && code <= 4;
    NewEvent(luaState, known ? "error" : "other error");
    SetString(luaState, "error", known ? kTexts[code] : description);
    lua_pushstring(luaState, "error");
    lua_setfield(luaState, -2, "type");
    Send(initLis);
}

void gameCenterHandle::ScoreReported(const std::string&, int64_t, const std::string& error) {
    // An empty error text means the score was accepted. The leaderboard and value are not passed
    // on to the script.
    NewEvent(luaState, error.empty() ? "score sent" : "error");
    if (!error.empty()) SetString(luaState, "error", error);
    Send(leaderboardsLis);
}

Vun::HostGLView* appViewController(lua_State* L) {
    // dynamic_cast gives null both for a null platform and for one of another kind, so callers get
    // a null view in either case and have to check for it.
    const auto* platform = dynamic_cast<const Vun::IPhonePlatformBase*>(Vun::LuaContext::GetPlatform(L));
    return platform ? &platform->GetView() : nullptr;
}

// Puts a panel over the app's view, or does nothing but remember the view state when there is no
// view. The rows come from the caller if given, else from the service.
void gameCenterHandle::ShowScreen(lua_State* L, int viewState, const char* doneStatus,
                                  const std::vector<Vun::HostServicePanel::Row>* screenRows,
                                  std::function<void(size_t, bool)> rowTouched, std::function<void()> closed) {
    fLastViewState = viewState;
    Vun::HostGLView* presenter = appViewController(L);
    if (!presenter) {
        return;
    }
    // Indexed by view state plus one: -1 gives "Game Center", 1 gives "Achievements". The clamp
    // below keeps other values in range, as long as kMatchmakerScreen + 1 is no more than 6, the
    // last title.
    static const char* kTitles[] = {"Game Center", "Leaderboards", "Achievements", "Challenges",
                                    "Player",      "Game Center",  "Matches"};
    Vun::HostGLView& view = *presenter;
    // A screen shown over another replaces it; the one replaced says nothing.
    CloseScreen();
    luaState = L;
    // Before init the service is not asked (that would start the sign-in).
    std::vector<Vun::HostServicePanel::Row> rows;
    if (screenRows) {
        rows = *screenRows;
    } else if (fService) {
        rows = ScreenRows(*fService, viewState);
    } else {
        rows.push_back({"Not signed in", ""});
    }
    fPanel = std::make_shared<Vun::HostServicePanel>(view.GetBoundsWidth(), view.GetBoundsHeight(),
                                                     kTitles[std::clamp(viewState + 1, 0, kMatchmakerScreen + 1)],
                                                     std::move(rows));
    // Runs when the user closes the panel. fPanel is cleared before closed is called, so that
    // function may open another screen. The status event is posted, and doneStatus is kept as a
    // bare pointer until then, so callers should pass a string literal.
    fPanel->SetDoneFunction([this, doneStatus, closed] {
        fPanel.reset();
        if (closed) closed();
        if (doneStatus) {
            Post([this, doneStatus] {
                NewEvent(luaState, doneStatus);
                Send(inviteLis);
            });
        }
    });
    if (rowTouched) fPanel->SetRowFunction(std::move(rowTouched));
    // The view gets a plain pointer while fPanel keeps the ownership, so the panel has to be taken
    // out of the view before fPanel is reset, as CloseScreen does.
    view.AddSubview(fPanel.get());
}

void gameCenterHandle::CloseScreen() {
    if (fPanel) {
        // Cleared first, so closing from code runs neither the caller's closed function nor the
        // status event.
        fPanel->SetDoneFunction(nullptr);
        fPanel->RemoveFromSuperview();
        fPanel.reset();
    }
}

// Gives back what the holder keeps in the Lua state, so it has to run while L is still open. The
// screen goes first.
void gameCenterHandle::Release(lua_State* L) {
    CloseScreen();
    ReleaseRealtime();
    // A new listener slot has to be added here, or its reference is not released with the others.
    for (GameCenterListener* slot : {&initLis, &achLis, &leaderboardsLis, &inviteLis, &chalLis, &playerLis, &turnBasedLis,
                                     &realtimeLis}) {
        slot->fRef.Release(L);
    }
    // References of one-time listeners whose blocks have not run yet. The list is cleared
    // afterwards so that none is deleted twice.
    for (KestroLuaRef ref : fPending) {
        KestroLuaDeleteRef(L, ref);
    }
    fPending.clear();
    // The manager may still exist after this, so it is told to stop reporting to this holder. It
    // is null if nothing ever asked for it.
    if (fManager) fManager->SetDelegate(nullptr);
}

} // namespace Kestro
