#include "Vun_HostView.h"

namespace Vun {

HostGLContext* HostGLContext::sCurrent = nullptr;

HostGLContext::~HostGLContext() {
    if (sCurrent == this) {
        sCurrent = nullptr;
    }
}

bool HostGLContext::MakeCurrent() {
    return SetCurrent(this);
}

bool HostGLContext::SetCurrent(HostGLContext* context) {
    if (context == sCurrent) {
        if (context != nullptr && !context->Bind()) {
            sCurrent = nullptr;
            return false;
        }
        return true;
    }
    if (sCurrent != nullptr) {
        sCurrent->Unbind();
        sCurrent = nullptr;
    }
    if (context == nullptr) {
        return true;
    }
    if (!context->Bind()) {
        return false;
    }
    sCurrent = context;
    return true;
}

HostGLView::~HostGLView() {
    if (fViewController != nullptr && fViewController->fView == this) {
        fViewController->fView = nullptr;
    }
}

bool HostGLView::Display() {
    if (fContext != nullptr && !fContext->MakeCurrent()) {
        return false;
    }
    if (!fDrawCallback) {
        return false;
    }
    // A copy: the callback may replace itself.
    DrawCallback callback = fDrawCallback;
    callback(*this);
    return true;
}

int HostViewController::GetFramesPerSecond(int maximumFps) const {
    if (maximumFps <= 0) {
        maximumFps = 60;
    }
    if (fPreferredFramesPerSecond <= 0 || fPreferredFramesPerSecond > maximumFps) {
        return maximumFps;
    }
    return fPreferredFramesPerSecond;
}

void HostViewController::SetView(HostGLView* view) {
    if (fView != nullptr && fView->fViewController == this) {
        fView->fViewController = nullptr;
    }
    fView = view;
    if (view != nullptr) {
        view->fViewController = this;
    }
}

bool HostViewController::DisplayFrame() {
    if (fPaused || fView == nullptr) {
        return false;
    }
    return fView->Display();
}

} // namespace Vun
