#include "Vun_VideoDecoder.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"
#include "Vun_VideoSound.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// Frames closer than this count as due together.
constexpr double kTimeSlack = 1e-6;

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& location, bool remote, std::string* error) {
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder());
    MediaStreamDecoder& media = decoder->fMedia;
    if (!media.OpenFile(location, remote, error)) {
        return nullptr;
    }
    const MediaStreamDecoder::Opening opened = media.OpenStream(MediaStreamDecoder::Kind::kVideo);
    if (opened == MediaStreamDecoder::Opening::kNoStream) {
        if (error) {
            *error = "'" + location + "' has no video stream that can be decoded";
        }
        return nullptr;
    }
    AVFormatContext* format = media.fFormat;
    decoder->fHasAudio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    if (opened == MediaStreamDecoder::Opening::kNoDecoder || media.fCodec->width <= 0 ||
        media.fCodec->height <= 0) {
        if (error) {
            *error = "'" + location + "': the video decoder could not be opened";
        }
        return nullptr;
    }
    if (opened == MediaStreamDecoder::Opening::kNoMemory) {
        if (error) {
            *error = "out of memory";
        }
        return nullptr;
    }
    decoder->fWidth = media.fCodec->width;
    decoder->fHeight = media.fCodec->height;
    AVStream* stream = format->streams[media.fStream];
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        decoder->fFrameInterval = av_q2d(av_inv_q(rate));
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        decoder->fDuration = stream->duration * media.fTimeBase;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        decoder->fDuration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    return decoder;
}

int64_t VideoDecoder::ProbeDurationSeconds(const std::string& path) {
    AVFormatContext* format = OpenMediaContainer(path, false, nullptr);
    if (!format) {
        return 0;
    }
    const int64_t seconds = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                ? format->duration / AV_TIME_BASE
                                : 0;
    avformat_close_input(&format);
    return seconds;
}

VideoDecoder::~VideoDecoder() { sws_freeContext(fScaler); }

bool VideoDecoder::ReceiveFrame() {
    const MediaStreamDecoder::Receipt got = fMedia.Receive();
    fFailed = fFailed || got == MediaStreamDecoder::Receipt::kRejected;
    return got == MediaStreamDecoder::Receipt::kFrame;
}

void VideoDecoder::Convert() {
    const AVFrame* frame = fMedia.fFrame;
    const int width = frame->width;
    const int height = frame->height;
    fScaler = sws_getCachedContext(fScaler, width, height, static_cast<AVPixelFormat>(frame->format), width,
                                   height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!fScaler) {
        return;
    }
    fWidth = width;
    fHeight = height;
    fPixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* planes[4] = {fPixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(fScaler, frame->data, frame->linesize, 0, height, planes, strides);
}

bool VideoDecoder::DecodeNextFrame() {
    if (fAtEnd || !ReceiveFrame()) {
        fAtEnd = true;
        return false;
    }
    const int64_t pts = fMedia.fFrame->best_effort_timestamp;
    fFrameTime = pts != AV_NOPTS_VALUE ? fMedia.SecondsOf(pts)
                                       : (fDecodedFrames > 0 ? fFrameTime + fFrameInterval : 0.0);
    ++fDecodedFrames;
    Convert();
    av_frame_unref(fMedia.fFrame);
    return true;
}

bool VideoDecoder::Seek(double seconds) {
    seconds = std::max(0.0, seconds);
    if (!fMedia.Seek(seconds)) {
        return false;
    }
    fAtEnd = false;
    // From the key frame before the time on, up to the frame showing at it.
    bool found = false;
    while (DecodeNextFrame()) {
        found = true;
        if (fFrameTime + fFrameInterval > seconds + kTimeSlack) {
            break;
        }
    }
    if (found) {
        fAtEnd = false;
    }
    return found;
}

// ----------------------------------------------------------------------------
// Playback

const char VideoPlayback::kDidPlayToEndNotification[] = "VideoItemDidPlayToEndTime";
const char VideoPlayback::kFailedToPlayToEndNotification[] = "VideoItemFailedToPlayToEndTime";

VideoPlayback::VideoPlayback(HostRunLoop& runLoop, Observer observer, HostNotificationCenter* center)
    : fRunLoop(runLoop), fObserver(std::move(observer)), fCenter(center), fAlive(std::make_shared<bool>(true)) {}

std::any VideoPlayback::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "status" || keyPath == "currentItem.status") {
        return static_cast<int>(fStatus);
    }
    return {};
}

void VideoPlayback::SetStatus(Status status) {
    if (status == fStatus) {
        return;
    }
    willChangeValueForKey("status");
    willChangeValueForKey("currentItem.status");
    fStatus = status;
    const std::shared_ptr<bool> alive = fAlive;
    didChangeValueForKey("currentItem.status");
    if (*alive) {
        didChangeValueForKey("status");
    }
}

VideoPlayback::~VideoPlayback() {
    *fAlive = false;
    StopTimer();
}

void VideoPlayback::SetAudioTracksEnabled(bool enabled) {
    fAudioEnabled = enabled;
    if (fSound) {
        fSound->SetMuted(!enabled);
    }
}

void VideoPlayback::Load(const std::string& location, bool remote) {
    StopTimer();
    fSound.reset();
    fDecoder.reset();
    fLocation = location;
    fRemote = remote;
    fHasItem = true;
    fHasPending = false;
    fPlaying = false;
    fPosition = 0.0;
    fEndTime = 0.0;
    fFrame.clear();
    fFrameWidth = fFrameHeight = 0;
    fFramesShown = 0;
    const uint64_t generation = ++fGeneration;
    std::weak_ptr<bool> alive = fAlive;
    SetStatus(Status::kUnknown);
    fRunLoop.Post([this, alive, generation]() {
        auto living = alive.lock();
        if (living && *living) {
            Open(generation);
        }
    });
}

void VideoPlayback::Open(uint64_t generation) {
    if (generation != fGeneration) {
        return;
    }
    std::string error;
    fDecoder = VideoDecoder::Open(fLocation, fRemote, &error);
    fHasPending = fDecoder && fDecoder->DecodeNextFrame();
    if (!fHasPending) {
        if (!fLocation.empty()) {
            Vun_LogPrintf("WARNING: video: %s\n",
                          error.empty() ? ("'" + fLocation + "' has no frames").c_str() : error.c_str());
        }
        fDecoder.reset();
        fPlaying = false;
        const std::shared_ptr<bool> alive = fAlive;
        SetStatus(Status::kFailed);
        if (*alive) {
            fObserver(Change::kFailed);
        }
        return;
    }
    if (fDecoder->HasAudio()) {
        fSound = VideoSound::Open(fLocation, fRemote);
        if (fSound) {
            fSound->SetMuted(!fAudioEnabled);
        }
    }
    fEndTime = fDecoder->GetDuration();
    TakeFrame();
    fHasPending = fDecoder->DecodeNextFrame();
    auto alive = fAlive;
    SetStatus(Status::kReady);
    if (*alive) {
        fObserver(Change::kReady);
    }
    if (*alive && fPlaying) {
        StartTimer();
    }
}

void VideoPlayback::TakeFrame() {
    fFrame = fDecoder->GetFrame();
    fFrameWidth = fDecoder->GetWidth();
    fFrameHeight = fDecoder->GetHeight();
    ++fFramesShown;
}

void VideoPlayback::Play() {
    if (!fHasItem || fPlaying) {
        return;
    }
    fPlaying = true;
    if (fStatus == Status::kReady) {
        StartTimer();
    }
}

void VideoPlayback::Pause() {
    if (fPlaying && fTimer && fDecoder) {
        // The time up to now counts; the owner looks at the frame itself.
        const uint64_t now = HostRunLoop::Now();
        fPosition += static_cast<double>(now - std::min(now, fLastTick)) / 1e6;
        CatchUp();
        if (fEndTime > 0.0 && !fHasPending) {
            fPosition = std::min(fPosition, fEndTime);
        }
    }
    fPlaying = false;
    StopTimer();
    if (fSound) {
        fSound->Pause();
    }
}

void VideoPlayback::Seek(double seconds) {
    if (fStatus != Status::kReady || !fDecoder) {
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0.0) {
        seconds = 0.0;
    }
    if (fEndTime > 0.0) {
        seconds = std::min(seconds, fEndTime);
    }
    if (fDecoder->Seek(seconds)) {
        TakeFrame();
        fHasPending = fDecoder->DecodeNextFrame();
    }
    fPosition = seconds;
    fLastTick = HostRunLoop::Now();
    if (fSound) {
        fSound->Seek(fPosition);
    }
}

void VideoPlayback::StartTimer() {
    if (fTimer) {
        return;
    }
    fLastTick = HostRunLoop::Now();
    fTimer = fRunLoop.ScheduleTimer(kTickInterval, true, [this](HostTimer&) { Tick(); });
    if (fSound) {
        fSound->Play(fPosition);
    }
}

void VideoPlayback::StopTimer() {
    if (fTimer) {
        fTimer->Invalidate();
        fTimer.reset();
    }
}

bool VideoPlayback::CatchUp() {
    bool shown = false;
    while (fHasPending && fDecoder->GetFrameTime() <= fPosition + kTimeSlack) {
        TakeFrame();
        shown = true;
        fHasPending = fDecoder->DecodeNextFrame();
    }
    if (!fHasPending) {
        // The end: the last frame shows for one frame's time, also when the
        // file says it ends sooner.
        const double lastEnd = fDecoder->GetFrameTime() + fDecoder->GetFrameInterval();
        fEndTime = std::max({fEndTime, fDecoder->GetDuration(), lastEnd});
    }
    return shown;
}

void VideoPlayback::Tick() {
    if (!fDecoder || !fPlaying) {
        return;
    }
    const uint64_t now = HostRunLoop::Now();
    fPosition += static_cast<double>(now - std::min(now, fLastTick)) / 1e6;
    fLastTick = now;
    const bool shown = CatchUp();
    const bool ended = !fHasPending && fPosition + kTimeSlack >= fEndTime;
    if (ended) {
        fPosition = fEndTime;
        fPlaying = false;
        StopTimer();
    }
    if (fSound && ended) {
        fSound->Stop();
    }
    auto alive = fAlive;
    if (shown) {
        fObserver(Change::kFrame);
    }
    if (ended && *alive) {
        fObserver(Change::kEnded);
    }
    if (ended && *alive && fCenter) {
        fCenter->Post(fDecoder && fDecoder->HasFailed() ? kFailedToPlayToEndNotification : kDidPlayToEndNotification,
                      this);
    }
}

} // namespace Vun
