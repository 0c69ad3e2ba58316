#include "Vun_AudioDecoder.h"

#include "Vun_File.h"

#include <sndfile.h>
#include <strings.h>

#include <cstring>

namespace Vun {

namespace {

// Formats libsndfile cannot read; named so that the message says why rather
// than reporting a generic decoding failure.
bool IsUnsupportedContainer(const char* path) {
    const char* dot = std::strrchr(path, '.');
    if (!dot || std::strchr(dot, '/')) {
        return false;
    }
    for (const char* extension : {".aac", ".m4a", ".caf", ".mp4"}) {
        if (0 == strcasecmp(dot, extension)) {
            return true;
        }
    }
    return false;
}

} // namespace

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const char* path, std::string* error) {
    std::string message;
    if (!path || !path[0]) {
        message = "no sound file was named";
    } else if (IsUnsupportedContainer(path)) {
        message = std::string("'") + path + "' is AAC, M4A or CAF audio, which this platform cannot decode";
    } else if (std::string why; Vun_FileExists(path) && !Vun_IsRegularFile(path, kVunSoundFileLimit, &why)) {
        message = std::string("'") + path + "' cannot be read: " + why;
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
    if (fWideFrames < frames) {
        fWide.reset(new int16_t[frames * fFileChannels]);
        fWideFrames = frames;
    }
    const sf_count_t read = sf_readf_short(fFile, fWide.get(), static_cast<sf_count_t>(frames));
    if (read <= 0) {
        return 0;
    }
    for (sf_count_t i = 0; i < read; ++i) {
        out[2 * i] = fWide[i * fFileChannels];
        out[2 * i + 1] = fWide[i * fFileChannels + 1];
    }
    return static_cast<size_t>(read);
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
