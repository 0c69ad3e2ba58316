// Wrapping long texts into a text bitmap on Linux: measuring the wrapped
// height and drawing the pixels, for a run of one character with no break
// opportunity and for words, at 10,000 and 100,000 characters.
#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"

#include <benchmark/benchmark.h>

#include <string>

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

void Wrap(benchmark::State& state, const std::string& text) {
    Vun::AppleUIFont font(0, 16.0f);
    for (auto _ : state) {
        float baseline = 0.0f;
        Vun::AppleTextImageBitmap bitmap(text.c_str(), font, "left", baseline, 300.0, 0.0, 16384);
        benchmark::DoNotOptimize(bitmap.GetBits(nullptr));
        bitmap.FreeBits();
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(text.size()));
}

void BM_WrapLongRun(benchmark::State& state) { Wrap(state, Run(static_cast<size_t>(state.range(0)))); }
BENCHMARK(BM_WrapLongRun)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

void BM_WrapWords(benchmark::State& state) { Wrap(state, Words(static_cast<size_t>(state.range(0)))); }
BENCHMARK(BM_WrapWords)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

} // namespace
