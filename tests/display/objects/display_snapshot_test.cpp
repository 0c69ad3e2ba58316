// Snapshots from Lua in a runtime that draws into the headless context: what
// the texture holds after group and canvas passes (read back as pixels), the
// canvas modes, the locked fill, texture sampling and the property table.
#include "Vun_SnapshotObject.h"

#include "lua_display_fixture.h"

#include <gtest/gtest.h>

#include <string>

namespace DisplaySnapshotTests {

namespace {

using KestroTest::Image;
using KestroTest::Pixel;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};

bool Near(const Pixel& a, const Pixel& b, int tolerance = 3) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

class Snapshot : public LuaDisplayTest::Fixture<> {
protected:
    // A 32 x 32 snapshot centred on the 64 x 64 screen, its group holding a
    // red rectangle over its top half: the snapshot covers (16..48, 16..48),
    // the red rows are 16..32.
    void MakeRedSnapshot() {
        InitializeDisplay();
        ASSERT_EQ(Exec("s = display.newSnapshot(32, 32); s.x, s.y = 32, 32"
                       "; top = display.newRect(s.group, 0, -8, 32, 16); top:setFillColor(1, 0, 0)"),
                  "");
    }

    // The colour at the snapshot's top half, bottom half and outside it.
    void ExpectSnapshot(const Image& image, const Pixel& top, const Pixel& bottom, const char* what) {
        EXPECT_TRUE(Near(image.At(32, 22), top)) << what << ": top is " << image.At(32, 22);
        EXPECT_TRUE(Near(image.At(20, 28), top)) << what << ": top is " << image.At(20, 28);
        EXPECT_TRUE(Near(image.At(32, 42), bottom)) << what << ": bottom is " << image.At(32, 42);
        EXPECT_TRUE(Near(image.At(44, 36), bottom)) << what << ": bottom is " << image.At(44, 36);
        EXPECT_TRUE(Near(image.At(8, 8), kBlack)) << what << ": outside is " << image.At(8, 8);
        EXPECT_TRUE(Near(image.At(56, 40), kBlack)) << what << ": outside is " << image.At(56, 40);
    }
};

// ---------------------------------------------------------------------------
// Group passes

TEST_F(Snapshot, GroupIsRenderedOnlyAfterAnInvalidation) {
    MakeRedSnapshot();
    // First frame: the group is rendered over a transparent clear, so the
    // black background shows where the group drew nothing.
    ExpectSnapshot(Frame(), kRed, kBlack, "first frame");

    // A child changes: the texture keeps the old pass until invalidated.
    ASSERT_EQ(Exec("top:setFillColor(0, 0, 1)"), "");
    ExpectSnapshot(Frame(), kRed, kBlack, "changed child, no invalidation");
    ASSERT_EQ(Exec("s:invalidate()"), "");
    ExpectSnapshot(Frame(), kBlue, kBlack, "after invalidate()");

    // The whole group is cleared again: a removed child leaves no trace, and
    // the clear colour fills what the group does not cover.
    ASSERT_EQ(Exec("top:removeSelf(); s.clearColor = { 0, 1, 0 }; s:invalidate()"), "");
    ExpectSnapshot(Frame(), kGreen, kGreen, "cleared to the clear colour");
}

// ---------------------------------------------------------------------------
// Canvas passes

TEST_F(Snapshot, CanvasAppendPaintsOverAndKeepsChildrenInOrder) {
    MakeRedSnapshot();
    Frame();
    ASSERT_EQ(Exec("a = display.newRect(s.canvas, -8, 8, 16, 16); a:setFillColor(0, 1, 0)"
                   "; b = display.newRect(s.canvas, 8, 8, 16, 16); b:setFillColor(0, 0, 1)"
                   "; s:invalidate('canvas')"),
              "");
    // Painted over the old texture, not cleared: the red half stays.
    const auto expectPainting = [this](const char* what) {
        const Image image = Frame();
        EXPECT_TRUE(Near(image.At(32, 22), kRed)) << what << ": " << image.At(32, 22);
        EXPECT_TRUE(Near(image.At(24, 40), kGreen)) << what << ": " << image.At(24, 40);
        EXPECT_TRUE(Near(image.At(40, 40), kBlue)) << what << ": " << image.At(40, 40);
        EXPECT_TRUE(Near(image.At(8, 40), kBlack)) << what << ": " << image.At(8, 40);
    };
    expectPainting("canvas pass");
    EXPECT_EQ(Run("return s.canvasMode, s.canvas.numChildren, s.group.numChildren, s.group[1] == top"
                  ", s.group[2] == a, s.group[3] == b, a.parent == s.group"),
              "append 0 3 true true true true");

    // Kept: a later group pass draws them again after its clear.
    ASSERT_EQ(Exec("s:invalidate()"), "");
    expectPainting("group pass with the appended children");
}

TEST_F(Snapshot, CanvasDiscardSendsChildrenToTheOrphanage) {
    MakeRedSnapshot();
    Frame();
    ASSERT_EQ(Exec("s.canvasMode = 'discard'; painted = {}"
                   "; for i = 1, 2 do"
                   "    painted[i] = display.newRect(s.canvas, 0, 8, 32, 16); painted[i]:setFillColor(0, 1, 0)"
                   "  end"
                   "; s:invalidate('canvas')"),
              "");
    ExpectSnapshot(Frame(), kRed, kGreen, "discard pass");
    EXPECT_EQ(Run("return s.canvasMode, s.canvas.numChildren, s.group.numChildren"), "discard 0 1");
    // Orphans: a collection finalizes them.
    EXPECT_EQ(Run("collectgarbage('collect')"
                  "; return rawget(painted[1], '_proxy') == nil, rawget(painted[2], '_proxy') == nil"),
              "true true");

    // Thrown away: the next group pass no longer has them.
    ASSERT_EQ(Exec("s:invalidate()"), "");
    ExpectSnapshot(Frame(), kRed, kBlack, "group pass after the discard");
}

TEST_F(Snapshot, GroupAndCanvasInOneFrameDrawCanvasChildrenOnce) {
    MakeRedSnapshot();
    Frame();
    // Half-transparent green: drawn twice it would be brighter.
    ASSERT_EQ(Exec("c = display.newRect(s.canvas, 0, 8, 32, 16); c:setFillColor(0, 1, 0, 0.5)"
                   "; s:invalidate(); s:invalidate('canvas')"),
              "");
    const Image image = Frame();
    ExpectSnapshot(image, kRed, Pixel{0, 128, 0, 255}, "both passes");
    EXPECT_EQ(Run("return s.canvas.numChildren, s.group.numChildren, s.group[2] == c"), "0 2 true");
    // The same again from the group alone: no difference.
    ASSERT_EQ(Exec("s:invalidate()"), "");
    ExpectSnapshot(Frame(), kRed, Pixel{0, 128, 0, 255}, "group pass");
}

// ---------------------------------------------------------------------------
// Fill and texture

TEST_F(Snapshot, FillIsLockedToTheTexture) {
    MakeRedSnapshot();
    Frame();
    ASSERT_EQ(Exec("s.fill = { 0, 0, 1 }; s.fill = 0.5"), "");
    ExpectSnapshot(Frame(), kRed, kBlack, "after fill assignments");
    // A tint still applies to the texture's paint.
    ASSERT_EQ(Exec("s:setFillColor(0, 0, 0)"), "");
    ExpectSnapshot(Frame(), kBlack, kBlack, "tinted black");
}

// A container in the snapshot's group clips only inside the texture: the
// container around the snapshot keeps clipping the snapshot and what is drawn
// after it by its own rectangle, also from the second frame on.
TEST_F(Snapshot, ContainersInsideAndAroundTheSnapshotEachClipByTheirOwn) {
    InitializeDisplay();
    // outer covers 16..48; red under the snapshot (24..40), blue after it
    // (36..44 wide); in the snapshot a green square clipped to 28..36.
    ASSERT_EQ(Exec("outer = display.newContainer(32, 32); outer.x, outer.y = 32, 32"
                   "; under = display.newRect(outer, 0, 0, 40, 40); under:setFillColor(1, 0, 0)"
                   "; s = display.newSnapshot(outer, 16, 16)"
                   "; inner = display.newContainer(s.group, 8, 8)"
                   "; green = display.newRect(inner, 0, 0, 16, 16); green:setFillColor(0, 1, 0)"
                   "; after = display.newRect(outer, 8, 0, 8, 40); after:setFillColor(0, 0, 1)"),
              "");
    for (const char* frame : {"first frame", "second frame", "after an invalidation"}) {
        SCOPED_TRACE(frame);
        KestroTest::ExpectPixels(Frame(), {{20, 20, kRed},     // the outer container's, under the snapshot
                                           {30, 30, kGreen},   // the snapshot's, inside the inner container
                                           {25, 25, kRed},     // the snapshot's, outside it: transparent
                                           {40, 20, kBlue},    // after the snapshot
                                           {40, 46, kBlue},    // the outer container's bottom row
                                           {40, 50, kBlack},   // below the outer container
                                           {12, 32, kBlack}}); // left of it
        ASSERT_EQ(Exec("s:invalidate()"), "");
    }
}

TEST_F(Snapshot, TextureFilterChangesSamplingWithoutRenderingAgain) {
    InitializeDisplay();
    // 4 x 4 texels (red left half, blue right half) stretched to 32 x 32
    // pixels: linear sampling blends next to the middle, nearest does not.
    ASSERT_EQ(Exec("s = display.newSnapshot(4, 4); s.x, s.y = 32, 32; s.xScale, s.yScale = 8, 8"
                   "; left = display.newRect(s.group, -1, 0, 2, 4); left:setFillColor(1, 0, 0)"
                   "; display.newRect(s.group, 1, 0, 2, 4):setFillColor(0, 0, 1)"),
              "");
    EXPECT_EQ(Eval("s.textureFilter"), "linear");
    const Image linear = Frame();
    const Pixel blended = linear.At(31, 32);
    EXPECT_GT(blended.r, 40) << blended;
    EXPECT_GT(blended.b, 40) << blended;

    // Not rendered again: the changed child stays red in the texture.
    ASSERT_EQ(Exec("left:setFillColor(0, 1, 0); s.textureFilter = 'nearest'"), "");
    EXPECT_EQ(Eval("s.textureFilter"), "nearest");
    const Image nearest = Frame();
    EXPECT_TRUE(Near(nearest.At(31, 32), kRed)) << nearest.At(31, 32);
    EXPECT_TRUE(Near(nearest.At(32, 32), kBlue)) << nearest.At(32, 32);
    EXPECT_TRUE(Near(nearest.At(18, 32), kRed)) << nearest.At(18, 32);

    struct Case {
        const char* assignment;
        const char* expected; // textureFilter, textureWrapX, textureWrapY
    };
    const Case cases[] = {
        {"s.textureWrapX = 'repeat'; s.textureWrapY = 'mirroredRepeat'", "nearest repeat mirroredRepeat"},
        {"s.textureWrapX = 'clampToEdge'; s.textureWrapY = 'bogus'", "nearest clampToEdge clampToEdge"},
        {"s.textureFilter = 'bogus'; s.textureWrapX = 2", "linear clampToEdge clampToEdge"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Exec(c.assignment), "") << c.assignment;
        EXPECT_EQ(Run("return s.textureFilter, s.textureWrapX, s.textureWrapY"), c.expected) << c.assignment;
    }
}

// ---------------------------------------------------------------------------
// Property table, constructor and ownership

TEST_F(Snapshot, PropertiesAndReadOnlyKeys) {
    MakeRedSnapshot();
    EXPECT_EQ(Run("return s._type, s.width, s.height, s.x, s.y, s.group._type, s.canvas._type"
                  ", s.group.parent, s.canvas.numChildren, type(s.invalidate)"),
              "SnapshotObject 32 32 32 32 GroupObject GroupObject nil 0 function");
    Vun::SnapshotObject* snapshot = dynamic_cast<Vun::SnapshotObject*>(Object("s"));
    ASSERT_NE(snapshot, nullptr);
    EXPECT_EQ(snapshot->GetClearColor(), 0u);

    const char* const readOnly[] = {"group", "canvas", "invalidate"};
    for (const char* key : readOnly) {
        fLog.lines.clear();
        const std::string before = Eval(std::string("s.") + key);
        ASSERT_EQ(Exec(std::string("s.") + key + " = 5"), "") << key;
        EXPECT_TRUE(fLog.Contains(std::string("WARNING: [string \"s.") + key + " = 5\"]:1: the '" + key +
                                  "' property of snapshot objects is read-only"))
            << fLog.All();
        EXPECT_EQ(Eval(std::string("s.") + key), before) << key;
    }

    // Colours are packed r | g << 8 | b << 16 | a << 24; a property read
    // gives Lua only the first of the four numbers.
    struct ColorCase {
        const char* assignment;
        uint32_t expected;
    };
    const ColorCase colors[] = {
        {"s.clearColor = { 1, 0, 0 }", 0xFF0000FFu},
        {"s.clearColor = { 0, 0.5, 1, 0.25 }", 0x3FFF7F00u},
        {"s.clearColor = {}", 0u},
        {"s.clearColor = { 1 }; s.clearColor = 7", 0u},
    };
    for (const ColorCase& c : colors) {
        ASSERT_EQ(Exec(c.assignment), "") << c.assignment;
        EXPECT_EQ(snapshot->GetClearColor(), c.expected) << c.assignment;
    }
    ASSERT_EQ(Exec("s.clearColor = { 0.5, 0, 0 }"), "");
    EXPECT_EQ(Eval("s.clearColor"), "0.49803924560547");

    ASSERT_EQ(Exec("s.canvasMode = 'discard'"), "");
    EXPECT_EQ(Eval("s.canvasMode"), "discard");
    ASSERT_EQ(Exec("s.canvasMode = 'other'"), "");
    EXPECT_EQ(Eval("s.canvasMode"), "append");
    // The shape table still answers the rest.
    EXPECT_EQ(Run("s.strokeWidth = 2; return s.strokeWidth, s.fill ~= nil"), "2 true");
    EXPECT_NE(Eval("s._properties").find("\"canvasMode\": \"append\""), std::string::npos) << Eval("s._properties");
}

TEST_F(Snapshot, OffscreenGroupsCannotBeInsertedElsewhere) {
    MakeRedSnapshot();
    const char* const inserts[] = {"display.getCurrentStage():insert(s.group)", "g = display.newGroup(); g:insert(s.canvas)",
                                   "g = display.newGroup(); g:insert(1, s.group)"};
    for (const char* insert : inserts) {
        fLog.lines.clear();
        ASSERT_EQ(Exec(insert), "") << insert;
        EXPECT_TRUE(fLog.Contains("Insertion failed: display objects that are owned by offscreen resources cannot be "
                                  "inserted into groups"))
            << insert << "\nlogged: " << fLog.All();
    }
    EXPECT_EQ(Run("return g.numChildren, s.group.parent, s.canvas.parent, s.group.numChildren"), "0 nil nil 1");
    // Still drawn by the snapshot.
    ExpectSnapshot(Frame(), kRed, kBlack, "after refused insertions");
    // Ordinary objects move in and out of the group as usual.
    EXPECT_EQ(Run("local r = display.newRect(0, 0, 2, 2); s.group:insert(r); local inside = r.parent == s.group"
                  "; display.getCurrentStage():insert(r); return inside, r.parent == r.stage, s.group.numChildren"),
              "true true 1");
}

TEST_F(Snapshot, ConstructorArgumentsAndParents) {
    InitializeDisplay();
    EXPECT_NE(Run("return display.newSnapshot(10)").find("bad argument #2 to 'newSnapshot' (number expected, got no value)"),
              std::string::npos);
    EXPECT_NE(Run("return display.newSnapshot(display.newGroup(), 10)")
                  .find("bad argument #3 to 'newSnapshot' (number expected, got no value)"),
              std::string::npos);
    EXPECT_EQ(Run("local g = display.newGroup(); local s = display.newSnapshot(g, 10, 20)"
                  "; return s.parent == g, g.numChildren, s.x, s.y, s.width, s.height, s.anchorX"),
              "true 1 0 0 10 20 0.5");
    // Sizes without pixels still make a drawable object.
    ASSERT_EQ(Exec("z = display.newSnapshot(0, 0); n = display.newSnapshot(0 / 0, -5)"
                   "; display.newRect(z.group, 0, 0, 4, 4); z:invalidate(); n:invalidate()"),
              "");
    Frame();
    EXPECT_EQ(Run("return z.width, z.height"), "0 0");
    EXPECT_FALSE(fLog.Contains("only supported in graphics 2.0"));
}

TEST_F(Snapshot, CompatibilityModeWarns) {
    InitializeDisplay("{ graphicsCompatibility = 1 }");
    EXPECT_EQ(Run("local s = display.newSnapshot(10, 10); return s._type, s.x, s.y"), "SnapshotObject 0 0");
    EXPECT_TRUE(fLog.Contains("display.newSnapshot() is only supported in graphics 2.0. Your mileage may vary in "
                              "graphicsCompatibility 1.0 mode"))
        << fLog.All();
}

TEST_F(Snapshot, CollectingTheSnapshotFinalizesItsChildren) {
    MakeRedSnapshot();
    ASSERT_EQ(Exec("c = display.newRect(s.canvas, 0, 0, 2, 2); group, canvas = s.group, s.canvas"), "");
    Frame();
    ASSERT_EQ(Exec("s:removeSelf(); collectgarbage('collect')"), "");
    EXPECT_EQ(Run("return rawget(s, '_proxy') == nil, rawget(top, '_proxy') == nil, rawget(c, '_proxy') == nil"
                  ", rawget(group, '_proxy') == nil, rawget(canvas, '_proxy') == nil"),
              "true true true true true");
    // The frame buffer waits for the scene's release list; frames go on.
    for (int i = 0; i < 10; ++i) {
        Frame();
    }
}

} // namespace

} // namespace DisplaySnapshotTests
