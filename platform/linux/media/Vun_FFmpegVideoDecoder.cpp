/*
 * Decodes a video's pictures to RGBA pixels, one frame at a time, on top of MediaStreamDecoder,
 * which holds the container, the codec and the stream's clock. Open builds a ready decoder; after
 * that DecodeNextFrame pulls a frame, dates it and converts it into fPixels, and Seek repeats that
 * until the wanted frame is reached. Both share fFrameTime and fAtEnd, and once the end is noted
 * only a seek lets decoding go on.
 */
#include "Vun_FFmpegMedia.h"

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

std::unique_ptr<VideoDecoder> FFmpegVideoDecoder::Open(const std::string& location, bool remote, std::string* error) {
    std::unique_ptr<FFmpegVideoDecoder> decoder(new FFmpegVideoDecoder());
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
    // fCodec may be null after kNoDecoder, so that test must come first; after kNoMemory the codec
    // is open and its size can be read.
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
        // The interval is the inverse of the rate: 30000/1001 frames a second give about 0.0334
        // seconds.
        decoder->fFrameInterval = av_q2d(av_inv_q(rate));
    }
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
        decoder->fDuration = stream->duration * media.fTimeBase;
    } else if (format->duration != AV_NOPTS_VALUE && format->duration > 0) {
        decoder->fDuration = static_cast<double>(format->duration) / AV_TIME_BASE;
    }
    return decoder;
}

int64_t FFmpegVideoDecoder::ProbeDurationSeconds(const std::string& path) {
    AVFormatContext* format = OpenMediaContainer(path, false, nullptr);
    if (!format) {
        return 0;
    }
    // Whole seconds, rounded down: 12,900,000 microseconds give 12.
    const int64_t seconds = format->duration != AV_NOPTS_VALUE && format->duration > 0
                                ? format->duration / AV_TIME_BASE
                                : 0;
    avformat_close_input(&format);
    return seconds;
}

FFmpegVideoDecoder::~FFmpegVideoDecoder() { sws_freeContext(fScaler); }

bool FFmpegVideoDecoder::ReceiveFrame() {
    const MediaStreamDecoder::Receipt got = fMedia.Receive();
    fFailed = fFailed || got == MediaStreamDecoder::Receipt::kRejected;
    return got == MediaStreamDecoder::Receipt::kFrame;
}

void FFmpegVideoDecoder::Convert() {
    const AVFrame* frame = fMedia.fFrame;
    const int width = frame->width;
    const int height = frame->height;
    fScaler = sws_getCachedContext(fScaler, width, height, static_cast<AVPixelFormat>(frame->format), width,
                                   height, AV_PIX_FMT_RGBA, SWS_BILINEAR, nullptr, nullptr, nullptr);
    // Without a scaler the previous picture and its size stay as they were.
    if (!fScaler) {
        return;
    }
    fWidth = width;
    fHeight = height;
    // Four bytes a pixel without row padding: 1920 by 1080 takes 8,294,400 bytes.
    fPixels.resize(static_cast<size_t>(width) * height * 4);
    uint8_t* planes[4] = {fPixels.data(), nullptr, nullptr, nullptr};
    int strides[4] = {width * 4, 0, 0, 0};
    sws_scale(fScaler, frame->data, frame->linesize, 0, height, planes, strides);
}

bool FFmpegVideoDecoder::DecodeNextFrame() {
    if (fAtEnd || !ReceiveFrame()) {
        fAtEnd = true;
        return false;
    }
    const int64_t pts = fMedia.fFrame->best_effort_timestamp;
    // A frame without a timestamp is placed one interval after the last one, or at 0 when it is
    // the first.
    fFrameTime = pts != AV_NOPTS_VALUE ? fMedia.SecondsOf(pts)
                                       : (fDecodedFrames > 0 ? fFrameTime + fFrameInterval : 0.0);
    ++fDecodedFrames;
    Convert();
    av_frame_unref(fMedia.fFrame);
    return true;
}

bool FFmpegVideoDecoder::Seek(double seconds) {
    seconds = std::max(0.0, seconds);
    if (!fMedia.Seek(seconds)) {
        return false;
    }
    fAtEnd = false;
    // From the key frame before the time on, up to the frame showing at it.
    bool found = false;
    while (DecodeNextFrame()) {
        found = true;
        // At 25 frames a second, a seek to 1.0 passes the frame at 0.96, which ends at 1.0, and
        // stops at the one at 1.0. The slack keeps a rounding error from stopping one frame early.
        if (fFrameTime + fFrameInterval > seconds + kTimeSlack) {
            break;
        }
    }
    if (found) {
        // Past the end, the last frame stays as the result and the next DecodeNextFrame finds the
        // end again.
        fAtEnd = false;
    }
    return found;
}

} // namespace Vun
