// plugin.iCloud: the key-value store, documents and records of the game's
// cloud account. The account is a local one: a folder "iCloud" beside the
// game's data folders (kept between runs), see KestroCloudStore.h.
#pragma once

#include "KestroCloudStore.h"
#include "KestroPluginLibrary.h"

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace Vun {
class HostRunLoop;
class HostNotificationCenter;
} // namespace Vun

namespace Kestro {

// Posted on the host's notification centre when the key-value store learns
// of changes made elsewhere; user information: a CloudStoreChange.
extern const char kCloudStoreChangedNotification[];

struct CloudStoreChange {
    int reason = 0; // 0 server change, 1 initial sync, 2 quota violation, 3 account change
    bool hasKeys = false;
    std::vector<std::string> keys;
};

class CloudRecordDatabases;
struct PluginICloudHolder;

// Observes the store's change notification for the holder.
struct PluginICloudObserver {
    PluginICloudHolder* library = nullptr;
};

struct PluginICloudHolder {
    lua_State* fL = nullptr; // where key-value events go
    ListenerRef fKVSListener;
    std::unique_ptr<PluginICloudObserver> fObserver;

    std::string fRoot; // the local cloud folder
    std::unique_ptr<CloudKeyValueStore> fStore;
    Vun::HostRunLoop* fRunLoop = nullptr;
    Vun::HostNotificationCenter* fCenter = nullptr;
    std::set<std::string> fConflictHandles; // handed out by docConflicts
    std::map<std::string, size_t> fSeen;    // document path -> hash of the contents last read or written
    std::unique_ptr<CloudRecordDatabases> fRecords;
    LifeToken fLife;

    PluginICloudHolder();
    ~PluginICloudHolder();
    void Release(lua_State* L);
    // Runs block on the main queue (at once without a host), unless the
    // library is gone by then.
    void PostToMain(std::function<void()> block);
};

class PluginICloud : public PluginLibrary<PluginICloud, PluginICloudHolder> {
public:
    static constexpr const char* kName = "plugin.iCloud";
    static constexpr const char* kEvent = "iCloudKVSEvent";
    static constexpr const char* kKVSEvent = "iCloudKVSEvent";
    static constexpr const char* kDocEvent = "iCloudDocEvent";
    static constexpr const char* kRecordEvent = "iCloudRecordEvent";
    static constexpr const char* kMetatableName = "Kestro.PluginICloud.holder";
    static const luaL_Reg kFunctions[];

    static int Open(lua_State* L);
    static void Setup(lua_State* L, PluginICloudHolder& holder);
};

} // namespace Kestro
