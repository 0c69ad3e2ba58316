/*
 * Counts the users of one shared heap block, creating it on first use and freeing it after the
 * last, and keeps the logging switch.
 */
#include "Vun_Allocator.h"

#include <cstdlib>

struct Vun_Allocator {
  uint64_t fReserved;
};

namespace {

int32_t sAllocatorUseCount = 0;
Vun_Allocator* sAllocator = nullptr;
unsigned char sLogDisabled = 0;

}  // namespace

namespace Vun {

Vun_Allocator* SharedCounter::Acquire() {
  if (sAllocator == nullptr) {
    sAllocator = static_cast<Vun_Allocator*>(std::calloc(1, sizeof(Vun_Allocator)));
    // The count is still unchanged here, so a failed acquire must not be paired with a release.
    if (sAllocator == nullptr) return nullptr;
  }
  ++sAllocatorUseCount;
  return sAllocator;
}

void SharedCounter::Release(Vun_Allocator* allocator) {
  (void)allocator;
  // A negative count would make later releases miss zero.
  if (sAllocatorUseCount <= 0) return;
  if (--sAllocatorUseCount == 0) {
    std::free(sAllocator);
    sAllocator = nullptr;
  }
}

int32_t* SharedCounter::Counter() { return &sAllocatorUseCount; }

}  // namespace Vun

void Vun_LogEnable() { sLogDisabled = 0; }
void Vun_LogDisable() { sLogDisabled = 1; }
bool Vun_LogIsEnabled() { return sLogDisabled == 0; }
