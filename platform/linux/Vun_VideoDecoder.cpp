/*
 * Decodes video through FFmpeg and plays it on the host's run loop. VideoDecoder pulls packets
 * until a frame comes out, converts it to RGBA and gives it a time in seconds from the stream's
 * start. VideoPlayback keeps one frame on show and the decoder one frame ahead; a repeating timer
 * advances fPosition by elapsed time and takes the frames that have come due. Load must come first
 * and opens the file from a later run loop task, while Play may be called before that finishes.
 * Callbacks may destroy the playback, so code that goes on after one checks fAlive.
 */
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
#include <mutex>

namespace Vun {

namespace {

// Frames closer than this count as due together.
constexpr double kTimeSlack = 1e-6;

// The libraries' own log goes quiet: a video that cannot be played is
// reported once, by the playback.
void QuietLibraryLog() {
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_level(AV_LOG_QUIET); });
}

std::string ErrorText(int code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {0};
    av_strerror(code, text, sizeof(text));
    return text;
}

bool IsWebUrl(const std::string& location) {
    return location.compare(0, 7, "http://") == 0 || location.compare(0, 8, "https://") == 0;
}

// Opens the container: local paths only as files (a name with a colon is
// still a file name), remote ones only over the web protocols, so neither
// a file's name nor what it holds reaches other protocols.
AVFormatContext* OpenInput(const std::string& location, bool remote, std::string* error) {
    QuietLibraryLog();
    if (remote && !IsWebUrl(location)) {
        if (error) {
            *error = "'" + location + "' is not an http or https URL";
        }
        return nullptr;
    }
    const std::string url = remote ? location : "file:" + location;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "protocol_whitelist", remote ? "http,https,tcp,tls" : "file", 0);
    AVFormatContext* format = nullptr;
    const int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
    // A failed avformat_open_input has freed the context itself. After a successful open, every
    // way out must close the context or pass it to the caller.
    if (result < 0) {
        if (error) {
            *error = "could not open '" + location + "': " + ErrorText(result);
        }
        return nullptr;
    }
    if (avformat_find_stream_info(format, nullptr) < 0) {
        if (error) {
            *error = "'" + location + "' holds no media streams";
        }
        avformat_close_input(&format);
        return nullptr;
    }
    return format;
}

} // namespace

AVFormatContext* OpenMediaContainer(const std::string& location, bool remote, std::string* error) {
    return OpenInput(location, remote, error);
}

// Sends the decoder the next packet of one stream, throwing away those of other streams on the
// way. Each packet is unreferenced before the next read, since av_read_frame hands out a new
// reference.
PacketFeed FeedDecoder(AVFormatContext* format, AVCodecContext* codec, AVPacket* packet, int stream) {
    int read;
    while ((read = av_read_frame(format, packet)) >= 0 && packet->stream_index != stream) {
        av_packet_unref(packet);
    }
    if (read < 0) {
        // A null packet starts draining, so frames still held in the decoder come out, even after
        // a read error.
        avcodec_send_packet(codec, nullptr);
        return read == AVERROR_EOF ? PacketFeed::kEnded : PacketFeed::kReadFailed;
    }
    const int sent = avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    // Invalid data counts as sent, so a damaged packet is skipped and the video goes on.
    return sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA ? PacketFeed::kRejected
                                                                               : PacketFeed::kSent;
}

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& location, bool remote, std::string* error) {
    // Held by unique_ptr from the start, so each early return below runs the destructor, which
    // releases what was set up so far.
    std::unique_ptr<VideoDecoder> decoder(new VideoDecoder());
    decoder->fFormat = OpenInput(location, remote, error);
    if (!decoder->fFormat) {
        return nullptr;
    }
    AVFormatContext* format = decoder->fFormat;
    const AVCodec* codec = nullptr;
    decoder->fStream = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    if (decoder->fStream < 0 || !codec) {
        if (error) {
            *error = "'" + location + "' has no video stream that can be decoded";
        }
        return nullptr;
    }
    decoder->fHasAudio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0) >= 0;
    AVStream* stream = format->streams[decoder->fStream];
    decoder->fCodec = avcodec_alloc_context3(codec);
    if (!decoder->fCodec || avcodec_parameters_to_context(decoder->fCodec, stream->codecpar) < 0 ||
        avcodec_open2(decoder->fCodec, codec, nullptr) < 0 || decoder->fCodec->width <= 0 ||
        decoder->fCodec->height <= 0) {
        if (error) {
            *error = "'" + location + "': the video decoder could not be opened";
        }
        return nullptr;
    }
    decoder->fFrame = av_frame_alloc();
    decoder->fPacket = av_packet_alloc();
    if (!decoder->fFrame || !decoder->fPacket) {
        if (error) {
            *error = "out of memory";
        }
        return nullptr;
    }
    decoder->fWidth = decoder->fCodec->width;
    decoder->fHeight = decoder->fCodec->height;
    decoder->fTimeBase = av_q2d(stream->time_base);
    // Streams need not start at 0; subtracting this later makes the first frame's time about 0.
    decoder->fStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    const AVRational rate = av_guess_frame_rate(format, stream, nullptr);
    if (rate.num > 0 && rate.den > 0) {
        // The interval is the inverse of the rate: 25/1 gives 0.04 seconds.
        decoder->fFrameInterval = av_q2d(av_inv_q(rate));
    }
    // The stream's own length counts in its time base, so 900000 units of 1/90000 are 10 seconds.
    // The container's length, in microseconds, is the fallback.
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        decoder->fDuration = stream->duration * decoder->fTimeBase;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        decoder->fDuration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    return decoder;
}

// Rounds down to whole seconds, so 9.9 gives 9. A file that cannot be opened and one of unknown
// length both give 0.
int64_t VideoDecoder::ProbeDurationSeconds(const std::string& path) {
    AVFormatContext* format = OpenInput(path, false, nullptr);
    if (!format) {
        return 0;
    }
    const int64_t seconds = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                ? format->duration / AV_TIME_BASE
                                : 0;
    avformat_close_input(&format);
    return seconds;
}

VideoDecoder::~VideoDecoder() {
    sws_freeContext(fScaler);
    av_packet_free(&fPacket);
    av_frame_free(&fFrame);
    avcodec_free_context(&fCodec);
    if (fFormat) {
        avformat_close_input(&fFormat);
    }
}

// Asks for a frame first and feeds packets only when the decoder wants more, because one packet
// may yield no frame or several.
bool VideoDecoder::ReceiveFrame() {
    for (;;) {
        const int received = avcodec_receive_frame(fCodec, fFrame);
        if (received == 0) {
            return true;
        }
        if (received != AVERROR(EAGAIN) || fDraining) {
            return false;
        }
        // The decoder wants input: the next packet of the video stream.
        const PacketFeed fed = FeedDecoder(fFormat, fCodec, fPacket, fStream);
        if (fed == PacketFeed::kRejected) {
            fFailed = true;
            return false;
        }
        // A read error does not stop the frames already buffered, but it is remembered so that the
        // playback can report a failed ending.
        fFailed = fFailed || fed == PacketFeed::kReadFailed;
        fDraining = fed != PacketFeed::kSent;
    }
}

void VideoDecoder::Convert() {
    const int width = fFrame->width;
    const int height = fFrame->height;
    // The scaler is reused while size and format stay the same and rebuilt when they change
    // mid-stream.
    fScaler = sws_getCachedContext(fScaler, width, height, static_cast<AVPixelFormat>(fFrame->format), width,
                                   height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!fScaler) {
        return;
    }
    fWidth = width;
    fHeight = height;
    fPixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* planes[4] = {fPixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(fScaler, fFrame->data, fFrame->linesize, 0, height, planes, strides);
}

bool VideoDecoder::DecodeNextFrame() {
    if (fAtEnd || !ReceiveFrame()) {
        fAtEnd = true;
        return false;
    }
    const int64_t pts = fFrame->best_effort_timestamp;
    // With a start of 90000 and a 1/90000 base, a timestamp of 93600 gives 0.04 seconds. A frame
    // without a timestamp follows the previous one by one interval.
    fFrameTime = pts != AV_NOPTS_VALUE ? (pts - fStartPts) * fTimeBase
                                       : (fDecodedFrames > 0 ? fFrameTime + fFrameInterval : 0.0);
    ++fDecodedFrames;
    Convert();
    av_frame_unref(fFrame);
    return true;
}

// Goes back to a key frame, since other frames depend on earlier ones, and decodes forward. The
// frame that covers the wanted time ends up as the current one.
bool VideoDecoder::Seek(double seconds) {
    seconds = std::max(0.0, seconds);
    const int64_t target = fStartPts + static_cast<int64_t>(std::floor(seconds / fTimeBase));
    if (av_seek_frame(fFormat, fStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fFormat, fStream, fStartPts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    // Drops frames buffered from the old position; a drained decoder also takes no new packets
    // until it is flushed.
    avcodec_flush_buffers(fCodec);
    fDraining = false;
    fAtEnd = false;
    // From the key frame before the time on, up to the frame showing at it.
    bool found = false;
    while (DecodeNextFrame()) {
        found = true;
        // A frame covers the time up to its end. At 0.04 per frame, a seek to 1.00 passes the
        // frame at 0.96, which ends right there, and stops at the one at 1.00.
        if (fFrameTime + fFrameInterval > seconds + kTimeSlack) {
            break;
        }
    }
    // Running past the last frame still leaves that frame in place, so it counts as a valid
    // result.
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

// Both key paths read the same field, so each change is announced for both.
void VideoPlayback::SetStatus(Status status) {
    if (status == fStatus) {
        return;
    }
    willChangeValueForKey("status");
    willChangeValueForKey("currentItem.status");
    fStatus = status;
    // An observer may destroy this playback during the notification. The local copy keeps the flag
    // readable when the members are gone.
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
    // Kept as well as applied, so that Open can use it for a sound that does not exist yet.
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
    // Each Load makes earlier queued openings stale. After two calls in a row, the first task
    // finds an old number in Open and returns, and the second opens the newer location.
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
        // An empty location fails without a log line; the status and the observer still report it.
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
    // The first frame must be taken before the next is decoded, because decoding overwrites the
    // decoder's pixels. From here on fHasPending means that the decoder holds a frame not yet
    // shown.
    TakeFrame();
    fHasPending = fDecoder->DecodeNextFrame();
    auto alive = fAlive;
    SetStatus(Status::kReady);
    if (*alive) {
        fObserver(Change::kReady);
    }
    // Play may have been called while the file was loading, in which case it just set fPlaying and
    // the timer starts here.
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
        // The clock counts microseconds, so 40000 adds 0.04 seconds. The min makes the step 0 if
        // the clock reads earlier than the last tick.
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

// Ignored until the item is ready. Negative and non-finite times become 0, and times past a known
// end become the end.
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
    // Restarts the clock so that the time spent decoding is not added to the new position at the
    // next tick.
    fLastTick = HostRunLoop::Now();
    if (fSound) {
        fSound->Seek(fPosition);
    }
}

void VideoPlayback::StartTimer() {
    if (fTimer) {
        return;
    }
    // Time spent paused must not count, so measuring begins anew with the timer. The sound starts
    // at the same position.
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
    // Takes every frame that is due, and the last one stays. At position 0.10, frames at 0.04 and
    // 0.08 are taken while the one at 0.12 stays pending.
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
    // Running out of frames is not enough; the position must also reach the end, so the last frame
    // gets its full time.
    const bool ended = !fHasPending && fPosition + kTimeSlack >= fEndTime;
    // The playback's state is settled before any callback, so an observer that seeks or plays
    // again from there finds it already stopped.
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
    // The decoder is looked up again because the observer may have called Load, which clears it. A
    // read error on the way selects the failure notification.
    if (ended && *alive && fCenter) {
        fCenter->Post(fDecoder && fDecoder->HasFailed() ? kFailedToPlayToEndNotification : kDidPlayToEndNotification,
                      this);
    }
}

} // namespace Vun
