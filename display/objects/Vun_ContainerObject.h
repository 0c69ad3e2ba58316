// A group clipped to a rectangle of its own width and height, centred on its
// origin: children outside the rectangle are not drawn.
#pragma once

#include "Vun_GroupObject.h"

namespace Vun {

class Texture;
class Uniform;

class ContainerObject : public GroupObject {
public:
    ContainerObject(Vun_Allocator* allocator, StageObject* stage, float width, float height);
    ~ContainerObject() override;

    // Once, after construction: takes the display's container mask.
    void Initialize(Display& display);

    bool UpdateTransform(const Matrix& parentToDst) override;
    void Draw(Renderer& renderer) const override;
    void GetSelfBounds(Rect& rect) const override;
    void GetSelfBoundsForAnchor(Rect& rect) const override;
    bool HitTest(float x, float y) override;
    bool CanCull() const override { return true; }
    void SetSelfBounds(float width, float height) override;
    bool ShouldOffsetWithAnchor() const override { return IsProperty(kIsAnchorChildren); }

    float GetWidth() const { return fWidth; }
    float GetHeight() const { return fHeight; }
    const Uniform* GetClipUniform() const { return fClipUniform; }

private:
    void UpdateClipMatrix();

private:
    Texture* fClipTexture; // the display's; not owned
    Uniform* fClipUniform;
    float fWidth;
    float fHeight;
};

} // namespace Vun
