/*
 * Manages the raw memory behind the typed arrays, counting in elements whose size the caller
 * passes and running no constructors or destructors. Expand and PrepareCopy only install a new
 * buffer, which the typed caller must then fill, while PadToSize carries the old elements over
 * itself as bytes. New memory is obtained before the old state is touched, so an allocation that
 * throws leaves the array as it was.
 */
#include "Vun_Array.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace Vun {

namespace {

void* AllocateElements(size_t elementSize, int32_t n) {
  size_t count = n > 0 ? static_cast<size_t>(n) : 0;
  if (elementSize != 0 && count > SIZE_MAX / elementSize) throw std::bad_alloc();
  size_t bytes = elementSize * count;
  // Asking for at least 1 byte means that null can only signal a lack of memory, even for zero
  // elements.
  void* buffer = std::malloc(bytes > 0 ? bytes : 1);
  if (buffer == nullptr) throw std::bad_alloc();
  return buffer;
}

}  // namespace

ArrayStorage::~ArrayStorage() { std::free(fBuffer); }

int32_t ArrayStorage::GrownCapacity(int32_t capacity, int32_t minCapacity) {
  int32_t c = 4;
  if (capacity > c) c = capacity;
  if (minCapacity > c) c = minCapacity;
  int32_t step = c < 64 ? c : 64;
  if (c > INT32_MAX - step) throw std::bad_alloc();
  return c + step;
}

void* ArrayStorage::Preallocate(size_t elementSize, int32_t n) {
  void* buffer = AllocateElements(elementSize, n);
  std::free(fBuffer);
  fBuffer = buffer;
  fLength = 0;
  fCapacity = n > 0 ? n : 0;
  return fBuffer;
}

void ArrayStorage::ReleaseBuffer() {
  std::free(fBuffer);
  fBuffer = nullptr;
  fLength = 0;
  fCapacity = 0;
}

void* ArrayStorage::Expand(size_t elementSize, int32_t minCapacity) {
  int32_t capacity = GrownCapacity(fCapacity, minCapacity);
  void* buffer = AllocateElements(elementSize, capacity);
  void* previous = fBuffer;
  fBuffer = buffer;
  fCapacity = capacity;
  return previous;
}

void ArrayStorage::ShiftMem(int32_t index, int32_t shift, size_t elementSize) {
  // With length 5, index 3 and shift -2, elements 3 and 4 land on 1 and 2. For a positive shift
  // the caller must already have room past the length.
  if (shift == 0 || index >= fLength || index < 0) return;
  char* base = static_cast<char*>(fBuffer);
  size_t bytes = static_cast<size_t>(fLength - index) * elementSize;
  std::memmove(base + static_cast<ptrdiff_t>(index + shift) * static_cast<ptrdiff_t>(elementSize),
               base + static_cast<size_t>(index) * elementSize, bytes);
}

bool ArrayStorage::PadToSize(size_t elementSize, int32_t n) {
  bool grew = false;
  if (fCapacity < n) {
    // The current capacity can be left out because n already exceeds it: n = 10 gives 20.
    int32_t capacity = GrownCapacity(0, n);
    void* buffer = AllocateElements(elementSize, capacity);
    if (fBuffer != nullptr && fLength > 0) {
      std::memcpy(buffer, fBuffer, static_cast<size_t>(fLength) * elementSize);
    }
    std::free(fBuffer);
    std::memset(static_cast<char*>(buffer) + static_cast<size_t>(fLength) * elementSize, 0,
                static_cast<size_t>(n - fLength) * elementSize);
    fBuffer = buffer;
    fCapacity = capacity;
    grew = true;
  }
  if (fLength < n) fLength = n;
  return grew;
}

void* ArrayStorage::PrepareCopy(size_t elementSize, const ArrayStorage& other) {
  void* buffer = AllocateElements(elementSize, other.fLength);
  std::free(fBuffer);
  fBuffer = buffer;
  fLength = other.fLength;
  fCapacity = other.fLength;
  return fBuffer;
}

}  // namespace Vun
