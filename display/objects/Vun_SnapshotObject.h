// A rectangle whose fill is a texture it renders itself. Scripts put display
// objects into its group; after an invalidation the group is drawn into the
// snapshot's frame buffer, cleared first. The canvas paints incrementally:
// its children are drawn over the current texture, then kept (moved into the
// group, "append") or thrown away (moved to the orphanage, "discard").
#pragma once

#include "Vun_ShapeObject.h"
#include "Vun_Texture.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class Display;
class FrameBufferObject;
class GroupObject;
class Renderer;

class SnapshotObject : public RectShapeObject {
public:
    // What must be rendered at the next draw.
    enum DirtyFlags : uint8_t {
        kGroupFlag = 0x1,
        kCanvasFlag = 0x2,
    };

    enum CanvasMode : uint8_t {
        kAppendMode = 0,
        kDiscardMode = 1,
    };

    // "canvas" redraws only the canvas; anything else (or null) the group.
    static uint8_t InvalidateModeForString(const char* text);
    // "discard" or, for anything else (or null), "append".
    static uint8_t CanvasModeForString(const char* text);
    static const char* StringForCanvasMode(uint8_t mode);

    SnapshotObject(Vun_Allocator* allocator, Display& display, float width, float height);
    ~SnapshotObject() override;

    // Once, right after the object went into its parent: the groups' proxies,
    // the render-target texture as the (locked) fill and the frame buffer.
    void Initialize(lua_State* L, Display& display, float width, float height);

    bool UpdateTransform(const Matrix& parentToDst) override;
    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    void FinalizeSelf(lua_State* L) override;
    const LuaProxyVTable& GetProxyVTable() const override;

    // Asks for a render of the group (kGroupFlag) and/or the canvas
    // (kCanvasFlag) at the next draw.
    void SetDirty(uint8_t bits);
    uint8_t GetSnapshotDirty() const { return fDirty; }

    GroupObject& GetGroup() const { return *fGroup; }
    GroupObject& GetCanvas() const { return *fCanvas; }

    uint32_t GetClearColor() const { return fClearColor; }
    void SetClearColor(uint32_t color) { fClearColor = color; }
    uint8_t GetCanvasMode() const { return fCanvasMode; }
    void SetCanvasMode(uint8_t mode) { fCanvasMode = mode; }

    // Sampling of the snapshot texture; changing it redraws the scene but
    // does not render the group again. Without a texture (not initialized)
    // the getters give the texture defaults and the setters do nothing.
    Texture::Filter GetTextureFilter() const;
    Texture::Wrap GetTextureWrapX() const;
    Texture::Wrap GetTextureWrapY() const;
    void SetTextureFilter(Texture::Filter filter);
    void SetTextureWrapX(Texture::Wrap wrap);
    void SetTextureWrapY(Texture::Wrap wrap);

private:
    Texture* GetFillTexture() const;
    // Draws group into the frame buffer's texture, bounds mapped onto the
    // whole texture; cleared first to clearColor when given.
    void RenderToTexture(Renderer& renderer, const Rect& bounds, const GroupObject& group,
                         const uint32_t* clearColor) const;
    // Empties the canvas after a canvas pass, as the canvas mode says.
    void EmptyCanvas() const;

private:
    GroupObject* fGroup;
    GroupObject* fCanvas;
    FrameBufferObject* fFrameBuffer;
    uint32_t fClearColor;
    GroupObject* fOrphanage;
    mutable uint8_t fDirty;
    uint8_t fCanvasMode;
};

} // namespace Vun
