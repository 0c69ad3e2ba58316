// Text on screen: a rectangle whose mask is a one-byte bitmap of the text
// the platform rendered, so the fill paint gives the text its colour. The
// bitmap is made again lazily (at the next transform update or bounds
// query) after the text, font, size, alignment or device scale changed. A
// new text whose bitmap has the size of the old one is drawn into the
// texture the old one had.
//
// A small text with a plain colour fill and its own bitmap as its mask
// draws from the display's text atlas instead: its bitmap is copied there
// and its rectangle is drawn with the colour times the atlas, so labels in a
// row join one draw. Anything else (an effect, a texture or gradient fill, a
// stroke, a mask set by the script, a bitmap too large) draws as above.
//
// Glyphs with colours of their own (emoji) are not in the mask: the
// platform gives them as a colour layer, drawn over the text in their own
// colours (only the fill's alpha and the object's reach them), so such a
// text never draws from the atlas.
//
// The embossed variant draws a highlight and a shadow copy of the text, one
// device pixel off either way, under the text itself.
#pragma once

#include "Vun_RenderData.h"
#include "Vun_ShapeObject.h"
#include "Vun_SharedPtr.h"

#include <cstdint>
#include <string>

namespace Vun {

class Display;
class Geometry;
class PlatformFont;
class TextureResource;
class Uniform;

class TextObject : public RectShapeObject {
public:
    // Takes ownership of font; without one the platform's system font of
    // the standard size (x the content scale) is used. width and height
    // are the wrapping box in content units (0: none).
    TextObject(Display& display, const char* text, PlatformFont* font, const char* alignment, float width,
               float height);
    ~TextObject() override;

    bool UpdateTransform(const Matrix& parentToDst) override;
    void Prepare(const Display& display) override;
    void GetSelfBounds(Rect& rect) const override;
    void Draw(Renderer& renderer) const override;
    const LuaProxyVTable& GetProxyVTable() const override;

    // Null is taken as "".
    void SetText(const char* text);
    const char* GetText() const { return fText.c_str(); }
    void SetAlignment(const char* alignment);
    const char* GetAlignment() const { return fAlignment.c_str(); }
    // Below 1: the standard font size x the content scale.
    void SetSize(float size);
    float GetSize() const;
    // Takes ownership of font; null or the current font does nothing.
    void SetFont(PlatformFont* font);
    const PlatformFont* GetFont() const { return fFont; }
    // The font the bitmap is rendered with when its size must differ from
    // the font's (device pixels); null otherwise.
    const PlatformFont* GetScaledFont() const { return fScaledFont; }
    float GetBaselineOffset() const { return fBaselineOffset; }

    // Forgets the rendered text; the next update renders it again.
    void Unload();
    // Renders the text now (the mask is replaced).
    void Rebuild();

    // Whether the text draws from the display's text atlas (as last
    // prepared), and its slot there (TextAtlas::kNoSlot: none).
    bool DrawsFromAtlas() const;
    int32_t GetAtlasSlot() const { return fAtlasSlot; }
    // Whether the text has a colour layer (as last rendered).
    bool HasColorLayer() const { return fColorTexture.NotNull(); }

    // Every text object in object and its descendant groups.
    static void UnloadAll(DisplayObject& object);
    static void RebuildAll(DisplayObject& object);

protected:
    Display& GetDisplay() const { return *fDisplay; }
    void DidSetMask(BitmapMask* mask, Uniform* uniform) override;
    // Texts that draw layers of their own through the mask say no.
    virtual bool UsesAtlas() const { return true; }
    void FreeAtlasSlot();

private:
    void UpdateScaledFont();
    // Copies the new bitmap into the atlas (or frees the atlas slot when the
    // text cannot be drawn from there).
    void PlaceInAtlas(TextureResource& resource);
    // The atlas quad: the fill's vertices with texture coordinates where the
    // mask would have been sampled. False when the text cannot be drawn so.
    bool PrepareAtlasQuad(const Display& display);
    // The colour layer's quad: the fill's vertices, sampling the layer where
    // the mask is sampled, coloured by the fill's alpha alone.
    bool PrepareColorQuad(const Display& display);
    float StandardFontSize() const;

    Display* fDisplay;
    std::string fText;
    PlatformFont* fFont;
    PlatformFont* fScaledFont;
    float fWidth;
    float fHeight;
    float fBaselineOffset;
    std::string fAlignment;
    // The mask Rebuild made, while it is the object's mask.
    const BitmapMask* fTextMask = nullptr;
    // The texture of the text before a change of text: the new text goes
    // into it when its bitmap has the same size.
    SharedPtr<TextureResource> fSpareTexture;
    int32_t fAtlasSlot = -1;
    // The atlas quad is up to date with the fill and the slot.
    bool fAtlasReady = false;
    bool fAtlasDirty = false;
    Geometry* fAtlasGeometry = nullptr;
    RenderData fAtlasData;
    // The colour glyphs of the rendered text; null when it has none.
    SharedPtr<TextureResource> fColorTexture;
    bool fColorReady = false;
    Geometry* fColorGeometry = nullptr;
    RenderData fColorData;
};

class EmbossedTextObject : public TextObject {
public:
    EmbossedTextObject(Display& display, const char* text, PlatformFont* font, const char* alignment, float width,
                       float height);
    ~EmbossedTextObject() override;

    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    const LuaProxyVTable& GetProxyVTable() const override;

protected:
    // Its layers sample the bitmap through the mask: the text keeps to its
    // own texture.
    bool UsesAtlas() const override { return false; }

public:
    // Packed colours (r | g << 8 | b << 16 | a << 24). Setting one turns
    // its automatic colour off.
    void SetHighlightColor(uint32_t color);
    void SetShadowColor(uint32_t color);
    // The automatic colours follow the fill: white and black, weaker or
    // stronger by the fill's brightness.
    void UseDefaultHighlightColor();
    void UseDefaultShadowColor();
    uint32_t GetHighlightColor() const { return fHighlightColor; }
    uint32_t GetShadowColor() const { return fShadowColor; }
    bool IsDefaultHighlightColor() const { return fUseDefaultHighlight; }
    bool IsDefaultShadowColor() const { return fUseDefaultShadow; }

private:
    void PrepareLayer(Geometry*& layer, Uniform& maskUniform, uint32_t color, float dx, float dy);

    Geometry* fHighlightGeometry = nullptr;
    Geometry* fShadowGeometry = nullptr;
    Uniform* fHighlightMaskUniform;
    Uniform* fShadowMaskUniform;
    uint32_t fHighlightColor = 0;
    uint32_t fShadowColor = 0;
    bool fUseDefaultHighlight = true;
    bool fUseDefaultShadow = true;
};

} // namespace Vun
