/*
 * Builds the host's GL view for the main screen and owns both that view and its GL context.
 * LoadView makes the two and hands the view on through SetView, while ViewDidLoad gives the
 * current view its context and depth format.
 */
#include "Vun_KestroViewController.h"

#include "Vun_Log.h"
#include "Vun_MHost.h"

namespace Vun {

static constexpr int kOpenGLES2 = 2;

KestroViewController::KestroViewController(MHost& host) : fHost(host) {}

KestroViewController::~KestroViewController() {
    // The context stops being current before it is destroyed, and the view goes before the context
    // whose raw pointer it was given.
    if (fContext && fContext->IsCurrent()) {
        HostGLContext::SetCurrent(nullptr);
    }
    SetView(nullptr);
    fView.reset();
    fContext.reset();
}

std::unique_ptr<HostGLView> KestroViewController::CreateView(float width, float height, float scale,
                                                             HostGLContext* context) {
    return std::make_unique<HostGLView>(width, height, scale, context);
}

void KestroViewController::LoadView() {
    const HostScreen& screen = fHost.GetMainScreen();
    if (!fContext) {
        fContext = fHost.CreateGLContext(kOpenGLES2);
    }
    fView = CreateView(screen.fWidth, screen.fHeight, screen.fScale, fContext.get());
    fView->SetSafeAreaInsets(screen.fSafeAreaInsets);
    SetView(fView.get());
}

void KestroViewController::ViewDidLoad() {
    // Tries again when LoadView got no context; a second failure is logged and SetContext receives
    // null.
    if (!fContext) {
        fContext = fHost.CreateGLContext(kOpenGLES2);
        if (!fContext) {
            Vun_LogWriteToSystemLog("Failed to create ES context");
        }
    }
    if (HostGLView* view = GetView()) {
        view->SetContext(fContext.get());
        view->SetDrawableDepthFormat(kHostDepthFormat24);
    }
}

} // namespace Vun
