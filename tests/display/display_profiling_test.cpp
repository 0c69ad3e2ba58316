// What the display does around each frame besides drawing the stage: the
// frame-profiling lists and the display library's profiling functions, the
// texture preloads at the start of a drawn frame and the physics debug view
// of the hybrid and debug draw modes.
#include "Vun_AbsoluteTime.h"
#include "Vun_MFrameHook.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Profiling.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <string>

namespace {

using DisplayTest::RectObject;

class FrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        clock.Install();
        const char* error = nullptr;
        context = Vun::HeadlessGLContext::Shared(64, 64, &error);
        ASSERT_NE(nullptr, context) << (error ? error : "?");
        context->MakeCurrent();
        holder.reset(new DisplayTest::RuntimeHolder());
        L = holder->runtime->VMState();
        display().SetSurface(new DisplayTest::TestSurface(64, 64));
        ASSERT_TRUE(display().Initialize(L, 0, 1));
    }

    void TearDown() override {
        holder.reset();
        clock.Uninstall();
    }

    Vun::Display& display() { return holder->display(); }

    void Lua(const std::string& code) {
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    std::string Eval(const std::string& expression) {
        const std::string code = "return tostring(" + expression + ")";
        std::string result;
        if (luaL_dostring(L, code.c_str())) {
            result = std::string("error: ") + lua_tostring(L, -1);
        } else {
            result = lua_tostring(L, -1);
        }
        lua_settop(L, 0);
        return result;
    }

    // "count: v1 v2 ..." of display.getTimings for the list; userdata values
    // show as "@".
    std::string Timings(const char* list) {
        return Eval(std::string("(function() local t = {} local n = display.getTimings(t, '") + list +
                    "') local parts = {} for i = 1, n do local v = t[i] "
                    "parts[i] = type(v) == 'userdata' and '@' or tostring(v) end "
                    "return n .. ': ' .. table.concat(parts, ' ') end)()");
    }

    Vun::VirtualClock clock;
    Vun::HeadlessGLContext* context = nullptr;
    std::unique_ptr<DisplayTest::RuntimeHolder> holder;
    lua_State* L = nullptr;
};

// Advances the clock by a millisecond, as a physics step might take.
class SlowHook : public Vun::MFrameHook {
public:
    explicit SlowHook(Vun::VirtualClock& clock) : fClock(clock) {}
    void Step(Vun::Display&) override { fClock.AdvanceMilliseconds(1.0); }
    Vun::VirtualClock& fClock;
};

TEST_F(FrameTest, UpdateListHoldsTheLastUpdatesSteps) {
    EXPECT_EQ("0: ", Timings("update"));
    SlowHook hook(clock);
    display().SetFrameHook(&hook);
    display().Update();
    // The bootstrap chunk's own "enterFrame" listener makes the event
    // dispatch record that its list ran (without a time).
    const std::string steps =
        "16: Display::Update Begin 0 Run sprite player 0 Queue updatables 0 Prepare for frame event 1000 "
        "enterFrame (event) false FrameEvent 1000 LateUpdate 1000 Display::Update End 1000";
    EXPECT_EQ(steps, Timings("update"));
    // Each update replaces the last one.
    display().Update();
    EXPECT_EQ(steps, Timings("update"));
    display().SetFrameHook(nullptr);
}

TEST_F(FrameTest, ListsOpenedInsideAFrameNestInTheOpenList) {
    Lua("mine = display._allocateProfile('mine') "
        "Runtime:addEventListener('enterFrame', function() "
        "  local h = display._beginProfile(mine) "
        "  again = display._beginProfile(mine) "
        "  display._endProfile(h) "
        "end)");
    display().Update();
    EXPECT_EQ("nil", Eval("again"));
    // The event dispatch profiles its listeners in a list of its own, which
    // runs between the frame hook and the end of the frame event.
    EXPECT_EQ("16: Display::Update Begin 0 Run sprite player 0 Queue updatables 0 Prepare for frame event 0 "
              "enterFrame (event) false FrameEvent 0 LateUpdate 0 Display::Update End 0",
              Timings("update"));
    // The bootstrap chunk's listener, then this one, which ran "mine".
    EXPECT_EQ("8: @functionListeners false @ 0 @ 0 mine false", Timings("enterFrame (event)"));
    EXPECT_EQ("0: ", Timings("mine"));
}

TEST_F(FrameTest, ScriptListsRecordTheirListeners) {
    Lua("calls = display._allocateProfile('calls') "
        "h = display._beginProfile(calls) "
        "display._addProfileEntry(h, {}) "
        "display._addProfileEntry(h, {}) "
        "display._addProfileEntry(h, 5) "
        "display._addProfileEntry(h, print) "
        "display._addProfileEntry(nil, print) "
        "display._endProfile(h)");
    EXPECT_EQ("10: @tableListeners false @ 0 @ 0 @functionListeners false @ 0", Timings("calls"));

    const struct {
        const char* expression;
        const char* expected;
    } cases[] = {
        {"display._allocateProfile(5)", "nil"},
        {"display._beginProfile(0)", "nil"},
        {"display._beginProfile(99)", "nil"},
        {"display._beginProfile('1')", "nil"},
        {"display.getTimings({}, 'no such list')", "0"},
        {"display.getTimings(nil, 'calls')", "0"},
        {"display.getTimings({}, 7)", "0"},
        {"display.getSums(5)", "0"},
        {"(function() local t = {} return display.getSums(t) + #t end)()", "0"},
        // A handle that is not the open list ends nothing.
        {"(function() local h = display._beginProfile(calls) display._endProfile(display._beginProfile(1)) "
         "local open = display._beginProfile(calls) display._endProfile(h) return open end)()",
         "nil"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.expected, Eval(c.expression)) << c.expression;
    }
}

TEST_F(FrameTest, AnErrorInsideAProfiledScopeEndsTheList) {
    Lua("id = display._allocateProfile('failing') "
        "ok = pcall(function() local h = display._beginProfile(id) error('boom') end)");
    EXPECT_EQ("false", Eval("ok"));
    // Closed: it opens again and its entries are the failed run's.
    EXPECT_EQ("true", Eval("(function() local h = display._beginProfile(id) display._endProfile(h) "
                           "return h ~= nil end)()"));
    // The event dispatcher's lists are closed the same way by a failing
    // listener.
    Lua("Runtime:addEventListener('enterFrame', function() error('listener fails') end)");
    display().Update();
    display().Update();
    EXPECT_NE(std::string::npos, Timings("update").find("enterFrame (event) false FrameEvent"));
}

TEST_F(FrameTest, RenderListMarksTheSceneSteps) {
    display().Render();
    EXPECT_EQ("24: Display::Render Begin 0 Scene: Begin Render 0 Scene: Preload 0 Scene: UpdateTextures 0 "
              "Scene: Setup 0 Scene: Issue Clear Command 0 Scene: Issue Draw Commands 0 Scene: Swap 0 "
              "Scene: Process Render Commands 0 Scene: Flush 0 Scene: Collect 0 Display::Render End 0",
              Timings("render"));
    // A clean scene draws nothing, but still collects.
    display().Render();
    EXPECT_EQ("6: Display::Render Begin 0 Scene: Collect 0 Display::Render End 0", Timings("render"));
}

class CountingDebugDraw : public Vun::MPhysicsDebugDraw {
public:
    void Draw(Vun::Renderer&) override { ++fCount; }
    int fCount = 0;
};

TEST_F(FrameTest, PhysicsDebugViewInTheHybridAndDebugModes) {
    auto* rect = new RectObject(holder->platform.GetAllocator(), 10.0f, 10.0f);
    display().GetStage()->Insert(-1, rect, false);
    CountingDebugDraw debugDraw;
    Vun::PhysicsWorld& world = holder->runtime->GetPhysicsWorld();
    world.SetDebugDraw(&debugDraw);

    const struct {
        Vun::Display::DrawMode mode;
        int debugViews;
        int stageDraws;
    } cases[] = {
        {Vun::Display::kNormalDrawMode, 0, 1},
        {Vun::Display::kWireframeDrawMode, 0, 1},
        {Vun::Display::kHybridDrawMode, 1, 1},
        {Vun::Display::kDebugDrawMode, 1, 0},
        {Vun::Display::kForceRenderDrawMode, 0, 1},
    };
    for (const auto& c : cases) {
        const int views = debugDraw.fCount;
        const int draws = rect->fDrawCount;
        display().SetDrawMode(c.mode);
        display().Invalidate();
        display().Render();
        EXPECT_EQ(c.debugViews, debugDraw.fCount - views) << "mode " << int(c.mode);
        EXPECT_EQ(c.stageDraws, rect->fDrawCount - draws) << "mode " << int(c.mode);
    }
    world.SetDebugDraw(nullptr);
}

TEST_F(FrameTest, QueuedPreloadsReachTheGPUWithTheNextDrawnFrame) {
    display().Render();
    ASSERT_TRUE(display().GetScene().IsClean());
    Vun::TextureFactory& factory = display().GetTextureFactory();
    auto* bitmap = new Vun::MemoryBitmap(holder->platform.GetAllocator(), 4, 4, Vun::PlatformBitmap::kRGBA,
                                         Vun::PlatformBitmap::kUp);
    Vun::TextureFactory::ResourcePtr resource = factory.FindOrCreateForBitmap(bitmap, false);
    ASSERT_TRUE(resource.NotNull());
    ASSERT_EQ(1u, factory.GetPreloadQueueLength());

    // A frame that draws nothing preloads nothing.
    display().Render();
    EXPECT_EQ(1u, factory.GetPreloadQueueLength());
    EXPECT_EQ(nullptr, resource->GetTexture().GetGPUResource());

    display().Invalidate();
    display().Render();
    EXPECT_EQ(0u, factory.GetPreloadQueueLength());
    EXPECT_NE(nullptr, resource->GetTexture().GetGPUResource());
}

} // namespace
