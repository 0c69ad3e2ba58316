// Real-time matches over loopback: two (or three) matches of this process
// meet in a rendezvous folder and talk; strangers, stale entries and shared
// folders are turned away.
#include "GKMatch.h"
#include "GKMatchRequest.h"

#include <gtest/gtest.h>

#include "Vun_File.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace Kestro {
namespace {

// What a match told its delegate, one line per call.
struct Recorder : GKMatch::Delegate {
    // Kept in call order: some checks compare the whole list, others look for one line where the
    // order is not fixed.
    std::vector<std::string> fEvents;
    void MatchFound(GKMatch&) override { fEvents.push_back("found"); }
    void MatchmakingFailed(GKMatch&, const std::string& error) override { fEvents.push_back("failed " + error); }
    void DataReceived(GKMatch&, const std::string& data, const GKMatchPlayer& sender,
                      const std::optional<GameCenterPlayer>& recipient) override {
        fEvents.push_back("data " + data + " from " + sender.fPlayerID + (recipient ? " to " + recipient->fPlayerID : ""));
    }
    void PlayerStateChanged(GKMatch&, const GKMatchPlayer& player, int state) override {
        // In these tests state 1 is reported when a player joins and 2 when one leaves.
        fEvents.push_back("state " + player.fPlayerID + " " + std::to_string(state));
    }
    void MatchFailed(GKMatch&, const std::string& error) override { fEvents.push_back("match failed " + error); }
    bool Has(const std::string& event) const {
        return std::find(fEvents.begin(), fEvents.end(), event) != fEvents.end();
    }
};

class RealtimeMatchTest : public ::testing::Test {
protected:
    // The matches folder is left for FindMatch to create. The temporary directory is one level
    // above it, which TearDown gets by cutting at the last slash.
    void SetUp() override { fFolder = Vun_MakeTempDirectory("/tmp/kestro-realtime-XXXXXX") + "/matches"; }
    void TearDown() override { Vun_DeleteDirectory(fFolder.substr(0, fFolder.rfind('/')).c_str()); }

    std::unique_ptr<GKMatch> Find(const char* id, Recorder& recorder, int players = 2) {
        GKMatchRequest request;
        // Equal counts and a fixed group bring the matches of a test to the same entry: for two
        // players it is realtime-2-2-5.wait, which tests below read and write by name.
        request.fMinPlayers = request.fMaxPlayers = players;
        request.fPlayerGroup = 5;
        std::string error;
        auto match = GKMatch::FindMatch(fFolder, request, {id, std::string("alias ") + id}, recorder, error);
        // ASSERT cannot be used in a function that returns a value, so a failed search is reported
        // here and still comes back as null.
        EXPECT_TRUE(match) << error;
        return match;
    }

    // Pumps the matches until done says so; a bounded number of rounds,
    // each waiting briefly for the kernel to pass the bytes along.
    bool PumpUntil(const std::vector<GKMatch*>& matches, const std::function<bool()>& done) {
        // Polling no descriptors is a sleep of 1 ms, so the wait gives up after 2000 rounds, about
        // two seconds or more.
        for (int round = 0; round < 2000; ++round) {
            if (done()) return true;
            for (GKMatch* match : matches) match->Pump();
            poll(nullptr, 0, 1);
        }
        return done();
    }

    std::string fFolder;
};

TEST_F(RealtimeMatchTest, TwoPlayersMeetAndTalkReliablyAndNot) {
    // Declared before the matches, so the recorders are destroyed after the matches that call
    // them.
    Recorder a, b;
    auto host = Find("G:1", a);
    auto guest = Find("G:2", b);
    ASSERT_TRUE(host && guest);
    ASSERT_TRUE(PumpUntil({host.get(), guest.get()}, [&] { return host->IsFound() && guest->IsFound(); }));
    // Each side hears that the match is found before it hears of the other player, and is not told
    // of itself.
    EXPECT_EQ((std::vector<std::string>{"found", "state G:2 1"}), a.fEvents);
    EXPECT_EQ((std::vector<std::string>{"found", "state G:1 1"}), b.fEvents);
    ASSERT_EQ(1u, guest->GetPlayers().size());
    EXPECT_EQ("alias G:1", guest->GetPlayers()[0].fAlias);
    EXPECT_EQ(0, host->GetExpectedPlayerCount());

    std::string error;
    // A null list addresses everyone, a filled one only the players named, and an empty one
    // nobody, though sending to it still succeeds.
    const std::vector<std::string> toHost{"G:1"}, toNobody;
    ASSERT_TRUE(guest->SendData("1", nullptr, true, error)) << error;
    ASSERT_TRUE(guest->SendData("2", &toHost, false, error)) << error;
    ASSERT_TRUE(guest->SendData("3", &toNobody, true, error)) << error;
    ASSERT_TRUE(host->SendData("\"back\"", nullptr, false, error)) << error;
    // Both sides start with two events: messages 1 and 2 bring the host to four, the reply brings
    // the guest to three. Reliable and unreliable messages may arrive in either order, hence the
    // lookups with Has.
    ASSERT_TRUE(PumpUntil({host.get(), guest.get()}, [&] { return a.fEvents.size() >= 4 && b.fEvents.size() >= 3; }));
    EXPECT_TRUE(a.Has("data 1 from G:2"));
    EXPECT_TRUE(a.Has("data 2 from G:2 to G:1"));
    EXPECT_TRUE(b.Has("data \"back\" from G:1"));
    EXPECT_FALSE(a.Has("data 3 from G:2 to G:1"));

    const std::string tooLarge(GKMatch::kMaxUnreliableMessage + 1, 'x');
    EXPECT_FALSE(guest->SendData(tooLarge, nullptr, false, error));
    EXPECT_EQ("The message is larger than 60000 bytes.", error);

    // Leaving closes in order: the other side sees a disconnection, no failure.
    guest->Disconnect();
    ASSERT_TRUE(PumpUntil({host.get()}, [&] { return a.Has("state G:2 2"); }));
    EXPECT_FALSE(guest->SendData("4", nullptr, true, error));
    EXPECT_EQ("The match is disconnected.", error);
    for (const std::string& event : a.fEvents) EXPECT_EQ(std::string::npos, event.find("failed")) << event;
}

TEST_F(RealtimeMatchTest, TheHostRelaysBetweenThreePlayers) {
    Recorder a, b, c;
    auto host = Find("G:1", a, 3);
    auto second = Find("G:2", b, 3);
    ASSERT_TRUE(PumpUntil({host.get(), second.get()}, [&] { return host->GetPlayers().size() == 1; }));
    EXPECT_FALSE(host->IsFound());
    // Three wanted, less the host itself and the one player who joined, leaves 1.
    EXPECT_EQ(1, host->GetExpectedPlayerCount());
    auto third = Find("G:3", c, 3);
    std::vector<GKMatch*> all{host.get(), second.get(), third.get()};
    ASSERT_TRUE(PumpUntil(all, [&] { return host->IsFound() && second->IsFound() && third->IsFound(); }));
    EXPECT_EQ(2u, third->GetPlayers().size());

    std::string error;
    const std::vector<std::string> toThird{"G:3"};
    ASSERT_TRUE(second->SendData("r", &toThird, true, error));
    ASSERT_TRUE(second->SendData("u", &toThird, false, error));
    ASSERT_TRUE(PumpUntil(all, [&] { return c.Has("data r from G:2 to G:3") && c.Has("data u from G:2 to G:3"); }));
    EXPECT_FALSE(a.Has("data r from G:2 to G:3"));

    // The host leaves: everyone it joined is gone for the others.
    host->Disconnect();
    // G:3 has not disconnected itself; the second player loses it because the host is gone.
    ASSERT_TRUE(PumpUntil(all, [&] { return b.Has("state G:1 2") && b.Has("state G:3 2"); }));
}

TEST_F(RealtimeMatchTest, AStrangerWithoutTheTokenCannotJoin) {
    Recorder a;
    auto host = Find("G:1", a);
    // The name holds the counts and group set by Find, and the entry begins with the port and the
    // token, separated by whitespace.
    std::ifstream entry(fFolder + "/realtime-2-2-5.wait");
    int port = 0;
    std::string token;
    ASSERT_TRUE(entry >> port >> token);

    const int stranger = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, connect(stranger, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    // A hello frame with a wrong token.
    std::string hello;
    // A field is a 4-byte big-endian length and then its bytes: G:666 becomes 0, 0, 0, 5 and five
    // characters.
    auto field = [&hello](const std::string& text) {
        const uint32_t n = htonl(static_cast<uint32_t>(text.size()));
        hello.append(reinterpret_cast<const char*>(&n), 4);
        hello += text;
    };
    field(std::string(32, '0'));
    field("G:666");
    field("Mallory");
    field("1");
    // The length counts the leading byte 1 and the fields but not its own four bytes: the fields
    // take 36 + 9 + 11 + 5 = 61, so it holds 62 and the whole frame is 66 bytes.
    const uint32_t length = htonl(static_cast<uint32_t>(hello.size() + 1));
    std::string frame(reinterpret_cast<const char*>(&length), 4);
    frame += '\1';
    frame += hello;
    ASSERT_EQ(static_cast<ssize_t>(frame.size()), send(stranger, frame.data(), frame.size(), 0));
    char byte = 0;
    bool closed = false;
    ASSERT_TRUE(PumpUntil({host.get()}, [&] {
        pollfd ready{stranger, POLLIN, 0};
        // The host is pumped on this same thread, so neither call may block. A result of 0 is an
        // orderly close and -1 an error such as a reset; a received byte leaves closed false and
        // the wait goes on.
        closed = poll(&ready, 1, 0) == 1 && recv(stranger, &byte, 1, MSG_DONTWAIT) <= 0;
        return closed;
    }));
    close(stranger);
    EXPECT_TRUE(host->GetPlayers().empty());
    EXPECT_FALSE(host->IsFound());

    // The entry is still there for a real player.
    Recorder b;
    auto guest = Find("G:2", b);
    ASSERT_TRUE(PumpUntil({host.get(), guest.get()}, [&] { return host->IsFound() && guest->IsFound(); }));
}

TEST_F(RealtimeMatchTest, AStaleEntryIsSkippedAndAWithdrawnOneIsGone) {
    Recorder a, b, c;
    {
        // A host that went away without withdrawing: its port is closed.
        auto gone = Find("G:9", a);
    }
    EXPECT_FALSE(std::ifstream(fFolder + "/realtime-2-2-5.wait").good()) << "withdrawn when it ends";
    // Binding to port 0 lets the kernel choose a free port, and getsockname tells which. The
    // socket never listens and is closed again, so the entry leads to a port where nobody answers.
    const int closedSocket = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(0, bind(closedSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
    socklen_t size = sizeof(address);
    getsockname(closedSocket, reinterpret_cast<sockaddr*>(&address), &size);
    // The temporary stream closes at the end of the statement, so the entry is written out before
    // the next match looks for it.
    std::ofstream(fFolder + "/realtime-2-2-5.wait") << ntohs(address.sin_port) << " " << std::string(32, 'a') << " 1\n";
    close(closedSocket);

    auto first = Find("G:1", b);
    // It finds the entry dead and waits itself.
    ASSERT_TRUE(PumpUntil({first.get()}, [&] {
        int port = 0;
        std::string token;
        std::ifstream(fFolder + "/realtime-2-2-5.wait") >> port >> token;
        // A token other than the one written above shows that the entry was replaced; an empty one
        // means there was nothing to read yet.
        return !token.empty() && token != std::string(32, 'a');
    }));
    auto second = Find("G:2", c);
    ASSERT_TRUE(PumpUntil({first.get(), second.get()}, [&] { return first->IsFound() && second->IsFound(); }));
}

TEST_F(RealtimeMatchTest, AFolderOthersCanWriteToIsRefused) {
    ASSERT_EQ(0, mkdir(fFolder.c_str(), 0777));
    // The umask cuts the mode given to mkdir, 0777 with umask 022 giving 0755, so chmod sets the
    // write bits for others explicitly.
    ASSERT_EQ(0, chmod(fFolder.c_str(), 0777));
    Recorder a;
    GKMatchRequest request;
    std::string error;
    EXPECT_FALSE(GKMatch::FindMatch(fFolder, request, {"G:1", "A"}, a, error));
    EXPECT_EQ("The match folder " + fFolder + " is not a folder of this user alone.", error);
}

TEST(RealtimeRendezvousFolder, TheSettingWinsElseOnePerUser) {
    EXPECT_EQ("/srv/m", GKMatch::RendezvousFolder("/srv/m"));
    const std::string fallback = GKMatch::RendezvousFolder("");
    // Only a part of the path is compared, so the test does not depend on where the folder lies.
    EXPECT_NE(std::string::npos, fallback.find("kestro-matches")) << fallback;
}

} // namespace
} // namespace Kestro
