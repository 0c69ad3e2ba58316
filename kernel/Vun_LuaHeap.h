// The memory of one Lua state's small objects (tables, userdata, strings,
// closures), kept apart from the engine's own heap. A script walks its
// objects in the order it made them; made one after another from the same
// chunks, a display object's proxy and the script's record of it sit side
// by side instead of between the engine's allocations, so a walk over them
// reads memory in order and the processor can fetch it ahead.
//
// Blocks of up to kLargest bytes come in classes of kGranule bytes, cut in
// order from chunks taken from the system heap and reused through one free
// list per class; larger blocks are the system heap's. Lua tells the size of
// every block it frees or resizes, so blocks carry no header. The chunks go
// back when the heap is destroyed (after its state is closed). Not
// thread-safe: a state is used by one thread at a time.
#pragma once

#include <cstddef>

namespace Vun {

class LuaHeap {
public:
    // The system heap's alignment, kept for every block.
    static constexpr size_t kGranule = 16;
    static constexpr size_t kLargest = 512;
    static constexpr size_t kChunkSize = 64 * 1024;

    LuaHeap() = default;
    ~LuaHeap();

    LuaHeap(const LuaHeap&) = delete;
    LuaHeap& operator=(const LuaHeap&) = delete;

    // A block of size bytes (more than 0), or null when the system heap has
    // none.
    void* Allocate(size_t size);
    // Takes back a block given for size bytes (or resized to them).
    void Free(void* block, size_t size);
    // The block resized from oldSize to newSize bytes (both more than 0),
    // keeping its contents up to the smaller size; null, with the block
    // untouched, when it must grow and no memory is left. A block that
    // shrinks stays where it is while that keeps it in its class.
    void* Resize(void* block, size_t oldSize, size_t newSize);

    // Bytes of the chunks taken from the system heap.
    size_t ChunkBytes() const { return fChunkCount * kChunkSize; }

private:
    static constexpr size_t kClassCount = kLargest / kGranule;

    static bool IsSmall(size_t size) { return size <= kLargest; }
    static size_t ClassOf(size_t size) { return (size + kGranule - 1) / kGranule - 1; }
    void* Cut(size_t classSize);

    void* fFree[kClassCount] = {};
    char* fNext = nullptr;
    char* fEnd = nullptr;
    // The chunks, linked through their first word.
    void* fChunks = nullptr;
    size_t fChunkCount = 0;
};

} // namespace Vun
