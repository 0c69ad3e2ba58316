// The 4-byte count block, used either as a validity handle or as a plain
// counter.
//
// Validity handle (Vun::RefCountHandle): bits 8 to 31 count the handles (each
// adds 256); bits 0 to 7 are the validity mark, 0 = valid, 0xFF = invalidated.
// The owner of a resource (for example the Lua context for its lua_State)
// creates the handle and hands out copies; when the resource goes away the
// owner calls Invalidate and drops its own handle. Every holder tests IsValid
// before use; the block is freed with its last handle.
//
// Plain counter (Vun::RefCountBlock): the word counts references in steps of
// 1; a counted reference is the pair {block, object}.
//
// Counts are plain integers: main thread only.
#pragma once

#include <cstdint>

namespace Vun {

class RefCountHandle {
 public:
  // A new block with this one handle.
  static RefCountHandle Create();

  RefCountHandle() : fBlock(nullptr) {}
  // Shares an existing block (one more handle); null gives a null handle.
  explicit RefCountHandle(uint32_t* block);
  RefCountHandle(const RefCountHandle& other) : RefCountHandle(other.fBlock) {}
  RefCountHandle(RefCountHandle&& other) noexcept : fBlock(other.fBlock) { other.fBlock = nullptr; }
  ~RefCountHandle() { Release(); }

  RefCountHandle& operator=(const RefCountHandle& other);
  RefCountHandle& operator=(RefCountHandle&& other) noexcept;

  // Drops this handle; the last one frees the block.
  void Release();
  bool IsValid() const { return fBlock != nullptr && (*fBlock & 0xFFu) == 0; }
  // Marks every handle of the block invalid (the count bits stay).
  void Invalidate() {
    if (fBlock != nullptr) *fBlock |= 0xFFu;
  }
  bool IsNull() const { return fBlock == nullptr; }
  uint32_t* GetBlock() const { return fBlock; }

 private:
  uint32_t* fBlock;
};

class RefCountBlock {
 public:
  // A zeroed word; the first holder retains it to 1.
  static uint32_t* Create();
  static void Free(uint32_t* block);
  static void Retain(uint32_t* block) {
    if (block != nullptr) ++*block;
  }
  // Decrements the word; when it was 1 (or already 0) the block is freed and
  // the result is true: the caller must delete the object. Null gives false.
  static bool Release(uint32_t* block);
};

}  // namespace Vun
