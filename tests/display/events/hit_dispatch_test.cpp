// Touch, tap and drag dispatch over the display tree: front-most first, a
// handler returning true stops it, groups and the stage take part through
// their hit children, focus of all touches and per touch, objects removed
// while a dispatch runs.

#include "display_fixture.h"
#include "test_game.h"

#include "Vun_GroupObject.h"
#include "Vun_HitEvent.h"
#include "Vun_LuaProxy.h"
#include "Vun_DisplayStream.h"
#include "Vun_CollisionEvent.h"
#include "Vun_ParticleCollisionEvent.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_TextureFactory.h"

#include <cstring>
#include "Vun_StageObject.h"

namespace {

using namespace TestGame;

// A rectangle hit wherever its stage bounds are.
class HitRect : public DisplayTest::RectObject {
public:
    using RectObject::RectObject;
    bool HitTest(float x, float y) override { return GetStageBounds().HitTest(x, y); }
    void FinalizeSelf(lua_State* L) override { DisplayObject::FinalizeSelf(L); }
    ~HitRect() override { ++sDeleted; }
    static int sDeleted;
};
int HitRect::sDeleted = 0;

class HitDispatch : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        ASSERT_EQ(0, Load({{"config", "application = { content = { width = 320, height = 480 } }"},
                           {"main", R"lua(
            log = {}
            -- A listener that logs "who:name" (with the phase or tap count) and returns result.
            listen = function(object, who, name, result)
                object:addEventListener(name, function(e)
                    local detail = e.phase or e.numTaps or ""
                    log[#log + 1] = who .. ":" .. e.name .. (detail ~= "" and ("/" .. detail) or "")
                    if type(result) == "function" then return result(e) end
                    return result
                end)
            end
            listen(Runtime, "Runtime", "touch", false)
            listen(Runtime, "Runtime", "tap", false)
            listen(Runtime, "Runtime", "drag", false)
        )lua"}}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
        fStage = fRuntime->GetDisplay().GetStage();
        fAllocator = fPlatform->GetAllocator();
        Expose(*fStage, "stage");
        // A 1:1 content mapping keeps the test points readable.
        ASSERT_EQ(1.0f, fRuntime->GetDisplay().GetContentScaleX());
    }

    // A w x h rectangle centred at (x, y) in parent, known to Lua as name.
    template <typename T = HitRect>
    T* Add(Vun::GroupObject& parent, const char* name, float x, float y, float w = 100, float h = 100)
    {
        T* object = new T(fAllocator, w, h);
        parent.Insert(-1, object, false);
        object->Translate(x, y);
        Expose(*object, name);
        return object;
    }

    Vun::GroupObject* AddGroup(Vun::GroupObject& parent, const char* name)
    {
        auto* group = new Vun::GroupObject(fAllocator, nullptr);
        parent.Insert(-1, group, false);
        Expose(*group, name);
        return group;
    }

    void Expose(Vun::DisplayObject& object, const char* name)
    {
        object.InitProxy(L);
        object.GetProxy()->Push(L);
        lua_setglobal(L, name);
    }

    void Lua(const char* code) { ASSERT_EQ(0, luaL_dostring(L, code)) << lua_tostring(L, -1); }

    std::string Log()
    {
        std::string result = Eval("table.concat(log, ' ')");
        Lua("log = {}");
        return result;
    }

    void Touch(int phase, float x, float y, const void* id = nullptr)
    {
        Vun::TouchEvent touch(phase, x, y, x, y, -1.0f);
        touch.SetId(id);
        fRuntime->DispatchEvent(touch);
    }

    lua_State* L = nullptr;
    Vun::StageObject* fStage = nullptr;
    Vun_Allocator* fAllocator = nullptr;
};

TEST_F(HitDispatch, FrontMostFirstAndTrueStops)
{
    Add(*fStage, "lower", 100, 100);
    Add(*fStage, "upper", 120, 120);
    Lua("listen(lower, 'lower', 'touch', false) listen(upper, 'upper', 'touch', false) listen(stage, 'stage', 'touch', false)");

    struct Case { const char* setup; float x, y; const char* expected; };
    const Case cases[] = {
        // Both under the point: the upper one first, then the lower, the stage, Runtime.
        {"", 110, 110, "upper:touch/began lower:touch/began stage:touch/began Runtime:touch/began"},
        // Only the lower one is under the point.
        {"", 60, 60, "lower:touch/began stage:touch/began Runtime:touch/began"},
        // Nothing under the point: the stage, then Runtime.
        {"", 300, 400, "stage:touch/began Runtime:touch/began"},
        // The upper one handles it: nobody else hears of it.
        {"listen(upper, 'upper2', 'touch', true)", 110, 110, "upper:touch/began upper2:touch/began"},
    };
    for (const Case& c : cases)
    {
        Lua(c.setup);
        int top = lua_gettop(L);
        Touch(Vun::TouchEvent::kBegan, c.x, c.y);
        EXPECT_EQ(c.expected, Log()) << c.x << "," << c.y;
        EXPECT_EQ(top, lua_gettop(L));
    }
}

TEST_F(HitDispatch, CandidatesByVisibilityAlphaAndFocus)
{
    HitRect* object = Add(*fStage, "object", 100, 100);
    Lua("listen(object, 'object', 'touch', true)");
    struct Case { bool visible; uint8_t alpha; bool hitTestable; void* focusId; bool hit; };
    static int other;
    const Case cases[] = {
        {true, 255, false, nullptr, true},  {true, 0, false, nullptr, false}, {true, 0, true, nullptr, true},
        {false, 255, false, nullptr, false}, {false, 255, true, nullptr, true},
        // Holding another touch's focus keeps it out of this touch's hits.
        {true, 255, false, &other, false},
    };
    for (const Case& c : cases)
    {
        object->SetVisible(c.visible);
        object->SetAlpha(c.alpha);
        object->SetHitTestable(c.hitTestable);
        object->SetFocusId(c.focusId);
        Touch(Vun::TouchEvent::kBegan, 100, 100);
        EXPECT_EQ(c.hit ? "object:touch/began" : "Runtime:touch/began", Log())
            << c.visible << " " << int(c.alpha) << " " << c.hitTestable << " " << (c.focusId != nullptr);
    }
    object->SetFocusId(nullptr);
}

TEST_F(HitDispatch, GroupsHearThroughTheirHitChildrenAndDragSkipsLeaves)
{
    Vun::GroupObject* group = AddGroup(*fStage, "group");
    Add(*group, "child", 100, 100);
    Lua("listen(group, 'group', 'touch', false) listen(group, 'group', 'drag', false) "
        "listen(child, 'child', 'drag', true) listen(stage, 'stage', 'drag', false)");

    // The child has no touch listener: its group still hears the touch.
    Touch(Vun::TouchEvent::kBegan, 100, 100);
    EXPECT_EQ("group:touch/began Runtime:touch/began", Log());
    // Inside the group's area but on no child: only Runtime.
    Touch(Vun::TouchEvent::kBegan, 300, 300);
    EXPECT_EQ("Runtime:touch/began", Log());
    // A drag never reaches the leaf, even though it listens.
    fRuntime->DispatchEvent(Vun::DragEvent(90, 90, 100, 100));
    EXPECT_EQ("group:drag stage:drag Runtime:drag", Log());
}

TEST_F(HitDispatch, StageFocusGoesToTheObjectAndItsAncestors)
{
    Vun::GroupObject* group = AddGroup(*fStage, "group");
    Add(*group, "child", 100, 100);
    Add(*fStage, "other", 300, 300);
    Lua("listen(group, 'group', 'touch', false) listen(child, 'child', 'touch', false) "
        "listen(other, 'other', 'touch', true) stage:setFocus(child)");
    // Anywhere, even on another object: the focus object, its group, Runtime.
    Touch(Vun::TouchEvent::kBegan, 300, 300);
    EXPECT_EQ("child:touch/began group:touch/began Runtime:touch/began", Log());
    Lua("stage:setFocus(nil)");
    Touch(Vun::TouchEvent::kBegan, 300, 300);
    EXPECT_EQ("other:touch/began", Log());
}

TEST_F(HitDispatch, MultitouchFocusPerTouch)
{
    Add(*fStage, "a", 100, 100);
    HitRect* b = Add(*fStage, "b", 110, 110);
    Lua("listen(a, 'a', 'touch', false) listen(b, 'b', 'touch', false)");
    static int touchA, touchB;
    fStage->SetFocus(b, &touchA);

    Vun::TouchEvent records[2] = {Vun::TouchEvent(Vun::TouchEvent::kMoved, 300, 300, 100, 100, -1),
                                  Vun::TouchEvent(Vun::TouchEvent::kMoved, 105, 105, 105, 105, -1)};
    records[0].SetId(&touchA);
    records[1].SetId(&touchB);
    fRuntime->DispatchEvent(Vun::MultitouchEvent(records, 2));
    // Touch A goes to its focus object only; touch B cannot hit b (focused by A).
    EXPECT_EQ("b:touch/moved a:touch/moved Runtime:touch/moved", Log());

    Vun::TouchEvent ended[1] = {Vun::TouchEvent(Vun::TouchEvent::kEnded, 300, 300, 100, 100, -1)};
    ended[0].SetId(&touchA);
    fRuntime->DispatchEvent(Vun::MultitouchEvent(ended, 1));
    EXPECT_EQ("b:touch/ended", Log());
    // The focus went with the ended touch.
    EXPECT_EQ(0, fStage->GetFocusCount());
    fRuntime->DispatchEvent(Vun::MultitouchEvent(ended, 0));
    EXPECT_EQ("", Log());
}

TEST_F(HitDispatch, TouchFields)
{
    Add(*fStage, "object", 100, 100);
    Lua("listen(object, 'object', 'touch', function(e) last = e return true end)");
    static int finger;
    Vun::TouchEvent touch(Vun::TouchEvent::kMoved, 100.5f, 110, 120.7f, 90.2f, -1);
    touch.SetId(&finger);
    fRuntime->DispatchEvent(touch);
    EXPECT_EQ("moved 100.5 110 120.7 90.2 -20 19 nil true",
              Eval("last.phase .. ' ' .. last.x .. ' ' .. last.y .. ' ' .. string.format('%.1f %.1f', last.xStart, last.yStart) "
                   ".. ' ' .. last.xDelta .. ' ' .. last.yDelta .. ' ' .. tostring(last.pressure) .. ' ' .. "
                   "tostring(last.target == object)"));
    EXPECT_EQ("userdata", Eval("type(last.id)"));
    lua_getglobal(L, "last");
    lua_getfield(L, -1, "id");
    EXPECT_EQ(&finger, lua_touserdata(L, -1));
    lua_pop(L, 2);
    Vun::TouchEvent pressed(Vun::TouchEvent::kBegan, 100, 100, 100, 100, 0.5f);
    fRuntime->DispatchEvent(pressed);
    EXPECT_EQ("0.5 nil", Eval("last.pressure .. ' ' .. tostring(last.id)"));
}

TEST_F(HitDispatch, TapsCarryTheirCountAndTime)
{
    Add(*fStage, "object", 100, 100);
    Lua("listen(object, 'object', 'tap', function(e) lastTime = e.time return e.numTaps > 1 end) "
        "listen(object, 'object', 'touch', true)");
    fClock.AdvanceMilliseconds(250);
    fRuntime->DispatchEvent(Vun::TapEvent(1, 100, 100));
    fRuntime->DispatchEvent(Vun::TapEvent(2, 100, 100));
    EXPECT_EQ("object:tap/1 Runtime:tap/1 object:tap/2", Log());
    EXPECT_EQ(std::to_string(static_cast<long>(fRuntime->GetElapsedMS())), Eval("string.format('%d', lastTime)"));
}

TEST_F(HitDispatch, ObjectRemovedByItsOwnListenerWaitsForTheWalkToEnd)
{
    Vun::GroupObject* group = AddGroup(*fStage, "group");
    Add(*group, "victim", 100, 100);
    Add(*group, "below", 100, 100);
    Lua("listen(group, 'group', 'touch', false) "
        "listen(victim, 'victim', 'touch', function(e) e.target:removeSelf() group:removeSelf() return false end) "
        "listen(below, 'below', 'touch', false)");
    HitRect::sDeleted = 0;
    Touch(Vun::TouchEvent::kBegan, 100, 100);
    // "below" is on top (added later) and hears first; the removed objects
    // still finish the walk and are collected afterwards.
    EXPECT_EQ("below:touch/began victim:touch/began group:touch/began Runtime:touch/began", Log());
    // Handed on to the orphanage and collected once the dispatch was over.
    EXPECT_EQ(0, fRuntime->GetDisplay().GetHitTestOrphanage()->NumChildren());
    EXPECT_EQ(2, HitRect::sDeleted);
}

TEST_F(HitDispatch, ObjectRemovedThroughItsTouchFocus)
{
    Add(*fStage, "victim", 100, 100);
    Lua("listen(victim, 'victim', 'touch', function(e) e.target:removeSelf() end)");
    static int finger;
    fStage->SetFocus(fStage->ChildAt(0), &finger);
    HitRect::sDeleted = 0;
    Vun::TouchEvent records[1] = {Vun::TouchEvent(Vun::TouchEvent::kEnded, 5, 5, 5, 5, -1)};
    records[0].SetId(&finger);
    fRuntime->DispatchEvent(Vun::MultitouchEvent(records, 1));
    EXPECT_EQ("victim:touch/ended", Log());
    EXPECT_EQ(0, fRuntime->GetDisplay().GetHitTestOrphanage()->NumChildren());
    EXPECT_EQ(1, HitRect::sDeleted);
}

// Contacts go to the first object, then the second, then Runtime, each in
// its own form.
TEST_F(HitDispatch, CollisionsTryBothObjectsThenRuntime)
{
    HitRect* one = Add(*fStage, "one", 0, 0);
    HitRect* two = Add(*fStage, "two", 0, 0);
    Lua(R"lua(
        seen = {}
        local function record(who, result)
            return function(e)
                seen[#seen + 1] = string.format("%s:%s other=%s self=%s/%s o1=%s e1=%s", who, e.phase,
                    tostring(e.other == one and "one" or e.other == two and "two" or nil),
                    tostring(e.selfElement), tostring(e.otherElement),
                    tostring(e.object1 == one), tostring(e.element1))
                return result
            end
        end
        one:addEventListener("collision", record("one", false))
        two:addEventListener("collision", record("two", false))
        Runtime:addEventListener("collision", record("Runtime", false))
    )lua");
    int top = lua_gettop(L);
    fRuntime->DispatchEvent(Vun::CollisionEvent(*one, *two, 1, 2, 3, 4, "began"));
    EXPECT_EQ("one:began other=two self=3/4 o1=false e1=nil | two:began other=one self=4/3 o1=false e1=nil | "
              "Runtime:began other=nil self=nil/nil o1=true e1=3",
              Eval("table.concat(seen, ' | ')"));
    Lua("seen = {} one:addEventListener('collision', function() return true end)");
    fRuntime->DispatchEvent(Vun::CollisionEvent(*one, *two, 1, 2, 3, 4, "ended"));
    EXPECT_EQ("one:ended other=two self=3/4 o1=false e1=nil", Eval("table.concat(seen, ' | ')"));
    EXPECT_EQ(top, lua_gettop(L));
}

// A particle contact goes to the body's object, then the particle's, then
// Runtime; the particle's position is scaled to pixels, its colour to 0..1.
TEST_F(HitDispatch, ParticleContactsTryBodyThenParticleThenRuntime)
{
    HitRect* body = Add(*fStage, "body", 0, 0);
    HitRect* drop = Add(*fStage, "drop", 0, 0);
    Lua(R"lua(
        seen = {}
        local function record(who, result)
            return function(e)
                seen[#seen + 1] = string.format("%s:%s object=%s particle=%s element=%s at=%g,%g n=%s,%s rgba=%g,%g,%g,%g",
                    who, e.phase, tostring(e.object == body), tostring(e.particleSystem == drop), tostring(e.element),
                    e.x or -1, e.y or -1, tostring(e.normalX), tostring(e.normalY), e.r or -1, e.g or -1, e.b or -1, e.a or -1)
                return result
            end
        end
        body:addEventListener("particleCollision", record("body", false))
        drop:addEventListener("particleCollision", record("drop", false))
        Runtime:addEventListener("particleCollision", record("Runtime", false))
    )lua");
    const Vun::ParticleWorldRecord world = {30.0f};
    const float positions[] = {0, 0, 0.5f, -1};
    const uint8_t colors[] = {0, 0, 0, 0, 255, 0, 51, 255};
    Vun::DisplayObject* owners[] = {nullptr, drop};
    const Vun::ParticleSystemRecord system = {2, positions, colors, owners};
    const Vun::ParticleBodyContactRecord contact = {1, {body, 3}, 1, 0.5f, -1, 2};
    int top = lua_gettop(L);
    fRuntime->DispatchEvent(Vun::ParticleCollisionBeganEvent(world, system, contact));
    const char* began = "began object=true particle=true element=3 at=15,-30 n=0.5,-1 rgba=1,0,0.2,1";
    EXPECT_EQ(std::string("body:") + began + " | drop:" + began + " | Runtime:" + began, Eval("table.concat(seen, ' | ')"));

    // The particle's object handles it; a particle without an object and an
    // index outside the system still reach Runtime, without particle fields.
    Lua("seen = {} drop:addEventListener('particleCollision', function() return true end)");
    fRuntime->DispatchEvent(Vun::ParticleCollisionEndedEvent(world, {body, 3}, system, 1));
    EXPECT_EQ("body:ended object=true particle=true element=3 at=15,-30 n=nil,nil rgba=1,0,0.2,1 | "
              "drop:ended object=true particle=true element=3 at=15,-30 n=nil,nil rgba=1,0,0.2,1",
              Eval("table.concat(seen, ' | ')"));
    Lua("seen = {}");
    fRuntime->DispatchEvent(Vun::ParticleCollisionEndedEvent(world, {nullptr, 0}, system, 7));
    EXPECT_EQ("Runtime:ended object=false particle=false element=0 at=-1,-1 n=nil,nil rgba=-1,-1,-1,-1",
              Eval("table.concat(seen, ' | ')"));
    // A system record without its arrays reads none of them.
    Lua("seen = {}");
    const Vun::ParticleSystemRecord bare = {2, nullptr, nullptr, nullptr};
    fRuntime->DispatchEvent(Vun::ParticleCollisionEndedEvent(world, {nullptr, 0}, bare, 1));
    EXPECT_EQ("Runtime:ended object=false particle=false element=0 at=-1,-1 n=nil,nil rgba=-1,-1,-1,-1",
              Eval("table.concat(seen, ' | ')"));
    EXPECT_EQ(top, lua_gettop(L));
}

TEST_F(HitDispatch, MouseEventsAndRelativeTouches)
{
    Add(*fStage, "object", 100, 100);
    Lua("listen(object, 'object', 'mouse', function(e) last = e return true end) listen(Runtime, 'Runtime', 'relativeTouch', false)");
    fRuntime->DispatchEvent(Vun::MouseEvent(Vun::MouseEvent::kScroll, 2, true, false, true, true, false, false, true,
                                            100, 100, 0, -3));
    EXPECT_EQ("object:mouse", Log());
    EXPECT_EQ("scroll 2 true false true true false false true 0 -3",
              Eval("last.type .. ' ' .. last.clickCount .. ' ' .. tostring(last.isPrimaryButtonDown) .. ' ' .. "
                   "tostring(last.isSecondaryButtonDown) .. ' ' .. tostring(last.isMiddleButtonDown) .. ' ' .. "
                   "tostring(last.isShiftDown) .. ' ' .. tostring(last.isAltDown) .. ' ' .. tostring(last.isCtrlDown) .. ' ' .. "
                   "tostring(last.isCommandDown) .. ' ' .. last.scrollX .. ' ' .. last.scrollY"));
    // Relative touches skip the display objects, even under the point.
    fRuntime->DispatchEvent(Vun::RelativeTouchEvent(Vun::TouchEvent::kEnded, 2, 100, 100));
    fRuntime->DispatchEvent(Vun::RelativeTouchEvent(Vun::TouchEvent::kMoved, 2, 100, 100));
    EXPECT_EQ("Runtime:relativeTouch/ended Runtime:relativeTouch/moved", Log());
}

// The mask pixel under a point, through the masked object's transform.
TEST(HitMask, PointMappedIntoTheMaskBitmap)
{
    DisplayTest::RuntimeHolder holder;
    Vun::TextureFactory factory(holder.display(), *holder.runtime, holder.display().GetDefaults());
    // 4 x 2 mask whose right half is set.
    auto* bitmap = new Vun::MemoryBitmap(holder.platform.GetAllocator(), 4, 2, Vun::PlatformBitmap::kMask,
                                         Vun::PlatformBitmap::kUp);
    std::memset(bitmap->WriteAccess(), 0, bitmap->BytesPerRow() * 2);
    for (int y = 0; y < 2; ++y)
    {
        bitmap->WriteAccess()[y * bitmap->BytesPerRow() + 2] = 255;
        bitmap->WriteAccess()[y * bitmap->BytesPerRow() + 3] = 255;
    }
    Vun::BitmapMask mask(Vun::BitmapPaint::NewFromBitmap(factory, bitmap, false));
    // The masked object sits at (100, 50), scaled by 10.
    Vun::Matrix srcToStage;
    srcToStage.Scale(10, 10);
    srcToStage.Translate(100, 50);
    EXPECT_TRUE(Vun::HitEvent::MaskHitTest(mask, srcToStage, 115, 50));
    EXPECT_FALSE(Vun::HitEvent::MaskHitTest(mask, srcToStage, 85, 50));
    EXPECT_FALSE(Vun::HitEvent::MaskHitTest(mask, srcToStage, 150, 50));
}

} // namespace

// With content scaled against the screen, positions and start points are
// converted, the deltas stay in screen points and the event keeps the screen
// values it was made with.
class HitDispatchScaled : public TestGame::GameFixture {};

TEST_F(HitDispatchScaled, TouchScreenFieldsAndConversion)
{
    ASSERT_EQ(0, Load({{"config", "application = { content = { width = 160, height = 240 } }"},
                       {"main", "Runtime:addEventListener('touch', function(e) last = e end)"}}));
    fRuntime->BeginRunLoop();
    // Letterbox the 160 x 240 content into a 320 x 480 point screen.
    fRuntime->GetDisplay().SetScaleMode(Vun::DisplayStream::kLetterbox, 320, 480);
    const float scale = fRuntime->GetDisplay().GetContentScaleX();
    ASSERT_EQ(0.5f, scale);
    Vun::TouchEvent touch(Vun::TouchEvent::kMoved, 100, 110, 121, 90, -1);
    fRuntime->DispatchEvent(touch);
    EXPECT_EQ("50 55 60.5 45 -21 20",
              Eval("last.x .. ' ' .. last.y .. ' ' .. last.xStart .. ' ' .. last.yStart .. ' ' .. last.xDelta .. "
                   "' ' .. last.yDelta"));
    EXPECT_EQ(100, touch.GetXScreen());
    EXPECT_EQ(110, touch.GetYScreen());
    EXPECT_EQ(121, touch.GetXStartScreen());
    EXPECT_EQ(90, touch.GetYStartScreen());
    EXPECT_EQ(-21, touch.GetXDeltaScreen());
    EXPECT_EQ(20, touch.GetYDeltaScreen());
    EXPECT_EQ(50, touch.GetX());
    EXPECT_EQ(60.5f, touch.GetXStart());
}
