// 32 streamed Ogg/Vorbis sounds playing at once through the loopback device:
// the CPU time one second of mixed audio costs (decoding, queue refills and
// OpenAL's mixing), per iteration.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Vun_AudioMixer.h"
#include "../tests/support/sound_files.h"

namespace {

void BM_ThirtyTwoStreamedOggChannels(benchmark::State& state) {
    SoundFiles::UseNullAudioDriver();
    // A writable array, because mkdtemp replaces the X's in place.
    char pattern[] = "/tmp/kestro-mixer-bench-XXXXXX";
    const std::string dir = mkdtemp(pattern);
    const std::string path = dir + "/music.ogg";
    if (!SoundFiles::WriteSine(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, 2.0, 440.0, 44100, 2)) {
        state.SkipWithError("could not write the stream");
        return;
    }
    Vun::AudioMixer mixer;
    Vun::AudioMixer::Config config;
    config.fDevice = Vun::AudioMixer::Device::kLoopback;
    config.fDrive = Vun::AudioMixer::Drive::kManual;
    if (!mixer.Init(config)) {
        state.SkipWithError(mixer.GetLastError().c_str());
        return;
    }
    std::vector<Vun::AudioMixerData*> streams;
    for (int channel = 0; channel < Vun::AudioMixer::kChannelCount; ++channel) {
        // Each channel gets a stream of its own from the one file, so nothing decoded is shared by
        // way of a common stream object.
        Vun::AudioMixerData* stream = mixer.LoadStream(path.c_str(), {});
        streams.push_back(stream);
        mixer.PlayChannelTimed(channel, stream, -1, -1);
    }
    for (auto _ : state) {
        mixer.Advance(mixer.GetFrequency());  // one second of sound
    }
    // Read before Quit, while the channels still exist. The file holds 2 seconds and an iteration
    // uses up one, so this figure shows whether the sounds were still playing when the timing
    // ended.
    state.counters["playing"] = mixer.IsPlayingChannel(-1);
    state.SetLabel("per second of audio");
    mixer.Quit();
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        state.SkipWithError("could not remove the stream");
    }
}

// Process CPU time counts the work of every thread, so decoding or mixing done off the benchmark's
// own thread is included.
BENCHMARK(BM_ThirtyTwoStreamedOggChannels)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

} // namespace
