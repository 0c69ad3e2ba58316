// Pool of fixed-size slots carved from 4096-byte pages aligned to 4096. Each
// page starts with a header of six machine words (next never-used slot, slot
// size, page end, free-list head, page start, next page); the slots follow.
// A freed slot's first word links to the next freed slot of its page, and a
// slot's page is found by clearing the low 12 bits of its address.
#ifndef Vun_PagePool_H
#define Vun_PagePool_H

#include <cstddef>
#include <cstdint>

namespace Vun {

class PagePool {
public:
    static constexpr size_t kPageSize = 4096;
    static constexpr size_t kHeaderSize = 6 * sizeof(uintptr_t);

    // Slot size as the pool uses it: rounded up to a multiple of 4 and at
    // least one machine word (room for the free-list link).
    static size_t SlotSizeFor(size_t requested);

    PagePool() = default;
    PagePool(const PagePool&) = delete;
    PagePool& operator=(const PagePool&) = delete;
    ~PagePool() { Destroy(); }

    // Records the slot size and allocates the first page (a pool whose page
    // allocation fails starts without pages).
    void Initialize(size_t slotSize);
    // A slot, or null when no page can be had or the slot does not fit a page.
    void* Allocate();
    // Returns a slot to its page's free list.
    void Free(void* slot);
    // Frees every page.
    void Destroy();

    void* FirstPage() const { return fFirstPage; }
    size_t SlotSize() const { return fSlotSize; }

    // Page-level forms. NewPage returns an initialised page or null.
    static void* NewPage(size_t slotSize);
    static void InitializePage(void* page, size_t slotSize);
    static void* AllocateFromPage(void* page);
    static void FreeToPage(void* page, void* slot);
    static void* PageOf(void* slot);

private:
    void* fFirstPage = nullptr;
    size_t fSlotSize = 0;
};

} // namespace Vun

#endif // Vun_PagePool_H
