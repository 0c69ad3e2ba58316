// The media module's classes: FFmpeg behind the engine's VideoDecoder,
// VideoAudioDecoder and VideoFileEncoder.
#pragma once

#include "Vun_File.h"
#include "Vun_MediaStreamDecoder.h"
#include "Vun_VideoDecoder.h"
#include "Vun_VideoFileWriter.h"
#include "Vun_VideoSound.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct AVChannelLayout;
struct AVStream;
struct SwrContext;
struct SwsContext;

namespace Vun {

class FFmpegVideoDecoder final : public VideoDecoder {
public:
    static std::unique_ptr<VideoDecoder> Open(const std::string& location, bool remote, std::string* error);
    static int64_t ProbeDurationSeconds(const std::string& path);

    ~FFmpegVideoDecoder() override;

    bool DecodeNextFrame() override;
    bool HasFailed() const override { return fFailed || fMedia.fReadFailed; }
    bool Seek(double seconds) override;

private:
    FFmpegVideoDecoder() = default;
    bool ReceiveFrame();
    void Convert();

    MediaStreamDecoder fMedia;
    SwsContext* fScaler = nullptr;
};

class FFmpegAudioDecoder final : public VideoAudioDecoder {
public:
    static std::unique_ptr<VideoAudioDecoder> Open(const std::string& location, bool remote, int rate,
                                                   std::string* error);
    ~FFmpegAudioDecoder() override;

    size_t Read(int16_t* out, size_t frames) override;
    bool Seek(int64_t frame) override;

private:
    FFmpegAudioDecoder() = default;
    // Decodes and resamples the next piece into fPending; false at the end.
    bool DecodeMore();
    // For the stream as its codec describes it.
    bool ResetResampler();
    bool SetUpResampler(const AVChannelLayout& layout, int format, int rate);
    bool Convert(const AVFrame* frame);

    MediaStreamDecoder fMedia;
    SwrContext* fResampler = nullptr;
    // What fResampler takes: channels, sample format and rate.
    int fInChannels = 0;
    int fInFormat = -1;
    int fInRate = 0;
    bool fFlushed = false;
    // fMedia.fFrame holds a decoded frame resampled up to fFrameAt.
    bool fFrameHeld = false;
    int fFrameAt = 0;
    // Where the piece resampled next starts in each of its planes.
    std::vector<const uint8_t*> fPlanes;
    // Resampled samples not read yet, from fPendingAt on.
    std::vector<int16_t> fPending;
    size_t fPendingAt = 0;
    // Frames still to drop after a seek, up to the wanted one.
    int64_t fSkip = 0;
    bool fPositionKnown = true;
    int64_t fSeekTarget = 0;
};

// A sound file's samples decoded as a video's sound, at the file's own rate.
std::unique_ptr<AudioSampleSource> OpenFFmpegSoundFile(const char* path);

class FFmpegVideoWriter final : public VideoFileEncoder {
public:
    FFmpegVideoWriter() = default;
    // Unfinished, the file is removed.
    ~FFmpegVideoWriter() override;

    bool Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error) override;
    bool AddFrame(const std::vector<std::uint8_t>& rgba, double seconds) override;
    bool Finish() override;

private:
    bool Drain();
    // With keep, the file takes its name; false when that failed.
    bool Close(bool keep);

    std::string fPath;
    Vun_SafeFile fTarget;
    int fWidth = 0;
    int fHeight = 0;
    int fFramesPerSecond = 0;
    std::int64_t fFrames = 0;
    std::int64_t fLastTime = -1;
    bool fFailed = false;
    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fEncoder = nullptr;
    AVStream* fStream = nullptr;
    AVFrame* fFrame = nullptr;
    AVPacket* fPacket = nullptr;
    SwsContext* fScaler = nullptr;
};

} // namespace Vun
