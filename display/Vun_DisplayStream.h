// Maps the game's content coordinates (origin top-left, y down) onto the
// screen: content scale factors per scale mode, alignment offsets, the screen
// in content units, the content-to-screen and content-to-pixel conversions,
// the projection the scene draws with, orientation changes and resizes.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Rect.h"

#include <cstdint>

namespace Vun {

class PlatformSurface;

class DisplayStream {
public:
    enum ScaleMode : uint8_t {
        kNone = 0,
        kZoomEven = 1,
        kZoomStretch = 2,
        kLetterbox = 3,
        kAdaptive = 4,
    };

    enum Alignment : int8_t {
        kAlignLeft = -1,
        kAlignTop = -1,
        kAlignCenter = 0,
        kAlignRight = 1,
        kAlignBottom = 1,
    };

    enum Property : uint8_t {
        kInitialized = 0x1,
        kFlipY = 0x4,
        kFlipX = 0x8,
        kKeepAxes = 0x10,
    };

    DisplayStream();
    virtual ~DisplayStream();

    DisplayStream(const DisplayStream&) = delete;
    DisplayStream& operator=(const DisplayStream&) = delete;

    // Once; a second call does nothing.
    virtual void Initialize(const PlatformSurface& surface, int orientation) = 0;
    // Initialize again for the surface without swapping axes.
    virtual void Reinitialize(const PlatformSurface& surface, int orientation);

    // Alignment offsets for a screen of W x H content units.
    void UpdateOrigins(int screenWidth, int screenHeight);
    // Recomputes the origins for the current screen size in content units.
    virtual void UpdateOrigins() = 0;
    virtual void SetOrientation(int orientation);
    int GetRelativeOrientation() const;
    // The surface turned (its own orientation now).
    void SetSurfaceOrientation(int orientation) { fSurfaceOrientation = static_cast<uint8_t>(orientation); }
    // Degrees the content is turned by on the surface: 0 when the content
    // and the surface share their orientation, 90 for landscape-right
    // content on a portrait surface (a quarter turn clockwise on screen).
    int GetSurfaceRotation() const;
    // A point of the surface (in its pixels, which measure width x height as
    // the surface now stands) to the screen as the content sees it, turned
    // back by the surface rotation.
    void SurfaceToScreen(float surfaceWidth, float surfaceHeight, float& x, float& y) const;

    void SetContentSize(int width, int height);
    void SetScaleMode(int mode, float screenWidth, float screenHeight);
    void UpdateContentScale(float screenWidth, float screenHeight);
    void SetAlignment(int xAlign, int yAlign);

    virtual int GetScreenWidthInContent() const = 0;
    virtual int GetScreenHeightInContent() const = 0;
    int ViewableContentWidth() const;
    int ViewableContentHeight() const;
    float ActualContentWidth() const;
    float ActualContentHeight() const;
    int PixelsCoveringContentWidth() const;
    int PixelsCoveringContentHeight() const;

    // Point, rounding.
    void ContentToScreen(int& x, int& y) const;
    // Rectangle, rounding.
    void ContentToScreen(int& x, int& y, int& width, int& height) const;
    // Rectangle, truncating.
    void ContentToScreen(float& x, float& y, float& width, float& height) const;

    void SetProperty(uint8_t mask, bool on);
    bool IsProperty(uint8_t mask) const { return (fProperties & mask) != 0; }

    int GetXAlign() const { return fXAlign; }
    int GetYAlign() const { return fYAlign; }
    int GetLaunchOrientation() const { return fLaunchOrientation; }
    int GetOrientation() const { return fOrientation; }
    int GetSurfaceOrientation() const { return fSurfaceOrientation; }
    int GetScaleMode() const { return fScaleMode; }
    float GetSx() const { return fSx; }
    float GetSy() const { return fSy; }
    int GetSurfaceWidth() const { return fSurfaceWidth; }
    int GetSurfaceHeight() const { return fSurfaceHeight; }
    int ContentWidth() const { return fContentWidth; }
    int ContentHeight() const { return fContentHeight; }
    float GetXOrigin() const { return fXOrigin; }
    float GetYOrigin() const { return fYOrigin; }
    const Rect& GetScreenContentBounds() const { return fScreenContentBounds; }

    static bool IsLandscape(int orientation) { return orientation == 2 || orientation == 4; }
    // The surface's size in pixels as the device stands upright: its sides
    // exchanged while the surface stands in landscape. The content scale is
    // content units per one of these pixels; the surface's points serve only
    // as the adaptive content size.
    static void UprightPixelSize(const PlatformSurface& surface, int& width, int& height);

protected:
    void SwapContentSize();
    void SwapContentScale();
    void SwapContentAlign();

protected:
    uint8_t fProperties;
    int8_t fXAlign;
    int8_t fYAlign;
    uint8_t fLaunchOrientation;
    uint8_t fOrientation;
    uint8_t fSurfaceOrientation;
    uint8_t fScaleMode;
    float fSx;
    float fSy;
    int32_t fSurfaceWidth;
    int32_t fSurfaceHeight;
    int32_t fContentWidth;
    int32_t fContentHeight;
    float fXOrigin;
    float fYOrigin;
    Rect fScreenContentBounds;
};

// The OpenGL ES stream the display creates: adds the back buffer size, the
// screen in content units, the projection and the conversion to pixels.
class GLDisplayStream : public DisplayStream {
public:
    explicit GLDisplayStream(Vun_Allocator* allocator);
    ~GLDisplayStream() override;

    void Initialize(const PlatformSurface& surface, int orientation) override;
    void UpdateOrigins() override;
    void SetOrientation(int orientation) override;

    int GetScreenWidthInContent() const override { return fScreenContentWidth; }
    int GetScreenHeightInContent() const override { return fScreenContentHeight; }
    int GetDrawableWidth() const { return fDrawableWidth; }
    int GetDrawableHeight() const { return fDrawableHeight; }

    // The surface was resized: the new screen size in content units.
    void SetScreenSizeInContent(int width, int height);
    // The surface now has this upright size and drawable (pixels) and
    // orientation: the content scale, the screen in content units and the
    // origins follow it. The content keeps its size unless the scale mode
    // takes it from the surface (none, adaptive).
    void SurfaceDidResize(const PlatformSurface& surface);

    // Content rectangle to back-buffer pixels, orientation and flips applied.
    void ContentToPixels(int& x, int& y, int& width, int& height) const;

    // Column-major 4 x 4 content-to-clip projection (y down); content
    // turned against the surface is drawn turned, never stretched.
    void GetProjection(float out[16]) const;

    int GetAngle() const { return fAngle; }
    void SetAngle(int degrees) { fAngle = degrees; }

    uint8_t GetTint() const { return fTint; }
    // Replaces the tint, or (multiply) scales it unless the new value is 255.
    void SetTint(uint8_t tint, bool multiply);

    // r | g << 8 | b << 16 | a << 24.
    uint32_t GetClearColor() const;
    void SetClearColor(float r, float g, float b, float a);

private:
    int32_t fDrawableWidth;
    int32_t fDrawableHeight;
    int32_t fScreenContentWidth;
    int32_t fScreenContentHeight;
    int32_t fAngle;
    uint8_t fTint;
    float fClearColor[4];
};

} // namespace Vun
