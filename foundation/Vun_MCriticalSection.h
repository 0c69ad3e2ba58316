// A bracket around work that must not interleave with the engine's own Lua
// work. The runtime's opens and closes the platform's runtime hooks.
#pragma once

namespace Vun {

class MCriticalSection {
public:
    virtual void Begin() const = 0;
    virtual void End() const = 0;

protected:
    ~MCriticalSection() = default;
};

} // namespace Vun
