// The runtime's frame timer on a view controller's display cycle. It never
// calls its callback itself: the display cycle draws the view, whose draw
// runs the runtime's frame. The timer only turns the runtime's interval into
// the controller's preferred frame rate.
#pragma once

#include "Vun_PlatformTimer.h"

#include <cstdint>

namespace Vun {

class MHostViewController;

class IPhoneViewControllerTimer : public PlatformTimer {
public:
    // The interval before the runtime sets one.
    static constexpr uint32_t kInitialInterval = 0x8000000;

    // The controller is not owned; null makes a timer that never runs.
    IPhoneViewControllerTimer(MCallback& callback, MHostViewController* viewController);
    ~IPhoneViewControllerTimer() override = default;

    // Sets the frame rate, only while the controller is paused.
    void Start() override;
    // Leaves the display cycle running: the draw skips the frame while the
    // runtime is suspended.
    void Stop() override;
    // Sets the frame rate for the interval whether or not the controller
    // runs; nothing when the interval is unchanged.
    void SetInterval(unsigned int milliseconds) override;
    // The controller is not paused.
    bool IsRunning() const override;

    uint32_t GetInterval() const { return fInterval; }

    // 1000 / interval, truncated (62 for 16 ms); an interval of 0 asks for the
    // fastest rate the screen allows.
    static int FramesPerSecondForInterval(uint32_t milliseconds);

private:
    void ApplyFrameRate();

    uint32_t fInterval;
    MHostViewController* fViewController;
};

} // namespace Vun
