// Video files read with FFmpeg's libraries (in the media module,
// libkestro_media.so, opened when a game first reads a video): the first
// video stream is decoded frame by frame into RGBA pixels, each frame with
// its presentation time.
//
//   std::string error;
//   auto decoder = Vun::VideoDecoder::Open("/path/clip.mkv", false, &error);
//   while (decoder->DecodeNextFrame()) {
//       Show(decoder->GetFrame(), decoder->GetFrameTime());
//   }
//
// VideoPlayback plays one on the host's run loop: it moves the position on
// by the clock's elapsed time at each tick and keeps the frame due at that
// position, so on a virtual clock playback (and its end) is exact and
// repeatable.
#pragma once

#include "Vun_HostKeyValueObserving.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Vun {

class HostNotificationCenter;
class HostRunLoop;
class HostTimer;
class VideoSound;

class VideoDecoder {
public:
    // A local file (never read as a protocol URL), or for remote an http or
    // https URL. Null with a message when it has no decodable video stream
    // (or the media module cannot be opened).
    static std::unique_ptr<VideoDecoder> Open(const std::string& location, bool remote, std::string* error);
    // The length in whole seconds of the file's media; 0 when unknown or
    // not a media file.
    static int64_t ProbeDurationSeconds(const std::string& path);

    virtual ~VideoDecoder() = default;
    VideoDecoder(const VideoDecoder&) = delete;
    VideoDecoder& operator=(const VideoDecoder&) = delete;

    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }
    // Seconds; 0 when the file does not say.
    double GetDuration() const { return fDuration; }
    // Seconds one frame shows when the stream names its rate; else 1/30.
    double GetFrameInterval() const { return fFrameInterval; }
    bool HasAudio() const { return fHasAudio; }

    // The next frame in presentation order; false at the end of the stream
    // or on an error.
    virtual bool DecodeNextFrame() = 0;
    // The last decoded frame: width * height * 4 bytes, RGBA, rows top first.
    const std::vector<uint8_t>& GetFrame() const { return fPixels; }
    double GetFrameTime() const { return fFrameTime; }
    int64_t GetDecodedFrameCount() const { return fDecodedFrames; }
    bool IsAtEnd() const { return fAtEnd; }
    // The stream stopped on a read or decoding error rather than its end.
    virtual bool HasFailed() const = 0;

    // Decodes up to the last frame shown at seconds (the first frame for
    // times before it); false when the stream cannot seek or no frame is
    // there.
    virtual bool Seek(double seconds) = 0;

protected:
    VideoDecoder() = default;

    int fWidth = 0;
    int fHeight = 0;
    double fDuration = 0.0;
    double fFrameInterval = 1.0 / 30.0;
    bool fHasAudio = false;
    bool fAtEnd = false;
    // The decoder failed on a packet.
    bool fFailed = false;
    std::vector<uint8_t> fPixels;
    double fFrameTime = 0.0;
    int64_t fDecodedFrames = 0;
};

// One video played against the run loop's clock: the player and its one
// item. Observers watch its key paths "status" (the player's) and
// "currentItem.status" (the item's), both a Status as an int, and the
// item's end in the notification centre (sender: the playback).
class VideoPlayback : public HostKeyValueObservable {
public:
    // The values of the status key paths.
    enum class Status { kUnknown = 0, kReady = 1, kFailed = 2 };
    // What the playback tells its owner, on the main thread from the run
    // loop (never from inside a call of the owner's).
    enum class Change { kReady, kFailed, kFrame, kEnded };
    using Observer = std::function<void(Change)>;

    // Posted when the item played to its end, and when it stopped early on
    // an error of its stream.
    static const char kDidPlayToEndNotification[];
    static const char kFailedToPlayToEndNotification[];

    // How often a playing video looks at the clock.
    static constexpr double kTickInterval = 1.0 / 120.0;

    // center: where the end of the item is posted; null for nowhere.
    VideoPlayback(HostRunLoop& runLoop, Observer observer, HostNotificationCenter* center = nullptr);
    // Stops its timer; nothing is told afterwards.
    ~VideoPlayback() override;
    VideoPlayback(const VideoPlayback&) = delete;
    VideoPlayback& operator=(const VideoPlayback&) = delete;

    std::any valueForKeyPath(const std::string& keyPath) const override;

    // Opens the video at the next turn of the run loop, then tells ready
    // (with the first frame shown) or failed.
    void Load(const std::string& location, bool remote);
    Status GetStatus() const { return fStatus; }
    bool HasItem() const { return fHasItem; }

    void Play();
    void Pause();
    bool IsPlaying() const { return fPlaying; }
    // Seconds from the start; 0 before ready.
    double GetCurrentTime() const { return fPosition; }
    // Seconds; 0 before ready.
    double GetDuration() const { return fEndTime; }
    // Clamped to the video; shows the frame due there.
    void Seek(double seconds);

    // The item's audio tracks: none before ready; a disabled one is not
    // heard. Its sound plays on the game's sound player, in step with the
    // video.
    bool HasAudioTrack() const { return fDecoder && fDecoder->HasAudio(); }
    bool AreAudioTracksEnabled() const { return fAudioEnabled; }
    void SetAudioTracksEnabled(bool enabled);
    // What plays the sound; null when none does.
    VideoSound* GetSound() const { return fSound.get(); }

    // The frame shown: RGBA, GetFrameWidth() x GetFrameHeight(); empty
    // before the first.
    const std::vector<uint8_t>& GetFrame() const { return fFrame; }
    int GetFrameWidth() const { return fFrameWidth; }
    int GetFrameHeight() const { return fFrameHeight; }
    int64_t GetFramesShown() const { return fFramesShown; }

private:
    void Open(uint64_t generation);
    void Tick();
    // Shows every frame due by the position; true when one was shown.
    bool CatchUp();
    void TakeFrame();
    // Tells the observers of both status key paths.
    void SetStatus(Status status);
    void StartTimer();
    void StopTimer();

    HostRunLoop& fRunLoop;
    Observer fObserver;
    HostNotificationCenter* fCenter;
    std::shared_ptr<bool> fAlive;
    std::string fLocation;
    bool fRemote = false;
    uint64_t fGeneration = 0;
    bool fHasItem = false;
    Status fStatus = Status::kUnknown;
    std::unique_ptr<VideoDecoder> fDecoder;
    std::unique_ptr<VideoSound> fSound;
    bool fAudioEnabled = true;
    // The decoded frame not yet due; false at the end of the stream.
    bool fHasPending = false;
    bool fPlaying = false;
    double fPosition = 0.0;
    double fEndTime = 0.0;
    uint64_t fLastTick = 0;
    std::shared_ptr<HostTimer> fTimer;
    std::vector<uint8_t> fFrame;
    int fFrameWidth = 0;
    int fFrameHeight = 0;
    int64_t fFramesShown = 0;
};

} // namespace Vun
