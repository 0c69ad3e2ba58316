#include "Vun_AudioDecoder.h"

#include "Vun_File.h"

#include <ogg/ogg.h>
#include <sndfile.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

namespace Vun {

namespace {

std::atomic<SoundFileFallback> sFallback{nullptr};

enum class VorbisHeaders { kNotVorbis, kGood, kMalformed };

// Whether the first stream of an Ogg file is Vorbis and its three headers
// parse. libsndfile keeps the codec setup of a Vorbis stream whose headers it
// cannot read (some kilobytes each time), so such a file must not reach it:
// a game that tries to load one again and again would grow without end.
VorbisHeaders CheckVorbisHeaders(const char* path) {
    // The headers hold the codebooks, rarely more than some hundred KB; a
    // file that has not given them by this much is left to libsndfile.
    constexpr size_t kMaxHeaderBytes = size_t(4) << 20;
    constexpr size_t kPiece = 4096;
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        return VorbisHeaders::kNotVorbis;
    }
    char magic[4] = {};
    if (std::fread(magic, 1, sizeof(magic), file) != sizeof(magic) || std::memcmp(magic, "OggS", 4) != 0 ||
        std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return VorbisHeaders::kNotVorbis;
    }
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    ogg_stream_state stream;
    bool haveStream = false;
    vorbis_info info;
    vorbis_comment comment;
    vorbis_info_init(&info);
    vorbis_comment_init(&comment);
    VorbisHeaders result = VorbisHeaders::kMalformed;
    int headers = 0;
    size_t bytes = 0;
    bool done = false;
    while (!done) {
        ogg_page page;
        const int paged = ogg_sync_pageout(&sync, &page);
        if (paged < 0) {
            continue; // bytes skipped to the next page
        }
        if (paged == 0) {
            char* buffer = bytes < kMaxHeaderBytes ? ogg_sync_buffer(&sync, kPiece) : nullptr;
            const size_t got = buffer ? std::fread(buffer, 1, kPiece, file) : 0;
            if (got == 0) {
                // Not an Ogg file at all, or one cut before its headers.
                result = haveStream && bytes < kMaxHeaderBytes ? VorbisHeaders::kMalformed : VorbisHeaders::kNotVorbis;
                break;
            }
            ogg_sync_wrote(&sync, static_cast<long>(got));
            bytes += got;
            continue;
        }
        if (!haveStream) {
            ogg_stream_init(&stream, ogg_page_serialno(&page));
            haveStream = true;
        }
        if (ogg_stream_pagein(&stream, &page) != 0) {
            continue; // a page of another stream
        }
        ogg_packet packet;
        int out;
        while (!done && (out = ogg_stream_packetout(&stream, &packet)) != 0) {
            if (out < 0) {
                continue; // a gap in the stream
            }
            if (headers == 0 && (packet.bytes < 7 || std::memcmp(packet.packet, "\x01vorbis", 7) != 0)) {
                result = VorbisHeaders::kNotVorbis;
                done = true;
            } else if (vorbis_synthesis_headerin(&info, &comment, &packet) != 0) {
                done = true;
            } else if (++headers == 3) {
                result = VorbisHeaders::kGood;
                done = true;
            }
        }
    }
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
    if (haveStream) {
        ogg_stream_clear(&stream);
    }
    ogg_sync_clear(&sync);
    std::fclose(file);
    return result;
}

} // namespace

void SetSoundFileFallback(SoundFileFallback fallback) {
    sFallback.store(fallback);
}

std::unique_ptr<AudioSampleSource> OpenSoundFile(const char* path, std::string* error) {
    std::string message;
    // Neither decoder may be handed a folder, a device or a pipe: they would
    // read (or wait) for ever.
    if (std::string why; path && path[0] && Vun_FileExists(path) && !Vun_IsRegularFile(path, kVunSoundFileLimit, &why)) {
        if (error) {
            *error = std::string("'") + path + "' cannot be read: " + why;
        }
        return nullptr;
    }
    std::unique_ptr<AudioSampleSource> decoder = AudioDecoder::Open(path, &message);
    if (SoundFileFallback fallback = sFallback.load(); !decoder && fallback && path && path[0]) {
        decoder = fallback(path);
    }
    if (decoder && (decoder->GetSampleRate() < kMinSoundFileRate || decoder->GetSampleRate() > kMaxSoundFileRate)) {
        message = std::string("'") + path + "' could not be decoded: its sample rate of " +
                  std::to_string(decoder->GetSampleRate()) + " Hz is outside 8000-192000 Hz";
        decoder.reset();
    }
    if (!decoder && error) {
        *error = message;
    }
    return decoder;
}

std::unique_ptr<AudioDecoder> AudioDecoder::Open(const char* path, std::string* error) {
    std::string message;
    if (!path || !path[0]) {
        message = "no sound file was named";
    }
    if (message.empty() && CheckVorbisHeaders(path) == VorbisHeaders::kMalformed) {
        message = std::string("'") + path + "' could not be decoded: its Vorbis headers are malformed";
    }
    SF_INFO info;
    std::memset(&info, 0, sizeof(info));
    SNDFILE* file = message.empty() ? sf_open(path, SFM_READ, &info) : nullptr;
    if (message.empty() && !file) {
        message = std::string("'") + path + "' could not be decoded: " + sf_strerror(nullptr);
    } else if (file && (info.channels < 1 || info.samplerate < 1)) {
        sf_close(file);
        file = nullptr;
        message = std::string("'") + path + "' has no audio channels";
    }
    if (!file) {
        if (error) {
            *error = message;
        }
        return nullptr;
    }
    std::unique_ptr<AudioDecoder> decoder(new AudioDecoder());
    decoder->fFile = file;
    decoder->fFileChannels = info.channels;
    decoder->fOutputChannels = info.channels >= 2 ? 2 : 1;
    decoder->fSampleRate = info.samplerate;
    decoder->fFrameCount = (info.frames > 0 && info.frames < (int64_t(1) << 40)) ? info.frames : -1;
    return decoder;
}

AudioDecoder::~AudioDecoder() {
    if (fFile) {
        sf_close(fFile);
    }
}

size_t AudioDecoder::Read(int16_t* out, size_t frames) {
    if (!fFile || !out || frames == 0) {
        return 0;
    }
    if (fFileChannels == fOutputChannels) {
        const sf_count_t read = sf_readf_short(fFile, out, static_cast<sf_count_t>(frames));
        return read > 0 ? static_cast<size_t>(read) : 0;
    }
    // Files with more channels are read a piece at a time: the wide frames
    // take fFileChannels samples each, however many frames are asked for.
    constexpr size_t kWidePiece = 4096;
    if (!fWide) {
        fWide.reset(new int16_t[kWidePiece * fFileChannels]);
    }
    size_t done = 0;
    while (done < frames) {
        const size_t piece = std::min(kWidePiece, frames - done);
        const sf_count_t read = sf_readf_short(fFile, fWide.get(), static_cast<sf_count_t>(piece));
        if (read <= 0) {
            break;
        }
        for (sf_count_t i = 0; i < read; ++i) {
            out[2 * (done + i)] = fWide[i * fFileChannels];
            out[2 * (done + i) + 1] = fWide[i * fFileChannels + 1];
        }
        done += static_cast<size_t>(read);
        if (static_cast<size_t>(read) < piece) {
            break;
        }
    }
    return done;
}

bool AudioDecoder::Seek(int64_t frame) {
    if (!fFile || frame < 0) {
        return false;
    }
    if (fFrameCount >= 0 && frame > fFrameCount) {
        frame = fFrameCount;
    }
    return sf_seek(fFile, frame, SEEK_SET) >= 0;
}

} // namespace Vun
