/*
 * Carries out the engine's platform calls for one GL view by handing them to the host, its
 * application object or the view, turning points into pixels and Lua values into settings on the
 * way. Image and video providers and the full-screen player are made on first request and shared
 * afterwards, whereas surfaces, timers and native display objects are new on each call.
 * IPhoneViewPlatform adds the device, the status-bar heights and application properties addressed
 * by key. Its device is built from the base class's crypto and allocator, so the base has to be
 * constructed first.
 */
#include "Vun_IPhonePlatform.h"

#include "Vun_HostApplication.h"
#include "Vun_HostURL.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneViewControllerTimer.h"
#include "Vun_IPhoneTextObjects.h"
#include "Vun_IPhoneViewSurface.h"
#include "Vun_HostNativeView.h"
#include "Vun_KestroViewInput.h"
#include "Vun_MHost.h"
#include "Vun_MKestroRuntimeView.h"

extern "C" {
#include "lua.h"
}

#include <cstring>

namespace Vun {

const char IPhonePlatformBase::kPluginsFolderName[] = "kestro-plugins";

// The size of the system's body and label text, in points.
static constexpr float kStandardFontSizePoints = 17.0f;

// Host and view are kept as references and must outlive the platform. The alert presenter is
// fetched right here, so the host's application has to exist already.
IPhonePlatformBase::IPhonePlatformBase(MHost& host, HostGLView& view, const HostBundle& bundle,
                                       const HostDirectories& directories, const HostLocale& locale,
                                       HostUserDefaults* userDefaults)
    : AppleBasePlatform(bundle, directories, locale, userDefaults),
      fHost(host),
      fView(view),
      fAlertDelegate(host.GetApplication().GetAlertPresenter()) {}

void* IPhonePlatformBase::ShowNativeAlert(const char* title, const char* message, const char** buttonLabels,
                                          uint32_t buttonCount, LuaResource* listener) const {
    return fAlertDelegate.ShowAlert(title, message, buttonLabels, buttonCount, listener);
}

void IPhonePlatformBase::CancelNativeAlert(void* alert, int32_t index) const {
    fAlertDelegate.CancelAlert(alert, index);
}

void IPhonePlatformBase::SetActivityIndicator(bool visible) const {
    fHost.GetApplication().SetActivityIndicatorVisible(visible);
}

PlatformSurface* IPhonePlatformBase::CreateScreenSurface() const {
    // Nothing here keeps the pointer, so releasing the surface is up to the caller; the same goes
    // for the timer and the native objects made below.
    return new IPhoneViewSurface(fView, fHost.GetApplication());
}

PlatformTimer* IPhonePlatformBase::CreateTimerWithCallback(MCallback& callback) const {
    return new IPhoneViewControllerTimer(callback, fView.GetViewController());
}

bool IPhonePlatformBase::OpenURL(const char* url) const {
    // Parse needs somewhere to put the scheme, but just its success matters here: a text that is
    // no URL is refused before the host sees it.
    std::string scheme;
    if (!HostURL::Parse(url, scheme)) {
        return false;
    }
    return fHost.OpenURL(url);
}

// Three answers: -1 for a text that does not parse as a URL, 0 when the host cannot open it and 1
// when it can.
int IPhonePlatformBase::CanOpenURL(const char* url) const {
    std::string scheme;
    if (!HostURL::Parse(url, scheme)) {
        return -1;
    }
    return fHost.CanOpenURL(url) ? 1 : 0;
}

void IPhonePlatformBase::SetIdleTimer(bool enabled) const {
    // The engine speaks of the timer being enabled, the application of it being disabled, so the
    // value is turned round here and again in GetIdleTimer.
    fHost.GetApplication().SetIdleTimerDisabled(!enabled);
}

bool IPhonePlatformBase::GetIdleTimer() const {
    return !fHost.GetApplication().IsIdleTimerDisabled();
}

void IPhonePlatformBase::GetSafeAreaInsetsPixels(float& top, float& left, float& bottom, float& right) const {
    const HostInsets& insets = fView.GetSafeAreaInsets();
    // Insets are in points, and the view's scale makes them pixels: a top inset of 44 at scale 3
    // gives 132.
    const float scale = fView.GetContentScaleFactor();
    top = insets.fTop * scale;
    left = insets.fLeft * scale;
    bottom = insets.fBottom * scale;
    right = insets.fRight * scale;
}

float IPhonePlatformBase::GetStandardFontSize() const {
    return kStandardFontSizePoints * fView.GetContentScaleFactor();
}

// Silent at this level; IPhoneAppPlatform overrides it with an alert, since suspending and
// alerting concern the whole application.
void IPhonePlatformBase::RuntimeErrorNotification(const char*, const char*, const char*) const {}

// The result is the number of values pushed on the Lua stack. Keys not matched here, a null key
// among them, are left to the base class.
int IPhonePlatformBase::PushSystemInfo(lua_State* L, const char* key) const {
    if (L == nullptr) {
        return 0;
    }
    if (key != nullptr) {
        if (std::strcmp(key, "appName") == 0) {
            lua_pushstring(L, GetBundle().fDisplayName.c_str());
            return 1;
        }
        if (std::strcmp(key, "appVersionString") == 0) {
            lua_pushstring(L, GetBundle().fVersion.c_str());
            return 1;
        }
        // The desktop reports no dark appearance and none of these
        // accessibility settings.
        for (const char* flag : {"darkMode", "reduceMotion", "reduceTransparency", "differentiateWithoutColor"}) {
            if (std::strcmp(key, flag) == 0) {
                lua_pushboolean(L, 0);
                return 1;
            }
        }
    }
    return AppleBasePlatform::PushSystemInfo(L, key);
}

LinuxBitmapLimits IPhonePlatformBase::GetBitmapLimits() const {
    // Starts from the base class's limits and replaces just the screen size, in pixels: 375 by 667
    // points at scale 2 become 750 by 1334.
    LinuxBitmapLimits limits = AppleBasePlatform::GetBitmapLimits();
    const HostScreen& screen = fHost.GetMainScreen();
    limits.screenWidth = static_cast<int32_t>(screen.fWidth * screen.fScale);
    limits.screenHeight = static_cast<int32_t>(screen.fHeight * screen.fScale);
    return limits;
}

PlatformImageProvider& IPhonePlatformBase::GetImageProvider(const LuaStateHandle& handle) const {
    // The provider keeps the handle of the first call; handles passed later are ignored. The video
    // player and the video provider work the same way.
    if (!fImageProvider) {
        fImageProvider = std::make_unique<IPhoneImagePickerProvider>(handle, fHost, *this);
    }
    return *fImageProvider;
}

PlatformVideoPlayer& IPhonePlatformBase::GetVideoPlayer(const LuaStateHandle& handle) const {
    if (!fVideoPlayer) {
        fVideoPlayer = std::make_unique<IPhoneFullScreenVideoPlayer>(handle, *this);
    }
    return *fVideoPlayer;
}

PlatformDisplayObject* IPhonePlatformBase::CreateNativeVideo(const Rect& bounds) const {
    return new IPhoneVideoObject(GetAllocator(), bounds, *this);
}

PlatformVideoProvider& IPhonePlatformBase::GetVideoProvider(const LuaStateHandle& handle) const {
    if (!fVideoProvider) {
        fVideoProvider = std::make_unique<IPhoneVideoPickerProvider>(handle, fHost, *this);
    }
    return *fVideoProvider;
}

std::string IPhonePlatformBase::GetPluginsDirectory(const char* filename) const {
    const std::string& resources = GetBundle().fResourceDirectory;
    // Without a resource folder the joined path would begin at the root of the file system, as
    // "/kestro-plugins", so an empty text is returned instead.
    if (resources.empty()) {
        return std::string();
    }
    return AppendPathComponent(filename, resources + "/" + kPluginsFolderName);
}

IPhoneViewPlatform::IPhoneViewPlatform(MHost& host, HostGLView& view, const HostBundle& bundle,
                                       const HostDirectories& directories, const HostLocale& locale,
                                       HostUserDefaults* userDefaults, const DeviceProfile& profile)
    : IPhonePlatformBase(host, view, bundle, directories, locale, userDefaults),
      fDevice(profile, bundle.fIdentifier, userDefaults, GetCrypto()) {
    // For a view that is not a runtime view the cast gives null, and the device then notes sensor
    // requests without attaching anything.
    fDevice.SetView(dynamic_cast<MKestroRuntimeView*>(&view));
    fDevice.CreateInputDeviceManager(GetAllocator());
}

MPlatformDevice& IPhoneViewPlatform::GetDevice() const {
    return fDevice;
}

// The same number even while the bar is hidden; GetTopStatusBarHeightPixels is the one that heeds
// hiding and the screen's scale.
int IPhoneViewPlatform::GetStatusBarHeight() const { return 20; }

int IPhoneViewPlatform::GetTopStatusBarHeightPixels() const {
    if (GetHost().GetApplication().IsStatusBarHidden()) {
        return 0;
    }
    const HostScreen& screen = GetHost().GetMainScreen();
    return static_cast<int>(screen.fScale * screen.fStatusBarHeight);
}

int IPhoneViewPlatform::GetBottomStatusBarHeightPixels() const { return 0; }

void IPhoneViewPlatform::SetNativeProperty(lua_State* L, const char* key, int valueIndex) const {
    if (L == nullptr || key == nullptr) {
        return;
    }
    HostApplication& application = GetHost().GetApplication();
    if (std::strcmp(key, "applicationIconBadgeNumber") == 0) {
        // lua_tointeger gives 0 for a value that is no number, so assigning nil clears the badge.
        application.SetIconBadgeNumber(static_cast<int>(lua_tointeger(L, valueIndex)));
    } else if (std::strcmp(key, "applicationSupportsShakeToEdit") == 0) {
        // Lua counts just nil and false as false, so the number 0 switches this on.
        application.SetSupportsShakeToEdit(lua_toboolean(L, valueIndex) != 0);
    } else if (std::strcmp(key, "networkActivityIndicatorVisible") == 0) {
        application.SetNetworkActivityIndicatorVisible(lua_toboolean(L, valueIndex) != 0);
    }
}

int IPhoneViewPlatform::PushNativeProperty(lua_State* L, const char* key) const {
    if (L == nullptr || key == nullptr) {
        return 0;
    }
    const HostApplication& application = GetHost().GetApplication();
    if (std::strcmp(key, "applicationIconBadgeNumber") == 0) {
        lua_pushinteger(L, application.GetIconBadgeNumber());
    } else if (std::strcmp(key, "applicationSupportsShakeToEdit") == 0) {
        lua_pushboolean(L, application.GetSupportsShakeToEdit());
    } else if (std::strcmp(key, "networkActivityIndicatorVisible") == 0) {
        lua_pushboolean(L, application.IsNetworkActivityIndicatorVisible());
    } else {
        // Nothing has been pushed for an unknown key, and the count must say so, or Lua would take
        // an unrelated stack value as the result.
        return 0;
    }
    return 1;
}

PlatformDisplayObject* IPhonePlatformBase::CreateNativeTextBox(const Rect& bounds) const {
    return new IPhoneTextBoxObject(GetAllocator(), bounds, *this);
}

PlatformDisplayObject* IPhonePlatformBase::CreateNativeTextField(const Rect& bounds) const {
    return new IPhoneTextFieldObject(GetAllocator(), bounds, *this);
}

void IPhonePlatformBase::SetKeyboardFocus(PlatformDisplayObject* object) const {
    // A null object means giving up the focus. A runtime view does this through its own input
    // object; for a plain view the current first responder, if there is one, resigns.
    if (!object) {
        if (auto* view = dynamic_cast<MKestroRuntimeView*>(&fView)) {
            view->GetInput().DismissKeyboard();
        } else if (HostNativeView* responder = fView.GetFirstResponder()) {
            responder->ResignFirstResponder();
        }
        return;
    }
    // The address of the proxy table tells what kind of object this is. Anything but a text field
    // or text box is ignored, and the present focus stays where it was.
    const LuaProxyVTable& table = object->GetProxyVTable();
    if (&table == &PlatformDisplayObject::GetTextFieldProxyVTable() ||
        &table == &PlatformDisplayObject::GetTextBoxProxyVTable()) {
        // The table alone does not prove the C++ type, so the cast is checked before the object is
        // asked to take the focus.
        if (auto* text = dynamic_cast<IPhoneNativeDisplayObject*>(object)) {
            text->BecomeFirstResponder();
        }
    }
}

} // namespace Vun
