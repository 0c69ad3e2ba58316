/*
 * Serves the Lua functions of the plugin from a folder on the local disk. Setup fills a holder
 * with that folder, the key-value store, the run loop and the notification centre, and the
 * functions here fetch the holder through Library. Document calls do their file work at once,
 * collect the outcome in a DocResult and pass it to PostToMain, which delivers it to the listener
 * as a Lua event. Outside changes to the store travel through the notification centre to
 * OnStoreChanged. Two pieces of holder state link separate calls: fSeen, the hash of each document
 * as last read or written, and fConflictHandles, the handles docConflicts gave out.
 */
#include "KestroICloudLibrary.h"

#include "KestroCloudRecords.h"

#include "KestroLua.h"
#include "KestroLuaLog.h"
#include "KestroNativeValue.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_KestroDelegate.h"
#include "Vun_LuaContext.h"
#include "Vun_MHost.h"
#include "Vun_MPlatform.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

// Lua's require looks for this exact symbol: "luaopen_" and the module name with its dots turned
// into underscores.
extern "C" KESTRO_LUA_EXPORT int luaopen_plugin_iCloud(lua_State* L) {
    return Kestro::PluginICloud::Open(L);
}

namespace fs = std::filesystem;

namespace Kestro {

const char kCloudStoreChangedNotification[] = "KestroCloudKeyValueStoreDidChangeExternally";

namespace {

using Holder = PluginICloudHolder;

Holder* Library(lua_State* L) {
    return PluginICloud::ToLibrary(L);
}

// The calling state may be a coroutine that is gone by the time an event is delivered, so
// listeners are called on the main state where there is one.
lua_State* MainState(lua_State* L) {
    lua_State* main = KestroLuaGetKestroThread(L);
    return main ? main : L;
}

// ---------------------------------------------------------------------------
// Key-value store

void PostStoreChange(Holder& holder, CloudStoreChange change) {
    if (!holder.fCenter) {
        return;
    }
    Vun::HostNotificationCenter* center = holder.fCenter;
    // The block takes the centre's pointer and its own copy of the change, so it does not refer to
    // the caller's variables when it runs later.
    holder.PostToMain([center, change = std::move(change)]() {
        center->Post(kCloudStoreChangedNotification, nullptr, std::any(change));
    });
}

// Turns a notification into a Lua event. The pointer form of any_cast gives null for a foreign
// payload instead of throwing, and the listener is tested again because it may have been cleared
// since the change was posted.
void OnStoreChanged(PluginICloudObserver& observer, const Vun::HostNotification& notification) {
    const CloudStoreChange* change = std::any_cast<CloudStoreChange>(&notification.fUserInfo);
    Holder* holder = observer.library;
    if (!change || !holder || !holder->fL || !holder->fKVSListener.IsSet()) {
        return;
    }
    static const char* const kReasons[] = {"serverChange", "initialSync", "quotaViolation", "accountChange"};
    // The reason is used as an index into the four names, so anything outside 0 to 3 becomes
    // "unknown".
    const bool known = change->reason >= 0 && change->reason <= 3;
    lua_State* L = holder->fL;
    KestroLuaNewEvent(L, PluginICloud::kKVSEvent);
    lua_pushstring(L, known ? kReasons[change->reason] : "unknown");
    lua_setfield(L, -2, "type");
    // Only "quotaViolation" (2) and "accountChange" (3) are marked as errors.
    PluginEvents::SetError(L, change->reason == 2 || change->reason == 3);
    if (change->hasKeys) {
        lua_createtable(L, static_cast<int>(change->keys.size()), 0);
        for (size_t i = 0; i < change->keys.size(); ++i) {
            lua_pushlstring(L, change->keys[i].data(), change->keys[i].size());
            // Lua arrays start at 1, so the key at index 0 goes to slot 1.
            lua_rawseti(L, -2, static_cast<int>(i + 1));
        }
        lua_setfield(L, -2, "keys");
    }
    PluginEvents::Send(L, holder->fKVSListener.Get());
}

// Merges with the file and announces what came from outside. If another writer changed only
// "score", the listener gets a "serverChange" event with keys {"score"}. When the call fails
// nothing is posted, and since the store kept its old values, the next successful call finds the
// same differences.
bool SynchronizeStore(Holder& holder) {
    std::vector<std::string> changed;
    if (!holder.fStore || !holder.fStore->Synchronize(&changed)) {
        return false;
    }
    if (!changed.empty()) {
        CloudStoreChange change;
        change.reason = 0;
        change.hasKeys = true;
        change.keys = std::move(changed);
        PostStoreChange(holder, std::move(change));
    }
    return true;
}

int setKVSListener(lua_State* L) {
    Holder* holder = Library(L);
    // The old listener goes first, so calling with something that is no listener simply switches
    // the events off.
    holder->fKVSListener.Release(holder->fL ? holder->fL : L);
    if (KestroLuaIsListener(L, 1, PluginICloud::kKVSEvent)) {
        holder->fKVSListener.Set(L, 1);
    }
    // The observer is made on the first call and kept; later calls only exchange the listener.
    // This is also where fL gets its value.
    if (!holder->fObserver) {
        holder->fL = MainState(L);
        holder->fObserver = std::make_unique<PluginICloudObserver>();
        holder->fObserver->library = holder;
        if (holder->fCenter) {
            // The callback holds a plain pointer to the observer, so the observer must stay alive
            // until it is removed from the centre. PluginICloudHolder::Release keeps that order.
            PluginICloudObserver* observer = holder->fObserver.get();
            holder->fCenter->AddObserver(observer, kCloudStoreChangedNotification, nullptr,
                                         [observer](const Vun::HostNotification& n) { OnStoreChanged(*observer, n); });
        }
    }
    return 0;
}

int set(lua_State* L) {
    Holder* holder = Library(L);
    // lua_type is used because lua_isstring would also accept a number.
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaWarning(L, "iCloud.set() - first parameter (key) must be a string");
        return 0;
    }
    KestroValue* value = nullptr;
    // Types without a case, such as booleans and nil, leave value null and end in the warning
    // below.
    switch (lua_type(L, 2)) {
    case LUA_TNUMBER:
        value = KestroValueNewNumber(lua_tonumber(L, 2));
        break;
    case LUA_TSTRING: {
        size_t length = 0;
        const char* text = lua_tolstring(L, 2, &length);
        value = KestroValueNewString(text, length);
        break;
    }
    case LUA_TTABLE:
        value = KestroLuaCreateDictionary(L, 2);
        break;
    default:
        break;
    }
    if (!value) {
        KestroLuaWarning(
            L, "%s", "iCloud.set() - second parameter (value) must be a number, a string or table with string field names");
        return 0;
    }
    size_t keyLength = 0;
    const char* key = lua_tolstring(L, 1, &keyLength);
    // The store keeps its own encoded string, so the value can be released right after. The number
    // 1, for instance, is kept as the tag 'n' and the bytes of the double. The file is not touched
    // until the next synchronisation.
    holder->fStore->Set(std::string(key, keyLength), EncodeCloudValue(value));
    KestroValueRelease(value);
    return 0;
}

// An unknown key, an encoding that cannot be decoded and a value that cannot be pushed all give
// nil. A key that is not a string gives a warning and no result at all.
int get(lua_State* L) {
    Holder* holder = Library(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaWarning(L, "iCloud.get() - first parameter (key) must be a string");
        return 0;
    }
    size_t keyLength = 0;
    const char* key = lua_tolstring(L, 1, &keyLength);
    const std::string* encoded = holder->fStore->Get(std::string(key, keyLength));
    KestroValue* value = encoded ? DecodeCloudValue(*encoded) : nullptr;
    int pushed = value ? KestroLuaPushValue(L, value) : 0;
    if (value) {
        KestroValueRelease(value);
    }
    if (!pushed) {
        lua_pushnil(L);
    }
    return 1;
}

int deleteKey(lua_State* L) {
    Holder* holder = Library(L);
    if (lua_type(L, 1) != LUA_TSTRING) {
        KestroLuaWarning(L, "iCloud.delete() - first parameter (key) must be a string");
        return 0;
    }
    size_t keyLength = 0;
    const char* key = lua_tolstring(L, 1, &keyLength);
    // A key unknown here is still marked as removed, so the next synchronisation drops it from the
    // file as well.
    holder->fStore->Remove(std::string(key, keyLength));
    return 0;
}

// Packs three bytes into a 24-bit number and cuts it into four 6-bit indexes: "Man" is 0x4D616E,
// which gives 19, 22, 5, 46 and so "TWFu". The 16 bytes of an identity token make five full groups
// and one byte over, 24 characters ending in "==".
std::string Base64(const std::string& bytes) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap for inputs shorter than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // char may be signed; without the casts a byte of 0x80 or more would spread its sign bit
        // over its neighbours.
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8) | uint8_t(bytes[i + 2]);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], kAlphabet[n & 63]};
    }
    // One byte left over gives two characters and two "=", two bytes left over give three
    // characters and one "=". An input divisible by three, the empty one included, needs neither
    // branch.
    if (i + 1 == bytes.size()) {
        const uint32_t n = uint8_t(bytes[i]) << 16;
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const uint32_t n = (uint8_t(bytes[i]) << 16) | (uint8_t(bytes[i + 1]) << 8);
        out += {kAlphabet[(n >> 18) & 63], kAlphabet[(n >> 12) & 63], kAlphabet[(n >> 6) & 63], '='};
    }
    return out;
}

// The local account's identity: random bytes made once and kept with the
// cloud folder.
int identityToken(lua_State* L) {
    Holder* holder = Library(L);
    const std::string path = holder->fRoot + "/account";
    std::optional<std::string> token = ReadWholeFile(path, kCloudNoteFileLimit);
    // A file of any other length counts as no token and is replaced.
    if (!token || token->size() != 16) {
        std::random_device device;
        std::string bytes(16, '\0');
        for (char& c : bytes) {
            c = static_cast<char>(device() & 0xff);
        }
        // A token that could not be saved would differ on the next call, so nil is returned
        // instead.
        if (!WriteFileAtomically(path, bytes)) {
            lua_pushnil(L);
            return 1;
        }
        token = bytes;
    }
    const std::string text = Base64(*token);
    lua_pushstring(L, text.c_str());
    return 1;
}

int synchronize(lua_State* L) {
    lua_pushboolean(L, SynchronizeStore(*Library(L)) ? 1 : 0);
    return 1;
}

int table(lua_State* L) {
    Holder* holder = Library(L);
    lua_newtable(L);
    // Entries that cannot be decoded or pushed are left out and the rest is still returned.
    for (const auto& [key, encoded] : holder->fStore->GetAll()) {
        KestroValue* value = DecodeCloudValue(encoded);
        if (!value) {
            continue;
        }
        lua_pushlstring(L, key.data(), key.size());
        // On success key and value lie above the table, which is therefore at -3. On failure only
        // the key is there and has to be popped.
        if (KestroLuaPushValue(L, value)) {
            lua_rawset(L, -3);
        } else {
            lua_pop(L, 1);
        }
        KestroValueRelease(value);
    }
    return 1;
}

// ---------------------------------------------------------------------------
// Documents

struct DocParams {
    std::string containerId;
    // Stays false for an empty name, so "missing or empty" is a single test.
    bool hasFilename = false;
    std::string filename;
    // True for an empty string as well: writing an empty document is allowed.
    bool hasContents = false;
    std::string contents;
    bool hasConflict = false;
    std::string conflict;
    // An owned reference. Each path must either pass it to SendDocResult, which deletes it after
    // the event, or give it to DropListener.
    KestroLuaRef listener = nullptr;
};

struct ConflictVersion {
    std::string origin;
    // Seconds since the epoch with a fraction, or 0 when the file's time could not be read.
    double time = 0;
    std::string dataHandle;
};

// The outcome of one call, held apart from Lua until the event is built. The has flags decide
// which fields the event gets, so empty contents can be told from no contents. isError without
// hasError is a failure with no code or text to report.
struct DocResult {
    // Only the pointer is kept while the event waits on the run loop, so it must be a string
    // literal, as the callers here pass.
    const char* type = "";
    bool isError = false;
    bool hasError = false;
    CloudIOError error;
    bool hasContents = false;
    std::string contents;
    bool hasFiles = false;
    std::vector<std::string> files;
    bool hasConflicts = false;
    std::vector<ConflictVersion> conflicts;
};

// Reads a parameters table (or a plain file name) at index 1. The listener
// reference is made only when it is a listener for the document event.
DocParams ReadDocParams(lua_State* L) {
    DocParams p;
    if (lua_type(L, 1) == LUA_TSTRING) {
        size_t length = 0;
        const char* text = lua_tolstring(L, 1, &length);
        p.filename.assign(text, length);
        // The short form carries a name and nothing else. It is enough for calls like docDelete,
        // while docRead refuses it for want of a listener.
        p.hasFilename = length > 0;
        return p;
    }
    if (!lua_istable(L, 1)) {
        return p;
    }
    // Pops what it fetched whether or not it was a string, so index 1 and the stack height stay as
    // they were. Numbers are not converted.
    auto readString = [L](const char* field, std::string& out) {
        lua_getfield(L, 1, field);
        bool found = false;
        if (lua_type(L, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            out.assign(text, length);
            found = true;
        }
        lua_pop(L, 1);
        return found;
    };
    readString("containerId", p.containerId);
    p.hasFilename = readString("filename", p.filename) && !p.filename.empty();
    p.hasContents = readString("contents", p.contents);
    p.hasConflict = readString("conflict", p.conflict) && !p.conflict.empty();
    lua_getfield(L, 1, "onComplete");
    if (KestroLuaIsListener(L, -1, PluginICloud::kDocEvent)) {
        // The reference keeps the function alive after the parameters table is gone, until the
        // event has been sent.
        p.listener = KestroLuaNewRef(L, -1);
    }
    lua_pop(L, 1);
    return p;
}

// Clears the pointer too, so a second call finds nothing to do. docWrite relies on this when both
// the file name and the contents are missing.
void DropListener(lua_State* L, DocParams& p) {
    if (p.listener) {
        KestroLuaDeleteRef(L, p.listener);
        p.listener = nullptr;
    }
}

// Makes one folder name of any container id, so an id cannot reach outside "containers".
// "iCloud.com/x y" becomes "iCloud.com_x_y", and an empty id becomes "default".
std::string ContainerFolder(const Holder& holder, const std::string& containerId) {
    std::string name = containerId.empty() ? "default" : containerId;
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        if (!safe) {
            c = '_';
        }
    }
    // With slashes already replaced, a leading dot is the last way to "." or "..": the id ".."
    // becomes "_.". The name cannot be empty here.
    if (name[0] == '.') {
        name[0] = '_';
    }
    return holder.fRoot + "/containers/" + name;
}

// A document name names one file of the container's "Documents" folder:
// no folders, no "." or "..".
bool IsDocumentName(const std::string& name) {
    // A zero byte would end the path early in the C calls, which would then open another file than
    // the one checked.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

// Answers false without a cloud folder, without a file name or with an unfit one, and sets path
// only when it answers true.
bool DocumentPath(const Holder& holder, const DocParams& p, std::string& path) {
    if (holder.fRoot.empty() || !p.hasFilename || !IsDocumentName(p.filename)) {
        return false;
    }
    path = ContainerFolder(holder, p.containerId) + "/Documents/" + p.filename;
    return true;
}

// Does not test the file name itself; callers go through DocumentPath first, as they do for
// OriginFile.
std::string VersionsFolder(const Holder& holder, const DocParams& p) {
    return ContainerFolder(holder, p.containerId) + "/Versions/" + p.filename;
}

// Holds the name of the device that last wrote the document, kept apart so that it does not show
// up in docList.
std::string OriginFile(const Holder& holder, const DocParams& p) {
    return ContainerFolder(holder, p.containerId) + "/Origins/" + p.filename;
}

std::string DeviceName() {
    // gethostname may leave a cut-off name without its closing zero. It is given one byte less
    // than the buffer has, so the last zero stays.
    char name[256] = {};
    if (0 != gethostname(name, sizeof name - 1) || name[0] == '\0') {
        return "Linux";
    }
    return name;
}

// Takes over the listener reference: the event is built and sent on the main state, and the
// reference is deleted afterwards. Without a listener the result is dropped.
void SendDocResult(Holder& holder, lua_State* L, KestroLuaRef listener, DocResult result) {
    if (!listener) {
        return;
    }
    lua_State* main = MainState(L);
    // The result moves into the block because the calling function has usually returned when the
    // block runs.
    holder.PostToMain([main, listener, result = std::move(result)]() {
        lua_State* L = main;
        KestroLuaNewEvent(L, PluginICloud::kDocEvent);
        lua_pushstring(L, result.type);
        lua_setfield(L, -2, "type");
        PluginEvents::SetError(L, result.isError, result.hasError ? result.error.text.c_str() : nullptr,
                               result.error.code);
        if (result.hasContents) {
            // The length is passed along, so contents with zero bytes arrive whole.
            lua_pushlstring(L, result.contents.data(), result.contents.size());
            lua_setfield(L, -2, "contents");
        }
        if (result.hasFiles) {
            lua_createtable(L, static_cast<int>(result.files.size()), 0);
            for (size_t i = 0; i < result.files.size(); ++i) {
                lua_pushstring(L, result.files[i].c_str());
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
            lua_setfield(L, -2, "files");
        }
        if (result.hasConflicts) {
            lua_createtable(L, static_cast<int>(result.conflicts.size()), 0);
            for (size_t i = 0; i < result.conflicts.size(); ++i) {
                const ConflictVersion& version = result.conflicts[i];
                lua_createtable(L, 0, 3);
                lua_pushstring(L, version.origin.c_str());
                lua_setfield(L, -2, "origin");
                lua_pushnumber(L, version.time);
                lua_setfield(L, -2, "time");
                lua_pushstring(L, version.dataHandle.c_str());
                lua_setfield(L, -2, "dataHandle");
                // The finished row is on top and the list just below it; rawseti stores the row
                // and pops it, leaving the list ready for the next one.
                lua_rawseti(L, -2, static_cast<int>(i + 1));
            }
            lua_setfield(L, -2, "conflicts");
        }
        PluginEvents::Send(L, listener);
        KestroLuaDeleteRef(L, listener);
    });
}

void SetIOError(DocResult& result, const CloudIOError& error) {
    result.isError = true;
    result.hasError = true;
    result.error = error;
}

CloudIOError ErrorFromCode(const std::error_code& code) {
    return CloudIOError{code.value(), code.message()};
}

void Warn(lua_State* L, const char* message) {
    // The message goes in as an argument, so a percent sign in it is not taken for a format.
    KestroLuaWarning(L, "%s", message);
}

// The checks every document function shares: the listener (when required,
// with the function's own wording) and the file name (when required).
bool CheckDocParams(lua_State* L, DocParams& p, const char* noFile, const char* noListener) {
    bool ok = true;
    // Both checks run even if the first fails, so the script learns of both mistakes in one call.
    if (noFile && !p.hasFilename) {
        Warn(L, noFile);
        ok = false;
    }
    if (noListener && !p.listener) {
        Warn(L, noListener);
        ok = false;
    }
    // The reference is given up here, so callers can return at once after a false answer.
    if (!ok) {
        DropListener(L, p);
    }
    return ok;
}

// A document call that needs no more than its parameters: they are read and
// checked (noFile and noListener are the warnings, null where the call does
// without), work fills in the result of the event type, and the result goes
// to the listener.
template <typename Work>
int DocCall(lua_State* L, const char* type, const char* noFile, const char* noListener, Work work) {
    Holder* holder = Library(L);
    DocParams p = ReadDocParams(L);
    if (!CheckDocParams(L, p, noFile, noListener)) {
        return 0;
    }
    DocResult result;
    result.type = type;
    // Runs before the Lua call returns; only the event may come later. Where the listener is
    // optional the work is done without one too.
    work(*holder, p, result);
    SendDocResult(*holder, L, p.listener, std::move(result));
    return 0;
}

int docInit(lua_State* L) {
    return DocCall(L, "docInit", nullptr, "iCloud.docInit() - onComplete parameter is missing or invalid",
                   [](Holder& holder, const DocParams& p, DocResult& result) {
        std::error_code code;
        if (holder.fRoot.empty()) {
            result.isError = true;
        } else {
            fs::create_directories(ContainerFolder(holder, p.containerId) + "/Documents", code);
            // The error code is tested and not the return value, which is also false when the
            // folder already exists.
            if (code) {
                SetIOError(result, ErrorFromCode(code));
            }
        }
    });
}

int docList(lua_State* L) {
    Holder* holder = Library(L);
    DocParams p = ReadDocParams(L);
    if (!CheckDocParams(L, p,
                        nullptr,
                        "iCloud.docList() - onComplete parameter is missing or invalid")) {
        return 0;
    }
    if (holder->fRoot.empty()) {
        DropListener(L, p);
        return 0;
    }
    DocResult result;
    result.type = "docList";
    result.hasFiles = true;
    std::error_code code;
    // With an error code given, a folder that cannot be opened yields no entries, so a container
    // never initialised lists as empty.
    for (const fs::directory_entry& entry :
         fs::directory_iterator(ContainerFolder(*holder, p.containerId) + "/Documents", code)) {
        if (entry.is_regular_file(code)) {
            result.files.push_back(entry.path().filename().string());
        }
    }
    // The file system hands out entries in no fixed order.
    std::sort(result.files.begin(), result.files.end());
    SendDocResult(*holder, L, p.listener, std::move(result));
    return 0;
}

// Writes a document and first saves the copy on disk as a conflict version if it was changed from
// outside. Problems with the parameters end in a warning and no event; later failures are reported
// to the listener.
int docWrite(lua_State* L) {
    Holder* holder = Library(L);
    DocParams p = ReadDocParams(L);
    bool ok = CheckDocParams(L, p,
                        "iCloud.docWrite() - filename parameter is missing or empty",
                        nullptr);
    if (!p.hasContents) {
        Warn(L, "iCloud.docWrite() - contents parameter is missing");
        DropListener(L, p);
        ok = false;
    }
    if (!ok) {
        return 0;
    }
    DocResult result;
    result.type = "docWrite";
    std::string path;
    if (!DocumentPath(*holder, p, path)) {
        result.isError = true;
    } else if (p.contents.size() > kCloudDocumentFileLimit) {
        // A document is read back only up to this size: one larger would be
        // saved for good and never read again, so the copy there is kept.
        SetIOError(result, CloudIOError{EFBIG, std::strerror(EFBIG)});
    } else {
        // The copy on disk is no longer the one this device last wrote or
        // read: another device saved it meanwhile. Its contents are kept as a
        // conflict version before ours replace them.
        std::error_code code;
        // Absent when this run has neither read nor written the document. There is then nothing to
        // compare with, and the file is replaced without a version being kept.
        auto seen = holder->fSeen.find(path);
        std::optional<std::string> current =
            fs::exists(path, code) ? ReadWholeFile(path, kCloudDocumentFileLimit) : std::nullopt;
        // Say this device wrote "A", another saved "B" and now "C" is written. The hash of "B"
        // differs from the remembered hash of "A", so "B" goes to Versions as number 1 before "C"
        // replaces it.
        if (current && seen != holder->fSeen.end() && std::hash<std::string>{}(*current) != seen->second) {
            const std::string folder = VersionsFolder(*holder, p);
            fs::create_directories(folder, code);
            std::string version;
            // Takes the first free number: with 1 and 2 present the new version is 3.
            for (int n = 1;; ++n) {
                version = folder + "/" + std::to_string(n);
                if (!fs::exists(version, code)) {
                    break;
                }
            }
            // Must be read before the new document is written, because after that the origin file
            // names this device.
            const std::string origin =
                ReadWholeFile(OriginFile(*holder, p), kCloudNoteFileLimit).value_or("unknown device");
            // The origin goes first, so a listing that already finds the version also finds where
            // it came from.
            WriteFileAtomically(version + ".origin", origin);
            WriteFileAtomically(version, *current);
        }
        CloudIOError error;
        if (WriteFileAtomically(path, p.contents, &error)) {
            // Remembered only after a successful write. Without it the next docWrite would take
            // this device's own contents for a foreign change.
            holder->fSeen[path] = std::hash<std::string>{}(p.contents);
            WriteFileAtomically(OriginFile(*holder, p), DeviceName());
        } else {
            SetIOError(result, error);
        }
    }
    SendDocResult(*holder, L, p.listener, std::move(result));
    return 0;
}

// Fills the result with the document and remembers its hash, so a later docWrite knows which state
// the script has seen.
void ReadInto(Holder& holder, const std::string& path, DocResult& result) {
    CloudIOError error;
    std::optional<std::string> bytes = ReadWholeFile(path, kCloudDocumentFileLimit, &error);
    if (!bytes) {
        SetIOError(result, error);
        return;
    }
    result.hasContents = true;
    result.contents = std::move(*bytes);
    // Hashed from result.contents, since bytes has been moved from.
    holder.fSeen[path] = std::hash<std::string>{}(result.contents);
}

int docRead(lua_State* L) {
    return DocCall(L, "docRead", "iCloud.docRead() - filename parameter is missing or empty",
                   "iCloud.docRead() - onComplete parameter is missing or invalid",
                   [](Holder& holder, const DocParams& p, DocResult& result) {
        std::string path;
        if (!DocumentPath(holder, p, path)) {
            result.isError = true;
        } else {
            ReadInto(holder, path, result);
        }
    });
}

int docCheck(lua_State* L) {
    return DocCall(L, "docCheck", "iCloud.docCheck() - filename parameter is missing or empty",
                   "iCloud.docCheck() - onComplete parameter is missing or empty",
                   [](Holder& holder, const DocParams& p, DocResult& result) {
        std::string path;
        std::error_code code;
        // DocumentPath has to come first, as it fills path; when it fails the file system is not
        // asked. A missing document sets only the error flag, with no code or text.
        result.isError = !DocumentPath(holder, p, path) || !fs::is_regular_file(path, code);
    });
}

int docConflicts(lua_State* L) {
    return DocCall(L, "docConflicts", "iCloud.docConflicts() - filename parameter is missing or empty",
                   "iCloud.docConflicts() - onComplete parameter is missing or empty",
                   [](Holder& holder, const DocParams& p, DocResult& result) {
        std::string path;
        if (!DocumentPath(holder, p, path)) {
            result.isError = true;
        } else {
            std::error_code code;
            std::vector<fs::path> versions;
            for (const fs::directory_entry& entry : fs::directory_iterator(VersionsFolder(holder, p), code)) {
                // Every version has a companion file naming its origin, which is not a version
                // itself.
                if (entry.is_regular_file(code) && entry.path().extension() != ".origin") {
                    versions.push_back(entry.path());
                }
            }
            std::sort(versions.begin(), versions.end());
            for (const fs::path& version : versions) {
                ConflictVersion conflict;
                conflict.origin =
                    ReadWholeFile(version.string() + ".origin", kCloudNoteFileLimit).value_or("unknown device");
                struct stat info {};
                if (0 == stat(version.c_str(), &info)) {
                    // 10 seconds and 500000000 nanoseconds become 10.5. If stat fails the time
                    // stays 0 and the version is still listed.
                    conflict.time = static_cast<double>(info.st_mtim.tv_sec) + info.st_mtim.tv_nsec / 1e9;
                }
                conflict.dataHandle = "file://" + version.string();
                // Registering the handle is what allows docConflictData to read it; a handle the
                // holder has not listed is refused there.
                holder.fConflictHandles.insert(conflict.dataHandle);
                result.conflicts.push_back(std::move(conflict));
            }
            // With no versions the event has no "conflicts" field at all, not an empty table.
            result.hasConflicts = !result.conflicts.empty();
        }
    });
}

int docConflictData(lua_State* L) {
    Holder* holder = Library(L);
    DocParams p = ReadDocParams(L);
    if (!p.hasConflict) {
        Warn(L, "iCloud.docConflictData() - conflict parameter is missing or empty");
        DropListener(L, p);
        return 0;
    }
    if (!p.listener) {
        Warn(L, "iCloud.docConflictData() - onComplete parameter is missing or empty");
    }
    // Only versions this library listed are read: a handle is never taken as
    // a path of its own.
    if (p.conflict.rfind("file://", 0) != 0 || !holder->fConflictHandles.count(p.conflict)) {
        Warn(L, "iCloud.docConflictData() - invalid parameter. This function only accepts a 'dataHandle' field from iCloud.conflictsForFile()");
        DropListener(L, p);
        return 0;
    }
    DocResult result;
    result.type = "docConflictData";
    CloudIOError error;
    std::optional<std::string> bytes = ReadWholeFile(p.conflict.substr(7), kCloudDocumentFileLimit, &error);
    if (bytes) {
        result.hasContents = true;
        result.contents = std::move(*bytes);
    } else {
        SetIOError(result, error);
    }
    SendDocResult(*holder, L, p.listener, std::move(result));
    return 0;
}

enum class FileAction { Delete, Download, Evict, Resolve };

// Carries out the four calls that act on a document without returning data. The listener is
// optional: no warning text is passed for it, so the action also runs without one.
int FileWork(lua_State* L, const char* name, const char* noFile, FileAction action) {
    return DocCall(L, name, noFile, nullptr, [action](Holder& holder, const DocParams& p, DocResult& result) {
        std::string path;
        std::error_code code;
        if (!DocumentPath(holder, p, path)) {
            result.isError = true;
        } else if (action == FileAction::Resolve) {
            const std::string folder = VersionsFolder(holder, p);
            // The handles are withdrawn along with the files they name. erase returns the next
            // element, which keeps the loop valid while it removes.
            for (auto it = holder.fConflictHandles.begin(); it != holder.fConflictHandles.end();) {
                // The closing slash limits the match to this folder: the versions of "a" do not
                // take those of "ab" with them.
                it = it->rfind("file://" + folder + "/", 0) == 0 ? holder.fConflictHandles.erase(it) : std::next(it);
            }
            // A folder that does not exist is no error here, so resolving a document without
            // conflicts succeeds.
            fs::remove_all(folder, code);
            if (code) {
                SetIOError(result, ErrorFromCode(code));
            }
        } else if (action == FileAction::Delete) {
            // remove returns false with no error code when the file was not there, and that case
            // is reported as ENOENT.
            if (!fs::remove(path, code)) {
                SetIOError(result, code ? ErrorFromCode(code) : CloudIOError{ENOENT, std::strerror(ENOENT)});
            } else {
                // Forgets the hash, so a document that later appears under this name is not
                // compared with the deleted one. Failing to remove the origin file does not spoil
                // the result.
                holder.fSeen.erase(path);
                fs::remove(OriginFile(holder, p), code);
            }
        } else if (!fs::is_regular_file(path, code)) {
            // Every document of the local account is always on this device:
            // downloading and evicting succeed for any document it has.
            SetIOError(result, CloudIOError{ENOENT, std::strerror(ENOENT)});
        }
    });
}

int docDelete(lua_State* L) {
    return FileWork(L, "docDelete", "iCloud.docDelete() - filename parameter is missing or empty", FileAction::Delete);
}
int docDownload(lua_State* L) {
    return FileWork(L, "docDownload", "iCloud.docDownload() - filename parameter is missing or empty", FileAction::Download);
}
int docEvict(lua_State* L) {
    return FileWork(L, "docEvict", "iCloud.docEvict() - filename parameter is missing or empty", FileAction::Evict);
}
int docResolve(lua_State* L) {
    return FileWork(L, "docResolve", "iCloud.docResolve() - filename parameter is missing or empty", FileAction::Resolve);
}

// Returns no values, so a script that uses the result of a stubbed function sees nil.
int Stub(lua_State*) {
    return 0;
}

// Gives the folder all cloud files live in, or an empty string when it cannot be determined. A
// support folder of "/data/game/Support" gives "/data/game/iCloud".
std::string CloudRoot(lua_State* L) {
    const Vun::MPlatform* platform = Vun::LuaContext::GetPlatform(L);
    if (!platform) {
        return {};
    }
    Vun::String folder(platform->GetAllocator());
    platform->PathForFile(nullptr, Vun::MPlatform::kApplicationSupportDir, 0, folder);
    if (folder.IsEmpty()) {
        return {};
    }
    // Beside the game's own folders (in its data folder), not among them.
    return (fs::path(folder.GetString()).parent_path() / "iCloud").string();
}

// Asks system.getInfo("environment") through Lua. A missing table, a missing function or a failing
// call all count as not being in the simulator.
bool RunsInSimulator(lua_State* L) {
    const int top = lua_gettop(L);
    bool simulator = false;
    lua_getglobal(L, "system");
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "getInfo");
        if (lua_isfunction(L, -1)) {
            lua_pushstring(L, "environment");
            // The protected call keeps an error in getInfo from breaking the loading of the
            // plugin.
            if (0 == lua_pcall(L, 1, 1, 0)) {
                const char* environment = lua_tostring(L, -1);
                simulator = environment && 0 == std::strcmp(environment, "simulator");
            }
        }
    }
    // Each way through leaves a different number of values behind, so the stack is cut back to its
    // starting height in one place.
    lua_settop(L, top);
    return simulator;
}

} // namespace

// The names scripts see. Open also walks this table up to the null entry to build its stubs, so
// the closing entry is required and a function added here gets a stub by itself.
const luaL_Reg PluginICloud::kFunctions[] = {
    {"setKVSListener", setKVSListener},
    {"set", set},
    {"get", get},
    {"delete", deleteKey},
    {"identityToken", identityToken},
    {"synchronize", synchronize},
    {"table", table},
    {"docInit", docInit},
    {"docList", docList},
    {"docWrite", docWrite},
    {"docRead", docRead},
    {"docCheck", docCheck},
    {"docConflicts", docConflicts},
    {"docDelete", docDelete},
    {"docDownload", docDownload},
    {"docEvict", docEvict},
    {"docResolve", docResolve},
    {"docConflictData", docConflictData},
    {"recordAccountStatus", CloudRecordsLua::recordAccountStatus},
    {"recordCreate", CloudRecordsLua::recordCreate},
    {"recordFetch", CloudRecordsLua::recordFetch},
    {"recordFetchMultiple", CloudRecordsLua::recordFetchMultiple},
    {"recordQuery", CloudRecordsLua::recordQuery},
    {"recordDelete", CloudRecordsLua::recordDelete},
    {"recordCreateZone", CloudRecordsLua::recordCreateZone},
    {nullptr, nullptr},
};

PluginICloudHolder::PluginICloudHolder() = default;
PluginICloudHolder::~PluginICloudHolder() = default;

void PluginICloudHolder::Release(lua_State* L) {
    // Nothing set in this run is lost when the game ends.
    if (fStore) {
        // Null because nobody is left to be told about outside changes.
        fStore->Synchronize(nullptr);
    }
    fKVSListener.Release(fL ? fL : L);
    // The centre's callback holds the bare observer pointer, so it is taken off before the
    // observer is destroyed.
    if (fObserver && fCenter) {
        fCenter->RemoveObserver(fObserver.get());
    }
    fObserver.reset();
}

// Runs a block later on the run loop, or at once when there is none, so callers must not count on
// it running after they return.
void PluginICloudHolder::PostToMain(std::function<void()> block) {
    if (!fRunLoop) {
        block();
        return;
    }
    // Only a weak token travels with the block. If the holder is gone when its turn comes, the
    // block is skipped, since it may use what belonged to the holder.
    fRunLoop->Post([alive = fLife.GetWeak(), block = std::move(block)]() {
        if (LifeToken::Alive(alive)) {
            block();
        }
    });
}

void PluginICloud::Setup(lua_State* L, PluginICloudHolder& holder) {
    auto* context = static_cast<Vun::MKestroRuntime*>(KestroLuaGetContext(L));
    // Without a host both pointers are left alone: PostToMain then runs blocks directly if there
    // is no run loop, and store changes are not announced if there is no centre.
    if (Vun::MHost* host = context ? context->GetAppWindow() : nullptr) {
        holder.fRunLoop = &host->GetRunLoop();
        holder.fCenter = &host->GetNotificationCenter();
    }
    holder.fRoot = CloudRoot(L);
    // The store is made even without a folder, so set and get work in memory. Its empty path makes
    // each Synchronize answer false.
    holder.fStore = std::make_unique<CloudKeyValueStore>(holder.fRoot.empty() ? std::string()
                                                                              : holder.fRoot + "/KeyValueStore");
    if (!holder.fRoot.empty()) {
        // Loads the saved values. They would all count as outside changes to an empty store, so no
        // list of changed keys is asked for.
        holder.fStore->Synchronize(nullptr);
    }
    holder.fRecords = std::make_unique<CloudRecordDatabases>(holder.fRoot.empty() ? std::string()
                                                                                  : holder.fRoot + "/Records.sqlite");
    CloudRecordsLua::Register(L);
}

// Outside the simulator the usual library opens. Inside it the same names are registered with Stub
// behind them, so scripts still load and their calls do nothing.
int PluginICloud::Open(lua_State* L) {
    if (!RunsInSimulator(L)) {
        return PluginLibrary::Open(L);
    }
    KestroLuaWarning(L, "iCloud plugin would not work in Kestro Simulator.");
    // Built on the first call and kept for the life of the process, so opening the plugin again
    // uses the same list.
    static std::vector<luaL_Reg> stubs = [] {
        std::vector<luaL_Reg> list;
        for (const luaL_Reg* entry = kFunctions; entry->name; ++entry) {
            list.push_back({entry->name, Stub});
        }
        list.push_back({nullptr, nullptr});
        return list;
    }();
    KestroLuaInitializeGCMetatable(L, kMetatableName, &Finalizer);
    // This holder does not go through Setup here, so it has no store or folder; Release allows for
    // a missing store.
    KestroLuaPushUserdata(L, new PluginICloudHolder(), kMetatableName);
    // The 1 makes the userdata just pushed an upvalue shared by the registered functions.
    luaI_openlib(L, kName, stubs.data(), 1);
    return 1;
}

} // namespace Kestro
