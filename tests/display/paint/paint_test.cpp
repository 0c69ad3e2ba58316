// Paints: which change sets which paint and display-object dirty bits, the
// render-data and vertex-colour updates, gradients' ramps, composites, the
// Lua proxy's end with its paint, and bitmap masks over padded rows.
#include "Vun_Geometry.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_RGBA.h"
#include "Vun_RenderData.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include "display_fixture.h"

#include <cmath>
#include <cstring>
#include <memory>

using Vun::DisplayObject;
using Vun::Paint;
using Vun::RenderTypes;

namespace {

// Drives colour, gradient and bitmap paints and checks what a change leaves behind: bits in the
// paint's own dirty byte, flags on the display object that observes it, and values in render data
// or vertices. The fixture builds a runtime, a texture factory and one object on the stage, and
// the tests make their paints from that factory. Dirty bits add up until something clears them, so
// a test that wants the effect of one call clears them first.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return Vun::RGBA{r, g, b, a}.Packed();
}

// The members are built in declaration order and the constructor depends on it: allocator and
// factory both come from holder, and observer needs allocator. Destruction runs the other way, so
// the factory goes before the runtime it was given.
class PaintTest : public ::testing::Test {
protected:
    PaintTest()
        : allocator(holder.platform.GetAllocator()),
          factory(holder.display(), *holder.runtime, holder.display().GetDefaults()),
          observer(new DisplayTest::RectObject(allocator, 10.0f, 10.0f)) {
        holder.display().GetStage()->Insert(-1, observer, false);
    }

    DisplayTest::RuntimeHolder holder;
    Vun_Allocator* allocator;
    Vun::TextureFactory factory;
    DisplayTest::RectObject* observer;
};

TEST_F(PaintTest, DirtyBitsOfEveryChange) {
    std::unique_ptr<Paint> paint(Paint::NewColor(Pack(255, 255, 255, 255), factory.GetDefault()));
    paint->SetObserver(observer);
    EXPECT_EQ(Paint::kBlendFlag, paint->GetDirty());

    struct Case {
        const char* name;
        void (*change)(Paint&);
        uint8_t paintBits;   // added to the paint's dirty byte
        uint16_t objectBit;  // set on the observer (0: none)
    };
    // The rows run in order on one paint, so a "same" or "again" row depends on the value set just
    // before it. A colour change leaves the paint's byte at 0 and shows only on the observer.
    // Invalidate maps its argument to an object flag as a whole value, not bit by bit: 16 sets the
    // geometry flag, but 0x12, which is 16 + 2, sets none of the three flags although the paint
    // keeps both bits.
    const Case cases[] = {
        {"new colour", [](Paint& p) { p.SetColor(0xFF0000FFu); }, 0, DisplayObject::kColorFlag},
        {"same colour", [](Paint& p) { p.SetColor(0xFF0000FFu); }, 0, 0},
        {"blend add", [](Paint& p) { p.SetBlend(RenderTypes::kAdd); }, Paint::kBlendFlag, DisplayObject::kPaintFlag},
        {"blend add again", [](Paint& p) { p.SetBlend(RenderTypes::kAdd); }, 0, 0},
        {"blend mode", [](Paint& p) { p.SetBlendMode(Vun::BlendMode(RenderTypes::kMultiply, true)); },
         Paint::kBlendFlag, DisplayObject::kPaintFlag},
        {"same blend mode", [](Paint& p) { p.SetBlendMode(Vun::BlendMode(RenderTypes::kMultiply, true)); }, 0, 0},
        {"blend equation", [](Paint& p) { p.SetBlendEquation(static_cast<RenderTypes::BlendEquation>(1)); },
         Paint::kBlendFlag, DisplayObject::kPaintFlag},
        {"same equation", [](Paint& p) { p.SetBlendEquation(static_cast<RenderTypes::BlendEquation>(1)); }, 0, 0},
        {"invalidate 1", [](Paint& p) { p.Invalidate(1); }, 1, DisplayObject::kColorFlag},
        {"invalidate 4", [](Paint& p) { p.Invalidate(4); }, 4, DisplayObject::kColorFlag},
        {"invalidate 8", [](Paint& p) { p.Invalidate(8); }, 8, DisplayObject::kPaintFlag},
        {"invalidate 16", [](Paint& p) { p.Invalidate(16); }, 16, DisplayObject::kGeometryFlag},
        {"invalidate 0x12", [](Paint& p) { p.Invalidate(0x12); }, 0x12, 0},
    };
    for (const Case& c : cases) {
        observer->ClearDirty(0xFFFF);
        paint->ClearDirty(0xFF);
        c.change(*paint);
        EXPECT_EQ(c.paintBits, paint->GetDirty()) << c.name;
        const uint16_t objectBits = DisplayObject::kGeometryFlag | DisplayObject::kPaintFlag | DisplayObject::kColorFlag;
        EXPECT_EQ(c.objectBit, observer->GetDirtyFlags() & objectBits) << c.name;
    }
}

TEST_F(PaintTest, UpdatePaintCopiesBlendStateOnce) {
    std::unique_ptr<Paint> paint(Paint::NewColor(0xFFFFFFFFu, factory.GetDefault()));
    paint->SetBlend(RenderTypes::kAdd);
    Vun::RenderData data;
    paint->UpdatePaint(data);
    EXPECT_TRUE(data.fBlendMode == paint->GetBlendMode());
    EXPECT_EQ(&factory.GetDefault()->GetTexture(), data.fFillTexture0);
    // UpdatePaint uses up the blend bit, so render data filled from this paint later gets no blend
    // mode until the blend changes again.
    EXPECT_EQ(0, paint->GetDirty() & Paint::kBlendFlag);
    // Without the dirty bit the render data keeps what it has.
    data.fBlendMode = Vun::BlendMode();
    paint->UpdatePaint(data);
    EXPECT_TRUE(data.fBlendMode == Vun::BlendMode());
}

// A paint keeps its observer and blend mode whether or not it has made its
// rarely used parts, and whichever comes first.
TEST_F(PaintTest, ObserverAndBlendModeKeptAcrossRareParts) {
    const Vun::BlendMode multiply(RenderTypes::kMultiply, true);
    for (const bool observerFirst : { true, false }) {
        std::unique_ptr<Paint> paint(Paint::NewColor(0xFFFFFFFFu, factory.GetDefault()));
        EXPECT_TRUE(paint->GetBlendMode() == Vun::BlendMode());
        if (observerFirst) paint->SetObserver(observer);
        paint->SetBlendMode(multiply);
        if (!observerFirst) paint->SetObserver(observer);
        EXPECT_EQ(observer, paint->GetObserver()) << observerFirst;
        EXPECT_TRUE(paint->GetBlendMode() == multiply) << observerFirst;
        // Setting the blend mode can flag the observer too, so its flags are wiped; the colour
        // flag checked below must then come from SetColor through the kept observer.
        observer->ClearDirty(0xFFFF);
        paint->SetColor(0xFF0000FFu);
        EXPECT_EQ(DisplayObject::kColorFlag, observer->GetDirtyFlags() & DisplayObject::kColorFlag) << observerFirst;
        paint->SetBlendMode(Vun::BlendMode());
        EXPECT_TRUE(paint->GetBlendMode() == Vun::BlendMode()) << observerFirst;
        paint->SetObserver(nullptr);
        EXPECT_EQ(nullptr, paint->GetObserver()) << observerFirst;
    }
}

TEST_F(PaintTest, VertexColours) {
    Vun::Array<uint32_t> colors(allocator); // borrowed by the geometry
    Vun::Geometry geometry(allocator, Vun::Geometry::kTriangleStrip, 4, 0, false);
    geometry.SetVerticesUsed(2);
    std::unique_ptr<Paint> paint(Paint::NewColor(Pack(255, 128, 0, 255), factory.GetDefault()));
    paint->UpdateColor(geometry, 255);
    const Vun::Geometry::Vertex* v = geometry.GetVertexData();
    EXPECT_EQ(255, v[1].rs);
    EXPECT_EQ(128, v[1].gs);
    EXPECT_EQ(255, v[1].as);
    // Alpha 128 modulates, (255 * 128) >> 8, and premultiplies, (255 * 127) >> 8.
    paint->UpdateColor(geometry, 128);
    // The order of the two steps shows in red: it is multiplied by the already reduced alpha, (255
    // * 127) >> 8 = 126, where 128 would have given 127.
    EXPECT_EQ(127, v[0].as);
    EXPECT_EQ(126, v[0].rs);

    // Per-vertex colours pass unchanged under opaque white.
    colors.Append(Pack(10, 20, 30, 255));
    colors.Append(Pack(200, 100, 50, 255));
    geometry.AttachPerVertexColors(&colors, 2);
    // White needs a path without multiplication, because the shift loses a little even at 255: (10
    // * 255) >> 8 is 9, not the 10 expected below.
    paint->SetColor(0xFFFFFFFFu);
    paint->UpdateColor(geometry, 255);
    EXPECT_EQ(10, v[0].rs);
    EXPECT_EQ(100, v[1].gs);
    // Any other colour multiplies bytewise: (200 * 128) >> 8.
    paint->SetColor(Pack(128, 255, 255, 255));
    paint->UpdateColor(geometry, 255);
    EXPECT_EQ(100, v[1].rs);
}

TEST_F(PaintTest, GradientRamp) {
    EXPECT_EQ(Vun::GradientPaint::kDown, Vun::GradientPaint::DirectionForString("diagonal"));
    EXPECT_EQ(Vun::GradientPaint::kDown, Vun::GradientPaint::DirectionForString(nullptr));
    EXPECT_EQ(Vun::GradientPaint::kUp, Vun::GradientPaint::DirectionForString("up"));
    EXPECT_EQ(Vun::GradientPaint::kLeft, Vun::GradientPaint::DirectionForString("left"));

    std::unique_ptr<Vun::GradientPaint> paint(
        Vun::GradientPaint::New(factory, Pack(255, 0, 0, 255), Pack(0, 0, 0, 0), Vun::GradientPaint::kDown, 30.0f));
    ASSERT_NE(nullptr, paint);
    // For the down direction the ramp is stored end first: the start colour is in texel 31 and the
    // end colour in texel 0.
    const auto* texels = static_cast<const uint32_t*>(paint->GetBitmap()->GetBits(allocator));
    EXPECT_EQ(Pack(255, 0, 0, 255), texels[31]);
    EXPECT_EQ(Pack(0, 0, 0, 0), texels[0]);
    // The value is 16 / 31 of the start colour, rounded down: 255 * 16 / 31 = 131.6, so 131, for
    // alpha as for red.
    EXPECT_EQ(Pack(131, 0, 0, 131), texels[16]);
    EXPECT_FLOAT_EQ(30.0f, paint->GetTransform().GetRotation());
    EXPECT_EQ(paint.get(), paint->AsPaint(Paint::kBitmap));
    EXPECT_EQ(Paint::kTextureTransformFlag, paint->GetDirty() & Paint::kTextureTransformFlag);

    // A premultiplied half-transparent colour and a later end-colour write.
    std::unique_ptr<Vun::GradientPaint> half(
        Vun::GradientPaint::New(factory, Pack(200, 100, 0, 128), Pack(0, 0, 255, 255), Vun::GradientPaint::kUp, 0.0f));
    EXPECT_EQ(Pack(100, 50, 0, 128), half->GetGradientColor(0));
    EXPECT_FLOAT_EQ(0.0f, half->GetTransform().GetRotation());
    // This write is stored as given. Premultiplying it by its alpha of 4 would round the colour
    // bytes down to 0.
    half->SetGradientColor(1, Pack(1, 2, 3, 4));
    EXPECT_EQ(Pack(1, 2, 3, 4), half->GetGradientColor(1));
}

TEST_F(PaintTest, CompositeAsPaint) {
    Paint* plain = Paint::NewColor(0xFFFFFFFFu, factory.GetDefault());
    Paint* gradient = Vun::GradientPaint::New(factory, 0xFFFFFFFFu, 0xFF000000u, 2, 0.0f);
    Vun::CompositePaint composite(plain, gradient);
    // The composite answers for the plain type itself and does not hand out its first part.
    // Gradient and bitmap requests reach the second part, and a type that neither part serves
    // gives null.
    EXPECT_EQ(&composite, composite.AsPaint(Paint::kPlain));
    EXPECT_EQ(gradient, composite.AsPaint(Paint::kGradient));
    EXPECT_EQ(gradient, composite.AsPaint(Paint::kBitmap));
    EXPECT_EQ(nullptr, composite.AsPaint(Paint::kImageSheet));
    Vun::RenderData data;
    composite.UpdatePaint(data);
    EXPECT_EQ(plain->GetTexture(), data.fFillTexture0);
    EXPECT_EQ(gradient->GetTexture(), data.GetFillTexture1());
}

// A minimal adapter that lets Lua read a paint's red byte as "r". It casts the proxy's object to
// Paint without a check, so it may only be set on paints.
class RedAdapter : public Vun::MLuaUserdataAdapter {
public:
    int ValueForKey(const Vun::LuaUserdataProxy& proxy, lua_State* L, const char* key) const override {
        if (std::strcmp(key, "r") != 0) {
            return 0;
        }
        lua_pushinteger(L, static_cast<Paint*>(proxy.GetObject())->GetColor() & 0xFF);
        return 1;
    }
    bool SetValueForKey(Vun::LuaUserdataProxy&, lua_State*, const char*, int) const override { return false; }
    void WillFinalize(Vun::LuaUserdataProxy& proxy) const override {
        static_cast<Paint*>(proxy.GetObject())->DetachProxy();
    }
    const Vun::PropertyKeyHash* GetHash(lua_State*) const override { return nullptr; }
};

TEST_F(PaintTest, ProxyDiesWithItsPaint) {
    lua_State* L = holder.runtime->VMState();
    RedAdapter adapter;
    Paint* paint = Paint::NewColor(Pack(77, 0, 0, 255), factory.GetDefault());
    paint->SetAdapter(&adapter);
    paint->PushProxy(L);
    paint->PushProxy(L);
    // The second push gives the same userdata as the first, so comparing two references to one
    // paint works in Lua.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_pop(L, 1);
    lua_setglobal(L, "fill");
    ASSERT_EQ(0, luaL_dostring(L, "return fill.r"));
    EXPECT_EQ(77, lua_tointeger(L, -1));
    lua_pop(L, 1);
    // Lua still holds the proxy in "fill" at this point. After the delete, a write is ignored
    // without an error and a read gives nil instead of 77.
    delete paint;
    ASSERT_EQ(0, luaL_dostring(L, "fill.r = 5; return fill.r"));
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_pop(L, 1);
    // The proxy is collected here, while the adapter is still in scope; the Lua state belongs to
    // the fixture and outlives this function's locals.
    ASSERT_EQ(0, luaL_dostring(L, "fill = nil; collectgarbage('collect')"));
}

TEST_F(PaintTest, MaskHitTestOverPaddedRows) {
    // 5 x 3 one-byte mask: rows are 8 bytes apart. Only pixel (4, 1) is set.
    auto* bitmap = new Vun::MemoryBitmap(allocator, 5, 3, Vun::PlatformBitmap::kMask, Vun::PlatformBitmap::kUp);
    std::memset(bitmap->WriteAccess(), 0, bitmap->BytesPerRow() * 3);
    bitmap->WriteAccess()[1 * bitmap->BytesPerRow() + 4] = 255;
    Vun::BitmapPaint* paint = Vun::BitmapPaint::NewFromBitmap(factory, bitmap, false);
    ASSERT_NE(nullptr, paint);
    Vun::BitmapMask mask(paint);
    float w = 0, h = 0;
    mask.GetContentSize(w, h);
    EXPECT_EQ(5.0f, w);
    EXPECT_EQ(3.0f, h);
    // Mask space is centred: pixel (4, 1) spans x 1.5..2.5, y -0.5..0.5.
    EXPECT_TRUE(mask.HitTest(2.0f, 0.0f));
    // Pixel (2, 2): a read that ignored the padding (2 * 5 + 2 = 12) would
    // land on the set byte.
    EXPECT_FALSE(mask.HitTest(0.0f, 1.0f));
    // x 1.0 lies 3.5 from the left edge, in pixel 3, so the direct neighbour of the set pixel
    // misses. x 9.0 gives 11.5, beyond the width of 5.
    EXPECT_FALSE(mask.HitTest(1.0f, 0.0f));
    EXPECT_FALSE(mask.HitTest(9.0f, 0.0f));
    // Comparisons with NaN are false, so a range check that only looks for values outside the mask
    // would let it through to the pixel index. It has to count as a miss.
    EXPECT_FALSE(mask.HitTest(std::nanf(""), 0.0f));

    // A content size of (0, 50) keeps the texture size in both dimensions.
    mask.SetContentSize(0.0f, 50.0f);
    mask.GetContentSize(w, h);
    EXPECT_EQ(5.0f, w);
    EXPECT_EQ(3.0f, h);
    // The height of 50 comes from the call before, which stored it although the zero width kept it
    // from being used. The negative height here leaves it alone, and the new width brings both
    // into effect.
    mask.SetContentSize(10.0f, -1.0f);
    mask.GetContentSize(w, h);
    EXPECT_EQ(10.0f, w);
    EXPECT_EQ(50.0f, h);
}

} // namespace
