/*
 * A failed ProducePixels leaves the cache null, so a later GetBits tries again; FreeBits also
 * resets it for reuse.
 */
#include "Vun_AppleImageBitmap.h"

#include <cstdlib>

namespace Vun {

AppleImageBitmap::~AppleImageBitmap() { FreeBits(); }

const void* AppleImageBitmap::GetBits(Vun_Allocator*) {
    if (!fPixels) {
        fPixels = ProducePixels();
    }
    return fPixels;
}

void AppleImageBitmap::FreeBits() {
    std::free(fPixels);
    fPixels = nullptr;
}

} // namespace Vun
