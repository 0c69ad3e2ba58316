// The platform classes that serve the GL view: IPhonePlatformBase (the screen
// surface, the frame timer, URLs, the idle timer, the safe area, system
// information and the plugins folder) and IPhoneViewPlatform (the device,
// the status bar's height, the standard font size and the application's
// native properties). Each serves one view, which outlives it.
#pragma once

#include "Vun_AlertViewDelegate.h"
#include "Vun_AppleBasePlatform.h"
#include "Vun_IPhoneDeviceInfo.h"
#include "Vun_IPhoneMediaProvider.h"
#include "Vun_IPhoneVideoObject.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MPlatformDevice.h"

#include <memory>

namespace Vun {

class HostGLView;
class MHost;

class IPhonePlatformBase : public AppleBasePlatform, public MIPhoneNativePlatform {
public:
    IPhonePlatformBase(MHost& host, HostGLView& view, const HostBundle& bundle, const HostDirectories& directories,
                       const HostLocale& locale, HostUserDefaults* userDefaults = nullptr);
    ~IPhonePlatformBase() override = default;

    PlatformSurface* CreateScreenSurface() const override;
    // A timer on the view's controller.
    PlatformTimer* CreateTimerWithCallback(MCallback& callback) const override;
    // False for null or malformed text; else the host's answer.
    bool OpenURL(const char* url) const override;
    // -1 for null or malformed text, else 1 or 0.
    int CanOpenURL(const char* url) const override;
    void SetIdleTimer(bool enabled) const override;
    bool GetIdleTimer() const override;
    // The view's safe area in pixels.
    void GetSafeAreaInsetsPixels(float& top, float& left, float& bottom, float& right) const override;
    float GetStandardFontSize() const override;
    // Fonts and text (fontconfig and Pango). A named font is looked up among
    // the system's fonts, then in the font files of the resource folder; an
    // unknown name gives the system font. Null for a null name.
    PlatformFont* CreateSystemFont(int kind, float size) const override;
    PlatformFont* CreateFont(const char* name, float size) const override;
    // "ascent", "descent" (negative below the baseline), "leading", "height".
    FontMetrics GetFontMetrics(const PlatformFont& font) const override;
    // The PostScript names of every font, family by family.
    int PushFontNames(lua_State* L, int index) const override;
    // A one-byte bitmap of the text, held to the maximum texture size.
    PlatformBitmap* CreateTextBitmap(const char* text, const PlatformFont& font, int width, int height,
                                     const char* alignment, float& baselineOffset) const override;
    void RuntimeErrorNotification(const char* errorType, const char* message,
                                  const char* stacktrace) const override;
    int PushSystemInfo(lua_State* L, const char* key) const override;
    // Native alerts through the host's alert presenter, one at a time.
    void* ShowNativeAlert(const char* title, const char* message, const char** buttonLabels, uint32_t buttonCount,
                          LuaResource* listener) const override;
    void CancelNativeAlert(void* alert, int32_t index) const override;
    // A state of the host application, which a windowed host shows.
    void SetActivityIndicator(bool visible) const override;

    // Native text input over the view.
    PlatformDisplayObject* CreateNativeTextBox(const Rect& bounds) const override;
    PlatformDisplayObject* CreateNativeTextField(const Rect& bounds) const override;
    // Null dismisses the keyboard; a text field or box takes it; any other
    // object changes nothing.
    void SetKeyboardFocus(PlatformDisplayObject* object) const override;

    // The main screen's size in pixels besides the maximum texture size.
    LinuxBitmapLimits GetBitmapLimits() const override;

    // The bundle's "kestro-plugins" folder, joined with the name.
    std::string GetPluginsDirectory(const char* filename) const override;

    // The photo and video pickers, made on first use with that call's
    // handle; later calls get the same ones.
    PlatformImageProvider& GetImageProvider(const LuaStateHandle& handle) const override;
    PlatformVideoProvider& GetVideoProvider(const LuaStateHandle& handle) const override;
    // The full-screen video player of media.playVideo, made on first use.
    PlatformVideoPlayer& GetVideoPlayer(const LuaStateHandle& handle) const override;
    // The video object of native.newVideo.
    PlatformDisplayObject* CreateNativeVideo(const Rect& bounds) const override;

    MHost* GetServiceHost() const override { return &fHost; }
    // What the native objects and the pickers reach this by.
    const MPlatform& GetPlatform() const override { return *this; }
    MHost& GetHost() const override { return fHost; }
    HostGLView& GetView() const override { return fView; }
    const HostDirectories& GetDirectories() const override { return AppleBasePlatform::GetDirectories(); }
    // The device the application presents itself as: 0 phone, 1 pad.
    int GetUserInterfaceIdiom() const override { return fUserInterfaceIdiom; }
    void SetUserInterfaceIdiom(int idiom) { fUserInterfaceIdiom = idiom; }

    static const char kPluginsFolderName[]; // "kestro-plugins"

private:
    MHost& fHost;
    HostGLView& fView;
    mutable AlertViewDelegate fAlertDelegate;
    int fUserInterfaceIdiom = 0;
    mutable std::unique_ptr<IPhoneImagePickerProvider> fImageProvider;
    mutable std::unique_ptr<IPhoneVideoPickerProvider> fVideoProvider;
    mutable std::unique_ptr<IPhoneFullScreenVideoPlayer> fVideoPlayer;
};

class IPhoneViewPlatform : public IPhonePlatformBase {
public:
    IPhoneViewPlatform(MHost& host, HostGLView& view, const HostBundle& bundle, const HostDirectories& directories,
                       const HostLocale& locale, HostUserDefaults* userDefaults = nullptr,
                       const DeviceProfile& profile = DeviceProfile());
    ~IPhoneViewPlatform() override = default;

    MPlatformDevice& GetDevice() const override;
    int GetStatusBarHeight() const override;
    // The screen's scale times the status bar's height; 0 while hidden.
    int GetTopStatusBarHeightPixels() const override;
    int GetBottomStatusBarHeightPixels() const override;
    // The bitmap writer: PNG when the path ends in "png" (any case), else
    // JPEG at the quality (0 to 1). False when encoding or writing fails.
    bool SaveBitmap(PlatformBitmap* bitmap, const char* filePath, float jpegQuality) const override;
    // The photo album is the "Saved Photos" folder beside Documents: the
    // bitmap goes there as the next free "Photo NNNN.png".
    bool AddBitmapToPhotoLibrary(PlatformBitmap* bitmap) const override;
    // The image file, at its own size and turned upright, into the album.
    void SaveImageToPhotoLibrary(const char* filePath) const override;
    std::string GetSavedPhotosDirectory() const;
    // "applicationIconBadgeNumber", "applicationSupportsShakeToEdit",
    // "networkActivityIndicatorVisible"; other keys set and push nothing.
    void SetNativeProperty(lua_State* L, const char* key, int valueIndex) const override;
    int PushNativeProperty(lua_State* L, const char* key) const override;

private:
    mutable IPhoneDeviceInfo fDevice;
};

} // namespace Vun
