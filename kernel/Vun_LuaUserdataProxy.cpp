/*
 * Connects native objects to Lua userdata whose reads and writes are passed to an adapter. A proxy
 * is pinned by a registry reference while its owner needs it; detaching cuts it off from the
 * object, dropping the reference lets Lua collect the userdata, and the finalizer then deletes the
 * proxy. Reads that the adapter does not answer can still yield a generated "_properties" text.
 * The file path part is simpler: its userdata owns a small record that is deleted on collection.
 */
#include "Vun_LuaUserdataProxy.h"

#include "Vun_Lua.h"
#include "Vun_LuaPropertyText.h"
#include "Vun_PropertyKeyHash.h"

#include "Vun_LuaBaseDirectory.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>
#include <string>

namespace Vun {

namespace {

// The proxy held by the userdata at index when it is a proxy userdata.
LuaUserdataProxy* TestProxy(lua_State* L, int index) {
    // Null covers both a foreign userdata and a proxy userdata whose box was emptied by the
    // finalizer.
    void** box = static_cast<void**>(Lua::TestUserdata(L, index, LuaUserdataProxy::kMetatableName));
    return box ? static_cast<LuaUserdataProxy*>(*box) : nullptr;
}

} // namespace

const char LuaUserdataProxy::kMetatableName[] = "libvun/Vun_LuaUserdataProxy";
const char FilePath::kMetatableName[] = "FilePath";

void LuaUserdataProxy::Initialize(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"__index", &LuaUserdataProxy::Index},
        {"__newindex", &LuaUserdataProxy::NewIndex},
        {"__gc", &LuaUserdataProxy::Finalize},
        {nullptr, nullptr},
    };
    Lua::InitializeMetatable(L, kMetatableName, kMethods);
}

LuaUserdataProxy::LuaUserdataProxy(void* object) : fObject(object), fAdapter(nullptr), fRef(kNoRef), fState(nullptr) {}

LuaUserdataProxy::~LuaUserdataProxy() = default;

LuaUserdataProxy* LuaUserdataProxy::New(lua_State* L, void* object) {
    auto* proxy = new LuaUserdataProxy(object);
    proxy->PushNewUserdata(L);
    // luaL_ref pops the userdata, so the stack is left as it was and the registry alone keeps the
    // proxy alive.
    proxy->fRef = luaL_ref(L, LUA_REGISTRYINDEX);
    proxy->fState = L;
    return proxy;
}

void LuaUserdataProxy::PushNewUserdata(lua_State* L) {
    Lua::PushUserdata(L, this, kMetatableName);
}

void LuaUserdataProxy::CreateUserdata(lua_State* L) {
    if (fRef == kNoRef) {
        PushNewUserdata(L);
        fRef = luaL_ref(L, LUA_REGISTRYINDEX);
        fState = L;
    }
}

// Unlike Release, this leaves object and adapter in place. Once the reference is gone a collection
// may delete the proxy, so an owner should not rely on the pointer afterwards.
void LuaUserdataProxy::ReleaseOwnReference() {
    if (fRef != kNoRef && fState) {
        luaL_unref(fState, LUA_REGISTRYINDEX, fRef);
    }
    fRef = kNoRef;
    fState = nullptr;
}

void LuaUserdataProxy::Push(lua_State* L) const {
    if (fRef == kNoRef) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fRef);
}

LuaUserdataProxy* LuaUserdataProxy::ToProxy(lua_State* L, int index) {
    if (lua_type(L, index) != LUA_TUSERDATA) {
        return nullptr;
    }
    // Only the proxy userdata holds a proxy: any other userdata is an
    // argument error, never read as one.
    return static_cast<LuaUserdataProxy*>(Lua::CheckUserdata(L, index, kMetatableName));
}

// The adapter is told while the object is still set, so it can reach it one last time. Clearing
// both fields makes a repeated call do nothing, as when Release is followed by the finalizer.
void LuaUserdataProxy::DetachUserdata() {
    if (fObject && fAdapter) {
        fAdapter->WillFinalize(*this);
    }
    fObject = nullptr;
    fAdapter = nullptr;
}

void LuaUserdataProxy::Release(lua_State* L) {
    DetachUserdata();
    if (fRef != kNoRef) {
        luaL_unref(L, LUA_REGISTRYINDEX, fRef);
        fRef = kNoRef;
    }
}

// Returning 0 values makes the read yield nil in Lua, which is what a detached proxy, a key that
// is not a string or an unknown key gives.
int LuaUserdataProxy::Index(lua_State* L) {
    auto* proxy = TestProxy(L, 1);
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    if (!proxy || !key || !proxy->fAdapter || !proxy->fObject) {
        return 0;
    }
    const MLuaUserdataAdapter* adapter = proxy->fAdapter;
    int count = adapter->ValueForKey(*proxy, L, key);
    if (count > 0) {
        return count;
    }
    // The generated description is a fallback: an adapter that answers "_properties" itself has
    // already returned above.
    if (std::strcmp(key, "_properties") != 0) {
        return 0;
    }
    const PropertyKeyHash* hash = adapter->GetHash(L);
    if (!hash) {
        return 0;
    }
    std::string text;
    bool any = false;
    const char* const* names = hash->GetSourceKeys();
    for (uint32_t i = 0; i < hash->GetKeyCount(); ++i) {
        const char* name = names[i];
        if (std::strchr(name, '#')) {
            continue;
        }
        const int top = lua_gettop(L);
        int pushed = adapter->ValueForKey(*proxy, L, name);
        if (pushed > 0) {
            // Set even when the value has no textual form. If values exist but none can be
            // described, the result is an empty string, whereas no values at all gives nil.
            any = true;
            std::string fragment = LuaPropertyToJSON(L, -1, name);
            if (!fragment.empty()) {
                if (!text.empty()) {
                    text += ", ";
                }
                text += fragment;
            }
        }
        // Resetting after each property keeps the stack from growing with the number of names.
        lua_settop(L, top);
    }
    if (!any) {
        return 0;
    }
    // The members carry no outer braces, for example "x": 10, "name": "a"; LuaPropertyToJSON adds
    // the braces when it embeds this text under a key.
    lua_pushlstring(L, text.data(), text.size());
    return 1;
}

// Writes to a detached proxy or with a key that is not a string are dropped silently, and the
// adapter's result is ignored, so an unhandled key raises no error here.
int LuaUserdataProxy::NewIndex(lua_State* L) {
    auto* proxy = TestProxy(L, 1);
    if (proxy && proxy->fObject && proxy->fAdapter && lua_type(L, 2) == LUA_TSTRING) {
        proxy->fAdapter->SetValueForKey(*proxy, L, lua_tostring(L, 2), 3);
    }
    return 0;
}

int LuaUserdataProxy::Finalize(lua_State* L) {
    auto* proxy = static_cast<LuaUserdataProxy*>(Lua::CheckUserdata(L, 1, kMetatableName));
    if (!proxy) {
        return 0;
    }
    // A proxy still referenced by the registry is not collected; one whose
    // reference was dropped is gone from the native side too.
    proxy->DetachUserdata();
    // A reference can still be held here when the whole state is being closed, since that
    // finalizes referenced userdata too.
    if (proxy->fRef != kNoRef) {
        luaL_unref(L, LUA_REGISTRYINDEX, proxy->fRef);
        proxy->fRef = kNoRef;
    }
    // The userdata no longer leads anywhere.
    *static_cast<void**>(lua_touserdata(L, 1)) = nullptr;
    delete proxy;
    return 0;
}

// ----------------------------------------------------------------------------
// FilePath

namespace {

// Emptying the box makes a second run delete a null pointer, which does nothing.
int FilePathFinalize(lua_State* L) {
    void** box = static_cast<void**>(luaL_checkudata(L, 1, FilePath::kMetatableName));
    delete static_cast<FilePath*>(*box);
    *box = nullptr;
    return 0;
}

// Valid directory indices are 0 to 11.
constexpr int kBaseDirectoryCount = 12;

} // namespace

void FilePath::Initialize(lua_State* L) {
    Lua::InitializeGCMetatable(L, kMetatableName, &FilePathFinalize);
}

int FilePath::Push(lua_State* L, const char* filename, int baseDirectory) {
    auto* path = new FilePath();
    if (filename) {
        path->filename = filename;
    }
    path->baseDirectory = baseDirectory;
    Lua::PushUserdata(L, path, kMetatableName);
    return 1;
}

// The record stays owned by the userdata, so the pointer is good only while that userdata is
// alive.
FilePath* FilePath::Check(lua_State* L, int index) {
    return static_cast<FilePath*>(*static_cast<void**>(luaL_checkudata(L, index, kMetatableName)));
}

// lua_isstring accepts numbers as well, so newMask(5) uses the file name "5"; other types return
// no value. A directory outside the range, such as -1 or 12, falls back to 0.
int FilePath::LuaNewMask(lua_State* L) {
    if (!lua_isstring(L, 1)) {
        return 0;
    }
    int directory = LuaBaseDirectory::ToDirectory(L, 2, 0);
    if (directory < 0 || directory >= kBaseDirectoryCount) {
        directory = 0;
    }
    return Push(L, lua_tostring(L, 1), directory);
}

} // namespace Vun
