/*
 * Reads the process clock through a replaceable source and converts its ticks to milliseconds and
 * microseconds. Installing a source derives both factors from its timebase, then publishes the
 * pointer that later reads go through. A VirtualClock is such a source: it passes itself as the
 * context and reports a tick count that only its own methods move.
 */
#include "Vun_AbsoluteTime.h"

#include <time.h>

#include <atomic>

namespace {

uint64_t SystemNow(void*) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

const Vun::AbsoluteTimeSource kSystemSource = {&SystemNow, nullptr, 1, 1};

std::atomic<const Vun::AbsoluteTimeSource*> sSource{&kSystemSource};

// Conversion factors of the installed source, computed when it is installed.
std::atomic<double> sMillisecondsPerTick{1.0 / 1000000.0};
std::atomic<double> sMicrosecondsPerTick{1.0 / 1000.0};

}  // namespace

void Vun_SetAbsoluteTimeSource(const Vun::AbsoluteTimeSource* source) {
  // A source that could not be called, or would divide by zero, counts as a request for the system
  // clock.
  if (source == nullptr || source->fNow == nullptr || source->fDenom == 0) source = &kSystemSource;
  double ratio = static_cast<double>(source->fNumer) / static_cast<double>(source->fDenom);
  sMillisecondsPerTick.store(ratio / 1000000.0);
  sMicrosecondsPerTick.store(ratio / 1000.0);
  // The three stores are not one atomic step, so a conversion running meanwhile could pair old
  // ticks with new factors.
  sSource.store(source);
}

uint64_t Vun_GetAbsoluteTime() {
  const Vun::AbsoluteTimeSource* source = sSource.load();
  return source->fNow(source->fContext);
}

uint64_t Vun_AbsoluteToMilliseconds(uint64_t ticks) {
  // The cast drops the fraction: at timebase 1/1, 1999999 ticks give 1 ms.
  return static_cast<uint64_t>(static_cast<double>(ticks) * sMillisecondsPerTick.load());
}

uint64_t Vun_AbsoluteToMicroseconds(uint64_t ticks) {
  return static_cast<uint64_t>(static_cast<double>(ticks) * sMicrosecondsPerTick.load());
}

uint64_t Vun_GetPreciseAbsoluteTime(void) { return Vun_GetAbsoluteTime(); }

float Vun_PreciseAbsoluteToMilliseconds(uint64_t ticks) {
  return static_cast<float>(Vun_AbsoluteToMilliseconds(ticks));
}

float Vun_PreciseAbsoluteToMicroseconds(uint64_t ticks) {
  return static_cast<float>(Vun_AbsoluteToMicroseconds(ticks));
}

namespace Vun {

// A zero denominator becomes 1; otherwise Vun_SetAbsoluteTimeSource would install the system clock
// instead.
VirtualClock::VirtualClock(uint64_t startTicks, uint32_t numer, uint32_t denom)
    : fSource{&VirtualClock::Now, this, numer, denom != 0 ? denom : 1}, fTicks(startTicks) {}

VirtualClock::~VirtualClock() { Uninstall(); }

uint64_t VirtualClock::Now(void* context) { return static_cast<VirtualClock*>(context)->fTicks; }

void VirtualClock::Install() { Vun_SetAbsoluteTimeSource(&fSource); }

void VirtualClock::Uninstall() {
  // The test keeps a clock that is being destroyed from removing a source installed after it.
  if (IsInstalled()) Vun_SetAbsoluteTimeSource(nullptr);
}

bool VirtualClock::IsInstalled() const { return sSource.load() == &fSource; }

void VirtualClock::AdvanceMilliseconds(double ms) {
  if (ms <= 0 || fSource.fNumer == 0) return;
  // Inverts the timebase and rounds to the nearest tick: at 125/3, 1 ms is 1000000 * 3 / 125 =
  // 24000 ticks.
  fTicks += static_cast<uint64_t>(ms * 1000000.0 * fSource.fDenom / fSource.fNumer + 0.5);
}

void VirtualClock::AdvanceMicroseconds(double us) {
  if (us <= 0 || fSource.fNumer == 0) return;
  fTicks += static_cast<uint64_t>(us * 1000.0 * fSource.fDenom / fSource.fNumer + 0.5);
}

}  // namespace Vun
