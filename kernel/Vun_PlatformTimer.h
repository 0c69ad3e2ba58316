// The frame timer a platform makes for the runtime. While started it fires
// its callback once per interval.
#pragma once

#include "Vun_MCallback.h"

namespace Vun {

class PlatformTimer {
public:
    explicit PlatformTimer(MCallback& callback) : fCallback(callback) {}
    virtual ~PlatformTimer() = default;

    virtual void Start() = 0;
    virtual void Stop() = 0;
    virtual void SetInterval(unsigned int milliseconds) = 0;
    virtual bool IsRunning() const = 0;
    // Spare hooks; the runtime never calls them and the base does nothing.
    virtual void ReservedTimerHookA(void* argument) { (void)argument; }
    virtual void ReservedTimerHookB(void* argument) { (void)argument; }

protected:
    MCallback& fCallback;
};

} // namespace Vun
