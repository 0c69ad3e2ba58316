// The Lua face of image textures: "preload", "wrapX" and "wrapY", then the
// keys every texture has.
#pragma once

#include "Vun_TextureResourceAdapter.h"

namespace Vun {

class TextureResourceBitmapAdapter : public TextureResourceAdapter {
public:
    static const TextureResourceBitmapAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;

private:
    TextureResourceBitmapAdapter() = default;
};

} // namespace Vun
