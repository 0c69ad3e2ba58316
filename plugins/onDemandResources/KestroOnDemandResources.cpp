// plugin.onDemandResources: requests for the game's on-demand resources by
// tag (see KestroBundleResourceRequest.h), with their progress, priorities and
// paths; results arrive as "OnDemandResourcesEvent" events from the main
// queue.

#include "KestroBundleResourceRequest.h"
#include "KestroLuaLog.h"
#include "KestroPluginLibrary.h"

#include "Vun_KestroDelegate.h"
#include "Vun_LuaChunk.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_MHost.h"

#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Declares the loader for the Lua chunk that maps tags to folders. ReadManifest calls it under the
// name Vun_LuaLoadChunk_onDemandResourcesManifest.
VUN_LUA_DECLARE_CHUNK(onDemandResourcesManifest);

namespace Kestro {

namespace {

// Posted on the host's notification centre when the disk runs low.
const char kLowDiskSpaceNotification[] = "BundleResourceRequestLowDiskSpaceNotification";

// Watches for the low-disk-space notification on behalf of the library.
struct LowDiskSpaceWatcher {
    // Zero means no observer is registered. setEventListener adds one just in that case, and
    // Release sets it back to zero.
    uint64_t fToken = 0; // the notification centre's registration
};

// One tag's entry. It is shared between fTags and the completion closures, so a completion that
// runs after cancel() has erased the tag still has a valid wrapper to write to.
struct BundleRequestWrapper {
    // The outcome of the latest completion. While it is true, request() answers without starting
    // another access, and path() searches the tag's folder.
    bool requestSucceeded = false;
    std::shared_ptr<BundleResourceRequest> request;
    // The listener of the latest request() for this tag. A request without one clears it, and the
    // event then goes to the library-wide listener alone.
    ListenerRef instanceCallback;
};

} // namespace

// The state behind an opened library. Closures that run later capture a raw pointer to it, so they
// test a weak handle from fLife before they touch it.
struct OdrHolder {
    // The state that events are sent on, taken from the latest accepted setEventListener() or
    // request(). Once Release has cleared it, SendCompletion records the outcome but sends
    // nothing.
    lua_State* L = nullptr;
    bool fHasTags = false;
    std::map<std::string, std::shared_ptr<BundleRequestWrapper>> fTags;
    ListenerRef fListener;
    LowDiskSpaceWatcher fWatcher;
    bool fManifestRead = false;
    std::map<std::string, std::string> fFolders; // tag -> full path
    // Priorities by tag, held here and not passed to the requests. A manifest tag without an entry
    // reads as 0.0.
    std::map<std::string, double> fPreservation;
    Vun::HostRunLoop* fRunLoop = nullptr;
    Vun::HostNotificationCenter* fCenter = nullptr;
    LifeToken fLife;

    // The listeners are released one by one before the map is cleared, because a pending closure
    // may still hold a wrapper and keep it alive past this point.
    void Release(lua_State* state) {
        fListener.Release(state);
        for (auto& entry : fTags) {
            entry.second->instanceCallback.Release(state);
        }
        fTags.clear();
        // The observer's closure holds a raw pointer to this holder, so the registration has to
        // end with it.
        if (fWatcher.fToken && fCenter) {
            fCenter->RemoveObserverToken(fWatcher.fToken);
        }
        fWatcher.fToken = 0;
        L = nullptr;
    }
};

class PluginODR : public PluginLibrary<PluginODR, OdrHolder> {
public:
    static constexpr const char* kName = "plugin.onDemandResources";
    static constexpr const char* kEvent = "OnDemandResourcesEvent";
    static constexpr const char* kMetatableName = "Kestro.PluginODR.holder";
    static const luaL_Reg kFunctions[];

    // Without a context or a window both pointers stay null, so users of fRunLoop and fCenter in
    // this class test them first or hand them on as they are.
    static void Setup(lua_State* L, OdrHolder& holder) {
        auto* context = static_cast<Vun::MKestroRuntime*>(KestroLuaGetContext(L));
        if (Vun::MHost* host = context ? context->GetAppWindow() : nullptr) {
            holder.fRunLoop = &host->GetRunLoop();
            holder.fCenter = &host->GetNotificationCenter();
        }
    }

    static int setEventListener(lua_State* L);
    static int request(lua_State* L);
    static int progress(lua_State* L);
    static int pause(lua_State* L);
    static int resume(lua_State* L);
    static int cancel(lua_State* L);
    static int getDownloadPriority(lua_State* L);
    static int setDownloadPriority(lua_State* L);
    static int getPreservationPriority(lua_State* L);
    static int setPreservationPriority(lua_State* L);
    static int release(lua_State* L);
    static int path(lua_State* L);

private:
    // Checks the type before converting, because lua_tostring also accepts numbers and would turn
    // the argument into a string in place. A number, a missing argument and "" all give null.
    static const char* Tag(lua_State* L) {
        const char* tag = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr;
        return tag && *tag ? tag : nullptr;
    }
    static void ReadManifest(lua_State* L, OdrHolder& holder);
    // The tag's wrapper, after the two standard warnings (null after them).
    static BundleRequestWrapper* Requested(lua_State* L, OdrHolder& holder, const char* noTag,
                                           const char* notRequested);
    static void SendCompletion(OdrHolder& holder, const std::string& tag, bool success, int errorCode,
                               const std::string& error, const std::shared_ptr<BundleRequestWrapper>& wrapper);
    static void PushCompletionEvent(lua_State* L, const std::string& tag, bool success, int errorCode,
                                    const std::string& error);
};

const luaL_Reg PluginODR::kFunctions[] = {{"setEventListener", &setEventListener},
                                          {"request", &request},
                                          {"progress", &progress},
                                          {"pause", &pause},
                                          {"resume", &resume},
                                          {"cancel", &cancel},
                                          {"getDownloadPriority", &getDownloadPriority},
                                          {"setDownloadPriority", &setDownloadPriority},
                                          {"getPreservationPriority", &getPreservationPriority},
                                          {"setPreservationPriority", &setPreservationPriority},
                                          {"release", &release},
                                          {"path", &path},
                                          {nullptr, nullptr}};

// Fills fFolders the first time a function needs it. Callers may have arguments on the stack, so
// the stack height is the same on return.
void PluginODR::ReadManifest(lua_State* L, OdrHolder& holder) {
    if (holder.fManifestRead) {
        return;
    }
    // Set before the attempt, so a manifest that fails to load is not tried again and fFolders
    // simply stays empty.
    holder.fManifestRead = true;
    const int top = lua_gettop(L);
    // Running the chunk yields a function, and calling that function yields the table. Each test
    // guards the next step, so a failure anywhere skips the loop.
    if (0 == Vun_LuaLoadChunk_onDemandResourcesManifest(L) && 0 == KestroLuaDoCall(L, 0, 1) &&
        lua_isfunction(L, -1) && 0 == KestroLuaDoCall(L, 0, 1) && lua_istable(L, -1)) {
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            // Testing for strings first matters for the key: lua_tostring would convert a numeric
            // key in place, and lua_next could then lose its position in the table.
            if (lua_type(L, -2) == LUA_TSTRING && lua_type(L, -1) == LUA_TSTRING) {
                holder.fFolders[lua_tostring(L, -2)] = lua_tostring(L, -1);
            }
        }
    }
    // Drops the table, or whatever a failed step left behind.
    lua_settop(L, top);
}

// Leaves a new event table on top of the stack for PluginEvents::Send.
void PluginODR::PushCompletionEvent(lua_State* L, const std::string& tag, bool success, int errorCode,
                                    const std::string& error) {
    KestroLuaNewEvent(L, kEvent);
    lua_pushstring(L, "complete");
    lua_setfield(L, -2, KestroEventTypeKey());
    // A non-zero code brings its message along. Without a code, success alone decides: a
    // conditional request whose resources are not there arrives as success false and code 0, and
    // becomes an error without text.
    if (errorCode != 0) {
        PluginEvents::SetError(L, true, error.c_str(), errorCode);
    } else {
        PluginEvents::SetError(L, !success);
    }
    lua_pushstring(L, tag.c_str());
    lua_setfield(L, -2, "tag");
}

void PluginODR::SendCompletion(OdrHolder& holder, const std::string& tag, bool success, int errorCode,
                               const std::string& error, const std::shared_ptr<BundleRequestWrapper>& wrapper) {
    // Recorded before the test of L, so the outcome is kept even when nobody can be told.
    wrapper->requestSucceeded = success;
    lua_State* L = holder.L;
    if (!L) {
        return;
    }
    if (wrapper->instanceCallback.IsSet()) {
        PushCompletionEvent(L, tag, success, errorCode, error);
        PluginEvents::Send(L, wrapper->instanceCallback.Get());
    }
    // Both listeners hear of the same completion, the request's own first. The event is built
    // again, so changes the first listener makes to its table do not show up in the second.
    if (holder.fListener.IsSet()) {
        PushCompletionEvent(L, tag, success, errorCode, error);
        PluginEvents::Send(L, holder.fListener.Get());
    }
}

int PluginODR::setEventListener(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    // A first argument that is no listener leaves the current listener and observer as they were.
    if (!KestroLuaIsListener(L, 1, kEvent)) {
        return 0;
    }
    holder->L = L;
    holder->fListener.Set(L, 1);
    holder->fHasTags = true;
    // A later call replaces the listener but keeps the one observer, which reads fListener afresh
    // each time it fires. A second observer would send every warning twice.
    if (!holder->fWatcher.fToken && holder->fCenter) {
        LifeToken::Weak life = holder->fLife.GetWeak();
        Vun::HostRunLoop* runLoop = holder->fRunLoop;
        holder->fWatcher.fToken = holder->fCenter->AddObserver(
            holder, kLowDiskSpaceNotification, nullptr, [holder, life, runLoop](const Vun::HostNotification&) {
                if (!runLoop) {
                    return;
                }
                // The observer itself touches nothing of the holder. It posts the work to the run
                // loop, where the Lua state can be used.
                runLoop->Post([holder, life] {
                    // The library may have been released, or its listener dropped, between the
                    // post and this call. The life test has to come first, since the other two
                    // read the holder.
                    if (!LifeToken::Alive(life) || !holder->L || !holder->fListener.IsSet()) {
                        return;
                    }
                    lua_State* state = holder->L;
                    KestroLuaNewEvent(state, kEvent);
                    lua_pushstring(state, "lowDiskSpace");
                    lua_setfield(state, -2, KestroEventTypeKey());
                    PluginEvents::SetError(state, true);
                    PluginEvents::Send(state, holder->fListener.Get());
                });
            });
    }
    return 0;
}

// Takes a tag, an optional boolean and an optional listener. With ("level1", f) the listener is
// argument 2 and download is true; with ("level1", false, f) it is argument 3, and the resources
// are used just if they are already available.
int PluginODR::request(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    const char* tag = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : "";
    bool download = true;
    int listenerIndex = 2;
    if (lua_type(L, 2) == LUA_TBOOLEAN) {
        download = lua_toboolean(L, 2);
        listenerIndex = 3;
    }
    const bool hasListener = *tag && KestroLuaIsListener(L, listenerIndex, kEvent);
    // Tested before the tag, so a call with neither tag nor listener gets this warning alone.
    if (!hasListener && !holder->fListener.IsSet()) {
        KestroLuaWarning(L, "ERROR: odr.request() - no listener set in odr.init or as last parameter to this call.");
        return 0;
    }
    if (!*tag) {
        KestroLuaWarning(L, "ERROR: odr.request() - should receive tag name as first parameter");
        return 0;
    }
    holder->L = L;
    holder->fHasTags = true;
    // Has to run before the request is made, because the tag's folder is looked up in fFolders
    // below.
    ReadManifest(L, *holder);

    std::shared_ptr<BundleRequestWrapper>& slot = holder->fTags[tag];
    if (!slot) {
        slot = std::make_shared<BundleRequestWrapper>();
    }
    // A copy that the closures below can hold, so the wrapper does not depend on its place in the
    // map.
    std::shared_ptr<BundleRequestWrapper> wrapper = slot;
    if (hasListener) {
        wrapper->instanceCallback.Set(L, listenerIndex);
    } else {
        // Without this, a listener from an earlier request for the same tag would hear of this one
        // too.
        wrapper->instanceCallback.Release(L);
    }
    // A repeated request for a tag reuses its object, so progress and loading priority carry on. A
    // tag that the manifest does not name gets an empty folder, which path() passes over.
    if (!wrapper->request) {
        auto folder = holder->fFolders.find(tag);
        wrapper->request = std::make_shared<BundleResourceRequest>(
            holder->fRunLoop, tag, folder != holder->fFolders.end() ? folder->second : std::string());
    }

    LifeToken::Weak life = holder->fLife.GetWeak();
    const std::string name = tag;
    if (wrapper->requestSucceeded) {
        if (holder->fRunLoop) {
            // Posted rather than sent here, so the listener runs after request() has returned, as
            // a script expects of an asynchronous answer.
            holder->fRunLoop->Post([holder, life, name, wrapper] {
                if (LifeToken::Alive(life)) {
                    SendCompletion(*holder, name, true, 0, std::string(), wrapper);
                }
            });
        }
    } else if (download) {
        wrapper->request->BeginAccessing([holder, life, name, wrapper](int errorCode, const std::string& error) {
            if (LifeToken::Alive(life)) {
                SendCompletion(*holder, name, errorCode == 0, errorCode, error, wrapper);
            }
        });
    } else {
        // Unavailable resources are reported with code 0: the event is marked as an error but
        // carries no message or code.
        wrapper->request->ConditionallyBeginAccessing([holder, life, name, wrapper](bool available) {
            if (LifeToken::Alive(life)) {
                SendCompletion(*holder, name, available, 0, std::string(), wrapper);
            }
        });
    }
    return 0;
}

// Shared by the functions that need an earlier request. The pointer belongs to fTags, so it must
// not be used once the tag's entry is erased.
BundleRequestWrapper* PluginODR::Requested(lua_State* L, OdrHolder& holder, const char* noTag,
                                           const char* notRequested) {
    const char* tag = Tag(L);
    if (!tag) {
        KestroLuaWarning(L, "%s", noTag);
        return nullptr;
    }
    auto found = holder.fTags.find(tag);
    if (found == holder.fTags.end() || !found->second->request) {
        KestroLuaWarning(L, "%s", notRequested);
        return nullptr;
    }
    return found->second.get();
}

// Returns three numbers: the fraction, the total units and the completed units, in that order.
// After a warning it returns a single nil.
int PluginODR::progress(lua_State* L) {
    BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.progress() - should receive tag name as first parameter",
                  "ERROR: odr.progress() - called before requesting a resource");
    if (!wrapper) {
        lua_pushnil(L);
        return 1;
    }
    lua_pushnumber(L, wrapper->request->GetFractionCompleted());
    lua_pushnumber(L, static_cast<lua_Number>(wrapper->request->GetTotalUnitCount()));
    lua_pushnumber(L, static_cast<lua_Number>(wrapper->request->GetCompletedUnitCount()));
    return 3;
}

int PluginODR::pause(lua_State* L) {
    if (BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.pause() - should receive tag name as first parameter",
                  "ERROR: odr.pause() - called before requesting a resource")) {
        wrapper->request->Pause();
    }
    return 0;
}

int PluginODR::resume(lua_State* L) {
    if (BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.resume() - should receive tag name as first parameter",
                  "ERROR: odr.resume() - called before requesting a resource")) {
        wrapper->request->Resume();
    }
    return 0;
}

int PluginODR::cancel(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    if (BundleRequestWrapper* wrapper = Requested(L, *holder, "ERROR: odr.cancel() - should receive tag name as first parameter",
                  "ERROR: odr.cancel() - called before requesting a resource")) {
        // The cancelled completion still reaches the library-wide listener;
        // the request's own listener goes with its wrapper.
        wrapper->instanceCallback.Release(L);
        // Comes after the listener's release, so a completion raised from within Cancel does not
        // find it set.
        wrapper->request->Cancel();
        // Last, because wrapper is a plain pointer into this entry. After this the tag counts as
        // not requested, and a new request() starts from a new wrapper.
        holder->fTags.erase(lua_tostring(L, 1));
    }
    return 0;
}

// After a warning this returns no value at all, unlike progress(), which returns nil.
int PluginODR::getDownloadPriority(lua_State* L) {
    if (BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.getDownloadPriority() - should receive tag name as first parameter",
                  "ERROR: odr.getDownloadPriority() - called before requesting a resource")) {
        lua_pushnumber(L, wrapper->request->GetLoadingPriority());
        return 1;
    }
    return 0;
}

int PluginODR::setDownloadPriority(lua_State* L) {
    BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.setDownloadPriority() - should receive tag name as first parameter",
                  "ERROR: odr.setDownloadPriority() - called before requesting a resource");
    if (!wrapper) {
        return 0;
    }
    // Stays in force when the second argument is refused. 0.5 sets 0.5, whereas 1.5 or the string
    // "0.5" brings the warning and then sets 0.0.
    double priority = 0.0;
    if (lua_type(L, 2) == LUA_TSTRING && 0 == std::strcmp(lua_tostring(L, 2), "urgent")) {
        priority = BundleResourceRequest::kUrgentPriority;
    } else if (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) >= 0.0 && lua_tonumber(L, 2) <= 1.0) {
        priority = lua_tonumber(L, 2);
    } else {
        KestroLuaWarning(
            L, "ERROR: odr.setDownloadPriority() - second parameter must be a number between 0 and 1 or 'urgent'");
    }
    wrapper->request->SetLoadingPriority(priority);
    return 0;
}

// Needs the tag to be in the manifest, not to have been requested, so it looks in fFolders where
// the download functions look in fTags.
int PluginODR::getPreservationPriority(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    const char* tag = Tag(L);
    if (!tag) {
        KestroLuaWarning(L, "ERROR: getPreservationPriority() - should receive tag name as first parameter");
        return 0;
    }
    ReadManifest(L, *holder);
    if (!holder->fFolders.count(tag)) {
        KestroLuaWarning(
            L, "ERROR: getPreservationPriority() - error occured while getting preservation priority of the tag '%s'",
            tag);
        return 0;
    }
    auto found = holder->fPreservation.find(tag);
    lua_pushnumber(L, found != holder->fPreservation.end() ? found->second : 0.0);
    return 1;
}

int PluginODR::setPreservationPriority(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    const char* tag = Tag(L);
    if (!tag) {
        KestroLuaWarning(L, "ERROR: setPreservationPriority() - should receive tag name as first parameter");
        return 0;
    }
    // A refused value is stored as 0.0 after the warning, replacing an earlier one. The tag is
    // checked later, so one call can give both warnings.
    double priority = 0.0;
    if (lua_type(L, 2) == LUA_TNUMBER && lua_tonumber(L, 2) >= 0.0 && lua_tonumber(L, 2) <= 1.0) {
        priority = lua_tonumber(L, 2);
    } else {
        KestroLuaWarning(L, "ERROR: odr.setPreservationPriority() - second parameter must be a number between 0 and 1");
    }
    ReadManifest(L, *holder);
    if (!holder->fFolders.count(tag)) {
        KestroLuaWarning(L, "ERROR: setPreservationPriority() - error occured while setting priority to the tag '%s'",
                         tag);
        return 0;
    }
    holder->fPreservation[tag] = priority;
    return 0;
}

int PluginODR::release(lua_State* L) {
    if (BundleRequestWrapper* wrapper = Requested(L, *ToLibrary(L), "ERROR: odr.release() - should receive tag name as first parameter",
                  "ERROR: odr.release() - called before requesting a resource")) {
        // The entry stays in fTags, unlike after cancel(), so progress() and the priority
        // functions still find the tag.
        wrapper->request->EndAccessing();
    }
    return 0;
}

// The full path of a resource of the game's folder or of a tag's folder whose
// resources are available; names that would lead outside them find nothing.
int PluginODR::path(lua_State* L) {
    OdrHolder* holder = ToLibrary(L);
    if (lua_gettop(L) != 1 || lua_type(L, 1) != LUA_TSTRING || !*lua_tostring(L, 1)) {
        KestroLuaWarning(L, "ERROR: path() - should receive resource name as only parameter");
        return 0;
    }
    const std::string name = lua_tostring(L, 1);
    const std::filesystem::path relative(name);
    // Compares whole path components: "a/../b" is refused, while "a..b" is an ordinary name and
    // passes.
    for (const auto& part : relative) {
        if (part == "..") {
            lua_pushnil(L);
            return 1;
        }
    }
    // Joining a folder with an absolute path discards the folder, so such a name would escape the
    // search below.
    if (relative.is_absolute()) {
        lua_pushnil(L);
        return 1;
    }
    ReadManifest(L, *holder);
    std::vector<std::string> folders;
    // Tag folders come first, in the map's alphabetical order, and the game's own folder is added
    // last. The first folder that has the file wins.
    for (const auto& entry : holder->fTags) {
        const auto& request = entry.second->request;
        if (entry.second->requestSucceeded && request && !request->GetFolder().empty()) {
            folders.push_back(request->GetFolder());
        }
    }
    lua_getglobal(L, "system");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "pathForFile");
        lua_getfield(L, -2, "ResourceDirectory");
        if (lua_isfunction(L, -2)) {
            // Slips a nil in beneath ResourceDirectory, so the call becomes
            // system.pathForFile(nil, ResourceDirectory) and gives the folder itself.
            lua_pushnil(L);
            lua_insert(L, -2);
            if (0 == lua_pcall(L, 2, 1, 0) && lua_type(L, -1) == LUA_TSTRING) {
                folders.push_back(lua_tostring(L, -1));
            }
        }
    }
    // Clears what the lookup left, whichever branch it took. The folder names are already copied
    // into strings.
    lua_settop(L, 1);
    for (const auto& folder : folders) {
        const std::filesystem::path candidate = std::filesystem::path(folder) / relative;
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(candidate, error);
        // Tested before the error code, which may also be set for a missing file. Absence just
        // moves the search on to the next folder, while other failures end it with a warning.
        if (status.type() == std::filesystem::file_type::not_found) {
            continue;
        }
        // A directory of that name does not count, and the search goes on.
        const bool found = status.type() == std::filesystem::file_type::regular;
        if (error) {
            KestroLuaWarning(L, "ERROR: path() - error occured when fetching path for resource '%s'", name.c_str());
            return 0;
        }
        if (found) {
            lua_pushstring(L, candidate.string().c_str());
            return 1;
        }
    }
    lua_pushnil(L);
    return 1;
}

} // namespace Kestro

// Lua looks for luaopen_ plus the module name with dots as underscores, so this name must stay in
// step with kName. C linkage keeps it unmangled.
extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_onDemandResources(lua_State* L) {
    return Kestro::PluginODR::Open(L);
}
