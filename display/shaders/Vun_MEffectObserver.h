// The paint an effect is set on, as the effect sees it: told when the
// effect's parameters change, and the way to the display object that draws
// with both.
#pragma once

namespace Vun {

class MDisplayObserver;

class MEffectObserver {
public:
    // The effect's vertex data changed.
    virtual void EffectVertexDataDidChange() = 0;
    // The effect's uniforms were made or changed.
    virtual void EffectUniformsDidChange() = 0;
    // The display object that draws with the paint; null while none does.
    virtual MDisplayObserver* GetObserver() const = 0;

protected:
    ~MEffectObserver() = default;
};

} // namespace Vun
