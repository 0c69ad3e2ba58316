// A render target in a frame buffer with an RGBA colour texture, the size of
// another surface. Sides above kMaxSide pixels are refused.
#pragma once

#include "Vun_PlatformSurface.h"

namespace Vun {

class OffscreenSurface : public PlatformSurface {
public:
    static constexpr int kMaxSide = 3379;

    // Needs a current GL context. The surface is usable when IsValid.
    explicit OffscreenSurface(const PlatformSurface& parent);
    ~OffscreenSurface() override;

    OffscreenSurface(const OffscreenSurface&) = delete;
    OffscreenSurface& operator=(const OffscreenSurface&) = delete;

    // A new surface of the parent's size, or NULL when none could be made:
    // what a platform's CreateOffscreenSurface answers.
    static OffscreenSurface* Create(const PlatformSurface& parent);

    void SetCurrent() override;
    void Flush() override {}
    int Width() const override { return fWidth; }
    int Height() const override { return fHeight; }

    bool IsValid() const { return fTexture != 0; }
    unsigned int GetFramebufferName() const { return fFramebuffer; }
    unsigned int GetTextureName() const { return fTexture; }
    // The texture's sides: the next powers of two of the surface's.
    int GetTextureWidth() const { return fTextureWidth; }
    int GetTextureHeight() const { return fTextureHeight; }

private:
    int fWidth;
    int fHeight;
    int fTextureWidth;
    int fTextureHeight;
    unsigned int fFramebuffer;
    unsigned int fTexture;
};

} // namespace Vun
