/*
 * Holds a texture and an optional bitmap on behalf of a factory, keeps the factory's texture
 * memory sum in step, and hands Lua one proxy for itself. The proxy is made at the first push and
 * reused until it is released. Destruction detaches the proxy first, then takes off the counted
 * bytes, and last gives texture and bitmap back to the factory.
 */
#include "Vun_TextureResource.h"

#include "Vun_LuaUserdataProxy.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResourceAdapter.h"
#include "Vun_TextureResourceBitmapAdapter.h"

namespace Vun {

TextureResource::TextureResource(TextureFactory& factory, Texture* texture, PlatformBitmap* bitmap, Type type)
    : fName(factory.GetAllocator()), fFactory(factory), fTexture(texture), fBitmap(bitmap), fType(type),
      fProxy(nullptr), fIsCounted(false) {
    if (fTexture && factory.ShouldCountTextureMemory()) {
        factory.AddTextureMemory(fTexture->GetSizeInBytes());
        fIsCounted = true;
    }
}

TextureResource::~TextureResource() {
    ReleaseProxy();
    // Only what was counted is taken off, so the sum never wraps when the
    // main chunk finished loading in between.
    if (fTexture && fIsCounted) {
        // The size is read from the texture, so this has to come before ReleaseTexture hands it
        // back.
        fFactory.SubtractTextureMemory(fTexture->GetSizeInBytes());
    }
    fFactory.ReleaseTexture(fTexture, fBitmap);
}

void TextureResource::Render(Renderer&) {}
void TextureResource::Teardown() {}
void TextureResource::ReleaseLuaReferences(lua_State*) {}

// The bitmap's width wins over the texture's; with neither of them the result is 0.
uint32_t TextureResource::GetWidth() const {
    if (fBitmap) {
        return fBitmap->Width();
    }
    return fTexture ? fTexture->GetWidth() : 0;
}

uint32_t TextureResource::GetHeight() const {
    if (fBitmap) {
        return fBitmap->Height();
    }
    return fTexture ? fTexture->GetHeight() : 0;
}

// Clears fProxy before detaching, so a second call does nothing and a later PushProxy makes a new
// proxy.
void TextureResource::ReleaseProxy() {
    if (LuaUserdataProxy* proxy = fProxy) {
        // Lua keeps a dead proxy: reads give nothing from now on.
        fProxy = nullptr;
        proxy->DetachUserdata();
        proxy->ReleaseOwnReference();
    }
}

void TextureResource::PushProxy(lua_State* L) {
    if (!fProxy) {
        fProxy = LuaUserdataProxy::New(L, this);
        fProxy->SetAdapter(&GetAdapter());
    }
    fProxy->Push(L);
}

void TextureResource::ReleaseLuaReference() {
    ReleaseProxy();
    // Copy the name: releasing may delete this resource.
    String name(fName);
    fFactory.Release(name.GetString());
}

const MLuaUserdataAdapter& TextureResource::GetAdapter() const {
    return TextureResourceAdapter::Constant();
}

const MLuaUserdataAdapter& TextureResourceBitmap::GetAdapter() const {
    return TextureResourceBitmapAdapter::Constant();
}

} // namespace Vun
