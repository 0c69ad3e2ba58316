/*
 * Decodes the audio track of a video into interleaved 16-bit samples and plays it as one stream of
 * the game's mixer. VideoSound::Open makes a decoder at the mixer's frequency and moves it into
 * the player, then steers it through the stream it gets back. Samples are pulled: Read empties a
 * pending buffer, and when that runs dry DecodeMore takes a frame from the codec or feeds it a
 * packet, and Convert resamples the frame into the buffer. Seek throws this state away and lets
 * the next frame's timestamp decide how many samples to drop.
 */
#include "Vun_VideoSound.h"

#include "Vun_Log.h"
#include "Vun_PlatformOpenALPlayer.h"
#include "Vun_VideoDecoder.h"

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

// Negative, NaN and infinite times become 0, as llround has no defined result for the last two.
// 1.2346 s gives 1235 ms.
int64_t Milliseconds(double seconds) {
    return std::isfinite(seconds) && seconds > 0.0 ? std::llround(seconds * 1000.0) : 0;
}

} // namespace

// ----------------------------------------------------------------------------
// Decoding

std::unique_ptr<VideoAudioDecoder> VideoAudioDecoder::Open(const std::string& location, bool remote, int rate,
                                                           std::string* error) {
    std::unique_ptr<VideoAudioDecoder> decoder(new VideoAudioDecoder());
    decoder->fFormat = OpenMediaContainer(location, remote, error);
    // Seek divides by the rate, so zero must not get past here.
    if (!decoder->fFormat || rate <= 0) {
        return nullptr;
    }
    const AVCodec* codec = nullptr;
    decoder->fStream = av_find_best_stream(decoder->fFormat, AVMEDIA_TYPE_AUDIO, -1, -1, &codec, 0);
    if (decoder->fStream < 0) {
        // VideoSound::Open takes a null decoder with an empty error for a silent video and logs
        // nothing.
        if (error) {
            // No sound at all is no fault of the file's.
            error->clear();
        }
        return nullptr;
    }
    const AVStream* stream = decoder->fFormat->streams[decoder->fStream];
    decoder->fCodec = codec ? avcodec_alloc_context3(codec) : nullptr;
    if (!decoder->fCodec || avcodec_parameters_to_context(decoder->fCodec, stream->codecpar) < 0 ||
        avcodec_open2(decoder->fCodec, codec, nullptr) < 0 || decoder->fCodec->sample_rate <= 0 ||
        decoder->fCodec->ch_layout.nb_channels <= 0) {
        if (error) {
            *error = "'" + location + "': its sound cannot be decoded";
        }
        return nullptr;
    }
    decoder->fFrame = av_frame_alloc();
    decoder->fPacket = av_packet_alloc();
    decoder->fRate = rate;
    // Mono stays mono and anything wider is mixed down to stereo: 6 channels give 2.
    decoder->fChannels = decoder->fCodec->ch_layout.nb_channels >= 2 ? 2 : 1;
    decoder->fTimeBase = av_q2d(stream->time_base);
    // Timestamps are measured from the stream's own start, so that output frame 0 is its
    // beginning.
    decoder->fStartPts = stream->start_time != AV_NOPTS_VALUE ? stream->start_time : 0;
    if (!decoder->fFrame || !decoder->fPacket || !decoder->ResetResampler()) {
        if (error) {
            *error = "'" + location + "': its sound cannot be resampled";
        }
        return nullptr;
    }
    return decoder;
}

// The free functions accept null pointers, so a decoder that Open gave up halfway can be destroyed
// too.
VideoAudioDecoder::~VideoAudioDecoder() {
    swr_free(&fResampler);
    av_packet_free(&fPacket);
    av_frame_free(&fFrame);
    avcodec_free_context(&fCodec);
    if (fFormat) {
        avformat_close_input(&fFormat);
    }
}

// Seek calls this again because the resampler holds back samples, and those from before the jump
// would be heard after it.
bool VideoAudioDecoder::ResetResampler() {
    swr_free(&fResampler);
    AVChannelLayout in;
    // The codec knows only a channel count here, so the usual layout for that count is assumed.
    if (fCodec->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
        av_channel_layout_default(&in, fCodec->ch_layout.nb_channels);
    } else if (av_channel_layout_copy(&in, &fCodec->ch_layout) < 0) {
        return false;
    }
    AVChannelLayout out;
    av_channel_layout_default(&out, fChannels);
    const int made = swr_alloc_set_opts2(&fResampler, &out, AV_SAMPLE_FMT_S16, fRate, &in, fCodec->sample_fmt,
                                         fCodec->sample_rate, 0, nullptr);
    av_channel_layout_uninit(&in);
    av_channel_layout_uninit(&out);
    return made >= 0 && swr_init(fResampler) >= 0;
}

// frame null drains what the resampler still holds.
bool VideoAudioDecoder::Convert(const AVFrame* frame) {
    if (frame && !fPositionKnown) {
        // The first samples after a seek start at the frame's time; those
        // before the wanted one are dropped.
        const int64_t pts = frame->best_effort_timestamp;
        // With a time base of 1/1000, a rate of 48000 and a start of 0, pts 1000 is output frame
        // 48000; if 48480 was wanted, 480 are skipped. A frame without a timestamp is taken to
        // begin at the target.
        const int64_t at = pts != AV_NOPTS_VALUE ? std::llround((pts - fStartPts) * fTimeBase * fRate) : fSeekTarget;
        fSkip = std::max<int64_t>(0, fSeekTarget - at);
        fPositionKnown = true;
    }
    const int inSamples = frame ? frame->nb_samples : 0;
    // An upper bound that includes what the resampler has buffered; the buffer is cut to the real
    // count after the conversion.
    const int room = swr_get_out_samples(fResampler, inSamples);
    if (room < 0) {
        return false;
    }
    fPending.resize(static_cast<size_t>(room) * fChannels);
    uint8_t* out[1] = {reinterpret_cast<uint8_t*>(fPending.data())};
    const int made = swr_convert(fResampler, out, room,
                                 frame ? const_cast<const uint8_t**>(frame->extended_data) : nullptr, inSamples);
    if (made < 0) {
        fPending.clear();
        return false;
    }
    fPending.resize(static_cast<size_t>(made) * fChannels);
    return true;
}

// Returns true only with samples in fPending. After false, fFlushed keeps the decoder at its end
// until a Seek.
bool VideoAudioDecoder::DecodeMore() {
    fPending.clear();
    fPendingAt = 0;
    while (!fFlushed) {
        const int received = avcodec_receive_frame(fCodec, fFrame);
        if (received == 0) {
            const bool converted = Convert(fFrame);
            av_frame_unref(fFrame);
            if (!converted) {
                fFlushed = true;
                return false;
            }
            if (!fPending.empty()) {
                return true;
            }
            // The resampler kept the whole frame for itself, so the next one is needed.
            continue;
        }
        if (received != AVERROR(EAGAIN) || fDraining) {
            // The end of the stream (or an error): what the resampler holds
            // is the last of it.
            fFlushed = true;
            return Convert(nullptr) && !fPending.empty();
        }
        const PacketFeed fed = FeedDecoder(fFormat, fCodec, fPacket, fStream);
        // A null packet starts the codec's draining, and the next rounds receive the frames it
        // still holds.
        if (fed == PacketFeed::kRejected) {
            // What was decoded before still plays.
            avcodec_send_packet(fCodec, nullptr);
        }
        fDraining = fed != PacketFeed::kSent;
    }
    return false;
}

// Falls short of the wanted frames only at the end of the track or on an error. The buffer must
// hold frames * fChannels samples.
size_t VideoAudioDecoder::Read(int16_t* out, size_t frames) {
    size_t done = 0;
    while (done < frames) {
        const size_t available = (fPending.size() - fPendingAt) / fChannels;
        if (available == 0) {
            if (!DecodeMore()) {
                break;
            }
            continue;
        }
        // A skip can span buffers: with 1024 frames pending and 1500 to skip, 1024 go now and 476
        // from the next one.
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
    // Dropped frames are not counted, since Seek has already set fPosition to the wanted frame.
    fPosition += static_cast<int64_t>(done);
    return done;
}

bool VideoAudioDecoder::Seek(int64_t frame) {
    frame = std::max<int64_t>(0, frame);
    const double seconds = static_cast<double>(frame) / fRate;
    // Frame 72000 at 48000 Hz is 1.5 s, which is 1500 units past the start with a time base of
    // 1/1000.
    const int64_t target = fStartPts + static_cast<int64_t>(std::floor(seconds / fTimeBase));
    // The demuxer lands at or before the target and Convert skips the rest. If that fails,
    // decoding restarts at the beginning and the skip covers the whole distance.
    if (av_seek_frame(fFormat, fStream, target, AVSEEK_FLAG_BACKWARD) < 0 &&
        av_seek_frame(fFormat, fStream, fStartPts, AVSEEK_FLAG_BACKWARD) < 0) {
        return false;
    }
    avcodec_flush_buffers(fCodec);
    if (!ResetResampler()) {
        return false;
    }
    // Clearing both flags lets a track that has already ended play again.
    fDraining = false;
    fFlushed = false;
    fPending.clear();
    fPendingAt = 0;
    fSkip = 0;
    fPositionKnown = false;
    fSeekTarget = frame;
    fPosition = frame;
    return true;
}

// ----------------------------------------------------------------------------
// Playing

std::unique_ptr<VideoSound> VideoSound::Open(const std::string& location, bool remote) {
    // Sound plays only where the game has its player: a game started
    // without sound shows its videos silently.
    if (!PlatformOpenALPlayer::GetInstance()) {
        return nullptr;
    }
    // Held for the life of the VideoSound; the failure path below and the destructor give it back.
    PlatformOpenALPlayer* player = PlatformOpenALPlayer::RetainInstance();
    std::string error;
    std::unique_ptr<VideoAudioDecoder> decoder;
    if (player->Initialize()) {
        decoder = VideoAudioDecoder::Open(location, remote, static_cast<int>(player->GetMixer().GetFrequency()),
                                          &error);
    }
    // Taken before the move, which empties decoder. On failure it is only compared with null, to
    // tell that a decoder had been opened.
    const VideoAudioDecoder* source = decoder.get();
    AudioMixerData* stream = decoder ? player->LoadStream(std::move(decoder), location) : nullptr;
    if (!stream) {
        if (source || !error.empty()) {
            Vun_LogPrintf("WARNING: video: %s; it plays without sound\n",
                          error.empty() ? player->GetLastError().c_str() : error.c_str());
        }
        PlatformOpenALPlayer::ReleaseInstance();
        return nullptr;
    }
    return std::unique_ptr<VideoSound>(new VideoSound(player, stream, source));
}

// The stream is halted before it is disposed of, and the player is released last because both
// calls go through it.
VideoSound::~VideoSound() {
    Stop();
    fPlayer->Dispose(fStream);
    PlatformOpenALPlayer::ReleaseInstance();
}

AudioMixer::VoiceState VideoSound::GetState() const { return fPlayer->GetMixer().GetVoiceState(fStream); }

void VideoSound::Play(double seconds) {
    // Set even if the voice fails to start, so that a later Seek tries again.
    fPlaying = true;
    AudioMixer& mixer = fPlayer->GetMixer();
    if (!mixer.PlayVoice(fStream, Milliseconds(seconds), Volume()) && !fWarned) {
        Vun_LogPrintf("WARNING: video: %s; it plays without sound\n", mixer.GetLastError().c_str());
        fWarned = true;
    }
}

void VideoSound::Pause() {
    fPlaying = false;
    fPlayer->GetMixer().PauseVoice(fStream, true);
}

// A voice that no longer exists cannot be moved, so it is started anew, but only while the video
// is playing.
void VideoSound::Seek(double seconds) {
    if (GetState() != AudioMixer::VoiceState::kNone) {
        fPlayer->GetMixer().SeekData(fStream, Milliseconds(seconds));
    } else if (fPlaying) {
        Play(seconds);
    }
}

void VideoSound::Stop() {
    fPlaying = false;
    fPlayer->GetMixer().HaltVoice(fStream);
}

void VideoSound::SetMuted(bool muted) {
    fMuted = muted;
    fPlayer->GetMixer().SetVoiceVolume(fStream, Volume());
}

} // namespace Vun
