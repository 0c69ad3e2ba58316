#include "Vun_AudioDecoder.h"

#include "Vun_File.h"

#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cstring>

namespace Vun {

namespace {

std::atomic<SoundFileFallback> sFallback{nullptr};

} // namespace

void SetSoundFileFallback(SoundFileFallback fallback) {
    sFallback.store(fallback);
}

std::unique_ptr<AudioSampleSource> OpenSoundFile(const char* path, std::string* error) {
    std::string message;
    // Neither decoder may be handed a folder, a device or a pipe: they would
    // read (or wait) for ever.
    if (std::string why; path && path[0] && Vun_FileExists(path) && !Vun_IsRegularFile(path, kVunSoundFileLimit, &why)) {
        if (error) {
            *error = std::string("'") + path + "' cannot be read: " + why;
        }
        return nullptr;
    }
    std::unique_ptr<AudioSampleSource> decoder = AudioDecoder::Open(path, &message);
    if (SoundFileFallback fallback = sFallback.load(); !decoder && fallback && path && path[0]) {
        decoder = fallback(path);
    }
    if (decoder && (decoder->GetSampleRate() < kMinSoundFileRate || decoder->GetSampleRate() > kMaxSoundFileRate)) {
        message = std::string("'") + path + "' could not be decoded: its sample rate of " +
                  std::to_string(decoder->GetSampleRate()) + " Hz is outside 8000-192000 Hz";
        decoder.reset();
    }
    if (!decoder && error) {
        *error = message;
    }
    return decoder;
}

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const char* path, std::string* error) {
    std::string message;
    if (!path || !path[0]) {
        message = "no sound file was named";
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = message.empty() ? sf_open(path, SFM_READ, &info) : nullptr;
    if (message.empty() && !file) {
        message = std::string("'") + path + "' could not be decoded: " + sf_strerror(nullptr);
    } else if (file && (info.channels < 1 || info.samplerate < 1)) {
        sf_close(file);
        file = nullptr;
        message = std::string("'") + path + "' has no audio channels";
    }
    if (!file) {
        if (error) {
            *error = message;
        }
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder());
    decoder->fFile = file;
    decoder->fFileChannels = info.channels;
    decoder->fOutputChannels = info.channels >= 2 ? 2 : 1;
    decoder->fSampleRate = info.samplerate;
    decoder->fFrameCount = (info.frames > 0 && info.frames < (int64_t(1) << 40)) ? info.frames : -1;
    return decoder;
}

AudioDecoder::~AudioDecoder() {
    if (fFile) {
        sf_close(fFile);
    }
}

size_t AudioDecoder::Read(int16_t* out, size_t frames) {
    if (!fFile || !out || frames == 0) {
        return 0;
    }
    if (fFileChannels == fOutputChannels) {
        const sf_count_t read = sf_readf_short(fFile, out, static_cast<sf_count_t>(frames));
        return read > 0 ? static_cast<size_t>(read) : 0;
    }
    // Files with more channels are read a piece at a time: the wide frames
    // take fFileChannels samples each, however many frames are asked for.
    constexpr size_t kWidePiece = 4096;
    if (!fWide) {
        fWide.reset(new int16_t[kWidePiece * fFileChannels]);
    }
    size_t done = 0;
    while (done < frames) {
        const size_t piece = std::min(kWidePiece, frames - done);
        const sf_count_t read = sf_readf_short(fFile, fWide.get(), static_cast<sf_count_t>(piece));
        if (read <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < read; ++i) {
            out[2 * (done + i)] = fWide[i * fFileChannels];
            out[2 * (done + i) + 1] = fWide[i * fFileChannels + 1];
        }
        done += static_cast<size_t>(read);
        if (static_cast<size_t>(read) < piece) {
            break;
        }
    }
    return done;
}

bool AudioDecoder::Seek(int64_t frame) {
    if (!fFile || frame < 0) {
        return false;
    }
    if (fFrameCount >= 0 && frame > fFrameCount) {
        frame = fFrameCount;
    }
    return sf_seek(fFile, frame, SEEK_SET) >= 0;
}

} // namespace Vun
