#include "Vun_HeadlessScreenSurface.h"

#include "Vun_HeadlessGLContext.h"

namespace Vun {

HeadlessScreenSurface::HeadlessScreenSurface(HeadlessGLContext& context, int orientation)
    : fContext(context), fOrientation(orientation) {}

void HeadlessScreenSurface::SetCurrent() {
    fContext.MakeCurrent();
}

void HeadlessScreenSurface::Flush() {
    // Nothing to present: the frame stays in the context's frame buffer for
    // whoever reads it back (reading waits for the drawing).
}

int HeadlessScreenSurface::Width() const {
    return fContext.GetWidth();
}

int HeadlessScreenSurface::Height() const {
    return fContext.GetHeight();
}

} // namespace Vun
