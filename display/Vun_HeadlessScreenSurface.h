// The screen surface of a host without a window: the frame buffer of a
// headless GL context (tests, headless runs). Not owned: the context must
// outlive the surface.
#pragma once

#include "Vun_PlatformSurface.h"

namespace Vun {

class HeadlessGLContext;

class HeadlessScreenSurface : public PlatformSurface {
public:
    explicit HeadlessScreenSurface(HeadlessGLContext& context, int orientation = 1);

    void SetCurrent() override;
    void Flush() override;
    int Width() const override;
    int Height() const override;
    int GetOrientation() const override { return fOrientation; }

private:
    HeadlessGLContext& fContext;
    int fOrientation;
};

} // namespace Vun
