// Small compressed sound files made with FFmpeg's libraries: a sine tone
// encoded as AAC in an MP4 (.m4a) or ADTS (.aac) container, as IMA4 ADPCM
// in a CAF (.caf) one, or losslessly (ALAC, FLAC) at any rate, for the tests
// of what libsndfile cannot read.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

namespace AacFiles {

// A tone of hz at half of full scale, seconds long, at rate, in the
// container (FFmpeg's muxer name) encoded as codec from samples in
// sampleFormat (16-bit or float), the same on each of channels (more than
// one only in a planar format). False when the file could not be written.
inline bool WriteEncodedTone(const std::string& path, const char* container, AVCodecID codecId,
                             AVSampleFormat sampleFormat, double seconds, double hz, int rate, int channels = 1) {
    const bool ints = sampleFormat == AV_SAMPLE_FMT_S16 || sampleFormat == AV_SAMPLE_FMT_S16P;
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, container, path.c_str()) < 0 || !format) {
        return false;
    }
    const AVCodec* codec = avcodec_find_encoder(codecId);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    bool ok = false;
    auto drain = [&]() {
        int received;
        while ((received = avcodec_receive_packet(encoder, packet)) == 0) {
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) {
                return false;
            }
        }
        return received == AVERROR(EAGAIN) || received == AVERROR_EOF;
    };
    do {
        if (!encoder || !stream || !frame || !packet) {
            break;
        }
        encoder->sample_fmt = sampleFormat;
        encoder->sample_rate = rate;
        encoder->bit_rate = codecId == AV_CODEC_ID_AAC ? 64000 : 0;
        av_channel_layout_default(&encoder->ch_layout, channels);
        encoder->time_base = AVRational{1, rate};
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(encoder, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
            break;
        }
        stream->time_base = encoder->time_base;
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            break;
        }
        if (avformat_write_header(format, nullptr) < 0) {
            avio_closep(&format->pb);
            break;
        }
        const int64_t total = std::llround(seconds * rate);
        // PCM encoders take frames of any size.
        const int chunk = encoder->frame_size > 0 ? encoder->frame_size : 1024;
        bool written = true;
        for (int64_t at = 0; written && at < total; at += chunk) {
            frame->nb_samples = static_cast<int>(std::min<int64_t>(chunk, total - at));
            frame->format = encoder->sample_fmt;
            frame->sample_rate = rate;
            written = av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout) >= 0 &&
                      av_frame_get_buffer(frame, 0) >= 0;
            if (!written) {
                break;
            }
            for (int i = 0; i < frame->nb_samples; ++i) {
                const double value = 0.5 * std::sin(2.0 * M_PI * hz * static_cast<double>(at + i) / rate);
                for (int c = 0; c < channels; ++c) {
                    if (ints) {
                        reinterpret_cast<int16_t*>(frame->data[c])[i] = static_cast<int16_t>(value * 32767.0);
                    } else {
                        reinterpret_cast<float*>(frame->data[c])[i] = static_cast<float>(value);
                    }
                }
            }
            frame->pts = at;
            written = avcodec_send_frame(encoder, frame) >= 0 && drain();
            av_frame_unref(frame);
        }
        written = written && avcodec_send_frame(encoder, nullptr) >= 0 && drain();
        ok = av_write_trailer(format) >= 0 && written;
        avio_closep(&format->pb);
    } while (false);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return ok;
}

// As AAC or IMA4. container: "ipod" (.m4a), "mp4" or "adts" (.aac) for AAC,
// "caf" for IMA4.
inline bool WriteTone(const std::string& path, const char* container, double seconds, double hz = 440.0,
                      int rate = 44100, int channels = 1) {
    const bool ima4 = std::string(container) == "caf";
    return WriteEncodedTone(path, container, ima4 ? AV_CODEC_ID_ADPCM_IMA_QT : AV_CODEC_ID_AAC,
                            ima4 ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_FLTP, seconds, hz, rate, channels);
}

// A tone in a lossless codec, which takes any rate: "alac" (in "ipod", an
// .m4a) or "flac" (in "matroska").
inline bool WriteLosslessTone(const std::string& path, const char* container, const char* codec, double seconds,
                              double hz, int rate) {
    const bool alac = std::string(codec) == "alac";
    return WriteEncodedTone(path, container, alac ? AV_CODEC_ID_ALAC : AV_CODEC_ID_FLAC,
                            alac ? AV_SAMPLE_FMT_S16P : AV_SAMPLE_FMT_S16, seconds, hz, rate);
}

} // namespace AacFiles
