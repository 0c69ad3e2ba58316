// A hash map for native code whose storage is a Lua table in the registry of
// a private Lua state (not the game's), so neither the game's state nor its
// collector is involved. Keys and values are strings (counted strings may hold
// zero bytes), pointers, numbers or integers, freely mixed; several maps may
// share one state, each with its own table. Every operation accepts a null
// map and then does nothing or answers null, 0 or false.
//
//   using Map = Vun::LuaStateHashMap;
//   Map* paths = Map::Create();
//   Map* counts = Map::CreateSibling(paths);       // same state, own table
//   Map::SetPointer(paths, Map::Key::String("boom.wav"), sound);
//   Map::SetInteger(counts, Map::Key::Pointer(sound), 1);
//   Map::FreeSibling(counts);
//   Map::Free(paths);                              // closes the state
//
// Not thread-safe: a map and its siblings are used from one thread at a time.
#pragma once

#include <cstddef>

extern "C" {
#include "lua.h"
}

namespace Vun {

struct LuaStateHashMap {
    // Lua type numbers of keys and values.
    enum Type {
        kNone = -1,
        kPointer = LUA_TLIGHTUSERDATA,  // 2
        kNumber = LUA_TNUMBER,          // 3
        kString = LUA_TSTRING,          // 4
        kUserdata = LUA_TUSERDATA,      // 7, read as a pointer
    };

    // A key: a zero-terminated or counted string, a pointer, a number or an
    // integer (integers are stored as Lua numbers).
    struct Key {
        int fType = kNone;
        const char* fString = nullptr;
        size_t fLength = 0;
        const void* fPointer = nullptr;
        double fNumber = 0.0;

        static Key String(const char* text);
        static Key String(const char* text, size_t length);
        static Key Pointer(const void* pointer);
        static Key Number(double number);
        static Key Integer(lua_Integer integer);
    };

    // A position in a map. A value: copy it freely; it stays usable while its
    // map lives, and entries may be removed through it during a walk.
    struct Iterator {
        LuaStateHashMap* fMap = nullptr;
        int fTableRef = -2;  // -2: found nothing
        int fKeyType = kNone;
        int fValueType = kNone;
        bool fAtEnd = true;
        // Already standing on the entry after a removed one: the next step
        // does not advance.
        bool fFresh = false;
        const char* fKeyString = nullptr;
        size_t fKeyLength = 0;
        const void* fKeyPointer = nullptr;
        double fKeyNumber = 0.0;
        const char* fValueString = nullptr;
        size_t fValueLength = 0;
        const void* fValuePointer = nullptr;
        double fValueNumber = 0.0;
    };

    lua_State* fState;
    lua_Alloc fAllocator;  // null: the state is luaL_newstate's and records use calloc
    void* fAllocatorData;
    int fTableRef;

    // Creation and release.
    static LuaStateHashMap* Create();
    static LuaStateHashMap* CreateWithAllocator(lua_Alloc allocator, void* userData);
    static LuaStateHashMap* CreateWithSizeHints(int arraySize, int hashSize);
    static LuaStateHashMap* CreateWithAllocatorAndSizeHints(lua_Alloc allocator, void* userData, int arraySize,
                                                            int hashSize);
    static LuaStateHashMap* CreateSibling(LuaStateHashMap* map);
    static LuaStateHashMap* CreateSiblingWithSizeHints(LuaStateHashMap* map, int arraySize, int hashSize);
    // A map whose table lives in a state the caller owns (release it with
    // FreeSibling).
    static LuaStateHashMap* CreateForLuaState(lua_State* L);
    static LuaStateHashMap* CreateForLuaStateWithSizeHints(lua_State* L, int arraySize, int hashSize);
    static LuaStateHashMap* CreateForLuaStateWithAllocator(lua_State* L, lua_Alloc allocator, void* userData);
    static LuaStateHashMap* CreateForLuaStateWithAllocatorAndSizeHints(lua_State* L, lua_Alloc allocator,
                                                                       void* userData, int arraySize, int hashSize);
    // Releases the map's table and record; the state stays.
    static void FreeSibling(LuaStateHashMap* map);
    // Closes the state and frees the record: the last of the maps sharing a
    // state goes this way, the others through FreeSibling.
    static void Free(LuaStateHashMap* map);
    static lua_State* GetLuaState(const LuaStateHashMap* map);

    // Typed access; every table access is raw. A null string key does
    // nothing; a null string value is stored as "". With a string key the
    // setters answer the map's own copy of the key (valid while the entry
    // exists), else null.
    static const char* SetString(LuaStateHashMap* map, const Key& key, const char* value);
    static const char* SetStringWithLength(LuaStateHashMap* map, const Key& key, const char* value, size_t length);
    static const char* SetPointer(LuaStateHashMap* map, const Key& key, const void* value);
    static const char* SetNumber(LuaStateHashMap* map, const Key& key, double value);
    static const char* SetInteger(LuaStateHashMap* map, const Key& key, lua_Integer value);
    // A number value reads as its text; null when absent or of another type.
    static const char* GetString(LuaStateHashMap* map, const Key& key, size_t* length = nullptr);
    static void* GetPointer(LuaStateHashMap* map, const Key& key);
    // 0 when absent or not convertible; a numeric string converts.
    static double GetNumber(LuaStateHashMap* map, const Key& key);
    static lua_Integer GetInteger(LuaStateHashMap* map, const Key& key);
    static bool Exists(LuaStateHashMap* map, const Key& key);
    static void Remove(LuaStateHashMap* map, const Key& key);

    // Whole map.
    static void Clear(LuaStateHashMap* map);
    // A new empty table under the same reference, then a full collection.
    static void Purge(LuaStateHashMap* map);
    static bool IsEmpty(LuaStateHashMap* map);
    static size_t Count(LuaStateHashMap* map);
    // Each answers the number of entries and writes the first capacity keys
    // of its kind (nothing for a null array).
    static size_t GetStringKeys(LuaStateHashMap* map, const char** keys, size_t capacity);
    static size_t GetPointerKeys(LuaStateHashMap* map, void** keys, size_t capacity);
    static size_t GetNumberKeys(LuaStateHashMap* map, double* keys, size_t capacity);
    static size_t GetIntegerKeys(LuaStateHashMap* map, lua_Integer* keys, size_t capacity);

    // Iteration.
    static Iterator GetIterator(LuaStateHashMap* map);
    // At the key when its value is a pointer, user data, number or string;
    // otherwise a not-found iterator.
    static Iterator GetIteratorForKey(LuaStateHashMap* map, const Key& key);
    static bool IteratorIsNotFound(const Iterator* iterator);
    // False at the end.
    static bool IteratorNext(Iterator* iterator);
    static bool IteratorEquals(const Iterator* a, const Iterator* b);

    // What the iterator read when it moved: 0 or null at the end, when
    // fresh, or when the entry is of another type.
    static const char* IteratorGetKeyString(const Iterator* iterator, size_t* length = nullptr);
    static void* IteratorGetKeyPointer(const Iterator* iterator);
    static double IteratorGetKeyNumber(const Iterator* iterator);
    static lua_Integer IteratorGetKeyInteger(const Iterator* iterator);
    static const char* IteratorGetValueString(const Iterator* iterator, size_t* length = nullptr);
    static void* IteratorGetValuePointer(const Iterator* iterator);
    static double IteratorGetValueNumber(const Iterator* iterator);
    static lua_Integer IteratorGetValueInteger(const Iterator* iterator);
    static int IteratorGetKeyType(const Iterator* iterator);
    static int IteratorGetValueType(const Iterator* iterator);

    // The value under the iterator's key as the table holds it now.
    static const char* IteratorGetCurrentValueString(const Iterator* iterator, size_t* length = nullptr);
    static void* IteratorGetCurrentValuePointer(const Iterator* iterator);
    static double IteratorGetCurrentValueNumber(const Iterator* iterator);
    static lua_Integer IteratorGetCurrentValueInteger(const Iterator* iterator);
    // Reads the value again into the iterator; true for a pointer, user
    // data, number or string.
    static bool IteratorExistsValue(Iterator* iterator);

    // The IteratorSetValue forms: store a new value under the iterator's key
    // (not at the end, not fresh) and record it in the iterator.
    static void IteratorSetString(Iterator* iterator, const char* value);
    static void IteratorSetStringWithLength(Iterator* iterator, const char* value, size_t length);
    static void IteratorSetPointer(Iterator* iterator, const void* value);
    static void IteratorSetNumber(Iterator* iterator, double value);
    static void IteratorSetInteger(Iterator* iterator, lua_Integer value);
    // Moves to the next entry and removes the current one; the next
    // IteratorNext then stays, so a walk neither skips nor repeats entries.
    static void IteratorRemove(Iterator* iterator);
};

} // namespace Vun
