/*
 * Keeps Lua listeners reachable from native code through registry references, and calls them with
 * event tables. Each dispatch gets the state from the weak handle, pushes the listener and event,
 * and makes the protected call under a runtime guard if the state has a runtime. The cached
 * resources register under their key on construction, deregister on destruction and form a
 * circular doubly linked list. The table iterator keeps lua_next's key and value on the stack
 * between steps, so callers must leave the stack balanced before they advance.
 */
#include "Vun_LuaResource.h"

#include "Vun_Event.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

#include <cstdio>

extern "C" {
#include "lauxlib.h"
}

namespace Vun {

// ----------------------------------------------------------------------------
// LuaResource

LuaResource::LuaResource(const LuaStateHandle& handle, int index) : fHandle(handle), fRef(kNoRef) {
    // Without a live state fRef stays kNoRef, which makes PushValue and the dispatch methods
    // return early.
    if (lua_State* L = fHandle.Get()) {
        lua_pushvalue(L, index);
        fRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

LuaResource::LuaResource(const LuaStateHandle& handle) : fHandle(handle), fRef(kNoRef) {}

LuaResource::LuaResource(const LuaResource& other, int index) : LuaResource(other.fHandle, index) {}

LuaResource::~LuaResource() {
    if (fRef != kNoRef) {
        if (lua_State* L = fHandle.Get()) {
            luaL_unref(L, LUA_REGISTRYINDEX, fRef);
        }
    }
}

lua_State* LuaResource::L() const {
    return fHandle.Get();
}

bool LuaResource::PushValue(lua_State* L) const {
    if (fRef == kNoRef) {
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fRef);
    return true;
}

int LuaResource::PushListenerForKey(lua_State* L, const char* key) const {
    if (!PushValue(L)) {
        return 0;
    }
    if (lua_istable(L, -1)) {
        // The stack goes from [table] to [table, field] to [field, table], so the field is called
        // with the table as its first argument, like a method call.
        lua_getfield(L, -1, key);
        lua_insert(L, -2);
        return 2;
    }
    return 1;
}

int LuaResource::PushListener(const MEvent& event) const {
    lua_State* L = this->L();
    if (!L || fRef == kNoRef) {
        return 0;
    }
    // The count of pushed values doubles as the argument count once the event is added: a plain
    // function gives 1 (event), a table gives 2 (table, event), since the function itself is not
    // counted.
    int nargs = PushListenerForKey(L, event.Name());
    if (nargs > 0) {
        // The event table is an argument; the listener function itself is not.
        event.Push(L);
    }
    return nargs;
}

int LuaResource::DispatchEvent(const MEvent& event) const {
    return DispatchEventWithResults(event, 0);
}

int LuaResource::DispatchEventWithResults(const MEvent& event, int nresults) const {
    lua_State* L = this->L();
    if (!L || fRef == kNoRef) {
        return 0;
    }
    // Taken before anything is pushed, so a failure can drop whatever the call left above it.
    const int top = lua_gettop(L);
    int nargs = PushListener(event);
    if (nargs == 0) {
        return 0;
    }

    int status = 0;
    Runtime* runtime = LuaContext::GetRuntime(L);
    if (runtime) {
        RuntimeGuard guard(*runtime);
        status = LuaContext::DoCall(L, nargs, nresults);
    } else {
        status = LuaContext::DoCall(L, nargs, nresults);
    }
    if (status != 0) {
        // A failed listener leaves nothing behind, so a listener that fails
        // every time does not grow the stack.
        lua_settop(L, top);
    }
    return status;
}

// ----------------------------------------------------------------------------
// RefCountedResource and CachedResource

void RefCountedResource::Release() {
    // The test uses the count before the decrement: 2 drops to 1 and the object lives, while 1, or
    // the initial 0 of an object nobody retained, deletes it.
    if (fRefCount-- <= 1) {
        delete this;
    }
}

CachedResource::CachedResource(MCachedResourceLibrary& library, const char* key)
    : fLibrary(library), fKey(&library.Allocator()), fNext(this), fPrev(this) {
    // A resource without a key is never registered, and the destructor then has no key to clear in
    // the library.
    if (key) {
        library.SetResource(this, key);
        fKey.Set(key);
    }
}

CachedResource::~CachedResource() {
    Unlink();
    if (const char* key = fKey.GetString()) {
        fLibrary.SetResource(nullptr, key);
    }
}

// The self links at the end make a second call harmless, so the destructor can unlink whether or
// not the resource is in a list.
void CachedResource::Unlink() {
    fPrev->fNext = fNext;
    fNext->fPrev = fPrev;
    fNext = this;
    fPrev = this;
}

// Does not leave a previous list: a linked resource must be unlinked first, or its old neighbours
// would keep pointing at it. The old successor is read from node before node's own link is
// overwritten.
void CachedResource::InsertAfter(CachedResource* node) {
    fPrev = node;
    fNext = node->fNext;
    node->fNext->fPrev = this;
    node->fNext = this;
}

void CachedResource::InsertBefore(CachedResource* node) {
    fNext = node;
    fPrev = node->fPrev;
    node->fPrev->fNext = this;
    node->fPrev = this;
}

// ----------------------------------------------------------------------------
// LuaTableIterator

LuaTableIterator::LuaTableIterator(lua_State* L, int index)
    : fL(L), fIndex(Lua::Normalize(L, index)), fTop(lua_gettop(L)), fHasPair(false) {
    // A nil key makes lua_next start at the first pair. fTop was taken before this push, so the
    // destructor removes the key as well.
    lua_pushnil(L);
}

LuaTableIterator::~LuaTableIterator() {
    lua_settop(fL, fTop);
}

// Pops the previous value but keeps its key, from which lua_next continues. At the end lua_next
// has removed the key too, so the caller must stop at the first false.
bool LuaTableIterator::Next() {
    if (fHasPair) {
        lua_pop(fL, 1);
    }
    fHasPair = lua_next(fL, fIndex) != 0;
    return fHasPair;
}

// A string result points into Lua's own memory, while a number is written to the slot's buffer and
// lasts until that slot is used again. Key, value and StringAt have separate slots, so their texts
// can be held together.
const char* LuaTableIterator::TextAt(int index, int slot) const {
    const int type = lua_type(fL, index);
    if (type == LUA_TSTRING) {
        return lua_tostring(fL, index);
    }
    if (type == LUA_TNUMBER) {
        // Formatted here rather than with lua_tostring, which would turn a
        // key into a string in place and break the walk.
        snprintf(fText[slot], sizeof(fText[slot]), LUA_NUMBER_FMT, lua_tonumber(fL, index));
        return fText[slot];
    }
    return nullptr;
}

const char* LuaTableIterator::StringAt(int index) const {
    return TextAt(index, 2);
}

const char* LuaTableIterator::KeyString() const {
    return fHasPair ? TextAt(-2, 0) : nullptr;
}

const char* LuaTableIterator::ValueString() const {
    return fHasPair ? TextAt(-1, 1) : nullptr;
}

// Clearing the flag keeps Next from popping a second time, but KeyString and ValueString return
// null until then.
void LuaTableIterator::PopValue() {
    if (fHasPair) {
        lua_pop(fL, 1);
        fHasPair = false;
    }
}

} // namespace Vun
