// Groups, the stage and the scene's bookkeeping: insertion order and
// re-parenting, refused insertions, touch focus, the orphanage and its
// collection (also from inside finalize work), and the release lists.
#include "Vun_CPUResource.h"
#include "Vun_ContainerObject.h"
#include "Vun_GroupObject.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

#include "display_fixture.h"

#include <vector>

using Vun::DisplayObject;
using Vun::GroupObject;
using Vun::StageObject;
using DisplayTest::RectObject;

namespace {

// Tests work on bare object trees with no drawing in most of them. A child belongs to the group
// that holds it, so a test deletes an object itself only after Remove has handed it back.
class GroupTest : public ::testing::Test {
protected:
    GroupTest() : allocator(holder.platform.GetAllocator()), stage(holder.display().GetStage()) {}

    // Puts a new group at the end of the stage and fills it with count rectangles of 10 x 10. The
    // vector gets them in the same order, so children[i] is the child at index i until a test
    // moves something. The pointers are borrowed, and a count of 0 gives an empty group.
    GroupObject* NewGroupWith(int count, std::vector<RectObject*>& children) {
        auto* group = new GroupObject(allocator, stage);
        stage->Insert(-1, group, false);
        for (int i = 0; i < count; ++i) {
            auto* child = new RectObject(allocator, 10.0f, 10.0f);
            group->Insert(-1, child, false);
            children.push_back(child);
        }
        return group;
    }

    // Copies the child list so that a whole order can be compared in one expectation, index 0
    // first.
    std::vector<DisplayObject*> Order(GroupObject* group) {
        std::vector<DisplayObject*> order;
        for (int32_t i = 0; i < group->NumChildren(); ++i) {
            order.push_back(group->ChildAt(i));
        }
        return order;
    }

    // Moves an object into the orphanage, as removing it from Lua does.
    void Orphan(DisplayObject* object) {
        // Insert takes the object out of its current parent first, so the old group is one child
        // shorter at once, while the object itself lives on until a collection.
        holder.display().GetOrphanage()->Insert(-1, object, false);
    }

    // Must stay declared before allocator and stage: members are built in the order of
    // declaration, and both are fetched from it in the constructor.
    DisplayTest::RuntimeHolder holder;
    Vun_Allocator* allocator;
    StageObject* stage;
};

TEST_F(GroupTest, InsertionIndexes) {
    std::vector<RectObject*> c;
    GroupObject* group = NewGroupWith(3, c);
    // Out of range appends.
    auto* a = new RectObject(allocator, 1.0f, 1.0f);
    auto* b = new RectObject(allocator, 1.0f, 1.0f);
    group->Insert(-1, a, false);
    // The group holds four children here, so the index is 9, far past the end, and has the same
    // effect as -1.
    group->Insert(group->NumChildren() + 5, b, false);
    EXPECT_EQ(Order(group), (std::vector<DisplayObject*>{c[0], c[1], c[2], a, b}));

    auto* front = new RectObject(allocator, 1.0f, 1.0f);
    group->Insert(0, front, false);
    EXPECT_EQ(group->ChildAt(0), front);
    EXPECT_EQ(group->Find(front), 0);
    EXPECT_EQ(group->Find(nullptr), -1);
}

TEST_F(GroupTest, MovingInsideTheGroup) {
    std::vector<RectObject*> c;
    GroupObject* group = NewGroupWith(3, c);
    // Works out the bounds so that the dirty flag is cleared. Without this the check for an unset
    // flag after the move would prove nothing.
    group->GetStageBounds();

    // The last of three to the front: only a redraw, no bounds change.
    EXPECT_TRUE(group->Insert(0, c[2], false));
    EXPECT_EQ(Order(group), (std::vector<DisplayObject*>{c[2], c[0], c[1]}));
    EXPECT_FALSE(group->IsDirty(DisplayObject::kStageBoundsFlag));

    // To the index it already has: nothing.
    EXPECT_TRUE(group->Insert(1, c[0], false));
    EXPECT_TRUE(group->Insert(-1, c[1], false));
    EXPECT_EQ(Order(group), (std::vector<DisplayObject*>{c[2], c[0], c[1]}));

    // The first to the end, and one forward.
    group->Insert(3, c[2], false);
    EXPECT_EQ(Order(group), (std::vector<DisplayObject*>{c[0], c[1], c[2]}));
    group->Insert(2, c[0], false);
    EXPECT_EQ(Order(group), (std::vector<DisplayObject*>{c[1], c[0], c[2]}));
}

TEST_F(GroupTest, ReparentingTakesTheChildOutOfItsOldGroup) {
    std::vector<RectObject*> c1, c2;
    GroupObject* g1 = NewGroupWith(2, c1);
    GroupObject* g2 = NewGroupWith(1, c2);
    g1->GetStageBounds();
    // Gives the child an offset that the reset has to remove: its origin x goes from 7 back to 0
    // on the insertion below.
    c1[0]->Translate(7.0f, 3.0f);

    EXPECT_TRUE(g2->Insert(0, c1[0], true)); // with a reset transform
    EXPECT_EQ(c1[0]->GetParent(), g2);
    EXPECT_EQ(Order(g1), (std::vector<DisplayObject*>{c1[1]}));
    EXPECT_EQ(Order(g2), (std::vector<DisplayObject*>{c1[0], c2[0]}));
    EXPECT_TRUE(g1->IsDirty(DisplayObject::kStageBoundsFlag));
    EXPECT_FLOAT_EQ(c1[0]->GetGeometricProperty(DisplayObject::kOriginX), 0.0f);
    EXPECT_EQ(c1[0]->GetStage(), stage);

    // A group moved into another keeps the new stage.
    auto* loose = new GroupObject(allocator, nullptr);
    g2->Insert(-1, loose, false);
    EXPECT_EQ(loose->GetStage(), stage);
}

TEST_F(GroupTest, RefusedInsertions) {
    std::vector<RectObject*> c;
    GroupObject* outer = NewGroupWith(0, c);
    auto* middle = new GroupObject(allocator, stage);
    auto* inner = new GroupObject(allocator, stage);
    // Builds the chain stage, outer, middle, inner, which the refusals below try to bend into a
    // loop at each distance: onto itself, into a child and into a grandchild.
    outer->Insert(-1, middle, false);
    middle->Insert(-1, inner, false);

    EXPECT_FALSE(outer->Insert(-1, nullptr, false));
    EXPECT_FALSE(outer->Insert(-1, outer, false)) << "into itself";
    EXPECT_FALSE(inner->Insert(-1, outer, false)) << "into a descendant";
    EXPECT_FALSE(middle->Insert(-1, outer, false)) << "into a child";
    EXPECT_FALSE(outer->Insert(-1, holder.display().GetOverlay(), false)) << "a stage";
    // A refused insertion must change nothing, so the parents are checked as well as the return
    // value. A child detached before the refusal would show up here.
    EXPECT_EQ(outer->GetParent(), stage);
    EXPECT_EQ(inner->GetParent(), middle);
    EXPECT_EQ(inner->NumChildren(), 0);

    // Walking up from the innermost object still ends.
    Vun::Vertex2 p{0.0f, 0.0f};
    inner->LocalToContent(p);
    EXPECT_EQ(inner->GetStage(), stage);
}

TEST_F(GroupTest, RemoveOutOfRangeAndRemoveTheChild) {
    std::vector<RectObject*> c;
    GroupObject* group = NewGroupWith(2, c);
    // With two children the valid indexes are 0 and 1; anything else gives null and leaves the
    // group alone.
    EXPECT_EQ(group->Remove(2), nullptr);
    EXPECT_EQ(group->Remove(-1), nullptr);
    // Remove gives the object up without deleting it, and the caller must then delete it.
    // ReleaseChild further down deletes the child itself, which the counter shows.
    DisplayObject* removed = group->Remove(0);
    EXPECT_EQ(removed, c[0]);
    EXPECT_EQ(removed->GetParent(), nullptr);
    EXPECT_EQ(group->NumChildren(), 1);
    delete removed;

    int deleted = 0;
    c[1]->fDeleted = &deleted;
    group->ReleaseChild(0);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(group->NumChildren(), 0);
}

TEST_F(GroupTest, PerTouchFocus) {
    std::vector<RectObject*> c;
    NewGroupWith(2, c);
    // Only the addresses matter: each variable stands for one touch, and its value is not used.
    int id1 = 0, id2 = 0;

    stage->SetFocus(c[0], &id1);
    EXPECT_EQ(stage->GetFocus(&id1), c[0]);
    // An object holds one touch at a time, so giving it a second one frees the first and the count
    // stays at 1.
    stage->SetFocus(c[0], &id2); // moves to the other touch
    EXPECT_EQ(stage->GetFocus(&id1), nullptr);
    EXPECT_EQ(stage->GetFocus(&id2), c[0]);
    EXPECT_EQ(stage->GetFocusCount(), 1);

    stage->SetFocus(c[1], &id1);
    // A null object with an id clears that touch alone. The object that held it loses its id too,
    // and the other touch keeps its holder.
    stage->SetFocus(nullptr, &id2); // drops whoever holds touch 2
    EXPECT_EQ(stage->GetFocus(&id2), nullptr);
    EXPECT_EQ(c[0]->GetFocusId(), nullptr);
    EXPECT_EQ(stage->GetFocus(&id1), c[1]);

    // With a null id the object gives up its touch, and nothing is stored under the null id, so
    // the list is empty afterwards.
    stage->SetFocus(c[1], nullptr);
    EXPECT_EQ(stage->GetFocusCount(), 0);
    EXPECT_EQ(stage->GetFocus(nullptr), nullptr);
}

TEST_F(GroupTest, OrphansWaitForTheThirtySecondFrame) {
    std::vector<RectObject*> c;
    GroupObject* group = NewGroupWith(2, c);
    int deleted = 0;
    c[0]->fDeleted = &deleted;
    Orphan(c[0]);
    EXPECT_EQ(group->NumChildren(), 1);

    Vun::Display& display = holder.display();
    const uint8_t start = display.GetScene().GetFrameCounter();
    // The countdown depends on the frame counter and not on when the object was orphaned, so the
    // test needs to start from 0. The loop then renders 31 frames, and one more brings the 32nd.
    ASSERT_EQ(start, 0);
    for (int frame = 1; frame < 32; ++frame) {
        display.Render();
    }
    EXPECT_EQ(deleted, 0);
    // Finalize work waits along with the deletion; neither may happen early.
    EXPECT_EQ(c[0]->fFinalizeCount, 0);
    display.Render(); // the 32nd
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(display.GetOrphanage()->NumChildren(), 0);

    // An explicit collection does not wait.
    c[1]->fDeleted = &deleted;
    Orphan(c[1]);
    // Goes straight to the collection without rendering, so the object is deleted although the
    // next 32nd frame is far off.
    display.Collect(holder.runtime->VMState());
    EXPECT_EQ(deleted, 2);
}

TEST_F(GroupTest, CollectionFinalizesSubtreesAndClearsFocus) {
    std::vector<RectObject*> c;
    GroupObject* group = NewGroupWith(3, c);
    int deleted = 0;
    // The counter is on the children and only the group is orphaned, so reaching 3 shows that the
    // collection went through the whole subtree.
    for (RectObject* child : c) {
        child->fDeleted = &deleted;
    }
    int id = 0;
    // One child has the general focus and another holds a touch. The stage keeps pointers to both,
    // and they must be dropped before the children are deleted.
    stage->SetFocus(c[0]);
    stage->SetFocus(c[1], &id);
    Orphan(group);

    holder.display().Collect(holder.runtime->VMState());
    EXPECT_EQ(deleted, 3);
    EXPECT_EQ(stage->GetFocus(), nullptr);
    EXPECT_EQ(stage->GetFocus(&id), nullptr);
    EXPECT_EQ(stage->GetFocusCount(), 0);
}

// Finalize work that collects again (a full Lua collection inside a
// listener does) must not delete anything twice.
void CollectAgain(RectObject& object, lua_State* L) {
    // fUser is a plain pointer that the test sets to its holder; the cast relies on that.
    auto* holder = static_cast<DisplayTest::RuntimeHolder*>(object.fUser);
    holder->display().Collect(L);
    // Tries both ways in: through the display, and directly on the orphanage, which would get
    // round a guard kept only in the display.
    Vun::Scene& scene = holder->display().GetScene();
    scene.GetOrphanage()->CollectOrphans(L, scene);
}

TEST_F(GroupTest, CollectionStartedFromFinalizeWorkDoesNotReenter) {
    std::vector<RectObject*> c;
    NewGroupWith(4, c);
    int deleted = 0;
    // All four objects start a nested collection while the others are still waiting or being
    // handled. A nested run that deleted objects itself would push the count past 4 or touch freed
    // memory.
    for (RectObject* child : c) {
        child->fDeleted = &deleted;
        child->fUser = &holder;
        child->fOnFinalize = CollectAgain;
        Orphan(child);
    }
    holder.display().Collect(holder.runtime->VMState());
    EXPECT_EQ(deleted, 4);
    EXPECT_EQ(holder.display().GetOrphanage()->NumChildren(), 0);
}

// Finalize work that gives the object a new home: it must survive.
void Adopt(RectObject& object, lua_State*) {
    auto* holder = static_cast<DisplayTest::RuntimeHolder*>(object.fUser);
    // Runs in the middle of a collection and moves the object from the orphanage to the end of the
    // stage, so the collection has to look at where the object is after its finalize work before
    // deleting it.
    holder->display().GetStage()->Insert(-1, &object, false);
}

TEST_F(GroupTest, AnOrphanAdoptedDuringFinalizationLivesOn) {
    auto* object = new RectObject(allocator, 5.0f, 5.0f);
    int deleted = 0;
    object->fDeleted = &deleted;
    object->fUser = &holder;
    object->fOnFinalize = Adopt;
    Orphan(object);
    holder.display().Collect(holder.runtime->VMState());
    EXPECT_EQ(deleted, 0);
    EXPECT_EQ(object->GetParent(), stage);
    EXPECT_EQ(stage->Find(object), stage->NumChildren() - 1);
    // The variable is a local of this test body, while the stage lives until the fixture is torn
    // down. Left set, the pointer would be written through after the local is gone.
    object->fDeleted = nullptr; // the counter goes before the stage does
}

TEST_F(GroupTest, DestroyingTheSceneWithFocusHoldersIsClean) {
    std::vector<RectObject*> c;
    NewGroupWith(3, c);
    int id1 = 0, id2 = 0;
    stage->SetFocus(c[0]);
    stage->SetFocus(c[1], &id1);
    stage->SetFocus(c[2], &id2);
    // Puts an object on two lists at once, the orphanage and the touch focus, so that teardown has
    // to cope with both whichever goes first.
    Orphan(c[2]); // waiting in the orphanage while still listed
    // From here on stage, allocator and the children point to freed memory and must not be used.
    // The test passes if the teardown gets through.
    holder.runtime.reset(); // deletes the display, the scene and every stage
    SUCCEED();
}

// Counts its own destruction, so a test can tell on which frame the scene let go of it.
class CountedResource : public Vun::CPUResource {
public:
    CountedResource(int* deleted) : CPUResource(nullptr), fDeleted(deleted) {}
    ~CountedResource() override { ++*fDeleted; }
    ResourceType GetType() const override { return kUniform; }

private:
    int* fDeleted;
};

// Release lists swap every 4th frame: a resource waits 4 to 8 frames.
TEST_F(GroupTest, ReleasedResourcesWaitFourToEightFrames) {
    Vun::Scene& scene = holder.display().GetScene();
    // Runs one collection after another and returns how many it took. The limit of 20 ends the
    // loop if the resource is not freed at all, and the wrong number then fails the expectation.
    auto framesUntilDeleted = [&](int* deleted) {
        int frames = 0;
        while (*deleted == 0 && frames < 20) {
            scene.Collect();
            ++frames;
        }
        return frames;
    };

    // Right after a swap (counter 4).
    for (int i = 0; i < 4; ++i) scene.Collect();
    int a = 0;
    // Queued at counter 4, it is set aside by the swap at 8 and deleted at the one at 12, which
    // makes 8 frames, the longest wait.
    scene.QueueRelease(new CountedResource(&a));
    EXPECT_EQ(framesUntilDeleted(&a), 8);

    // Counter is 12 now: three frames later the next swap comes.
    for (int i = 0; i < 3; ++i) scene.Collect();
    int b = 0;
    // Queued at counter 15, it meets a swap on the very next frame, 16, and is deleted at 20, so 5
    // frames are enough. Queueing just before a swap still leaves at least one full period.
    scene.QueueRelease(new CountedResource(&b));
    EXPECT_EQ(framesUntilDeleted(&b), 5);

    // The cadence holds across the wrap of the 8-bit counter.
    while (scene.GetFrameCounter() != 252) scene.Collect();
    int d = 0;
    scene.QueueRelease(new CountedResource(&d));
    EXPECT_EQ(framesUntilDeleted(&d), 8);
    EXPECT_EQ(scene.GetFrameCounter(), 4);

    // A resource still waiting when the scene goes is deleted with it.
    int e = 0;
    scene.QueueRelease(new CountedResource(&e));
    // The scene reference is dead after this line; only the counter may still be read.
    holder.runtime.reset();
    EXPECT_EQ(e, 1);
}

TEST_F(GroupTest, ContainerGeometry) {
    auto* container = new Vun::ContainerObject(allocator, stage, 40.0f, 20.0f);
    container->Initialize(holder.display());
    stage->Insert(-1, container, false);
    EXPECT_TRUE(container->IsProperty(DisplayObject::kIsAnchorChildren));
    EXPECT_STREQ(container->GetClassName(), "ContainerObject");
    container->Translate(100.0f, 100.0f);
    // The container lies round its origin: 100 minus half of 40 is 80 on the left, and 100 plus
    // half of 20 is 110 at the bottom.
    const Vun::Rect& b = container->GetStageBounds();
    EXPECT_FLOAT_EQ(b.xMin, 80.0f);
    EXPECT_FLOAT_EQ(b.yMax, 110.0f);
    EXPECT_TRUE(container->HitTest(81.0f, 95.0f));
    EXPECT_FALSE(container->HitTest(80.0f, 95.0f)) << "strictly inside";

    // The two sizes are judged separately: the width of 60 is taken although the height is
    // refused. The left edge moves to 100 minus 30, which is 70.
    container->SetSelfBounds(60.0f, -1.0f); // a negative size keeps the old one
    EXPECT_FLOAT_EQ(container->GetWidth(), 60.0f);
    EXPECT_FLOAT_EQ(container->GetHeight(), 20.0f);
    EXPECT_FLOAT_EQ(container->GetStageBounds().xMin, 70.0f);
}

} // namespace

#include "Vun_HitTestObject.h"

namespace {

TEST(HitTestTree, NodesMarkTheirTargetsWhileTheyExist) {
    RectObject a(nullptr, 1.0f, 1.0f), b(nullptr, 1.0f, 1.0f), c(nullptr, 1.0f, 1.0f);
    {
        // The inner block sets the lifetime of the tree. The child nodes are made with new and not
        // deleted here: root takes them along when it goes, and the checks after the block rely on
        // it.
        Vun::HitTestObject root(a, nullptr);
        root.Prepend(new Vun::HitTestObject(b, &root));
        root.Prepend(new Vun::HitTestObject(c, &root));
        EXPECT_EQ(root.NumChildren(), 2);
        // Each new node goes to the front, so c, added last, is the first child and b is its
        // sibling.
        EXPECT_EQ(&root.GetFirstChild()->GetTarget(), &c);
        EXPECT_EQ(&root.GetFirstChild()->GetSibling()->GetTarget(), &b);
        for (RectObject* o : {&a, &b, &c}) {
            EXPECT_TRUE(o->IsProperty(DisplayObject::kIsInHitTestResult));
        }
    }
    // The marks have to go from b and c too, not just from root's own target.
    for (RectObject* o : {&a, &b, &c}) {
        EXPECT_FALSE(o->IsProperty(DisplayObject::kIsInHitTestResult));
    }
}

} // namespace
