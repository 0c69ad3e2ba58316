// Memory proxies: the plugin API through which one plugin lends the bytes of
// its objects to another. Nothing in the engine uses it; its records are a
// binary interface that plugins compile against.

#include "KestroMemory.h"

#include "Vun_Lua.h"
#include "Vun_Log.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstddef>
#include <cstring>

// Plugins are compiled against these offsets, so a field that moves has to break the build here
// rather than make a plugin read the wrong bytes.
static_assert(sizeof(void*) == 8, "the records are laid out for 8-byte pointers");
static_assert(sizeof(KestroMemoryCallbacks) == 72, "callback record");
static_assert(offsetof(KestroMemoryCallbacks, getObject) == 56, "callback record");
static_assert(offsetof(KestroMemoryCallbacks, dataSize) == 64, "callback record");
static_assert(offsetof(KestroMemoryInfo, slot) == 8 && offsetof(KestroMemoryInfo, context) == 16, "info block");
static_assert(offsetof(KestroMemoryInfo, cleared) == 64 && offsetof(KestroMemoryInfo, data) == 128, "info block");
static_assert(offsetof(KestroMemoryInfo, dataLength) == 136 && offsetof(KestroMemoryInfo, proxyValue) == 144,
              "info block");
static_assert(offsetof(KestroMemoryAcquireState, callbacks) == 80, "acquired record");
static_assert(offsetof(KestroMemoryAcquireState, info) == 88, "acquired record");

namespace {

const char kTagMetatable[] = "DummyMemoryMetatable";
const char kSlotsKey[] = "MemoryBindLookupSlots";
const char kStringProxyKey[] = "MemoryStringProxy";

// Environment keys of a proxy.
enum { kAdoptedKey = 1, kCallbacksKey = 2, kValueKey = 3, kTagKey = 4 };

// Ids run from 0 to 4094 and sit at table entries 1 to 4095, which keeps every id inside the 12
// bits an encoding has for it.
constexpr int kSlotCount = 4095;
// An encoding has bits 0 and 15 set and bits 1 and 14 clear. Bits 2 to 13 hold the slot id and
// bits 16 to 31 the context, so neither can disturb the marker bits.
constexpr uintptr_t kEncodingMask = 0xC003;
constexpr uintptr_t kEncodingBits = 0x8001;

// The address of the tag metatable; null before the first proxy.
const void* Tag(lua_State* L, bool create) {
    // With create false, an unregistered name gives nil and so a null tag. The metatable stays in
    // the registry, which keeps its address constant for as long as proxies are compared with it.
    if (create) {
        luaL_newmetatable(L, kTagMetatable);
    } else {
        luaL_getmetatable(L, kTagMetatable);
    }
    const void* tag = lua_istable(L, -1) ? lua_topointer(L, -1) : nullptr;
    lua_pop(L, 1);
    return tag;
}

// A proxy is recognised by its environment: the entry at kTagKey must be a light userdata holding
// the tag's address. Tag leaves the stack as it found it, so a relative index still means the same
// value at lua_getfenv.
bool IsProxy(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return false;
    }
    const void* tag = Tag(L, false);
    if (!tag) {
        return false;
    }
    lua_getfenv(L, index);
    bool result = false;
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, kTagKey);
        result = lua_islightuserdata(L, -1) && lua_touserdata(L, -1) == tag;
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return result;
}

// Example: slot 5 with context 7 is 0x78015, and 0x78015 & 0xC003 gives 0x8001, so it is accepted.
bool IsEncoding(uintptr_t value) {
    return (value & kEncodingMask) == kEncodingBits;
}

// Pushes the proxy bound to slot id, or nil.
void PushSlot(lua_State* L, unsigned id) {
    lua_getfield(L, LUA_REGISTRYINDEX, kSlotsKey);
    // Without a slot table the nil from the registry is itself the answer, so exactly one value is
    // pushed either way. Ids count from 0 and Lua entries from 1, hence the shift by one.
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, static_cast<int>(id) + 1);
        lua_remove(L, -2);
    }
}

// ---------------------------------------------------------------------------
// The shared proxy of Lua strings: the string's bytes sit at info offset 0,
// its length at offset 8.

const void* StringBytes(KestroMemoryInfo* info) {
    const void* bytes;
    // The info block is used as raw storage here, so the pointer is copied out bytewise instead of
    // being read through a cast.
    std::memcpy(&bytes, info, sizeof(bytes));
    return bytes;
}

size_t StringLength(KestroMemoryInfo* info) {
    size_t length;
    std::memcpy(&length, reinterpret_cast<const char*>(info) + 8, sizeof(length));
    return length;
}

// Records the address and length of the string, not its bytes. The memory stays Lua's, so the
// string must remain referenced for as long as the acquired record is used.
int StringObject(lua_State* L, int index, KestroMemoryInfo* info) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, index, &length);
    if (!bytes) {
        return 0;
    }
    std::memcpy(info, &bytes, sizeof(bytes));
    std::memcpy(reinterpret_cast<char*>(info) + 8, &length, sizeof(length));
    return 1;
}

// Made on first use and then kept in the registry, so later string acquisitions in this state
// share one proxy. Leaves one value on the stack.
void PushStringProxy(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kStringProxyKey);
    if (!lua_isnil(L, -1)) {
        return;
    }
    lua_pop(L, 1);
    KestroMemoryCallbacks callbacks = {};
    callbacks.getReadableBytes = StringBytes;
    callbacks.getByteCount = StringLength;
    callbacks.getObject = StringObject;
    // The callback record may be a local, because creating the interface copies it into Lua
    // memory.
    KestroMemoryCreateInterface(L, &callbacks);
    // lua_setfield pops the value it stores, so a duplicate is stored and the original stays for
    // the caller.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, kStringProxyKey);
}

// ---------------------------------------------------------------------------
// The acquired record's functions: the provider's callback of the same role
// with the info block; 0 or null where there is none.

const KestroMemoryCallbacks& Provider(KestroMemoryAcquireState* state) {
    return *state->callbacks;
}

// Needs no null check: FillFunctions installs it only when the provider has the callback. The
// writable counterpart follows the same rule.
const void* GetReadableBytes(KestroMemoryAcquireState* state) {
    return Provider(state).getReadableBytes(&state->info);
}

// Called unchecked as well, since a proxy cannot be created without getByteCount.
size_t GetByteCount(KestroMemoryAcquireState* state) {
    return Provider(state).getByteCount(&state->info);
}

int Resize(KestroMemoryAcquireState* state, size_t size, int writable) {
    const KestroMemoryCallbacks& provider = Provider(state);
    return provider.resize ? provider.resize(&state->info, size, writable) : 0;
}

// Makes size bytes available; without resize a larger request fails.
bool Reserve(KestroMemoryAcquireState* state, size_t size, int writable) {
    // The provider's resize runs only when the present size falls short, and its nonzero result is
    // taken as success.
    return GetByteCount(state) >= size || Resize(state, size, writable) != 0;
}

const void* GetReadableBytesOfSize(KestroMemoryAcquireState* state, size_t size) {
    return Reserve(state, size, 0) ? GetReadableBytes(state) : nullptr;
}

// Copies the smaller of the two sizes. With 5 bytes available and size 8, 5 are copied and the
// last 3 are zeroed, unless keep is nonzero, which preserves them. An object without bytes leaves
// the destination untouched.
void CopyBytesTo(KestroMemoryAcquireState* state, void* destination, size_t size, int keep) {
    if (!destination) {
        return;
    }
    size_t count = GetByteCount(state);
    if (count > size) {
        count = size;
    }
    const void* bytes = count > 0 ? GetReadableBytes(state) : nullptr;
    if (!bytes) {
        return;
    }
    std::memcpy(destination, bytes, count);
    if (count < size && !keep) {
        std::memset(static_cast<char*>(destination) + count, 0, size - count);
    }
}

void* GetWriteableBytes(KestroMemoryAcquireState* state) {
    return Provider(state).getWriteableBytes(&state->info);
}

void* GetWriteableBytesOfSize(KestroMemoryAcquireState* state, size_t size) {
    // The 1 tells the provider's resize that the bytes are wanted for writing; the reading variant
    // passes 0.
    return Reserve(state, size, 1) ? GetWriteableBytes(state) : nullptr;
}

uintptr_t PassThroughA(KestroMemoryAcquireState* state) {
    const KestroMemoryCallbacks& provider = Provider(state);
    return provider.passThroughA ? provider.passThroughA(&state->info) : 0;
}

uintptr_t PassThroughB(KestroMemoryAcquireState* state, uintptr_t a, uintptr_t b) {
    const KestroMemoryCallbacks& provider = Provider(state);
    return provider.passThroughB ? provider.passThroughB(&state->info, a, b) : 0;
}

uintptr_t PassThroughC(KestroMemoryAcquireState* state, uintptr_t a, uintptr_t b) {
    const KestroMemoryCallbacks& provider = Provider(state);
    return provider.passThroughC ? provider.passThroughC(&state->info, a, b) : 0;
}

const void* NoReadableBytes(KestroMemoryAcquireState*) { return nullptr; }
const void* NoReadableBytesOfSize(KestroMemoryAcquireState*, size_t) { return nullptr; }
void NoCopy(KestroMemoryAcquireState*, void*, size_t, int) {}
void* NoWriteableBytes(KestroMemoryAcquireState*) { return nullptr; }
void* NoWriteableBytesOfSize(KestroMemoryAcquireState*, size_t) { return nullptr; }
int NoResize(KestroMemoryAcquireState*, size_t, int) { return 0; }
size_t NoByteCount(KestroMemoryAcquireState*) { return 0; }
uintptr_t NoPassThroughA(KestroMemoryAcquireState*) { return 0; }
uintptr_t NoPassThrough(KestroMemoryAcquireState*, uintptr_t, uintptr_t) { return 0; }

// Gives each function pointer a stub that does nothing, so a plugin can call through the record
// without testing pointers, even after a failed acquisition.
void FillNull(KestroMemoryAcquireState* state) {
    state->getReadableBytes = NoReadableBytes;
    state->getReadableBytesOfSize = NoReadableBytesOfSize;
    state->copyBytesTo = NoCopy;
    state->getWriteableBytes = NoWriteableBytes;
    state->getWriteableBytesOfSize = NoWriteableBytesOfSize;
    state->resize = NoResize;
    state->getByteCount = NoByteCount;
    state->passThroughA = NoPassThroughA;
    state->passThroughB = NoPassThrough;
    state->passThroughC = NoPassThrough;
}

void FillFunctions(KestroMemoryAcquireState* state) {
    // Starts from the stubs, so a missing read or write callback leaves its whole group harmlessly
    // returning null. Resize and the pass-through functions are installed regardless, because they
    // test for a missing callback themselves.
    FillNull(state);
    const KestroMemoryCallbacks& provider = Provider(state);
    if (provider.getReadableBytes) {
        state->getReadableBytes = GetReadableBytes;
        state->getReadableBytesOfSize = GetReadableBytesOfSize;
        state->copyBytesTo = CopyBytesTo;
    }
    if (provider.getWriteableBytes) {
        state->getWriteableBytes = GetWriteableBytes;
        state->getWriteableBytesOfSize = GetWriteableBytesOfSize;
    }
    state->resize = Resize;
    state->getByteCount = GetByteCount;
    state->passThroughA = PassThroughA;
    state->passThroughB = PassThroughB;
    state->passThroughC = PassThroughC;
}

// Pushes the proxy that stands for the value at index, or nothing (false).
bool PushProxyFor(lua_State* L, int index, KestroMemoryInfo& info) {
    switch (lua_type(L, index)) {
    case LUA_TLIGHTUSERDATA: {
        // A light userdata carries no metatable of its own to name a proxy, so the slot id is
        // taken from the pointer value itself.
        const uintptr_t value = reinterpret_cast<uintptr_t>(lua_touserdata(L, index));
        if (!IsEncoding(value)) {
            return false;
        }
        // For 0x78015 the shift by 2 gives 0x1E005, whose low 12 bits are slot 5; the shift by 16
        // further down gives context 7.
        const unsigned slot = (value >> 2) & 0xFFF;
        PushSlot(L, slot);
        // The slot may have been released or never bound, in which case PushSlot pushed nil and
        // that one value has to go again.
        if (!IsProxy(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        info.isLookup = 1;
        info.slot = static_cast<int32_t>(slot);
        info.context = static_cast<int32_t>((value >> 16) & 0xFFFF);
        return true;
    }
    // Strings go straight to the built-in proxy; a __memory field in the string metatable is not
    // consulted.
    case LUA_TSTRING:
        PushStringProxy(L);
        return true;
    default:
        // Other types name their proxy in the __memory field of their metatable. luaL_getmetafield
        // pushes nothing when it fails, so there is nothing to pop on that path.
        if (!luaL_getmetafield(L, index, "__memory")) {
            return false;
        }
        if (!IsProxy(L, -1)) {
            lua_pop(L, 1);
            return false;
        }
        info.isLookup = 0;
        return true;
    }
}

} // namespace

// Returns 1 with the new proxy on top of the stack, or 0 with the stack unchanged. A negative
// dataSize makes the proxy take over the userdata on top, which it then replaces; otherwise the
// stack grows by one.
int KestroMemoryCreateInterface(lua_State* L, const KestroMemoryCallbacks* callbacks) {
    if (!L || !callbacks) {
        return 0;
    }
    if (!callbacks->getReadableBytes && !callbacks->getWriteableBytes) {
        Vun_LogPrintf("WARNING: Interface must have either `getReadableBytes()` or `getWriteableBytes()` callback (or both)\n");
        return 0;
    }
    if (!callbacks->getByteCount) {
        Vun_LogPrintf("WARNING: Interface must have `getByteCount()` callback\n");
        return 0;
    }
    if (!callbacks->getObject) {
        Vun_LogPrintf("WARNING: Interface must have `getObject()`\n");
        return 0;
    }
    const bool adopts = callbacks->dataSize < 0;
    if (adopts && lua_type(L, -1) != LUA_TUSERDATA) {
        Vun_LogPrintf("WARNING: `dataSize` < 0 but item on top of stack is not a userdata\n");
        return 0;
    }
    const void* tag = Tag(L, true);

    // The environment keeps everything the proxy needs alive: the adopted userdata, the callback
    // copy, the value and the tag. Collecting the proxy releases them together.
    lua_createtable(L, 4, 0);
    if (adopts) {
        lua_pushvalue(L, -2);
        lua_rawseti(L, -2, kAdoptedKey);
    }
    // Acquired records point into this copy, so its address must outlive the caller's own record.
    // Lua does not move userdata, which makes the pointer stable.
    void* copy = lua_newuserdata(L, sizeof(KestroMemoryCallbacks));
    std::memcpy(copy, callbacks, sizeof(KestroMemoryCallbacks));
    lua_rawseti(L, -2, kCallbacksKey);
    // KestroMemoryAcquireInterface passes this entry on as info.proxyValue; a new proxy starts
    // with 0.
    lua_pushinteger(L, 0);
    lua_rawseti(L, -2, kValueKey);
    lua_pushlightuserdata(L, const_cast<void*>(tag));
    lua_rawseti(L, -2, kTagKey);

    // An adopting proxy has no bytes of its own. That zero length is what later sends
    // KestroMemoryAcquireInterface to the adopted userdata.
    lua_newuserdata(L, adopts ? 0 : static_cast<size_t>(callbacks->dataSize));
    // The stack is environment, proxy. lua_setfenv expects the environment on top, so the two
    // change places first.
    lua_insert(L, -2);
    lua_setfenv(L, -2);
    if (adopts) {
        lua_remove(L, -2); // the adopted userdata now lives in the environment
    }
    return 1;
}

// Takes the proxy on top of the stack and pops it, both on success and when the slots are full. If
// the top is no proxy, it stays where it is.
int KestroMemoryBindLookupSlot(lua_State* L, unsigned short* id) {
    if (!L || !IsProxy(L, -1)) {
        Vun_LogPrintf("WARNING: Expected memory proxy on top of stack\n");
        return 0;
    }
    lua_getfield(L, LUA_REGISTRYINDEX, kSlotsKey);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushvalue(L, -1);
        lua_setfield(L, LUA_REGISTRYINDEX, kSlotsKey);
    }
    // A border of the table: n + 1 is always free, holes or not.
    const size_t n = lua_objlen(L, -1);
    // n is also the new id: with entries 1 to 3 in use, the proxy goes to entry 4 and *id becomes
    // 3. At n = 4095 the id would be 4095, one past the last valid one.
    if (n >= static_cast<size_t>(kSlotCount)) {
        lua_pop(L, 2);
        Vun_LogPrintf("WARNING: Lookup slots all bound\n");
        return 0;
    }
    lua_pushvalue(L, -2);
    lua_rawseti(L, -2, static_cast<int>(n) + 1);
    lua_pop(L, 2);
    if (id) {
        *id = static_cast<unsigned short>(n);
    }
    return 1;
}

int KestroMemoryReleaseLookupSlot(lua_State* L, unsigned short id) {
    if (!L) {
        return 0;
    }
    const int top = lua_gettop(L);
    lua_getfield(L, LUA_REGISTRYINDEX, kSlotsKey);
    if (lua_istable(L, -1)) {
        lua_rawgeti(L, -1, id + 1);
        const bool bound = !lua_isnil(L, -1);
        lua_pop(L, 1);
        if (bound) {
            lua_pushnil(L);
            // Drops the table's reference to the proxy. Encodings store only the id, so those
            // already handed out stop resolving, and if the id is bound again they reach the new
            // proxy.
            lua_rawseti(L, -2, id + 1);
            lua_settop(L, top);
            return 1;
        }
    }
    lua_settop(L, top);
    Vun_LogPrintf("WARNING: Attempt to release lookup slot %u, but not bound\n", static_cast<unsigned>(id));
    return 0;
}

int KestroMemoryPushLookupEncoding(lua_State* L, unsigned short id, unsigned short context) {
    if (!L) {
        return 0;
    }
    PushSlot(L, id);
    // The range check matters because the encoding keeps only 12 bits: id 4096 would be packed as
    // slot 0. PushSlot itself copes with large ids, as an absent entry reads as nil.
    const bool bound = id < kSlotCount && IsProxy(L, -1);
    lua_pop(L, 1);
    if (!bound) {
        Vun_LogPrintf("WARNING: Attempt to push lookup encoding (context = %u), but id = %u not bound\n",
                      static_cast<unsigned>(context), static_cast<unsigned>(id));
        return 0;
    }
    // Builds what PushProxyFor takes apart. Context 7 and id 5 give 0x70000 | 0x8000 | 0x14 | 1 =
    // 0x78015.
    const uintptr_t encoding = (static_cast<uintptr_t>(context) << 16) | 0x8000 |
                               (static_cast<uintptr_t>(id & 0xFFF) << 2) | 1;
    lua_pushlightuserdata(L, reinterpret_cast<void*>(encoding));
    return 1;
}

int KestroMemoryAcquireInterface(lua_State* L, int index, KestroMemoryAcquireState* state) {
    if (!state) {
        return 0;
    }
    // The record is cleared and given stubs before the first check that can fail, so a caller with
    // a non-null state gets a callable record on failure too.
    std::memset(state, 0, sizeof(*state));
    FillNull(state);
    if (!L) {
        return 0;
    }
    // The index is used again after values have been pushed, so a relative one is made absolute
    // first.
    index = Vun::Lua::Normalize(L, index);
    const int top = lua_gettop(L);
    if (!PushProxyFor(L, index, state->info)) {
        Vun_LogPrintf("WARNING: Unable to find memory interface proxy\n");
        lua_settop(L, top);
        return 0;
    }
    const int proxy = lua_gettop(L);
    lua_getfenv(L, proxy);
    lua_rawgeti(L, -1, kCallbacksKey);
    // Points into the userdata held by the proxy's environment, and so stays valid only while the
    // proxy is referenced.
    state->callbacks = static_cast<const KestroMemoryCallbacks*>(lua_touserdata(L, -1));
    lua_rawgeti(L, -2, kValueKey);
    state->info.proxyValue = static_cast<int32_t>(lua_tointeger(L, -1));
    state->info.data = lua_touserdata(L, proxy);
    state->info.dataLength = lua_objlen(L, proxy);
    // No bytes of its own: look for an adopted userdata. Environment, callbacks and value were
    // pushed in that order, so -3 is the environment.
    if (state->info.dataLength == 0) {
        lua_rawgeti(L, -3, kAdoptedKey);
        if (lua_type(L, -1) == LUA_TUSERDATA) {
            state->info.data = lua_touserdata(L, -1);
            state->info.dataLength = lua_objlen(L, -1);
        }
    }
    // The proxy leaves the stack here. From now on the slot table, the registry or the object's
    // metatable has to keep it alive.
    lua_settop(L, top);
    if (!state->callbacks) {
        Vun_LogPrintf("WARNING: Unable to find memory interface proxy\n");
        return 0;
    }

    state->info.cleared = 0;
    // The provider receives the original value's index with the stack back at its earlier height.
    // Its nonzero result becomes the result of the acquisition.
    const int result = state->callbacks->getObject(L, index, &state->info);
    if (!result) {
        Vun_LogPrintf("WARNING: Failed to get object memory\n");
        FillNull(state);
        return 0;
    }
    // The working functions are installed only after getObject has filled the info block they hand
    // to the provider.
    FillFunctions(state);
    return result;
}
