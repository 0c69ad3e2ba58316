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
        fFactory.SubtractTextureMemory(fTexture->GetSizeInBytes());
    }
    fFactory.ReleaseTexture(fTexture, fBitmap);
}

void TextureResource::Render(Renderer&) {}
void TextureResource::Teardown() {}
void TextureResource::ReleaseLuaReferences(lua_State*) {}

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

bool TextureResource::ReplaceBitmap(PlatformBitmap* bitmap) {
    auto* texture = dynamic_cast<BitmapTexture*>(fTexture);
    if (!bitmap || !fBitmap || !texture || &texture->GetBitmap() != fBitmap) {
        return false;
    }
    const PlatformBitmap& old = *fBitmap;
    if (bitmap->Width() != old.Width() || bitmap->Height() != old.Height() ||
        bitmap->GetFormat() != old.GetFormat() || bitmap->GetByteAlignment() != old.GetByteAlignment() ||
        bitmap->GetMagFilter() != old.GetMagFilter() || bitmap->GetMinFilter() != old.GetMinFilter() ||
        bitmap->GetWrapX() != old.GetWrapX() || bitmap->GetWrapY() != old.GetWrapY()) {
        return false;
    }
    texture->SetBitmap(*bitmap);
    delete fBitmap;
    fBitmap = bitmap;
    // Queues the upload when the texture has its twin; otherwise the first
    // draw makes it from the new pixels.
    fTexture->Invalidate();
    return true;
}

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
