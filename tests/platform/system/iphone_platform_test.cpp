// The view platforms over the headless host: surface and timer on the view,
// URLs, idle timer, safe area and status bar from the device profile, system
// information, the application's native properties, image-file bitmaps and
// offscreen surfaces.
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_File.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostURL.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_KestroViewController.h"
#include "Vun_MCallback.h"
#include "Vun_OffscreenSurface.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_PlatformSurface.h"
#include "Vun_PlatformTimer.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include "image_files.h"

#include <cstdio>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace IphonePlatformTests {

namespace {

// Drives the view platform against a headless host and checks both what the platform returns and
// what it leaves in the host. The fixture sets up host, controller, view and bundle first, because
// the platform is constructed from them, and Recreate builds a new platform after the bundle
// changes. Results of the Create calls go into unique_ptr, so each test owns what it asked for.
// The image tests write their own files into temporary folders and remove them at the end.
class NoCallback : public Vun::MCallback {
public:
    void operator()() override {}
};

// Stands in for a parent surface where only the size matters: with SetCurrent and Flush empty, a
// test can offer any dimensions without a drawing context behind them.
class SizedSurface : public Vun::PlatformSurface {
public:
    SizedSurface(int w, int h) : fW(w), fH(h) {}
    void SetCurrent() override {}
    void Flush() override {}
    int Width() const override { return fW; }
    int Height() const override { return fH; }

private:
    int fW;
    int fH;
};

class IPhonePlatformTest : public ::testing::Test {
protected:
    // The order matters: context creation is told to fail before LoadView runs, and the bundle is
    // filled in before Recreate passes it to the platform.
    IPhonePlatformTest() : fController(fHost) {
        fHost.SetFailContextCreation(true); // no GL needed here
        fController.LoadView();
        fBundle.fIdentifier = "com.example.game";
        fBundle.fResourceDirectory = "/games/example";
        Recreate();
        L = luaL_newstate();
    }
    ~IPhonePlatformTest() override { lua_close(L); }
    // make_unique finishes the new platform before the assignment destroys the old one, so both
    // exist for a moment. Pointers or references obtained from the old platform must not be used
    // afterwards.
    void Recreate() {
        fPlatform = std::make_unique<Vun::IPhoneViewPlatform>(fHost, *fController.GetView(), fBundle,
                                                              Vun::HostDirectories::ForRoot("/nonexistent/root"),
                                                              Vun::HostLocale::FromNames("en_GB", nullptr), nullptr,
                                                              Profile());
    }
    // Only the model is set, so the safe area and status bar numbers expected in the tests rest on
    // the defaults of DeviceProfile.
    static Vun::DeviceProfile Profile() {
        Vun::DeviceProfile profile;
        profile.model = "iPhone";
        return profile;
    }

    // Declaration order is part of the setup: the controller is constructed from the host, so the
    // host must come first. Destruction runs in reverse, which ends the platform before the
    // controller and host it was built on.
    Vun::HeadlessHost fHost;
    Vun::KestroViewController fController;
    Vun::HostBundle fBundle;
    std::unique_ptr<Vun::IPhoneViewPlatform> fPlatform;
    lua_State* L = nullptr;
};

TEST_F(IPhonePlatformTest, SurfaceAndTimerServeTheView) {
    std::unique_ptr<Vun::PlatformSurface> surface(fPlatform->CreateScreenSurface());
    EXPECT_EQ(surface->Width(), 828); // 414 points at scale 2
    EXPECT_EQ(surface->Height(), 1792);
    EXPECT_EQ(surface->DeviceWidth(), 414);

    NoCallback callback;
    std::unique_ptr<Vun::PlatformTimer> timer(fPlatform->CreateTimerWithCallback(callback));
    timer->SetInterval(16);
    // An interval of 16 ms is 1000 / 16 = 62.5 frames per second, held as the whole number 62.
    EXPECT_EQ(fController.GetPreferredFramesPerSecond(), 62);
    EXPECT_TRUE(timer->IsRunning());
    // The pause goes through the controller, not the timer, which shows that the timer reports the
    // view's state.
    fController.SetPaused(true);
    EXPECT_FALSE(timer->IsRunning());
}

TEST_F(IPhonePlatformTest, URLsAreCheckedThenHandedToTheHost) {
    struct Case {
        const char* url;
        int canOpen;  // -1 unparsable, 0 no handler, 1 handled
    } cases[] = {
        {"https://example.com/path?q=%41#top", 1},
        {"HTTPS://EXAMPLE.COM", 1},
        {"mailto:someone@example.com", 1},
        {"ftp://example.com", 0},
        {"relative/path", 0},
        {"https://example.com/a b", -1},
        {"https://example.com/%zz", -1},
        {"https://example.com/%4", -1},
        {"1http://x", -1},
        {"http://x\n; rm -rf /", -1},
        {"", -1},
        {nullptr, -1},
    };
    // Counts the URLs that should have reached the host so far. Since OpenURL is false for both 0
    // and -1, the host's list is what shows that a refused URL was not passed on.
    size_t opened = 0;
    for (const Case& c : cases) {
        const char* name = c.url ? c.url : "(null)";
        EXPECT_EQ(fPlatform->CanOpenURL(c.url), c.canOpen) << name;
        EXPECT_EQ(fPlatform->OpenURL(c.url), c.canOpen == 1) << name;
        if (c.canOpen == 1) {
            ++opened;
            ASSERT_EQ(fHost.GetOpenedURLs().size(), opened);
            EXPECT_EQ(fHost.GetOpenedURLs().back(), c.url);
        }
    }
    // The last accepted URL is the third case, so this total catches a later, refused one that was
    // opened anyway.
    EXPECT_EQ(fHost.GetOpenedURLs().size(), 3u);
}

TEST_F(IPhonePlatformTest, IdleTimerSafeAreaAndStatusBarFromTheProfile) {
    // The platform's value is the inverse of the host's flag: true means the idle timer works, and
    // setting false turns the host's disabled flag on.
    EXPECT_TRUE(fPlatform->GetIdleTimer());
    fPlatform->SetIdleTimer(false);
    EXPECT_TRUE(fHost.GetApplication().IsIdleTimerDisabled());
    EXPECT_FALSE(fPlatform->GetIdleTimer());

    // Starting at -1 makes an output that was never written visible, which matters for left and
    // right, where 0 is the expected answer.
    float top = -1, left = -1, bottom = -1, right = -1;
    fPlatform->GetSafeAreaInsetsPixels(top, left, bottom, right);
    EXPECT_FLOAT_EQ(top, 96.0f);
    EXPECT_FLOAT_EQ(left, 0.0f);
    EXPECT_FLOAT_EQ(bottom, 68.0f);
    EXPECT_FLOAT_EQ(right, 0.0f);

    // The two heights are not the same measure at different scales: 20 doubled would be 40, while
    // the top height in pixels is 96, equal to the top safe area inset.
    EXPECT_EQ(fPlatform->GetStatusBarHeight(), 20);
    EXPECT_EQ(fPlatform->GetTopStatusBarHeightPixels(), 96);
    EXPECT_EQ(fPlatform->GetBottomStatusBarHeightPixels(), 0);
    // The platform is not rebuilt after this, so the top height has to follow the application's
    // current state.
    fHost.GetApplication().SetStatusBarHidden(true);
    EXPECT_EQ(fPlatform->GetTopStatusBarHeightPixels(), 0);
    EXPECT_FLOAT_EQ(fPlatform->GetStandardFontSize(), 34.0f);
    EXPECT_STREQ(fPlatform->GetDevice().GetModel(), "iPhone");
}

TEST_F(IPhonePlatformTest, SystemInfoNativePropertiesAndPluginsFolder) {
    struct Info {
        const char* key;
        int type;
        const char* text;
    } infos[] = {
        {"appName", LUA_TSTRING, ""},           {"appVersionString", LUA_TSTRING, ""},
        {"darkMode", LUA_TBOOLEAN, nullptr},    {"reduceMotion", LUA_TBOOLEAN, nullptr},
        {"bundleID", LUA_TSTRING, "com.example.game"}, {"isoCountryCode", LUA_TSTRING, "GB"},
        {"whatever", LUA_TNIL, nullptr},
    };
    for (const Info& info : infos) {
        // Even an unknown key returns 1 and pushes nil, so there is one value to pop in every
        // pass. The country code GB comes from the en_GB locale given in Recreate.
        ASSERT_EQ(fPlatform->PushSystemInfo(L, info.key), 1) << info.key;
        EXPECT_EQ(lua_type(L, -1), info.type) << info.key;
        if (info.text) {
            EXPECT_STREQ(lua_tostring(L, -1), info.text) << info.key;
        }
        if (info.type == LUA_TBOOLEAN) {
            EXPECT_FALSE(lua_toboolean(L, -1)) << info.key;
        }
        lua_pop(L, 1);
    }
    fBundle.fDisplayName = "Example";
    fBundle.fVersion = "1.2";
    Recreate();
    fPlatform->PushSystemInfo(L, "appName");
    fPlatform->PushSystemInfo(L, "appVersionString");
    // Both values are still on the stack, so the name pushed first is at -2 and the version at -1.
    EXPECT_STREQ(lua_tostring(L, -2), "Example");
    EXPECT_STREQ(lua_tostring(L, -1), "1.2");
    lua_settop(L, 0);

    // The last argument of SetNativeProperty is the stack index of the value. The three values
    // stay on the stack at 1, 2 and 3, and the unknown key reuses index 3 without effect.
    lua_pushinteger(L, 5);
    fPlatform->SetNativeProperty(L, "applicationIconBadgeNumber", 1);
    lua_pushboolean(L, 0);
    fPlatform->SetNativeProperty(L, "applicationSupportsShakeToEdit", 2);
    lua_pushboolean(L, 1);
    fPlatform->SetNativeProperty(L, "networkActivityIndicatorVisible", 3);
    fPlatform->SetNativeProperty(L, "unknownKey", 3);
    lua_settop(L, 0);
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "applicationIconBadgeNumber"), 1);
    EXPECT_EQ(lua_tointeger(L, -1), 5);
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "applicationSupportsShakeToEdit"), 1);
    EXPECT_FALSE(lua_toboolean(L, -1));
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "networkActivityIndicatorVisible"), 1);
    EXPECT_TRUE(lua_toboolean(L, -1));
    // Unlike system information, an unknown native property pushes nothing and returns 0, which is
    // why the stack holds three values and not four.
    EXPECT_EQ(fPlatform->PushNativeProperty(L, "unknownKey"), 0);
    EXPECT_EQ(lua_gettop(L), 3);
    lua_settop(L, 0);
    // Zero must overwrite the earlier 5 and not count as absent; it is read from the host's
    // application to show that the setter reaches it.
    lua_pushinteger(L, 0);
    fPlatform->SetNativeProperty(L, "applicationIconBadgeNumber", 1);
    EXPECT_EQ(fHost.GetApplication().GetIconBadgeNumber(), 0);

    Vun::String path;
    fPlatform->PathForFile("p.so", Vun::MPlatform::kPluginsDir, 0, path);
    EXPECT_STREQ(path.GetString(), "/games/example/kestro-plugins/p.so");
}

// The file bitmaps that display.newImage and masks draw: decoded from the
// file, held to the screen's size (828 x 1792 pixels, so 1024 x 2048 as
// powers of two), one-byte gray for masks, turned by the file's EXIF
// orientation.
TEST_F(IPhonePlatformTest, ImageFilesBecomeBitmapsHeldToTheScreen) {
    const std::string folder = ImageFiles::MakeTempDir();
    ASSERT_FALSE(folder.empty());
    const std::string wide = folder + "/wide.png";
    const std::string photo = folder + "/photo.jpg";
    const std::string broken = folder + "/broken.png";
    ASSERT_TRUE(ImageFiles::WriteFile(wide, ImageFiles::PngBytes(ImageFiles::Picture(4096, 100, 0xFF0000FFu))));
    ASSERT_TRUE(ImageFiles::WriteFile(photo, ImageFiles::JpegBytes(ImageFiles::Picture(20, 10, 0xFFFFFFFFu), 95, 6)));
    ASSERT_TRUE(ImageFiles::WriteFile(broken, {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'}));

    // A null path gives no bitmap at all, whereas an undecodable or missing file, further down,
    // gives a bitmap of size zero without bits. Callers have to handle both.
    EXPECT_EQ(fPlatform->CreateBitmap(nullptr, false), nullptr);

    std::unique_ptr<Vun::PlatformBitmap> bitmap(fPlatform->CreateBitmap(wide.c_str(), false));
    ASSERT_NE(bitmap, nullptr);
    EXPECT_TRUE(bitmap->WasScaled());
    // The width is held to 2048, half of 4096, and the height follows in proportion: 100 becomes
    // 50.
    EXPECT_EQ(bitmap->Width(), 2048u);
    EXPECT_EQ(bitmap->Height(), 50u);
    EXPECT_EQ(bitmap->GetFormat(), Vun::PlatformBitmap::kRGBA);
    const auto* pixels = static_cast<const uint8_t*>(bitmap->GetBits(fPlatform->GetAllocator()));
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(pixels[0], 255);
    EXPECT_EQ(pixels[1], 0);
    EXPECT_EQ(pixels[3], 255);
    // Asking for full resolution lifts the limit, so the size returns to the file's own and the
    // bitmap no longer counts as scaled.
    bitmap->SetProperty(Vun::PlatformBitmap::kIsFullResolution, true);
    EXPECT_FALSE(bitmap->WasScaled());
    EXPECT_EQ(bitmap->Width(), 4096u);

    std::unique_ptr<Vun::PlatformBitmap> mask(fPlatform->CreateBitmap(photo.c_str(), true));
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(mask->GetFormat(), Vun::PlatformBitmap::kMask);
    EXPECT_EQ(mask->GetOrientation(), Vun::PlatformBitmap::kRight);
    // Width describes the pixels as stored, 20 x 10, while UprightWidth already allows for the
    // quarter turn and gives 10. Once kIsUpright is set, Width gives 10 as well.
    EXPECT_EQ(mask->Width(), 20u);
    EXPECT_EQ(mask->UprightWidth(), 10u);
    mask->SetProperty(Vun::PlatformBitmap::kIsUpright, true);
    EXPECT_EQ(mask->Width(), 10u);
    const auto* gray = static_cast<const uint8_t*>(mask->GetBits(fPlatform->GetAllocator()));
    ASSERT_NE(gray, nullptr);
    // JPEG is lossy, so white may not come back as exactly 255.
    EXPECT_GE(gray[0], 250);

    std::unique_ptr<Vun::PlatformBitmap> nothing(fPlatform->CreateBitmap(broken.c_str(), false));
    ASSERT_NE(nothing, nullptr);
    EXPECT_EQ(nothing->Width(), 0u);
    EXPECT_EQ(nothing->GetBits(fPlatform->GetAllocator()), nullptr);
    std::unique_ptr<Vun::PlatformBitmap> missing(fPlatform->CreateBitmap((folder + "/none.png").c_str(), false));
    ASSERT_NE(missing, nullptr);
    EXPECT_EQ(missing->Height(), 0u);

    // rmdir removes only an empty directory, so the files have to go first.
    std::remove(wide.c_str());
    std::remove(photo.c_str());
    std::remove(broken.c_str());
    rmdir(folder.c_str());
}

TEST_F(IPhonePlatformTest, OffscreenSurfacesTakeTheParentsSize) {
    const char* error = nullptr;
    Vun::HeadlessGLContext* context = Vun::HeadlessGLContext::Shared(64, 64, &error);
    // The context must be current before the offscreen surface is created. Without one the test is
    // skipped, not failed, and the null check on error keeps a null pointer out of the message.
    if (!context || !context->MakeCurrent()) {
        GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
    }
    // The temporary parent is gone at the end of this statement, so the size checks below also
    // show that the offscreen surface does not need it to report its size.
    std::unique_ptr<Vun::PlatformSurface> offscreen(fPlatform->CreateOffscreenSurface(SizedSurface(100, 60)));
    ASSERT_NE(offscreen, nullptr);
    EXPECT_EQ(offscreen->Width(), 100);
    EXPECT_EQ(offscreen->Height(), 60);
    // The texture is wider than the surface: 100 is raised to the next power of two, 128, while
    // Width still gives 100.
    EXPECT_EQ(static_cast<Vun::OffscreenSurface*>(offscreen.get())->GetTextureWidth(), 128);
    // A parent this wide is refused with null, not reduced to fit.
    EXPECT_EQ(fPlatform->CreateOffscreenSurface(SizedSurface(3380, 10)), nullptr);
}

TEST_F(IPhonePlatformTest, ImageFilesGoToThePhotoAlbumAtTheirOwnSize) {
    const std::string root = ImageFiles::MakeTempDir();
    ASSERT_FALSE(root.empty());
    // The fixture's platform has a root that does not exist, so saving needs a platform of its own
    // over a real folder.
    Vun::IPhoneViewPlatform platform(fHost, *fController.GetView(), fBundle, Vun::HostDirectories::ForRoot(root),
                                     Vun::HostLocale::FromNames("en_GB", nullptr), nullptr, Profile());
    const std::string wide = root + "/wide.png";
    ASSERT_TRUE(ImageFiles::WriteFile(wide, ImageFiles::PngBytes(ImageFiles::Picture(4096, 4, 0xFF00FF00u))));
    platform.SaveImageToPhotoLibrary(wide.c_str());
    platform.SaveImageToPhotoLibrary((root + "/none.png").c_str());
    platform.SaveImageToPhotoLibrary(nullptr);

    const std::string album = platform.GetSavedPhotosDirectory();
    // The 8192 limit leaves room for the 4096 pixel width, so reading the saved file back does not
    // shrink it and hide a wrong size.
    Vun::AppleImageFileBitmap saved((album + "/Photo 0001.png").c_str(), false, Vun::LinuxBitmapLimits{8192, 0, 0});
    EXPECT_EQ(saved.ImageWidth(), 4096u);
    EXPECT_EQ(saved.ImageHeight(), 4u);
    struct stat info;
    EXPECT_NE(0, ::stat((album + "/Photo 0002.png").c_str(), &info)); // nothing for the missing file
    Vun_DeleteDirectory(root.c_str());
}

} // namespace

} // namespace IphonePlatformTests
