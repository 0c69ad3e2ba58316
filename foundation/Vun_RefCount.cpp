/*
 * Allocates, counts and frees the one-word blocks behind validity handles and plain counters.
 * Handles count in steps of 256 to keep the low byte free for the mark, while RefCountBlock counts
 * in ones, so a block must stay with one of the two schemes.
 */
#include "Vun_RefCount.h"

#include <cstdlib>
#include <new>

namespace Vun {

namespace {

constexpr uint32_t kHandleStep = 256;

uint32_t* NewBlock() {
  uint32_t* block = static_cast<uint32_t*>(std::calloc(1, sizeof(uint32_t)));
  if (block == nullptr) throw std::bad_alloc();
  return block;
}

}  // namespace

RefCountHandle RefCountHandle::Create() {
  uint32_t* block = NewBlock();
  RefCountHandle handle(block);  // + 256
  return handle;
}

RefCountHandle::RefCountHandle(uint32_t* block) : fBlock(block) {
  if (fBlock != nullptr) *fBlock += kHandleStep;
}

RefCountHandle& RefCountHandle::operator=(const RefCountHandle& other) {
  if (this == &other) return *this;
  uint32_t* block = other.fBlock;
  if (block != nullptr) *block += kHandleStep;  // before releasing ours: the blocks may be the same
  Release();
  fBlock = block;
  return *this;
}

RefCountHandle& RefCountHandle::operator=(RefCountHandle&& other) noexcept {
  if (this != &other) {
    // Works for two handles on one block too: 512 drops to 256, and the remaining count passes
    // over with the pointer.
    Release();
    fBlock = other.fBlock;
    other.fBlock = nullptr;
  }
  return *this;
}

void RefCountHandle::Release() {
  uint32_t* block = fBlock;
  if (block == nullptr) return;
  fBlock = nullptr;
  // The comparison holds with the mark set: one invalidated handle reads 511 and frees the block,
  // two read 767 and leave 511.
  if (*block >= 2 * kHandleStep) {
    *block -= kHandleStep;
  } else {
    std::free(block);
  }
}

uint32_t* RefCountBlock::Create() { return NewBlock(); }

void RefCountBlock::Free(uint32_t* block) { std::free(block); }

bool RefCountBlock::Release(uint32_t* block) {
  if (block == nullptr) return false;
  if (*block <= 1) {
    std::free(block);
    return true;
  }
  --*block;
  return false;
}

}  // namespace Vun
