// What the runtime hands to its display: the host's rotations and resizes,
// the screen questions, suffixed image names, reloading GPU resources, the
// memory-warning collection and the stage's place in Lua.

#include <gtest/gtest.h>

#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"
#include "display_fixture.h"
#include "gl_harness.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

namespace {

using DisplayTest::RuntimeHolder;
using DisplayTest::TestSurface;

// A runtime whose display has a surface of w x h pixels and was initialised
// with the content table that config (a Lua expression) returns.
void InitializeDisplay(RuntimeHolder& holder, TestSurface* surface, const char* config) {
    Vun::Display& display = holder.display();
    display.SetSurface(surface);
    lua_State* L = holder.runtime->VMState();
    // The added "return " turns a bare expression into a chunk, so "{}" becomes "return {}" and
    // the call below leaves that one table on the stack for the display to read.
    const std::string chunk = std::string("return ") + config;
    ASSERT_EQ(0, luaL_loadstring(L, chunk.c_str()));
    ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
    // The table is passed by its absolute stack index, so it has to stay on the stack until
    // Initialize has returned; it is dropped just after.
    ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
    lua_settop(L, 0);
}

TEST(RuntimeDisplay, ScreenQuestionsAndSuffixedImageNames) {
    KESTRO_REQUIRE_GL(ctx);
    RuntimeHolder holder;
    // The surface is twice the content in both directions, 640 / 320 and 1280 / 640, so the scale
    // reaches the 2 that the '@2x' entry asks for.
    InitializeDisplay(holder, new TestSurface(640, 1280),
                      "{ width = 320, height = 640, scale = 'letterbox', imageSuffix = { ['@2x'] = 2 } }");
    Vun::Runtime& runtime = *holder.runtime;

    EXPECT_EQ(runtime.ViewableContentWidth(), 320);
    EXPECT_EQ(runtime.ViewableContentHeight(), 640);
    EXPECT_EQ(runtime.DrawableWidth(), 640);
    EXPECT_EQ(runtime.DrawableHeight(), 1280);

    Vun::String out(holder.platform.GetAllocator());
    ASSERT_TRUE(runtime.GetImageSuffix(out));
    EXPECT_STREQ(out.GetString(), "@2x");

    holder.platform.fExisting = {"img@2x.png"};
    ASSERT_TRUE(runtime.FindSuffixedImageFile("img.png", 0, out));
    EXPECT_STREQ(out.GetString(), "img@2x.png");
    Vun::String missing(holder.platform.GetAllocator());
    EXPECT_FALSE(runtime.FindSuffixedImageFile("other.png", 0, missing));
    EXPECT_FALSE(runtime.FindSuffixedImageFile(nullptr, 0, missing));

    // No host of this system answers the reserved query.
    EXPECT_EQ(runtime.RequestPlatform(), 0u);
}

TEST(RuntimeDisplay, UnscaledContentHasNoSuffix) {
    KESTRO_REQUIRE_GL(ctx);
    RuntimeHolder holder;
    // Content and surface have the same size here, a scale of 1, which stays below the 2 of the
    // only suffix. The image is listed as existing, so a false answer comes from the scale and not
    // from a file that isn't there.
    InitializeDisplay(holder, new TestSurface(320, 640),
                      "{ width = 320, height = 640, scale = 'letterbox', imageSuffix = { ['@2x'] = 2 } }");
    holder.platform.fExisting = {"img@2x.png"};
    Vun::String out(holder.platform.GetAllocator());
    EXPECT_FALSE(holder.runtime->GetImageSuffix(out));
    EXPECT_FALSE(holder.runtime->FindSuffixedImageFile("img.png", 0, out));
}

TEST(RuntimeDisplay, RotationAndResizeFromTheHost) {
    KESTRO_REQUIRE_GL(ctx);
    RuntimeHolder holder;
    auto* surface = new TestSurface(200, 100);
    InitializeDisplay(holder, surface, "{}");
    Vun::Runtime& runtime = *holder.runtime;
    Vun::Display& display = holder.display();

    // While the property is set, a reported rotation is dropped. The same call is made again after
    // unlocking to show that the lock alone held it back.
    runtime.SetProperty(Vun::Runtime::kIsOrientationLocked, true);
    runtime.WindowDidRotate(2);
    EXPECT_EQ(display.GetOrientation(), 1) << "a locked orientation stays";
    runtime.SetProperty(Vun::Runtime::kIsOrientationLocked, false);
    runtime.WindowDidRotate(2);
    EXPECT_EQ(display.GetOrientation(), 2);
    // Orientation 2 swaps the sides of the 200 x 100 surface, so the content is now 100 wide.
    EXPECT_EQ(runtime.ViewableContentWidth(), 100);
    // Going back to 1 gives the next steps a known start: the check after the announcement would
    // otherwise pass with 2 for the wrong reason.
    runtime.WindowDidRotate(1);

    // The announcement of a rotation only asks for a new frame.
    runtime.ForceRender();
    // The forced frame just before leaves the scene clean, which makes this count a base that an
    // ordinary Render must not raise.
    const unsigned int drawn = display.GetDrawCount();
    runtime.Render();
    EXPECT_EQ(display.GetDrawCount(), drawn) << "a clean scene draws nothing";
    runtime.WindowWillRotate(2, true);
    EXPECT_EQ(display.GetOrientation(), 1);
    runtime.Render();
    EXPECT_EQ(display.GetDrawCount(), drawn + 1);
    runtime.ForceRender();
    // One frame came from the announced rotation and one from the forced call, hence two more than
    // the base.
    EXPECT_EQ(display.GetDrawCount(), drawn + 2) << "a forced frame draws even when clean";

    // The surface must have its new size before the runtime is told, since the display takes the
    // size from it. The empty config names no content size, so the content follows the surface to
    // 300 x 120.
    surface->SetSize(300, 120);
    runtime.WindowSizeChanged();
    EXPECT_EQ(display.ContentWidth(), 300);
    EXPECT_EQ(display.ContentHeight(), 120);

    runtime.Restart(4);
    EXPECT_EQ(display.GetOrientation(), 4);
    runtime.Restart();
    EXPECT_EQ(display.GetOrientation(), 4) << "a restart keeps the current orientation";
}

TEST(RuntimeDisplay, ReloadedGPUResourcesRebuildTheStage) {
    KESTRO_REQUIRE_GL(ctx);
    RuntimeHolder holder;
    InitializeDisplay(holder, new TestSurface(64, 64), "{}");
    Vun::Runtime& runtime = *holder.runtime;
    Vun::StageObject* stage = holder.display().GetStage();
    auto* rect = new DisplayTest::RectObject(holder.platform.GetAllocator(), 10, 10);
    stage->Insert(-1, rect, false);

    runtime.ForceRender();
    // The stage has to be clean first; otherwise flags left from the insertion could pass for the
    // ones that the reload sets.
    ASSERT_FALSE(stage->IsDirty(Vun::DisplayObject::kRenderDirtyMask));
    const unsigned int drawn = holder.display().GetDrawCount();

    runtime.ReloadGPUResources();
    const uint16_t rebuilt = Vun::DisplayObject::kGeometryFlag | Vun::DisplayObject::kPaintFlag |
                             Vun::DisplayObject::kColorFlag | Vun::DisplayObject::kTransformFlag |
                             Vun::DisplayObject::kProgramFlag | Vun::DisplayObject::kContainerFlag;
    // Masking first means that each of these six flags must be set, while further flags may be set
    // too without failing the test.
    EXPECT_EQ(stage->GetDirtyFlags() & rebuilt, rebuilt);

    // The next ordinary frame draws the whole stage again.
    const int rectDraws = rect->fDrawCount;
    runtime.Render();
    // An ordinary Render skips a clean scene, so one more drawn frame shows that the reload alone
    // made the stage dirty. The rect's own counter then proves that the frame reached the
    // children.
    EXPECT_EQ(holder.display().GetDrawCount(), drawn + 1);
    EXPECT_GT(rect->fDrawCount, rectDraws);
}

TEST(RuntimeDisplay, MemoryWarningCollectsLuaGarbageAndEveryOrphan) {
    RuntimeHolder holder;
    Vun::Runtime& runtime = *holder.runtime;
    lua_State* L = runtime.VMState();
    // A proxy userdata is used because Lua 5.1 runs __gc for userdata but not for plain tables.
    // The local goes out of scope when the chunk ends, so the next full collection finds it and
    // its finaliser sets the global.
    ASSERT_EQ(0, luaL_dostring(L, "local p = newproxy(true)"
                                  " getmetatable(p).__gc = function() collected = true end"));

    int deleted = 0;
    for (int i = 0; i < 3; ++i) {
        auto* orphan = new DisplayTest::RectObject(holder.platform.GetAllocator(), 1, 1);
        // The orphans share one counter, which is why it must outlive them and ends at 3.
        orphan->fDeleted = &deleted;
        holder.display().GetOrphanage()->Insert(-1, orphan, false);
    }

    runtime.Collect();
    EXPECT_EQ(deleted, 3) << "orphans go at once, without waiting for their frame";
    EXPECT_EQ(holder.display().GetOrphanage()->NumChildren(), 0);
    // The global exists only once the finaliser has run, so a nil here, read as false, means that
    // Lua was not collected.
    lua_getglobal(L, "collected");
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);
}

TEST(LuaContextStage, RuntimeStageIsTheStagesProxy) {
    RuntimeHolder holder;
    lua_State* L = holder.runtime->VMState();
    Vun::StageObject* stage = holder.display().GetStage();
    ASSERT_NE(stage->GetProxy(), nullptr) << "initialising the context made the stage's proxy";

    lua_getglobal(L, "Runtime");
    lua_getfield(L, -1, "_stage");
    stage->GetProxy()->Push(L);
    // The stack holds Runtime, its _stage field and the proxy pushed last, so -1 and -2 are the
    // two to compare. A raw comparison asks for the same object and leaves out any __eq
    // metamethod.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    EXPECT_TRUE(Vun::LuaProxy::IsProxy(L, -2));
    lua_settop(L, 0);

    // Setting it again keeps the same proxy.
    holder.runtime->VMContext()->SetStage(*stage);
    ASSERT_EQ(0, luaL_dostring(L, "return Runtime._stage"));
    stage->GetProxy()->Push(L);
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
}

TEST(LuaContextStage, WithoutARuntimeTableNothingIsSet) {
    RuntimeHolder holder;
    lua_State* L = holder.runtime->VMState();
    ASSERT_EQ(0, luaL_dostring(L, "Runtime = nil"));
    // With Runtime gone SetStage has nowhere to store the stage. It must then leave the stack at
    // this height and must not create the table itself.
    const int top = lua_gettop(L);
    holder.runtime->VMContext()->SetStage(*holder.display().GetStage());
    EXPECT_EQ(lua_gettop(L), top);
    lua_getglobal(L, "Runtime");
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
}

} // namespace
