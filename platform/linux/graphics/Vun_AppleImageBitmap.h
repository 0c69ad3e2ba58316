// The base of the bitmaps the platform makes of image files, system images
// and text: the pixels are produced on the first GetBits and kept until
// FreeBits.
#pragma once

#include "Vun_PlatformBitmap.h"

#include <cstdint>

namespace Vun {

class AppleImageBitmap : public PlatformBitmap {
public:
    ~AppleImageBitmap() override;

    AppleImageBitmap(const AppleImageBitmap&) = delete;
    AppleImageBitmap& operator=(const AppleImageBitmap&) = delete;

    // Null when no pixels can be produced.
    const void* GetBits(Vun_Allocator* allocator) override;
    void FreeBits() override;

protected:
    AppleImageBitmap() = default;

    // New pixels (malloc'd) in the bitmap's format and size, or null.
    virtual uint8_t* ProducePixels() const = 0;

private:
    uint8_t* fPixels = nullptr;
};

} // namespace Vun
