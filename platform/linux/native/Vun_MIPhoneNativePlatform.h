// The view platform as the native objects and the pickers it makes reach it:
// the engine's platform for files, fonts and memory, the host it runs on, the
// GL view the objects stand over, its folders, and the device the application
// presents itself as. The view platforms are the ones, and stand above the
// objects they make, which reach back to them only through this.
#pragma once

namespace Vun {

class HostGLView;
class MHost;
class MPlatform;
struct HostDirectories;

class MIPhoneNativePlatform {
public:
    virtual ~MIPhoneNativePlatform() = default;

    // The same platform as the engine sees it.
    virtual const MPlatform& GetPlatform() const = 0;
    virtual MHost& GetHost() const = 0;
    virtual HostGLView& GetView() const = 0;
    virtual const HostDirectories& GetDirectories() const = 0;
    // 0 phone, 1 pad.
    virtual int GetUserInterfaceIdiom() const = 0;
};

} // namespace Vun
