#include "KestroGameCenterTurnBased.h"

#include "KestroGameCenterLibrary.h"
#include "KestroGameCenterMatchRequest.h"
#include "KestroLua.h"
#include "KestroNativeValue.h"
#include "Vun_HostInfo.h"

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

struct Outcome {
    int fValue;
    const char* fName;
};
const Outcome kOutcomes[] = {{0, "none"},   {1, "quit"},        {2, "won"},   {3, "lost"},
                             {4, "tied"},   {5, "timeExpired"}, {6, "first"}, {7, "second"},
                             {8, "third"},  {9, "fourth"},      {0xFF0000, "customRange"}};

class Statement {
public:
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &fStatement, nullptr); }
    ~Statement() { sqlite3_finalize(fStatement); }
    bool Ok() const { return fStatement != nullptr; }
    void Text(int i, const std::string& text) { sqlite3_bind_text(fStatement, i, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT); }
    void Int(int i, int64_t value) { sqlite3_bind_int64(fStatement, i, value); }
    void Blob(int i, const std::optional<std::string>& blob) {
        if (blob) sqlite3_bind_blob(fStatement, i, blob->data(), static_cast<int>(blob->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(fStatement, i);
    }
    int Step() { return sqlite3_step(fStatement); }
    std::string ColumnText(int i) {
        const unsigned char* text = sqlite3_column_text(fStatement, i);
        return text ? std::string(reinterpret_cast<const char*>(text), sqlite3_column_bytes(fStatement, i)) : std::string();
    }
    int64_t ColumnInt(int i) { return sqlite3_column_int64(fStatement, i); }
    std::optional<std::string> ColumnBlob(int i) {
        if (sqlite3_column_type(fStatement, i) == SQLITE_NULL) return std::nullopt;
        const void* bytes = sqlite3_column_blob(fStatement, i);
        const int size = sqlite3_column_bytes(fStatement, i);
        return bytes ? std::string(static_cast<const char*>(bytes), size) : std::string();
    }

private:
    sqlite3_stmt* fStatement = nullptr;
};

} // namespace

const char* OutcomeName(int outcome) {
    for (const Outcome& o : kOutcomes) {
        if (o.fValue == outcome) return o.fName;
    }
    return "none";
}

int OutcomeFromName(const char* name) {
    if (!name) return 0;
    for (const Outcome& o : kOutcomes) {
        if (std::strcmp(o.fName, name) == 0) return o.fValue;
    }
    return 0;
}

const char* MatchStatusName(int status) {
    static const char* kNames[] = {"unknown", "open", "ended", "matching"};
    return status >= 0 && status <= 3 ? kNames[status] : "unknown";
}

int NextParticipant(const GameCenterMatch& match) {
    const int n = static_cast<int>(match.fParticipants.size());
    if (n == 0) return -1;
    // A current participant missing from the list counts from before the first.
    const int c = match.fCurrent >= 0 && match.fCurrent < n ? match.fCurrent : -1;
    int candidate = -1;
    for (int i = 0; i < n; ++i) {
        candidate = ((c + 1 + i) % n + n) % n;
        if (match.fParticipants[candidate].fOutcome != 1) return candidate;
    }
    return candidate;
}

// ---- the store

GameCenterMatches::GameCenterMatches(const std::string& dataFolder) : fPath(dataFolder + "/gamecenter.db") {}

GameCenterMatches::~GameCenterMatches() {
    if (fDatabase) sqlite3_close(fDatabase);
}

bool GameCenterMatches::Open(std::string& error) {
    if (fDatabase) return true;
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(fPath).parent_path(), ignored);
    if (SQLITE_OK != sqlite3_open(fPath.c_str(), &fDatabase)) {
        error = "the match database could not be opened";
        sqlite3_close(fDatabase);
        fDatabase = nullptr;
        return false;
    }
    sqlite3_busy_timeout(fDatabase, 2000);
    const char* schema =
        "CREATE TABLE IF NOT EXISTS turn_matches (id TEXT PRIMARY KEY, created INTEGER NOT NULL, status INTEGER NOT "
        "NULL, current INTEGER NOT NULL, message TEXT NOT NULL, data BLOB, deadline INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS turn_participants (match TEXT NOT NULL, position INTEGER NOT NULL, player TEXT NOT "
        "NULL, alias TEXT NOT NULL, outcome INTEGER NOT NULL, departed INTEGER NOT NULL, PRIMARY KEY (match, position));";
    if (SQLITE_OK != sqlite3_exec(fDatabase, schema, nullptr, nullptr, nullptr)) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

std::string GameCenterMatches::NewID() {
    static std::random_device device;
    char text[40];
    std::snprintf(text, sizeof(text), "M:%08x%08x", device(), device());
    return text;
}

bool GameCenterMatches::Save(const GameCenterMatch& match, std::string& error) {
    if (!Open(error)) return false;
    if (match.fData && match.fData->size() > kMaxMatchData) {
        error = "The match data is larger than " + std::to_string(kMaxMatchData) + " bytes.";
        return false;
    }
    sqlite3_exec(fDatabase, "BEGIN", nullptr, nullptr, nullptr);
    bool ok = true;
    {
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
    if (ok) {
        Statement d(fDatabase, "DELETE FROM turn_participants WHERE match = ?1");
        d.Text(1, match.fID);
        ok = d.Ok() && d.Step() == SQLITE_DONE;
    }
    for (size_t i = 0; ok && i < match.fParticipants.size(); ++i) {
        const GameCenterParticipant& p = match.fParticipants[i];
        Statement s(fDatabase, "INSERT INTO turn_participants VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
        s.Text(1, match.fID);
        s.Int(2, static_cast<int64_t>(i));
        s.Text(3, p.fPlayerID);
        s.Text(4, p.fAlias);
        s.Int(5, p.fOutcome);
        s.Int(6, p.fLeft ? 1 : 0);
        ok = s.Ok() && s.Step() == SQLITE_DONE;
    }
    if (!ok) error = sqlite3_errmsg(fDatabase);
    sqlite3_exec(fDatabase, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr);
    return ok;
}

bool GameCenterMatches::Load(const std::string& id, GameCenterMatch& match, std::string& error) {
    if (!Open(error)) return false;
    Statement s(fDatabase, "SELECT id, created, status, current, message, data, deadline FROM turn_matches WHERE id = ?1");
    s.Text(1, id);
    if (!s.Ok() || s.Step() != SQLITE_ROW) {
        error = "The requested match could not be found.";
        return false;
    }
    match = GameCenterMatch{};
    match.fID = s.ColumnText(0);
    match.fCreated = s.ColumnInt(1);
    match.fStatus = static_cast<int>(s.ColumnInt(2));
    match.fCurrent = static_cast<int>(s.ColumnInt(3));
    match.fMessage = s.ColumnText(4);
    match.fData = s.ColumnBlob(5);
    match.fTurnDeadline = s.ColumnInt(6);
    Statement p(fDatabase, "SELECT player, alias, outcome, departed FROM turn_participants WHERE match = ?1 ORDER BY position");
    p.Text(1, id);
    while (p.Ok() && p.Step() == SQLITE_ROW) {
        match.fParticipants.push_back({p.ColumnText(0), p.ColumnText(1), static_cast<int>(p.ColumnInt(2)), p.ColumnInt(3) != 0});
    }
    return true;
}

bool GameCenterMatches::LoadAll(const std::string& playerID, std::vector<GameCenterMatch>& matches, std::string& error) {
    if (!Open(error)) return false;
    std::vector<std::string> ids;
    {
        Statement s(fDatabase,
                    "SELECT m.id FROM turn_matches m WHERE EXISTS (SELECT 1 FROM turn_participants p WHERE p.match = "
                    "m.id AND p.player = ?1) ORDER BY m.created, m.rowid");
        s.Text(1, playerID);
        while (s.Ok() && s.Step() == SQLITE_ROW) ids.push_back(s.ColumnText(0));
    }
    matches.clear();
    for (const std::string& id : ids) {
        GameCenterMatch match;
        if (Load(id, match, error)) matches.push_back(std::move(match));
    }
    return true;
}

bool GameCenterMatches::Remove(const std::string& id, std::string& error) {
    if (!Open(error)) return false;
    Statement m(fDatabase, "DELETE FROM turn_matches WHERE id = ?1");
    m.Text(1, id);
    Statement p(fDatabase, "DELETE FROM turn_participants WHERE match = ?1");
    p.Text(1, id);
    if (!m.Ok() || !p.Ok() || m.Step() != SQLITE_DONE || p.Step() != SQLITE_DONE) {
        error = sqlite3_errmsg(fDatabase);
        return false;
    }
    return true;
}

// ---- the Lua side

namespace {

void AppendJSONString(std::string& out, const char* text, size_t length) {
    out += '"';
    for (size_t i = 0; i < length; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escape[8];
                std::snprintf(escape, sizeof(escape), "\\u%04x", c);
                out += escape;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// Pretty-printed JSON of a value; false for what JSON cannot hold.
bool AppendJSON(std::string& out, const KestroValue* value, int depth) {
    if (depth > 64) return false;
    const std::string indent(2 * (depth + 1), ' ');
    const std::string closing(2 * depth, ' ');
    switch (KestroValueGetType(value)) {
    case kKestroValueNull: out += "null"; return true;
    case kKestroValueBool: out += KestroValueGetBool(value) ? "true" : "false"; return true;
    case kKestroValueNumber: {
        const double n = KestroValueGetNumber(value);
        if (!std::isfinite(n)) return false;
        char text[32];
        if (n == std::floor(n) && std::fabs(n) < 1e15) std::snprintf(text, sizeof(text), "%.0f", n);
        else std::snprintf(text, sizeof(text), "%.17g", n);
        out += text;
        return true;
    }
    case kKestroValueString: {
        size_t length = 0;
        const char* text = KestroValueGetString(value, &length);
        AppendJSONString(out, text, length);
        return true;
    }
    case kKestroValueArray: {
        const size_t n = KestroValueCount(value);
        out += n ? "[\n" : "[";
        for (size_t i = 0; i < n; ++i) {
            out += indent;
            if (!AppendJSON(out, KestroValueArrayAt(value, i), depth + 1)) return false;
            out += i + 1 < n ? ",\n" : "\n" + closing;
        }
        out += ']';
        return true;
    }
    case kKestroValueDictionary: {
        const size_t n = KestroValueCount(value);
        out += n ? "{\n" : "{";
        for (size_t i = 0; i < n; ++i) {
            // Number keys (Lua arrays) are written as their text, so arrays
            // are kept rather than the whole data refused.
            const KestroValue* key = KestroValueDictionaryKeyAt(value, i);
            out += indent;
            if (KestroValueGetType(key) == kKestroValueString) {
                size_t length = 0;
                const char* text = KestroValueGetString(key, &length);
                AppendJSONString(out, text, length);
            } else if (KestroValueGetType(key) == kKestroValueNumber && std::isfinite(KestroValueGetNumber(key))) {
                char text[32];
                std::snprintf(text, sizeof(text), "%.17g", KestroValueGetNumber(key));
                AppendJSONString(out, text, std::strlen(text));
            } else {
                return false;
            }
            out += " : ";
            if (!AppendJSON(out, KestroValueDictionaryValueAt(value, i), depth + 1)) return false;
            out += i + 1 < n ? ",\n" : "\n" + closing;
        }
        out += '}';
        return true;
    }
    default: return false;
    }
}

// The JSON of the table at index; nothing when it is no table or holds what
// JSON cannot (the match then gets no data).
std::optional<std::string> TableJSON(lua_State* L, int index) {
    if (!lua_istable(L, index)) return std::nullopt;
    KestroValue* value = KestroLuaCreateDictionary(L, index);
    if (!value) return std::nullopt;
    std::string out;
    const bool ok = AppendJSON(out, value, 0);
    KestroValueRelease(value);
    if (!ok) return std::nullopt;
    return out;
}

void PushHostValue(lua_State* L, const Vun::HostInfoValue& value) {
    switch (value.GetKind()) {
    case Vun::HostInfoValue::kBoolean: lua_pushboolean(L, value.GetBoolean()); break;
    case Vun::HostInfoValue::kNumber: lua_pushnumber(L, value.GetNumber()); break;
    case Vun::HostInfoValue::kString: lua_pushlstring(L, value.GetString().data(), value.GetString().size()); break;
    case Vun::HostInfoValue::kArray: {
        lua_createtable(L, static_cast<int>(value.GetArray().size()), 0);
        int i = 1;
        for (const Vun::HostInfoValue& element : value.GetArray()) {
            PushHostValue(L, element);
            lua_rawseti(L, -2, i++);
        }
        break;
    }
    case Vun::HostInfoValue::kDictionary:
        lua_createtable(L, 0, static_cast<int>(value.GetDictionary().size()));
        for (const auto& [key, element] : value.GetDictionary()) {
            PushHostValue(L, element);
            lua_setfield(L, -2, key.c_str());
        }
        break;
    default: lua_pushnil(L); break; // JSON null: the field stays absent
    }
}

// Sets field to the data decoded as JSON; leaves it out when not JSON.
void SetJSONField(lua_State* L, const char* field, const std::optional<std::string>& data) {
    if (!data || data->empty()) return;
    Vun::HostInfoValue value;
    if (!Vun::HostInfoValue::Parse(*data, value)) return;
    PushHostValue(L, value);
    lua_setfield(L, -2, field);
}

void SetString(lua_State* L, const char* key, const std::string& value) {
    lua_pushlstring(L, value.data(), value.size());
    lua_setfield(L, -2, key);
}

void SetBool(lua_State* L, const char* key, bool value) {
    lua_pushboolean(L, value ? 1 : 0);
    lua_setfield(L, -2, key);
}

std::string CreationDate(int64_t seconds) {
    const time_t t = static_cast<time_t>(seconds);
    tm parts{};
    localtime_r(&t, &parts);
    char text[96];
    std::strftime(text, sizeof(text), "%m/%d/%y, %H:%M:%S %Z", &parts);
    return text;
}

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

void PushParticipants(lua_State* L, const GameCenterMatch& match) {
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

void SetCurrentParticipant(lua_State* L, const GameCenterMatch& match) {
    if (const GameCenterParticipant* current = match.Current()) {
        SetString(L, "currentParticipantDisplayName", current->fAlias);
        SetString(L, "currentParticipantID", current->fPlayerID);
    }
}

gameCenterHandle* Holder(lua_State* L) { return gamecenterLib::ToLibrary(L); }

bool IsMyTurn(gameCenterHandle* holder, const GameCenterMatch& match) {
    const GameCenterParticipant* current = match.Current();
    return current && current->fPlayerID == holder->fService->GetLocalPlayer().fPlayerID;
}

GameCenterMatches& Matches(lua_State* L, gameCenterHandle* holder) {
    holder->Manager(L);
    if (!holder->fMatches) holder->fMatches = std::make_unique<GameCenterMatches>(holder->fService->GetDataFolder());
    return *holder->fMatches;
}

// A reference to the listener at index (any value) and whether it can
// receive events.
struct CallListener {
    KestroLuaRef fRef;
    bool fCallable;
};
CallListener TakeListener(lua_State* L, int index) {
    CallListener listener{KestroLuaNewRef(L, index), KestroLuaIsListener(L, index, gamecenterLib::kEvent) != 0};
    Holder(L)->Hold(listener.fRef);
    return listener;
}

// Sends what build pushes to a one-shot listener on the main queue.
void Deliver(gameCenterHandle* holder, CallListener listener, std::function<void(lua_State*)> build) {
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

bool CurrentMatch(lua_State* L, gameCenterHandle* holder, GameCenterMatch& match) {
    std::string error;
    return !holder->currentMatch.empty() && Matches(L, holder).Load(holder->currentMatch, match, error);
}

int32_t TurnTimeout(lua_State* L, int index) {
    const double seconds = lua_type(L, index) == LUA_TNUMBER ? lua_tonumber(L, index) : 0;
    if (!(seconds > 0)) return 0;
    return seconds >= 2147483647.0 ? 2147483647 : static_cast<int32_t>(seconds);
}

void PassTurn(GameCenterMatch& match, int next, int32_t timeout) {
    match.fCurrent = next;
    match.fTurnDeadline = timeout > 0 ? static_cast<int64_t>(std::time(nullptr)) + timeout : 0;
}

void StandInsPlay(lua_State* L, gameCenterHandle* holder, const std::string& id);

// Sends a local-player event about the match to the turn-based listener.
void SendTurnEvent(gameCenterHandle* holder, const GameCenterMatch& match, const char* status) {
    lua_State* L = holder->luaState;
    KestroLuaNewEvent(L, gamecenterLib::kEvent);
    lua_pushstring(L, status);
    lua_setfield(L, -2, "status");
    SetString(L, "matchID", match.fID);
    if (std::strcmp(status, "matchEnded") != 0) {
        SetBool(L, "itIsMyTurn", IsMyTurn(holder, match));
        lua_pushstring(L, MatchStatusName(match.fStatus));
        lua_setfield(L, -2, "matchStatus");
        SetBool(L, "didBecomeActive", false);
        SetString(L, "message", match.fMessage);
        SetString(L, "playerName", holder->fService->GetLocalPlayer().fAlias);
        SetString(L, "playerID", holder->fService->GetLocalPlayer().fPlayerID);
        lua_newtable(L);
        lua_setfield(L, -2, "activeExchanges");
        PushParticipants(L, match);
        SetCurrentParticipant(L, match);
        SetJSONField(L, "matchData", match.fData);
    }
    holder->Send(holder->turnBasedLis);
}

// The stand-in players take their turns: each passes the turn on with the
// match data unchanged; a stand-in left alone with players that quit ends
// the match as its winner. The local player hears of it as a turn event or
// the match's end.
void StandInsPlay(lua_State* L, gameCenterHandle* holder, const std::string& id) {
    holder->Post([holder, L, id] {
        GameCenterMatches& matches = Matches(L, holder);
        GameCenterMatch match;
        std::string error;
        if (!matches.Load(id, match, error) || match.fStatus != 1 || !match.Current() || IsMyTurn(holder, match)) {
            return;
        }
        // The next participant still playing; none: the stand-in has won.
        const int n = static_cast<int>(match.fParticipants.size());
        int next = match.fCurrent;
        for (int i = 1; i < n; ++i) {
            const GameCenterParticipant& p = match.fParticipants[(match.fCurrent + i) % n];
            if (!p.fLeft && p.fOutcome != 1) {
                next = (match.fCurrent + i) % n;
                break;
            }
        }
        if (next == match.fCurrent) {
            match.fParticipants[next].fOutcome = 2;
            for (GameCenterParticipant& p : match.fParticipants) {
                if (p.fOutcome == 0) p.fOutcome = 1;
            }
            match.fStatus = 2;
            if (!matches.Save(match, error)) return;
            holder->currentMatch = match.fID;
            SendTurnEvent(holder, match, "matchEnded");
            return;
        }
        PassTurn(match, next, 0);
        if (!matches.Save(match, error)) return;
        holder->currentMatch = match.fID;
        // Another stand-in next plays after the local player has heard of it.
        if (!IsMyTurn(holder, match)) StandInsPlay(L, holder, id);
        SendTurnEvent(holder, match, "receivedTurnEventForMatch");
    });
}

// ---- functions

int setListener(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    holder->turnBasedLis.Set(L, 1, gamecenterLib::kEvent);
    return 0;
}

int newMatch(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 5);
    GameCenterRequestArguments where;
    where.fMinPlayers = 1;
    where.fMaxPlayers = 2;
    where.fInviteMessage = 3;
    where.fRecipients = 4;
    holder->Manager(L);
    const GameCenterMatchRequest request = ReadMatchRequest(L, where, holder->fService->GetRecentPlayers());
    const int minimum = request.fMinPlayers;
    const int maximum = std::max(request.fMaxPlayers, minimum);
    GameCenterMatch match;
    match.fID = Matches(L, holder).NewID();
    match.fCreated = static_cast<int64_t>(std::time(nullptr));
    match.fMessage = request.fInviteMessage.value_or("");
    const GameCenterPlayer& local = holder->fService->GetLocalPlayer();
    match.fParticipants.push_back({local.fPlayerID, local.fAlias, 0});
    for (const GameCenterPlayer& p : request.fRecipients) {
        if (static_cast<int>(match.fParticipants.size()) < maximum) match.fParticipants.push_back({p.fPlayerID, p.fAlias, 0});
    }
    // Automatch: the other players of this machine fill the places left.
    for (const GameCenterPlayer& p : holder->fService->GetRecentPlayers()) {
        if (static_cast<int>(match.fParticipants.size()) >= minimum) break;
        bool taken = false;
        for (const GameCenterParticipant& q : match.fParticipants) taken = taken || q.fPlayerID == p.fPlayerID;
        if (!taken) match.fParticipants.push_back({p.fPlayerID, p.fAlias, 0});
    }
    std::string error;
    if (static_cast<int>(match.fParticipants.size()) < minimum) {
        DeliverError(holder, listener, "Not enough players could be found for the match.");
        return 0;
    }
    match.fCurrent = 0;
    if (!Matches(L, holder).Save(match, error)) {
        DeliverError(holder, listener, error);
        return 0;
    }
    holder->currentMatch = match.fID;
    Deliver(holder, listener, [match](lua_State* L) {
        SetString(L, "creationDate", CreationDate(match.fCreated));
        SetString(L, "matchID", match.fID);
        lua_pushstring(L, "foundMatch");
        lua_setfield(L, -2, "status");
        SetBool(L, "itIsMyTurn", true);
    });
    return 0;
}

// Runs op on the current match (loaded) or reports "matchNotActive".
template <typename Op>
int OnCurrent(lua_State* L, int listenerIndex, Op op) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, listenerIndex);
    GameCenterMatch match;
    if (!CurrentMatch(L, holder, match)) {
        DeliverStatus(holder, listener, "matchNotActive");
        return 0;
    }
    op(holder, listener, match);
    return 0;
}

// Saves the match and reports status, or the error (the match unchanged).
void SaveAndReport(lua_State* L, gameCenterHandle* holder, CallListener listener, const GameCenterMatch& match,
                   const char* status) {
    std::string error;
    if (!Matches(L, holder).Save(match, error)) {
        DeliverError(holder, listener, error);
        return;
    }
    DeliverStatus(holder, listener, status);
    StandInsPlay(L, holder, match.fID);
}

bool RefuseOutOfTurn(gameCenterHandle* holder, CallListener listener, const GameCenterMatch& match) {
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
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        DeliverStatus(holder, listener, match.fStatus == 0 ? "matchNotActive" : MatchStatusName(match.fStatus));
    });
}

int getMatchData(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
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
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        Deliver(holder, listener, [match](lua_State* L) {
            SetCurrentParticipant(L, match);
            PushParticipants(L, match);
            lua_pushstring(L, "gotParticipants");
            lua_setfield(L, -2, "status");
        });
    });
}

int isItMyTurn(lua_State* L) {
    return OnCurrent(L, 1, [](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        const bool mine = IsMyTurn(holder, match);
        Deliver(holder, listener, [match, mine](lua_State* L) {
            lua_pushstring(L, mine ? "itIsMyTurn" : "notMyTurn");
            lua_setfield(L, -2, "status");
            if (!mine) {
                const GameCenterParticipant* current = match.Current();
                SetString(L, "playerID", current ? current->fPlayerID : std::string());
                SetString(L, "displayName", current ? current->fAlias : std::string());
            }
        });
    });
}

int updateData(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        match.fData = TableJSON(L, 1);
        SaveAndReport(L, holder, listener, match, "dataUpdated");
    });
}

int endTurn(lua_State* L) {
    return OnCurrent(L, 3, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        match.fData = TableJSON(L, 1);
        PassTurn(match, NextParticipant(match), TurnTimeout(L, 2));
        SaveAndReport(L, holder, listener, match, "turnEnded");
    });
}

int endMatch(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        for (GameCenterParticipant& p : match.fParticipants) {
            if (p.fOutcome == 0) p.fOutcome = 1;
        }
        match.fData = TableJSON(L, 1);
        match.fStatus = 2;
        match.fTurnDeadline = 0;
        SaveAndReport(L, holder, listener, match, "endMatch");
    });
}

GameCenterParticipant* LocalParticipant(gameCenterHandle* holder, GameCenterMatch& match) {
    for (GameCenterParticipant& p : match.fParticipants) {
        if (p.fPlayerID == holder->fService->GetLocalPlayer().fPlayerID) return &p;
    }
    return nullptr;
}

int quitInTurn(lua_State* L) {
    return OnCurrent(L, 4, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        if (RefuseOutOfTurn(holder, listener, match)) return;
        GameCenterParticipant* me = LocalParticipant(holder, match);
        me->fOutcome = OutcomeFromName(lua_tostring(L, 1));
        me->fLeft = true;
        match.fData = TableJSON(L, 3);
        PassTurn(match, NextParticipant(match), TurnTimeout(L, 2));
        SaveAndReport(L, holder, listener, match, "quitInTurn");
    });
}

int quitOutOfTurn(lua_State* L) {
    return OnCurrent(L, 2, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        GameCenterParticipant* me = LocalParticipant(holder, match);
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
    return OnCurrent(L, 3, [L](gameCenterHandle* holder, CallListener listener, GameCenterMatch& match) {
        const int outcome = OutcomeFromName(lua_tostring(L, 1));
        const char* id = lua_tostring(L, 2);
        int found = 0;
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
    std::vector<GameCenterMatch> matches;
    std::string error;
    const bool ok = Matches(L, holder).LoadAll(holder->fService->GetLocalPlayer().fPlayerID, matches, error);
    Deliver(holder, listener, [ok, matches, error](lua_State* L) {
        SetBool(L, "isError", !ok);
        if (!ok) {
            SetString(L, "error", error);
            return;
        }
        if (matches.empty()) return;
        lua_createtable(L, static_cast<int>(matches.size()), 0);
        int i = 1;
        for (const GameCenterMatch& match : matches) {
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
    GameCenterMatch match;
    std::string error;
    const char* id = lua_tostring(L, 1);
    if (!id || !Matches(L, holder).Load(id, match, error)) {
        DeliverError(holder, listener, error.empty() ? "The requested match could not be found." : error);
        return 0;
    }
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

int deleteMatch(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const bool byID = lua_type(L, 1) == LUA_TSTRING || lua_type(L, 1) == LUA_TNUMBER;
    // The listener is the last argument: deleteMatch(listener) works too.
    const CallListener listener = TakeListener(L, lua_gettop(L) >= 2 ? 2 : 1);
    std::string id = byID ? lua_tostring(L, 1) : holder->currentMatch;
    GameCenterMatch match;
    std::string error;
    if (byID && !Matches(L, holder).Load(id, match, error)) {
        DeliverError(holder, listener, error);
        return 0;
    }
    if (!byID && id.empty()) {
        DeliverStatus(holder, listener, "matchNotActive");
        return 0;
    }
    if (!Matches(L, holder).Remove(id, error)) DeliverError(holder, listener, error);
    else DeliverStatus(holder, listener, "matchDeleted");
    return 0;
}

int deleteAllMatches(lua_State* L) {
    gameCenterHandle* holder = Holder(L);
    holder->luaState = L;
    const CallListener listener = TakeListener(L, 1);
    std::vector<GameCenterMatch> matches;
    std::string error, failure;
    if (!Matches(L, holder).LoadAll(holder->fService->GetLocalPlayer().fPlayerID, matches, error)) {
        Deliver(holder, listener, [error](lua_State* L) { SetBool(L, "isError", true); SetString(L, "error", error); });
        return 0;
    }
    for (const GameCenterMatch& match : matches) {
        if (!Matches(L, holder).Remove(match.fID, error)) failure = error;
    }
    if (!failure.empty()) DeliverError(holder, listener, failure);
    else Deliver(holder, listener, [](lua_State* L) { SetBool(L, "isError", false); });
    return 0;
}

} // namespace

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
    {nullptr, nullptr},
};

} // namespace Kestro
