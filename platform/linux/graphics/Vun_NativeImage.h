// An image as the native side of a Lua value holds it, which the bitmaps here
// are also made from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vun {

// Straight (not premultiplied) R, G, B, A bytes, rows tightly packed.
struct NativeImage {
    uint32_t fWidth = 0;
    uint32_t fHeight = 0;
    std::vector<uint8_t> fPixels;

    bool IsValid() const {
        return fWidth > 0 && fHeight > 0 && fPixels.size() == size_t(fWidth) * fHeight * 4;
    }
};

} // namespace Vun
