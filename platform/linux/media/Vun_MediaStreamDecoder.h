// One stream of a media file and its FFmpeg decoder: the container, the
// codec, the frame and packet they pass through, and the stream's clock.
// A video's picture and its sound each read their stream through one and
// keep their own conversion (to RGBA pixels, to the mixer's samples):
//
//   MediaStreamDecoder media;
//   if (media.OpenFile(path, false, &error) &&
//       media.OpenStream(MediaStreamDecoder::Kind::kVideo) == MediaStreamDecoder::Opening::kOpened) {
//       while (media.Receive() == MediaStreamDecoder::Receipt::kFrame) {
//           Use(media.fFrame, media.SecondsOf(media.fFrame->best_effort_timestamp));
//           av_frame_unref(media.fFrame);
//       }
//   }
#pragma once

#include <cstdint>
#include <string>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;

namespace Vun {

// What a file is opened as: the containers its demuxer may be.
enum class MediaContainers {
    kSound,  // a sound file's: MP4/M4A/MOV, ADTS, CAF and libsndfile's kinds
    kVideo,  // a video's: those and the usual video containers
};

// Opens a media file (a local path only as a file, a remote one only over
// http or https) as one of containers and reads its stream information; null
// with a message otherwise. The caller closes it.
AVFormatContext* OpenMediaContainer(const std::string& location, bool remote, std::string* error,
                                    MediaContainers containers = MediaContainers::kVideo);

// What became of the next packet of one stream given to its decoder.
enum class PacketFeed {
    kSent,        // the decoder took it (or skipped it as damaged)
    kEnded,       // the file ended: the decoder drains what it holds
    kReadFailed,  // the file could not be read further: drained the same
    kRejected,    // the decoder failed on it
};
// Reads up to the next packet of stream (others are skipped) and sends it.
PacketFeed FeedDecoder(AVFormatContext* format, AVCodecContext* codec, AVPacket* packet, int stream);

struct MediaStreamDecoder {
    enum class Kind { kVideo, kAudio };
    enum class Opening {
        kOpened,
        kNoStream,   // the file has no stream of the kind with a decoder
        kNoDecoder,  // its decoder could not be opened on the stream
        kNoMemory,   // no frame or packet could be made
    };
    enum class Receipt {
        kFrame,     // fFrame holds the next decoded frame
        kEnded,     // the stream is drained (at its end or after an error)
        kRejected,  // the decoder failed on a packet; it has not drained
    };

    MediaStreamDecoder() = default;
    // Closes the decoder and the file.
    ~MediaStreamDecoder();
    MediaStreamDecoder(const MediaStreamDecoder&) = delete;
    MediaStreamDecoder& operator=(const MediaStreamDecoder&) = delete;

    // As OpenMediaContainer; false with its message.
    bool OpenFile(const std::string& location, bool remote, std::string* error,
                  MediaContainers containers = MediaContainers::kVideo);
    // Opens the decoder of the file's best stream of kind. On kNoMemory the
    // decoder is open (fCodec can be looked at).
    Opening OpenStream(Kind kind);
    // The next decoded frame, fed packets of the stream as the decoder asks.
    Receipt Receive();
    // After kRejected: the decoder gives out what it holds, then ends.
    void Drain();
    // To the key frame at or before seconds from the start (the first one
    // when that fails); the decoder starts afresh. False when neither can.
    bool Seek(double seconds);
    // Seconds from the stream's start of a time in its time base.
    double SecondsOf(int64_t pts) const { return (pts - fStartPts) * fTimeBase; }

    AVFormatContext* fFormat = nullptr;
    AVCodecContext* fCodec = nullptr;
    AVFrame* fFrame = nullptr;
    AVPacket* fPacket = nullptr;
    int fStream = -1;
    double fTimeBase = 0.0;
    int64_t fStartPts = 0;
    // The file ended or failed: the decoder gives out what it holds.
    bool fDraining = false;
    // The file could not be read to its end, once at least.
    bool fReadFailed = false;
};

} // namespace Vun
