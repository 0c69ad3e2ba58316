// Absolute time: a monotonic tick counter and its conversion to milliseconds
// and microseconds, used for frame timing, elapsed time and profiling.
//
// On Linux the ticks are CLOCK_MONOTONIC nanoseconds (timebase 1/1).
//
// The clock is switchable so that tests (and tools) can drive frames, timers
// and transitions from a virtual clock:
//
//   Vun::VirtualClock clock;            // starts at tick 0, timebase 1/1
//   clock.Install();                    // Vun_GetAbsoluteTime() now reads it
//   clock.AdvanceMilliseconds(16);      // time moves only when told to
//   ...                                 // the destructor restores the system clock
//
// Any other source can be installed with Vun_SetAbsoluteTimeSource. Install
// and remove sources from the main thread while nothing else reads the clock
// (in tests, before the runtime starts or between frames).
#pragma once

#include <cstdint>

namespace Vun {

// A tick source: fNow(fContext) returns the tick count; ticks × fNumer /
// fDenom are nanoseconds.
struct AbsoluteTimeSource {
  uint64_t (*fNow)(void* context);
  void* fContext;
  uint32_t fNumer;
  uint32_t fDenom;
};

// A clock that moves only when told to. Non-copyable; while installed it must
// stay alive (the destructor uninstalls it).
class VirtualClock {
 public:
  explicit VirtualClock(uint64_t startTicks = 0, uint32_t numer = 1, uint32_t denom = 1);
  ~VirtualClock();

  VirtualClock(const VirtualClock&) = delete;
  VirtualClock& operator=(const VirtualClock&) = delete;

  void Install();
  // Restores the system clock when this clock is the one installed.
  void Uninstall();
  bool IsInstalled() const;

  uint64_t GetTicks() const { return fTicks; }
  void SetTicks(uint64_t ticks) { fTicks = ticks; }
  void Advance(uint64_t ticks) { fTicks += ticks; }
  // Advances by the number of ticks that the timebase makes of ms / us.
  void AdvanceMilliseconds(double ms);
  void AdvanceMicroseconds(double us);

  const AbsoluteTimeSource& GetSource() const { return fSource; }

 private:
  static uint64_t Now(void* context);

  AbsoluteTimeSource fSource;
  uint64_t fTicks;
};

}  // namespace Vun

// Installs source as the process clock; null restores the system clock. The
// source must stay valid while installed. The conversions below take their
// factors from the installed source's timebase.
void Vun_SetAbsoluteTimeSource(const Vun::AbsoluteTimeSource* source);

// The current tick count.
uint64_t Vun_GetAbsoluteTime();
// ticks × (numer / denom / 1000000), truncated.
uint64_t Vun_AbsoluteToMilliseconds(uint64_t ticks);
// ticks × (numer / denom / 1000), truncated.
uint64_t Vun_AbsoluteToMicroseconds(uint64_t ticks);

// Exported for plugins.
extern "C" {
__attribute__((visibility("default"))) uint64_t Vun_GetPreciseAbsoluteTime(void);
__attribute__((visibility("default"))) float Vun_PreciseAbsoluteToMilliseconds(uint64_t ticks);
__attribute__((visibility("default"))) float Vun_PreciseAbsoluteToMicroseconds(uint64_t ticks);
}
