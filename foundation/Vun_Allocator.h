// The process-wide allocator handle and the log switch.
//
// Every engine object is constructed with a Vun_Allocator* and hands it on to
// the objects it creates. There is one handle per process: an opaque 8-byte
// block shared by everything, created by the first Acquire and freed by the
// last Release. Kernel buffers themselves come from the C heap; the handle
// only ties objects to the process that made them. Counter and switch are
// plain integers: use them from the main thread only.
#pragma once

#include <cstdint>

struct Vun_Allocator;

namespace Vun {

class SharedCounter {
 public:
  // Counter + 1; the first acquire creates the zeroed handle. Returns the
  // handle (null only when the C heap is exhausted).
  static Vun_Allocator* Acquire();
  // Counter - 1; the last release frees the handle. A release without a
  // matching acquire does nothing.
  static void Release(Vun_Allocator* allocator);
  // Address of the use counter.
  static int32_t* Counter();
};

}  // namespace Vun

// Log switch: logging is on while the switch is 0 (the start state).
void Vun_LogEnable();
void Vun_LogDisable();
bool Vun_LogIsEnabled();
