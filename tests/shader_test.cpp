// Effects: the default shaders that give shapes their programs, the shader
// factory (prototypes, custom definitions, graphs), effect parameters from
// Lua, time transforms, and effects drawn on the headless GL context.
#include "Vun_Display.h"
#include "Vun_Geometry.h"
#include "Vun_Paint.h"
#include "Vun_Program.h"
#include "Vun_RenderData.h"
#include "Vun_Shader.h"
#include "Vun_ShaderData.h"
#include "Vun_ShaderFactory.h"
#include "Vun_ShaderResource.h"
#include "Vun_ShaderTypes.h"
#include "Vun_ShapeObject.h"
#include "Vun_StageObject.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <gtest/gtest.h>

#include <memory>

using namespace Vun;

namespace {

constexpr uint32_t kRed = 0xFF0000FFu; // packed: r, g, b, a from the low byte
// From the low byte up this reads 00, FF, 00, FF: no red, full green, no blue, opaque.
constexpr uint32_t kGreen = 0xFF00FF00u;

const KestroTest::Pixel kRedPixel{255, 0, 0, 255};
const KestroTest::Pixel kGreenPixel{0, 255, 0, 255};
const KestroTest::Pixel kBlackPixel{0, 0, 0, 255};

// A display with a screen over the headless context and its shader factory.
class ShaderDisplayTest : public ::testing::Test {
protected:
    void SetUp() override {
        context = HeadlessGLContext::Shared(64, 64, &error);
        // Skipping returns from SetUp with holder still null, yet the test framework calls
        // TearDown all the same, which is why TearDown checks holder first.
        if (!context) GTEST_SKIP() << "no headless GL context: " << (error ? error : "?");
        // GL calls act on the thread's current context, so this one is made current before the
        // display is initialized over it.
        context->MakeCurrent();
        holder.reset(new DisplayTest::RuntimeHolder());
        display().SetSurface(new DisplayTest::TestSurface(64, 64));
        ASSERT_TRUE(display().Initialize(holder->runtime->VMState(), 0, 1));
        ASSERT_NE(display().GetShaderFactory(), nullptr);
    }
    void TearDown() override {
        if (holder) {
            // The runtime was built on the holder's platform, so it is destroyed while that
            // platform still exists.
            holder->runtime.reset();
            holder.reset();
        }
    }
    Display& display() { return holder->display(); }
    ShaderFactory& factory() { return *display().GetShaderFactory(); }
    Vun_Allocator* allocator() { return holder->platform.GetAllocator(); }

    // Places the rectangle by its centre: 20 x 20 at (16, 16) covers 6 to 26 on both axes.
    RectShapeObject* AddRect(float x, float y, float w, float h, uint32_t color) {
        RectShapeObject* rect = RectShapeObject::New(allocator(), w, h);
        rect->SetFill(Paint::NewColor(color, Paint::TexturePtr()));
        display().GetStage()->Insert(-1, rect, false);
        rect->Translate(x, y);
        return rect;
    }

    KestroTest::Image Frame() {
        display().Render();
        return KestroTest::Image::Read(*context);
    }

    const char* error = nullptr;
    HeadlessGLContext* context = nullptr;
    std::unique_ptr<DisplayTest::RuntimeHolder> holder;
};

} // namespace

TEST_F(ShaderDisplayTest, PlainPaintsDrawWithTheDefaultColourShader) {
    RectShapeObject* rect = AddRect(16.0f, 16.0f, 20.0f, 20.0f, kRed);
    AddRect(48.0f, 40.0f, 10.0f, 30.0f, kGreen);

    const KestroTest::Image image = Frame();
    // The three samples are the centre of the red square, a point inside the green bar (43 to 53
    // across, 25 to 55 down) and a point outside both. Each channel gets a tolerance of 8 rather
    // than an exact match.
    EXPECT_TRUE(KestroTest::Near(image.At(16, 16), kRedPixel, 8)) << image.At(16, 16);
    EXPECT_TRUE(KestroTest::Near(image.At(48, 30), kGreenPixel, 8)) << image.At(48, 30);
    EXPECT_TRUE(KestroTest::Near(image.At(32, 8), kBlackPixel, 8)) << image.At(32, 8);

    Shader* colour = factory().GetDefaultColorShader();
    ASSERT_NE(colour, nullptr);
    EXPECT_EQ(colour->GetCategory(), ShaderTypes::kCategoryFilter);
    EXPECT_STREQ(colour->GetName(), "color");
    // No effect was set on the rectangle, so its fill has to carry the default shader's own
    // program; comparing pointers rules out an equal copy.
    EXPECT_EQ(rect->GetFillData().fProgram, colour->GetResource()->GetProgramMod(0));
    EXPECT_EQ(colour, factory().GetDefaultColorShader()) << "made once, kept by the factory";
}
