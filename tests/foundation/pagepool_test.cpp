#include "Vun_PagePool.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <vector>

using Vun::PagePool;

namespace {

size_t CountPages(const PagePool& pool) {
    size_t n = 0;
    for (void* page = pool.FirstPage(); page;) {
        ++n;
        uintptr_t next;
        std::memcpy(&next, static_cast<char*>(page) + 5 * sizeof(uintptr_t), sizeof(next));
        page = reinterpret_cast<void*>(next);
    }
    return n;
}

} // namespace

TEST(PagePool, ServesWholeSlotsFromAlignedPages) {
    PagePool pool;
    pool.Initialize(100);
    void* first = pool.FirstPage();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % PagePool::kPageSize, 0u);

    std::vector<void*> slots;
    for (int i = 0; i < 40; ++i) {
        void* s = pool.Allocate();
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(PagePool::PageOf(s), first);
        std::memset(s, 0xAB, 100); // the whole slot is usable (ASan)
        slots.push_back(s);
    }
    EXPECT_EQ(slots[0], static_cast<char*>(first) + 48);
    EXPECT_EQ(CountPages(pool), 1u);

    void* next = pool.Allocate(); // the 41st needs a new page, put in front
    EXPECT_NE(PagePool::PageOf(next), first);
    EXPECT_EQ(pool.FirstPage(), PagePool::PageOf(next));
    EXPECT_EQ(CountPages(pool), 2u);
}

TEST(PagePool, FreedSlotIsServedAgainAndItsPageMovesToTheFront) {
    PagePool pool;
    pool.Initialize(2000); // two slots per page
    void* a1 = pool.Allocate();
    void* a2 = pool.Allocate();
    void* b1 = pool.Allocate();
    void* b2 = pool.Allocate();
    void* c1 = pool.Allocate();
    void* pageA = PagePool::PageOf(a1);
    ASSERT_EQ(CountPages(pool), 3u);
    EXPECT_EQ(pool.FirstPage(), PagePool::PageOf(c1));

    pool.Free(a2);
    pool.Free(a1);
    void* c2 = pool.Allocate(); // the first page still has a never-used slot
    EXPECT_EQ(PagePool::PageOf(c2), PagePool::PageOf(c1));
    // Page C is full now; the next slot comes from page A's free list (last
    // freed first), and page A becomes the first page.
    void* again = pool.Allocate();
    EXPECT_EQ(again, a1);
    EXPECT_EQ(pool.FirstPage(), pageA);
    EXPECT_EQ(pool.Allocate(), a2);
    EXPECT_EQ(CountPages(pool), 3u);

    // The serving page right behind the first one swaps with it too.
    pool.Free(b1);
    EXPECT_EQ(pool.Allocate(), b1);
    EXPECT_EQ(pool.FirstPage(), PagePool::PageOf(b1));
    EXPECT_EQ(CountPages(pool), 3u);

    std::set<void*> pages;
    for (void* s : {a1, b1, b2, c1, c2}) pages.insert(PagePool::PageOf(s));
    EXPECT_EQ(pages.size(), 3u);
    pool.Free(nullptr);
}

TEST(PagePool, SlotSizesHoldTheFreeListLink) {
    const struct { size_t requested, used; } cases[] = {{1, 8}, {8, 8}, {9, 12}, {100, 100}, {101, 104}};
    for (const auto& c : cases) EXPECT_EQ(PagePool::SlotSizeFor(c.requested), c.used) << c.requested;

    PagePool tiny;
    tiny.Initialize(1);
    std::vector<void*> slots;
    for (int i = 0; i < 600; ++i) slots.push_back(tiny.Allocate());
    for (void* s : slots) tiny.Free(s);
    for (int i = 0; i < 600; ++i) ASSERT_NE(tiny.Allocate(), nullptr);

    PagePool huge;
    huge.Initialize(5000);
    EXPECT_EQ(huge.Allocate(), nullptr);
}
