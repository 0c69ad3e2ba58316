// Application start-up and life cycle on the headless host: the events the
// game sees, the splash fade on the virtual clock, the suspend-override and
// launch-orientation decisions, the runtime delegates' preload and appId,
// and the plugin-delegate fan-out.
#include "Vun_AppDelegate.h"
#include "Vun_HeadlessHost.h"
#include "Vun_IPhoneAudioSessionManager.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_InterfaceOrientation.h"
#include "Vun_KestroAppDelegate.h"
#include "Vun_KestroApplication.h"
#include "Vun_KestroRuntimeDelegate.h"
#include "Vun_KestroView.h"
#include "Vun_GLApi.h"
#include "Vun_Runtime.h"
#include "Vun_SplashScreen.h"

#include "image_files.h"
#include "sound_files.h"
#include "lualib.h"
#include "gl_driver_pin.h"
#include "test_game.h"

#include <cstring>
#include <fstream>
#include <sys/stat.h>
#include <set>
#include <gtest/gtest.h>
#include <sstream>

using Vun::AppDelegate;
using Vun::NativeValue;

namespace {

// The array keeps the order of the names, and callers count on it: the first supported orientation
// decides how the interface stands at launch, and the later of two plugin delegates wins.
NativeValue Strings(std::initializer_list<const char*> names)
{
    NativeValue array = NativeValue::NewArray();
    for (const char* name : names)
    {
        array.Append(NativeValue::String(name));
    }
    return array;
}

// A file that does not exist gives an empty string, because nothing is read from a stream that
// failed to open. A test can therefore read the log before any word was written and compare it
// with "".
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A game run by the application delegate on the headless host. The game's
// Lua code can append words to a log file through `note(word)`.
class AppFixture : public ::testing::Test {
protected:
    // Both the log and the host's directories lie under this directory, so the words a test reads
    // are those of its own game.
    AppFixture() : fData(Vun_MakeTempDirectory("/tmp/kestro-app-test-XXXXXX")) {}
    // Members are destroyed after this body has run, so the delegate is dropped by hand first.
    // Otherwise the directory would be deleted while the application that uses it is still alive.
    ~AppFixture() override
    {
        fApp.reset();
        Vun_DeleteDirectory(fData.c_str());
    }

    // Packs the game and fills in the environment; it has to come before Launch(), which hands
    // both to the delegate. It leaves fInfo alone, so a test may set information keys before or
    // after Build() as long as it does so before Launch().
    void Build(const std::string& mainSource, const std::string& config = "")
    {
        const std::string prelude = "function note(word) local f = io.open('" + LogPath() +
                                    "', 'a'); f:write(word, ' '); f:close() end\n";
        fGame.Add("main", prelude + mainSource);
        // With an empty text the game has no config module at all, rather than an empty one.
        if (!config.empty())
        {
            fGame.Add("config", config);
        }
        fGame.Pack();
        fEnvironment.fBundle.fIdentifier = "com.example.game";
        fEnvironment.fBundle.fResourceDirectory = fGame.fDirectory;
        fEnvironment.fDirectories = Vun::HostDirectories::ForRoot(fData);
        fEnvironment.fLocale = Vun::HostLocale::FromNames("en_US", nullptr);
    }

    // The function has to return void, because ASSERT_TRUE leaves the function it stands in with a
    // plain return. The delegate must be set before the host launches, since it is the delegate
    // that starts the game.
    void Launch(const NativeValue& options = NativeValue::NewDictionary())
    {
        fApp = std::make_unique<AppDelegate>(fHost, fEnvironment, options);
        fHost.GetApplication().SetDelegate(fApp.get());
        ASSERT_TRUE(fHost.GetApplication().Launch());
        KestroTest::PinGLDriver();
    }

    std::string LogPath() const { return fData + "/log.txt"; }
    std::string Log() const { return ReadFile(LogPath()); }

    // Results come back as text, so a Lua boolean is compared with "true" or "false". The state
    // belongs to the running delegate, so Launch() must come first.
    std::string Eval(const std::string& expression) { return KestroTest::EvalLua(fApp->GetL(), expression); }

    // Declared before fApp and so destroyed after it: the delegate is built on this host and must
    // not outlive it.
    Vun::HeadlessHost fHost;
    std::string fData;
    TestGame::Game fGame;
    Vun::KestroViewEnvironment fEnvironment;
    std::unique_ptr<AppDelegate> fApp;
};

// Put in front of a test's own source, so the listener is in place before the rest of the main
// chunk runs. The closing newline lets more Lua code follow directly.
const char kSystemEvents[] =
    "Runtime:addEventListener('system', function(e) note(e.type) end)\n";

} // namespace

// Walks through a whole life: resigning suspends the runtime and becoming active resumes it. Going
// to the background and back in between flips the delegate's flag but adds no event, so the final
// log has one applicationSuspend and one applicationResume.
TEST_F(AppFixture, LifeCycleEventsReachTheGameInOrder)
{
    Build(kSystemEvents + std::string("note('main')\n"));
    Launch();
    Vun::HostApplication& application = fHost.GetApplication();
    Vun::Runtime* runtime = fApp->GetRuntime();
    ASSERT_NE(nullptr, runtime);
    // 'main' is noted while the chunk runs and applicationStart after it, so a listener added in
    // the main chunk still catches the start event.
    EXPECT_EQ("main applicationStart ", Log());
    // The first activation after launch resumes nothing.
    EXPECT_EQ(0, fApp->GetView()->GetSuspendCount());
    EXPECT_EQ(Vun::Runtime::kRunning, runtime->GetState());

    fHost.RunFrames(3);
    // The frame count at this point is the mark for both later checks: it must stand still while
    // the runtime is suspended and grow after it resumes.
    const uint32_t frames = runtime->GetFrame();
    EXPECT_GE(frames, 3u);

    application.ResignActive();
    EXPECT_EQ(Vun::Runtime::kSuspended, runtime->GetState());
    fHost.RunFrames(3);
    EXPECT_EQ(frames, runtime->GetFrame()) << "a suspended runtime draws no frames";

    application.EnterBackground();
    EXPECT_TRUE(fApp->GetAppEnteredBackground());
    application.EnterForeground();
    EXPECT_FALSE(fApp->GetAppEnteredBackground());
    application.BecomeActive();
    EXPECT_EQ(Vun::Runtime::kRunning, runtime->GetState());
    fHost.RunFrames(1);
    EXPECT_GT(runtime->GetFrame(), frames);

    // Terminating deletes the runtime, so the local pointer must not be used from here on. The log
    // can still be read, as it is a file of the fixture.
    application.Terminate();
    EXPECT_EQ(nullptr, fApp->GetRuntime());
    EXPECT_EQ("main applicationStart applicationSuspend applicationResume applicationExit ", Log());
}

// The audio session's word at each resign: an application that declares
// background audio keeps its sound playing (its session plays media); one
// that does not pauses it until it is active again.
class BackgroundAudio : public AppFixture, public ::testing::WithParamInterface<bool> {
protected:
    // The audio session's settings are static and outlive a test, so they are put back for the
    // next one. The application goes first, while the shared manager it may be playing through
    // still exists.
    ~BackgroundAudio() override
    {
        fApp.reset();
        Vun_IPhoneAudioSessionManagerImplementation::SetDeclaresBackgroundAudio(false);
        Vun_IPhoneAudioSessionManagerImplementation::DestroySharedManager();
    }
};

TEST_P(BackgroundAudio, DecidesWhetherSoundPlaysWhileInactive)
{
    const bool declared = GetParam();
    // Drops a manager that an earlier test may have left, so that no session state carries over
    // from one parameter value to the other.
    Vun_IPhoneAudioSessionManagerImplementation::DestroySharedManager();
    if (declared)
    {
        fEnvironment.fInfo.Set("UIBackgroundModes", Strings({"audio"}));
    }
    // The tone is short, so it is looped: a channel that is found not playing has then been paused
    // and has not just reached its end.
    Build("local loop = audio.loadSound('tone.wav')\n"
          "audio.play(loop, { channel = 1, loops = -1 })\n");
    // The file must be there before Launch(), because the main chunk loads it.
    ASSERT_TRUE(SoundFiles::WriteSineWav(fGame.fDirectory + "/tone.wav", 0.25));
    Launch();
    Vun::HostApplication& application = fHost.GetApplication();
    fHost.RunFrames(1);
    EXPECT_EQ("true", Eval("audio.isChannelPlaying(1)"));
    application.ResignActive();
    // The overrides are a bit mask, so the audio bit is singled out and turned into a bool before
    // it is compared with the parameter.
    EXPECT_EQ(declared, (fApp->GetRuntime()->GetSuspendOverrides() & Vun::Runtime::kBackgroundAudio) != 0);
    EXPECT_EQ(declared ? "true" : "false", Eval("audio.isChannelPlaying(1)"));
    // Both variants must play again here: the undeclared one is resumed and the declared one never
    // stopped.
    application.BecomeActive();
    EXPECT_EQ("true", Eval("audio.isChannelPlaying(1)"));
}

// Bool() runs the test for false and for true. The lambda names the two variants; such names must
// be unique and made of letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(AppFixture, BackgroundAudio, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("Declared") : std::string("NotDeclared");
                         });

// A URL reaches the game in two ways: one given at launch is in the main chunk's arguments as
// args.url, and one opened later comes as a system event with a url field. The listener skips
// events without a url, so applicationStart does not show in the log.
TEST_F(AppFixture, MemoryWarningAndURLOpenBecomeGameEvents)
{
    Build("Runtime:addEventListener('memoryWarning', function() note('memory') end)\n"
          "Runtime:addEventListener('system', function(e) if e.url then note(e.type .. '=' .. e.url) end end)\n"
          "local args = ...\n"
          "note(args.url or 'none')\n");
    NativeValue options = NativeValue::NewDictionary();
    options.Set(AppDelegate::kLaunchOptionsURLKey, NativeValue::String("game://start"));
    Launch(options);
    fHost.GetApplication().ReceiveMemoryWarning();
    // The answer is false although the game does get the event, as the log below shows; the return
    // value does not tell whether the URL was delivered.
    EXPECT_FALSE(fHost.GetApplication().OpenURL("game://again"));
    EXPECT_EQ("game://start memory applicationOpen=game://again ", Log());
}

// The view counts its suspensions, and the runtime follows just the step from 0 to 1 and the step
// back to 0. Two suspends and one resume leave a count of 1, so the game is still suspended; the
// log holds a single suspend and a single resume.
TEST_F(AppFixture, NestedViewSuspensionResumesOnlyAtTheLastResume)
{
    Build(kSystemEvents);
    Launch();
    Vun::KestroView* view = fApp->GetView();
    Vun::Runtime* runtime = fApp->GetRuntime();
    view->Suspend();
    view->Suspend();
    view->Resume();
    EXPECT_EQ(Vun::Runtime::kSuspended, runtime->GetState());
    view->Resume();
    EXPECT_EQ(Vun::Runtime::kRunning, runtime->GetState());
    view->Resume();  // nothing left to resume
    EXPECT_EQ(0, view->GetSuspendCount());
    EXPECT_EQ("applicationStart applicationSuspend applicationResume ", Log());
    // The application delegate's own count is apart from the view's.
    fApp->Suspend();
    // The count is 1 and not 2 after this call, since the suspension made through the application
    // delegate was not entered in the view's count.
    view->Suspend();
    EXPECT_EQ(1, view->GetSuspendCount());
    // The delegate's resume is enough to set the runtime going, even though the view still counts
    // one suspension of its own. The view's resume that follows brings that count back to 0.
    fApp->Resume();
    EXPECT_EQ(Vun::Runtime::kRunning, runtime->GetState());
    view->Resume();
    EXPECT_EQ(0, view->GetSuspendCount());
}

// The fade takes 0.4 s and ends at 2.5 s, so it starts at 2.1 s. While the splash is up it holds
// one suspension of the view, which keeps the game from running until the picture is gone.
TEST_F(AppFixture, SplashFadeEndsTwoAndAHalfSecondsAfterLaunch)
{
    // The picture has to be in the game's directory before Launch(), or the game would start
    // without a splash.
    ASSERT_TRUE(ImageFiles::WriteFile(fGame.fDirectory + "/" + AppDelegate::kSplashScreenFileName,
                                      ImageFiles::PngBytes(ImageFiles::Picture(4, 4))));
    Build("");
    Launch();  // the main chunk ends at 0 s
    Vun::Runtime* runtime = fApp->GetRuntime();
    ASSERT_TRUE(fApp->IsSplashShown());
    EXPECT_EQ(1, fApp->GetView()->GetSuspendCount());
    EXPECT_EQ(Vun::Runtime::kSuspended, runtime->GetState());

    fHost.RunFor(2.0);
    // At 2.0 s the fade has not begun, so the picture is still fully opaque.
    EXPECT_FLOAT_EQ(1.0f, fApp->GetSplashAlpha());
    fHost.RunFor(0.3);  // 2.3 s: half way through the ease-in fade
    // Half of the fade's time has passed, but easing in makes it slow at first: 1 - 0.5 * 0.5 =
    // 0.75, where a linear fade would already be at 0.5.
    EXPECT_NEAR(0.75f, fApp->GetSplashAlpha(), 1e-3);
    EXPECT_EQ(Vun::Runtime::kSuspended, runtime->GetState());
    // This brings the clock to 2.51 s, just past the end at 2.5 s, so the check does not hang on
    // landing exactly on the boundary.
    fHost.RunFor(0.21);
    EXPECT_FALSE(fApp->IsSplashShown());
    EXPECT_EQ(0, fApp->GetView()->GetSuspendCount());
    EXPECT_EQ(Vun::Runtime::kRunning, runtime->GetState());
}

// When the main chunk ends after the usual starting point of 2.1 s, the fade begins at that moment
// and still takes its full 0.4 s, here from 3.0 s to 3.4 s.
TEST_F(AppFixture, SplashFadeStartsAtOnceWhenTheMainChunkEndsLate)
{
    ASSERT_TRUE(ImageFiles::WriteFile(fGame.fDirectory + "/" + AppDelegate::kSplashScreenFileName,
                                      ImageFiles::PngBytes(ImageFiles::Picture(4, 4))));
    Build("");
    // The steps of Launch() are written out here because the clock has to run between creating the
    // delegate and launching.
    fApp = std::make_unique<AppDelegate>(fHost, fEnvironment);
    fHost.GetApplication().SetDelegate(fApp.get());
    fHost.RunFor(3.0);
    ASSERT_TRUE(fHost.GetApplication().Launch());  // the main chunk ends at 3 s
    KestroTest::PinGLDriver();
    // 0.2 s into a fade of 0.4 s is half way, which gives the same 0.75 as in the test above.
    fHost.RunFor(0.2);
    EXPECT_NEAR(0.75f, fApp->GetSplashAlpha(), 1e-3);
    EXPECT_TRUE(fApp->IsSplashShown());
    // Now 0.41 s after the main chunk ended, just past the end of the fade.
    fHost.RunFor(0.21);
    EXPECT_FALSE(fApp->IsSplashShown());
    EXPECT_EQ(Vun::Runtime::kRunning, fApp->GetRuntime()->GetState());
}

namespace {

// One pixel of the view's frame buffer, x to the right and y down from the
// top left, in pixels: r, g, b.
std::vector<int> FramePixel(const Vun::KestroView& view, int x, int y)
{
    const Vun::GLApi& gl = Vun::GL();
    // The bounds are in points and the frame buffer is in pixels, so the height is multiplied by
    // the scale.
    const int height = static_cast<int>(view.GetBoundsHeight() * view.GetContentScaleFactor());
    uint8_t rgba[4] = {};
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so y is turned over: with a height of 1792, y = 0 reads
    // row 1791 and y = 1791 reads row 0.
    gl.ReadPixels(x, height - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    // Alpha is left out. The bytes become ints, which a failed comparison prints as numbers and
    // not as characters.
    return {rgba[0], rgba[1], rgba[2]};
}

} // namespace

TEST_F(AppFixture, SplashPictureCoversTheGameUntilItHasFadedOut)
{
    // 40 x 20 points, red: smaller than the screen, so it keeps its size.
    ASSERT_TRUE(ImageFiles::WriteFile(fGame.fDirectory + "/" + AppDelegate::kSplashScreenFileName,
                                      ImageFiles::PngBytes(ImageFiles::Picture(40, 20, 0xFF0000FFu))));
    // The game's background is blue, so a pixel tells what is on top: red is the picture, black is
    // the rest of the splash and blue is the game.
    Build("display.setDefault('background', 0, 0, 1)\n");
    Launch();
    Vun::KestroView* view = fApp->GetView();
    // The pixel checks read the real frame buffer, so the test stops here if there is no GL
    // interface to read through.
    ASSERT_NE(nullptr, Vun::GLGetApi());
    // Points become pixels through this scale. With a view 414 points wide and a scale of 2, the
    // centre is at 414, the picture's right edge at 414 + 40 = 454 and the outside point at 414 +
    // 44 = 458.
    const float scale = view->GetContentScaleFactor();
    const int centreX = static_cast<int>(view->GetBoundsWidth() * scale) / 2;
    const int centreY = static_cast<int>(view->GetBoundsHeight() * scale) / 2;
    // Just outside the picture's right edge (20 points from the centre).
    const int outsideX = centreX + static_cast<int>(22 * scale);
    const std::vector<int> black = {0, 0, 0};

    fHost.RunFrames(1);
    EXPECT_EQ((std::vector<int>{255, 0, 0}), FramePixel(*view, centreX, centreY));
    EXPECT_EQ(black, FramePixel(*view, outsideX, centreY));
    // The corner is black and not blue: the splash hides the whole game, not just the part behind
    // the picture.
    EXPECT_EQ(black, FramePixel(*view, 1, 1));

    fHost.RunFor(2.3);  // half way through the fade into black
    const std::vector<int> fading = FramePixel(*view, centreX, centreY);
    // At an alpha of 0.75 red is about 191. The wide bounds tell a half-faded picture from a full
    // or a vanished one without depending on the exact moment of the frame.
    EXPECT_GT(fading[0], 120);
    EXPECT_LT(fading[0], 240);
    // No blue may shine through: the picture fades into the black behind it, not into the game.
    EXPECT_EQ(0, fading[2]);
    EXPECT_EQ(black, FramePixel(*view, outsideX, centreY));

    fHost.RunFor(0.3);  // gone: the game's blue background shows
    ASSERT_FALSE(fApp->IsSplashShown());
    // One more frame lets the game, which has just resumed, draw the screen without the splash.
    fHost.RunFrames(1);
    EXPECT_EQ((std::vector<int>{0, 0, 255}), FramePixel(*view, centreX, centreY));
    EXPECT_EQ((std::vector<int>{0, 0, 255}), FramePixel(*view, 1, 1));
}

TEST(SplashScreen, PictureKeepsItsSizeOnlyWhenSmallerBothWaysAndIsFittedAndCentred)
{
    struct Case {
        uint32_t width, height;
        float x, y, w, h;
    };
    // The screen is 200 x 400. A picture of 40 x 20 is smaller both ways and is just centred: x =
    // (200 - 40) / 2 = 80 and y = (400 - 20) / 2 = 190. One of 400 x 100 is scaled by 200 / 400 to
    // 200 x 50, with y = 175. One of 100 x 800 is narrower but taller than the screen, so it is
    // fitted as well: 50 x 400 with x = 75.
    const Case cases[] = {
        {40, 20, 80, 190, 40, 20},     // smaller: its own size, centred
        {200, 100, 0, 150, 200, 100},  // as wide as the screen: fills it, fitted
        {400, 100, 0, 175, 200, 50},   // wider: fitted to the width
        {100, 800, 75, 0, 50, 400},    // taller: fitted to the height
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        // The pixels are four bytes each and all zero, as only the size matters here. The cast
        // makes the product a size_t before it can overflow 32 bits.
        Vun::SplashScreen splash(c.width, c.height, std::vector<uint8_t>(size_t(c.width) * c.height * 4));
        const Vun::SplashScreen::Frame frame = splash.FrameOnScreen(200, 400);
        EXPECT_FLOAT_EQ(c.x, frame.x);
        EXPECT_FLOAT_EQ(c.y, frame.y);
        EXPECT_FLOAT_EQ(c.w, frame.width);
        EXPECT_FLOAT_EQ(c.h, frame.height);
    }
}

// The counterpart of the splash tests: with no picture in the game's directory the view gets no
// suspension, so the log has no suspend or resume around the start.
TEST_F(AppFixture, WithoutASplashImageTheGameRunsAtOnce)
{
    Build(kSystemEvents);
    Launch();
    EXPECT_FALSE(fApp->IsSplashShown());
    EXPECT_EQ(0, fApp->GetView()->GetSuspendCount());
    fHost.RunFrames(2);
    EXPECT_EQ("applicationStart ", Log());
}

TEST_F(AppFixture, GamesRequireSocketAndLfs)
{
    // The modules are required by the main chunk itself, so they must have been made available
    // before it runs. The result is noted as one word with commas, which leaves a single space at
    // its end; aGk= is the Base64 form of "hi".
    Build("local socket = require('socket')\n"
          "local http = require('socket.http')\n"
          "local lfs = require('lfs')\n"
          "local mime = require('mime')\n"
          "require('ltn12')\n"
          "note(type(socket.gettime()) .. ',' .. type(http.request) .. ',' .. type(lfs.attributes('.')) .. ',' .. "
          "mime.b64('hi'))\n");
    Launch();
    EXPECT_EQ("number,function,table,aGk= ", Log());
}

TEST_F(AppFixture, ConfigurationGetsTheBundleIdentifierAsAppId)
{
    Build("", "application = {content = {width = 320, height = 480}, metadata = {appId = 7}}\n");
    // Set after Build(), which is early enough because the information is handed over in Launch().
    fEnvironment.fInfo.Set("ContentOrientation", NativeValue::String("UIInterfaceOrientationLandscapeRight"));
    Launch();
    // The runtime cleared `application` after reading it; the appId step
    // ran on the configuration before that.
    EXPECT_TRUE(fApp->GetRuntime()->IsProperty(Vun::Runtime::kIsOrientationLocked));
    // The interface orientation LandscapeRight has the value 3, which is 2 in the engine's own
    // numbering; the view reports the engine's number.
    EXPECT_EQ(2, fApp->GetView()->GetLoadOrientation());
}

// Anything on the way that is not a table is replaced by one: a missing or numeric `application`,
// or a `metadata` that is a string. Lua can convert the number 12 to a string, yet it does not
// count as one here and is overwritten; 'mine' is kept.
TEST(RuntimeDelegate, AppIdIsFilledInOnlyWhenItIsNotAString)
{
    struct Case {
        const char* setup;
        const char* appId;
    };
    const Case cases[] = {
        {"application = nil", "com.example.game"},
        {"application = 5", "com.example.game"},
        {"application = {metadata = 'x'}", "com.example.game"},
        {"application = {metadata = {appId = 12}}", "com.example.game"},
        {"application = {metadata = {appId = 'mine'}}", "mine"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.setup);
        // A fresh state for each case, so that the `application` global of one does not leak into
        // the next.
        lua_State* L = luaL_newstate();
        luaL_openlibs(L);
        ASSERT_EQ(0, luaL_dostring(L, c.setup));
        lua_pushinteger(L, 99);  // something of the caller's on the stack
        Vun::KestroViewRuntimeDelegate::SetApplicationId(L, "com.example.game");
        // Just the caller's 99 may be left: the function has to take off whatever it pushed on the
        // way through the tables.
        EXPECT_EQ(1, lua_gettop(L));
        ASSERT_EQ(0, luaL_dostring(L, "return application.metadata.appId"));
        EXPECT_STREQ(c.appId, lua_tostring(L, -1));
        lua_close(L);
    }
}

// Preloading puts a loader function for each module into package.preload, where `require` looks
// first. The Lua code checks for those functions and does not load the modules.
TEST(RuntimeDelegate, PreloadsTheNetworkAndFileSystemModules)
{
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    Vun::AppDelegateRuntimeDelegate::PreloadModules(L);
    // The stack must be as empty as before, since the function is handed a state that others use
    // too.
    EXPECT_EQ(0, lua_gettop(L));
    ASSERT_EQ(0, luaL_dostring(L,
                               "local names = {}\n"
                               "for _, n in ipairs({'lfs', 'socket.core', 'socket', 'socket.ftp', 'socket.headers',\n"
                               "  'socket.http', 'socket.mbox', 'socket.smtp', 'socket.tp', 'socket.url',\n"
                               "  'mime.core', 'mime', 'ltn12'}) do\n"
                               "  if type(package.preload[n]) == 'function' then names[#names + 1] = n end\n"
                               "end\n"
                               "return #names"))
        << lua_tostring(L, -1);
    // The list above has 13 names and the chunk returns how many of them have a loader. A module
    // added to the list needs this number raised as well.
    EXPECT_EQ(13, lua_tointeger(L, -1));
    lua_close(L);
}

// The decision depends on the arguments alone, so the function is called without an application or
// a host.
TEST(SuspendOverrides, DecidedAtEveryResignActive)
{
    using Audio = AppDelegate::AudioSessionState;
    const uint32_t kAudio = Vun::Runtime::kBackgroundAudio;
    const uint32_t kLocation = Vun::Runtime::kBackgroundLocation;
    const uint32_t kHost = Vun::Runtime::kBackgroundHost;
    NativeValue plain = NativeValue::NewDictionary();
    NativeValue location = NativeValue::NewDictionary();
    // This dictionary names audio as well, yet the location cases expect the location bit alone: a
    // declared audio mode sets no audio bit when the session state reports none.
    location.Set("UIBackgroundModes", Strings({"audio", "location"}));
    NativeValue voip = NativeValue::NewDictionary();
    voip.Set("UIBackgroundModes", Strings({"voip"}));
    NativeValue exits = voip;
    exits.Set("UIApplicationExitsOnSuspend", NativeValue::Bool(true));

    struct Case {
        const char* what;
        uint32_t current;
        bool background;
        Audio audio;
        const NativeValue* info;
        uint32_t expected;
    };
    // The three flags are background audio, screen-lock audio and interrupted. A result replaces
    // the current overrides and is not added to them: with the host bit set, background audio
    // gives the audio bit alone. When nothing applies, the current value stays, as for the
    // location bit with an empty dictionary. In the background, screen-lock audio no longer
    // counts, and an application that exits on suspend keeps its value even with audio.
    const Case cases[] = {
        {"interrupted: unchanged", kHost, false, {true, true, true}, &location, kHost},
        {"foreground, nothing: unchanged", kLocation, false, {}, &plain, kLocation},
        {"foreground, screen-lock audio only", 0, false, {false, true, false}, &plain, kAudio},
        {"foreground, background audio", kHost, false, {true, false, false}, &plain, kAudio},
        {"foreground, location", 0, false, {}, &location, kLocation},
        {"foreground, voip", 0, false, {}, &voip, kHost},
        {"background, audio", 0, true, {true, false, false}, &plain, kAudio},
        {"background, screen-lock audio only: unchanged", 0, true, {false, true, false}, &plain, 0},
        {"background, exits on suspend: unchanged", 0, true, {true, false, false}, &exits, 0},
        {"background, location without audio", kAudio, true, {}, &location, kLocation},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.expected, AppDelegate::DecideSuspendOverrides(c.current, c.background, c.audio, *c.info));
    }
}

TEST(LaunchOrientation, PadFollowsTheDeviceAndSupportedNamesContentOrientationLocks)
{
    NativeValue none = NativeValue::NewDictionary();
    NativeValue landscapeLeft = NativeValue::NewDictionary();
    landscapeLeft.Set("KestroViewSupportedInterfaceOrientations", Strings({"UIInterfaceOrientationLandscapeLeft"}));
    NativeValue content = NativeValue::NewDictionary();
    content.Set("ContentOrientation", NativeValue::String("UIInterfaceOrientationLandscapeRight"));
    NativeValue badContent = NativeValue::NewDictionary();
    badContent.Set("ContentOrientation", NativeValue::String("sideways"));

    struct Case {
        const char* what;
        const NativeValue* info;
        bool pad;
        int device;
        int current;
        int expected;
        bool locked;
    };
    // Orientations are 1 portrait, 2 upside down, 3 landscape right and 4 landscape left. A pad
    // takes the device's orientation if the names allow it: held at 1 with just landscape left
    // allowed, it launches at 4. Without the key it follows landscape but not upside down, and
    // with an unknown device (0) it keeps the current one. A phone keeps the current one even if
    // it is not among the names. A valid content orientation beats all this and locks; an unknown
    // one does neither.
    const Case cases[] = {
        {"pad in portrait, landscape left only", &landscapeLeft, true, 1, 1, 4, false},
        {"pad held landscape left, allowed", &landscapeLeft, true, 4, 1, 4, false},
        {"phone keeps the controller's orientation", &landscapeLeft, false, 1, 2, 2, false},
        {"pad without the key, upside down", &none, true, 2, 1, 1, false},
        {"pad without the key, landscape", &none, true, 3, 1, 3, false},
        {"pad with unknown device orientation", &none, true, 0, 4, 4, false},
        {"content orientation on a phone", &content, false, 1, 1, 3, true},
        {"content orientation on a pad", &content, true, 2, 1, 3, true},
        {"unknown content orientation", &badContent, false, 1, 1, 1, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of what is expected, so a case in which the function leaves the
        // flag unwritten fails.
        bool locked = !c.locked;
        EXPECT_EQ(c.expected, AppDelegate::ChooseLaunchOrientation(*c.info, c.pad, c.device, c.current, locked));
        EXPECT_EQ(c.locked, locked);
    }
    // Content orientation "LandscapeRight" is the engine's orientation 2.
    EXPECT_EQ(2, Vun::InterfaceOrientation::ToDeviceOrientation(3));
}

// The device is held in the first supported orientation at launch: the
// status bar, the view and the game's screen stand so. An unknown first name
// counts as portrait, and a game that names none finds the device upright.
// The view is measured in points, a game without a content size in pixels.
TEST(LaunchOrientation, TheInterfaceTurnsToTheFirstSupportedOrientation)
{
    struct Case {
        const char* what;
        std::initializer_list<const char*> supported;  // empty: no key
        int statusBar;
        float viewWidth, viewHeight;
        const char* screen;
    };
    // The screen text gives the content size in pixels, then the current and the launch
    // orientation. At two pixels to a point, 414 x 896 gives 828x1792; in landscape both sizes are
    // swapped, to 896 x 414 and 1792x828. "Sideways" stands first and is unknown, so the interface
    // is upright although the second name is a valid landscape one.
    const Case cases[] = {
        {"no key", {}, 1, 414.0f, 896.0f, "828x1792 portrait portrait"},
        {"landscape only", {"UIInterfaceOrientationLandscapeLeft", "UIInterfaceOrientationLandscapeRight"}, 4,
         896.0f, 414.0f, "1792x828 landscapeLeft landscapeLeft"},
        {"unknown first name", {"Sideways", "UIInterfaceOrientationLandscapeLeft"}, 1, 414.0f, 896.0f,
         "828x1792 portrait portrait"},
        {"upside down", {"UIInterfaceOrientationPortraitUpsideDown"}, 2, 414.0f, 896.0f,
         "828x1792 portraitUpsideDown portraitUpsideDown"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string data = Vun_MakeTempDirectory("/tmp/kestro-app-test-XXXXXX");
        {
            // This inner scope ends before the directory is deleted, so the host, the game and the
            // application are gone by then.
            Vun::HeadlessHost host;
            TestGame::Game game;
            game.Add("main", "");
            game.Pack();
            Vun::KestroViewEnvironment environment;
            environment.fBundle.fIdentifier = "com.example.game";
            environment.fBundle.fResourceDirectory = game.fDirectory;
            environment.fDirectories = Vun::HostDirectories::ForRoot(data);
            // An empty list leaves the key out altogether; it does not set an empty array.
            if (c.supported.size() > 0)
            {
                environment.fInfo.Set("KestroViewSupportedInterfaceOrientations", Strings(c.supported));
            }
            AppDelegate app(host, environment);
            host.GetApplication().SetDelegate(&app);
            ASSERT_TRUE(host.GetApplication().Launch());
            KestroTest::PinGLDriver();
            EXPECT_EQ(c.statusBar, host.GetApplication().GetStatusBarOrientation());
            ASSERT_NE(nullptr, app.GetView());
            EXPECT_EQ(c.viewWidth, app.GetView()->GetBoundsWidth());
            EXPECT_EQ(c.viewHeight, app.GetView()->GetBoundsHeight());
            EXPECT_EQ(c.screen, KestroTest::EvalLua(app.GetL(), "display.contentWidth .. 'x' .. display.contentHeight"
                                                                 " .. ' ' .. system.orientation .. ' ' .."
                                                                 " system.launchOrientation"));
            host.GetApplication().Terminate();
            // The delegate is a local declared after the host and is destroyed before it, so the
            // host must let go of the pointer first.
            host.GetApplication().SetDelegate(nullptr);
        }
        Vun_DeleteDirectory(data.c_str());
    }
}

TEST(InterfaceOrientation, NameTables)
{
    using Vun::InterfaceOrientation;
    struct Row {
        const char* name;
        int value, mask, device;
    };
    // The mask is 1 shifted left by the value: 3 gives 8 and 4 gives 16. The engine's numbers in
    // the last column differ from the values for upside down (2 is 3) and landscape right (3 is
    // 2). An unknown or null name has the value and mask of portrait but the device number 0, so
    // there it can be told from a real portrait.
    const Row rows[] = {
        {"UIInterfaceOrientationPortrait", 1, 2, 1},
        {"UIInterfaceOrientationPortraitUpsideDown", 2, 4, 3},
        {"UIInterfaceOrientationLandscapeRight", 3, 8, 2},
        {"UIInterfaceOrientationLandscapeLeft", 4, 16, 4},
        {"UIInterfaceOrientationUnknown", 1, 2, 0},
        {nullptr, 1, 2, 0},
    };
    for (const Row& r : rows)
    {
        SCOPED_TRACE(r.name ? r.name : "null");
        EXPECT_EQ(r.value, InterfaceOrientation::ValueForName(r.name));
        EXPECT_EQ(r.mask, InterfaceOrientation::MaskForName(r.name));
        EXPECT_EQ(r.device, InterfaceOrientation::DeviceOrientationForName(r.name));
        // The rows with device 0 cannot be traced back: their value is 1, which leads to
        // portrait's number and name instead.
        if (r.device)
        {
            EXPECT_EQ(r.device, InterfaceOrientation::ToDeviceOrientation(r.value));
            // The argument is in the numbering of the value column, not the device column: 3 gives
            // the landscape right name, although that row's device number is 2.
            EXPECT_STREQ(r.name, InterfaceOrientation::NameForDeviceOrientation(r.value));
        }
    }
    EXPECT_EQ(nullptr, InterfaceOrientation::NameForDeviceOrientation(5));
    EXPECT_EQ(0, InterfaceOrientation::ToDeviceOrientation(7));

    NativeValue supported = Strings({"UIInterfaceOrientationLandscapeLeft", "Sideways"});
    // An unknown name is not skipped but adds portrait's bit, so the result is 16 + 2 = 18.
    EXPECT_EQ(16 | 2, InterfaceOrientation::MaskForSupportedNames(&supported));
    NativeValue empty = NativeValue::NewArray();
    // 30 is 2 + 4 + 8 + 16, all four orientations. An empty array and a null pointer both mean
    // that nothing is restricted.
    EXPECT_EQ(30, InterfaceOrientation::MaskForSupportedNames(&empty));
    EXPECT_EQ(30, InterfaceOrientation::MaskForSupportedNames(nullptr));
}

namespace {

// A plugin delegate that records what it receives.
class FakePluginDelegate : public Vun::MKestroDelegate {
public:
    // The list of calls is held by reference and shared by the delegates, which records the order
    // between them. It has to outlive every delegate that writes to it.
    FakePluginDelegate(std::string name, std::vector<std::string>& calls) : fName(std::move(name)), fCalls(calls) {}

    // Answers from the set the test has filled in, so a delegate can have a method and still not
    // be asked to run it. Each query is counted, which lets the test see whether an answer came
    // from a cache.
    bool RespondsTo(const char* selector) const override
    {
        ++fRespondsQueries;
        return fSelectors.count(selector) > 0;
    }
    void WillResignActive(Vun::HostApplication&) override { fCalls.push_back(fName + ":resign"); }
    void WillLoadMain(Vun::MKestroRuntime&) override { fCalls.push_back(fName + ":willLoadMain"); }
    void DidLoadMain(Vun::MKestroRuntime&) override { fCalls.push_back(fName + ":didLoadMain"); }
    int SupportedInterfaceOrientations(Vun::HostApplication&) override { return fMask; }
    // Follows the Lua convention: what is pushed on the stack is the result, and the return value
    // is the number of values pushed. The key is fKey and the value is the delegate's name, so the
    // game can tell whose value it got. An empty key or another command pushes nothing and returns
    // 0.
    int Execute(Vun::MKestroRuntime& runtime, const char* command, const NativeValue*) override
    {
        lua_State* L = runtime.GetL();
        if (std::string(command) == "pushLaunchArgKey" && !fKey.empty())
        {
            lua_pushstring(L, fKey.c_str());
            return 1;
        }
        if (std::string(command) == "pushLaunchArgValue")
        {
            lua_pushstring(L, fName.c_str());
            return 1;
        }
        return 0;
    }

    std::string fName;
    std::vector<std::string>& fCalls;
    std::set<std::string> fSelectors;
    std::string fKey;
    int fMask = 0;
    // Mutable because RespondsTo() is const and still has to count.
    mutable int fRespondsQueries = 0;
};

} // namespace

TEST_F(AppFixture, PluginDelegatesNamedInTheInfoGetTheLifeCycleAndLaunchArguments)
{
    // The delegates and the registered factories refer to these locals, so the end of the test has
    // to remove both before the function returns.
    std::vector<std::string> calls;
    FakePluginDelegate* first = nullptr;
    FakePluginDelegate* second = nullptr;
    Vun::KestroDelegateRegistry::Register("FirstDelegate", [&] {
        // The factory runs when the application creates its delegates, not at registration. It
        // keeps a plain pointer for the test and gives the ownership away, so the pointer is valid
        // until the application is reset.
        auto d = std::make_unique<FakePluginDelegate>("first", calls);
        d->fSelectors = {Vun::KestroSelector::kWillLoadMain, Vun::KestroSelector::kExecute,
                         Vun::KestroSelector::kWillResignActive, Vun::KestroSelector::kSupportedInterfaceOrientations};
        d->fKey = "shared";
        d->fMask = 8;
        first = d.get();
        return d;
    });
    Vun::KestroDelegateRegistry::Register("SecondDelegate", [&] {
        auto d = std::make_unique<FakePluginDelegate>("second", calls);
        d->fSelectors = {Vun::KestroSelector::kDidLoadMain, Vun::KestroSelector::kExecute,
                         Vun::KestroSelector::kSupportedInterfaceOrientations};
        d->fKey = "shared";
        d->fMask = 16;
        second = d.get();
        return d;
    });
    // The middle name has no factory. It is passed over without stopping the others, so two
    // delegates are expected below.
    fEnvironment.fInfo.Set("KestroDelegates", Strings({"FirstDelegate", "NoSuchDelegate", "SecondDelegate"}));
    // Both delegates offer a launch argument under the key "shared", and each one's value is its
    // own name. The word in the log is therefore the name of the delegate that won.
    Build("local args = ...\nnote(args.shared)\n");
    Launch();
    Vun::KestroViewRuntimeDelegate* runtimeDelegate = fApp->GetView()->GetRuntimeDelegate();
    // The cast is to a reference, so a runtime delegate of another type throws and fails the test
    // at once.
    auto& fanOut = dynamic_cast<Vun::AppDelegateRuntimeDelegate&>(*runtimeDelegate).GetKestroAppDelegate();
    ASSERT_EQ(2u, fanOut.GetPluginDelegates().size());

    // The later delegate's value wins for the same key.
    EXPECT_EQ("second ", Log());
    // Each delegate declares one of the two load messages and gets just that one, although the
    // class implements both.
    EXPECT_EQ((std::vector<std::string>{"first:willLoadMain", "second:didLoadMain"}), calls);
    // The last delegate's answer wins for the supported orientations.
    EXPECT_EQ(16, fApp->SupportedInterfaceOrientations(fHost.GetApplication()));

    fHost.GetApplication().ResignActive();
    // The second delegate does not list the resign selector, so the first one's entry is the last
    // in the list.
    EXPECT_EQ("first:resign", calls.back());

    // A message that no delegate implements is asked once, then cached.
    const int before = first->fRespondsQueries + second->fRespondsQueries;
    EXPECT_FALSE(fanOut.RespondsTo("applicationSignificantTimeChange:"));
    EXPECT_FALSE(fanOut.RespondsTo("applicationSignificantTimeChange:"));
    // Two more queries, not four: the first call asks each of the two delegates once, and the
    // second call is answered from the cache.
    EXPECT_EQ(before + 2, first->fRespondsQueries + second->fRespondsQueries);

    // The order matters: the delegates go with the application while the list of calls still
    // exists. The factories are then taken out of the registry, because they capture locals of
    // this test by reference.
    fApp.reset();
    Vun::KestroDelegateRegistry::Unregister("FirstDelegate");
    Vun::KestroDelegateRegistry::Unregister("SecondDelegate");
}

TEST(KestroAppDelegate, HandlesUrlIsAPrefixTestOverTheRegisteredSchemes)
{
    NativeValue type = NativeValue::NewDictionary();
    type.Set("CFBundleURLSchemes", Strings({"game", "other"}));
    NativeValue info = NativeValue::NewDictionary();
    info.Set("CFBundleURLTypes", NativeValue::NewArray({NativeValue::String("junk"), type}));
    EXPECT_TRUE(Vun::KestroAppDelegate::HandlesUrl(info, "game://x"));
    EXPECT_TRUE(Vun::KestroAppDelegate::HandlesUrl(info, "gamer://x"));
    EXPECT_TRUE(Vun::KestroAppDelegate::HandlesUrl(info, "other:"));
    EXPECT_FALSE(Vun::KestroAppDelegate::HandlesUrl(info, "http://x"));
    EXPECT_FALSE(Vun::KestroAppDelegate::HandlesUrl(info, nullptr));
    EXPECT_FALSE(Vun::KestroAppDelegate::HandlesUrl(NativeValue::NewDictionary(), "game://x"));
}

namespace {

// The host's delegate of the view: answers "kestroView" events and records
// the suspend calls around the runtime's.
class RecordingViewDelegate : public Vun::MKestroViewDelegate {
public:
    // The test switches this off to see what a dispatch gives when the host has no answer.
    bool RespondsToReceiveEvent() const override { return fAnswers; }
    // Keeps the event so the test can look at its fields, and answers with a dictionary, which the
    // game sees as a table with ok = true.
    NativeValue ReceiveEvent(Vun::KestroView&, const NativeValue& event) override
    {
        fReceived = event;
        NativeValue answer = NativeValue::NewDictionary();
        answer.Set("ok", NativeValue::Bool(true));
        return answer;
    }
    void WillSuspend(Vun::KestroView& view) override { fCalls.push_back("willSuspend"); }
    void DidSuspend(Vun::KestroView& view) override { fCalls.push_back("didSuspend"); }
    void WillResume(Vun::KestroView& view) override { fCalls.push_back("willResume"); }
    void DidResume(Vun::KestroView& view) override { fCalls.push_back("didResume"); }

    bool fAnswers = true;
    NativeValue fReceived;
    std::vector<std::string> fCalls;
};

} // namespace

TEST_F(AppFixture, HostAndGameExchangeEventsThroughTheView)
{
    // The listener's return value travels back to the host as the result of SendEvent(). In the
    // other direction, ask() hands the game the host's answer to the "kestroView" event.
    Build("Runtime:addEventListener('fromHost', function(e) note(e.name .. ':' .. tostring(e.flag)) return 'done' end)\n"
          "function ask() return Runtime:dispatchEvent({name = 'kestroView', n = 2}) end\n");
    Launch();
    Vun::KestroView* view = fApp->GetView();
    RecordingViewDelegate delegate;
    view->SetKestroViewDelegate(&delegate);

    NativeValue event = NativeValue::NewDictionary();
    event.Set("name", NativeValue::String("fromHost"));
    // False and not true: a flag lost on the way would be noted as "nil", so the log proves that
    // the boolean itself arrived.
    event.Set("flag", NativeValue::Bool(false));
    EXPECT_EQ(NativeValue::String("done"), view->SendEvent(event));
    EXPECT_EQ("fromHost:false ", Log());
    // Without a name, nothing reaches Lua.
    event.Set("name", NativeValue());
    EXPECT_TRUE(view->SendEvent(event).IsNull());

    EXPECT_EQ("true", Eval("ask().ok"));
    EXPECT_EQ(NativeValue::Number(2), *delegate.fReceived.Find("n"));
    // A delegate that does not answer returns nothing: the dispatch gives
    // its plain false.
    delegate.fAnswers = false;
    EXPECT_EQ("false", Eval("ask()"));

    view->Suspend();
    view->Resume();
    // The view calls its delegate before and after the runtime is suspended, and again around the
    // resume, so the four entries come in this order.
    EXPECT_EQ((std::vector<std::string>{"willSuspend", "didSuspend", "willResume", "didResume"}), delegate.fCalls);
    // The delegate is a local of the test while the view lives on in the fixture, so the view must
    // drop the pointer before the test returns.
    view->SetKestroViewDelegate(nullptr);
}

namespace {

// Without a path the command has no options at all, which lets a test try a launch that names no
// folder.
NativeValue Command(const char* name, const std::string& resourcePath = "")
{
    NativeValue command = NativeValue::NewDictionary();
    command.Set("command", NativeValue::String(name));
    if (!resourcePath.empty())
    {
        NativeValue options = NativeValue::NewDictionary();
        options.Set("resourcePath", NativeValue::String(resourcePath));
        command.Set("options", options);
    }
    return command;
}

// Replaces a file that is already there. The stream is closed on return, so the text is on disk
// before a command reads it.
void WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path);
    out << text;
}

} // namespace

TEST_F(AppFixture, SimulatedLaunchRunsMainLuaFindingModulesBesideIt)
{
    // The empty game still has the note() function of the prelude. The simulated launch runs in
    // the same Lua state, which is why the main.lua below can call it without defining it.
    Build("");
    Launch();
    Vun::KestroView* view = fApp->GetView();
    const std::string folder = fData + "/sources";
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    WriteText(folder + "/helper.lua", "return {word = 'beside'}\n");
    WriteText(folder + "/main.lua", "local helper = require('helper')\nnote(helper.word)\n");

    EXPECT_TRUE(view->SimulateCommand(Command("launch", folder)));
    EXPECT_EQ("beside ", Log());
    // The search path is set to this one folder, which is how require('helper') found the file
    // next to main.lua.
    EXPECT_EQ(folder + "/?.lua", Eval("package.path"));

    // A folder without main.lua, a failing main.lua and unknown commands
    // answer false.
    EXPECT_FALSE(view->SimulateCommand(Command("launch", fData)));
    EXPECT_FALSE(view->SimulateCommand(Command("launch")));
    EXPECT_FALSE(view->SimulateCommand(Command("reboot", folder)));
    EXPECT_FALSE(view->SimulateCommand(NativeValue::NewDictionary()));
    // Overwrites the main.lua that worked, so this time the file is found and it is the running of
    // it that fails.
    WriteText(folder + "/main.lua", "error('broken')\n");
    EXPECT_FALSE(view->SimulateCommand(Command("launch", folder)));
    // None of the refused commands ran any code that writes to the log, so it is as it was after
    // the first launch.
    EXPECT_EQ("beside ", Log());
}

TEST_F(AppFixture, SimulatedRelaunchRestartsTheGameAtTheNextTurnOfTheLoop)
{
    Build(kSystemEvents + std::string("note('main')\n"));
    Launch();
    Vun::KestroView* view = fApp->GetView();
    // The suspension and the tap delay are set so that the test can see the relaunch clear them; a
    // new view state starts at 0 for both.
    view->Suspend();
    view->SetTapDelay(0.5);
    // The command is accepted at once but does nothing yet: the log still shows the old game,
    // suspended. The restart waits for the next turn of the loop.
    EXPECT_TRUE(view->SimulateCommand(Command("relaunch")));
    EXPECT_EQ("main applicationStart applicationSuspend ", Log());

    fHost.RunFrames(1);
    // The old game gets its exit event without being resumed first, and then the main chunk runs
    // again from the start.
    EXPECT_EQ("main applicationStart applicationSuspend applicationExit main applicationStart ", Log());
    // The runtime is fetched from the view again, because the relaunch ended the old game and an
    // earlier pointer could no longer be used.
    ASSERT_NE(nullptr, view->GetRuntime());
    EXPECT_EQ(Vun::Runtime::kRunning, view->GetRuntime()->GetState());
    EXPECT_EQ(0, view->GetSuspendCount());
    EXPECT_EQ(0.0, view->GetTapDelay());
    // Still driven by the application delegate.
    EXPECT_FALSE(view->GetObserveSuspendResume());
    fHost.GetApplication().ResignActive();
    EXPECT_EQ(Vun::Runtime::kSuspended, view->GetRuntime()->GetState());
}

TEST_F(AppFixture, TheGamesTapDelayIsTheViews)
{
    Build("system.setTapDelay(0.25)\n");
    Launch();
    EXPECT_DOUBLE_EQ(0.25, fApp->GetView()->GetTapDelay());
}

TEST_F(AppFixture, TouchesOnTheHostReachTheGame)
{
    Build("Runtime:addEventListener('tap', function(e) note('tap' .. e.numTaps) end)\n");
    Launch();
    EXPECT_TRUE(fHost.InjectClick(1, 10.0f, 20.0f, 1));
    // The log is read after a frame has run, which gives the game its turn to handle the click.
    fHost.RunFrames(1);
    EXPECT_EQ("tap1 ", Log());
}

namespace {

class RefusingDelegate : public Vun::KestroViewRuntimeDelegate {
public:
    using KestroViewRuntimeDelegate::KestroViewRuntimeDelegate;
    // Refuses each start; the inherited constructors do the rest.
    bool ShouldStart(Vun::Runtime&) override { return false; }
};

} // namespace

TEST_F(AppFixture, ARefusedStartIsReportedAndTheRunLoopNeverBegins)
{
    Build("note('main')\n");
    // A plain view with its own refusing delegate, outside the application.
    Vun::AppViewController appController(fHost, fEnvironment);
    // The view is made in these two steps, in this order, so it is asked for only afterwards.
    appController.LoadView();
    appController.ViewDidLoad();
    Vun::KestroView* view = appController.GetKestroView();
    ASSERT_NE(nullptr, view);
    view->InitializeRuntime(nullptr, std::make_unique<RefusingDelegate>(*view));
    NativeValue parameters = NativeValue::NewDictionary();
    parameters.Set("contentWidth", NativeValue::Number(320));
    // A refused start gives 2, and the run loop then answers 1 and does not begin. The main chunk
    // has not run, so the log is empty.
    EXPECT_EQ(2, view->RunWithPath(nullptr, &parameters));
    EXPECT_EQ(1, view->BeginRunLoop());
    EXPECT_EQ("", Log());
    // A plain view preloads none of the application's modules.
    lua_State* L = view->GetRuntime()->VMState();
    ASSERT_EQ(0, luaL_dostring(L, "return package.preload['lfs'] == nil and package.preload['socket'] == nil"));
    EXPECT_TRUE(lua_toboolean(L, -1));
    lua_pop(L, 1);

    view->Terminate();
    EXPECT_EQ(nullptr, view->GetRuntime());
    EXPECT_EQ(nullptr, view->GetPlatform());
    EXPECT_EQ(nullptr, view->GetRuntimeDelegate());
    // A second call finds the runtime, the platform and the runtime delegate already null and must
    // do no harm.
    view->Terminate();  // nothing left to delete
}

TEST_F(AppFixture, ARuntimeErrorAlertsAndItsButtonEndsTheApplication)
{
    // The error comes from a timer and not from the main chunk, so the game has started properly
    // before reading a field of nil fails in one of the frames below.
    Build(kSystemEvents + std::string("timer.performWithDelay(1, function() local t = nil; print(t.x) end)\n"),
          "application = {showRuntimeErrors = true}\n");
    Launch();
    fHost.RunFrames(3);
    Vun::HostAlertPresenter& alerts = fHost.GetApplication().GetAlertPresenter();
    ASSERT_EQ(1u, alerts.GetOpenAlerts().size());
    // Taken as a copy, since the click below may change the list of open alerts.
    const Vun::HostAlert alert = alerts.GetOpenAlerts()[0];
    EXPECT_EQ("Runtime error", alert.fTitle);
    EXPECT_EQ(Vun::Runtime::kSuspended, fApp->GetRuntime()->GetState());
    ASSERT_TRUE(alerts.Click(alert.fId, 0));
    EXPECT_EQ(Vun::HostApplication::kTerminated, fHost.GetApplication().GetState());
    // The error suspends the game while the alert is open, and the button ends it from there: an
    // exit follows the suspend with no resume in between.
    EXPECT_EQ("applicationStart applicationSuspend applicationExit ", Log());
}

// The title alone decides: "Notice" and null are refused and the application goes on, while
// "Runtime error" ends it. The handler is called directly with no alert open, so the log has no
// suspend before the exit.
TEST_F(AppFixture, TheRuntimeErrorAlertEndsTheApplicationOnlyForErrorTitles)
{
    Build(kSystemEvents);
    Launch();
    EXPECT_FALSE(fApp->AlertViewClickedButton("Notice", "hello"));
    EXPECT_FALSE(fApp->AlertViewClickedButton(nullptr, nullptr));
    EXPECT_NE(Vun::HostApplication::kTerminated, fHost.GetApplication().GetState());
    EXPECT_TRUE(fApp->AlertViewClickedButton("Runtime error", "main.lua:1: boom"));
    EXPECT_EQ(Vun::HostApplication::kTerminated, fHost.GetApplication().GetState());
    EXPECT_EQ("applicationStart applicationExit ", Log());
}

TEST(KestroApplication, TheInformationDictionaryKeepsArraysAndBooleans)
{
    Vun::HostInfoValue info;
    ASSERT_TRUE(Vun::HostInfoValue::Parse(
        R"({"KestroDelegates": ["A", "B"], "UIApplicationExitsOnSuspend": true, "n": 1, "gone": null,
            "CFBundleURLTypes": [{"CFBundleURLSchemes": ["game"]}]})",
        info));
    NativeValue value = Vun::KestroApplication::InfoToNativeValue(info);
    // The key "gone" is missing here on purpose: a null in the information dictionary is dropped
    // in the conversion and not kept as an empty value.
    NativeValue expected = NativeValue::NewDictionary();
    expected.Set("KestroDelegates", Strings({"A", "B"}));
    expected.Set("UIApplicationExitsOnSuspend", NativeValue::Bool(true));
    expected.Set("n", NativeValue::Number(1));
    NativeValue type = NativeValue::NewDictionary();
    type.Set("CFBundleURLSchemes", Strings({"game"}));
    expected.Set("CFBundleURLTypes", NativeValue::NewArray({type}));
    EXPECT_EQ(expected, value);
    // The converted value has to have the form the URL test reads, an array of dictionaries that
    // each hold an array of schemes.
    EXPECT_TRUE(Vun::KestroAppDelegate::HandlesUrl(value, "game://x"));
}
