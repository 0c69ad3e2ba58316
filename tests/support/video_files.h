// Small video files made by the tests themselves with FFmpeg's libraries: a
// few frames of plain colours, lossless (FFV1 in Matroska), so that a decoded
// frame shows its colour within a small tolerance; with a sine tone as their
// sound (16-bit PCM) when asked.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libswscale/swscale.h>
}

namespace VideoFiles {

// Encodes a list of plain colours into a lossless video file, one frame per colour, with an
// optional sine tone beside it. WriteColours fills an RGB buffer, converts it to planar YUV and
// sends it to the encoder; drain moves the finished packets to the muxer, and writeTone then
// brings the sound up to the same moment. Both streams must be described before the header is
// written, and the trailer comes last. Once the container is allocated, failures lead to one
// shared cleanup at the end.
struct Rgb {
    uint8_t r, g, b;
};

// A sine tone at half of full scale, as long as the video; none at 0 Hz.
struct Tone {
    double hz = 0.0;
    int rate = 22050;
    int channels = 1;
};

// One frame per colour at fps frames a second, width x height pixels. False
// when the file could not be written.
inline bool WriteColours(const std::string& path, const std::vector<Rgb>& colours, int fps = 8, int width = 32,
                         int height = 24, const Tone& tone = Tone()) {
    AVFormatContext* format = nullptr;
    if (avformat_alloc_output_context2(&format, nullptr, "matroska", path.c_str()) < 0 || !format) {
        return false;
    }
    bool ok = false;
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_FFV1);
    AVCodecContext* encoder = codec ? avcodec_alloc_context3(codec) : nullptr;
    AVStream* stream = avformat_new_stream(format, nullptr);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    // The size stays the same and only the pixel format changes; 4:4:4 keeps colour at full
    // resolution.
    SwsContext* scaler = sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV444P,
                                        SWS_POINT, nullptr, nullptr, nullptr);
    // A null sound switches off the audio setup and the loop in writeTone.
    AVStream* sound = tone.hz > 0.0 ? avformat_new_stream(format, nullptr) : nullptr;
    int64_t toneWritten = 0;
    // The tone's samples up to the end of video frame `frames`, as packets.
    auto writeTone = [&](int64_t frames) {
        // Worked out from the start of the video, so rounding does not add up: at 22050 Hz and 8
        // fps the first frame ends at sample 2756, the second at 5512, the eighth at 22050.
        const int64_t until = frames * tone.rate / fps;
        while (sound && toneWritten < until) {
            // At most 1024 samples go in a packet; those first 2756 are split into 1024, 1024 and
            // 708.
            const int count = static_cast<int>(std::min<int64_t>(1024, until - toneWritten));
            AVPacket* piece = av_packet_alloc();
            if (!piece || av_new_packet(piece, count * tone.channels * 2) < 0) {
                av_packet_free(&piece);
                return false;
            }
            auto* samples = reinterpret_cast<int16_t*>(piece->data);
            for (int i = 0; i < count; ++i) {
                // Time counts from the start of the tone, not of the packet, so the wave runs on
                // without a jump between packets.
                const double t = static_cast<double>(toneWritten + i) / tone.rate;
                const auto value = static_cast<int16_t>(16384.0 * std::sin(2.0 * M_PI * tone.hz * t));
                for (int c = 0; c < tone.channels; ++c) {
                    samples[i * tone.channels + c] = value;
                }
            }
            piece->stream_index = sound->index;
            // The header may have replaced the stream's time base, so it is read here. In
            // Matroska's usual milliseconds, a packet starting at sample 1024 of 22050 Hz gets 46.
            piece->pts = piece->dts = av_rescale_q(toneWritten, AVRational{1, tone.rate}, sound->time_base);
            piece->duration = av_rescale_q(count, AVRational{1, tone.rate}, sound->time_base);
            toneWritten += count;
            const bool written = av_interleaved_write_frame(format, piece) >= 0;
            // The muxer has taken over the packet's data, but the packet structure itself still
            // has to be freed.
            av_packet_free(&piece);
            if (!written) {
                return false;
            }
        }
        return true;
    };
    auto drain = [&]() {
        // Needing more input and reaching the end of the stream both give a non-zero result, which
        // ends the loop normally.
        while (avcodec_receive_packet(encoder, packet) == 0) {
            // One tick of the encoder's time base is one frame; at 8 fps it rescales to 125 in
            // milliseconds.
            packet->duration = 1;
            av_packet_rescale_ts(packet, encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            if (av_interleaved_write_frame(format, packet) < 0) {
                return false;
            }
        }
        return true;
    };
    // Runs once; the loop form lets break jump to the cleanup.
    do {
        if (!encoder || !stream || !frame || !packet || !scaler) {
            break;
        }
        encoder->width = width;
        encoder->height = height;
        encoder->pix_fmt = AV_PIX_FMT_YUV444P;
        // With a tick of 1/fps, a frame's pts is simply its index.
        encoder->time_base = AVRational{1, fps};
        encoder->framerate = AVRational{fps, 1};
        encoder->gop_size = 1;
        // Has to be set before the encoder is opened, so that its header data goes into the stream
        // parameters copied below.
        if (format->oformat->flags & AVFMT_GLOBALHEADER) {
            encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        }
        if (avcodec_open2(encoder, codec, nullptr) < 0 ||
            avcodec_parameters_from_context(stream->codecpar, encoder) < 0) {
            break;
        }
        stream->time_base = encoder->time_base;
        if (sound) {
            // Raw PCM needs no encoder, so the parameters an encoder would supply are filled in by
            // hand.
            AVCodecParameters* parameters = sound->codecpar;
            parameters->codec_type = AVMEDIA_TYPE_AUDIO;
            parameters->codec_id = AV_CODEC_ID_PCM_S16LE;
            parameters->sample_rate = tone.rate;
            av_channel_layout_default(&parameters->ch_layout, tone.channels);
            parameters->bits_per_coded_sample = 16;
            parameters->block_align = 2 * tone.channels;
            sound->time_base = AVRational{1, tone.rate};
        }
        if (avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0) {
            break;
        }
        if (avformat_write_header(format, nullptr) < 0) {
            // Freeing the format context does not close the file, so it is closed here before
            // leaving.
            avio_closep(&format->pb);
            break;
        }
        frame->format = AV_PIX_FMT_YUV444P;
        frame->width = width;
        frame->height = height;
        bool written = av_frame_get_buffer(frame, 0) >= 0;
        std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
        for (size_t i = 0; written && i < colours.size(); ++i) {
            for (size_t p = 0; p < rgb.size(); p += 3) {
                rgb[p] = colours[i].r;
                rgb[p + 1] = colours[i].g;
                rgb[p + 2] = colours[i].b;
            }
            const uint8_t* in[1] = {rgb.data()};
            const int inStride[1] = {width * 3};
            // The encoder may still hold the previous picture's buffer; this gives the frame its
            // own before it is overwritten.
            written = av_frame_make_writable(frame) >= 0 &&
                      sws_scale(scaler, in, inStride, 0, height, frame->data, frame->linesize) == height;
            frame->pts = static_cast<int64_t>(i);
            // Sound follows its picture up to the end of frame i, hence i + 1, which keeps the two
            // streams closely interleaved.
            written = written && avcodec_send_frame(encoder, frame) >= 0 && drain() &&
                      writeTone(static_cast<int64_t>(i) + 1);
        }
        // A null frame tells the encoder that no more will come, so drain can collect what it held
        // back.
        written = written && avcodec_send_frame(encoder, nullptr) >= 0 && drain();
        // The trailer call stands first so that it runs even after a failed frame; the result
        // still needs both to succeed.
        ok = av_write_trailer(format) >= 0 && written;
        avio_closep(&format->pb);
    } while (false);
    // These calls accept null, so cleanup works after a partial setup. The format context frees
    // its streams too.
    sws_freeContext(scaler);
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&encoder);
    avformat_free_context(format);
    return ok;
}

// Red, then green, then blue, each for that many frames.
inline std::vector<Rgb> RedGreenBlue(int each = 1) {
    // With each = 2 the list has six frames, two of a colour in a row; zero gives an empty list.
    std::vector<Rgb> colours;
    for (int i = 0; i < each; ++i) colours.push_back({255, 0, 0});
    for (int i = 0; i < each; ++i) colours.push_back({0, 255, 0});
    for (int i = 0; i < each; ++i) colours.push_back({0, 0, 255});
    return colours;
}

} // namespace VideoFiles
