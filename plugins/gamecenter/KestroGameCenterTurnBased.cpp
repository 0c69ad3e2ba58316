#include "KestroGameCenterTurnBased.h"

#include "KestroGameCenterCache.h"
#include "KestroGameCenterJSON.h"
#include "KestroGameCenterLibrary.h"
#include "GKMatchRequest.h"
#include "KestroLua.h"
#include "KestroNativeValue.h"
#include "Vun_HostInfo.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostServicePanel.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <sqlite3.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <random>

namespace Kestro {

namespace {

// Pairs an outcome number with its Lua name. The numbers are written to the outcome column and
// also appear as literals below (1 quit, 2 won, 3 lost, 5 timeExpired), so renumbering an entry
// would change the meaning of stored matches.
struct Outcome {
    int fValue;
    const char* fName;
};
// Searched in both directions by OutcomeName and OutcomeFromName. 0 is the "undecided" value:
// ending a match fills in just the participants that still have 0.
const Outcome kOutcomes[] = {{0, "none"},   {1, "quit"},        {2, "won"},   {3, "lost"},
                             {4, "tied"},   {5, "timeExpired"}, {6, "first"}, {7, "second"},
                             {8, "third"},  {9, "fourth"},      {0xFF0000, "customRange"}};

// Owns one prepared statement and finalizes it at the end of its scope. Bind indexes count from 1
// and column indexes from 0, as in SQLite. Callers bind before they test Ok(); that works because
// SQLite answers a bind on a null statement with an error code, so one test before Step() is
// enough.
class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &fStatement, nullptr); }
    ~Statement() { sqlite3_finalize(fStatement); }
    bool Ok() const { return fStatement != nullptr; }
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, so a temporary string may be
    // passed. The explicit length keeps text with embedded zero bytes whole.
    void Text(int i, const std::string& text) { sqlite3_bind_text(fStatement, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
    void Int(int i, int64_t value) { sqlite3_bind_int64(fStatement, i, value); }
    // An absent value is stored as NULL and an empty string as a zero-length blob; ColumnBlob
    // relies on that difference to give back the same state.
    void Blob(int i, const std::optional<std::string>& blob) {
        if (blob) sqlite3_bind_blob(fStatement, i, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(fStatement, i);
    }
    int Step() { return sqlite3_step(fStatement); }
    std::string ColumnText(int i) {
        // The text is fetched before its size is asked for, because fetching may convert the value
        // and change the byte count. A NULL column reads as an empty string.
        const unsigned char* text = sqlite3_column_text(fStatement, i);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(fStatement, i)) : std::string();
    }
    int64_t ColumnInt(int i) { return sqlite3_column_int64(fStatement, i); }
    std::optional<std::string> ColumnBlob(int i) {
        // The type has to be tested first: SQLite returns a null pointer for a zero-length blob as
        // well as for NULL. Here NULL becomes an absent value, while a null pointer past this test
        // means a blob that is present but empty.
        if (sqlite3_column_type(fStatement, i) == SQLITE_NULL) return std::nullopt;
        const void* bytes = sqlite3_column_blob(fStatement, i);
        const int size = sqlite3_column_bytes(fStatement, i);
        return bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    }

private:
    sqlite3_stmt* fStatement = nullptr;
};

} // namespace

// A number not in the table reads as "none", the same name as 0.
const char* OutcomeName(int outcome) {
    for (const Outcome& o : kOutcomes) {
        if (o.fValue == outcome) return o.fName;
    }
    return "none";
}

// A null or unknown name gives 0, so a misspelt outcome from Lua or from a script counts as
// undecided. The comparison is case-sensitive: "timeexpired" gives 0, "timeExpired" gives 5.
int OutcomeFromName(const char* name) {
    if (!name) return 0;
    for (const Outcome& o : kOutcomes) {
        if (std::strcmp(o.fName, name) == 0) return o.fValue;
    }
    return 0;
}

// The status number is the index into the names; anything outside 0 to 3 reads as "unknown". The
// rest of the code tests the numbers directly: 1 for open, 2 for ended, 3 for matching.
const char* MatchStatusName(int status) {
    static const char* kNames[] = {"unknown", "open", "ended", "matching"};
    return status >= 0 && status <= 3 ? kNames[status] : "unknown";
}

int NextParticipant(const GKTurnBasedMatch& match) {
    const int n = static_cast<int>(match.fParticipants.size());
    if (n == 0) return -1;
    // A current participant missing from the list counts from before the first.
    const int c = match.fCurrent >= 0 && match.fCurrent < n ? match.fCurrent : -1;
    // With three participants and c = 2 the candidates are 0, 1, 2, so the current one comes last
    // and gets the turn back when the others have quit. With c = -1 they are also 0, 1, 2. When
    // all have quit, the last candidate tried is returned.
    int candidate = -1;
    for (int i = 0; i < n; ++i) {
        candidate = ((c + 1 + i) % n + n) % n;
        if (match.fParticipants[candidate].fOutcome != 1) return candidate;
    }
    return candidate;
}

// ---- the store

GameCenterMatches::GameCenterMatches(const std::string& dataFolder) : fPath(dataFolder + "/gamecenter.db") {}

// SQLite refuses to close a connection that still has unfinalized statements. The Statement
// objects are locals of the methods below, so none is left by the time this runs.
GameCenterMatches::~GameCenterMatches() {
    if (fDatabase) sqlite3_close(fDatabase);
}

// Opens the database on first use and creates the tables. The methods that touch the store call it
// first, so the constructor does no file work and an open failure reaches the caller as an error
// text.
bool GameCenterMatches::Open(std::string& error) {
    if (fDatabase) return true;
    std::error_code ignored;
    // A failure here is not reported on its own: if the folder is really missing, sqlite3_open
    // fails next and gives the error.
    std::filesystem::create_directories(std::filesystem::path(fPath).parent_path(), ignored);
    if (SQLITE_OK != sqlite3_open(fPath.c_str(), &fDatabase)) {
        error = "the match database could not be opened";
        // sqlite3_open normally hands back a handle even when it fails, and that handle must be
        // closed. Resetting the pointer lets the next call try again instead of taking the
        // database for open.
        sqlite3_close(fDatabase);
        fDatabase = nullptr;
        return false;
    }
    // When another connection holds the lock, statements retry for up to 2000 milliseconds before
    // they fail.
    sqlite3_busy_timeout(fDatabase, 2000);
    const char* schema =
        "CREATE TABLE IF NOT EXISTS turn_matches (id TEXT PRIMARY KEY, created INTEGER NOT NULL, status INTEGER NOT "
        "NULL, current INTEGER NOT NULL, message TEXT NOT NULL, data BLOB, deadline INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS turn_participants (match TEXT NOT NULL, position INTEGER NOT NULL, player TEXT NOT "
        "NULL, alias TEXT NOT NULL, outcome INTEGER NOT NULL, departed INTEGER NOT NULL, PRIMARY KEY (match, position));"
        "CREATE TABLE IF NOT EXISTS turn_exchanges (match TEXT NOT NULL, position INTEGER NOT NULL, id TEXT NOT NULL, "
        "sender TEXT NOT NULL, status INTEGER NOT NULL, message TEXT NOT NULL, data BLOB, PRIMARY KEY (match, position));"
        "CREATE TABLE IF NOT EXISTS turn_exchange_recipients (match TEXT NOT NULL, exchange INTEGER NOT NULL, position "
        "INTEGER NOT NULL, player TEXT NOT NULL, replied INTEGER NOT NULL, message TEXT NOT NULL, data BLOB, "
        "PRIMARY KEY (match, exchange, position));";
    if (SQLITE_OK != sqlite3_exec(fDatabase, schema, nullptr, nullptr, nullptr)) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

// The ID is at most two characters of the prefix followed by 16 hexadecimal digits, so "X:" gives
// 18 characters, well inside the buffer. Uniqueness rests on the 64 random bits alone; the store
// is not asked whether the ID is taken.
std::string GameCenterMatches::NewID(const char* prefix) {
    static std::random_device device;
    char text[40];
    std::snprintf(text, sizeof(text), "%.2s%08x%08x", prefix, device(), device());
    return text;
}

// Writes the whole match in one transaction: the match row is inserted or updated, and the
// participant and exchange rows are deleted and written again. Later steps run only while ok
// holds, so the first failure leads straight to the rollback and the stored match stays as it was.
bool GameCenterMatches::Save(const GKTurnBasedMatch& match, std::string& error) {
    if (!Open(error)) return false;
    // Checked before BEGIN, so a refusal leaves no transaction open. Data of exactly kMaxMatchData
    // bytes is still accepted.
    if (match.fData && match.fData->size() > kMaxMatchData) {
        error = "The match data is larger than " + std::to_string(kMaxMatchData) + " bytes.";
        return false;
    }
    sqlite3_exec(fDatabase, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    {
        // An existing row is updated in place and the created column is left out of the update.
        // The match therefore keeps its creation time and its rowid, the two values LoadAll sorts
        // by; replacing the row would move it in the list.
        Statement s(fDatabase, "INSERT INTO turn_matches VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7) ON CONFLICT (id) DO UPDATE SET "
                         "status = excluded.status, current = excluded.current, message = excluded.message, "
                         "data = excluded.data, deadline = excluded.deadline");
        s.Text(1, match.fID);
        s.Int(2, match.fCreated);
        s.Int(3, match.fStatus);
        s.Int(4, match.fCurrent);
        s.Text(5, match.fMessage);
        s.Blob(6, match.fData);
        s.Int(7, match.fTurnDeadline);
        ok = s.Ok() && s.Step() == SQLITE_DONE;
    }
    // Deleting first removes rows of a longer earlier list and frees the (match, position) keys
    // for the inserts below.
    if (ok) {
        Statement d(fDatabase, "DELETE FROM turn_participants WHERE match = ?1");
        d.Text(1, match.fID);
        ok = d.Ok() && d.Step() == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < match.fParticipants.size(); ++i) {
        const GameCenterParticipant& p = match.fParticipants[i];
        Statement s(fDatabase, "INSERT INTO turn_participants VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        s.Text(1, match.fID);
        // The position is the index in the vector. fCurrent is stored as such an index, so the
        // order has to survive a save and a load.
        s.Int(2, static_cast<int64_t>(i));
        s.Text(3, p.fPlayerID);
        s.Text(4, p.fAlias);
        s.Int(5, p.fOutcome);
        s.Int(6, p.fLeft ? 1 : 0);
        ok = s.Ok() && s.Step() == SQLITE_DONE;
    }
    // Recipients are cleared along with the exchanges because their rows point to an exchange by
    // position, and those positions are assigned again below.
    for (const char* sql : {"DELETE FROM turn_exchanges WHERE match = ?1", "DELETE FROM turn_exchange_recipients WHERE match = ?1"}) {
        if (!ok) break;
        Statement d(fDatabase, sql);
        d.Text(1, match.fID);
        ok = d.Ok() && d.Step() == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < match.fExchanges.size(); ++i) {
        const GameCenterExchange& x = match.fExchanges[i];
        Statement s(fDatabase, "INSERT INTO turn_exchanges VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
        s.Text(1, match.fID);
        s.Int(2, static_cast<int64_t>(i));
        s.Text(3, x.fID);
        s.Text(4, x.fSender);
        s.Int(5, x.fStatus);
        s.Text(6, x.fMessage);
        s.Blob(7, x.fData);
        ok = s.Ok() && s.Step() == SQLITE_DONE;
        for (size_t j = 0; ok && j < x.fRecipients.size(); ++j) {
            const GameCenterExchangeRecipient& r = x.fRecipients[j];
            Statement t(fDatabase, "INSERT INTO turn_exchange_recipients VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
            t.Text(1, match.fID);
            // Column 2 is the index of the exchange and column 3 the index of the recipient within
            // it; Load uses the first to attach the recipient to its exchange.
            t.Int(2, static_cast<int64_t>(i));
            t.Int(3, static_cast<int64_t>(j));
            t.Text(4, r.fPlayerID);
            t.Int(5, r.fReplied ? 1 : 0);
            t.Text(6, r.fMessage);
            t.Blob(7, r.fData);
            ok = t.Ok() && t.Step() == SQLITE_DONE;
        }
    }
    // The message must be read before the next statement, since running ROLLBACK replaces the
    // connection's last error.
    if (!ok) error = sqlite3_errmsg(fDatabase);
    sqlite3_exec(fDatabase, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

// Rebuilds a match from its four tables. It returns false with an error when the store cannot be
// opened or the match row is not found, and in both cases the caller's match keeps its old
// content, as it is reset only after the row has been read.
bool GameCenterMatches::Load(const std::string& id, GKTurnBasedMatch& match, std::string& error) {
    if (!Open(error)) return false;
    Statement s(fDatabase, "SELECT id, created, status, current, message, data, deadline FROM turn_matches WHERE id = ?1");
    s.Text(1, id);
    if (!s.Ok() || s.Step() != SQLITE_ROW) {
        error = "The requested match could not be found.";
        return false;
    }
    match = GKTurnBasedMatch{};
    match.fID = s.ColumnText(0);
    match.fCreated = s.ColumnInt(1);
    match.fStatus = static_cast<int>(s.ColumnInt(2));
    match.fCurrent = static_cast<int>(s.ColumnInt(3));
    match.fMessage = s.ColumnText(4);
    match.fData = s.ColumnBlob(5);
    match.fTurnDeadline = s.ColumnInt(6);
    // ORDER BY position restores the vector order that fCurrent indexes.
    Statement p(fDatabase, "SELECT player, alias, outcome, departed FROM turn_participants WHERE match = ?1 ORDER BY position");
    p.Text(1, id);
    while (p.Ok() && p.Step() == SQLITE_ROW) {
        match.fParticipants.push_back({p.ColumnText(0), p.ColumnText(1), static_cast<int>(p.ColumnInt(2)), p.ColumnInt(3) != 0});
    }
    Statement x(fDatabase, "SELECT id, sender, status, message, data FROM turn_exchanges WHERE match = ?1 ORDER BY position");
    x.Text(1, id);
    while (x.Ok() && x.Step() == SQLITE_ROW) {
        GameCenterExchange exchange;
        exchange.fID = x.ColumnText(0);
        exchange.fSender = x.ColumnText(1);
        exchange.fStatus = static_cast<int>(x.ColumnInt(2));
        exchange.fMessage = x.ColumnText(3);
        exchange.fData = x.ColumnBlob(4);
        match.fExchanges.push_back(std::move(exchange));
    }
    Statement r(fDatabase, "SELECT exchange, player, replied, message, data FROM turn_exchange_recipients WHERE match = ?1 "
                           "ORDER BY exchange, position");
    r.Text(1, id);
    while (r.Ok() && r.Step() == SQLITE_ROW) {
        const int64_t exchange = r.ColumnInt(0);
        // Save numbers exchanges from 0 without gaps, so the stored number is an index into the
        // vector just filled. A row that points outside it is skipped.
        if (exchange < 0 || exchange >= static_cast<int64_t>(match.fExchanges.size())) continue;
        match.fExchanges[exchange].fRecipients.push_back(
            {r.ColumnText(1), r.ColumnInt(2) != 0, r.ColumnText(3), r.ColumnBlob(4)});
    }
    return true;
}

// Collects the matches in which the player takes part, oldest first; those created within the same
// second are ordered by rowid. A match that fails to load is left out while the call still returns
// true, so false means that the store could not be opened.
bool GameCenterMatches::LoadAll(const std::string& playerID, std::vector<GKTurnBasedMatch>& matches, std::string& error) {
    if (!Open(error)) return false;
    std::vector<std::string> ids;
    {
        // The IDs are read to the end and the statement is closed before Load runs its own
        // queries.
        Statement s(fDatabase,
                    "SELECT m.id FROM turn_matches m WHERE EXISTS (SELECT 1 FROM turn_participants p WHERE p.match = "
                    "m.id AND p.player = ?1) ORDER BY m.created, m.rowid");
        s.Text(1, playerID);
        while (s.Ok() && s.Step() == SQLITE_ROW) ids.push_back(s.ColumnText(0));
    }
    matches.clear();
    for (const std::string& id : ids) {
        GKTurnBasedMatch match;
        if (Load(id, match, error)) matches.push_back(std::move(match));
    }
    return true;
}

// Deletes the match and its rows in the other three tables. An unknown ID matches no rows, which
// SQLite counts as success, so a caller that must report a missing match has to Load it first, as
// deleteMatch does.
bool GameCenterMatches::Remove(const std::string& id, std::string& error) {
    if (!Open(error)) return false;
    for (const char* sql : {"DELETE FROM turn_matches WHERE id = ?1", "DELETE FROM turn_participants WHERE match = ?1",
                            "DELETE FROM turn_exchanges WHERE match = ?1",
                            "DELETE FROM turn_exchange_recipients WHERE match = ?1"}) {
        Statement d(fDatabase, sql);
        d.Text(1, id);
        if (!d.Ok() || d.Step() != SQLITE_DONE) {
            error = sqlite3_errmsg(fDatabase);
            return false;
        }
    }
    return true;
}

// ---- the Lua side

namespace {


// Expects the target table on top of the stack and leaves it there: lua_setfield pops the value
// just pushed. The other helpers that fill an event follow the same convention.
void SetString(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

// Local time with the zone name, such as "03/07/24, 14:05:09 CET". The foundMatch event uses this
// form, while listMatches uses ListDate.
std::string CreationDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    char text[96];
    std::strftime(text, sizeof(text), "%m/%d/%y, %H:%M:%S %Z", &parts);
    return text;
}

// Local time such as "14:05 2024/Mar/7": hours and minutes have two digits, the day is not padded.
// tm_year counts from 1900, hence the addition (124 becomes 2024). The month names come from the
// table, so they do not follow the locale.
std::string ListDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    char text[64];
    std::snprintf(text, sizeof(text), "%02d:%02d %04d/%s/%d", parts.tm_hour, parts.tm_min, parts.tm_year + 1900,
                  kMonths[parts.tm_mon % 12], parts.tm_mday);
    return text;
}

// Sets "participants" on the table at the top of the stack: an array from 1 in turn order, holding
// each player's outcome name, alias and ID.
void PushParticipants(lua_State* L, const GKTurnBasedMatch& match) {
    lua_createtable(L, static_cast<int>(match.fParticipants.size()), 0);
    int i = 1;
    for (const GameCenterParticipant& p : match.fParticipants) {
        lua_createtable(L, 0, 3);
        lua_pushstring(L, OutcomeName(p.fOutcome));
        lua_setfield(L, -2, "playerOutcome");
        SetString(L, "displayName", p.fAlias);
        SetString(L, "playerID", p.fPlayerID);
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, -2, "participants");
}

// With no current participant neither field is set, so Lua reads both as nil.
void SetCurrentParticipant(lua_State* L, const GKTurnBasedMatch& match) {
    if (const GameCenterParticipant* current = match.Current()) {
        SetString(L, "currentParticipantDisplayName", current->fAlias);
        SetString(L, "currentParticipantID", current->fPlayerID);
    }
}

gameCenterHandle* Holder(lua_State* L) { return gamecenterLib::ToLibrary(L); }

// False when the match has no current participant. It looks just at whose turn is recorded, not at
// whether the match is still open; RefuseOutOfTurn tests that separately.
bool IsMyTurn(gameCenterHandle* holder, const GKTurnBasedMatch& match) {
    const GameCenterParticipant* current = match.Current();
    return current && current->fPlayerID == holder->fService->GetLocalPlayer().fPlayerID;
}

void ScheduleStoredDeadlines(lua_State* L, gameCenterHandle* holder);

// The way to the store from Lua calls and queued steps. The first call creates it and schedules
// the deadlines of stored matches. fMatches must be set before that, because
// ScheduleStoredDeadlines uses it directly.
GameCenterMatches& Matches(lua_State* L, gameCenterHandle* holder) {
    holder->Manager(L);
    if (!holder->fMatches) {
        holder->fMatches = std::make_unique<GameCenterMatches>(holder->fService->GetDataFolder());
        ScheduleStoredDeadlines(L, holder);
    }
    return *holder->fMatches;
}

// A reference to the listener at index (any value) and whether it can
// receive events.
struct CallListener {
    KestroLuaRef fRef;
    bool fCallable;
};
// Takes a reference that outlives the Lua call and registers it with the holder. The matching Drop
// is in Deliver, so a function that takes a listener must end in exactly one Deliver,
// DeliverStatus or DeliverError on each path.
CallListener TakeListener(lua_State* L, int index) {
    CallListener listener{KestroLuaNewRef(L, index), KestroLuaIsListener(L, index, gamecenterLib::kEvent) != 0};
    Holder(L)->Hold(listener.fRef);
    return listener;
}

// Sends what build pushes to a one-shot listener on the main queue.
void Deliver(gameCenterHandle* holder, CallListener listener, std::function<void(lua_State*)> build) {
    // Runs after the current Lua call, so build must capture by value what it needs. The reference
    // is dropped even when the listener cannot receive events; it must not be used in anything
    // posted after this.
    holder->Post([holder, listener, build] {
        lua_State* L = holder->luaState;
        if (listener.fCallable) {
            KestroLuaNewEvent(L, gamecenterLib::kEvent);
            build(L);
            PluginEvents::Send(L, listener.fRef);
        }
        holder->Drop(L, listener.fRef);
    });
}

void DeliverStatus(gameCenterHandle* holder, CallListener listener, const char* status) {
    Deliver(holder, listener, [status](lua_State* L) { lua_pushstring(L, status); lua_setfield(L, -2, "status"); });
}

void DeliverError(gameCenterHandle* holder, CallListener listener, const std::string& error) {
    Deliver(holder, listener, [error](lua_State* L) {
        SetString(L, "error", error);
        lua_pushstring(L, "error");
        lua_setfield(L, -2, "status");
    });
}

// False when no match is current or when it can no longer be loaded, for example after it was
// deleted. The reason is discarded, and callers such as OnCurrent report "matchNotActive".
bool CurrentMatch(lua_State* L, gameCenterHandle* holder, GKTurnBasedMatch& match) {
    std::string error;
    return !holder->currentMatch.empty() && Matches(L, holder).Load(holder->currentMatch, match, error);
}

// Whole seconds from the Lua argument, 0 meaning no deadline. A numeric string is not accepted,
// and the negated comparison also turns NaN into 0. Examples: 90.7 gives 90, 0.5 gives 0, and
// 3000000000 is held at 2147483647 so that the cast stays in range.
int32_t TurnTimeout(lua_State* L, int index) {
    const double seconds = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0;
    if (!(seconds > 0)) return 0;
    return seconds >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(seconds);
}

// Moves the turn and replaces the old deadline. The new one is an absolute time in seconds since
// the epoch, so it keeps its meaning after a restart; a timeout of 60 at time 1000 stores 1060,
// and 0 stores 0 for none.
void PassTurn(GKTurnBasedMatch& match, int next, int32_t timeout) {
    match.fCurrent = next;
    match.fTurnDeadline = timeout > 0 ? static_cast<int64_t>(std::time(nullptr)) + timeout : 0;
}

// Having an outcome does not by itself end a player's part: one marked "won" through
// setMatchOutcome still plays until it leaves or the match ends.
bool Playing(const GameCenterParticipant& p) { return !p.fLeft && p.fOutcome != 1; }

// The participant after from that is still playing; from when none is.
int NextPlaying(const GKTurnBasedMatch& match, int from) {
    // With n = 3 and from = 2 this tries 0 and then 1; index 2 is skipped. Callers compare the
    // result with from to find out that no one else is playing.
    const int n = static_cast<int>(match.fParticipants.size());
    for (int i = 1; i <= n; ++i) {
        const int k = ((from + i) % n + n) % n;
        if (k != from && Playing(match.fParticipants[k])) return k;
    }
    return from;
}

const std::string& LocalID(gameCenterHandle* holder) { return holder->fService->GetLocalPlayer().fPlayerID; }

// Falls back to the ID itself, so an exchange whose sender is not in the participant list still
// has a name to show.
std::string AliasIn(const GKTurnBasedMatch& match, const std::string& playerID) {
    for (const GameCenterParticipant& p : match.fParticipants) {
        if (p.fPlayerID == playerID) return p.fAlias;
    }
    return playerID;
}

// The active exchanges as entries: data (decoded from its keyed archive;
// absent when it does not decode), message, the sender's name and ID.
void PushExchanges(lua_State* L, const GKTurnBasedMatch& match) {
    lua_newtable(L);
    int i = 1;
    for (const GameCenterExchange& x : match.fExchanges) {
        if (x.fStatus != GameCenterExchange::kActive) continue;
        lua_createtable(L, 0, 4);
        if (x.fData) {
            // The decoded value belongs to this function and is released after its Lua copy is
            // made. The field is set only when a value was pushed, which keeps the stack level.
            if (KestroValue* value = GameCenterCache::DecodeValue(*x.fData)) {
                if (KestroLuaPushValue(L, value)) lua_setfield(L, -2, "data");
                KestroValueRelease(value);
            }
        }
        SetString(L, "message", x.fMessage);
        SetString(L, "displayName", AliasIn(match, x.fSender));
        SetString(L, "playerID", x.fSender);
        lua_rawseti(L, -2, i++);
    }
    lua_setfield(L, -2, "activeExchanges");
}

// Sends a local-player event about the match to the turn-based listener;
// the match becomes the current one. named: the player the event names
// (the local player when null).
void SendTurnEvent(gameCenterHandle* holder, const GKTurnBasedMatch& match, const char* status,
                   const GameCenterPlayer* named = nullptr) {
    lua_State* L = holder->luaState;
    holder->currentMatch = match.fID;
    // Held as a string so that the comparisons below test the text and not the pointer.
    const std::string kind = status;
    KestroLuaNewEvent(L, gamecenterLib::kEvent);
    lua_pushstring(L, status);
    lua_setfield(L, -2, "status");
    SetString(L, "matchID", match.fID);
    // The fields depend on the event. "matchEnded" carries just the status and match ID;
    // "playerWantsToQuit" lacks itIsMyTurn; "exchangeCancellation" lacks the current participant;
    // didBecomeActive comes with turn events only.
    if (kind != "matchEnded") {
        if (kind != "playerWantsToQuit") SetBool(L, "itIsMyTurn", IsMyTurn(holder, match));
        lua_pushstring(L, MatchStatusName(match.fStatus));
        lua_setfield(L, -2, "matchStatus");
        if (kind == "receivedTurnEventForMatch") SetBool(L, "didBecomeActive", false);
        SetString(L, "message", match.fMessage);
        const GameCenterPlayer& player = named ? *named : holder->fService->GetLocalPlayer();
        SetString(L, "playerName", player.fAlias);
        SetString(L, "playerID", player.fPlayerID);
        PushExchanges(L, match);
        PushParticipants(L, match);
        if (kind != "exchangeCancellation") SetCurrentParticipant(L, match);
        SetJSONField(L, "matchData", match.fData);
    }
    holder->Send(holder->turnBasedLis);
}

void StandInsAct(lua_State* L, gameCenterHandle* holder, const std::string& id);

// Runs block seconds from now on the host's clock while the library lives.
void AfterDelay(gameCenterHandle* holder, double seconds, std::function<void()> block) {
    // Without a run loop the block is never run. Otherwise the weak token is tested when the delay
    // ends, so the block does not touch a holder that has gone by then.
    if (!holder->fRunLoop) return;
    LifeToken::Weak alive = holder->fLife.GetWeak();
    holder->fRunLoop->PerformAfterDelay(holder, seconds, [alive, block = std::move(block)] {
        if (LifeToken::Alive(alive)) block();
    });
}

// A participant whose turn deadline passes gets the outcome "timeExpired"
// and leaves the match; the turn moves on to the next participant still
// playing.
void ExpireTurn(lua_State* L, gameCenterHandle* holder, const std::string& id, int index, int64_t deadline) {
    GKTurnBasedMatch match;
    std::string error;
    // A timer is not withdrawn when the turn moves on, so it must recognise that it is stale. If a
    // turn due at 1060 was played and the same participant now has one due at 1100, the index
    // matches but the deadline does not, and the first timer does nothing.
    if (!Matches(L, holder).Load(id, match, error) || match.fStatus != 1 || match.fCurrent != index ||
        match.fTurnDeadline != deadline || !match.Current()) {
        return;
    }
    holder->fStandInWaiting.erase(id);
    GameCenterParticipant& late = match.fParticipants[index];
    late.fOutcome = 5;
    late.fLeft = true;
    PassTurn(match, NextPlaying(match, index), 0);
    if (!Matches(L, holder).Save(match, error)) return;
    SendTurnEvent(holder, match, "receivedTurnEventForMatch");
    StandInsAct(L, holder, id);
}

// Enforces the turn deadline of the match, seconds from now.
void ScheduleDeadline(lua_State* L, gameCenterHandle* holder, const GKTurnBasedMatch& match, double seconds) {
    // Matches that are not open or have no deadline are ignored, so callers may pass any match.
    // The match should already be saved, since ExpireTurn compares what it loads with the index
    // and deadline captured here.
    if (match.fStatus != 1 || match.fTurnDeadline <= 0 || !match.Current()) return;
    const std::string id = match.fID;
    const int index = match.fCurrent;
    const int64_t deadline = match.fTurnDeadline;
    AfterDelay(holder, std::max(0.0, seconds), [L, holder, id, index, deadline] { ExpireTurn(L, holder, id, index, deadline); });
}

// The deadlines of matches kept from earlier runs, from what is left of them.
void ScheduleStoredDeadlines(lua_State* L, gameCenterHandle* holder) {
    std::vector<GKTurnBasedMatch> matches;
    std::string error;
    if (!holder->fMatches->LoadAll(LocalID(holder), matches, error)) return;
    const int64_t now = static_cast<int64_t>(std::time(nullptr));
    for (const GKTurnBasedMatch& match : matches) {
        // With a deadline of 1060 and a present time of 1000 this waits 60 seconds. At 1100 the
        // difference is -40, which ScheduleDeadline raises to 0, so a turn that ran out between
        // runs expires as soon as the delay can fire.
        ScheduleDeadline(L, holder, match, static_cast<double>(match.fTurnDeadline - now));
    }
}

// ---- stand-in players

void StandInsAct(lua_State* L, gameCenterHandle* holder, const std::string& id);

// The stand-ins act once the events posted so far (and what their listeners
// ask for) have been delivered.
void StandInsActLater(lua_State* L, gameCenterHandle* holder, const std::string& id) {
    holder->Post([L, holder, id] { StandInsAct(L, holder, id); });
}

// The JSON text of a value of the game's file.
void AppendHostJSON(std::string& out, const Vun::HostInfoValue& value) {
    switch (value.GetKind()) {
    case Vun::HostInfoValue::kBoolean: out += value.GetBoolean() ? "true" : "false"; break;
    case Vun::HostInfoValue::kNumber: {
        char text[32];
        // 17 significant digits are enough to restore any double exactly. Whole numbers stay short
        // (3 gives 3), while 0.1 is written as 0.10000000000000001.
        std::snprintf(text, sizeof(text), "%.17g", value.GetNumber());
        out += text;
        break;
    }
    case Vun::HostInfoValue::kString: AppendJSONString(out, value.GetString().data(), value.GetString().size()); break;
    case Vun::HostInfoValue::kArray: {
        out += '[';
        bool first = true;
        for (const Vun::HostInfoValue& item : value.GetArray()) {
            if (!first) out += ", ";
            first = false;
            AppendHostJSON(out, item);
        }
        out += ']';
        break;
    }
    case Vun::HostInfoValue::kDictionary: {
        out += '{';
        bool first = true;
        for (const auto& [key, item] : value.GetDictionary()) {
            if (!first) out += ", ";
            first = false;
            AppendJSONString(out, key.data(), key.size());
            out += " : ";
            AppendHostJSON(out, item);
        }
        out += '}';
        break;
    }
    default: out += "null"; break;
    }
}

const Vun::HostInfoValue* PeekAction(gameCenterHandle* holder, const std::string& player) {
    const std::vector<Vun::HostInfoValue>* actions = holder->fService->GetTurnBasedActions(player);
    auto next = holder->fStandInNext.find(player);
    const size_t index = next == holder->fStandInNext.end() ? 0 : next->second;
    return actions && index < actions->size() ? &(*actions)[index] : nullptr;
}

// An empty string stands for no action or one without an "action" text. Such an entry is not taken
// out of turn; in turn, Perform prints a warning and the script moves on.
std::string ActionKind(const Vun::HostInfoValue* action) {
    const std::string* kind = action ? action->FindString("action") : nullptr;
    return kind ? *kind : std::string();
}

// Actions a stand-in may take while it is not its turn.
bool OutOfTurnAction(const std::string& kind) {
    return kind == "quitOutOfTurn" || kind == "exchange" || kind == "replyExchange" || kind == "cancelExchange" ||
           kind == "wantsToQuit" || kind == "requestMatch";
}

// A missing key gives the caller's default, but a name that is present and unknown gives 0 through
// OutcomeFromName.
int ActionOutcome(const Vun::HostInfoValue& action, const char* key, int otherwise) {
    const std::string* name = action.FindString(key);
    return name ? OutcomeFromName(name->c_str()) : otherwise;
}

// The same limits as TurnTimeout, applied to the script's "timeout": absent, zero, negative or NaN
// means no deadline, and large values stop at 2147483647.
int32_t ActionTimeout(const Vun::HostInfoValue& action) {
    const Vun::HostInfoValue* value = action.Find("timeout");
    const double seconds = value ? value->GetNumber() : 0;
    if (!(seconds > 0)) return 0;
    return seconds >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(seconds);
}

// Ends the match with the only participant still playing as its winner.
void WinAlone(lua_State* L, gameCenterHandle* holder, GKTurnBasedMatch& match, int winner) {
    // The winner is marked first so that the loop, which turns undecided participants into "quit",
    // passes over it. With outcomes {1, 0} and winner 1 the result is {1, 2}. A winner of -1 ends
    // the match without naming one.
    if (winner >= 0) match.fParticipants[winner].fOutcome = 2;
    for (GameCenterParticipant& p : match.fParticipants) {
        if (p.fOutcome == 0) p.fOutcome = 1;
    }
    match.fStatus = 2;
    match.fTurnDeadline = 0;
    std::string error;
    if (!Matches(L, holder).Save(match, error)) return;
    SendTurnEvent(holder, match, "matchEnded");
}

// The stand-in at index performs one action of its script.
void Perform(lua_State* L, gameCenterHandle* holder, GKTurnBasedMatch& match, int index,
             const Vun::HostInfoValue& action, const std::string& kind) {
    // A reference into the match, so changes to self are saved with it. Perform edits the caller's
    // loaded copy; each branch that changes the match saves it first and sends its event only if
    // that succeeded.
    GameCenterParticipant& self = match.fParticipants[index];
    const GameCenterPlayer standIn{self.fPlayerID, self.fAlias};
    // Read before any branch calls PassTurn, which changes fCurrent.
    const bool inTurn = match.fCurrent == index;
    const std::string& local = LocalID(holder);
    std::string error;
    // A failed save is reported on stderr rather than to Lua, as there is no call waiting for an
    // answer. The callers then return without an event, so the script hears of no move that was
    // not stored.
    auto save = [&] {
        if (Matches(L, holder).Save(match, error)) return true;
        std::fprintf(stderr, "WARNING: gamecenter: %s's move could not be kept: %s\n", standIn.fAlias.c_str(),
                     error.c_str());
        return false;
    };
    // Match data is kept as JSON text, the form in which the Lua functions store it too; exchange
    // data goes through archive below instead, because PushExchanges reads it back with
    // DecodeValue.
    auto data = [&](const char* key) -> std::optional<std::string> {
        const Vun::HostInfoValue* value = action.Find(key);
        if (!value) return std::nullopt;
        std::string json;
        AppendHostJSON(json, *value);
        return json;
    };
    auto archive = [&](const char* key) -> std::optional<std::string> {
        const Vun::HostInfoValue* value = action.Find(key);
        if (!value) return std::nullopt;
        return GameCenterCache::EncodeValue(*value);
    };
    auto text = [&](const char* key) {
        const std::string* value = action.FindString(key);
        return value ? *value : std::string();
    };

    if (kind == "endTurn" || kind == "updateData") {
        if (std::optional<std::string> json = data("data")) match.fData = json;
        int32_t timeout = 0;
        if (kind == "endTurn") {
            timeout = ActionTimeout(action);
            PassTurn(match, NextPlaying(match, index), timeout);
        }
        if (!save()) return;
        // Scheduled after the save, because the timer works from the stored match.
        if (timeout) ScheduleDeadline(L, holder, match, timeout);
        SendTurnEvent(holder, match, "receivedTurnEventForMatch");
    } else if (kind == "quitInTurn" || kind == "quitOutOfTurn") {
        // The outcome defaults to "quit" and may be another one; fLeft is what takes the
        // participant out of play in either case. Both must be set before the match is saved.
        self.fOutcome = ActionOutcome(action, "outcome", 1);
        self.fLeft = true;
        const int32_t timeout = inTurn ? ActionTimeout(action) : 0;
        // Leaving out of turn does not touch the turn or its deadline. In turn, the turn goes to
        // the next one playing; if there is none it stays here, and StandInsAct then finds a
        // current participant that has left and ends the match.
        if (inTurn) PassTurn(match, NextPlaying(match, index), timeout);
        if (!save()) return;
        if (timeout) ScheduleDeadline(L, holder, match, timeout);
        SendTurnEvent(holder, match, "receivedTurnEventForMatch");
    } else if (kind == "endMatch") {
        self.fOutcome = ActionOutcome(action, "outcome", 2);
        const int others = ActionOutcome(action, "others", 3);
        for (GameCenterParticipant& p : match.fParticipants) {
            if (p.fOutcome == 0) p.fOutcome = others;
        }
        if (std::optional<std::string> json = data("data")) match.fData = json;
        match.fStatus = 2;
        match.fTurnDeadline = 0;
        if (!save()) return;
        SendTurnEvent(holder, match, "matchEnded");
    } else if (kind == "exchange") {
        GameCenterExchange exchange;
        exchange.fID = Matches(L, holder).NewID("X:");
        exchange.fSender = self.fPlayerID;
        exchange.fMessage = text("message");
        exchange.fData = archive("data");
        const Vun::HostInfoValue* to = action.Find("to");
        // Without "to" the exchange goes to all others still playing; with it, to those among them
        // whose ID is listed. The sender is never a recipient.
        for (const GameCenterParticipant& p : match.fParticipants) {
            if (p.fPlayerID == self.fPlayerID || !Playing(p)) continue;
            bool named = !to;
            for (const Vun::HostInfoValue& id : to ? to->GetArray() : std::vector<Vun::HostInfoValue>{}) {
                named = named || id.GetString() == p.fPlayerID;
            }
            if (named) exchange.fRecipients.push_back({p.fPlayerID, false, std::string(), std::nullopt});
        }
        // With no one left to receive it, nothing is stored or sent, although the action has
        // already been used up by StandInsAct.
        if (exchange.fRecipients.empty()) return;
        // Worked out before the exchange is moved into the match, since its recipient list cannot
        // be relied on afterwards.
        const bool toLocal = std::any_of(exchange.fRecipients.begin(), exchange.fRecipients.end(),
                                         [&](const GameCenterExchangeRecipient& r) { return r.fPlayerID == local; });
        match.fExchanges.push_back(std::move(exchange));
        if (!save()) return;
        if (toLocal) SendTurnEvent(holder, match, "receivedExchangeRequest");
    } else if (kind == "replyExchange") {
        for (GameCenterExchange& x : match.fExchanges) {
            if (x.fStatus != GameCenterExchange::kActive) continue;
            auto reply = std::find_if(x.fRecipients.begin(), x.fRecipients.end(), [&](const GameCenterExchangeRecipient& r) {
                return r.fPlayerID == self.fPlayerID && !r.fReplied;
            });
            if (reply == x.fRecipients.end()) continue;
            reply->fReplied = true;
            reply->fMessage = text("message");
            reply->fData = archive("data");
            // The exchange stays active until the last recipient has answered: with two recipients
            // the first reply is saved silently, and the second makes it complete. The replies
            // event is sent only for that last one.
            const bool complete = std::all_of(x.fRecipients.begin(), x.fRecipients.end(),
                                              [](const GameCenterExchangeRecipient& r) { return r.fReplied; });
            if (complete) x.fStatus = GameCenterExchange::kComplete;
            if (!save()) return;
            // The replies go to the participant whose turn it is.
            if (complete && IsMyTurn(holder, match)) SendTurnEvent(holder, match, "receivedExchangeReplies");
            return;
        }
    } else if (kind == "cancelExchange") {
        for (GameCenterExchange& x : match.fExchanges) {
            if (x.fStatus != GameCenterExchange::kActive || x.fSender != self.fPlayerID) continue;
            x.fStatus = GameCenterExchange::kCancelled;
            const bool toLocal = std::any_of(x.fRecipients.begin(), x.fRecipients.end(),
                                             [&](const GameCenterExchangeRecipient& r) { return r.fPlayerID == local; });
            if (!save()) return;
            if (toLocal) SendTurnEvent(holder, match, "exchangeCancellation");
            return;
        }
    } else if (kind == "wantsToQuit") {
        // Only an announcement: the match is neither changed nor saved. standIn is passed so that
        // the event names this player instead of the local one.
        SendTurnEvent(holder, match, "playerWantsToQuit", &standIn);
    } else if (kind == "requestMatch") {
        // Built at once; the current match stays as it is.
        GKTurnBasedMatch current;
        const bool mine = CurrentMatch(L, holder, current) && IsMyTurn(holder, current);
        KestroLuaNewEvent(L, gamecenterLib::kEvent);
        lua_pushstring(L, "requestMatchWithOtherPlayer");
        lua_setfield(L, -2, "status");
        SetBool(L, "itIsMyTurn", mine);
        lua_newtable(L);
        int i = 1;
        const Vun::HostInfoValue* players = action.Find("players");
        // IDs found neither among the recent players nor as the local player are left out. The
        // index grows only when an entry is written, so the Lua array has no holes; the break
        // keeps a player known twice from being listed twice.
        for (const Vun::HostInfoValue& id : players ? players->GetArray() : std::vector<Vun::HostInfoValue>{}) {
            std::vector<GameCenterPlayer> known = holder->fService->GetRecentPlayers();
            known.push_back(holder->fService->GetLocalPlayer());
            for (const GameCenterPlayer& p : known) {
                if (p.fPlayerID != id.GetString()) continue;
                lua_createtable(L, 0, 2);
                SetString(L, "displayName", p.fAlias);
                SetString(L, "playerID", p.fPlayerID);
                lua_rawseti(L, -2, i++);
                break;
            }
        }
        lua_setfield(L, -2, "playersToInvite");
        SetString(L, "playerName", standIn.fAlias);
        SetString(L, "playerID", standIn.fPlayerID);
        holder->Send(holder->turnBasedLis);
    } else {
        std::fprintf(stderr, "WARNING: gamecenter: %s has an unknown turn-based action \"%s\"\n", standIn.fAlias.c_str(),
                     kind.c_str());
    }
}

// The stand-in players act, one action per turn of the main queue, in a
// fixed order: the participant whose turn it is plays its script (with no
// action left it passes the turn on, the match data unchanged; left alone
// with players that quit it wins and ends the match; "wait" holds the turn
// until its deadline); in the local player's turn, the next stand-in (in
// turn order, after the one that acted last) whose next action may be taken
// out of turn takes it. The local player hears of each move as the event of
// that move.
void StandInsAct(lua_State* L, gameCenterHandle* holder, const std::string& id) {
    // One pending turn per match: asked again before it runs, it runs once.
    if (!holder->fStandInScheduled.insert(id).second) return;
    holder->Post([holder, L, id] {
        // Cleared before anything else, so that the calls to StandInsAct further down can queue
        // the next step. Left in place, the mark would stop this match after one action.
        holder->fStandInScheduled.erase(id);
        GKTurnBasedMatch match;
        std::string error;
        // Reloading picks up whatever Lua calls changed since the step was queued. A deleted or
        // ended match fails here, which is how the chain of steps stops for it.
        if (!Matches(L, holder).Load(id, match, error) || match.fStatus != 1) return;
        const int n = static_cast<int>(match.fParticipants.size());
        const int c = match.fCurrent;
        if (c >= 0 && c < n && match.fParticipants[c].fPlayerID != LocalID(holder)) {
            GameCenterParticipant& current = match.fParticipants[c];
            const int next = NextPlaying(match, c);
            if (!Playing(current)) {
                // One that has left passes the turn on to the next still playing.
                if (next == c) {
                    // No one is playing any more, so the match ends without a winner; participants
                    // still undecided become "quit".
                    WinAlone(L, holder, match, -1);
                    return;
                }
                PassTurn(match, next, 0);
                if (!Matches(L, holder).Save(match, error)) return;
                SendTurnEvent(holder, match, "receivedTurnEventForMatch");
                StandInsAct(L, holder, id);
                return;
            }
            if (next == c) {
                holder->fStandInWaiting.erase(id);
                WinAlone(L, holder, match, c);
                return;
            }
            // Nothing happens in this match while the hold lasts, not even actions out of turn.
            // ExpireTurn lifts it, so a script that waits counts on the turn having a deadline or
            // on becoming the last one playing.
            if (holder->fStandInWaiting.count(id)) return;
            const Vun::HostInfoValue* action = PeekAction(holder, current.fPlayerID);
            if (!action) {
                // An exhausted script does not stall the match: the turn moves on without a
                // deadline, and the loop ends once it reaches the local player and no one has an
                // action to take out of turn.
                PassTurn(match, next, 0);
                if (!Matches(L, holder).Save(match, error)) return;
                SendTurnEvent(holder, match, "receivedTurnEventForMatch");
                StandInsAct(L, holder, id);
                return;
            }
            const std::string kind = ActionKind(action);
            // Advanced before the action is performed, so an unknown action or a failed save is
            // not repeated for ever. The action pointer stays usable, as it points into the
            // service's list and not into this counter.
            ++holder->fStandInNext[current.fPlayerID];
            if (kind == "wait") {
                holder->fStandInWaiting.insert(id);
                return;
            }
            Perform(L, holder, match, c, *action, kind == "quitOutOfTurn" ? "quitInTurn" : kind);
            StandInsAct(L, holder, id);
            return;
        }
        // Taken in turns: the search starts after the stand-in that acted last.
        const int last = holder->fStandInLastActor.count(id) ? holder->fStandInLastActor[id] : -1;
        for (int k = 1; k <= n; ++k) {
            const int i = ((last + k) % n + n) % n;
            const GameCenterParticipant& p = match.fParticipants[i];
            if (p.fPlayerID == LocalID(holder) || !Playing(p)) continue;
            const Vun::HostInfoValue* action = PeekAction(holder, p.fPlayerID);
            const std::string kind = ActionKind(action);
            if (!OutOfTurnAction(kind)) continue;
            ++holder->fStandInNext[p.fPlayerID];
            holder->fStandInLastActor[id] = i;
            Perform(L, holder, match, i, *action, kind);
            StandInsAct(L, holder, id);
            return;
        }
    });
}

// ---- functions

int setListener(lua_State* L) {
    // Replaces the listener that SendTurnEvent reports to. It also keeps this Lua state, which
    // queued events use later when no Lua call is there to supply one.
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    holder->turnBasedLis.Set(L, 1, gamecenterLib::kEvent);
    return 0;
}

// Makes and keeps a new match for the request: the local player first (and
// to play), then the invited players up to the maximum (none in
// "automatchOnly" mode), then other players of this machine up to the
// minimum (none in "inviteOnly" mode). False with a reason.
bool MakeMatch(lua_State* L, gameCenterHandle* holder, const GKMatchRequest& request, GKTurnBasedMatch& match,
               std::string& error) {
    const int minimum = request.fMinPlayers;
    // A maximum below the minimum is raised to it. The local player counts: with a maximum of 4
    // and five invited, the first three are taken and the others are dropped.
    const int maximum = std::max(request.fMaxPlayers, minimum);
    match = GKTurnBasedMatch{};
    match.fID = Matches(L, holder).NewID();
    match.fCreated = static_cast<int64_t>(std::time(nullptr));
    match.fMessage = request.fInviteMessage.value_or("");
    const GameCenterPlayer& local = holder->fService->GetLocalPlayer();
    match.fParticipants.push_back({local.fPlayerID, local.fAlias, 0});
    if (request.fMode != GKMatchRequest::kAutomatchOnly) {
        for (const GameCenterPlayer& p : request.fRecipients) {
            if (static_cast<int>(match.fParticipants.size()) < maximum) match.fParticipants.push_back({p.fPlayerID, p.fAlias, 0});
        }
    }
    // Automatch: the other players of this machine fill the places left.
    if (request.fMode != GKMatchRequest::kInviteOnly) {
        // Stops at the minimum, not the maximum: with a minimum of 3 and one player invited, one
        // more is added. Players already in the match are passed over.
        for (const GameCenterPlayer& p : holder->fService->GetRecentPlayers()) {
            if (static_cast<int>(match.fParticipants.size()) >= minimum) break;
            bool taken = false;
            for (const GameCenterParticipant& q : match.fParticipants) taken = taken || q.fPlayerID == p.fPlayerID;
            if (!taken) match.fParticipants.push_back({p.fPlayerID, p.fAlias, 0});
        }
    }
    // Nothing has been saved yet, so a match that cannot be filled leaves no trace in the store.
    if (static_cast<int>(match.fParticipants.size()) < minimum) {
        error = "Not enough players could be found for the match.";
        return false;
    }
    match.fCurrent = 0;
    return Matches(L, holder).Save(match, error);
}

void SetFoundMatch(lua_State* L, gameCenterHandle* holder, const GKTurnBasedMatch& match) {
    SetString(L, "creationDate", CreationDate(match.fCreated));
    SetString(L, "matchID", match.fID);
    lua_pushstring(L, "foundMatch");
    lua_setfield(L, -2, "status");
    SetBool(L, "itIsMyTurn", IsMyTurn(holder, match));
}

int newMatch(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 5);
    // Positions of the request's fields among the Lua arguments; the listener sits behind them at
    // 5. invite uses a different layout.
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fRecipients = 4;
    holder->Manager(L);
    const GKMatchRequest request = ReadMatchRequest(L, where, holder->fService->GetRecentPlayers());
    GKTurnBasedMatch match;
    std::string error;
    if (!MakeMatch(L, holder, request, match, error)) {
        DeliverError(holder, listener, error);
        return 0;
    }
    // Set at once rather than on delivery, so functions called straight after newMatch already
    // work on the new match.
    holder->currentMatch = match.fID;
    Deliver(holder, listener, [holder, match](lua_State* L) { SetFoundMatch(L, holder, match); });
    StandInsActLater(L, holder, match.fID);
    return 0;
}

// ---- the matchmaker screen

// Sends an event of the matchmaker screen to the invite listener on the
// main queue; build adds its fields.
void SendToInvite(gameCenterHandle* holder, std::function<void(lua_State*)> build) {
    holder->Post([holder, build] {
        lua_State* L = holder->luaState;
        KestroLuaNewEvent(L, gamecenterLib::kEvent);
        build(L);
        holder->Send(holder->inviteLis);
    });
}

std::string Opponents(gameCenterHandle* holder, const GKTurnBasedMatch& match) {
    std::string names;
    for (const GameCenterParticipant& p : match.fParticipants) {
        if (p.fPlayerID == LocalID(holder)) continue;
        // The first name gets "vs " and later ones ", ", giving "vs Ann, Bob". With no other
        // participant the row is titled "Match".
        names += (names.empty() ? "vs " : ", ") + p.fAlias;
    }
    return names.empty() ? std::string("Match") : names;
}

// The turn-based matchmaker screen: "Play Now" (a new match for the
// request), then, when shown, the local player's open matches (touched: that
// match; its "Quit": the local player quits it out of turn). Its Done cancels.
struct GKTurnBasedMatchmakerViewController {
    static void Present(gameCenterHandle* holder, const GKMatchRequest& request, bool showExisting);
};

void GKTurnBasedMatchmakerViewController::Present(gameCenterHandle* holder, const GKMatchRequest& request,
                                                  bool showExisting) {
    lua_State* L = holder->luaState;
    static const char* kModes[] = {"", "nearby players", "automatch", "invited players"};
    char detail[64];
    // Gives text such as "2-4 players, automatch"; mode 0 adds nothing after "players". The
    // maximum is raised to the minimum as in MakeMatch, so the row shows the range that will be
    // used.
    std::snprintf(detail, sizeof(detail), "%d-%d players%s%s", request.fMinPlayers,
                  std::max(request.fMaxPlayers, request.fMinPlayers), request.fMode ? ", " : "",
                  kModes[std::clamp(request.fMode, 0, 3)]);
    std::vector<Vun::HostServicePanel::Row> rows{{"Play Now", detail}};
    std::vector<std::string> ids;
    if (showExisting) {
        std::vector<GKTurnBasedMatch> matches;
        std::string error;
        Matches(L, holder).LoadAll(LocalID(holder), matches, error);
        for (const GKTurnBasedMatch& match : matches) {
            // Open and matching matches are listed; ended ones are not. rows and ids must grow
            // together, because the callback finds the match of row k at ids[k - 1], row 0 being
            // "Play Now".
            if (match.fStatus != 1 && match.fStatus != 3) continue;
            rows.push_back({Opponents(holder, match), "Quit"});
            ids.push_back(match.fID);
        }
    }
    holder->ShowScreen(L, gameCenterHandle::kMatchmakerScreen, "cancelled", &rows,
                       [holder, L, request, ids](size_t row, bool detail) {
        GKTurnBasedMatch match;
        std::string error;
        // Handles "Play Now" and a touch on a match; only a touch on the "Quit" detail of a match
        // row goes past this block. The match is loaded again by ID because it may have changed
        // while the screen was open.
        if (row == 0 || !detail) {
            const bool found = row == 0 ? MakeMatch(L, holder, request, match, error)
                                        : row - 1 < ids.size() && Matches(L, holder).Load(ids[row - 1], match, error);
            if (!found) {
                SendToInvite(holder, [error](lua_State* L) {
                    SetString(L, "error", error);
                    lua_pushstring(L, "error");
                    lua_setfield(L, -2, "status");
                });
                // The screen is not closed on this path, so the user can choose again; it is
                // closed just when a match was found.
                return;
            }
            holder->currentMatch = match.fID;
            holder->CloseScreen();
            SendToInvite(holder, [holder, match](lua_State* L) { SetFoundMatch(L, holder, match); });
            StandInsActLater(L, holder, match.fID);
            return;
        }
        // Row 0 was dealt with above, so the subtraction cannot wrap around here.
        if (row - 1 >= ids.size()) return;
        // Quit from the screen: out of turn, with the outcome "quit".
        if (Matches(L, holder).Load(ids[row - 1], match, error)) {
            holder->currentMatch = match.fID;
            GameCenterParticipant* me = nullptr;
            for (GameCenterParticipant& p : match.fParticipants) {
                if (p.fPlayerID == LocalID(holder)) me = &p;
            }
            // Quitting here needs an open match in which the local player still takes part and
            // does not have the turn. In turn it has to go through quitInTurn, which also passes
            // the turn on.
            if (match.fStatus != 1 || !me || me->fLeft || IsMyTurn(holder, match)) {
                error = "The local player cannot quit this match out of turn.";
            } else {
                me->fOutcome = 1;
                me->fLeft = true;
                // The result is not tested because error itself is the signal: Load, the check
                // above and Save each fill it on failure, and an empty text below means that the
                // player has quit.
                Matches(L, holder).Save(match, error);
            }
        }
        SendToInvite(holder, [error](lua_State* L) {
            if (!error.empty()) SetString(L, "error", error);
            lua_pushstring(L, error.empty() ? "playerDidQuit" : "playerDidQuitForError");
            lua_setfield(L, -2, "status");
        });
        if (error.empty()) StandInsActLater(L, holder, match.fID);
    });
}

int invite(lua_State* L) {
    // Reads the request and opens the screen later from the main queue. The listener is set for
    // good, not taken as a one-shot, since one screen can send several events.
    gameCenterHandle* holder = Holder(L);
    holder->inviteLis.Set(L, 5, gamecenterLib::kEvent);
    holder->luaState = L;
    // The positions differ from newMatch: 4 is the flag for showing existing matches and 5 the
    // listener, so the recipients and the mode come after them.
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fRecipients = 6;
    where.fMode = 7;
    holder->Manager(L);
    const GKMatchRequest request = ReadMatchRequest(L, where, holder->fService->GetRecentPlayers());
    // Only a boolean false hides the existing matches.
    const bool showExisting = !(lua_type(L, 4) == LUA_TBOOLEAN && !lua_toboolean(L, 4));
    holder->Post([holder, request, showExisting] {
        GKTurnBasedMatchmakerViewController::Present(holder, request, showExisting);
    });
    return 0;
}

// Runs op on the current match (loaded) or reports "matchNotActive".
template <typename Op>
int OnCurrent(lua_State* L, int listenerIndex, Op op) {
    // op runs before the Lua call returns, so it may read arguments from the stack. It gets a
    // loaded copy: its changes are lost unless it saves them. It must also answer the listener
    // exactly once, as that is what drops the reference.
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, listenerIndex);
    GKTurnBasedMatch match;
    if (!CurrentMatch(L, holder, match)) {
        DeliverStatus(holder, listener, "matchNotActive");
        return 0;
    }
    op(holder, listener, match);
    return 0;
}

// Saves the match and reports status, or the error (the match unchanged).
void SaveAndReport(lua_State* L, gameCenterHandle* holder, CallListener listener, const GKTurnBasedMatch& match,
                   const char* status, int32_t timeout = 0) {
    std::string error;
    if (!Matches(L, holder).Save(match, error)) {
        DeliverError(holder, listener, error);
        return;
    }
    if (timeout > 0) ScheduleDeadline(L, holder, match, timeout);
    DeliverStatus(holder, listener, status);
    StandInsAct(L, holder, match.fID);
}

// True means that the error has been sent and the listener reference is on its way out, so the
// caller must return at once. When it returns false the current participant is the local player,
// which quitInTurn relies on.
bool RefuseOutOfTurn(gameCenterHandle* holder, CallListener listener, const GKTurnBasedMatch& match) {
    if (match.fStatus != 1) {
        DeliverError(holder, listener, "The match is not open.");
        return true;
    }
    if (!IsMyTurn(holder, match)) {
        DeliverError(holder, listener, "It is not the local player's turn.");
        return true;
    }
    return false;
}

int getMatchStatus(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        // Status 0 is reported as "matchNotActive", the same answer as when no match is selected;
        // the others use their names.
        DeliverStatus(holder, listener, match.fStatus == 0 ? "matchNotActive" : MatchStatusName(match.fStatus));
    });
}

int getMatchData(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        // Only open and matching matches give out their data here, and the participants are added
        // for open ones alone. listMatches does not make this distinction.
        if (match.fStatus != 1 && match.fStatus != 3) {
            DeliverStatus(holder, listener, "matchNotActive");
            return;
        }
        Deliver(holder, listener, [match](lua_State* L) {
            if (match.fStatus == 1) {
                SetCurrentParticipant(L, match);
                PushParticipants(L, match);
            }
            SetJSONField(L, "data", match.fData);
            SetString(L, "matchID", match.fID);
            lua_pushstring(L, "gotMatchData");
            lua_setfield(L, -2, "status");
        });
    });
}

int listParticipants(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        Deliver(holder, listener, [match](lua_State* L) {
            SetCurrentParticipant(L, match);
            PushParticipants(L, match);
            lua_pushstring(L, "gotParticipants");
            lua_setfield(L, -2, "status");
        });
    });
}

int isItMyTurn(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        // Decided now and captured, so the answer describes the match at the time of the call even
        // if a move is made before delivery.
        const bool mine = IsMyTurn(holder, match);
        Deliver(holder, listener, [match, mine](lua_State* L) {
            lua_pushstring(L, mine ? "itIsMyTurn" : "notMyTurn");
            lua_setfield(L, -2, "status");
            if (!mine) {
                const GameCenterParticipant* current = match.Current();
                // When it is not the local player's turn the event names the one who has it; both
                // fields are empty strings when no participant is current.
                SetString(L, "playerID", current ? current->fPlayerID : std::string());
                SetString(L, "displayName", current ? current->fAlias : std::string());
            }
        });
    });
}

int updateData(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        // The match data is replaced while the turn and a running deadline stay as they are. Since
        // the check has passed, SaveAndReport is the only other answer on this path.
        if (RefuseOutOfTurn(holder, listener, match)) return;
        match.fData = TableJSON(L, 1);
        SaveAndReport(L, holder, listener, match, "dataUpdated");
    });
}

int endTurn(lua_State* L) {
    return OnCurrent(L, 3, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        match.fData = TableJSON(L, 1);
        const int32_t timeout = TurnTimeout(L, 2);
        // NextParticipant is worked out before PassTurn overwrites fCurrent. With two participants
        // and the other one marked "quit", it returns the local player, who then keeps the turn.
        PassTurn(match, NextParticipant(match), timeout);
        SaveAndReport(L, holder, listener, match, "turnEnded", timeout);
    });
}

int endMatch(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        // Undecided participants become "quit", so a script that wants winners and losers has to
        // call setMatchOutcome before endMatch. Clearing the deadline leaves nothing for a later
        // run to schedule.
        for (GameCenterParticipant& p : match.fParticipants) {
            if (p.fOutcome == 0) p.fOutcome = 1;
        }
        match.fData = TableJSON(L, 1);
        match.fStatus = 2;
        match.fTurnDeadline = 0;
        SaveAndReport(L, holder, listener, match, "endMatch");
    });
}

// Returns a pointer into the match, valid only while its participant list is not changed; null
// when the local player takes no part.
GameCenterParticipant* LocalParticipant(gameCenterHandle* holder, GKTurnBasedMatch& match) {
    for (GameCenterParticipant& p : match.fParticipants) {
        if (p.fPlayerID == holder->fService->GetLocalPlayer().fPlayerID) return &p;
    }
    return nullptr;
}

int quitInTurn(lua_State* L) {
    return OnCurrent(L, 4, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        // Not null here: RefuseOutOfTurn has established that the current participant carries the
        // local player's ID.
        GameCenterParticipant* me = LocalParticipant(holder, match);
        me->fOutcome = OutcomeFromName(lua_tostring(L, 1));
        me->fLeft = true;
        match.fData = TableJSON(L, 3);
        const int32_t timeout = TurnTimeout(L, 2);
        // Comes after the outcome is set, because NextParticipant skips those marked "quit" and
        // would otherwise count the leaving player as undecided.
        PassTurn(match, NextParticipant(match), timeout);
        SaveAndReport(L, holder, listener, match, "quitInTurn", timeout);
    });
}

int quitOutOfTurn(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        GameCenterParticipant* me = LocalParticipant(holder, match);
        // The opposite condition to quitInTurn: the match must be open with someone else to play.
        // The turn, its deadline and the match data stay as they are.
        if (match.fStatus != 1 || !me || IsMyTurn(holder, match)) {
            DeliverError(holder, listener, "The local player cannot quit this match out of turn.");
            return;
        }
        me->fOutcome = OutcomeFromName(lua_tostring(L, 1));
        me->fLeft = true;
        SaveAndReport(L, holder, listener, match, "quitOutOfTurn");
    });
}

int setMatchOutcome(lua_State* L) {
    return OnCurrent(L, 3, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        const int outcome = OutcomeFromName(lua_tostring(L, 1));
        const char* id = lua_tostring(L, 2);
        int found = 0;
        // No break after a hit: each participant entry with this ID gets the outcome, and the
        // count decides how many events are sent.
        for (GameCenterParticipant& p : match.fParticipants) {
            if (id && p.fPlayerID == id) {
                p.fOutcome = outcome;
                ++found;
            }
        }
        std::string error;
        if (found == 0) {
            DeliverStatus(holder, listener, "playerNotFound");
        } else if (!Matches(L, holder).Save(match, error)) {
            DeliverError(holder, listener, error);
        } else {
            // One event per participant; the one-shot reference goes with the last.
            for (int i = 1; i < found; ++i) {
                const CallListener again{listener.fRef, listener.fCallable};
                holder->Post([holder, again] {
                    if (!again.fCallable) return;
                    KestroLuaNewEvent(holder->luaState, gamecenterLib::kEvent);
                    lua_pushstring(holder->luaState, "outcomeSet");
                    lua_setfield(holder->luaState, -2, "status");
                    PluginEvents::Send(holder->luaState, again.fRef);
                });
            }
            DeliverStatus(holder, listener, "outcomeSet");
        }
    });
}

int listMatches(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 1);
    std::vector<GKTurnBasedMatch> matches;
    std::string error;
    // The matches are read during the call and carried into the event as copies, so the list shows
    // the state at the time of the call.
    const bool ok = Matches(L, holder).LoadAll(holder->fService->GetLocalPlayer().fPlayerID, matches, error);
    Deliver(holder, listener, [ok, matches, error](lua_State* L) {
        SetBool(L, "isError", !ok);
        if (!ok) {
            SetString(L, "error", error);
            return;
        }
        // With no matches the event has isError = false and no "matches" field, so Lua sees nil
        // rather than an empty table.
        if (matches.empty()) return;
        lua_createtable(L, static_cast<int>(matches.size()), 0);
        int i = 1;
        for (const GKTurnBasedMatch& match : matches) {
            lua_newtable(L);
            SetJSONField(L, "matchData", match.fData);
            SetString(L, "creationDate", ListDate(match.fCreated));
            SetString(L, "matchID", match.fID);
            SetCurrentParticipant(L, match);
            PushParticipants(L, match);
            lua_rawseti(L, -2, i++);
        }
        lua_setfield(L, -2, "matches");
    });
    return 0;
}

int startMatchWithId(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 2);
    GKTurnBasedMatch match;
    std::string error;
    const char* id = lua_tostring(L, 1);
    if (!id || !Matches(L, holder).Load(id, match, error)) {
        // error is still empty when the ID argument was missing, because Load was not called; the
        // fixed text covers that case.
        DeliverError(holder, listener, error.empty() ? "The requested match could not be found." : error);
        return 0;
    }
    // Selects the match before the answer is posted; the functions built on OnCurrent use it from
    // here on.
    holder->currentMatch = match.fID;
    const bool mine = IsMyTurn(holder, match);
    Deliver(holder, listener, [match, mine](lua_State* L) {
        SetJSONField(L, "matchData", match.fData);
        SetBool(L, "itIsMyTurn", mine);
        PushParticipants(L, match);
        SetCurrentParticipant(L, match);
        lua_pushstring(L, "startedMatchWithId");
        lua_setfield(L, -2, "status");
    });
    return 0;
}

// A new match with the current match's participants, the local player first
// and to play; it becomes the current match.
int rematch(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& old) {
        GKTurnBasedMatch match;
        match.fID = Matches(L, holder).NewID();
        match.fCreated = static_cast<int64_t>(std::time(nullptr));
        // Only the message is carried over. The data starts out absent and the outcomes at 0, so
        // players who quit the old match are in again. An old order of B, local, C becomes local,
        // B, C.
        match.fMessage = old.fMessage;
        const GameCenterPlayer& local = holder->fService->GetLocalPlayer();
        match.fParticipants.push_back({local.fPlayerID, local.fAlias, 0});
        for (const GameCenterParticipant& p : old.fParticipants) {
            if (p.fPlayerID != local.fPlayerID) match.fParticipants.push_back({p.fPlayerID, p.fAlias, 0});
        }
        match.fCurrent = 0;
        std::string error;
        if (!Matches(L, holder).Save(match, error)) {
            DeliverError(holder, listener, error);
            return;
        }
        holder->currentMatch = match.fID;
        Deliver(holder, listener, [holder, match](lua_State* L) {
            SetJSONField(L, "matchData", match.fData);
            SetBool(L, "itIsMyTurn", IsMyTurn(holder, match));
            PushParticipants(L, match);
            SetCurrentParticipant(L, match);
            lua_pushstring(L, "rematchStarted");
            lua_setfield(L, -2, "status");
        });
        StandInsActLater(L, holder, match.fID);
    });
}

// A reminder needs its message key; the stand-ins receive it and do nothing
// more with it.
bool RefuseReminder(lua_State* L, int keyIndex, gameCenterHandle* holder, CallListener listener) {
    // Follows the same rule as RefuseOutOfTurn: true means that the listener has been answered. A
    // number is refused, since its type is tested and not converted.
    if (lua_type(L, keyIndex) == LUA_TSTRING) return false;
    DeliverError(holder, listener, "A reminder needs a message key.");
    return true;
}

int sendReminderToAllParticipants(lua_State* L) {
    return OnCurrent(L, 3, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch&) {
        if (RefuseReminder(L, 1, holder, listener)) return;
        DeliverStatus(holder, listener, "reminderSent");
    });
}

int sendReminderToParticipantWithId(lua_State* L) {
    return OnCurrent(L, 4, [L](gameCenterHandle* holder, CallListener listener, GKTurnBasedMatch& match) {
        const char* id = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
        const bool found = id && std::any_of(match.fParticipants.begin(), match.fParticipants.end(),
                                             [id](const GameCenterParticipant& p) { return p.fPlayerID == id; });
        // An unknown player is reported before the message key is looked at, so with both wrong
        // Lua gets "playerNotFound".
        if (!found) {
            DeliverStatus(holder, listener, "playerNotFound");
            return;
        }
        if (RefuseReminder(L, 2, holder, listener)) return;
        DeliverStatus(holder, listener, "reminderSent");
    });
}

int deleteMatch(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const bool byID = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER;
    // The listener is the last argument: deleteMatch(listener) works too.
    const CallListener listener = TakeListener(L, lua_gettop(L) >= 2 ? 2 : 1);
    // A number is accepted as an ID because lua_tostring converts it. Without an ID the current
    // match is meant.
    std::string id = byID ? lua_tostring(L, 1) : holder->currentMatch;
    GKTurnBasedMatch match;
    std::string error;
    // The match is loaded just to learn whether it exists, since Remove also succeeds for an
    // unknown ID.
    if (byID && !Matches(L, holder).Load(id, match, error)) {
        DeliverError(holder, listener, error);
        return 0;
    }
    if (!byID && id.empty()) {
        DeliverStatus(holder, listener, "matchNotActive");
        return 0;
    }
    // currentMatch is not cleared. If it named this match, CurrentMatch can no longer load it, and
    // functions built on OnCurrent answer "matchNotActive".
    if (!Matches(L, holder).Remove(id, error)) DeliverError(holder, listener, error);
    else DeliverStatus(holder, listener, "matchDeleted");
    return 0;
}

int deleteAllMatches(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 1);
    std::vector<GKTurnBasedMatch> matches;
    std::string error, failure;
    if (!Matches(L, holder).LoadAll(holder->fService->GetLocalPlayer().fPlayerID, matches, error)) {
        Deliver(holder, listener, [error](lua_State* L) { SetBool(L, "isError", true); SetString(L, "error", error); });
        return 0;
    }
    for (const GKTurnBasedMatch& match : matches) {
        // A failure does not stop the loop, so the remaining matches are still deleted; the last
        // error text is the one reported.
        if (!Matches(L, holder).Remove(match.fID, error)) failure = error;
    }
    if (!failure.empty()) DeliverError(holder, listener, failure);
    else Deliver(holder, listener, [](lua_State* L) { SetBool(L, "isError", false); });
    return 0;
}

} // namespace

// Maps the names scripts call to the functions above. The null pair marks the end of the list for
// Lua's registration, so new entries go before it.
const luaL_Reg kGameCenterTurnBased[] = {
    {"setListener", setListener},
    {"newMatch", newMatch},
    {"getMatchData", getMatchData},
    {"getMatchStatus", getMatchStatus},
    {"updateData", updateData},
    {"endMatch", endMatch},
    {"quitInTurn", quitInTurn},
    {"quitOutOfTurn", quitOutOfTurn},
    {"endTurn", endTurn},
    {"deleteMatch", deleteMatch},
    {"isItMyTurn", isItMyTurn},
    {"listMatches", listMatches},
    {"startMatchWithId", startMatchWithId},
    {"setMatchOutcome", setMatchOutcome},
    {"listParticipants", listParticipants},
    {"deleteAllMatches", deleteAllMatches},
    {"invite", invite},
    {"rematch", rematch},
    {"sendReminderToAllParticipants", sendReminderToAllParticipants},
    {"sendReminderToParticipantWithId", sendReminderToParticipantWithId},
    {nullptr, nullptr},
};

} // namespace Kestro
