// The native side of the full userdata through which paints, effects,
// texture resources, paths and similar objects appear in Lua: one proxy ties
// one native object to one userdata and routes every read and write of a key
// to a stateless adapter. The owner detaches the proxy when its object goes;
// the scene releases the registry reference later, and Lua's collection of
// the userdata deletes the proxy.
//
// Also the "FilePath" value of the graphics library: a file name with a base
// directory, given to setMask.
#pragma once

#include <cstdint>
#include <string>

struct lua_State;

namespace Vun {

class LuaUserdataProxy;
class PropertyKeyHash;

class MLuaUserdataAdapter {
public:
    // Pushes the value of key; the number of values pushed, 0 when unknown.
    virtual int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const = 0;
    // Applies the value at valueIndex; true when the key was handled.
    virtual bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const = 0;
    // The proxy is about to lose its object.
    virtual void WillFinalize(LuaUserdataProxy& proxy) const = 0;
    // The adapter's property names, built once.
    virtual const PropertyKeyHash* GetHash(lua_State* L) const = 0;

protected:
    ~MLuaUserdataAdapter() = default;
};

class LuaUserdataProxy {
public:
    static constexpr int32_t kNoRef = -2;
    static const char kMetatableName[];

    // Registers the proxy metatable of the state (once per state).
    static void Initialize(lua_State* L);

    // A proxy of object with no adapter, whose new userdata is held in the
    // registry. The owner then sets the adapter.
    static LuaUserdataProxy* New(lua_State* L, void* object);

    // The proxy held by the userdata at index; null when the value is not a
    // userdata. A userdata of another kind raises an argument error.
    static LuaUserdataProxy* ToProxy(lua_State* L, int index);

    virtual ~LuaUserdataProxy();

    LuaUserdataProxy(const LuaUserdataProxy&) = delete;
    LuaUserdataProxy& operator=(const LuaUserdataProxy&) = delete;

    // Pushes a fresh userdata and references it when there is no reference.
    void CreateUserdata(lua_State* L);
    // Pushes the referenced userdata (nil once released).
    void Push(lua_State* L) const;
    // The object is going away: the adapter is told, object and adapter are
    // cleared; the userdata stays referenced.
    void DetachUserdata();
    // Detaches, then drops the registry reference.
    void Release(lua_State* L);
    // Drops the registry reference through the state that made it (owners
    // that have no state at hand when their object goes).
    void ReleaseOwnReference();

    void* GetObject() const { return fObject; }
    const MLuaUserdataAdapter* GetAdapter() const { return fAdapter; }
    void SetAdapter(const MLuaUserdataAdapter* adapter) { fAdapter = adapter; }
    int32_t GetRef() const { return fRef; }

private:
    explicit LuaUserdataProxy(void* object);
    void PushNewUserdata(lua_State* L);

    static int Index(lua_State* L);
    static int NewIndex(lua_State* L);
    static int Finalize(lua_State* L);

private:
    void* fObject;
    const MLuaUserdataAdapter* fAdapter;
    int32_t fRef;
    // The state holding fRef; valid while the reference is held (closing
    // the state collects the userdata, which deletes this proxy).
    lua_State* fState;
};

struct FilePath {
    static const char kMetatableName[];

    // Registers the "FilePath" metatable.
    static void Initialize(lua_State* L);
    // Pushes a "FilePath" userdata for filename (null: empty) and the base
    // directory index. Returns 1.
    static int Push(lua_State* L, const char* filename, int baseDirectory);
    // The record of the "FilePath" userdata at index, or raises an argument
    // error.
    static FilePath* Check(lua_State* L, int index);

    // graphics.newMask(filename [, baseDirectory]).
    static int LuaNewMask(lua_State* L);

    std::string filename;
    int32_t baseDirectory = 0;
};

} // namespace Vun
