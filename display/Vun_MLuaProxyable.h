// What an object must offer to be seen from Lua through a proxy table.
#pragma once

struct lua_State;

namespace Vun {

class LuaProxy;
class LuaProxyVTable;

class MLuaProxyable {
public:
    // Creates the proxy when there is none and records where that happened.
    virtual void InitProxy(lua_State* L) = 0;
    virtual LuaProxy* GetProxy() const = 0;
    // Pushes the proxy table (nil when there is none or it was released).
    void PushProxy(lua_State* L) const;
    // The proxy is going away or lets go of the object: forget it.
    virtual void DetachProxy() = 0;

protected:
    ~MLuaProxyable() = default;
};

} // namespace Vun
