/*
 * Answers name-to-position look-ups from tables built once, in the constructor, over a fixed key
 * list. Construction copies the keys, fills the quick table, then searches for a hash length, slot
 * count and seed under which no two keys share a slot. Lookup reads the quick table first and
 * turns to the hash only where several keys share a quick slot. Building and looking up must call
 * Hash with the same parameters, so the successful ones are kept in fields.
 */
#include "Vun_PropertyKeyHash.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <new>

namespace Vun {

namespace {

constexpr uint32_t kSeeds[PropertyKeyHash::kSeedCount] = {
    0x11,    0x1505,  0x6b95,  0x7207,  0x73ab,  0x7a59,  0x867d, 0x8f83,  0x9ca3,  0x9e8f,  0xa65d,  0xb663,
    0xc685,  0xd3eb,  0xde41,  0xe1c1,  0xfebd,  0x1003f, 0x10a0f, 0x11989, 0x12973, 0x14a97, 0x15bd1, 0x16d7b,
    0x708d,  0x9301,  0xa8c1,  0xba0d,  0xec4d,  0xf9cd,  0x100b1, 0x10ec1, 0x11d31, 0x12c01,
};

// Both marks lie above 0xFFFC, the highest key position the constructor lets through.
constexpr uint16_t kNoKey = 0xFFFF;
constexpr uint16_t kSeveralKeys = 0xFFFE;
// The search starts at keyCount + 7 slots, so a list of more than 247 keys gets no table.
constexpr uint32_t kMaxSlots = 254;

uint32_t RotateRight6(uint32_t h) { return (h >> 6) | (h << 26); }

size_t CommonPrefixLength(const char* a, const char* b) {
  size_t n = 0;
  while (a[n] != '\0' && a[n] == b[n]) ++n;
  return n;
}

}  // namespace

uint32_t PropertyKeyHash::Hash(const char* s, int32_t seedIndex, int32_t hashLength, int32_t skip,
                               uint32_t slotCount) {
  // Positions run cyclically over the key. The empty key stays on its
  // terminator rather than stepping past it.
  size_t p = 0;
  // Reaching the terminator counts as wrapping to index 0: for key "ab" and skip 3, p runs 1, 2,
  // 1, and 1 is 3 modulo 2.
  for (int32_t i = 0; i < skip; ++i) {
    if (s[p] != '\0') {
      ++p;
    } else {
      p = s[0] != '\0' ? 1 : 0;
    }
  }
  uint32_t h = kSeeds[seedIndex];
  for (int32_t i = 0; i < hashLength; ++i) {
    if (s[p] == '\0') p = 0;
    // Bytes from 0x80 up are sign-extended (0xE9 becomes 0xFFFFFFE9), whatever the signedness of
    // char.
    uint32_t c = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(s[p])));
    // Both terms use the old h. Seed 0x11 and 'a' (0x61) give 0x70 + 0x44000000 = 0x44000070,
    // which falls in slot 0 of 9.
    h = (h ^ c) + RotateRight6(h);
    if (s[p] != '\0') ++p;
  }
  return slotCount != 0 ? h % slotCount : h;
}

PropertyKeyHash::PropertyKeyHash(Vun_Allocator* allocator, const char* const* keys, uint32_t keyCount,
                                 uint32_t listSize, int32_t startSeedIndex, int32_t startHashLength,
                                 const char* sourceFile, int sourceLine)
    : fSeedIndex(0),
      fHashLength(0),
      fSkip(0),
      fKeyCount(0),
      fSourceKeys(keys),
      fKeys(nullptr),
      fSlotCount(0),
      fSlots(nullptr),
      fQuickSlots(nullptr),
      fKeyLengths(nullptr),
      fAllocator(allocator) {
  (void)listSize;
  (void)sourceFile;
  (void)sourceLine;
  // fKeyCount stays 0, so Lookup returns -1 before it touches the null tables.
  if (keys == nullptr || keyCount == 0) return;
  if (keyCount >= kSeveralKeys) keyCount = kSeveralKeys - 1;  // positions must fit the 16-bit slots

  // 1. Stored copies without a trailing punctuation mark.
  fKeys = static_cast<char**>(std::calloc(keyCount, sizeof(char*)));
  if (fKeys == nullptr) throw std::bad_alloc();
  fKeyCount = keyCount;
  size_t longest = 0;
  for (uint32_t i = 0; i < keyCount; ++i) {
    const char* key = keys[i] != nullptr ? keys[i] : "";
    size_t length = std::strlen(key);
    // At most one mark goes: "a##" is stored as "a#". An underscore is punctuation too, so "size_"
    // becomes "size".
    if (length > 0 && std::ispunct(static_cast<unsigned char>(key[length - 1]))) --length;
    char* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr) throw std::bad_alloc();
    std::memcpy(copy, key, length);
    copy[length] = '\0';
    fKeys[i] = copy;
    if (length > longest) longest = length;
  }
  // Needs all copies in place, and must precede the one-key return below because Lookup reads the
  // quick table for any non-empty list.
  BuildQuickSlots();

  // 2. Hash length.
  int32_t hashLength = startHashLength > 0 ? startHashLength : 1;

  // 3. Skip: the longest prefix any two keys share.
  size_t skip = 0;
  for (uint32_t i = 0; i < keyCount; ++i) {
    for (uint32_t j = i + 1; j < keyCount; ++j) {
      // "stageX" and "stageY" share 5 characters, so hashing starts at index 5, where they differ.
      size_t shared = CommonPrefixLength(fKeys[i], fKeys[j]);
      if (shared > skip) skip = shared;
    }
  }
  fSkip = static_cast<int32_t>(skip);

  // 4. One key: one slot.
  if (keyCount == 1) {
    fSlots = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t)));
    if (fSlots == nullptr) throw std::bad_alloc();
    fSlots[0] = 0;
    fSlotCount = 1;
    fSeedIndex = 0;
    fHashLength = 1;
    return;
  }

  // 5. Search hash lengths, slot counts and seeds for a table without
  //    collisions.
  if (startSeedIndex < 0 || startSeedIndex >= kSeedCount) startSeedIndex = 0;
  // Length is the outermost loop, so a shorter hash wins over a smaller table. Two equal keys
  // collide in every attempt; such a list ends without a table, and the fallback finds the first
  // of them.
  for (int32_t length = hashLength; static_cast<size_t>(length) <= longest; ++length) {
    for (uint32_t slots = keyCount + 7; slots <= kMaxSlots; slots += 11) {
      for (int32_t seed = startSeedIndex; seed < kSeedCount; ++seed) {
        if (TryBuild(seed, length, slots)) return;
      }
    }
  }
  // 6. No table: Lookup falls back to comparing every key.
  fHashLength = hashLength;
}

bool PropertyKeyHash::TryBuild(int32_t seedIndex, int32_t hashLength, uint32_t slotCount) {
  uint16_t* slots = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * slotCount));
  if (slots == nullptr) throw std::bad_alloc();
  for (uint32_t i = 0; i < slotCount; ++i) slots[i] = kNoKey;
  for (uint32_t k = 0; k < fKeyCount; ++k) {
    uint32_t slot = Hash(fKeys[k], seedIndex, hashLength, fSkip, slotCount);
    // One collision rejects these parameters. The fields are set only once every key has its own
    // slot, so a failed attempt leaves no trace.
    if (slots[slot] != kNoKey) {
      std::free(slots);
      return false;
    }
    slots[slot] = static_cast<uint16_t>(k);
  }
  fSlots = slots;
  fSlotCount = slotCount;
  fSeedIndex = seedIndex;
  fHashLength = hashLength;
  return true;
}

void PropertyKeyHash::BuildQuickSlots() {
  fKeyLengths = static_cast<uint32_t*>(std::malloc(sizeof(uint32_t) * fKeyCount));
  fQuickSlots = static_cast<uint16_t*>(std::malloc(sizeof(uint16_t) * kQuickSlotCount));
  if (fKeyLengths == nullptr || fQuickSlots == nullptr) throw std::bad_alloc();
  for (uint32_t i = 0; i < kQuickSlotCount; ++i) fQuickSlots[i] = kNoKey;
  for (uint32_t k = 0; k < fKeyCount; ++k) {
    const size_t length = std::strlen(fKeys[k]);
    fKeyLengths[k] = static_cast<uint32_t>(length);
    uint16_t& slot = fQuickSlots[QuickSlot(fKeys[k], length)];
    // A third key finds kSeveralKeys rather than kNoKey and leaves that mark in place.
    slot = slot == kNoKey ? static_cast<uint16_t>(k) : kSeveralKeys;
  }
}

PropertyKeyHash::~PropertyKeyHash() {
  for (uint32_t i = 0; i < fKeyCount; ++i) std::free(fKeys[i]);
  std::free(fKeys);
  std::free(fSlots);
  std::free(fQuickSlots);
  std::free(fKeyLengths);
}

int32_t PropertyKeyHash::Lookup(const char* name) const {
  if (name == nullptr || fKeyCount == 0) return -1;
  // A listed name has its key's length and end characters, so its quick
  // slot holds that key (or several keys).
  const size_t length = std::strlen(name);
  const uint16_t quick = fQuickSlots[QuickSlot(name, length)];
  if (quick == kNoKey) return -1;
  if (quick != kSeveralKeys) {
    // No other key shares this quick slot, so a mismatch is a final miss. Equal lengths are
    // required before memcmp reads that many bytes of the key.
    return fKeyLengths[quick] == length && std::memcmp(name, fKeys[quick], length) == 0 ? static_cast<int32_t>(quick)
                                                                                         : -1;
  }
  return HashedLookup(name);
}

int32_t PropertyKeyHash::HashedLookup(const char* name) const {
  if (fSlots == nullptr) {
    for (uint32_t i = 0; i < fKeyCount; ++i) {
      if (std::strcmp(name, fKeys[i]) == 0) return static_cast<int32_t>(i);
    }
    return -1;
  }
  uint32_t slot = Hash(name, fSeedIndex, fHashLength, fSkip, fSlotCount);
  uint16_t position = fSlots[slot];
  // Positions in a table stay below 254, so the high bit is set only in kNoKey.
  if ((position & 0x8000u) != 0) return -1;
  // An unlisted name can hash to an occupied slot, so the text must still match.
  return std::strcmp(name, fKeys[position]) == 0 ? static_cast<int32_t>(position) : -1;
}

}  // namespace Vun
