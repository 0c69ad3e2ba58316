/*
 * Opens a native library object as a Lua module and ties its lifetime to the Lua state.
 * OpenWrapper runs Initialize, then Open, then boxes the object in a userdata held by the
 * registry, whose finaliser deletes it. Open builds the library from a factory when there is one,
 * otherwise from the object's own getters, and hooks up property lookup. Lua functions find the
 * object again as a plain pointer in upvalue 1, so the registry entry must outlive them.
 */
#include "KestroLuaLibrary.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>

namespace Kestro {

namespace {

// The metatable of the userdata that ties a library object to its state.
const char kMetatableName[] = "plugins/shared/KestroLuaLibrary";
// The publisher of the engine's own libraries.
const char kDefaultPublisherId[] = "org.kestro";

// The caller owns the copy and frees it with delete[]. Null stays null, so an absent name differs
// from an empty one.
char* CopyText(const char* text) {
    if (!text) {
        return nullptr;
    }
    const size_t length = std::strlen(text);
    char* copy = new char[length + 1];
    std::memcpy(copy, text, length);
    copy[length] = '\0';
    return copy;
}

} // namespace

LuaLibraryMetadata::LuaLibraryMetadata(const char* name_, const char* publisherId_, int version_, int revision_)
    : name(CopyText(name_)), publisherId(CopyText(publisherId_)), version(version_), revision(revision_) {}

LuaLibraryMetadata::~LuaLibraryMetadata() {
    delete[] name;
    delete[] publisherId;
}

LuaLibrary::LuaLibrary() : fMetadata(nullptr) {}

LuaLibrary::~LuaLibrary() {
    delete fMetadata;
}

// Answering false makes OpenWrapper delete the object and open nothing.
bool LuaLibrary::Initialize(lua_State*, void*) {
    return true;
}

const char* LuaLibrary::GetName() const {
    return fMetadata ? fMetadata->name : nullptr;
}

const char* LuaLibrary::GetPublisherId() const {
    return fMetadata ? fMetadata->publisherId : kDefaultPublisherId;
}

int LuaLibrary::GetVersion() const {
    return fMetadata ? fMetadata->version : 0;
}

int LuaLibrary::GetRevision() const {
    return fMetadata ? fMetadata->revision : 0;
}

int LuaLibrary::ValueForKey(lua_State*) {
    return 0;
}

// Null sends Open down the branch that builds the library from the getters.
lua_CFunction LuaLibrary::GetFactory() const {
    return nullptr;
}

const luaL_Reg* LuaLibrary::GetFunctions() const {
    return nullptr;
}

int LuaLibrary::Open(lua_State* L) const {
    // Open is const, but it stores the factory's metadata and hands out a mutable pointer to the
    // object.
    LuaLibrary* self = const_cast<LuaLibrary*>(this);
    const lua_CFunction factory = GetFactory();
    const luaL_Reg* functions = GetFunctions();
    int result = 0;
    if (factory) {
        result = KestroLibraryNewWithFactory(L, factory, functions, self);
        if (result == 0) {
            return 0;
        }
        // With top fixed at the library table, the four fields land at top + 1 to top + 4, in the
        // order the metadata constructor takes them.
        const int top = lua_gettop(L);
        lua_getfield(L, -1, "name");
        lua_getfield(L, top, "publisherId");
        lua_getfield(L, top, "version");
        lua_getfield(L, top, "revision");
        delete self->fMetadata;
        // The strings are copied while their Lua values are still on the stack; after lua_settop
        // the pointers could dangle. A missing version or revision reads as 0.
        self->fMetadata = new LuaLibraryMetadata(lua_tostring(L, top + 1), lua_tostring(L, top + 2),
                                                 static_cast<int>(lua_tointeger(L, top + 3)),
                                                 static_cast<int>(lua_tointeger(L, top + 4)));
        lua_settop(L, top);
    } else {
        result = KestroLibraryNew(L, GetName(), GetPublisherId(), GetVersion(), GetRevision(), functions, self);
    }
    if (result < 1) {
        return result;
    }
    // Libraries that forward to providers keep their own extension.
    lua_getfield(L, -1, "usesProviders");
    // Presence alone counts: even the value false keeps the library's own extension.
    const bool usesProviders = !lua_isnil(L, -1);
    lua_pop(L, 1);
    if (usesProviders) {
        return result;
    }
    lua_pushlightuserdata(L, self);
    lua_pushcclosure(L, &GetProperty, 1);
    // The closure is on top, so -2 is the library table.
    KestroLibrarySetExtension(L, -2);
    return result;
}

int LuaLibrary::OpenWrapper(lua_State* L) {
    // On failure the object deletes itself, so it must come from new and the caller must not touch
    // it after this call.
    if (!Initialize(L, KestroLuaGetContext(L))) {
        delete this;
        return 0;
    }
    const int result = Open(L);
    luaL_getmetatable(L, kMetatableName);
    const bool hasMetatable = lua_istable(L, -1);
    lua_pop(L, 1);
    if (!hasMetatable) {
        InitializeMetatable(L);
    }
    // The userdata owns the object from here on, also when Open failed.
    KestroLuaPushUserdata(L, this, kMetatableName);
    // Asked only after Open, because a factory library learns its name from the metadata stored
    // there.
    const char* name = GetName();
    bool stored = false;
    if (name) {
        lua_getfield(L, LUA_REGISTRYINDEX, name);
        const bool taken = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (!taken) {
            lua_setfield(L, LUA_REGISTRYINDEX, name);
            stored = true;
        }
    }
    if (!stored) {
        // A second library of one name (or one without a name) must not
        // push the first out of the registry: the first one's functions
        // still point at their object.
        luaL_ref(L, LUA_REGISTRYINDEX);
    }
    // Both ways of storing pop the userdata, so Open's results are on top again for Lua to return.
    return result;
}

int LuaLibrary::GetProperty(lua_State* L) {
    auto* library = static_cast<LuaLibrary*>(lua_touserdata(L, lua_upvalueindex(1)));
    return library ? library->ValueForKey(L) : 0;
}

void LuaLibrary::InitializeMetatable(lua_State* L) {
    KestroLuaInitializeGCMetatable(L, kMetatableName, &Finalizer);
}

int LuaLibrary::Finalizer(lua_State* L) {
    auto* library = static_cast<LuaLibrary*>(KestroLuaToUserdata(L, 1));
    delete library;
    return 0;
}

LuaLibrary* LuaLibrary::GetLibrary(lua_State* L) {
    return static_cast<LuaLibrary*>(lua_touserdata(L, lua_upvalueindex(1)));
}

} // namespace Kestro
