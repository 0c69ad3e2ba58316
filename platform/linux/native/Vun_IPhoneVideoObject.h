// Video: the object of native.newVideo (IPhoneVideoObject over a
// Vun_AVPlayerView) and the full-screen player of media.playVideo
// (IPhoneFullScreenVideoPlayer). Both play through VideoPlayback on the
// host's run loop; their views paint the frame shown, so a windowed host
// composites it in the view's rectangle and a headless one keeps it as state.
// They learn of the item's status by observing its key paths, and of its end
// through the host's notification centre.
#pragma once

#include "Vun_HostKeyValueObserving.h"
#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_VideoDecoder.h"

#include <array>
#include <memory>
#include <string>

namespace Vun {

class HostNotificationCenter;
struct HostNotification;
class HostRunLoop;
class IPhoneVideoObject;
class MHost;
class MIPhoneNativePlatform;

// A view that shows the frame of its playback, placed by the fill mode.
class VideoSurfaceView : public HostNativeView {
public:
    enum FillMode { kLetterbox = 0, kZoomEven, kZoomStretch };

    // center: where the playback posts the end of its item.
    VideoSurfaceView(HostRunLoop& runLoop, HostNotificationCenter& center, float x, float y, float width,
                     float height);

    VideoPlayback& GetPlayback() { return *fPlayback; }
    const VideoPlayback& GetPlayback() const { return *fPlayback; }
    int GetFillMode() const { return fFillMode; }
    void SetFillMode(int mode);

    void Paint(cairo_t* cr, float scale) const override;

protected:
    // The frame shown changed by the owner's own call.
    void FrameChanged() { Changed(); }
    HostNotificationCenter& GetNotificationCenter() const { return fCenter; }

private:
    HostNotificationCenter& fCenter;
    std::unique_ptr<VideoPlayback> fPlayback;
    int fFillMode = kLetterbox;
};

class Vun_AVPlayerView : public VideoSurfaceView, private MHostKeyValueObserver {
public:
    Vun_AVPlayerView(HostRunLoop& runLoop, HostNotificationCenter& center, float x, float y, float width,
                     float height);
    // As dealloc: unloads (stops observing its item) and drops the URL.
    ~Vun_AVPlayerView() override;

    IPhoneVideoObject* fOwner = nullptr;
    // The loaded location (a path or a URL).
    std::string fUrl;
    bool fUrlIsRemote = false;
    bool touchTogglesPlay = false;
    bool fIsMuted = false;
    bool fIsReadyToPlay = false;
    bool fDidEnd = false;

    // Loading the location already loaded (and not failed) does nothing;
    // another one is played by the player from now on, observed until the
    // next load or unload.
    void load(const std::string& url, bool remote);
    // Stops observing the item's status and end, and forgets the location.
    void unload();
    void play();
    void pause();
    void seek(double seconds);
    // Stores the flag and turns the item's sound off or on.
    void setMuted(bool muted);

private:
    void observeValueForKeyPath(const std::string& keyPath, HostKeyValueObservable& object,
                                const HostKeyValueChange& change, void* context) override;
    void itemDidPlayToEnd(const HostNotification& notification);
    bool fObserving = false;
};

class IPhoneVideoObject : public IPhoneNativeDisplayObject {
public:
    IPhoneVideoObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform);
    // The view forgets its owner and stops.
    ~IPhoneVideoObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetVideoProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;
    // The view, which holds the player.
    HostNativeView* GetNativeTarget() const override { return fVideoView.get(); }

    Vun_AVPlayerView* GetVideoView() const { return fVideoView.get(); }

private:
    static int Load(lua_State* L);
    static int Play(lua_State* L);
    static int Pause(lua_State* L);
    static int Seek(lua_State* L);

    const MIPhoneNativePlatform& fPlatform;
    std::shared_ptr<Vun_AVPlayerView> fVideoView;
};

class IPhoneFullScreenVideoPlayer;

// The full-window player view and its controller in one: the video
// letterboxed on black, with a close box in its top left corner while the
// controls show (Escape closes it too). Its frame can be observed at the
// key path "view.frame" (an array x, y, width, height); the user closing it
// starts its dismissal, which moves it out of the window.
class Vun_FullScreenVideoView : public VideoSurfaceView, public HostKeyValueObservable {
public:
    static constexpr float kCloseBoxSize = 44.0f;
    static constexpr int kEscapeKey = 41;
    using Frame = std::array<float, 4>;

    Vun_FullScreenVideoView(HostRunLoop& runLoop, HostNotificationCenter& center, float width, float height)
        : VideoSurfaceView(runLoop, center, 0.0f, 0.0f, width, height) {}

    bool fShowsControls = false;
    void setShowsPlaybackControls(bool shows);
    void setUpdatesNowPlayingInfoCenter(bool updates) { fUpdatesNowPlayingInfoCenter = updates; }
    bool updatesNowPlayingInfoCenter() const { return fUpdatesNowPlayingInfoCenter; }

    // Moves and sizes the view, telling the observers of "view.frame".
    void setViewFrame(float x, float y, float width, float height);
    bool isBeingDismissed() const { return fBeingDismissed; }
    // The user closed the player: the view leaves the window.
    void dismissByUser();

    std::any valueForKeyPath(const std::string& keyPath) const override;

    void Paint(cairo_t* cr, float scale) const override;
    void TouchBegan(float x, float y) override;
    bool TakeKey(int keyCode, bool down) override;

private:
    bool fBeingDismissed = false;
    // A player shows what plays in the system's now-playing display unless
    // told not to.
    bool fUpdatesNowPlayingInfoCenter = true;
};

// Watches the full-screen player's playback and view for their end, and
// calls back the player: the item's end (played out or failed on the way),
// either status key path turning failed, and the view's frame changing
// while the user dismisses it.
class IPhoneMovieObserver : public MHostKeyValueObserver {
public:
    IPhoneMovieObserver(IPhoneFullScreenVideoPlayer* player, HostNotificationCenter& center)
        : callback(player), fCenter(center) {}
    // Stops observing whatever it still observes.
    ~IPhoneMovieObserver() override;
    IPhoneMovieObserver(const IPhoneMovieObserver&) = delete;
    IPhoneMovieObserver& operator=(const IPhoneMovieObserver&) = delete;

    IPhoneFullScreenVideoPlayer* callback;

    // The end notifications and the status key paths of the view's
    // playback.
    void ObservePlayback(Vun_FullScreenVideoView& view);
    // The view's "view.frame".
    void ObserveView(Vun_FullScreenVideoView& view);
    void StopObservingNotifications();
    // Every key path (the observed objects may go afterwards).
    void StopObservingKeyPaths();

    void playbackDone(const HostNotification& notification);
    void observeValueForKeyPath(const std::string& keyPath, HostKeyValueObservable& object,
                                const HostKeyValueChange& change, void* context) override;

private:
    HostNotificationCenter& fCenter;
    std::weak_ptr<HostNativeView> fView;
    VideoPlayback* fPlayback = nullptr;
    Vun_FullScreenVideoView* fObservedView = nullptr;
};

class IPhoneFullScreenVideoPlayer : public PlatformVideoPlayer {
public:
    IPhoneFullScreenVideoPlayer(const LuaStateHandle& handle, const MIPhoneNativePlatform& platform);
    // Dismisses what is presented, without a completion.
    ~IPhoneFullScreenVideoPlayer() override;

    // Dismisses a presented video first; true when the path names a video
    // to play (it may still fail to open, which completes the session).
    bool Load(const char* path, bool isRemote) override;
    void SetFlag(uint32_t mask, bool on) override;
    // Presents the video over the whole window and plays it.
    void Play() override;

    // The presented view; null when none.
    Vun_FullScreenVideoView* GetPresentedView() const { return fView.get(); }
    const IPhoneMovieObserver& GetObserver() const { return *fObserver; }
    // The end of the presentation: played out, failed, or closed by the
    // user; nothing unless a video is presented.
    void PlaybackDone();

private:
    void Dismiss();

    const MIPhoneNativePlatform& fPlatform;
    std::unique_ptr<IPhoneMovieObserver> fObserver;
    std::shared_ptr<Vun_FullScreenVideoView> fView;
    bool fPresented = false;
    // Lives as long as the player, for what is queued.
    std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
};

} // namespace Vun
