// The abstract base of everything in the display tree: the transform with its
// cached object-to-stage matrix, the stage-space bounds, alpha, flags and the
// invalidation bits through which a change reaches its stage and scene.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaSourcePosition.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_Matrix.h"
#include "Vun_Rect.h"
#include "Vun_Transform.h"
#include "Vun_Vertex2.h"

#include <cstdint>
#include <string>

struct lua_State;

namespace Vun {

class BitmapMask;
class CPUResource;
class Display;
class DisplayObjectExtensionsBase;
class GroupObject;
class Renderer;
class ShaderFactory;
class StageObject;
class Uniform;

class DisplayObject : public MDisplayObserver {
public:
    enum Property : uint16_t {
        kIsVisible = 0x1,
        kIsHitTestable = 0x2,
        kIsInHitTestResult = 0x4,
        kIsForceDraw = 0x8,
        kIsHitTestMasked = 0x10,
        kIsOffScreen = 0x20,
        kIsPhysicsUpdating = 0x40,
        kIsV1Compatibility = 0x80,
        kIsReferencePointSet = 0x100,
        kIsAnchorChildren = 0x200,
        kIsOffscreenOwned = 0x400,
        // Set by a group when it is made: what finding the stage asks of
        // every moved object, without a virtual call.
        kIsGroup = 0x800,

        kDefaultProperties = 0x11,
    };

    enum ListenerMask : uint8_t {
        kTouchListener = 0x1,
        kTapListener = 0x2,
        kSpriteListener = 0x4,
        kMouseListener = 0x8,
        kFinalizeListener = 0x10,
    };

    enum GeometricProperty {
        kOriginX = 0,
        kOriginY,
        kScaleX,
        kScaleY,
        kRotation,
        kWidth,
        kHeight,
        kStageWidth,
        kStageHeight,
        kNumGeometricProperties,
    };

    static constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

    static uint8_t ListenerMaskForName(const char* name);
    // The names of the geometric properties, kNumGeometricProperties of them.
    static const char* const* GetGeometricPropertyNames(int& count);
    // The kind of a geometric property name; kNumGeometricProperties when unknown.
    static int GeometricPropertyForName(const char* name);

    explicit DisplayObject(Vun_Allocator* allocator);
    virtual ~DisplayObject();

    DisplayObject(const DisplayObject&) = delete;
    DisplayObject& operator=(const DisplayObject&) = delete;

    // Rebuilds srcToDst when the transform is dirty; true when it did.
    virtual bool UpdateTransform(const Matrix& parentToDst);
    virtual void Prepare(const Display& display);
    virtual void Translate(float dx, float dy);
    virtual void Draw(Renderer& renderer) const = 0;
    // Bounds in object space, before the transform.
    virtual void GetSelfBounds(Rect& rect) const = 0;
    virtual void GetSelfBoundsForAnchor(Rect& rect) const { GetSelfBounds(rect); }
    // Runs the "finalize" work of the object; the proxy joins in later.
    virtual void FinalizeSelf(lua_State* L);
    virtual bool GetTrimmedFrameOffset(float& dx, float& dy, bool mirror) const;
    bool GetTrimmedFrameOffset(float& dx, float& dy) const { return GetTrimmedFrameOffset(dx, dy, false); }
    virtual bool HitTest(float x, float y);
    virtual void DidUpdateTransform(Matrix& srcToDst) {}
    virtual void Scale(float sx, float sy, bool isNewValue);
    virtual void Rotate(float deltaDegrees);
    virtual void DidMoveOffscreen() {}
    virtual void WillMoveOnscreen() {}
    virtual bool CanCull() const { return true; }
    virtual void DidInsert(lua_State* L, GroupObject* parent) {}
    virtual void WillRemove(lua_State* L, GroupObject* parent) {}
    virtual GroupObject* AsGroupObject() { return nullptr; }
    virtual const GroupObject* AsGroupObject() const { return nullptr; }
    // Asks for the memory the frame reads of the object beyond its own block
    // (a shape's paint and geometry), some objects ahead of the work on it.
    virtual void PrefetchDrawData() const {}
    virtual void WillDraw(Renderer& renderer) const {}
    virtual void DidDraw(Renderer& renderer) const {}
    // The mask was set or removed (both null); objects that draw their own
    // render data put the mask's texture and matrix uniform into it.
    virtual void DidSetMask(BitmapMask* mask, Uniform* uniform) {}
    virtual void SetSelfBounds(float width, float height);
    virtual bool ShouldOffsetWithAnchor() const;
    virtual void SetV1Compatibility(bool on);

    // Invalidation.
    void Invalidate(uint16_t bits) final;
    uint16_t GetDirtyFlags() const { return fDirtyFlags; }
    bool IsDirty(uint16_t bits) const { return (fDirtyFlags & bits) != 0; }
    void SetDirty(uint16_t bits) { fDirtyFlags |= bits; }
    void ClearDirty(uint16_t bits) { fDirtyFlags &= static_cast<uint16_t>(~bits); }

    void SetProperty(uint16_t mask, bool on);
    bool IsProperty(uint16_t mask) const { return (fProperties & mask) != 0; }
    uint16_t GetProperties() const { return fProperties; }

    // The stage this object is on, NULL when on none.
    StageObject* GetStage() const;
    // Asks the scene of the object's stage for the next frame (a stage asks
    // its own).
    void InvalidateScene() override;
    void QueueRelease(CPUResource* resource) final;
    ShaderFactory* GetShaderFactory() const final;

    GroupObject* GetParent() const { return fParent; }
    const Matrix& GetSrcToDstMatrix() const { return fSrcToDst; }
    const Matrix& GetMatrix() const;
    const Transform& GetTransform() const { return fTransform; }
    const Rect& GetStageBounds();
    void BuildStageBounds();

    // The matrix from the parent's space to the content (stage) space, made
    // from the ancestors' local matrices: right also where an ancestor that
    // is not drawn has not rebuilt its own.
    Matrix GetParentToContentMatrix() const;

    void LocalToContent(Vertex2& point);
    void ContentToLocal(Vertex2& point);

    float GetGeometricProperty(int kind);
    void SetGeometricProperty(int kind, float value);
    // kOriginX (isX) or kOriginY without the look-up by kind: what a script
    // moving objects reads and assigns most.
    float GetOrigin(bool isX) const { return isX ? fTransform.GetX() : fTransform.GetY(); }
    void SetOrigin(bool isX, float value);

    void SetAnchorX(float x);
    void SetAnchorY(float y);
    // What the anchor moves the object's content by in its local matrix
    // (object units); (0, 0) when the anchor does not offset the object.
    Vertex2 GetAnchorOffset() const;
    float GetAnchorX() const { return fAnchorOffsetX + 0.5f; }
    float GetAnchorY() const { return fAnchorOffsetY + 0.5f; }
    void SetReferencePoint(int index);
    void ResetReferencePoint();

    bool IsVisible() const { return IsProperty(kIsVisible); }
    void SetVisible(bool on);
    void SetHitTestable(bool on) { SetProperty(kIsHitTestable, on); }
    bool IsHitTestable() const { return IsProperty(kIsHitTestable); }
    void SetHitTestMasked(bool on);
    void SetAnchorChildren(bool on);
    void SetPhysicsUpdating(bool on) { SetProperty(kIsPhysicsUpdating, on); }
    uint8_t GetAlpha() const { return fAlpha; }
    uint8_t GetEffectiveAlpha() const { return fEffectiveAlpha; }
    void SetAlpha(uint8_t alpha);
    void UpdateAlphaCumulative(uint8_t parentAlpha);
    void SetTransform(const Transform& transform);
    void ResetTransform();

    // The object's mask (owned; null removes it). The mask's matrix
    // uniform is made with allocator when the first mask is set.
    void SetMask(Vun_Allocator* allocator, BitmapMask* mask);
    BitmapMask* GetMask() const { return fRare ? fRare->fMask : nullptr; }
    Uniform* GetMaskUniform() const { return fRare ? fRare->fMaskUniform : nullptr; }
    // Kinds kOriginX .. kRotation of the mask's own transform; reads give 0
    // and writes do nothing without a mask.
    void SetMaskGeometricProperty(int kind, float value);
    float GetMaskGeometricProperty(int kind) const;

    // Off-screen culling against the screen bounds (empty: nothing culled).
    // ancestorsClean: the caller knows that no ancestor waits to rebuild its
    // transform, so clean stage bounds need no walk up the tree.
    void CullOffscreen(const Rect& screenBounds, bool ancestorsClean = false);
    bool IsOffScreen() const { return IsProperty(kIsOffScreen); }

    // Visible with some alpha, or hit-testable: worth transforming at all.
    bool ShouldUpdate() const;
    // Drawable now: forced, or prepared, visible and not transparent.
    bool ShouldDraw() const;
    // The test of objects that draw their own geometry: forced, or clean,
    // visible and not wholly transparent once the ancestors' alpha counts.
    bool ShouldDrawCumulative() const;

    uint8_t GetListenerMask() const { return fListenerMask; }
    void AddListenerMask(uint8_t mask) { fListenerMask |= mask; }

    void* GetFocusId() const { return fRare ? fRare->fFocusId : nullptr; }
    void SetFocusId(void* id) {
        if (id || fRare) {
            Rare().fFocusId = id;
        }
    }

    const char* GetClassName() const { return ClassNameAt(fClassIndex); }
    Vun_Allocator* GetAllocator() const { return fAllocator; }

    // Lua proxy (see Vun_DisplayObjectProxy.cpp). FinalizeSelf of every
    // subclass must reach DisplayObject::FinalizeSelf, which invalidates and
    // releases the proxy table.
    void InitProxy(lua_State* L) override;
    LuaProxy* GetProxy() const override { return fProxy; }
    void DetachProxy() override { fProxy = nullptr; }
    virtual const LuaProxyVTable& GetProxyVTable() const;
    // Where the proxy was made and where a script last set a base property,
    // as "source:line: "; empty while none was recorded.
    std::string GetDefinedLocation() const { return fDefined.ToString(); }
    std::string GetLastChangeLocation() const { return fLastChange.ToString(); }
    // Records the position of the script running at level as the last
    // change; kept as it was when that is not a Lua function with a line.
    // This runs on every assignment, so nothing is formatted here.
    void RecordLastChange(lua_State* L, int level) {
        if (level == 0) {
            fLastChange.RecordCurrent(L);
        } else {
            fLastChange.Record(L, level);
        }
    }
    void RemoveListenerMask(uint8_t mask) { fListenerMask &= static_cast<uint8_t>(~mask); }

    // The physics extension: the record of the object's body, null while it
    // has none. InitializeExtensions makes it on first use through the
    // installed factory and installs it in the proxy (false, nothing made,
    // while no factory is installed); ReleaseExtensions deletes it, which
    // lets go of the body.
    DisplayObjectExtensionsBase* GetExtensions() const { return fRare ? fRare->fExtensions : nullptr; }
    bool InitializeExtensions();
    void ReleaseExtensions();
    // Makes the extension record of an object; installed by the physics.
    // Returns the factory installed before.
    using ExtensionsFactory = DisplayObjectExtensionsBase* (*)(DisplayObject& owner);
    static ExtensionsFactory SetExtensionsFactory(ExtensionsFactory factory);

    // For groups only: the tree links.
    void SetParent(GroupObject* parent) { fParent = parent; }

protected:
    void SetClassName(const char* name) { fClassIndex = ClassIndexFor(name); }
    // Marks the stage bounds of this object and of its ancestors dirty.
    void InvalidateStageBounds();
    // Some ancestor (up to the first offscreen-owned one) must rebuild srcToDst.
    bool AncestorHasDirtyTransform() const;
    // The object's self bounds, clipped by the mask when hit tests and
    // bounds are masked.
    void GetMaskedSelfBounds(Rect& bounds) const;
    // Writes the matrix that takes stage positions of an object drawn with
    // srcToDst into the unit square of the mask texture; nothing without a
    // mask.
    void ComputeMaskUniform(const Matrix& srcToDst, Uniform& uniform) const;

protected:
    Vun_Allocator* fAllocator;
    GroupObject* fParent;
    Matrix fSrcToDst;
    mutable Transform fTransform;
    Rect fStageBounds;
    float fAnchorOffsetX;
    float fAnchorOffsetY;
    uint16_t fDirtyFlags;
    uint16_t fProperties;
    uint8_t fAlpha;
    uint8_t fEffectiveAlpha;
    uint8_t fListenerMask;

private:
    // The class name is kept as a byte naming an entry of a process-wide
    // table of the names objects were given.
    static uint8_t ClassIndexFor(const char* name);
    static const char* ClassNameAt(uint8_t index);

    uint8_t fClassIndex;

    // InvalidateStageBounds with the stage already looked up.
    // placementChanged: the object's place or size in its parent may have
    // changed, which moves the anchor of the groups above that anchor their
    // children.
    void MarkStageBoundsDirty(StageObject* stage, bool placementChanged = false);
    void FinalizeProxy(lua_State* L);
    void DetachProxyOnDelete();

    // What few objects have: the focus, the physics extension, a mask and
    // its matrix uniform. Made on first use, kept until the object goes.
    struct RareParts {
        void* fFocusId = nullptr;
        DisplayObjectExtensionsBase* fExtensions = nullptr;
        BitmapMask* fMask = nullptr;
        Uniform* fMaskUniform = nullptr;
    };
    RareParts& Rare() {
        if (!fRare) {
            fRare = new RareParts;
        }
        return *fRare;
    }

    LuaProxy* fProxy = nullptr;
    RareParts* fRare = nullptr;
    LuaSourcePosition fDefined;
    LuaSourcePosition fLastChange;
};

} // namespace Vun
