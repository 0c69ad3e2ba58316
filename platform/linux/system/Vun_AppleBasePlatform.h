// The base of the platform classes: everything that does not need the GL
// view. It holds the allocator, the application's directories and the file
// path service, locale information, system information and the generic
// system request; the classes that serve the view derive from it.
//
// File names and paths cross this interface as UTF-8 (or raw byte) C strings
// and are used as given.
#pragma once

#include "Vun_AppleAudioPlayer.h"
#include "Vun_AppleCrypto.h"
#include "Vun_HostBundle.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_MPlatform.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

namespace Vun {

class CustomConnectionDelegate;
class CustomURLConnection;
class HostUserDefaults;
class LuaResource;
class MHost;
class PlatformHostReachability;
struct LuaStateHandle;

class AppleBasePlatform : public MPlatform {
public:
    // The user defaults are not owned; without them the preference
    // operations fail.
    AppleBasePlatform(const HostBundle& bundle, const HostDirectories& directories, const HostLocale& locale,
                      HostUserDefaults* userDefaults = nullptr);
    ~AppleBasePlatform() override;

    AppleBasePlatform(const AppleBasePlatform&) = delete;
    AppleBasePlatform& operator=(const AppleBasePlatform&) = delete;

    // The resource folder the runtime host was given; when set, every
    // resource lookup prefers it to the bundle. Null clears it.
    void SetResourcePath(const char* path);
    const HostBundle& GetBundle() const { return fBundle; }
    const HostDirectories& GetDirectories() const { return fDirectories; }
    const HostLocale& GetLocale() const { return fLocale; }

    // Platform interface.
    Vun_Allocator* GetAllocator() const override;
    void* GetReservedService() const override;
    // An offscreen surface of the parent's size; null when its frame buffer
    // cannot be made (a side above OffscreenSurface::kMaxSide, no GL).
    PlatformSurface* CreateOffscreenSurface(const PlatformSurface& parent) const override;
    // A file bitmap of the PNG or JPEG at the path, decoded at once and
    // held to GetBitmapLimits; null for a null path. A file that cannot be
    // read or decoded gives a bitmap of size 0, its problem logged with the
    // path.
    PlatformBitmap* CreateBitmap(const char* filePath, bool isMask) const override;
    // The display-link timer on the service host's run loop, following its
    // main screen's refresh; null without a service host.
    PlatformTimer* CreateTimerWithCallback(MCallback& callback) const override;
    // Digests and HMACs over OpenSSL.
    const MCrypto& GetCrypto() const override;
    void GetLocaleInfo(int category, String& result) const override;
    // Only the category "app" is served, from the user defaults.
    Preference::ReadValueResult GetPreference(const char* categoryName, const char* keyName) const override;
    OperationResult SetPreferences(const char* categoryName, const PreferenceCollection& collection) const override;
    OperationResult DeletePreferences(const char* categoryName, const char** keyNames,
                                      uint32_t keyNameCount) const override;
    // The simple sound player, made on first use with that call's listener;
    // later calls get the same player.
    PlatformEventSound* CreateEventSound(const LuaStateHandle& handle, const char* filePath) const override;
    void ReleaseEventSound(PlatformEventSound* sound) const override;
    void PlayEventSound(PlatformEventSound* sound) const override;
    PlatformAudioRecorder* CreateAudioRecorder(const LuaStateHandle& handle, const char* filePath) const override;
    PlatformAudioPlayer& GetAudioPlayer(const LuaStateHandle& handle) const override;
    int GetStatusBarHeight() const override;
    int GetTopStatusBarHeightPixels() const override;
    int GetBottomStatusBarHeightPixels() const override;
    void* ScheduleNotification(lua_State* L, int index) const override;
    void ReleaseNotification(void* notification) const override;
    void CancelNotification(void* notification) const override;
    void SetNativeProperty(lua_State* L, const char* key, int valueIndex) const override;
    int PushNativeProperty(lua_State* L, const char* key) const override;
    int PushSystemInfo(lua_State* L, const char* key) const override;
    void RaiseError(int code, const char* message) const override;
    void PathForFile(const char* filename, int baseDir, int flags, String& result) const override;
    void SetResourceDirectory(const char* path) const override;
    void SetDocumentsDirectory(const char* path) const override;
    bool FileExists(const char* path) const override;
    // native.setSync / native.getSync (filename [, baseDirectory], options):
    // whether a file is kept out of backups, in the file's extended
    // attribute kBackupAttributeName (one byte, 1 = excluded).
    int SetSync(lua_State* L) const override;
    int GetSync(lua_State* L) const override;
    void BeginRuntime(const Runtime& runtime) const override;
    void EndRuntime(const Runtime& runtime) const override;
    uint64_t ReservedQuery() const override;
    int RequestSystem(lua_State* L, const char* actionName, int optionsIndex) const override;
    void Suspend() const override;
    void Resume() const override;

    // Own operations; an empty string means "no path".
    virtual void SetResourceDirectoryPath(const char* path) const;
    virtual void SetDocumentsDirectoryPath(const char* path) const;
    // Whether the resource file has exactly size bytes.
    virtual bool ValidateResourceFile(const char* filename, int32_t size) const;
    // Null name: the resource folder. With a resource path: that folder
    // joined with the name, unchecked. Otherwise the bundle's file when it
    // exists.
    virtual std::string PathForResourceFile(const char* filename) const;
    // The user-domain folders (made when missing) joined with the name.
    virtual std::string GetDocumentsDirectory(const char* filename) const;
    virtual std::string GetApplicationSupportDirectory(const char* filename) const;
    virtual std::string GetCachesDirectory() const;
    virtual std::string GetTemporaryDirectory(const char* filename) const;
    // None here; the view platforms name their plugins folder.
    virtual std::string GetPluginsDirectory(const char* filename) const;
    // directory for a null name; none for an empty directory.
    virtual std::string AppendPathComponent(const char* filename, const std::string& directory) const;

    // The host whose run loop and notification centre carry the platform's
    // own services (HTTP requests, host reachability); none in the base.
    virtual MHost* GetServiceHost() const { return nullptr; }

    // Watches the host name or IPv4/IPv6 address for the listener whose state
    // the handle names; the second argument is not read. Without a service
    // host the object answers questions but never reports.
    virtual PlatformHostReachability* CreateHostReachability(const LuaStateHandle& handle, int type,
                                                             const char* address) const;

    // HTTP requests with a Lua listener (owned; may be null), which receives
    // one "networkRequest" event on the main thread. The options table at
    // optionsIndex (when positive) may give "headers" (string pairs), "body"
    // (a string) and "timeout" (seconds, 30 by default). HttpRequest stores
    // the body in the file named for the base directory and reports its path.
    // Null (the listener deleted) without a service host.
    virtual CustomURLConnection* HttpPost(lua_State* L, const char* url, const char* method, LuaResource* listener,
                                          int optionsIndex) const;
    virtual CustomURLConnection* HttpRequest(lua_State* L, const char* url, const char* method,
                                             LuaResource* listener, int optionsIndex, const char* filename,
                                             int baseDirectory) const;
    // A request whose body is handed to the block on the main thread.
    CustomURLConnection* HttpRequestWithBlock(const char* url, const char* method,
                                              const std::map<std::string, std::string>& headers,
                                              const char* body, std::function<void(const std::string&)> block) const;

    // What an image file is held to: the renderer's maximum texture size;
    // no screen here (a view platform knows its screen).
    virtual LinuxBitmapLimits GetBitmapLimits() const;
    // The renderer's maximum texture size; 4096 while no GL is loaded.
    static int32_t MaxTextureSize();

    static const char kResourceBundleName[]; // "KestroResources.bundle"
    // "com.apple.MobileBackup" in the attribute namespace open to users.
    static const char kBackupAttributeName[];

private:
    std::string ResourceFolder() const;
    // The sub-folder of Caches, made when missing; none when it cannot be.
    std::string CachesSubfolder(const char* name, const char* filename) const;
    // The file's path and the stack index of the options for the sync calls.
    std::string SyncPath(lua_State* L, int& optionsIndex) const;
    // Null, with the failure in result, unless the category is served and
    // the defaults exist.
    HostUserDefaults* DefaultsFor(const char* categoryName, OperationResult& result) const;

    Vun_Allocator* fAllocator;
    HostBundle fBundle;
    HostDirectories fDirectories;
    HostLocale fLocale;
    HostUserDefaults* fUserDefaults;
    std::string fResourcePath;
    mutable std::string fResourceDirectoryOverride;
    mutable std::string fDocumentsDirectoryOverride;
    AppleCrypto fCrypto;
    mutable std::unique_ptr<AppleAudioPlayer> fAudioPlayer;
    mutable std::shared_ptr<CustomConnectionDelegate> fHttpDelegate;
};

} // namespace Vun
