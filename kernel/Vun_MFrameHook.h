// Work the display runs once per update, after the scene's updatables and
// before the per-frame events (the runtime steps physics here).
#pragma once

namespace Vun {

class Display;

class MFrameHook {
public:
    virtual void Step(Display& display) = 0;

protected:
    ~MFrameHook() = default;
};

} // namespace Vun
