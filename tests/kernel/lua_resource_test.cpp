// Listener references, the weak state handle, cached resources and the
// table iterator.

#include <gtest/gtest.h>

#include <vector>

#include "LuaTestSupport.h"
#include "Vun_Event.h"
#include "Vun_LuaResource.h"

namespace {

using VunTest::LuaRuntimeTest;
using VunTest::TestPlatform;

// The base class pushes the event table and this override adds count = 3 to it, which is the 3 in
// the "f3" and "t3" results below. The name "tap" is also the field under which a table listener
// keeps its function.
class TapEvent : public Vun::VirtualEventBase {
public:
    const char* Name() const override { return "tap"; }
    int Push(lua_State* L) const override {
        VirtualEventBase::Push(L);
        lua_pushinteger(L, 3);
        // With the number on top, the event table sits at -2. The store pops the number and leaves
        // the table as the one value reported by the return.
        lua_setfield(L, -2, "count");
        return 1;
    }
};

const Vun::LuaStateHandle& Handle(Vun::Runtime& runtime) {
    return runtime.VMContext()->GetStateHandle();
}

TEST_F(LuaRuntimeTest, ResourceHoldsTheValueAtAnyStackIndex) {
    lua_pushstring(L, "below");
    lua_pushstring(L, "top");
    // Here -2 means slot 1, "below". The next line's absolute index 2 finds "top" only if this
    // constructor leaves the stack as it was.
    Vun::LuaResource fromMinusTwo(Handle(fRuntime), -2);
    Vun::LuaResource fromAbsolute(Handle(fRuntime), 2);
    Vun::LuaResource none(Handle(fRuntime));
    lua_settop(L, 0);

    ASSERT_TRUE(fromMinusTwo.PushValue(L));
    EXPECT_STREQ("below", lua_tostring(L, -1));
    ASSERT_TRUE(fromAbsolute.PushValue(L));
    EXPECT_STREQ("top", lua_tostring(L, -1));
    lua_settop(L, 0);

    // A resource built without an index refers to nothing: each call returns false or 0 and pushes
    // no value.
    EXPECT_FALSE(none.PushValue(L));
    EXPECT_EQ(0, none.PushListener(TapEvent()));
    EXPECT_EQ(0, none.DispatchEvent(TapEvent()));
    EXPECT_EQ(0, lua_gettop(L));
}

TEST_F(LuaRuntimeTest, FunctionAndTableListenersGetTheEvent) {
    // The table listener writes 't' only when self is the very table that was registered, so "t3"
    // proves both the self argument and the event's count.
    Run("got = {}; fn = function(e) got[#got+1] = 'f' .. e.count; return 'done' end;"
        "tbl = { tap = function(self, e) got[#got+1] = (self == tbl and 't' or '?') .. e.count end }");
    lua_getglobal(L, "fn");
    Vun::LuaResource fn(Handle(fRuntime), -1);
    lua_getglobal(L, "tbl");
    Vun::LuaResource tbl(Handle(fRuntime), -1);
    lua_settop(L, 0);

    // The return value is the call status, 0 for success, and the one requested result is left on
    // the stack for the caller to pop.
    EXPECT_EQ(0, fn.DispatchEventWithResults(TapEvent(), 1));
    ASSERT_EQ(1, lua_gettop(L));
    EXPECT_STREQ("done", lua_tostring(L, -1));
    lua_settop(L, 0);

    // A table listener takes two slots, with the function at -2 below the other value. Pushing
    // alone opens no bracket, so the platform counters further down stay at two for the two
    // dispatches.
    EXPECT_EQ(2, tbl.PushListenerForKey(L, "tap"));
    EXPECT_TRUE(lua_isfunction(L, -2));
    lua_settop(L, 0);
    EXPECT_EQ(0, tbl.DispatchEvent(TapEvent()));

    EXPECT_EQ(Global("got[1]"), "f3");
    EXPECT_EQ(Global("got[2]"), "t3");
    // Each dispatch ran inside the runtime's bracket.
    EXPECT_EQ(fPlatform.fBeginCount, 2);
    EXPECT_EQ(fPlatform.fEndCount, 2);
}

TEST_F(LuaRuntimeTest, FailingListenerIsReportedAndLeavesNothingBehind) {
    Run("tbl = {}"); // no field for the event: the call itself fails
    lua_getglobal(L, "tbl");
    Vun::LuaResource tbl(Handle(fRuntime), -1);
    lua_settop(L, 0);
    // Repeating the failure makes even one leftover stack slot per call visible. The two requested
    // results are not filled in on an error, and the begin and end counts must still match.
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(LUA_ERRRUN, tbl.DispatchEventWithResults(TapEvent(), 2));
        EXPECT_EQ(0, lua_gettop(L));
    }
    EXPECT_EQ(10, fLog.Count("ERROR: Runtime error"));
    EXPECT_EQ(fPlatform.fBeginCount, fPlatform.fEndCount);
}

TEST(LuaStateHandle, ResourcesOutlivingTheirStateDoNothing) {
    TestPlatform platform;
    Vun::LuaContext* context = Vun::LuaContext::New(platform.GetAllocator(), platform, nullptr);
    ASSERT_NE(context, nullptr);
    lua_State* L = context->L();
    // The copy follows the life of the context: it is valid now and turns invalid once the context
    // is deleted, without being touched itself.
    Vun::LuaStateHandle copy = context->GetStateHandle();
    EXPECT_TRUE(copy.IsValid());
    EXPECT_EQ(Vun::LuaContext::GetContext(L), context);
    EXPECT_EQ(Vun::LuaContext::GetRuntime(L), nullptr);
    EXPECT_EQ(Vun::LuaContext::GetPlatform(L), &platform);

    luaL_dostring(L, "return function() end");
    // The listener lives on the heap so that its destructor can be run on purpose after the state
    // has closed.
    auto* listener = new Vun::LuaResource(copy, -1);
    EXPECT_NE(listener->GetRef(), Vun::LuaResource::kNoRef);

    Vun::LuaContext::Delete(context);

    EXPECT_FALSE(copy.IsValid());
    EXPECT_EQ(copy.Get(), nullptr);
    EXPECT_EQ(listener->L(), nullptr);
    EXPECT_EQ(0, listener->DispatchEvent(TapEvent()));
    EXPECT_EQ(0, listener->PushListener(TapEvent()));
    delete listener; // no unref on the closed state (ASan would catch it)

    // With a dead handle the index -1 has no stack to refer to, so the constructor takes no
    // reference.
    Vun::LuaResource late(copy, -1);
    EXPECT_EQ(late.GetRef(), Vun::LuaResource::kNoRef);
}

// ----------------------------------------------------------------------------
// Cached resources

TEST_F(LuaRuntimeTest, CachedResourcesAreFoundByKeyInOrderOfLastUse) {
    auto* a = new Vun::CachedResource(fRuntime, "a");
    auto* b = new Vun::CachedResource(fRuntime, "b");
    auto* c = new Vun::CachedResource(fRuntime, "c");
    // One Retain for each resource makes the single Release calls at the end drop the last
    // reference. The lookups in between add none.
    a->Retain();
    b->Retain();
    c->Retain();

    EXPECT_EQ(fRuntime.GetResource("a"), a);
    EXPECT_EQ(fRuntime.GetResource("b"), b);
    EXPECT_EQ(fRuntime.GetResource("missing"), nullptr);
    EXPECT_EQ(fRuntime.GetResource(nullptr), nullptr);

    // From the least to the most recently used: the node after the last is
    // the runtime's sentinel, which has no key.
    auto walk = [&](Vun::CachedResource* from) {
        std::vector<std::string> keys;
        Vun::CachedResource* r = from;
        // The list is circular through the sentinel, so going back from any linked node reaches
        // it, and the next node is the least recently used one.
        while (r->GetKey()) {
            r = r->Prev();
        }
        for (r = r->Next(); r->GetKey(); r = r->Next()) {
            keys.push_back(r->GetKey());
        }
        return keys;
    };
    // The lookups of "a" and "b" above have not changed the order, so GetResource does not count
    // as a use. MarkUsed does, and moves its node to the end.
    EXPECT_EQ(walk(a), (std::vector<std::string>{"a", "b", "c"}));
    fRuntime.MarkUsed(a);
    EXPECT_EQ(walk(a), (std::vector<std::string>{"b", "c", "a"}));
    // Setting a resource again under its own key adds no second node; it moves b to the end, from
    // b, c, a to c, a, b.
    fRuntime.SetResource(b, "b");
    EXPECT_EQ(walk(a), (std::vector<std::string>{"c", "a", "b"}));

    fRuntime.SetResource(nullptr, "missing");
    EXPECT_EQ(walk(a), (std::vector<std::string>{"c", "a", "b"}));

    c->Release(); // the last reference: removed from the table and the list
    EXPECT_EQ(fRuntime.GetResource("c"), nullptr);
    EXPECT_EQ(walk(a), (std::vector<std::string>{"a", "b"}));
    a->Release();
    b->Release();
}

// ----------------------------------------------------------------------------

TEST_F(LuaRuntimeTest, TableIteratorReadsNumbersAsTextAndRestoresTheStack) {
    Run("t = { 1.5, 'x' }");
    lua_pushstring(L, "keep");
    lua_getglobal(L, "t");
    std::vector<std::string> values;
    std::vector<std::string> keys;
    {
        // The iterator lives in its own block so that it is destroyed before the stack is checked;
        // "keep" and the table must be the two values left.
        Vun::LuaTableIterator it(L, -1);
        while (it.Next()) {
            // Calling lua_tolstring on a number key converts it in place and confuses lua_next.
            // Reaching the second pair shows that reading the key as text leaves the traversal
            // intact.
            keys.push_back(it.KeyString());
            values.push_back(it.ValueString());
        }
    }
    EXPECT_EQ(2, lua_gettop(L));
    EXPECT_EQ(keys, (std::vector<std::string>{"1", "2"}));
    EXPECT_EQ(values, (std::vector<std::string>{"1.5", "x"}));
}

} // namespace
