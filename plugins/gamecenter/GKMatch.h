// Real-time matches between instances of the engine on one machine, over
// loopback sockets (127.0.0.1 only).
//
// Matchmaking meets in a rendezvous folder that only the user can enter:
// under its lock file, an instance that finds no one waiting for its match
// request publishes its listening port and a fresh secret token there and
// waits; the next instance asking for the same request takes that entry and
// connects, proving with the token that it read the folder. The first
// instance hosts: every other player connects to it, it relays reliable
// messages between them and tells each who is in the match. Reliable
// messages travel over those TCP connections; unreliable ones go straight
// from player to player as UDP datagrams carrying the match's token.
//
// Everything runs on the main thread: Pump does the non-blocking socket work
// and reports to the delegate.
#ifndef GKMatch_H
#define GKMatch_H

#include "KestroGameCenterService.h"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Kestro {

struct GKMatchRequest;

// A player of a match other than the local one.
struct GKMatchPlayer {
    std::string fPlayerID;
    std::string fAlias;
    // 1 connected, 2 disconnected.
    int fState = 1;
    // Where its unreliable messages go (a loopback UDP port).
    int fDatagramPort = 0;
};

class GKMatch {
public:
    static constexpr int kConnected = 1;
    static constexpr int kDisconnected = 2;
    // The largest message, in bytes; unreliable ones must fit a datagram.
    static constexpr size_t kMaxReliableMessage = 1024 * 1024;
    static constexpr size_t kMaxUnreliableMessage = 60000;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Every player the request asks for has joined.
        virtual void MatchFound(GKMatch& match) = 0;
        // Matchmaking could not go on.
        virtual void MatchmakingFailed(GKMatch& match, const std::string& error) = 0;
        // recipient: set when the sender named the players it sent to.
        virtual void DataReceived(GKMatch& match, const std::string& data, const GKMatchPlayer& sender,
                                  const std::optional<GameCenterPlayer>& recipient) = 0;
        virtual void PlayerStateChanged(GKMatch& match, const GKMatchPlayer& player, int state) = 0;
        // The match itself failed (its host's connection broke).
        virtual void MatchFailed(GKMatch& match, const std::string& error) = 0;
    };

    // Starts matchmaking for the request in folder (made when missing);
    // null with a reason when the folder cannot be used or no socket opens.
    static std::unique_ptr<GKMatch> FindMatch(const std::string& folder, const GKMatchRequest& request,
                                              const GameCenterPlayer& local, Delegate& delegate, std::string& error);
    // The rendezvous folder: the given setting, else one per user under
    // XDG_RUNTIME_DIR (or /tmp).
    static std::string RendezvousFolder(const std::string& setting);

    ~GKMatch();
    GKMatch(const GKMatch&) = delete;
    GKMatch& operator=(const GKMatch&) = delete;

    // Reads and writes what the sockets have; reports to the delegate,
    // which must not call back into the match from those calls (it queues
    // what it has to do).
    void Pump();

    bool IsFound() const { return fFound; }
    // The other players, in the order they joined.
    const std::vector<GKMatchPlayer>& GetPlayers() const { return fPlayers; }
    // How many players the match still waits for.
    int GetExpectedPlayerCount() const;
    const GameCenterPlayer& GetLocalPlayer() const { return fLocal; }

    // Sends data to the players named (all players when null); false with a
    // reason when it cannot go.
    bool SendData(const std::string& data, const std::vector<std::string>* playerIDs, bool reliable,
                  std::string& error);
    // Leaves the match: the connections close, the other players see this
    // one disconnect. Also withdraws a matchmaking still waiting.
    void Disconnect();
    bool IsDisconnected() const { return fDisconnected; }

private:
    struct Connection;

    GKMatch(Delegate& delegate, const GameCenterPlayer& local);
    bool Rendezvous(std::string& error);
    void Withdraw();
    void AcceptConnections();
    void ReadConnection(Connection& connection);
    void HandleFrame(Connection& connection, int type, const std::string& payload);
    void ReadDatagrams();
    // failure: why the connection broke, when it did not close in order.
    void Lost(Connection& connection, const std::string& failure = std::string());
    void CheckComplete();
    void Deliver(const std::string& senderID, const std::string& data, const std::vector<std::string>* recipients);
    GKMatchPlayer* FindPlayer(const std::string& playerID);
    void Send(Connection& connection, int type, const std::string& payload);
    void Publish(int needed);

    Delegate& fDelegate;
    GameCenterPlayer fLocal;
    std::string fFolder, fKey, fToken;
    int fMaxPlayers = 2;
    bool fHost = false;
    bool fFound = false;
    bool fDisconnected = false;
    bool fFailed = false;
    int fListener = -1;
    int fDatagram = -1;
    int fDatagramPort = 0;
    std::vector<std::unique_ptr<Connection>> fConnections;
    std::vector<GKMatchPlayer> fPlayers;
    int fAttempts = 0;
};

} // namespace Kestro

#endif
