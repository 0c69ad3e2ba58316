/*
 * Keeps the state that objects of the display tree share: local transform, place on the stage,
 * bounds, alpha, mask and the dirty marks that tie them together. Setters store a value and
 * usually go through Invalidate, which marks the object, carries the bounds mark up its ancestors
 * and tells the stage that the scene changed. The frame's passes work the marks off again:
 * UpdateTransform must come first, parents before children, because Prepare and BuildStageBounds
 * use the fSrcToDst it leaves. Questions asked between frames (GetStageBounds, LocalToContent,
 * ContentToLocal) cannot count on that and work from the local matrices where fSrcToDst is stale.
 */
#include "Vun_DisplayObject.h"

#include "Vun_CPUResource.h"
#include "Vun_Display.h"
#include "Vun_DisplayObjectExtensionsBase.h"
#include "Vun_GroupObject.h"
#include "Vun_ObjectEvent.h"
#include "Vun_Paint.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"
#include "Vun_Uniform.h"

extern "C" {
#include "lua.h"
}

#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

namespace Vun {

namespace {

// A name's position is the number GeometricPropertyForName returns for it, so reordering the list
// renumbers the properties.
const char* const kGeometricPropertyNames[DisplayObject::kNumGeometricProperties] = {
    "xOrigin#", "yOrigin#", "xScale", "yScale", "rotation", "width", "height", "stageWidth#", "stageHeight#",
};

bool NearlyEqual(float a, float b) {
    return std::fabs(a - b) < DisplayObject::kEpsilon;
}

// An empty rectangle counts as 0 wide; its corner values are not subtracted.
float RectWidth(const Rect& r) {
    return r.NotEmpty() ? r.xMax - r.xMin : 0.0f;
}

float RectHeight(const Rect& r) {
    return r.NotEmpty() ? r.yMax - r.yMin : 0.0f;
}

// Compares a list entry with a name; a trailing punctuation mark of the entry
// ("xOrigin#") is not part of the name.
bool MatchesKey(const char* entry, const char* name) {
    size_t n = std::strlen(entry);
    // The n > 0 test keeps an empty entry from being read before its first character. "xOrigin#"
    // has 8 characters, so n becomes 7.
    if (n > 0 && (entry[n - 1] == '#' || entry[n - 1] == '!' || entry[n - 1] == '?')) {
        --n;
    }
    // The lengths must agree first: strncmp over n characters alone would let "widthX" match the
    // entry "width".
    return std::strlen(name) == n && std::strncmp(entry, name, n) == 0;
}

} // namespace

// A null or unlisted name gives 0, which sets no listener bit.
uint8_t DisplayObject::ListenerMaskForName(const char* name) {
    if (!name) {
        return 0;
    }
    if (0 == std::strcmp(name, "touch")) return kTouchListener;
    if (0 == std::strcmp(name, "tap")) return kTapListener;
    if (0 == std::strcmp(name, "sprite")) return kSpriteListener;
    if (0 == std::strcmp(name, "mouse")) return kMouseListener;
    if (0 == std::strcmp(name, "finalize")) return kFinalizeListener;
    return 0;
}

const char* const* DisplayObject::GetGeometricPropertyNames(int& count) {
    count = kNumGeometricProperties;
    return kGeometricPropertyNames;
}

// A null or unknown name gives kNumGeometricProperties, one past the last index, so the result
// must be checked before it is used to index the name list.
int DisplayObject::GeometricPropertyForName(const char* name) {
    if (name) {
        for (int i = 0; i < kNumGeometricProperties; ++i) {
            if (MatchesKey(kGeometricPropertyNames[i], name)) {
                return i;
            }
        }
    }
    return kNumGeometricProperties;
}

namespace {

// The names display objects report, the first one the default. A name not
// listed is added to the table the first time an object is given it; like
// the listed ones it must outlive every object. Past 256 names in all, a new
// name reports as the default.
constexpr const char* kClassNames[] = {
    "DisplayObject", "ShapeObject",    "ImageObject",       "GroupObject",         "ContainerObject",
    "StageObject",   "LineObject",     "EmitterObject",     "TextObject",          "EmbossedTextObject",
    "SpriteObject",  "SnapshotObject", "ParticleSystemObject",
};
constexpr int kNumClassNames = static_cast<int>(sizeof(kClassNames) / sizeof(kClassNames[0]));
// An object keeps its class as a uint8_t, which holds 0 to 255. With the 13 names listed above,
// 243 more can be added.
constexpr int kMaxClassNames = 256;

// Holds the pointers, not copies of the text. The lock covers reads too, since a push_back on
// another thread may move the vector's storage.
struct OtherClassNames {
    std::mutex lock;
    std::vector<const char*> names;
};

OtherClassNames& Others() {
    // Built at the first call, and the language makes that construction thread-safe, so it does
    // not depend on the order in which static objects are set up.
    static OtherClassNames others;
    return others;
}

} // namespace

// Turns a name into the small index an object stores; ClassNameAt turns it back. Listed names give
// 0 to 12, the first name added gives 13, the next 14. An index never changes, since names are
// only appended. The name must not be null.
uint8_t DisplayObject::ClassIndexFor(const char* name) {
    for (int i = 0; i < kNumClassNames; ++i) {
        // The pointer test spares the string comparison when the caller passes the very literal of
        // the list.
        if (name == kClassNames[i] || std::strcmp(name, kClassNames[i]) == 0) {
            return static_cast<uint8_t>(i);
        }
    }
    OtherClassNames& others = Others();
    // Held over both the search and the push_back: released in between, two threads could add the
    // same name twice.
    std::lock_guard<std::mutex> hold(others.lock);
    const int count = static_cast<int>(others.names.size());
    for (int i = 0; i < count; ++i) {
        if (std::strcmp(others.names[static_cast<size_t>(i)], name) == 0) {
            return static_cast<uint8_t>(kNumClassNames + i);
        }
    }
    // An index of 256 or more would wrap in the cast below and report some other class.
    if (kNumClassNames + count >= kMaxClassNames) {
        return 0;
    }
    others.names.push_back(name);
    return static_cast<uint8_t>(kNumClassNames + count);
}

// The index must be one ClassIndexFor returned: from 13 on it is used as a position among the
// added names without a range check.
const char* DisplayObject::ClassNameAt(uint8_t index) {
    if (index < kNumClassNames) {
        return kClassNames[index];
    }
    OtherClassNames& others = Others();
    std::lock_guard<std::mutex> hold(others.lock);
    return others.names[static_cast<size_t>(index - kNumClassNames)];
}

// Anchor offsets of 0 mean an anchor of 0.5, the centre, and class index 0 is the default name.
DisplayObject::DisplayObject(Vun_Allocator* allocator)
    : fAllocator(allocator),
      fParent(nullptr),
      fSrcToDst(),
      fTransform(),
      fStageBounds(),
      fAnchorOffsetX(0.0f),
      fAnchorOffsetY(0.0f),
      fDirtyFlags(kDefaultFlags),
      fProperties(kDefaultProperties),
      fAlpha(255),
      fEffectiveAlpha(255),
      fListenerMask(0),
      fClassIndex(0) {}

// The object owns its mask, its mask uniform and the rare parts that hold them. The stage is
// looked up through the parent, so a plain object that has none skips WillDeleteObject, and
// QueueRelease deletes its uniform at once.
DisplayObject::~DisplayObject() {
    ReleaseExtensions();
    DetachProxyOnDelete();
    if (StageObject* stage = GetStage()) {
        stage->WillDeleteObject(this);
    }
    if (fRare) {
        // The frame being drawn may still use the uniform.
        Uniform* uniform = fRare->fMaskUniform;
        fRare->fMaskUniform = nullptr;
        QueueRelease(uniform);
        delete fRare->fMask;
        delete fRare;
        fRare = nullptr;
    }
}

// ----------------------------------------------------------------------------
// Invalidation

void DisplayObject::InvalidateStageBounds() {
    // Makes no InvalidateScene call of its own; a caller that also needs a new frame asks for it,
    // as SetVisible does.
    MarkStageBoundsDirty(GetStage());
}

// Marks the object and the ancestors below the stage, whose bounds may depend on it.
// placementChanged says that the object moved rather than just changed shape; groups that anchor
// their children are then told as well.
void DisplayObject::MarkStageBoundsDirty(StageObject* stage, bool placementChanged) {
    fDirtyFlags |= kStageBoundsFlag;
    // Without a stage, or for an object owned by an offscreen parent, the object's own mark is
    // enough: the coordinate chain ends at an offscreen-owned object.
    if (!stage || IsProperty(kIsOffscreenOwned)) {
        return;
    }
    // Every ancestor up to the stage: a parent already marked says nothing
    // of the ones above it, since reading a group's bounds clears its mark
    // alone and leaves its descendants' marks set.
    for (GroupObject* p = fParent; p; p = p->GetParent()) {
        if (p == static_cast<GroupObject*>(stage)) {
            break;
        }
        p->SetDirty(kStageBoundsFlag);
        if (placementChanged && p->IsProperty(kIsAnchorChildren)) {
            p->FollowChildAnchor();
        }
        // Tested after the marking, so an offscreen-owned ancestor gets the mark itself but passes
        // it no further.
        if (p->IsProperty(kIsOffscreenOwned)) {
            break;
        }
    }
}

void DisplayObject::Invalidate(uint16_t bits) {
    // Without a mask the mask bit has nothing to rebuild.
    if (!GetMask()) {
        bits &= static_cast<uint16_t>(~kMaskFlag);
    }
    fDirtyFlags |= bits;
    // Every moved object comes here: the stage is looked up once for the
    // bounds and the scene.
    StageObject* stage = GetStage();
    // A mask or colour change alone leaves the bounds as they are.
    if (bits & (kGeometryFlag | kTransformFlag | kStageBoundsFlag)) {
        if (!stage || fParent == stage) {
            // No ancestor below the stage to mark.
            fDirtyFlags |= kStageBoundsFlag;
        } else {
            // A bare geometry change passes false, so anchoring groups are not asked to follow; a
            // transform or bounds change passes true.
            MarkStageBoundsDirty(stage, (bits & (kTransformFlag | kStageBoundsFlag)) != 0);
        }
    }
    // The anchor offset inside the cached local matrix is computed from the self bounds, so a new
    // shape makes that matrix stale too.
    if (bits & kGeometryFlag) {
        fTransform.Invalidate();
    }
    // Done whatever the bits were, even when the mask bit was the only one and has been dropped
    // above.
    if (stage) {
        stage->InvalidateScene();
    }
}

// Changes the bits and nothing else; a caller whose change affects bounds or drawing must
// invalidate as well.
void DisplayObject::SetProperty(uint16_t mask, bool on) {
    if (on) {
        fProperties |= mask;
    } else {
        fProperties &= static_cast<uint16_t>(~mask);
    }
}

// A group answers from its own stage field if that is set; otherwise the parent's field is read.
// There is no walk up the tree, so the lookup costs the same at any depth. Null when neither knows
// a stage.
StageObject* DisplayObject::GetStage() const {
    if (IsProperty(kIsGroup)) {
        if (StageObject* stage = static_cast<const GroupObject*>(this)->GetStageField()) {
            return stage;
        }
    }
    return fParent ? fParent->GetStageField() : nullptr;
}

void DisplayObject::InvalidateScene() {
    if (StageObject* stage = GetStage()) {
        stage->InvalidateScene();
    }
}

// Takes the resource over. The caller must not use it afterwards: off the stage it is already
// deleted on return. Null is ignored.
void DisplayObject::QueueRelease(CPUResource* resource) {
    if (!resource) {
        return;
    }
    StageObject* stage = GetStage();
    if (stage && stage->GetScene()) {
        stage->GetScene()->QueueRelease(resource);
    } else {
        // No scene to wait in: nothing can still be drawing it.
        delete resource;
    }
}

// Null while the object is on no stage, while the stage has no display, or before the display has
// made its renderer.
ShaderFactory* DisplayObject::GetShaderFactory() const {
    StageObject* stage = GetStage();
    Display* display = stage ? stage->GetDisplay() : nullptr;
    return display ? display->GetShaderFactory() : nullptr;
}

// ----------------------------------------------------------------------------
// Transform and bounds

bool DisplayObject::ShouldUpdate() const {
    // A hidden object, or one with alpha 0, is still kept up to date if it is hit-testable,
    // because touches need its current place.
    if (IsProperty(kIsVisible)) {
        return fAlpha != 0 || IsProperty(kIsHitTestable);
    }
    return IsProperty(kIsHitTestable);
}

// Looks at the object's own alpha, whereas ShouldDrawCumulative looks at the alpha combined with
// the parents'. With either, a mark of kRenderDirtyMask that is still set holds the object back,
// unless kIsForceDraw overrides everything.
bool DisplayObject::ShouldDraw() const {
    if (IsProperty(kIsForceDraw)) {
        return true;
    }
    return 0 == (fDirtyFlags & kRenderDirtyMask) && IsProperty(kIsVisible) && fAlpha != 0;
}

bool DisplayObject::ShouldDrawCumulative() const {
    if (IsProperty(kIsForceDraw)) {
        return true;
    }
    // An object of alpha 255 under a parent of alpha 0 has an effective alpha of 0 and is refused
    // here, though ShouldDraw accepts it. UpdateAlphaCumulative must have run for the value to be
    // current.
    return 0 == (fDirtyFlags & kRenderDirtyMask) && IsProperty(kIsVisible) && fEffectiveAlpha != 0;
}

// True only when fSrcToDst was rebuilt. parentToDst must already be current. An object skipped by
// ShouldUpdate keeps its mark and catches up once it is shown or hit-testable again.
bool DisplayObject::UpdateTransform(const Matrix& parentToDst) {
    if (!ShouldUpdate() || !IsDirty(kTransformFlag)) {
        return false;
    }
    fSrcToDst = parentToDst;
    // The parent's matrix stands on the left: a point goes through the local matrix first, then
    // through the parent's.
    fSrcToDst.Concat(GetMatrix());
    DidUpdateTransform(fSrcToDst);
    ClearDirty(kTransformFlag);
    // The new place calls for new geometry and a new mask matrix. kTransformFlag is left out on
    // purpose: it would set again the mark just cleared, and the transform would be rebuilt every
    // time.
    Invalidate(kGeometryFlag | kMaskFlag);
    fDirtyFlags |= kStageBoundsFlag;
    return true;
}

// Needs fSrcToDst as UpdateTransform left it. The mask mark is cleared even when there is no mask,
// since nothing else is waiting for it.
void DisplayObject::Prepare(const Display&) {
    if (IsDirty(kMaskFlag) && GetMask() && fRare->fMaskUniform) {
        ComputeMaskUniform(fSrcToDst, *fRare->fMaskUniform);
    }
    fDirtyFlags &= static_cast<uint16_t>(~kMaskFlag);
}

void DisplayObject::ComputeMaskUniform(const Matrix& srcToDst, Uniform& uniform) const {
    BitmapMask* mask = GetMask();
    if (!mask) {
        return;
    }
    // Stage position -> mask space (centred, content-sized) -> the unit
    // square of the mask texture.
    Matrix maskToDst = srcToDst;
    maskToDst.Concat(mask->GetTransform().Update());
    // With identity matrices and a mask of 100 x 50, stage point (0, 0) becomes (50, 25) and then
    // (0.5, 0.5), the middle of the texture; (-50, -25) becomes (0, 0).
    Matrix m;
    maskToDst.Invert(m);
    float w = 0.0f;
    float h = 0.0f;
    mask->GetContentSize(w, h);
    m.Translate(0.5f * w, 0.5f * h);
    // A mask without a size would divide by zero.
    if (w > 0.0f && h > 0.0f) {
        m.Scale(1.0f / w, 1.0f / h);
    }
    if (m.IsIdentity()) {
        m.Set(1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f);
    }
    m.ToGLMatrix3x3(uniform.GetData());
    uniform.Invalidate();
}

void DisplayObject::GetMaskedSelfBounds(Rect& bounds) const {
    GetSelfBounds(bounds);
    const BitmapMask* mask = GetMask();
    // The mask clips only when hit testing follows it. Both rectangles are in the object's own
    // space: x from -50 to 50 cut by a mask from -20 to 20 leaves a width of 40.
    if (mask && IsProperty(kIsHitTestMasked) && bounds.NotEmpty()) {
        Rect maskBounds;
        mask->GetSelfBounds(maskBounds);
        bounds.Intersect(maskBounds);
    }
}

Vertex2 DisplayObject::GetAnchorOffset() const {
    Vertex2 anchor{0.0f, 0.0f};
    if (ShouldOffsetWithAnchor()) {
        Rect r;
        GetSelfBoundsForAnchor(r);
        if (r.NotEmpty()) {
            // Moves the anchor point to the local origin. For x from -50 to 50, anchor 0 gives
            // -(-50 + 0) = 50, which puts the left edge at 0; anchor 1 gives -50.
            anchor.x = -(r.xMin + GetAnchorX() * (r.xMax - r.xMin));
            anchor.y = -(r.yMin + GetAnchorY() * (r.yMax - r.yMin));
        }
    }
    return anchor;
}

// The local matrix, rebuilt only when the cached one is not valid. The cache cannot see a change
// of anchor or trim, so code that changes one must invalidate fTransform, as SetAnchorX does.
const Matrix& DisplayObject::GetMatrix() const {
    // The anchor and trim offsets only matter to a rebuild.
    if (fTransform.IsValid()) {
        return fTransform.GetMatrix();
    }
    Vertex2 anchor{0.0f, 0.0f};
    const Vertex2* anchorOffset = nullptr;
    if (ShouldOffsetWithAnchor()) {
        anchor = GetAnchorOffset();
        anchorOffset = &anchor;
    }
    Vertex2 trim{0.0f, 0.0f};
    const Vertex2* trimOffset = nullptr;
    if (GetTrimmedFrameOffset(trim.x, trim.y)) {
        trimOffset = &trim;
    }
    return fTransform.Update(anchorOffset, trimOffset);
}

// Looks at the ancestors only, not at the object's own mark. An offscreen-owned ancestor still
// counts; those above it do not.
bool DisplayObject::AncestorHasDirtyTransform() const {
    for (const GroupObject* p = fParent; p; p = p->GetParent()) {
        if (p->IsDirty(kTransformFlag)) {
            return true;
        }
        if (p->IsProperty(kIsOffscreenOwned)) {
            break;
        }
    }
    return false;
}

// The bounds in content units, right at any moment, even before the first frame. The reference is
// to the member, which a later call may overwrite. While a transform mark is set here or above,
// each call computes the bounds again.
const Rect& DisplayObject::GetStageBounds() {
    const bool ancestorDirty = AncestorHasDirtyTransform();
    // A transform that was never applied (an object not yet drawn) counts
    // as stale bounds too.
    if (!IsDirty(kStageBoundsFlag | kTransformFlag) && !ancestorDirty) {
        return fStageBounds;
    }
    Rect bounds;
    GetMaskedSelfBounds(bounds);
    // An ancestor moved, so this object's fSrcToDst is stale although nobody marked it. The mark
    // selects the matrix walk below and makes the next UpdateTransform rebuild it.
    if (ancestorDirty) {
        fDirtyFlags |= kTransformFlag;
    }
    if (bounds.NotEmpty()) {
        float dx = 0.0f;
        float dy = 0.0f;
        if (GetTrimmedFrameOffset(dx, dy)) {
            bounds.Translate(dx, dy);
        }
        if (IsDirty(kTransformFlag)) {
            // srcToDst is stale: build the object-to-stage matrix from the
            // local matrices up to the highest ancestor that must rebuild its
            // own (every srcToDst below it is stale too), then that
            // ancestor's parent's srcToDst; map the rectangle once so that
            // the box stays tight.
            const GroupObject* top = nullptr;
            if (!IsProperty(kIsOffscreenOwned)) {
                for (const GroupObject* p = fParent; p; p = p->GetParent()) {
                    if (p->IsDirty(kTransformFlag)) {
                        top = p;
                    }
                    if (p->IsProperty(kIsOffscreenOwned)) {
                        break;
                    }
                }
            }
            // Mapping a box level by level would let it grow: a square of side 10 turned by 45
            // degrees and then back would end 20 wide instead of 10. Hence one matrix for the
            // whole way.
            Matrix m = GetMatrix();
            const GroupObject* p = IsProperty(kIsOffscreenOwned) ? nullptr : fParent;
            // With the object in A, A in B, and B the highest marked one, m becomes B * A * local,
            // and p moves on to B's parent, whose fSrcToDst is current. With no marked ancestor
            // the loop is skipped and p stays the direct parent.
            if (top) {
                for (; p; p = p->GetParent()) {
                    m.PreConcat(p->GetMatrix());
                    if (p == top) {
                        p = p->IsProperty(kIsOffscreenOwned) ? nullptr : p->GetParent();
                        break;
                    }
                }
            }
            if (p) {
                m.PreConcat(p->GetSrcToDstMatrix());
            }
            m.Apply(bounds);
        } else {
            fSrcToDst.Apply(bounds);
        }
    }
    fStageBounds = bounds;
    // Only the bounds mark goes. The transform mark must stay for UpdateTransform, since fSrcToDst
    // was not changed here.
    ClearDirty(kStageBoundsFlag);
    return fStageBounds;
}

// The variant for the frame's passes: it takes fSrcToDst as it is, without looking at the
// ancestors. Run before UpdateTransform, it would store the old place and clear the mark, so the
// error would stay.
void DisplayObject::BuildStageBounds() {
    if (!IsDirty(kStageBoundsFlag)) {
        return;
    }
    Rect bounds;
    GetMaskedSelfBounds(bounds);
    if (bounds.NotEmpty()) {
        float dx = 0.0f;
        float dy = 0.0f;
        if (GetTrimmedFrameOffset(dx, dy)) {
            bounds.Translate(dx, dy);
        }
        fSrcToDst.Apply(bounds);
    }
    fStageBounds = bounds;
    ClearDirty(kStageBoundsFlag);
}

// Leaves out the object's own matrix. Built from local matrices, so it holds even when fSrcToDst
// is stale; identity for an object without a parent or owned offscreen.
Matrix DisplayObject::GetParentToContentMatrix() const {
    Matrix m;
    if (IsProperty(kIsOffscreenOwned)) {
        return m;
    }
    for (const GroupObject* p = fParent; p; p = p->GetParent()) {
        m.PreConcat(p->GetMatrix());
        if (p->IsProperty(kIsOffscreenOwned)) {
            break;
        }
    }
    return m;
}

// Carries the point up in place, one local matrix after the other, so no matrix product is needed.
void DisplayObject::LocalToContent(Vertex2& point) {
    float dx = 0.0f;
    float dy = 0.0f;
    if (GetTrimmedFrameOffset(dx, dy, false)) {
        point.x += dx;
        point.y += dy;
    }
    GetMatrix().Apply(point);
    if (IsProperty(kIsOffscreenOwned)) {
        return;
    }
    for (GroupObject* p = fParent; p; p = p->GetParent()) {
        p->GetMatrix().Apply(point);
        if (p->IsProperty(kIsOffscreenOwned)) {
            break;
        }
    }
}

// The way back needs the whole chain as one matrix, which is then inverted. For an unscaled object
// at x 10 in a group at x 100, content x 115 becomes local x 5. The trim offset comes off last
// because it goes on first in the other direction.
void DisplayObject::ContentToLocal(Vertex2& point) {
    Matrix m = GetMatrix();
    if (!IsProperty(kIsOffscreenOwned)) {
        for (GroupObject* p = fParent; p; p = p->GetParent()) {
            m.PreConcat(p->GetMatrix());
            if (p->IsProperty(kIsOffscreenOwned)) {
                break;
            }
        }
    }
    Matrix inverse;
    m.Invert(inverse);
    inverse.Apply(point);
    float dx = 0.0f;
    float dy = 0.0f;
    if (GetTrimmedFrameOffset(dx, dy)) {
        point.x -= dx;
        point.y -= dy;
    }
}

void DisplayObject::FinalizeSelf(lua_State* L) {
    // Listeners hear "finalize" while the proxy still answers; one that
    // raises is reported and the proxy goes all the same.
    if (fProxy && L && (fListenerMask & kFinalizeListener)) {
        const int top = lua_gettop(L);
        const FinalizeEvent event;
        (void)Vun_DisplayObjectDispatchEventWithTarget(L, *this, event, 1);
        // Drops whatever the dispatch left on the Lua stack.
        lua_settop(L, top);
    }
    FinalizeProxy(L);
}

// Leaves the offsets untouched, so callers set them to 0 beforehand.
bool DisplayObject::GetTrimmedFrameOffset(float&, float&, bool) const {
    return false;
}

bool DisplayObject::HitTest(float, float) {
    return false;
}

// ----------------------------------------------------------------------------
// Geometric changes

void DisplayObject::Translate(float dx, float dy) {
    // A step below kEpsilon on both axes is dropped, not saved up: many tiny moves in a row leave
    // the object where it is.
    if (std::fabs(dx) < kEpsilon && std::fabs(dy) < kEpsilon) {
        return;
    }
    fTransform.Translate(dx, dy);
    if (DisplayObjectExtensionsBase* extensions = GetExtensions()) {
        extensions->DidMoveOwner(false);
    }
    Invalidate(kGeometryFlag | kTransformFlag | kMaskFlag);
}

void DisplayObject::Rotate(float deltaDegrees) {
    if (std::fabs(deltaDegrees) < kEpsilon) {
        return;
    }
    fTransform.Rotate(deltaDegrees);
    if (DisplayObjectExtensionsBase* extensions = GetExtensions()) {
        // true tells the extensions of a turn; Translate passes false.
        extensions->DidMoveOwner(true);
    }
    Invalidate(kGeometryFlag | kTransformFlag | kStageBoundsFlag);
}

void DisplayObject::Scale(float sx, float sy, bool isNewValue) {
    // As factors, 1 and 1 change nothing. With isNewValue they are the scale itself, and 1 may
    // well differ from the current one.
    if (!isNewValue && NearlyEqual(sx, 1.0f) && NearlyEqual(sy, 1.0f)) {
        return;
    }
    fTransform.SetScale(isNewValue, sx, sy);
    Invalidate(kGeometryFlag | kTransformFlag | kStageBoundsFlag);
}

// Reaches a size by scaling: from scale 1, a self width of 50 and a wanted width of 100 give the
// factor 2. A value of 0 or less leaves that axis alone.
void DisplayObject::SetSelfBounds(float width, float height) {
    if (width > 0.0f) {
        Rect r;
        GetSelfBounds(r);
        const float w0 = RectWidth(r);
        // An object without any width cannot be scaled to one, and the division would be by zero.
        if (std::fabs(w0) >= kEpsilon && std::fabs(width) >= kEpsilon) {
            Scale(width / w0, 1.0f, false);
        }
    }
    if (height > 0.0f) {
        Rect r;
        GetSelfBounds(r);
        const float h0 = RectHeight(r);
        if (std::fabs(h0) >= kEpsilon && std::fabs(height) >= kEpsilon) {
            Scale(1.0f, height / h0, false);
        }
    }
}

// True when the anchor is off the centre; a centred anchor is taken to need no shift.
bool DisplayObject::ShouldOffsetWithAnchor() const {
    return !(std::fabs(fAnchorOffsetX) < kEpsilon && std::fabs(fAnchorOffsetY) < kEpsilon);
}

// The flag is kept twice, here and in the transform, and the two must change together.
void DisplayObject::SetV1Compatibility(bool on) {
    SetProperty(kIsV1Compatibility, on);
    fTransform.SetCompatibility(on);
}

// Width and height are those of the shape before its own transform; the stage sizes are measured
// after all transforms and may have to be computed first. Any other number gives 0.
float DisplayObject::GetGeometricProperty(int kind) {
    switch (kind) {
        case kOriginX:
        case kOriginY:
            return GetOrigin(kind == kOriginX);
        case kScaleX:
        case kScaleY:
        case kRotation:
            return fTransform.GetProperty(kind);
        case kWidth:
        case kHeight: {
            Rect r;
            GetSelfBounds(r);
            return kWidth == kind ? RectWidth(r) : RectHeight(r);
        }
        case kStageWidth:
        case kStageHeight: {
            const Rect& r = GetStageBounds();
            return kStageWidth == kind ? RectWidth(r) : RectHeight(r);
        }
        default:
            return 0.0f;
    }
}

void DisplayObject::SetGeometricProperty(int kind, float value) {
    switch (kind) {
        case kWidth:
            // -1 keeps SetSelfBounds off the other axis.
            SetSelfBounds(value, -1.0f);
            return;
        case kHeight:
            SetSelfBounds(-1.0f, value);
            return;
        case kOriginX:
        case kOriginY:
            SetOrigin(kind == kOriginX, value);
            return;
        case kScaleX:
        case kScaleY:
        case kRotation:
            break;
        // The stage sizes end up here as well: they are results and cannot be set.
        default:
            return;
    }
    const float current = fTransform.GetProperty(kind);
    if (value == current) {
        return;
    }
    if (kind == kRotation) {
        // Rotation goes through Rotate so that the extensions hear of it.
        Rotate(value - current);
    } else {
        fTransform.SetProperty(kind, value);
        Invalidate(kGeometryFlag | kTransformFlag | kMaskFlag);
    }
}

void DisplayObject::SetOrigin(bool isX, float value) {
    const float current = GetOrigin(isX);
    if (value == current) {
        return;
    }
    // Moves by the difference instead of storing the value, so Translate's threshold and its call
    // to the extensions apply here too.
    if (isX) {
        Translate(value - current, 0.0f);
    } else {
        Translate(0.0f, value - current);
    }
}

void DisplayObject::SetAnchorX(float x) {
    // Stored relative to the centre: anchor 0 becomes -0.5, 0.5 becomes 0 and 1 becomes 0.5.
    const float offset = x - 0.5f;
    if (std::fabs(offset - fAnchorOffsetX) >= kEpsilon) {
        fAnchorOffsetX = offset;
        // The matrix first: the invalidation looks at the new place.
        fTransform.Invalidate();
        Invalidate(kTransformFlag | kStageBoundsFlag);
    }
}

void DisplayObject::SetAnchorY(float y) {
    const float offset = y - 0.5f;
    if (std::fabs(offset - fAnchorOffsetY) >= kEpsilon) {
        fAnchorOffsetY = offset;
        // The matrix first: the invalidation looks at the new place.
        fTransform.Invalidate();
        Invalidate(kTransformFlag | kStageBoundsFlag);
    }
}

// Indices 1 to 8 run around the box, starting at its xMin, yMin corner; 3 gives (0.5, -0.5), the
// xMax, yMin corner. Any other index means the centre. The flag is set even then, which is what
// sets this apart from ResetReferencePoint.
void DisplayObject::SetReferencePoint(int index) {
    static const float kOffsets[8][2] = {
        {-0.5f, -0.5f}, {0.0f, -0.5f}, {0.5f, -0.5f}, {0.5f, 0.0f},
        {0.5f, 0.5f}, {0.0f, 0.5f}, {-0.5f, 0.5f}, {-0.5f, 0.0f},
    };
    if (index >= 1 && index <= 8) {
        fAnchorOffsetX = kOffsets[index - 1][0];
        fAnchorOffsetY = kOffsets[index - 1][1];
    } else {
        fAnchorOffsetX = 0.0f;
        fAnchorOffsetY = 0.0f;
    }
    SetProperty(kIsReferencePointSet, true);
    fTransform.Invalidate();
    Invalidate(kTransformFlag | kStageBoundsFlag);
}

void DisplayObject::ResetReferencePoint() {
    fAnchorOffsetX = 0.0f;
    fAnchorOffsetY = 0.0f;
    SetProperty(kIsReferencePointSet, false);
    fTransform.Invalidate();
    Invalidate(kTransformFlag | kStageBoundsFlag);
}

// ----------------------------------------------------------------------------
// Visibility, alpha, transform

void DisplayObject::SetVisible(bool on) {
    if (on == IsProperty(kIsVisible)) {
        return;
    }
    SetProperty(kIsVisible, on);
    // Both calls are needed: the first marks the bounds up the tree, the second asks for a new
    // frame.
    InvalidateStageBounds();
    InvalidateScene();
}

void DisplayObject::SetHitTestMasked(bool on) {
    if (on == IsProperty(kIsHitTestMasked)) {
        return;
    }
    SetProperty(kIsHitTestMasked, on);
    // Only a mask clips the bounds.
    if (GetMask()) {
        InvalidateStageBounds();
    }
}

void DisplayObject::SetAnchorChildren(bool on) {
    SetProperty(kIsAnchorChildren, on);
    // The anchor's offset is part of the cached local matrix: kept, the
    // group would stay where it was until something else moved it.
    fTransform.Invalidate();
    Invalidate(kTransformFlag | kStageBoundsFlag);
}

void DisplayObject::SetAlpha(uint8_t alpha) {
    if (alpha == fAlpha) {
        return;
    }
    // Only a step to or from 0 touches the bounds: 255 to 128 does not, 128 to 0 does.
    const bool visibilityChanged = (0 == alpha) != (0 == fAlpha);
    fAlpha = alpha;
    if (visibilityChanged) {
        InvalidateStageBounds();
    }
    fDirtyFlags |= kColorFlag;
    InvalidateScene();
}

void DisplayObject::UpdateAlphaCumulative(uint8_t parentAlpha) {
    // The shift divides by 256, not 255: 128 under 128 gives 64, but 200 under 255 would give 199.
    // Taking 255 separately keeps opaque parents from dimming their children a little at each
    // level.
    const uint8_t effective = 255 == parentAlpha
        ? fAlpha
        : static_cast<uint8_t>((static_cast<unsigned>(fAlpha) * parentAlpha) >> 8);
    // Telling the scene without a change would keep it dirty frame after frame.
    if (effective != fEffectiveAlpha) {
        fDirtyFlags |= kColorFlag;
        InvalidateScene();
        fEffectiveAlpha = effective;
    }
}

void DisplayObject::SetTransform(const Transform& transform) {
    // Copied value by value, so that the compatibility setting of fTransform is not replaced.
    fTransform.SetProperty(Transform::kOriginX, transform.GetX());
    fTransform.SetProperty(Transform::kOriginY, transform.GetY());
    fTransform.SetProperty(Transform::kRotation, transform.GetRotation());
    fTransform.SetProperty(Transform::kScaleX, transform.GetXScale());
    fTransform.SetProperty(Transform::kScaleY, transform.GetYScale());
    // Invalidate drops the cached matrix only for kGeometryFlag, which is not passed here.
    fTransform.Invalidate();
    Invalidate(kTransformFlag);
}

void DisplayObject::ResetTransform() {
    SetTransform(Transform());
}

// ----------------------------------------------------------------------------
// Mask

void DisplayObject::SetMask(Vun_Allocator* allocator, BitmapMask* mask) {
    // Takes the mask over and deletes the one before. The same mask again must stop here, or it
    // would be deleted while still being set. A null mask removes the current one.
    if (mask == GetMask()) {
        return;
    }
    RareParts& rare = Rare();
    delete rare.fMask;
    rare.fMask = mask;
    if (!mask) {
        if (rare.fMaskUniform) {
            // The uniform may still be in use by a frame, so it is queued rather than deleted.
            // When one mask replaces another, the uniform is kept.
            Uniform* uniform = rare.fMaskUniform;
            rare.fMaskUniform = nullptr;
            QueueRelease(uniform);
        }
        DidSetMask(nullptr, nullptr);
    } else {
        if (!rare.fMaskUniform) {
            rare.fMaskUniform = new Uniform(allocator ? allocator : fAllocator, Uniform::kMat3);
        }
        DidSetMask(mask, rare.fMaskUniform);
    }
    Invalidate(kMaskFlag | kStageBoundsFlag);
}

void DisplayObject::SetMaskGeometricProperty(int kind, float value) {
    BitmapMask* mask = GetMask();
    // The range test relies on the scales lying between kOriginX and kRotation; widths and heights
    // of a mask cannot be set.
    if (!mask || kind < kOriginX || kind > kRotation) {
        return;
    }
    Transform& transform = mask->GetTransform();
    if (transform.GetProperty(kind) == value) {
        return;
    }
    transform.SetProperty(kind, value);
    Invalidate(kMaskFlag | kStageBoundsFlag);
}

float DisplayObject::GetMaskGeometricProperty(int kind) const {
    BitmapMask* mask = GetMask();
    // Without a mask the answer is 0 for the scales as well, not 1.
    if (!mask || kind < kOriginX || kind > kRotation) {
        return 0.0f;
    }
    return mask->GetTransform().GetProperty(kind);
}

// Keeps kIsOffScreen in step with the screen bounds. ancestorsClean is the caller's word that no
// ancestor has a stale transform; it spares each object the walk up the tree in GetStageBounds.
void DisplayObject::CullOffscreen(const Rect& screenBounds, bool ancestorsClean) {
    // A hidden or transparent object that still takes touches is culled as
    // a drawn one is: a culled mark left from before it moved on screen
    // would keep touches from it.
    if (!ShouldUpdate()) {
        return;
    }
    // Empty screen bounds mean no culling, not that nothing is visible: everything counts as on
    // screen.
    if (screenBounds.IsEmpty()) {
        if (IsProperty(kIsOffScreen)) {
            WillMoveOnscreen();
            SetProperty(kIsOffScreen, false);
        }
        return;
    }
    const bool fresh = ancestorsClean && !IsDirty(kStageBoundsFlag | kTransformFlag);
    const bool intersects = (fresh ? fStageBounds : GetStageBounds()).Intersects(screenBounds);
    const bool culled = IsProperty(kIsOffScreen);
    // Equal values mean a change: both true, the object came back; both false, it has just left.
    // Otherwise the mark is already right and no hook runs.
    if (intersects != culled) {
        return;
    }
    if (intersects) {
        // The hook runs while the object still counts as culled; on the way out the mark is set
        // before DidMoveOffscreen.
        WillMoveOnscreen();
        SetProperty(kIsOffScreen, false);
    } else {
        SetProperty(kIsOffScreen, true);
        DidMoveOffscreen();
    }
}

} // namespace Vun
