// Fuzzes the image decoding of the Linux platform (PNG, JPEG, GIF, BMP, TIFF,
// WebP and HEIF, a seed of each in tests/data/fuzz): any bytes either decode
// to an image of the size they claim or are refused, reading and writing
// only inside their buffers.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Vun_LinuxImageDecoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read one byte past the end is reported.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size > 0 ? size : 1]);
  if (size > 0) {
    memcpy(bytes.get(), data, size);
  }
  Vun::LinuxDecodedImage image;
  if (Vun_LinuxDecodeImage(bytes.get(), size, image)) {
    // Touch the last pixel: the buffer must hold the whole image.
    const size_t last = (static_cast<size_t>(image.width) * image.height - 1) * 4;
    if (image.pixels[last + 3] == 0x5A && image.pixels[0] == 0xA5) {
      return 0;
    }
  } else if (image.pixels != nullptr || image.error.empty()) {
    abort();
  }
  Vun_LinuxReadExifOrientation(bytes.get(), size);
  return 0;
}
