#include "Vun_GroupObject.h"

#include "Vun_Display.h"
#include "Vun_Paint.h"
#include "Vun_Renderer.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

namespace Vun {

GroupObject::GroupObject(Vun_Allocator* allocator, StageObject* stage)
    : DisplayObject(allocator), fStage(stage), fChildren(allocator), fIsCollecting(false) {
    SetClassName("GroupObject");
    SetProperty(kIsGroup, true);
}

GroupObject::~GroupObject() {
    DeleteChildren();
    // What is left of the object from here on is no longer a group.
    SetProperty(kIsGroup, false);
}

void GroupObject::DeleteChildren() {
    while (fChildren.Length() > 0) {
        const int32_t last = fChildren.Length() - 1;
        DisplayObject* child = fChildren[last];
        // The child's destructor still finds its stage through this group.
        delete child;
        fChildren.Remove(last, 1);
    }
}

DisplayObject* GroupObject::ChildAt(int32_t index) const {
    return index >= 0 && index < fChildren.Length() ? fChildren[index] : nullptr;
}

int32_t GroupObject::Find(const DisplayObject* child) const {
    for (int32_t i = 0; i < fChildren.Length(); ++i) {
        if (fChildren[i] == child) {
            return i;
        }
    }
    return -1;
}

bool GroupObject::IsSelfOrAncestor(const DisplayObject* object) const {
    const DisplayObject* p = this;
    while (p) {
        if (p == object) {
            return true;
        }
        const GroupObject* group = p->AsGroupObject();
        if (group && group->fOffscreenOwner) {
            p = group->fOffscreenOwner;
        } else {
            p = p->GetParent();
        }
    }
    return false;
}

// ----------------------------------------------------------------------------

namespace {

// The frame walks thousands of children whose blocks are far apart in
// memory, and each pass first touches a child's block when it comes to it:
// asking for a child's block some children ahead lets those loads overlap
// with the work on the current ones. The work on a child is short next to a
// load from memory, so the distance is larger than the few children one
// load would suggest.
constexpr int32_t kPrefetchAhead = 16;
// A child whose block was asked for earlier asks for the parts it keeps
// apart (a shape's paint and geometry) this many children ahead.
constexpr int32_t kPartsAhead = kPrefetchAhead / 2;

// The compiler drops a prefetch of these loops as dead code (it never
// reached the built program), so the instruction is written out here.
inline void PrefetchLine(const char* p) {
#if defined(__GNUC__) && defined(__x86_64__)
    asm volatile("prefetcht0 %0" : : "m"(*p));
#else
    __builtin_prefetch(p);
#endif
}

// Asks for the bytes at the given offsets of the block of the child
// kPrefetchAhead ahead. Each pass asks for what it reads of a shape, the
// most common child: asking for more takes loads from the ones it needs.
template <int... Offsets>
inline void PrefetchChildAhead(const Array<DisplayObject*>& children, int32_t i) {
    if (i + kPrefetchAhead >= children.Length()) {
        return;
    }
    const char* p = reinterpret_cast<const char*>(children[i + kPrefetchAhead]);
    (PrefetchLine(p + Offsets), ...);
}

// What the transform pass reads of a shape: all of its block (transform,
// bounds, path and tesselator).
inline void PrefetchForTransform(const Array<DisplayObject*>& children, int32_t i) {
    PrefetchChildAhead<0, 64, 128, 192, 256, 320, 383>(children, i);
}

// What preparing reads before it knows whether anything waits: the class
// and the flags.
inline void PrefetchForPrepare(const Array<DisplayObject*>& children, int32_t i) {
    PrefetchChildAhead<0, 128, 151>(children, i);
}

// What drawing reads of a shape: the class, the flags, the render data and
// the path's paints and geometry, not the transform or the tesselator.
inline void PrefetchForDraw(const Array<DisplayObject*>& children, int32_t i) {
    PrefetchChildAhead<0, 128, 192, 256, 319>(children, i);
}

inline void PrefetchPartsAhead(const Array<DisplayObject*>& children, int32_t i) {
    if (i + kPartsAhead < children.Length()) {
        children[i + kPartsAhead]->PrefetchDrawData();
    }
}

} // namespace

// Frame work

bool GroupObject::UpdateTransform(const Matrix& parentToDst) {
    const bool updated = DisplayObject::UpdateTransform(parentToDst);
    if (updated && IsProperty(kIsAnchorChildren)) {
        // The anchor the matrix was just built with: the children's updates
        // below do not move it.
        fChildAnchor = GetAnchorOffset();
    }
    if (!ShouldUpdate()) {
        return updated;
    }

    if (IsProperty(kIsOffscreenOwned) || !fParent) {
        // A stage (or the root of an offscreen tree) keeps its own.
    } else {
        fStage = fParent->GetStageField();
    }
    Rect screenBounds;
    if (fStage) {
        if (const Rect* override = fStage->GetScreenBoundsOverride()) {
            screenBounds = *override;
        } else if (const Display* display = fStage->GetDisplay()) {
            screenBounds = display->GetScreenContentBounds();
        }
    }

    // What each child's stage bounds would walk up to learn, asked once: this
    // group's transform is rebuilt by now, so only one above it can wait.
    const bool ancestorsClean =
        !IsDirty(kTransformFlag) && (IsProperty(kIsOffscreenOwned) || !AncestorHasDirtyTransform());
    fUpdatingChildren = true;
    for (int32_t i = 0; i < fChildren.Length(); ++i) {
        PrefetchForTransform(fChildren, i);
        // A moved rectangle writes its corners as its transform is rebuilt.
        PrefetchPartsAhead(fChildren, i);
        DisplayObject* child = fChildren[i];
        child->UpdateAlphaCumulative(fEffectiveAlpha);
        if (updated) {
            child->Invalidate(kGeometryFlag | kTransformFlag);
        }
        child->UpdateTransform(fSrcToDst);
        if (child->ShouldUpdate() && child->CanCull()) {
            child->BuildStageBounds();
            child->CullOffscreen(screenBounds, ancestorsClean);
        }
    }
    fUpdatingChildren = false;
    return updated;
}

void GroupObject::Prepare(const Display& display) {
    DisplayObject::Prepare(display);
    if (!ShouldUpdate()) {
        // Neither this frame's transform pass nor this one reached the group
        // or its children: what it was told (a move, a new alpha) stays
        // pending for the frame that draws it again. Cleared here, a group
        // moved while hidden or transparent would keep its old place.
        return;
    }
    const uint16_t inherited = fDirtyFlags & (kGeometryFlag | kColorFlag);
    for (int32_t i = 0; i < fChildren.Length(); ++i) {
        PrefetchForPrepare(fChildren, i);
        DisplayObject* child = fChildren[i];
        if (child->IsOffScreen()) {
            continue;
        }
        if (inherited) {
            child->Invalidate(inherited);
        }
        child->Prepare(display);
    }
    fDirtyFlags &= kPreparedKeepMask;
}

void GroupObject::Draw(Renderer& renderer) const {
    if (!ShouldDraw()) {
        return;
    }
    BitmapMask* mask = GetMask();
    Texture* maskTexture = mask ? mask->GetPaint().GetTexture() : nullptr;
    if (maskTexture) {
        renderer.PushMask(maskTexture, GetMaskUniform());
    }
    for (int32_t i = 0; i < fChildren.Length(); ++i) {
        PrefetchForDraw(fChildren, i);
        PrefetchPartsAhead(fChildren, i);
        const DisplayObject* child = fChildren[i];
        if (child->IsOffScreen()) {
            continue;
        }
        child->WillDraw(renderer);
        child->Draw(renderer);
        child->DidDraw(renderer);
    }
    if (maskTexture) {
        renderer.PopMask();
    }
}

void GroupObject::GetSelfBounds(Rect& rect) const {
    rect.SetEmpty();
    for (int32_t i = 0; i < fChildren.Length(); ++i) {
        const DisplayObject* child = fChildren[i];
        Rect r;
        child->GetSelfBounds(r);
        if (r.IsEmpty()) {
            continue;
        }
        float dx = 0.0f;
        float dy = 0.0f;
        if (child->GetTrimmedFrameOffset(dx, dy)) {
            r.Translate(dx, dy);
        }
        child->GetMatrix().Apply(r);
        rect.Union(r);
    }
}

// ----------------------------------------------------------------------------
// Children

void GroupObject::DidInsert(bool childParentChanged) {
    if (childParentChanged) {
        FollowChildAnchors();
        Invalidate(kStageBoundsFlag);
    } else {
        InvalidateScene();
    }
}

void GroupObject::DidRemove() {
    FollowChildAnchors();
    Invalidate(kStageBoundsFlag);
}

// A child came or went: the box of this group and of the groups above it
// changed, and with it the anchor of those that anchor their children.
void GroupObject::FollowChildAnchors() {
    for (GroupObject* group = this; group; group = group->GetParent()) {
        if (group->IsProperty(kIsAnchorChildren)) {
            group->FollowChildAnchor();
        }
        if (group->IsProperty(kIsOffscreenOwned)) {
            break;
        }
    }
}

void GroupObject::FollowChildAnchor() {
    if (fUpdatingChildren) {
        return; // the children get their matrices, their places stay
    }
    const Vertex2 anchor = GetAnchorOffset();
    if (anchor.x == fChildAnchor.x && anchor.y == fChildAnchor.y) {
        return;
    }
    fChildAnchor = anchor;
    fTransform.Invalidate();
    SetDirty(kTransformFlag);
}

// A full children array doubles: groups of many thousand children are made
// one insert at a time, and growing by the array's own bounded step would
// copy the whole array every few dozen children.
void GroupObject::InsertChild(int32_t index, DisplayObject* child) {
    const int32_t count = fChildren.Length();
    if (count == fChildren.Capacity()) {
        fChildren.Reserve(2 * count);
    }
    fChildren.Insert(index, child);
}

bool GroupObject::Insert(int32_t index, DisplayObject* child, bool resetTransform) {
    if (!child) {
        return false;
    }
    GroupObject* childGroup = child->AsGroupObject();
    if (childGroup && childGroup->GetStageField() == childGroup) {
        return false; // a stage is its own root
    }
    if (IsSelfOrAncestor(child)) {
        return false;
    }

    GroupObject* oldParent = child->IsProperty(kIsOffscreenOwned) ? nullptr : child->GetParent();
    const int32_t count = fChildren.Length();
    int32_t target = (index >= 0 && index <= count) ? index : count;

    if (oldParent == this) {
        const int32_t current = Find(child);
        if (current == target || (current >= 0 && current == count - 1 && target == count)) {
            return true;
        }
        if (current >= 0) {
            fChildren.Remove(current, 1);
            if (current < target) {
                --target;
            }
        }
        if (target > fChildren.Length()) {
            target = fChildren.Length();
        }
        InsertChild(target, child);
        DidInsert(false);
        return true;
    }

    if (resetTransform) {
        child->ResetTransform();
    }
    if (oldParent) {
        const int32_t at = oldParent->Find(child);
        if (at >= 0) {
            oldParent->fChildren.Remove(at, 1);
        }
        child->SetParent(nullptr);
        oldParent->DidRemove();
    }
    child->SetParent(this);
    if (childGroup) {
        childGroup->SetStageField(fStage);
    }
    child->Invalidate(kGeometryFlag | kTransformFlag | kStageBoundsFlag);
    InsertChild(target, child);
    DidInsert(true);
    return true;
}

DisplayObject* GroupObject::Remove(int32_t index) {
    if (index < 0 || index >= fChildren.Length()) {
        return nullptr;
    }
    DisplayObject* child = fChildren[index];
    fChildren.Remove(index, 1);
    child->Invalidate(kGeometryFlag | kTransformFlag | kStageBoundsFlag);
    child->SetParent(nullptr);
    DidRemove();
    return child;
}

void GroupObject::ReleaseChild(int32_t index) {
    delete Remove(index);
}

void GroupObject::ReleaseSubtree(DisplayObject* object, lua_State* L, Scene& scene) {
    if (GroupObject* group = object->AsGroupObject()) {
        for (int32_t i = group->fChildren.Length() - 1; i >= 0; --i) {
            if (i < group->fChildren.Length()) {
                ReleaseSubtree(group->fChildren[i], L, scene);
            }
        }
    }
    scene.GetStage()->WillDeleteObject(object);
    object->FinalizeSelf(L);
}

void GroupObject::CollectOrphans(lua_State* L, Scene& scene) {
    if (fIsCollecting) {
        return;
    }
    fIsCollecting = true;

    // The orphans of this round leave the list before any listener runs, so
    // that nothing a listener does (another collection, removing more
    // objects, re-inserting an orphan) can make this loop delete an object
    // twice or delete one that lives on. Each keeps this group as its parent
    // until it is deleted.
    Array<DisplayObject*> batch(GetAllocator());
    for (DisplayObject* child : fChildren) {
        batch.Append(child);
    }
    fChildren.Clear();

    for (int32_t i = batch.Length() - 1; i >= 0; --i) {
        DisplayObject* child = batch[i];
        ReleaseSubtree(child, L, scene);
        if (child->GetParent() != this || Find(child) >= 0) {
            // A listener gave it a new home (or orphaned it again): it stays.
            continue;
        }
        delete child;
        DidRemove();
    }

    fIsCollecting = false;
}

void GroupObject::FinalizeChildren(lua_State* L) {
    for (int32_t i = fChildren.Length() - 1; i >= 0; --i) {
        if (i >= fChildren.Length()) {
            continue;
        }
        DisplayObject* child = fChildren[i];
        if (GroupObject* group = child->AsGroupObject()) {
            group->FinalizeChildren(L);
        }
        child->FinalizeSelf(L);
    }
}

} // namespace Vun
