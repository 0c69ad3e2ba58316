/*
 * Opens videos through the media module and plays them against the run loop's clock. Load only
 * posts the opening; Open then decodes the first frame, reports ready or failed, and starts the
 * timer if Play was called meanwhile. Each tick adds the elapsed time to fPosition, and CatchUp
 * shows the frames now due. One frame is kept decoded ahead, with fHasPending telling whether
 * there is one. Observers may destroy the playback while being called, so fAlive is checked before
 * members are touched again.
 */
#include "Vun_VideoDecoder.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_Log.h"
#include "Vun_MediaModule.h"
#include "Vun_VideoSound.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// Frames closer than this count as due together.
constexpr double kTimeSlack = 1e-6;

} // namespace

std::unique_ptr<VideoDecoder> VideoDecoder::Open(const std::string& location, bool remote, std::string* error) {
    std::string reason;
    const MediaModule* module = OpenMediaModule(&reason);
    // Without the module its reason goes into the message; otherwise openVideo reports its own
    // errors.
    if (!module) {
        if (error) {
            *error = "'" + location + "': videos cannot be read (" + reason + ")";
        }
        return nullptr;
    }
    return module->openVideo(location, remote, error);
}

int64_t VideoDecoder::ProbeDurationSeconds(const std::string& path) {
    const MediaModule* module = OpenMediaModule();
    return module ? module->probeDurationSeconds(path) : 0;
}

// ----------------------------------------------------------------------------
// Playback

const char VideoPlayback::kDidPlayToEndNotification[] = "VideoItemDidPlayToEndTime";
const char VideoPlayback::kFailedToPlayToEndNotification[] = "VideoItemFailedToPlayToEndTime";

VideoPlayback::VideoPlayback(HostRunLoop& runLoop, Observer observer, HostNotificationCenter* center)
    : fRunLoop(runLoop), fObserver(std::move(observer)), fCenter(center), fAlive(std::make_shared<bool>(true)) {}

std::any VideoPlayback::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "status" || keyPath == "currentItem.status") {
        return static_cast<int>(fStatus);
    }
    return {};
}

void VideoPlayback::SetStatus(Status status) {
    if (status == fStatus) {
        return;
    }
    willChangeValueForKey("status");
    willChangeValueForKey("currentItem.status");
    fStatus = status;
    // The local copy keeps the flag readable even if an observer of the first key destroys this
    // object; the second announcement is then skipped.
    const std::shared_ptr<bool> alive = fAlive;
    didChangeValueForKey("currentItem.status");
    if (*alive) {
        didChangeValueForKey("status");
    }
}

VideoPlayback::~VideoPlayback() {
    *fAlive = false;
    StopTimer();
}

void VideoPlayback::SetAudioTracksEnabled(bool enabled) {
    fAudioEnabled = enabled;
    if (fSound) {
        fSound->SetMuted(!enabled);
    }
}

void VideoPlayback::Load(const std::string& location, bool remote) {
    StopTimer();
    fSound.reset();
    fDecoder.reset();
    fLocation = location;
    fRemote = remote;
    fHasItem = true;
    fHasPending = false;
    fPlaying = false;
    fPosition = 0.0;
    fEndTime = 0.0;
    fFrame.clear();
    fFrameWidth = fFrameHeight = 0;
    fFramesShown = 0;
    // Marks this load. If a second Load comes before the run loop gets to the first, the first
    // posted call carries 1 while fGeneration is 2, and Open ignores it.
    const uint64_t generation = ++fGeneration;
    std::weak_ptr<bool> alive = fAlive;
    SetStatus(Status::kUnknown);
    fRunLoop.Post([this, alive, generation]() {
        auto living = alive.lock();
        if (living && *living) {
            Open(generation);
        }
    });
}

void VideoPlayback::Open(uint64_t generation) {
    if (generation != fGeneration) {
        return;
    }
    std::string error;
    fDecoder = VideoDecoder::Open(fLocation, fRemote, &error);
    // A file counts as opened only when its first frame decodes. An empty location fails in the
    // same way but without a warning.
    fHasPending = fDecoder && fDecoder->DecodeNextFrame();
    if (!fHasPending) {
        if (!fLocation.empty()) {
            Vun_LogPrintf("WARNING: video: %s\n",
                          error.empty() ? ("'" + fLocation + "' has no frames").c_str() : error.c_str());
        }
        fDecoder.reset();
        fPlaying = false;
        const std::shared_ptr<bool> alive = fAlive;
        SetStatus(Status::kFailed);
        if (*alive) {
            fObserver(Change::kFailed);
        }
        return;
    }
    if (fDecoder->HasAudio()) {
        fSound = VideoSound::Open(fLocation, fRemote);
        if (fSound) {
            // SetAudioTracksEnabled may have been called before there was a sound, so the setting
            // is applied here.
            fSound->SetMuted(!fAudioEnabled);
        }
    }
    fEndTime = fDecoder->GetDuration();
    TakeFrame();
    // The first frame must be taken before the decoder moves on to the one kept ahead.
    fHasPending = fDecoder->DecodeNextFrame();
    auto alive = fAlive;
    SetStatus(Status::kReady);
    if (*alive) {
        fObserver(Change::kReady);
    }
    // The ready observer may have paused, or already started the timer through Play; StartTimer
    // does nothing if one is running.
    if (*alive && fPlaying) {
        StartTimer();
    }
}

void VideoPlayback::TakeFrame() {
    fFrame = fDecoder->GetFrame();
    fFrameWidth = fDecoder->GetWidth();
    fFrameHeight = fDecoder->GetHeight();
    ++fFramesShown;
}

void VideoPlayback::Play() {
    if (!fHasItem || fPlaying) {
        return;
    }
    fPlaying = true;
    // Before the item is ready only the wish to play is noted, and Open acts on it.
    if (fStatus == Status::kReady) {
        StartTimer();
    }
}

void VideoPlayback::Pause() {
    if (fPlaying && fTimer && fDecoder) {
        // The time up to now counts; the owner looks at the frame itself.
        const uint64_t now = HostRunLoop::Now();
        // Taking the smaller time keeps the unsigned difference from wrapping if the clock reads
        // earlier than the last tick: with now 500 and fLastTick 800 it gives 0. The division
        // turns microseconds into seconds.
        fPosition += static_cast<double>(now - std::min(now, fLastTick)) / 1e6;
        CatchUp();
        if (fEndTime > 0.0 && !fHasPending) {
            fPosition = std::min(fPosition, fEndTime);
        }
    }
    fPlaying = false;
    StopTimer();
    if (fSound) {
        fSound->Pause();
    }
}

// Works only once ready. NaN, infinite and negative times become 0, and times past a known end
// become the end: with an end of 10, 12 gives 10. If the decoder cannot seek, the old frame stays
// but the position and sound still move.
void VideoPlayback::Seek(double seconds) {
    if (fStatus != Status::kReady || !fDecoder) {
        return;
    }
    if (!std::isfinite(seconds) || seconds < 0.0) {
        seconds = 0.0;
    }
    if (fEndTime > 0.0) {
        seconds = std::min(seconds, fEndTime);
    }
    if (fDecoder->Seek(seconds)) {
        TakeFrame();
        fHasPending = fDecoder->DecodeNextFrame();
    }
    fPosition = seconds;
    // Restarting the clock here keeps the time spent seeking from being added at the next tick.
    fLastTick = HostRunLoop::Now();
    if (fSound) {
        fSound->Seek(fPosition);
    }
}

void VideoPlayback::StartTimer() {
    if (fTimer) {
        return;
    }
    // Counting starts now, so time spent paused is not added. The timer's callback holds a plain
    // pointer to this object, which is why the destructor must stop the timer.
    fLastTick = HostRunLoop::Now();
    fTimer = fRunLoop.ScheduleTimer(kTickInterval, true, [this](HostTimer&) { Tick(); });
    if (fSound) {
        fSound->Play(fPosition);
    }
}

void VideoPlayback::StopTimer() {
    if (fTimer) {
        fTimer->Invalidate();
        fTimer.reset();
    }
}

// Takes each frame whose time has come, leaving the latest one visible. At position 0.10 with
// frames at 0.04, 0.08 and 0.12, the first two are taken and 0.12 stays pending.
bool VideoPlayback::CatchUp() {
    bool shown = false;
    while (fHasPending && fDecoder->GetFrameTime() <= fPosition + kTimeSlack) {
        TakeFrame();
        shown = true;
        fHasPending = fDecoder->DecodeNextFrame();
    }
    if (!fHasPending) {
        // The end: the last frame shows for one frame's time, also when the
        // file says it ends sooner.
        const double lastEnd = fDecoder->GetFrameTime() + fDecoder->GetFrameInterval();
        // The end can only move later. With a last frame at 9.96, an interval of 0.04 and a stated
        // duration of 9.98, it becomes 10.0.
        fEndTime = std::max({fEndTime, fDecoder->GetDuration(), lastEnd});
    }
    return shown;
}

void VideoPlayback::Tick() {
    if (!fDecoder || !fPlaying) {
        return;
    }
    const uint64_t now = HostRunLoop::Now();
    fPosition += static_cast<double>(now - std::min(now, fLastTick)) / 1e6;
    fLastTick = now;
    const bool shown = CatchUp();
    const bool ended = !fHasPending && fPosition + kTimeSlack >= fEndTime;
    // Playback is stopped before anyone is told, so an observer that calls Play on the end starts
    // afresh instead of being ignored as already playing.
    if (ended) {
        fPosition = fEndTime;
        fPlaying = false;
        StopTimer();
    }
    if (fSound && ended) {
        fSound->Stop();
    }
    auto alive = fAlive;
    if (shown) {
        fObserver(Change::kFrame);
    }
    if (ended && *alive) {
        fObserver(Change::kEnded);
    }
    if (ended && *alive && fCenter) {
        // The decoder is tested again because an observer may have called Load, which resets it. A
        // decoding failure also ends playback, and only this notification tells it from a normal
        // end.
        fCenter->Post(fDecoder && fDecoder->HasFailed() ? kFailedToPlayToEndNotification : kDidPlayToEndNotification,
                      this);
    }
}

} // namespace Vun
