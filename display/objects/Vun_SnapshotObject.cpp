/*
 * Draws a group of display objects into a texture and shows that texture as the fill of a
 * rectangle. Two offscreen groups feed it: fGroup is redrawn after a clear, while fCanvas is drawn
 * over what the texture already holds. The bits in fDirty say which of them has work waiting.
 * UpdateTransform places the flagged groups and may merge the canvas into the group, Prepare
 * readies them, and Draw renders them, empties the canvas and resets the bits, so the three must
 * run in that order.
 */
#include "Vun_SnapshotObject.h"

#include "Vun_Display.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GroupObject.h"
#include "Vun_Matrix.h"
#include "Vun_Paint.h"
#include "Vun_RenderTypes.h"
#include "Vun_Renderer.h"
#include "Vun_ShapePath.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// The side of the render target when the GL limit is not known.
constexpr int32_t kFallbackMaxTextureSide = 4096;

GroupObject* NewOffscreenGroup(Vun_Allocator* allocator, Display& display) {
    auto* group = new GroupObject(allocator, display.GetOffscreenStage());
    group->SetProperty(DisplayObject::kIsOffscreenOwned, true);
    return group;
}

// One side of the render target in pixels: the screen size truncated, at
// least 1 and at most the largest texture the GL takes (a zero, negative,
// NaN or huge size would make a texture that cannot be a render target).
uint32_t TargetSide(float pixels) {
    int32_t limit = Renderer::GetMaxTextureSize();
    if (limit <= 0) {
        limit = kFallbackMaxTextureSide;
    }
    // Written as a negation so that NaN, which fails every comparison, ends here too. With a limit
    // of 4096, 0.5 gives 1, 300.7 gives 300 and 5000 gives 4096.
    if (!(pixels >= 1.0f)) {
        return 1;
    }
    if (pixels >= static_cast<float>(limit)) {
        return static_cast<uint32_t>(limit);
    }
    return static_cast<uint32_t>(pixels);
}

// The strict comparisons also turn away sides of zero length, reversed sides and NaN, for which no
// projection can be built.
bool HasArea(const Rect& r) {
    return !r.IsEmpty() && r.xMin < r.xMax && r.yMin < r.yMax;
}

} // namespace

// Any text but "canvas", null included, asks for the full redraw of the group.
uint8_t SnapshotObject::InvalidateModeForString(const char* text) {
    return text && std::strcmp(text, "canvas") == 0 ? kCanvasFlag : kGroupFlag;
}

// Any text but "discard", null included, means append.
uint8_t SnapshotObject::CanvasModeForString(const char* text) {
    return text && std::strcmp(text, "discard") == 0 ? kDiscardMode : kAppendMode;
}

const char* SnapshotObject::StringForCanvasMode(uint8_t mode) {
    return kDiscardMode == mode ? "discard" : "append";
}

// Starts with the group flagged, so the first Draw clears the texture even if no child was ever
// added. The texture and frame buffer do not exist until Initialize.
SnapshotObject::SnapshotObject(Vun_Allocator* allocator, Display& display, float width, float height)
    : RectShapeObject(allocator, width, height),
      fGroup(NewOffscreenGroup(allocator, display)),
      fCanvas(NewOffscreenGroup(allocator, display)),
      fFrameBuffer(nullptr),
      fClearColor(0),
      fOrphanage(display.GetOrphanage()),
      fDirty(kGroupFlag),
      fCanvasMode(kAppendMode) {
    SetClassName("SnapshotObject");
    fGroup->SetOffscreenOwner(this);
    fCanvas->SetOffscreenOwner(this);
}

SnapshotObject::~SnapshotObject() {
    // The frame being drawn may still render into it.
    FrameBufferObject* frameBuffer = fFrameBuffer;
    fFrameBuffer = nullptr;
    QueueRelease(frameBuffer);
    delete fCanvas;
    delete fGroup;
}

// Gives both groups their Lua proxies and creates the texture, sized from the content size
// converted to screen pixels. The fill has to be set before it is locked, or the snapshot's own
// texture would be refused as well.
void SnapshotObject::Initialize(lua_State* L, Display& display, float width, float height) {
    fGroup->InitProxy(L);
    fCanvas->InitProxy(L);

    float x = 0.0f;
    float y = 0.0f;
    float w = width;
    float h = height;
    display.ContentToScreen(x, y, w, h);

    const DisplayDefaults& defaults = display.GetDefaults();
    const Texture::Filter filter =
        RenderTypes::Convert(static_cast<RenderTypes::TextureFilter>(defaults.GetMagTextureFilter()));
    const Texture::Wrap wrap = RenderTypes::Convert(static_cast<RenderTypes::TextureWrap>(defaults.GetTextureWrapX()));
    TextureFactory::ResourcePtr resource = display.GetTextureFactory().CreateVolatile(
        TargetSide(w), TargetSide(h), Texture::kRGBA, filter, wrap, false);
    // Its texels are screen pixels, not content units.
    resource->GetTexture().SetRetina(true);

    SetFill(new BitmapPaint(resource));
    // Later fills offered to the snapshot are dropped: the texture stays.
    fPath->SetFillLocked(true);

    if (!fFrameBuffer) {
        // The frame buffer renders into the very texture the fill samples, so what is drawn there
        // shows up without a copy.
        fFrameBuffer = new FrameBufferObject(display.GetAllocator(), &resource->GetTexture());
    }
}

// Bits add up until Draw resets them, so asking for the canvas does not cancel a group redraw that
// is still waiting.
void SnapshotObject::SetDirty(uint8_t bits) {
    Invalidate(kPaintFlag);
    fDirty = static_cast<uint8_t>(fDirty | bits);
}

// ----------------------------------------------------------------------------
// Frame work

bool SnapshotObject::UpdateTransform(const Matrix& parentToDst) {
    if (fDirty) {
        Rect bounds;
        GetSelfBounds(bounds);

        // Culling inside the snapshot uses the snapshot's rectangle. A
        // snapshot inside another one's group gives the outer one its
        // rectangle back afterwards.
        StageObject* stage = fGroup->GetStageField();
        const Rect* previous = stage ? stage->GetScreenBoundsOverride() : nullptr;
        // Kept as a copy, so installing the new override cannot alter what is put back.
        const Rect saved = previous ? *previous : Rect();
        const bool hadOverride = previous != nullptr;
        if (stage) {
            stage->SetScreenBoundsOverride(&bounds);
        }

        const Matrix identity;
        if (fDirty & kCanvasFlag) {
            fCanvas->SetMask(GetAllocator(), nullptr);
            fCanvas->SetAlpha(fGroup->GetAlpha());
            // With the canvas flag alone, or with both flags in discard mode, the canvas gets its
            // own pass and borrows the group's transform and alpha, so its children land as if
            // they were in the group. With both flags in append mode, the children move into the
            // group now, before it is updated below, and the canvas flag is dropped so they are
            // not drawn twice.
            if (!(fDirty & kGroupFlag) || kDiscardMode == fCanvasMode) {
                fCanvas->SetTransform(fGroup->GetTransform());
                fCanvas->UpdateAlphaCumulative(255);
                fCanvas->UpdateTransform(identity);
            } else {
                // The group pass draws them, once, after its clear.
                while (fCanvas->NumChildren() > 0) {
                    // Taking from the front and adding at the end keeps the drawing order: canvas
                    // children a, b follow the group's own as a, b.
                    DisplayObject* child = fCanvas->Remove(0);
                    fGroup->Insert(-1, child, false);
                }
                fDirty = static_cast<uint8_t>(fDirty & ~kCanvasFlag);
            }
        }
        if (fDirty & kGroupFlag) {
            // Full alpha and the identity matrix keep the contents in the snapshot's own
            // coordinates. The snapshot's position and alpha apply later, when the textured
            // rectangle is drawn, and would count twice if passed in here.
            fGroup->UpdateAlphaCumulative(255);
            fGroup->UpdateTransform(identity);
        }

        if (stage) {
            stage->SetScreenBoundsOverride(hadOverride ? &saved : nullptr);
        }
    }
    return RectShapeObject::UpdateTransform(parentToDst);
}

// Relies on UpdateTransform having settled the flags and moved the children. Empty groups need no
// preparation, though a flagged empty group still has its texture cleared in Draw.
void SnapshotObject::Prepare(const Display& display) {
    if ((fDirty & kGroupFlag) && fGroup->NumChildren() > 0) {
        fGroup->Prepare(display);
    }
    if ((fDirty & kCanvasFlag) && fCanvas->NumChildren() > 0) {
        fCanvas->Prepare(display);
    }
    RectShapeObject::Prepare(display);
}

// The group pass comes first because it clears the texture; the other way round it would wipe out
// the canvas. Both passes must finish before the rectangle that samples the texture is drawn.
void SnapshotObject::Draw(Renderer& renderer) const {
    if (fDirty & (kGroupFlag | kCanvasFlag)) {
        Rect bounds;
        // These bounds leave out the rectangle's offsets, so offsets distort the finished picture
        // and not the rendering into it.
        GetSelfBoundsForAnchor(bounds);
        if (fDirty & kGroupFlag) {
            RenderToTexture(renderer, bounds, *fGroup, &fClearColor);
        }
        if (fDirty & kCanvasFlag) {
            if (fCanvas->NumChildren() > 0) {
                RenderToTexture(renderer, bounds, *fCanvas, nullptr);
            }
            // In append mode the children join the group after being drawn, so the next full
            // redraw includes them; the pixels they left serve until then.
            EmptyCanvas();
        }
    }
    // A snapshot that is not drawn this frame keeps its bits, and the work waits for a frame that
    // draws it.
    fDirty = 0;
    RectShapeObject::Draw(renderer);
}

void SnapshotObject::EmptyCanvas() const {
    if (kDiscardMode == fCanvasMode) {
        // Runs from the end so that a removal does not shift the indices still to come: three
        // children go as 2, 1, 0.
        for (int32_t i = fCanvas->NumChildren() - 1; i >= 0; --i) {
            DisplayObject* child = fCanvas->Remove(i);
            if (!child) {
                continue;
            }
            if (fOrphanage) {
                // Moved rather than deleted: the orphanage is emptied by the scene's periodic
                // collection. Without an orphanage the child is deleted on the spot.
                fOrphanage->Insert(-1, child, false);
            } else {
                delete child;
            }
        }
    } else {
        while (fCanvas->NumChildren() > 0) {
            fGroup->Insert(-1, fCanvas->Remove(0), false);
        }
    }
}

// Draws group into the texture, first clearing it when clearColor is given; null keeps the
// existing pixels. Frustum, viewport and frame buffer are saved and restored, so the pass can run
// in the middle of the frame and inside another snapshot's pass.
void SnapshotObject::RenderToTexture(Renderer& renderer, const Rect& bounds, const GroupObject& group,
                                     const uint32_t* clearColor) const {
    Texture* texture = fFrameBuffer ? fFrameBuffer->GetTexture() : nullptr;
    if (!texture) {
        return;
    }

    float savedView[16];
    float savedProjection[16];
    renderer.GetFrustum(savedView, savedProjection);
    int vx = 0;
    int vy = 0;
    int vw = 0;
    int vh = 0;
    renderer.GetViewport(vx, vy, vw, vh);
    FrameBufferObject* savedFrameBuffer = renderer.GetFrameBufferObject();

    const int width = static_cast<int>(texture->GetWidth());
    const int height = static_cast<int>(texture->GetHeight());

    renderer.SetFrameBufferObject(fFrameBuffer);
    // Must stay paired with PopMaskCount below, so that masks inside the group do not disturb the
    // count of the drawing around it.
    renderer.PushMaskCount();
    // A rectangle without area maps onto nothing: the texture is only
    // cleared.
    const bool drawable = HasArea(bounds);
    if (drawable) {
        float view[16];
        float projection[16];
        // The eye sits at z 0.5 facing the origin, so content at z 0 lies midway between the near
        // and far planes.
        CreateViewMatrix(0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, view);
        // Stretches the bounds over the whole texture: with xMin -50, xMax 50 and a width of 200
        // pixels, x 0 falls on pixel 100.
        CreateOrthoMatrix(bounds.xMin, bounds.xMax, bounds.yMin, bounds.yMax, 0.0f, 1.0f, projection);
        renderer.SetFrustum(view, projection);
    }
    renderer.SetViewport(0, 0, width, height);
    if (clearColor) {
        // The lowest byte is passed first: 0xFF000080 clears with about 0.5, 0, 0, 1.
        const uint32_t c = *clearColor;
        renderer.Clear(static_cast<float>(c & 0xFF) / 255.0f, static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                       static_cast<float>((c >> 16) & 0xFF) / 255.0f, static_cast<float>((c >> 24) & 0xFF) / 255.0f);
    }
    if (drawable) {
        group.Draw(renderer);
    }
    renderer.PopMaskCount();

    renderer.SetViewport(vx, vy, vw, vh);
    if (drawable) {
        renderer.SetFrustum(savedView, savedProjection);
    }
    renderer.SetFrameBufferObject(savedFrameBuffer);
}

// The two groups are held by this object rather than inserted as children, so finalization is
// handed on to them, and then to their children, explicitly.
void SnapshotObject::FinalizeSelf(lua_State* L) {
    RectShapeObject::FinalizeSelf(L);
    fGroup->FinalizeSelf(L);
    fCanvas->FinalizeSelf(L);
    fGroup->FinalizeChildren(L);
    fCanvas->FinalizeChildren(L);
}

// ----------------------------------------------------------------------------
// Texture sampling

Texture* SnapshotObject::GetFillTexture() const {
    const Paint* fill = fPath->GetFill();
    return fill ? fill->GetTexture() : nullptr;
}

// Without a fill texture the getters answer with defaults, linear filtering and clamping to the
// edge, while the setters do nothing.
Texture::Filter SnapshotObject::GetTextureFilter() const {
    const Texture* texture = GetFillTexture();
    return texture ? texture->GetFilter() : Texture::kLinear;
}

Texture::Wrap SnapshotObject::GetTextureWrapX() const {
    const Texture* texture = GetFillTexture();
    return texture ? texture->GetWrapX() : Texture::kClampToEdgeWrap;
}

Texture::Wrap SnapshotObject::GetTextureWrapY() const {
    const Texture* texture = GetFillTexture();
    return texture ? texture->GetWrapY() : Texture::kClampToEdgeWrap;
}

void SnapshotObject::SetTextureFilter(Texture::Filter filter) {
    if (Texture* texture = GetFillTexture()) {
        texture->SetFilter(filter);
        // The contents need no new rendering, so fDirty stays as it is; but a clean scene skips
        // drawing, and the new sampling would not show without this.
        InvalidateScene();
    }
}

void SnapshotObject::SetTextureWrapX(Texture::Wrap wrap) {
    if (Texture* texture = GetFillTexture()) {
        texture->SetWrapX(wrap);
        InvalidateScene();
    }
}

void SnapshotObject::SetTextureWrapY(Texture::Wrap wrap) {
    if (Texture* texture = GetFillTexture()) {
        texture->SetWrapY(wrap);
        InvalidateScene();
    }
}

} // namespace Vun
