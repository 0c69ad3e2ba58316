/*
 * Answers an engine's questions about its host: where files of each kind live, the locale, the
 * bundle identifier and whether a resource file has an expected size. The answers come from the
 * bundle, directory and locale records given at construction, plus three paths that can be set
 * later: one replacing the bundle as resource folder and two serving the custom directories.
 * PathForFile is the hub: it picks a folder by directory number, lets the helpers build the path
 * and create some folders on the way, and hands back null when nothing fits. Hooks with no
 * counterpart here do nothing or return a fixed value.
 */
#include "Vun_AppleBasePlatform.h"

#include "Vun_Allocator.h"
#include "Vun_File.h"
#include "Vun_Log.h"
#include "Vun_String.h"

extern "C" {
#include "lua.h"
}

#include <cerrno>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace Vun {

// Folder nested inside the bundle's resource directory; PathForFile looks there once the plain
// resource lookup has failed.
const char AppleBasePlatform::kResourceBundleName[] = "KestroResources.bundle";

AppleBasePlatform::AppleBasePlatform(const HostBundle& bundle, const HostDirectories& directories,
                                     const HostLocale& locale)
    : fAllocator(SharedCounter::Acquire()), fBundle(bundle), fDirectories(directories), fLocale(locale) {}

// Gives back the allocator taken by Acquire in the constructor, so the two calls must stay paired.
AppleBasePlatform::~AppleBasePlatform() {
    SharedCounter::Release(fAllocator);
}

// Null or an empty string removes the override, and resource lookups return to the bundle's own
// directory.
void AppleBasePlatform::SetResourcePath(const char* path) {
    fResourcePath = path ? path : "";
}

Vun_Allocator* AppleBasePlatform::GetAllocator() const { return fAllocator; }
void* AppleBasePlatform::GetReservedService() const { return nullptr; }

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
    // An unknown category is answered with null, so result never keeps text from an earlier call.
    default:
        result.Set(nullptr);
        break;
    }
}

int AppleBasePlatform::GetStatusBarHeight() const { return 20; }
int AppleBasePlatform::GetTopStatusBarHeightPixels() const { return 0; }
int AppleBasePlatform::GetBottomStatusBarHeightPixels() const { return 0; }
// No notification object is ever made: the handle is null, and the release and cancel calls ignore
// whatever they are given.
void* AppleBasePlatform::ScheduleNotification(lua_State*, int) const { return nullptr; }
void AppleBasePlatform::ReleaseNotification(void*) const {}
void AppleBasePlatform::CancelNotification(void*) const {}
void AppleBasePlatform::SetNativeProperty(lua_State*, const char*, int) const {}
int AppleBasePlatform::PushNativeProperty(lua_State*, const char*) const { return 0; }

// Pushes exactly one value and returns 1, with nil standing for an unknown or null key. Only a
// null state gives 0, as there is no stack to push on.
int AppleBasePlatform::PushSystemInfo(lua_State* L, const char* key) const {
    if (L == nullptr) {
        return 0;
    }
    const char* value = nullptr;
    if (key != nullptr) {
        if (std::strcmp(key, "isoCountryCode") == 0) {
            value = fLocale.fCountryCode.c_str();
        } else if (std::strcmp(key, "isoLanguageCode") == 0) {
            // Takes the user interface language, not the locale's own language code that
            // GetLocaleInfo reports for kLocaleLanguage.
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

void AppleBasePlatform::BeginRuntime(const Runtime&) const {}
void AppleBasePlatform::EndRuntime(const Runtime&) const {}
uint64_t AppleBasePlatform::ReservedQuery() const { return 0; }
void AppleBasePlatform::Suspend() const {}
void AppleBasePlatform::Resume() const {}

void AppleBasePlatform::SetResourceDirectory(const char* path) const { SetResourceDirectoryPath(path); }
void AppleBasePlatform::SetDocumentsDirectory(const char* path) const { SetDocumentsDirectoryPath(path); }

// Null keeps the earlier override, while an empty string clears it and makes kCustomResourceDir
// resolve to null.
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

// An empty directory means the location is unknown, so the result is empty too; joining anyway
// would turn "a.txt" into "/a.txt" at the file system root. A null filename asks for the folder
// itself.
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
    // A path under the override is returned without checking that the file exists, whereas the
    // bundle path below comes back empty when it is missing. Callers that need an existing file
    // must test for themselves.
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
    // The 32-bit size is widened to off_t rather than the file's size narrowed, so a file of 4 GB
    // + 10 bytes cannot pass for one of 10 bytes.
    return info.st_size == static_cast<off_t>(size);
}

std::string AppleBasePlatform::GetDocumentsDirectory(const char* filename) const {
    // The device always has this folder; here it is made on first use.
    Vun_MakeDirectories(fDirectories.fDocuments.c_str());
    return AppendPathComponent(filename, fDirectories.fDocuments);
}

// A failure to create the folder is logged but the path is still returned, so a non-empty result
// does not prove that the folder exists.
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

// The empty answer makes kPluginsDir resolve to null and the last step of the resource lookup find
// nothing.
std::string AppleBasePlatform::GetPluginsDirectory(const char*) const {
    return std::string();
}

// Makes the subfolder on demand. With caches at "/c", name ".system" and filename "a.db" the
// result is "/c/.system/a.db". It is empty if the caches directory is unknown, the folder cannot
// be made, or a plain file already has its name.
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
    // Null is set first and replaced only by a non-empty path at the end, so every failing branch
    // just leaves path empty.
    result.Set(nullptr);
    std::string path;
    switch (baseDir) {
    case kResourceDir: {
        path = PathForResourceFile(filename);
        // Resources are tried in order: override or bundle directory, nested resource bundle, then
        // plugins. The existence test is needed here because an override path arrives untested,
        // and a file missing there may still be in the nested bundle.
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
            // Only a bundle path has to exist; under an override the path is returned as built.
            // The nested bundle and plugins are not searched for this directory.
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
    // Without this flag a path to a file not yet written is returned, which a caller about to
    // create it needs.
    if ((flags & kTestFileExists) != 0 && !path.empty() && !Vun_FileExists(path.c_str())) {
        path.clear();
    }
    if (!path.empty()) {
        result.Set(path.c_str());
    }
}

int AppleBasePlatform::RequestSystem(lua_State* L, const char* actionName, int optionsIndex) const {
    // Index 0 is ruled out before lua_istable because it is never a valid Lua stack index.
    if (L == nullptr || actionName == nullptr || std::strcmp(actionName, "validateResourceFile") != 0 ||
        optionsIndex == 0 || !lua_istable(L, optionsIndex)) {
        return 0;
    }
    lua_getfield(L, optionsIndex, "filename");
    // The type is tested first because lua_tostring would accept a number and convert it in place
    // inside the caller's table value on the stack.
    const char* filename = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    // Copied before the pop, since Lua guarantees the string's memory only while the value is on
    // the stack. Later code uses filename only to tell whether a string was given.
    std::string name = filename ? filename : "";
    // Popping before the next lua_getfield keeps a negative optionsIndex pointing at the same
    // table.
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
    // The 1 or 0 is the verdict itself; nothing is left on the Lua stack.
    return ValidateResourceFile(name.c_str(), static_cast<int32_t>(size)) ? 1 : 0;
}

} // namespace Vun
