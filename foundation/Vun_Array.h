// Growable arrays and fixed-size number arrays.
//
// Vun::ArrayStorage is the untyped storage (C heap buffer, length, capacity,
// allocator handle); Vun::Array<T> is its typed front end. A full array grows
// to c + min(c, 64) elements with c = max(4, capacity, requested): appending
// one at a time gives 8, 16, 32, 64, 128, then 64 more at a time.
//
// Vun::PtrArray<T> holds T* and owns its elements: removing with deletion,
// Empty and the destructor delete each non-null element. Vun::LightPtrArray<T>
// holds the same pointers and owns nothing.
//
// Elements of trivially copyable types are moved as bytes; other types are
// copy/move constructed and destroyed properly, so an array of, say, a struct
// holding a Vun::WeakPtr is safe.
#pragma once

#include <cassert>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "Vun_Allocator.h"

namespace Vun {

class ArrayStorage {
 public:
  explicit ArrayStorage(Vun_Allocator* allocator)
      : fBuffer(nullptr), fLength(0), fCapacity(0), fAllocator(allocator) {}
  ~ArrayStorage();

  ArrayStorage(const ArrayStorage&) = delete;
  ArrayStorage& operator=(const ArrayStorage&) = delete;

  // Gives the storage a buffer of exactly n elements, length 0, capacity n,
  // releasing any buffer it held. Returns the new buffer.
  void* Preallocate(size_t elementSize, int32_t n);

  // Installs a buffer of the grown capacity (see GrownCapacity) and returns
  // the previous buffer. The length is unchanged and nothing is copied: the
  // caller copies Length() elements from the returned buffer and frees it
  // with std::free.
  void* Expand(size_t elementSize, int32_t minCapacity);

  // Moves the elements from index to length - 1 by shift places (towards the
  // end when shift > 0, towards the start when < 0). The length is unchanged.
  void ShiftMem(int32_t index, int32_t shift, size_t elementSize);

  // Grows the buffer to hold n elements when needed (zero-filling the new
  // elements) and raises the length to n. Returns whether the buffer grew.
  bool PadToSize(size_t elementSize, int32_t n);

  // Allocates a buffer for other's length and sets length and capacity to it;
  // the caller copies the elements. Returns the new buffer.
  void* PrepareCopy(size_t elementSize, const ArrayStorage& other);

  // Frees the buffer; length and capacity become 0.
  void ReleaseBuffer();

  // The growth rule: c = max(4, capacity, minCapacity); c + min(c, 64).
  static int32_t GrownCapacity(int32_t capacity, int32_t minCapacity);

  int32_t Length() const { return fLength; }
  int32_t Capacity() const { return fCapacity; }
  Vun_Allocator* Allocator() const { return fAllocator; }

 protected:
  void* fBuffer;
  int32_t fLength;
  int32_t fCapacity;
  Vun_Allocator* fAllocator;
};

template <typename T>
class Array : public ArrayStorage {
 protected:
  static constexpr bool kTrivial = std::is_trivially_copyable_v<T>;

 public:
  explicit Array(Vun_Allocator* allocator) : ArrayStorage(allocator) {}
  virtual ~Array() { DestroyRange(0, fLength); fLength = 0; }

  // Removes every element (deleting owned pointers in Vun::PtrArray). The
  // buffer stays.
  virtual void Empty() { DestroyRange(0, fLength); fLength = 0; }

  void Append(const T& element) { Insert(-1, element); }

  // Makes room for at least n elements (the buffer grows by the growth rule
  // from n); the length and the elements are unchanged.
  void Reserve(int32_t n) {
    if (n > fCapacity) Grow(n);
  }
  void Prepend(const T& element) { Insert(0, element); }

  // A negative index means the end. Requires index <= Length().
  void Insert(int32_t index, const T& element) {
    if (index < 0 || index > fLength) {
      assert(index < 0 && "Vun::Array::Insert index past the end");
      index = fLength;
    }
    T copy(element);  // element may live in the buffer we are about to move
    if (fLength == fCapacity) Grow(0);
    T* items = Items();
    if (index < fLength) {
      if constexpr (kTrivial) {
        ShiftMem(index, 1, sizeof(T));
      } else {
        new (&items[fLength]) T(std::move(items[fLength - 1]));
        for (int32_t i = fLength - 1; i > index; --i) items[i] = std::move(items[i - 1]);
        items[index] = std::move(copy);
        ++fLength;
        return;
      }
    }
    new (&items[index]) T(std::move(copy));
    ++fLength;
  }

  // Removes count elements from index on (count is cut to the end). Nothing
  // is deleted; Vun::PtrArray::Remove can delete owned pointers.
  void Remove(int32_t index, int32_t count) {
    if (count <= 0 || fLength == 0 || index < 0 || index >= fLength) return;
    if (count > fLength - index) count = fLength - index;
    T* items = Items();
    if constexpr (kTrivial) {
      ShiftMem(index + count, -count, sizeof(T));
    } else {
      for (int32_t i = index; i + count < fLength; ++i) items[i] = std::move(items[i + count]);
      DestroyRange(fLength - count, fLength);
    }
    fLength -= count;
  }

  // n = 0 does nothing; an empty array first gets a buffer of exactly n
  // elements; then copies of fill are appended until the length is n.
  void PadToSize(int32_t n, const T& fill) {
    if (n <= 0) return;
    if (fLength == 0 && fCapacity < n) {
      Preallocate(sizeof(T), n);
    }
    while (fLength < n) Append(fill);
  }

  // Length 0; the buffer stays and nothing is deleted.
  void Clear() { DestroyRange(0, fLength); fLength = 0; }

  // Length 0 and no buffer (nothing is deleted): for an array that is only
  // filled now and then and should hold no memory in between.
  void FreeBuffer() {
    DestroyRange(0, fLength);
    ReleaseBuffer();
  }

  // Copies source elements first to end - 1 to the start of this array, which
  // the caller has sized to hold them.
  void Copy(const Array<T>& source, int32_t first, int32_t end) {
    static_assert(std::is_trivially_copyable_v<T>, "Copy moves bytes");
    if (end <= first) return;
    assert(end - first <= fCapacity);
    std::memcpy(fBuffer, source.Items() + first, sizeof(T) * static_cast<size_t>(end - first));
  }

  // Element address by index; no bounds check.
  T& operator[](int32_t index) { return Items()[index]; }
  const T& operator[](int32_t index) const { return Items()[index]; }
  T* WriteAccess() { return Items(); }
  const T* ReadAccess() const { return Items(); }

  T* begin() { return Items(); }
  T* end() { return Items() + fLength; }
  const T* begin() const { return Items(); }
  const T* end() const { return Items() + fLength; }

 protected:
  T* Items() { return static_cast<T*>(fBuffer); }
  const T* Items() const { return static_cast<const T*>(fBuffer); }

  void Grow(int32_t minCapacity) {
    T* old = static_cast<T*>(Expand(sizeof(T), minCapacity));
    if (old == nullptr) return;
    if constexpr (kTrivial) {
      std::memcpy(fBuffer, old, sizeof(T) * static_cast<size_t>(fLength));
    } else {
      T* items = Items();
      for (int32_t i = 0; i < fLength; ++i) {
        new (&items[i]) T(std::move(old[i]));
        old[i].~T();
      }
    }
    std::free(old);
  }

  void DestroyRange(int32_t first, int32_t end) {
    if constexpr (!std::is_trivially_destructible_v<T>) {
      T* items = Items();
      for (int32_t i = first; i < end; ++i) items[i].~T();
    }
  }
};

template <typename T>
class PtrArray : public Array<T*> {
 public:
  explicit PtrArray(Vun_Allocator* allocator) : Array<T*>(allocator) {}
  ~PtrArray() override { DeleteRange(0, this->fLength); this->fLength = 0; }

  void Empty() override { DeleteRange(0, this->fLength); this->fLength = 0; }

  using Array<T*>::Remove;
  // Removes count elements from index on (count is cut to the end), deleting
  // each non-null one in index order when shouldDelete is set.
  void Remove(int32_t index, int32_t count, bool shouldDelete) {
    if (count <= 0 || this->fLength == 0 || index < 0 || index >= this->fLength) return;
    if (count > this->fLength - index) count = this->fLength - index;
    if (shouldDelete) DeleteRange(index, index + count);
    Array<T*>::Remove(index, count);
  }

 protected:
  void DeleteRange(int32_t first, int32_t end) {
    T** items = this->Items();
    for (int32_t i = first; i < end; ++i) {
      T* item = items[i];
      items[i] = nullptr;
      delete item;
    }
  }
};

template <typename T>
class LightPtrArray : public PtrArray<T> {
 public:
  explicit LightPtrArray(Vun_Allocator* allocator) : PtrArray<T>(allocator) {}
  ~LightPtrArray() override { this->fLength = 0; }

  void Empty() override { this->fLength = 0; }
};

// Fixed-size arrays of numbers, sized once by Reserve.
template <typename T>
class FixedNumberArray {
 public:
  explicit FixedNumberArray(Vun_Allocator* allocator)
      : fCount(0), fItems(nullptr), fAllocator(allocator) {}
  ~FixedNumberArray() { std::free(fItems); }

  FixedNumberArray(const FixedNumberArray&) = delete;
  FixedNumberArray& operator=(const FixedNumberArray&) = delete;

  // n elements all equal to fill. On allocation failure returns null and
  // leaves the array as it was.
  T* Reserve(uint32_t n, T fill) {
    T* items = static_cast<T*>(std::malloc(sizeof(T) * (n > 0 ? n : 1)));
    if (items == nullptr) return nullptr;
    for (uint32_t i = 0; i < n; ++i) items[i] = fill;
    std::free(fItems);
    fItems = items;
    fCount = n;
    return fItems;
  }

  uint32_t Count() const { return fCount; }
  // Element address by index; no bounds check.
  T* At(uint32_t index) { return fItems + index; }
  const T* At(uint32_t index) const { return fItems + index; }
  bool IsValidIndex(int64_t index) const { return index >= 0 && index < static_cast<int64_t>(fCount); }
  Vun_Allocator* Allocator() const { return fAllocator; }

 private:
  uint32_t fCount;
  T* fItems;
  Vun_Allocator* fAllocator;
};

class IntArray : public FixedNumberArray<int32_t> {
 public:
  using FixedNumberArray<int32_t>::FixedNumberArray;
};

class ShortArray : public FixedNumberArray<int16_t> {
 public:
  using FixedNumberArray<int16_t>::FixedNumberArray;
};

}  // namespace Vun
