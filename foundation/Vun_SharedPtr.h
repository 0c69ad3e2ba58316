// Shared and weak references over one count block.
//
// A Vun::UseCount holds a strong and a weak count (weak counts the weak
// holders plus one while any strong holder exists). Vun::SharedCount and
// Vun::WeakCount hold a use count; Vun::SharedPtr<T> and Vun::WeakPtr<T> pair
// one with the object pointer. The object is deleted when the last strong
// holder goes; the use count when, after that, the last weak holder goes.
// A weak holder outlives its object safely and then reports NotNull() false.
//
// The counts are plain integers: use these on the main thread only.
#pragma once

#include <cstdint>
#include <new>
#include <type_traits>
#include <utility>

namespace Vun {

class UseCount {
 public:
  UseCount() : fStrong(1), fWeak(1) {}
  UseCount(const UseCount&) = delete;
  UseCount& operator=(const UseCount&) = delete;

  // Strong - 1; at 0 the object is freed and the strong side's weak
  // reference released.
  void ReleaseStrong();
  // Weak - 1; at 0 the use count deletes itself.
  void ReleaseWeak();

  void AddStrong() { ++fStrong; }
  void AddWeak() { ++fWeak; }
  int32_t GetStrong() const { return fStrong; }
  int32_t GetWeak() const { return fWeak; }

 protected:
  virtual ~UseCount() = default;
  // Deletes the counted object and clears the pointer to it.
  virtual void FreeObject() = 0;

 private:
  int32_t fStrong;
  int32_t fWeak;
};

// The use count of one counted type: deletes the object as a T.
template <typename T>
class TypedUseCount final : public UseCount {
 public:
  explicit TypedUseCount(T* object) : fObject(object) {}

 protected:
  void FreeObject() override {
    T* object = fObject;
    fObject = nullptr;
    delete object;
  }

 private:
  T* fObject;
};

class WeakCount;

class SharedCount {
 public:
  SharedCount() : fUseCount(nullptr) {}
  // Takes over the first strong reference of a new use count.
  explicit SharedCount(UseCount* newUseCount) : fUseCount(newUseCount) {}
  SharedCount(const SharedCount& other);
  SharedCount(SharedCount&& other) noexcept : fUseCount(std::exchange(other.fUseCount, nullptr)) {}
  // A strong reference from a weak one: only while the object is alive,
  // otherwise the holder stays empty.
  explicit SharedCount(const WeakCount& weak);
  ~SharedCount() { Release(); }

  SharedCount& operator=(const SharedCount& other);
  SharedCount& operator=(SharedCount&& other) noexcept;
  SharedCount& operator=(const WeakCount& weak);

  void Release();
  // A use count exists and its object is alive.
  bool NotNull() const;
  // Prints the use count's address and counts (no line end).
  void Print() const;
  UseCount* GetUseCount() const { return fUseCount; }

 private:
  void Assign(UseCount* useCount);

  UseCount* fUseCount;
};

class WeakCount {
 public:
  WeakCount() : fUseCount(nullptr) {}
  WeakCount(const SharedCount& shared);
  WeakCount(const WeakCount& other);
  WeakCount(WeakCount&& other) noexcept : fUseCount(std::exchange(other.fUseCount, nullptr)) {}
  ~WeakCount() { Release(); }

  WeakCount& operator=(const WeakCount& other);
  WeakCount& operator=(WeakCount&& other) noexcept;
  WeakCount& operator=(const SharedCount& shared);

  void Release();
  // A use count exists and its object is alive.
  bool NotNull() const;
  void Print() const;
  UseCount* GetUseCount() const { return fUseCount; }

 private:
  void Assign(UseCount* useCount);

  UseCount* fUseCount;
};

template <typename T>
class WeakPtr;

template <typename T>
class SharedPtr {
 public:
  SharedPtr() : fObject(nullptr) {}
  SharedPtr(std::nullptr_t) : fObject(nullptr) {}
  // Takes ownership of a new object (deleted as a Y).
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  explicit SharedPtr(Y* object) : fObject(object), fCount(NewUseCount(object)) {}

  SharedPtr(const SharedPtr& other) = default;
  SharedPtr(SharedPtr&& other) noexcept
      : fObject(std::exchange(other.fObject, nullptr)), fCount(std::move(other.fCount)) {}
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  SharedPtr(const SharedPtr<Y>& other) : fObject(other.fObject), fCount(other.fCount) {}

  // Null unless the weak pointer's object is still alive.
  explicit SharedPtr(const WeakPtr<T>& weak) : fObject(nullptr), fCount(weak.fCount) {
    if (fCount.NotNull()) fObject = weak.fObject;
  }

  SharedPtr& operator=(const SharedPtr& other) {
    T* object = other.fObject;  // other may go with the object we release
    fCount = other.fCount;
    fObject = object;
    return *this;
  }
  SharedPtr& operator=(SharedPtr&& other) noexcept {
    if (this != &other) {
      T* object = std::exchange(other.fObject, nullptr);
      fCount = std::move(other.fCount);
      fObject = object;
    }
    return *this;
  }

  void Release() {
    fCount.Release();
    fObject = nullptr;
  }

  bool NotNull() const { return fObject != nullptr && fCount.NotNull(); }
  bool IsNull() const { return !NotNull(); }
  explicit operator bool() const { return NotNull(); }

  T* Get() const { return fObject; }
  T* operator->() const { return fObject; }
  T& operator*() const { return *fObject; }
  const SharedCount& GetCount() const { return fCount; }

  template <typename Y>
  bool operator==(const SharedPtr<Y>& other) const { return fObject == other.Get(); }
  bool operator==(std::nullptr_t) const { return fObject == nullptr; }

 private:
  template <typename Y>
  friend class SharedPtr;
  template <typename Y>
  friend class WeakPtr;

  template <typename Y>
  static UseCount* NewUseCount(Y* object) {
    if (object == nullptr) return nullptr;
    try {
      return new TypedUseCount<Y>(object);
    } catch (...) {
      delete object;
      throw;
    }
  }

  T* fObject;
  SharedCount fCount;
};

template <typename T>
class WeakPtr {
 public:
  WeakPtr() : fObject(nullptr) {}
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  WeakPtr(const SharedPtr<Y>& shared) : fObject(shared.fObject), fCount(shared.fCount) {}
  WeakPtr(const WeakPtr& other) = default;
  WeakPtr(WeakPtr&& other) noexcept
      : fObject(std::exchange(other.fObject, nullptr)), fCount(std::move(other.fCount)) {}

  WeakPtr& operator=(const WeakPtr& other) {
    T* object = other.fObject;
    fCount = other.fCount;
    fObject = object;
    return *this;
  }
  WeakPtr& operator=(WeakPtr&& other) noexcept {
    if (this != &other) {
      T* object = std::exchange(other.fObject, nullptr);
      fCount = std::move(other.fCount);
      fObject = object;
    }
    return *this;
  }
  template <typename Y, typename = std::enable_if_t<std::is_convertible_v<Y*, T*>>>
  WeakPtr& operator=(const SharedPtr<Y>& shared) {
    T* object = shared.fObject;
    fCount = shared.fCount;
    fObject = object;
    return *this;
  }

  void Release() {
    fCount.Release();
    fObject = nullptr;
  }

  // The object is still alive.
  bool NotNull() const { return fObject != nullptr && fCount.NotNull(); }
  bool IsNull() const { return !NotNull(); }
  SharedPtr<T> Lock() const { return SharedPtr<T>(*this); }

  // The object's address for identity tests only: it may be dangling once
  // NotNull() is false. Never dereference it.
  const T* GetObjectAddress() const { return fObject; }
  const WeakCount& GetCount() const { return fCount; }

 private:
  template <typename Y>
  friend class SharedPtr;

  T* fObject;
  WeakCount fCount;
};

}  // namespace Vun
