// Text bitmaps on Linux. Wrapping long texts: measuring the wrapped height
// and drawing the pixels, for a run of one character with no break
// opportunity and for words, at 10,000 and 100,000 characters, and the run
// in a box two characters wide at 100,000 and 400,000. Short labels
// whose strings change every frame: the layout (making the bitmap) and the
// raster (its pixels) of each change, in microseconds per label.
#include "BenchRuntime.h"
#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace {

std::string Run(size_t length) { return std::string(length, 'x'); }

std::string Words(size_t length) {
    std::string text;
    while (text.size() < length) {
        text += "wrapped words ";
    }
    text.resize(length);
    return text;
}

void Wrap(benchmark::State& state, const std::string& text, double width = 300.0) {
    Vun::AppleUIFont font(0, 16.0f);
    for (auto _ : state) {
        float baseline = 0.0f;
        Vun::AppleTextImageBitmap bitmap(text.c_str(), font, "left", baseline, width, 0.0, 16384);
        benchmark::DoNotOptimize(bitmap.GetBits(nullptr));
        bitmap.FreeBits();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_WrapLongRun(benchmark::State& state) { Wrap(state, Run(static_cast<size_t>(state.range(0)))); }
BENCHMARK(BM_WrapLongRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Two characters a line: the time per character stays the same from 100,000
// characters to 400,000 (it grew with the length while Pango wrapped the run
// as one item).
void BM_WrapLongRunNarrow(benchmark::State& state) { Wrap(state, Run(static_cast<size_t>(state.range(0))), 20.0); }
BENCHMARK(BM_WrapLongRunNarrow)->Arg(100000)->Arg(400000)->Unit(benchmark::kMillisecond);

void BM_WrapWords(benchmark::State& state) { Wrap(state, Words(static_cast<size_t>(state.range(0)))); }
BENCHMARK(BM_WrapWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// 200 labels in the system font at 12, label i showing frame * i, as
// bench/text does; one iteration is one frame.
void BM_ChangeTextBitmaps(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    Vun::AppleUIFont font(0, 12.0f);
    std::vector<std::unique_ptr<Vun::AppleTextImageBitmap>> bitmaps(static_cast<size_t>(count));
    double layout = 0.0;
    double raster = 0.0;
    long frame = 0;
    for (auto _ : state) {
        ++frame;
        const auto t0 = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
            const std::string text = std::to_string(frame * (i + 1));
            float baseline = 0.0f;
            bitmaps[static_cast<size_t>(i)] = std::make_unique<Vun::AppleTextImageBitmap>(
                text.c_str(), font, nullptr, baseline, 0.0, 0.0, 16384);
        }
        const auto t1 = std::chrono::steady_clock::now();
        for (auto& bitmap : bitmaps) {
            benchmark::DoNotOptimize(bitmap->GetBits(nullptr));
            bitmap->FreeBits();
        }
        const auto t2 = std::chrono::steady_clock::now();
        layout += KestroBench::Milliseconds(t0, t1);
        raster += KestroBench::Milliseconds(t1, t2);
    }
    const double labels = static_cast<double>(state.iterations()) * count;
    if (labels > 0.0) {
        state.counters["layout_us"] = layout * 1000.0 / labels;
        state.counters["raster_us"] = raster * 1000.0 / labels;
    }
}
BENCHMARK(BM_ChangeTextBitmaps)->Arg(200)->Unit(benchmark::kMillisecond);

} // namespace
