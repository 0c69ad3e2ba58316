// The native snapshot of Lua parameter tables: keys and kinds, nested and
// self-containing tables, missed lookups and independent clones.
#include "Vun_LuaMap.h"

#include <gtest/gtest.h>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

#include <memory>
#include <string>
#include <vector>

using Vun::LuaMap;
using Vun::LuaMapData;

namespace {

// GoogleTest builds a new fixture for each test, so every case starts with its own Lua state and
// an empty stack. The standard libraries are opened because the chunks use print and io.stdout.
class LuaMapTest : public ::testing::Test {
protected:
    LuaMapTest() : L(luaL_newstate()) { luaL_openlibs(L); }
    ~LuaMapTest() override { lua_close(L); }

    // Snapshot of the table the chunk returns.
    std::unique_ptr<LuaMap> Snapshot(const char* chunk) {
        EXPECT_EQ(0, luaL_dostring(L, chunk)) << lua_tostring(L, -1);
        const int top = lua_gettop(L);
        // The equal stack heights around the constructor show that the snapshot leaves the stack
        // balanced. Clearing the stack afterwards drops the source table, so the returned map has
        // to stand on its own copies.
        auto map = std::make_unique<LuaMap>(L, -1);
        EXPECT_EQ(top, lua_gettop(L));
        lua_settop(L, 0);
        return map;
    }

    lua_State* L;
};

double Number(LuaMapData* data) {
    // Null and values of another kind both give -1.0, which no test expects, so a wrong entry
    // fails the comparison instead of being read as a double.
    return data && data->type == LuaMapData::kNumber ? *static_cast<double*>(data->GetData()) : -1.0;
}

TEST_F(LuaMapTest, KeysKindsAndOrder) {
    // Five entries stay out: the function, the file handle, the boolean key, the table key and the
    // string under the empty key. Assigning nil to p stores nothing in the first place. Number
    // keys turn into text, so 0.5 becomes "0.5", and the expected list is in text order, digits
    // before letters.
    auto map = Snapshot(R"(return { 1, 2, x = true, [0.5] = "half", s = "text", f = print,
                                    [true] = 1, [{}] = 2, [""] = "dropped",
                                    u = io.stdout, p = nil })");
    EXPECT_EQ((std::vector<std::string>{"0.5", "1", "2", "s", "x"}), map->GetKeys());
    EXPECT_EQ(1.0, Number(map->GetData("1")));
    EXPECT_EQ(2.0, Number(map->GetData("2")));
    // The kind is asserted before the cast because ASSERT leaves the test on a mismatch, while
    // EXPECT would go on to use the wrong type.
    ASSERT_EQ(LuaMapData::kBoolean, map->GetData("x")->type);
    EXPECT_TRUE(static_cast<Vun::LuaBooleanData*>(map->GetData("x"))->GetBoolean());
    ASSERT_EQ(LuaMapData::kString, map->GetData("s")->type);
    EXPECT_EQ("text", static_cast<Vun::LuaStringData*>(map->GetData("s"))->GetString());
    EXPECT_EQ("half", static_cast<Vun::LuaStringData*>(map->GetData("0.5"))->GetString());
}

TEST_F(LuaMapTest, EmptyKeyKeepsNumbersOnlyAndLightUserdataIsCopied) {
    lua_newtable(L);
    lua_pushnumber(L, 7);
    // lua_setfield pops the value it stores, so the table is back at -1 for the next field and for
    // the snapshot.
    lua_setfield(L, -2, "");
    static int marker;
    lua_pushlightuserdata(L, &marker);
    lua_setfield(L, -2, "ptr");
    LuaMap map(L, -1);
    lua_pop(L, 1);
    EXPECT_EQ(7.0, Number(map.GetData("")));
    ASSERT_EQ(LuaMapData::kLightUserdata, map.GetData("ptr")->type);
    EXPECT_EQ(&marker, map.GetData("ptr")->GetData());
}

TEST_F(LuaMapTest, NestedTablesAndSelfReference) {
    // self, back and loop each point to a table that is still being copied, and their keys are
    // left out altogether instead of holding null. That is why deeper ends up with one entry, its
    // depth.
    auto map = Snapshot(R"(
        local t = { name = "outer", inner = { depth = 2, deeper = { depth = 3 } } }
        t.self = t
        t.inner.back = t
        t.inner.deeper.loop = t.inner
        t.shared1 = { v = 1 }
        t.shared2 = t.shared1
        return t)");
    // The cycles are cut where they recur; everything else is there.
    EXPECT_EQ((std::vector<std::string>{"inner", "name", "shared1", "shared2"}), map->GetKeys());
    auto* inner = static_cast<LuaMap*>(map->GetData("inner"));
    ASSERT_EQ(LuaMapData::kMap, inner->type);
    EXPECT_EQ((std::vector<std::string>{"deeper", "depth"}), inner->GetKeys());
    auto* deeper = static_cast<LuaMap*>(inner->GetData("deeper"));
    EXPECT_EQ(3.0, Number(deeper->GetData("depth")));
    EXPECT_EQ(1u, deeper->Size());
    // A table met twice without a cycle is copied twice.
    EXPECT_EQ(1.0, Number(static_cast<LuaMap*>(map->GetData("shared2"))->GetData("v")));
}

TEST_F(LuaMapTest, SameTextFromNumberAndStringKeepsOneValue) {
    // The number 1 and the string "1" both become the key "1". Lua does not specify traversal
    // order, so either value may be the one that stays.
    auto map = Snapshot(R"(local t = { "a" }; t["1"] = "b"; return t)");
    EXPECT_EQ(1u, map->Size());
    auto* value = static_cast<Vun::LuaStringData*>(map->GetData("1"));
    ASSERT_NE(nullptr, value);
    EXPECT_TRUE(value->GetString() == "a" || value->GetString() == "b");
}

TEST_F(LuaMapTest, MissedLookupAddsTheKeyAndClonesStayIndependent) {
    auto map = Snapshot(R"(return { a = 1, nested = { b = "x" } })");
    EXPECT_EQ(nullptr, map->GetData("missing"));
    EXPECT_EQ((std::vector<std::string>{"a", "missing", "nested"}), map->GetKeys());

    // The clone copes with the null value the missed lookup left.
    std::unique_ptr<LuaMapData> clone(map->Clone());
    // The source goes away before the clone is read, so a nested map or string shared between the
    // two would show up as a use after free.
    map.reset();
    auto* copy = static_cast<LuaMap*>(clone.get());
    EXPECT_EQ((std::vector<std::string>{"a", "missing", "nested"}), copy->GetKeys());
    EXPECT_EQ(nullptr, copy->GetData("missing"));
    EXPECT_EQ(1.0, Number(copy->GetData("a")));
    EXPECT_EQ("x", static_cast<Vun::LuaStringData*>(static_cast<LuaMap*>(copy->GetData("nested"))->GetData("b"))
                       ->GetString());
}

TEST_F(LuaMapTest, DeepNestingStopsWithoutOverflowingTheStack) {
    auto map = Snapshot(R"(
        local root = {}
        local t = root
        for i = 1, 3000 do t.next = { i = i }; t = t.next end
        return root)");
    int depth = 0;
    LuaMap* level = map.get();
    while (level && level->type == LuaMapData::kMap) {
        ++depth;
        // The size is tested first because a missed GetData would add a "next" key to the level
        // being walked. A null result ends the loop.
        LuaMapData* next = level->Size() ? level->GetData("next") : nullptr;
        level = static_cast<LuaMap*>(next);
    }
    // The root counts as level 1. The test fixes no exact limit, only that more than 100 levels
    // survive.
    EXPECT_GT(depth, 100);
}

TEST(LuaArrayTest, CloneCopiesElements) {
    Vun::LuaArray array;
    array.Push(new Vun::LuaNumberData(4));
    // A null element keeps its slot in the clone, so the length stays 2 and later indexes would
    // not shift.
    array.Push(nullptr);
    std::unique_ptr<LuaMapData> copy(array.Clone());
    auto* a = static_cast<Vun::LuaArray*>(copy.get());
    ASSERT_EQ(2u, a->Length());
    EXPECT_EQ(4.0, Number((*a)[0]));
    EXPECT_EQ(nullptr, (*a)[1]);
}

} // namespace
