// The Lua state's heap of small objects: order of the blocks, reuse, resizing
// across its classes and the system heap, and contents kept through churn.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Vun_LuaHeap.h"

namespace {

using Vun::LuaHeap;

uintptr_t Address(const void* p) { return reinterpret_cast<uintptr_t>(p); }

TEST(LuaHeap, BlocksMadeInTurnSitSideBySideAndFreedOnesAreReused) {
    LuaHeap heap;
    // A userdata, a table with its nodes and a record, as a script makes
    // them for one object: one after another in memory.
    const size_t sizes[] = {56, 120, 184, 40};
    std::vector<void*> blocks;
    for (size_t size : sizes) {
        void* block = heap.Allocate(size);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(Address(block) % LuaHeap::kGranule, 0u);
        std::memset(block, 0x5A, size);
        blocks.push_back(block);
    }
    for (size_t i = 1; i < blocks.size(); ++i) {
        const size_t rounded = (sizes[i - 1] + LuaHeap::kGranule - 1) / LuaHeap::kGranule * LuaHeap::kGranule;
        EXPECT_EQ(Address(blocks[i]), Address(blocks[i - 1]) + rounded) << "block " << i;
    }
    heap.Free(blocks[1], 120);
    EXPECT_EQ(heap.Allocate(113), blocks[1]); // the same class
    EXPECT_NE(heap.Allocate(100), blocks[1]);
    EXPECT_EQ(heap.ChunkBytes(), LuaHeap::kChunkSize);

    // Larger blocks are the system heap's and take no room from the chunks.
    void* large = heap.Allocate(LuaHeap::kLargest + 1);
    ASSERT_NE(large, nullptr);
    heap.Free(large, LuaHeap::kLargest + 1);
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (i != 1) heap.Free(blocks[i], sizes[i]);
    }
}

TEST(LuaHeap, ResizeKeepsContentsAndMovesOnlyAcrossClasses) {
    struct Case {
        size_t from;
        size_t to;
        bool stays;
    };
    const Case cases[] = {
        {64, 50, true},     // shrinks within its class
        {64, 16, false},    // to a smaller class
        {48, 200, false},   // to a larger class
        {400, 2000, false}, // from the classes to the system heap
        {2000, 100, false}, // back into the classes
        {2000, 1000, true}, // a large block shrinks in place
        {600, 4000, false},
    };
    LuaHeap heap;
    for (const Case& c : cases) {
        unsigned char* block = static_cast<unsigned char*>(heap.Allocate(c.from));
        ASSERT_NE(block, nullptr);
        for (size_t i = 0; i < c.from; ++i) block[i] = static_cast<unsigned char>(i * 7);
        unsigned char* resized = static_cast<unsigned char*>(heap.Resize(block, c.from, c.to));
        ASSERT_NE(resized, nullptr);
        EXPECT_EQ(resized == block, c.stays) << c.from << " -> " << c.to;
        const size_t kept = c.from < c.to ? c.from : c.to;
        for (size_t i = 0; i < kept; ++i) {
            ASSERT_EQ(resized[i], static_cast<unsigned char>(i * 7)) << c.from << " -> " << c.to << " at " << i;
        }
        std::memset(resized, 0, c.to); // the whole new size is usable (ASan)
        heap.Free(resized, c.to);
    }
}

TEST(LuaHeap, ChurnAcrossChunksKeepsEveryLiveBlockIntact) {
    struct Live {
        unsigned char* p;
        size_t size;
        unsigned char fill;
    };
    LuaHeap heap;
    std::mt19937 random(1234);
    std::vector<Live> live;
    for (int step = 0; step < 20000; ++step) {
        const unsigned op = random() % 4;
        if (op < 2 || live.empty()) {
            const size_t size = 1 + random() % 700;
            Live b{static_cast<unsigned char*>(heap.Allocate(size)), size, static_cast<unsigned char>(step)};
            ASSERT_NE(b.p, nullptr);
            std::memset(b.p, b.fill, size);
            live.push_back(b);
            continue;
        }
        const size_t at = random() % live.size();
        Live& b = live[at];
        for (size_t i = 0; i < b.size; ++i) {
            ASSERT_EQ(b.p[i], b.fill) << "step " << step;
        }
        if (op == 2) {
            heap.Free(b.p, b.size);
            live[at] = live.back();
            live.pop_back();
        } else {
            const size_t size = 1 + random() % 700;
            b.p = static_cast<unsigned char*>(heap.Resize(b.p, b.size, size));
            ASSERT_NE(b.p, nullptr);
            std::memset(b.p, b.fill, size);
            b.size = size;
        }
    }
    EXPECT_GT(heap.ChunkBytes(), LuaHeap::kChunkSize); // more than one chunk was cut
    for (const Live& b : live) heap.Free(b.p, b.size);
}

} // namespace
