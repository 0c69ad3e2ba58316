// A callback that a platform timer fires once per frame.
#pragma once

namespace Vun {

class MCallback {
public:
    virtual void operator()() = 0;
    virtual ~MCallback() = default;
};

} // namespace Vun
