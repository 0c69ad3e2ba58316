// The media module (libkestro_media.so): FFmpeg's decoders and encoder
// behind the engine's video and sound classes, opened the first time a game
// reads a video, plays a sound file libsndfile cannot read or records a
// video (see Vun_HostModule.h), so that a game without them never loads
// FFmpeg.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace Vun {

class AudioSampleSource;
class VideoAudioDecoder;
class VideoDecoder;
class VideoFileEncoder;

// What the module's entry point (kestro_media_module) returns: the
// factories behind VideoDecoder::Open and ProbeDurationSeconds,
// VideoAudioDecoder::Open, OpenMediaSoundFile and VideoFileWriter.
struct MediaModule {
    std::unique_ptr<VideoDecoder> (*openVideo)(const std::string& location, bool remote, std::string* error);
    int64_t (*probeDurationSeconds)(const std::string& path);
    std::unique_ptr<VideoAudioDecoder> (*openAudio)(const std::string& location, bool remote, int rate,
                                                    std::string* error);
    std::unique_ptr<AudioSampleSource> (*openSoundFile)(const char* path);
    std::unique_ptr<VideoFileEncoder> (*newVideoEncoder)();
};

// The module, opened the first time; null with the reason when it cannot be.
const MediaModule* OpenMediaModule(std::string* reason = nullptr);

} // namespace Vun
