// Decoding image files into texture pixels on Linux: PNG and JPEG at full
// size, and the scaled-down and turned pixel production.
#include "Vun_AppleImageFileBitmap.h"

#include "../tests/support/image_files.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// The lowest byte rises with x and the next with y, while the upper two stay at 0x40 and 0xFF. At
// w = 256, x = 128 gives 32640 / 256 = 127 and the last column gives 254. An empty picture never
// reaches the divisions.
ImageFiles::Picture Gradient(uint32_t w, uint32_t h) {
    ImageFiles::Picture picture(w, h);
    for (uint32_t y = 0; y < h; ++y) {
        for (uint32_t x = 0; x < w; ++x) {
            picture.Fill(x, y, 1, 1, 0xFF000000u | ((x * 255 / w) & 0xFF) | ((y * 255 / h) & 0xFF) << 8 | 0x400000u);
        }
    }
    return picture;
}

void BM_DecodePng(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    // The picture is encoded once ahead of the loop, so the timing holds decoding alone.
    const ImageFiles::Bytes png = ImageFiles::PngBytes(Gradient(size, size));
    for (auto _ : state) {
        // A new image in each pass keeps one decode from reusing the result of the one before; its
        // destruction is timed too.
        Vun::LinuxDecodedImage image;
        benchmark::DoNotOptimize(Vun_LinuxDecodeImage(png.data(), png.size(), image));
    }
    // Items are pixels: 1,048,576 a pass at size 1024. The product starts from the 64-bit
    // iteration count, so it does not wrap at 32 bits.
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_DecodePng)->Arg(256)->Arg(1024);

void BM_DecodeJpeg(benchmark::State& state) {
    const auto size = static_cast<uint32_t>(state.range(0));
    const ImageFiles::Bytes jpeg = ImageFiles::JpegBytes(Gradient(size, size), 90);
    for (auto _ : state) {
        Vun::LinuxDecodedImage image;
        benchmark::DoNotOptimize(Vun_LinuxDecodeImage(jpeg.data(), jpeg.size(), image));
    }
    state.SetItemsProcessed(state.iterations() * size * size);
}
BENCHMARK(BM_DecodeJpeg)->Arg(256)->Arg(1024);

// Pixels of a 1024 x 1024 file held to a 512 texture, turned upright.
void BM_ProduceScaledUprightPixels(benchmark::State& state) {
    const std::string path = ImageFiles::MakeTempDir() + "/bench.jpg";
    ImageFiles::WriteFile(path, ImageFiles::JpegBytes(Gradient(1024, 1024), 90, 6));
    Vun::LinuxBitmapLimits limits;
    limits.maxTextureSize = 512;
    Vun::AppleImageFileBitmap bitmap(path.c_str(), false, limits);
    // Set before the first GetBits, so that every timed pass produces turned pixels.
    bitmap.SetProperty(Vun::PlatformBitmap::kIsUpright, true);
    for (auto _ : state) {
        benchmark::DoNotOptimize(bitmap.GetBits(nullptr));
        bitmap.FreeBits();
    }
    // The bitmap was built from this path, so the file stays until the last GetBits is done.
    std::remove(path.c_str());
}
BENCHMARK(BM_ProduceScaledUprightPixels);

} // namespace
