// A texture whose pixels a plugin supplies through callbacks, registered
// under a "kestro://exTex_N" name so display objects use it like an image in
// the virtual-textures directory.
#pragma once

#include "Vun_TextureResource.h"

namespace Vun {

class ExternalBitmap;

class TextureResourceExternal : public TextureResource {
public:
    // Owns the texture and the external bitmap.
    TextureResourceExternal(TextureFactory& factory, Texture* texture, ExternalBitmap* bitmap);
    ~TextureResourceExternal() override;

    // Tells the plugin the texture is gone; no callback runs afterwards.
    void Teardown() override;
    const MLuaUserdataAdapter& GetAdapter() const override;

    ExternalBitmap& GetExternalBitmap() const { return *fExternalBitmap; }

private:
    ExternalBitmap* fExternalBitmap;
};

} // namespace Vun
