/*
 * Builds the Lua network module and turns script calls into transfers and host watchers. Open
 * creates one library object per call, stores its pointer in the Lua registry and hands the same
 * pointer to the module's functions, which compare the two before using it. A request goes through
 * ParseArguments, which fills a parameter object and uses ParseFileSpec for body and download
 * files, then becomes a connection that the connection manager owns while the script holds only a
 * canceller. Status listeners live in a map from host to reachability object. Finalizer ends all
 * of this: it clears the registry pointer first, then detaches listeners, cancels connections and
 * deletes the object.
 */
#include "KestroNetworkLibrary.h"

#include "KestroLibrary.h"
#include "KestroLua.h"
#include "KestroPluginChunk.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_KestroDelegate.h"
#include "Vun_LuaChunk.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibSystem.h"
#include "Vun_MHost.h"
#include "Vun_MPlatform.h"
#include "Vun_Reachability.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sys/stat.h>

VUN_LUA_DECLARE_CHUNK(network);

// The compiled Lua half of the library.
extern "C" KESTRO_LUA_EXPORT int KestroPluginLuaLoad_network(lua_State* L) {
    return Vun_LuaLoadChunk_network(L);
}

extern "C" KESTRO_LUA_EXPORT int luaopen_network(lua_State* L) {
    return Kestro::NetworkLibrary::Open(L);
}

namespace Kestro {

namespace {

// Registry slot holding the pointer to the live library. Finalizer sets it to nil, so a pointer
// kept in a closure can be checked against it without being dereferenced.
const char kInstanceKey[] = "Kestro.NetworkLibrary.instance";

// Where the script that called in stands: the nearest Lua function with a
// source of its own (the engine's compiled chunks have none, so a wrapper of
// the library is passed over).
std::string ScriptLocation(lua_State* L) {
    lua_Debug ar;
    // Level 0 is the running C function itself, so the search starts at its caller.
    for (int level = 1; lua_getstack(L, level, &ar); ++level) {
        // C functions report a current line of -1 and so fail the line test.
        if (lua_getinfo(L, "Sl", &ar) && ar.currentline > 0 && std::strcmp(ar.source, "=?") != 0) {
            // luaL_where pushes text such as "main.lua:12: ", separator included, which is why
            // LogProblem puts nothing between the location and its message. The text is copied
            // before the pop, since the Lua string may be collected after it.
            luaL_where(L, level);
            std::string where = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
            lua_pop(L, 1);
            return where;
        }
    }
    return std::string();
}

// Logs one argument problem of the calling script; format is the message.
void LogProblem(lua_State* L, const char* format, ...) KESTRO_LUA_PRINTF(2, 3);
void LogProblem(lua_State* L, const char* format, ...) {
    char message[1024];
    va_list arguments;
    va_start(arguments, format);
    // vsnprintf cuts a longer message at 1023 characters and still terminates it, so long script
    // values in the arguments cannot overrun the buffer.
    std::vsnprintf(message, sizeof(message), format, arguments);
    va_end(arguments);
    KestroLog("ERROR: network: %sinvalid parameter: %s\n", ScriptLocation(L).c_str(), message);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        // tolower is undefined for negative values, and bytes above 127 are negative where char is
        // signed, hence the cast to unsigned char first.
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsURL(const char* text) {
    CURLU* url = curl_url();
    const bool good = url && CURLUE_OK == curl_url_set(url, CURLUPART_URL, text, 0);
    curl_url_cleanup(url);
    return good;
}

// Whether path lies inside one of the game's folders of those kinds, after
// "." and ".." and symbolic links of existing folders are resolved; target is
// the path so resolved.
bool IsInsideFolders(lua_State* L, const std::string& path, bool writableOnly, std::filesystem::path& target) {
    namespace fs = std::filesystem;
    const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L);
    if (!platform || path.empty()) {
        return false;
    }
    std::error_code error;
    // The weak form resolves the part of the path that exists and normalises the rest, so a
    // download target that has not been created yet still gets a result.
    target = fs::weakly_canonical(fs::path(path), error);
    // A path without a last component, such as the root, is refused because ParseFileSpec splits
    // the target into a folder and a name.
    if (error || !target.has_filename()) {
        return false;
    }
    static const int kWritable[] = {Vun::MPlatform::kDocumentsDir, Vun::MPlatform::kTmpDir,
                                    Vun::MPlatform::kCachesDir, Vun::MPlatform::kApplicationSupportDir};
    // The resource folder is listed here only: a body may be read from it, but a download may not
    // be written there.
    static const int kReadable[] = {Vun::MPlatform::kResourceDir,  Vun::MPlatform::kDocumentsDir,
                                    Vun::MPlatform::kTmpDir,       Vun::MPlatform::kCachesDir,
                                    Vun::MPlatform::kApplicationSupportDir};
    const int* kinds = writableOnly ? kWritable : kReadable;
    const size_t count = writableOnly ? std::size(kWritable) : std::size(kReadable);
    for (size_t i = 0; i < count; ++i) {
        Vun::String folder(platform->GetAllocator());
        platform->PathForFile(nullptr, kinds[i], 0, folder);
        if (folder.IsEmpty()) {
            continue;
        }
        // The folder is resolved in the same way as the target. Otherwise a folder reached through
        // a symbolic link would not match a target whose links are already followed.
        const fs::path base = fs::weakly_canonical(fs::path(folder.GetString()), error);
        if (error) {
            continue;
        }
        // The comparison goes by path component, not by text prefix. With base /data/docs, the
        // target /data/docs/a/b.txt gives a/b.txt and is accepted; /data/docs2/x gives ../docs2/x
        // and is refused; the folder itself gives "." and is refused too.
        const fs::path relative = target.lexically_relative(base);
        if (!relative.empty() && *relative.begin() != ".." && relative != ".") {
            return true;
        }
    }
    return false;
}

// The header value a script's value becomes; false for a type that is skipped.
bool HeaderValue(lua_State* L, int index, std::string& value) {
    switch (lua_type(L, index)) {
        case LUA_TBOOLEAN: value = lua_toboolean(L, index) ? "true" : "false"; return true;
        case LUA_TNUMBER: {
            const lua_Number number = lua_tonumber(L, index);
            char text[64];
            // Whole numbers below 2^31 in magnitude print without decimals: 10 becomes "10", 1.5
            // becomes "1.500000" and 3000000000 becomes "3000000000.000000". The bound also keeps
            // the cast to int defined; infinity and NaN fail the test and take the other branch.
            if (number == std::floor(number) && std::fabs(number) < 2147483648.0) {
                std::snprintf(text, sizeof(text), "%i", static_cast<int>(number));
            } else {
                std::snprintf(text, sizeof(text), "%f", number);
            }
            value = text;
            return true;
        }
        // The explicit length keeps zero bytes inside a Lua string.
        case LUA_TSTRING: value.assign(lua_tostring(L, index), lua_strlen(L, index)); return true;
        default: return false;
    }
}

// Header names compare without regard to case, so a script's "content-type" stops the default
// Content-Type from being added a second time.
bool HasHeader(const NetworkRequestParameters& parameters, const char* name) {
    for (const auto& header : parameters.fRequestHeaders) {
        if (Lower(header.first) == Lower(name)) {
            return true;
        }
    }
    return false;
}

int OpenChunk(lua_State* L) {
    return Kestro::RunLibraryChunk(L, &KestroPluginLuaLoad_network, "network");
}

} // namespace

// Without a runtime context or a window, the run loop and the notification centre stay null; the
// connection manager is then made with a null run loop, and reachability objects register no
// observer.
NetworkLibrary::NetworkLibrary(lua_State* L) {
    // The host's run loop drives transfers and reachability notifiers.
    auto* context = static_cast<Vun::MKestroRuntime*>(KestroLuaGetContext(L));
    if (Vun::MHost* host = context ? context->GetAppWindow() : nullptr) {
        fRunLoop = &host->GetRunLoop();
        fCenter = &host->GetNotificationCenter();
    }
    fConnectionManager = std::make_unique<ConnectionManager>(fRunLoop);
}

NetworkLibrary::~NetworkLibrary() = default;

// Returns null before Open has stored the pointer and after Finalizer has cleared it, because
// lua_touserdata gives null for nil.
NetworkLibrary* NetworkLibrary::FromState(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, kInstanceKey);
    auto* library = static_cast<NetworkLibrary*>(lua_touserdata(L, -1));
    lua_pop(L, 1);
    return library;
}

// Raises an error once the library's finaliser ran (a script can call it by
// hand): the pointer its functions hold is then gone.
NetworkLibrary* NetworkLibrary::ToLibrary(lua_State* L) {
    auto* library = static_cast<NetworkLibrary*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The upvalue is only compared here, never followed, until it equals the registered pointer.
    // luaL_error does not return.
    if (!library || library != FromState(L)) {
        luaL_error(L, "the network library has been released");
    }
    return library;
}

int NetworkLibrary::Open(lua_State* L) {
    // The metatable carrying Finalizer must exist before the library is pushed as a userdata
    // below, since that push names it.
    KestroLuaInitializeGCMetatable(L, kMetatableName, &Finalizer);
    InitializeRequestIdMetatable(L);
    auto* library = new NetworkLibrary(L);

    // Cancels everything when the application exits.
    KestroLuaPushRuntime(L);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "addEventListener");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushstring(L, "system");
            lua_pushlightuserdata(L, library);
            lua_pushcclosure(L, &OnSystemEvent, 1);
            // luaL_ref pops what it stores, so a copy is referenced and the closure itself stays
            // on the stack as the third argument. RemoveSystemListener later needs this very
            // function object to unregister it.
            lua_pushvalue(L, -1);
            library->fSystemListenerRef = luaL_ref(L, LUA_REGISTRYINDEX);
            KestroLuaDoCall(L, 3, 0);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);

    lua_pushlightuserdata(L, library);
    lua_setfield(L, LUA_REGISTRYINDEX, kInstanceKey);
    // The library lives until the state closes.
    KestroLuaPushUserdata(L, library, kMetatableName);
    // The userdata is the key and the name the value of this registry entry. The registry holds
    // its keys strongly, so the userdata is not collected, and Finalizer not run by the collector,
    // while the state is open.
    lua_pushstring(L, kMetatableName);
    lua_settable(L, LUA_REGISTRYINDEX);

    static const luaL_Reg kFunctions[] = {{"setStatusListener", &setStatusListener},
                                          {"request_native", &request_native},
                                          {"cancel", &cancel},
                                          {"getConnectionStatus", &getConnectionStatus},
                                          {nullptr, nullptr}};
    // When the module cannot be made, the caller gets nil. The object is not deleted here because
    // the userdata already owns it.
    if (!KestroLibraryNewWithFactory(L, &OpenChunk, kFunctions, library)) {
        lua_pushnil(L);
        return 1;
    }
    // A private reference: a script replacing the global cannot redirect
    // where requests read and write.
    lua_getglobal(L, "_network_pathForFile");
    if (lua_isfunction(L, -1)) {
        library->fPathForFileRef = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        lua_pop(L, 1);
    }
    lua_pushlightuserdata(L, library);
    lua_pushcclosure(L, &ValueForKey, 1);
    KestroLibrarySetExtension(L, -2);
    return 1;
}

int NetworkLibrary::Finalizer(lua_State* L) {
    auto* library = static_cast<NetworkLibrary*>(KestroLuaToUserdata(L, 1));
    if (library) {
        // The registry pointer goes first, so any library function or event handler that runs from
        // here on finds a mismatch and leaves the object alone.
        lua_pushnil(L);
        lua_setfield(L, LUA_REGISTRYINDEX, kInstanceKey);
        for (auto& entry : library->fReachabilities) {
            entry.second->SetListener(L, 0);
        }
        // Destroying the entries stops their notifiers and withdraws their callbacks from the run
        // loop and notification centre, which must happen while both pointers are still in use by
        // this library.
        library->fReachabilities.clear();
        library->fConnectionManager->cancelAllConnections();
        if (library->fPathForFileRef != -1) {
            luaL_unref(L, LUA_REGISTRYINDEX, library->fPathForFileRef);
        }
        delete library;
    }
    return 0;
}

// Answers property reads on the module; the key is at index 2, as in an __index call. Keys other
// than the one tested give nil.
int NetworkLibrary::ValueForKey(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key && 0 == std::strcmp(key, "canDetectNetworkStatusChanges")) {
        lua_pushboolean(L, 1);
        return 1;
    }
    lua_pushnil(L);
    return 1;
}

int NetworkLibrary::OnSystemEvent(lua_State* L) {
    auto* library = static_cast<NetworkLibrary*>(lua_touserdata(L, lua_upvalueindex(1)));
    // The Runtime listener holds a bare pointer and Finalizer does not unregister it, so an event
    // can arrive after the library is deleted. The comparison with the registry turns that into a
    // no-op.
    if (!library || library != FromState(L) || !lua_istable(L, 1)) {
        return 0;
    }
    lua_getfield(L, 1, "type");
    const char* type = lua_tostring(L, -1);
    const bool exiting = type && 0 == std::strcmp(type, "applicationExit");
    lua_pop(L, 1);
    if (exiting) {
        // On exit the listener is withdrawn and the transfers are cancelled, but the object stays
        // alive until Finalizer.
        library->RemoveSystemListener(L);
        library->fConnectionManager->cancelAllConnections();
    }
    return 0;
}

// May be called repeatedly: a reference of -1 means nothing is registered. The reference is
// dropped and reset even when Runtime is no longer a table, so the closure is not kept for
// nothing.
void NetworkLibrary::RemoveSystemListener(lua_State* L) {
    if (fSystemListenerRef == -1) {
        return;
    }
    KestroLuaPushRuntime(L);
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "removeEventListener");
        if (lua_isfunction(L, -1)) {
            lua_pushvalue(L, -2);
            lua_pushstring(L, "system");
            lua_rawgeti(L, LUA_REGISTRYINDEX, fSystemListenerRef);
            KestroLuaDoCall(L, 3, 0);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    luaL_unref(L, LUA_REGISTRYINDEX, fSystemListenerRef);
    fSystemListenerRef = -1;
}

// Reads a file table into spec and resolves it to a path inside the game's folders. The table
// index must be absolute, because values are pushed while it is in use. On failure it returns
// false with problem set, and spec may be partly filled. The stack is left as it was found on each
// return.
bool NetworkLibrary::ParseFileSpec(lua_State* L, int table, bool isResponse, KestroFileSpec& spec,
                                   std::string& problem) {
    const char* owner = isResponse ? "response" : "body";
    lua_getfield(L, table, "filename");
    if (lua_type(L, -1) != LUA_TSTRING) {
        lua_pop(L, 1);
        problem = isResponse ? "response 'filename' value is required and must be a string value"
                             : "body 'filename' value is required and must be a string value";
        return false;
    }
    spec.fFilename = lua_tostring(L, -1);
    lua_pop(L, 1);
    lua_getfield(L, table, "baseDirectory");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        lua_getfield(L, table, "baseDir");
    }
    // Only a download falls back to the documents folder. A body without a base directory passes
    // nil on to the path function.
    if (lua_isnil(L, -1) && isResponse) {
        lua_pop(L, 1);
        Vun::LuaLibSystem::PushDirectory(L, Vun::MPlatform::kDocumentsDir);
    }
    const int baseDirectory = lua_gettop(L);
    // Only a light userdata is recorded in spec, but the path function below receives the script's
    // value whatever its type.
    spec.fBaseDirectory = lua_islightuserdata(L, baseDirectory) ? lua_touserdata(L, baseDirectory) : nullptr;

    std::string path;
    if (fPathForFileRef != -1) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fPathForFileRef);
        lua_pushstring(L, spec.fFilename.c_str());
        lua_pushvalue(L, baseDirectory);
        // The protected call keeps an error in the Lua function from unwinding through this code:
        // path stays empty and the caller reports an unusable file. On success the results are the
        // path at -2 and the resource flag at -1.
        if (0 == lua_pcall(L, 2, 2, 0)) {
            if (lua_type(L, -2) == LUA_TSTRING) {
                path = lua_tostring(L, -2);
            }
            spec.fIsResourceFile = lua_toboolean(L, -1) != 0;
            lua_pop(L, 2);
        } else {
            lua_pop(L, 1);
        }
    }
    lua_pop(L, 1);
    if (path.empty() && !isResponse && spec.fFilename.rfind("file:///", 0) == 0) {
        path = spec.fFilename.substr(7);
        spec.fFilename = path.substr(path.find_last_of('/') + 1);
        KestroLog("WARNING: network: the request body comes from %s\n", path.c_str());
    }
    if (path.empty()) {
        problem = std::string(owner) + " 'filename' value names no usable file: " + spec.fFilename;
        return false;
    }
    // Downloads land in the game's writable folders only; uploads read from
    // the game's own folders only.
    std::filesystem::path resolved;
    if (!IsInsideFolders(L, path, isResponse, resolved)) {
        problem = std::string(owner) + " 'filename' value must name a file in the game's " +
                  (isResponse ? "writable folders" : "folders") + ", was: " + spec.fFilename;
        return false;
    }
    // The full path is kept as the path function gave it, while the folder and name come from the
    // resolved target, with its links already followed.
    spec.fFullPath = path;
    spec.fResolvedFolder = resolved.parent_path().string();
    spec.fResolvedName = resolved.filename().string();
    return true;
}

// Fills p from the Lua arguments. A bad URL or a params value that is not a table ends the parse
// at once; problems inside params are logged and parsing goes on, so one call reports all of them
// before the request is refused.
bool NetworkLibrary::ParseArguments(lua_State* L, NetworkRequestParameters& p) {
    bool valid = true;
    if (lua_type(L, 1) != LUA_TSTRING) {
        LogProblem(L, "First argument to network.request() should be a URL string (got %s)", luaL_typename(L, 1));
        return false;
    }
    p.fRequestURL = lua_tostring(L, 1);
    if (!IsURL(p.fRequestURL.c_str())) {
        LogProblem(L, "URL argument was malformed URL: %s", RedactURL(p.fRequestURL).c_str());
        return false;
    }
    // Index of the first argument not yet used, which lets the method and listener be left out.
    // For (url, "POST", listener, params) it goes 2, 3, 4; for (url, listener) the method stays
    // GET and the listener is found at 2. For (url, "GET", nil, params) the nil at 3 is stepped
    // over only because a fourth argument exists.
    int next = 2;
    p.fMethod = "GET";
    if (lua_type(L, 2) == LUA_TSTRING) {
        p.fMethod = lua_tostring(L, 2);
        next = 3;
    }
    if (KestroLuaIsListener(L, next, "networkRequest")) {
        p.fLuaCallback = std::make_unique<LuaCallback>(L, next);
        ++next;
    } else if (lua_isnil(L, next) && lua_gettop(L) > next) {
        // An empty listener position (the wrappers pass one) is skipped: the
        // params that follow still count.
        ++next;
    }
    const int params = next;
    if (lua_isnoneornil(L, params)) {
        p.fIsValid = true;
        return true;
    }
    if (!lua_istable(L, params)) {
        LogProblem(L, "Fourth argument to network.request(), if provided, should be a params table (got %s)",
                   luaL_typename(L, params));
        return false;
    }

    lua_getfield(L, params, "headers");
    if (lua_istable(L, -1)) {
        p.fHasRequestHeaders = true;
        for (lua_pushnil(L); lua_next(L, -2); lua_pop(L, 1)) {
            // Keys of other types are skipped before lua_tostring, which would turn a number key
            // into a string in place and confuse the next lua_next.
            if (lua_type(L, -2) != LUA_TSTRING) {
                continue;
            }
            const std::string name = lua_tostring(L, -2);
            std::string value;
            // A script's Content-Length is dropped without a message, as are values that are not a
            // boolean, number or string. The recorded size is measured from the body below.
            if (Lower(name) == Lower("Content-Length") || !HeaderValue(L, -1, value)) {
                continue;
            }
            if (Lower(name) == "content-type") {
                const std::string charset = getContentTypeEncoding(value);
                if (!charset.empty() && !IsKnownCharset(charset)) {
                    LogProblem(L, "'header' value for Content-Type header contained an unsupported character encoding: %s",
                               charset.c_str());
                    valid = false;
                }
            }
            p.fRequestHeaders.emplace_back(name, value);
        }
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'headers' value of params table, if provided, should be a table (got %s)", luaL_typename(L, -1));
        valid = false;
    }
    lua_pop(L, 1);

    // Must be read before the body, whose kind and default Content-Type depend on it. The headers
    // come earlier still, because the body step checks whether a Content-Type was given.
    lua_getfield(L, params, "bodyType");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const std::string type = Lower(lua_tostring(L, -1));
        if (type == "text" || type == "binary") {
            p.fIsBodyTypeText = type == "text";
        } else {
            LogProblem(L, "'bodyType' value of params table was invalid, must be either \"text\" or \"binary\", but was: \"%s\"",
                       lua_tostring(L, -1));
            valid = false;
        }
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'bodyType' value of params table, if provided, should be a string value (got %s)",
                   luaL_typename(L, -1));
        valid = false;
    }
    lua_pop(L, 1);

    lua_getfield(L, params, "body");
    if (lua_type(L, -1) == LUA_TSTRING) {
        // Taken with its length, so a binary body may contain zero bytes.
        p.fRequestBody.assign(lua_tostring(L, -1), lua_strlen(L, -1));
        p.fRequestBodySize = static_cast<int64_t>(p.fRequestBody.size());
        p.fBodyKind = p.fIsBodyTypeText ? NetworkRequestParameters::kTextBody : NetworkRequestParameters::kBytesBody;
        if (!HasHeader(p, "Content-Type")) {
            p.fHasRequestHeaders = true;
            p.fRequestHeaders.emplace_back("Content-Type", p.fIsBodyTypeText ? "text/plain; charset=UTF-8"
                                                                             : "application/octet-stream");
        }
    } else if (lua_istable(L, -1)) {
        // A file body counts as binary whatever bodyType said.
        p.fIsBodyTypeText = false;
        std::string problem;
        if (!ParseFileSpec(L, lua_gettop(L), false, p.fRequestBodyFile, problem)) {
            LogProblem(L, "%s", problem.c_str());
            valid = false;
        } else {
            struct stat info;
            // The size is measured now, while parsing; if stat fails it is recorded as 0.
            p.fRequestBodySize = 0 == stat(p.fRequestBodyFile.fFullPath.c_str(), &info) ? info.st_size : 0;
            p.fBodyKind = NetworkRequestParameters::kFileBody;
            // Unlike a string body, a file gets no default type, so a missing Content-Type makes
            // the request invalid.
            if (!HasHeader(p, "Content-Type")) {
                LogProblem(L, "Request Content-Type header is required when request 'body' is specified");
                valid = false;
            }
        }
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "Either body string or table specifying body file is required if 'body' is specified");
        valid = false;
    }
    lua_pop(L, 1);

    lua_getfield(L, params, "progress");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const int direction = NetworkRequestParameters::DirectionFromString(lua_tostring(L, -1));
        if (direction == NetworkRequestParameters::kUnknown) {
            LogProblem(L, "'progress' value of params table was invalid, if provided, must be either \"upload\" or \"download\", but was: \"%s\"",
                       lua_tostring(L, -1));
            valid = false;
        } else {
            p.fProgressDirection = direction;
        }
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'progress' value of params table, if provided, should be a string value (got %s)",
                   luaL_typename(L, -1));
        valid = false;
    }
    lua_pop(L, 1);

    lua_getfield(L, params, "response");
    if (lua_istable(L, -1)) {
        // Parsed into a local and copied on success only, so a failed parse does not leave a
        // half-filled response in p.
        KestroFileSpec spec;
        std::string problem;
        if (ParseFileSpec(L, lua_gettop(L), true, spec, problem)) {
            p.fResponse = spec;
        } else {
            LogProblem(L, "%s", problem.c_str());
            valid = false;
        }
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'response' value of params table, if provided, should be a table specifying response location values");
        valid = false;
    }
    lua_pop(L, 1);

    lua_getfield(L, params, "timeout");
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const lua_Number timeout = lua_tonumber(L, -1);
        // Fractions are cut off, so 30.9 gives 30. Values below 1, NaN and values from 2147483647
        // up become 0 without a message; the upper bound keeps the cast to int defined.
        p.fTimeout = timeout >= 1.0 && timeout < 2147483647.0 ? static_cast<int>(timeout) : 0;
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'timeout' value of params table, if provided, should be a numeric value (got %s)",
                   luaL_typename(L, -1));
        valid = false;
    }
    lua_pop(L, 1);

    // The one params entry whose wrong type is ignored silently instead of making the request
    // invalid.
    lua_getfield(L, params, "debug");
    if (lua_isboolean(L, -1)) {
        p.fIsDebug = lua_toboolean(L, -1) != 0;
    }
    lua_pop(L, 1);

    lua_getfield(L, params, "handleRedirects");
    if (lua_isboolean(L, -1)) {
        p.fHandleRedirects = lua_toboolean(L, -1) != 0;
    } else if (!lua_isnil(L, -1)) {
        LogProblem(L, "'handleRedirects' value of params table, if provided, should be a boolean value (got %s)",
                   luaL_typename(L, -1));
        valid = false;
    }
    lua_pop(L, 1);

    p.fIsValid = valid;
    return valid;
}

// Starts a transfer and returns its request id. Bad arguments, already logged, return nothing,
// while a request that cannot be initialised raises a Lua error.
int NetworkLibrary::request_native(lua_State* L) {
    NetworkLibrary* library = ToLibrary(L);
    auto parameters = std::make_unique<NetworkRequestParameters>();
    if (!library || !library->ParseArguments(L, *parameters)) {
        return 0;
    }
    KestroURLRequest request;
    std::string error;
    if (!request.Init(*parameters, error)) {
        // lua_error does not return, so the parameters, with the script's listener, are released
        // before it. lua_pushstring copies the message.
        parameters.reset();
        lua_pushstring(L, error.c_str());
        return lua_error(L);
    }
    ConnectionManager& manager = *library->fConnectionManager;
    auto connection = std::make_unique<KestroURLConnection>(std::move(request), std::move(parameters), manager);
    KestroURLConnection* started = connection.get();
    // The pointer and the canceller are taken before ownership moves to the manager. The canceller
    // is shared, so the script's id can outlive the connection.
    const std::shared_ptr<NSRequestCanceller> canceller = started->GetCanceller();
    // The manager takes the connection before it starts. Start then runs through the raw pointer,
    // so the manager must keep the connection alive during that call.
    manager.onStartConnection(std::move(connection));
    started->Start();
    PushRequestId(L, canceller);
    return 1;
}

int NetworkLibrary::cancel(lua_State* L) {
    const std::shared_ptr<NSRequestCanceller> canceller = ToRequestCanceller(L, 1);
    if (!canceller) {
        LogProblem(L, "network.cancel() expects a requestId returned from a call to network.request()");
        return 0;
    }
    // The true returned below means that the id was valid and the cancel was passed on, not that a
    // transfer was still running.
    canceller->Cancel();
    lua_pushboolean(L, 1);
    return 1;
}

int NetworkLibrary::getConnectionStatus(lua_State* L) {
    // The default route's flags, read once.
    uint32_t flags = 0;
    // If there is no reachability object or its flags cannot be read, flags stays 0 and the script
    // sees both fields as false.
    if (const auto reachability = Vun_Reachability::reachabilityForInternetConnection()) {
        if (!reachability->ReadFlags(flags)) {
            flags = 0;
        }
    }
    lua_createtable(L, 0, 2);
    lua_pushboolean(L, (flags & Vun_Reachability::kReachable) != 0);
    lua_setfield(L, -2, "isConnected");
    lua_pushboolean(L, (flags & Vun_Reachability::kIsWWAN) != 0);
    lua_setfield(L, -2, "isMobile");
    return 1;
}

// Sets, replaces or, with nil or no second argument, removes the listener for a host. Hosts are
// compared as exact text, so "Example.com" and "example.com" are watched separately.
int NetworkLibrary::setStatusListener(lua_State* L) {
    NetworkLibrary* library = ToLibrary(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        LogProblem(L, "First argument to network.setStatusListener() should be a host name string");
        return 0;
    }
    if (!library) {
        return 0;
    }
    const std::string host = lua_tostring(L, 1);
    auto found = library->fReachabilities.find(host);
    if (!lua_isnoneornil(L, 2)) {
        if (!KestroLuaIsListener(L, 2, PlatformReachability::kReachabilityListenerEvent)) {
            LogProblem(L, "Second argument to network.setStatusListener(), if provided, must be a listener or nil");
            return 0;
        }
        // A host already watched keeps its object and only swaps the listener, so the delayed
        // first report is not scheduled again.
        if (found == library->fReachabilities.end()) {
            found = library->fReachabilities
                        .emplace(host, std::make_unique<AppleReachability>(L, kPlatformReachabilityHost, host.c_str(), library->fRunLoop,
                                                                           library->fCenter))
                        .first;
        }
        found->second->SetListener(L, 2);
        return 0;
    }
    if (found != library->fReachabilities.end()) {
        // Taken out of the map before it is detached, so the map no longer knows the host when the
        // object is destroyed at the end of this block.
        std::unique_ptr<PlatformReachability> reachability = std::move(found->second);
        library->fReachabilities.erase(found);
        reachability->SetListener(L, 0);
    }
    return 0;
}

} // namespace Kestro
