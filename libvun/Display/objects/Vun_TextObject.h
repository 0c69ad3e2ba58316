// Text on screen: a rectangle whose mask is a one-byte bitmap of the text
// the platform rendered, so the fill paint gives the text its colour. The
// bitmap is made again lazily (at the next transform update or bounds
// query) after the text, font, size, alignment or device scale changed. A
// new text whose bitmap has the size of the old one is drawn into the
// texture the old one had.
//
// The embossed variant draws a highlight and a shadow copy of the text, one
// device pixel off either way, under the text itself.
#pragma once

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

    // Every text object in object and its descendant groups.
    static void UnloadAll(DisplayObject& object);
    static void RebuildAll(DisplayObject& object);

protected:
    Display& GetDisplay() const { return *fDisplay; }
    void DidSetMask(BitmapMask* mask, Uniform* uniform) override;

private:
    void UpdateScaledFont();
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
};

class EmbossedTextObject : public TextObject {
public:
    EmbossedTextObject(Display& display, const char* text, PlatformFont* font, const char* alignment, float width,
                       float height);
    ~EmbossedTextObject() override;

    void Prepare(const Display& display) override;
    void Draw(Renderer& renderer) const override;
    const LuaProxyVTable& GetProxyVTable() const override;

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
