// Captures: an object, a region of the content or the whole screen drawn
// into a texture of its own, outside the frame cycle. The capture records,
// swaps and replays a frame of its own into a frame buffer over the texture,
// reads the pixels back when asked, and leaves the renderer as it found it
// for the next frame.
#include "Vun_Display.h"

#include "Vun_DisplayDefaults.h"
#include "Vun_DisplayObject.h"
#include "Vun_DisplayStream.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GLApi.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_RenderTypes.h"
#include "Vun_Renderer.h"
#include "Vun_Scene.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// The largest side a capture texture may have.
constexpr float kMaxCaptureSide = 16384.0f;

void ReadFrameBufferPixels(int width, int height, uint8_t* out) {
    const GLApi& gl = GL();
    gl.PixelStorei(GL_PACK_ALIGNMENT, 4);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, out);
}

} // namespace

BitmapPaint* Display::Capture(DisplayObject* object, const Rect* bounds, bool readPixels, bool unpremultiply,
                              bool cropToScreen, const uint32_t* backgroundColor, uint8_t* outPixel) {
    if (bounds && (bounds->IsEmpty() || !(bounds->xMin < bounds->xMax) || !(bounds->yMin < bounds->yMax))) {
        return nullptr;
    }
    if (!fRenderer) {
        return nullptr;
    }

    // The region in content units.
    Rect region;
    if (object) {
        region = object->GetStageBounds();
        if (bounds) {
            region.Intersect(*bounds);
        } else if (cropToScreen) {
            region.Intersect(GetScreenContentBounds());
        }
    } else {
        region = GetScreenContentBounds();
        if (bounds) {
            region.Intersect(*bounds);
        }
    }
    // Nothing on screen, or nothing at all: no texture of no pixels, and no
    // division by an empty size further on.
    if (region.IsEmpty() || !(region.xMin < region.xMax) || !(region.yMin < region.yMax)) {
        return nullptr;
    }

    // Its size in pixels.
    int width = 1;
    int height = 1;
    if (!outPixel) {
        float x = region.xMin;
        float y = region.yMin;
        float w = region.xMax - region.xMin;
        float h = region.yMax - region.yMin;
        ContentToScreen(x, y, w, h);
        if (!(w >= 1.0f) || !(h >= 1.0f) || w > kMaxCaptureSide || h > kMaxCaptureSide) {
            return nullptr;
        }
        width = static_cast<int>(w);
        height = static_cast<int>(h);
    }

    Renderer& renderer = *fRenderer;
    renderer.BeginFrame(0.1f, 0.1f, GetContentScaleX(), GetContentScaleY());

    float projection[16];
    CreateOrthoMatrix(region.xMin, region.xMax, region.yMin, region.yMax, 0.0f, 1.0f, projection);
    // Looking from (0, 0, 0.5) at the origin, y up.
    float view[16] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f,
                      0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, -0.5f, 1.0f};

    const bool withBitmap = readPixels || outPixel;
    TextureFactory::ResourcePtr resource = GetTextureFactory().CreateVolatile(
        static_cast<uint32_t>(width), static_cast<uint32_t>(height), Texture::kRGBA, Texture::kLinear,
        Texture::kClampToEdgeWrap, withBitmap);
    BitmapPaint* paint = new BitmapPaint(resource);
    auto* fbo = new FrameBufferObject(GetAllocator(), &resource->GetTexture());

    float savedView[16];
    float savedProjection[16];
    renderer.GetFrustum(savedView, savedProjection);
    int vx = 0, vy = 0, vw = 0, vh = 0;
    renderer.GetViewport(vx, vy, vw, vh);
    FrameBufferObject* savedFBO = renderer.GetFrameBufferObject();

    renderer.SetFrameBufferObject(fbo);
    renderer.PushMaskCount();
    renderer.SetViewport(0, 0, width, height);
    renderer.SetFrustum(view, projection);
    renderer.Clear(0.0f, 0.0f, 0.0f, 0.0f);

    StageObject* stage = GetStage();
    if (object) {
        const uint32_t savedBackground = fDefaults.GetBackgroundColor();
        uint32_t background = 0;
        if (backgroundColor) {
            background = *backgroundColor;
        } else if (readPixels && !unpremultiply) {
            background = 0x00FFFFFFu;
        }
        fDefaults.SetBackgroundColor(background);

        const Rect* savedOverride = stage->GetScreenBoundsOverride();
        const Rect previousOverride = savedOverride ? *savedOverride : Rect();
        const bool hadOverride = savedOverride != nullptr;
        const bool noCulling = !bounds && !cropToScreen;
        if (noCulling) {
            Rect everything;
            everything.SetEmpty();
            stage->SetScreenBoundsOverride(&everything);
        }

        // The object draws with its transform as of now, even when no frame
        // has been drawn since it moved or was made.
        stage->UpdateTransform(Matrix());
        fScene->RenderOffscreen(renderer, nullptr, *object);

        if (noCulling) {
            stage->SetScreenBoundsOverride(hadOverride ? &previousOverride : nullptr);
        }
        fDefaults.SetBackgroundColor(savedBackground);
    } else {
        fScene->RenderOffscreen(renderer, nullptr, *stage);
    }

    renderer.PopMaskCount();
    renderer.EndFrame();
    // The replay binds the capture's frame buffer; the screen's goes back
    // right after, so that nothing else draws into (or deletes) a bound
    // capture target.
    GLint screenFrameBuffer = 0;
    GL().GetIntegerv(GL_FRAMEBUFFER_BINDING, &screenFrameBuffer);
    renderer.Swap();
    renderer.Render();

    if (withBitmap) {
        PlatformBitmap* bitmap = resource->GetBitmap();
        auto* memory = static_cast<MemoryBitmap*>(bitmap);
        if (memory && memory->WriteAccess()) {
            ReadFrameBufferPixels(width, height, memory->WriteAccess());
            if (unpremultiply) {
                memory->UndoPremultipliedAlpha();
            }
            if (outPixel) {
                std::memcpy(outPixel, memory->WriteAccess(), 4);
            }
        }
    }

    GL().BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(screenFrameBuffer));

    // Back to the screen's state for the next frame (recorded now, replayed
    // first thing then).
    renderer.SetViewport(vx, vy, vw, vh);
    renderer.SetFrustum(savedView, savedProjection);
    renderer.SetFrameBufferObject(savedFBO);
    fScene->QueueRelease(fbo);
    Invalidate();
    return paint;
}

BitmapPaint* Display::CaptureScreen(bool readPixels, bool unpremultiply) {
    return Capture(nullptr, nullptr, readPixels, unpremultiply, false, nullptr, nullptr);
}

BitmapPaint* Display::CaptureBounds(const Rect& bounds, bool readPixels, bool unpremultiply) {
    return Capture(nullptr, &bounds, readPixels, unpremultiply, false, nullptr, nullptr);
}

BitmapPaint* Display::CaptureObject(DisplayObject& object, bool readPixels, bool unpremultiply, bool cropToScreen) {
    return Capture(&object, nullptr, readPixels, unpremultiply, cropToScreen, nullptr, nullptr);
}

BitmapPaint* Display::CaptureSave(DisplayObject& object, bool cropToScreen, bool unpremultiply,
                                  const uint32_t* backgroundColor) {
    return Capture(&object, nullptr, true, unpremultiply, cropToScreen, backgroundColor, nullptr);
}

bool Display::ColorSample(float x, float y, uint8_t outPixel[4]) {
    const Rect bounds(x - 0.5f, y - 0.5f, x + 0.5f, y + 0.5f);
    BitmapPaint* paint = Capture(nullptr, &bounds, true, false, false, nullptr, outPixel);
    const bool sampled = paint != nullptr;
    delete paint;
    return sampled;
}

} // namespace Vun
