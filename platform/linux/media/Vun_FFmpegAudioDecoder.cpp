#include "Vun_FFmpegMedia.h"

#include "Vun_Log.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// The input frames resampled at once: a decoded frame may hold many more
// (a codec's frame is sized by the file), and the resampler's output for it
// is held whole until read.
constexpr int kResamplePiece = 4096;

// The length the container claims, in frames at rate; -1 when it does not
// say or says something no sound file holds. Only a hint: the samples
// decoded are what plays.
int64_t FrameCountOf(const AVFormatContext& format, int stream, int rate) {
    double seconds = -1.0;
    const AVStream* s = format.streams[stream];
    if (s->duration > 0 && s->time_base.num > 0 && s->time_base.den > 0) {
        seconds = static_cast<double>(s->duration) * av_q2d(s->time_base);
    } else if (format.duration > 0) {
        seconds = static_cast<double>(format.duration) / AV_TIME_BASE;
    }
    const double frames = seconds * rate;
    return frames >= 1.0 && frames < static_cast<double>(int64_t(1) << 40) ? static_cast<int64_t>(frames) : -1;
}

} // namespace

// ----------------------------------------------------------------------------
// Decoding

std::unique_ptr<VideoAudioDecoder> FFmpegAudioDecoder::Open(const std::string& location, bool remote, int rate,
                                                           std::string* error) {
    std::unique_ptr<FFmpegAudioDecoder> decoder(new FFmpegAudioDecoder());
    MediaStreamDecoder& media = decoder->fMedia;
    // A sound file opens only as a sound file's container; a video's sound
    // comes from whatever container the video has.
    if (!media.OpenFile(location, remote, error, rate == 0 ? MediaContainers::kSound : MediaContainers::kVideo) ||
        rate < 0) {
        return nullptr;
    }
    const MediaStreamDecoder::Opening opened = media.OpenStream(MediaStreamDecoder::Kind::kAudio);
    if (opened == MediaStreamDecoder::Opening::kNoStream) {
        if (error) {
            // No sound at all is no fault of the file's.
            error->clear();
        }
        return nullptr;
    }
    if (opened == MediaStreamDecoder::Opening::kNoDecoder || media.fCodec->sample_rate <= 0 ||
        media.fCodec->ch_layout.nb_channels <= 0) {
        if (error) {
            *error = "'" + location + "': its sound cannot be decoded";
        }
        return nullptr;
    }
    if (media.fCodec->sample_rate < kMinSoundFileRate || media.fCodec->sample_rate > kMaxSoundFileRate) {
        // Resampled to the mixer's rate, a rate of a few Hz makes gigabytes
        // of each frame.
        if (error) {
            *error = "'" + location + "': its sound's sample rate of " + std::to_string(media.fCodec->sample_rate) +
                     " Hz is outside 8000-192000 Hz";
        }
        return nullptr;
    }
    if (rate == 0) {
        // The stream's own rate: OpenAL plays it as it is.
        rate = media.fCodec->sample_rate;
        decoder->fFrameCount = FrameCountOf(*media.fFormat, media.fStream, rate);
    }
    decoder->fRate = rate;
    decoder->fChannels = media.fCodec->ch_layout.nb_channels >= 2 ? 2 : 1;
    if (opened == MediaStreamDecoder::Opening::kNoMemory || !decoder->ResetResampler()) {
        if (error) {
            *error = "'" + location + "': its sound cannot be resampled";
        }
        return nullptr;
    }
    return decoder;
}

std::unique_ptr<AudioSampleSource> OpenFFmpegSoundFile(const char* path) {
    return FFmpegAudioDecoder::Open(path ? path : "", false, 0, nullptr);
}

FFmpegAudioDecoder::~FFmpegAudioDecoder() { swr_free(&fResampler); }

bool FFmpegAudioDecoder::ResetResampler() {
    const AVCodecContext* codec = fMedia.fCodec;
    return SetUpResampler(codec->ch_layout, codec->sample_fmt, codec->sample_rate);
}

bool FFmpegAudioDecoder::SetUpResampler(const AVChannelLayout& layout, int format, int rate) {
    swr_free(&fResampler);
    fInChannels = 0;
    // Zeroed: copying into a layout first releases what it holds, and an
    // uninitialised one may seem to hold a channel map (whatever pointer was
    // left on the stack, freed again at each rewind of a looping stream).
    AVChannelLayout in{};
    if (layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &layout) < 0) {
        return false;
    }
    AVChannelLayout out{};
    av_channel_layout_default(&out, fChannels);
    const int made = swr_alloc_set_opts2(&fResampler, &out, AV_SAMPLE_FMT_S16, fRate, &in,
                                         static_cast<AVSampleFormat>(format), rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    if (made < 0 || swr_init(fResampler) < 0) {
        return false;
    }
    fInChannels = layout.nb_channels;
    fInFormat = format;
    fInRate = rate;
    return true;
}

// Resamples the next piece of fMedia.fFrame (from fFrameAt on), or with no
// frame drains what the resampler still holds.
bool FFmpegAudioDecoder::Convert(const AVFrame* frame) {
    if (frame && !fPositionKnown) {
        // The first samples after a seek start at the frame's time; those
        // before the wanted one are dropped.
        const int64_t pts = frame->best_effort_timestamp;
        const int64_t at = pts != AV_NOPTS_VALUE ? std::llround(fMedia.SecondsOf(pts) * fRate) : fSeekTarget;
        fSkip = std::max<int64_t>(0, fSeekTarget - at);
        fPositionKnown = true;
    }
    if (frame && (frame->ch_layout.nb_channels != fInChannels || frame->format != fInFormat ||
                  (frame->sample_rate > 0 && frame->sample_rate != fInRate))) {
        // A stream may change its channels, sample format or rate midway (an
        // ADTS stream can with each frame): the resampler reads as many
        // planes as it was set up for, so it is set up anew for this frame.
        const int rate = frame->sample_rate > 0 ? frame->sample_rate : fInRate;
        if (frame->ch_layout.nb_channels <= 0 || rate < kMinSoundFileRate || rate > kMaxSoundFileRate ||
            !SetUpResampler(frame->ch_layout, frame->format, rate)) {
            return false;
        }
    }
    const int inSamples = frame ? std::min(frame->nb_samples - fFrameAt, kResamplePiece) : 0;
    const uint8_t* const* in = nullptr;
    if (frame) {
        // The piece's place in each plane (one plane for packed samples).
        const auto format = static_cast<AVSampleFormat>(frame->format);
        const bool planar = av_sample_fmt_is_planar(format);
        const int channels = frame->ch_layout.nb_channels;
        const size_t offset = static_cast<size_t>(fFrameAt) * av_get_bytes_per_sample(format) * (planar ? 1 : channels);
        fPlanes.resize(planar ? channels : 1);
        for (size_t i = 0; i < fPlanes.size(); ++i) {
            fPlanes[i] = frame->extended_data[i] + offset;
        }
        in = fPlanes.data();
        fFrameAt += inSamples;
    }
    const int room = swr_get_out_samples(fResampler, inSamples);
    if (room < 0) {
        return false;
    }
    fPending.resize(static_cast<size_t>(room) * fChannels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(fPending.data())};
    const int made = swr_convert(fResampler, out, room, const_cast<const uint8_t**>(in), inSamples);
    if (made < 0) {
        fPending.clear();
        return false;
    }
    fPending.resize(static_cast<size_t>(made) * fChannels);
    return true;
}

bool FFmpegAudioDecoder::DecodeMore() {
    fPending.clear();
    fPendingAt = 0;
    while (!fFlushed) {
        // The frame being resampled, or else the next one.
        const MediaStreamDecoder::Receipt got =
            fFrameHeld ? MediaStreamDecoder::Receipt::kFrame : fMedia.Receive();
        if (got == MediaStreamDecoder::Receipt::kFrame) {
            if (!fFrameHeld) {
                fFrameHeld = true;
                fFrameAt = 0;
            }
            const bool converted = Convert(fMedia.fFrame);
            if (!converted || fFrameAt >= fMedia.fFrame->nb_samples) {
                av_frame_unref(fMedia.fFrame);
                fFrameHeld = false;
            }
            if (!converted) {
                fFlushed = true;
                return false;
            }
            if (!fPending.empty()) {
                return true;
            }
            continue;
        }
        if (got == MediaStreamDecoder::Receipt::kRejected) {
            // What was decoded before still plays.
            fMedia.Drain();
            continue;
        }
        // The end of the stream (or an error): what the resampler holds is
        // the last of it.
        fFlushed = true;
        return Convert(nullptr) && !fPending.empty();
    }
    return false;
}

size_t FFmpegAudioDecoder::Read(int16_t* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        const size_t available = (fPending.size() - fPendingAt) / fChannels;
        if (available == 0) {
            if (!DecodeMore()) {
                break;
            }
            continue;
        }
        if (fSkip > 0) {
            const size_t dropped = std::min<size_t>(available, static_cast<size_t>(fSkip));
            fPendingAt += dropped * fChannels;
            fSkip -= static_cast<int64_t>(dropped);
            continue;
        }
        const size_t taken = std::min(available, frames - done);
        std::memcpy(out + done * fChannels, fPending.data() + fPendingAt, taken * fChannels * sizeof(int16_t));
        fPendingAt += taken * fChannels;
        done += taken;
    }
    fPosition += static_cast<int64_t>(done);
    return done;
}

bool FFmpegAudioDecoder::Seek(int64_t frame) {
    frame = std::max<int64_t>(0, frame);
    if (!fMedia.Seek(static_cast<double>(frame) / fRate) || !ResetResampler()) {
        return false;
    }
    fFlushed = false;
    if (fFrameHeld) {
        av_frame_unref(fMedia.fFrame);
        fFrameHeld = false;
    }
    fPending.clear();
    fPendingAt = 0;
    fSkip = 0;
    fPositionKnown = false;
    fSeekTarget = frame;
    fPosition = frame;
    return true;
}

} // namespace Vun
