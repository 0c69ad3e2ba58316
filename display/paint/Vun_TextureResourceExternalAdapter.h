// The Lua face of an external texture: "width", "height" and the method
// "invalidate"; the keys of every texture next; any other key goes to the
// plugin's getField callback.
#pragma once

#include "Vun_TextureResourceAdapter.h"

namespace Vun {

class TextureResourceExternalAdapter : public TextureResourceAdapter {
public:
    static const TextureResourceExternalAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;

    // The plugin's user data of the external texture at stack index 1; null
    // for any other value.
    static void* GetUserData(lua_State* L);

private:
    TextureResourceExternalAdapter() = default;
};

} // namespace Vun
