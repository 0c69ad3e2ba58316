// The base platform's frame timer. It follows the host's display refresh (the
// display link: every frame, or every second frame when the interval is 33 ms
// or more) or, without a display refresh to follow, a repeating timer of the
// interval. Both run on the host's run loop.
#pragma once

#include "Vun_PlatformTimer.h"

#include <cstdint>
#include <memory>

namespace Vun {

class HostRunLoop;
class HostTimer;

// The target of the display link and of the repeating timer.
class AppleCallback {
public:
    AppleCallback() = default;
    explicit AppleCallback(MCallback* callback) : fCallback(callback) {}

    MCallback* callback() const { return fCallback; }
    void setCallback(MCallback* callback) { fCallback = callback; }
    // One tick of the callback.
    void invoke();

private:
    MCallback* fCallback = nullptr; // not owned
};

class AppleDisplayLinkTimer : public PlatformTimer {
public:
    static constexpr uint32_t kUnsetInterval = 134217728;
    // The interval (milliseconds) of the repeating timer that hook B switches to.
    static constexpr uint32_t kFastInterval = 3;

    // refreshRate: frames per second of the display; 0 when there is no display
    // refresh to follow (the repeating timer is used).
    AppleDisplayLinkTimer(MCallback& callback, HostRunLoop& runLoop, int refreshRate);
    ~AppleDisplayLinkTimer() override;

    void Start() override;
    void Stop() override;
    void SetInterval(unsigned int milliseconds) override;
    bool IsRunning() const override;
    // Back to the display link (when it exists) with the saved interval.
    void ReservedTimerHookA(void* argument) override;
    // Off the display link, onto a 3 ms repeating timer.
    void ReservedTimerHookB(void* argument) override;

    // 1 or 2 while on the display link, else 0.
    int GetFrameInterval() const { return fDisplayLink ? fFrameInterval : 0; }
    bool IsOnDisplayLink() const { return fDisplayLink != nullptr; }
    uint32_t GetInterval() const { return fInterval; }

private:
    HostRunLoop& fRunLoop;
    int fRefreshRate;
    std::shared_ptr<HostTimer> fDisplayLink;
    std::shared_ptr<HostTimer> fSystemTimer;
    AppleCallback fTarget;
    uint32_t fInterval = kUnsetInterval;
    bool fUseDisplayLink;
    uint32_t fSavedInterval = kUnsetInterval;
    int fFrameInterval = 1;
};

} // namespace Vun
