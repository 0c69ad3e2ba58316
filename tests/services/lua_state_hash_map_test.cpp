// The hash map kept in a private Lua state's registry.
#include "Vun_LuaStateHashMap.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

namespace {

using Map = Vun::LuaStateHashMap;
using Key = Vun::LuaStateHashMap::Key;

// Each test drives the map through static calls on a Map pointer, first storing under a tagged Key
// (string, pointer, number or integer) and then reading back as one of several value kinds. The
// fixture makes a map before each test and frees it afterwards, while the plain tests build their
// own to try siblings, null maps, a counting allocator and a map inside another map's Lua state.
// Siblings share one state, so they are freed with FreeSibling before Free is called on the map
// that made it.
class LuaStateHashMapTest : public ::testing::Test {
protected:
    void SetUp() override { fMap = Map::Create(); }
    void TearDown() override { Map::Free(fMap); }
    Map* fMap = nullptr;
};

TEST_F(LuaStateHashMapTest, TheSameStringKeyTwiceKeepsTheLastValue) {
    // For a string key the call returns the map's own text of that key. The pointer is checked
    // only after the second store, so it also has to survive the value being overwritten.
    const char* copy = Map::SetString(fMap, Key::String("boom.wav"), "first");
    Map::SetString(fMap, Key::String("boom.wav"), "second");
    EXPECT_EQ(1u, Map::Count(fMap));
    EXPECT_STREQ("second", Map::GetString(fMap, Key::String("boom.wav")));
    ASSERT_NE(nullptr, copy);
    EXPECT_STREQ("boom.wav", copy);
    // A pointer key has no text to hand back, so null here is the normal answer rather than a
    // failed store.
    EXPECT_EQ(nullptr, Map::SetString(fMap, Key::Pointer(this), "not a string key"));
}

TEST_F(LuaStateHashMapTest, AKeyWithAZeroByteIsFoundOnlyByItsLength) {
    const char key[] = "a\0b";
    // With the length given the key is three bytes. Without it the key ends at the first zero byte
    // and becomes "a", a different entry that was never stored.
    Map::SetInteger(fMap, Key::String(key, 3), 7);
    EXPECT_EQ(7, Map::GetInteger(fMap, Key::String(key, 3)));
    EXPECT_FALSE(Map::Exists(fMap, Key::String(key)));
    size_t length = 0;
    Map::SetStringWithLength(fMap, Key::Integer(1), "x\0y", 3);
    const char* value = Map::GetString(fMap, Key::Integer(1), &length);
    EXPECT_EQ(3u, length);
    // memcmp compares all three bytes; a string comparison would stop at the zero after "x".
    EXPECT_EQ(0, std::memcmp("x\0y", value, 3));
}

TEST_F(LuaStateHashMapTest, EveryPairingOfKeyAndValueKinds) {
    int target = 0;
    const Key keys[] = {Key::String("s"), Key::String("t\0u", 3), Key::Pointer(&target), Key::Number(2.5),
                        Key::Integer(-4)};
    // One entry per key is overwritten with each kind of value in turn, so a later read sees the
    // new kind and nothing of the old one. A number read as a pointer gives null, not a stale
    // address.
    for (const Key& key : keys) {
        Map::SetPointer(fMap, key, &target);
        EXPECT_EQ(&target, Map::GetPointer(fMap, key));
        Map::SetNumber(fMap, key, 1.5);
        EXPECT_DOUBLE_EQ(1.5, Map::GetNumber(fMap, key));
        EXPECT_STREQ("1.5", Map::GetString(fMap, key)) << "a number reads as its text";
        EXPECT_EQ(nullptr, Map::GetPointer(fMap, key));
        Map::SetInteger(fMap, key, 12);
        EXPECT_EQ(12, Map::GetInteger(fMap, key));
        Map::SetString(fMap, key, "34");
        EXPECT_EQ(34, Map::GetInteger(fMap, key)) << "a numeric string converts";
        // Storing a null string keeps the entry and reads back as empty text, which converts to 0.
        Map::SetString(fMap, key, nullptr);
        EXPECT_STREQ("", Map::GetString(fMap, key));
        EXPECT_EQ(0, Map::GetInteger(fMap, key));
    }
    // Five keys were each stored five times, so the count shows that changing a value's kind adds
    // no entry. The null string key that follows is dropped and leaves the count at 5.
    EXPECT_EQ(5u, Map::Count(fMap));
    Map::SetString(fMap, Key::String(nullptr), "ignored");
    EXPECT_EQ(5u, Map::Count(fMap));
}

TEST_F(LuaStateHashMapTest, AMissingIntegerIsZeroButDoesNotExist) {
    Map::SetInteger(fMap, Key::Pointer(this), 0);
    EXPECT_EQ(0, Map::GetInteger(fMap, Key::Pointer(this)));
    EXPECT_TRUE(Map::Exists(fMap, Key::Pointer(this)));
    // The address of fMap differs from this, so it is an unused key. GetInteger gives 0 for it
    // just as for the stored zero, and only Exists tells the two apart.
    EXPECT_EQ(0, Map::GetInteger(fMap, Key::Pointer(&fMap)));
    EXPECT_FALSE(Map::Exists(fMap, Key::Pointer(&fMap)));
    Map::Remove(fMap, Key::Pointer(this));
    EXPECT_FALSE(Map::Exists(fMap, Key::Pointer(this)));
    EXPECT_TRUE(Map::IsEmpty(fMap));
}

// The entry under the iterator is removed before stepping on, so the walk has to continue from a
// key that is no longer in the map.
TEST_F(LuaStateHashMapTest, RemovingEveryEntryDuringAWalkVisitsEachOnce) {
    for (int i = 0; i < 50; ++i) {
        Map::SetInteger(fMap, Key::String(std::to_string(i).c_str()), i);
    }
    std::multiset<long> visited;
    Map::Iterator it = Map::GetIterator(fMap);
    while (!it.fAtEnd) {
        visited.insert(Map::IteratorGetValueInteger(&it));
        // Each key is the decimal text of its value, such as "7" for 7, so a key paired with
        // another entry's value would show.
        EXPECT_EQ(Map::IteratorGetValueInteger(&it), std::atol(Map::IteratorGetKeyString(&it)));
        Map::IteratorRemove(&it);
        EXPECT_EQ(nullptr, Map::IteratorGetKeyString(&it)) << "fresh: nothing to read until the next step";
        Map::IteratorNext(&it);
    }
    // The multiset counts repeats and the set does not. Both reaching 50 means no entry was missed
    // and none was visited twice.
    EXPECT_EQ(50u, visited.size());
    EXPECT_EQ(50u, std::set<long>(visited.begin(), visited.end()).size());
    EXPECT_TRUE(Map::IsEmpty(fMap));
}

TEST_F(LuaStateHashMapTest, IteratorsAtAKey) {
    Map::SetPointer(fMap, Key::String("here"), this);
    Map::SetString(fMap, Key::Number(3), "three");
    Map::Iterator found = Map::GetIteratorForKey(fMap, Key::String("here"));
    ASSERT_FALSE(Map::IteratorIsNotFound(&found));
    EXPECT_EQ(this, Map::IteratorGetValuePointer(&found));
    EXPECT_EQ(Map::kString, Map::IteratorGetKeyType(&found));
    EXPECT_EQ(Map::kPointer, Map::IteratorGetValueType(&found));

    Map::Iterator missing = Map::GetIteratorForKey(fMap, Key::String("gone"));
    EXPECT_TRUE(Map::IteratorIsNotFound(&missing));
    EXPECT_EQ(Map::kNone, Map::IteratorGetValueType(&missing));
    EXPECT_FALSE(Map::IteratorNext(&missing));

    // Writing through the iterator changes the map and the iterator's own cached value together.
    Map::IteratorSetNumber(&found, 9.0);
    EXPECT_DOUBLE_EQ(9.0, Map::GetNumber(fMap, Key::String("here")));
    EXPECT_DOUBLE_EQ(9.0, Map::IteratorGetValueNumber(&found));
    Map::SetString(fMap, Key::String("here"), "later");
    EXPECT_DOUBLE_EQ(9.0, Map::IteratorGetValueNumber(&found)) << "cached";
    // Reading the current value also refreshes the cache, which is why the plain read two lines
    // below gives "later" instead of 9.
    EXPECT_STREQ("later", Map::IteratorGetCurrentValueString(&found)) << "live";
    EXPECT_TRUE(Map::IteratorExistsValue(&found));
    EXPECT_STREQ("later", Map::IteratorGetValueString(&found));

    // Integer 3 and number 3.0 name the same key, so both iterators land on the entry stored under
    // Number(3).
    Map::Iterator three = Map::GetIteratorForKey(fMap, Key::Integer(3));
    Map::Iterator again = Map::GetIteratorForKey(fMap, Key::Number(3.0));
    EXPECT_TRUE(Map::IteratorEquals(&three, &again));
    EXPECT_FALSE(Map::IteratorEquals(&three, &found));
    EXPECT_TRUE(Map::IteratorEquals(nullptr, nullptr));
    EXPECT_FALSE(Map::IteratorEquals(&three, nullptr));
}

TEST_F(LuaStateHashMapTest, WholeMapOperations) {
    int a = 0;
    int b = 0;
    Map::SetInteger(fMap, Key::Pointer(&a), 1);
    Map::SetInteger(fMap, Key::Pointer(&b), 2);
    Map::SetInteger(fMap, Key::String("s"), 3);
    void* pointers[4] = {};
    // The result is the size of the whole map, 3, although only two keys are pointers. The order
    // of the keys is not fixed, so either arrangement passes.
    EXPECT_EQ(3u, Map::GetPointerKeys(fMap, pointers, 4));
    EXPECT_TRUE((pointers[0] == &a && pointers[1] == &b) || (pointers[0] == &b && pointers[1] == &a));
    const char* strings[1] = {};
    // Again 3 comes back, with room for one string and only one string key present. The result
    // must not be used as the number of slots filled.
    EXPECT_EQ(3u, Map::GetStringKeys(fMap, strings, 1));
    EXPECT_STREQ("s", strings[0]);
    EXPECT_EQ(3u, Map::GetNumberKeys(fMap, nullptr, 0));
    Map::Clear(fMap);
    EXPECT_TRUE(Map::IsEmpty(fMap));
    Map::SetInteger(fMap, Key::Integer(1), 1);
    Map::Purge(fMap);
    EXPECT_EQ(0u, Map::Count(fMap));
}

TEST(LuaStateHashMap, SiblingsShareOneStateClosedOnce) {
    Map* first = Map::CreateWithSizeHints(4, 4);
    Map* second = Map::CreateSibling(first);
    Map* third = Map::CreateSiblingWithSizeHints(first, 0, 8);
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(Map::GetLuaState(first), Map::GetLuaState(third));
    // The same key holds different values in two siblings and is absent from the first map, so
    // sharing a state does not mean sharing entries.
    Map::SetInteger(second, Key::String("k"), 2);
    Map::SetInteger(third, Key::String("k"), 3);
    EXPECT_FALSE(Map::Exists(first, Key::String("k")));
    EXPECT_EQ(2, Map::GetInteger(second, Key::String("k")));
    Map::FreeSibling(second);
    Map::FreeSibling(third);
    EXPECT_EQ(nullptr, Map::CreateSibling(nullptr));
    Map::Free(first);  // the leak checker sees the state closed exactly once
}

TEST(LuaStateHashMap, ANullMapAnswersNothing) {
    EXPECT_EQ(nullptr, Map::SetInteger(nullptr, Key::String("k"), 1));
    EXPECT_EQ(0, Map::GetInteger(nullptr, Key::String("k")));
    EXPECT_EQ(nullptr, Map::GetString(nullptr, Key::String("k")));
    EXPECT_TRUE(Map::IsEmpty(nullptr));
    EXPECT_EQ(0u, Map::Count(nullptr));
    EXPECT_FALSE(Map::Exists(nullptr, Key::String("k")));
    Map::Iterator it = Map::GetIterator(nullptr);
    EXPECT_TRUE(Map::IteratorIsNotFound(&it));
    EXPECT_TRUE(Map::IteratorIsNotFound(nullptr));
    Map::Free(nullptr);
    Map::FreeSibling(nullptr);
}

// Counts the allocator's live blocks: the state and the map records go
// through it.
struct CountingAllocator {
    // Follows Lua's allocator contract: a new size of zero frees, a null ptr asks for a new block,
    // and anything else resizes. Allocating, growing and freeing one block takes fLive through 1,
    // 1 and 0.
    static void* Allocate(void* ud, void* ptr, size_t oldSize, size_t newSize) {
        auto* self = static_cast<CountingAllocator*>(ud);
        if (newSize == 0) {
            self->fLive -= ptr ? 1 : 0;
            std::free(ptr);
            return nullptr;
        }
        self->fLive += ptr ? 0 : 1;
        return std::realloc(ptr, newSize);
    }
    long fLive = 0;
};

TEST(LuaStateHashMap, AnAllocatorServesTheStateAndTheRecords) {
    CountingAllocator counter;
    Map* map = Map::CreateWithAllocator(&CountingAllocator::Allocate, &counter);
    ASSERT_NE(nullptr, map);
    Map* sibling = Map::CreateSibling(map);
    Map::SetString(sibling, Key::String("k"), "v");
    // More than two live blocks means more than the two map records alone came through the
    // allocator.
    EXPECT_GT(counter.fLive, 2);
    Map::FreeSibling(sibling);
    Map::Free(map);
    EXPECT_EQ(0, counter.fLive);
}

TEST(LuaStateHashMap, AMapInTheCallersState) {
    Map* owner = Map::Create();
    lua_State* L = Map::GetLuaState(owner);
    Map* guest = Map::CreateForLuaState(L);
    Map::SetInteger(guest, Key::String("k"), 5);
    EXPECT_EQ(5, Map::GetInteger(guest, Key::String("k")));
    EXPECT_EQ(L, Map::GetLuaState(guest));
    // The guest only borrows the state, so it is released as a sibling and the owner closes the
    // state afterwards.
    Map::FreeSibling(guest);
    Map::Free(owner);
}

} // namespace
