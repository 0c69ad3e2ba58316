/*
 * Builds a framebuffer that draws into a texture at least as large as the parent surface, with the
 * size fixed at construction. The constructor ends with both GL names set or both 0, and Create
 * turns the second case into a null pointer. The destructor deletes the names, so it needs the GL
 * context current just as the constructor does.
 */
#include "Vun_OffscreenSurface.h"

#include "Vun_GLApi.h"

namespace Vun {

namespace {

// Smallest power of two not below n: 480 gives 512, and 512 stays 512. With sides limited to
// kMaxSide the result is at most 4096.
int NextPowerOf2(int n) {
    int p = 1;
    while (p < n) {
        p <<= 1;
    }
    return p;
}

} // namespace

OffscreenSurface::OffscreenSurface(const PlatformSurface& parent)
    : fWidth(parent.Width()),
      fHeight(parent.Height()),
      fTextureWidth(0),
      fTextureHeight(0),
      fFramebuffer(0),
      fTexture(0) {
    if (fWidth <= 0 || fHeight <= 0 || fWidth > kMaxSide || fHeight > kMaxSide) {
        return;
    }
    const GLApi& gl = GL();
    GLint previous = 0;
    // Remembered so that building the surface leaves the caller's framebuffer bound.
    gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    gl.GenFramebuffers(1, &fFramebuffer);
    gl.BindFramebuffer(GL_FRAMEBUFFER, fFramebuffer);
    gl.GenTextures(1, &fTexture);
    gl.BindTexture(GL_TEXTURE_2D, fTexture);
    fTextureWidth = NextPowerOf2(fWidth);
    fTextureHeight = NextPowerOf2(fHeight);
    gl.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, fTextureWidth, fTextureHeight, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fTexture, 0);
    const bool complete = gl.CheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    gl.BindTexture(GL_TEXTURE_2D, 0);
    gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));

    if (!complete) {
        gl.DeleteTextures(1, &fTexture);
        gl.DeleteFramebuffers(1, &fFramebuffer);
        // IsValid and the destructor test the texture name, so 0 marks the surface unusable and
        // prevents a second deletion.
        fTexture = 0;
        fFramebuffer = 0;
    }
}

OffscreenSurface::~OffscreenSurface() {
    if (fTexture != 0) {
        const GLApi& gl = GL();
        gl.DeleteTextures(1, &fTexture);
        gl.DeleteFramebuffers(1, &fFramebuffer);
    }
}

OffscreenSurface* OffscreenSurface::Create(const PlatformSurface& parent) {
    OffscreenSurface* surface = new OffscreenSurface(parent);
    if (!surface->IsValid()) {
        delete surface;
        return nullptr;
    }
    return surface;
}

void OffscreenSurface::SetCurrent() {
    if (fFramebuffer != 0) {
        GL().BindFramebuffer(GL_FRAMEBUFFER, fFramebuffer);
    }
}

} // namespace Vun
