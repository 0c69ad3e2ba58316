/*
 * Records which GL context is current and links controllers, views and native subviews. A frame
 * runs from DisplayFrame to Display, which makes the context current and then calls the draw
 * callback. The links are raw pointers in both directions, so destructors and setters must clear
 * the far side too.
 */
#include "Vun_HostView.h"

#include "Vun_HostNativeView.h"

#include <algorithm>

namespace Vun {

HostGLContext* HostGLContext::sCurrent = nullptr;

HostGLContext::~HostGLContext() {
    // Only the record is cleared: the derived part is already destroyed here, so Unbind can't be
    // called.
    if (sCurrent == this) {
        sCurrent = nullptr;
    }
}

bool HostGLContext::MakeCurrent() {
    return SetCurrent(this);
}

bool HostGLContext::SetCurrent(HostGLContext* context) {
    if (context == sCurrent) {
        // The recorded context is bound again too, so a binding that now fails is noticed.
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
    for (HostNativeView* view : fSubviews) {
        view->fSuperview = nullptr;
    }
    fSubviews.clear();
    fFirstResponder = nullptr;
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

void HostGLView::AddSubview(HostNativeView* view) {
    if (view == nullptr) {
        return;
    }
    if (view->fSuperview != nullptr) {
        // This also covers a view already in this list, which is taken out first and so never
        // listed twice.
        view->fSuperview->RemoveSubview(view);
    }
    fSubviews.push_back(view);
    view->fSuperview = this;
}

void HostGLView::RemoveSubview(HostNativeView* view) {
    auto found = std::find(fSubviews.begin(), fSubviews.end(), view);
    if (found == fSubviews.end()) {
        return;
    }
    // Resigning comes while the view is still attached; found isn't used afterwards, since it may
    // no longer be valid.
    if (fFirstResponder == view) {
        view->ResignFirstResponder();
    }
    // Resigning may have changed the list.
    fSubviews.erase(std::remove(fSubviews.begin(), fSubviews.end(), view), fSubviews.end());
    view->fSuperview = nullptr;
}

HostNativeView* HostGLView::HitTestSubviews(float x, float y) const {
    // Later subviews lie on top, so the search runs backwards. Right and bottom edges are outside:
    // x 10 with width 20 holds 10 up to but not including 30.
    for (auto it = fSubviews.rbegin(); it != fSubviews.rend(); ++it) {
        const HostNativeView* view = *it;
        if (!view->IsHidden() && view->GetAlpha() > 0.01f && x >= view->GetX() &&
            x < view->GetX() + view->GetWidth() && y >= view->GetY() && y < view->GetY() + view->GetHeight()) {
            return *it;
        }
    }
    return nullptr;
}

int HostViewController::GetFramesPerSecond(int maximumFps) const {
    if (maximumFps <= 0) {
        maximumFps = 60;
    }
    // With a maximum of 60, a preference of 30 gives 30, while 120 or 0 gives 60.
    if (fPreferredFramesPerSecond <= 0 || fPreferredFramesPerSecond > maximumFps) {
        return maximumFps;
    }
    return fPreferredFramesPerSecond;
}

void HostViewController::SetView(HostGLView* view) {
    // A view that already has another controller keeps it.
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
