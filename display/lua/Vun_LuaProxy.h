// Lua proxy tables: a plain table holding the userdata `_proxy` (whose block
// is the LuaProxy itself) and `_class`, whose metatable (Runtime._proxy) sends every read
// and write to the object's property table. Keys no property table knows are
// read from the class table and written into the proxy table itself.
//
// LuaProxyConstant serves module tables whose properties are computed.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;

namespace Vun {

class LuaProxyVTable;
class MLuaProxyable;

class LuaProxy {
public:
    static constexpr int32_t kNoRef = -2;
    static const char kMetatableName[];

    // The "Proxy" and "ProxyConstant" metatables and the proxy functions of
    // the system library (also the userdata proxies' metatable).
    static void Initialize(lua_State* L);

    static bool IsProxy(lua_State* L, int index);
    // Raises the "table expected" error for a value that is not a table;
    // null when the table has no `_proxy`. A `_proxy` that is not a proxy
    // userdata raises an argument error.
    static LuaProxy* GetProxy(lua_State* L, int index);
    static MLuaProxyable* GetProxyableObject(lua_State* L, int index);
    // The object behind the proxy table at index when its property table is
    // exactly table; null for anything else (never raises).
    static MLuaProxyable* CheckProxyableObject(lua_State* L, int index, const LuaProxyVTable& table);
    // The proxy of a "Proxy" userdata (argument error for anything else).
    static LuaProxy* ToProxy(lua_State* L, int index);

    // The Lua functions of the system table.
    static int ProxyIndex(lua_State* L);
    // The proxy of the table at index 1 inside ProxyIndex and ProxyNewIndex:
    // GetProxy without interning the field's key or checking the class by
    // name when their closure carries them.
    static LuaProxy* IndexedProxy(lua_State* L);
    static int ProxyNewIndex(lua_State* L);
    static int ProxyRegister(lua_State* L);

    // Makes the proxy of object inside a new userdata and its proxy table
    // (referenced from the registry) with the class table registered under
    // className; leaves the stack as it was. Lua owns the proxy: collecting
    // the userdata ends it.
    static LuaProxy* New(lua_State* L, MLuaProxyable& object, const LuaProxyVTable& vtable, const char* className);

    LuaProxy(const LuaProxy&) = delete;
    LuaProxy& operator=(const LuaProxy&) = delete;

    // Pushes the proxy table (nil once released).
    void Push(lua_State* L) const;
    // Takes a reference to the value on top when there is none.
    void RetainTable(lua_State* L);
    // Turns the proxy table into a plain table (no `_proxy`, `_class` or
    // metatable) and lets go of the object.
    void Invalidate(lua_State* L);
    void ReleaseRef(lua_State* L);

    MLuaProxyable* GetProxyable() const { return fObject; }
    void DetachObject() { fObject = nullptr; }
    const LuaProxyVTable& GetTable() const { return *fVTable; }
    // A display object's extensions (a physics body's properties), seen
    // before its own table; null for anything else.
    const LuaProxyVTable* GetExtensionsTable() const;
    // Only a display object has extensions: the table is its own, read from
    // it when this is set.
    void SetHasExtensions(bool has) { fHasExtensions = has; }
    int32_t GetRef() const { return fRef; }

private:
    LuaProxy(MLuaProxyable& object, const LuaProxyVTable& vtable);
    ~LuaProxy() = default;

    static int Finalize(lua_State* L);
    // The interpreter's field hooks for ProxyIndex and ProxyNewIndex: a
    // number read or write of the position of a plain proxied display
    // object, done without a call; anything else is left to them.
    static int GetField(lua_State* L, void* block, const char* key, size_t length, double* value);
    static int SetField(lua_State* L, void* block, const char* key, size_t length, double value);

    // Three words: with the userdata's header the block is 56 bytes.
    MLuaProxyable* fObject;
    const LuaProxyVTable* fVTable;
    int32_t fRef;
    bool fHasExtensions;
    // The table's answer, kept: "x" and "y" are read and set on every move,
    // and the table never changes for the proxy's life.
    bool fPassesPosition;
};

class LuaProxyConstant {
public:
    static const char kMetatableName[];

    static void Initialize(lua_State* L);
    static LuaProxyConstant* ToConstant(lua_State* L, int index);

    explicit LuaProxyConstant(const LuaProxyVTable& vtable) : fVTable(&vtable) {}
    virtual ~LuaProxyConstant() = default;

    // Pushes a new userdata holding a new constant over vtable; Lua owns it.
    static void Push(lua_State* L, const LuaProxyVTable& vtable);

    const LuaProxyVTable& GetTable() const { return *fVTable; }

private:
    static int Index(lua_State* L);
    static int Finalize(lua_State* L);

    const LuaProxyVTable* fVTable;
};

} // namespace Vun
