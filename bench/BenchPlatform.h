// The platform the benchmarks run a runtime on: the engine's own allocator,
// a timer that never fires (the benchmark ticks the runtime itself), errors
// on standard error, and nothing else. A benchmark that reads files derives
// from it.
#ifndef BenchPlatform_H
#define BenchPlatform_H

#include "Vun_MPlatform.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Allocator.h"
#include "Vun_String.h"

#include <cstdio>

namespace KestroBench {

class IdleTimer : public Vun::PlatformTimer {
public:
    explicit IdleTimer(Vun::MCallback& callback) : PlatformTimer(callback) {}
    void Start() override { fRunning = true; }
    void Stop() override { fRunning = false; }
    void SetInterval(unsigned int) override {}
    bool IsRunning() const override { return fRunning; }

private:
    bool fRunning = false;
};

class Platform : public Vun::MPlatform {
public:
    Platform() : fAllocator(Vun::SharedCounter::Acquire()) {}
    ~Platform() override { Vun::SharedCounter::Release(fAllocator); }

    Vun_Allocator* GetAllocator() const override { return fAllocator; }
    Vun::PlatformTimer* CreateTimerWithCallback(Vun::MCallback& callback) const override {
        return new IdleTimer(callback);
    }
    void RuntimeErrorNotification(const char*, const char* message, const char*) const override {
        std::fprintf(stderr, "%s\n", message ? message : "");
    }
    void RaiseError(int, const char*) const override {}
    void PathForFile(const char*, int, int, Vun::String&) const override {}
    void BeginRuntime(const Vun::Runtime&) const override {}
    void EndRuntime(const Vun::Runtime&) const override {}
    void Suspend() const override {}
    void Resume() const override {}

private:
    Vun_Allocator* fAllocator;
};

} // namespace KestroBench

#endif // BenchPlatform_H
