/*
 * Copies a Lua table into a tree of C++ values that no longer depends on the Lua state. The
 * constructor runs Build, which walks the table, turns each key into text with KeyText and calls
 * itself for nested tables; Insert then stores each value under its key. Containers own the values
 * they hold and delete them when destroyed, and Clone makes a deep copy.
 */
#include "Vun_LuaMap.h"

#include "Vun_Lua.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>
#include <sstream>

namespace Vun {

namespace {

// The key as a default-formatted stream writes a double (six significant
// digits, 1 as "1", 0.5 as "0.5"); false for keys that are neither strings
// nor numbers.
bool KeyText(lua_State* L, int keyIndex, std::string& out) {
    // The type is tested first because lua_tolstring would turn a number key into a string in
    // place, which confuses the lua_next loop in Build. Different keys can give the same text: 1
    // and "1" do, and so do 1234567 and 1234568, both "1.23457e+06".
    switch (lua_type(L, keyIndex)) {
    case LUA_TSTRING: {
        size_t length = 0;
        const char* s = lua_tolstring(L, keyIndex, &length);
        out.assign(s, length);
        return true;
    }
    case LUA_TNUMBER: {
        std::ostringstream stream;
        stream << lua_tonumber(L, keyIndex);
        out = stream.str();
        return true;
    }
    default:
        return false;
    }
}

} // namespace

LuaArray::~LuaArray() {
    for (LuaMapData* value : fValues) {
        delete value;
    }
}

LuaMapData* LuaArray::Clone() const {
    auto* copy = new LuaArray();
    try {
        for (LuaMapData* value : fValues) {
            copy->Push(value ? value->Clone() : nullptr);
        }
    } catch (...) {
        // Deleting the unfinished copy also deletes the elements already pushed into it.
        delete copy;
        throw;
    }
    return copy;
}

LuaMap::LuaMap(lua_State* L, int index) : LuaMapData(kMap) {
    std::vector<const void*> path;
    try {
        // The index is made absolute because Build pushes keys and values, which would shift a
        // relative one. If Build throws, the destructor does not run for this object, so the
        // entries made so far are released here.
        Build(L, Lua::Normalize(L, index), path);
    } catch (...) {
        Clear();
        throw;
    }
}

LuaMap::~LuaMap() {
    Clear();
}

void LuaMap::Clear() {
    for (auto& entry : fEntries) {
        delete entry.second;
    }
    fEntries.clear();
}

void LuaMap::Build(lua_State* L, int index, std::vector<const void*>& path) {
    // Each nesting level needs a key and a value slot; a table nested too
    // deep for the stack keeps its outer levels only.
    if (!lua_checkstack(L, 3)) {
        return;
    }
    // The path holds just the tables now being copied, from the outermost to this one, and an
    // entry leaves it when its table is done. A table reached twice without a cycle is therefore
    // copied twice, while one that contains itself is left out at that spot.
    path.push_back(lua_topointer(L, index));
    lua_pushnil(L);
    while (lua_next(L, index) != 0) {
        // key at -2, value at -1
        std::string key;
        if (KeyText(L, -2, key)) {
            LuaMapData* value = nullptr;
            bool keep = true;
            switch (lua_type(L, -1)) {
            case LUA_TBOOLEAN:
                value = new LuaBooleanData(lua_toboolean(L, -1) != 0);
                break;
            case LUA_TLIGHTUSERDATA:
                value = new LuaLightUserdataData(lua_touserdata(L, -1));
                break;
            case LUA_TNUMBER:
                value = new LuaNumberData(lua_tonumber(L, -1));
                break;
            case LUA_TSTRING:
                // A string under the empty key is dropped, whereas the other supported types are
                // kept under it.
                if (key.empty()) {
                    keep = false;
                } else {
                    size_t length = 0;
                    const char* s = lua_tolstring(L, -1, &length);
                    value = new LuaStringData(std::string(s, length));
                }
                break;
            case LUA_TTABLE:
                if (std::find(path.begin(), path.end(), lua_topointer(L, -1)) != path.end()) {
                    // A cycle back to a table being copied: left out.
                    keep = false;
                } else {
                    auto* nested = new LuaMap();
                    try {
                        // The nested table is on top of the stack, so lua_gettop gives its
                        // absolute index. Until Insert takes it, the new map has no owner, hence
                        // the delete on failure.
                        nested->Build(L, lua_gettop(L), path);
                    } catch (...) {
                        delete nested;
                        throw;
                    }
                    value = nested;
                }
                break;
            // Functions, full userdata and coroutines have no counterpart here and are left out.
            default:
                keep = false;
                break;
            }
            if (keep) {
                Insert(key, value);
            }
        }
        // Removes the value and keeps the key, which the next lua_next call needs to continue.
        lua_pop(L, 1);
    }
    path.pop_back();
}

// Takes ownership of value even when it throws. A later value replaces an earlier one with the
// same key text, and the earlier one is deleted first, so value must not be the pointer already
// stored there.
void LuaMap::Insert(const std::string& key, LuaMapData* value) {
    auto it = fEntries.find(key);
    if (it != fEntries.end()) {
        delete it->second;
        it->second = value;
        return;
    }
    try {
        fEntries.emplace(key, value);
    } catch (...) {
        delete value;
        throw;
    }
}

// Returns null for an unknown key, but also adds that key with a null value, so GetKeys lists it
// from then on. The map keeps ownership of the result, which is valid until its entry is replaced
// or the map is cleared.
LuaMapData* LuaMap::GetData(const std::string& key) {
    return fEntries[key];
}

std::vector<std::string> LuaMap::GetKeys() const {
    std::vector<std::string> keys;
    keys.reserve(fEntries.size());
    for (const auto& entry : fEntries) {
        keys.push_back(entry.first);
    }
    return keys;
}

// Insert releases a value it cannot store, so on failure deleting the copy frees everything made
// so far.
LuaMapData* LuaMap::Clone() const {
    auto* copy = new LuaMap();
    try {
        for (const auto& entry : fEntries) {
            // Keys added by a missed lookup hold null: they stay null.
            copy->Insert(entry.first, entry.second ? entry.second->Clone() : nullptr);
        }
    } catch (...) {
        delete copy;
        throw;
    }
    return copy;
}

} // namespace Vun
