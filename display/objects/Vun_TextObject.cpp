/*
 * Renders a string into a bitmap that masks a rectangle's fill, so the fill shows only where the
 * glyphs are. Changes to text, font, size or alignment drop the mask through Unload, and the next
 * UpdateTransform or bounds query makes it again in Rebuild. Where the fill is simple enough,
 * Prepare also builds a quad that samples a shared atlas, and Draw uses it in place of the masked
 * fill. Text with a colour layer gets a second quad drawn over the fill. The embossed variant puts
 * two shifted copies of the fill beneath the text.
 */
#include "Vun_TextObject.h"

#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_GroupObject.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_PlatformFont.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShapePath.h"
#include "Vun_TextAtlas.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"
#include "Vun_Uniform.h"

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// A font size within this of the wanted one is close enough.
constexpr float kSizeTolerance = 0.1f;

// Both ends are open: for a wanted size of 12, 12.05 passes and 12.2 does not.
bool IsWithin(float size, float wanted) {
    return size > wanted - kSizeTolerance && size < wanted + kSizeTolerance;
}

uint8_t Channel(uint32_t color, int shift) {
    return static_cast<uint8_t>((color >> shift) & 0xFFu);
}

// Red sits in the lowest byte and alpha in the highest, matching the shifts 0, 8, 16 and 24 given
// to Channel: Pack(0, 0, 0, 70) is 0x46000000.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return (r & 0xFFu) | ((g & 0xFFu) << 8) | ((b & 0xFFu) << 16) | ((a & 0xFFu) << 24);
}

} // namespace

// ---------------------------------------------------------------------------
// TextObject

TextObject::TextObject(Display& display, const char* text, PlatformFont* font, const char* alignment, float width,
                       float height)
    : RectShapeObject(display.GetAllocator(), width, height),
      fDisplay(&display),
      fText(),
      fFont(font),
      fScaledFont(nullptr),
      fWidth(width),
      fHeight(height),
      fBaselineOffset(0.0f),
      fAlignment() {
    SetClassName("TextObject");
    if (!fFont) {
        fFont = display.GetRuntime().Platform().CreateSystemFont(0, StandardFontSize());
    }
    fText = text ? text : "";
    SetAlignment(alignment);
    // SetAlignment returns early for null or an empty string, so the mask is marked stale here in
    // any case.
    Invalidate(kMaskFlag);
    Rebuild();
    SetHitTestMasked(false);
}

// The text owns both fonts: fFont came from the caller or was made in the constructor, and
// fScaledFont is a clone of it.
TextObject::~TextObject() {
    FreeAtlasSlot();
    QueueRelease(fAtlasGeometry);
    QueueRelease(fColorGeometry);
    delete fScaledFont;
    delete fFont;
}

// In content units: UpdateScaledFont divides by the same scale again. A platform size of 17 at
// scale 0.5 gives 8.5 here and is rendered at 17.
float TextObject::StandardFontSize() const {
    return fDisplay->GetRuntime().Platform().GetStandardFontSize() * fDisplay->GetContentScaleX();
}

// Drops what was derived from the text and font but renders nothing: the missing mask is what
// makes UpdateTransform and GetSelfBounds call Rebuild. The atlas slot is kept, since Rebuild
// offers it to the atlas again.
void TextObject::Unload() {
    SetMask(fDisplay->GetAllocator(), nullptr);
    fColorTexture = SharedPtr<TextureResource>();
    fColorReady = false;
    delete fScaledFont;
    fScaledFont = nullptr;
    Invalidate(kStageBoundsFlag | kMaskFlag | kGeometryFlag);
    fPath->SetDirty(FillStrokePath::kFill | FillStrokePath::kStroke);
}

void TextObject::SetText(const char* text) {
    const char* value = text ? text : "";
    if (fText == value) {
        return;
    }
    fText = value;
    // A score or a timer changes every frame, mostly keeping its size.
    if (const BitmapMask* mask = GetMask(); mask && mask == fTextMask) {
        // Has to happen before Unload, which drops the mask this texture is reached through.
        // Rebuild passes it to CreateTextTexture as the spare.
        fSpareTexture = mask->GetPaint().GetTextureResource();
    }
    Unload();
}

void TextObject::DidSetMask(BitmapMask* mask, Uniform* uniform) {
    // Rebuild stores its new mask in fTextMask before setting it, so that mask passes unnoticed
    // here. Null, as set by Unload, ends atlas drawing but leaves the slot for the next Rebuild.
    if (mask != fTextMask) {
        fTextMask = nullptr;
        fAtlasReady = false;
        // A mask of the script's own replaces the text's bitmap.
        if (mask) {
            FreeAtlasSlot();
        }
    }
    RectShapeObject::DidSetMask(mask, uniform);
}

void TextObject::SetAlignment(const char* alignment) {
    if (!alignment || fAlignment == alignment) {
        return;
    }
    fAlignment = alignment;
    Unload();
}

void TextObject::SetSize(float size) {
    if (!fFont) {
        return;
    }
    // Written as a negation so that NaN also falls back to the standard size, along with zero and
    // negative sizes.
    if (!(size >= 1.0f)) {
        size = StandardFontSize();
    }
    if (fFont->Size() == size) {
        return;
    }
    fFont->SetSize(size);
    Unload();
}

float TextObject::GetSize() const {
    return fFont ? fFont->Size() : 0.0f;
}

void TextObject::SetFont(PlatformFont* font) {
    // The same pointer must stop here: going on would delete the font and then keep it. Any other
    // font becomes the text's own.
    if (!font || font == fFont) {
        return;
    }
    delete fFont;
    fFont = font;
    Unload();
}

// Keeps a clone of the font at the size the bitmap is rendered in, which is the content size
// divided by the content scale: size 20 at scale 0.5 needs a clone of size 40. At scale 1 the two
// sizes agree and fFont itself is used. When the clone is no longer right, the mask is dropped
// too, so callers must check for a mask afterwards.
void TextObject::UpdateScaledFont() {
    if (!fFont) {
        return;
    }
    const float scale = fDisplay->GetContentScaleX();
    const float size = fFont->Size();
    const float wanted = scale > 0.0f ? size / scale : size;
    if (IsWithin(wanted, size)) {
        if (fScaledFont) {
            Unload();
        }
        return;
    }
    if (fScaledFont && IsWithin(fScaledFont->Size(), wanted)) {
        return;
    }
    // Unload deletes and clears the old clone, so the new one can only be stored after it.
    Unload();
    fScaledFont = fFont->CloneUsing(fDisplay->GetAllocator());
    if (fScaledFont) {
        fScaledFont->SetSize(wanted);
    }
}

// Renders the text in bitmap pixels and converts the results back to content units. With a width
// of 100 and a scale of 0.5, a bitmap 200 wide is asked for, and 200 pixels become self bounds of
// 100 again. The bounds come from the bitmap actually made, not from the size asked for.
void TextObject::Rebuild() {
    const float sx = fDisplay->GetContentScaleX();
    const float sy = fDisplay->GetContentScaleY();
    const bool scaled = std::fabs(sx - 1.0f) >= kEpsilon || std::fabs(sy - 1.0f) >= kEpsilon;

    UpdateScaledFont();
    const PlatformFont* font = fScaledFont ? fScaledFont : fFont;
    if (!font) {
        return;
    }
    float w = fWidth;
    float h = fHeight;
    if (scaled && fWidth > 0.0f && sx > 0.0f && sy > 0.0f) {
        w /= sx;
        h /= sy;
    }
    // An empty text is rendered as a single space, so there is still something to lay out and a
    // mask can be made.
    const char* text = fText.empty() ? " " : fText.c_str();
    float baseline = 0.0f;
    const SharedPtr<TextureResource> spare = std::move(fSpareTexture);
    SharedPtr<TextureResource> resource = fDisplay->GetTextureFactory().CreateTextTexture(
        text, *font, Vun_SaturatingCast<int>(w), Vun_SaturatingCast<int>(h), fAlignment.c_str(), baseline, spare);
    // The mask stays as it was. If there was none, Draw shows nothing and the next UpdateTransform
    // tries again.
    if (!resource.NotNull()) {
        return;
    }
    auto* paint = new BitmapPaint(resource);
    float pw = 0.0f;
    float ph = 0.0f;
    if (const PlatformBitmap* bitmap = paint->GetBitmap()) {
        pw = static_cast<float>(bitmap->Width());
        ph = static_cast<float>(bitmap->Height());
    }
    if (scaled) {
        pw *= sx;
        ph *= sy;
        baseline *= sy;
    }
    fBaselineOffset = baseline;
    fColorTexture = SharedPtr<TextureResource>();
    fColorReady = false;
    if (PlatformBitmap* bitmap = resource->GetBitmap()) {
        fColorTexture = fDisplay->GetTextureFactory().FindOrCreateForBitmap(bitmap->NewColorLayer(), false);
    }
    // Comes after the colour texture is settled, because text with a colour layer is kept out of
    // the atlas.
    PlaceInAtlas(*resource);
    auto* mask = new BitmapMask(paint, pw, ph);
    // Must precede SetMask: DidSetMask would otherwise take the new mask for a script's own and
    // free the slot just filled.
    fTextMask = mask;
    SetMask(fDisplay->GetAllocator(), mask);
    SetSelfBounds(pw, ph);
}

void TextObject::PlaceInAtlas(TextureResource& resource) {
    const Texture& texture = resource.GetTexture();
    PlatformBitmap* bitmap = resource.GetBitmap();
    TextAtlas& atlas = fDisplay->GetTextureFactory().GetTextAtlas();
    // Texts in the atlas share one texture and so one filter; a text with another filter or wrap
    // mode has to keep its own.
    const bool fits = UsesAtlas() && !fColorTexture.NotNull() && bitmap && texture.GetFilter() == atlas.GetFilter() &&
                      Texture::kClampToEdgeWrap == texture.GetWrapX() &&
                      Texture::kClampToEdgeWrap == texture.GetWrapY();
    if (!fits) {
        FreeAtlasSlot();
        return;
    }
    fAtlasSlot = atlas.Place(fAtlasSlot, *bitmap);
    // The quad's texture coordinates depend on the placement, so Prepare must remake it even when
    // no render flag is set.
    fAtlasDirty = true;
    // Drawn from the atlas, the text's own texture is not uploaded: its
    // pixels are made again should it ever be.
    if (fAtlasSlot >= 0 && !texture.GetGPUResource()) {
        bitmap->FreeBits();
    }
}

// May be called with no slot held; either way drawing falls back to the mask.
void TextObject::FreeAtlasSlot() {
    if (fAtlasSlot >= 0) {
        fDisplay->GetTextureFactory().GetTextAtlas().Free(fAtlasSlot);
        fAtlasSlot = TextAtlas::kNoSlot;
    }
    fAtlasReady = false;
}

namespace {

// The fill's four vertices, expanded when the geometry keeps them compact.
void CopyFillQuad(const Geometry& fill, Geometry::Vertex (&quad)[4]) {
    // The fill must have vertex data for four vertices, which both callers check first.
    if (fill.IsCompact()) {
        fill.ExpandQuad(quad);
    } else {
        std::memcpy(quad, fill.GetVertexData(), sizeof(quad));
    }
}

// Puts the quad into `geometry` (made at the first call) and prepares `data`
// to draw it with the shader and the texture, blended as the fill is.
bool PrepareQuadData(const Geometry::Vertex (&quad)[4], Shader& shader, Texture* texture, const RenderData& fill,
                     Vun_Allocator* allocator, Geometry*& geometry, RenderData& data) {
    if (!geometry) {
        geometry = new QuadGeometry(allocator);
        geometry->SetVerticesUsed(4);
    }
    {
        // The edit is confined to this block, so it has ended before the geometry is handed on for
        // drawing.
        Geometry::Edit edit(*geometry);
        std::memcpy(edit.Vertices(), quad, sizeof(quad));
    }
    shader.Prepare(data, 0, 0, 0);
    data.fGeometry = geometry;
    data.fFillTexture0 = texture;
    data.fBlendMode = fill.fBlendMode;
    data.fBlendEquation = fill.fBlendEquation;
    return nullptr != data.fProgram;
}

} // namespace

// Returns false for whatever the plain atlas quad could not reproduce: a mask that is not the
// text's, a fill that is not a four-vertex strip, a second fill texture or user uniforms. The text
// is then drawn through its mask.
bool TextObject::PrepareAtlasQuad(const Display& display) {
    const BitmapMask* mask = GetMask();
    const Uniform* maskUniform = GetMaskUniform();
    const Geometry* fill = fFillData.fGeometry;
    ShaderFactory* shaders = display.GetShaderFactory();
    if (fAtlasSlot < 0 || !mask || mask != fTextMask || !maskUniform || !fill || !shaders ||
        Geometry::kTriangleStrip != fill->GetPrimitiveType() || 4 != fill->GetVerticesUsed() ||
        !fill->HasVertexData() || fFillData.GetFillTexture1()) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (fFillData.GetUserUniform(i)) {
            return false;
        }
    }
    Shader* textShader = shaders->GetTextShader();
    if (!textShader) {
        return false;
    }
    const TextAtlas& atlas = fDisplay->GetTextureFactory().GetTextAtlas();
    Texture* texture = atlas.GetTexture();
    if (!texture) {
        return false;
    }

    Geometry::Vertex quad[4];
    CopyFillQuad(*fill, quad);
    // Where the vertex stage would sample the mask (its matrix times the
    // position), moved to the bitmap's place in the atlas. Outside the
    // bitmap the mask would clamp to its edge; the atlas cannot.
    const float* m = maskUniform->GetData();
    const TextAtlas::Placement& place = atlas.GetPlacement(fAtlasSlot);
    const float size = static_cast<float>(TextAtlas::kSize);
    // Rounding in the matrix can put a corner slightly outside 0 to 1, which must not rule the
    // atlas out.
    constexpr float kSlack = 1e-4f;
    for (Geometry::Vertex& v : quad) {
        // The matrix is stored column by column, with the translation in m[6] and m[7]. A corner
        // at mu 0.5, in a slot 100 wide placed at x 200, lands on atlas pixel 250, and dividing by
        // the atlas size gives its u.
        const float mu = m[0] * v.x + m[3] * v.y + m[6];
        const float mv = m[1] * v.x + m[4] * v.y + m[7];
        if (!(mu >= -kSlack && mu <= 1.0f + kSlack && mv >= -kSlack && mv <= 1.0f + kSlack)) {
            return false;
        }
        v.u = (static_cast<float>(place.x) + mu * static_cast<float>(place.width)) / size;
        v.v = (static_cast<float>(place.y) + mv * static_cast<float>(place.height)) / size;
    }
    return PrepareQuadData(quad, *textShader, texture, fFillData, GetAllocator(), fAtlasGeometry, fAtlasData);
}

// Works like PrepareAtlasQuad, but the colour layer has a texture of its own, so the mask
// coordinates serve directly, with no placement to add.
bool TextObject::PrepareColorQuad(const Display& display) {
    const BitmapMask* mask = GetMask();
    const Uniform* maskUniform = GetMaskUniform();
    const Geometry* fill = fFillData.fGeometry;
    ShaderFactory* shaders = display.GetShaderFactory();
    Shader* shader = shaders ? shaders->GetDefaultShader() : nullptr;
    if (!fColorTexture.NotNull() || !mask || mask != fTextMask || !maskUniform || !fill || !shader ||
        Geometry::kTriangleStrip != fill->GetPrimitiveType() || 4 != fill->GetVerticesUsed() ||
        !fill->HasVertexData()) {
        return false;
    }
    Geometry::Vertex quad[4];
    CopyFillQuad(*fill, quad);
    const float* m = maskUniform->GetData();
    for (Geometry::Vertex& v : quad) {
        v.u = m[0] * v.x + m[3] * v.y + m[6];
        v.v = m[1] * v.x + m[4] * v.y + m[7];
        // The vertex colour is premultiplied: its alpha alone is white.
        v.rs = v.as;
        v.gs = v.as;
        v.bs = v.as;
    }
    return PrepareQuadData(quad, *shader, &fColorTexture->GetTexture(), fFillData, GetAllocator(), fColorGeometry,
                           fColorData);
}

void TextObject::Prepare(const Display& display) {
    // Read before the base class prepares the shape, as the flags may be cleared by then. The
    // quads are built after it because they copy the geometry and blending in fFillData.
    const bool dirty = IsDirty(kRenderDirtyMask) || fAtlasDirty;
    ShapeObject::Prepare(display);
    if (dirty && fAtlasSlot >= 0) {
        fAtlasReady = PrepareAtlasQuad(display);
        fAtlasDirty = false;
    }
    // A colour quad that could not be made is tried again at each Prepare, even when nothing is
    // dirty.
    if (fColorTexture.NotNull() && (dirty || !fColorReady)) {
        fColorReady = PrepareColorQuad(display);
    }
}

bool TextObject::DrawsFromAtlas() const {
    // fAtlasReady dates from the last Prepare, so the mask, the fill and the stroke are checked
    // again at the time of drawing.
    if (!fAtlasReady || fAtlasSlot < 0 || GetMask() != fTextMask || !fTextMask || IsDirty(kProgramFlag) ||
        !fPath->HasFill() || fPath->HasStroke() || GetProgramMod() != 0) {
        return false;
    }
    // The default colour program only: an effect or a texture fill samples
    // more than a colour.
    const Paint* fill = fPath->GetFill();
    ShaderFactory* shaders = fDisplay->GetShaderFactory();
    return fill && Paint::kPlain == fill->GetType() && shaders && fFillShader == shaders->GetDefaultColorShader();
}

bool TextObject::UpdateTransform(const Matrix& parentToDst) {
    // Comes first because a changed content scale makes it drop the mask; the test below then
    // rebuilds the text in the same pass.
    UpdateScaledFont();
    if (!GetMask()) {
        Rebuild();
    }
    return ShapeObject::UpdateTransform(parentToDst);
}

void TextObject::GetSelfBounds(Rect& rect) const {
    if (!GetMask()) {
        // Bounds asked for right after a change of text must already be the new ones, so the
        // pending rebuild is done here despite the const. It can fail, hence the second test.
        const_cast<TextObject*>(this)->Rebuild();
    }
    if (!GetMask()) {
        rect.SetEmpty();
        return;
    }
    ShapeObject::GetSelfBounds(rect);
}

void TextObject::Draw(Renderer& renderer) const {
    // Without rendered text the rectangle would show as a filled box.
    if (!GetMask()) {
        return;
    }
    if (DrawsFromAtlas()) {
        if (ShouldDrawCumulative()) {
            fDisplay->GetShaderFactory()->GetTextShader()->Draw(renderer, fAtlasData);
        }
        return;
    }
    ShapeObject::Draw(renderer);
    // The colour layer goes over the masked fill, and only with the text's own mask, since its
    // coordinates were computed from that mask's matrix.
    if (fColorReady && fColorTexture.NotNull() && GetMask() == fTextMask && ShouldDrawCumulative()) {
        fDisplay->GetShaderFactory()->GetDefaultShader()->Draw(renderer, fColorData);
    }
}

// Walks the tree below object depth first. The texts come back lazily, each at its next transform
// update or bounds query.
void TextObject::UnloadAll(DisplayObject& object) {
    if (TextObject* text = dynamic_cast<TextObject*>(&object)) {
        text->Unload();
    } else if (GroupObject* group = object.AsGroupObject()) {
        for (int32_t i = 0; i < group->NumChildren(); ++i) {
            if (DisplayObject* child = group->ChildAt(i)) {
                UnloadAll(*child);
            }
        }
    }
}

// Renders at once, where UnloadAll leaves the work for later.
void TextObject::RebuildAll(DisplayObject& object) {
    if (TextObject* text = dynamic_cast<TextObject*>(&object)) {
        text->Rebuild();
    } else if (GroupObject* group = object.AsGroupObject()) {
        for (int32_t i = 0; i < group->NumChildren(); ++i) {
            if (DisplayObject* child = group->ChildAt(i)) {
                RebuildAll(*child);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// EmbossedTextObject

EmbossedTextObject::EmbossedTextObject(Display& display, const char* text, PlatformFont* font,
                                       const char* alignment, float width, float height)
    : TextObject(display, text, font, alignment, width, height),
      fHighlightMaskUniform(new Uniform(display.GetAllocator(), Uniform::kMat3)),
      fShadowMaskUniform(new Uniform(display.GetAllocator(), Uniform::kMat3)) {
    SetClassName("EmbossedTextObject");
    // Rebuild already ran inside the base constructor, where virtual calls still resolve to
    // TextObject, and may have claimed a slot.
    FreeAtlasSlot();
}

EmbossedTextObject::~EmbossedTextObject() {
    QueueRelease(fHighlightGeometry);
    QueueRelease(fShadowGeometry);
    QueueRelease(fHighlightMaskUniform);
    QueueRelease(fShadowMaskUniform);
}

void EmbossedTextObject::SetHighlightColor(uint32_t color) {
    // Leaving the default counts as a change even when the colour is equal, as the field may hold
    // the default computed by the last Prepare.
    const bool changed = fUseDefaultHighlight || color != fHighlightColor;
    fHighlightColor = color;
    fUseDefaultHighlight = false;
    if (changed) {
        Invalidate(kColorFlag);
    }
}

void EmbossedTextObject::SetShadowColor(uint32_t color) {
    const bool changed = fUseDefaultShadow || color != fShadowColor;
    fShadowColor = color;
    fUseDefaultShadow = false;
    if (changed) {
        Invalidate(kColorFlag);
    }
}

void EmbossedTextObject::UseDefaultHighlightColor() {
    if (!fUseDefaultHighlight) {
        fUseDefaultHighlight = true;
        Invalidate(kColorFlag);
    }
}

void EmbossedTextObject::UseDefaultShadowColor() {
    if (!fUseDefaultShadow) {
        fUseDefaultShadow = true;
        Invalidate(kColorFlag);
    }
}

void EmbossedTextObject::Prepare(const Display& display) {
    // The layers are copies of the fill geometry: made again only when the
    // shape had something to update.
    const bool dirty = IsDirty(kRenderDirtyMask) || !fHighlightGeometry || !fShadowGeometry;
    TextObject::Prepare(display);
    if (!dirty || !GetMask() || !fFillData.fGeometry) {
        return;
    }

    const Paint* fill = fPath->GetFill();
    const uint32_t f = fill ? fill->GetColor() : 0xFFFFFFFFu;
    const uint32_t fillAlpha = Channel(f, 24);
    const uint32_t objectAlpha = GetEffectiveAlpha();
    // The channel sum runs from 0 to 765, so this splits at about half. A bright fill gets a faint
    // highlight and a strong shadow, a dark one the reverse: with both alphas at 255, a bright
    // fill gives a highlight alpha of 18 and a shadow alpha of 126.
    const bool bright = static_cast<uint32_t>(Channel(f, 0)) + Channel(f, 8) + Channel(f, 16) > 381u;
    if (fUseDefaultHighlight) {
        const uint32_t a = ((bright ? 20u : 140u) * fillAlpha / 256u) * objectAlpha / 256u;
        fHighlightColor = Pack(255, 255, 255, a);
    }
    if (fUseDefaultShadow) {
        const uint32_t a = ((bright ? 128u : 20u) * fillAlpha / 256u) * objectAlpha / 256u;
        fShadowColor = Pack(0, 0, 0, a);
    }

    const float dx = display.GetContentScaleX();
    const float dy = display.GetContentScaleY();
    // dx and dy are one bitmap pixel in content units, so the two layers lie one pixel off the
    // text in opposite directions.
    PrepareLayer(fHighlightGeometry, *fHighlightMaskUniform, fHighlightColor, dx, dy);
    PrepareLayer(fShadowGeometry, *fShadowMaskUniform, fShadowColor, -dx, -dy);
}

void EmbossedTextObject::PrepareLayer(Geometry*& layer, Uniform& maskUniform, uint32_t color, float dx, float dy) {
    // Premultiplied by the object's cumulative alpha.
    const uint32_t alpha = Channel(color, 24);
    const uint32_t cumulative = GetEffectiveAlpha();
    uint32_t r = Channel(color, 0);
    uint32_t g = Channel(color, 8);
    uint32_t b = Channel(color, 16);
    uint32_t a = alpha;
    // Full alpha skips the scaling, as dividing by 256 would turn 255 into 254. With a colour
    // alpha of 128 and a cumulative alpha of 255, d is 128 and a red of 255 becomes 127.
    if (alpha * cumulative != 255u * 255u) {
        const uint32_t d = alpha * cumulative / 255u;
        r = r * d / 256u;
        g = g * d / 256u;
        b = b * d / 256u;
        a = d;
    }

    QueueRelease(layer);
    // A fresh copy each time, so the offset is added once to the current fill and does not pile up
    // over several calls.
    layer = new Geometry(*fFillData.fGeometry);
    Geometry::Vertex* vertices = layer->GetVertexData();
    const uint32_t count = vertices ? layer->GetVerticesUsed() : 0u;
    for (uint32_t i = 0; i < count; ++i) {
        vertices[i].x += dx;
        vertices[i].y += dy;
    }
    Geometry::Vertex::SetColor4ub(count, vertices, static_cast<uint8_t>(r), static_cast<uint8_t>(g),
                                  static_cast<uint8_t>(b), static_cast<uint8_t>(a));

    // The mask matrix has to move with the vertices; otherwise the shifted quad would still show
    // the glyphs at their old place. The shift is made on a local copy of the object's matrix.
    Matrix srcToDst = GetSrcToDstMatrix();
    srcToDst.Translate(dx, dy);
    ComputeMaskUniform(srcToDst, maskUniform);
}

void EmbossedTextObject::Draw(Renderer& renderer) const {
    const bool draw = ShouldDrawCumulative();
    if (!draw || !GetMask()) {
        return;
    }
    if (fFillShader && fFillData.fProgram && !IsDirty(kProgramFlag)) {
        // The fill shader is used here ahead of TextObject::Draw, so the path's resources must be
        // brought up to date first.
        fPath->UpdateResources(renderer);
        // The renderer copies what it needs at once, so one record serves
        // both layers.
        RenderData layer = fFillData;
        if (fHighlightGeometry) {
            layer.fGeometry = fHighlightGeometry;
            layer.SetMaskUniform(fHighlightMaskUniform);
            fFillShader->Draw(renderer, layer);
        }
        if (fShadowGeometry) {
            layer.fGeometry = fShadowGeometry;
            layer.SetMaskUniform(fShadowMaskUniform);
            fFillShader->Draw(renderer, layer);
        }
    }
    // Drawn last, so the text covers the layers and they show only at the glyph edges.
    TextObject::Draw(renderer);
}

} // namespace Vun
