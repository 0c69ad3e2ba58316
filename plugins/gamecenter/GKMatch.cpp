/*
 * Implements matchmaking through a locked folder and then the match itself over loopback sockets.
 * FindMatch opens the datagram socket and calls Rendezvous, which either claims a waiting entry
 * and connects or starts listening and publishes one. After that the work is done in Pump: it
 * finishes connects, sends the hello, reads frames into HandleFrame and then reads datagrams. The
 * host's CheckComplete or a player's kFound frame sets fFound, and SendData refuses to send before
 * that. Broken connections end up in Lost, which marks the descriptor -1, so Pump can erase them
 * after its loop.
 */
#include "GKMatch.h"

#include "GKMatchRequest.h"
#include "Vun_File.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace Kestro {

namespace {

// Frames on the reliable connections: a 4-byte length (big-endian, counting
// the type byte), the type, then fields, each a 4-byte length and its bytes.
enum FrameType {
    kHello = 1,  // player to host: token, player ID, alias, datagram port
    kPlayer = 2, // host to player: a player of the match (ID, alias, port)
    kFound = 3,  // host to player: every player has joined
    kData = 4,   // sender, "all" or "to", recipients (one per line), data
    kLeft = 5,   // host to player: a player's connection closed
};

// A connection that has not said hello by then is dropped.
constexpr auto kHelloTime = std::chrono::seconds(10);
const char kUnreadable[] = "The match sent data that could not be read.";
// Stale entries (an instance that ended without withdrawing) skipped before
// matchmaking gives up.
constexpr int kMaxAttempts = 8;

// Fields and frames share this prefix: a length of 5 is written as the bytes 00 00 00 05. The
// value is cut to 32 bits, so callers must stay below 4 GiB.
void PutLength(std::string& out, size_t length) {
    const uint32_t n = htonl(static_cast<uint32_t>(length));
    out.append(reinterpret_cast<const char*>(&n), 4);
}

// The caller must have checked that 4 bytes are there. Copying them avoids a misaligned read,
// since a prefix can start at any offset.
uint32_t GetLength(const char* bytes) {
    uint32_t n = 0;
    std::memcpy(&n, bytes, 4);
    return ntohl(n);
}

// Packs fields so that they may hold any bytes, zeros and newlines included. For example {"ab",
// ""} becomes 10 bytes: a length of 2, "ab", and a length of 0. The order is the protocol, because
// readers pick fields by position.
std::string Fields(std::initializer_list<std::string> fields) {
    std::string out;
    for (const std::string& field : fields) {
        PutLength(out, field.size());
        out += field;
    }
    return out;
}

// The fields of a payload; false when it is malformed.
bool ReadFields(const std::string& payload, std::vector<std::string>& fields) {
    size_t at = 0;
    while (at < payload.size()) {
        // Comparing with what remains, and not adding to at, keeps a huge length from wrapping
        // around. at never passes the size, so the subtraction cannot underflow. An empty payload
        // gives no fields and counts as well formed, which kFound relies on.
        if (payload.size() - at < 4) return false;
        const uint32_t length = GetLength(payload.data() + at);
        at += 4;
        if (payload.size() - at < length) return false;
        fields.emplace_back(payload.substr(at, length));
        at += length;
    }
    return true;
}

// Undoes Joined: "a\nb\n" gives "a" and "b", and the final newline adds no empty entry.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Reads back the port the system picked when the socket was bound to port 0. Zero means failure.
int Port(int fd) {
    sockaddr_in address{};
    socklen_t length = sizeof(address);
    if (getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
    return ntohs(address.sin_port);
}

sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

// A non-blocking loopback socket bound to a free port; -1 on failure.
int BoundSocket(int type) {
    // Non-blocking, because Pump accepts and reads in loops that end when a call would block; a
    // blocking socket would stall the main thread there.
    const int fd = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    const sockaddr_in address = Loopback(0);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        (type == SOCK_STREAM && listen(fd, 8) != 0)) {
        // From here the descriptor belongs to nobody else, so it is closed before the failure is
        // reported.
        close(fd);
        return -1;
    }
    return fd;
}

// Four random values of 8 hex digits each make 32 characters, plus the terminator in text[33].
// ReadEntry rejects tokens of another length, so the two must change together.
std::string NewToken() {
    std::random_device device;
    char text[33];
    std::snprintf(text, sizeof(text), "%08x%08x%08x%08x", device(), device(), device(), device());
    return text;
}

// Makes the folder (and missing parents) for this user alone; false with a
// reason when it exists but others could plant entries in it.
bool PrivateFolder(const std::string& folder, std::string& error) {
    // Makes each parent in turn: "/run/a/b" tries "/run", "/run/a" and then the whole path. The
    // search starts at 1 to skip the leading slash, and parts that exist already are accepted.
    for (size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = slash == std::string::npos ? folder : folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "The match folder " + folder + " cannot be made: " + std::strerror(errno);
            return false;
        }
        if (slash == std::string::npos) break;
    }
    struct stat info {};
    // lstat does not follow a symbolic link in the last part, so a link in place of the folder is
    // refused. The mask 022 covers writing by group and others: mode 0755 passes, 0775 does not.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid() ||
        (info.st_mode & 022) != 0) {
        error = "The match folder " + folder + " is not a folder of this user alone.";
        return false;
    }
    return true;
}

// Holds the folder's lock file for its lifetime.
class FolderLock {
public:
    explicit FolderLock(const std::string& folder) {
        // The lock file stays in the folder after use; the lock is on the open descriptor, not on
        // the file's presence. O_NOFOLLOW makes the open fail if the name is a symbolic link.
        fFd = open((folder + "/lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        // Waits until any other holder lets go, so the calling thread stops here meanwhile.
        // Closing the descriptor in the destructor releases the lock.
        if (fFd >= 0 && flock(fFd, LOCK_EX) != 0) {
            close(fFd);
            fFd = -1;
        }
    }
    ~FolderLock() {
        if (fFd >= 0) close(fFd);
    }
    bool Held() const { return fFd >= 0; }

private:
    int fFd = -1;
};

// What a waiting host publishes: its TCP port, the token a joiner must repeat in its hello, and
// how many more players may claim the entry.
struct WaitEntry {
    int fPort = 0;
    std::string fToken;
    int fNeeded = 0;
};

// "port token needed": a line of a few dozen bytes.
constexpr size_t kWaitEntryFileLimit = 256;

bool ReadEntry(const std::string& path, WaitEntry& entry) {
    // Another program may have put a pipe, a device or a huge file there.
    std::string bytes;
    std::string why;
    // A missing entry is the normal case of nobody waiting, so it gives no warning.
    if (!Vun_FileExists(path.c_str())) return false;
    if (!Vun_ReadRegularFile(path.c_str(), kWaitEntryFileLimit, bytes, &why)) {
        std::fprintf(stderr, "WARNING: gamecenter: the match entry %s cannot be read: %s\n", path.c_str(),
                     why.c_str());
        return false;
    }
    std::istringstream in(bytes);
    // An entry that does not parse counts as no entry, and Rendezvous then becomes the host and
    // writes its own under the same name.
    return static_cast<bool>(in >> entry.fPort >> entry.fToken >> entry.fNeeded) && entry.fPort > 0 &&
           entry.fPort < 65536 && entry.fToken.size() == 32;
}

// Written whole under a temporary name and renamed, readable by the user alone.
bool WriteEntry(const std::string& path, const WaitEntry& entry) {
    const std::string text = std::to_string(entry.fPort) + " " + entry.fToken + " " + std::to_string(entry.fNeeded) + "\n";
    return Vun_WriteFileSafely(path.c_str(), text.data(), text.size(), 0600);
}

} // namespace

// One TCP link, owned by fConnections. A negative fFd marks it as lost; it stays in the vector
// until Pump's loop is over, so references held further up the call chain stay valid.
struct GKMatch::Connection {
    int fFd = -1;
    // While set, Flush holds everything back in fOut until Pump sees the connect finish.
    bool fConnecting = false;
    bool fGreeted = false; // the hello has been checked (host) or sent (player)
    std::string fPlayerID;  // host side: whose connection it is
    // fIn collects received bytes until a whole frame is there; fOut keeps what the socket has not
    // taken yet.
    std::string fIn, fOut;
    // The start of the hello deadline that Pump applies on the host side.
    std::chrono::steady_clock::time_point fOpened = std::chrono::steady_clock::now();

    ~Connection() {
        if (fFd < 0) return;
        // Unread input would make the close reset the connection, and the
        // other side could lose what was sent to it last.
        shutdown(fFd, SHUT_WR);
        char buffer[4096];
        // The socket is non-blocking, so this stops once nothing more is waiting.
        while (recv(fFd, buffer, sizeof(buffer), 0) > 0) {
        }
        close(fFd);
    }
    void Flush() {
        while (fFd >= 0 && !fConnecting && !fOut.empty()) {
            const ssize_t sent = send(fFd, fOut.data(), fOut.size(), MSG_NOSIGNAL);
            // A full socket buffer or an error ends the loop with the rest kept in order for the
            // next Pump. Errors are not reported here; ReadConnection finds the broken connection.
            if (sent <= 0) break;
            fOut.erase(0, static_cast<size_t>(sent));
        }
    }
};

std::string GKMatch::RendezvousFolder(const std::string& setting) {
    if (!setting.empty()) return setting;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute path is accepted. Otherwise the user number keeps users apart, as in
    // "/tmp/kestro-matches-1000".
    if (runtime && runtime[0] == '/') return std::string(runtime) + "/kestro-matches";
    return "/tmp/kestro-matches-" + std::to_string(geteuid());
}

// Keeps a reference to the delegate, which must therefore outlive the match, but only stores the
// player in its own fLocal.
GKMatch::GKMatch(Delegate& delegate, const GameCenterPlayer& local) : fDelegate(delegate), fLocal(local) {}

GKMatch::~GKMatch() {
    // Must come before the listener closes, because Withdraw does nothing without one.
    Withdraw();
    if (fListener >= 0) close(fListener);
    if (fDatagram >= 0) close(fDatagram);
}

std::unique_ptr<GKMatch> GKMatch::FindMatch(const std::string& folder, const GKMatchRequest& request,
                                            const GameCenterPlayer& local, Delegate& delegate, std::string& error) {
    std::unique_ptr<GKMatch> match(new GKMatch(delegate, local));
    match->fFolder = folder;
    // A maximum below the minimum is raised to it, then limited to 2 to 16: minimum 4 with maximum
    // 2 gives 4. The match fills up to this number, local player included, and not just to the
    // minimum.
    match->fMaxPlayers = std::clamp(std::max(request.fMaxPlayers, request.fMinPlayers), 2, 16);
    // Instances meet only when this file name is equal. Minimum 2, maximum 4 and no group give
    // "realtime-2-4-0.wait"; a missing group and group 0 share a name.
    match->fKey = "realtime-" + std::to_string(request.fMinPlayers) + "-" + std::to_string(match->fMaxPlayers) + "-" +
                  std::to_string(request.fPlayerGroup.value_or(0)) + ".wait";
    if (!PrivateFolder(folder, error)) return nullptr;
    // Opened before the rendezvous, since the hello announces this port to the others.
    match->fDatagram = BoundSocket(SOCK_DGRAM);
    match->fDatagramPort = match->fDatagram >= 0 ? Port(match->fDatagram) : 0;
    if (match->fDatagramPort == 0) {
        error = std::string("No loopback socket could be opened: ") + std::strerror(errno);
        return nullptr;
    }
    if (!match->Rendezvous(error)) return nullptr;
    return match;
}

// Takes the entry of a host waiting for the same request, or becomes the
// host and publishes one.
bool GKMatch::Rendezvous(std::string& error) {
    FolderLock lock(fFolder);
    if (!lock.Held()) {
        error = "The match folder " + fFolder + " cannot be locked.";
        return false;
    }
    const std::string path = fFolder + "/" + fKey;
    WaitEntry entry;
    if (ReadEntry(path, entry)) {
        // Claims one place while the lock is held, so two joiners cannot take the same one. For a
        // match of 4 the host publishes 3; the first joiner leaves 2, the second 1, and the third
        // removes the file.
        if (entry.fNeeded > 1) {
            WaitEntry rest = entry;
            --rest.fNeeded;
            WriteEntry(path, rest);
        } else {
            unlink(path.c_str());
        }
        auto connection = std::make_unique<Connection>();
        connection->fFd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (connection->fFd < 0) {
            error = std::string("No loopback socket could be opened: ") + std::strerror(errno);
            return false;
        }
        const sockaddr_in address = Loopback(entry.fPort);
        const int result = connect(connection->fFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address));
        if (result != 0 && errno != EINPROGRESS) {
            // The host has gone without withdrawing: look again.
            if (++fAttempts > kMaxAttempts) {
                error = "No match could be joined.";
                return false;
            }
            return Rendezvous(error);
        }
        // A non-zero result here means the connect is still in progress, and Pump completes it.
        connection->fConnecting = result != 0;
        fToken = entry.fToken;
        fHost = false;
        fConnections.push_back(std::move(connection));
        return true;
    }
    fListener = BoundSocket(SOCK_STREAM);
    if (fListener < 0) {
        error = std::string("No loopback socket could be opened: ") + std::strerror(errno);
        return false;
    }
    fHost = true;
    fToken = NewToken();
    // The host fills one place itself, so a match of 4 asks for 3 more.
    Publish(fMaxPlayers - 1);
    return true;
}

// Writes the entry with the current port and token. Lost uses it again to reopen a place, and
// joiners then find the same host.
void GKMatch::Publish(int needed) {
    WaitEntry entry{Port(fListener), fToken, needed};
    WriteEntry(fFolder + "/" + fKey, entry);
}

void GKMatch::Withdraw() {
    // Nothing is on offer for a joined player, a complete match or a closed listener.
    // CheckComplete and Disconnect therefore call this before they change those fields.
    if (!fHost || fFound || fFolder.empty() || fListener < 0) return;
    FolderLock lock(fFolder);
    const std::string path = fFolder + "/" + fKey;
    WaitEntry entry;
    // The token check keeps the entry of another host that has since published under the same
    // name.
    if (lock.Held() && ReadEntry(path, entry) && entry.fToken == fToken) unlink(path.c_str());
}

// fMaxPlayers includes the local player: in a match of 4 with one other joined, 4 - 1 - 1 = 2 are
// awaited. Players who leave a complete match stay in fPlayers, so the count does not rise again.
int GKMatch::GetExpectedPlayerCount() const {
    return std::max(0, fMaxPlayers - 1 - static_cast<int>(fPlayers.size()));
}

// The pointer leads into fPlayers and is invalid as soon as a player is added or erased.
GKMatchPlayer* GKMatch::FindPlayer(const std::string& playerID) {
    for (GKMatchPlayer& player : fPlayers) {
        if (player.fPlayerID == playerID) return &player;
    }
    return nullptr;
}

void GKMatch::Send(Connection& connection, int type, const std::string& payload) {
    // The length counts the type byte: a payload of 10 bytes gets the length 11 and takes 15 bytes
    // in all.
    PutLength(connection.fOut, payload.size() + 1);
    connection.fOut += static_cast<char>(type);
    connection.fOut += payload;
    connection.Flush();
}

void GKMatch::Pump() {
    if (fDisconnected || fFailed) return;
    if (fHost && !fFound) AcceptConnections();
    // Goes by index and reads the size anew each time, because Lost may start another rendezvous
    // that appends a connection. That moves the pointers, not the connections they own.
    for (size_t i = 0; i < fConnections.size() && !fFailed; ++i) {
        Connection& connection = *fConnections[i];
        if (connection.fConnecting) {
            // With no wait, this asks whether the connect has finished. Writable only means that
            // it ended; SO_ERROR tells whether it succeeded.
            pollfd ready{connection.fFd, POLLOUT, 0};
            if (poll(&ready, 1, 0) <= 0) continue;
            int problem = 0;
            socklen_t length = sizeof(problem);
            getsockopt(connection.fFd, SOL_SOCKET, SO_ERROR, &problem, &length);
            if (problem != 0) {
                Lost(connection);
                continue;
            }
            connection.fConnecting = false;
        }
        // The hello has to be the first frame, since the host drops a new connection that opens
        // with anything else.
        if (!fHost && !connection.fGreeted) {
            connection.fGreeted = true;
            Send(connection, kHello,
                 Fields({fToken, fLocal.fPlayerID, fLocal.fAlias, std::to_string(fDatagramPort)}));
        }
        if (fHost && !connection.fGreeted && std::chrono::steady_clock::now() - connection.fOpened > kHelloTime) {
            Lost(connection);
            continue;
        }
        // Sends what earlier calls had to leave in fOut, even when there is nothing new to say.
        connection.Flush();
        ReadConnection(connection);
    }
    fConnections.erase(std::remove_if(fConnections.begin(), fConnections.end(),
                                      [](const std::unique_ptr<Connection>& c) { return c->fFd < 0; }),
                       fConnections.end());
    if (!fFailed) ReadDatagrams();
}

void GKMatch::AcceptConnections() {
    for (;;) {
        // The flags are given again because on Linux an accepted socket does not inherit
        // non-blocking mode from the listener. The new connection is no player until its hello
        // passes in HandleFrame.
        const int fd = accept4(fListener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) return;
        auto connection = std::make_unique<Connection>();
        connection->fFd = fd;
        fConnections.push_back(std::move(connection));
    }
}

void GKMatch::ReadConnection(Connection& connection) {
    if (connection.fFd < 0) return;
    char buffer[16384];
    // What arrived before the connection closed is read first.
    bool closed = false;
    std::string failure;
    for (;;) {
        const ssize_t got = recv(connection.fFd, buffer, sizeof(buffer), 0);
        if (got > 0) {
            connection.fIn.append(buffer, static_cast<size_t>(got));
            continue;
        }
        // Zero bytes is an orderly close. Having nothing to read, or being interrupted, is no
        // loss, and the next Pump reads on. Only a real error fills in failure.
        closed = got == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
        if (got < 0 && closed) failure = std::string("The connection to the match broke: ") + std::strerror(errno);
        break;
    }
    // HandleFrame may lose the connection, so the descriptor is checked before each further frame.
    while (connection.fFd >= 0 && connection.fIn.size() >= 4) {
        const uint32_t length = GetLength(connection.fIn.data());
        // Zero is impossible because the type byte is counted. The extra 4096 bytes leave room for
        // the sender, mode and recipients beside a message of the largest size, and the limit
        // bounds how much one frame can make fIn hold.
        if (length == 0 || length > kMaxReliableMessage + 4096) {
            Lost(connection, kUnreadable);
            return;
        }
        // An incomplete frame waits in fIn. With length 11, 15 bytes are needed: the type at index
        // 4, 10 payload bytes from index 5, then all 15 are erased.
        if (connection.fIn.size() < 4 + static_cast<size_t>(length)) break;
        const int type = static_cast<unsigned char>(connection.fIn[4]);
        const std::string payload = connection.fIn.substr(5, length - 1);
        connection.fIn.erase(0, 4 + static_cast<size_t>(length));
        HandleFrame(connection, type, payload);
    }
    if (closed && connection.fFd >= 0) Lost(connection, failure);
}

// A host takes nothing but a valid hello from a new connection. Later frames are sorted by type,
// and those meant for the other role or the wrong stage are mostly ignored without closing the
// connection.
void GKMatch::HandleFrame(Connection& connection, int type, const std::string& payload) {
    std::vector<std::string> f;
    if (!ReadFields(payload, f)) {
        Lost(connection, kUnreadable);
        return;
    }
    if (fHost && !connection.fGreeted) {
        // Only a player that read the token from the folder may join, once.
        if (type != kHello || f.size() != 4 || f[0] != fToken || f[1].empty() || FindPlayer(f[1]) ||
            f[1] == fLocal.fPlayerID || GetExpectedPlayerCount() == 0) {
            Lost(connection);
            return;
        }
        connection.fGreeted = true;
        connection.fPlayerID = f[1];
        GKMatchPlayer joined{f[1], f[2], kConnected, std::atoi(f[3].c_str())};
        // The newcomer hears of the host and the earlier players before it is added to fPlayers,
        // so it is never told about itself.
        Send(connection, kPlayer, Fields({fLocal.fPlayerID, fLocal.fAlias, std::to_string(fDatagramPort)}));
        for (const GKMatchPlayer& other : fPlayers) {
            Send(connection, kPlayer, Fields({other.fPlayerID, other.fAlias, std::to_string(other.fDatagramPort)}));
        }
        for (auto& c : fConnections) {
            // The hello without its token field is exactly a kPlayer payload. Skipping the 4-byte
            // length and the 32 token characters drops 36 bytes, so the token is not passed on.
            if (c.get() != &connection && c->fGreeted && c->fFd >= 0) Send(*c, kPlayer, payload.substr(4 + f[0].size()));
        }
        fPlayers.push_back(joined);
        CheckComplete();
        return;
    }
    switch (type) {
    case kPlayer:
        // The checks keep the list free of duplicates and of the local player.
        if (!fHost && f.size() == 3 && !FindPlayer(f[0]) && f[0] != fLocal.fPlayerID) {
            fPlayers.push_back({f[0], f[1], kConnected, std::atoi(f[2].c_str())});
        }
        break;
    case kFound:
        if (!fHost && !fFound) {
            // The kPlayer frames came earlier on the same ordered connection, so the list is
            // complete when the delegate is told.
            fFound = true;
            fDelegate.MatchFound(*this);
            for (const GKMatchPlayer& player : fPlayers) fDelegate.PlayerStateChanged(*this, player, kConnected);
        }
        break;
    case kData: {
        if (f.size() != 4 || !fFound) break;
        // A player speaks for itself only; the host relays for the others.
        const std::string sender = fHost ? connection.fPlayerID : f[0];
        if (f[1] == "all") {
            Deliver(sender, f[3], nullptr);
        } else {
            const std::vector<std::string> recipients = Lines(f[2]);
            Deliver(sender, f[3], &recipients);
        }
        break;
    }
    case kLeft:
        if (!fHost) {
            // A frame without fields looks up an empty ID. The state check reports each departure
            // once.
            if (GKMatchPlayer* player = FindPlayer(f.empty() ? std::string() : f[0]);
                player && player->fState == kConnected) {
                player->fState = kDisconnected;
                fDelegate.PlayerStateChanged(*this, *player, kDisconnected);
            }
        }
        break;
    // A second hello also ends here, as kHello has no case of its own.
    default: Lost(connection, kUnreadable); break;
    }
}

// Handles a reliable message on both sides: the host first passes it on to the other addressed
// players, then either side reports it if the local player is meant. Messages from unknown senders
// are dropped.
void GKMatch::Deliver(const std::string& senderID, const std::string& data,
                      const std::vector<std::string>* recipients) {
    GKMatchPlayer* sender = FindPlayer(senderID);
    if (!sender) return;
    const bool toMe = !recipients || std::find(recipients->begin(), recipients->end(), fLocal.fPlayerID) !=
                                         recipients->end();
    if (fHost) {
        const std::string payload = Fields({senderID, recipients ? "to" : "all",
                                            recipients ? Joined(*recipients) : std::string(), data});
        for (auto& c : fConnections) {
            const bool addressed = !recipients || std::find(recipients->begin(), recipients->end(), c->fPlayerID) !=
                                                      recipients->end();
            // The sender is left out, so a message to all does not come back to it.
            if (c->fGreeted && c->fFd >= 0 && c->fPlayerID != senderID && addressed) Send(*c, kData, payload);
        }
    }
    if (toMe) {
        std::optional<GameCenterPlayer> recipient;
        if (recipients) recipient = fLocal;
        fDelegate.DataReceived(*this, data, *sender, recipient);
    }
}

void GKMatch::ReadDatagrams() {
    // Larger than the 65507 bytes a UDP datagram over IPv4 can carry, so none is cut short.
    char buffer[65536];
    for (;;) {
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        const ssize_t got =
            recvfrom(fDatagram, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (got < 0) return;
        std::vector<std::string> f;
        // The five fields are token, sender, mode, recipients and data, as SendData packs them.
        // Datagrams that arrive before the match is found are discarded, not kept.
        if (!fFound || from.sin_addr.s_addr != htonl(INADDR_LOOPBACK) ||
            !ReadFields(std::string(buffer, static_cast<size_t>(got)), f) || f.size() != 5 || f[0] != fToken) {
            continue;
        }
        const GKMatchPlayer* sender = FindPlayer(f[1]);
        // The source port must be the one the named player announced. SendData sends from that
        // same bound socket, so real messages match.
        if (!sender || sender->fState != kConnected || sender->fDatagramPort != ntohs(from.sin_port)) continue;
        const std::vector<std::string> recipients = Lines(f[3]);
        if (f[2] == "all") {
            fDelegate.DataReceived(*this, f[4], *sender, std::nullopt);
        } else if (std::find(recipients.begin(), recipients.end(), fLocal.fPlayerID) != recipients.end()) {
            fDelegate.DataReceived(*this, f[4], *sender, fLocal);
        }
    }
}

void GKMatch::Lost(Connection& connection, const std::string& failure) {
    if (connection.fFd >= 0) {
        close(connection.fFd);
        connection.fFd = -1;
    }
    if (fHost) {
        // A connection that never passed its hello has no player, so it closes without a report.
        GKMatchPlayer* player = connection.fGreeted ? FindPlayer(connection.fPlayerID) : nullptr;
        if (!player) return;
        if (!fFound) {
            // Before the match is complete its place is offered again.
            fPlayers.erase(fPlayers.begin() + (player - fPlayers.data()));
            // The place is counted after the erase: in a match of 4 with two others joined, losing
            // one leaves 4 - 1 - 1 = 2 to publish.
            Publish(GetExpectedPlayerCount());
            return;
        }
        if (player->fState == kDisconnected) return;
        player->fState = kDisconnected;
        for (auto& c : fConnections) {
            if (c->fGreeted && c->fFd >= 0) Send(*c, kLeft, Fields({player->fPlayerID}));
        }
        fDelegate.PlayerStateChanged(*this, *player, kDisconnected);
        return;
    }
    if (!fFound) {
        // The host went away before the match was complete: look again.
        fPlayers.clear();
        // The count runs over the whole life of the match and is shared with Rendezvous; the ninth
        // failure gives up.
        if (++fAttempts > kMaxAttempts) {
            fFailed = true;
            fDelegate.MatchmakingFailed(*this, "No match could be joined.");
            return;
        }
        std::string error;
        // This may find another host or turn this instance into the host; the player list was
        // cleared because it belonged to the old host.
        if (!Rendezvous(error)) {
            fFailed = true;
            fDelegate.MatchmakingFailed(*this, error);
        }
        return;
    }
    // Every other player is reached through the host.
    for (GKMatchPlayer& player : fPlayers) {
        if (player.fState == kConnected) {
            player.fState = kDisconnected;
            fDelegate.PlayerStateChanged(*this, player, kDisconnected);
        }
    }
    // An orderly close leaves failure empty, so the delegate then sees only the players
    // disconnect.
    if (!failure.empty()) fDelegate.MatchFailed(*this, failure);
}

void GKMatch::CheckComplete() {
    if (fFound || GetExpectedPlayerCount() > 0) return;
    // Must precede closing the listener and setting fFound, since either makes Withdraw return
    // early.
    Withdraw();
    close(fListener);
    fListener = -1;
    fFound = true;
    for (auto& c : fConnections) {
        // Sent after the kPlayer frames of the last join. Connections still without a hello are
        // skipped; they are dropped later, by their hello being refused or by the time limit.
        if (c->fGreeted && c->fFd >= 0) Send(*c, kFound, std::string());
    }
    fDelegate.MatchFound(*this);
    for (const GKMatchPlayer& player : fPlayers) fDelegate.PlayerStateChanged(*this, player, kConnected);
}

bool GKMatch::SendData(const std::string& data, const std::vector<std::string>* playerIDs, bool reliable,
                       std::string& error) {
    if (fDisconnected || fFailed) {
        error = "The match is disconnected.";
        return false;
    }
    if (!fFound) {
        error = "The match is not complete yet.";
        return false;
    }
    // Only the data is measured. The unreliable limit of 60000 leaves 5507 bytes of a datagram for
    // the token, IDs and recipients.
    if (data.size() > (reliable ? kMaxReliableMessage : kMaxUnreliableMessage)) {
        error = "The message is larger than " + std::to_string(reliable ? kMaxReliableMessage : kMaxUnreliableMessage) +
                " bytes.";
        return false;
    }
    const std::string mode = playerIDs ? "to" : "all";
    const std::string recipients = playerIDs ? Joined(*playerIDs) : std::string();
    auto addressed = [playerIDs](const std::string& id) {
        return !playerIDs || std::find(playerIDs->begin(), playerIDs->end(), id) != playerIDs->end();
    };
    if (!reliable) {
        const std::string datagram = Fields({fToken, fLocal.fPlayerID, mode, recipients, data});
        for (const GKMatchPlayer& player : fPlayers) {
            if (player.fState != kConnected || !addressed(player.fPlayerID)) continue;
            const sockaddr_in to = Loopback(player.fDatagramPort);
            // The result is ignored, as an unreliable message may be lost. Each player gets its
            // own copy directly, without the host.
            sendto(fDatagram, datagram.data(), datagram.size(), 0, reinterpret_cast<const sockaddr*>(&to), sizeof(to));
        }
        return true;
    }
    const std::string payload = Fields({fLocal.fPlayerID, mode, recipients, data});
    for (auto& c : fConnections) {
        if (c->fFd < 0 || !c->fGreeted) continue;
        // A player sends everything through the host, which relays it.
        if (!fHost || addressed(c->fPlayerID)) Send(*c, kData, payload);
    }
    // True means the message was handed over or queued, not that it arrived. Named IDs that match
    // no player raise no error.
    return true;
}

void GKMatch::Disconnect() {
    // First, while the listener is still open, so that a waiting entry is removed.
    Withdraw();
    fDisconnected = true;
    // The connection destructors close the sockets, and that is how the other side learns of the
    // departure. The datagram socket stays open until the match is destroyed.
    fConnections.clear();
    if (fListener >= 0) {
        close(fListener);
        fListener = -1;
    }
}

} // namespace Kestro
