/*
 * Adds the image-only keys to the Lua face of a texture. ValueForKey looks the key up in the
 * combined hash, answers its own keys from the resource's bitmap, and hands the rest to the base
 * adapter, which looks them up again in its own hash.
 */
#include "Vun_TextureResourceBitmapAdapter.h"

#include "Vun_PlatformBitmap.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_RenderTypes.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

const char* const kOwnKeys[] = {"preload", "wrapX", "wrapY"};
constexpr uint32_t kOwnKeyCount = sizeof(kOwnKeys) / sizeof(kOwnKeys[0]);
enum { kPreload = 0, kWrapX, kWrapY, kNamedKeyCount };
static_assert(kOwnKeyCount == kNamedKeyCount);

// tex:preload(): the texture reaches the GPU at the next frame.
int Preload(lua_State* L) {
    if (TextureResource* resource = TextureResourceAdapter::ToResource(L, 1)) {
        resource->GetTextureFactory().QueuePreload(resource->GetName().GetString());
    }
    return 0;
}

int PushWrap(lua_State* L, uint8_t wrap) {
    // A wrap value outside the enum reads as clamp to edge, so the cast never makes an invalid
    // enumerator.
    const auto value = wrap < RenderTypes::kNumTextureWraps ? static_cast<RenderTypes::TextureWrap>(wrap)
                                                             : RenderTypes::kClampToEdgeWrap;
    lua_pushstring(L, RenderTypes::StringForTextureWrap(value));
    return 1;
}

} // namespace

const TextureResourceBitmapAdapter& TextureResourceBitmapAdapter::Constant() {
    static const TextureResourceBitmapAdapter sAdapter;
    return sAdapter;
}

int TextureResourceBitmapAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    TextureResource* resource = ToResource(proxy);
    if (!resource || !key) {
        return 0;
    }
    PlatformBitmap* bitmap = resource->GetBitmap();
    switch (GetHash(L)->Lookup(key)) {
    case kPreload:
        lua_pushcfunction(L, &Preload);
        return 1;
    case kWrapX:
        // Without a bitmap there is no wrap mode to report: nothing is pushed.
        return bitmap ? PushWrap(L, bitmap->GetWrapX()) : 0;
    case kWrapY:
        return bitmap ? PushWrap(L, bitmap->GetWrapY()) : 0;
    default:
        return TextureResourceAdapter::ValueForKey(proxy, L, key);
    }
}

const PropertyKeyHash* TextureResourceBitmapAdapter::GetHash(lua_State* L) const {
    // Built on the first call and kept. Shared keys get indices from 3 up here, which match no
    // case in ValueForKey and so reach its default.
    static const PropertyKeyHash* sHash = NewHashWithOwnKeys(L, kOwnKeys, kOwnKeyCount);
    return sHash;
}

} // namespace Vun
