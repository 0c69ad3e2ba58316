/*
 * Holds the colour, blend state, texture and optional effect that display objects are drawn with.
 * Setters record a change in the dirty byte, tell the observer, or both; later UpdatePaint copies
 * blend state, texture and effect uniforms into RenderData, and UpdateColor writes the colour into
 * the vertices. The observer shares one tagged word with a block of seldom needed fields, so that
 * word is read through GetRare or GetObserver. The derived paints differ in where their texture
 * comes from and which types they answer to, and a mask built on a bitmap paint adds bounds and
 * hit tests.
 */
#include "Vun_Paint.h"

#include "Vun_Geometry.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_NumberConversion.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_RGBA.h"
#include "Vun_Rect.h"
#include "Vun_RenderData.h"
#include "Vun_Shader.h"
#include "Vun_ShaderData.h"
#include "Vun_ShaderFactory.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"
#include "Vun_Vertex2.h"

extern "C" {
#include "lua.h"
}

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

uint32_t PackBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return RGBA{r, g, b, a}.Packed();
}

} // namespace

// ----------------------------------------------------------------------------
// Paint

Paint* Paint::NewColor(uint32_t color, const TexturePtr& texture) {
    Paint* paint = new Paint(texture);
    // The field is set directly because a new paint has no observer to tell.
    paint->fColor = color;
    return paint;
}

Paint* Paint::NewColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a, const TexturePtr& texture) {
    return NewColor(PackBytes(r, g, b, a), texture);
}

bool Paint::ColorDiffers(const Paint* a, const Paint* b) {
    return !a || !b || a->fColor != b->fColor;
}

// The paint starts with kBlendFlag set so that the first UpdatePaint writes its blend mode and
// equation even if no setter was ever called.
Paint::Paint(const TexturePtr& texture)
    : fColor(0xFFFFFFFFu),
      fBlendEquation(0),
      fPremultiplied(1),
      fType(kPlain),
      fDirty(kBlendFlag),
      fObserverOrRare(0),
      fResource(texture) {}

const BlendMode Paint::kDefaultBlendMode;

Paint::~Paint() {
    // The effect hands its uniforms and offscreen targets to the observer's
    // scene, so it goes while the observer is still known.
    RareParts* rare = GetRare();
    // Without rare parts the word holds just the observer, which the paint does not own, so there
    // is nothing to free.
    if (!rare) {
        return;
    }
    delete rare->fEffect;
    rare->fEffect = nullptr;
    if (LuaUserdataProxy* proxy = rare->fProxy) {
        // Lua keeps a dead proxy: reads give nothing from now on.
        rare->fProxy = nullptr;
        proxy->DetachUserdata();
        proxy->ReleaseOwnReference();
    }
    // The plain observer pointer goes back into the word before the parts are deleted. Otherwise
    // the tagged word would still point at freed memory, and GetObserver would read it.
    fObserverOrRare = reinterpret_cast<uintptr_t>(rare->fObserver);
    delete rare;
}

// Gives the rare parts, making them on first use. The observer is copied out of the word before
// the word is overwritten with the tagged pointer. The tag relies on the low bit of both pointers
// being zero, so neither may point to an odd address.
Paint::RareParts& Paint::Rare() {
    RareParts* rare = GetRare();
    if (!rare) {
        rare = new RareParts;
        rare->fObserver = reinterpret_cast<MDisplayObserver*>(fObserverOrRare);
        fObserverOrRare = reinterpret_cast<uintptr_t>(rare) | kRareBit;
    }
    return *rare;
}

// Without rare parts GetBlendMode already reports the default, so storing the default needs no
// allocation. Once the parts exist the default must be written too, or the earlier mode would stay
// in force.
void Paint::StoreBlendMode(const BlendMode& mode) {
    if (RareParts* rare = GetRare()) {
        rare->fBlendMode = mode;
    } else if (mode != kDefaultBlendMode) {
        Rare().fBlendMode = mode;
    }
}

void Paint::Invalidate(uint8_t bits) {
    // The bits are kept even when there is no observer, so the next UpdatePaint or UpdateColor
    // still picks up the change.
    fDirty |= bits;
    MDisplayObserver* observer = GetObserver();
    if (!observer) {
        return;
    }
    uint16_t objectBits = 0;
    // The switch compares the whole value, so callers pass one flag at a time; two changes need
    // two calls.
    switch (bits) {
    case kColorFlag:
    case kEffectVertexFlag:
        objectBits = MDisplayObserver::kColorFlag;
        break;
    case kBlendFlag:
    case kEffectUniformFlag:
        objectBits = MDisplayObserver::kPaintFlag;
        break;
    case kTextureTransformFlag:
        objectBits = MDisplayObserver::kGeometryFlag;
        break;
    default:
        break;
    }
    observer->Invalidate(objectBits);
}

void Paint::UpdatePaint(RenderData& data) {
    // Blend state is written only when marked dirty; otherwise data keeps the blend fields it
    // already has.
    if (fDirty & kBlendFlag) {
        data.fBlendMode = GetBlendMode();
        data.fBlendEquation = static_cast<RenderTypes::BlendEquation>(fBlendEquation);
        fDirty &= static_cast<uint8_t>(~kBlendFlag);
    }
    // The texture has no dirty bit and is written on every call. GetTexture is virtual, so a
    // composite supplies its first paint's texture here.
    data.fFillTexture0 = GetTexture();
    if (fDirty & kEffectUniformFlag) {
        const Shader* effect = GetEffect();
        const ShaderData* effectData = effect ? effect->GetData() : nullptr;
        for (int i = 0; i < 4; ++i) {
            // All four slots are written. Null clears those left by an effect that has been
            // removed or that has no data.
            data.SetUserUniform(i, effectData ? effectData->GetUniform(i) : nullptr);
        }
        fDirty &= static_cast<uint8_t>(~kEffectUniformFlag);
    }
}

Texture* Paint::GetTexture() const {
    return fResource.NotNull() ? &fResource->GetTexture() : nullptr;
}

Paint* Paint::AsPaint(Type type) {
    return type == kPlain ? this : nullptr;
}

void Paint::SetColor(uint32_t color) {
    if (color == fColor) {
        return;
    }
    fColor = color;
    // The observer is told directly and fDirty is left as it is, since UpdateColor writes the
    // colour on every call without looking at kColorFlag.
    if (MDisplayObserver* observer = GetObserver()) {
        observer->Invalidate(MDisplayObserver::kColorFlag);
    }
}

RenderTypes::BlendType Paint::GetBlend() const {
    return RenderTypes::BlendTypeForBlendMode(GetBlendMode(), IsPremultiplied());
}

void Paint::SetBlend(RenderTypes::BlendType type) {
    // The current mode is first turned into a blend type for this paint's premultiplied state, so
    // the comparison is between types, while SetBlendMode compares the full modes.
    if (GetBlend() == type) {
        return;
    }
    Invalidate(kBlendFlag);
    StoreBlendMode(BlendMode(type, IsPremultiplied()));
}

void Paint::SetBlendMode(const BlendMode& mode) {
    if (mode == GetBlendMode()) {
        return;
    }
    Invalidate(kBlendFlag);
    StoreBlendMode(mode);
}

void Paint::SetBlendEquation(RenderTypes::BlendEquation equation) {
    if (static_cast<uint8_t>(equation) == fBlendEquation) {
        return;
    }
    Invalidate(kBlendFlag);
    fBlendEquation = static_cast<uint8_t>(equation);
}

void Paint::UpdateColor(Geometry& geometry, uint8_t objectAlpha) {
    RGBA color = RGBA::FromPacked(fColor);
    // Object alpha goes in before premultiplying, so that the colour channels are scaled by the
    // combined alpha. An opaque paint with red 200 and object alpha 128 ends with alpha near 128
    // and red near 100.
    color.ModulateAlpha(objectAlpha);
    if (IsPremultiplied()) {
        color.PremultiplyAlpha();
    }
    // The shift by 8 below divides by 256, so even 255 times 255 gives 65025 >> 8 = 254. Opaque
    // white skips the multiplication to keep the per-vertex colours exact.
    const bool isWhite = color.Packed() == 0xFFFFFFFFu;
    const Shader* effect = GetEffect();
    // Effect data is fetched only when marked dirty; otherwise the ux to uw fields of the vertices
    // are left untouched.
    const ShaderData* effectData = (effect && (fDirty & kEffectVertexFlag)) ? effect->GetData() : nullptr;
    float userData[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    if (effectData) {
        effectData->GetVertexData(userData[0], userData[1], userData[2], userData[3]);
    }
    const uint32_t count = geometry.GetVerticesUsed();
    Geometry::Edit edit(geometry);
    Geometry::Vertex* vertices = edit.Vertices();
    // When present, this array is read with the vertex index, so it must have an entry for each
    // used vertex.
    const uint32_t* perVertex = geometry.GetPerVertexColorData();
    for (uint32_t i = 0; i < count; ++i) {
        Geometry::Vertex& v = vertices[i];
        if (perVertex) {
            RGBA c = RGBA::FromPacked(perVertex[i]);
            if (!isWhite) {
                c.r = static_cast<uint8_t>((static_cast<unsigned>(c.r) * color.r) >> 8);
                c.g = static_cast<uint8_t>((static_cast<unsigned>(c.g) * color.g) >> 8);
                c.b = static_cast<uint8_t>((static_cast<unsigned>(c.b) * color.b) >> 8);
                c.a = static_cast<uint8_t>((static_cast<unsigned>(c.a) * color.a) >> 8);
            }
            v.rs = c.r;
            v.gs = c.g;
            v.bs = c.b;
            v.as = c.a;
        } else {
            v.rs = color.r;
            v.gs = color.g;
            v.bs = color.b;
            v.as = color.a;
        }
        if (effectData) {
            v.ux = userData[0];
            v.uy = userData[1];
            v.uz = userData[2];
            v.uw = userData[3];
        }
    }
    fDirty &= static_cast<uint8_t>(~kEffectVertexFlag);
}

void Paint::SetEffect(Shader* shader) {
    Shader* const previous = GetEffect();
    // Setting the same effect again must stop here, because the code below deletes the previous
    // effect and would free the one being set.
    if (shader == previous) {
        return;
    }
    if (shader && shader->GetData()) {
        // An effect passes its parameters either as uniforms or in the vertices, and the flag
        // chosen decides whether UpdatePaint or UpdateColor delivers them. An effect without data
        // needs neither.
        if (shader->UsesUniforms()) {
            Invalidate(kEffectUniformFlag);
        } else {
            Invalidate(kEffectVertexFlag);
        }
    }
    // The old effect's uniforms are still in the render data, so the flag makes the next
    // UpdatePaint replace or clear them, even when the new effect is null or uses vertex data.
    if (previous && previous->UsesUniforms()) {
        Invalidate(kEffectUniformFlag);
    }
    if (MDisplayObserver* observer = GetObserver()) {
        observer->Invalidate(MDisplayObserver::kProgramFlag | MDisplayObserver::kPaintFlag);
    }
    delete previous;
    // shader differs from previous, so one of them is set: the rare parts
    // exist already or are made for the new effect.
    Rare().fEffect = shader;
    if (shader) {
        shader->SetPaint(this);
    }
}

Shader* Paint::GetShader(ShaderFactory& factory) const {
    if (Shader* effect = GetEffect()) {
        return effect;
    }
    // The choice follows the type and not the texture: a plain paint gets the colour shader even
    // if it was given a texture resource.
    return IsTextureType() ? factory.GetDefaultShader() : factory.GetDefaultColorShader();
}

void Paint::PushEffectProxy(lua_State* L) const {
    if (Shader* effect = GetEffect()) {
        effect->PushProxy(L);
    } else {
        lua_pushnil(L);
    }
}

void Paint::PushProxy(lua_State* L) {
    RareParts& rare = Rare();
    // The adapter is handed over only when the proxy is made, so a later SetAdapter does not
    // change an existing proxy. After DetachProxy the next push makes a new one.
    if (!rare.fProxy) {
        rare.fProxy = LuaUserdataProxy::New(L, this);
        rare.fProxy->SetAdapter(GetAdapter());
    }
    rare.fProxy->Push(L);
}

// ----------------------------------------------------------------------------
// BitmapPaint

BitmapPaint::BitmapPaint(const TexturePtr& texture) : Paint(texture) {
    // Each constructor in the chain sets its own type after its base has run, so the most derived
    // one wins: an image sheet paint goes from kPlain to kBitmap to kImageSheet.
    SetType(kBitmap);
}

BitmapPaint* BitmapPaint::NewFromFile(TextureFactory& factory, const char* filename, int baseDir, uint32_t flags) {
    TexturePtr resource = factory.FindOrCreate(filename, baseDir, flags, false);
    if (!resource.NotNull()) {
        return nullptr;
    }
    PlatformBitmap* bitmap = resource->GetBitmap();
    // The format is checked on what the factory returned. A resource without a bitmap passes.
    if (bitmap && bitmap->GetFormat() == PlatformBitmap::kMask) {
        return nullptr;
    }
    return new BitmapPaint(resource);
}

BitmapPaint* BitmapPaint::NewFromFilePath(TextureFactory& factory, const FilePath& path, uint32_t flags, bool isMask) {
    TexturePtr resource = factory.FindOrCreate(path.filename.c_str(), path.baseDirectory, flags, isMask);
    if (!resource.NotNull()) {
        return nullptr;
    }
    PlatformBitmap* bitmap = resource->GetBitmap();
    const bool isMaskBitmap = bitmap && bitmap->GetFormat() == PlatformBitmap::kMask;
    // A resource without a bitmap counts as not being a mask, so it is refused when isMask is true
    // and accepted when it is false.
    if (isMask != isMaskBitmap) {
        return nullptr;
    }
    return new BitmapPaint(resource);
}

BitmapPaint* BitmapPaint::NewFromBitmap(TextureFactory& factory, PlatformBitmap* bitmap, bool reuse) {
    TexturePtr resource = factory.FindOrCreateForBitmap(bitmap, reuse);
    return resource.NotNull() ? new BitmapPaint(resource) : nullptr;
}

BitmapPaint* BitmapPaint::NewFromText(TextureFactory& factory, const char* text, const PlatformFont& font, int width,
                                      int height, const char* alignment, float& baselineOffset) {
    TexturePtr resource = factory.CreateTextTexture(text, font, width, height, alignment, baselineOffset);
    return resource.NotNull() ? new BitmapPaint(resource) : nullptr;
}

Paint* BitmapPaint::AsPaint(Type type) {
    // There is no fallback to Paint, so asking a bitmap paint for kPlain gives null.
    return type == kBitmap ? this : nullptr;
}

PlatformBitmap* BitmapPaint::GetBitmap() const {
    const TexturePtr& resource = GetTextureResource();
    return resource.NotNull() ? resource->GetBitmap() : nullptr;
}

// ----------------------------------------------------------------------------
// GradientPaint

GradientPaint::Direction GradientPaint::DirectionForString(const char* name) {
    if (name) {
        if (std::strcmp(name, "up") == 0) {
            return kUp;
        }
        if (std::strcmp(name, "right") == 0) {
            return kRight;
        }
        if (std::strcmp(name, "left") == 0) {
            return kLeft;
        }
    }
    // A null name, "down" and unknown names all end here; the comparison is case-sensitive.
    return kDown;
}

GradientPaint::GradientPaint(const TexturePtr& texture) : BitmapPaint(texture) {
    SetType(kGradient);
}

GradientPaint* GradientPaint::New(TextureFactory& factory, uint32_t color1, uint32_t color2, int32_t direction,
                                  float angle) {
    // Indexed by direction, so the entries must keep the order of the Direction enum. The check
    // below turns anything outside 0 to 3 into kLeft and so keeps the index inside the table.
    static const PlatformBitmap::Orientation kOrientations[] = {
        PlatformBitmap::kUp, PlatformBitmap::kRight, PlatformBitmap::kDown, PlatformBitmap::kLeft};
    if (direction < 0 || direction > 3) {
        direction = kLeft;
    }
    constexpr uint32_t kTexels = 32;
    auto* bitmap = new MemoryBitmap(nullptr, 1, kTexels, PlatformBitmap::kRGBA, kOrientations[direction]);
    bitmap->SetProperty(PlatformBitmap::kIsPremultiplied, true);

    // Scales the colour channels by alpha and truncates: alpha 128 and red 200 give 0.502 * 200,
    // stored as 100. Doing this before mixing keeps the hidden colour of a transparent end from
    // tinting the ramp.
    auto premultiply = [](uint32_t packed) {
        RGBA c = RGBA::FromPacked(packed);
        const double a = c.a / 255.0;
        c.r = static_cast<uint8_t>(a * c.r);
        c.g = static_cast<uint8_t>(a * c.g);
        c.b = static_cast<uint8_t>(a * c.b);
        return c;
    };
    const RGBA c1 = premultiply(color1);
    const RGBA c2 = premultiply(color2);
    auto* texels = reinterpret_cast<uint32_t*>(bitmap->WriteAccess());
    texels[kTexels - 1] = c1.Packed();
    texels[0] = c2.Packed();
    for (uint32_t i = 1; i < kTexels - 1; ++i) {
        // The share of color1 grows with the texel index. With red 255 in color1 and 0 in color2,
        // texel 15 has t = 15/31 and stores 123. The two ends are written above, so the loop
        // covers texels 1 to 30.
        const double t = i / 31.0;
        auto mix = [t](uint8_t a, uint8_t b) { return static_cast<uint8_t>(a * t + b * (1.0 - t)); };
        texels[i] = PackBytes(mix(c1.r, c2.r), mix(c1.g, c2.g), mix(c1.b, c2.b), mix(c1.a, c2.a));
    }
    // U stays as it was, and V becomes 0.96875, one texel short of the full 32.
    bitmap->SetNormalization(bitmap->GetNormalizationU(), 31.0f / 32.0f);

    TexturePtr resource = factory.FindOrCreateForBitmap(bitmap, false);
    if (!resource.NotNull()) {
        return nullptr;
    }
    auto* paint = new GradientPaint(resource);
    // The limit is 2 to the power -23, about 1.2e-7; an angle closer to zero than that leaves the
    // transform without a rotation.
    if (std::fabs(angle) >= 1.0f / 8388608.0f) {
        paint->GetTransform().SetProperty(Transform::kRotation, angle);
    }
    // No observer is set yet, so this only marks the dirty byte.
    paint->Invalidate(kTextureTransformFlag);
    return paint;
}

Paint* GradientPaint::AsPaint(Type type) {
    return (type == kBitmap || type == kGradient) ? this : nullptr;
}

uint32_t GradientPaint::GetGradientColor(int which) const {
    PlatformBitmap* bitmap = GetBitmap();
    if (!bitmap) {
        return 0;
    }
    const auto* texels = static_cast<const uint32_t*>(bitmap->GetBits(nullptr));
    // The texel comes back as stored, and New stores premultiplied colours: red 200 with alpha 128
    // is read as 100.
    return texels ? texels[which == 0 ? 31 : 0] : 0;
}

void GradientPaint::SetGradientColor(int which, uint32_t color) {
    // The cast holds for the MemoryBitmap that New creates. A gradient paint constructed directly
    // must have the same kind of bitmap with 32 texels, since texel 31 is addressed below.
    auto* bitmap = static_cast<MemoryBitmap*>(GetBitmap());
    if (!bitmap) {
        return;
    }
    auto* texels = reinterpret_cast<uint32_t*>(bitmap->WriteAccess());
    texels[which == 0 ? 31 : 0] = color;
    if (Texture* texture = GetTexture()) {
        // The paint still refers to the same texture, so nothing else signals that its pixels have
        // changed; the texture is marked here and the scene after it.
        texture->Invalidate();
    }
    if (MDisplayObserver* observer = GetObserver()) {
        observer->InvalidateScene();
    }
}

// ----------------------------------------------------------------------------
// CompositePaint

CompositePaint::CompositePaint(Paint* paint1, Paint* paint2)
    : Paint(TexturePtr()), fPaint1(paint1), fPaint2(paint2) {
    // The composite's own texture resource is empty; its textures come from the two paints it
    // owns.
    SetType(kComposite);
}

CompositePaint::~CompositePaint() {
    delete fPaint2;
    delete fPaint1;
}

void CompositePaint::UpdatePaint(RenderData& data) {
    // The base call supplies the composite's own blend state and effect uniforms; those of the two
    // inner paints are not used. Only their textures are taken, into slots 0 and 1.
    Paint::UpdatePaint(data);
    data.fFillTexture0 = fPaint1 ? fPaint1->GetTexture() : nullptr;
    data.SetFillTexture1(fPaint2 ? fPaint2->GetTexture() : nullptr);
}

Texture* CompositePaint::GetTexture() const {
    // The base version would look at the composite's own empty resource and give null.
    return fPaint1 ? fPaint1->GetTexture() : nullptr;
}

Paint* CompositePaint::AsPaint(Type type) {
    if (Paint* self = Paint::AsPaint(type)) {
        return self;
    }
    // The first paint is asked before the second, so with two bitmap paints kBitmap yields the
    // first.
    if (Paint* p = fPaint1 ? fPaint1->AsPaint(type) : nullptr) {
        return p;
    }
    return fPaint2 ? fPaint2->AsPaint(type) : nullptr;
}

// ----------------------------------------------------------------------------
// CameraPaint

CameraPaint::CameraPaint(const TexturePtr& videoTexture) : Paint(videoTexture) {
    SetType(kCamera);
    Invalidate(kTextureTransformFlag);
}

// ----------------------------------------------------------------------------
// BitmapMask

BitmapMask* BitmapMask::Create(TextureFactory& factory, const FilePath& path) {
    // Passing true for isMask refuses an ordinary image, so a mask made here has a one-byte
    // bitmap.
    BitmapPaint* paint = BitmapPaint::NewFromFilePath(factory, path, PlatformBitmap::kIsFullResolution, true);
    return paint ? new BitmapMask(paint) : nullptr;
}

// A size of zero or less is stored as -1, which GetContentSize takes as not set.
BitmapMask::BitmapMask(BitmapPaint* paint, float contentWidth, float contentHeight)
    : fPaint(paint), fContentWidth(contentWidth > 0.0f ? contentWidth : -1.0f),
      fContentHeight(contentHeight > 0.0f ? contentHeight : -1.0f) {}

BitmapMask::~BitmapMask() {
    delete fPaint;
}

void BitmapMask::GetContentSize(float& width, float& height) const {
    // Both sides must be set for the content size to count. A width of 40 with a height of -1
    // gives the texture's size for both, not a mixture.
    if (fContentWidth > 0.0f && fContentHeight > 0.0f) {
        width = fContentWidth;
        height = fContentHeight;
        return;
    }
    const Paint::TexturePtr& resource = fPaint->GetTextureResource();
    width = resource.NotNull() ? static_cast<float>(resource->GetWidth()) : 0.0f;
    height = resource.NotNull() ? static_cast<float>(resource->GetHeight()) : 0.0f;
}

void BitmapMask::SetContentSize(float width, float height) {
    // A negative value leaves that side as it was. Zero is stored, and GetContentSize then falls
    // back to the texture's size.
    if (width >= 0.0f) {
        fContentWidth = width;
    }
    if (height >= 0.0f) {
        fContentHeight = height;
    }
}

void BitmapMask::GetSelfBounds(Rect& rect) const {
    float w = 0.0f;
    float h = 0.0f;
    GetContentSize(w, h);
    // A mask of 100 by 60 spans -50 to 50 and -30 to 30 before its transform is applied.
    rect = Rect(-0.5f * w, -0.5f * h, 0.5f * w, 0.5f * h);
    // Working on a copy keeps this const method from changing the mask's own transform.
    Transform transform(fTransform);
    transform.Update().Apply(rect);
}

bool BitmapMask::HitTest(float x, float y) const {
    PlatformBitmap* bitmap = fPaint->GetBitmap();
    if (!bitmap) {
        return false;
    }
    float w = 0.0f;
    float h = 0.0f;
    GetContentSize(w, h);
    // Written as negated comparisons so that NaN is refused along with zero and negative sizes,
    // before the divisions below.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        return false;
    }
    // Mask space is centred on the mask and content-sized; the bitmap
    // answers by pixel, stepping over its padded rows.
    const double u = (x / w + 0.5) * bitmap->Width();
    const double v = (y / h + 0.5) * bitmap->Height();
    // Rounding down first keeps a point just outside the left or top edge outside: -0.2 becomes
    // -1, where a plain cast would give 0. The saturating cast keeps far-off points from
    // overflowing int32_t.
    return bitmap->HitTest(nullptr, Vun_SaturatingCast<int32_t>(std::floor(u)), Vun_SaturatingCast<int32_t>(std::floor(v)),
                           0);
}

} // namespace Vun
