// The answers of a host that lacks a service.
#include "Vun_MPlatform.h"

#include <unistd.h>

#include "Vun_LuaResource.h"
#include "Vun_MCrypto.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_String.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

// Shared by the write and the delete of preferences; a read reports "not found" instead.
const char kNotSupported[] = "Preferences are not supported on this platform.";

// Reports a digest length of 0 for each algorithm and writes nothing to digest. A caller has to
// look at the length first, because the buffer keeps whatever it held before.
class AbsentCrypto : public MCrypto {
public:
    size_t GetDigestLength(int) const override { return 0; }
    void CalculateDigest(int, const Data&, uint8_t*) const override {}
    void CalculateHMAC(int, const Data&, const Data&, uint8_t*) const override {}
};

// Players and providers that can do nothing: loading fails, nothing plays,
// no source is available and a picker completes at once without a result.
class AbsentAudioPlayer : public PlatformAudioPlayer {
public:
    // The handle goes to the base class only; playback does nothing with it.
    explicit AbsentAudioPlayer(const LuaStateHandle& handle) : PlatformAudioPlayer(handle) {}
    bool Load(const char*) override { return false; }
    void Play() override {}
    void Stop() override {}
    void Pause() override {}
    void Resume() override {}
    // The volume is kept although nothing plays, so that a script reads back the value it set.
    void SetVolume(float volume) override { fVolume = volume; }
    float GetVolume() const override { return fVolume; }
};

class AbsentVideoPlayer : public PlatformVideoPlayer {
public:
    explicit AbsentVideoPlayer(const LuaStateHandle& handle) : PlatformVideoPlayer(handle) {}
    bool Load(const char*, bool) override { return false; }
    // Reports completion during the call itself, so a caller waiting for the end of the video is
    // not left waiting. A listener must be in place before Play.
    void Play() override { DispatchCompletion(nullptr, nullptr); }
};

class AbsentImageProvider : public PlatformImageProvider {
public:
    explicit AbsentImageProvider(const LuaStateHandle& handle) : PlatformImageProvider(handle) {}
    bool IsSourceAvailable(int) const override { return false; }
    bool HasAccessToSource(int) const override { return false; }
    // Completes before Show returns; the arguments, options included, are ignored.
    void Show(int, const char*, lua_State*) override { DispatchCompletion(&PushNotCompleted, nullptr); }
    // Expects the result table on top of the stack. After the push the table is at -2, and
    // lua_setfield pops the value again, so the stack ends as it began. It is public because
    // AbsentVideoProvider uses it too.
    static void PushNotCompleted(lua_State* L, void*) {
        lua_pushboolean(L, 0);
        lua_setfield(L, -2, "completed");
    }
};

class AbsentVideoProvider : public PlatformVideoProvider {
public:
    explicit AbsentVideoProvider(const LuaStateHandle& handle) : PlatformVideoProvider(handle) {}
    bool IsSourceAvailable(int) const override { return false; }
    void Show(int, lua_State*, int, int) override {
        DispatchCompletion(&AbsentImageProvider::PushNotCompleted, nullptr);
    }
};

// One absent service object per process; it takes the handle of its first
// user, and every later one gets the same object (it never calls anyone).
template <typename T>
T& AbsentService(const LuaStateHandle& handle) {
    // There is one static for each T, so the audio player, video player and the two providers are
    // separate objects. It is created on the first call and never deleted, which keeps the
    // returned reference valid until the process ends.
    static T* sService = new T(handle);
    return *sService;
}

} // namespace

// Indexes the table by the values of Algorithm, so the order of both must agree: 4, SHA-256, gives
// 32.
size_t MCrypto::DigestLengthOf(int algorithm) {
    static const size_t kLengths[] = {16, 16, 20, 28, 32, 48, 64};
    // The range is tested before the table is read; -1 and 7 both give 0. The 7 must follow the
    // number of entries.
    return algorithm >= 0 && algorithm < 7 ? kLengths[algorithm] : 0;
}

// ----------------------------------------------------------------------------
// ProfileDevice

const char* ProfileDevice::GetUniqueIdentifier(int type) const {
    // These four types share the one identifier of the profile. An empty one is reported as null,
    // so callers can tell that there is none. The pointer refers to the profile's own string and
    // lasts only while that string is unchanged.
    switch (type) {
        case kDeviceIdentifier:
        case kHardwareIdentifier:
        case kUdidIdentifier:
        case kIOSIdentifierForVendor:
            return fProfile.deviceIdentifier.empty() ? nullptr : fProfile.deviceIdentifier.c_str();
        default: return nullptr;
    }
}

void ProfileDevice::BeginNotifications(int type) const {
    // One bit for each event type: type 3 sets the value 8. Types outside 0 to 31 are ignored,
    // since shifting a 32-bit value that far is undefined.
    if (type >= 0 && type < 32) fNotifying |= 1u << type;
}

void ProfileDevice::EndNotifications(int type) const {
    // Bits do not count, so a single end cancels any number of begins for the type.
    if (type >= 0 && type < 32) fNotifying &= ~(1u << type);
}

// Tells whether BeginNotifications is in effect for the type. A type out of range gives false, in
// line with its being ignored above.
bool ProfileDevice::DoesNotify(int type) const {
    return type >= 0 && type < 32 && (fNotifying & (1u << type)) != 0;
}

// Says which events this device can deliver at all, independent of the bits in fNotifying.
bool ProfileDevice::HasEventSource(int type) const {
    switch (type) {
        case kOrientationEvent:
        case kMultitouchEvent:
        case kKeyEvent:
        case kInputDeviceStatusEvent:
        case kMouseEvent: return true;
        default: return false;
    }
}

// ----------------------------------------------------------------------------
// MPlatform defaults

MPlatformDevice& MPlatform::GetDevice() const {
    // Shared by each platform object that keeps this default, so the notification bits are shared
    // as well. It is never deleted, and the reference stays valid during shutdown.
    static ProfileDevice* sDevice = new ProfileDevice();
    return *sDevice;
}

void* MPlatform::GetReservedService() const { return nullptr; }
PlatformSurface* MPlatform::CreateScreenSurface() const { return nullptr; }
PlatformSurface* MPlatform::CreateOffscreenSurface(const PlatformSurface&) const { return nullptr; }
PlatformBitmap* MPlatform::CreateBitmap(const char*, bool) const { return nullptr; }
PlatformBitmap* MPlatform::CreateTextBitmap(const char*, const PlatformFont&, int, int, const char*,
                                            float& baselineOffset) const {
    // Set even without a bitmap, so that a caller does not read an uninitialised offset.
    baselineOffset = 0.0f;
    return nullptr;
}

void MPlatform::SaveImageToPhotoLibrary(const char*) const {}
bool MPlatform::SaveBitmap(PlatformBitmap*, const char*, float) const { return false; }
bool MPlatform::AddBitmapToPhotoLibrary(PlatformBitmap*) const { return false; }
bool MPlatform::OpenURL(const char*) const { return false; }
int MPlatform::CanOpenURL(const char*) const { return 0; }
MPlatform::FontMetrics MPlatform::GetFontMetrics(const PlatformFont&) const { return FontMetrics(); }

const MCrypto& MPlatform::GetCrypto() const {
    // Can be shared freely, as the object has no state.
    static const AbsentCrypto sCrypto;
    return sCrypto;
}

void MPlatform::GetLocaleInfo(int, String& result) const { result.Set(nullptr); }

// A missing store looks like a missing key, so a reader can fall back to its default value without
// handling an error.
Preference::ReadValueResult MPlatform::GetPreference(const char*, const char*) const {
    return Preference::ReadValueResult::PreferenceNotFound();
}

OperationResult MPlatform::SetPreferences(const char*, const PreferenceCollection&) const {
    // Unlike a read, a write must not appear to have worked, so it fails with a message.
    return OperationResult::FailedWith(kNotSupported);
}

OperationResult MPlatform::DeletePreferences(const char*, const char**, uint32_t) const {
    return OperationResult::FailedWith(kNotSupported);
}

PlatformEventSound* MPlatform::CreateEventSound(const LuaStateHandle&, const char*) const { return nullptr; }
void MPlatform::ReleaseEventSound(PlatformEventSound*) const {}
void MPlatform::PlayEventSound(PlatformEventSound*) const {}
PlatformAudioRecorder* MPlatform::CreateAudioRecorder(const LuaStateHandle&, const char*) const { return nullptr; }

// The four getters from here on return references and so cannot answer with null; they hand out a
// do-nothing object instead. GetStoreProvider returns a pointer and can say null.
PlatformAudioPlayer& MPlatform::GetAudioPlayer(const LuaStateHandle& handle) const {
    return AbsentService<AbsentAudioPlayer>(handle);
}
PlatformVideoPlayer& MPlatform::GetVideoPlayer(const LuaStateHandle& handle) const {
    return AbsentService<AbsentVideoPlayer>(handle);
}
PlatformImageProvider& MPlatform::GetImageProvider(const LuaStateHandle& handle) const {
    return AbsentService<AbsentImageProvider>(handle);
}
PlatformVideoProvider& MPlatform::GetVideoProvider(const LuaStateHandle& handle) const {
    return AbsentService<AbsentVideoProvider>(handle);
}
PlatformStoreProvider* MPlatform::GetStoreProvider(const LuaStateHandle&) const { return nullptr; }

void MPlatform::SetStatusBarMode(int) const {}
int MPlatform::GetStatusBarMode() const { return 0; }
int MPlatform::GetStatusBarHeight() const { return 0; }
int MPlatform::GetTopStatusBarHeightPixels() const { return 0; }
int MPlatform::GetBottomStatusBarHeightPixels() const { return 0; }
void MPlatform::SetIdleTimer(bool) const {}
// A fixed answer: SetIdleTimer ignores its argument, so turning the timer off is not reflected
// here.
bool MPlatform::GetIdleTimer() const { return true; }
void MPlatform::GetSafeAreaInsetsPixels(float& top, float& left, float& bottom, float& right) const {
    // All four outputs are written, so a caller may pass uninitialised variables and gets a screen
    // without insets.
    top = left = bottom = right = 0.0f;
}

// Takes ownership of listener. No alert will ever call it, so it is deleted here, and the caller
// must not touch it after the call. Deleting null does nothing.
void* MPlatform::ShowNativeAlert(const char*, const char*, const char**, uint32_t, LuaResource* listener) const {
    delete listener;
    return nullptr;
}
void MPlatform::CancelNativeAlert(void*, int32_t) const {}
void MPlatform::SetActivityIndicator(bool) const {}
PlatformWebPopup* MPlatform::GetWebPopup() const { return nullptr; }
bool MPlatform::CanShowPopup(const char*) const { return false; }
bool MPlatform::ShowPopup(lua_State*, const char*, int) const { return false; }
bool MPlatform::HidePopup(const char*) const { return false; }

PlatformDisplayObject* MPlatform::CreateNativeTextBox(const Rect&) const { return nullptr; }
PlatformDisplayObject* MPlatform::CreateNativeTextField(const Rect&) const { return nullptr; }
void MPlatform::SetKeyboardFocus(PlatformDisplayObject*) const {}
PlatformDisplayObject* MPlatform::CreateNativeMapView(const Rect&) const { return nullptr; }
PlatformDisplayObject* MPlatform::CreateNativeWebView(const Rect&) const { return nullptr; }
PlatformDisplayObject* MPlatform::CreateNativeVideo(const Rect&) const { return nullptr; }
void* MPlatform::CreateReservedNativeObject() const { return nullptr; }
float MPlatform::GetStandardFontSize() const { return 17.0f; }
// Pushes nothing, and the 0 says so; a caller must not expect a table on the stack.
int MPlatform::PushFontNames(lua_State*, int) const { return 0; }
PlatformFont* MPlatform::CreateSystemFont(int, float) const { return nullptr; }
PlatformFont* MPlatform::CreateFont(const char*, float) const { return nullptr; }

void MPlatform::SetTapDelay(float) const {}
float MPlatform::GetTapDelay() const { return 0.0f; }
void* MPlatform::ScheduleNotification(lua_State*, int) const { return nullptr; }
void MPlatform::ReleaseNotification(void*) const {}
void MPlatform::CancelNotification(void*) const {}
void MPlatform::ReservedHookA(void*) const {}
void MPlatform::ReservedHookB(void*) const {}

void MPlatform::SetNativeProperty(lua_State*, const char*, int) const {}
// The 0 is the number of values pushed, here and in PushSystemInfo, so the Lua stack is left as it
// was.
int MPlatform::PushNativeProperty(lua_State*, const char*) const { return 0; }
int MPlatform::PushSystemInfo(lua_State*, const char*) const { return 0; }

void MPlatform::SetResourceDirectory(const char*) const {}
void MPlatform::SetDocumentsDirectory(const char*) const {}
// The one default here that asks the system. F_OK tests only that the path exists: a directory
// counts, and a file that may not be read counts too. A null path gives false before access is
// called.
bool MPlatform::FileExists(const char* path) const { return path && access(path, F_OK) == 0; }

// Returns two values to Lua, false and the reason, in place of raising an error, so a script can
// go on.
int MPlatform::SetSync(lua_State* L) const {
    lua_pushboolean(L, 0);
    lua_pushstring(L, "native.setSync() is not supported on this platform.");
    return 2;
}

// The first value is nil and not false, since false could be taken for a stored setting.
int MPlatform::GetSync(lua_State* L) const {
    lua_pushnil(L);
    lua_pushstring(L, "native.getSync() is not supported on this platform.");
    return 2;
}

uint64_t MPlatform::ReservedQuery() const { return 0; }
int MPlatform::RequestSystem(lua_State*, const char*, int) const { return 0; }

} // namespace Vun
