/*
 * Creates a GL context and a view sized to the main screen as the interface stands, then hands the
 * view to the base controller. ViewDidLoad is meant to follow LoadView: it tries again for a
 * context when there is still none, then passes the result to the view. The view is given a plain
 * pointer to a context owned here, which sets the order of teardown.
 */
#include "Vun_KestroViewController.h"

#include "Vun_HostApplication.h"
#include "Vun_Log.h"
#include "Vun_MHost.h"

namespace Vun {

static constexpr int kOpenGLES2 = 2;

KestroViewController::KestroViewController(MHost& host) : fHost(host) {}

// The base lets go of the view before it is destroyed, and the view goes before the context whose
// raw pointer it was given.
KestroViewController::~KestroViewController() {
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

// The braces fill top, left, bottom, right. With 44 at the top and 34 at the bottom of the upright
// screen, landscape right gives left 44 and right 34, landscape left gives left 34 and right 44.
// Other orientations return the insets unchanged.
HostInsets KestroViewController::TurnInsets(const HostInsets& insets, int interfaceOrientation) {
    HostInsets turned = insets;
    switch (interfaceOrientation) {
        case HostApplication::kInterfaceOrientationPortraitUpsideDown:
            turned = {insets.fBottom, insets.fRight, insets.fTop, insets.fLeft};
            break;
        case HostApplication::kInterfaceOrientationLandscapeRight:
            // The device's top edge is on the left.
            turned = {insets.fRight, insets.fTop, insets.fLeft, insets.fBottom};
            break;
        case HostApplication::kInterfaceOrientationLandscapeLeft:
            // The device's top edge is on the right.
            turned = {insets.fLeft, insets.fBottom, insets.fRight, insets.fTop};
            break;
        default:
            break;
    }
    return turned;
}

bool KestroViewController::IsLandscapeInterface(int interfaceOrientation) {
    return interfaceOrientation == HostApplication::kInterfaceOrientationLandscapeRight ||
           interfaceOrientation == HostApplication::kInterfaceOrientationLandscapeLeft;
}

void KestroViewController::LoadView() {
    const HostScreen& screen = fHost.GetMainScreen();
    // A context set beforehand through SetContext is kept.
    if (!fContext) {
        fContext = fHost.CreateGLContext(kOpenGLES2);
    }
    // The screen's bounds as the interface stands.
    const int orientation = fHost.GetApplication().GetStatusBarOrientation();
    const bool landscape = IsLandscapeInterface(orientation);
    // A 320 by 480 screen gives a 480 by 320 view in landscape.
    fView = CreateView(landscape ? screen.fHeight : screen.fWidth, landscape ? screen.fWidth : screen.fHeight,
                       screen.fScale, fContext.get());
    fView->SetSafeAreaInsets(TurnInsets(screen.fSafeAreaInsets, orientation));
    SetView(fView.get());
}

void KestroViewController::ViewDidLoad() {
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
