/*
 * Gives Lua the real-time match functions and turns what the matchmaker and the match report into
 * events. invite starts a search held by the matchmaker screen; MatchFound moves the match from
 * there to currentRealtimeMatch, which the message, player and disconnect functions need. A
 * repeating timer pumps the sockets while either place holds a match. PostRealtime serves the
 * lasting listener from setListener, Reply a listener passed to one call. Both go through the main
 * queue, so the match may be gone when an event is built.
 */
#include "KestroGameCenterRealtime.h"

#include "KestroGameCenterJSON.h"
#include "KestroGameCenterLibrary.h"
#include "KestroLua.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostServicePanel.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstdint>

namespace Kestro {

namespace {

// How often the match's sockets are looked at, in seconds.
constexpr double kPumpInterval = 0.01;
// The file a player's photo is written to, in the temporary folder: "%@"
// stands for the player's ID.
constexpr char kPhotoFileFormat[] = "%@.png";

gameCenterHandle* Holder(lua_State* L) { return gamecenterLib::ToLibrary(L); }

// The table must be on top of the stack. The length is passed along, so zero bytes inside value
// are kept.
void SetString(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void SetStatus(lua_State* L, const char* status) {
    lua_pushstring(L, status);
    lua_setfield(L, -2, "status");
}

// {displayName, playerID}
void PushPlayer(lua_State* L, const std::string& alias, const std::string& playerID) {
    lua_createtable(L, 0, 2);
    SetString(L, "displayName", alias);
    SetString(L, "playerID", playerID);
}

// Sends a real-time event to the real-time listener on the main queue; build
// fills the event.
void PostRealtime(gameCenterHandle* holder, std::function<void(lua_State*)> build) {
    // The Lua state is read when the block runs, not when it is queued, and without one the event
    // is dropped. build must leave the event on top of the stack, since Send pops it.
    holder->Post([holder, build] {
        lua_State* L = holder->luaState;
        if (!L) return;
        KestroLuaNewEvent(L, gamecenterLib::kEvent);
        build(L);
        holder->Send(holder->realtimeLis);
    });
}

// The listener at index for one result event.
struct CallListener {
    KestroLuaRef fRef;
    bool fCallable;
};
// A reference is made even when the value is not a listener, so each CallListener must go to
// exactly one Reply, which lets go of it through SendOnce.
CallListener TakeListener(lua_State* L, int index) {
    return {KestroLuaNewRef(L, index), KestroLuaIsListener(L, index, gamecenterLib::kEvent) != 0};
}

void Reply(gameCenterHandle* holder, CallListener listener, std::function<void(lua_State*)> build) {
    SendOnce(holder, listener.fRef, listener.fCallable, [build](lua_State* L) {
        KestroLuaNewEvent(L, gamecenterLib::kEvent);
        build(L);
    });
}

void ReplyError(gameCenterHandle* holder, CallListener listener, const std::string& error) {
    Reply(holder, listener, [error](lua_State* L) {
        SetStatus(L, "error");
        SetString(L, "error", error);
    });
}

// The current match, when there is one: the functions that need one do
// nothing without it.
GKMatch* CurrentMatch(lua_State* L) { return Holder(L)->currentRealtimeMatch.get(); }

void Pump(gameCenterHandle* holder) {
    if (holder->fMatchmaker && holder->fMatchmaker->fMatch) holder->fMatchmaker->fMatch->Pump();
    if (holder->currentRealtimeMatch) holder->currentRealtimeMatch->Pump();
}

// Keeps the sockets of the matches looked at while there are any.
void StartPump(gameCenterHandle* holder) {
    if (!holder->fRunLoop || (holder->fRealtimePump && holder->fRealtimePump->IsValid())) return;
    holder->fRealtimePump = holder->fRunLoop->ScheduleTimer(kPumpInterval, true, [holder](Vun::HostTimer& timer) {
        Pump(holder);
        // With no search and no current match the timer ends itself; the next invite starts a new
        // one.
        if (!holder->currentRealtimeMatch && !(holder->fMatchmaker && holder->fMatchmaker->fMatch)) timer.Invalidate();
    });
}

void StopTimer(std::shared_ptr<Vun::HostTimer>& timer) {
    if (timer) timer->Invalidate();
    timer.reset();
}

// Dismisses the screen when it is still the one on show.
void Dismiss(gameCenterHandle* holder, const GKMatchmakerViewController* popup) {
    // popup is only compared, not read, because a queued block or a timer may still hold the
    // address of a screen that is gone.
    if (!popup || holder->fMatchmaker.get() != popup) return;
    holder->CloseScreen();
    holder->fMatchmaker.reset();
}

// Presents the screen: rows say what it waits for; its Done cancels.
void Present(gameCenterHandle* holder, lua_State* L, std::unique_ptr<GKMatchmakerViewController> controller) {
    // One screen at a time: the earlier controller is destroyed with the search it holds, so an
    // accepted invitation or a second invite ends a search still running.
    Dismiss(holder, holder->fMatchmaker.get());
    GKMatchmakerViewController* popup = controller.get();
    std::vector<Vun::HostServicePanel::Row> rows;
    const GKMatchRequest& request = controller->fRequest;
    if (controller->fInvitation) {
        rows.push_back({controller->fInvitation->fSender.fAlias + " invites you", controller->fInvitation->fMessage});
        rows.push_back({"Waiting for " + controller->fInvitation->fSender.fAlias, ""});
    } else {
        char detail[64];
        // The upper bound is raised to the minimum where it is lower: a request for 2 to 4 players
        // reads "2-4 players", one for 4 to 2 reads "4-4 players".
        std::snprintf(detail, sizeof(detail), "%d-%d players", request.fMinPlayers,
                      std::max(request.fMinPlayers, request.fMaxPlayers));
        rows.push_back({"Finding players...", detail});
        if (request.fInviteMessage) rows.push_back({*request.fInviteMessage, ""});
    }
    // Stored before ShowScreen, since the closing callback compares against it. Moving the pointer
    // leaves the controller itself in place, so popup and request still refer to it.
    holder->fMatchmaker = std::move(controller);
    holder->ShowScreen(L, gameCenterHandle::kMatchmakerScreen, nullptr, &rows, nullptr, [holder, popup] {
        if (holder->fMatchmaker.get() != popup) return;
        holder->fMatchmaker.reset();
        if (holder->luaState) PostRealtime(holder, [](lua_State* S) { SetStatus(S, "cancelled"); });
    });
}

// The time-out of an invitation screen: reported, then the screen goes.
void doTimeout(gameCenterHandle* holder, const GKMatchmakerViewController* popup) {
    if (lua_State* L = holder->luaState) {
        // Sent directly rather than queued, so the listener runs before the dismissal. If it opens
        // another screen, Dismiss finds that popup is no longer the current one and leaves the new
        // screen up.
        KestroLuaNewEvent(L, gamecenterLib::kEvent);
        SetStatus(L, "timedOut");
        holder->Send(holder->realtimeLis);
    }
    Dismiss(holder, popup);
}

// An invitation the local player accepts: a screen that waits for the
// inviting player, dismissed after the time-out when one is set.
void AcceptInvitation(gameCenterHandle* holder, const GameCenterInvitation& invitation) {
    lua_State* L = holder->luaState;
    auto controller = std::make_unique<GKMatchmakerViewController>();
    controller->fInvitation = invitation;
    const GKMatchmakerViewController* popup = controller.get();
    Present(holder, L, std::move(controller));
    // One timer serves the invitation screens, so a newer invitation stops the countdown of the
    // one before. The time-out is read here, and changing it later does not affect a countdown
    // already running.
    if (holder->gamecenterTimeout > 0 && holder->fRunLoop) {
        StopTimer(holder->gamecenterTimer);
        LifeToken::Weak alive = holder->fLife.GetWeak();
        holder->gamecenterTimer =
            holder->fRunLoop->ScheduleTimer(holder->gamecenterTimeout, false, [holder, popup, alive](Vun::HostTimer&) {
                // The token is checked before holder is touched, as the callback has only a bare
                // pointer to it.
                if (LifeToken::Alive(alive)) doTimeout(holder, popup);
            });
    }
}

// The data table at index as JSON; an error event for the listener when it
// cannot be written so.
std::optional<std::string> MessageJSON(lua_State* L, int index, gameCenterHandle* holder, CallListener listener) {
    std::optional<std::string> json = TableJSON(L, index);
    // This reply uses up the listener's reference, so the caller must return without replying
    // again.
    if (!json) ReplyError(holder, listener, "The message must be a table that JSON can hold.");
    return json;
}

// Reliable unless the argument is the boolean false.
bool Reliable(lua_State* L, int index) { return !(lua_type(L, index) == LUA_TBOOLEAN && !lua_toboolean(L, index)); }

void SendMessage(lua_State* L, int dataIndex, const std::vector<std::string>* playerIDs, int listenerIndex,
          int reliabilityIndex) {
    gameCenterHandle* holder = Holder(L);
    GKMatch* match = CurrentMatch(L);
    // This test comes before TakeListener, because a reference taken without a match would have no
    // Reply to let go of it.
    if (!match) return;
    holder->luaState = L;
    const CallListener listener = TakeListener(L, listenerIndex);
    const std::optional<std::string> json = MessageJSON(L, dataIndex, holder, listener);
    if (!json) return;
    std::string error;
    // A null playerIDs is how sendMessageToAllPlayers asks for everyone; an empty list is passed
    // on as it is. A reliability argument that is missing, nil or 0 still sends reliably.
    if (match->SendData(*json, playerIDs, Reliable(L, reliabilityIndex), error)) {
        Reply(holder, listener, [](lua_State* S) { SetStatus(S, "dataSent"); });
    } else {
        ReplyError(holder, listener, error);
    }
}

// ---- the Lua functions

int setListener(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    holder->realtimeLis.Set(L, 1, gamecenterLib::kEvent);
    // As the local player's listener the handle now hears of invitations:
    // the stand-in players' ones arrive once.
    holder->Manager(L);
    // A later call replaces the listener but does not bring the invitations again. Each is queued
    // on its own, and as each new screen dismisses the last, of two invitations the second stays
    // on show.
    if (!holder->fInvitationsAccepted) {
        holder->fInvitationsAccepted = true;
        for (const GameCenterInvitation& invitation : holder->fService->GetRealtimeInvitations()) {
            holder->Post([holder, invitation] { AcceptInvitation(holder, invitation); });
        }
    }
    return 0;
}

int invite(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fPlayerGroup = 4;
    where.fMode = 5;
    // The manager is asked for before fService is used, here as in the other functions that read
    // the service.
    holder->Manager(L);
    const GameCenterService& service = *holder->fService;
    auto controller = std::make_unique<GKMatchmakerViewController>();
    controller->fRequest = ReadMatchRequest(L, where, service.GetRecentPlayers());
    controller->setHosted(false);
    std::string error;
    // The handle is passed as the delegate, so MatchFound and MatchmakingFailed arrive on it.
    controller->fMatch = GKMatch::FindMatch(GKMatch::RendezvousFolder(service.GetMatchFolderSetting()),
                                            controller->fRequest, service.GetLocalPlayer(), *holder, error);
    Present(holder, L, std::move(controller));
    // controller is empty after the move, so the match is looked up through the holder. Without
    // one, the error event is queued, no pump is started and the screen stays up.
    if (!holder->fMatchmaker->fMatch) {
        PostRealtime(holder, [error](lua_State* S) {
            SetStatus(S, "error");
            SetString(S, "error", error);
        });
        return 0;
    }
    StartPump(holder);
    return 0;
}

int sendMessageToPlayers(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    if (!CurrentMatch(L)) return 0;
    holder->Manager(L);
    std::vector<std::string> ids;
    for (const GameCenterPlayer& player : ResolveRecipients(L, 2, holder->fService->GetRecentPlayers())) {
        ids.push_back(player.fPlayerID);
    }
    SendMessage(L, 1, &ids, 3, 4);
    return 0;
}

int sendMessageToAllPlayers(lua_State* L) {
    SendMessage(L, 1, nullptr, 2, 3);
    return 0;
}

int disconnect(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    if (!CurrentMatch(L)) return 0;
    // The match is tested again inside the block because it may have gone by then. Its object
    // stays in currentRealtimeMatch after the disconnect, which lets a later rematch see that it
    // was disconnected.
    holder->Post([holder] {
        if (holder->currentRealtimeMatch) holder->currentRealtimeMatch->Disconnect();
    });
    return 0;
}

// With a current match: on the main queue, after what was asked before,
// the listener (argument 1) gets the event build fills from the match.
int ReplyAboutMatch(lua_State* L, std::function<void(lua_State*, const GKMatch*)> build) {
    gameCenterHandle* holder = Holder(L);
    if (!CurrentMatch(L)) return 0;
    holder->luaState = L;
    // The match is fetched when the event is built, so build can be given null and each builder
    // has to handle that.
    Reply(holder, TakeListener(L, 1), [holder, build](lua_State* S) { build(S, holder->currentRealtimeMatch.get()); });
    return 0;
}

int rematch(lua_State* L) {
    // The same players play again, while some are still connected (a
    // disconnect asked for before counts).
    return ReplyAboutMatch(L, [](lua_State* S, const GKMatch* match) {
        // One connected player is enough: with one of two still there the answer is "rematch",
        // with none it is "error". A match that is gone gives an empty list and so the error as
        // well.
        bool anyone = false;
        for (const GKMatchPlayer& player : match ? match->GetPlayers() : std::vector<GKMatchPlayer>()) {
            anyone = anyone || player.fState == GKMatch::kConnected;
        }
        if (match && !match->IsDisconnected() && anyone) {
            SetStatus(S, "rematch");
        } else {
            SetStatus(S, "error");
            SetString(S, "error", "No player of the match is connected any more.");
        }
    });
}

int matchPlayers(lua_State* L) {
    return ReplyAboutMatch(L, [](lua_State* S, const GKMatch* match) {
        lua_newtable(S);
        int i = 1;
        for (const GKMatchPlayer& player : match ? match->GetPlayers() : std::vector<GKMatchPlayer>()) {
            // i moves on only for connected players, so the list has no holes: with the second of
            // three gone, the first and third get indexes 1 and 2.
            if (player.fState != GKMatch::kConnected) continue;
            PushPlayer(S, player.fAlias, player.fPlayerID);
            lua_rawseti(S, -2, i++);
        }
        lua_setfield(S, -2, "players");
        SetStatus(S, "players");
    });
}

int remainingPlayers(lua_State* L) {
    return ReplyAboutMatch(L, [](lua_State* S, const GKMatch* match) {
        // Here "players" is a number, not a list as in matchPlayers, and 0 when the match is gone.
        lua_pushinteger(S, match ? match->GetExpectedPlayerCount() : 0);
        lua_setfield(S, -2, "players");
        SetStatus(S, "players");
    });
}

int getMatchPlayerPhotos(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    GKMatch* match = CurrentMatch(L);
    if (!match) return 0;
    holder->luaState = L;
    std::string folder;
    if (const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L)) {
        Vun::String path(platform->GetAllocator());
        platform->PathForFile(nullptr, Vun::MPlatform::kTmpDir, 0, path);
        if (!path.IsEmpty()) folder = path.GetString();
    }
    holder->Manager(L);
    const GameCenterService& service = *holder->fService;
    for (const GKMatchPlayer& player : match->GetPlayers()) {
        // Each player gets a separate event and so a separate reference, as each Reply lets go of
        // its own: three players mean three events, and an empty match sends none.
        const CallListener listener = TakeListener(L, 1);
        std::string name = kPhotoFileFormat;
        name.replace(name.find("%@"), 2, player.fPlayerID);
        // The ID comes from another instance: only a plain file name.
        std::string error;
        // The ID becomes part of a path, so one with a slash such as "a/b", which would lead into
        // another folder, is refused.
        const bool plain = player.fPlayerID.find('/') == std::string::npos && player.fPlayerID != "." &&
                           player.fPlayerID != ".." && !player.fPlayerID.empty();
        if (folder.empty()) {
            error = "There is no temporary folder to write the photo to.";
        } else if (!plain) {
            error = "The player ID cannot name a photo file: " + player.fPlayerID;
        } else {
            service.WritePhoto(folder + "/" + name, error, player.fPlayerID);
        }
        const std::string id = player.fPlayerID, path = folder + "/" + name;
        Reply(holder, listener, [error, id, path, name](lua_State* S) {
            if (error.empty()) {
                SetStatus(S, "success");
                SetString(S, "photoPath", path);
                SetString(S, "photoName", name);
            } else {
                SetStatus(S, "error getting image");
                SetString(S, "error", error);
            }
            SetString(S, "playerID", id);
        });
    }
    return 0;
}

int setMatchmatcherTimeout(lua_State* L) {
    // A numeric string is not accepted either; the earlier time-out stays in place.
    if (lua_type(L, 1) != LUA_TNUMBER) return 0;
    const double seconds = std::trunc(lua_tonumber(L, 1));
    int32_t whole = 0;
    // Converting a double outside the int32_t range is undefined, hence the limits: 12.9 gives 12,
    // 3e9 gives 2147483647 and NaN leaves 0. Zero and negative values mean no timer, since
    // AcceptInvitation asks for more than 0.
    if (seconds >= 2147483647.0) whole = INT32_MAX;
    else if (seconds <= -2147483648.0) whole = INT32_MIN;
    else if (!std::isnan(seconds)) whole = static_cast<int32_t>(seconds);
    Holder(L)->gamecenterTimeout = whole;
    return 0;
}

} // namespace

const luaL_Reg kGameCenterRealtime[] = {{"setListener", setListener},
                                        {"invite", invite},
                                        {"sendMessageToPlayers", sendMessageToPlayers},
                                        {"sendMessageToAllPlayers", sendMessageToAllPlayers},
                                        {"disconnect", disconnect},
                                        {"rematch", rematch},
                                        {"matchPlayers", matchPlayers},
                                        {"remainingPlayer", remainingPlayers},
                                        {"remainingPlayers", remainingPlayers},
                                        {"getMatchPlayerPhotos", getMatchPlayerPhotos},
                                        {"setMatchmatcherTimeout", setMatchmatcherTimeout},
                                        {nullptr, nullptr}};

// ---- the handle as the matchmaker's and the match's delegate

gameCenterHandle::gameCenterHandle() = default;

gameCenterHandle::~gameCenterHandle() { ReleaseRealtime(); }

void gameCenterHandle::MatchFound(GKMatch& match) {
    if (!fMatchmaker || fMatchmaker->fMatch.get() != &match) return;
    // Stopped at once, so that a time-out is not reported for a match already found.
    StopTimer(gamecenterTimer);
    // The match is moved out before the dismissal is queued, because that destroys the controller
    // and all it holds. An earlier current match is destroyed by this assignment.
    currentRealtimeMatch = std::move(fMatchmaker->fMatch);
    const GKMatchmakerViewController* popup = fMatchmaker.get();
    PostRealtime(this, [](lua_State* L) { SetStatus(L, "didFindMatch"); });
    Post([this, popup] { Dismiss(this, popup); });
}

void gameCenterHandle::MatchmakingFailed(GKMatch&, const std::string& error) {
    // Only the event is sent: the screen stays until its Done or until another screen replaces it.
    PostRealtime(this, [error](lua_State* L) {
        SetStatus(L, "error");
        SetString(L, "error", error);
    });
}

void gameCenterHandle::DataReceived(GKMatch&, const std::string& data, const GKMatchPlayer& sender,
                                    const std::optional<GameCenterPlayer>& recipient) {
    // Copied, since the event is built later, when the caller's object may have changed or gone.
    const GKMatchPlayer from = sender;
    PostRealtime(this, [data, from, recipient](lua_State* L) {
        SetStatus(L, recipient ? "didReceiveDataForRecipient" : "didReceiveData");
        SetJSONField(L, "data", data);
        PushPlayer(L, from.fAlias, from.fPlayerID);
        lua_setfield(L, -2, "dataSender");
        if (recipient) {
            PushPlayer(L, recipient->fAlias, recipient->fPlayerID);
            lua_setfield(L, -2, "dataRecipient");
        }
    });
}

void gameCenterHandle::PlayerStateChanged(GKMatch&, const GKMatchPlayer& player, int state) {
    const GKMatchPlayer changed = player;
    PostRealtime(this, [changed, state](lua_State* L) {
        SetStatus(L, "didChangeConnectionStateForPlayer");
        lua_pushstring(L, state == GKMatch::kConnected ? "connected" : "disconnected");
        lua_setfield(L, -2, "playerState");
        SetString(L, "displayName", changed.fAlias);
        SetString(L, "playerID", changed.fPlayerID);
    });
}

void gameCenterHandle::MatchFailed(GKMatch&, const std::string& error) {
    PostRealtime(this, [error](lua_State* L) {
        SetStatus(L, "didFailWithError");
        SetString(L, "error", error);
    });
}

// The timers go first, since their callbacks hold a bare pointer to the handle. No event is sent,
// and a second call finds nothing left to end, so the destructor may follow an earlier release.
void gameCenterHandle::ReleaseRealtime() {
    StopTimer(gamecenterTimer);
    StopTimer(fRealtimePump);
    fMatchmaker.reset();
    currentRealtimeMatch.reset();
}

} // namespace Kestro
