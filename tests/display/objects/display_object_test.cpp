// Display objects: initial state, invalidation reaching every ancestor,
// changes kept while not drawn, geometric properties, alpha, culling (also of
// hidden objects that take touches) and stage bounds of nested, rotated and
// scaled groups; the extension record's life.
#include "Vun_DisplayObjectExtensionsBase.h"
#include "Vun_GroupObject.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

#include "display_fixture.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

using Vun::DisplayObject;
using Vun::GroupObject;
using Vun::Matrix;
using Vun::Rect;
using Vun::Vertex2;
using DisplayTest::RectObject;

namespace {

// Every test starts from the tree stage > group > rect, with rect 100 x 50 and centred on its
// origin by the default anchor. The constructor settles the tree, so a flag found dirty later
// comes from the test's own calls.
class DisplayObjectTest : public ::testing::Test {
protected:
    DisplayObjectTest()
        : allocator(holder.platform.GetAllocator()),
          stage(holder.display().GetStage()),
          group(new GroupObject(allocator, stage)),
          rect(new RectObject(allocator, 100.0f, 50.0f)) {
        stage->Insert(-1, group, false);
        group->Insert(-1, rect, false);
        Settle();
    }

    // What a frame does to the tree before drawing.
    void Settle() {
        // Transforms come first, because the bounds read at the end are built from the matrices
        // this pass refreshes. Reading them also clears their dirty flags, which many tests rely
        // on.
        stage->UpdateTransform(Matrix());
        stage->Prepare(holder.display());
        rect->GetStageBounds();
        group->GetStageBounds();
    }

    // Declared first because members are initialised in declaration order: allocator and stage are
    // read out of the holder, and group and rect need the allocator.
    DisplayTest::RuntimeHolder holder;
    Vun_Allocator* allocator;
    Vun::StageObject* stage;
    GroupObject* group;
    RectObject* rect;
};

TEST(DisplayObjectState, NewObject) {
    RectObject o(nullptr, 10.0f, 10.0f);
    // All five low flag bits are set, so a new object has everything still to be built.
    EXPECT_EQ(o.GetDirtyFlags(), 0x1F);
    EXPECT_EQ(o.GetProperties(), DisplayObject::kIsVisible | DisplayObject::kIsHitTestMasked);
    EXPECT_EQ(o.GetAlpha(), 255);
    EXPECT_EQ(o.GetEffectiveAlpha(), 255);
    EXPECT_EQ(o.GetListenerMask(), 0);
    EXPECT_FLOAT_EQ(o.GetAnchorX(), 0.5f);
    EXPECT_FLOAT_EQ(o.GetAnchorY(), 0.5f);
    EXPECT_EQ(o.GetStage(), nullptr);
    EXPECT_STREQ(o.GetClassName(), "DisplayObject");
}

// Objects keep their class name as a byte naming a table entry: a listed
// name comes back whatever buffer it was given in, other names are added once
// and keep their entry.
TEST(DisplayObjectState, ClassNamesComeBackAsGiven) {
    struct Named : RectObject {
        explicit Named(const char* name) : RectObject(nullptr, 1.0f, 1.0f) { SetClassName(name); }
    };
    // A std::string has its own buffer, so this name can match its table entry only by its
    // characters, not by its address.
    const std::string copied = "EmbossedTextObject";
    const char* const names[] = {"ShapeObject", copied.c_str(), "ParticleSystemObject", "TestOwnObject",
                                 "TestOtherObject", "TestOwnObject", "DisplayObject"};
    for (const char* name : names) {
        Named o(name);
        EXPECT_STREQ(o.GetClassName(), name);
    }
    // Both names were added in the loop above. With the two objects alive together, each must
    // still find its own entry.
    Named first("TestOwnObject");
    Named second("TestOtherObject");
    EXPECT_STREQ(first.GetClassName(), "TestOwnObject");
    EXPECT_STREQ(second.GetClassName(), "TestOtherObject");
}

TEST(DisplayObjectState, ListenerMaskAndPropertyNames) {
    EXPECT_EQ(DisplayObject::ListenerMaskForName("touch"), 0x1);
    EXPECT_EQ(DisplayObject::ListenerMaskForName("tap"), 0x2);
    EXPECT_EQ(DisplayObject::ListenerMaskForName("sprite"), 0x4);
    EXPECT_EQ(DisplayObject::ListenerMaskForName("mouse"), 0x8);
    EXPECT_EQ(DisplayObject::ListenerMaskForName("finalize"), 0x10);
    // A name that is no listener event gives 0, which sets no bit when combined with other masks.
    EXPECT_EQ(DisplayObject::ListenerMaskForName("enterFrame"), 0);
    EXPECT_EQ(DisplayObject::GeometricPropertyForName("xOrigin"), DisplayObject::kOriginX);
    EXPECT_EQ(DisplayObject::GeometricPropertyForName("stageHeight"), DisplayObject::kStageHeight);
    // An unknown name gives the count of properties, one past the last valid value, so callers can
    // tell it from a real property.
    EXPECT_EQ(DisplayObject::GeometricPropertyForName("depth"), DisplayObject::kNumGeometricProperties);
}

TEST_F(DisplayObjectTest, SettledTreeIsClean) {
    EXPECT_EQ(rect->GetDirtyFlags(), 0);
    // The group's stage bounds flag is left out here, so this test makes no claim about it.
    EXPECT_EQ(group->GetDirtyFlags() & ~DisplayObject::kStageBoundsFlag, 0);
}

TEST_F(DisplayObjectTest, ChangesBelowTheThresholdInvalidateNothing) {
    group->GetStageBounds();
    rect->Translate(1e-8f, 0.0f);
    // Writing back the value just read is no change either, even though it goes through the
    // setter.
    rect->SetGeometricProperty(DisplayObject::kOriginX, rect->GetGeometricProperty(DisplayObject::kOriginX));
    rect->Rotate(1e-9f);
    rect->Scale(1.0f, 1.0f, false);
    rect->Invalidate(DisplayObject::kMaskFlag); // no mask: nothing to rebuild
    EXPECT_EQ(rect->GetDirtyFlags(), 0);
    EXPECT_FALSE(group->IsDirty(DisplayObject::kStageBoundsFlag));
}

TEST_F(DisplayObjectTest, MovingMarksTheAncestorsStageBounds) {
    rect->Translate(5.0f, 0.0f);
    EXPECT_TRUE(rect->IsDirty(DisplayObject::kTransformFlag));
    EXPECT_TRUE(rect->IsDirty(DisplayObject::kStageBoundsFlag));
    EXPECT_TRUE(group->IsDirty(DisplayObject::kStageBoundsFlag));
}

TEST_F(DisplayObjectTest, AlphaAcrossZeroMarksBoundsOtherwiseOnlyColour) {
    // Starting at alpha 0 with clean bounds means the flags seen after SetAlpha(10) can come only
    // from that call.
    rect->SetAlpha(0);
    Settle();
    group->GetStageBounds();
    rect->GetStageBounds();

    rect->SetAlpha(10);
    EXPECT_TRUE(rect->IsDirty(DisplayObject::kStageBoundsFlag));
    EXPECT_TRUE(group->IsDirty(DisplayObject::kStageBoundsFlag));
    EXPECT_TRUE(rect->IsDirty(DisplayObject::kColorFlag));

    Settle();
    rect->SetAlpha(20);
    // The whole flag set is compared, not one bit: from 10 to 20 the object stays drawn, so its
    // transform and bounds must remain untouched.
    EXPECT_EQ(rect->GetDirtyFlags(), DisplayObject::kColorFlag);
    EXPECT_FALSE(group->IsDirty(DisplayObject::kStageBoundsFlag));
}

TEST_F(DisplayObjectTest, EffectiveAlphaFollowsTheParent) {
    group->SetAlpha(128);
    Settle();
    // The rectangle's own alpha is still 255; only the parent's counts. The product comes out as
    // 127, not 128, while two full alphas must give exactly 255, or opaque objects would turn
    // slightly transparent.
    EXPECT_EQ(rect->GetEffectiveAlpha(), 127);
    group->SetAlpha(255);
    Settle();
    EXPECT_EQ(rect->GetEffectiveAlpha(), 255);
}

TEST_F(DisplayObjectTest, InvisibleObjectsKeepTheirTransformDirty) {
    rect->SetVisible(false);
    rect->Translate(3.0f, 0.0f);
    // The update returns false and leaves the flag set. If it cleared the flag without building
    // the matrix, the move would be lost when the object is shown again.
    EXPECT_FALSE(rect->UpdateTransform(Matrix()));
    EXPECT_TRUE(rect->IsDirty(DisplayObject::kTransformFlag));

    // An object that takes touches needs a current matrix even while hidden, so the update now
    // goes through and clears the flag.
    rect->SetHitTestable(true);
    EXPECT_TRUE(rect->UpdateTransform(Matrix()));
    EXPECT_FALSE(rect->IsDirty(DisplayObject::kTransformFlag));
}

TEST_F(DisplayObjectTest, GroupsKeepWhatChangedWhileTheyWereNotDrawn) {
    const struct {
        const char* name;
        void (*hide)(GroupObject&);
        void (*show)(GroupObject&);
    } cases[] = {
        {"alpha 0", [](GroupObject& g) { g.SetAlpha(0); }, [](GroupObject& g) { g.SetAlpha(255); }},
        {"invisible", [](GroupObject& g) { g.SetVisible(false); }, [](GroupObject& g) { g.SetVisible(true); }},
    };
    for (const auto& c : cases) {
        Vertex2 before{0.0f, 0.0f};
        // Read anew for each case, because the group's move is never undone: the second case
        // starts 40 further right than the first.
        rect->GetSrcToDstMatrix().Apply(before);
        c.hide(*group);
        Settle();
        group->Translate(40.0f, 0.0f);
        // Frames drawn while the group is not leave its move pending.
        Settle();
        Settle();
        EXPECT_TRUE(group->IsDirty(DisplayObject::kTransformFlag)) << c.name;
        c.show(*group);
        Settle();
        Vertex2 after{0.0f, 0.0f};
        rect->GetSrcToDstMatrix().Apply(after);
        EXPECT_FLOAT_EQ(after.x, before.x + 40.0f) << c.name;
        EXPECT_FLOAT_EQ(after.y, before.y) << c.name;
    }
}

TEST_F(DisplayObjectTest, AMoveMarksEveryAncestorAlsoAfterAnAncestorsBoundsWereRead) {
    auto* inner = new GroupObject(allocator, stage);
    group->Insert(-1, inner, false);
    auto* leaf = new RectObject(allocator, 10.0f, 10.0f);
    inner->Insert(-1, leaf, false);
    Settle();
    const float xMax = group->GetStageBounds().xMax;
    // The group's bounds are clean, its child's are not.
    leaf->Translate(500.0f, 0.0f);
    // A walk up the tree that stopped at the first ancestor already marked would end at inner and
    // leave group with old bounds. Here group reached x 50 through rect; the moved leaf now
    // reaches 505, well past the 450 asked for below.
    EXPECT_TRUE(group->IsDirty(DisplayObject::kStageBoundsFlag));
    EXPECT_GT(group->GetStageBounds().xMax, xMax + 400.0f);
}

TEST_F(DisplayObjectTest, HiddenObjectsThatTakeTouchesAreCulledAsDrawnOnesAre) {
    const Rect screen(0.0f, 0.0f, 320.0f, 480.0f);
    rect->Translate(-1000.0f, 0.0f);
    Settle();
    rect->CullOffscreen(screen);
    // The object must really be off screen here, spanning x -1050 to -950. Otherwise the last
    // check would pass even if hidden objects were skipped and kept their old culling result.
    ASSERT_TRUE(rect->IsOffScreen());
    rect->SetVisible(false);
    rect->SetHitTestable(true);
    rect->Translate(1000.0f, 0.0f);
    Settle();
    rect->CullOffscreen(screen);
    EXPECT_FALSE(rect->IsOffScreen());
}

TEST_F(DisplayObjectTest, SettingWidthScalesAgainstTheUntransformedBounds) {
    // The setter multiplies the current scale by the wanted width over the unscaled width: 200 /
    // 100 gives 2, and the same call again gives 4. The getter goes on returning the unscaled 100,
    // so setting a width twice is not the same as setting it once.
    rect->SetGeometricProperty(DisplayObject::kWidth, 200.0f);
    EXPECT_FLOAT_EQ(rect->GetGeometricProperty(DisplayObject::kScaleX), 2.0f);
    rect->SetGeometricProperty(DisplayObject::kWidth, 200.0f);
    EXPECT_FLOAT_EQ(rect->GetGeometricProperty(DisplayObject::kScaleX), 4.0f);
    EXPECT_FLOAT_EQ(rect->GetGeometricProperty(DisplayObject::kWidth), 100.0f);

    RectObject empty(allocator, 0.0f, 0.0f);
    // A width of 0 cannot be scaled to 50, and dividing by it would give an infinite scale, so the
    // scale stays 1.
    empty.SetGeometricProperty(DisplayObject::kWidth, 50.0f);
    EXPECT_FLOAT_EQ(empty.GetGeometricProperty(DisplayObject::kScaleX), 1.0f);
    EXPECT_FLOAT_EQ(empty.GetGeometricProperty(DisplayObject::kWidth), 0.0f);
}

TEST_F(DisplayObjectTest, AnchorMovesTheObjectAroundItsOrigin) {
    rect->SetAnchorX(0.0f);
    rect->SetAnchorY(0.0f);
    Settle();
    const Rect& b = rect->GetStageBounds();
    // With the anchor at 0 the top left corner sits on the origin; the default 0.5 would give x
    // -50 to 50.
    EXPECT_FLOAT_EQ(b.xMin, 0.0f);
    EXPECT_FLOAT_EQ(b.yMin, 0.0f);
    EXPECT_FLOAT_EQ(b.xMax, 100.0f);
    EXPECT_FLOAT_EQ(b.yMax, 50.0f);
}

// The bounds of the rectangle's four corners in content coordinates.
Rect CornerBounds(RectObject& o) {
    Rect self;
    o.GetSelfBounds(self);
    Vertex2 corners[4];
    self.GetCorners(corners);
    Rect r;
    for (Vertex2& p : corners) {
        o.LocalToContent(p);
        r.Union(p);
    }
    return r;
}

void ExpectRectNear(const Rect& a, const Rect& b) {
    EXPECT_NEAR(a.xMin, b.xMin, 1e-3);
    EXPECT_NEAR(a.yMin, b.yMin, 1e-3);
    EXPECT_NEAR(a.xMax, b.xMax, 1e-3);
    EXPECT_NEAR(a.yMax, b.yMax, 1e-3);
}

TEST_F(DisplayObjectTest, StageBoundsOfNestedRotatedScaledGroupsAreTight) {
    auto* inner = new GroupObject(allocator, stage);
    group->Insert(-1, inner, false);
    auto* leaf = new RectObject(allocator, 20.0f, 10.0f);
    inner->Insert(-1, leaf, false);

    group->Translate(100.0f, 80.0f);
    group->Rotate(30.0f);
    group->Scale(2.0f, 2.0f, true);
    inner->Translate(10.0f, 0.0f);
    inner->Rotate(15.0f);
    inner->Scale(0.5f, 1.5f, true);
    leaf->Translate(5.0f, 5.0f);
    leaf->Rotate(-40.0f);

    const Rect expected = CornerBounds(*leaf);
    // Before the frame: srcToDst is stale and the bounds are built from the
    // local matrices.
    ExpectRectNear(leaf->GetStageBounds(), expected);
    // After the frame: from srcToDst.
    Settle();
    leaf->Translate(0.0f, 0.0f);
    ExpectRectNear(leaf->GetStageBounds(), expected);

    // Moving an ancestor shows in the bounds before the next frame.
    group->Translate(-30.0f, 12.0f);
    // The group sits directly under the untransformed stage, so its move shifts the content bounds
    // by the same amount, whatever its own rotation and scale.
    Rect moved = expected;
    moved.Translate(-30.0f, 12.0f);
    ExpectRectNear(leaf->GetStageBounds(), moved);
    Settle();
    ExpectRectNear(leaf->GetStageBounds(), moved);

    // A group's bounds hold every child's.
    const Rect groupBounds = group->GetStageBounds();
    EXPECT_TRUE(groupBounds.Contains(leaf->GetStageBounds()));
}

TEST_F(DisplayObjectTest, GroupBoundsIncludeInvisibleChildren) {
    auto* hidden = new RectObject(allocator, 10.0f, 10.0f);
    group->Insert(-1, hidden, false);
    hidden->Translate(300.0f, 0.0f);
    hidden->SetVisible(false);
    Rect r;
    group->GetSelfBounds(r);
    // The hidden child is 10 wide and centred at 300, so it ends at 305; the left edge, -50, is
    // still that of rect.
    EXPECT_FLOAT_EQ(r.xMax, 305.0f);
    EXPECT_FLOAT_EQ(r.xMin, -50.0f);
}

TEST_F(DisplayObjectTest, LocalAndContentCoordinatesRoundTrip) {
    group->Translate(40.0f, 20.0f);
    group->Rotate(90.0f);
    rect->Translate(10.0f, 0.0f);
    Vertex2 p{1.0f, 2.0f};
    rect->LocalToContent(p);
    // Traced: (1, 2) moves by 10 to (11, 2), turns by 90 degrees to (-2, 11), then moves by (40,
    // 20) to (38, 31).
    EXPECT_NEAR(p.x, 40.0f - 2.0f, 1e-4);
    EXPECT_NEAR(p.y, 20.0f + 11.0f, 1e-4);
    rect->ContentToLocal(p);
    EXPECT_NEAR(p.x, 1.0f, 1e-4);
    EXPECT_NEAR(p.y, 2.0f, 1e-4);
}

TEST_F(DisplayObjectTest, CullingFollowsTheScreenBounds) {
    rect->Translate(-1000.0f, 0.0f);
    Settle();
    rect->BuildStageBounds();
    const Rect screen(0.0f, 0.0f, 320.0f, 480.0f);
    rect->CullOffscreen(screen);
    EXPECT_TRUE(rect->IsOffScreen());
    // An empty screen rectangle switches culling off.
    rect->CullOffscreen(Rect());
    EXPECT_FALSE(rect->IsOffScreen());

    // This brings the object to (100, 100), so it spans x 50 to 150 and y 75 to 125, inside the
    // screen.
    rect->Translate(1100.0f, 100.0f);
    Settle();
    rect->CullOffscreen(screen);
    EXPECT_FALSE(rect->IsOffScreen());
}

TEST_F(DisplayObjectTest, ReferencePointsSetTheAnchor) {
    const struct {
        int index;
        float ax, ay;
    } cases[] = {{1, 0.0f, 0.0f}, {3, 1.0f, 0.0f}, {5, 1.0f, 1.0f}, {8, 0.0f, 0.5f}, {0, 0.5f, 0.5f}, {9, 0.5f, 0.5f}};
    for (const auto& c : cases) {
        rect->SetReferencePoint(c.index);
        EXPECT_FLOAT_EQ(rect->GetAnchorX(), c.ax) << c.index;
        EXPECT_FLOAT_EQ(rect->GetAnchorY(), c.ay) << c.index;
        EXPECT_TRUE(rect->IsProperty(DisplayObject::kIsReferencePointSet));
    }
    rect->ResetReferencePoint();
    EXPECT_FALSE(rect->IsProperty(DisplayObject::kIsReferencePointSet));
}

// An extension record that writes down what it is told.
struct ExtensionLog {
    // Kept outside the record, because the count of deletions has to be read after the record is
    // gone.
    std::vector<bool> moves; // one per move: whether the owner turned
    int deleted = 0;
};
// The factory's signature has no room for a log, so records reach it through this pointer. It must
// be set before a record is moved or deleted, since they use it unchecked.
ExtensionLog* sExtensionLog = nullptr;

class RecordingExtensions : public Vun::DisplayObjectExtensionsBase {
public:
    ~RecordingExtensions() override { ++sExtensionLog->deleted; }
    int ValueForKey(lua_State*, Vun::MLuaProxyable&, const char*) const override { return 0; }
    void DidMoveOwner(bool rotated) override { sExtensionLog->moves.push_back(rotated); }
};

Vun::DisplayObjectExtensionsBase* MakeRecordingExtensions(DisplayObject&) {
    return new RecordingExtensions;
}

// Installs a factory for a scope, then puts back the one before.
class ExtensionsFactoryScope {
public:
    explicit ExtensionsFactoryScope(DisplayObject::ExtensionsFactory factory)
        : fBefore(DisplayObject::SetExtensionsFactory(factory)) {}
    // Runs also when a failed ASSERT leaves the test early, so the shared factory does not leak
    // into later tests.
    ~ExtensionsFactoryScope() { DisplayObject::SetExtensionsFactory(fBefore); }

private:
    DisplayObject::ExtensionsFactory fBefore;
};

TEST(DisplayObjectExtensionRecord, MadeThroughTheFactoryToldOfMovesDeletedWithItsObject) {
    ExtensionLog log;
    sExtensionLog = &log;
    {
        // Without a factory there is no record: initialising reports false, and moving or
        // releasing the object must cope with a null one.
        ExtensionsFactoryScope none(nullptr);
        RectObject o(nullptr, 10.0f, 10.0f);
        EXPECT_FALSE(o.InitializeExtensions());
        EXPECT_EQ(o.GetExtensions(), nullptr);
        o.Translate(5.0f, 0.0f);
        o.ReleaseExtensions();
    }
    {
        ExtensionsFactoryScope recording(&MakeRecordingExtensions);
        RectObject o(nullptr, 10.0f, 10.0f);
        ASSERT_TRUE(o.InitializeExtensions());
        Vun::DisplayObjectExtensionsBase* first = o.GetExtensions();
        // A second call succeeds but keeps the existing record instead of replacing it.
        ASSERT_TRUE(o.InitializeExtensions());
        EXPECT_EQ(o.GetExtensions(), first);

        o.Translate(5.0f, 0.0f);
        o.Rotate(30.0f);
        o.Translate(0.0f, 0.0f); // no move
        EXPECT_EQ(log.moves, (std::vector<bool>{false, true}));

        o.ReleaseExtensions();
        EXPECT_EQ(log.deleted, 1);
        EXPECT_EQ(o.GetExtensions(), nullptr);
        // With the record released, a turn is told to nobody and the log stays at two moves.
        o.Rotate(10.0f);
        EXPECT_EQ(log.moves.size(), 2u);

        // This record is left attached on purpose: the object's destructor must delete it at the
        // end of the scope, bringing the count to 2.
        ASSERT_TRUE(o.InitializeExtensions());
    }
    EXPECT_EQ(log.deleted, 2);
    sExtensionLog = nullptr;
}

} // namespace
