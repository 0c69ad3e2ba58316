/*
 * Exposes paint properties to Lua by looking a string key up in fixed tables and acting on the
 * position found. ForPaint picks a shared adapter from the paint's type, and that choice is what
 * makes the downcasts in the subclasses valid. A getter pushes one value and returns 1, or pushes
 * nothing and returns 0; a setter returns whether it knew the key, even when it ignored the value.
 * Subclasses search their own table first and then call their base class, so a null paint ends up
 * in PaintAdapter, which answers 0 or false. Colours are packed bytes in the paint but fractions
 * of 255 in scripts.
 */
#include "Vun_PaintAdapter.h"

#include "Vun_BlendMode.h"
#include "Vun_ImageSheetPaint.h"
#include "Vun_MDisplayObserver.h"
#include "Vun_Paint.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_RenderTypes.h"
#include "Vun_Shader.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShaderTypes.h"
#include "Vun_Transform.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vun {

namespace {

// Positions in each key list; the lists and enums are kept in step by the
// static checks below.
const char* const kPaintKeys[] = {"r", "g", "b", "a", "effect", "blendMode", "blendEquation"};
// The first four values double as byte positions in a packed colour, red in byte 0 up to alpha in
// byte 3. Byte and WithByte receive them directly, so reordering these keys would swap channels.
enum PaintKey { kRed = 0, kGreen, kBlue, kAlpha, kEffect, kBlendModeKey, kBlendEquationKey, kPaintKeyCount };
static_assert(sizeof(kPaintKeys) / sizeof(kPaintKeys[0]) == kPaintKeyCount, "paint keys");

const char* const kBitmapKeys[] = {"x", "y", "scaleX", "scaleY", "rotation"};
enum BitmapKey { kX = 0, kY, kScaleX, kScaleY, kRotationKey, kBitmapKeyCount };
static_assert(sizeof(kBitmapKeys) / sizeof(kBitmapKeys[0]) == kBitmapKeyCount, "bitmap keys");

// Two colours of four channels, in the channel order of kPaintKeys. The position divided by 4
// picks the colour and the remainder picks the channel: "b2" sits at 6, giving colour 1, channel
// 2.
const char* const kGradientKeys[] = {"r1", "g1", "b1", "a1", "r2", "g2", "b2", "a2"};
constexpr int kGradientKeyCount = 8;
static_assert(sizeof(kGradientKeys) / sizeof(kGradientKeys[0]) == kGradientKeyCount, "gradient keys");

const char* const kImageSheetKeys[] = {"frame"};
constexpr int kImageSheetKeyCount = 1;

// The texture transform's property for each bitmap key.
const int kTransformProperties[] = {Transform::kOriginX, Transform::kOriginY, Transform::kScaleX, Transform::kScaleY,
                                    Transform::kRotation};

// Compares text, not pointers. A null key and an unknown key both give -1, which the adapters take
// as the sign to ask their base class or give up.
int Find(const char* const* keys, int count, const char* key) {
    if (!key) {
        return -1;
    }
    for (int i = 0; i < count; ++i) {
        if (0 == std::strcmp(keys[i], key)) {
            return i;
        }
    }
    return -1;
}

// One hash over the adapter's own keys followed by those of the adapters
// it falls back to, built on first use.
const PropertyKeyHash* Hash(std::vector<const char*>& keys, PropertyKeyHash*& hash,
                            std::initializer_list<std::pair<const char* const*, int>> lists) {
    if (!hash) {
        // All lists go in before data() is taken, because a later insert could move the array that
        // pointer refers to. The caller's vector and hash are function statics, so both outlive
        // this call and the lists are appended only once.
        for (const auto& list : lists) {
            keys.insert(keys.end(), list.first, list.first + list.second);
        }
        hash = new PropertyKeyHash(nullptr, keys.data(), static_cast<uint32_t>(keys.size()),
                                   static_cast<uint32_t>(keys.size()), 0, 0, __FILE__, __LINE__);
    }
    return hash;
}

// The cast is unchecked and the result can be null, so each caller tests it before use.
Paint* ToPaint(const LuaUserdataProxy& proxy) {
    return static_cast<Paint*>(proxy.GetObject());
}

// Channel 0 is the lowest byte: Byte(0x11223344, 1) is 0x33.
uint8_t Byte(uint32_t packed, int channel) {
    return static_cast<uint8_t>((packed >> (8 * channel)) & 0xFF);
}

// Clears one byte and puts the new one in its place, leaving the other three alone:
// WithByte(0x11223344, 1, 0xAA) is 0x1122AA44.
uint32_t WithByte(uint32_t packed, int channel, uint8_t value) {
    const uint32_t shift = 8u * static_cast<uint32_t>(channel);
    return (packed & ~(0xFFu << shift)) | (static_cast<uint32_t>(value) << shift);
}

ShaderFactory* FactoryOf(const Paint& paint) {
    MDisplayObserver* observer = paint.GetObserver();
    return observer ? observer->GetShaderFactory() : nullptr;
}

// Passes a null shader to the paint when the value is not a string, names the default shader, or
// no factory can be reached. Assigning nil from a script therefore takes the same path as naming
// the default.
void SetEffect(Paint& paint, lua_State* L, int valueIndex) {
    Shader* shader = nullptr;
    ShaderFactory* factory = FactoryOf(paint);
    // The exact type is tested because lua_tostring would also accept a number and convert it in
    // place on the stack.
    if (factory && lua_type(L, valueIndex) == LUA_TSTRING) {
        const ShaderName name(lua_tostring(L, valueIndex));
        if (!name.IsDefault()) {
            shader = factory->NewShader(name);
        }
    }
    paint.SetEffect(shader);
}

// Accepts a string naming a preset or a table of separate factors. Other values, and tables
// without usable colour factors, leave the paint as it was.
void SetBlendMode(Paint& paint, lua_State* L, int valueIndex) {
    if (lua_type(L, valueIndex) == LUA_TSTRING) {
        paint.SetBlend(RenderTypes::BlendTypeForString(lua_tostring(L, valueIndex)));
        return;
    }
    if (!lua_istable(L, valueIndex)) {
        return;
    }
    auto param = [L, valueIndex](const char* key) {
        lua_getfield(L, valueIndex, key);
        // The string belongs to Lua and may be collected once popped, so it is converted while
        // still on the stack. The pop also keeps the stack level between the four lookups, so a
        // valueIndex counted from the top stays right.
        const BlendMode::Param result =
            BlendMode::ParamForString(lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr);
        lua_pop(L, 1);
        return result;
    };
    const BlendMode::Param srcColor = param("srcColor");
    const BlendMode::Param dstColor = param("dstColor");
    BlendMode::Param srcAlpha = param("srcAlpha");
    BlendMode::Param dstAlpha = param("dstAlpha");
    // Both colour factors are required; nothing has been written to the paint yet, so returning
    // here changes nothing.
    if (srcColor == BlendMode::kUnknown || dstColor == BlendMode::kUnknown) {
        return;
    }
    // An alpha factor that is unknown copies its colour counterpart, so a table with only srcColor
    // and dstColor uses the same pair for colour and alpha.
    srcAlpha = srcAlpha == BlendMode::kUnknown ? srcColor : srcAlpha;
    dstAlpha = dstAlpha == BlendMode::kUnknown ? dstColor : dstAlpha;
    paint.SetBlendMode(BlendMode(srcColor, dstColor, srcAlpha, dstAlpha));
}

} // namespace

// ----------------------------------------------------------------------------
// PaintAdapter

const PaintAdapter& PaintAdapter::Constant() {
    static const PaintAdapter sAdapter;
    return sAdapter;
}

// The returned adapter must match the object's real class, since its methods cast without
// checking. A type not listed gets the base adapter, which uses only the Paint interface.
const MLuaUserdataAdapter& PaintAdapter::ForPaint(const Paint& paint) {
    switch (paint.GetType()) {
    case Paint::kBitmap:
        return BitmapPaintAdapter::Constant();
    case Paint::kImageSheet:
        return ImageSheetPaintAdapter::Constant();
    case Paint::kGradient:
        return GradientPaintAdapter::Constant();
    default:
        return Constant();
    }
}

int PaintAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    const Paint* paint = ToPaint(proxy);
    if (!paint) {
        return 0;
    }
    const int index = Find(kPaintKeys, kPaintKeyCount, key);
    switch (index) {
    case kRed:
    case kGreen:
    case kBlue:
    case kAlpha:
        // The key's position is also the channel number. A stored byte of 51 reads as 51 / 255 =
        // 0.2.
        lua_pushnumber(L, Byte(paint->GetColor(), index) / 255.0);
        return 1;
    case kEffect:
        paint->PushEffectProxy(L);
        return 1;
    case kBlendModeKey:
        lua_pushstring(L, RenderTypes::StringForBlendType(paint->GetBlend()));
        return 1;
    case kBlendEquationKey:
        lua_pushstring(L, RenderTypes::StringForBlendEquation(paint->GetBlendEquation()));
        return 1;
    default:
        return 0;
    }
}

bool PaintAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const {
    Paint* paint = ToPaint(proxy);
    if (!paint) {
        return false;
    }
    const int index = Find(kPaintKeys, kPaintKeyCount, key);
    switch (index) {
    case kRed:
    case kGreen:
    case kBlue:
    case kAlpha: {
        // Clamping comes before the conversion to a byte, so 1.5 stores 255 and -1 stores 0. The
        // fraction is cut off: 0.5 gives 127.5, stores 127 and reads back as about 0.498. A value
        // Lua cannot convert to a number counts as 0.
        const double value = std::min(std::max(static_cast<double>(lua_tonumber(L, valueIndex)), 0.0), 1.0);
        paint->SetColor(WithByte(paint->GetColor(), index, static_cast<uint8_t>(value * 255.0)));
        return true;
    }
    case kEffect:
        SetEffect(*paint, L, valueIndex);
        return true;
    case kBlendModeKey:
        SetBlendMode(*paint, L, valueIndex);
        return true;
    case kBlendEquationKey: {
        const char* text = lua_tostring(L, valueIndex);
        paint->SetBlendEquation(RenderTypes::BlendEquationForString(text));
        return true;
    }
    default:
        return false;
    }
}

// The subclasses do not override this, so it serves every kind of paint here. A proxy without an
// object needs no detaching.
void PaintAdapter::WillFinalize(LuaUserdataProxy& proxy) const {
    if (Paint* paint = ToPaint(proxy)) {
        paint->DetachProxy();
    }
}

const PropertyKeyHash* PaintAdapter::GetHash(lua_State*) const {
    static std::vector<const char*> sKeys;
    static PropertyKeyHash* sHash = nullptr;
    return Hash(sKeys, sHash, {{kPaintKeys, kPaintKeyCount}});
}

// ----------------------------------------------------------------------------
// BitmapPaintAdapter

const BitmapPaintAdapter& BitmapPaintAdapter::Constant() {
    static const BitmapPaintAdapter sAdapter;
    return sAdapter;
}

// A null paint takes the same route as an unknown key, and the base class then returns 0 for it.
int BitmapPaintAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    auto* paint = static_cast<BitmapPaint*>(ToPaint(proxy));
    const int index = Find(kBitmapKeys, kBitmapKeyCount, key);
    if (!paint || index < 0) {
        return PaintAdapter::ValueForKey(proxy, L, key);
    }
    float value = paint->GetTransform().GetProperty(kTransformProperties[index]);
    // Scales are stored inverted: a texture drawn twice as large samples
    // half the distance per unit.
    if (index == kScaleX || index == kScaleY) {
        value = 1.0f / value;
    }
    lua_pushnumber(L, value);
    return 1;
}

bool BitmapPaintAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key,
                                        int valueIndex) const {
    auto* paint = static_cast<BitmapPaint*>(ToPaint(proxy));
    const int index = Find(kBitmapKeys, kBitmapKeyCount, key);
    if (!paint || index < 0) {
        return PaintAdapter::SetValueForKey(proxy, L, key, valueIndex);
    }
    float value = static_cast<float>(lua_tonumber(L, valueIndex));
    if (index == kScaleX || index == kScaleY) {
        // The same inversion as in the getter, so values survive a round trip: a script's 2 is
        // stored as 0.5 and read back as 1 / 0.5 = 2.
        value = 1.0f / value;
    }
    paint->GetTransform().SetProperty(kTransformProperties[index], value);
    // The transform was changed directly through its reference, so the paint is told separately
    // that its texture transform is out of date.
    paint->Invalidate(Paint::kTextureTransformFlag);
    return true;
}

const PropertyKeyHash* BitmapPaintAdapter::GetHash(lua_State*) const {
    static std::vector<const char*> sKeys;
    static PropertyKeyHash* sHash = nullptr;
    return Hash(sKeys, sHash, {{kBitmapKeys, kBitmapKeyCount}, {kPaintKeys, kPaintKeyCount}});
}

// ----------------------------------------------------------------------------
// GradientPaintAdapter

const GradientPaintAdapter& GradientPaintAdapter::Constant() {
    static const GradientPaintAdapter sAdapter;
    return sAdapter;
}

// Unknown keys continue in BitmapPaintAdapter, which casts the same object to BitmapPaint, so
// GradientPaint has to be derived from it.
int GradientPaintAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    auto* paint = static_cast<GradientPaint*>(ToPaint(proxy));
    const int index = Find(kGradientKeys, kGradientKeyCount, key);
    if (!paint || index < 0) {
        return BitmapPaintAdapter::ValueForKey(proxy, L, key);
    }
    lua_pushnumber(L, Byte(paint->GetGradientColor(index / 4), index % 4) / 255.0);
    return 1;
}

bool GradientPaintAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key,
                                          int valueIndex) const {
    auto* paint = static_cast<GradientPaint*>(ToPaint(proxy));
    const int index = Find(kGradientKeys, kGradientKeyCount, key);
    if (!paint || index < 0) {
        return BitmapPaintAdapter::SetValueForKey(proxy, L, key, valueIndex);
    }
    // Only the low byte is kept (no clamping), as scripts have seen it.
    const auto scaled = static_cast<int64_t>(static_cast<double>(lua_tonumber(L, valueIndex)) * 255.0);
    const int which = index / 4;
    // The whole packed colour is read, one byte replaced and the result written back, which
    // preserves the other channels. Unlike the clamped paint colour, 1.5 scales to 382 and keeps
    // 382 - 256 = 126.
    paint->SetGradientColor(which,
                            WithByte(paint->GetGradientColor(which), index % 4, static_cast<uint8_t>(scaled & 0xFF)));
    return true;
}

const PropertyKeyHash* GradientPaintAdapter::GetHash(lua_State*) const {
    static std::vector<const char*> sKeys;
    static PropertyKeyHash* sHash = nullptr;
    return Hash(sKeys, sHash,
                {{kGradientKeys, kGradientKeyCount}, {kBitmapKeys, kBitmapKeyCount}, {kPaintKeys, kPaintKeyCount}});
}

// ----------------------------------------------------------------------------
// ImageSheetPaintAdapter

const ImageSheetPaintAdapter& ImageSheetPaintAdapter::Constant() {
    static const ImageSheetPaintAdapter sAdapter;
    return sAdapter;
}

int ImageSheetPaintAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
    auto* paint = static_cast<ImageSheetPaint*>(ToPaint(proxy));
    if (!paint || Find(kImageSheetKeys, kImageSheetKeyCount, key) < 0) {
        return BitmapPaintAdapter::ValueForKey(proxy, L, key);
    }
    // Scripts count frames from 1 while the paint counts from 0. A negative stored frame is
    // reported as 0, which no real frame uses.
    lua_pushinteger(L, paint->GetFrame() < 0 ? 0 : paint->GetFrame() + 1);
    return 1;
}

bool ImageSheetPaintAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key,
                                            int valueIndex) const {
    auto* paint = static_cast<ImageSheetPaint*>(ToPaint(proxy));
    if (!paint || Find(kImageSheetKeys, kImageSheetKeyCount, key) < 0) {
        return BitmapPaintAdapter::SetValueForKey(proxy, L, key, valueIndex);
    }
    // Values of another type, numeric strings included, are ignored, yet the key still counts as
    // handled.
    if (lua_type(L, valueIndex) == LUA_TNUMBER) {
        const lua_Integer n = lua_tointeger(L, valueIndex);
        // The limit is applied in lua_Integer before narrowing, so a huge number cannot wrap to a
        // negative or small index. Anything below 2 selects the first frame.
        int32_t index = n < 2 ? 0 : static_cast<int32_t>(std::min<lua_Integer>(n - 1, INT32_MAX));
        // With 10 frames, 12 becomes 11, is cut to 9 and reads back as 10. The outer max matters
        // for a sheet without frames, where the upper limit is -1 and the index has to stay at 0.
        index = std::max(0, std::min(index, paint->GetNumFrames() - 1));
        paint->SetFrame(index);
    }
    return true;
}

const PropertyKeyHash* ImageSheetPaintAdapter::GetHash(lua_State*) const {
    static std::vector<const char*> sKeys;
    static PropertyKeyHash* sHash = nullptr;
    return Hash(sKeys, sHash,
                {{kImageSheetKeys, kImageSheetKeyCount}, {kBitmapKeys, kBitmapKeyCount}, {kPaintKeys, kPaintKeyCount}});
}

} // namespace Vun
