// The splash screen: the game's "_KestroSplashScreen.png" over a black
// screen, drawn on top of the view's frame while the application starts. The
// picture keeps its own size (in points) when it is smaller than the screen
// both ways, else it fills the screen; either way it is fitted without
// distortion and centred. Its opacity fades the picture into the black.
#pragma once

#include "Vun_KestroView.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Vun {

class HostGLContext;

class SplashScreen : public MKestroViewOverlay {
public:
    // Straight RGBA pixels, top row first.
    SplashScreen(uint32_t width, uint32_t height, std::vector<uint8_t> rgba);
    // The GL objects must be gone already (ReleaseGL).
    ~SplashScreen() override;

    // The image file decoded; null when it is missing or unreadable.
    static std::unique_ptr<SplashScreen> Load(const std::string& path);

    uint32_t GetImageWidth() const { return fWidth; }
    uint32_t GetImageHeight() const { return fHeight; }
    // 1 opaque picture ... 0 only black.
    float GetAlpha() const { return fAlpha; }
    void SetAlpha(float alpha) { fAlpha = alpha; }

    // Where the picture lies on a screen of the given size, in the same
    // units (origin top left).
    struct Frame {
        float x, y, width, height;
    };
    Frame FrameOnScreen(float screenWidth, float screenHeight) const;

    // Draws into the view's frame buffer, leaving the GL state the engine's
    // renderer relies on as it was.
    void DrawOverlay(KestroView& view) override;
    // Deletes the GL objects with their context current (nothing without a
    // context).
    void ReleaseGL(HostGLContext* context);

private:
    bool CreateGL();

    uint32_t fWidth;
    uint32_t fHeight;
    std::vector<uint8_t> fPixels;
    float fAlpha = 1.0f;
    bool fTriedGL = false;
    unsigned int fProgram = 0;
    unsigned int fTexture = 0;
    unsigned int fBuffer = 0;
    unsigned int fVertexArray = 0;
    int fAlphaLocation = -1;
    int fSamplerLocation = -1;
};

} // namespace Vun
