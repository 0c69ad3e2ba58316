// The Lua face of a texture resource: the read-only keys "filename",
// "baseDir" and "type" and the method "releaseSelf". The adapters of the
// particular kinds of texture answer their own keys first and pass the
// others here.
#pragma once

#include "Vun_LuaUserdataProxy.h"

#include <cstdint>

namespace Vun {

class TextureResource;

class TextureResourceAdapter : public MLuaUserdataAdapter {
public:
    static const TextureResourceAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    // Every texture key is read-only: nothing is handled.
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    void WillFinalize(LuaUserdataProxy& proxy) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;

    // The resource behind a proxy; null once it is gone.
    static TextureResource* ToResource(const LuaUserdataProxy& proxy);
    // The resource behind the texture proxy at index; null for anything else
    // (a userdata of another kind raises an argument error).
    static TextureResource* ToResource(lua_State* L, int index);

    // "image", "canvas", "external" or "unknown".
    static const char* StringForType(int type);
    // 0, 1, 2 for those names; 3 (every type) for anything else.
    static int TypeForString(const char* name);

protected:
    TextureResourceAdapter() = default;

    // A new hash over a kind's own keys followed by the keys every texture
    // has (so "_properties" lists them all), built once by the caller.
    static const PropertyKeyHash* NewHashWithOwnKeys(lua_State* L, const char* const ownKeys[], uint32_t ownCount);
};

} // namespace Vun
