// Maps a Lua property name to its position in a fixed list of names with one
// hash, one table read and one string comparison. A first table indexed by
// the name's length and end characters settles most look-ups with one
// length check and one comparison of bytes, without the hash.
//
// Each owner keeps a static key list whose order is its contract (getters and
// setters switch on the position) and builds one hash over it on first use,
// e.g. as a function-local static, holding it until the process exits. A list
// entry may end in one punctuation mark ("stageBounds#"): the hash stores and
// matches the key without it, so "stageBounds" is found and "stageBounds#"
// is not.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vun_Allocator.h"

namespace Vun {

class PropertyKeyHash {
 public:
  static constexpr int32_t kSeedCount = 34;

  // listSize, sourceFile and sourceLine are accepted for the owners' records
  // and not used. startSeedIndex (0 to 33) and startHashLength only shorten
  // the search for a collision-free table; they never change lookup results.
  PropertyKeyHash(Vun_Allocator* allocator, const char* const* keys, uint32_t keyCount, uint32_t listSize,
                  int32_t startSeedIndex, int32_t startHashLength, const char* sourceFile, int sourceLine);
  ~PropertyKeyHash();

  PropertyKeyHash(const PropertyKeyHash&) = delete;
  PropertyKeyHash& operator=(const PropertyKeyHash&) = delete;

  // Position of name in the list, or -1 when name is null or not listed.
  int32_t Lookup(const char* name) const;

  // What construction settled on (for diagnostics and tests). A slot count of
  // 0 means no collision-free table was found; lookups then compare against
  // every key in turn, with the same results.
  int32_t GetSeedIndex() const { return fSeedIndex; }
  int32_t GetHashLength() const { return fHashLength; }
  int32_t GetSkip() const { return fSkip; }
  uint32_t GetKeyCount() const { return fKeyCount; }
  uint32_t GetSlotCount() const { return fSlotCount; }
  // The stored key (without its trailing mark) at a position, or null.
  const char* GetKey(uint32_t index) const { return index < fKeyCount ? fKeys[index] : nullptr; }
  // The list given at construction (not copied) and the allocator handle.
  const char* const* GetSourceKeys() const { return fSourceKeys; }
  Vun_Allocator* GetAllocator() const { return fAllocator; }

  // The hash of one key for the given parameters (slot count 0: the raw hash).
  static uint32_t Hash(const char* key, int32_t seedIndex, int32_t hashLength, int32_t skip, uint32_t slotCount);

 private:
  bool TryBuild(int32_t seedIndex, int32_t hashLength, uint32_t slotCount);
  void BuildQuickSlots();
  int32_t HashedLookup(const char* name) const;

  static constexpr uint32_t kQuickSlotCount = 256;
  static uint32_t QuickSlot(const char* name, size_t length) {
    const uint32_t first = static_cast<unsigned char>(name[0]);
    const uint32_t last = length > 0 ? static_cast<unsigned char>(name[length - 1]) : 0u;
    return (static_cast<uint32_t>(length) * 31u + first * 7u + last) & (kQuickSlotCount - 1);
  }

  int32_t fSeedIndex;
  int32_t fHashLength;
  int32_t fSkip;
  uint32_t fKeyCount;
  const char* const* fSourceKeys;
  char** fKeys;
  uint32_t fSlotCount;
  uint16_t* fSlots;
  // By QuickSlot: the one key there, none, or several (then the hash
  // decides). fKeyLengths holds each stored key's length.
  uint16_t* fQuickSlots;
  uint32_t* fKeyLengths;
  Vun_Allocator* fAllocator;
};

}  // namespace Vun
