// Effects: the default shaders that give shapes their programs, the shader
// factory (prototypes, custom definitions, graphs), effect parameters from
// Lua, time transforms, and effects drawn on the headless GL context.
#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_Log.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Program.h"
#include "Vun_RenderData.h"
#include "Vun_Shader.h"
#include "Vun_ShaderData.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShaderResource.h"
#include "Vun_ShaderTypes.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_Tesselator.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace ShaderTests {

using namespace Vun;

namespace {

// Both colours carry FF in the top byte, so the fills are opaque and a pixel inside such a shape
// should show the fill alone.
constexpr uint32_t kRed = 0xFF0000FFu; // packed: r, g, b, a from the low byte
constexpr uint32_t kGreen = 0xFF00FF00u;

// The same colours as a frame reads them back, one number per channel. Black is what the tests
// expect where no shape covers the pixel.
const KestroTest::Pixel kRedPixel{255, 0, 0, 255};
const KestroTest::Pixel kGreenPixel{0, 255, 0, 255};
const KestroTest::Pixel kBlackPixel{0, 0, 0, 255};

// A display with a screen over the headless context and its shader factory.
class ShaderDisplayTest : public ::testing::Test {
protected:
    // The GL context is made current before the display initializes, since GL calls act on
    // whichever context is current. Initialize also comes after SetSurface, so the display has its
    // 64 x 64 target by then. A machine without a context skips the test instead of failing it.
    void SetUp() override {
        context = HeadlessGLContext::Shared(64, 64, &error);
        if (!context) GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
        context->MakeCurrent();
        holder.reset(new DisplayTest::RuntimeHolder());
        display().SetSurface(new DisplayTest::TestSurface(64, 64));
        ASSERT_TRUE(display().Initialize(holder->runtime->VMState(), 0, 1));
        ASSERT_NE(display().GetShaderFactory(), nullptr);
    }
    void TearDown() override {
        // GoogleTest runs TearDown even when SetUp skipped or failed, and a skip happens before
        // holder is made, hence the null check.
        if (holder) {
            // The runtime is destroyed while the rest of the holder, including the platform whose
            // allocator the shapes were made with, still exists. Resetting the holder alone would
            // leave that order to its member declarations.
            holder->runtime.reset();
            holder.reset();
        }
    }
    Display& display() { return holder->display(); }
    // Dereferences without a check. SetUp asserts that the factory exists, and a failed assertion
    // there keeps the test body from running.
    ShaderFactory& factory() { return *display().GetShaderFactory(); }
    Vun_Allocator* allocator() { return holder->platform.GetAllocator(); }

    // Adds a rectangle whose centre, not its corner, lands at (x, y): 20 x 20 at (16, 16) covers 6
    // to 26 on both axes. The returned pointer is for inspection; the callers leave the shape on
    // the stage and do not delete it.
    RectShapeObject* AddRect(float x, float y, float w, float h, uint32_t color) {
        RectShapeObject* rect = RectShapeObject::New(allocator(), w, h);
        rect->SetFill(Paint::NewColor(color, Paint::TexturePtr()));
        display().GetStage()->Insert(-1, rect, false);
        rect->Translate(x, y);
        return rect;
    }

    // Renders, then copies the pixels out of the context, so the image is a snapshot. After a
    // change a test has to call this again to see the effect.
    KestroTest::Image Frame() {
        display().Render();
        return KestroTest::Image::Read(*context);
    }

    // HeadlessGLContext::Shared receives its address and can leave a reason there for the skip
    // message. It may still be null, which is why SetUp prints a question mark in that case.
    const char* error = nullptr;
    HeadlessGLContext* context = nullptr;
    std::unique_ptr<DisplayTest::RuntimeHolder> holder;
};

} // namespace

TEST_F(ShaderDisplayTest, PlainPaintsDrawWithTheDefaultColourShader) {
    // The pointer is kept because the fill data is compared with the shader's program after the
    // frame.
    RectShapeObject* rect = AddRect(16.0f, 16.0f, 20.0f, 20.0f, kRed);
    AddRect(48.0f, 40.0f, 10.0f, 30.0f, kGreen);

    const KestroTest::Image image = Frame();
    // The samples lie well inside or outside the shapes, so edge rounding cannot matter. The
    // second rectangle spans x 43 to 53 and y 25 to 55, so (48, 30) is inside it, while (32, 8)
    // misses both shapes.
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), kRedPixel, 8)) << image.At(16, 16);
    EXPECT_TRUE(KestroTest::Near(image.At(48, 30), kGreenPixel, 8)) << image.At(48, 30);
    EXPECT_TRUE(KestroTest::Near(image.At(32, 8), kBlackPixel, 8)) << image.At(32, 8);

    Shader* colour = factory().GetDefaultColorShader();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetCategory(), ShaderTypes::kCategoryFilter);
    EXPECT_STREQ(colour->GetName(), "color");
    // Comparing program pointers shows which shader drew the rectangle, something the pixels alone
    // could not prove. The check follows the frame so that it sees the fill data the render used.
    EXPECT_EQ(rect->GetFillData().fProgram, colour->GetResource()->GetProgramMod(0));
    // Its program shows the colour alone: plain rectangles go to the GPU in
    // the small vertex layout.
    EXPECT_TRUE(colour->GetResource()->GetProgramMod(0)->IsPlainFill());
    EXPECT_EQ(colour, factory().GetDefaultColorShader()) << "made once, kept by the factory";
}

namespace {

// Joins messages without adding a separator, so a search can also match text that was logged in
// several pieces.
class CaptureLog : public MSystemLog {
public:
    void Write(const char* message) override { text += message; }
    std::string text;
};

// Routes the engine log into a string while alive.
class LogScope {
public:
    // The old sink is saved first, and the capturing log is installed before the sink is switched
    // to it, so no message goes to the system log sink while fLog is not yet in place.
    LogScope() : fSaved(Vun_LogGetSink()) {
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(LogSink::kSystemLog);
    }
    ~LogScope() {
        // Undone in the reverse order: output goes back to the old sink before the pointer to fLog
        // is dropped. fLog dies with this object, so the engine must not keep its address.
        Vun_LogSetSink(fSaved);
        Vun_LogSetSystemLog(nullptr);
    }
    const std::string& Text() const { return fLog.text; }
    // Plain substring search over everything logged since construction or the last Clear. Call
    // Clear before a step whose own message matters, or an earlier one may satisfy the check. An
    // empty fragment matches any text.
    bool Has(const std::string& fragment) const { return fLog.text.find(fragment) != std::string::npos; }
    void Clear() { fLog.text.clear(); }

private:
    CaptureLog fLog;
    LogSink fSaved;
};

// Pixels of the 2 x 1 texture used below: red on the left, green on the
// right.
TextureFactory::ResourcePtr RedGreenTexture(TextureFactory& textures, Vun_Allocator* allocator) {
    auto* bitmap = new MemoryBitmap(allocator, 2, 1, PlatformBitmap::kRGBA, PlatformBitmap::kUp);
    // Two RGBA pixels of four bytes each, 8 bytes in all, which is exactly what a 2 x 1 bitmap
    // holds. The memcpy below relies on that match.
    const uint8_t pixels[8] = {255, 0, 0, 255, 0, 255, 0, 255};
    std::memcpy(bitmap->WriteAccess(), pixels, sizeof(pixels));
    return textures.FindOrCreateForBitmap(bitmap, false);
}

} // namespace

TEST_F(ShaderDisplayTest, TexturePaintsSampleThroughTheDefaultShader) {
    // A local factory dies at the end of the test body, while the display and its stage live on
    // until TearDown. Shapes that use its textures therefore have to leave the stage within the
    // test.
    TextureFactory textures(display(), *holder->runtime, display().GetDefaults());
    {
        RectShapeObject* rect = RectShapeObject::New(allocator(), 40.0f, 20.0f);
        rect->SetFill(new BitmapPaint(RedGreenTexture(textures, allocator())));
        display().GetStage()->Insert(-1, rect, false);
        rect->Translate(32.0f, 32.0f);

        // The shape is 40 wide and centred at 32, so it spans x 12 to 52. The samples at 22 and 42
        // lie a quarter and three quarters across, near the centres of the two texels, where
        // blending between red and green is smallest.
        const KestroTest::Image image = Frame();
        EXPECT_TRUE(KestroTest::Near(image.At(22, 32), kRedPixel, 16)) << image.At(22, 32);
        EXPECT_TRUE(KestroTest::Near(image.At(42, 32), kGreenPixel, 16)) << image.At(42, 32);
        EXPECT_EQ(rect->GetFillData().fProgram, factory().GetDefaultShader()->GetResource()->GetProgramMod(0));
        StageObject* stage = display().GetStage();
        // Remove takes an index, so Find looks it up first. The shape it returns is no longer on
        // the stage and is deleted here.
        delete stage->Remove(stage->Find(rect)); // before its texture factory goes
    }
}

TEST_F(ShaderDisplayTest, FactoryCachesOnePrototypePerEffect) {
    // The same effect is asked for in both spellings, as one dotted name and as category plus
    // name. Each call makes a new instance that the caller owns, hence the unique_ptr.
    std::unique_ptr<Shader> a(factory().NewShader(ShaderName("filter.color")));
    std::unique_ptr<Shader> b(factory().NewShader(ShaderTypes::kCategoryFilter, "color"));
    ASSERT_TRUE(a && b);
    EXPECT_NE(a.get(), b.get());
    EXPECT_EQ(a->GetResource().Get(), b->GetResource().Get()) << "one resource, one pair of programs";
    // Program 1 is the variant for a third texture coordinate. It has to be a separate program,
    // since the define in its header changes the shader source.
    ASSERT_NE(a->GetResource()->GetProgramMod(1), nullptr);
    EXPECT_NE(a->GetResource()->GetProgramMod(0), a->GetResource()->GetProgramMod(1));
    EXPECT_NE(std::string(a->GetResource()->GetProgramMod(1)->GetHeaderSource()).find("#define TEX_COORD_Z 1"),
              std::string::npos);
    EXPECT_NE(a->GetData(), b->GetData()) << "parameters are per instance";

    // Nothing to make: null, not a crash.
    EXPECT_EQ(factory().NewShader(ShaderName("filter.noSuchEffect")), nullptr);
    EXPECT_EQ(factory().NewShader(ShaderTypes::kCategoryGenerator, nullptr), nullptr);
    // A name without a dot parses to the default category, so the factory hands out an instance on
    // the default shader's resource rather than null. Only a name with a known category can fail
    // as not found in the cases above.
    std::unique_ptr<Shader> plain(factory().NewShader(ShaderName("nodot")));
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->GetResource().Get(), factory().GetDefaultShader()->GetResource().Get());
}

TEST(ShaderNames, ParseCategoryAndName) {
    // The text is split at the first dot, so "generator.custom.wave" keeps "custom.wave" as its
    // name. With no dot, or with null text, the name comes out empty. An unknown category falls
    // back to the default one but keeps what follows the dot.
    const struct {
        const char* text;
        int32_t category;
        const char* name;
    } cases[] = {
        {"filter.blur", ShaderTypes::kCategoryFilter, "blur"},
        {"composite.add", ShaderTypes::kCategoryComposite, "add"},
        {"generator.custom.wave", ShaderTypes::kCategoryGenerator, "custom.wave"},
        {"blur", ShaderTypes::kCategoryDefault, ""},
        {nullptr, ShaderTypes::kCategoryDefault, ""},
        {"bogus.blur", ShaderTypes::kCategoryDefault, "blur"},
    };
    for (const auto& c : cases) {
        const ShaderName name(c.text);
        EXPECT_EQ(name.GetCategory(), c.category) << (c.text ? c.text : "(null)");
        EXPECT_STREQ(name.GetName(), c.name) << (c.text ? c.text : "(null)");
    }
    EXPECT_EQ(ShaderName("filter.blur"), ShaderName(ShaderTypes::kCategoryFilter, "blur"));
    // Giving the default category explicitly drops the name, unlike the parsed "bogus.blur" above,
    // which keeps it.
    EXPECT_STREQ(ShaderName(ShaderTypes::kCategoryDefault, "x").GetName(), "");
    // The built-in names are not kept per category: "blur" counts as built in under generator too.
    // Only the default category is excluded here.
    EXPECT_TRUE(ShaderFactory::IsBuiltIn(ShaderTypes::kCategoryGenerator, "blur")) << "one list for all";
    EXPECT_FALSE(ShaderFactory::IsBuiltIn(ShaderTypes::kCategoryDefault, "blur"));
}

TEST(TimeTransforms, FunctionsAndStampCache) {
    const double pi = 3.14159265358979;
    // Modulo 2 takes 5.5 to 1.5. Ping-pong with range 2 rises for 2 and falls for 2, so 3.5 gives
    // 4 - 3.5 = 0.5 and 6.0, which is 2 into the second round, gives 2. Sine with amplitude 2 and
    // period 4 peaks after a quarter period, so t = 1 gives 2.
    const struct {
        TimeTransform::Function func;
        float a, b, c; // range, or amplitude / period / shift
        float t;
        float expected;
    } cases[] = {
        {TimeTransform::kModulo, 2.0f, 0, 0, 5.5f, 1.5f},
        {TimeTransform::kPingPong, 2.0f, 0, 0, 1.5f, 1.5f},
        {TimeTransform::kPingPong, 2.0f, 0, 0, 3.5f, 0.5f},
        {TimeTransform::kPingPong, 2.0f, 0, 0, 6.0f, 2.0f},
        {TimeTransform::kSine, 2.0f, 4.0f, 0.0f, 1.0f, 2.0f},
        {TimeTransform::kSine, 1.0f, static_cast<float>(2 * pi), static_cast<float>(pi / 2), 0.0f, 1.0f},
    };
    for (const auto& c : cases) {
        TimeTransform transform;
        // Each setter also chooses the function, so exactly one of the three runs per case. a, b
        // and c mean different things for each of them.
        if (c.func == TimeTransform::kModulo) transform.SetModulo(c.a);
        if (c.func == TimeTransform::kPingPong) transform.SetPingPong(c.a);
        if (c.func == TimeTransform::kSine) transform.SetSine(c.a, c.b, c.c);
        EXPECT_NEAR(transform.Evaluate(c.t), c.expected, 1e-5) << "function " << c.func << " at " << c.t;
    }

    TimeTransform modulo;
    modulo.SetModulo(1.0f);
    Uniform time(nullptr, Uniform::kScalar);
    time.SetValue(2.25f);
    float raw = 0.0f;
    // Apply replaces the uniform's value with the transformed one and hands the old value back
    // through raw: 2.25 modulo 1 leaves 0.25 in the uniform and 2.25 in raw. The last argument is
    // the stamp that keys the cached result.
    ASSERT_TRUE(modulo.Apply(&time, &raw, 7));
    float value = 0.0f;
    time.GetValue(value);
    EXPECT_FLOAT_EQ(raw, 2.25f);
    EXPECT_FLOAT_EQ(value, 0.25f);
    // Same stamp: the cached value, whatever the uniform holds now.
    time.SetValue(3.5f);
    // A fresh evaluation of 3.5 would give 0.5, so the 0.25 read back can only come from the
    // cache. raw still receives the new 3.5, so the caller can restore the right value.
    ASSERT_TRUE(modulo.Apply(&time, &raw, 7));
    time.GetValue(value);
    EXPECT_FLOAT_EQ(raw, 3.5f);
    EXPECT_FLOAT_EQ(value, 0.25f);
    time.SetValue(raw); // the caller restores the raw value after recording
    // A new stamp forces a new evaluation, 3.5 modulo 1 = 0.5. Without the restore above, the
    // uniform would still hold the transformed 0.25 and the transform would run on its own output.
    ASSERT_TRUE(modulo.Apply(&time, &raw, 8));
    time.GetValue(value);
    EXPECT_FLOAT_EQ(value, 0.5f);

    TimeTransform none;
    // With no function set, or with no uniform, there is nothing to transform. The false result
    // tells the caller that it has no raw value to restore.
    EXPECT_FALSE(none.Apply(&time, &raw, 9));
    EXPECT_FALSE(modulo.Apply(nullptr, &raw, 9));
}

namespace {

// Effects defined from Lua source through the game's state.
class EffectTest : public ShaderDisplayTest {
protected:
    lua_State* L() { return holder->runtime->VMState(); }

    // Runs chunk; returns what it returns at the top of the stack.
    void Run(const char* chunk) {
        // A fatal assertion leaves only this helper, so a failing chunk is reported but the test
        // goes on. Results or an error message stay on the Lua stack.
        ASSERT_EQ(0, luaL_dostring(L(), chunk)) << lua_tostring(L(), -1);
    }
    bool Define(const char* definition) {
        // The chunk leaves its definition table on top, where DefineEffect reads it at index -1.
        // Going back to the saved top afterwards clears the table and anything else left behind,
        // so the helper can be called any number of times.
        const int top = lua_gettop(L());
        EXPECT_EQ(0, luaL_dostring(L(), definition)) << lua_tostring(L(), -1);
        const bool ok = factory().DefineEffect(L(), -1);
        lua_settop(L(), top);
        return ok;
    }
    // The chunk returns the value to undefine instead of passing a C++ string, so a test can also
    // hand over something that is not a string, such as 42.
    bool Undefine(const char* chunk) {
        const int top = lua_gettop(L());
        EXPECT_EQ(0, luaL_dostring(L(), chunk));
        const bool ok = factory().UndefineEffect(L(), -1);
        lua_settop(L(), top);
        return ok;
    }
    std::vector<std::string> List(int32_t category) {
        // ListEffects leaves a Lua array on top of the stack. Each name is copied into a
        // std::string before its pop, because Lua may free a string once nothing refers to it. The
        // last pop removes the array itself.
        factory().ListEffects(L(), category);
        std::vector<std::string> names;
        for (int i = 1; i <= static_cast<int>(lua_objlen(L(), -1)); ++i) {
            lua_rawgeti(L(), -1, i);
            names.emplace_back(lua_tostring(L(), -1));
            lua_pop(L(), 1);
        }
        lua_pop(L(), 1);
        return names;
    }
    // The shape's fill effect as the global name in Lua.
    void Expose(RectShapeObject* rect, const char* name) {
        // lua_setglobal pops the proxy that was pushed, which leaves the stack level. The proxy
        // belongs to the paint rather than to one effect, so a script can hold it while the effect
        // changes.
        rect->GetPath().GetFill()->PushEffectProxy(L());
        lua_setglobal(L(), name);
    }
    RectShapeObject* AddWithEffect(float x, float y, const char* effect) {
        // The white fill matters when an effect is removed: the shape then shows pure white, which
        // no effect used with this helper draws. The shape is 16 x 16 around (x, y), so the tests
        // sample its centre.
        RectShapeObject* rect = AddRect(x, y, 16.0f, 16.0f, 0xFFFFFFFFu);
        Shader* shader = factory().NewShader(ShaderName(effect));
        EXPECT_NE(shader, nullptr) << effect;
        // The raw shader from NewShader is handed to the paint and not deleted here, unlike the
        // instances that tests keep in a unique_ptr.
        rect->GetPath().GetFill()->SetEffect(shader);
        return rect;
    }
};

// No group is given, so the effect is reached as "filter.custom.level". Index 0 puts the parameter
// in the x component of the vertex user data, and the kernel shows it directly as red: the default
// 0.5 reads back as about 128.
const char kLevelEffect[] = R"(return {
    category = "filter", name = "level",
    vertexData = { { name = "level", default = 0.5, min = 0, max = 1, index = 0 } },
    fragment = [[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
    return vec4( KestroVertexUserData.x, 0.0, 0.0, 1.0 );
}
]] })";

// The group replaces "custom" in the name, giving "filter.test.tint". Index 1 ties the parameter
// to u_UserData1, so the number in the table and the one in the uniform's name have to change
// together.
const char kTintEffect[] = R"(return {
    category = "filter", group = "test", name = "tint",
    uniformData = { { name = "tint", type = "vec4", default = { 0, 1, 0, 1 }, index = 1 } },
    fragment = [[
uniform P_COLOR vec4 u_UserData1;
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
    return u_UserData1;
}
]] })";

KestroTest::Pixel Grey(int v) {
    return KestroTest::Pixel{v, v, v, 255};
}

} // namespace

TEST_F(EffectTest, VertexDataParametersReachTheKernelAndFollowLuaWrites) {
    ASSERT_TRUE(Define(kLevelEffect));
    RectShapeObject* rect = AddWithEffect(16.0f, 16.0f, "filter.custom.level");
    Expose(rect, "fx");

    KestroTest::Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), KestroTest::Pixel{128, 0, 0, 255}, 8)) << image.At(16, 16);

    // The script writes through the proxy, with no call that reassigns the effect or marks the
    // shape. The next frame has to pick the value up by itself. Reading an unknown parameter gives
    // nil instead of raising an error.
    Run("assert(fx.level == 0.5); assert(fx.unknown == nil); fx.level = 1.0");
    image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), kRedPixel, 8)) << image.At(16, 16) << " after a write";
    // The write ends up in this instance's own data, at the index given in the definition.
    EXPECT_EQ(rect->GetPath().GetFill()->GetEffect()->GetData()->GetVertexData(0), 1.0f);
}

TEST_F(EffectTest, UniformParametersAreArraysPerInstance) {
    ASSERT_TRUE(Define(kTintEffect));
    RectShapeObject* a = AddWithEffect(16.0f, 16.0f, "filter.test.tint");
    RectShapeObject* b = AddWithEffect(48.0f, 16.0f, "filter.test.tint");
    Expose(a, "a");
    Expose(b, "b");
    // Both shapes share one resource and so the same programs. The different colours further down
    // must therefore come from per-instance data, not from separately compiled shaders.
    EXPECT_EQ(a->GetPath().GetFill()->GetEffect()->GetResource().Get(),
              b->GetPath().GetFill()->GetEffect()->GetResource().Get());

    KestroTest::Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), kGreenPixel, 8)) << image.At(16, 16);
    EXPECT_TRUE(KestroTest::Near(image.At(48, 16), kGreenPixel, 8)) << image.At(48, 16);

    // A uniform parameter reads as a table of four numbers. Writing { 1, 0.5 } gives 1, 0.5, 0, 0:
    // missing elements become 0 and do not keep their former values. A plain number is spread over
    // all four, so b.tint = 0.5 also sets alpha to 0.5.
    Run(R"(
        local t = a.tint
        assert(type(t) == "table" and #t == 4 and t[1] == 0 and t[2] == 1 and t[4] == 1)
        a.tint = { 1, 0.5 }
        t = a.tint
        assert(t[1] == 1 and t[2] == 0.5 and t[3] == 0 and t[4] == 0, "missing elements are 0")
        a.tint = { 1, 0, 0, 1 }
        b.tint = 0.5
        t = b.tint
        assert(t[1] == 0.5 and t[2] == 0.5 and t[3] == 0.5 and t[4] == 0.5, "a number fills every value")
    )");
    image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), kRedPixel, 8)) << image.At(16, 16);
    // The kernel returns 0.5 in every channel, and 0.5 * 255 is about 128. The half alpha does not
    // darken the colour a second time, which would give about 64.
    EXPECT_TRUE(KestroTest::Near(image.At(48, 16), Grey(128), 8)) << image.At(48, 16);
}

TEST_F(EffectTest, ParametersOfARemovedEffectReadNothing) {
    ASSERT_TRUE(Define(kTintEffect));
    RectShapeObject* rect = AddWithEffect(16.0f, 16.0f, "filter.test.tint");
    Expose(rect, "fx");
    // Draws once with the effect in use, so the removal is tested on a paint that has already been
    // rendered.
    Frame();
    rect->GetPath().GetFill()->SetEffect(nullptr);
    // The script's proxy outlives the effect. Reads then give nil and writes are ignored, both
    // without a Lua error, which would fail Run.
    Run("assert(fx.tint == nil); fx.tint = 1");
    KestroTest::Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), KestroTest::Pixel{255, 255, 255, 255}, 8))
        << "back to the plain colour: " << image.At(16, 16);
}

TEST_F(EffectTest, DefinitionsUndefinitionsAndListsLogTheirErrors) {
    LogScope log;
    const char kWave[] = R"(return { category = "filter", name = "wave" })";
    EXPECT_FALSE(Define(R"(return { name = "wave" })"));
    EXPECT_TRUE(log.Has("ERROR: Could not create custom effect. The 'category' property is missing"));
    EXPECT_FALSE(Define(R"(return { category = "filter" })")) << "no name: refused, not a crash";

    // Defining alone makes no prototype, so a second definition may still replace the first. The
    // NewShader call below is what makes the name taken, and from then on Define refuses it.
    EXPECT_TRUE(Define(kWave));
    EXPECT_TRUE(Define(kWave)) << "redefining before first use replaces the definition";
    std::unique_ptr<Shader> wave(factory().NewShader(ShaderName("filter.custom.wave")));
    ASSERT_TRUE(wave);
    log.Clear();
    EXPECT_FALSE(Define(kWave));
    EXPECT_TRUE(log.Has("An effect (custom.wave) for category (filter) already exists!")) << log.Text();

    std::vector<std::string> filters = List(ShaderTypes::kCategoryFilter);
    // The list starts with 67 built-in names, at indices 0 to 66, and custom ones follow. At least
    // 68 entries are asserted because the lines below index into the list and search from begin()
    // + 67.
    ASSERT_GE(filters.size(), 68u);
    EXPECT_EQ(filters[0], "bloom");
    EXPECT_EQ(filters[66], "sunbeams");
    EXPECT_NE(std::find(filters.begin() + 67, filters.end(), "custom.wave"), filters.end());
    const std::vector<std::string> composites = List(ShaderTypes::kCategoryComposite);
    // No composite effect was defined, so only the 67 built-in names appear.
    EXPECT_EQ(composites.size(), 67u);
    EXPECT_TRUE(List(ShaderTypes::kCategoryDefault).empty());

    // The first four cases are refused for different reasons: a built-in effect, a name without a
    // category, a value that is not a string and a name nobody defined. The one that succeeds
    // stands last and removes the effect for the checks after the loop.
    const struct {
        const char* chunk;
        bool ok;
        const char* logged;
    } undefines[] = {
        {"return 'filter.blur'", false, "ERROR: Could not undefine built-in effect (blur)"},
        {"return 'blur'", false, "ERROR: Could not undefine custom effect (blur): bad category"},
        {"return 42", false, "ERROR: Could not undefine custom effect: name is not a string"},
        {"return 'filter.custom.none'", false, "ERROR: Could not undefine custom effect (custom.none): not found"},
        {"return 'filter.custom.wave'", true, ""},
    };
    for (const auto& u : undefines) {
        log.Clear();
        EXPECT_EQ(Undefine(u.chunk), u.ok) << u.chunk;
        EXPECT_TRUE(log.Has(u.logged)) << u.chunk << ": " << log.Text();
    }
    filters = List(ShaderTypes::kCategoryFilter);
    // The list follows prototypes, so an undefined effect leaves it even though the wave instance
    // made earlier is still alive.
    EXPECT_EQ(std::find(filters.begin() + 67, filters.end(), "custom.wave"), filters.end()) << "no prototype left";
    // The definition itself stays, and the name can be defined again.
    std::unique_ptr<Shader> again(factory().NewShader(ShaderName("filter.custom.wave")));
    EXPECT_TRUE(again);
    // The instance made just above brought the prototype back, so it has to be undefined once more
    // before Define can accept the name.
    EXPECT_TRUE(Undefine("return 'filter.custom.wave'"));
    EXPECT_TRUE(Define(kWave));
}

TEST_F(EffectTest, BindingsAndTimeTransformsAreCheckedAtFirstUse) {
    LogScope log;
    // Bad settings are tolerated: each effect still gets made. A sine with a negative period falls
    // back to a period of 2 pi, so t = 1 gives sin(1) = 0.84147. An unknown function yields no
    // transform, and neither does a valid one on an effect that is not time dependent. Ping-pong
    // with range 2 takes 3.0 to 4 - 3 = 1.
    const struct {
        const char* definition;
        const char* logged; // at first use
        TimeTransform::Function func;
        float at;       // a time ...
        float expected; // ... and its transformed value
    } cases[] = {
        {R"(return { category = "filter", name = "both", vertexData = { { name = "v" } },
                     uniformData = { { name = "u", type = "scalar" } } })",
         "ERROR: Shader (custom.both) for category (filter) has BOTH vertexData and uniformData, which are mutually "
         "exclusive.",
         TimeTransform::kNone, 0, 0},
        {R"(return { category = "filter", name = "sine", isTimeDependent = true,
                     timeTransform = { func = "sine", period = -1 } })",
         "graphics.defineEffect() ignoring invalid 'period' parameter for sine time transform (must be positive "
         "number)",
         TimeTransform::kSine, 1.0f, 0.84147f},
        {R"(return { category = "filter", name = "bounce", isTimeDependent = true,
                     timeTransform = { func = "bounce" } })",
         "graphics.defineEffect() ignoring unknown bounce time transform", TimeTransform::kNone, 0, 0},
        {R"(return { category = "filter", name = "mod", isTimeDependent = true,
                     timeTransform = { func = "modulo", range = "two" } })",
         "graphics.defineEffect() ignoring invalid 'range' parameter for modulo time transform (expected number but "
         "got string)",
         TimeTransform::kModulo, 2.5f, 0.5f},
        {R"(return { category = "filter", name = "ping", isTimeDependent = true,
                     timeTransform = { func = "pingpong", range = 2 } })",
         "", TimeTransform::kPingPong, 3.0f, 1.0f},
        {R"(return { category = "filter", name = "still", timeTransform = { func = "modulo", range = 2 } })",
         "", TimeTransform::kNone, 0, 0},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(Define(c.definition)) << c.definition;
        log.Clear();
        const int top = lua_gettop(L());
        // Runs the definition a second time only to read its name field, so the table need not
        // repeat the name. Since no case sets a group, the full name is "filter.custom." plus that
        // field.
        ASSERT_EQ(0, luaL_dostring(L(), c.definition));
        lua_getfield(L(), -1, "name");
        const std::string name = std::string("filter.custom.") + lua_tostring(L(), -1);
        lua_settop(L(), top);
        EXPECT_TRUE(log.Text().empty()) << name << ": nothing is logged at definition";

        // First use is where the bindings and the time transform are read from the definition, and
        // so where the expected message appears.
        std::unique_ptr<Shader> shader(factory().NewShader(ShaderName(name.c_str())));
        ASSERT_TRUE(shader) << name;
        EXPECT_TRUE(log.Has(c.logged)) << name << ": " << log.Text();
        const TimeTransform* transform = shader->GetResource()->GetTimeTransform();
        if (c.func == TimeTransform::kNone) {
            EXPECT_EQ(transform, nullptr) << name;
        } else {
            ASSERT_NE(transform, nullptr) << name;
            EXPECT_EQ(transform->GetFunction(), c.func) << name;
            EXPECT_NEAR(transform->Evaluate(c.at), c.expected, 1e-4) << name;
        }
    }
    // Both bindings were declared, so only one can take effect. The uniform parameter then has no
    // index (-1), while v sits at 0 without having asked for an index.
    std::unique_ptr<Shader> both(factory().NewShader(ShaderName("filter.custom.both")));
    EXPECT_FALSE(both->UsesUniforms()) << "vertex data wins";
    Uniform::DataType type;
    EXPECT_EQ(both->GetResource()->GetUniformDataIndex("u", type), -1);
    EXPECT_EQ(both->GetResource()->GetDataIndex("v"), 0);
}

TEST_F(EffectTest, TimeDependentEffectsKeepTheSceneRedrawing) {
    ASSERT_TRUE(Define(R"(return { category = "filter", name = "pulse", isTimeDependent = true,
        fragment = [[ P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord ) { return v_ColorScale; } ]] })"));
    AddRect(16.0f, 16.0f, 8.0f, 8.0f, kRed);
    Frame();
    // The baseline is taken after one frame, so drawing the newly added rectangle is already
    // counted.
    const unsigned int drawn = display().GetDrawCount();
    Frame();
    EXPECT_EQ(display().GetDrawCount(), drawn) << "a clean scene is not drawn again";

    RectShapeObject* pulsing = AddWithEffect(48.0f, 48.0f, "filter.custom.pulse");
    (void)pulsing;
    // The first of these frames would be drawn anyway because a shape was added. The second and
    // third are drawn only because the effect is time dependent, although its kernel does not read
    // the time.
    Frame();
    Frame();
    Frame();
    EXPECT_EQ(display().GetDrawCount(), drawn + 3);
}

TEST_F(EffectTest, GraphNodesRenderOffscreenBeforeTheOutputDraws) {
    ASSERT_TRUE(Define(R"(return { category = "filter", name = "scale",
        vertexData = { { name = "k", default = 0.5, index = 0 } },
        fragment = [[
P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )
{
    return texture2D( u_FillSampler0, texCoord ) * v_UserData.x;
}
]] })"));
    // The nodes form a chain: a reads the paint's texture, b reads the result of a, and b is the
    // output. Both use the same effect but keep separate parameters, so the halving applies twice.
    ASSERT_TRUE(Define(R"(return { category = "filter", name = "twice", graph = {
        nodes = { a = { effect = "filter.custom.scale", input1 = "paint1" },
                  b = { effect = "filter.custom.scale", input1 = "a" } },
        output = "b" } })"));
    // Defining a graph does not check that its nodes' effects exist, so this succeeds. The unknown
    // name only matters once the effect is used.
    ASSERT_TRUE(Define(R"(return { category = "filter", name = "lost", graph = {
        nodes = { out = { effect = "filter.custom.nowhere", input1 = "paint1" } }, output = "out" } })"));

    TextureFactory textures(display(), *holder->runtime, display().GetDefaults());
    StageObject* stage = display().GetStage();
    RectShapeObject* graphed = RectShapeObject::New(allocator(), 40.0f, 20.0f);
    graphed->SetFill(new BitmapPaint(RedGreenTexture(textures, allocator())));
    stage->Insert(-1, graphed, false);
    graphed->Translate(32.0f, 16.0f);
    Paint* paint = graphed->GetPath().GetFill();
    paint->SetEffect(factory().NewShader(ShaderName("filter.custom.twice")));
    ASSERT_NE(paint->GetEffect(), nullptr);
    // Taken once, before any drawing, and used for the rest of the test to reach the nodes by
    // name.
    paint->PushEffectProxy(L());
    lua_setglobal(L(), "fx");

    RectShapeObject* lost = RectShapeObject::New(allocator(), 40.0f, 20.0f);
    lost->SetFill(new BitmapPaint(RedGreenTexture(textures, allocator())));
    stage->Insert(-1, lost, false);
    lost->Translate(32.0f, 48.0f);
    lost->GetPath().GetFill()->SetEffect(factory().NewShader(ShaderName("filter.custom.lost")));
    ASSERT_NE(lost->GetPath().GetFill()->GetEffect(), nullptr);

    // Each pass halves the paint texture: a quarter in all.
    KestroTest::Image image = Frame();
    // Full red passes through two halvings, 255 * 0.5 * 0.5, which is about 64. A graph that
    // skipped node a would show 128 instead.
    EXPECT_TRUE(KestroTest::Near(image.At(22, 16), KestroTest::Pixel{64, 0, 0, 255}, 10)) << image.At(22, 16);
    EXPECT_TRUE(KestroTest::Near(image.At(42, 16), KestroTest::Pixel{0, 64, 0, 255}, 10)) << image.At(42, 16);
    // An output node naming no known effect draws with the default shader.
    EXPECT_TRUE(KestroTest::Near(image.At(22, 48), kRedPixel, 16)) << image.At(22, 48);
    EXPECT_TRUE(KestroTest::Near(image.At(42, 48), kGreenPixel, 16)) << image.At(42, 48);

    // Nodes by name; a node's parameters reach the paint through the graph.
    Run(R"(
        assert(fx.a.k == 0.5 and fx.b.k == 0.5)
        assert(fx.paint1 == nil and fx.nothing == nil)
        fx.a.k = 1.0
    )");
    image = Frame();
    // With a at 1.0 only b still halves, giving 128. The change sits in the inner node, so its
    // offscreen result has to be drawn anew and not reused from the last frame.
    EXPECT_TRUE(KestroTest::Near(image.At(22, 16), KestroTest::Pixel{128, 0, 0, 255}, 10)) << image.At(22, 16);
    Run("fx.b.k = 1.0");
    image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(22, 16), kRedPixel, 16)) << image.At(22, 16);

    {
        // The graph as a tree: output node, its input node, the paint input.
        LogScope log;
        // Log writes through the engine log, which the enclosing LogScope captures. The checks
        // match fragments only.
        paint->GetEffect()->Log();
        EXPECT_TRUE(log.Has("ShaderComposite::Log(")) << log.Text();
        EXPECT_TRUE(log.Has("::(Effect:custom.scale)")) << log.Text();
        EXPECT_TRUE(log.Has("|-[custom.scale ")) << log.Text();
        EXPECT_TRUE(log.Has("] map_size:3")) << log.Text();
        EXPECT_TRUE(log.Has("| \\-[custom.scale ")) << log.Text();
        EXPECT_TRUE(log.Has("|   ShaderProxy::Log(")) << log.Text();
        EXPECT_TRUE(log.Has("|   ShaderInput::Log(")) << log.Text();
        EXPECT_TRUE(log.Has(")::(InputSource:paint1)")) << log.Text();
    }

    // Removing the effect leaves the script's node proxies dead, not dangling.
    Run("node = fx.a");
    // The script still holds fx and the node taken from it when the effect goes. Both must then
    // answer nil instead of reaching into the removed graph.
    paint->SetEffect(nullptr);
    Run("assert(node.k == nil and fx.a == nil)");
    // Both shapes use textures from the local factory, so they leave the stage before it is
    // destroyed.
    delete stage->Remove(stage->Find(graphed));
    delete stage->Remove(stage->Find(lost));
}

TEST_F(ShaderDisplayTest, CornerOffsetsDrawWithTheThirdTextureCoordinate) {
    TextureFactory textures(display(), *holder->runtime, display().GetDefaults());
    RectShapeObject* rect = RectShapeObject::New(allocator(), 40.0f, 20.0f);
    // The cast is valid because the object is a RectShapeObject, whose path is a RectShapePath.
    // The rectangle's tesselator is reached through that type.
    auto& path = static_cast<RectShapePath&>(rect->GetPath());
    path.GetRectTesselator().SetOffset(0, 2.0f);
    // One nonzero offset is enough to select variant 1, the program built with TEX_COORD_Z. The
    // offset is set before the frame, since the variant decides which program the fill gets.
    ASSERT_EQ(rect->GetProgramMod(), 1);
    rect->SetFill(new BitmapPaint(RedGreenTexture(textures, allocator())));
    StageObject* stage = display().GetStage();
    stage->Insert(-1, rect, false);
    rect->Translate(32.0f, 32.0f);

    const KestroTest::Image image = Frame();
    EXPECT_EQ(rect->GetFillData().fProgram, factory().GetDefaultShader()->GetResource()->GetProgramMod(1));
    // Moving a corner shifts the texture mapping a little, so the tolerance is wider than for the
    // undistorted rectangle.
    EXPECT_TRUE(KestroTest::Near(image.At(22, 32), kRedPixel, 24)) << image.At(22, 32);
    EXPECT_TRUE(KestroTest::Near(image.At(42, 32), kGreenPixel, 24)) << image.At(42, 32);
    delete stage->Remove(stage->Find(rect));
}

TEST_F(EffectTest, VerboseCompilerSettingReachesProgramsBuiltAfterIt) {
    ASSERT_TRUE(Define(kLevelEffect));
    // The definition came before the setting, yet its program still turns out verbose, because
    // programs are built at first use and not by Define. The default shader's program existed
    // already and keeps the old setting, as the last check shows.
    display().GetDefaults().SetShaderCompilerVerbose(true);
    std::unique_ptr<Shader> shader(factory().NewShader(ShaderName("filter.custom.level")));
    ASSERT_TRUE(shader);
    const Program* program = shader->GetResource()->GetProgramMod(0);
    EXPECT_TRUE(program->IsCompilerVerbose());
    EXPECT_GT(program->GetVertexShellNumLines(), 50);
    EXPECT_GT(program->GetFragmentShellNumLines(), 50);
    // Shell first, then the kernel.
    const std::string fragment = program->GetFragmentShaderSource();
    // The position of main() marks the shell and the user data access marks the kernel. GLSL
    // accepts this order as long as the kernel is declared before main calls it.
    EXPECT_LT(fragment.find("void main()"), fragment.find("KestroVertexUserData.x"));
    EXPECT_FALSE(factory().GetDefaultShader()->GetResource()->GetProgramMod(0)->IsCompilerVerbose());
}

TEST_F(EffectTest, GraphsKeepAnUndefinedEffectThroughTheirStubs) {
    const char kGraph[] = R"(return { category = "filter", name = "g", graph = {
        nodes = { out = { effect = "filter.custom.x", input1 = "paint1" } }, output = "out" } })";
    const char kFirst[] = R"(return { category = "filter", name = "x",
        vertexData = { { name = "k", default = 0.25 } } })";
    const char kSecond[] = R"(return { category = "filter", name = "x",
        vertexData = { { name = "k", default = 0.75 } } })";
    // Makes a new instance on each call and reads its first default. It returns -1 when there is
    // no shader or no data, a value that neither definition uses, so a failure cannot pass for a
    // match.
    auto k = [this](const char* effect) {
        std::unique_ptr<Shader> shader(factory().NewShader(ShaderName(effect)));
        return shader && shader->GetData() ? shader->GetData()->GetVertexData(0) : -1.0f;
    };

    ASSERT_TRUE(Define(kGraph)); // names filter.custom.x before it exists
    ASSERT_TRUE(Define(kFirst));
    // The graph was defined before x existed, so the 0.25 shows that the node's effect is looked
    // up at first use. That use also ties the graph to this first definition.
    EXPECT_EQ(k("filter.custom.g"), 0.25f);
    ASSERT_TRUE(Undefine("return 'filter.custom.x'"));
    ASSERT_TRUE(Define(kSecond));
    // The order of the three reads matters: x is read before and after the graph, so that making
    // another graph instance would be caught if it put the old definition back under the name x.
    EXPECT_EQ(k("filter.custom.x"), 0.75f);
    EXPECT_EQ(k("filter.custom.g"), 0.25f) << "the graph keeps the definition it was made with";
    EXPECT_EQ(k("filter.custom.x"), 0.75f) << "and that does not replace the new one";
}

TEST_F(EffectTest, ADefinitionWithoutKernelsDrawsLikeTheDefaultKernel) {
    // Descriptive keys may hold anything.
    ASSERT_TRUE(Define(R"(return { category = "generator", name = "bare", language = 42,
        unsupportedPlatforms = { WinPhone = true }, min = "none", max = {} })"));
    TextureFactory textures(display(), *holder->runtime, display().GetDefaults());
    RectShapeObject* rect = RectShapeObject::New(allocator(), 40.0f, 20.0f);
    // SetFill comes first because the colour on the next line belongs to the new paint. Grey 128
    // scales the texture, so full red and full green read back as 128.
    rect->SetFill(new BitmapPaint(RedGreenTexture(textures, allocator())));
    rect->GetPath().GetFill()->SetColor(0xFF808080u); // grey: r, g, b = 128, opaque
    StageObject* stage = display().GetStage();
    stage->Insert(-1, rect, false);
    rect->Translate(32.0f, 32.0f);
    // With no kernel of its own, even a generator samples the paint's texture and applies its
    // colour, which is what the two samples below distinguish from a flat fill.
    rect->GetPath().GetFill()->SetEffect(factory().NewShader(ShaderName("generator.custom.bare")));
    ASSERT_NE(rect->GetPath().GetFill()->GetEffect(), nullptr);

    const KestroTest::Image image = Frame();
    EXPECT_TRUE(KestroTest::Near(image.At(22, 32), KestroTest::Pixel{128, 0, 0, 255}, 16)) << image.At(22, 32);
    EXPECT_TRUE(KestroTest::Near(image.At(42, 32), KestroTest::Pixel{0, 128, 0, 255}, 16)) << image.At(42, 32);
    delete stage->Remove(stage->Find(rect));
}

} // namespace ShaderTests
