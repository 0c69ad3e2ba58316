/*
 * Exercises the growable arrays, the storage layer beneath them, the pointer arrays and the
 * fixed-size number arrays. Array works in typed elements, while the ArrayStorage calls it
 * inherits take an element size and deal in capacity and raw slots. Length and capacity are
 * checked separately, because several calls change one and must leave the other alone. The
 * pointer-array tests count destructor runs to tell owning containers from those that merely refer
 * to objects.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Vun_Array.h"

namespace {

using Vun::Array;
using Vun::ArrayStorage;
using Vun::LightPtrArray;
using Vun::PtrArray;

std::vector<int32_t> Contents(const Array<int32_t>& a) { return std::vector<int32_t>(a.begin(), a.end()); }

TEST(CoreArray, AppendGrowsThroughTheCapacitySequence) {
  Array<int32_t> a(nullptr);
  EXPECT_EQ(a.Capacity(), 0);
  std::vector<int32_t> capacities;
  for (int32_t i = 0; i < 320; ++i) {
    a.Append(i);
    // Records a capacity only when it changes, so the list shows each reallocation once.
    if (capacities.empty() || capacities.back() != a.Capacity()) capacities.push_back(a.Capacity());
  }
  EXPECT_EQ(capacities, (std::vector<int32_t>{8, 16, 32, 64, 128, 192, 256, 320}));
  ASSERT_EQ(a.Length(), 320);
  for (int32_t i = 0; i < 320; ++i) ASSERT_EQ(a[i], i);
}

TEST(CoreArray, GrowthRule) {
  // The rows fit one rule: take the larger of capacity and request, add the same amount again but
  // at most 64, and return at least 8. So (0, 3) gives 6, raised to 8; (10, 20) gives 40; (300,
  // 10) gives 364.
  struct Case {
    int32_t capacity, requested, expected;
  } cases[] = {
      {0, 0, 8}, {4, 0, 8}, {8, 0, 16}, {64, 0, 128}, {128, 0, 192}, {192, 0, 256},
      {0, 3, 8}, {0, 5, 10}, {0, 100, 164}, {10, 20, 40}, {300, 10, 364},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ArrayStorage::GrownCapacity(c.capacity, c.requested), c.expected)
        << "capacity " << c.capacity << " requested " << c.requested;
  }
}

TEST(CoreArray, InsertPrependAndRemove) {
  Array<int32_t> a(nullptr);
  for (int32_t i = 0; i < 5; ++i) a.Append(i);
  a.Insert(-1, 5);  // negative index appends
  a.Insert(2, 20);
  a.Prepend(-1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{-1, 0, 1, 20, 2, 3, 4, 5}));

  a.Remove(3, 1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{-1, 0, 1, 2, 3, 4, 5}));
  // Seven elements from index 5 leave two to remove, whatever the count says.
  a.Remove(5, 10);  // count is cut to the end
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{-1, 0, 1, 2, 3}));
  // A zero or negative count removes nothing.
  a.Remove(0, 0);
  a.Remove(1, -3);
  EXPECT_EQ(a.Length(), 5);

  int32_t capacity = a.Capacity();
  a.Clear();
  EXPECT_EQ(a.Length(), 0);
  // Clear drops the elements but keeps the buffer for reuse.
  EXPECT_EQ(a.Capacity(), capacity);
}

TEST(CoreArray, AppendingAnOwnElementWhileGrowing) {
  Array<int32_t> a(nullptr);
  for (int32_t i = 0; i < 8; ++i) a.Append(i + 100);
  ASSERT_EQ(a.Length(), a.Capacity());
  a.Append(a[0]);  // the reference points into the buffer that is replaced
  // There is room now, so the danger is the shift instead: opening slot 0 moves the 100 from slot
  // 8 to slot 9. Reading the argument after that would insert 107, so its value must be taken
  // first.
  a.Insert(0, a[8]);
  EXPECT_EQ(a[9], 100);
  EXPECT_EQ(a[0], 100);
}

TEST(CoreArray, PadToSize) {
  Array<int32_t> a(nullptr);
  a.PadToSize(0, 7);
  EXPECT_EQ(a.Capacity(), 0);
  a.PadToSize(5, 7);  // an empty array gets exactly n slots
  EXPECT_EQ(a.Capacity(), 5);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{7, 7, 7, 7, 7}));
  // Only the two new slots take the fill value; the existing sevens stay.
  a.PadToSize(7, 1);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{7, 7, 7, 7, 7, 1, 1}));
  a.PadToSize(3, 9);  // never shrinks
  EXPECT_EQ(a.Length(), 7);
}

TEST(CoreArray, StoragePadToSizeZeroFillsWhenItReallocates) {
  Array<uint8_t> a(nullptr);
  a.Append(0xAB);
  ASSERT_EQ(a.Capacity(), 8);
  // The qualified call reaches the storage version, which takes element size and target length and
  // returns whether it reallocated.
  EXPECT_FALSE(a.ArrayStorage::PadToSize(1, 6));  // fits: no new buffer
  EXPECT_EQ(a.Length(), 6);
  EXPECT_TRUE(a.ArrayStorage::PadToSize(1, 40));
  // Growth applies to the request: 40 + 40.
  EXPECT_EQ(a.Capacity(), 80);
  EXPECT_EQ(a.Length(), 40);
  EXPECT_EQ(a[0], 0xAB);
  // Starts at 6 because slots 1 to 5 were added without a new buffer, and zero filling is expected
  // only from the reallocating call.
  for (int32_t i = 6; i < 40; ++i) ASSERT_EQ(a[i], 0) << i;
}

TEST(CoreArray, ReserveKeepsTheElementsAndFreeBufferLetsGo) {
  Array<int32_t> a(nullptr);
  for (int32_t i = 0; i < 8; ++i) a.Append(i);
  ASSERT_EQ(a.Capacity(), 8);
  a.Reserve(8);  // already room: the buffer stays
  EXPECT_EQ(a.Capacity(), 8);
  a.Reserve(1000);
  // A reserve that has to grow adds headroom as well: 1000 + 64.
  EXPECT_EQ(a.Capacity(), 1064);
  a.Reserve(10);
  EXPECT_EQ(a.Capacity(), 1064);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7}));

  a.FreeBuffer();  // nothing held; the array works on as a new one
  EXPECT_EQ(a.Length(), 0);
  EXPECT_EQ(a.Capacity(), 0);
  a.Append(5);
  EXPECT_EQ(Contents(a), (std::vector<int32_t>{5}));
}

TEST(CoreArray, ShiftMemOpensAndClosesGaps) {
  Array<int32_t> a(nullptr);
  for (int32_t i = 0; i < 4; ++i) a.Append(i);
  // Moves the elements from index 1 on up by two slots and leaves the length alone. The caller
  // must have the room: 4 + 2 slots fit in 8. Slots 4 and 5 read below lie past Length().
  a.ShiftMem(1, 2, sizeof(int32_t));  // capacity 8 leaves room
  EXPECT_EQ(a[3], 1);
  EXPECT_EQ(a[4], 2);
  EXPECT_EQ(a[5], 3);
  EXPECT_EQ(a.Length(), 4);
}

TEST(CoreArray, PreallocateAndCopy) {
  Array<int32_t> source(nullptr);
  for (int32_t i = 0; i < 10; ++i) source.Append(i);
  Array<int32_t> copy(nullptr);
  // Sizes the copy to the source's length, not its capacity, which has grown to 16. The elements
  // themselves come from the Copy call that follows.
  copy.PrepareCopy(sizeof(int32_t), source);
  EXPECT_EQ(copy.Length(), 10);
  EXPECT_EQ(copy.Capacity(), 10);
  copy.Copy(source, 0, 10);
  EXPECT_EQ(Contents(copy), Contents(source));

  Array<int32_t> part(nullptr);
  part.Preallocate(sizeof(int32_t), 3);
  EXPECT_EQ(part.Capacity(), 3);
  EXPECT_EQ(part.Length(), 0);
  // The end index is exclusive, so 4 to 7 copies three elements, just filling the preallocated
  // room.
  part.Copy(source, 4, 7);
  part.ArrayStorage::PadToSize(sizeof(int32_t), 3);
  EXPECT_EQ(Contents(part), (std::vector<int32_t>{4, 5, 6}));
}

TEST(CoreArray, ElementsWithOwnershipAreConstructedAndDestroyed) {
  // ASan reports leaks or double frees if elements were moved as bytes.
  Array<std::string> a(nullptr);
  // Inserting at the front reverses the order, so a[i] holds number 39 - i. Removing indexes 5 to
  // 14 then brings old index 15, number 24, to index 5.
  for (int i = 0; i < 40; ++i) a.Insert(0, "element number " + std::to_string(i));
  a.Remove(5, 10);
  a.Append(a[0]);
  ASSERT_EQ(a.Length(), 31);
  EXPECT_EQ(a[0], "element number 39");
  EXPECT_EQ(a[5], "element number 24");
  EXPECT_EQ(a[30], "element number 39");
  a.Empty();
  EXPECT_EQ(a.Length(), 0);
  a.Append("again");
}

// Counts destructor runs through a pointer, so the count outlives the object. Deleting a
// TrackedChild raises both counters, but through a Tracked pointer that works only because the
// destructor is virtual.
struct Tracked {
  explicit Tracked(int* deaths) : fDeaths(deaths) {}
  virtual ~Tracked() { ++*fDeaths; }
  int* fDeaths;
};
struct TrackedChild : Tracked {
  TrackedChild(int* deaths, int* childDeaths) : Tracked(deaths), fChildDeaths(childDeaths) {}
  ~TrackedChild() override { ++*fChildDeaths; }
  int* fChildDeaths;
};

TEST(CorePtrArray, OwnsItsElements) {
  int deaths = 0;
  int childDeaths = 0;
  {
    PtrArray<Tracked> a(nullptr);
    for (int i = 0; i < 5; ++i) a.Append(new Tracked(&deaths));
    a.Append(nullptr);
    a.Append(new TrackedChild(&deaths, &childDeaths));

    Tracked* kept = a[0];
    // The third argument says whether to delete. With false, ownership passes back to the test,
    // which deletes kept itself further down.
    a.Remove(0, 1, false);  // dropped, not deleted
    EXPECT_EQ(deaths, 0);
    a.Remove(0, 2, true);
    EXPECT_EQ(deaths, 2);
    EXPECT_EQ(a.Length(), 4);
    // The count is cut to the end, so this covers a Tracked, the null and the child: two deaths,
    // one of them a child's.
    a.Remove(1, 10, true);  // null elements are skipped, the others deleted
    EXPECT_EQ(deaths, 4);
    EXPECT_EQ(childDeaths, 1);
    EXPECT_EQ(a.Length(), 1);
    a.Empty();
    EXPECT_EQ(deaths, 5);
    a.Append(new TrackedChild(&deaths, &childDeaths));
    delete kept;
    EXPECT_EQ(deaths, 6);
  }
  EXPECT_EQ(deaths, 7);  // the destructor deletes through the virtual destructor
  EXPECT_EQ(childDeaths, 2);
}

TEST(CorePtrArray, LightArrayNeverDeletes) {
  int deaths = 0;
  // These live on the stack, so a delete by the array would be undefined behaviour. The array is
  // also destroyed while still holding &b, which covers its destructor.
  Tracked a(&deaths), b(&deaths);
  {
    LightPtrArray<Tracked> light(nullptr);
    light.Append(&a);
    light.Append(&b);
    light.Empty();
    EXPECT_EQ(light.Length(), 0);
    light.Append(&a);
    light.Remove(0, 1, false);
    light.Append(&b);
  }
  EXPECT_EQ(deaths, 0);
}

TEST(CoreFixedArray, IntAndShortArrays) {
  Vun::IntArray ints(nullptr);
  EXPECT_EQ(ints.Count(), 0u);
  EXPECT_FALSE(ints.IsValidIndex(0));
  // Unlike Array::Reserve, this creates the items at once: Count becomes 4 and the second argument
  // is the fill value.
  ASSERT_NE(ints.Reserve(4, -3), nullptr);
  EXPECT_EQ(ints.Count(), 4u);
  EXPECT_EQ(*ints.At(3), -3);
  *ints.At(1) = 12;
  EXPECT_EQ(*ints.At(1), 12);
  EXPECT_TRUE(ints.IsValidIndex(3));
  EXPECT_FALSE(ints.IsValidIndex(4));
  EXPECT_FALSE(ints.IsValidIndex(-1));

  Vun::ShortArray shorts(nullptr);
  ASSERT_NE(shorts.Reserve(2, 7), nullptr);
  ASSERT_NE(shorts.Reserve(3, -1), nullptr);  // replaces the earlier items
  EXPECT_EQ(shorts.Count(), 3u);
  EXPECT_EQ(*shorts.At(2), -1);
}

}  // namespace
