/*
 * Serves Lua reads on external textures in three stages: the keys listed here, then those of the
 * base adapter, then the plugin's getField callback. Proxies are checked by ToExternal before the
 * resource is used, both for key reads and for the functions that take a value from the Lua stack.
 */
#include "Vun_TextureResourceExternalAdapter.h"

#include "Vun_ExternalBitmap.h"
#include "Vun_Lua.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResourceExternal.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

const char* const kOwnKeys[] = {"width", "height", "invalidate"};
constexpr uint32_t kOwnKeyCount = sizeof(kOwnKeys) / sizeof(kOwnKeys[0]);
enum { kWidth = 0, kHeight, kInvalidate, kNamedKeyCount };
static_assert(kOwnKeyCount == kNamedKeyCount);

TextureResourceExternal* ToExternal(const LuaUserdataProxy* proxy) {
    // Comparing with the one shared adapter proves the kind of the object, which makes the
    // downcast below valid; image and canvas textures give null.
    if (!proxy || !proxy->GetObject() || proxy->GetAdapter() != &TextureResourceExternalAdapter::Constant()) {
        return nullptr;
    }
    return static_cast<TextureResourceExternal*>(TextureResourceAdapter::ToResource(*proxy));
}

// The proxy of the value at index, or null: never an argument error, so
// any value may be asked about.
LuaUserdataProxy* TestProxy(lua_State* L, int index) {
    void* box = Lua::TestUserdata(L, index, LuaUserdataProxy::kMetatableName);
    // The userdata holds a pointer to the proxy, not the proxy itself, hence the extra
    // dereference.
    return box ? *static_cast<LuaUserdataProxy**>(box) : nullptr;
}

// tex:invalidate(): the pixels are asked for again at the next frame and
// replace the whole image (glTexSubImage2D while format and size hold).
int Invalidate(lua_State* L) {
    if (TextureResourceExternal* resource = ToExternal(TestProxy(L, 1))) {
        resource->GetTextureFactory().GetOwner().Invalidate();
        resource->GetTexture().Invalidate();
    }
    return 0;
}

// Asks the plugin for a key nobody else knows. The callback pushes its values on L and returns
// their count; a negative count is turned into 0, and a plugin without getField answers nothing.
int ForwardToPlugin(const ExternalBitmap& bitmap, lua_State* L, const char* key) {
    const KestroExternalTextureCallbacks& callbacks = bitmap.GetCallbacks();
    if (!callbacks.getField) {
        return 0;
    }
    const int count = callbacks.getField(L, key, bitmap.GetUserData());
    return count > 0 ? count : 0;
}

} // namespace

const TextureResourceExternalAdapter& TextureResourceExternalAdapter::Constant() {
    static const TextureResourceExternalAdapter sAdapter;
    return sAdapter;
}

int TextureResourceExternalAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    TextureResourceExternal* resource = ToExternal(&proxy);
    if (!resource || !key) {
        return 0;
    }
    ExternalBitmap& bitmap = resource->GetExternalBitmap();
    switch (GetHash(L)->Lookup(key)) {
    case kWidth:
        lua_pushinteger(L, bitmap.PluginWidth());
        return 1;
    case kHeight:
        lua_pushinteger(L, bitmap.PluginHeight());
        return 1;
    case kInvalidate:
        lua_pushcfunction(L, &Invalidate);
        return 1;
    default:
        break;
    }
    // The shared keys come before the plugin, so a plugin cannot replace "filename" or "type". A
    // result of 0 means that nothing was pushed and the plugin may be asked.
    const int count = TextureResourceAdapter::ValueForKey(proxy, L, key);
    return count > 0 ? count : ForwardToPlugin(bitmap, L, key);
}

const PropertyKeyHash* TextureResourceExternalAdapter::GetHash(lua_State* L) const {
    static const PropertyKeyHash* sHash = NewHashWithOwnKeys(L, kOwnKeys, kOwnKeyCount);
    return sHash;
}

// Tests the value without raising an error, so a caller may pass anything at index 1 and check for
// null.
void* TextureResourceExternalAdapter::GetUserData(lua_State* L) {
    TextureResourceExternal* resource = ToExternal(TestProxy(L, 1));
    return resource ? resource->GetExternalBitmap().GetUserData() : nullptr;
}

} // namespace Vun
