// Where a stream's samples come from: interleaved 16-bit samples, mono or
// stereo. The mixer reads and seeks it only under its own lock.
//
// AudioDecoder reads a sound file through libsndfile: WAV, AIFF, CAF, FLAC,
// Ogg/Vorbis, Opus and MP3. OpenSoundFile opens what libsndfile cannot read
// (AAC in .m4a, .aac, .mp4 or .caf files) with the decoder the platform lends
// through SetSoundFileFallback (FFmpeg's libraries on Linux).
//
//   std::string error;
//   auto decoder = Vun::OpenSoundFile("boom.m4a", &error);
//   int16_t samples[2 * 512];
//   size_t frames = decoder->Read(samples, 512);
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

struct sf_private_tag;

namespace Vun {

// The sample rates the mixer plays: a sound file at another rate does not
// load (its samples would be resampled a thousandfold or played as noise).
constexpr int kMinSoundFileRate = 8000;
constexpr int kMaxSoundFileRate = 192000;

class AudioSampleSource {
public:
    virtual ~AudioSampleSource() = default;
    // 1 or 2.
    virtual int GetChannels() const = 0;
    virtual int GetSampleRate() const = 0;
    // Frames in all; -1 when not known.
    virtual int64_t GetFrameCount() const = 0;
    int GetBytesPerFrame() const { return GetChannels() * 2; }
    // Reads up to frames frames into out; 0 at the end or on an error.
    virtual size_t Read(int16_t* out, size_t frames) = 0;
    virtual bool Seek(int64_t frame) = 0;
};

// A sound file's samples, through libsndfile or else the fallback. Null with
// libsndfile's message naming the file when neither decodes it (an Ogg file
// whose Vorbis headers do not parse never reaches libsndfile: the message
// says so), or a message saying its rate is not one the mixer plays.
std::unique_ptr<AudioSampleSource> OpenSoundFile(const char* path, std::string* error);

// Decodes a sound file that libsndfile cannot read; null when it cannot
// either. The platform sets it once for the process (any thread may call it).
using SoundFileFallback = std::unique_ptr<AudioSampleSource> (*)(const char* path);
void SetSoundFileFallback(SoundFileFallback fallback);

class AudioDecoder : public AudioSampleSource {
public:
    // Null with a message naming the file when it cannot be decoded.
    static std::unique_ptr<AudioDecoder> Open(const char* path, std::string* error);

    ~AudioDecoder() override;
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // Files with more channels are read as their first two.
    int GetChannels() const override { return fOutputChannels; }
    int GetSampleRate() const override { return fSampleRate; }
    // -1 when the file does not say.
    int64_t GetFrameCount() const override { return fFrameCount; }

    size_t Read(int16_t* out, size_t frames) override;
    bool Seek(int64_t frame) override;

private:
    AudioDecoder() = default;

    sf_private_tag* fFile = nullptr;
    int fFileChannels = 0;
    int fOutputChannels = 0;
    int fSampleRate = 0;
    int64_t fFrameCount = -1;
    // Whole frames of a file with more than two channels, read a piece at a
    // time before the first two of each are kept.
    std::unique_ptr<int16_t[]> fWide;
};

} // namespace Vun
