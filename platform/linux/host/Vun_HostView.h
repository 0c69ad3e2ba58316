// The host's GL view, its context and the view controller that drives the
// display cycle: while not paused, the controller asks its view to display at
// the controller's frame rate; the view makes its context current and calls
// its draw callback (the runtime host's per-frame draw).
#pragma once

#include "Vun_MHost.h"
#include "Vun_MHostResponder.h"

#include <functional>
#include <vector>

namespace Vun {

class HostNativeView;
class HostViewController;

// An OpenGL ES context made by the host. At most one context is current on
// the main thread; the host layer records which.
class HostGLContext {
public:
    explicit HostGLContext(int api) : fApi(api) {}
    // Clears the current context when it is this one.
    virtual ~HostGLContext();

    HostGLContext(const HostGLContext&) = delete;
    HostGLContext& operator=(const HostGLContext&) = delete;

    // The OpenGL ES major version (2).
    int GetApi() const { return fApi; }
    bool MakeCurrent();
    bool IsCurrent() const { return sCurrent == this; }

    static HostGLContext* GetCurrent() { return sCurrent; }
    // Makes context current (null: none); false when binding failed, in
    // which case no context is current.
    static bool SetCurrent(HostGLContext* context);

    // Shows the frame just drawn (the host calls it after each drawn frame
    // while the context is current).
    virtual void Present() {}
    // Whether the context may be current on the renderer's replay thread
    // for a frame's replay (a context without a window to swap).
    virtual bool MovesToReplayThread() const { return false; }

protected:
    virtual bool Bind() = 0;
    virtual void Unbind() = 0;

private:
    int fApi;
    static HostGLContext* sCurrent;
};

// An object that knows whether the interface is upright (portrait or
// upside down) or turned sideways.
class MKestroOrientationProvider {
public:
    virtual ~MKestroOrientationProvider() = default;
    virtual bool IsUpright() const = 0;
};

// Depth buffer sizes of the view's drawable.
enum HostDepthFormat {
    kHostDepthFormatNone = 0,
    kHostDepthFormat16 = 16,
    kHostDepthFormat24 = 24,
};

class HostGLView {
public:
    using DrawCallback = std::function<void(HostGLView&)>;

    // Bounds in points.
    HostGLView(float width, float height, float contentScaleFactor, HostGLContext* context = nullptr)
        : fWidth(width), fHeight(height), fContentScaleFactor(contentScaleFactor), fContext(context) {}
    // The controller forgets a view that goes first.
    virtual ~HostGLView();

    HostGLView(const HostGLView&) = delete;
    HostGLView& operator=(const HostGLView&) = delete;

    float GetBoundsWidth() const { return fWidth; }
    float GetBoundsHeight() const { return fHeight; }
    void SetBoundsSize(float width, float height) {
        fWidth = width;
        fHeight = height;
    }
    float GetContentScaleFactor() const { return fContentScaleFactor; }
    void SetContentScaleFactor(float scale) { fContentScaleFactor = scale; }

    // In points; the parts of the view that bars or rounded corners cover.
    const HostInsets& GetSafeAreaInsets() const { return fSafeAreaInsets; }
    void SetSafeAreaInsets(const HostInsets& insets) { fSafeAreaInsets = insets; }

    // The controller whose view this is (set by the controller).
    HostViewController* GetViewController() const { return fViewController; }

    HostGLContext* GetContext() const { return fContext; }
    void SetContext(HostGLContext* context) { fContext = context; }
    int GetDrawableDepthFormat() const { return fDepthFormat; }
    void SetDrawableDepthFormat(int format) { fDepthFormat = format; }

    // The view itself when it knows its orientation (the runtime host does);
    // null otherwise.
    const MKestroOrientationProvider* GetOrientationProvider() const { return fOrientationProvider; }
    void SetOrientationProvider(const MKestroOrientationProvider* provider) { fOrientationProvider = provider; }

    // Who gets the view's raw input (the runtime host); null: input is dropped.
    MHostResponder* GetResponder() const { return fResponder; }
    void SetResponder(MHostResponder* responder) { fResponder = responder; }

    void SetDrawCallback(DrawCallback callback) { fDrawCallback = std::move(callback); }
    // One frame: makes the context current (when there is one) and calls the
    // draw callback. Answers whether the callback ran.
    virtual bool Display();

    // Native views laid over the GL view, bottom first; not owned (a view
    // leaves its superview when it goes). Adding a view already there moves
    // it to the top.
    const std::vector<HostNativeView*>& GetSubviews() const { return fSubviews; }
    void AddSubview(HostNativeView* view);
    void RemoveSubview(HostNativeView* view);
    // The subview that has the keyboard; null when none.
    HostNativeView* GetFirstResponder() const { return fFirstResponder; }
    // The topmost shown subview whose frame holds the point (points).
    HostNativeView* HitTestSubviews(float x, float y) const;

private:
    friend class HostViewController;

    float fWidth;
    float fHeight;
    float fContentScaleFactor;
    HostGLContext* fContext;
    HostInsets fSafeAreaInsets;
    HostViewController* fViewController = nullptr;
    int fDepthFormat = kHostDepthFormatNone;
    const MKestroOrientationProvider* fOrientationProvider = nullptr;
    MHostResponder* fResponder = nullptr;
    DrawCallback fDrawCallback;
    std::vector<HostNativeView*> fSubviews;
    HostNativeView* fFirstResponder = nullptr;
    friend class HostNativeView;
};

// What the frame timer needs of a view controller.
class MHostViewController {
public:
    virtual ~MHostViewController() = default;
    virtual void SetPreferredFramesPerSecond(int fps) = 0;
    virtual int GetPreferredFramesPerSecond() const = 0;
    virtual bool IsPaused() const = 0;
    virtual void SetPaused(bool paused) = 0;
};

class HostViewController : public MHostViewController {
public:
    static constexpr int kDefaultPreferredFramesPerSecond = 30;

    HostViewController() = default;
    ~HostViewController() override { SetView(nullptr); }

    HostViewController(const HostViewController&) = delete;
    HostViewController& operator=(const HostViewController&) = delete;

    void SetPreferredFramesPerSecond(int fps) override { fPreferredFramesPerSecond = fps; }
    int GetPreferredFramesPerSecond() const override { return fPreferredFramesPerSecond; }
    bool IsPaused() const override { return fPaused; }
    void SetPaused(bool paused) override { fPaused = paused; }

    // The rate the display cycle runs at on a screen of at most maximumFps:
    // the preferred rate, capped; the screen's rate when none is preferred.
    int GetFramesPerSecond(int maximumFps) const;

    HostGLView* GetView() const { return fView; }
    // The window's frame takes a new size (points): the view follows it.
    virtual void ViewWillTransitionToSize(float width, float height) {
        if (fView != nullptr) {
            fView->SetBoundsSize(width, height);
        }
    }
    // The view learns its controller; a view replaced forgets it.
    void SetView(HostGLView* view);

    // One turn of the display cycle: the view displays unless paused or
    // absent. Answers whether the view drew.
    bool DisplayFrame();

    // What the controller asks of the status bar and the screen's edges
    // while its view is shown. Styles: 0 default, 1 light content.
    bool GetPrefersStatusBarHidden() const { return fPrefersStatusBarHidden; }
    void SetPrefersStatusBarHidden(bool hidden) { fPrefersStatusBarHidden = hidden; }
    int GetPreferredStatusBarStyle() const { return fPreferredStatusBarStyle; }
    void SetPreferredStatusBarStyle(int style) { fPreferredStatusBarStyle = style; }
    bool GetPrefersHomeIndicatorAutoHidden() const { return fPrefersHomeIndicatorAutoHidden; }
    void SetPrefersHomeIndicatorAutoHidden(bool hidden) { fPrefersHomeIndicatorAutoHidden = hidden; }
    // Edges as a mask: 1 top, 2 left, 4 bottom, 8 right.
    int GetPreferredScreenEdgesDeferringSystemGestures() const { return fDeferredScreenEdges; }
    void SetPreferredScreenEdgesDeferringSystemGestures(int edges) { fDeferredScreenEdges = edges; }
    // The host reads the preferences again after these calls; each is
    // counted.
    void SetNeedsStatusBarAppearanceUpdate() { ++fAppearanceUpdates; }
    void SetNeedsUpdateOfHomeIndicatorAutoHidden() { ++fAppearanceUpdates; }
    void SetNeedsUpdateOfScreenEdgesDeferringSystemGestures() { ++fAppearanceUpdates; }
    int GetAppearanceUpdateCount() const { return fAppearanceUpdates; }

private:
    friend class HostGLView;

    bool fPrefersStatusBarHidden = false;
    int fPreferredStatusBarStyle = 0;
    bool fPrefersHomeIndicatorAutoHidden = false;
    int fDeferredScreenEdges = 0;
    int fAppearanceUpdates = 0;

    int fPreferredFramesPerSecond = kDefaultPreferredFramesPerSecond;
    bool fPaused = false;
    HostGLView* fView = nullptr;
};

} // namespace Vun
