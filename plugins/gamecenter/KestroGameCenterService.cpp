/*
 * Turns a game's JSON definitions and a local SQLite database into the answers of a game service
 * for one local player. The constructor derives that player's identity and loads the definitions
 * into memory, where they stay unchanged. Authenticate must succeed before scores or achievements
 * are used, because it opens the database those methods share. Reports write rows for the local
 * player, and LoadScores merges the stored rows with the scores from the definitions and ranks
 * them afresh on each call. Methods that can fail return false and put the reason in their error
 * argument.
 */
#include "KestroGameCenterService.h"

#include "Vun_File.h"
#include "Vun_HostInfo.h"
#include "Vun_LinuxBitmapWriter.h"

#include <sqlite3.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace Kestro {

const char GameCenterService::kDefinitionFileName[] = "gamecenter.json";

namespace {

const char kDatabaseFileName[] = "gamecenter.db";

// An identifier of a few dozen bytes.
constexpr size_t kMachineIdFileLimit = 4096;

// Folds each byte into a running 64-bit hash, with multiplication wrapping on overflow as unsigned
// arithmetic does. Player identifiers and portrait colours come from the result, so changing
// either constant would give existing players new identifiers and detach them from their stored
// rows.
uint64_t Fnv1a(const std::string& text) {
    uint64_t hash = 1469598103934665603ull;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 1099511628211ull;
    }
    return hash;
}

// Tries the account database first, then the USER variable, then a fixed word, skipping empty
// names so that the alias has some text.
std::string UserName() {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name) {
        return entry->pw_name;
    }
    if (const char* user = std::getenv("USER"); user && *user) {
        return user;
    }
    return "Player";
}

// Gives the numbers GameCenterChallenge::fState uses. The match is case-sensitive, and unknown
// text becomes 0, the invalid state.
int StateOf(const std::string& text) {
    if (text == "pending") return 1;
    if (text == "complete") return 2;
    if (text == "declined") return 3;
    return 0;
}

// A prepared statement finalized on scope exit.
class Statement {
public:
    // A failed prepare leaves the handle null, which Ok reports. Finalizing a null handle does
    // nothing, so the destructor needs no check.
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &fStatement, nullptr); }
    ~Statement() { sqlite3_finalize(fStatement); }
    sqlite3_stmt* operator*() const { return fStatement; }
    bool Ok() const { return fStatement != nullptr; }
    // Parameter positions count from 1. SQLITE_TRANSIENT makes SQLite copy the text at once, so
    // the string may go away before the statement is stepped.
    void Bind(int i, const std::string& text) { sqlite3_bind_text(fStatement, i, text.c_str(), -1, SQLITE_TRANSIENT); }

private:
    sqlite3_stmt* fStatement = nullptr;
};

} // namespace

// Builds a default identity first, then lets the definitions replace it. Both identifiers hash the
// same machine and user seed, so they come out the same on each start.
GameCenterService::GameCenterService(const std::string& definitionPath, const std::string& dataFolder)
    : fDataFolder(dataFolder) {
    // A stable identifier for this user on this machine.
    std::string machine;
    Vun_ReadRegularFile("/etc/machine-id", kMachineIdFileLimit, machine, nullptr);
    if (machine.empty()) {
        // The buffer starts zeroed and its last byte is kept out of the call, so the host name is
        // terminated even when it is cut short.
        char host[256] = {};
        gethostname(host, sizeof(host) - 1);
        machine = host;
    }
    const std::string seed = machine + "/" + std::to_string(getuid());
    char text[40];
    // The remainder keeps the number to at most ten digits, so the text has at most 12 characters
    // and fits the buffer.
    std::snprintf(text, sizeof(text), "G:%llu", static_cast<unsigned long long>(Fnv1a(seed) % 10000000000ull));
    fLocal.fPlayerID = text;
    // The prefix gives the team identifier a hash input of its own, so it does not simply repeat
    // the player's number. It is printed as 16 hexadecimal digits with leading zeros.
    std::snprintf(text, sizeof(text), "T:%016llx", static_cast<unsigned long long>(Fnv1a("team/" + seed)));
    fTeamPlayerID = text;
    fLocal.fAlias = UserName();
    LoadDefinitions(definitionPath);
    // Read after the definitions so that the environment wins over the file's folder. A relative
    // path is ignored, as it would depend on the directory each instance was started in.
    if (const char* folder = std::getenv("KESTRO_GAMECENTER_MATCHES"); folder && folder[0] == '/') {
        fMatchFolder = folder;
    }
}

// The handle is null when no sign-in opened the database. SQLite refuses to close a connection
// with unfinished statements, which is met here because each Statement is local to one method.
GameCenterService::~GameCenterService() {
    if (fDatabase) {
        sqlite3_close(fDatabase);
    }
}

// Fills the in-memory lists from the file. A missing or empty file is a normal case and passes
// silently, while an unreadable or malformed one prints a warning; in each case the defaults stay.
// Entries without their required identifier are skipped one by one, so the rest still load.
void GameCenterService::LoadDefinitions(const std::string& path) {
    if (path.empty() || !Vun_FileExists(path.c_str())) {
        return;
    }
    std::string text;
    std::string why;
    if (!Vun_ReadRegularFile(path.c_str(), kVunDataFileLimit, text, &why)) {
        std::fprintf(stderr, "WARNING: gamecenter: %s could not be read: %s\n", kDefinitionFileName, why.c_str());
        return;
    }
    if (text.empty()) {
        return;
    }
    Vun::HostInfoValue root;
    std::string error;
    if (!Vun::HostInfoValue::Parse(text, root, &error) || !root.IsDictionary()) {
        std::fprintf(stderr, "WARNING: gamecenter: %s could not be read: %s\n", kDefinitionFileName,
                     error.empty() ? "not a JSON object" : error.c_str());
        return;
    }
    // One moment is taken for the whole load, so undated scores and challenges share the same
    // date.
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    if (const Vun::HostInfoValue* value = root.Find("signInFails")) {
        fSignInFails = value->GetBoolean();
    }
    if (const Vun::HostInfoValue* value = root.Find("signInScreen")) {
        fSignInScreen = value->GetBoolean();
    }
    // The local player and the other players must be read before the challenges, whose issuer
    // aliases are looked up in both.
    if (const Vun::HostInfoValue* local = root.Find("localPlayer")) {
        const std::string* id = local->FindString("playerID");
        const std::string* alias = local->FindString("alias");
        if (id && !id->empty()) {
            fLocal.fPlayerID = *id;
            // Without an alias the identifier serves as the name, not the user name, which belongs
            // to the replaced identity.
            fLocal.fAlias = alias ? *alias : *id;
        }
    }
    if (const std::string* folder = root.FindString("matchFolder"); folder && !folder->empty() && (*folder)[0] == '/') {
        fMatchFolder = *folder;
    }
    if (const Vun::HostInfoValue* players = root.Find("players")) {
        for (const Vun::HostInfoValue& item : players->GetArray()) {
            const std::string* id = item.FindString("playerID");
            if (!id || id->empty()) continue;
            const std::string* alias = item.FindString("alias");
            fPlayers.push_back({*id, alias ? *alias : *id});
            if (const Vun::HostInfoValue* actions = item.Find("turnBased")) {
                // A player listed twice keeps the later list of actions, though both entries stay
                // in fPlayers.
                fTurnBasedActions[*id] = actions->GetArray();
            }
            if (const std::string* message = item.FindString("realtimeInvite")) {
                // The invitation holds its own copy of the player, so it stays valid when fPlayers
                // grows and moves its elements.
                fInvitations.push_back({fPlayers.back(), *message});
            }
        }
    }
    if (const Vun::HostInfoValue* boards = root.Find("leaderboards")) {
        for (const Vun::HostInfoValue& item : boards->GetArray()) {
            const std::string* id = item.FindString("identifier");
            if (!id || id->empty()) continue;
            Leaderboard board{*id, false};
            if (const Vun::HostInfoValue* lower = item.Find("lowerIsBetter")) board.fLowerIsBetter = lower->GetBoolean();
            fLeaderboards.push_back(board);
            if (const Vun::HostInfoValue* scores = item.Find("scores")) {
                for (const Vun::HostInfoValue& s : scores->GetArray()) {
                    const std::string* player = s.FindString("playerID");
                    const Vun::HostInfoValue* value = s.Find("value");
                    if (!player || !value) continue;
                    GameCenterScore score;
                    score.fLeaderboard = *id;
                    score.fPlayerID = *player;
                    // Numbers are cut to whole values toward zero: 99.8 becomes 99.
                    score.fValue = static_cast<int64_t>(value->GetNumber());
                    const Vun::HostInfoValue* date = s.Find("date");
                    score.fDate = date ? static_cast<int64_t>(date->GetNumber()) : now;
                    // Scores from the file stay in memory and are not written to the database, so
                    // editing the file changes them at the next start. Their alias and rank are
                    // left unset until LoadScores fills them in.
                    fSeedScores.push_back(score);
                }
            }
        }
    }
    if (const Vun::HostInfoValue* list = root.Find("achievements")) {
        for (const Vun::HostInfoValue& item : list->GetArray()) {
            const std::string* id = item.FindString("identifier");
            if (!id || id->empty()) continue;
            GameCenterAchievementDescription d;
            d.fIdentifier = *id;
            if (const std::string* s = item.FindString("title")) d.fTitle = *s;
            if (const std::string* s = item.FindString("achievedDescription")) d.fAchievedDescription = *s;
            if (const std::string* s = item.FindString("unachievedDescription")) d.fUnachievedDescription = *s;
            if (const Vun::HostInfoValue* v = item.Find("hidden")) d.fHidden = v->GetBoolean();
            if (const Vun::HostInfoValue* v = item.Find("replayable")) d.fReplayable = v->GetBoolean();
            fDescriptions.push_back(d);
        }
    }
    if (const Vun::HostInfoValue* list = root.Find("challenges")) {
        for (const Vun::HostInfoValue& item : list->GetArray()) {
            const std::string* issuer = item.FindString("issuingPlayerID");
            if (!issuer) continue;
            GameCenterChallenge c;
            c.fIssuer = {*issuer, AliasOf(*issuer)};
            if (const std::string* s = item.FindString("state")) c.fState = StateOf(*s);
            if (const std::string* s = item.FindString("message")) c.fMessage = *s;
            const Vun::HostInfoValue* issued = item.Find("issueDate");
            c.fIssueDate = issued ? static_cast<int64_t>(issued->GetNumber()) : now;
            if (const Vun::HostInfoValue* v = item.Find("completionDate")) {
                c.fCompletionDate = static_cast<int64_t>(v->GetNumber());
            }
            fChallenges.push_back(c);
        }
    }
}

// The pointer leads into a map filled during construction, so it stays valid as long as the
// service lives. A player defined with an empty list gets that empty list, not null.
const std::vector<Vun::HostInfoValue>* GameCenterService::GetTurnBasedActions(const std::string& playerID) const {
    auto found = fTurnBasedActions.find(playerID);
    return found == fTurnBasedActions.end() ? nullptr : &found->second;
}

// Looks at the local player first, then takes the first listed player with the identifier. An
// unknown player is shown by the identifier itself.
std::string GameCenterService::AliasOf(const std::string& playerID) const {
    if (playerID == fLocal.fPlayerID) {
        return fLocal.fAlias;
    }
    for (const GameCenterPlayer& player : fPlayers) {
        if (player.fPlayerID == playerID) {
            return player.fAlias;
        }
    }
    return playerID;
}

// Opens the database once and returns at once on later calls. Each failure puts the handle back to
// null, so that a later sign-in can try again and the destructor does not close it twice.
bool GameCenterService::OpenDatabase(std::string& error) {
    if (fDatabase) {
        return true;
    }
    // The folder's error is ignored because a missing folder makes the open below fail, and that
    // failure carries the message.
    std::error_code ignored;
    std::filesystem::create_directories(fDataFolder, ignored);
    const std::string path = fDataFolder + "/" + kDatabaseFileName;
    if (SQLITE_OK != sqlite3_open(path.c_str(), &fDatabase)) {
        // SQLite usually hands back a connection even when opening fails. The message must be read
        // from it before it is closed.
        error = std::string("the game service's database cannot be opened: ") + sqlite3_errmsg(fDatabase);
        sqlite3_close(fDatabase);
        fDatabase = nullptr;
        return false;
    }
    char* message = nullptr;
    // Scores have no key, so each report adds a row. Achievements are keyed by player and
    // identifier, which the upsert in ReportAchievement relies on to find its conflict.
    if (SQLITE_OK != sqlite3_exec(fDatabase,
                                  "CREATE TABLE IF NOT EXISTS scores (leaderboard TEXT NOT NULL, player TEXT NOT NULL,"
                                  " value INTEGER NOT NULL, date INTEGER NOT NULL);"
                                  "CREATE TABLE IF NOT EXISTS achievements (player TEXT NOT NULL, identifier TEXT NOT"
                                  " NULL, percent REAL NOT NULL, date INTEGER NOT NULL, PRIMARY KEY (player, identifier));",
                                  nullptr, nullptr, &message)) {
        error = std::string("the game service's database cannot be set up: ") + (message ? message : "");
        sqlite3_free(message);
        sqlite3_close(fDatabase);
        fDatabase = nullptr;
        return false;
    }
    return true;
}

// The flag is set after the database is open and is not cleared again. The other methods test the
// flag alone and then use fDatabase without a null check, so this order must be kept.
bool GameCenterService::Authenticate(std::string& error) {
    if (fSignInFails) {
        error = "The player could not be signed in.";
        return false;
    }
    if (!OpenDatabase(error)) {
        return false;
    }
    fAuthenticated = true;
    return true;
}

std::vector<std::string> GameCenterService::GetLeaderboardIdentifiers() const {
    std::vector<std::string> ids;
    for (const Leaderboard& board : fLeaderboards) {
        ids.push_back(board.fIdentifier);
    }
    return ids;
}

// Returns a pointer into fLeaderboards, which does not change after construction. With duplicate
// identifiers the first entry decides whether lower values win.
const GameCenterService::Leaderboard* GameCenterService::FindLeaderboard(const std::string& identifier) const {
    for (const Leaderboard& board : fLeaderboards) {
        if (board.fIdentifier == identifier) {
            return &board;
        }
    }
    return nullptr;
}

// Stores each report, even one worse than before, and leaves choosing the best to LoadScores. This
// lets a time scope find a recent score that is below the player's all-time best.
bool GameCenterService::ReportScore(const std::string& leaderboard, int64_t value, std::string& error) {
    if (!fAuthenticated) {
        error = "The requested operation could not be completed because local player has not been authenticated.";
        return false;
    }
    if (!FindLeaderboard(leaderboard)) {
        error = "The requested leaderboard does not exist: " + leaderboard;
        return false;
    }
    Statement insert(fDatabase, "INSERT INTO scores (leaderboard, player, value, date) VALUES (?1, ?2, ?3, ?4)");
    if (!insert.Ok()) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    insert.Bind(1, leaderboard);
    insert.Bind(2, fLocal.fPlayerID);
    sqlite3_bind_int64(*insert, 3, value);
    sqlite3_bind_int64(*insert, 4, static_cast<int64_t>(std::time(nullptr)));
    if (SQLITE_DONE != sqlite3_step(*insert)) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

// Reduces all scores of the leaderboard to one per player, sorts those, ranks them and copies out
// the requested range. The result is empty on failure, and also on success when nothing is in
// scope or the range starts past the end.
bool GameCenterService::LoadScores(const std::string& leaderboard, const GameCenterQuery& query,
                                   std::vector<GameCenterScore>& scores, std::string& error) {
    scores.clear();
    if (!fAuthenticated) {
        error = "The requested operation could not be completed because local player has not been authenticated.";
        return false;
    }
    const Leaderboard* board = FindLeaderboard(leaderboard);
    if (!board) {
        error = "The requested leaderboard does not exist: " + leaderboard;
        return false;
    }
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    // Scopes are rolling windows, not calendar days: with now at 1000000, today starts at 913600
    // and the week at 395200. Other values set no lower limit.
    const int64_t since = query.fTimeScope == 0 ? now - 86400 : query.fTimeScope == 1 ? now - 7 * 86400 : INT64_MIN;
    auto inScope = [&](const GameCenterScore& s) {
        if (s.fDate < since) return false;
        // The friends scope keeps the local player and the players listed in the definitions.
        if (query.fPlayerScope == 1 && s.fPlayerID != fLocal.fPlayerID) {
            return std::any_of(fPlayers.begin(), fPlayers.end(),
                               [&](const GameCenterPlayer& p) { return p.fPlayerID == s.fPlayerID; });
        }
        return true;
    };
    // A strict comparison, as sorting requires. Equal values count as not better, so the score
    // considered first is kept.
    auto better = [&](const GameCenterScore& a, const GameCenterScore& b) {
        return board->fLowerIsBetter ? a.fValue < b.fValue : a.fValue > b.fValue;
    };
    // Each player's best in scope.
    std::map<std::string, GameCenterScore> best;
    // The scope is checked before the comparison, so an old record outside the window cannot hide
    // a newer, weaker score inside it.
    auto consider = [&](const GameCenterScore& s) {
        if (!inScope(s)) return;
        auto found = best.find(s.fPlayerID);
        if (found == best.end() || better(s, found->second)) best[s.fPlayerID] = s;
    };
    for (const GameCenterScore& s : fSeedScores) {
        if (s.fLeaderboard == leaderboard) consider(s);
    }
    Statement select(fDatabase, "SELECT player, value, date FROM scores WHERE leaderboard = ?1");
    if (!select.Ok()) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    select.Bind(1, leaderboard);
    while (SQLITE_ROW == sqlite3_step(*select)) {
        GameCenterScore s;
        s.fLeaderboard = leaderboard;
        // The column is declared NOT NULL, which matters because a string cannot be built from a
        // null pointer.
        s.fPlayerID = reinterpret_cast<const char*>(sqlite3_column_text(*select, 0));
        s.fValue = sqlite3_column_int64(*select, 1);
        s.fDate = sqlite3_column_int64(*select, 2);
        consider(s);
    }
    std::vector<GameCenterScore> ranked;
    for (auto& entry : best) ranked.push_back(entry.second);
    // The map yields players in identifier order and the stable sort keeps that order among equal
    // values, so ties come out the same on each call.
    std::stable_sort(ranked.begin(), ranked.end(), better);
    for (size_t i = 0; i < ranked.size(); ++i) {
        // Ranks are positions, so ties do not share one: values 300, 200, 200 get ranks 1, 2, 3.
        ranked[i].fRank = static_cast<int>(i) + 1;
        ranked[i].fAlias = AliasOf(ranked[i].fPlayerID);
    }
    // A start below 1 counts as 1. With four ranked scores, start 3 and length 5, the loop copies
    // indexes 2 and 3 and stops at the end of the list.
    const int start = std::max(1, query.fRangeStart);
    for (int i = 0; i < query.fRangeLength && start - 1 + i < static_cast<int>(ranked.size()); ++i) {
        scores.push_back(ranked[start - 1 + i]);
    }
    return true;
}

// Runs the full ranking with the query's default scopes, all time and everyone, so the rank in the
// result is the player's place among all players. Having no score yet is a success with an empty
// result.
bool GameCenterService::LoadLocalPlayerScore(const std::string& leaderboard, std::optional<GameCenterScore>& score,
                                             std::string& error) {
    score.reset();
    std::vector<GameCenterScore> all;
    GameCenterQuery query;
    // Lifts the default limit of 25, which would miss a local player ranked lower. LoadScores
    // stops at the end of its list, so the large length costs nothing.
    query.fRangeLength = INT32_MAX;
    if (!LoadScores(leaderboard, query, all, error)) {
        return false;
    }
    for (const GameCenterScore& s : all) {
        if (s.fPlayerID == fLocal.fPlayerID) score = s;
    }
    return true;
}

bool GameCenterService::LoadAchievements(std::vector<GameCenterAchievement>& achievements, std::string& error) {
    achievements.clear();
    if (!fAuthenticated) {
        error = "The requested operation could not be completed because local player has not been authenticated.";
        return false;
    }
    // Row order is the order of first report, since a later update of an achievement keeps its
    // row.
    Statement select(fDatabase, "SELECT identifier, percent, date FROM achievements WHERE player = ?1 ORDER BY rowid");
    if (!select.Ok()) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    select.Bind(1, fLocal.fPlayerID);
    while (SQLITE_ROW == sqlite3_step(*select)) {
        achievements.push_back({reinterpret_cast<const char*>(sqlite3_column_text(*select, 0)),
                                sqlite3_column_double(*select, 1), sqlite3_column_int64(*select, 2)});
    }
    return true;
}

// The identifier is not compared with the definitions, so progress is stored for undefined
// achievements too.
bool GameCenterService::ReportAchievement(const std::string& identifier, double percent, std::string& error) {
    if (!fAuthenticated) {
        error = "The requested operation could not be completed because local player has not been authenticated.";
        return false;
    }
    // Must come before the clamp, which passes a NaN through unchanged. Infinities are refused
    // here as well, not clamped to a limit.
    if (!std::isfinite(percent)) {
        error = "The percent complete is not a number.";
        return false;
    }
    percent = std::clamp(percent, 0.0, 100.0);
    // In the update, the plain percent is the stored value and excluded.percent the new one. With
    // 60 stored, a report of 40 leaves 60 but still moves the date to now.
    Statement upsert(fDatabase,
                     "INSERT INTO achievements (player, identifier, percent, date) VALUES (?1, ?2, ?3, ?4) "
                     "ON CONFLICT (player, identifier) DO UPDATE SET percent = max(percent, excluded.percent), "
                     "date = excluded.date");
    if (!upsert.Ok()) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    upsert.Bind(1, fLocal.fPlayerID);
    upsert.Bind(2, identifier);
    sqlite3_bind_double(*upsert, 3, percent);
    sqlite3_bind_int64(*upsert, 4, static_cast<int64_t>(std::time(nullptr)));
    if (SQLITE_DONE != sqlite3_step(*upsert)) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

// Removes the local player's rows alone; scores and the progress of other identities in the same
// database remain. Having nothing to delete is a success.
bool GameCenterService::ResetAchievements(std::string& error) {
    if (!fAuthenticated) {
        error = "The requested operation could not be completed because local player has not been authenticated.";
        return false;
    }
    Statement remove(fDatabase, "DELETE FROM achievements WHERE player = ?1");
    remove.Bind(1, fLocal.fPlayerID);
    if (!remove.Ok() || SQLITE_DONE != sqlite3_step(*remove)) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

// Draws the image from the hash alone, so a player gets the same colours each time.
bool GameCenterService::WritePhoto(const std::string& path, std::string& error, const std::string& playerID) const {
    // A 64x64 portrait: a background colour from the player's identifier and
    // a lighter disc.
    const uint64_t hash = Fnv1a(playerID.empty() ? fLocal.fPlayerID : playerID);
    // Each channel takes seven bits from a different byte of the hash and lands between 64 and
    // 191, which leaves room for the lighter shape to stand out.
    const uint8_t r = static_cast<uint8_t>(64 + (hash & 0x7f));
    const uint8_t g = static_cast<uint8_t>(64 + ((hash >> 8) & 0x7f));
    const uint8_t b = static_cast<uint8_t>(64 + ((hash >> 16) & 0x7f));
    Vun::LinuxUprightImage image;
    image.width = image.height = 64;
    image.rgba.resize(64 * 64 * 4);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 64; ++x) {
            // The coordinates become signed before the subtraction, as unsigned ones would wrap
            // around left of and above the centre.
            const int dx = static_cast<int>(x) - 32, dy = static_cast<int>(y) - 26;
            // The shape is a head, a circle of radius 14 around (32, 26), plus shoulders, a block
            // below row 44 from column 11 to 53.
            const bool disc = dx * dx + dy * dy < 14 * 14 || (y > 44 && std::abs(dx) < 22);
            uint8_t* p = &image.rgba[(y * 64 + x) * 4];
            // Averaging with 255 lightens the background colour: 64 becomes 159 and 191 becomes
            // 223.
            p[0] = disc ? static_cast<uint8_t>((r + 255) / 2) : r;
            p[1] = disc ? static_cast<uint8_t>((g + 255) / 2) : g;
            p[2] = disc ? static_cast<uint8_t>((b + 255) / 2) : b;
            p[3] = 255;
        }
    }
    // Written beside its name and renamed over it: a reader never sees half a photo.
    return Vun::Vun_LinuxWritePNG(image, path.c_str(), error);
}

} // namespace Kestro
