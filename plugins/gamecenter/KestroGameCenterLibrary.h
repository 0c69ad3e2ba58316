// The "plugin.gamecenter" library: sign-in, leaderboards, achievements, the
// local player and received challenges of the game service, every result a
// "gamecenter" event delivered through the main queue.
#ifndef KestroGameCenterLibrary_H
#define KestroGameCenterLibrary_H

#include "GKMatch.h"
#include "KestroGameCenterManager.h"
#include "KestroGameCenterRealtime.h"
#include "KestroGameCenterService.h"
#include "KestroGameCenterTurnBased.h"
#include "KestroPluginLibrary.h"
#include "Vun_HostServicePanel.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

namespace Vun {
class HostGLView;
class HostRunLoop;
class HostTimer;
}

namespace Kestro {

// A listener slot: the reference and whether the value was a listener when
// it was stored (a value that is not one receives nothing).
struct GameCenterListener {
    ListenerRef fRef;
    bool fCallable = false;
    void Set(lua_State* L, int index, const char* event);
};

struct GKMatchmakerViewController;

struct gameCenterHandle : GameCenterManager::Delegate, GKMatch::Delegate {
    gameCenterHandle();
    ~gameCenterHandle() override;

    lua_State* luaState = nullptr;
    Vun::HostRunLoop* fRunLoop = nullptr;
    LifeToken fLife;

    GameCenterListener initLis, achLis, leaderboardsLis, inviteLis, chalLis, playerLis;
    std::string myGCID, myGCName;

    // The access point's state.
    int fAccessPointLocation = 0;
    bool fAccessPointActive = false;
    int fLastViewState = -1;
    // Whether the sign-in screen has been presented.
    bool fShowingSignIn = false;

    // One-shot listeners whose event is still on its way; released with the
    // library when it never comes.
    std::set<KestroLuaRef> fPending;
    KestroLuaRef Hold(KestroLuaRef ref) { fPending.insert(ref); return ref; }
    void Drop(lua_State* L, KestroLuaRef ref) { fPending.erase(ref); KestroLuaDeleteRef(L, ref); }

    std::unique_ptr<GameCenterService> fService;
    std::unique_ptr<GameCenterManager> fManager;

    // Turn-based matches: the turn-based listener, the match the operations
    // act on (its ID) and the match store.
    GameCenterListener turnBasedLis;
    std::string currentMatch;
    std::unique_ptr<GameCenterMatches> fMatches;
    // Stand-in players: the next action of each one's script, and the
    // matches whose current stand-in holds its turn until the deadline.
    std::map<std::string, size_t> fStandInNext;
    std::set<std::string> fStandInWaiting;
    std::set<std::string> fStandInScheduled;
    std::map<std::string, int> fStandInLastActor;

    // Real-time matches: their listener, the match found by the matchmaker,
    // the time-out of invitation screens (seconds, 0 none) and its timer,
    // the matchmaker screen on show, and the timer that pumps the sockets.
    GameCenterListener realtimeLis;
    std::unique_ptr<GKMatch> currentRealtimeMatch;
    int32_t gamecenterTimeout = 0;
    std::shared_ptr<Vun::HostTimer> gamecenterTimer;
    std::unique_ptr<GKMatchmakerViewController> fMatchmaker;
    std::shared_ptr<Vun::HostTimer> fRealtimePump;
    bool fInvitationsAccepted = false;

    void MatchFound(GKMatch& match) override;
    void MatchmakingFailed(GKMatch& match, const std::string& error) override;
    void DataReceived(GKMatch& match, const std::string& data, const GKMatchPlayer& sender,
                      const std::optional<GameCenterPlayer>& recipient) override;
    void PlayerStateChanged(GKMatch& match, const GKMatchPlayer& player, int state) override;
    void MatchFailed(GKMatch& match, const std::string& error) override;

    // Runs block on the main queue while the library lives.
    void Post(std::function<void()> block);
    // Sends the event on top (popped) to the slot, when it holds a listener.
    void Send(GameCenterListener& slot);
    GameCenterManager& Manager(lua_State* L);

    void AuthenticateUser(bool withScreen) override;
    void ManagerError(int code, const std::string& description) override;
    void ScoreReported(const std::string& leaderboard, int64_t value, const std::string& error) override;

    // The screen of the view state (-1 the dashboard, 0 leaderboards, 1
    // achievements, 2 challenges, 3 the player, 4 dashboard, or the
    // matchmaker) drawn by the host over the game until its Done; with a
    // doneStatus (a literal), Done then sends that status to inviteLis
    // through the main queue.
    static constexpr int kMatchmakerScreen = 5;
    // rows replace the screen's own lines; rowTouched is called when one of
    // them is touched; closed when its Done closes it.
    void ShowScreen(lua_State* L, int viewState, const char* doneStatus,
                    const std::vector<Vun::HostServicePanel::Row>* rows = nullptr,
                    std::function<void(size_t, bool)> rowTouched = nullptr, std::function<void()> closed = nullptr);
    void CloseScreen();
    std::shared_ptr<Vun::HostServicePanel> fPanel;

    void Release(lua_State* L);
    // Ends the real-time matches, their screen and timers.
    void ReleaseRealtime();
};

// The view the library's screens are presented on: that of the app view
// controller of the context running L; null when there is none.
Vun::HostGLView* appViewController(lua_State* L);

// Sends what build pushes (onto a new "gamecenter" event) to a one-shot
// listener on the main queue, when it can receive events; the reference is
// let go of afterwards.
void SendOnce(gameCenterHandle* holder, KestroLuaRef listener, bool callable, std::function<void(lua_State*)> build);

class gamecenterLib : public PluginLibrary<gamecenterLib, gameCenterHandle> {
public:
    static constexpr const char* kName = "plugin.gamecenter";
    static constexpr const char* kEvent = "gamecenter";
    static constexpr const char* kMetatableName = "Kestro.GameCenter.holder";
    static const luaL_Reg kFunctions[];

    static int OpenWithSubTables(lua_State* L);
    static void Setup(lua_State* L, gameCenterHandle& holder);
};

} // namespace Kestro

#endif
