#include "Vun_FFmpegMedia.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace Vun {

namespace {

constexpr int kBufferBytes = 64 * 1024;

// The muxer writes through these into the new file's descriptor.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
int WritePacket(void* opaque, const uint8_t* bytes, int length) {
#else
int WritePacket(void* opaque, uint8_t* bytes, int length) {
#endif
    auto* file = static_cast<Vun_SafeFile*>(opaque);
    return file->Write(bytes, static_cast<size_t>(length)) ? length : AVERROR(errno != 0 ? errno : EIO);
}

int64_t Seek(void* opaque, int64_t offset, int whence) {
    const int descriptor = static_cast<Vun_SafeFile*>(opaque)->Descriptor();
    if (whence & AVSEEK_SIZE) {
        struct stat info;
        return fstat(descriptor, &info) == 0 ? static_cast<int64_t>(info.st_size) : AVERROR(errno);
    }
    const off_t at = lseek(descriptor, static_cast<off_t>(offset), whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : static_cast<int64_t>(at);
}

} // namespace

FFmpegVideoWriter::~FFmpegVideoWriter() { Close(false); }

bool FFmpegVideoWriter::Open(const std::string& path, int width, int height, int framesPerSecond, std::string* error) {
    Close(false);
    auto fail = [this, error](const char* why) {
        if (error) {
            *error = why;
        }
        Close(false);
        return false;
    };
    if (width <= 0 || height <= 0 || width % 2 || height % 2 || framesPerSecond <= 0) {
        return fail("no size or frame rate for a video");
    }
    fPath = path;
    fWidth = width;
    fHeight = height;
    fFramesPerSecond = framesPerSecond;
    fFrames = 0;
    fLastTime = -1;
    fFailed = false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
    if (avformat_alloc_output_context2(&fFormat, nullptr, "mp4", path.c_str()) < 0 || !fFormat || !codec) {
        return fail("no MPEG-4 encoder");
    }
    fEncoder = avcodec_alloc_context3(codec);
    fStream = avformat_new_stream(fFormat, nullptr);
    fFrame = av_frame_alloc();
    fPacket = av_packet_alloc();
    fScaler = sws_getContext(width, height, AV_PIX_FMT_RGBA, width, height, AV_PIX_FMT_YUV420P, SWS_BILINEAR,
                             nullptr, nullptr, nullptr);
    if (!fEncoder || !fStream || !fFrame || !fPacket || !fScaler) {
        return fail("out of memory");
    }
    fEncoder->width = width;
    fEncoder->height = height;
    fEncoder->pix_fmt = AV_PIX_FMT_YUV420P;
    fEncoder->time_base = AVRational{1, framesPerSecond};
    fEncoder->framerate = AVRational{framesPerSecond, 1};
    fEncoder->bit_rate = static_cast<int64_t>(width) * height * 4;
    if (fFormat->oformat->flags & AVFMT_GLOBALHEADER) {
        fEncoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (avcodec_open2(fEncoder, codec, nullptr) < 0 || avcodec_parameters_from_context(fStream->codecpar, fEncoder) < 0) {
        return fail("the encoder does not start");
    }
    fStream->time_base = fEncoder->time_base;
    // Never through a link or into a pipe left at the name: a new file beside it.
    auto* buffer = static_cast<unsigned char*>(fTarget.Create(path.c_str()) ? av_malloc(kBufferBytes) : nullptr);
    fFormat->pb = buffer ? avio_alloc_context(buffer, kBufferBytes, 1, &fTarget, nullptr, WritePacket, Seek) : nullptr;
    if (!fFormat->pb) {
        av_free(buffer);
        return fail("the file cannot be written");
    }
    fFormat->flags |= AVFMT_FLAG_CUSTOM_IO;
    if (avformat_write_header(fFormat, nullptr) < 0) {
        return fail("the file cannot be written");
    }
    fFrame->format = AV_PIX_FMT_YUV420P;
    fFrame->width = width;
    fFrame->height = height;
    if (av_frame_get_buffer(fFrame, 0) < 0) {
        return fail("out of memory");
    }
    return true;
}

bool FFmpegVideoWriter::Drain() {
    while (avcodec_receive_packet(fEncoder, fPacket) == 0) {
        fPacket->duration = 1;
        av_packet_rescale_ts(fPacket, fEncoder->time_base, fStream->time_base);
        fPacket->stream_index = fStream->index;
        if (av_interleaved_write_frame(fFormat, fPacket) < 0) {
            return false;
        }
    }
    return true;
}

bool FFmpegVideoWriter::AddFrame(const std::vector<std::uint8_t>& rgba, double seconds) {
    if (!fEncoder || fFailed || rgba.size() < static_cast<size_t>(fWidth) * fHeight * 4) {
        return false;
    }
    const auto time = static_cast<std::int64_t>(seconds * fFramesPerSecond + 0.5);
    if (time <= fLastTime) {
        return true;
    }
    fLastTime = time;
    const uint8_t* in[1] = {rgba.data()};
    const int inStride[1] = {fWidth * 4};
    fFailed = av_frame_make_writable(fFrame) < 0 ||
              sws_scale(fScaler, in, inStride, 0, fHeight, fFrame->data, fFrame->linesize) != fHeight;
    fFrame->pts = time;
    ++fFrames;
    fFailed = fFailed || avcodec_send_frame(fEncoder, fFrame) < 0 || !Drain();
    return !fFailed;
}

bool FFmpegVideoWriter::Finish() {
    if (!fEncoder) {
        return false;
    }
    const bool ok = !fFailed && fFrames > 0 && avcodec_send_frame(fEncoder, nullptr) >= 0 && Drain() &&
                    av_write_trailer(fFormat) >= 0;
    return Close(ok);
}

bool FFmpegVideoWriter::Close(bool keep) {
    bool kept = false;
    if (fFormat && fFormat->pb) {
        avio_flush(fFormat->pb);
        keep = keep && fFormat->pb->error == 0;
        av_freep(&fFormat->pb->buffer);
        avio_context_free(&fFormat->pb);
        kept = keep && fTarget.Commit();
    }
    fTarget.Discard();
    sws_freeContext(fScaler);
    fScaler = nullptr;
    av_packet_free(&fPacket);
    av_frame_free(&fFrame);
    avcodec_free_context(&fEncoder);
    avformat_free_context(fFormat);
    fFormat = nullptr;
    fStream = nullptr;
    return kept;
}

} // namespace Vun
