#include "Vun_ContainerObject.h"

#include "Vun_Display.h"
#include "Vun_Renderer.h"
#include "Vun_Uniform.h"

#include <cmath>

namespace Vun {

ContainerObject::ContainerObject(Vun_Allocator* allocator, StageObject* stage, float width, float height)
    : GroupObject(allocator, stage),
      fClipTexture(nullptr),
      fClipUniform(nullptr),
      fWidth(width),
      fHeight(height) {
    SetClassName("ContainerObject");
    SetProperty(kIsAnchorChildren, true);
    SetDirty(kContainerFlag);
}

ContainerObject::~ContainerObject() {
    // The uniform may still be in the frame being drawn.
    Uniform* uniform = fClipUniform;
    fClipUniform = nullptr;
    QueueRelease(uniform);
}

void ContainerObject::Initialize(Display& display) {
    if (fClipUniform) {
        return;
    }
    fClipTexture = display.GetContainerMaskTexture();
    fClipUniform = new Uniform(GetAllocator(), Uniform::kMat3);
    SetDirty(kContainerFlag);
}

bool ContainerObject::UpdateTransform(const Matrix& parentToDst) {
    const bool updated = GroupObject::UpdateTransform(parentToDst);
    if (updated || IsDirty(kContainerFlag)) {
        UpdateClipMatrix();
    }
    return updated;
}

void ContainerObject::UpdateClipMatrix() {
    if (!fClipUniform || fWidth <= 0.0f || fHeight <= 0.0f) {
        return;
    }
    // The clip rectangle in local space is centred on the origin, moved by
    // the anchor when the children are not anchored.
    Matrix mask;
    if (!IsProperty(kIsAnchorChildren) && DisplayObject::ShouldOffsetWithAnchor()) {
        mask.Translate(-fAnchorOffsetX * fWidth, -fAnchorOffsetY * fHeight);
    }
    // Stage position -> unit square of the clip -> the white square of the
    // 8 x 8 mask texture (texels 2 to 6: 0.25 to 0.75).
    Matrix m = fSrcToDst;
    m.Concat(mask);
    Matrix inverse;
    m.Invert(inverse);
    inverse.Translate(fWidth * 0.5f, fHeight * 0.5f);
    inverse.Scale(1.0f / fWidth, 1.0f / fHeight);
    inverse.Scale(0.5f, 0.5f);
    inverse.Translate(0.25f, 0.25f);
    if (inverse.IsIdentity()) {
        inverse.Set(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    }
    inverse.ToGLMatrix3x3(fClipUniform->GetData());
    fClipUniform->Invalidate();
}

void ContainerObject::Draw(Renderer& renderer) const {
    if (!ShouldDraw() || fWidth <= 0.0f || fHeight <= 0.0f) {
        return;
    }
    // A clip that keeps every pixel of what is drawn to (a container the
    // size of the screen) is not sampled: the same pixels, at a good part of
    // the cost of filling them on a software rasteriser.
    if (!fClipUniform || renderer.MaskKeepsWholeTarget(fClipUniform->GetData(), 0.25f, 0.75f)) {
        GroupObject::Draw(renderer);
        return;
    }
    renderer.PushMask(fClipTexture, fClipUniform);
    GroupObject::Draw(renderer);
    renderer.PopMask();
}

void ContainerObject::GetSelfBounds(Rect& rect) const {
    rect = Rect(-0.5f * fWidth, -0.5f * fHeight, 0.5f * fWidth, 0.5f * fHeight);
    if (!IsProperty(kIsAnchorChildren)) {
        rect.Translate(-fAnchorOffsetX * fWidth, -fAnchorOffsetY * fHeight);
    }
}

void ContainerObject::GetSelfBoundsForAnchor(Rect& rect) const {
    rect = Rect(-0.5f * fWidth, -0.5f * fHeight, 0.5f * fWidth, 0.5f * fHeight);
}

bool ContainerObject::HitTest(float x, float y) {
    return GetStageBounds().ContainsPoint(x, y);
}

void ContainerObject::SetSelfBounds(float width, float height) {
    if (std::fabs(width - fWidth) < kEpsilon && std::fabs(height - fHeight) < kEpsilon) {
        return;
    }
    if (width >= 0.0f) {
        fWidth = width;
    }
    if (height >= 0.0f) {
        fHeight = height;
    }
    fTransform.Invalidate();
    Invalidate(kContainerFlag | kTransformFlag);
}

} // namespace Vun
