/*
 * Feeds a plugin's pixels and size to the engine through a table of C callbacks, each of which may
 * be null. The size is asked for again on each query and checked against the driver's texture
 * limit, and the same check decides both the reported dimensions and whether pixels are requested
 * at all. GetBits and FreeBits form a pair around one use of the pixels, while Teardown ends the
 * link to the plugin for good.
 */
#include "Vun_ExternalBitmap.h"

#include "Vun_GLApi.h"
#include "Vun_Log.h"
#include "Vun_Renderer.h"

#include <cstdlib>
#include <cstring>

namespace Vun {

ExternalBitmap::ExternalBitmap(const KestroExternalTextureCallbacks& callbacks, void* userData)
    : fCallbacks(callbacks), fUserData(userData), fBlankBits(nullptr), fHasBits(false) {}

ExternalBitmap::~ExternalBitmap() {
    Teardown();
    std::free(fBlankBits);
}

// Clearing the table makes a second call harmless, which matters because the destructor calls this
// again after an explicit teardown. From then on the size reads as 1 x 1 and GetBits returns null.
void ExternalBitmap::Teardown() {
    if (fCallbacks.finalize) {
        fCallbacks.finalize(fUserData);
    }
    std::memset(&fCallbacks, 0, sizeof(fCallbacks));
}

bool ExternalBitmap::HasUsableSize() const {
    const uint32_t width = PluginWidth();
    const uint32_t height = PluginHeight();
    // The limit is the GL driver's; without one there is nothing to ask.
    const int32_t maxSize = GLGetApi() ? Renderer::GetMaxTextureSize() : 0;
    const uint32_t limit = maxSize > 0 ? static_cast<uint32_t>(maxSize) : UINT32_MAX;
    return width > 0 && height > 0 && width <= limit && height <= limit;
}

const void* ExternalBitmap::GetBits(Vun_Allocator*) {
    if (!fCallbacks.requestBitmap) {
        return nullptr;
    }
    // A repeated GetBits without FreeBits in between must not leak the earlier blank buffer.
    std::free(fBlankBits);
    fBlankBits = nullptr;
    const void* bits = nullptr;
    if (!HasUsableSize()) {
        Vun_LogPrintf("ERROR: TextureResourceExternal - invalid size (%u x %u) for bitmap data\n", PluginWidth(),
                      PluginHeight());
    } else {
        bits = fCallbacks.requestBitmap(fUserData);
        // Set even when the plugin answers null, so its release callback still runs once for this
        // request.
        fHasBits = true;
        if (!bits) {
            Vun_LogPrintf("ERROR: TextureResourceExternal - received null pointer for bitmap data\n");
        }
    }
    if (!bits) {
        fBlankBits = std::calloc(size_t(BytesPerRow()) * Height() + 4, 1);
        bits = fBlankBits;
    }
    return bits;
}

void ExternalBitmap::FreeBits() {
    // Only a request is answered by a release.
    if (fHasBits && fCallbacks.releaseBitmap) {
        fCallbacks.releaseBitmap(fUserData);
    }
    fHasBits = false;
    std::free(fBlankBits);
    fBlankBits = nullptr;
}

uint32_t ExternalBitmap::PluginWidth() const {
    return fCallbacks.width ? fCallbacks.width(fUserData) : 0;
}

uint32_t ExternalBitmap::PluginHeight() const {
    return fCallbacks.height ? fCallbacks.height(fUserData) : 0;
}

uint32_t ExternalBitmap::Width() const {
    // Width and height fall back together: a plugin reporting 0 x 64 yields 1 x 1, not 1 x 64.
    return HasUsableSize() ? PluginWidth() : 1;
}

uint32_t ExternalBitmap::Height() const {
    return HasUsableSize() ? PluginHeight() : 1;
}

PlatformBitmap::Format ExternalBitmap::GetFormat() const {
    const int format = fCallbacks.format ? fCallbacks.format(fUserData) : kKestroExternalFormatRGBA;
    switch (format) {
        case kKestroExternalFormatMask: return kMask;
        case kKestroExternalFormatRGB: return kBGR;
        default: return kABGR;
    }
}

} // namespace Vun
