// A display object with an ordered list of children that it owns, draws in
// order (index 0 first, at the bottom) and transforms as one.
#pragma once

#include "Vun_Array.h"
#include "Vun_DisplayObject.h"

#include <cmath>

namespace Vun {

class Scene;

class GroupObject : public DisplayObject {
public:
    GroupObject(Vun_Allocator* allocator, StageObject* stage);
    ~GroupObject() override;

    bool UpdateTransform(const Matrix& parentToDst) override;
    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    void GetSelfBounds(Rect& rect) const override;
    bool HitTest(float x, float y) override { return true; }
    bool CanCull() const override { return false; }
    GroupObject* AsGroupObject() override { return this; }
    const GroupObject* AsGroupObject() const override { return this; }
    bool ShouldOffsetWithAnchor() const override { return IsProperty(kIsAnchorChildren); }

    // A group keeps the hook every object has (it was inserted into a
    // parent) beside its own (a child was inserted into it).
    using DisplayObject::DidInsert;
    virtual void DidInsert(bool childParentChanged);
    virtual void DidRemove();

    // Inserts child at index (out of range: appended) or moves it there when
    // it already is a child. Refuses a NULL child, a stage, this group itself
    // and any ancestor of this group (the tree would become a cycle); false
    // then.
    bool Insert(int32_t index, DisplayObject* child, bool resetTransform);
    // Takes the child at index out of the group; NULL when out of range.
    DisplayObject* Remove(int32_t index);
    // Index of child, or -1.
    int32_t Find(const DisplayObject* child) const;
    // Takes the child at index out and deletes it.
    void ReleaseChild(int32_t index);
    int32_t NumChildren() const { return fChildren.Length(); }
    DisplayObject* ChildAt(int32_t index) const;

    // On an orphanage: finalizes and deletes every child with its subtree.
    // Listeners run while this happens; a collection started from one of
    // them returns at once.
    void CollectOrphans(lua_State* L, Scene& scene);
    // Finalizes every child's subtree, last child first, depth first.
    void FinalizeChildren(lua_State* L);

    StageObject* GetStageField() const { return fStage; }
    void SetStageField(StageObject* stage) { fStage = stage; }

    // True when object is this group or one of its ancestors. The ancestors
    // of a group that an object owns offscreen (a snapshot's group) are that
    // owner and its ancestors: a snapshot inside its own group would own
    // itself and never be freed.
    bool IsSelfOrAncestor(const DisplayObject* object) const;

    // The object that owns this group offscreen, or null.
    const DisplayObject* GetOffscreenOwner() const { return fOffscreenOwner; }
    void SetOffscreenOwner(const DisplayObject* owner) { fOffscreenOwner = owner; }

    // With anchorChildren, the group's anchor lies in its children's box:
    // when a child's change moved that box, the cached local matrix (and what
    // was placed with it) is out of date.
    void FollowChildAnchor();

protected:
    // Deletes every child; for destructors.
    void DeleteChildren();

private:
    void InsertChild(int32_t index, DisplayObject* child);
    void FollowChildAnchors();
    static void ReleaseSubtree(DisplayObject* object, lua_State* L, Scene& scene);

private:
    StageObject* fStage;
    const DisplayObject* fOffscreenOwner = nullptr;
    Array<DisplayObject*> fChildren;
    // The anchor offset at the last look or matrix update (none yet: the
    // first look differs).
    Vertex2 fChildAnchor{NAN, NAN};
    bool fUpdatingChildren = false;
    bool fIsCollecting;
};

} // namespace Vun
