/*
 * Keeps key-value maps in Lua tables and reaches them through the C API, so a map can own a
 * private Lua state or live inside one that already exists. A small record outside the Lua heap
 * holds the state, the allocator and a registry reference to the table; calls push the table
 * through that reference, use raw access that skips metamethods, and leave the stack as they found
 * it. Maps made as siblings share one state, which must outlive them. Iterators cache one entry at
 * a time, and the text pointers they and the getters hand out are borrowed from the Lua state, not
 * copied.
 */
#include "Vun_LuaStateHashMap.h"

#include <cstdlib>
#include <cstring>

extern "C" {
#include "lauxlib.h"
}

namespace Vun {

namespace {

using Map = LuaStateHashMap;

// Same value as LUA_NOREF, which luaL_ref does not hand out, so it cannot be mistaken for the
// reference of a real table.
constexpr int kNotFound = -2;

// Follows the lua_Alloc protocol: a null block with old size 0 asks for a new block. No
// constructor runs, so the record has to remain plain data for which all-zero bytes are a valid
// start.
Map* NewRecord(lua_Alloc allocator, void* userData) {
    void* memory = allocator ? allocator(userData, nullptr, 0, sizeof(Map)) : std::calloc(1, sizeof(Map));
    if (!memory) {
        return nullptr;
    }
    // calloc already gives zeroed memory, but a custom allocator promises nothing about the
    // contents.
    std::memset(memory, 0, sizeof(Map));
    return static_cast<Map*>(memory);
}

// The record carries the allocator that made it. A new size of 0 is the lua_Alloc request to free,
// and the old size must equal the one passed in NewRecord.
void FreeRecord(Map* map) {
    if (map->fAllocator) {
        map->fAllocator(map->fAllocatorData, map, sizeof(Map), 0);
    } else {
        std::free(map);
    }
}

// Common end of the creation paths. ownsState says who closes L if the record cannot be allocated:
// a state opened just for this map is closed here, while a borrowed one is left to its owner. It
// is not stored in the record, so the caller must later pick Free or FreeSibling to match.
Map* MakeMap(lua_State* L, lua_Alloc allocator, void* userData, int arraySize, int hashSize, bool ownsState) {
    if (!L) {
        return nullptr;
    }
    Map* map = NewRecord(allocator, userData);
    if (!map) {
        if (ownsState) {
            lua_close(L);
        }
        return nullptr;
    }
    map->fState = L;
    map->fAllocator = allocator;
    map->fAllocatorData = userData;
    lua_createtable(L, arraySize > 0 ? arraySize : 0, hashSize > 0 ? hashSize : 0);
    // The registry reference keeps the table alive between calls, when nothing on the stack refers
    // to it. luaL_ref also pops the table.
    map->fTableRef = luaL_ref(L, LUA_REGISTRYINDEX);
    return map;
}

// Pushes the key; false (nothing pushed) for a null string key or no key.
bool PushKey(lua_State* L, const Map::Key& key) {
    switch (key.fType) {
    case Map::kString:
        if (!key.fString) {
            return false;
        }
        // The explicit length lets keys contain zero bytes.
        lua_pushlstring(L, key.fString, key.fLength);
        return true;
    case Map::kPointer:
        lua_pushlightuserdata(L, const_cast<void*>(key.fPointer));
        return true;
    case Map::kNumber:
        lua_pushnumber(L, key.fNumber);
        return true;
    default:
        return false;
    }
}

void PushTable(const Map* map) { lua_rawgeti(map->fState, LUA_REGISTRYINDEX, map->fTableRef); }

// Pushes the map's value for key (nil when absent); false with nothing
// pushed when the map or key is unusable.
bool PushValue(Map* map, const Map::Key& key) {
    if (!map) {
        return false;
    }
    lua_State* L = map->fState;
    PushTable(map);
    // The table is already on the stack here, so a refused key means popping it to keep the
    // promise that nothing is left behind.
    if (!PushKey(L, key)) {
        lua_pop(L, 1);
        return false;
    }
    lua_rawget(L, -2);
    // The stack is now table, value; taking out the table from beneath leaves just the value for
    // the caller.
    lua_remove(L, -2);
    return true;
}

// Stores the value on the stack top under key and pops it; the string key's
// copy held by the table, or null.
const char* StoreTop(Map* map, const Map::Key& key) {
    lua_State* L = map->fState;
    PushTable(map);
    if (!PushKey(L, key)) {
        // Pops the table and also the value, so the caller's value is consumed on failure too.
        lua_pop(L, 2);
        return nullptr;
    }
    // The pointer is taken from Lua's own string rather than from key.fString, so it does not
    // depend on the caller's buffer. It stays good while the table holds that key.
    const char* copy = key.fType == Map::kString ? lua_tostring(L, -1) : nullptr;
    // The stack is value, table, key, so -3 is the value. After the copy, -3 is the table, as
    // lua_rawset needs; it pops key and copy, and the last pop removes the table and the original
    // value.
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 2);
    return copy;
}

// A string read from a number exists only as a temporary: it stays anchored
// in the registry under the map until the next such read.
const char* ToText(Map* map, int index, size_t* length) {
    lua_State* L = map->fState;
    const int type = lua_type(L, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) {
        if (length) {
            *length = 0;
        }
        return nullptr;
    }
    // lua_tolstring turns a number into a string in its own stack slot, so the conversion is done
    // on a copy and the slot at index keeps its type.
    lua_pushvalue(L, index);
    const char* text = lua_tolstring(L, -1, length);
    // A stored string is held by the table, but text made from a number is held by nothing once
    // popped. It is anchored under the record's address, one slot per map: reading 5 and then 7 as
    // text replaces "5" with "7", and the first pointer may then dangle.
    if (type == LUA_TNUMBER) {
        lua_pushlightuserdata(L, map);
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
    lua_pop(L, 1);
    return text;
}

void* ToPointer(lua_State* L, int index) {
    const int type = lua_type(L, index);
    return (type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA) ? lua_touserdata(L, index) : nullptr;
}

// Nil is not among these types, so a lookup of an absent key fails this test, as do booleans,
// tables and functions that other code may have put in the table.
bool IsStoredKind(int type) {
    return type == LUA_TLIGHTUSERDATA || type == LUA_TUSERDATA || type == LUA_TNUMBER || type == LUA_TSTRING;
}

// Reads the entry at (-2 key, -1 value) into the iterator.
void ReadSide(lua_State* L, int index, int* type, const char** text, size_t* length, const void** pointer,
              double* number) {
    *type = lua_type(L, index);
    *text = nullptr;
    *length = 0;
    *pointer = nullptr;
    *number = 0.0;
    // Each type is read only by its matching call. Asking for the text of a number key would
    // convert it in place on the stack and confuse a running lua_next.
    switch (*type) {
    case LUA_TSTRING:
        *text = lua_tolstring(L, index, length);
        break;
    case LUA_TLIGHTUSERDATA:
    case LUA_TUSERDATA:
        *pointer = lua_touserdata(L, index);
        break;
    case LUA_TNUMBER:
        *number = lua_tonumber(L, index);
        break;
    default:
        break;
    }
}

void ReadEntry(lua_State* L, Map::Iterator* it) {
    ReadSide(L, -2, &it->fKeyType, &it->fKeyString, &it->fKeyLength, &it->fKeyPointer, &it->fKeyNumber);
    ReadSide(L, -1, &it->fValueType, &it->fValueString, &it->fValueLength, &it->fValuePointer, &it->fValueNumber);
}

// Leaves the map and table reference alone, so an iterator that ran out still differs from one
// that was not found and can equal another finished iterator of the same map.
void MarkAtEnd(Map::Iterator* it) {
    it->fAtEnd = true;
    it->fKeyType = Map::kNone;
    it->fValueType = Map::kNone;
}

// Pushes the iterator's key; false (nothing pushed) when it cannot be.
bool PushIteratorKey(lua_State* L, const Map::Iterator* it) {
    switch (it->fKeyType) {
    case LUA_TSTRING:
        lua_pushlstring(L, it->fKeyString, it->fKeyLength);
        return true;
    case LUA_TLIGHTUSERDATA:
        lua_pushlightuserdata(L, const_cast<void*>(it->fKeyPointer));
        return true;
    case LUA_TNUMBER:
        lua_pushnumber(L, it->fKeyNumber);
        return true;
    default:
        return false;  // full user data cannot be pushed from its address
    }
}

bool IsUsable(const Map::Iterator* it) {
    return it && it->fMap && it->fTableRef != kNotFound && !it->fAtEnd;
}

// While fFresh is set, the loaded entry has not yet been delivered by IteratorNext, so the getters
// and setters built on this check treat it as unavailable.
bool IsReadable(const Map::Iterator* it) { return IsUsable(it) && !it->fFresh; }

// Pushes the current value of the iterator's key; false with nothing pushed.
bool PushCurrentValue(const Map::Iterator* it) {
    if (!IsReadable(it)) {
        return false;
    }
    lua_State* L = it->fMap->fState;
    PushTable(it->fMap);
    if (!PushIteratorKey(L, it)) {
        lua_pop(L, 1);
        return false;
    }
    lua_rawget(L, -2);
    lua_remove(L, -2);
    return true;
}

// Stores the value on the stack top under the iterator's key, pops it and
// records it in the iterator.
void IteratorStoreTop(Map::Iterator* it) {
    lua_State* L = it->fMap->fState;
    // Accepts just the key kinds PushIteratorKey can push, which is why its result is not checked
    // below. Testing before the table is pushed means that only the value needs popping.
    const bool keyOk = it->fKeyType == LUA_TLIGHTUSERDATA || it->fKeyType == LUA_TNUMBER ||
                       (it->fKeyType == LUA_TSTRING && it->fKeyString);
    if (!keyOk) {
        lua_pop(L, 1);
        return;
    }
    PushTable(it->fMap);
    PushIteratorKey(L, it);
    lua_pushvalue(L, -3);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Reads the value back from the stack, so a cached string points at Lua's copy, now held by
    // the table, and not at the caller's buffer.
    ReadSide(L, -1, &it->fValueType, &it->fValueString, &it->fValueLength, &it->fValuePointer, &it->fValueNumber);
    lua_pop(L, 1);
}

template <typename Visit>
size_t Walk(Map* map, Visit visit) {
    if (!map) {
        return 0;
    }
    lua_State* L = map->fState;
    size_t count = 0;
    PushTable(map);
    lua_pushnil(L);
    while (lua_next(L, -2)) {
        visit(L, count);
        ++count;
        // Drops the value but keeps the key, from which lua_next finds the following entry.
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return count;
}

} // namespace

// ----------------------------------------------------------------------------
// Keys

Map::Key Map::Key::String(const char* text) {
    // A null text still makes a string key, with length 0; PushKey later refuses it, so it never
    // becomes the empty-string key.
    Key key;
    key.fType = kString;
    key.fString = text;
    key.fLength = text ? std::strlen(text) : 0;
    return key;
}

Map::Key Map::Key::String(const char* text, size_t length) {
    Key key;
    key.fType = kString;
    key.fString = text;
    key.fLength = text ? length : 0;
    return key;
}

Map::Key Map::Key::Pointer(const void* pointer) {
    Key key;
    key.fType = kPointer;
    key.fPointer = pointer;
    return key;
}

Map::Key Map::Key::Number(double number) {
    Key key;
    key.fType = kNumber;
    key.fNumber = number;
    return key;
}

// Integer and number keys share one form, so Integer(3) and Number(3.0) name the same entry.
// Integers beyond 2^53 in magnitude may be rounded to a neighbouring key.
Map::Key Map::Key::Integer(lua_Integer integer) { return Number(static_cast<double>(integer)); }

// ----------------------------------------------------------------------------
// Creation and release

Map* Map::Create() { return CreateWithAllocatorAndSizeHints(nullptr, nullptr, 0, 0); }

Map* Map::CreateWithAllocator(lua_Alloc allocator, void* userData) {
    return CreateWithAllocatorAndSizeHints(allocator, userData, 0, 0);
}

Map* Map::CreateWithSizeHints(int arraySize, int hashSize) {
    return CreateWithAllocatorAndSizeHints(nullptr, nullptr, arraySize, hashSize);
}

Map* Map::CreateWithAllocatorAndSizeHints(lua_Alloc allocator, void* userData, int arraySize, int hashSize) {
    // A custom allocator serves both the new state and the map record, so it and its userData must
    // stay valid until Free has returned.
    lua_State* L = allocator ? lua_newstate(allocator, userData) : luaL_newstate();
    return MakeMap(L, allocator, userData, arraySize, hashSize, true);
}

Map* Map::CreateSibling(Map* map) { return CreateSiblingWithSizeHints(map, 0, 0); }

// Makes a second, independent table in the same state, with the record taken from the same
// allocator. Release it with FreeSibling, before the map that owns the state is freed.
Map* Map::CreateSiblingWithSizeHints(Map* map, int arraySize, int hashSize) {
    return map ? MakeMap(map->fState, map->fAllocator, map->fAllocatorData, arraySize, hashSize, false) : nullptr;
}

Map* Map::CreateForLuaState(lua_State* L) { return CreateForLuaStateWithAllocatorAndSizeHints(L, nullptr, nullptr, 0, 0); }

Map* Map::CreateForLuaStateWithSizeHints(lua_State* L, int arraySize, int hashSize) {
    return CreateForLuaStateWithAllocatorAndSizeHints(L, nullptr, nullptr, arraySize, hashSize);
}

Map* Map::CreateForLuaStateWithAllocator(lua_State* L, lua_Alloc allocator, void* userData) {
    return CreateForLuaStateWithAllocatorAndSizeHints(L, allocator, userData, 0, 0);
}

Map* Map::CreateForLuaStateWithAllocatorAndSizeHints(lua_State* L, lua_Alloc allocator, void* userData,
                                                     int arraySize, int hashSize) {
    // The state stays the caller's, so such a map is released with FreeSibling; Free would close
    // the whole state. The allocator here is used for the record alone, as the table's memory
    // comes from the state's own allocator.
    return MakeMap(L, allocator, userData, arraySize, hashSize, false);
}

// Releases one map and leaves its state running for the others.
void Map::FreeSibling(Map* map) {
    if (!map) {
        return;
    }
    lua_State* L = map->fState;
    luaL_unref(L, LUA_REGISTRYINDEX, map->fTableRef);
    // Drops the number text that ToText may have anchored. The slot is keyed by the record's
    // address, so it is cleared before that address is given back.
    lua_pushlightuserdata(L, map);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
    lua_gc(L, LUA_GCCOLLECT, 0);
    FreeRecord(map);
}

// Closes the state, which destroys the tables of all maps sharing it and ends the life of strings
// read from them. The record lies outside the Lua heap and is released afterwards, since fState is
// read from it first.
void Map::Free(Map* map) {
    if (!map) {
        return;
    }
    lua_close(map->fState);
    FreeRecord(map);
}

lua_State* Map::GetLuaState(const Map* map) { return map ? map->fState : nullptr; }

// ----------------------------------------------------------------------------
// Typed access

const char* Map::SetString(Map* map, const Key& key, const char* value) {
    return SetStringWithLength(map, key, value, value ? std::strlen(value) : 0);
}

// Returns the stored copy of the key, not of the value, and null for keys that are not strings. A
// null value is stored as an empty string and does not remove the entry.
const char* Map::SetStringWithLength(Map* map, const Key& key, const char* value, size_t length) {
    if (!map) {
        return nullptr;
    }
    lua_pushlstring(map->fState, value ? value : "", value ? length : 0);
    return StoreTop(map, key);
}

// A null pointer is stored as light user data, so the entry exists: Exists gives true while
// GetPointer gives null.
const char* Map::SetPointer(Map* map, const Key& key, const void* value) {
    if (!map) {
        return nullptr;
    }
    lua_pushlightuserdata(map->fState, const_cast<void*>(value));
    return StoreTop(map, key);
}

const char* Map::SetNumber(Map* map, const Key& key, double value) {
    if (!map) {
        return nullptr;
    }
    lua_pushnumber(map->fState, value);
    return StoreTop(map, key);
}

const char* Map::SetInteger(Map* map, const Key& key, lua_Integer value) {
    if (!map) {
        return nullptr;
    }
    lua_pushinteger(map->fState, value);
    return StoreTop(map, key);
}

const char* Map::GetString(Map* map, const Key& key, size_t* length) {
    if (length) {
        *length = 0;
    }
    if (!PushValue(map, key)) {
        return nullptr;
    }
    // Text stays readable after the pop because either the table or the registry slot set by
    // ToText still holds it. For a string, that lasts until the entry is replaced or removed.
    const char* text = ToText(map, -1, length);
    lua_pop(map->fState, 1);
    return text;
}

void* Map::GetPointer(Map* map, const Key& key) {
    if (!PushValue(map, key)) {
        return nullptr;
    }
    void* pointer = ToPointer(map->fState, -1);
    lua_pop(map->fState, 1);
    return pointer;
}

// Lua's conversion applies, so a stored string "12" reads as 12. An absent key and a value that is
// not numeric both give 0; use Exists to tell an absent key from a stored 0.
double Map::GetNumber(Map* map, const Key& key) {
    if (!PushValue(map, key)) {
        return 0.0;
    }
    const double number = lua_tonumber(map->fState, -1);
    lua_pop(map->fState, 1);
    return number;
}

lua_Integer Map::GetInteger(Map* map, const Key& key) {
    if (!PushValue(map, key)) {
        return 0;
    }
    const lua_Integer integer = lua_tointeger(map->fState, -1);
    lua_pop(map->fState, 1);
    return integer;
}

bool Map::Exists(Map* map, const Key& key) {
    if (!PushValue(map, key)) {
        return false;
    }
    const bool exists = !lua_isnil(map->fState, -1);
    lua_pop(map->fState, 1);
    return exists;
}

void Map::Remove(Map* map, const Key& key) {
    if (!map) {
        return;
    }
    // Assigning nil is how Lua deletes a field. StoreTop pops the nil even when it refuses the
    // key.
    lua_pushnil(map->fState);
    StoreTop(map, key);
}

// ----------------------------------------------------------------------------
// Whole map

void Map::Clear(Map* map) {
    Walk(map, [](lua_State* L, size_t) {
        // Setting a visited field to nil is allowed during lua_next.
        lua_pushvalue(L, -2);
        lua_pushnil(L);
        // The stack is table, key, value, key, nil, so the table is at -5. The key was duplicated
        // because lua_rawset pops it while Walk still needs the original.
        lua_rawset(L, -5);
    });
}

// Swaps in a new table and collects the old one, which gives its storage back; Clear empties the
// table in place and keeps its capacity. The reference number does not change, so the map remains
// usable, but text pointers taken from the old table may dangle.
void Map::Purge(Map* map) {
    if (!map) {
        return;
    }
    lua_State* L = map->fState;
    lua_newtable(L);
    lua_rawseti(L, LUA_REGISTRYINDEX, map->fTableRef);
    lua_gc(L, LUA_GCCOLLECT, 0);
}

bool Map::IsEmpty(Map* map) {
    if (!map) {
        return true;
    }
    lua_State* L = map->fState;
    PushTable(map);
    lua_pushnil(L);
    const bool empty = lua_next(L, -2) == 0;
    // At the end lua_next pops the key and pushes nothing, leaving the table; otherwise table, key
    // and value are left.
    lua_pop(L, empty ? 1 : 3);
    return empty;
}

size_t Map::Count(Map* map) {
    return Walk(map, [](lua_State*, size_t) {});
}

// Returns the number of entries of all key types, not the number written. With two string keys,
// one number key and capacity 8, it writes 2 and returns 3. Null keys just count, which gives a
// sufficient capacity for a second call.
size_t Map::GetStringKeys(Map* map, const char** keys, size_t capacity) {
    size_t written = 0;
    return Walk(map, [&](lua_State* L, size_t) {
        // The type test must come before lua_tostring, which would turn a number key into a string
        // and break the walk.
        if (keys && written < capacity && lua_type(L, -2) == LUA_TSTRING) {
            keys[written++] = lua_tostring(L, -2);
        }
    });
}

size_t Map::GetPointerKeys(Map* map, void** keys, size_t capacity) {
    size_t written = 0;
    return Walk(map, [&](lua_State* L, size_t) {
        if (keys && written < capacity && (lua_type(L, -2) == LUA_TLIGHTUSERDATA || lua_type(L, -2) == LUA_TUSERDATA)) {
            keys[written++] = lua_touserdata(L, -2);
        }
    });
}

size_t Map::GetNumberKeys(Map* map, double* keys, size_t capacity) {
    size_t written = 0;
    return Walk(map, [&](lua_State* L, size_t) {
        if (keys && written < capacity && lua_type(L, -2) == LUA_TNUMBER) {
            keys[written++] = lua_tonumber(L, -2);
        }
    });
}

size_t Map::GetIntegerKeys(Map* map, lua_Integer* keys, size_t capacity) {
    size_t written = 0;
    return Walk(map, [&](lua_State* L, size_t) {
        if (keys && written < capacity && lua_type(L, -2) == LUA_TNUMBER) {
            keys[written++] = lua_tointeger(L, -2);
        }
    });
}

// ----------------------------------------------------------------------------
// Iteration

Map::Iterator Map::GetIterator(Map* map) {
    Iterator it;
    if (!map) {
        return it;
    }
    it.fMap = map;
    it.fTableRef = map->fTableRef;
    lua_State* L = map->fState;
    PushTable(map);
    lua_pushnil(L);
    if (lua_next(L, -2)) {
        it.fAtEnd = false;
        ReadEntry(L, &it);
        lua_pop(L, 3);
    } else {
        MarkAtEnd(&it);
        lua_pop(L, 1);
    }
    return it;
}

Map::Iterator Map::GetIteratorForKey(Map* map, const Key& key) {
    Iterator it;
    if (!map) {
        return it;
    }
    lua_State* L = map->fState;
    PushTable(map);
    if (!PushKey(L, key)) {
        lua_pop(L, 1);
        return it;
    }
    // The lookup consumes one copy of the key; the other stays below the value, giving ReadEntry
    // the key at -2 and the value at -1.
    lua_pushvalue(L, -1);
    lua_rawget(L, -3);
    if (IsStoredKind(lua_type(L, -1))) {
        it.fMap = map;
        it.fTableRef = map->fTableRef;
        it.fAtEnd = false;
        ReadEntry(L, &it);
    }
    lua_pop(L, 3);
    return it;
}

bool Map::IteratorIsNotFound(const Iterator* it) { return !it || it->fTableRef == kNotFound; }

// Typical use is a loop that calls this before each read. Moving on looks up the successor of the
// cached key, so that key must still be known to the table, and adding new keys during the loop
// makes the order undefined.
bool Map::IteratorNext(Iterator* it) {
    if (!it || !it->fMap || it->fTableRef == kNotFound) {
        return false;
    }
    // The entry is already loaded, either at creation or by IteratorRemove, so this call only
    // releases it for reading and does not step past it.
    if (it->fFresh) {
        it->fFresh = false;
        return !it->fAtEnd;
    }
    if (it->fAtEnd) {
        return false;
    }
    lua_State* L = it->fMap->fState;
    PushTable(it->fMap);
    // A full user data key cannot be pushed again, so the iteration ends there even if entries
    // follow.
    if (!PushIteratorKey(L, it)) {
        lua_pop(L, 1);
        MarkAtEnd(it);
        return false;
    }
    if (lua_next(L, -2)) {
        ReadEntry(L, it);
        lua_pop(L, 3);
        return true;
    }
    lua_pop(L, 1);
    MarkAtEnd(it);
    return false;
}

// Compares position only: values and fFresh play no part. Two finished iterators of the same map
// are equal whatever key they last held, and two null pointers are equal.
bool Map::IteratorEquals(const Iterator* a, const Iterator* b) {
    if (!a || !b) {
        return !a && !b;
    }
    if (a->fMap != b->fMap || a->fTableRef != b->fTableRef || a->fAtEnd != b->fAtEnd) {
        return false;
    }
    if (a->fAtEnd) {
        return true;
    }
    if (a->fKeyType != b->fKeyType) {
        return false;
    }
    switch (a->fKeyType) {
    case LUA_TSTRING:
        return a->fKeyLength == b->fKeyLength && 0 == std::memcmp(a->fKeyString, b->fKeyString, a->fKeyLength);
    case LUA_TNUMBER:
        return a->fKeyNumber == b->fKeyNumber;
    default:
        return a->fKeyPointer == b->fKeyPointer;
    }
}

const char* Map::IteratorGetKeyString(const Iterator* it, size_t* length) {
    // No conversion takes place here: a number key gives null and length 0, even though GetString
    // would turn a number value into text.
    const bool ok = IsReadable(it) && it->fKeyType == LUA_TSTRING;
    if (length) {
        *length = ok ? it->fKeyLength : 0;
    }
    return ok ? it->fKeyString : nullptr;
}

void* Map::IteratorGetKeyPointer(const Iterator* it) {
    const bool ok = IsReadable(it) && (it->fKeyType == LUA_TLIGHTUSERDATA || it->fKeyType == LUA_TUSERDATA);
    return ok ? const_cast<void*>(it->fKeyPointer) : nullptr;
}

double Map::IteratorGetKeyNumber(const Iterator* it) {
    return (IsReadable(it) && it->fKeyType == LUA_TNUMBER) ? it->fKeyNumber : 0.0;
}

lua_Integer Map::IteratorGetKeyInteger(const Iterator* it) {
    // The cast drops the fraction toward zero, so a key of 3.7 reads as 3.
    return static_cast<lua_Integer>(IteratorGetKeyNumber(it));
}

// Returns the value as it was when the entry was loaded or last refreshed through this iterator.
// If the map may have been changed meanwhile, use IteratorGetCurrentValueString, since the cached
// pointer may no longer be valid.
const char* Map::IteratorGetValueString(const Iterator* it, size_t* length) {
    const bool ok = IsReadable(it) && it->fValueType == LUA_TSTRING;
    if (length) {
        *length = ok ? it->fValueLength : 0;
    }
    return ok ? it->fValueString : nullptr;
}

void* Map::IteratorGetValuePointer(const Iterator* it) {
    const bool ok = IsReadable(it) && (it->fValueType == LUA_TLIGHTUSERDATA || it->fValueType == LUA_TUSERDATA);
    return ok ? const_cast<void*>(it->fValuePointer) : nullptr;
}

double Map::IteratorGetValueNumber(const Iterator* it) {
    return (IsReadable(it) && it->fValueType == LUA_TNUMBER) ? it->fValueNumber : 0.0;
}

lua_Integer Map::IteratorGetValueInteger(const Iterator* it) {
    return static_cast<lua_Integer>(IteratorGetValueNumber(it));
}

// Skips the readability check, so the type of a loaded entry can be seen even before IteratorNext
// delivers it.
int Map::IteratorGetKeyType(const Iterator* it) { return it ? it->fKeyType : kNone; }

int Map::IteratorGetValueType(const Iterator* it) { return it ? it->fValueType : kNone; }

const char* Map::IteratorGetCurrentValueString(const Iterator* it, size_t* length) {
    if (length) {
        *length = 0;
    }
    if (!PushCurrentValue(it)) {
        return nullptr;
    }
    const char* text = ToText(it->fMap, -1, length);
    lua_pop(it->fMap->fState, 1);
    return text;
}

void* Map::IteratorGetCurrentValuePointer(const Iterator* it) {
    if (!PushCurrentValue(it)) {
        return nullptr;
    }
    void* pointer = ToPointer(it->fMap->fState, -1);
    lua_pop(it->fMap->fState, 1);
    return pointer;
}

// Reads the table anew and uses Lua's conversion: for a stored "12" this gives 12, where
// IteratorGetValueNumber gives 0 because the cached type is string.
double Map::IteratorGetCurrentValueNumber(const Iterator* it) {
    if (!PushCurrentValue(it)) {
        return 0.0;
    }
    const double number = lua_tonumber(it->fMap->fState, -1);
    lua_pop(it->fMap->fState, 1);
    return number;
}

lua_Integer Map::IteratorGetCurrentValueInteger(const Iterator* it) {
    if (!PushCurrentValue(it)) {
        return 0;
    }
    const lua_Integer integer = lua_tointeger(it->fMap->fState, -1);
    lua_pop(it->fMap->fState, 1);
    return integer;
}

// Also refreshes the cached value, so the plain value getters agree with the table afterwards. If
// the entry has been removed, the cached type becomes nil and the result is false.
bool Map::IteratorExistsValue(Iterator* it) {
    if (!PushCurrentValue(it)) {
        return false;
    }
    lua_State* L = it->fMap->fState;
    ReadSide(L, -1, &it->fValueType, &it->fValueString, &it->fValueLength, &it->fValuePointer, &it->fValueNumber);
    lua_pop(L, 1);
    return IsStoredKind(it->fValueType);
}

void Map::IteratorSetString(Iterator* it, const char* value) {
    IteratorSetStringWithLength(it, value, value ? std::strlen(value) : 0);
}

// Does nothing when the iterator is not readable. Otherwise it writes under the cached key, which
// puts the entry back if it was removed through the map.
void Map::IteratorSetStringWithLength(Iterator* it, const char* value, size_t length) {
    if (IsReadable(it)) {
        lua_pushlstring(it->fMap->fState, value ? value : "", value ? length : 0);
        IteratorStoreTop(it);
    }
}

void Map::IteratorSetPointer(Iterator* it, const void* value) {
    if (IsReadable(it)) {
        lua_pushlightuserdata(it->fMap->fState, const_cast<void*>(value));
        IteratorStoreTop(it);
    }
}

void Map::IteratorSetNumber(Iterator* it, double value) {
    if (IsReadable(it)) {
        lua_pushnumber(it->fMap->fState, value);
        IteratorStoreTop(it);
    }
}

void Map::IteratorSetInteger(Iterator* it, lua_Integer value) {
    if (IsReadable(it)) {
        lua_pushinteger(it->fMap->fState, value);
        IteratorStoreTop(it);
    }
}

// Removes the current entry and loads its successor. A full user data key cannot be pushed, so
// that entry stays and the iterator does not move.
void Map::IteratorRemove(Iterator* it) {
    if (!IsReadable(it)) {
        return;
    }
    lua_State* L = it->fMap->fState;
    PushTable(it->fMap);
    if (!PushIteratorKey(L, it)) {
        lua_pop(L, 1);
        return;
    }
    lua_pushvalue(L, -1);  // the key once more, to remove it afterwards
    // The successor is found while the key is still present. lua_next consumes the upper copy of
    // the key, and both branches leave the table and the lower copy for the removal.
    if (lua_next(L, -3)) {
        ReadEntry(L, it);
        lua_pop(L, 2);
    } else {
        MarkAtEnd(it);
    }
    // Stack: table, removed key.
    lua_pushnil(L);
    lua_rawset(L, -3);
    lua_pop(L, 1);
    // Makes the next IteratorNext deliver the loaded successor instead of skipping it. With
    // entries visited as a, b, c, removing b loads c, and the next call returns true at c; had b
    // been last, it would return false. Until then the getters report nothing.
    it->fFresh = true;
}

} // namespace Vun
