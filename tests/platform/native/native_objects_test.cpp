// Native display objects in a game run by the application on the headless
// host: the view follows the object on the stage (centre, size, rotation),
// the shared keys, moving offscreen, removal, plugin views, keyboard focus
// and the text field's and box's own keys as the view keeps them.
#include "gl_driver_pin.h"
#include "test_game.h"

#include "Vun_AppDelegate.h"
#include "Vun_Display.h"
#include "Vun_File.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_IPhoneTextObjects.h"
#include "Vun_IPhoneVideoObject.h"
#include "Vun_KestroView.h"
#include "Vun_LuaProxy.h"
#include "Vun_MPlatform.h"
#include "Vun_Runtime.h"

#include "KestroNativeValue.h"
#include "video_files.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <sys/stat.h>

using Vun::AppDelegate;
using Vun::NativeValue;

namespace {

// Runs a real application, with its own game and data directory, for each test. Scripts act
// through Lua and Eval, and the tests then compare the host's native views with the objects on the
// stage.
class NativeObjects : public ::testing::Test {
protected:
    NativeObjects() : fData(Vun_MakeTempDirectory("/tmp/kestro-native-test-XXXXXX")) {}
    ~NativeObjects() override
    {
        // The application goes while its data directory still exists. L and fView belong to it and
        // are dangling from here on.
        fApp.reset();
        Vun_DeleteDirectory(fData.c_str());
    }

    // The set-up is here and not in the constructor because ASSERT macros return from the
    // function, which a constructor does not allow.
    void SetUp() override
    {
        fGame.Add("config", "application = { content = { width = 320, height = 480 } }");
        // The video test's listeners append to this global table.
        fGame.Add("main", "log = {}");
        fGame.Pack();
        fEnvironment.fBundle.fIdentifier = "com.example.game";
        fEnvironment.fBundle.fResourceDirectory = fGame.fDirectory;
        // A real directory, unlike a made-up root, because the video test writes a clip into its
        // documents folder.
        fEnvironment.fDirectories = Vun::HostDirectories::ForRoot(fData);
        fEnvironment.fLocale = Vun::HostLocale::FromNames("en_US", nullptr);
        fApp = std::make_unique<AppDelegate>(fHost, fEnvironment, NativeValue::NewDictionary());
        // The delegate has to be set before Launch, which starts the game through it.
        fHost.GetApplication().SetDelegate(fApp.get());
        ASSERT_TRUE(fHost.GetApplication().Launch());
        KestroTest::PinGLDriver();
        fHost.RunFrames(1);
        L = fApp->GetL();
        ASSERT_NE(nullptr, L);
        fView = fApp->GetViewController()->GetKestroView();
        ASSERT_NE(nullptr, fView);
        Vun::Display& display = fView->GetRuntime()->GetDisplay();
        // Native views stand in the view's points.
        float perPointX = 1.0f;
        float perPointY = 1.0f;
        // These are content units per view point, so their inverses turn content sizes into
        // points: 320 units over 414 points make fSx 1.29375.
        display.GetContentScaleFactors(perPointX, perPointY);
        fSx = 1.0f / perPointX;
        fSy = 1.0f / perPointY;
        // The offsets are in content units and are therefore added before scaling, as in (x + fOx)
        // * fSx.
        fOx = display.GetXOriginOffset();
        fOy = display.GetYOriginOffset();
    }

    // Runs a chunk and clears the stack. A failed ASSERT leaves only this helper, so the calling
    // test goes on after reporting the error.
    void Lua(const std::string& code)
    {
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    std::string Eval(const std::string& expression) { return KestroTest::EvalLua(L, expression); }

    // The object behind a global proxy.
    template <typename T>
    T* Object(const char* name)
    {
        // Gives null when the global holds another kind of object. The caller does not own the
        // result, which is good for as long as the script keeps the object.
        lua_getglobal(L, name);
        auto* object = dynamic_cast<T*>(Vun::LuaProxy::GetProxyableObject(L, -1));
        lua_pop(L, 1);
        return object;
    }

    // Subviews are counted from 0 in the view's own order; an index past the end gives null.
    Vun::HostNativeView* ViewAt(size_t index) const
    {
        const auto& views = fView->GetSubviews();
        return index < views.size() ? views[index] : nullptr;
    }

    // First member, so the host outlives the application that runs on it.
    Vun::HeadlessHost fHost;
    std::string fData;
    TestGame::Game fGame;
    Vun::KestroViewEnvironment fEnvironment;
    std::unique_ptr<AppDelegate> fApp;
    Vun::KestroView* fView = nullptr;
    lua_State* L = nullptr;
    // Points per content unit and the content origin's offset, filled in by SetUp.
    float fSx = 1.0f, fSy = 1.0f, fOx = 0.0f, fOy = 0.0f;
};

TEST_F(NativeObjects, ViewFollowsTheObjectOnTheStage)
{
    // Centred on (60, 45): the content rectangle (10, 20, 110, 70).
    Lua("group = display.newGroup(); field = native.newTextField(60, 45, 100, 50); group:insert(field)");
    // The object's position is its centre, not its top left corner.
    EXPECT_EQ("60 45", Eval("field.x .. ' ' .. field.y"));
    Vun::Rect bounds;
    Object<Vun::IPhoneNativeDisplayObject>("field")->GetSelfBounds(bounds);
    // The object's own bounds lie around its centre: half of 100 by 50 on each side.
    EXPECT_EQ(-50.0f, bounds.xMin);
    EXPECT_EQ(-25.0f, bounds.yMin);
    EXPECT_EQ(50.0f, bounds.xMax);
    EXPECT_EQ(25.0f, bounds.yMax);
    // The view is placed during a frame, so its position is read after one.
    fHost.RunFrames(1);
    Vun::HostNativeView* view = ViewAt(0);
    ASSERT_NE(nullptr, view);
    EXPECT_FLOAT_EQ((60.0f + fOx) * fSx, view->GetCenterX());
    EXPECT_FLOAT_EQ((45.0f + fOy) * fSy, view->GetCenterY());
    EXPECT_FLOAT_EQ(100.0f * fSx, view->GetWidth());
    EXPECT_FLOAT_EQ(50.0f * fSy, view->GetHeight());
    // 320 x 480 content stretched over the default device's 414 x 896 points.
    EXPECT_NEAR(100.0f * 414.0f / 320.0f, view->GetWidth(), 1e-3);
    EXPECT_NEAR(50.0f * 896.0f / 480.0f, view->GetHeight(), 1e-3);
    EXPECT_TRUE(view->GetTransform().IsIdentity());

    // A moved and turned parent moves and turns the view around its centre.
    Lua("group.x = 100; group.rotation = 90");
    fHost.RunFrames(1);
    const auto& t = view->GetTransform();
    // A quarter turn is a = cos, b = sin, c = -sin, d = cos, so 0, 1, -1, 0. The cosine of 90
    // degrees is not exactly zero in floating point, hence the tolerance.
    EXPECT_NEAR(0.0f, t.a, 1e-5);
    EXPECT_NEAR(1.0f, t.b, 1e-5);
    EXPECT_NEAR(-1.0f, t.c, 1e-5);
    EXPECT_NEAR(0.0f, t.d, 1e-5);
    // The parent turns (60, 45) to (-45, 60), then moves it by 100.
    EXPECT_NEAR((55.0f + fOx) * fSx, view->GetCenterX(), 1e-3);
    EXPECT_NEAR((60.0f + fOy) * fSy, view->GetCenterY(), 1e-3);
}

TEST_F(NativeObjects, SharedKeysResizingAndOffscreen)
{
    Lua("field = native.newTextField(160, 100, 100, 40)");
    fHost.RunFrames(1);
    Vun::HostNativeView* view = ViewAt(0);
    ASSERT_NE(nullptr, view);
    auto* object = Object<Vun::IPhoneNativeDisplayObject>("field");

    // The key hides the native view at once, without a frame. The display object itself stays
    // visible, so the stage still handles it.
    Lua("field.isVisible = false; field.alpha = 0.5");
    EXPECT_TRUE(view->IsHidden());
    EXPECT_TRUE(object->IsVisible());
    EXPECT_EQ("false 0.5", Eval("tostring(field.isVisible) .. ' ' .. field.alpha"));
    EXPECT_EQ("true", Eval("field.hasBackground"));
    Lua("field.hasBackground = false");
    EXPECT_EQ("false", Eval("field.hasBackground"));
    // Turning the background off removes the border: style 0 is none in UIKit, while a new field
    // has 3, the rounded one.
    EXPECT_EQ(0, Object<Vun::IPhoneTextFieldObject>("field")->GetField()->GetBorderStyle());

    // A negative width is ignored and the old one stays.
    Lua("field.width = -1");
    EXPECT_FLOAT_EQ(100.0f * fSx, view->GetWidth());
    Lua("field.width = 200");
    // A new width is applied at once and leaves the height alone.
    EXPECT_FLOAT_EQ(200.0f * fSx, view->GetWidth());
    EXPECT_FLOAT_EQ(40.0f * fSy, view->GetHeight());
    // The height is rounded because it passes through view points and back, which need not give
    // exactly 40.
    EXPECT_EQ("200 40", Eval("field.width .. ' ' .. math.floor(field.height + 0.5)"));

    // Hidden before it went offscreen: still hidden when it comes back.
    Lua("field.x = 5000");
    // Going offscreen takes effect in a frame. 5000 is far beyond the 320 units of content.
    fHost.RunFrames(1);
    EXPECT_TRUE(view->IsHidden());
    Lua("field.x = 160");
    fHost.RunFrames(1);
    EXPECT_TRUE(view->IsHidden());
    // Shown before: shown again.
    Lua("field.isVisible = true; field.x = 5000");
    fHost.RunFrames(1);
    // Being offscreen hides the view although the script has made it visible; coming back restores
    // what the script asked for.
    EXPECT_TRUE(view->IsHidden());
    Lua("field.x = 160");
    fHost.RunFrames(1);
    EXPECT_FALSE(view->IsHidden());
}

TEST_F(NativeObjects, RemovedObjectsLeaveTheHostAndReleaseTheirListeners)
{
    // The weak table does not keep the listener alive, so its entry disappears once the field has
    // let go of the function.
    Lua("field = native.newTextField(160, 100, 100, 40); box = native.newTextBox(160, 300, 100, 100)"
        "; weak = setmetatable({}, {__mode = 'k'}); local l = function() end; weak[l] = true"
        "; field:addEventListener('userInput', l)");
    fHost.RunFrames(1);
    EXPECT_EQ(2u, fView->GetSubviews().size());
    Lua("native.setKeyboardFocus(field)");
    EXPECT_NE(nullptr, fView->GetFirstResponder());
    // The globals are cleared too, since they would keep the proxies from being collected.
    Lua("field:removeSelf(); field = nil; box:removeSelf(); box = nil");
    // The removal gets two frames to finish before the collector runs.
    fHost.RunFrames(2);
    // Finalizers run by the first collection may release more objects, which the second one then
    // frees.
    Lua("collectgarbage(); collectgarbage()");
    EXPECT_TRUE(fView->GetSubviews().empty());
    // Removing the focused field must also clear the first responder, or the view would keep
    // pointing at it.
    EXPECT_EQ(nullptr, fView->GetFirstResponder());
    EXPECT_EQ("nil", Eval("next(weak)"));
}

TEST_F(NativeObjects, TextFieldKeysReachTheView)
{
    Lua("field = native.newTextField(160, 100, 200, 40)");
    // The native field behind the object: the checks below read it directly to see what each key
    // has changed.
    auto* field = Object<Vun::IPhoneTextFieldObject>("field")->GetField();
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(3, field->GetBorderStyle());

    Lua("field.inputType = 'email'");
    // UIKit's numbers: 7 is the e-mail keyboard, and capitalization 0 is none. Switching to number
    // sets capitalization to 2, sentences, so nothing is left over from the e-mail type.
    EXPECT_EQ(7, field->fKeyboardType);
    EXPECT_EQ(0, field->fAutocapitalizationType);
    EXPECT_EQ("email", Eval("field.inputType"));
    Lua("field.inputType = 'number'");
    EXPECT_EQ(2, field->fAutocapitalizationType);

    // Sizes are content units on a field: the point size times the scale.
    const float csf = fView->GetContentScaleFactor();
    const float contentScale = fView->GetRuntime()->GetDisplay().GetContentScaleX();
    Lua("field.size = 0.5");
    // 0.5 is not used as a size; the field falls back to the standard font. That size is in
    // pixels, so it is divided by the view's scale to get points.
    EXPECT_FLOAT_EQ(fView->GetPlatform()->GetStandardFontSize() / csf, field->GetFontSize());
    Lua("field.size = 30");
    // Dividing by the content scale turns content units into pixels, and dividing by the view's
    // scale turns those into points.
    EXPECT_FLOAT_EQ(30.0f / contentScale / csf, field->GetFontSize());
    EXPECT_EQ("30", Eval("math.floor(field.size + 0.5)"));
    Lua("field.font = native.newFont(native.systemFontBold, 24)");
    // A size given through a font object goes through the same conversion as the size key.
    EXPECT_FLOAT_EQ(24.0f / contentScale / csf, field->GetFontSize());
    EXPECT_EQ("userdata", Eval("type(field.font)"));

    Lua("field.align = 'center'; field.isSecure = true; field.clearButtonMode = 'UITextClearButtonModeAlways'"
        "; field:setReturnKey('done'); field:setTextColor(1, 0, 0)");
    // UIKit's values again: alignment 1 is centre, clear button mode 3 is always, and return key 9
    // is done.
    EXPECT_EQ(1, field->GetAlignment());
    EXPECT_TRUE(field->IsSecure());
    EXPECT_EQ(3, field->fClearButtonMode);
    EXPECT_EQ(9, field->fReturnKeyType);
    EXPECT_FLOAT_EQ(1.0f, field->GetTextColor().r);
    // The script never set autocorrectionType, so it reads as the default.
    EXPECT_EQ("center UITextClearButtonModeAlways UITextAutocorrectionTypeDefault",
              Eval("field.align .. ' ' .. field.clearButtonMode .. ' ' .. field.autocorrectionType"));
    // Methods do nothing for another object.
    EXPECT_EQ("0", Eval("select('#', field.getSelection({}))"));

    // "a😀b" is four UTF-16 units; the selection counts in them.
    Lua("field.text = 'a\xF0\x9F\x98\x80" "b'; field:setSelection(1, 3)");
    // The a is unit 0, the emoji units 1 and 2, and the b unit 3, so 1 to 3 selects just the
    // emoji.
    EXPECT_EQ("1 3", Eval("table.concat({field:getSelection()}, ' ')"));
    Lua("field:setSelection(2, 9)");
    // The end is limited to the text's length: 9 becomes 4.
    EXPECT_EQ("2 4", Eval("table.concat({field:getSelection()}, ' ')"));
}

TEST_F(NativeObjects, NoEmojiFieldRefusesSymbolsAndBoxKeepsItsPlaceholder)
{
    // Only the editing phase is counted, so the events for gaining focus do not disturb the
    // numbers.
    Lua("field = native.newTextField(160, 100, 200, 40); field.inputType = 'no-emoji'; events = 0"
        "; field:addEventListener('userInput', function(e) if e.phase == 'editing' then events = events + 1 end end)"
        "; native.setKeyboardFocus(field)");
    fHost.InjectText("\xF0\x9F\x98\x80");
    fHost.RunFrames(3);
    // The emoji is refused before it becomes text, and no editing event is sent for it.
    EXPECT_EQ("", Eval("field.text"));
    EXPECT_EQ("0", Eval("events"));
    fHost.InjectText("ok");
    fHost.RunFrames(3);
    // The two letters arrive as one change, so there is one event.
    EXPECT_EQ("ok 1", Eval("field.text .. ' ' .. events"));
    Lua("field.inputType = 'default'");
    // Once a field is set to no-emoji, its type cannot be set back to default.
    EXPECT_EQ("no-emoji", Eval("field.inputType"));

    Lua("box = native.newTextBox(160, 300, 200, 100); box.placeholder = 'Name'; box:setTextColor(0, 0, 1)");
    auto* box = Object<Vun::IPhoneTextBoxObject>("box")->GetTextBoxView();
    ASSERT_NE(nullptr, box);
    EXPECT_TRUE(box->IsShowingPlaceholder());
    // The placeholder sits in the view's own text, so the raw text shows it while the script reads
    // an empty string. Code that needs what the user typed must not use the raw text.
    EXPECT_EQ("Name", box->GetRawText());
    EXPECT_EQ("", Eval("box.text"));
    EXPECT_FLOAT_EQ(Vun::Vun_UITextView::kPlaceholderColor.a, box->GetTextColor().a);
    Lua("box.isEditable = true; native.setKeyboardFocus(box)");
    // Focus takes the placeholder out and brings back the blue set by the script, which was kept
    // while the placeholder colour was showing.
    EXPECT_FALSE(box->IsShowingPlaceholder());
    EXPECT_EQ("", box->GetRawText());
    EXPECT_FLOAT_EQ(1.0f, box->GetTextColor().b);
    // Editing ends empty: the placeholder shows again.
    Lua("native.setKeyboardFocus(nil)");
    EXPECT_TRUE(box->IsShowingPlaceholder());
    Lua("box.text = 'typed'");
    // Text set by the script replaces the placeholder without any focus.
    EXPECT_FALSE(box->IsShowingPlaceholder());
    EXPECT_EQ("typed", Eval("box.text"));
}

// A plugin's view: the object keeps its place, answers the plugin's keys
// and otherwise uses the plain display-object keys.
struct Adapter {
    // Only the address of this member matters: View hands it out, and the test looks for the same
    // pointer.
    int view = 1;
    static void* View(void* context) { return &static_cast<Adapter*>(context)->view; }
    // Returns how many values it pushed. Zero means the key is not the plugin's, and the object
    // then looks it up among its own.
    static int Index(void*, lua_State* L, const char* key)
    {
        if (std::string(key) == "pluginKey")
        {
            lua_pushstring(L, "from plugin");
            return 1;
        }
        return 0;
    }
};

TEST_F(NativeObjects, PluginViewsArePlacedTopLeftBased)
{
    Adapter adapter;
    KestroNativeViewAdapter api{&adapter, Adapter::View, Adapter::Index, nullptr};
    // A zero width is refused: nothing is created and nothing is left on the stack.
    EXPECT_EQ(0, KestroPushNativeObject(L, &api, 10, 20, 0, 50));
    EXPECT_EQ(0, lua_gettop(L));
    ASSERT_EQ(1, KestroPushNativeObject(L, &api, 10, 20, 100, 50));
    lua_setglobal(L, "plugin");
    // The plugin passes the top left corner, but the object reports its centre: 10 + 100 / 2 = 60
    // and 20 + 50 / 2 = 45.
    EXPECT_EQ("60 45", Eval("plugin.x .. ' ' .. plugin.y"));
    auto* object = Object<Vun::IPhoneWrappedNativeObject>("plugin");
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(&adapter.view, object->GetPluginView());
    EXPECT_EQ(1u, fView->GetSubviews().size());
    // The plain display-object table: no native keys.
    EXPECT_EQ("nil", Eval("plugin.hasBackground"));
}

// Videos observe their playback (its status key paths and the end of its
// item) only while they play it: the full-screen player's observer also
// watches its view's frame, which tells it of the user closing the view,
// and lets go of everything with the one "completion"; a removed video
// object lets go of its item.
TEST_F(NativeObjects, VideosObserveTheirPlaybackUntilTheyEndOrGo)
{
    mkdir(fEnvironment.fDirectories.fDocuments.c_str(), 0755);
    ASSERT_TRUE(VideoFiles::WriteColours(fEnvironment.fDirectories.fDocuments + "/clip.mkv", VideoFiles::RedGreenBlue(2)));
    Vun::HostNotificationCenter& center = fHost.GetNotificationCenter();
    // The application has observers of its own, so the later counts are compared with this
    // starting number.
    const size_t idle = center.GetObserverCount();
    Lua("media.playVideo('clip.mkv', system.DocumentsDirectory, true, function(event) log[#log + 1] = event.name end)");
    // The player is added to the view at once, without a frame.
    ASSERT_EQ(1u, fView->GetSubviews().size());
    auto* presented = dynamic_cast<Vun::Vun_FullScreenVideoView*>(ViewAt(0));
    ASSERT_NE(nullptr, presented);
    // Dismissal removes the view from its parent. This reference keeps it alive so that its state
    // can still be read afterwards.
    std::shared_ptr<Vun::HostNativeView> keep = presented->shared_from_this();
    EXPECT_TRUE(presented->fShowsControls);
    EXPECT_FALSE(presented->updatesNowPlayingInfoCenter());
    EXPECT_EQ(1u, presented->GetObservationCount()) << "view.frame";
    EXPECT_EQ(2u, presented->GetPlayback().GetObservationCount()) << "status and currentItem.status";
    EXPECT_EQ(idle + 2, center.GetObserverCount()) << "played to its end, failed to";
    fHost.RunFrames(3);
    EXPECT_TRUE(presented->GetPlayback().IsPlaying());

    // The close box: the view is dismissed, moving out of the window.
    presented->TrackTouch(Vun::HostTouch{}, 20.0f, 20.0f);
    EXPECT_TRUE(presented->isBeingDismissed());
    // The view has been moved down by exactly its own height, so it lies below the window.
    EXPECT_EQ(presented->GetHeight(), presented->GetY());
    // The listener has been called by the time the touch returns, with no frame in between.
    EXPECT_EQ("completion", Eval("table.concat(log, ' ')"));
    EXPECT_TRUE(fView->GetSubviews().empty());
    EXPECT_EQ(0u, presented->GetObservationCount());
    EXPECT_EQ(0u, presented->GetPlayback().GetObservationCount());
    EXPECT_EQ(idle, center.GetObserverCount());
    // A second way of closing, after the view has gone, must not report completion again. The
    // frames that follow give a late end of playback its chance too.
    presented->TakeKey(Vun::Vun_FullScreenVideoView::kEscapeKey, true);
    fHost.RunFrames(60);
    EXPECT_EQ("completion", Eval("table.concat(log, ' ')")) << "one completion";
    // Lets the first view go before the next video is presented.
    keep.reset();

    // Played out: the end notification completes it.
    Lua("log = {}; media.playVideo('clip.mkv', system.DocumentsDirectory, false, function(event) log[#log + 1] = event.name end)");
    ASSERT_EQ(1u, fView->GetSubviews().size());
    // Enough frames for the short clip to reach its end by itself.
    fHost.RunFrames(60);
    EXPECT_EQ("completion", Eval("table.concat(log, ' ')"));
    EXPECT_TRUE(fView->GetSubviews().empty());
    EXPECT_EQ(idle, center.GetObserverCount());

    Lua("video = native.newVideo(160, 240, 100, 100); video:load('clip.mkv', system.DocumentsDirectory)");
    auto* object = Object<Vun::IPhoneVideoObject>("video");
    ASSERT_NE(nullptr, object);
    // The embedded video adds one notification observer, where the full-screen player adds two.
    EXPECT_EQ(idle + 1, center.GetObserverCount());
    EXPECT_EQ(1u, object->GetVideoView()->GetPlayback().GetObservationCount());
    // Removing the object, clearing the global and collecting twice lets the proxy go; the frames
    // then finish the removal, and the count must be back at the start.
    Lua("video:removeSelf(); video = nil; collectgarbage(); collectgarbage()");
    fHost.RunFrames(2);
    EXPECT_EQ(idle, center.GetObserverCount());
}

} // namespace
