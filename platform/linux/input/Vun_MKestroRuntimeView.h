// The GL view that runs a game, as what stands over it and around it reaches
// it: native text objects hand their editing to its input, the web popup
// places itself by its runtime's display, the device registers the view's
// sensor observer and asks it for the orientation it turns from. A host's
// plain GL view is not one, and these then do without.
#pragma once

#include <memory>

namespace Vun {

class KestroViewInput;
class MHost;
class MKestroSensorObserver;
class Runtime;

class MKestroRuntimeView {
public:
    virtual ~MKestroRuntimeView() = default;

    virtual MHost& GetHost() const = 0;
    // Null before the runtime is made and after it is torn down.
    virtual Runtime* GetRuntime() const = 0;
    // The view's touch, tap, key and text input.
    virtual KestroViewInput& GetInput() const = 0;
    // What the device registers with the sensors for this view.
    virtual const std::shared_ptr<MKestroSensorObserver>& GetSensorObserver() const = 0;
    // The orientation the next change is measured from, when none is known
    // yet: the device's current one.
    virtual void RecordDeviceOrientation() = 0;
};

} // namespace Vun
