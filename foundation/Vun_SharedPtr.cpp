/*
 * Keeps the strong and weak counts that decide when an object and its use count are deleted. The
 * holders add and drop references; UseCount frees the object at strong 0 and itself at weak 0.
 * Copies add a reference, whereas moves hand over the existing one without touching the counts.
 */
#include "Vun_SharedPtr.h"

#include <cstdio>

namespace Vun {

void UseCount::ReleaseStrong() {
  if (fStrong <= 0) return;
  if (--fStrong == 0) {
    // The strong side's weak reference is dropped only after the object is freed, so the use count
    // survives a destructor that releases weak holders of its own object. With strong 1 and weak
    // 2, the object goes, weak falls to 1, and the last weak holder deletes the use count.
    FreeObject();
    ReleaseWeak();
  }
}

void UseCount::ReleaseWeak() {
  // The use count must come from new, and no member may be touched after this.
  if (--fWeak == 0) delete this;
}

SharedCount::SharedCount(const SharedCount& other) : fUseCount(other.fUseCount) {
  if (fUseCount != nullptr) fUseCount->AddStrong();
}

SharedCount::SharedCount(const WeakCount& weak) : fUseCount(nullptr) {
  if (weak.NotNull()) {
    fUseCount = weak.GetUseCount();
    fUseCount->AddStrong();
  }
}

void SharedCount::Assign(UseCount* useCount) {
  if (useCount == fUseCount) return;
  if (useCount != nullptr) useCount->AddStrong();
  UseCount* old = fUseCount;
  fUseCount = useCount;
  // Released last, since deleting the old object can run code that reaches this holder; by then it
  // already refers to the new count.
  if (old != nullptr) old->ReleaseStrong();
}

SharedCount& SharedCount::operator=(const SharedCount& other) {
  Assign(other.fUseCount);
  return *this;
}

SharedCount& SharedCount::operator=(SharedCount&& other) noexcept {
  if (this != &other) {
    UseCount* old = fUseCount;
    fUseCount = std::exchange(other.fUseCount, nullptr);
    if (old != nullptr) old->ReleaseStrong();
  }
  return *this;
}

SharedCount& SharedCount::operator=(const WeakCount& weak) {
  // A dead object is never revived: its strong count stays at 0.
  Assign(weak.NotNull() ? weak.GetUseCount() : nullptr);
  return *this;
}

void SharedCount::Release() {
  UseCount* old = fUseCount;
  // Cleared before the release, so a nested Release on this holder finds null and cannot drop the
  // reference twice.
  fUseCount = nullptr;
  if (old != nullptr) old->ReleaseStrong();
}

bool SharedCount::NotNull() const { return fUseCount != nullptr && fUseCount->GetStrong() > 0; }

void SharedCount::Print() const {
  if (fUseCount != nullptr) {
    // The weak figure includes the strong side's own reference: a live object with two weak
    // holders shows weak(3).
    std::printf("\t[%p]\tstrong(%d)\tweak(%d)", static_cast<void*>(fUseCount), fUseCount->GetStrong(),
                fUseCount->GetWeak());
  } else {
    std::printf("\t[SharedCount] UseCount is NULL.");
  }
}

WeakCount::WeakCount(const SharedCount& shared) : fUseCount(shared.GetUseCount()) {
  // Also taken when the object is already dead: the use count stays readable for this holder, and
  // NotNull reports false.
  if (fUseCount != nullptr) fUseCount->AddWeak();
}

WeakCount::WeakCount(const WeakCount& other) : fUseCount(other.fUseCount) {
  if (fUseCount != nullptr) fUseCount->AddWeak();
}

void WeakCount::Assign(UseCount* useCount) {
  if (useCount == fUseCount) return;
  if (useCount != nullptr) useCount->AddWeak();
  UseCount* old = fUseCount;
  fUseCount = useCount;
  // This can delete the old use count but never the object, which depends on the strong count
  // alone.
  if (old != nullptr) old->ReleaseWeak();
}

WeakCount& WeakCount::operator=(const WeakCount& other) {
  Assign(other.fUseCount);
  return *this;
}

WeakCount& WeakCount::operator=(WeakCount&& other) noexcept {
  if (this != &other) {
    UseCount* old = fUseCount;
    fUseCount = std::exchange(other.fUseCount, nullptr);
    if (old != nullptr) old->ReleaseWeak();
  }
  return *this;
}

WeakCount& WeakCount::operator=(const SharedCount& shared) {
  Assign(shared.GetUseCount());
  return *this;
}

void WeakCount::Release() {
  UseCount* old = fUseCount;
  fUseCount = nullptr;
  if (old != nullptr) old->ReleaseWeak();
}

bool WeakCount::NotNull() const { return fUseCount != nullptr && fUseCount->GetStrong() > 0; }

void WeakCount::Print() const {
  if (fUseCount != nullptr) {
    std::printf("\t[%p]\tstrong(%d)\tweak(%d)", static_cast<void*>(fUseCount), fUseCount->GetStrong(),
                fUseCount->GetWeak());
  } else {
    std::printf("\t[WeakCount] UseCount is NULL.");
  }
}

}  // namespace Vun
