// The view's input from the host to Lua: touches, drags and taps over the
// display tree (points times the view's scale), multi-touch with focus per
// touch, the tap delay on the virtual clock, the touch inhibitor, hardware
// keys and typed characters, text-editing events of native text objects and
// keyboard avoidance.

#include "display_fixture.h"
#include "test_game.h"

#include "Vun_GroupObject.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostView.h"
#include "Vun_KestroViewInput.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_PlatformDisplayObject.h"
#include "Vun_StageObject.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace TestGame;

// A rectangle hit wherever its stage bounds are.
class HitRect : public DisplayTest::RectObject {
public:
    using RectObject::RectObject;
    bool HitTest(float x, float y) override { return GetStageBounds().HitTest(x, y); }
    void FinalizeSelf(lua_State* L) override { DisplayObject::FinalizeSelf(L); }
};

// A platform with a device of its own, whose multitouch switch the test sets.
class InputPlatform : public TestPlatform {
public:
    using TestPlatform::TestPlatform;
    Vun::MPlatformDevice& GetDevice() const override { return fDevice; }
    mutable Vun::ProfileDevice fDevice;
};

// The view is 160 x 240 points at scale 2: 320 x 480 pixels, which is the
// content size, so content coordinates are twice the touch points.
class ViewInput : public GameFixture {
protected:
    void SetUp() override
    {
        GameFixture::SetUp();
        fGame.Add("config", "application = { content = { width = 320, height = 480 } }");
        fGame.Add("main", R"lua(
            log = {}
            last = {}
            -- Logs "who:name/detail" and keeps the event by name; returns result
            -- (or what the function result answers).
            listen = function(object, who, name, result)
                object:addEventListener(name, function(e)
                    local detail = e.phase or e.numTaps
                    log[#log + 1] = who .. ":" .. e.name .. (detail and ("/" .. tostring(detail)) or "")
                    last[e.name] = e
                    if type(result) == "function" then return result(e) end
                    return result
                end)
            end
            listen(Runtime, "Runtime", "touch", false)
            listen(Runtime, "Runtime", "tap", false)
            listen(Runtime, "Runtime", "drag", false)
            listen(Runtime, "Runtime", "key", false)
            listen(Runtime, "Runtime", "character", false)
        )lua");
        fGame.Pack();
        auto platform = std::make_unique<InputPlatform>(fGame.fDirectory);
        fDevice = &platform->fDevice;
        fPlatform = std::move(platform);
        fRuntime = std::make_unique<Vun::Runtime>(*fPlatform);
        fRuntime->SetDelegate(&fDelegate);
        ASSERT_EQ(0, fRuntime->LoadApplication(Vun::Runtime::LaunchOptions{Vun::Runtime::LaunchOptions::kNoAudio}));
        fRuntime->BeginRunLoop();
        L = fRuntime->VMState();
        fStage = fRuntime->GetDisplay().GetStage();
        ASSERT_EQ(1.0f, fRuntime->GetDisplay().GetContentScaleX());
        Expose(*fStage, "stage");
        fInput = std::make_unique<Vun::KestroViewInput>(fRuntime.get(), fView, fRunLoop);
    }

    void TearDown() override
    {
        fInput.reset();
        GameFixture::TearDown();
    }

    // A w x h rectangle centred at (x, y) content units, known to Lua as name.
    HitRect* Add(Vun::GroupObject& parent, const char* name, float x, float y, float w = 100, float h = 100)
    {
        auto* object = new HitRect(fPlatform->GetAllocator(), w, h);
        parent.Insert(-1, object, false);
        object->Translate(x, y);
        Expose(*object, name);
        return object;
    }

    Vun::GroupObject* AddGroup(const char* name)
    {
        auto* group = new Vun::GroupObject(fPlatform->GetAllocator(), nullptr);
        fStage->Insert(-1, group, false);
        Expose(*group, name);
        return group;
    }

    void Expose(Vun::DisplayObject& object, const char* name)
    {
        object.InitProxy(L);
        object.GetProxy()->Push(L);
        lua_setglobal(L, name);
    }

    void Lua(const std::string& code) { ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1); }

    std::string Log()
    {
        std::string result = Eval("table.concat(log, ' ')");
        Lua("log = {}");
        return result;
    }

    // A touch at (x, y) view points.
    static Vun::HostTouch Finger(std::uintptr_t id, int phase, float x, float y, int taps = 0)
    {
        Vun::HostTouch touch;
        touch.fId = id;
        touch.fPhase = phase;
        touch.fX = x;
        touch.fY = y;
        touch.fTapCount = taps;
        return touch;
    }

    void Send(const std::vector<Vun::HostTouch>& touches)
    {
        const int n = static_cast<int>(touches.size());
        switch (touches.front().fPhase)
        {
            case Vun::kHostTouchBegan: fInput->TouchesBegan(touches.data(), n); break;
            case Vun::kHostTouchMoved: fInput->TouchesMoved(touches.data(), n); break;
            case Vun::kHostTouchEnded: fInput->TouchesEnded(touches.data(), n); break;
            default: fInput->TouchesCancelled(touches.data(), n); break;
        }
    }
    void Send(std::uintptr_t id, int phase, float x, float y, int taps = 0) { Send({Finger(id, phase, x, y, taps)}); }

    // A click of one finger at (x, y): down and up with the host's tap count.
    void Click(float x, float y, int taps)
    {
        Send(1, Vun::kHostTouchBegan, x, y, taps);
        Send(1, Vun::kHostTouchEnded, x, y, taps);
    }

    void Advance(double ms)
    {
        fClock.AdvanceMilliseconds(ms);
        fRunLoop.FireDueEvents();
    }

    Vun::HostRunLoop fRunLoop;
    Vun::HostGLView fView{160, 240, 2.0f};
    std::unique_ptr<Vun::KestroViewInput> fInput;
    Vun::ProfileDevice* fDevice = nullptr;
    lua_State* L = nullptr;
    Vun::StageObject* fStage = nullptr;
};

TEST_F(ViewInput, TouchesGoFrontMostFirstUntilOneIsHandled)
{
    Add(*fStage, "lower", 100, 100);
    Add(*fStage, "upper", 120, 120);
    Vun::GroupObject* group = AddGroup("group");
    Add(*group, "child", 250, 400);
    Add(*fStage, "gone", 250, 100);
    Lua("listen(lower, 'lower', 'touch', false) listen(upper, 'upper', 'touch', false) "
        "listen(stage, 'stage', 'touch', false) listen(group, 'group', 'touch', false) "
        "listen(child, 'child', 'touch', false) listen(gone, 'gone', 'touch', true) gone:removeSelf()");

    struct Case {
        const char* setup;
        float x, y;  // view points
        const char* expected;
    };
    const Case cases[] = {
        // Under both: the upper first, then the lower, the stage and Runtime.
        {"", 55, 55, "upper:touch/began lower:touch/began stage:touch/began Runtime:touch/began"},
        // Only the lower one: (30, 30) points are (60, 60) in content.
        {"", 30, 30, "lower:touch/began stage:touch/began Runtime:touch/began"},
        // A group hears through its child.
        {"", 125, 200, "child:touch/began group:touch/began stage:touch/began Runtime:touch/began"},
        // Where a removed object was: only the stage and Runtime.
        {"", 125, 50, "stage:touch/began Runtime:touch/began"},
        // The upper one handles it: nobody else hears of it.
        {"listen(upper, 'upper2', 'touch', true)", 55, 55, "upper:touch/began upper2:touch/began"},
    };
    for (const Case& c : cases)
    {
        Lua(c.setup);
        const int top = lua_gettop(L);
        Send(1, Vun::kHostTouchBegan, c.x, c.y);
        EXPECT_EQ(c.expected, Log()) << c.x << "," << c.y;
        EXPECT_EQ(top, lua_gettop(L));
    }
}

TEST_F(ViewInput, MovesAreTouchesThenDragsAndDragsSkipLeaves)
{
    Vun::GroupObject* group = AddGroup("group");
    Add(*group, "child", 100, 100);
    Lua("listen(group, 'group', 'drag', false) listen(child, 'child', 'drag', true) "
        "listen(stage, 'stage', 'drag', false)");

    Send(7, Vun::kHostTouchBegan, 40, 45);
    Send(7, Vun::kHostTouchMoved, 50, 55);
    EXPECT_EQ("Runtime:touch/began Runtime:touch/moved group:drag stage:drag Runtime:drag", Log());
    // Pixels of the view: twice the points; the start is where the finger began.
    EXPECT_EQ("100 110 80 90 20 20 nil", Eval("last.touch.x .. ' ' .. last.touch.y .. ' ' .. last.touch.xStart .. "
                                             "' ' .. last.touch.yStart .. ' ' .. last.touch.xDelta .. ' ' .. "
                                             "last.touch.yDelta .. ' ' .. tostring(last.touch.pressure)"));
    EXPECT_EQ("100 110 20 20", Eval("last.drag.x .. ' ' .. last.drag.y .. ' ' .. last.drag.xDelta .. ' ' .. "
                                    "last.drag.yDelta"));
    lua_getglobal(L, "last");
    lua_getfield(L, -1, "touch");
    lua_getfield(L, -1, "id");
    EXPECT_EQ(reinterpret_cast<void*>(7), lua_touserdata(L, -1));
    lua_pop(L, 3);

    Send(7, Vun::kHostTouchCancelled, 0, 0);
    EXPECT_EQ("Runtime:touch/cancelled", Log());
    EXPECT_EQ("80 90", Eval("last.touch.xStart .. ' ' .. last.touch.yStart"));
}

TEST_F(ViewInput, PressureFromTheTouchForce)
{
    struct Case {
        bool hasForce;
        double force;
        int type;
        float pressure;
    };
    const Case cases[] = {
        {false, 0.7, Vun::kHostTouchDirect, -1.0f},
        {true, 0.5, Vun::kHostTouchDirect, 0.5f},
        {true, 0.0, Vun::kHostTouchDirect, -1.0f},
        {true, 0.0, Vun::kHostTouchStylus, 0.0f},
    };
    for (const Case& c : cases)
    {
        Vun::HostTouch touch = Finger(1, Vun::kHostTouchBegan, 1, 1);
        touch.fHasForce = c.hasForce;
        touch.fForce = c.force;
        touch.fType = c.type;
        EXPECT_EQ(c.pressure, Vun::KestroViewInput::GetTouchForce(touch)) << c.force << " " << c.type;
    }
}

TEST_F(ViewInput, MultitouchKeepsStartsAndFocusPerTouch)
{
    Add(*fStage, "a", 100, 100);
    Add(*fStage, "b", 220, 300);
    // a takes the focus of the touch that begins on it.
    Lua(R"lua(
        record = function(who) return function(e)
            if who == 'a' and e.phase == 'began' then stage:setFocus(e.target, e.id) end
            log[#log + 1] = who .. ':' .. e.phase .. '@' .. e.xStart .. ',' .. e.yStart
            return true
        end end
        a:addEventListener('touch', record('a'))
        b:addEventListener('touch', record('b'))
        system.activate('multitouch')
    )lua");
    ASSERT_TRUE(fInput->IsMultipleTouchEnabled());

    Send({Finger(1, Vun::kHostTouchBegan, 50, 50)});
    Send({Finger(2, Vun::kHostTouchBegan, 110, 150)});
    EXPECT_EQ("a:began@100,100 b:began@220,300", Log());
    // Finger 1 over b still goes to a; finger 2 goes to what it hits. The
    // drag runs from where the last touch began.
    Send({Finger(2, Vun::kHostTouchMoved, 112, 152), Finger(1, Vun::kHostTouchMoved, 110, 150)});
    EXPECT_EQ("b:moved@220,300 a:moved@100,100 Runtime:drag", Log());
    EXPECT_EQ("4 4", Eval("last.drag.xDelta .. ' ' .. last.drag.yDelta"));

    // Both lift in one call: each record keeps its own start.
    Send({Finger(1, Vun::kHostTouchEnded, 110, 150), Finger(2, Vun::kHostTouchEnded, 112, 152)});
    EXPECT_EQ("a:ended@100,100 b:ended@220,300", Log());
    EXPECT_EQ(0, fStage->GetFocusCount());

    // The entries are gone: a touch without one starts where it is.
    Send({Finger(2, Vun::kHostTouchMoved, 10, 200)});
    EXPECT_EQ("Runtime:touch/moved Runtime:drag", Log());
    EXPECT_EQ("20 400", Eval("last.touch.xStart .. ' ' .. last.touch.yStart"));

    Lua("system.deactivate('multitouch')");
    EXPECT_FALSE(fInput->IsMultipleTouchEnabled());
}

TEST_F(ViewInput, TapsOnTheVirtualClock)
{
    Add(*fStage, "object", 100, 100);
    Lua("listen(object, 'object', 'tap', true)");

    // Without a delay, a double tap is a tap of 1, then one of 2.
    Click(50, 50, 1);
    Click(50, 50, 2);
    EXPECT_EQ("Runtime:touch/began Runtime:touch/ended object:tap/1 "
              "Runtime:touch/began Runtime:touch/ended object:tap/2",
              Log());
    Log();

    struct Case {
        double delay;
        std::vector<std::pair<double, int>> clicks;  // ms before the click, host tap count
        double waitMs;
        const char* expected;
    };
    const Case cases[] = {
        // A single tap waits for the delay.
        {0.3, {{0, 1}}, 299, ""},
        {0.3, {{0, 1}}, 301, "object:tap/1"},
        // A second click within the delay replaces the waiting tap.
        {0.3, {{0, 1}, {150, 2}}, 301, "object:tap/2"},
        // After the delay, both taps go.
        {0.3, {{0, 1}, {350, 2}}, 301, "object:tap/1 object:tap/2"},
    };
    for (const Case& c : cases)
    {
        fInput->SetTapDelay(c.delay);
        for (const auto& [ms, taps] : c.clicks)
        {
            Advance(ms);
            Click(50, 50, taps);
        }
        std::string seen;
        Advance(c.waitMs);
        seen = Eval("table.concat((function() local t = {} for _, v in ipairs(log) do "
                    "if v:find('tap') then t[#t + 1] = v end end return t end)(), ' ')");
        EXPECT_EQ(c.expected, seen) << c.clicks.size() << " clicks, wait " << c.waitMs;
        Advance(1000);
        Lua("log = {}");
    }
    EXPECT_EQ(0u, fRunLoop.GetScheduledCount());
}

TEST_F(ViewInput, InhibitedTouchesDoNothing)
{
    Send(1, Vun::kHostTouchBegan, 10, 10);
    Log();
    {
        Vun::KestroViewInput::TouchInhibitor inhibitor(*fInput);
        EXPECT_EQ(1, fInput->GetInhibitCount());
        Send(1, Vun::kHostTouchBegan, 50, 50, 1);
        Send(1, Vun::kHostTouchMoved, 60, 60, 1);
        Send(1, Vun::kHostTouchEnded, 60, 60, 1);
        EXPECT_EQ("", Log());
    }
    EXPECT_EQ(0, fInput->GetInhibitCount());
    // The start is still the one from before.
    Send(1, Vun::kHostTouchMoved, 20, 20);
    EXPECT_EQ("Runtime:touch/moved Runtime:drag", Log());
    EXPECT_EQ("20 20", Eval("last.drag.xDelta .. ' ' .. last.drag.yDelta"));
}

TEST_F(ViewInput, NoRuntimeDropsInput)
{
    fInput->SetRuntime(nullptr);
    Click(50, 50, 1);
    EXPECT_FALSE(fInput->KeyDown(Vun::HostKeyPress{4, "a", "a", 0}));
    EXPECT_EQ("", Log());
}

TEST_F(ViewInput, KeysAndCharacters)
{
    using M = Vun::HostKeyModifier;
    struct Case {
        int code;
        const char* characters;
        uint32_t modifiers;
        const char* expected;  // the log of down and up
        const char* flags;     // shift alt ctrl command of the down event
    };
    const Case cases[] = {
        {4, "a", 0, "Runtime:key/down Runtime:character Runtime:key/up", "a 4 false false false false"},
        {0xE1, "", M::kHostKeyModifierShift, "Runtime:key/down Runtime:key/up", "leftShift 225 true false false false"},
        {200, "", 0, "Runtime:key/down Runtime:key/up", " 200 false false false false"},
        {57, "", M::kHostKeyModifierCapsLock, "Runtime:key/down Runtime:key/up", "capsLock 57 true false false false"},
        {40, "\r", M::kHostKeyModifierAlt | M::kHostKeyModifierControl, "Runtime:key/down Runtime:key/up",
         "enter 40 false true true false"},
        {0x10000 + 29, "z", M::kHostKeyModifierCommand, "Runtime:key/down Runtime:character Runtime:key/up",
         "z 29 false false false true"},
        {8, "\xC3\xA9", 0, "Runtime:key/down Runtime:character Runtime:key/up", "e 8 false false false false"},
        {669, "", 0, "Runtime:key/down Runtime:key/up", "function 669 false false false false"},
        {133, ",", 0, "Runtime:key/down Runtime:character Runtime:key/up", "numPad, 133 false false false false"},
    };
    for (const Case& c : cases)
    {
        Vun::HostKeyPress press{c.code, c.characters, c.characters, c.modifiers};
        EXPECT_FALSE(fInput->KeyDown(press));
        EXPECT_EQ(c.flags, Eval("last.key.keyName .. ' ' .. last.key.nativeKeyCode .. ' ' .. "
                                "tostring(last.key.isShiftDown) .. ' ' .. tostring(last.key.isAltDown) .. ' ' .. "
                                "tostring(last.key.isCtrlDown) .. ' ' .. tostring(last.key.isCommandDown)"))
            << c.code;
        if (*c.characters && std::string(c.characters) != "\r")
        {
            EXPECT_EQ(c.characters, Eval("last.character.character")) << c.code;
        }
        fInput->KeyUp(press);
        EXPECT_EQ(c.expected, Log()) << c.code;
        Lua("last = {}");
    }

    // A listener that returns true handles the key.
    Lua("Runtime:addEventListener('key', function(e) return e.keyName == 'escape' end)");
    EXPECT_TRUE(fInput->KeyDown(Vun::HostKeyPress{41, "\x1b", "\x1b", 0}));
    EXPECT_FALSE(fInput->KeyDown(Vun::HostKeyPress{44, " ", " ", 0}));
    Log();

    // Text delivered apart from the keys is a character event of its own.
    fInput->InsertText("x");
    fInput->InsertText("\t");
    EXPECT_EQ("Runtime:character", Log());
    EXPECT_EQ("x", Eval("last.character.character"));
}

TEST(KestroTextTables, NamesAndColours)
{
    using T = Vun::KestroTextTables;
    EXPECT_EQ(T::kAlignLeft, T::AlignmentForName(nullptr));
    EXPECT_EQ(T::kAlignLeft, T::AlignmentForName("left"));
    EXPECT_EQ(T::kAlignLeft, T::AlignmentForName("middle"));
    EXPECT_EQ(T::kAlignCenter, T::AlignmentForName("center"));
    EXPECT_EQ(T::kAlignRight, T::AlignmentForName("right"));
    EXPECT_STREQ("center", T::NameForAlignment(1));
    EXPECT_STREQ("right", T::NameForAlignment(2));
    EXPECT_STREQ("left", T::NameForAlignment(7));

    const std::pair<const char*, int> keys[] = {{"go", 1},     {"join", 3}, {"next", 4}, {"route", 5},
                                                {"search", 6}, {"send", 7}, {"done", 9}, {"emergencycall", 10},
                                                {"Done", 0},   {"", 0},     {nullptr, 0}};
    for (const auto& [name, type] : keys)
    {
        EXPECT_EQ(type, T::ReturnKeyTypeForName(name)) << (name ? name : "(null)");
    }

    const T::Color c = T::ColorFromPacked(0x80FF3300u);
    EXPECT_FLOAT_EQ(0.0f, c.r);
    EXPECT_FLOAT_EQ(0x33 / 255.0f, c.g);
    EXPECT_FLOAT_EQ(1.0f, c.b);
    EXPECT_FLOAT_EQ(0x80 / 255.0f, c.a);
}

// A native object that only records its events.
class NativeText : public Vun::PlatformDisplayObject {
public:
    explicit NativeText(Vun_Allocator* allocator) : PlatformDisplayObject(allocator) {}
    void Draw(Vun::Renderer&) const override {}
    void GetSelfBounds(Vun::Rect& rect) const override { rect = Vun::Rect(-5, -5, 5, 5); }
    bool Initialize() override { return true; }
    int ValueForKey(lua_State*, const char*) const override { return 0; }
    bool SetValueForKey(lua_State*, const char*, int) override { return false; }
};

class FakeWidget : public Vun::MKestroTextWidget {
public:
    Vun::PlatformDisplayObject* GetOwner() const override { return fOwner; }
    std::string GetText() const override { return fText; }
    bool IsTextView() const override { return fIsTextView; }
    bool IsReplacementRefused(const std::string& s) const override { return s == "\xF0\x9F\x98\x80"; }
    void UpdatePlaceholder() override { ++fPlaceholderUpdates; }
    void EndEditing() override { ++fResigned; }
    float GetFrameBottom() const override { return fBottom; }

    Vun::PlatformDisplayObject* fOwner = nullptr;
    std::string fText;
    bool fIsTextView = false;
    int fPlaceholderUpdates = 0;
    int fResigned = 0;
    float fBottom = 300;
};

class ViewTextInput : public ViewInput {
protected:
    void SetUp() override
    {
        ViewInput::SetUp();
        fOwner = new NativeText(fPlatform->GetAllocator());
        fStage->Insert(-1, fOwner, false);
        Expose(*fOwner, "field");
        fOwner->SetHandle(fPlatform->GetAllocator(), fRuntime->VMContext()->GetStateHandle());
        Lua(R"lua(field:addEventListener('userInput', function(e)
            log[#log + 1] = e.phase .. (e.phase == 'editing' and string.format('(%d,%d,%s,%s,%s)',
                e.startPosition, e.numDeleted, e.newCharacters, e.oldText, e.text) or '')
                .. (e.target == field and '' or '!target')
        end))lua");
        fWidget = std::make_shared<FakeWidget>();
        fWidget->fOwner = fOwner;
        fWidget->fText = "abc";
    }

    // The user types s at the end of the text.
    bool Type(const std::string& s)
    {
        const bool allowed = fInput->TextShouldChange(fWidget, fWidget->fText.size(), 0, s);
        if (allowed)
        {
            fWidget->fText += s;
        }
        return allowed;
    }

    NativeText* fOwner = nullptr;
    std::shared_ptr<FakeWidget> fWidget;
};

TEST_F(ViewTextInput, EditingEventsGoToTheOwner)
{
    fInput->TextDidBeginEditing(fWidget);
    EXPECT_EQ(fWidget.get(), fInput->GetActiveText());
    EXPECT_TRUE(Type("d"));
    EXPECT_EQ("began", Log());
    // The change is reported once the text holds it.
    Advance(49);
    EXPECT_EQ("", Log());
    Advance(1);
    EXPECT_EQ("editing(4,0,d,abc,abcd)", Log());
    // A refused character changes nothing and reports nothing.
    EXPECT_FALSE(Type("\xF0\x9F\x98\x80"));
    Advance(100);
    EXPECT_EQ("", Log());
    // Typed text belongs to the field, not to the game's key handling.
    fInput->InsertText("q");
    EXPECT_EQ("", Log());

    EXPECT_FALSE(fInput->TextShouldReturn(fWidget));
    fInput->DismissKeyboard();
    EXPECT_EQ(1, fWidget->fResigned);
    fInput->TextDidEndEditing(fWidget);
    EXPECT_EQ(nullptr, fInput->GetActiveText());
    EXPECT_EQ(0, fWidget->fPlaceholderUpdates);
    EXPECT_EQ("submitted ended", Log());

    // A text view takes every change and updates its placeholder at the end;
    // an owner that is gone hears nothing.
    fWidget->fIsTextView = true;
    EXPECT_TRUE(Type("\xF0\x9F\x98\x80"));
    fInput->TextDidEndEditing(fWidget);
    EXPECT_EQ(1, fWidget->fPlaceholderUpdates);
    fWidget->fOwner = nullptr;
    Advance(50);
    EXPECT_EQ("ended", Log());
}

// A double tap cancels everything waiting on the view, the pending
// "editing" event of a text field as well.
TEST_F(ViewTextInput, DoubleTapDropsPendingEditingEvents)
{
    fInput->SetTapDelay(0.3);
    fInput->TextDidBeginEditing(fWidget);
    Log();
    Click(10, 10, 1);
    EXPECT_TRUE(Type("d"));
    Advance(20);
    Send(1, Vun::kHostTouchBegan, 10, 10, 2);
    Advance(100);
    EXPECT_EQ("Runtime:touch/began Runtime:touch/ended Runtime:touch/began", Log());
    EXPECT_EQ("abcd", fWidget->fText);
}

class RecordingWindow : public Vun::MKestroWindowMover {
public:
    void GetCenter(float& x, float& y) const override
    {
        x = fX;
        y = fY;
    }
    void AnimateCenter(float x, float y, double duration) override
    {
        fMoves.push_back(std::to_string(int(x)) + "," + std::to_string(int(y)) + "/" +
                         std::to_string(int(duration * 1000)));
        fX = x;
        fY = y;
    }
    float fX = 160, fY = 240;
    std::vector<std::string> fMoves;
};

TEST_F(ViewTextInput, KeyboardAvoidance)
{
    RecordingWindow window;
    fInput->SetWindowMover(&window);
    const Vun::KestroKeyboardInfo keyboard{200.0f, 0.25};

    // Without an active text object nothing happens, not even the mark.
    fInput->SetWindowMovesWhenKeyboardAppears(true);
    fInput->KeyboardWillShow(keyboard);
    EXPECT_FALSE(fInput->IsKeyboardShown());

    fInput->TextDidBeginEditing(fWidget);
    fInput->KeyboardWillShow(keyboard);
    EXPECT_TRUE(fInput->IsKeyboardShown());
    // A second notification while shown changes nothing.
    fInput->KeyboardWillShow(Vun::KestroKeyboardInfo{100.0f, 0.25});
    fInput->KeyboardWillHide(keyboard);
    fInput->KeyboardWillHide(keyboard);
    EXPECT_FALSE(fInput->IsKeyboardShown());
    // The field (bottom 300) is below the keyboard's top (200): up by 100, then back.
    ASSERT_EQ(2u, window.fMoves.size());
    EXPECT_EQ("160,140/250", window.fMoves[0]);
    EXPECT_EQ("160,240/250", window.fMoves[1]);

    // A field above the keyboard keeps the window where it is.
    fWidget->fBottom = 150;
    fInput->KeyboardWillShow(keyboard);
    fInput->KeyboardWillHide(keyboard);
    EXPECT_EQ(2u, window.fMoves.size());

    // Without the setting only the mark changes.
    fWidget->fBottom = 300;
    fInput->SetWindowMovesWhenKeyboardAppears(false);
    fInput->KeyboardWillShow(keyboard);
    EXPECT_TRUE(fInput->IsKeyboardShown());
    fInput->KeyboardWillHide(keyboard);
    EXPECT_EQ(2u, window.fMoves.size());
}

} // namespace

namespace {

// Records what reaches it: "began 1@3,4x2" (phase id@x,y x taps).
class RecordingResponder : public Vun::MHostResponder {
public:
    void TouchesBegan(const Vun::HostTouch* t, int n) override { Record("began", t, n); }
    void TouchesMoved(const Vun::HostTouch* t, int n) override { Record("moved", t, n); }
    void TouchesEnded(const Vun::HostTouch* t, int n) override { Record("ended", t, n); }
    void TouchesCancelled(const Vun::HostTouch* t, int n) override { Record("cancelled", t, n); }
    bool KeyDown(const Vun::HostKeyPress& press) override
    {
        fCalls.push_back("down " + std::to_string(press.fKeyCode));
        return press.fKeyCode == 41;
    }
    bool KeyUp(const Vun::HostKeyPress& press) override
    {
        fCalls.push_back("up " + std::to_string(press.fKeyCode));
        return false;
    }
    void InsertText(const std::string& text) override { fCalls.push_back("text " + text); }

    void Record(const char* name, const Vun::HostTouch* t, int n)
    {
        std::string call = name;
        for (int i = 0; i < n; ++i)
        {
            call += " " + std::to_string(t[i].fPhase) + ":" + std::to_string(t[i].fId) + "@" +
                    std::to_string(int(t[i].fX)) + "," + std::to_string(int(t[i].fY)) + "x" +
                    std::to_string(t[i].fTapCount);
        }
        fCalls.push_back(call);
    }
    std::vector<std::string> fCalls;
};

TEST(HeadlessInput, ReachesTheRootViewsResponder)
{
    Vun::HeadlessHost host;
    Vun::HostViewController controller;
    Vun::HostGLView view(100, 100, 2.0f);
    RecordingResponder responder;
    // No view yet: nothing takes the input.
    EXPECT_FALSE(host.InjectClick(1, 3, 4, 1));
    controller.SetView(&view);
    host.SetRootViewController(&controller);
    EXPECT_FALSE(host.InjectText("a"));
    view.SetResponder(&responder);

    EXPECT_TRUE(host.InjectClick(1, 3, 4, 2));
    Vun::HostTouch a, b;
    a.fId = 5;
    b.fId = 6;
    EXPECT_TRUE(host.InjectTouches(Vun::kHostTouchMoved, {a, b}));
    EXPECT_FALSE(host.InjectTouches(Vun::kHostTouchMoved, {}));
    bool handled = false;
    EXPECT_TRUE(host.InjectKeyDown(Vun::HostKeyPress{41, "", "", 0}, &handled));
    EXPECT_TRUE(handled);
    EXPECT_TRUE(host.InjectKeyUp(Vun::HostKeyPress{41, "", "", 0}, &handled));
    EXPECT_FALSE(handled);
    EXPECT_TRUE(host.InjectText("hé"));
    const std::vector<std::string> expected = {"began 0:1@3,4x2", "ended 3:1@3,4x2", "moved 1:5@0,0x0 1:6@0,0x0",
                                               "down 41", "up 41", "text hé"};
    EXPECT_EQ(expected, responder.fCalls);
    host.SetRootViewController(nullptr);
}

} // namespace
