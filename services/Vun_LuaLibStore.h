// The `store` library: in-app products through the platform's store
// provider. Preloaded: require("store") opens it.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibStore {
public:
    // Registers the global table `store` with its functions, the properties
    // isActive, canMakePurchases and canLoadProducts, availableStores and
    // target, and the "store.transaction" metatable; leaves the table on the
    // stack.
    static int Open(lua_State* L);
};

} // namespace Vun
