// Video: the object of native.newVideo (IPhoneVideoObject over a
// Vun_AVPlayerView) and the full-screen player of media.playVideo
// (IPhoneFullScreenVideoPlayer). Both play through VideoPlayback on the
// host's run loop; their views paint the frame shown, so a windowed host
// composites it in the view's rectangle and a headless one keeps it as state.
#pragma once

#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_VideoDecoder.h"

#include <memory>
#include <string>

namespace Vun {

class HostRunLoop;
class IPhonePlatformBase;
class IPhoneVideoObject;
class MHost;

// A view that shows the frame of its playback, placed by the fill mode.
class VideoSurfaceView : public HostNativeView {
public:
    enum FillMode { kLetterbox = 0, kZoomEven, kZoomStretch };

    VideoSurfaceView(HostRunLoop& runLoop, float x, float y, float width, float height);

    VideoPlayback& GetPlayback() { return *fPlayback; }
    const VideoPlayback& GetPlayback() const { return *fPlayback; }
    int GetFillMode() const { return fFillMode; }
    void SetFillMode(int mode);

    void Paint(cairo_t* cr, float scale) const override;

protected:
    // What the playback tells; runs after the frame was taken.
    virtual void PlaybackChanged(VideoPlayback::Change change) {}
    // The frame shown changed by the owner's own call.
    void FrameChanged() { Changed(); }

private:
    std::unique_ptr<VideoPlayback> fPlayback;
    int fFillMode = kLetterbox;
};

class Vun_AVPlayerView : public VideoSurfaceView {
public:
    Vun_AVPlayerView(HostRunLoop& runLoop, float x, float y, float width, float height);
    ~Vun_AVPlayerView() override;

    IPhoneVideoObject* fOwner = nullptr;
    // The loaded location (a path or a URL).
    std::string fUrl;
    bool fUrlIsRemote = false;
    bool touchTogglesPlay = false;
    bool fIsMuted = false;
    bool fIsReadyToPlay = false;
    bool fDidEnd = false;

    // Loading the location already loaded (and not failed) does nothing.
    void load(const std::string& url, bool remote);
    void unload();
    void play();
    void pause();
    void seek(double seconds);
    void setMuted(bool muted);

protected:
    void PlaybackChanged(VideoPlayback::Change change) override;
};

class IPhoneVideoObject : public IPhoneNativeDisplayObject {
public:
    IPhoneVideoObject(Vun_Allocator* allocator, const Rect& bounds, const IPhonePlatformBase& platform);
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

    const IPhonePlatformBase& fPlatform;
    std::shared_ptr<Vun_AVPlayerView> fVideoView;
};

class IPhoneFullScreenVideoPlayer;

// The full-window view of the full-screen player: the video letterboxed on
// black, with a close box in its top left corner while the controls show
// (Escape closes it too).
class Vun_FullScreenVideoView : public VideoSurfaceView {
public:
    static constexpr float kCloseBoxSize = 44.0f;
    static constexpr int kEscapeKey = 41;

    Vun_FullScreenVideoView(HostRunLoop& runLoop, float width, float height)
        : VideoSurfaceView(runLoop, 0.0f, 0.0f, width, height) {}

    IPhoneFullScreenVideoPlayer* fPlayer = nullptr;
    bool fShowsControls = false;
    void SetShowsControls(bool shows);

    void Paint(cairo_t* cr, float scale) const override;
    void TouchBegan(float x, float y) override;
    bool TakeKey(int keyCode, bool down) override;

protected:
    void PlaybackChanged(VideoPlayback::Change change) override;
};

class IPhoneFullScreenVideoPlayer : public PlatformVideoPlayer {
public:
    IPhoneFullScreenVideoPlayer(const LuaStateHandle& handle, const IPhonePlatformBase& platform);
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
    // The end of the presentation: played out, failed, or closed by the user.
    void PlaybackDone();

private:
    void Dismiss();

    const IPhonePlatformBase& fPlatform;
    std::shared_ptr<Vun_FullScreenVideoView> fView;
    bool fPresented = false;
};

} // namespace Vun
