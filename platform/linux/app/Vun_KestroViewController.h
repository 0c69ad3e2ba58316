// The OpenGL ES view controller of the runtime host: it makes the ES 2
// context and the GL view, and its display cycle draws the view at the
// preferred frame rate.
#pragma once

#include "Vun_HostView.h"

#include <memory>

namespace Vun {

class MHost;

class KestroViewController : public HostViewController {
public:
    explicit KestroViewController(MHost& host);
    // Clears the current context when it is this controller's, then
    // releases the context.
    ~KestroViewController() override;

    // Makes the ES 2 context when there is none yet, then the view over the
    // main screen's bounds (their sides exchanged while the interface is
    // landscape) with that context.
    void LoadView();
    // Makes the context when there is still none ("Failed to create ES
    // context" goes to the system log when that fails), gives it to the view
    // (none after a failure) and asks for a 24-bit depth buffer.
    void ViewDidLoad();
    // Nothing here; the application's controller handles orientation.
    virtual void ViewWillLayoutSubviews() {}

    // Insets of the upright screen as they fall with the interface turned.
    static HostInsets TurnInsets(const HostInsets& insets, int interfaceOrientation);
    static bool IsLandscapeInterface(int interfaceOrientation);

    HostGLContext* GetContext() const { return fContext.get(); }
    void SetContext(std::unique_ptr<HostGLContext> context) { fContext = std::move(context); }
    MHost& GetHost() const { return fHost; }

protected:
    // The view for the bounds (points) and context; the runtime host's view
    // overrides this.
    virtual std::unique_ptr<HostGLView> CreateView(float width, float height, float scale, HostGLContext* context);

private:
    MHost& fHost;
    std::unique_ptr<HostGLContext> fContext;
    std::unique_ptr<HostGLView> fView;
};

} // namespace Vun
