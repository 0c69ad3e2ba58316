// A font the platform made (MPlatform::CreateFont, CreateSystemFont).
#pragma once

#include "Vun_Allocator.h"

namespace Vun {

class PlatformFont {
public:
    virtual ~PlatformFont() = default;

    virtual PlatformFont* CloneUsing(Vun_Allocator* allocator) const = 0;
    virtual const char* Name() const = 0;
    virtual void SetSize(float size) = 0;
    virtual float Size() const = 0;
    // The platform's own font object.
    virtual void* NativeObject() const = 0;
};

} // namespace Vun
