/*
 * Answers Lua's reads on a texture proxy: the key is looked up in a hash, its index picks the
 * case, and the value is pushed with the number of pushed values as the result. ToResource leads
 * from the proxy to the resource and gives null once that is gone, so late reads yield nothing.
 * Adapters for particular kinds of texture build a longer hash with NewHashWithOwnKeys and fall
 * back on ValueForKey here.
 */
#include "Vun_TextureResourceAdapter.h"

#include "Vun_LuaBaseDirectory.h"
#include "Vun_MPlatform.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_TextureResource.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <algorithm>
#include <cstring>

namespace Vun {

namespace {

const char* const kKeys[] = {"filename", "baseDir", "type", "releaseSelf"};
constexpr uint32_t kKeyCount = sizeof(kKeys) / sizeof(kKeys[0]);
// Each value is the position of its key in kKeys, as Lookup reports it: "type" gives 2, kType. The
// assert catches a differing count, not a differing order.
enum { kFilename = 0, kBaseDir, kType, kReleaseSelf, kNamedKeyCount };
static_assert(kKeyCount == kNamedKeyCount);

// tex:releaseSelf(): Lua no longer keeps the texture.
int ReleaseSelf(lua_State* L) {
    if (TextureResource* resource = TextureResourceAdapter::ToResource(L, 1)) {
        // This has to run first: the release after it may delete the resource.
        resource->ReleaseLuaReferences(L);
        resource->ReleaseLuaReference();
    }
    return 0;
}

} // namespace

const TextureResourceAdapter& TextureResourceAdapter::Constant() {
    static const TextureResourceAdapter sAdapter;
    return sAdapter;
}

// The cast is unchecked, so the caller must already know that the proxy carries a texture
// resource; the overload for a stack index tests the adapter for that.
TextureResource* TextureResourceAdapter::ToResource(const LuaUserdataProxy& proxy) {
    return static_cast<TextureResource*>(proxy.GetObject());
}

TextureResource* TextureResourceAdapter::ToResource(lua_State* L, int index) {
    LuaUserdataProxy* proxy = LuaUserdataProxy::ToProxy(L, index);
    if (!proxy || !proxy->GetObject()) {
        return nullptr;
    }
    // Only texture adapters lead to texture resources.
    const auto* adapter = dynamic_cast<const TextureResourceAdapter*>(proxy->GetAdapter());
    return adapter ? ToResource(*proxy) : nullptr;
}

const char* TextureResourceAdapter::StringForType(int type) {
    switch (type) {
    case TextureResource::kTextureResourceBitmap:
        return "image";
    case TextureResource::kTextureResourceCanvas:
        return "canvas";
    case TextureResource::kTextureResourceExternal:
        return "external";
    default:
        return "unknown";
    }
}

int TextureResourceAdapter::TypeForString(const char* name) {
    if (name) {
        if (0 == std::strcmp(name, "image")) return TextureResource::kTextureResourceBitmap;
        if (0 == std::strcmp(name, "canvas")) return TextureResource::kTextureResourceCanvas;
        if (0 == std::strcmp(name, "external")) return TextureResource::kTextureResourceExternal;
    }
    // A null name ends here too, so no name and an unknown name both select every type.
    return TextureResource::kTextureResourceAll;
}

int TextureResourceAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    TextureResource* resource = ToResource(proxy);
    if (!resource || !key) {
        return 0;
    }
    // The qualified call bypasses the override in a derived adapter, whose hash numbers the keys
    // differently. With the image adapter's hash "filename" would be 3, after its three own keys,
    // and would be taken for kReleaseSelf.
    switch (TextureResourceAdapter::GetHash(L)->Lookup(key)) {
    case kFilename:
        lua_pushstring(L, resource->GetName().GetString() ? resource->GetName().GetString() : "");
        return 1;
    case kBaseDir:
        LuaBaseDirectory::PushDirectory(L, MPlatform::kVirtualTexturesDir);
        return 1;
    case kType:
        lua_pushstring(L, StringForType(resource->GetType()));
        return 1;
    case kReleaseSelf:
        lua_pushcfunction(L, &ReleaseSelf);
        return 1;
    default:
        return 0;
    }
}

bool TextureResourceAdapter::SetValueForKey(LuaUserdataProxy&, lua_State*, const char*, int) const {
    return false;
}

// Clears the resource's pointer to the dying proxy, so that its destructor does not touch it and a
// later PushProxy makes a new one.
void TextureResourceAdapter::WillFinalize(LuaUserdataProxy& proxy) const {
    if (TextureResource* resource = ToResource(proxy)) {
        resource->DetachProxy();
    }
}

const PropertyKeyHash* TextureResourceAdapter::NewHashWithOwnKeys(lua_State* L, const char* const ownKeys[],
                                                                  uint32_t ownCount) {
    const PropertyKeyHash* base = Constant().GetHash(L);
    const uint32_t count = ownCount + base->GetKeyCount();
    // The hash keeps the list it is given (not a copy): the list lives as
    // long as the hash.
    const char** keys = new const char*[count];
    // Own keys go first so that their indices equal the derived adapter's enum; three own keys
    // take 0 to 2 and the four shared ones 3 to 6.
    std::copy(ownKeys, ownKeys + ownCount, keys);
    std::copy(base->GetSourceKeys(), base->GetSourceKeys() + base->GetKeyCount(), keys + ownCount);
    return new PropertyKeyHash(nullptr, keys, count, count, 0, 0, __FILE__, __LINE__);
}

const PropertyKeyHash* TextureResourceAdapter::GetHash(lua_State*) const {
    static const PropertyKeyHash* sHash =
        new PropertyKeyHash(nullptr, kKeys, kKeyCount, kKeyCount, 0, 0, __FILE__, __LINE__);
    return sHash;
}

} // namespace Vun
