/*
 * Keeps the relation between content units, the screen and the surface's pixels, and derives
 * conversions and a projection from it. Content size, scale mode and alignment go in first;
 * GLDisplayStream::Initialize then combines them with the surface and an orientation into the
 * screen size in content units and the origins. Later turns and resizes update the same fields,
 * with the origins always last because they depend on both sizes. The scale factors are content
 * units per pixel, so converting to pixels divides by them.
 */
#include "Vun_DisplayStream.h"

#include "Vun_DeviceOrientation.h"
#include "Vun_PlatformSurface.h"

#include <cmath>
#include <cstring>
#include <utility>

namespace Vun {

namespace {

// The gap between 1 and the next larger float. With the strict comparison in ScaledScreenSize,
// only 1 itself and the float just below it count as 1.
constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

// Offset of the content inside a screen of size screen along one axis.
float OriginForAlignment(int align, float content, float screen) {
    float term = 0.0f;
    // Added to half the screen, the terms reduce to screen - content for 1, half of that for 0,
    // and zero for -1. Content 320 on a screen of 480 gives 160, 80 and 0. Any other value gives
    // half the screen.
    switch (align) {
        case 1: term = (2.0f * content - screen) * -0.5f; break;
        case 0: term = content * -0.5f; break;
        case -1: term = screen * -0.5f; break;
        default: break;
    }
    return screen * 0.5f + term;
}

// Pixel size in content units; a factor of (almost) 1 keeps the pixel size.
int ScaledScreenSize(int pixels, float scale) {
    if (std::fabs(scale - 1.0f) < kEpsilon) {
        return pixels;
    }
    // The cast drops the fraction: 1125 pixels at 0.5 give 562 units, not 563.
    return static_cast<int>(static_cast<float>(pixels) * scale);
}

// Column-major out = a * b.
void Multiply(const float a[16], const float b[16], float out[16]) {
    // The result is built in a local array so that out may be the same array as a or b.
    // GetProjection relies on this when it multiplies into m in place.
    float r[16];
    for (int col = 0; col < 4; ++col) {
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) {
                sum += a[k * 4 + row] * b[col * 4 + k];
            }
            // On a column vector the product applies b first and then a, so the matrix multiplied
            // in last acts first on a point.
            r[col * 4 + row] = sum;
        }
    }
    std::memcpy(out, r, sizeof(r));
}

void Identity(float m[16]) {
    std::memset(m, 0, sizeof(float) * 16);
    m[0] = m[5] = m[10] = m[15] = 1.0f;
}

// A turn about z by the angle; quarter turns are exact.
void RotationZ(int degrees, float m[16]) {
    Identity(m);
    const double radians = static_cast<double>(degrees) * 3.14159265358979323846 / 180.0;
    // Rounding to six decimals removes the tiny residue of cos(90 degrees), which would otherwise
    // leave a quarter turn slightly skewed. With y down, a positive angle turns clockwise: (1, 0)
    // goes to (0, 1) at 90.
    m[0] = static_cast<float>(std::round(std::cos(radians) * 1e6) / 1e6);
    m[1] = static_cast<float>(std::round(std::sin(radians) * 1e6) / 1e6);
    m[4] = -m[1];
    m[5] = m[0];
}

void Translation(float tx, float ty, float m[16]) {
    Identity(m);
    // Elements 12 to 14 are the last column in column-major order, which holds the offset.
    m[12] = tx;
    m[13] = ty;
}

} // namespace

// ----------------------------------------------------------------------------

DisplayStream::DisplayStream()
    : fProperties(0),
      fXAlign(0),
      fYAlign(0),
      fLaunchOrientation(DeviceOrientation::kPortrait),
      fOrientation(DeviceOrientation::kPortrait),
      fSurfaceOrientation(DeviceOrientation::kPortrait),
      fScaleMode(kNone),
      fSx(1.0f),
      fSy(1.0f),
      fSurfaceWidth(0),
      fSurfaceHeight(0),
      fContentWidth(-1),
      fContentHeight(-1),
      fXOrigin(0.0f),
      fYOrigin(0.0f),
      fScreenContentBounds() {}

DisplayStream::~DisplayStream() = default;

void DisplayStream::UprightPixelSize(const PlatformSurface& surface, int& width, int& height) {
    width = surface.Width();
    height = surface.Height();
    if (IsLandscape(surface.GetOrientation())) {
        std::swap(width, height);
    }
}

// Clearing kInitialized gets past the early return in Initialize, and kKeepAxes stops its
// landscape swap. Without that flag, content already turned to 480 x 320 would be swapped back to
// 320 x 480. A positive content size and the scale factors are kept.
void DisplayStream::Reinitialize(const PlatformSurface& surface, int orientation) {
    SetProperty(kKeepAxes, true);
    SetProperty(kInitialized, false);
    Initialize(surface, orientation);
    SetProperty(kKeepAxes, false);
}

void DisplayStream::UpdateOrigins(int screenWidth, int screenHeight) {
    // The alignments are stored for the axes at launch, and SetOrientation leaves them alone.
    // While the content stands across its launch axes, each screen axis therefore takes the other
    // alignment.
    const bool swapped = IsLandscape(fLaunchOrientation) != IsLandscape(fOrientation);
    const int alignX = swapped ? fYAlign : fXAlign;
    const int alignY = swapped ? fXAlign : fYAlign;
    const float w = static_cast<float>(screenWidth);
    const float h = static_cast<float>(screenHeight);
    fXOrigin = OriginForAlignment(alignX, static_cast<float>(fContentWidth), w);
    fYOrigin = OriginForAlignment(alignY, static_cast<float>(fContentHeight), h);
    // The screen's edges seen from the content's origin. Content 320 wide, centred on a screen of
    // 480, has origin 80, so the screen runs from -80 to 400 along x.
    fScreenContentBounds = Rect(-fXOrigin, -fYOrigin, w - fXOrigin, h - fYOrigin);
}

void DisplayStream::SetOrientation(int orientation) {
    if (orientation == fOrientation) {
        return;
    }
    SetProperty(kKeepAxes, true);
    const bool wasLandscape = IsLandscape(fOrientation);
    fOrientation = static_cast<uint8_t>(orientation);
    SetProperty(kKeepAxes, false);
    // Only a change between portrait and landscape exchanges the axes; a half turn keeps size and
    // scale. The origins are not touched here, and the GLDisplayStream override recomputes them
    // afterwards.
    if (wasLandscape != IsLandscape(fOrientation)) {
        SwapContentSize();
        SwapContentScale();
    }
}

int DisplayStream::GetRelativeOrientation() const {
    return DeviceOrientation::GetRelativeOrientation(fOrientation, fSurfaceOrientation);
}

int DisplayStream::GetSurfaceRotation() const {
    return DeviceOrientation::CalculateRotation(static_cast<DeviceOrientation::Type>(fSurfaceOrientation),
                                                static_cast<DeviceOrientation::Type>(fOrientation));
}

// Works about the centres: subtract the surface's centre, turn back, add the screen's centre. On a
// 320 x 480 surface with rotation 90, the top-right point (320, 0) becomes (160, -240), then
// (-240, -160), and ends at (0, 0) on the 480 x 320 screen.
void DisplayStream::SurfaceToScreen(float surfaceWidth, float surfaceHeight, float& x, float& y) const {
    const int rotation = GetSurfaceRotation();
    if (rotation == 0) {
        return;
    }
    const bool quarter = (rotation / 90) % 2 != 0;
    const float screenWidth = quarter ? surfaceHeight : surfaceWidth;
    const float screenHeight = quarter ? surfaceWidth : surfaceHeight;
    const float dx = x - surfaceWidth * 0.5f;
    const float dy = y - surfaceHeight * 0.5f;
    // The content was turned clockwise by the rotation; turn the point back.
    float rx = dx;
    float ry = dy;
    // The remainder of a negative number is negative in C++, so 360 is added before the second
    // one: -90 selects case 270.
    switch ((rotation % 360 + 360) % 360) {
        case 90: rx = dy; ry = -dx; break;
        case 180: rx = -dx; ry = -dy; break;
        case 270: rx = -dy; ry = dx; break;
        default: break;
    }
    x = rx + screenWidth * 0.5f;
    y = ry + screenHeight * 0.5f;
}

// Stores the size only. The scale factors and origins stay as they were until UpdateContentScale
// and UpdateOrigins run.
void DisplayStream::SetContentSize(int width, int height) {
    fContentWidth = width;
    fContentHeight = height;
}

// The content size must be set before this call, or the factors fall back to 1. The origins are
// not recomputed.
void DisplayStream::SetScaleMode(int mode, float screenWidth, float screenHeight) {
    fScaleMode = static_cast<uint8_t>(mode);
    UpdateContentScale(screenWidth, screenHeight);
}

void DisplayStream::UpdateContentScale(float screenWidth, float screenHeight) {
    const float cw = static_cast<float>(fContentWidth);
    const float ch = static_cast<float>(fContentHeight);
    if (screenWidth <= 0.0f || screenHeight <= 0.0f || cw <= 0.0f || ch <= 0.0f) {
        // Nothing sensible to scale against: one content unit per pixel.
        fSx = fSy = 1.0f;
        return;
    }
    const float sx = cw / screenWidth;
    const float sy = ch / screenHeight;
    // A screen wider in proportion than the content makes sx smaller than sy, so this test tells
    // which factor is the smaller.
    const bool wider = screenWidth / screenHeight > cw / ch;
    switch (fScaleMode) {
        // Takes the smaller factor, so the content covers the screen and may be cut along one
        // axis. Content 320 x 480 on 1080 x 1920 pixels has sx 0.296 and sy 0.25; 0.25 leaves 270
        // x 480 units on screen.
        case kZoomEven:
            fSx = fSy = wider ? sx : sy;
            break;
        // Takes the larger factor, so the whole content fits and the screen has units to spare.
        // The same 320 x 480 content on 1080 x 1920 pixels uses 0.296, for a screen of about 320 x
        // 569 units.
        case kLetterbox:
            fSx = fSy = wider ? sy : sx;
            break;
        case kNone:
        case kZoomStretch:
        case kAdaptive:
            fSx = sx;
            fSy = sy;
            break;
        default:
            fSx = fSy = 1.0f;
            break;
    }
}

// Takes effect at the next UpdateOrigins. Before a landscape Initialize the values are given for
// upright axes, since that call exchanges them.
void DisplayStream::SetAlignment(int xAlign, int yAlign) {
    fXAlign = static_cast<int8_t>(xAlign);
    fYAlign = static_cast<int8_t>(yAlign);
}

// The smaller of content and screen, so content that is cut off counts only with its visible part.
int DisplayStream::ViewableContentWidth() const {
    const int screen = GetScreenWidthInContent();
    return fContentWidth < screen ? fContentWidth : screen;
}

int DisplayStream::ViewableContentHeight() const {
    const int screen = GetScreenHeightInContent();
    return fContentHeight < screen ? fContentHeight : screen;
}

float DisplayStream::ActualContentWidth() const {
    switch (fScaleMode) {
        case kZoomEven:
            return static_cast<float>(ViewableContentWidth());
        case kZoomStretch:
        case kAdaptive:
            return static_cast<float>(fContentWidth);
        // The whole screen in content units, spare bands included. Letterbox sets both factors
        // equal, so it makes no difference which of them multiplies the side.
        case kLetterbox:
            return IsLandscape(fOrientation) ? fSy * static_cast<float>(fSurfaceHeight)
                                             : fSx * static_cast<float>(fSurfaceWidth);
        default:
            // The surface size is the upright one; a landscape content runs
            // along its other side.
            return static_cast<float>(IsLandscape(fOrientation) ? fSurfaceHeight : fSurfaceWidth);
    }
}

float DisplayStream::ActualContentHeight() const {
    switch (fScaleMode) {
        case kZoomEven:
            return static_cast<float>(ViewableContentHeight());
        case kZoomStretch:
        case kAdaptive:
            return static_cast<float>(fContentHeight);
        case kLetterbox:
            return IsLandscape(fOrientation) ? fSx * static_cast<float>(fSurfaceWidth)
                                             : fSy * static_cast<float>(fSurfaceHeight);
        default:
            return static_cast<float>(IsLandscape(fOrientation) ? fSurfaceWidth : fSurfaceHeight);
    }
}

// For centred content, twice the origin plus the content is the full screen: 2 * 80 + 320 = 480
// units, or 960 pixels at a factor of 0.5. Adding 0.5 before the cast rounds positive values to
// the nearest pixel.
int DisplayStream::PixelsCoveringContentWidth() const {
    return static_cast<int>((2.0f * fXOrigin + static_cast<float>(fContentWidth)) / fSx + 0.5f);
}

int DisplayStream::PixelsCoveringContentHeight() const {
    return static_cast<int>((2.0f * fYOrigin + static_cast<float>(fContentHeight)) / fSy + 0.5f);
}

// The origin is in content units, so it is added before the division: x = 10 with origin 80 and
// factor 0.5 gives 180.
void DisplayStream::ContentToScreen(int& x, int& y) const {
    x = static_cast<int>((fXOrigin + static_cast<float>(x)) / fSx + 0.5f);
    y = static_cast<int>((fYOrigin + static_cast<float>(y)) / fSy + 0.5f);
}

void DisplayStream::ContentToScreen(int& x, int& y, int& width, int& height) const {
    ContentToScreen(x, y);
    // Sizes take no origin and are rounded apart from the position, so the far edge can differ
    // from that edge converted as a point. With factor 2 and origin 0, x = 1 and width = 1 give 1
    // and 1, ending at 2, while the point 2 converts to 1.
    width = static_cast<int>(static_cast<float>(width) / fSx + 0.5f);
    height = static_cast<int>(static_cast<float>(height) / fSy + 0.5f);
}

void DisplayStream::ContentToScreen(float& x, float& y, float& width, float& height) const {
    // The position loses its fraction before scaling, the size only after it. At factor 0.5 and
    // origin 0, x = 10.75 gives 20, while a width of 10.75 gives 21.
    x = std::trunc((fXOrigin + std::trunc(x)) / fSx);
    y = std::trunc((fYOrigin + std::trunc(y)) / fSy);
    width = std::trunc(width / fSx);
    height = std::trunc(height / fSy);
}

void DisplayStream::SetProperty(uint8_t mask, bool on) {
    if (on) {
        fProperties |= mask;
    } else {
        fProperties &= static_cast<uint8_t>(~mask);
    }
}

void DisplayStream::SwapContentSize() {
    std::swap(fContentWidth, fContentHeight);
}

void DisplayStream::SwapContentScale() {
    std::swap(fSx, fSy);
}

// Meant for the launch orientation. For later turns UpdateOrigins picks the exchanged alignment
// itself, so swapping here too would undo that.
void DisplayStream::SwapContentAlign() {
    std::swap(fXAlign, fYAlign);
}

// ----------------------------------------------------------------------------

GLDisplayStream::GLDisplayStream(Vun_Allocator* allocator)
    : fDrawableWidth(0),
      fDrawableHeight(0),
      fScreenContentWidth(0),
      fScreenContentHeight(0),
      fAngle(0),
      fTint(255),
      fClearColor{0.0f, 0.0f, 0.0f, 1.0f} {}

GLDisplayStream::~GLDisplayStream() = default;

// Uses the scale factors as they stand and does not compute them, so the scale mode and alignment
// must be set beforehand, against the upright screen.
void GLDisplayStream::Initialize(const PlatformSurface& surface, int orientation) {
    if (IsProperty(kInitialized)) {
        return;
    }
    SetProperty(kInitialized, true);
    // The device's size as it stands upright: a surface that already stands
    // turned (a landscape interface) has its sides exchanged.
    UprightPixelSize(surface, fSurfaceWidth, fSurfaceHeight);

    // A missing size is filled in upright, before the swap below, so that it turns to landscape
    // along with the scale and the alignment.
    if (fContentWidth <= 0 || fContentHeight <= 0) {
        if (kAdaptive == fScaleMode) {
            fContentWidth = surface.GetUprightDeviceWidth();
            fContentHeight = surface.GetUprightDeviceHeight();
        } else {
            fContentWidth = fSurfaceWidth;
            fContentHeight = fSurfaceHeight;
        }
    }

    const bool landscape = IsLandscape(orientation);
    if (landscape && !IsProperty(kKeepAxes)) {
        SwapContentSize();
        SwapContentScale();
        SwapContentAlign();
    }

    // Both orientations must be stored before the origins are computed, because UpdateOrigins
    // compares them. They are equal here, so the alignments are used unexchanged.
    fLaunchOrientation = static_cast<uint8_t>(orientation);
    fOrientation = static_cast<uint8_t>(orientation);
    fSurfaceOrientation = static_cast<uint8_t>(surface.GetOrientation());

    fDrawableWidth = surface.Width();
    fDrawableHeight = surface.Height();

    int w = fSurfaceWidth;
    int h = fSurfaceHeight;
    if (landscape) {
        std::swap(w, h);
    }
    // The upright size was turned to the content's axes above, matching the swapped factors. An
    // upright 640 x 960 surface at 0.5 gives a landscape screen of 480 x 320 units.
    fScreenContentWidth = ScaledScreenSize(w, fSx);
    fScreenContentHeight = ScaledScreenSize(h, fSy);
    // The base class must be named because the override without parameters hides the overload that
    // takes a size.
    DisplayStream::UpdateOrigins(fScreenContentWidth, fScreenContentHeight);
}

void GLDisplayStream::UpdateOrigins() {
    DisplayStream::UpdateOrigins(fScreenContentWidth, fScreenContentHeight);
}

void GLDisplayStream::SetOrientation(int orientation) {
    if (orientation == fOrientation) {
        return;
    }
    // Read before the base call, which overwrites fOrientation. The base exchanges content size
    // and scale, the screen size follows here, and the origins come last because they need both.
    const bool wasLandscape = IsLandscape(fOrientation);
    DisplayStream::SetOrientation(orientation);
    if (wasLandscape != IsLandscape(fOrientation)) {
        std::swap(fScreenContentWidth, fScreenContentHeight);
    }
    UpdateOrigins();
}

// The origins and content bounds stay as they were until UpdateOrigins is called.
void GLDisplayStream::SetScreenSizeInContent(int width, int height) {
    fScreenContentWidth = width;
    fScreenContentHeight = height;
}

// The order matters: content size first, then the scale that depends on it, then the screen in
// content units, then the origins. The content and launch orientations are left unchanged.
void GLDisplayStream::SurfaceDidResize(const PlatformSurface& surface) {
    UprightPixelSize(surface, fSurfaceWidth, fSurfaceHeight);
    fSurfaceOrientation = static_cast<uint8_t>(surface.GetOrientation());
    fDrawableWidth = surface.Width();
    fDrawableHeight = surface.Height();
    // The screen along the content's axes.
    int w = fSurfaceWidth;
    int h = fSurfaceHeight;
    if (IsLandscape(fOrientation)) {
        std::swap(w, h);
    }
    // Adaptive content follows the device size: 320 x 480 against 640 x 960 pixels gives a factor
    // of 0.5. With kNone the content equals the pixel size, so both factors become 1.
    if (kAdaptive == fScaleMode) {
        int aw = surface.GetUprightDeviceWidth();
        int ah = surface.GetUprightDeviceHeight();
        if (IsLandscape(fOrientation)) {
            std::swap(aw, ah);
        }
        SetContentSize(aw, ah);
    } else if (kNone == fScaleMode) {
        SetContentSize(w, h);
    }
    UpdateContentScale(static_cast<float>(w), static_cast<float>(h));
    fScreenContentWidth = ScaledScreenSize(w, fSx);
    fScreenContentHeight = ScaledScreenSize(h, fSy);
    UpdateOrigins();
}

// Converts in stages: to upright-scaled pixels, exchanged and mirrored for the orientation,
// stretched to the drawable, then flipped. Each stage uses the extent left by the one before it.
void GLDisplayStream::ContentToPixels(int& x, int& y, int& width, int& height) const {
    DisplayStream::ContentToScreen(x, y, width, height);
    int coverWidth = PixelsCoveringContentWidth();
    int coverHeight = PixelsCoveringContentHeight();

    const int relative = GetRelativeOrientation();
    bool swap = IsLandscape(relative);
    // An odd quarter turn of fAngle exchanges the axes once more, so together with a landscape
    // relative orientation the two cancel out.
    if ((fAngle / 90) % 2 != 0 && fAngle % 90 == 0) {
        swap = !swap;
    }
    if (swap) {
        std::swap(x, y);
        std::swap(width, height);
        std::swap(coverWidth, coverHeight);
    }
    if (relative == 2 || relative == 3) {
        // Mirroring turns the far edge into the near one, so the width is subtracted as well: x =
        // 20 and width = 100 in 640 become 520.
        x = coverWidth - x - width;
    }
    if (relative == 3 || relative == 4) {
        y = coverHeight - y - height;
    }
    // Corrects for a drawable whose size differs from the covered pixels: 1280 over 640 doubles x
    // and width. The test also keeps the divisions away from zero.
    if (coverWidth > 0 && coverHeight > 0) {
        const float fx = static_cast<float>(fDrawableWidth) / static_cast<float>(coverWidth);
        const float fy = static_cast<float>(fDrawableHeight) / static_cast<float>(coverHeight);
        x = static_cast<int>(static_cast<float>(x) * fx + 0.5f);
        width = static_cast<int>(static_cast<float>(width) * fx + 0.5f);
        y = static_cast<int>(static_cast<float>(y) * fy + 0.5f);
        height = static_cast<int>(static_cast<float>(height) * fy + 0.5f);
    }
    // The flips come last because they are measured in drawable pixels, the space the rectangle is
    // in by now.
    if (IsProperty(kFlipX)) {
        x = fDrawableWidth - x - width;
    }
    if (IsProperty(kFlipY)) {
        y = fDrawableHeight - y - height;
    }
}

void GLDisplayStream::GetProjection(float out[16]) const {
    // An empty screen counts as 1 unit so that the divisions below stay finite.
    const float w = static_cast<float>(fScreenContentWidth > 0 ? fScreenContentWidth : 1);
    const float h = static_cast<float>(fScreenContentHeight > 0 ? fScreenContentHeight : 1);
    // Orthographic: left 0, right W, top 0, bottom H, near 0, far 1.
    float p[16];
    std::memset(p, 0, sizeof(p));
    // Maps x from 0..w to -1..1 and y from 0..h to 1..-1, which puts the content's top at the top
    // of clip space. On a width of 480, x = 240 lands on 0.
    p[0] = 2.0f / w;
    p[5] = -2.0f / h;
    p[10] = -2.0f;
    p[12] = -1.0f;
    p[13] = 1.0f;
    p[14] = -1.0f;
    p[15] = 1.0f;

    float t[16];
    const int rotation = GetSurfaceRotation();
    if (rotation != 0) {
        // Content turned against the surface: the projection spans the
        // surface (the screen's sides exchanged for a quarter turn), and the
        // screen is turned about its centre onto it.
        const int angle = rotation + fAngle;
        const bool quarter = (angle / 90) % 2 != 0;
        const float sw = quarter ? h : w;
        const float sh = quarter ? w : h;
        p[0] = 2.0f / sw;
        p[5] = -2.0f / sh;
        float m[16];
        Translation(sw * 0.5f, sh * 0.5f, t);
        Multiply(p, t, m);
        float r[16];
        RotationZ(angle, r);
        Multiply(m, r, m);
        // This move acts first on a point, then the turn, then the move to the surface's centre.
        // For a 480 x 320 screen at 90 degrees with zero origins, (0, 0) becomes (-240, -160),
        // then (160, -240), then (320, 0): the corner SurfaceToScreen maps back to (0, 0).
        Translation(fXOrigin - w * 0.5f, fYOrigin - h * 0.5f, t);
        Multiply(m, t, out);
        return;
    }
    // Whole turns change nothing, so only the origin offset is applied.
    if (fAngle % 360 == 0) {
        Translation(fXOrigin, fYOrigin, t);
        Multiply(p, t, out);
        return;
    }

    const bool exchange = IsLandscape(fOrientation);
    float ox = exchange ? fYOrigin : fXOrigin;
    float oy = exchange ? fXOrigin : fYOrigin;
    float m[16];
    Translation(w * 0.5f, h * 0.5f, t);
    Multiply(p, t, m);

    float r[16];
    RotationZ(fAngle, r);
    Multiply(m, r, m);

    float dx = -(w * 0.5f - ox);
    float dy = -(h * 0.5f - oy);
    // The two exchanges leave each origin on its own axis but pair it with half of the other side,
    // so the move is (fXOrigin - h / 2, fYOrigin - w / 2).
    if (exchange) {
        std::swap(dx, dy);
    }
    Translation(dx, dy, t);
    Multiply(m, t, out);
}

void GLDisplayStream::SetTint(uint8_t tint, bool multiply) {
    if (multiply) {
        // The shift divides by 256, not 255, so multiplying by 255 would darken the tint by one
        // each time (255 * 255 >> 8 is 254). Skipping 255 keeps it neutral; 128 on 128 gives 64.
        if (tint != 255) {
            fTint = static_cast<uint8_t>((static_cast<unsigned>(tint) * fTint) >> 8);
        }
    } else {
        fTint = tint;
    }
}

uint32_t GLDisplayStream::GetClearColor() const {
    uint32_t packed = 0;
    for (int i = 0; i < 4; ++i) {
        // The cast truncates, so 0.5 becomes 127, and the mask keeps a channel above 1 out of its
        // neighbour's byte. The initial colour packs to 0xFF000000.
        const uint32_t channel = static_cast<uint32_t>(fClearColor[i] * 255.0f) & 0xFF;
        packed |= channel << (8 * i);
    }
    return packed;
}

// The components are stored unclamped; GetClearColor expects them within 0 to 1.
void GLDisplayStream::SetClearColor(float r, float g, float b, float a) {
    fClearColor[0] = r;
    fClearColor[1] = g;
    fClearColor[2] = b;
    fClearColor[3] = a;
}

} // namespace Vun
