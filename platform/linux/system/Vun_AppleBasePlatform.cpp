#include "Vun_AppleBasePlatform.h"

#include "Vun_AppleQueueAudioRecorder.h"
#include "Vun_AppleSystemSound.h"
#include "Vun_VideoSound.h"

#include "Vun_Allocator.h"
#include "Vun_File.h"
#include "Vun_GLApi.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_Log.h"
#include "Vun_OffscreenSurface.h"
#include "Vun_Renderer.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace Vun {

const char AppleBasePlatform::kResourceBundleName[] = "KestroResources.bundle";
const char AppleBasePlatform::kBackupAttributeName[] = "user.com.apple.MobileBackup";

AppleBasePlatform::AppleBasePlatform(const HostBundle& bundle, const HostDirectories& directories,
                                     const HostLocale& locale, HostUserDefaults* userDefaults)
    : fAllocator(SharedCounter::Acquire()),
      fBundle(bundle),
      fDirectories(directories),
      fLocale(locale),
      fUserDefaults(userDefaults) {
    // The mixer reads the sounds libsndfile cannot (AAC in .m4a, .aac ...)
    // as a video's sound.
    SetSoundFileFallback(&OpenMediaSoundFile);
}

AppleBasePlatform::~AppleBasePlatform() {
    AppleSystemSound::DeleteReleased(true);
    SharedCounter::Release(fAllocator);
}

void AppleBasePlatform::SetResourcePath(const char* path) {
    fResourcePath = path ? path : "";
}

Vun_Allocator* AppleBasePlatform::GetAllocator() const { return fAllocator; }

PlatformEventSound* AppleBasePlatform::CreateEventSound(const LuaStateHandle& handle, const char* filePath) const {
    AppleSystemSound::DeleteReleased(false);
    auto* sound = new AppleSystemSound(handle);
    if (!sound->Load(filePath)) {
        delete sound;
        return nullptr;
    }
    return sound;
}

void AppleBasePlatform::ReleaseEventSound(PlatformEventSound* sound) const {
    if (sound) {
        sound->Release();
    }
}

void AppleBasePlatform::PlayEventSound(PlatformEventSound* sound) const {
    if (sound) {
        sound->Play();
    }
}

PlatformAudioRecorder* AppleBasePlatform::CreateAudioRecorder(const LuaStateHandle& handle,
                                                              const char* filePath) const {
    return new AppleQueueAudioRecorder(handle, fAllocator, filePath);
}

PlatformAudioPlayer& AppleBasePlatform::GetAudioPlayer(const LuaStateHandle& handle) const {
    if (!fAudioPlayer) {
        fAudioPlayer = std::make_unique<AppleAudioPlayer>(handle);
    }
    return *fAudioPlayer;
}
void* AppleBasePlatform::GetReservedService() const { return nullptr; }

PlatformSurface* AppleBasePlatform::CreateOffscreenSurface(const PlatformSurface& parent) const {
    return OffscreenSurface::Create(parent);
}

PlatformBitmap* AppleBasePlatform::CreateBitmap(const char* filePath, bool isMask) const {
    if (filePath == nullptr) {
        return nullptr;
    }
    return new AppleImageFileBitmap(filePath, isMask, GetBitmapLimits());
}

int32_t AppleBasePlatform::MaxTextureSize() {
    const GLApi* api = GLGetApi();
    if (api && api->GetIntegerv) {
        const int32_t size = Renderer::GetMaxTextureSize();
        if (size > 0) {
            return size;
        }
    }
    return 4096;
}

LinuxBitmapLimits AppleBasePlatform::GetBitmapLimits() const {
    LinuxBitmapLimits limits;
    limits.maxTextureSize = MaxTextureSize();
    return limits;
}

const MCrypto& AppleBasePlatform::GetCrypto() const { return fCrypto; }

void AppleBasePlatform::GetLocaleInfo(int category, String& result) const {
    switch (category) {
    case kLocaleIdentifier:
        result.Set(fLocale.fIdentifier.c_str());
        break;
    case kLocaleLanguage:
        result.Set(fLocale.fLanguageCode.c_str());
        break;
    case kLocaleCountry:
        result.Set(fLocale.fCountryCode.c_str());
        break;
    case kUILanguage:
        result.Set(fLocale.fUserInterfaceLanguage.c_str());
        break;
    default:
        result.Set(nullptr);
        break;
    }
}

HostUserDefaults* AppleBasePlatform::DefaultsFor(const char* categoryName, OperationResult& result) const {
    if (categoryName == nullptr || std::strcmp(categoryName, "app") != 0) {
        const std::string message =
            std::string("Category name '") + (categoryName ? categoryName : "") + "' is not supported on this platform.";
        result = OperationResult::FailedWith(message.c_str());
        return nullptr;
    }
    if (fUserDefaults == nullptr) {
        result = OperationResult::FailedWith("Failed to access NSUserDefaults.");
    }
    return fUserDefaults;
}

Preference::ReadValueResult AppleBasePlatform::GetPreference(const char* categoryName, const char* keyName) const {
    OperationResult failure = OperationResult::Success();
    HostUserDefaults* defaults = DefaultsFor(categoryName, failure);
    if (defaults == nullptr) {
        return Preference::ReadValueResult::FailedWith(failure.GetMessageShared());
    }
    const HostDefaultsValue* value = defaults->Find(keyName ? keyName : "");
    if (value == nullptr) {
        return Preference::ReadValueResult::PreferenceNotFound();
    }
    using RR = Preference::ReadValueResult;
    switch (value->fKind) {
    case HostDefaultsValue::kString:
    case HostDefaultsValue::kData:
        return RR::SucceededWith(PreferenceValue(value->fBytes.data(), value->fBytes.size()));
    case HostDefaultsValue::kNumber:
        switch (value->fEncoding) {
        case 'B': return RR::SucceededWith(PreferenceValue(value->fSigned != 0));
        case 'f': return RR::SucceededWith(PreferenceValue(static_cast<float>(value->fReal)));
        case 'd': return RR::SucceededWith(PreferenceValue(value->fReal));
        case 'c': // a char, widened
        case 'i': return RR::SucceededWith(PreferenceValue(static_cast<int32_t>(value->fSigned)));
        case 's': return RR::SucceededWith(PreferenceValue(static_cast<int16_t>(value->fSigned)));
        case 'q': return RR::SucceededWith(PreferenceValue(static_cast<int64_t>(value->fSigned)));
        case 'C': return RR::SucceededWith(PreferenceValue(static_cast<uint8_t>(value->fUnsigned)));
        case 'S': return RR::SucceededWith(PreferenceValue(static_cast<uint16_t>(value->fUnsigned)));
        case 'I': return RR::SucceededWith(PreferenceValue(static_cast<uint32_t>(value->fUnsigned)));
        case 'Q': return RR::SucceededWith(PreferenceValue(static_cast<uint64_t>(value->fUnsigned)));
        default: break;
        }
        break;
    }
    return RR::FailedWith("Preference value was found, but it cannot be returned because it is of unsupported type: unknown");
}

OperationResult AppleBasePlatform::SetPreferences(const char* categoryName, const PreferenceCollection& collection) const {
    OperationResult failure = OperationResult::Success();
    HostUserDefaults* defaults = DefaultsFor(categoryName, failure);
    if (defaults == nullptr) {
        return failure;
    }
    int written = 0;
    const int count = collection.GetCount();
    for (int index = 0; index < count; ++index) {
        const Preference* preference = collection.GetByIndex(index);
        if (preference == nullptr) {
            continue;
        }
        const std::string key = preference->GetKeyName();
        const PreferenceValue value = preference->GetValue();
        switch (value.GetType()) {
        case PreferenceValue::kTypeBoolean:
            defaults->SetBool(key, value.ToBoolean().GetValue());
            break;
        case PreferenceValue::kTypeSignedInt8:
            defaults->SetSigned(key, 'c', value.ToSignedInt8().GetValue());
            break;
        case PreferenceValue::kTypeSignedInt16:
            defaults->SetSigned(key, 's', value.ToSignedInt16().GetValue());
            break;
        case PreferenceValue::kTypeSignedInt32:
            defaults->SetSigned(key, 'i', value.ToSignedInt32().GetValue());
            break;
        case PreferenceValue::kTypeSignedInt64:
            defaults->SetSigned(key, 'q', value.ToSignedInt64().GetValue());
            break;
        case PreferenceValue::kTypeUnsignedInt8:
            defaults->SetUnsigned(key, 'C', value.ToUnsignedInt8().GetValue());
            break;
        case PreferenceValue::kTypeUnsignedInt16:
            defaults->SetUnsigned(key, 'S', value.ToUnsignedInt16().GetValue());
            break;
        case PreferenceValue::kTypeUnsignedInt32:
            defaults->SetUnsigned(key, 'I', value.ToUnsignedInt32().GetValue());
            break;
        case PreferenceValue::kTypeUnsignedInt64:
            defaults->SetUnsigned(key, 'Q', value.ToUnsignedInt64().GetValue());
            break;
        case PreferenceValue::kTypeFloatSingle:
            defaults->SetReal(key, 'f', value.ToFloat().GetValue());
            break;
        case PreferenceValue::kTypeFloatDouble:
            defaults->SetReal(key, 'd', value.ToDouble().GetValue());
            break;
        default: {
            // Text with a NUL before its last character is kept as data so
            // that no byte is lost.
            const auto text = value.ToString();
            const std::string bytes = (text.HasSucceeded() && text.GetValue()) ? *text.GetValue() : std::string();
            const bool innerNul = bytes.size() > 1 && std::memchr(bytes.data(), '\0', bytes.size() - 1) != nullptr;
            if (innerNul) {
                defaults->SetData(key, bytes);
            } else {
                defaults->SetString(key, bytes);
            }
            break;
        }
        }
        ++written;
    }
    if (!defaults->Synchronize()) {
        return OperationResult::FailedWith("Failed to save preferences to storage.");
    }
    if (written < count) {
        return OperationResult::FailedWith("Failed to write all preferences to storage.");
    }
    return OperationResult::Success();
}

OperationResult AppleBasePlatform::DeletePreferences(const char* categoryName, const char** keyNames,
                                                     uint32_t keyNameCount) const {
    OperationResult failure = OperationResult::Success();
    HostUserDefaults* defaults = DefaultsFor(categoryName, failure);
    if (defaults == nullptr) {
        return failure;
    }
    if (keyNames == nullptr || keyNameCount == 0) {
        return OperationResult::FailedWith("Preference key name array cannot be null or empty.");
    }
    for (uint32_t i = 0; i < keyNameCount; ++i) {
        defaults->Remove(keyNames[i] ? keyNames[i] : "");
    }
    if (!defaults->Synchronize()) {
        return OperationResult::FailedWith("Failed to delete preferences from storage.");
    }
    return OperationResult::Success();
}

int AppleBasePlatform::GetStatusBarHeight() const { return 20; }
int AppleBasePlatform::GetTopStatusBarHeightPixels() const { return 0; }
int AppleBasePlatform::GetBottomStatusBarHeightPixels() const { return 0; }
void* AppleBasePlatform::ScheduleNotification(lua_State*, int) const { return nullptr; }
void AppleBasePlatform::ReleaseNotification(void*) const {}
void AppleBasePlatform::CancelNotification(void*) const {}
void AppleBasePlatform::SetNativeProperty(lua_State*, const char*, int) const {}
int AppleBasePlatform::PushNativeProperty(lua_State*, const char*) const { return 0; }

int AppleBasePlatform::PushSystemInfo(lua_State* L, const char* key) const {
    if (L == nullptr) {
        return 0;
    }
    const char* value = nullptr;
    if (key != nullptr) {
        if (std::strcmp(key, "isoCountryCode") == 0) {
            value = fLocale.fCountryCode.c_str();
        } else if (std::strcmp(key, "isoLanguageCode") == 0) {
            value = fLocale.fUserInterfaceLanguage.c_str();
        } else if (std::strcmp(key, "bundleID") == 0) {
            value = fBundle.fIdentifier.c_str();
        }
    }
    if (value != nullptr) {
        lua_pushstring(L, value);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

void AppleBasePlatform::RaiseError(int, const char*) const {}

bool AppleBasePlatform::FileExists(const char* path) const {
    return path != nullptr && Vun_FileExists(path);
}

std::string AppleBasePlatform::SyncPath(lua_State* L, int& optionsIndex) const {
    const char* filename = luaL_checkstring(L, 1);
    int baseDir = kDocumentsDir;
    optionsIndex = 2;
    if (lua_islightuserdata(L, 2)) {
        baseDir = LuaLibSystem::ToDirectory(L, 2, kDocumentsDir);
        optionsIndex = 3;
    }
    String path;
    PathForFile(filename, baseDir, 0, path);
    return path.GetString() ? path.GetString() : "";
}

static int PushSyncResult(lua_State* L, bool value, int error) {
    lua_pushboolean(L, value);
    if (error != 0) {
        lua_pushfstring(L, "errno %d: %s", error, std::strerror(error));
    } else {
        lua_pushnil(L);
    }
    return 2;
}

int AppleBasePlatform::SetSync(lua_State* L) const {
    int optionsIndex = 0;
    const std::string path = SyncPath(L, optionsIndex);
    if (!lua_istable(L, optionsIndex)) {
        return 0;
    }
    lua_getfield(L, optionsIndex, "iCloudBackup");
    const bool isBoolean = lua_type(L, -1) == LUA_TBOOLEAN;
    const bool backedUp = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    if (!isBoolean) {
        return 0;
    }
    if (path.empty()) {
        return PushSyncResult(L, false, 0);
    }
    const unsigned char excluded = backedUp ? 0 : 1;
    if (setxattr(path.c_str(), kBackupAttributeName, &excluded, 1, 0) != 0) {
        return PushSyncResult(L, false, errno);
    }
    return PushSyncResult(L, true, 0);
}

int AppleBasePlatform::GetSync(lua_State* L) const {
    int optionsIndex = 0;
    const std::string path = SyncPath(L, optionsIndex);
    if (!lua_istable(L, optionsIndex)) {
        return 0;
    }
    lua_getfield(L, optionsIndex, "key");
    const bool served = lua_type(L, -1) == LUA_TSTRING && std::strcmp(lua_tostring(L, -1), "iCloudBackup") == 0;
    lua_pop(L, 1);
    if (!served) {
        return 0;
    }
    if (path.empty()) {
        return PushSyncResult(L, false, 0);
    }
    unsigned char excluded = 0;
    if (getxattr(path.c_str(), kBackupAttributeName, &excluded, 1) < 0) {
        const int error = errno;
        if (error != ENODATA) {
            return PushSyncResult(L, false, error);
        }
        excluded = 0; // never set: backed up
    }
    return PushSyncResult(L, excluded == 0, 0);
}

void AppleBasePlatform::BeginRuntime(const Runtime&) const {}
void AppleBasePlatform::EndRuntime(const Runtime&) const {}
uint64_t AppleBasePlatform::ReservedQuery() const { return 0; }
void AppleBasePlatform::Suspend() const {}
void AppleBasePlatform::Resume() const {}

void AppleBasePlatform::SetResourceDirectory(const char* path) const { SetResourceDirectoryPath(path); }
void AppleBasePlatform::SetDocumentsDirectory(const char* path) const { SetDocumentsDirectoryPath(path); }

void AppleBasePlatform::SetResourceDirectoryPath(const char* path) const {
    if (path != nullptr) {
        fResourceDirectoryOverride = path;
    }
}

void AppleBasePlatform::SetDocumentsDirectoryPath(const char* path) const {
    if (path != nullptr) {
        fDocumentsDirectoryOverride = path;
    }
}

std::string AppleBasePlatform::AppendPathComponent(const char* filename, const std::string& directory) const {
    if (directory.empty()) {
        return std::string();
    }
    if (filename == nullptr) {
        return directory;
    }
    return directory + "/" + filename;
}

std::string AppleBasePlatform::ResourceFolder() const {
    return fResourcePath.empty() ? fBundle.fResourceDirectory : fResourcePath;
}

std::string AppleBasePlatform::PathForResourceFile(const char* filename) const {
    if (filename == nullptr) {
        return ResourceFolder();
    }
    if (!fResourcePath.empty()) {
        return fResourcePath + "/" + filename;
    }
    if (fBundle.fResourceDirectory.empty()) {
        return std::string();
    }
    std::string path = fBundle.fResourceDirectory + "/" + filename;
    return Vun_FileExists(path.c_str()) ? path : std::string();
}

bool AppleBasePlatform::ValidateResourceFile(const char* filename, int32_t size) const {
    if (filename == nullptr) {
        return false;
    }
    const std::string path = PathForResourceFile(filename);
    struct stat info;
    if (path.empty() || stat(path.c_str(), &info) != 0) {
        return false;
    }
    return info.st_size == static_cast<off_t>(size);
}

std::string AppleBasePlatform::GetDocumentsDirectory(const char* filename) const {
    // The device always has this folder; here it is made on first use.
    Vun_MakeDirectories(fDirectories.fDocuments.c_str());
    return AppendPathComponent(filename, fDirectories.fDocuments);
}

std::string AppleBasePlatform::GetApplicationSupportDirectory(const char* filename) const {
    const std::string& folder = fDirectories.fApplicationSupport;
    if (!Vun_IsDirectory(folder.c_str()) && !Vun_MakeDirectories(folder.c_str())) {
        Vun_LogPrintf("ERROR: failed to create application support directory: %s (%s)", folder.c_str(),
                      std::strerror(errno));
    }
    return AppendPathComponent(filename, folder);
}

std::string AppleBasePlatform::GetCachesDirectory() const {
    return fDirectories.fCaches;
}

std::string AppleBasePlatform::GetTemporaryDirectory(const char* filename) const {
    Vun_MakeDirectories(fDirectories.fTemporary.c_str());
    return AppendPathComponent(filename, fDirectories.fTemporary);
}

std::string AppleBasePlatform::GetPluginsDirectory(const char*) const {
    return std::string();
}

std::string AppleBasePlatform::CachesSubfolder(const char* name, const char* filename) const {
    const std::string caches = GetCachesDirectory();
    if (caches.empty()) {
        return std::string();
    }
    const std::string folder = caches + "/" + name;
    if (Vun_FileExists(folder.c_str())) {
        if (!Vun_IsDirectory(folder.c_str())) {
            return std::string();
        }
    } else if (!Vun_MakeDirectories(folder.c_str())) {
        return std::string();
    }
    return AppendPathComponent(filename, folder);
}

void AppleBasePlatform::PathForFile(const char* filename, int baseDir, int flags, String& result) const {
    result.Set(nullptr);
    // Every file a game names is in the folder it names it against: nothing
    // read or written through a path from here climbs out of it.
    if (!Vun_NameStaysInside(filename)) {
        return;
    }
    std::string path;
    switch (baseDir) {
    case kResourceDir: {
        path = PathForResourceFile(filename);
        if (path.empty() || !Vun_FileExists(path.c_str())) {
            path.clear();
            if (filename != nullptr && !fBundle.fResourceDirectory.empty()) {
                std::string inBundle =
                    fBundle.fResourceDirectory + "/" + kResourceBundleName + "/" + filename;
                if (Vun_FileExists(inBundle.c_str())) {
                    path = inBundle;
                }
            }
            if (path.empty()) {
                std::string plugin = GetPluginsDirectory(filename);
                if (!plugin.empty() && Vun_FileExists(plugin.c_str())) {
                    path = plugin;
                }
            }
        }
        break;
    }
    case kTmpDir:
        path = GetTemporaryDirectory(filename);
        break;
    case kSystemResourceDir: {
        const std::string folder = ResourceFolder();
        if (filename == nullptr || folder.empty()) {
            path = folder;
        } else {
            path = folder + "/" + filename;
            if (fResourcePath.empty() && !Vun_FileExists(path.c_str())) {
                path.clear();
            }
        }
        break;
    }
    case kCustomResourceDir:
        path = AppendPathComponent(filename, fResourceDirectoryOverride);
        break;
    case kCustomDocumentsDir:
        path = AppendPathComponent(filename, fDocumentsDirectoryOverride);
        break;
    case kCachesDir:
        path = CachesSubfolder("Caches", filename);
        break;
    case kSystemCachesDir:
        path = CachesSubfolder(".system", filename);
        break;
    case kPluginsDir:
        path = GetPluginsDirectory(filename);
        break;
    case kApplicationSupportDir:
        path = GetApplicationSupportDirectory(filename);
        break;
    default: // documents, and every other number
        path = GetDocumentsDirectory(filename);
        break;
    }
    if ((flags & kTestFileExists) != 0 && !path.empty() && !Vun_FileExists(path.c_str())) {
        path.clear();
    }
    if (!path.empty()) {
        result.Set(path.c_str());
    }
}

int AppleBasePlatform::RequestSystem(lua_State* L, const char* actionName, int optionsIndex) const {
    if (L == nullptr || actionName == nullptr || std::strcmp(actionName, "validateResourceFile") != 0 ||
        optionsIndex == 0 || !lua_istable(L, optionsIndex)) {
        return 0;
    }
    lua_getfield(L, optionsIndex, "filename");
    const char* filename = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    std::string name = filename ? filename : "";
    lua_pop(L, 1);
    lua_getfield(L, optionsIndex, "size");
    const bool hasSize = lua_type(L, -1) == LUA_TNUMBER;
    const float size = hasSize ? static_cast<float>(lua_tonumber(L, -1)) : -1.0f;
    lua_pop(L, 1);
    // Sizes that a 32-bit count cannot hold (and NaN) are refused rather
    // than truncated.
    if (filename == nullptr || !hasSize || !(size >= 0.0f) || size >= 2147483648.0f) {
        return 0;
    }
    return ValidateResourceFile(name.c_str(), static_cast<int32_t>(size)) ? 1 : 0;
}

} // namespace Vun
