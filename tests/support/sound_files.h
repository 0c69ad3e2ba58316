// Small sound files made by the tests themselves, and the OpenAL settings
// every audio test runs with.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include <sndfile.h>

namespace SoundFiles {

// OpenAL Soft's null driver: no sound card is needed, and a developer running
// the test binary by hand gets the same device as the test command. Call
// before the first OpenAL call.
inline void UseNullAudioDriver() { setenv("ALSOFT_DRIVERS", "null", 0); }

// A sine tone of frequency hz, amplitude 0.5. format: SF_FORMAT_WAV |
// SF_FORMAT_PCM_16, SF_FORMAT_OGG | SF_FORMAT_VORBIS, ... False when the file
// could not be written.
inline bool WriteSine(const std::string& path, int format, double seconds, double hz = 440.0, int rate = 44100,
                      int channels = 1) {
    SF_INFO info = {};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (!file) {
        return false;
    }
    const int64_t frames = static_cast<int64_t>(seconds * rate + 0.5);
    std::vector<float> samples(static_cast<size_t>(frames) * channels);
    for (int64_t i = 0; i < frames; ++i) {
        const float value = static_cast<float>(0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
        for (int c = 0; c < channels; ++c) {
            samples[static_cast<size_t>(i) * channels + c] = value;
        }
    }
    const bool ok = sf_writef_float(file, samples.data(), frames) == frames;
    sf_close(file);
    return ok;
}

inline bool WriteSineWav(const std::string& path, double seconds, double hz = 440.0, int rate = 44100) {
    return WriteSine(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, seconds, hz, rate);
}

inline bool WriteSineOgg(const std::string& path, double seconds, double hz = 440.0, int rate = 44100) {
    return WriteSine(path, SF_FORMAT_OGG | SF_FORMAT_VORBIS, seconds, hz, rate);
}

// Root mean square of the left channel of interleaved stereo samples, 0..1.
inline double LeftRms(const std::vector<int16_t>& stereo) {
    double sum = 0.0;
    size_t n = 0;
    for (size_t i = 0; i < stereo.size(); i += 2, ++n) {
        const double v = stereo[i] / 32768.0;
        sum += v * v;
    }
    return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

// The frequency of the left channel from its rising crossings of zero; the
// output's dither around silence does not count.
inline double LeftFrequency(const std::vector<int16_t>& stereo, int rate) {
    constexpr int kHysteresis = 256;
    int crossings = 0;
    int64_t first = -1;
    int64_t last = -1;
    bool below = false;
    for (size_t i = 0; i < stereo.size(); i += 2) {
        if (stereo[i] < -kHysteresis) {
            below = true;
        } else if (below && stereo[i] >= 0) {
            below = false;
            const int64_t frame = static_cast<int64_t>(i / 2);
            if (first < 0) {
                first = frame;
            }
            last = frame;
            ++crossings;
        }
    }
    if (crossings < 2) {
        return 0.0;
    }
    return static_cast<double>(crossings - 1) * rate / static_cast<double>(last - first);
}

} // namespace SoundFiles
