/*
 * Plays video for scripts, either inside a native display object or full screen over the GL view.
 * Script calls go through the object to its view, whose playback supplies RGB frames that Paint
 * draws with cairo; status changes and end notifications come back to the view and become events
 * for the object's listeners. Full screen, an observer turns the end, a failure or the user's
 * closing into one completion call on the player. Load has to come before Play there, and
 * observers are removed while the view they watch still exists.
 */
#include "Vun_IPhoneVideoObject.h"

#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostView.h"
#include "Vun_IPhoneAudioSessionManager.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaLibMedia.h"
#include "Vun_LuaProxy.h"
#include "Vun_MHost.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MPlatform.h"
#include "Vun_ServiceEvent.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cairo.h>

#include <algorithm>
#include <cstring>

namespace Vun {

namespace {

// Neither argument may be null, as strcmp reads both; the callers test the key first.
bool IsKey(const char* key, const char* name) {
    return 0 == std::strcmp(key, name);
}

// The order is that of the fill mode numbers: the getter uses the mode as an index here, and the
// setter stores the index it finds as the mode.
const char* const kFillModes[] = {"letterbox", "zoomEven", "zoomStretch"};

// Whose status observation a call is about.
char kItemStatusContext;
// These characters are never read or written. Their addresses are the tokens that tell
// observations apart, so each has to stay a separate variable.
char kPlayerStatusContext;
char kViewFrameContext;

// Gives null for a first argument that is not a table, for another kind of object and for one
// whose view has not been made. The script methods then do nothing rather than raise an error.
IPhoneVideoObject* Target(lua_State* L) {
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    auto* object = dynamic_cast<IPhoneVideoObject*>(LuaProxy::GetProxyableObject(L, 1));
    return object && object->GetVideoView() ? object : nullptr;
}

} // namespace

// ----------------------------------------------------------------------------
// The surface

VideoSurfaceView::VideoSurfaceView(HostRunLoop& runLoop, HostNotificationCenter& center, float x, float y,
                                   float width, float height)
    : HostNativeView(x, y, width, height), fCenter(center) {
    // The view is repainted after every change but a failure, which brings no new picture; the
    // listeners learn of it through the status observation instead.
    fPlayback = std::make_unique<VideoPlayback>(
        runLoop,
        [this](VideoPlayback::Change change) {
            if (change != VideoPlayback::Change::kFailed) {
                Changed();
            }
        },
        &center);
}

// A mode out of range becomes letterbox, which also keeps the stored mode a valid index into
// kFillModes.
void VideoSurfaceView::SetFillMode(int mode) {
    fFillMode = mode >= kLetterbox && mode <= kZoomStretch ? mode : kLetterbox;
    Changed();
}

// Draws in view units, with scale turning them into pixels. The black ground stays visible as bars
// around a letterboxed frame, and as the whole picture while there is no frame.
void VideoSurfaceView::Paint(cairo_t* cr, float scale) const {
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    const double w = GetWidth();
    const double h = GetHeight();
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    cairo_paint(cr);
    const std::vector<uint8_t>& frame = fPlayback->GetFrame();
    const int fw = fPlayback->GetFrameWidth();
    const int fh = fPlayback->GetFrameHeight();
    // The buffer must hold four bytes for each pixel before any is read: a 640 by 360 frame needs
    // 921600. Widening to size_t first keeps the product from overflowing an int.
    if (fw > 0 && fh > 0 && frame.size() >= static_cast<size_t>(fw) * fh * 4) {
        cairo_surface_t* image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, fw, fh);
        if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS) {
            // Cairo wants a flush before its pixels are touched directly and a mark_dirty
            // afterwards; without the latter it may draw from stale data.
            cairo_surface_flush(image);
            unsigned char* data = cairo_image_surface_get_data(image);
            // Cairo chooses the row length in bytes, which may exceed fw * 4, so output rows are
            // found by the stride while input rows are packed.
            const int stride = cairo_image_surface_get_stride(image);
            for (int row = 0; row < fh; ++row) {
                const uint8_t* in = &frame[static_cast<size_t>(row) * fw * 4];
                auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(row) * stride);
                // ARGB32 is a 32-bit word in the machine's byte order, so it is put together by
                // shifts: the bytes 0x10, 0x20, 0x30 give 0xff102030. The fourth input byte is
                // skipped, and with full alpha the colours need no premultiplying.
                for (int column = 0; column < fw; ++column, in += 4) {
                    // Video frames are opaque.
                    out[column] = 0xff000000u | (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
                }
            }
            cairo_surface_mark_dirty(image);
            // For a 640 by 360 frame in a 320 by 480 view, sx is 0.5 and sy about 1.33. Letterbox
            // takes 0.5 for both and draws 320 by 180; zoomEven takes 1.33 and draws about 853 by
            // 480; zoomStretch keeps the two apart and fills the view.
            double sx = w / fw;
            double sy = h / fh;
            if (fFillMode == kLetterbox) {
                sx = sy = std::min(sx, sy);
            } else if (fFillMode == kZoomEven) {
                sx = sy = std::max(sx, sy);
            }
            // Centres the picture, moving before scaling so that the offsets are in view units. In
            // the example letterbox starts at y = 150, while zoomEven starts at about x = -267 and
            // the clip cuts off both sides.
            cairo_translate(cr, (w - fw * sx) * 0.5, (h - fh * sy) * 0.5);
            cairo_scale(cr, sx, sy);
            cairo_set_source_surface(cr, image, 0, 0);
            cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_BILINEAR);
            cairo_paint(cr);
        }
        // Outside the status test because cairo returns a surface object even when creation fails.
        cairo_surface_destroy(image);
    }
    cairo_restore(cr);
}

// ----------------------------------------------------------------------------
// The object's view

Vun_AVPlayerView::Vun_AVPlayerView(HostRunLoop& runLoop, HostNotificationCenter& center, float x, float y,
                                   float width, float height)
    : VideoSurfaceView(runLoop, center, x, y, width, height) {}

// Runs before the base class frees the playback, so the observations can still be taken off it.
Vun_AVPlayerView::~Vun_AVPlayerView() { unload(); }

// Loading the video that is already there changes nothing: it keeps its position and reports no
// second "ready". A failed one is loaded again, and the same text as a file and as a remote
// address counts as two different videos.
void Vun_AVPlayerView::load(const std::string& url, bool remote) {
    if (url == fUrl && remote == fUrlIsRemote && GetPlayback().HasItem() &&
        GetPlayback().GetStatus() != VideoPlayback::Status::kFailed) {
        return;
    }
    unload();
    fUrl = url;
    fUrlIsRemote = remote;
    // Each video loaded reports its own "ready".
    fIsReadyToPlay = false;
    // An end reached by the previous video must not make play() rewind the new one.
    fDidEnd = false;
    VideoPlayback& player = GetPlayback();
    player.Load(url, remote);
    fObserving = true;
    // The initial option asks for a call with the status as it stands after Load, so a status
    // already settled there is reported too.
    player.addObserver(this, "currentItem.status", kHostKeyValueObservingNew | kHostKeyValueObservingInitial,
                       &kItemStatusContext);
    // Naming the player as the sender keeps the ends of other videos from reaching this view.
    GetNotificationCenter().AddObserver(this, VideoPlayback::kDidPlayToEndNotification, &player,
                                        [this](const HostNotification& n) { itemDidPlayToEnd(n); });
}

// Takes off the observations and forgets the URL, but leaves the playback itself alone. fObserving
// lets it run before any load or twice in a row without removing an observer that is not
// registered.
void Vun_AVPlayerView::unload() {
    if (fObserving) {
        fObserving = false;
        GetPlayback().removeObserver(this, "currentItem.status", &kItemStatusContext);
        GetNotificationCenter().RemoveObserver(this);
    }
    fUrl.clear();
    fUrlIsRemote = false;
}

// fDidEnd is set only while "ended" is being dispatched, so the rewind serves a listener that
// calls play() from that event. At other times playback goes on from where it stands.
void Vun_AVPlayerView::play() {
    if (fDidEnd) {
        seek(0.0);
        fDidEnd = false;
    }
    GetPlayback().Play();
}

void Vun_AVPlayerView::pause() {
    GetPlayback().Pause();
    FrameChanged();
}

// Clearing fDidEnd lets a listener of "ended" seek somewhere and then play from there, instead of
// being sent back to the start by play().
void Vun_AVPlayerView::seek(double seconds) {
    fDidEnd = false;
    GetPlayback().Seek(seconds);
    FrameChanged();
}

// The wish is stored even when there is no audio track yet; it is applied once the video is ready.
void Vun_AVPlayerView::setMuted(bool muted) {
    fIsMuted = muted;
    VideoPlayback& player = GetPlayback();
    if (player.HasAudioTrack()) {
        player.SetAudioTracksEnabled(!muted);
    }
}

void Vun_AVPlayerView::observeValueForKeyPath(const std::string& keyPath, HostKeyValueObservable& object,
                                              const HostKeyValueChange& change, void* context) {
    if (context != &kItemStatusContext) {
        return;
    }
    // A listener may remove the object, and with it this view.
    const std::shared_ptr<HostNativeView> self = weak_from_this().lock();
    // The status arrives as a number in the change. A failure is passed on each time it is
    // reported, "ready" only once for each load.
    const int status = HostKeyValueChange::IntOf(change.fNew);
    if (status == static_cast<int>(VideoPlayback::Status::kFailed)) {
        if (fOwner) {
            fOwner->DispatchEventWithTarget(VideoEvent(VideoEvent::kFailed));
        }
    } else if (status == static_cast<int>(VideoPlayback::Status::kReady) && !fIsReadyToPlay) {
        fIsReadyToPlay = true;
        // The audio tracks may not have been known when the script set isMuted, so the stored
        // value is applied now, before the listener hears "ready".
        setMuted(fIsMuted);
        if (fOwner) {
            fOwner->DispatchEventWithTarget(VideoEvent(VideoEvent::kReady));
        }
    }
}

void Vun_AVPlayerView::itemDidPlayToEnd(const HostNotification& notification) {
    // Only the end of the item playing counts, and only once while its
    // "ended" is dispatched, during which a play starts over from the
    // beginning.
    if (notification.fObject != &GetPlayback() || fDidEnd) {
        return;
    }
    // Holds the view through the dispatch, since fDidEnd is written after the listener returns.
    const std::shared_ptr<HostNativeView> self = weak_from_this().lock();
    fDidEnd = true;
    if (fOwner) {
        fOwner->DispatchEventWithTarget(VideoEvent(VideoEvent::kEnded));
    }
    // Cleared whatever the listener did, so that the next end is reported again.
    fDidEnd = false;
}

// ----------------------------------------------------------------------------
// The object

IPhoneVideoObject::IPhoneVideoObject(Vun_Allocator* allocator, const Rect& bounds,
                                     const MIPhoneNativePlatform& platform)
    : IPhoneNativeDisplayObject(allocator, bounds), fPlatform(platform) {}

// The view is shared and may outlive the object. Clearing fOwner stops events to a dead object,
// and pausing stops the playback even if the view is still held elsewhere.
IPhoneVideoObject::~IPhoneVideoObject() {
    if (fVideoView) {
        fVideoView->fOwner = nullptr;
        fVideoView->GetPlayback().Pause();
    }
}

// The owner is set before the view is put on screen or given to the base, so an event always finds
// its object. The GL view gets a plain pointer; fVideoView is what keeps the view alive here.
bool IPhoneVideoObject::Initialize() {
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    MHost& host = fPlatform.GetHost();
    fVideoView =
        std::make_shared<Vun_AVPlayerView>(host.GetRunLoop(), host.GetNotificationCenter(), x, y, width, height);
    fVideoView->fOwner = this;
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(fVideoView.get());
    }
    SetView(fVideoView);
    return true;
}

// object:load( path [, baseDir | media.RemoteSource] )
int IPhoneVideoObject::Load(lua_State* L) {
    IPhoneVideoObject* object = Target(L);
    if (!object) {
        return 0;
    }
    // With a remote source as the third argument the string is used as it is, without looking for
    // a file.
    if (lua_type(L, 2) == LUA_TSTRING && LuaLibMedia::IsRemoteSource(L, 3)) {
        object->fVideoView->load(lua_tostring(L, 2), true);
        return 0;
    }
    // Stays empty when the second argument is not a string, which leads to the same warning and
    // load as a file that was not found.
    String path(object->fPlatform.GetPlatform().GetAllocator());
    if (lua_type(L, 2) == LUA_TSTRING) {
        Lua::PathForFileArgs(L, object->fPlatform.GetPlatform(), 2, path);
    }
    // A file that is not there fails to play.
    if (!path.GetString() || !*path.GetString()) {
        Vun_LogPrintf("WARNING: video: '%s' was not found\n", lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : "");
    }
    // A null path is passed as empty text because a std::string cannot be made from null.
    object->fVideoView->load(path.GetString() ? path.GetString() : "", false);
    return 0;
}

int IPhoneVideoObject::Play(lua_State* L) {
    if (IPhoneVideoObject* object = Target(L)) {
        object->fVideoView->play();
    }
    return 0;
}

int IPhoneVideoObject::Pause(lua_State* L) {
    if (IPhoneVideoObject* object = Target(L)) {
        object->fVideoView->pause();
    }
    return 0;
}

// object:seek( seconds ): anything but a number seeks to the start.
int IPhoneVideoObject::Seek(lua_State* L) {
    if (IPhoneVideoObject* object = Target(L)) {
        // The cast drops the fraction, so times are cut down rather than rounded: 1.2345 gives
        // 740.7, then 740, and seeks to about 1.2333 seconds.
        const double seconds = lua_type(L, 2) == LUA_TNUMBER ? lua_tonumber(L, 2) : 0.0;
        // Times are counted in six-hundredths of a second.
        object->fVideoView->seek(static_cast<double>(static_cast<int64_t>(seconds * 600.0)) / 600.0);
    }
    return 0;
}

// Returns the number of values pushed: 1 for a key known here, 0 before the view exists, and the
// base's answer for the rest.
int IPhoneVideoObject::ValueForKey(lua_State* L, const char* key) const {
    if (!fVideoView || !key) {
        return 0;
    }
    static const struct {
        const char* name;
        lua_CFunction function;
    } kMethods[] = {{"load", Load}, {"play", Play}, {"pause", Pause}, {"seek", Seek}};
    for (const auto& method : kMethods) {
        if (IsKey(key, method.name)) {
            lua_pushcfunction(L, method.function);
            return 1;
        }
    }
    // Both times read as 0 until an item is loaded, so scripts get a number at any moment.
    const VideoPlayback& playback = fVideoView->GetPlayback();
    if (IsKey(key, "currentTime")) {
        lua_pushnumber(L, playback.HasItem() ? playback.GetCurrentTime() : 0.0);
        return 1;
    }
    if (IsKey(key, "totalTime")) {
        lua_pushnumber(L, playback.HasItem() ? playback.GetDuration() : 0.0);
        return 1;
    }
    if (IsKey(key, "isMuted")) {
        lua_pushboolean(L, fVideoView->fIsMuted);
        return 1;
    }
    if (IsKey(key, "isPaused")) {
        // True whenever the playback is not running, not only after a call of pause().
        lua_pushboolean(L, !playback.IsPlaying());
        return 1;
    }
    if (IsKey(key, "fillMode")) {
        lua_pushstring(L, kFillModes[fVideoView->GetFillMode()]);
        return 1;
    }
    if (IsKey(key, "isToggleEnabled")) {
        lua_pushboolean(L, fVideoView->touchTogglesPlay);
        return 1;
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

// True means the key is dealt with, false that it was not taken; keys unknown here go on to the
// base.
bool IPhoneVideoObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (!fVideoView || !key) {
        return false;
    }
    if (IsKey(key, "isMuted")) {
        fVideoView->setMuted(lua_toboolean(L, valueIndex) != 0);
        return true;
    }
    if (IsKey(key, "fillMode")) {
        // Letterbox stands unless a name matches, so an unknown name or a value that is not a
        // string resets the mode instead of keeping the old one.
        int mode = VideoSurfaceView::kLetterbox;
        const char* name = lua_type(L, valueIndex) == LUA_TSTRING ? lua_tostring(L, valueIndex) : "";
        for (int i = 0; i < 3; ++i) {
            if (IsKey(name, kFillModes[i])) {
                mode = i;
            }
        }
        fVideoView->SetFillMode(mode);
        return true;
    }
    if (IsKey(key, "isToggleEnabled")) {
        fVideoView->touchTogglesPlay = lua_toboolean(L, valueIndex) != 0;
        return true;
    }
    // These cannot be assigned. Answering true drops the value quietly and keeps the base from
    // seeing the key.
    if (IsKey(key, "isPaused") || IsKey(key, "load") || IsKey(key, "play") || IsKey(key, "pause") ||
        IsKey(key, "seek")) {
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

// ----------------------------------------------------------------------------
// The full-screen view

void Vun_FullScreenVideoView::setShowsPlaybackControls(bool shows) {
    fShowsControls = shows;
    FrameChanged();
}

// Supplies the value for observers of "view.frame"; other paths give an empty value.
std::any Vun_FullScreenVideoView::valueForKeyPath(const std::string& keyPath) const {
    if (keyPath == "view.frame") {
        return Frame{GetX(), GetY(), GetWidth(), GetHeight()};
    }
    return {};
}

// The change is announced before and after SetFrame, so the old and new frames can both be read.
// Moving the view by SetFrame alone would not tell the observer.
void Vun_FullScreenVideoView::setViewFrame(float x, float y, float width, float height) {
    willChangeValueForKey("view.frame");
    SetFrame(x, y, width, height);
    FrameChanged();
    didChangeValueForKey("view.frame");
}

void Vun_FullScreenVideoView::dismissByUser() {
    if (fBeingDismissed) {
        return;
    }
    // Set before the frame moves: the observer acts on a frame change only when it finds this
    // flag. It also makes a second touch or key press do nothing.
    fBeingDismissed = true;
    // The view goes down and out of the window.
    setViewFrame(GetX(), GetY() + GetHeight(), GetWidth(), GetHeight());
}

void Vun_FullScreenVideoView::Paint(cairo_t* cr, float scale) const {
    VideoSurfaceView::Paint(cr, scale);
    if (!fShowsControls) {
        return;
    }
    // The base has restored the cairo state, so the scale has to be set again for the close box.
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    // The box is drawn 10 units inside the area that takes the touch, which makes it easier to hit
    // than it looks. The cross keeps 6 units from the edges of the box.
    const double inset = 10.0;
    const double size = kCloseBoxSize - 2 * inset;
    cairo_set_source_rgba(cr, 0.2, 0.2, 0.2, 0.8);
    cairo_rectangle(cr, inset, inset, size, size);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_set_line_width(cr, 2.0);
    cairo_move_to(cr, inset + 6, inset + 6);
    cairo_line_to(cr, inset + size - 6, inset + size - 6);
    cairo_move_to(cr, inset + size - 6, inset + 6);
    cairo_line_to(cr, inset + 6, inset + size - 6);
    cairo_stroke(cr);
    cairo_restore(cr);
}

void Vun_FullScreenVideoView::TouchBegan(float x, float y) {
    if (fShowsControls && x < kCloseBoxSize && y < kCloseBoxSize) {
        dismissByUser();
    }
}

// Escape closes the player even when the controls are hidden. Its release is reported as taken
// too, though only the press acts.
bool Vun_FullScreenVideoView::TakeKey(int keyCode, bool down) {
    if (keyCode != kEscapeKey) {
        return false;
    }
    if (down) {
        dismissByUser();
    }
    return true;
}

// ----------------------------------------------------------------------------
// The full-screen player's observer

IPhoneMovieObserver::~IPhoneMovieObserver() {
    StopObservingNotifications();
    StopObservingKeyPaths();
}

// The view has to be owned by a shared_ptr already, or the weak pointer stays empty and nothing is
// removed later. There is no initial call, so only status changes from here on are reported.
void IPhoneMovieObserver::ObservePlayback(Vun_FullScreenVideoView& view) {
    StopObservingKeyPaths();
    VideoPlayback& playback = view.GetPlayback();
    fView = view.weak_from_this();
    fPlayback = &playback;
    // The end and a failure on the way lead to the same call, as either finishes the session.
    auto done = [this](const HostNotification& notification) { playbackDone(notification); };
    fCenter.AddObserver(this, VideoPlayback::kDidPlayToEndNotification, &playback, done);
    fCenter.AddObserver(this, VideoPlayback::kFailedToPlayToEndNotification, &playback, done);
    const unsigned options = kHostKeyValueObservingNew | kHostKeyValueObservingOld;
    playback.addObserver(this, "currentItem.status", options, &kItemStatusContext);
    playback.addObserver(this, "status", options, &kPlayerStatusContext);
}

// Needs ObservePlayback first, because the removal later depends on fView, which is set there. The
// initial call does no harm: the view is not being dismissed yet, so it is ignored.
void IPhoneMovieObserver::ObserveView(Vun_FullScreenVideoView& view) {
    fObservedView = &view;
    view.addObserver(this, "view.frame", kHostKeyValueObservingNew | kHostKeyValueObservingInitial,
                     &kViewFrameContext);
}

void IPhoneMovieObserver::StopObservingNotifications() { fCenter.RemoveObserver(this); }

// Once the view is gone the plain pointers no longer lead anywhere, so they are used only if the
// weak one still locks. Clearing all three makes a second call do nothing; fObservedView is null
// for a view that was never presented.
void IPhoneMovieObserver::StopObservingKeyPaths() {
    // The playback lives as long as the view.
    if (fView.lock()) {
        if (fPlayback) {
            fPlayback->removeObserver(this, "currentItem.status", &kItemStatusContext);
            fPlayback->removeObserver(this, "status", &kPlayerStatusContext);
        }
        if (fObservedView) {
            fObservedView->removeObserver(this, "view.frame", &kViewFrameContext);
        }
    }
    fPlayback = nullptr;
    fObservedView = nullptr;
    fView.reset();
}

void IPhoneMovieObserver::playbackDone(const HostNotification&) {
    if (callback) {
        callback->PlaybackDone();
    }
}

void IPhoneMovieObserver::observeValueForKeyPath(const std::string& keyPath, HostKeyValueObservable& object,
                                                 const HostKeyValueChange& change, void* context) {
    if (!callback) {
        return;
    }
    if (context == &kViewFrameContext) {
        // The frame moves as the user closes the player.
        const auto* view = dynamic_cast<Vun_FullScreenVideoView*>(&object);
        // Frame changes made to present the view are ignored; only those during the user's closing
        // end the session.
        if (view && view->isBeingDismissed()) {
            callback->PlaybackDone();
        }
    } else if ((context == &kItemStatusContext || context == &kPlayerStatusContext) &&
               HostKeyValueChange::IntOf(change.fNew) == static_cast<int>(VideoPlayback::Status::kFailed)) {
        // One failure may show up in both statuses and in a notification; the player acts on the
        // first and ignores the rest.
        callback->PlaybackDone();
    }
}

// ----------------------------------------------------------------------------
// The full-screen player

IPhoneFullScreenVideoPlayer::IPhoneFullScreenVideoPlayer(const LuaStateHandle& handle,
                                                         const MIPhoneNativePlatform& platform)
    : PlatformVideoPlayer(handle),
      fPlatform(platform),
      fObserver(std::make_unique<IPhoneMovieObserver>(this, platform.GetHost().GetNotificationCenter())) {}

// The observer is freed last because Dismiss still calls it.
IPhoneFullScreenVideoPlayer::~IPhoneFullScreenVideoPlayer() {
    fObserver->StopObservingNotifications();
    Dismiss();
    SetFlag(kDoNotSuspend, false);
    fObserver.reset();
}

// Key paths come off while the view is alive. Moving fView into a local empties the member before
// the pause and removal, so code called by them finds no video, and the view lives until the
// function returns. Notifications and kDoNotSuspend are left to the callers.
void IPhoneFullScreenVideoPlayer::Dismiss() {
    fPresented = false;
    fObserver->StopObservingKeyPaths();
    if (fView) {
        std::shared_ptr<Vun_FullScreenVideoView> view = std::move(fView);
        view->GetPlayback().Pause();
        view->RemoveFromSuperview();
    }
}

bool IPhoneFullScreenVideoPlayer::Load(const char* path, bool isRemote) {
    // A video still loaded is replaced without a completion call for it.
    if (fView) {
        fObserver->StopObservingNotifications();
        Dismiss();
        SetFlag(kDoNotSuspend, false);
    }
    if (!path || !*path) {
        // Nothing to play: the session that may follow ends at once.
        IPhoneMovieObserver* observer = fObserver.get();
        std::weak_ptr<bool> alive = fAlive;
        // Holds only a weak pointer to fAlive, so the posted call does nothing once the player,
        // and the observer with it, is gone.
        fPlatform.GetHost().GetRunLoop().Post([observer, alive]() {
            if (alive.lock()) {
                observer->playbackDone(HostNotification{});
            }
        });
        return false;
    }
    MHost& host = fPlatform.GetHost();
    const HostGLView& glView = fPlatform.GetView();
    fView = std::make_shared<Vun_FullScreenVideoView>(host.GetRunLoop(), host.GetNotificationCenter(),
                                                      glView.GetBoundsWidth(), glView.GetBoundsHeight());
    // The flag may have been set before there was a view to show it; later changes arrive through
    // SetFlag.
    fView->setShowsPlaybackControls(IsFlag(kShowControls));
    // Comes before Load so that changes of status during loading are seen.
    fObserver->ObservePlayback(*fView);
    fView->GetPlayback().Load(path, isRemote);
    return true;
}

void IPhoneFullScreenVideoPlayer::SetFlag(uint32_t mask, bool on) {
    PlatformVideoPlayer::SetFlag(mask, on);
    if ((mask & kShowControls) && fView) {
        fView->setShowsPlaybackControls(on);
    }
}

// Does nothing without a loaded video or when one is already on screen, so the audio system is
// prepared once for each presentation.
void IPhoneFullScreenVideoPlayer::Play() {
    if (!fView || fPresented) {
        return;
    }
    if (auto* session = Vun_IPhoneAudioSessionManagerImplementation::sharedManager()) {
        session->prepareAudioSystemForMoviePlayback();
    }
    // Set before playback starts, because PlaybackDone ignores what it hears while this is false.
    fPresented = true;
    HostGLView& host = fPlatform.GetView();
    host.AddSubview(fView.get());
    // Presented: from now on the frame tells of the user closing it.
    fObserver->ObserveView(*fView);
    // The view was sized when it was loaded, and the GL view may have changed since.
    fView->setViewFrame(0.0f, 0.0f, host.GetBoundsWidth(), host.GetBoundsHeight());
    fView->setUpdatesNowPlayingInfoCenter(false);
    fView->GetPlayback().Play();
}

// Several signals can report the same end. The first clears fView and fPresented through Dismiss,
// and later ones stop at this test, so the listener is called once.
void IPhoneFullScreenVideoPlayer::PlaybackDone() {
    if (!fView || !fPresented) {
        return;
    }
    if (auto* session = Vun_IPhoneAudioSessionManagerImplementation::sharedManager()) {
        session->restoreAudioSystemFromMoviePlayback();
    }
    // Gone before the listener runs: it may present the next video. The
    // view lives on to the end of this call (its own touch or key may have
    // brought the player here).
    std::shared_ptr<Vun_FullScreenVideoView> view = fView;
    fObserver->StopObservingNotifications();
    Dismiss();
    DispatchCompletion(nullptr, nullptr);
    // A view here means the listener has loaded the next video, whose session keeps the flag.
    if (!fView) {
        SetFlag(kDoNotSuspend, false);
    }
}

} // namespace Vun
