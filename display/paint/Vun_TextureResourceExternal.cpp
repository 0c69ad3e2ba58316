/*
 * Joins a texture resource to a plugin's bitmap, keeping a typed pointer to the same bitmap the
 * base class owns and releases.
 */
#include "Vun_TextureResourceExternal.h"

#include "Vun_ExternalBitmap.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResourceExternalAdapter.h"

namespace Vun {

TextureResourceExternal::TextureResourceExternal(TextureFactory& factory, Texture* texture, ExternalBitmap* bitmap)
    : TextureResource(factory, texture, bitmap, kTextureResourceExternal), fExternalBitmap(bitmap) {}

TextureResourceExternal::~TextureResourceExternal() {
    // The name is a base member, still alive here because the base destructor runs afterwards.
    GetTextureFactory().RemoveExternalName(GetName().GetString());
}

void TextureResourceExternal::Teardown() {
    fExternalBitmap->Teardown();
}

const MLuaUserdataAdapter& TextureResourceExternal::GetAdapter() const {
    return TextureResourceExternalAdapter::Constant();
}

} // namespace Vun
