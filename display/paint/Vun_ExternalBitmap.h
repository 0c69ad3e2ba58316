// A bitmap whose pixels and size come from a plugin's callbacks. The
// callbacks are copied; once the texture is torn down the copy is cleared,
// so no callback runs again.
#pragma once

#include "KestroLibrary.h"
#include "Vun_PlatformBitmap.h"

namespace Vun {

class ExternalBitmap : public PlatformBitmap {
public:
    ExternalBitmap(const KestroExternalTextureCallbacks& callbacks, void* userData);
    ~ExternalBitmap() override;

    // The plugin's pixels. When it gives none, or its size is empty or
    // larger than a texture can be, the error is logged and transparent
    // pixels of the engine's own stand in: nothing is drawn and nothing is
    // read past the plugin's buffer.
    const void* GetBits(Vun_Allocator* allocator) override;
    void FreeBits() override;
    // The size uploaded: the plugin's, or 1 x 1 when the plugin's is unusable.
    uint32_t Width() const override;
    uint32_t Height() const override;
    // The size the plugin reports.
    uint32_t PluginWidth() const;
    uint32_t PluginHeight() const;
    Format GetFormat() const override;

    // Tells the plugin the texture is gone (finalize) and forgets the
    // callbacks.
    void Teardown();

    void* GetUserData() const { return fUserData; }
    const KestroExternalTextureCallbacks& GetCallbacks() const { return fCallbacks; }

private:
    KestroExternalTextureCallbacks fCallbacks;
    void* fUserData;
    void* fBlankBits;
    bool fHasBits;

    bool HasUsableSize() const;
};

} // namespace Vun
