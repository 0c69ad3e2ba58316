/*
 * Gives Lua scripts the record functions and record objects. A call reads its parameter table into
 * RecordParams, works on the record store at once, and puts the outcome in a RecordResult that
 * SendRecordEvent delivers later, on the main queue, to the onComplete listener. A record object
 * is a Lua table whose hidden userdata shares ownership of a C++ record; its methods all enter
 * through Dispatch. Field values pass through ToRecordValue and PushRecordValue, which must agree
 * on the table form. A listener reference belongs to the function that read it until it is dropped
 * or handed to SendRecordEvent.
 */
#include "KestroCloudRecords.h"
#include "KestroICloudLibrary.h"

#include "KestroLua.h"
#include "KestroLuaLog.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <memory>

namespace Kestro {

// Defined with the record store but not declared in its header, so the signature here has to match
// that definition.
std::string NewRecordName();

namespace CloudRecordsLua {

namespace {

using Holder = PluginICloudHolder;

const char kRecordMetatable[] = "CloudKitRecord";
// The position in this list is the number that Dispatch switches on, so the order here and the
// cases there have to change together.
const char* const kMethodNames[] = {"save", "get", "set", "table", "metadata"};

// What a record object's userdata points to. The record is shared, as several objects can stand
// for the same one. The holder is a bare pointer that may be used only while alive says it still
// exists.
struct PluginCKRecord {
    std::shared_ptr<CloudRecord> record;
    Holder* holder = nullptr;
    LifeToken::Weak alive;
};

// Events run after the calling function has returned, so they use this state rather than L, which
// may be a coroutine; L is the fallback when there is none.
lua_State* MainState(lua_State* L) {
    lua_State* main = KestroLuaGetKestroThread(L);
    return main ? main : L;
}

// ---------------------------------------------------------------------------
// Values

bool StringField(lua_State* L, int index, const char* name, std::string& out) {
    // Only a real string counts: a number is not converted. When the field is missing or of
    // another type, out keeps its value, which lets callers set a default beforehand. A relative
    // index works, as it is resolved before the field is pushed.
    lua_getfield(L, index, name);
    const bool found = lua_type(L, -1) == LUA_TSTRING;
    if (found) {
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        out.assign(text, length);
    }
    lua_pop(L, 1);
    return found;
}

// The counterpart of StringField for numbers: a numeric string such as "5" is refused and out
// stays as it was.
bool NumberField(lua_State* L, int index, const char* name, double& out) {
    lua_getfield(L, index, name);
    const bool found = lua_type(L, -1) == LUA_TNUMBER;
    if (found) {
        out = lua_tonumber(L, -1);
    }
    lua_pop(L, 1);
    return found;
}

// The kinds of value a script's value table holds in one field beside its
// type: the type's name, the field, and whether the field is a number (held
// in number) or a string (held in text). Read and written through this one
// table.
struct SingleFieldKind {
    CloudRecordValue::Kind kind;
    const char* type;
    const char* field;
    bool isNumber;
};

const SingleFieldKind kSingleFieldKinds[] = {
    {CloudRecordValue::kString, "string", "string", false}, {CloudRecordValue::kNumber, "number", "number", true},
    {CloudRecordValue::kDate, "date", "time", true},        {CloudRecordValue::kData, "data", "data", false},
    {CloudRecordValue::kAsset, "asset", "path", false},
};

// The Lua value at index as a record value; false when it converts to
// nothing.
bool ToRecordValue(lua_State* L, int index, bool allowArray, CloudRecordValue& out) {
    // Made absolute because the array branch pushes values and would shift a relative index.
    index = index < 0 ? lua_gettop(L) + index + 1 : index;
    // Starts from an empty value so nothing of the caller's old one shows through. On false, out
    // can already have its kind set and is not to be used.
    out = CloudRecordValue();
    switch (lua_type(L, index)) {
    // Plain numbers and strings are short forms: 5 is the same as {type="number", number=5}.
    // Booleans, functions and nil convert to nothing.
    case LUA_TNUMBER:
        out.kind = CloudRecordValue::kNumber;
        out.number = lua_tonumber(L, index);
        return true;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, index, &length);
        out.kind = CloudRecordValue::kString;
        out.text.assign(text, length);
        return true;
    }
    case LUA_TTABLE:
        break;
    default:
        return false;
    }
    std::string type;
    if (!StringField(L, index, "type", type)) {
        return false;
    }
    // For these types the one payload field decides: {type="date"} without a numeric time is
    // refused, not stored as 0.
    for (const SingleFieldKind& single : kSingleFieldKinds) {
        if (type == single.type) {
            out.kind = single.kind;
            return single.isNumber ? NumberField(L, index, single.field, out.number)
                                   : StringField(L, index, single.field, out.text);
        }
    }
    if (type == "location") {
        out.kind = CloudRecordValue::kLocation;
        // Both coordinates are required; the latitude shares the member that plain numbers use.
        return NumberField(L, index, "latitude", out.number) && NumberField(L, index, "longitude", out.longitude);
    }
    if (type == "reference") {
        out.kind = CloudRecordValue::kReference;
        // The record name is required, while a missing or empty zone or owner falls back to the
        // default, so that references to the same record compare as equal.
        if (!StringField(L, index, "recordName", out.text) || out.text.empty()) {
            return false;
        }
        if (!StringField(L, index, "zoneName", out.zone) || out.zone.empty()) {
            out.zone = kCloudDefaultZoneName;
        }
        if (!StringField(L, index, "zoneOwner", out.owner) || out.owner.empty()) {
            out.owner = kCloudDefaultOwnerName;
        }
        std::string action;
        // Any action other than "deleteSelf" is accepted and reads as no action.
        out.deleteSelf = StringField(L, index, "action", action) && action == "deleteSelf";
        return true;
    }
    // Items are converted with allowArray false, so an array inside an array converts to nothing.
    if (type == "array" && allowArray) {
        out.kind = CloudRecordValue::kArray;
        lua_getfield(L, index, "array");
        if (!lua_istable(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        const int array = lua_gettop(L);
        const int count = static_cast<int>(lua_objlen(L, array));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, array, i);
            CloudRecordValue item;
            // Items that do not convert are left out and the rest move up: {1, true, 2} becomes
            // two items, 1 and 2.
            if (ToRecordValue(L, -1, false, item)) {
                out.items.push_back(std::move(item));
            }
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
        return true;
    }
    return false;
}

// Expects the target table on top of the stack; after the push it lies at -2.
void SetTextField(lua_State* L, const char* name, const std::string& text) {
    lua_pushlstring(L, text.data(), text.size());
    lua_setfield(L, -2, name);
}

void SetNumberField(lua_State* L, const char* name, double number) {
    lua_pushnumber(L, number);
    lua_setfield(L, -2, name);
}

// Zone and owner only when not the defaults.
void SetZoneFields(lua_State* L, const std::string& zone, const std::string& owner) {
    if (zone != kCloudDefaultZoneName) {
        SetTextField(L, "zoneName", zone);
    }
    if (owner != kCloudDefaultOwnerName) {
        SetTextField(L, "zoneOwner", owner);
    }
}

// Leaves one table on the stack in the form ToRecordValue reads, so a value got from one record
// can be set on another. A plain 5 that a script has set therefore comes back as {type="number",
// number=5}.
void PushRecordValue(lua_State* L, const CloudRecordValue& v) {
    // Indexed by Kind, so the names must stay in the order of that enum.
    static const char* const kTypes[] = {"string", "number", "date", "data", "location", "asset", "reference", "array"};
    lua_createtable(L, 0, 4);
    SetTextField(L, "type", kTypes[v.kind]);
    for (const SingleFieldKind& single : kSingleFieldKinds) {
        if (v.kind == single.kind) {
            if (single.isNumber) {
                SetNumberField(L, single.field, v.number);
            } else {
                SetTextField(L, single.field, v.text);
            }
            return;
        }
    }
    switch (v.kind) {
    case CloudRecordValue::kLocation:
        SetNumberField(L, "latitude", v.number);
        SetNumberField(L, "longitude", v.longitude);
        break;
    case CloudRecordValue::kReference:
        SetTextField(L, "recordName", v.text);
        SetZoneFields(L, v.zone, v.owner);
        if (v.deleteSelf) {
            SetTextField(L, "action", "deleteSelf");
        }
        break;
    case CloudRecordValue::kArray:
        lua_createtable(L, static_cast<int>(v.items.size()), 0);
        for (size_t i = 0; i < v.items.size(); ++i) {
            // The recursion pushes one item's table, which lua_rawseti then takes off; Lua
            // positions begin at 1, so i is raised by one.
            PushRecordValue(L, v.items[i]);
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setfield(L, -2, "array");
        break;
    default:
        break;
    }
}

void PushRecordID(lua_State* L, const std::string& name, const std::string& zone, const std::string& owner) {
    lua_createtable(L, 0, 3);
    SetTextField(L, "recordName", name);
    SetZoneFields(L, zone, owner);
}

// ---------------------------------------------------------------------------
// Record objects

int RecordGC(lua_State* L) {
    // Ends this object's share of the record; the record itself lives on while another object or a
    // waiting event holds it.
    delete static_cast<PluginCKRecord*>(KestroLuaToUserdata(L, 1));
    return 0;
}

// Declared early because PushRecordObject builds closures over it, while its body needs the
// methods defined further down.
int Dispatch(lua_State* L);

// Leaves the script's view of a record on the stack: a table with the userdata at index 0 and the
// five methods as fields. The box is allocated here and freed by RecordGC when Lua collects the
// userdata, which needs the metatable that Register sets up.
void PushRecordObject(lua_State* L, Holder* holder, std::shared_ptr<CloudRecord> record) {
    lua_createtable(L, 1, 5);
    auto* box = new PluginCKRecord{std::move(record), holder, holder->fLife.GetWeak()};
    KestroLuaPushUserdata(L, box, kRecordMetatable);
    lua_rawseti(L, -2, 0);
    // All five methods are the same C function; the number kept as upvalue tells Dispatch which
    // one was called.
    for (int i = 0; i < 5; ++i) {
        lua_pushinteger(L, i);
        lua_pushcclosure(L, Dispatch, 1);
        lua_setfield(L, -2, kMethodNames[i]);
    }
}

// The record parameters every operation reads (those it needs).
struct RecordParams {
    std::string database; // "<container>|public" or "<container>|private"
    // A reference made by ReadRecordParams. Whoever reads the parameters has to pass it to
    // SendRecordEvent or Drop, or it keeps the listener from being collected.
    KestroLuaRef listener = nullptr;
    bool hasZone = false;
    std::string zone = kCloudDefaultZoneName;
    std::string owner = kCloudDefaultOwnerName;
    bool hasName = false;
    // Filled only when hasName is set, with the same zone and owner as above; zone and owner are
    // valid in any case.
    CloudRecordID id;
    std::string type;
};

RecordParams ReadRecordParams(lua_State* L, int index) {
    RecordParams p;
    std::string container = "default";
    std::string database;
    // No table is allowed here: the result is the default container's private database with no
    // listener. This is what lets save() be called without arguments.
    if (!lua_istable(L, index)) {
        p.database = container + "|private";
        return p;
    }
    StringField(L, index, "containerId", container);
    StringField(L, index, "database", database);
    // Everything but exactly "public" selects the private database. {containerId="a",
    // database="public"} gives "a|public", and {} gives "default|private".
    p.database = container + (database == "public" ? "|public" : "|private");
    std::string text;
    // The zone owner is read only beside a zone name, so an owner alone leaves the default zone
    // and owner in place.
    if (StringField(L, index, "zoneName", text) && !text.empty()) {
        p.hasZone = true;
        p.zone = text;
        if (StringField(L, index, "zoneOwner", text)) {
            p.owner = text;
        }
    }
    if (StringField(L, index, "recordName", text) && !text.empty()) {
        p.hasName = true;
        p.id.name = text;
        p.id.zone = p.zone;
        p.id.owner = p.owner;
    }
    StringField(L, index, "type", p.type);
    lua_getfield(L, index, "onComplete");
    // A value that is no listener for record events is ignored here; callers see a null listener
    // and decide whether that is an error.
    if (KestroLuaIsListener(L, -1, PluginICloud::kRecordEvent)) {
        p.listener = KestroLuaNewRef(L, -1);
    }
    lua_pop(L, 1);
    return p;
}

// Clears the variable too, so a second call does nothing.
void Drop(lua_State* L, KestroLuaRef& listener) {
    if (listener) {
        KestroLuaDeleteRef(L, listener);
        listener = nullptr;
    }
}

// What one event carries. It is moved into a queued function, so it must own its data or point to
// things that last: type and status are pointers to string literals, not to a script's strings.
struct RecordResult {
    const char* type = "";
    CloudRecordError error;
    // Tells an event that has no record field by design from one that had a record to report and
    // failed; the latter sets record to nil.
    bool hasRecordField = false;
    std::shared_ptr<CloudRecord> record; // a new record object
    // A registry reference, released by SendRecordEvent once the event has been handled.
    int recordRef = LUA_NOREF;           // or this existing one
    bool hasArray = false;
    std::vector<std::shared_ptr<CloudRecord>> array;
    const char* status = nullptr;
    bool hasRecordName = false;
    std::string recordName;
};

// Builds and sends the event on the main queue; the listener reference is
// deleted after it unless keepListener.
void SendRecordEvent(Holder& holder, lua_State* L, KestroLuaRef listener, RecordResult result,
                     bool keepListener = false) {
    lua_State* main = MainState(L);
    Holder* owner = &holder;
    // The result is moved into the function because the caller's variables are gone when it runs.
    // Lua objects for the records are made only then, on the main state.
    holder.PostToMain([main, owner, listener, keepListener, result = std::move(result)]() {
        lua_State* L = main;
        if (listener) {
            KestroLuaNewEvent(L, PluginICloud::kRecordEvent);
            SetTextField(L, "type", result.type);
            PluginEvents::SetError(L, result.error.code != 0,
                                   result.error.code ? result.error.message.c_str() : nullptr, result.error.code);
            if (result.hasRecordField) {
                // An existing object takes precedence over building a new one, so a save reports
                // the very table on which the script called save().
                if (result.recordRef != LUA_NOREF) {
                    lua_rawgeti(L, LUA_REGISTRYINDEX, result.recordRef);
                } else if (result.record) {
                    PushRecordObject(L, owner, result.record);
                } else {
                    lua_pushnil(L);
                }
                lua_setfield(L, -2, "record");
            }
            // An empty array still becomes an empty table, so a query without matches gives a
            // recordArray of length 0 rather than nil.
            if (result.hasArray) {
                lua_createtable(L, static_cast<int>(result.array.size()), 0);
                for (size_t i = 0; i < result.array.size(); ++i) {
                    PushRecordObject(L, owner, result.array[i]);
                    lua_rawseti(L, -2, static_cast<int>(i + 1));
                }
                lua_setfield(L, -2, "recordArray");
            }
            if (result.status) {
                SetTextField(L, "status", result.status);
            }
            if (result.hasRecordName) {
                SetTextField(L, "recordName", result.recordName);
            }
            PluginEvents::Send(L, listener);
            if (!keepListener) {
                KestroLuaDeleteRef(L, listener);
            }
        }
        // Outside the listener test, so the reference is released whether or not anyone was told.
        if (result.recordRef != LUA_NOREF) {
            luaL_unref(L, LUA_REGISTRYINDEX, result.recordRef);
        }
    });
}

void Warn(lua_State* L, const char* message) {
    KestroLuaWarning(L, "%s", message);
}

// Stores the record before returning; the event only reports it. The store writes times and users
// into the shared record, so metadata() shows them right after a successful call. The target
// database comes from this call's parameters, not from where the record was fetched.
int Save(lua_State* L, PluginCKRecord& box) {
    Holder* holder = box.holder;
    RecordParams p = ReadRecordParams(L, 2);
    RecordResult result;
    result.type = "recordSave";
    result.error = holder->fRecords->Save(p.database, *box.record);
    result.hasRecordField = true;
    // Without a listener the save has still been done, and there is nothing to report to. Leaving
    // before the reference below is made means none has to be released.
    if (!p.listener) {
        return 0;
    }
    if (result.error.code == 0) {
        // The reference keeps the record object alive until the event, even if the script drops it
        // meanwhile. A failed save makes none, and the event's record is nil.
        lua_pushvalue(L, 1);
        result.recordRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
    SendRecordEvent(*holder, L, p.listener, std::move(result));
    return 0;
}

int Get(lua_State* L, PluginCKRecord& box) {
    // The type is tested strictly, so get(1) gives nil instead of looking up "1".
    if (lua_type(L, 2) != LUA_TSTRING) {
        lua_pushnil(L);
        return 1;
    }
    auto field = box.record->fields.find(lua_tostring(L, 2));
    if (field == box.record->fields.end()) {
        lua_pushnil(L);
    } else {
        PushRecordValue(L, field->second);
    }
    return 1;
}

// Changes the record in memory only; the store sees it at the next save(). A value that does not
// convert removes the field, so set("a", nil) deletes a.
int Set(lua_State* L, PluginCKRecord& box) {
    if (lua_type(L, 2) != LUA_TSTRING) {
        return 0;
    }
    CloudRecordValue value;
    if (ToRecordValue(L, 3, true, value)) {
        box.record->fields[lua_tostring(L, 2)] = std::move(value);
    } else {
        box.record->fields.erase(lua_tostring(L, 2));
    }
    return 0;
}

// Returns the fields as value tables by name. They are fresh tables, so changing them leaves the
// record alone, but the result can serve as the table parameter of recordCreate.
int tableRepresentation(lua_State* L, PluginCKRecord& box) {
    lua_createtable(L, 0, static_cast<int>(box.record->fields.size()));
    for (const auto& [key, value] : box.record->fields) {
        PushRecordValue(L, value);
        lua_setfield(L, -2, key.c_str());
    }
    return 1;
}

int Metadata(lua_State* L, PluginCKRecord& box) {
    const CloudRecord& record = *box.record;
    lua_createtable(L, 0, 8);
    SetTextField(L, "recordName", record.id.name);
    SetZoneFields(L, record.id.zone, record.id.owner);
    SetTextField(L, "type", record.type);
    // A record that has not been fetched or saved yet has no times or users, so these fields are
    // left out instead of showing zeros.
    if (record.known) {
        SetNumberField(L, "creationTime", record.created);
        SetNumberField(L, "modificationTime", record.modified);
        // Users are given in the form of a record ID; with the default zone and owner, just
        // recordName appears.
        PushRecordID(L, record.lastModifier, kCloudDefaultZoneName, kCloudDefaultOwnerName);
        lua_setfield(L, -2, "lastModifiedUserRecordID");
        PushRecordID(L, record.creator, kCloudDefaultZoneName, kCloudDefaultOwnerName);
        lua_setfield(L, -2, "creatorUserRecordID");
    }
    return 1;
}

int Dispatch(lua_State* L) {
    const int method = static_cast<int>(lua_tointeger(L, lua_upvalueindex(1)));
    // The methods need the object as first argument. Calling with a dot, as in record.get("a"),
    // puts a string there and raises a Lua error.
    luaL_checktype(L, 1, LUA_TTABLE);
    lua_rawgeti(L, 1, 0);
    auto* box = static_cast<PluginCKRecord*>(KestroLuaCheckUserdata(L, -1, kRecordMetatable));
    // box stays valid after the pop, as the table at index 1 still holds the userdata.
    lua_pop(L, 1);
    // A script can keep a record object longer than the library lives. After that the holder
    // pointer must not be used, so each method does nothing and returns no value.
    if (!box || !LifeToken::Alive(box->alive)) {
        return 0;
    }
    switch (method) {
    case 0:
        return Save(L, *box);
    case 1:
        return Get(L, *box);
    case 2:
        return Set(L, *box);
    case 3:
        return tableRepresentation(L, *box);
    // Takes number 4, "metadata", the last of the method names.
    default:
        return Metadata(L, *box);
    }
}

bool IsTable(lua_State* L, const char* noTable) {
    if (lua_istable(L, 1)) {
        return true;
    }
    Warn(L, noTable);
    return false;
}

} // namespace

void Register(lua_State* L) {
    // Has to run before the first record object is pushed, as that looks up this metatable by
    // name.
    KestroLuaInitializeGCMetatable(L, kRecordMetatable, &RecordGC);
}

int recordAccountStatus(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    RecordParams p = ReadRecordParams(L, 1);
    if (!p.listener) {
        Warn(L, "iCloud.recordGetAccountStatus() - onComplete parameter is missing or empty");
        return 0;
    }
    RecordResult result;
    result.type = "recordGetAccountStatus";
    // The local account is always available.
    static const char* const kStatuses[] = {"error", "ok", "restricted", "noAccount"};
    const int status = 1;
    // Index 1 picks "ok"; the range test keeps the lookup inside the four names and gives "error"
    // for anything else.
    result.status = status >= 1 && status <= 3 ? kStatuses[status] : "error";
    SendRecordEvent(*holder, L, p.listener, std::move(result));
    return 0;
}

int recordCreate(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    if (!IsTable(L, "iCloud.recordCreate() - didn't receive parameters table")) {
        return 0;
    }
    RecordParams p = ReadRecordParams(L, 1);
    // Creating a record is answered by the return value, with no event, so a listener that came
    // with the parameters is released at once. Nothing is stored until save() is called.
    Drop(L, p.listener);
    if (p.type.empty()) {
        Warn(L, "iCloud.recordCreate() - record type must be non empty string");
        lua_pushnil(L);
        return 1;
    }
    auto record = std::make_shared<CloudRecord>();
    record->type = p.type;
    // Without a recordName the record gets a generated one but still goes to the zone the
    // parameters name.
    if (p.hasName) {
        record->id = p.id;
    } else {
        record->id.name = NewRecordName();
        record->id.zone = p.zone;
        record->id.owner = p.owner;
    }
    lua_getfield(L, 1, "table");
    if (lua_istable(L, -1)) {
        const int fields = lua_gettop(L);
        lua_pushnil(L);
        while (lua_next(L, fields)) {
            CloudRecordValue value;
            // The key's type is tested first because lua_tostring changes a number key in place,
            // which would confuse lua_next. Pairs with other keys, or with values that do not
            // convert, are left out.
            if (lua_type(L, -2) == LUA_TSTRING && ToRecordValue(L, -1, true, value)) {
                record->fields[lua_tostring(L, -2)] = std::move(value);
            }
            // Removes just the value; lua_next needs the key to find the next pair.
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    PushRecordObject(L, holder, std::move(record));
    return 1;
}

int recordFetch(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    if (!IsTable(L, "iCloud.recordFetch() - didn't receive parameters table")) {
        return 0;
    }
    RecordParams p = ReadRecordParams(L, 1);
    // The event is the only way to get the record, so a fetch without a listener is refused before
    // the store is read.
    if (!p.listener || !p.hasName) {
        Warn(L, "iCloud.recordFetch() - invalid parameters");
        Drop(L, p.listener);
        return 0;
    }
    RecordResult result;
    result.type = "recordFetch";
    result.hasRecordField = true;
    auto record = std::make_shared<CloudRecord>();
    result.error = holder->fRecords->Fetch(p.database, p.id, *record);
    // The record is handed on only after a success; otherwise a half-filled one could reach the
    // script. On failure the event has the error and a nil record.
    if (result.error.code == 0) {
        result.record = std::move(record);
    }
    SendRecordEvent(*holder, L, p.listener, std::move(result));
    return 0;
}

int recordFetchMultiple(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    if (!IsTable(L, "iCloud.recordFetchMultiple() - didn't receive parameters table")) {
        return 0;
    }
    RecordParams p = ReadRecordParams(L, 1);
    lua_getfield(L, 1, "recordNameArray");
    const int names = lua_gettop(L);
    if (!p.listener || !lua_istable(L, names)) {
        lua_pop(L, 1);
        Warn(L, "iCloud.recordFetchMultiple() - invalid parameters");
        Drop(L, p.listener);
        return 0;
    }
    std::vector<CloudRecordID> ids;
    const int count = static_cast<int>(lua_objlen(L, names));
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, names, i);
        CloudRecordID id;
        if (lua_type(L, -1) == LUA_TSTRING) {
            // A plain string is looked up in the default zone; a table can give its own zoneName
            // and zoneOwner.
            id.name = lua_tostring(L, -1);
        } else if (lua_istable(L, -1)) {
            StringField(L, -1, "recordName", id.name);
            std::string text;
            if (StringField(L, -1, "zoneName", text) && !text.empty()) {
                id.zone = text;
            }
            if (StringField(L, -1, "zoneOwner", text) && !text.empty()) {
                id.owner = text;
            }
        }
        lua_pop(L, 1);
        // Entries without a usable name are dropped. If none remain, the final event still comes,
        // with an empty recordArray.
        if (!id.name.empty()) {
            ids.push_back(std::move(id));
        }
    }
    lua_pop(L, 1);
    KestroLuaRef onRecord = nullptr;
    lua_getfield(L, 1, "onRecord");
    if (KestroLuaIsListener(L, -1, PluginICloud::kRecordEvent)) {
        onRecord = KestroLuaNewRef(L, -1);
    }
    lua_pop(L, 1);

    RecordResult final;
    final.type = "recordFetchMultiple";
    // All records are read in this loop, before any event is delivered. With "a" stored and "b"
    // missing, onRecord hears of both, "b" with the unknown item error, and onComplete gets an
    // array holding just "a" and no error.
    for (const CloudRecordID& id : ids) {
        auto record = std::make_shared<CloudRecord>();
        RecordResult each;
        each.type = "recordFetchMultiple_OnRecord";
        each.hasRecordField = true;
        each.hasRecordName = true;
        each.recordName = id.name;
        each.error = holder->fRecords->Fetch(p.database, id, *record);
        if (each.error.code == 0) {
            // Both events share this record. A set() on the object given to onRecord is therefore
            // visible through the matching object in recordArray, though the two are different Lua
            // tables.
            each.record = record;
            final.array.push_back(record);
        } else if (each.error.code != kCloudErrorUnknownItem && final.error.code == 0) {
            final.error = each.error;
        }
        if (onRecord) {
            // keepListener is true as the same reference serves every record; deleting it after
            // the first event would leave the others without a listener.
            SendRecordEvent(*holder, L, onRecord, std::move(each), true);
        }
    }
    // On an error the final event carries no array at all, not a partial one.
    final.hasArray = final.error.code == 0;
    if (final.error.code) {
        final.array.clear();
    }
    SendRecordEvent(*holder, L, p.listener, std::move(final));
    if (onRecord) {
        // Released after the per-record events (queued before this).
        lua_State* main = MainState(L);
        holder->PostToMain([main, onRecord]() { KestroLuaDeleteRef(main, onRecord); });
    }
    return 0;
}

int recordQuery(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    if (!IsTable(L, "iCloud.recordQuery() - didn't receive parameters table")) {
        return 0;
    }
    RecordParams p = ReadRecordParams(L, 1);
    std::string query;
    lua_getfield(L, 1, "query");
    const bool hasQuery = lua_type(L, -1) == LUA_TSTRING;
    if (hasQuery) {
        query = lua_tostring(L, -1);
    }
    lua_pop(L, 1);
    // A query needs its text even to match everything of a type, for which "TRUEPREDICATE" serves.
    if (!p.listener || p.type.empty() || !hasQuery) {
        Warn(L, "iCloud.recordQuery() - invalid parameters");
        Drop(L, p.listener);
        return 0;
    }
    std::vector<CloudRecordValue> arguments;
    lua_getfield(L, 1, "queryParams");
    if (lua_istable(L, -1)) {
        const int params = lua_gettop(L);
        const int count = static_cast<int>(lua_objlen(L, params));
        for (int i = 1; i <= count; ++i) {
            lua_rawgeti(L, params, i);
            CloudRecordValue value;
            // Arrays are not allowed as parameters, as the predicates have no comparison for them.
            if (ToRecordValue(L, -1, false, value)) {
                arguments.push_back(std::move(value));
            }
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    RecordResult result;
    result.type = "recordQuery";
    std::vector<CloudRecord> found;
    // p.zone and p.owner hold the defaults when no zone was given, so the search covers one zone
    // at a time, never all of them.
    result.error = holder->fRecords->Query(p.database, p.type, p.zone, p.owner, query, arguments, found);
    result.hasArray = result.error.code == 0;
    // Each match gets its own shared record, so the objects built for the event can outlive this
    // call. After an error found is empty and the loop does nothing.
    for (CloudRecord& record : found) {
        result.array.push_back(std::make_shared<CloudRecord>(std::move(record)));
    }
    SendRecordEvent(*holder, L, p.listener, std::move(result));
    return 0;
}

int recordDelete(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    RecordParams p = ReadRecordParams(L, 1);
    // ReadRecordParams copes with a missing table, so one test here covers both a wrong argument
    // and a missing name.
    if (!lua_istable(L, 1) || !p.hasName) {
        Warn(L, "iCloud.recordDelete() - invalid parameters");
        Drop(L, p.listener);
        return 0;
    }
    RecordResult result;
    result.type = "recordDelete";
    // Record objects that a script still holds for this record are not touched; calling save() on
    // one stores the record again.
    result.error = holder->fRecords->Delete(p.database, p.id);
    // The listener is optional here: the deletion happens either way and its outcome is then not
    // reported.
    if (p.listener) {
        SendRecordEvent(*holder, L, p.listener, std::move(result));
    }
    return 0;
}

int recordCreateZone(lua_State* L) {
    Holder* holder = PluginICloud::ToLibrary(L);
    if (!IsTable(L, "iCloud.recordCreateZone() - didn't receive parameters table")) {
        return 0;
    }
    RecordParams p = ReadRecordParams(L, 1);
    // The default zone needs no creating, so a zoneName that is absent or empty is an error
    // instead of meaning the default.
    if (!p.hasZone) {
        Warn(L, "iCloud.recordCreateZone() - invalid parameters");
        Drop(L, p.listener);
        return 0;
    }
    RecordResult result;
    result.type = "recordCreateZone";
    // Saves and queries in a custom zone fail with the zone not found code until this has been
    // done for the same database, zone and owner.
    result.error = holder->fRecords->CreateZone(p.database, p.zone, p.owner);
    if (p.listener) {
        SendRecordEvent(*holder, L, p.listener, std::move(result));
    }
    return 0;
}

} // namespace CloudRecordsLua

} // namespace Kestro
