// The interface through which the engine reaches what the host system
// provides: the allocator, the device, render surfaces, the frame timer,
// bitmaps and text, URLs, fonts, preferences and locale, sounds and media,
// the store, the status bar, alerts and popups, native views, notifications,
// error alerts, system information, file paths and the hooks around the
// runtime's Lua work.
//
// Operations are declared in their fixed order. Those without a body here
// every platform must provide; every other one has the answer of a host that
// lacks the service (nothing made, nothing done, "not supported"), so a
// platform overrides only what it offers. Objects returned by Create*
// operations belong to the caller; those returned by Get* operations belong to
// the platform, are made on first use and live as long as it.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Vun_Allocator.h"
#include "Vun_OperationResult.h"
#include "Vun_Preference.h"

struct lua_State;

namespace Vun {

class LuaResource;
class MCallback;
class MCrypto;
class MPlatformDevice;
class PlatformAudioPlayer;
class PlatformAudioRecorder;
class PlatformBitmap;
class PlatformDisplayObject;
class PlatformEventSound;
class PlatformFont;
class PlatformImageProvider;
class PlatformStoreProvider;
class PlatformSurface;
class PlatformTimer;
class PlatformVideoPlayer;
class PlatformVideoProvider;
class PlatformWebPopup;
class PreferenceCollection;
class Runtime;
class String;
struct LuaStateHandle;
struct Rect;

class MPlatform {
public:
    // Base directory kinds.
    enum Directory {
        kResourceDir = 0,
        kDocumentsDir = 1,
        kTmpDir = 2,
        kSystemResourceDir = 3,  // holds the compiled-script archive
        kCustomResourceDir = 4,  // set through SetResourceDirectory
        kCustomDocumentsDir = 5, // set through SetDocumentsDirectory
        kUnusedDir = 6,
        kCachesDir = 7,
        kSystemCachesDir = 8,
        kPluginsDir = 9,
        kVirtualTexturesDir = 10,
        kApplicationSupportDir = 11,
        kNumDirs = 12,
    };

    // The writable kinds (documents, temporary, caches, application support).
    static constexpr uint32_t kWritableDirMask = 0x886;
    static bool IsWritableDirectory(int kind) {
        return kind >= 0 && kind < kNumDirs && ((kWritableDirMask >> kind) & 1u) != 0;
    }

    // PathForFile flag: write the path only when that file exists.
    enum { kTestFileExists = 0x2 };

    enum SystemFont { kSystemFont = 0, kSystemFontBold = 1 };

    // GetLocaleInfo categories.
    enum LocaleCategory {
        kLocaleIdentifier = 0,
        kLocaleLanguage = 1,
        kLocaleCountry = 2,
        kUILanguage = 3,
    };

    using FontMetrics = std::map<std::string, double>;

    // Core objects.
    virtual Vun_Allocator* GetAllocator() const = 0;
    virtual MPlatformDevice& GetDevice() const;
    virtual void* GetReservedService() const;
    virtual PlatformSurface* CreateScreenSurface() const;
    // NULL when the surface cannot be made.
    virtual PlatformSurface* CreateOffscreenSurface(const PlatformSurface& parent) const;
    // The frame timer; the caller owns it. NULL when none can be made.
    virtual PlatformTimer* CreateTimerWithCallback(MCallback& callback) const = 0;
    virtual PlatformBitmap* CreateBitmap(const char* filePath, bool isMask) const;
    virtual PlatformBitmap* CreateTextBitmap(const char* text, const PlatformFont& font, int width, int height,
                                             const char* alignment, float& baselineOffset) const;

    // Images, URLs, fonts and crypto.
    virtual void SaveImageToPhotoLibrary(const char* filePath) const;
    virtual bool SaveBitmap(PlatformBitmap* bitmap, const char* filePath, float jpegQuality) const;
    virtual bool AddBitmapToPhotoLibrary(PlatformBitmap* bitmap) const;
    virtual bool OpenURL(const char* url) const;
    // 1 or 0; -1 when the answer is unknown.
    virtual int CanOpenURL(const char* url) const;
    // "ascent", "descent", "leading" and "height".
    virtual FontMetrics GetFontMetrics(const PlatformFont& font) const;
    virtual const MCrypto& GetCrypto() const;

    // Locale and preferences.
    // Writes the locale text of the category; leaves result without a value
    // when the system has none.
    virtual void GetLocaleInfo(int category, String& result) const;
    // The shared "Preference not found." result for a key without value.
    virtual Preference::ReadValueResult GetPreference(const char* categoryName, const char* keyName) const;
    // On success the message may still hold a warning.
    virtual OperationResult SetPreferences(const char* categoryName, const PreferenceCollection& collection) const;
    virtual OperationResult DeletePreferences(const char* categoryName, const char** keyNames,
                                              uint32_t keyNameCount) const;

    // Sounds, media and the store. The handle is the Lua context's weak
    // lua_State handle, from which listeners are made.
    virtual PlatformEventSound* CreateEventSound(const LuaStateHandle& handle, const char* filePath) const;
    virtual void ReleaseEventSound(PlatformEventSound* sound) const;
    virtual void PlayEventSound(PlatformEventSound* sound) const;
    virtual PlatformAudioRecorder* CreateAudioRecorder(const LuaStateHandle& handle, const char* filePath) const;
    virtual PlatformAudioPlayer& GetAudioPlayer(const LuaStateHandle& handle) const;
    virtual PlatformVideoPlayer& GetVideoPlayer(const LuaStateHandle& handle) const;
    virtual PlatformImageProvider& GetImageProvider(const LuaStateHandle& handle) const;
    virtual PlatformVideoProvider& GetVideoProvider(const LuaStateHandle& handle) const;
    // May be NULL.
    virtual PlatformStoreProvider* GetStoreProvider(const LuaStateHandle& handle) const;

    // Status bar, idle timer, safe area.
    virtual void SetStatusBarMode(int mode) const;
    virtual int GetStatusBarMode() const;
    virtual int GetStatusBarHeight() const;
    virtual int GetTopStatusBarHeightPixels() const;
    virtual int GetBottomStatusBarHeightPixels() const;
    virtual void SetIdleTimer(bool enabled) const;
    virtual bool GetIdleTimer() const;
    virtual void GetSafeAreaInsetsPixels(float& top, float& left, float& bottom, float& right) const;

    // Alerts and popups. ShowNativeAlert owns the listener from then on.
    virtual void* ShowNativeAlert(const char* title, const char* message, const char** buttonLabels,
                                  uint32_t buttonCount, LuaResource* listener) const;
    virtual void CancelNativeAlert(void* alert, int32_t index) const;
    virtual void SetActivityIndicator(bool visible) const;
    virtual PlatformWebPopup* GetWebPopup() const;
    virtual bool CanShowPopup(const char* name) const;
    virtual bool ShowPopup(lua_State* L, const char* name, int optionsIndex) const;
    virtual bool HidePopup(const char* name) const;

    // Native display objects and fonts; bounds in content units.
    virtual PlatformDisplayObject* CreateNativeTextBox(const Rect& bounds) const;
    virtual PlatformDisplayObject* CreateNativeTextField(const Rect& bounds) const;
    virtual void SetKeyboardFocus(PlatformDisplayObject* object) const;
    virtual PlatformDisplayObject* CreateNativeMapView(const Rect& bounds) const;
    virtual PlatformDisplayObject* CreateNativeWebView(const Rect& bounds) const;
    virtual PlatformDisplayObject* CreateNativeVideo(const Rect& bounds) const;
    virtual void* CreateReservedNativeObject() const;
    virtual float GetStandardFontSize() const;
    // Appends every font name to the table at index; answers how many.
    virtual int PushFontNames(lua_State* L, int index) const;
    virtual PlatformFont* CreateSystemFont(int kind, float size) const;
    // NULL when no font has the name.
    virtual PlatformFont* CreateFont(const char* name, float size) const;

    // Taps and notifications.
    virtual void SetTapDelay(float seconds) const;
    virtual float GetTapDelay() const;
    virtual void* ScheduleNotification(lua_State* L, int index) const;
    virtual void ReleaseNotification(void* notification) const;
    // NULL cancels every notification.
    virtual void CancelNotification(void* notification) const;
    virtual void ReservedHookA(void* argument) const;
    virtual void ReservedHookB(void* argument) const;

    // Errors, properties, information.
    // Shows the script-error alert. The traceback may be empty.
    virtual void RuntimeErrorNotification(const char* errorType, const char* message,
                                          const char* stacktrace) const = 0;
    virtual void SetNativeProperty(lua_State* L, const char* key, int valueIndex) const;
    virtual int PushNativeProperty(lua_State* L, const char* key) const;
    // The system.getInfo keys the library does not answer itself; answers
    // the number of values pushed.
    virtual int PushSystemInfo(lua_State* L, const char* key) const;
    // A fatal start-up problem.
    virtual void RaiseError(int code, const char* message) const = 0;

    // Files.
    // Writes the absolute path of filename (the directory itself for NULL)
    // in the base directory into result. With kTestFileExists the result is
    // left without a value unless the file exists; a name that would climb
    // out of the directory (Vun_NameStaysInside) has none either.
    virtual void PathForFile(const char* filename, int baseDir, int flags, String& result) const = 0;
    virtual void SetResourceDirectory(const char* path) const;
    virtual void SetDocumentsDirectory(const char* path) const;
    virtual bool FileExists(const char* path) const;
    virtual int SetSync(lua_State* L) const;
    virtual int GetSync(lua_State* L) const;

    // Runtime hooks. Begin/EndRuntime bracket every stretch of Lua work.
    virtual void BeginRuntime(const Runtime& runtime) const = 0;
    virtual void EndRuntime(const Runtime& runtime) const = 0;
    virtual uint64_t ReservedQuery() const;
    virtual int RequestSystem(lua_State* L, const char* actionName, int optionsIndex) const;
    virtual void Suspend() const = 0;
    virtual void Resume() const = 0;

    virtual ~MPlatform() = default;
};

} // namespace Vun
