// The display object as the paints, paths and effects it draws with see it:
// they tell it what their change made stale, ask it to redraw, and hand it
// the GPU resources they drop so they go once no frame in flight draws them.
// It extends the object's face to Lua rather than standing beside it, so a
// display object carries one vtable pointer: objects are many, and their
// size shows in every walk over the tree.
#pragma once

#include "Vun_MLuaProxyable.h"

#include <cstdint>

namespace Vun {

class CPUResource;
class ShaderFactory;

class MDisplayObserver : public MLuaProxyable {
public:
    // Invalidation bits.
    enum DirtyFlags : uint16_t {
        kGeometryFlag = 0x1,
        kPaintFlag = 0x2,
        kColorFlag = 0x4,
        kTransformFlag = 0x8,
        kProgramFlag = 0x10,
        kMaskFlag = 0x40,
        kStageBoundsFlag = 0x80,
        kContainerFlag = 0x100,

        kDefaultFlags = 0x1F,
        // What a prepared group keeps (the stage bounds and everything above
        // the mask size).
        kPreparedKeepMask = 0xFE80,
        // Everything that must be clean before a group draws.
        kRenderDirtyMask = 0x17F,
    };

    virtual void Invalidate(uint16_t bits) = 0;
    // Asks for the next frame to be drawn.
    virtual void InvalidateScene() = 0;
    // Hands resource to the scene for release a few frames later; without a
    // stage the resource is deleted at once.
    virtual void QueueRelease(CPUResource* resource) = 0;
    // The shader factory of the display the object is on; null when on none.
    virtual ShaderFactory* GetShaderFactory() const = 0;

protected:
    ~MDisplayObserver() = default;
};

} // namespace Vun
