#include "Vun_LuaHeap.h"

#include <cstdlib>
#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
// A block is addressable only while Lua holds it, so the sanitizer still
// sees a use after free or an overrun inside a chunk.
#define VUN_LUA_HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION((p), (n))
#define VUN_LUA_HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION((p), (n))
#else
#define VUN_LUA_HEAP_POISON(p, n) ((void)(p), (void)(n))
#define VUN_LUA_HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace Vun {

LuaHeap::~LuaHeap() {
    void* chunk = fChunks;
    while (chunk) {
        VUN_LUA_HEAP_UNPOISON(chunk, kChunkSize);
        void* next = *static_cast<void**>(chunk);
        std::free(chunk);
        chunk = next;
    }
}

void* LuaHeap::Cut(size_t classSize) {
    if (static_cast<size_t>(fEnd - fNext) < classSize) {
        // What is left of the chunk is kept as a block of the largest class
        // it holds: no room is lost to a chunk's end.
        const size_t left = static_cast<size_t>(fEnd - fNext);
        if (left >= kGranule) {
            Free(fNext, left - left % kGranule);
        }
        char* chunk = static_cast<char*>(std::malloc(kChunkSize));
        if (!chunk) {
            return nullptr;
        }
        *reinterpret_cast<void**>(chunk) = fChunks;
        fChunks = chunk;
        ++fChunkCount;
        fNext = chunk + kGranule;
        fEnd = chunk + kChunkSize;
        VUN_LUA_HEAP_POISON(fNext, static_cast<size_t>(fEnd - fNext));
    }
    void* block = fNext;
    fNext += classSize;
    return block;
}

void* LuaHeap::Allocate(size_t size) {
    if (!IsSmall(size)) {
        return std::malloc(size);
    }
    const size_t c = ClassOf(size);
    void* block = fFree[c];
    if (block) {
        VUN_LUA_HEAP_UNPOISON(block, sizeof(void*));
        fFree[c] = *static_cast<void**>(block);
    } else {
        block = Cut((c + 1) * kGranule);
        if (!block) {
            return nullptr;
        }
    }
    VUN_LUA_HEAP_UNPOISON(block, size);
    return block;
}

void LuaHeap::Free(void* block, size_t size) {
    if (!block) {
        return;
    }
    if (!IsSmall(size)) {
        std::free(block);
        return;
    }
    const size_t c = ClassOf(size);
    VUN_LUA_HEAP_UNPOISON(block, sizeof(void*));
    *static_cast<void**>(block) = fFree[c];
    fFree[c] = block;
    VUN_LUA_HEAP_POISON(block, (c + 1) * kGranule);
}

void* LuaHeap::Resize(void* block, size_t oldSize, size_t newSize) {
    const bool wasSmall = IsSmall(oldSize);
    const bool isSmall = IsSmall(newSize);
    if (!wasSmall && !isSmall) {
        // A shrinking block keeps its size: nothing is copied.
        return newSize <= oldSize ? block : std::realloc(block, newSize);
    }
    if (wasSmall && isSmall && ClassOf(oldSize) == ClassOf(newSize)) {
        VUN_LUA_HEAP_UNPOISON(block, newSize);
        return block;
    }
    // A block changes hands between the classes and the system heap, or
    // between classes, only by moving: every block's owner is then known
    // from the size Lua gives for it.
    void* moved = Allocate(newSize);
    if (!moved) {
        // Lua does not expect a shrink to fail. A small block kept where it
        // is serves its smaller class as well; a large one handed to the
        // classes is never given back to the system heap, which costs
        // memory only when memory has run out anyway.
        return newSize < oldSize ? block : nullptr;
    }
    std::memcpy(moved, block, oldSize < newSize ? oldSize : newSize);
    Free(block, oldSize);
    return moved;
}

} // namespace Vun
