// Memory proxies of the plugin API: refusals with their messages, lookup
// slots and encodings, and acquired records over a provider written as a
// plugin writes one.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "case_names.h"
#include "KestroMemory.h"
#include "LuaTestSupport.h"

namespace {

using VunTest::LuaRuntimeTest;

// A provider over a byte vector kept in the info block's scratch area.
std::vector<char>* Bytes(KestroMemoryInfo* info) {
    // Holds the address of the vector, not a copy. Object must have stored it in this info block
    // before any other callback runs.
    return reinterpret_cast<std::vector<char>*>(info->scratch[0]);
}
const void* Readable(KestroMemoryInfo* info) { return Bytes(info)->data(); }
// Hands out the same storage as Readable, so writes are seen by later reads.
void* Writeable(KestroMemoryInfo* info) { return Bytes(info)->data(); }
size_t Count(KestroMemoryInfo* info) { return Bytes(info)->size(); }
// Resizing a vector may move its data, so a pointer fetched earlier must not be used afterwards.
// Returning 1 reports success.
int Resize(KestroMemoryInfo* info, size_t size, int) {
    Bytes(info)->resize(size);
    return 1;
}
// Shared by the providers in these tests. It keeps its contents between them, so a test that
// depends on the bytes assigns them first.
std::vector<char> sBytes;
// Runs before the byte callbacks and gives them their vector through the scratch area. Returning 1
// accepts the object.
int Object(lua_State*, int, KestroMemoryInfo* info) {
    info->scratch[0] = reinterpret_cast<uintptr_t>(&sBytes);
    return 1;
}
// Declines every object, which makes an acquire fail although the proxy itself is valid.
int Refuse(lua_State*, int, KestroMemoryInfo*) { return 0; }

// The smallest interface these tests use. Value initialisation leaves getWriteableBytes and resize
// null, so the memory is read-only and of fixed size until a test adds them to its own copy.
KestroMemoryCallbacks Provider() {
    KestroMemoryCallbacks callbacks = {};
    callbacks.getReadableBytes = Readable;
    callbacks.getByteCount = Count;
    callbacks.getObject = Object;
    callbacks.dataSize = 16;
    return callbacks;
}

// Pushes a table whose metatable lends memory through the proxy on top
// (popped).
void PushLender(lua_State* L) {
    lua_newtable(L);
    lua_newtable(L);
    // The stack is proxy, table, metatable, so the proxy is at -3. Its copy goes into the
    // metatable, which is then attached to the table, and the last call removes the original
    // proxy. The height ends as it began.
    lua_pushvalue(L, -3);
    lua_setfield(L, -2, "__memory");
    lua_setmetatable(L, -2);
    lua_remove(L, -2);
}

struct RefusalCase {
    const char* name;
    // Breaks one requirement of an otherwise valid Provider(), so the logged message can come from
    // that check alone.
    void (*edit)(KestroMemoryCallbacks& callbacks);
    // Puts a table on top of the stack for the case in which a userdata is demanded.
    bool pushNonUserdata;
    const char* message;
};

const RefusalCase kRefusals[] = {
    {"NoBytes", [](KestroMemoryCallbacks& c) { c.getReadableBytes = nullptr; }, false,
     "WARNING: Interface must have either `getReadableBytes()` or `getWriteableBytes()` callback (or both)"},
    {"NoByteCount", [](KestroMemoryCallbacks& c) { c.getByteCount = nullptr; }, false,
     "WARNING: Interface must have `getByteCount()` callback"},
    {"NoGetObject", [](KestroMemoryCallbacks& c) { c.getObject = nullptr; }, false,
     "WARNING: Interface must have `getObject()`"},
    {"AdoptsNoUserdata", [](KestroMemoryCallbacks& c) { c.dataSize = -1; }, true,
     "WARNING: `dataSize` < 0 but item on top of stack is not a userdata"},
};

void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoryRefusal : public LuaRuntimeTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(MemoryRefusal, LogsAndLeavesTheStack) {
    const RefusalCase& c = GetParam();
    KestroMemoryCallbacks callbacks = Provider();
    c.edit(callbacks);
    if (c.pushNonUserdata) {
        lua_newtable(L);
    }
    // Measured after the table was pushed, so a refusal must leave that table in place too.
    const int top = lua_gettop(L);
    EXPECT_EQ(0, KestroMemoryCreateInterface(L, &callbacks));
    EXPECT_EQ(top, lua_gettop(L));
    EXPECT_TRUE(fLog.Contains(c.message)) << fLog.All();
    lua_settop(L, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, MemoryRefusal, ::testing::ValuesIn(kRefusals), KestroTest::CaseName());

TEST_F(LuaRuntimeTest, MemoryLookupSlotsRunOutAndComeBack) {
    const KestroMemoryCallbacks callbacks = Provider();
    unsigned short id = 0;
    // Binds the slots 0 to 4094 in order. Each bind takes its proxy off the stack, so the stack is
    // empty afterwards.
    for (int i = 0; i < 4095; ++i) {
        ASSERT_EQ(1, KestroMemoryCreateInterface(L, &callbacks));
        ASSERT_EQ(1, KestroMemoryBindLookupSlot(L, &id));
        ASSERT_EQ(i, id);
    }
    EXPECT_EQ(0, lua_gettop(L));
    KestroMemoryCreateInterface(L, &callbacks);
    EXPECT_EQ(0, KestroMemoryBindLookupSlot(L, &id));
    EXPECT_TRUE(fLog.Contains("WARNING: Lookup slots all bound"));
    EXPECT_EQ(0, lua_gettop(L)); // the refused proxy went as well

    // A released slot in the middle: the next bind never overwrites a bound
    // one.
    EXPECT_EQ(1, KestroMemoryReleaseLookupSlot(L, 100));
    // The slot is already free, so a second release is refused and logged.
    EXPECT_EQ(0, KestroMemoryReleaseLookupSlot(L, 100));
    EXPECT_TRUE(fLog.Contains("WARNING: Attempt to release lookup slot 100, but not bound"));
    EXPECT_EQ(1, KestroMemoryReleaseLookupSlot(L, 4094));
    KestroMemoryCreateInterface(L, &callbacks);
    ASSERT_EQ(1, KestroMemoryBindLookupSlot(L, &id));
    // Both free slots are acceptable. What matters is that the id is not one of those still bound.
    EXPECT_TRUE(id == 100 || id == 4094) << id;

    // A value that is no proxy is refused.
    lua_newtable(L);
    // Unlike the proxy refused for want of a slot, a value that is no proxy stays on the stack,
    // and the caller has to pop it.
    EXPECT_EQ(0, KestroMemoryBindLookupSlot(L, &id));
    EXPECT_TRUE(fLog.Contains("WARNING: Expected memory proxy on top of stack"));
    EXPECT_EQ(1, lua_gettop(L));
    lua_pop(L, 1);
}

TEST_F(LuaRuntimeTest, MemoryLookupEncodingsRoundTrip) {
    const KestroMemoryCallbacks callbacks = Provider();
    unsigned short id = 0;
    for (int i = 0; i < 6; ++i) {
        KestroMemoryCreateInterface(L, &callbacks);
        KestroMemoryBindLookupSlot(L, &id);
    }
    ASSERT_EQ(5, id);
    ASSERT_EQ(1, KestroMemoryPushLookupEncoding(L, 5, 0xFFFF));
    const uintptr_t encoding = reinterpret_cast<uintptr_t>(lua_touserdata(L, -1));
    // The encoding is a marked integer in pointer form. Bits 0 and 1 hold 1, bits 2 to 13 the
    // slot, bit 14 is clear, bit 15 is set, and the context starts at bit 16. Slot 5 with context
    // 0xFFFF gives 0xFFFF8015.
    EXPECT_EQ(0x8001u, encoding & 0xC003u);
    EXPECT_EQ(5u, (encoding >> 2) & 0xFFFu);
    EXPECT_EQ(0xFFFFu, (encoding >> 16) & 0xFFFFu);
    EXPECT_EQ(0u, encoding & 0x4000u);
    // Adding 1 turns the two low bits into 2, so the next address no longer carries the mark.
    EXPECT_NE(0x8001u, (encoding + 1) & 0xC003u);

    sBytes.assign({'a', 'b'});
    KestroMemoryAcquireState state;
    ASSERT_NE(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(1, state.info.isLookup);
    EXPECT_EQ(5, state.info.slot);
    EXPECT_EQ(0xFFFF, state.info.context);
    // This is the dataSize from Provider(), not the length of sBytes, which is 2 here.
    EXPECT_EQ(16u, state.info.dataLength);
    lua_pop(L, 1);

    EXPECT_EQ(0, KestroMemoryPushLookupEncoding(L, 9, 7));
    EXPECT_TRUE(fLog.Contains("WARNING: Attempt to push lookup encoding (context = 7), but id = 9 not bound"));
    // An odd pointer that is no encoding, and an encoding of a free slot.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t{0x8003}));
    // 9 << 2 is 0x24, so this is 0x8025: a well-formed mark for a slot that is not bound. The
    // value below it, 0x8003, has low bits of 3 and fails the mark itself.
    lua_pushlightuserdata(L, reinterpret_cast<void*>(uintptr_t{0x8001 | (9 << 2)}));
    EXPECT_EQ(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(0, KestroMemoryAcquireInterface(L, -2, &state));
    EXPECT_TRUE(fLog.Contains("WARNING: Unable to find memory interface proxy"));
    EXPECT_EQ(2, lua_gettop(L));
    lua_pop(L, 2);
}

TEST_F(LuaRuntimeTest, AcquiringALuaStringReadsItsBytesOnly) {
    lua_pushlstring(L, "four", 4);
    KestroMemoryAcquireState state;
    ASSERT_NE(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(4u, state.getByteCount(&state));
    EXPECT_EQ(0, std::memcmp("four", state.getReadableBytes(&state), 4));
    EXPECT_EQ(nullptr, state.getWriteableBytes(&state));
    // Two bytes would fit in the four, but a Lua string is immutable, so the size makes no
    // difference.
    EXPECT_EQ(nullptr, state.getWriteableBytesOfSize(&state, 2));
    // More than there is, with no resize: nothing.
    EXPECT_EQ(nullptr, state.getReadableBytesOfSize(&state, 5));
    EXPECT_NE(nullptr, state.getReadableBytesOfSize(&state, 4));

    char destination[10];
    std::memset(destination, 'x', sizeof(destination));
    // With a last argument of 1 the six bytes beyond the string keep their 'x'; with 0, further
    // down, they are filled with zeros.
    state.copyBytesTo(&state, destination, sizeof(destination), 1);
    EXPECT_EQ(std::string("fourxxxxxx"), std::string(destination, 10));
    state.copyBytesTo(&state, destination, sizeof(destination), 0);
    EXPECT_EQ(std::string("four\0\0\0\0\0\0", 10), std::string(destination, 10));
    EXPECT_EQ(1, lua_gettop(L));
    lua_pop(L, 1);
}

TEST_F(LuaRuntimeTest, AcquiringThroughMemoryMetafields) {
    KestroMemoryCallbacks callbacks = Provider();
    // With writing and resizing added, the request for 5 bytes below can grow the vector from its
    // 2.
    callbacks.getWriteableBytes = Writeable;
    callbacks.resize = Resize;
    ASSERT_EQ(1, KestroMemoryCreateInterface(L, &callbacks));
    PushLender(L);
    sBytes.assign({'x', 'y'});
    KestroMemoryAcquireState state;
    ASSERT_NE(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(0, state.info.isLookup);
    EXPECT_EQ(0, state.info.proxyValue);
    EXPECT_EQ(0, state.info.cleared);
    char* bytes = static_cast<char*>(state.getWriteableBytesOfSize(&state, 5));
    ASSERT_NE(nullptr, bytes);
    EXPECT_EQ(5u, state.getByteCount(&state));
    EXPECT_EQ(0u, state.passThroughA(&state));
    EXPECT_EQ(0u, state.passThroughB(&state, 1, 2));
    lua_pop(L, 1);

    // A refusing provider: logged, and every function answers nothing.
    callbacks.getObject = Refuse;
    ASSERT_EQ(1, KestroMemoryCreateInterface(L, &callbacks));
    PushLender(L);
    EXPECT_EQ(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_TRUE(fLog.Contains("WARNING: Failed to get object memory"));
    // A failed acquire still fills the state with functions that can be called: they report 0
    // bytes and null.
    EXPECT_EQ(0u, state.getByteCount(&state));
    EXPECT_EQ(nullptr, state.getReadableBytes(&state));
    char destination[4] = {'q', 'q', 'q', 'q'};
    state.copyBytesTo(&state, destination, 4, 0);
    // The flag 0 would zero the rest after a successful acquire, but here the destination is not
    // touched at all.
    EXPECT_EQ('q', destination[0]);
    lua_pop(L, 1);

    // Values with no lender at all.
    lua_pushinteger(L, 3);
    lua_newtable(L);
    // A plain table and a number offer no __memory, and a failed acquire pops neither.
    EXPECT_EQ(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(0, KestroMemoryAcquireInterface(L, -2, &state));
    EXPECT_EQ(2, lua_gettop(L));
    lua_pop(L, 2);
}

TEST_F(LuaRuntimeTest, AProxyMayAdoptTheUserdataOnTop) {
    KestroMemoryCallbacks callbacks = Provider();
    // A negative dataSize tells the proxy to use the userdata on top of the stack as its data
    // block.
    callbacks.dataSize = -1;
    void* block = lua_newuserdata(L, 24);
    ASSERT_EQ(1, KestroMemoryCreateInterface(L, &callbacks));
    EXPECT_EQ(1, lua_gettop(L)); // the proxy took the userdata's place
    // Nothing on the stack refers to the userdata any more, so it survives this collection only if
    // the proxy keeps it alive. Otherwise the address checked below would be dangling.
    lua_gc(L, LUA_GCCOLLECT, 0);
    PushLender(L);
    KestroMemoryAcquireState state;
    ASSERT_NE(0, KestroMemoryAcquireInterface(L, -1, &state));
    EXPECT_EQ(block, state.info.data);
    // The length is that of the adopted userdata, 24 bytes, and not the negative dataSize.
    EXPECT_EQ(24u, state.info.dataLength);
    lua_pop(L, 1);
}

} // namespace
