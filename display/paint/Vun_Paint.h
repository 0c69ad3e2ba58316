// What display objects are filled and stroked with: a plain colour, an image,
// a two-colour gradient, a composite of two paints or the camera picture.
// Every paint holds a colour (multiplied into the vertices), a blend mode and
// equation and a texture resource; the display object that owns it is its
// observer and is invalidated by every change. Also the bitmap mask of
// display objects, built on a bitmap paint.
#pragma once

#include "Vun_Array.h"
#include "Vun_BlendMode.h"
#include "Vun_MEffectObserver.h"
#include "Vun_RenderTypes.h"
#include "Vun_SharedPtr.h"
#include "Vun_Transform.h"
#include "Vun_Vertex2.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class Display;
class Geometry;
class LuaUserdataProxy;
class MDisplayObserver;
class MLuaUserdataAdapter;
class PlatformBitmap;
class PlatformFont;
class RenderData;
class Shader;
class ShaderFactory;
class Texture;
class TextureFactory;
class TextureResource;
struct Rect;
struct FilePath;

class Paint : public MEffectObserver {
public:
    using TexturePtr = SharedPtr<TextureResource>;

    enum Type : uint8_t {
        kPlain = 0,
        kBitmap = 1,
        kImageSheet = 2,
        kGradient = 3,
        kComposite = 4,
        kCamera = 5,
    };

    enum DirtyFlags : uint8_t {
        kColorFlag = 0x1,
        kBlendFlag = 0x2,
        kEffectVertexFlag = 0x4,
        kEffectUniformFlag = 0x8,
        kTextureTransformFlag = 0x10,
    };

    static Paint* NewColor(uint32_t color, const TexturePtr& texture);
    static Paint* NewColorFromBytes(uint8_t r, uint8_t g, uint8_t b, uint8_t a, const TexturePtr& texture);
    // True when either paint is missing or their colours differ.
    static bool ColorDiffers(const Paint* a, const Paint* b);

    explicit Paint(const TexturePtr& texture);
    virtual ~Paint();

    Paint(const Paint&) = delete;
    Paint& operator=(const Paint&) = delete;

    virtual void UpdatePaint(RenderData& data);
    virtual Texture* GetTexture() const;
    // This paint, or the part of it, of the given type; null when none.
    virtual Paint* AsPaint(Type type);
    virtual void GetTextureTransform(Transform& out) const {}
    // Maps freshly generated unit texture coordinates into the part of the
    // texture the paint shows (image-sheet frames).
    virtual void ApplyUVTransform(Array<Vertex2>& uvs) const {}
    virtual const MLuaUserdataAdapter* GetAdapter() const {
        const RareParts* rare = GetRare();
        return rare ? rare->fAdapter : nullptr;
    }
    virtual PlatformBitmap* GetBitmap() const { return nullptr; }

    // ORs bits into the dirty byte and invalidates the observer with the
    // matching display-object bit (colour or effect vertex data: colour;
    // blend or effect uniforms: paint; texture transform: geometry; any
    // other value, such as two bits at once: none).
    void Invalidate(uint8_t bits);
    void EffectVertexDataDidChange() final { Invalidate(kEffectVertexFlag); }
    void EffectUniformsDidChange() final { Invalidate(kEffectUniformFlag); }

    uint32_t GetColor() const { return fColor; }
    void SetColor(uint32_t color);
    RenderTypes::BlendType GetBlend() const;
    void SetBlend(RenderTypes::BlendType type);
    const BlendMode& GetBlendMode() const {
        const RareParts* rare = GetRare();
        return rare ? rare->fBlendMode : kDefaultBlendMode;
    }
    void SetBlendMode(const BlendMode& mode);
    RenderTypes::BlendEquation GetBlendEquation() const { return static_cast<RenderTypes::BlendEquation>(fBlendEquation); }
    void SetBlendEquation(RenderTypes::BlendEquation equation);
    bool IsPremultiplied() const { return fPremultiplied != 0; }

    // The effect (owned; null when none). Setting one takes ownership,
    // deletes the previous effect and makes this paint the new one's owner.
    void SetEffect(Shader* shader);
    Shader* GetEffect() const {
        const RareParts* rare = GetRare();
        return rare ? rare->fEffect : nullptr;
    }
    // The shader that draws this paint: its effect, else the factory's
    // default shader (texture paints) or default colour shader (plain).
    Shader* GetShader(ShaderFactory& factory) const;
    // Pushes the effect's proxy, or nil without an effect.
    void PushEffectProxy(lua_State* L) const;

    // Writes the paint's colour, modulated by the object's alpha, into the
    // used vertices (per-vertex colours are multiplied by it).
    void UpdateColor(Geometry& geometry, uint8_t objectAlpha);

    // The paint's Lua proxy, made on first use.
    void PushProxy(lua_State* L);
    // Lua finalised the proxy: forget it.
    void DetachProxy() {
        if (RareParts* rare = GetRare()) {
            rare->fProxy = nullptr;
        }
    }
    LuaUserdataProxy* GetProxy() const {
        const RareParts* rare = GetRare();
        return rare ? rare->fProxy : nullptr;
    }
    // The adapter of proxies made from now on (the paint library's).
    void SetAdapter(const MLuaUserdataAdapter* adapter) {
        if (adapter || GetRare()) {
            Rare().fAdapter = adapter;
        }
    }

    uint8_t GetType() const { return fType; }
    bool IsTextureType() const { return fType >= kBitmap && fType <= kCamera; }
    uint8_t GetDirty() const { return fDirty; }
    void ClearDirty(uint8_t bits) { fDirty &= static_cast<uint8_t>(~bits); }

    MDisplayObserver* GetObserver() const final {
        const RareParts* rare = GetRare();
        return rare ? rare->fObserver : reinterpret_cast<MDisplayObserver*>(fObserverOrRare);
    }
    void SetObserver(MDisplayObserver* observer) {
        if (RareParts* rare = GetRare()) {
            rare->fObserver = observer;
        } else {
            fObserverOrRare = reinterpret_cast<uintptr_t>(observer);
        }
    }
    const TexturePtr& GetTextureResource() const { return fResource; }

protected:
    void SetType(Type type) { fType = type; }

private:
    static const BlendMode kDefaultBlendMode;
    // A blend mode other than the default goes with the rare parts.
    void StoreBlendMode(const BlendMode& mode);

    uint32_t fColor;
    uint8_t fBlendEquation;
    uint8_t fPremultiplied;
    uint8_t fType;
    uint8_t fDirty;
    // What few paints have: an effect, a Lua proxy and its adapter, a blend
    // mode other than the default. Made on first use, kept until the paint
    // goes; the observer moves into them.
    struct RareParts {
        Shader* fEffect = nullptr;
        LuaUserdataProxy* fProxy = nullptr;
        const MLuaUserdataAdapter* fAdapter = nullptr;
        MDisplayObserver* fObserver = nullptr;
        BlendMode fBlendMode;
    };
    static constexpr uintptr_t kRareBit = 1;
    RareParts* GetRare() const {
        return (fObserverOrRare & kRareBit) ? reinterpret_cast<RareParts*>(fObserverOrRare & ~kRareBit) : nullptr;
    }
    RareParts& Rare();

    // The observer; once the paint has rare parts, those parts (which hold
    // the observer), marked by the low bit.
    uintptr_t fObserverOrRare;
    TexturePtr fResource;
};

class BitmapPaint : public Paint {
public:
    // The image file's paint; null when the file is missing, cannot be made
    // into a texture, or is a one-byte mask.
    static BitmapPaint* NewFromFile(TextureFactory& factory, const char* filename, int baseDir, uint32_t flags);
    // As NewFromFile from a FilePath; with isMask only one-byte masks are
    // taken, without it they are refused.
    static BitmapPaint* NewFromFilePath(TextureFactory& factory, const FilePath& path, uint32_t flags, bool isMask);
    // A paint over an existing bitmap (which the resource then owns).
    static BitmapPaint* NewFromBitmap(TextureFactory& factory, PlatformBitmap* bitmap, bool reuse);
    // A paint over text the platform renders in font into a one-byte bitmap
    // (wrapped at width, height when not 0); writes the baseline offset.
    // Null when the platform renders nothing.
    static BitmapPaint* NewFromText(TextureFactory& factory, const char* text, const PlatformFont& font, int width,
                                    int height, const char* alignment, float& baselineOffset);

    explicit BitmapPaint(const TexturePtr& texture);

    Paint* AsPaint(Type type) override;
    void GetTextureTransform(Transform& out) const override { out = fTransform; }
    PlatformBitmap* GetBitmap() const override;

    Transform& GetTransform() { return fTransform; }
    const Transform& GetTransform() const { return fTransform; }

private:
    Transform fTransform;
};

class GradientPaint : public BitmapPaint {
public:
    enum Direction : int32_t { kUp = 0, kRight = 1, kDown = 2, kLeft = 3 };

    static Direction DirectionForString(const char* name);
    // A 1 x 32 premultiplied ramp from color1 (texel 31) to color2 (texel
    // 0) drawn in direction, rotated by angle degrees.
    static GradientPaint* New(TextureFactory& factory, uint32_t color1, uint32_t color2, int32_t direction,
                              float angle);

    explicit GradientPaint(const TexturePtr& texture);

    Paint* AsPaint(Type type) override;

    // The end colours: 0 is color1 (texel 31), 1 is color2 (texel 0).
    uint32_t GetGradientColor(int which) const;
    void SetGradientColor(int which, uint32_t color);
};

class CompositePaint : public Paint {
public:
    // Owns both paints.
    CompositePaint(Paint* paint1, Paint* paint2);
    ~CompositePaint() override;

    void UpdatePaint(RenderData& data) override;
    Texture* GetTexture() const override;
    Paint* AsPaint(Type type) override;
    void ApplyUVTransform(Array<Vertex2>& uvs) const override {
        if (fPaint1) {
            fPaint1->ApplyUVTransform(uvs);
        }
    }

    Paint* GetPaint1() const { return fPaint1; }
    Paint* GetPaint2() const { return fPaint2; }

private:
    Paint* fPaint1;
    Paint* fPaint2;
};

class CameraPaint : public Paint {
public:
    explicit CameraPaint(const TexturePtr& videoTexture);

    Paint* AsPaint(Type type) override { return type == kCamera ? this : Paint::AsPaint(type); }
    void GetTextureTransform(Transform& out) const override { out.Rotate(90.0f); }
};

class BitmapMask {
public:
    // The mask of a one-byte image file; null when it cannot be loaded.
    static BitmapMask* Create(TextureFactory& factory, const FilePath& path);

    // Takes ownership of paint.
    BitmapMask(BitmapPaint* paint, float contentWidth = -1.0f, float contentHeight = -1.0f);
    ~BitmapMask();

    BitmapMask(const BitmapMask&) = delete;
    BitmapMask& operator=(const BitmapMask&) = delete;

    void GetContentSize(float& width, float& height) const;
    void SetContentSize(float width, float height);
    void GetSelfBounds(Rect& rect) const;
    // The point in mask space (centred on the mask) is over a set pixel.
    bool HitTest(float x, float y) const;

    BitmapPaint& GetPaint() const { return *fPaint; }
    Transform& GetTransform() { return fTransform; }

private:
    BitmapPaint* fPaint;
    Transform fTransform;
    float fContentWidth;
    float fContentHeight;
};

} // namespace Vun
