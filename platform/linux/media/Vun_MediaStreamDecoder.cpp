#include "Vun_MediaStreamDecoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <cmath>
#include <mutex>

namespace Vun {

namespace {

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

// The demuxers a file may be read with, by the names FFmpeg gives them. A
// playlist or a list of other files (HLS, concat, image sequences) is none:
// each would open further files, itself among them, without end.
constexpr const char* kSoundDemuxers = "mov,mp4,m4a,3gp,3g2,mj2,aac,caf,wav,w64,aiff,flac,ogg,mp3,au";
constexpr const char* kVideoDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,aac,caf,wav,w64,aiff,flac,ogg,mp3,au,matroska,webm,avi,mpegts,mpeg,flv,asf";
// Remote videos may also be streamed as HLS.
constexpr const char* kRemoteVideoDemuxers =
    "mov,mp4,m4a,3gp,3g2,mj2,aac,caf,wav,w64,aiff,flac,ogg,mp3,au,matroska,webm,avi,mpegts,mpeg,flv,asf,hls";

} // namespace

// Local paths open only as files (a name with a colon is still a file name),
// remote ones only over the web protocols, so neither a file's name nor what
// it holds reaches other protocols; and only as containers of the kind.
AVFormatContext* OpenMediaContainer(const std::string& location, bool remote, std::string* error,
                                    MediaContainers containers) {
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
    av_dict_set(&options, "format_whitelist",
                containers == MediaContainers::kSound ? kSoundDemuxers
                : remote                              ? kRemoteVideoDemuxers
                                                      : kVideoDemuxers,
                0);
    AVFormatContext* format = nullptr;
    const int result = avformat_open_input(&format, url.c_str(), nullptr, &options);
    av_dict_free(&options);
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

PacketFeed FeedDecoder(AVFormatContext* format, AVCodecContext* codec, AVPacket* packet, int stream) {
    int read;
    while ((read = av_read_frame(format, packet)) >= 0 && packet->stream_index != stream) {
        av_packet_unref(packet);
    }
    if (read < 0) {
        avcodec_send_packet(codec, nullptr);
        return read == AVERROR_EOF ? PacketFeed::kEnded : PacketFeed::kReadFailed;
    }
    const int sent = avcodec_send_packet(codec, packet);
    av_packet_unref(packet);
    return sent < 0 && sent != AVERROR(EAGAIN) && sent != AVERROR_INVALIDDATA ? PacketFeed::kRejected
                                                                               : PacketFeed::kSent;
}

MediaStreamDecoder::~MediaStreamDecoder() {
    av_packet_free(&fPacket);
    av_frame_free(&fFrame);
    avcodec_free_context(&fCodec);
    if (fFormat) {
        avformat_close_input(&fFormat);
    }
}

bool MediaStreamDecoder::OpenFile(const std::string& location, bool remote, std::string* error,
                                  MediaContainers containers) {
    fFormat = OpenMediaContainer(location, remote, error, containers);
    return fFormat != nullptr;
}

MediaStreamDecoder::Opening MediaStreamDecoder::OpenStream(Kind kind) {
    const AVCodec* codec = nullptr;
    fStream = av_find_best_stream(fFormat, kind == Kind::kVideo ? AVMEDIA_TYPE_VIDEO : AVMEDIA_TYPE_AUDIO, -1, -1,
                                  &codec, 0);
    if (fStream < 0 || !codec) {
        return Opening::kNoStream;
    }
    const AVStream* stream = fFormat->streams[fStream];
    fCodec = avcodec_alloc_context3(codec);
    if (!fCodec || avcodec_parameters_to_context(fCodec, stream->codecpar) < 0 ||
        avcodec_open2(fCodec, codec, nullptr) < 0) {
        return Opening::kNoDecoder;
    }
    fTimeBase = av_q2d(stream->time_base);
    fStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    fFrame = av_frame_alloc();
    fPacket = av_packet_alloc();
    return fFrame && fPacket ? Opening::kOpened : Opening::kNoMemory;
}

MediaStreamDecoder::Receipt MediaStreamDecoder::Receive() {
    for (;;) {
        const int received = avcodec_receive_frame(fCodec, fFrame);
        if (received == 0) {
            return Receipt::kFrame;
        }
        if (received != AVERROR(EAGAIN) || fDraining) {
            return Receipt::kEnded;
        }
        // The decoder wants input: the next packet of the stream.
        const PacketFeed fed = FeedDecoder(fFormat, fCodec, fPacket, fStream);
        if (fed == PacketFeed::kRejected) {
            return Receipt::kRejected;
        }
        fReadFailed = fReadFailed || fed == PacketFeed::kReadFailed;
        fDraining = fed != PacketFeed::kSent;
    }
}

void MediaStreamDecoder::Drain() {
    avcodec_send_packet(fCodec, nullptr);
    fDraining = true;
}

bool MediaStreamDecoder::Seek(double seconds) {
    const int64_t target = fStartPts + static_cast<int64_t>(std::floor(seconds / fTimeBase));
    if (av_seek_frame(fFormat, fStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fFormat, fStream, fStartPts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(fCodec);
    fDraining = false;
    return true;
}

} // namespace Vun
