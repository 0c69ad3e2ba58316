// Frames on the headless GL context: a clean scene draws nothing, changes
// and force-render mode draw, objects land where the content coordinates say
// and containers clip their children.
#include "Vun_ContainerObject.h"
#include "Vun_MFrameHook.h"
#include "Vun_GroupObject.h"
#include "Vun_HeadlessScreenSurface.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <chrono>
#include <thread>

namespace DisplayRenderTests {

using Vun::DisplayObject;
using DisplayTest::RectObject;
using KestroTest::Image;
using KestroTest::Pixel;

namespace {

// Pixels read back are r, g, b, a bytes, while the colours given to AddRect pack alpha in the top
// byte and red in the lowest: 0xFF0000FFu reads back as kRed, 0xFF00FF00u as kGreen.
const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};

class RenderTest : public DisplayTest::RectScene {
protected:
    void SetUp() override {
        // The tests reach the surface through this pointer for its flush count. When StartDisplay
        // fails, the skip ends the test before its body runs.
        surface = new DisplayTest::TestSurface(64, 64);
        if (!StartDisplay(surface)) {
            GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
        }
    }

    DisplayTest::TestSurface* surface = nullptr;
};

TEST_F(RenderTest, CleanSceneDrawsNothing) {
    RectObject* rect = AddRect(stage(), 32.0f, 32.0f, 10.0f, 10.0f, 0xFF0000FFu);
    AddRect(stage(), 5.0f, 5.0f, 4.0f, 4.0f, 0xFF00FF00u);
    display().Render();
    // Two rectangles, yet a count of one: GetDrawCount counts drawn frames, not objects.
    EXPECT_EQ(display().GetDrawCount(), 1u);
    EXPECT_EQ(rect->fDrawCount, 1);
    EXPECT_TRUE(display().GetScene().IsClean());
    const int flushes = surface->GetFlushCount();

    // Render calls on a clean scene still raise the render count, 1 + 5 = 6, but draw no object
    // and flush nothing.
    for (int i = 0; i < 5; ++i) {
        display().Render();
    }
    EXPECT_EQ(display().GetDrawCount(), 1u);
    EXPECT_EQ(display().GetRenderCount(), 6u);
    EXPECT_EQ(rect->fDrawCount, 1);
    EXPECT_EQ(surface->GetFlushCount(), flushes);

    // A change reaches the stage and the scene.
    rect->Translate(1.0f, 0.0f);
    // The scene is already dirty after the Translate, before the next Render looks at it.
    EXPECT_FALSE(display().GetScene().IsClean());
    display().Render();
    EXPECT_EQ(display().GetDrawCount(), 2u);
    EXPECT_EQ(rect->fDrawCount, 2);

    // So do visibility, alpha and tree changes.
    const struct {
        const char* what;
        void (*change)(RectObject*, Vun::StageObject*);
    } changes[] = {
        {"visible", [](RectObject* r, Vun::StageObject*) { r->SetVisible(false); }},
        {"visible again", [](RectObject* r, Vun::StageObject*) { r->SetVisible(true); }},
        {"alpha", [](RectObject* r, Vun::StageObject*) { r->SetAlpha(100); }},
        {"rotation", [](RectObject* r, Vun::StageObject*) { r->Rotate(10.0f); }},
        {"order", [](RectObject* r, Vun::StageObject* s) { s->Insert(-1, r, false); }},
        {"anchor", [](RectObject* r, Vun::StageObject*) { r->SetAnchorX(0.0f); }},
    };
    // The cases run in order on the same rectangle: the first hides it and the second shows it
    // again, so the later ones change a visible object. The second Render of each case checks that
    // the change was used up by one draw.
    for (const auto& c : changes) {
        const unsigned before = display().GetDrawCount();
        c.change(rect, stage());
        display().Render();
        EXPECT_EQ(display().GetDrawCount(), before + 1) << c.what;
        display().Render();
        EXPECT_EQ(display().GetDrawCount(), before + 1) << c.what << " (then clean)";
    }
}

TEST_F(RenderTest, ForceRenderModeDrawsEveryTick) {
    AddRect(stage(), 32.0f, 32.0f, 10.0f, 10.0f, 0xFF0000FFu);
    display().SetDrawMode(Vun::Display::kForceRenderDrawMode);
    for (int i = 0; i < 4; ++i) {
        display().Render();
    }
    EXPECT_EQ(display().GetDrawCount(), 4u);

    // ForceRender draws once even in normal mode.
    display().SetDrawMode(Vun::Display::kNormalDrawMode);
    // Uses up whatever the mode changes left pending, so that the extra draw below can only come
    // from ForceRender.
    display().Render();
    const unsigned before = display().GetDrawCount();
    display().ForceRender();
    EXPECT_EQ(display().GetDrawCount(), before + 1);
}

class CountingUpdatable : public Vun::MUpdatable {
public:
    void QueueUpdate() override { ++fCount; }
    int fCount = 0;
};

TEST_F(RenderTest, UpdatablesKeepTheSceneDrawing) {
    // The first draw leaves the scene clean. The three further draws, 1 + 3 = 4, are therefore due
    // to the registered updatable alone, as no object changes.
    display().Render();
    CountingUpdatable updatable;
    display().GetScene().AddUpdatable(&updatable);
    for (int i = 0; i < 3; ++i) {
        display().Update();
        display().Render();
    }
    EXPECT_EQ(updatable.fCount, 3);
    EXPECT_EQ(display().GetDrawCount(), 4u);
    // The updatable lives on the stack, so it has to leave the scene before the test returns.
    // Without it the clean scene stops drawing.
    display().GetScene().RemoveUpdatable(&updatable);
    display().Render();
    EXPECT_EQ(display().GetDrawCount(), 4u);
}

// Appends its letter to the Lua global "order".
struct OrderMark : public Vun::MUpdatable, public Vun::MFrameHook {
    // One type serves as updatable and as frame hook, with the chunk telling the two apart. Both
    // pointers are stored as given, so the Lua state and the chunk text must outlive the mark.
    OrderMark(lua_State* L, const char* chunk) : fL(L), fChunk(chunk) {}
    void QueueUpdate() override { luaL_dostring(fL, fChunk); }
    void Step(Vun::Display&) override { luaL_dostring(fL, fChunk); }
    lua_State* fL;
    const char* fChunk;
};

TEST_F(RenderTest, UpdateRunsUpdatablesFrameHookThenFrameEvents) {
    lua_State* L = holder->runtime->VMState();
    // The chunks append to "order", so it must be a string before the first Update; concatenating
    // to nil would be a Lua error.
    ASSERT_EQ(0, luaL_dostring(L,
        "order = ''\n"
        "Runtime:addEventListener('enterFrame', function() order = order .. 'E' end)\n"
        "Runtime:addEventListener('lateUpdate', function() order = order .. 'L' end)\n"));
    OrderMark updatable(L, "order = order .. 'U'");
    OrderMark hook(L, "order = order .. 'H'");
    display().GetScene().AddUpdatable(&updatable);
    display().SetFrameHook(&hook);
    // One Update produces the whole sequence: U from the updatable, H from the hook, E from
    // enterFrame and L from lateUpdate.
    display().Update();
    display().SetFrameHook(nullptr);
    display().GetScene().RemoveUpdatable(&updatable);
    lua_getglobal(L, "order");
    // The C string belongs to the Lua value on the stack, so it is compared before the pop.
    EXPECT_STREQ(lua_tostring(L, -1), "UHEL");
    lua_pop(L, 1);
}

TEST_F(RenderTest, RuntimeTickUpdatesAndRenders) {
    Vun::Runtime& runtime = *holder->runtime;
    // Each call of the runtime is one tick with an Update and a Render. The second tick finds a
    // clean scene, hence two renders but one draw.
    runtime();
    runtime();
    EXPECT_EQ(display().GetUpdateCount(), 2u);
    EXPECT_EQ(display().GetRenderCount(), 2u);
    EXPECT_EQ(display().GetDrawCount(), 1u);
}

TEST_F(RenderTest, ObjectsLandWhereTheContentSays) {
    display().GetDefaults().SetBackgroundColor(0xFF000000u);
    // Position is the centre, so the rectangle covers 8..24 on both axes: 9 is inside, 6 outside.
    // An upside-down image would put it around y = 48, which the black probe at (16, 48) rules
    // out.
    AddRect(stage(), 16.0f, 16.0f, 16.0f, 16.0f, 0xFF0000FFu); // top left quadrant
    display().Render();
    const Image image = Image::Read(*context);
    KestroTest::ExpectPixels(image, {
        {16, 16, kRed},
        {9, 9, kRed},
        {6, 16, kBlack},
        {48, 16, kBlack},
        {16, 48, kBlack},
        {48, 48, kBlack},
    });
}

TEST_F(RenderTest, ContainersClipTheirChildren) {
    auto* container = new Vun::ContainerObject(allocator(), stage(), 20.0f, 20.0f);
    container->Initialize(display());
    stage()->Insert(-1, container, false);
    container->Translate(32.0f, 32.0f);
    // Unclipped, this child would cover 2..62 and turn all the probes green. The container, 20
    // wide around 32, leaves only 22..42.
    AddRect(container, 0.0f, 0.0f, 60.0f, 60.0f, 0xFF00FF00u);
    display().Render();
    const Image image = Image::Read(*context);
    KestroTest::ExpectPixels(image, {
        {32, 32, kGreen},
        {24, 24, kGreen},
        {40, 40, kGreen},
        {20, 32, kBlack},
        {44, 32, kBlack},
        {32, 20, kBlack},
        {32, 44, kBlack},
        {4, 4, kBlack},
    });

    // Moved and rotated, the clip follows: a diamond around (20, 20).
    container->Translate(-12.0f, -12.0f);
    // Half the diagonal of the 20-unit square is about 14.1, so the diamond's top is near y = 5.9.
    // The probe at (20, 7) is inside it, though above the unrotated square's top edge at 10.
    container->Rotate(45.0f);
    display().Render();
    const Image turned = Image::Read(*context);
    KestroTest::ExpectPixels(turned, {
        {20, 20, kGreen},
        {20, 7, kGreen},   // along the diagonal of the turned square
        {9, 9, kBlack},    // its former corner
        {32, 32, kBlack},
    });
}

TEST_F(RenderTest, EmptyContainerDrawsNothing) {
    auto* container = new Vun::ContainerObject(allocator(), stage(), 0.0f, 20.0f);
    container->Initialize(display());
    stage()->Insert(-1, container, false);
    container->Translate(32.0f, 32.0f);
    RectObject* child = AddRect(container, 0.0f, 0.0f, 60.0f, 60.0f, 0xFF00FF00u);
    display().Render();
    // The child is not drawn at all, rather than drawn and clipped to nothing.
    EXPECT_EQ(child->fDrawCount, 0);
    KestroTest::ExpectPixels(Image::Read(*context), {{32, 32, kBlack}});
}

TEST_F(RenderTest, FrameDeltaIsTheTimeSinceThePreviousFrame) {
    display().Render();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    display().Render();
    // The delta is in seconds. The lower bound leaves 5 ms of slack below the sleep; the upper one
    // tolerates a slow machine but would catch a value in milliseconds.
    EXPECT_GE(display().GetFrameDelta(), 0.025f);
    EXPECT_LT(display().GetFrameDelta(), 5.0f);
}

// The renderer's delta time is the time since the previous frame: a
// program paints red when it is at least 20 ms.
TEST_F(RenderTest, RendererDeltaTimeSpansTheFrames) {
    Vun::Program* timed = DisplayTest::NewFillProgram(allocator());
    // step() gives 1 once the delta reaches 0.02 and 0 below that, so the red channel shows the
    // result.
    timed->SetFragmentShaderSource(
        "precision mediump float;\n"
        "uniform float u_DeltaTime;\n"
        "varying vec4 v_Color;\n"
        "void main() { gl_FragColor = vec4(step(0.02, u_DeltaTime), 0.0, 0.0, 1.0); }\n");
    RectObject* rect = AddRect(stage(), 32.0f, 32.0f, 20.0f, 20.0f, 0xFFFFFFFFu);
    rect->SetProgram(timed, 0xFFFFFFFFu);
    display().Render();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    // Nothing in the scene changed, so without this the second Render would draw nothing and the
    // pixels would still show the first frame's delta.
    display().Invalidate();
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {{32, 32, kRed}});
    // The rectangle must let go of the timed program before it is deleted.
    rect->SetProgram(program, 0xFF000000u);
    delete timed;
}

TEST_F(RenderTest, OffscreenRenderOnlyForObjectsOfTheStage) {
    RectObject* onStage = AddRect(stage(), 32.0f, 32.0f, 10.0f, 10.0f, 0xFF0000FFu);
    RectObject* elsewhere = AddRect(display().GetOverlay(), 32.0f, 32.0f, 10.0f, 10.0f, 0xFF0000FFu);
    Vun::Renderer& renderer = *display().GetRenderer();
    display().Render();
    const int overlayDraws = elsewhere->fDrawCount;
    // Makes the scene dirty, so the IsClean checks can tell a refused call, which leaves it dirty,
    // from a successful one, which cleans it.
    display().Invalidate();
    // RenderOffscreen is called directly here, outside Display::Render, so the test opens and
    // closes the renderer's frame itself.
    renderer.BeginFrame(0.1f, 0.1f, 1.0f, 1.0f);
    EXPECT_FALSE(display().GetScene().RenderOffscreen(renderer, surface, *elsewhere));
    EXPECT_EQ(elsewhere->fDrawCount, overlayDraws);
    EXPECT_FALSE(display().GetScene().IsClean());
    EXPECT_TRUE(display().GetScene().RenderOffscreen(renderer, surface, *onStage));
    EXPECT_TRUE(display().GetScene().IsClean());
    renderer.EndFrame();
    renderer.Swap();
    renderer.Render();
}

// A host without a window hands the display its headless context's frame
// buffer as the screen.
TEST(HeadlessScreen, DisplayDrawsIntoTheHeadlessFrameBuffer) {
    KESTRO_REQUIRE_GL(ctx);
    DisplayTest::RuntimeHolder holder;
    Vun::Display& display = holder.display();
    display.SetSurface(new Vun::HeadlessScreenSurface(*ctx));
    ASSERT_TRUE(display.Initialize(holder.runtime->VMState(), 0, 1));
    // Content and drawable sizes both follow the context, so here content units match pixels.
    EXPECT_EQ(display.ContentWidth(), ctx->GetWidth());
    EXPECT_EQ(display.DrawableHeight(), ctx->GetHeight());
    display.GetDefaults().SetBackgroundColor(0xFFFF0000u); // blue
    display.Render();
    // The stage is empty, so opposite corners show that the background alone fills the buffer. The
    // second probe needs a context of at least 64 x 64.
    KestroTest::ExpectPixels(Image::Read(*ctx), {{0, 0, Pixel{0, 0, 255, 255}}, {63, 63, Pixel{0, 0, 255, 255}}});
}

} // namespace

} // namespace DisplayRenderTests
