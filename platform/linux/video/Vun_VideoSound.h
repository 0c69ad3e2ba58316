// A video's sound. VideoAudioDecoder decodes the first audio stream of a
// media file with FFmpeg's libraries (in the media module, opened when first
// needed) and resamples it to 16-bit samples
// (mono, or stereo for two channels or more) at the mixer's frequency.
// VideoSound streams it on a voice of the process-wide OpenAL player's mixer:
// beside the game's 32 channels, so the game's sound calls, plays on any
// channel and interruptions (a full-screen movie's among them) never reach
// it, while it is rendered on the frame clock like the game's sound. The
// video drives it:
//
//   auto sound = Vun::VideoSound::Open("/path/clip.mkv", false);
//   if (sound) sound->Play(0.0);          // and Pause, Seek, Stop, SetMuted
#pragma once

#include "Vun_AudioDecoder.h"
#include "Vun_AudioMixer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

class PlatformOpenALPlayer;
struct AudioMixerData;

class VideoAudioDecoder : public AudioSampleSource {
public:
    // Null with a message when the file has no audio stream that can be
    // decoded, or one at a rate the mixer does not play. rate: the sample
    // rate the samples come out at; 0 for the stream's own (a sound file's:
    // then the file opens only as a sound file's container), which also
    // gives the frame count the file claims. Null with a message too when
    // the media module cannot be opened.
    static std::unique_ptr<VideoAudioDecoder> Open(const std::string& location, bool remote, int rate,
                                                   std::string* error);
    ~VideoAudioDecoder() override = default;
    VideoAudioDecoder(const VideoAudioDecoder&) = delete;
    VideoAudioDecoder& operator=(const VideoAudioDecoder&) = delete;

    int GetChannels() const override { return fChannels; }
    int GetSampleRate() const override { return fRate; }
    int64_t GetFrameCount() const override { return fFrameCount; }
    // Read, and Seek to the sample at frame / rate seconds of the stream,
    // are the media module's.

    // The frame (at the output rate) that the next Read starts with.
    int64_t GetPosition() const { return fPosition; }

protected:
    VideoAudioDecoder() = default;

    int fRate = 0;
    int fChannels = 0;
    int64_t fFrameCount = -1;
    int64_t fPosition = 0;
};

// A sound file's samples decoded as a video's sound, at the file's own rate
// and with its length only as a hint; null when it has no sound that can be
// decoded. The mixer falls back on it (SetSoundFileFallback) for the files
// libsndfile cannot read.
std::unique_ptr<AudioSampleSource> OpenMediaSoundFile(const char* path);

class VideoSound {
public:
    // Null when no sound plays: the file has no audio stream that can be
    // decoded, or the game runs without sound.
    static std::unique_ptr<VideoSound> Open(const std::string& location, bool remote);
    // Halts the sound and frees its stream.
    ~VideoSound();
    VideoSound(const VideoSound&) = delete;
    VideoSound& operator=(const VideoSound&) = delete;

    // Plays from seconds into the video.
    void Play(double seconds);
    void Pause();
    // Moves the sound to seconds; a playing sound that had ended plays on.
    void Seek(double seconds);
    // The video ended or went: the sound halts.
    void Stop();
    void SetMuted(bool muted);
    bool IsMuted() const { return fMuted; }

    // Whether its voice plays, is paused or has none.
    AudioMixer::VoiceState GetState() const;
    AudioMixerData* GetStream() const { return fStream; }
    // The stream's decoder, which the mixer reads: look at it only where
    // the caller drives the mixer itself.
    const VideoAudioDecoder* GetDecoder() const { return fDecoder; }

private:
    VideoSound(PlatformOpenALPlayer* player, AudioMixerData* stream, const VideoAudioDecoder* decoder)
        : fPlayer(player), fStream(stream), fDecoder(decoder) {}
    float Volume() const { return fMuted ? 0.0f : 1.0f; }

    PlatformOpenALPlayer* fPlayer;
    AudioMixerData* fStream;
    const VideoAudioDecoder* fDecoder;
    bool fPlaying = false;
    bool fMuted = false;
    // No voice was free once: said once.
    bool fWarned = false;
};

} // namespace Vun
