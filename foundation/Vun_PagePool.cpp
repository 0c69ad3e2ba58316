/*
 * Hands out equal-sized memory slots from aligned pages kept in a linked list. Each page starts
 * with a header that tracks its never-used slots and a chain of freed ones, whose links are stored
 * inside the freed slots themselves. Allocate searches the list and moves the page that serves to
 * the front; Free finds the page from the slot's address alone. Initialize sets the slot size and
 * must come before Allocate.
 */
#include "Vun_PagePool.h"

#include <cstdlib>
#include <cstring>

namespace Vun {

namespace {

struct PageHeader {
    uintptr_t nextUnused; // next never-used slot, 0 when the page has no room left
    uintptr_t slotSize;
    uintptr_t pageEnd;
    uintptr_t freeHead;   // 0 when no slot was freed
    uintptr_t pageStart;
    uintptr_t nextPage;
};
static_assert(sizeof(PageHeader) == PagePool::kHeaderSize, "page header is six machine words");

PageHeader* Header(void* page) { return static_cast<PageHeader*>(page); }

// Slots are only 4-aligned, so their link words are copied, not dereferenced.
uintptr_t ReadLink(uintptr_t slot) {
    uintptr_t link;
    std::memcpy(&link, reinterpret_cast<void*>(slot), sizeof(link));
    return link;
}

void WriteLink(void* slot, uintptr_t link) {
    std::memcpy(slot, &link, sizeof(link));
}

bool PageCanServe(void* page) {
    const PageHeader* h = Header(page);
    return h->nextUnused != 0 || h->freeHead != 0;
}

} // namespace

size_t PagePool::SlotSizeFor(size_t requested) {
    // Rounds up to a multiple of 4, then to at least one pointer, because a freed slot must hold
    // its link. With 8-byte pointers, 5 gives 8, and 1 gives 4 and then 8.
    size_t size = (requested + 3) & ~static_cast<size_t>(3);
    if (size < sizeof(uintptr_t)) size = sizeof(uintptr_t);
    return size;
}

void PagePool::InitializePage(void* page, size_t slotSize) {
    PageHeader* h = Header(page);
    const uintptr_t start = reinterpret_cast<uintptr_t>(page);
    h->slotSize = slotSize;
    h->pageEnd = start + kPageSize;
    h->freeHead = 0;
    h->pageStart = start;
    h->nextPage = 0;
    const uintptr_t first = start + kHeaderSize;
    h->nextUnused = (slotSize > 0 && first + slotSize <= h->pageEnd) ? first : 0;
}

void* PagePool::NewPage(size_t slotSize) {
    void* page = nullptr;
    // Aligning each page to its own size is what lets PageOf find the header by masking.
    if (posix_memalign(&page, kPageSize, kPageSize) != 0) return nullptr;
    InitializePage(page, slotSize);
    return page;
}

void* PagePool::AllocateFromPage(void* page) {
    PageHeader* h = Header(page);
    if (h->nextUnused != 0) {
        const uintptr_t slot = h->nextUnused;
        const uintptr_t next = slot + h->slotSize;
        // The next slot is recorded only if it fits whole before the page end; 0 then sends later
        // requests to the freed chain.
        h->nextUnused = (next + h->slotSize <= h->pageEnd) ? next : 0;
        return reinterpret_cast<void*>(slot);
    }
    if (h->freeHead != 0) {
        const uintptr_t slot = h->freeHead;
        h->freeHead = ReadLink(slot);
        return reinterpret_cast<void*>(slot);
    }
    return nullptr;
}

void PagePool::FreeToPage(void* page, void* slot) {
    PageHeader* h = Header(page);
    // The link overwrites the slot's first bytes, so its contents are gone once it is freed. The
    // chain is last in, first out.
    WriteLink(slot, h->freeHead);
    h->freeHead = reinterpret_cast<uintptr_t>(slot);
}

void* PagePool::PageOf(void* slot) {
    return reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(slot) & ~static_cast<uintptr_t>(kPageSize - 1));
}

void PagePool::Initialize(size_t slotSize) {
    // Releases the pages of an earlier use, which ends the life of every slot taken from them.
    Destroy();
    fSlotSize = SlotSizeFor(slotSize);
    fFirstPage = NewPage(fSlotSize);
}

void* PagePool::Allocate() {
    // A slot larger than a page's usable room could never be served, and each call would add
    // another useless page.
    if (fSlotSize == 0 || fSlotSize > kPageSize - kHeaderSize) return nullptr;

    void* previous = nullptr;
    for (void* page = fFirstPage; page; page = reinterpret_cast<void*>(Header(page)->nextPage)) {
        if (PageCanServe(page)) {
            void* slot = AllocateFromPage(page);
            if (page != fFirstPage) {
                // The serving page and the first page exchange places.
                void* first = fFirstPage;
                // With pages A, B, C, D and C serving, C takes A's link to B, B links to A, and A
                // to D, giving C, B, A, D. If B serves, A directly precedes it, so B must link to
                // A; copying A's link would make B point to itself.
                PageHeader* p = Header(page);
                PageHeader* f = Header(first);
                const uintptr_t afterPage = p->nextPage;
                if (previous == first) {
                    p->nextPage = reinterpret_cast<uintptr_t>(first);
                } else {
                    p->nextPage = f->nextPage;
                    Header(previous)->nextPage = reinterpret_cast<uintptr_t>(first);
                }
                f->nextPage = afterPage;
                fFirstPage = page;
            }
            return slot;
        }
        previous = page;
    }

    void* page = NewPage(fSlotSize);
    if (!page) return nullptr;
    Header(page)->nextPage = reinterpret_cast<uintptr_t>(fFirstPage);
    fFirstPage = page;
    return AllocateFromPage(page);
}

void PagePool::Free(void* slot) {
    if (!slot) return;
    // The slot must come from a pool page, since its masked address is used as a header. Emptied
    // pages stay in the list until Destroy.
    FreeToPage(PageOf(slot), slot);
}

void PagePool::Destroy() {
    void* page = fFirstPage;
    while (page) {
        // The link lies inside the page, so it is read before the page is released.
        void* next = reinterpret_cast<void*>(Header(page)->nextPage);
        std::free(page);
        page = next;
    }
    // The slot size is kept, so a later Allocate starts again with a new page.
    fFirstPage = nullptr;
}

} // namespace Vun
