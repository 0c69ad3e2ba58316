#include "Vun_LuaProxy.h"

#include "Vun_DisplayObject.h"
#include "Vun_DisplayObjectExtensionsBase.h"
#include "Vun_Lua.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_MLuaProxyable.h"


#include <new>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

const char LuaProxy::kMetatableName[] = "Proxy";
const char LuaProxyConstant::kMetatableName[] = "ProxyConstant";

namespace {

// Stands in for the object when a constant's property table is asked.
class PlaceholderProxyable : public MLuaProxyable {
public:
    void InitProxy(lua_State*) override {}
    LuaProxy* GetProxy() const override { return nullptr; }
    void DetachProxy() override {}
};

PlaceholderProxyable& Placeholder() {
    static PlaceholderProxyable placeholder;
    return placeholder;
}

// 0 for "x", 1 for "y", -1 for any other key (null: not a string).
int PositionKey(const char* key, size_t length) {
    if (length != 1) {
        return -1;
    }
    return key[0] == 'x' ? 0 : (key[0] == 'y' ? 1 : -1);
}

const char kTableExpected[] =
    "ERROR: table expected. If this is a function call, you might have used '.' instead of ':'";

} // namespace

void LuaProxy::Initialize(lua_State* L) {
    Lua::InitializeGCMetatable(L, kMetatableName, &LuaProxy::Finalize);
    // Offered "x" and "y" only: every other key's access skips the hooks.
    lua_setfieldhooks(L, &LuaProxy::ProxyIndex, &LuaProxy::GetField, &LuaProxy::ProxyNewIndex, &LuaProxy::SetField, 1);
    LuaProxyConstant::Initialize(L);
    LuaUserdataProxy::Initialize(L);
}

LuaProxy::LuaProxy(MLuaProxyable& object, const LuaProxyVTable& vtable)
    : fObject(&object), fVTable(&vtable), fRef(kNoRef), fHasExtensions(false),
      fPassesPosition(vtable.PassesPosition()) {}

static_assert(sizeof(LuaProxy) <= 3 * sizeof(void*), "a proxy and its userdata's header fit 56 bytes");

LuaProxy* LuaProxy::New(lua_State* L, MLuaProxyable& object, const LuaProxyVTable& vtable, const char* className) {
    luaL_checkstack(L, 4, "proxy");
    // The userdata's block is the proxy itself.
    LuaProxy* proxy = new (lua_newuserdata(L, sizeof(LuaProxy))) LuaProxy(object, vtable);
    // Lua frees the block: its finalizer must run to let go of the object,
    // also in a state whose display library was never opened.
    luaL_getmetatable(L, kMetatableName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        Lua::NewGCMetatable(L, kMetatableName, &LuaProxy::Finalize);
    }
    lua_setmetatable(L, -2);
    // Room for "_proxy" and "_class" from the start.
    lua_createtable(L, 0, 2);
    proxy->RetainTable(L);
    lua_pushvalue(L, -2);
    lua_setfield(L, -2, "_proxy");
    lua_getfield(L, LUA_REGISTRYINDEX, className);
    lua_setfield(L, -2, "_class");
    Lua::PushRuntime(L);
    if (lua_istable(L, -1)) {
        // A raw read: the script may give Runtime a metatable whose look-ups
        // raise, and a proxy is made in the middle of building its object.
        lua_pushliteral(L, "_proxy");
        lua_rawget(L, -2);
        lua_setmetatable(L, -3);
    }
    lua_pop(L, 3);
    return proxy;
}

const LuaProxyVTable* LuaProxy::GetExtensionsTable() const {
    if (!fHasExtensions || !fObject) {
        return nullptr;
    }
    return static_cast<const DisplayObject*>(fObject)->GetExtensions();
}

void LuaProxy::Push(lua_State* L) const {
    if (fRef == kNoRef) {
        lua_pushnil(L);
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fRef);
}

void MLuaProxyable::PushProxy(lua_State* L) const {
    if (const LuaProxy* proxy = GetProxy()) {
        proxy->Push(L);
    } else {
        lua_pushnil(L);
    }
}

void LuaProxy::RetainTable(lua_State* L) {
    if (fRef == kNoRef) {
        lua_pushvalue(L, -1);
        fRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

void LuaProxy::Invalidate(lua_State* L) {
    if (fRef != kNoRef) {
        Push(L);
        if (lua_istable(L, -1)) {
            lua_pushnil(L);
            lua_setfield(L, -2, "_proxy");
            lua_pushnil(L);
            lua_setfield(L, -2, "_class");
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
        lua_pop(L, 1);
    }
    if (MLuaProxyable* object = fObject) {
        fObject = nullptr;
        object->DetachProxy();
    }
}

void LuaProxy::ReleaseRef(lua_State* L) {
    if (fRef != kNoRef) {
        luaL_unref(L, LUA_REGISTRYINDEX, fRef);
        fRef = kNoRef;
    }
}

bool LuaProxy::IsProxy(lua_State* L, int index) {
    index = Lua::Normalize(L, index);
    if (!lua_istable(L, index)) {
        return false;
    }
    lua_pushstring(L, "_proxy");
    lua_rawget(L, index);
    const bool result = lua_type(L, -1) == LUA_TUSERDATA;
    lua_pop(L, 1);
    return result;
}

LuaProxy* LuaProxy::GetProxy(lua_State* L, int index) {
    index = Lua::Normalize(L, index);
    if (!lua_istable(L, index)) {
        luaL_error(L, kTableExpected);
        return nullptr;
    }
    lua_pushstring(L, "_proxy");
    lua_rawget(L, index);
    LuaProxy* proxy = nullptr;
    if (!lua_isnil(L, -1)) {
        proxy = ToProxy(L, -1);
    }
    lua_pop(L, 1);
    return proxy;
}

MLuaProxyable* LuaProxy::GetProxyableObject(lua_State* L, int index) {
    LuaProxy* proxy = GetProxy(L, index);
    return proxy ? proxy->fObject : nullptr;
}

MLuaProxyable* LuaProxy::CheckProxyableObject(lua_State* L, int index, const LuaProxyVTable& table) {
    if (!lua_istable(L, index)) {
        return nullptr;
    }
    lua_getfield(L, index, "_proxy");
    void* p = Lua::TestUserdata(L, -1, kMetatableName);
    lua_pop(L, 1);
    auto* proxy = static_cast<LuaProxy*>(p);
    if (!proxy || proxy->fVTable != &table) {
        return nullptr;
    }
    return proxy->fObject;
}

LuaProxy* LuaProxy::ToProxy(lua_State* L, int index) {
    return static_cast<LuaProxy*>(luaL_checkudata(L, index, kMetatableName));
}

LuaProxy* LuaProxy::IndexedProxy(lua_State* L) {
    // The common case in one step: table[upvalue 1] is a userdata whose
    // metatable is the one kept in upvalue 2 (filled by the first look-up
    // below). Anything else takes the steps below, with their errors.
    if (void* block = lua_rawgetudataup(L, 1)) {
        return static_cast<LuaProxy*>(block);
    }
    if (lua_type(L, lua_upvalueindex(1)) != LUA_TSTRING) {
        return GetProxy(L, 1);
    }
    if (!lua_istable(L, 1)) {
        luaL_error(L, kTableExpected);
        return nullptr;
    }
    lua_pushvalue(L, lua_upvalueindex(1));
    lua_rawget(L, 1);
    LuaProxy* proxy = nullptr;
    if (!lua_isnil(L, -1)) {
        // The proxy class's metatable is kept in upvalue 2 after the first
        // look-up; anything else takes the checked path and its error.
        void* block = lua_touserdata(L, -1);
        bool known = false;
        if (block && lua_getmetatable(L, -1)) {
            if (lua_isnil(L, lua_upvalueindex(2))) {
                luaL_getmetatable(L, kMetatableName);
                lua_replace(L, lua_upvalueindex(2));
            }
            known = lua_rawequal(L, -1, lua_upvalueindex(2)) != 0;
            lua_pop(L, 1);
        }
        proxy = known ? static_cast<LuaProxy*>(block) : ToProxy(L, -1);
    }
    lua_pop(L, 1);
    return proxy;
}

int LuaProxy::ProxyIndex(lua_State* L) {
    LuaProxy* proxy = IndexedProxy(L);
    if (!proxy || !proxy->fObject) {
        return 0;
    }
    const int type = lua_type(L, 2);
    if (type == LUA_TNIL) {
        luaL_error(L, "ERROR: nil key supplied for property lookup.");
        return 0;
    }
    size_t length = 0;
    const char* key = type == LUA_TSTRING ? lua_tolstring(L, 2, &length) : nullptr;
    const int position = PositionKey(key, length);
    if (position >= 0 && proxy->fPassesPosition) {
        LuaDisplayObjectProxyVTable::PushPosition(L, static_cast<DisplayObject&>(*proxy->fObject), position == 0);
        return 1;
    }
    int count = proxy->fVTable->ValueForKey(L, *proxy->fObject, key);
    if (count == 0 && proxy->fHasExtensions) {
        if (const LuaProxyVTable* extensions = proxy->GetExtensionsTable()) {
            count = extensions->ValueForKey(L, *proxy->fObject, key);
        }
    }
    if (count > 0) {
        return count;
    }
    lua_getfield(L, 1, "_class");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return 0;
    }
    lua_pushvalue(L, 2);
    lua_gettable(L, -2);
    lua_remove(L, -2);
    return 1;
}

int LuaProxy::ProxyNewIndex(lua_State* L) {
    LuaProxy* proxy = IndexedProxy(L);
    if (!proxy || !proxy->fObject) {
        return 0;
    }
    const char* key = nullptr;
    const int type = lua_type(L, 2);
    lua_settop(L, 3);
    const LuaProxyVTable* extensions = proxy->GetExtensionsTable();
    if (type == LUA_TSTRING && !extensions) {
        // A body's extensions see every assignment first; without them the
        // position goes straight to the object.
        size_t length = 0;
        key = lua_tolstring(L, 2, &length);
        const int position = PositionKey(key, length);
        if (position >= 0 && proxy->fPassesPosition) {
            LuaDisplayObjectProxyVTable::SetPosition(L, static_cast<DisplayObject&>(*proxy->fObject), position == 0, 3);
            return 0;
        }
    }
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        // A copy is converted (at index 4), so the key itself stays as given
        // for the raw set below.
        lua_pushvalue(L, 2);
        key = lua_tostring(L, 4);
    }
    bool handled = false;
    if (extensions) {
        handled = extensions->SetValueForKey(L, *proxy->fObject, key, 3);
    }
    if (!handled && proxy->fObject) {
        handled = proxy->fVTable->SetValueForKey(L, *proxy->fObject, key, 3);
    }
    if (!handled) {
        lua_pushvalue(L, 2);
        lua_pushvalue(L, 3);
        lua_rawset(L, 1);
    }
    return 0;
}

// The interpreter asks these only for a string key of a table whose `_proxy`
// is a proxy userdata; what they decline takes ProxyIndex or ProxyNewIndex,
// which give the same answer for what they take.
int LuaProxy::GetField(lua_State*, void* block, const char* key, size_t length, double* value) {
    const LuaProxy* proxy = static_cast<const LuaProxy*>(block);
    const int position = PositionKey(key, length);
    if (position < 0 || !proxy->fPassesPosition || !proxy->fObject) {
        return 0;
    }
    *value = LuaDisplayObjectProxyVTable::Position(static_cast<DisplayObject&>(*proxy->fObject), position == 0);
    return 1;
}

int LuaProxy::SetField(lua_State* L, void* block, const char* key, size_t length, double value) {
    const LuaProxy* proxy = static_cast<const LuaProxy*>(block);
    const int position = PositionKey(key, length);
    // A body's extensions see every assignment first.
    if (position < 0 || !proxy->fPassesPosition || !proxy->fObject || proxy->GetExtensionsTable()) {
        return 0;
    }
    // Level 0: without a call of its own, the running function is the
    // script making the assignment.
    LuaDisplayObjectProxyVTable::SetPosition(L, static_cast<DisplayObject&>(*proxy->fObject), position == 0,
                                             static_cast<float>(value), 0);
    return 1;
}

int LuaProxy::ProxyRegister(lua_State* L) {
    const int nameType = lua_type(L, 1);
    if ((nameType == LUA_TSTRING || nameType == LUA_TNUMBER) && lua_istable(L, 2)) {
        lua_pushvalue(L, 1);
        lua_pushvalue(L, 2);
        lua_settable(L, LUA_REGISTRYINDEX);
        lua_pushboolean(L, 1);
    } else {
        lua_pushboolean(L, 0);
    }
    return 1;
}

int LuaProxy::Finalize(lua_State* L) {
    LuaProxy* proxy = ToProxy(L, 1);
    if (MLuaProxyable* object = proxy->fObject) {
        proxy->fObject = nullptr;
        object->DetachProxy();
    }
    proxy->~LuaProxy();
    return 0;
}

// ----------------------------------------------------------------------------
// LuaProxyConstant

void LuaProxyConstant::Initialize(lua_State* L) {
    static const luaL_Reg kMethods[] = {
        {"__index", &LuaProxyConstant::Index},
        {"__gc", &LuaProxyConstant::Finalize},
        {nullptr, nullptr},
    };
    Lua::InitializeMetatable(L, kMetatableName, kMethods);
}

void LuaProxyConstant::Push(lua_State* L, const LuaProxyVTable& vtable) {
    Lua::PushUserdata(L, new LuaProxyConstant(vtable), kMetatableName);
}

LuaProxyConstant* LuaProxyConstant::ToConstant(lua_State* L, int index) {
    return static_cast<LuaProxyConstant*>(Lua::CheckUserdata(L, index, kMetatableName));
}

int LuaProxyConstant::Index(lua_State* L) {
    LuaProxyConstant* constant = ToConstant(L, 1);
    if (!constant || lua_type(L, 2) != LUA_TSTRING) {
        return 0;
    }
    return constant->fVTable->ValueForKey(L, Placeholder(), lua_tostring(L, 2));
}

int LuaProxyConstant::Finalize(lua_State* L) {
    void** box = static_cast<void**>(luaL_checkudata(L, 1, kMetatableName));
    delete static_cast<LuaProxyConstant*>(*box);
    *box = nullptr;
    return 0;
}

} // namespace Vun
