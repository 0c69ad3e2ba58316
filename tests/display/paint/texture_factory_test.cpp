// The texture factory over real image files: the cache by path, missing and
// broken files, image suffixes, retained textures, the shared generated
// textures, preloading on the GPU and drawing a decoded image.
#include "Vun_Display.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Log.h"
#include "Vun_Renderer.h"
#include "Vun_RGBA.h"
#include "Vun_Scene.h"
#include "Vun_TextureFactory.h"

#include "display_fixture.h"
#include "gl_harness.h"
#include "lua_display_fixture.h"
#include "image_files.h"

#include "lauxlib.h"
#include "lua.h"

#include <gtest/gtest.h>


#include <memory>
#include <string>
#include <vector>

namespace TextureFactoryTests {

namespace {

using ImageFiles::Picture;
using Vun::PlatformBitmap;
using Vun::TextureFactory;
using Vun::TextureResource;
using ResourcePtr = TextureFactory::ResourcePtr;

// Colours are 32-bit words with alpha in the top byte and red in the lowest: kRed is 0xFF0000FF,
// and the drawing test reads it back as 255, 0, 0.
constexpr uint32_t kRed = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF00FF00u;
constexpr uint32_t kBlue = 0xFFFF0000u;

using CaptureLog = LuaDisplayTest::CaptureLog;
using ImagePlatform = LuaDisplayTest::FolderPlatform;

// Gives each test a temporary image folder, a captured log, a runtime and its own factory. The
// factory is built from the runtime's display and that display's defaults, so a test can change
// the defaults after SetUp and still affect the next load.
class TextureFactoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        fPlatform.fRoot = ImageFiles::MakeTempDir();
        ASSERT_FALSE(fPlatform.fRoot.empty());
        // The sink is a process-wide setting, so the old one is kept here for TearDown to put
        // back. The capture is in place before the runtime is built, which sends start-up messages
        // to fLog; they are cleared at the end so that tests can count exact lines.
        fSavedSink = Vun_LogGetSink();
        Vun_LogSetSystemLog(&fLog);
        Vun_LogSetSink(Vun::LogSink::kSystemLog);
        fRuntime.reset(new Vun::Runtime(fPlatform));
        fRuntime->VMContext()->Initialize(fPlatform, fRuntime.get());
        fFactory.reset(new TextureFactory(fRuntime->GetDisplay(), *fRuntime, fRuntime->GetDisplay().GetDefaults()));
        fLog.lines.clear(); // start-up lines
    }
    // The factory was given references to the runtime and its display, so it goes first. Logging
    // is switched back only after both are gone, which keeps shutdown messages in fLog while it
    // still exists.
    void TearDown() override {
        fFactory.reset();
        fRuntime.reset();
        Vun_LogSetSink(fSavedSink);
        Vun_LogSetSystemLog(nullptr);
        const std::string command = "rm -rf '" + fPlatform.fRoot + "'";
        (void)std::system(command.c_str());
    }
    // The full path is also the name a loaded file is cached under, so lookups with Find use this
    // and not the bare file name.
    std::string Path(const char* name) const { return fPlatform.fRoot + "/" + name; }
    // ASSERT_TRUE needs a function returning void. A failure here ends only this helper, and the
    // calling test carries on.
    void WritePng(const char* name, const Picture& picture) {
        ASSERT_TRUE(ImageFiles::WriteFile(Path(name), ImageFiles::PngBytes(picture)));
    }
    // Gives the display a renderer over the harness context and reads the
    // content settings of config (Lua source of a table).
    void InitializeDisplay(const char* config) {
        // The test must have a GL context before it calls this. The surface is set before
        // Initialize, and the display's renderer may be fetched only afterwards.
        Vun::Display& display = fRuntime->GetDisplay();
        display.SetSurface(new DisplayTest::TestSurface(64, 64));
        lua_State* L = fRuntime->VMState();
        ASSERT_EQ(0, luaL_loadstring(L, config));
        // One result is asked for, so the config text must be a chunk that returns its table. The
        // table is left on top of the stack, and its absolute index is handed to Initialize.
        ASSERT_EQ(0, lua_pcall(L, 0, 1, 0));
        ASSERT_TRUE(display.Initialize(L, lua_gettop(L), 1));
        // Drops the config table and anything else left behind, so the shared Lua state is empty
        // again.
        lua_settop(L, 0);
    }

    // Members are destroyed in reverse order, so the platform and the log outlive the runtime that
    // uses them even if TearDown did not reset it.
    ImagePlatform fPlatform;
    CaptureLog fLog;
    Vun::LogSink fSavedSink = Vun::LogSink::kUndecided;
    std::unique_ptr<Vun::Runtime> fRuntime;
    std::unique_ptr<TextureFactory> fFactory;
};

TEST_F(TextureFactoryTest, SameFileSharesOneResourceWhileHeldAndDecodesAgainAfter) {
    WritePng("a.png", Picture(30, 10, kRed));
    const void* first = nullptr;
    {
        // Both pointers live only in this inner block. The cache does not own what it lists, so
        // closing the block is what ends the resource.
        ResourcePtr a = fFactory->FindOrCreate("a.png", 0, 0, false);
        ASSERT_TRUE(a);
        ResourcePtr b = fFactory->FindOrCreate("a.png", 0, 0, false);
        EXPECT_EQ(a.Get(), b.Get());
        // One decode after two requests shows that the second was answered from the cache.
        EXPECT_EQ(fPlatform.fDecodeCount, 1);
        EXPECT_STREQ(a->GetName().GetString(), Path("a.png").c_str());
        EXPECT_EQ(a->GetType(), TextureResource::kTextureResourceBitmap);
        EXPECT_EQ(a->GetWidth(), 30u);
        EXPECT_EQ(a->GetHeight(), 10u);
        EXPECT_EQ(a->GetTexture().GetFormat(), Vun::Texture::kRGBA);
        EXPECT_FALSE(a->GetTexture().IsRetina());
        EXPECT_EQ(fFactory->Find(Path("a.png").c_str()).Get(), a.Get());
        first = a.Get();
        // Loading with the display's preload setting on queues it once.
        EXPECT_EQ(fFactory->GetPreloadQueueLength(), 1u);
    }
    // Having been queued for preloading does not keep the resource alive or findable once its last
    // user has let go.
    EXPECT_FALSE(fFactory->Find(Path("a.png").c_str()));
    ResourcePtr again = fFactory->FindOrCreate("a.png", 0, 0, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(fPlatform.fDecodeCount, 2);
    (void)first;
    EXPECT_TRUE(fLog.lines.empty()) << ::testing::PrintToString(fLog.lines);
}

// Neither a missing file nor one that cannot be decoded comes back as an
// image, and neither is cached: the next request looks again.
TEST_F(TextureFactoryTest, MissingAndBrokenFilesAreReportedAndNotCached) {
    // A missing file is reported under the name as requested, and the decoder is never reached, so
    // the decode count stays at 0.
    EXPECT_FALSE(fFactory->FindOrCreate("nope.png", 0, 0, false));
    ASSERT_EQ(fLog.lines.size(), 1u);
    EXPECT_EQ(fLog.lines[0], "WARNING: Failed to find image 'nope.png'");
    EXPECT_EQ(fPlatform.fDecodeCount, 0);

    ImageFiles::Bytes png = ImageFiles::PngBytes(Picture(16, 16, kGreen));
    // Cutting the bytes in half loses at least the closing chunk, so the file begins like a PNG
    // but cannot be completed.
    png.resize(png.size() / 2);
    ASSERT_TRUE(ImageFiles::WriteFile(Path("bad.png"), png));
    fLog.lines.clear();
    EXPECT_FALSE(fFactory->FindOrCreate("bad.png", 0, 0, false));
    // A failed decode gives two lines: the first names the full path and the decoder's reason, the
    // second the name as requested.
    ASSERT_EQ(fLog.lines.size(), 2u);
    // A result of 0 from rfind with start 0 means "begins with". The decoder's own wording after
    // "PNG: " is left open.
    EXPECT_EQ(fLog.lines[0].rfind("WARNING: Could not decode image '" + Path("bad.png") + "': PNG: ", 0), 0u)
        << fLog.lines[0];
    EXPECT_EQ(fLog.lines[1], "WARNING: Failed to load image 'bad.png'");
    EXPECT_FALSE(fFactory->Find(Path("bad.png").c_str()));
    EXPECT_EQ(fFactory->GetPreloadQueueLength(), 0u);

    // Mended on disk, the same name now loads.
    WritePng("bad.png", Picture(16, 16, kGreen));
    EXPECT_TRUE(fFactory->FindOrCreate("bad.png", 0, 0, false));
    // The failed attempt counts as a decode too: one for the broken file and one for the mended
    // one.
    EXPECT_EQ(fPlatform.fDecodeCount, 2);
}

TEST_F(TextureFactoryTest, BitmapSettingsComeFromTheDisplayDefaultsAndTheFlags) {
    WritePng("a.png", Picture(4, 4, kRed));
    Vun::DisplayDefaults& defaults = fRuntime->GetDisplay().GetDefaults();
    // The numbers are turned into texture settings when the image loads: filter 1 becomes
    // kNearest, wrap 1 kRepeatWrap and wrap 2 kMirroredRepeatWrap. They must be set before the
    // request below.
    defaults.SetMagTextureFilter(1);
    defaults.SetTextureWrapX(1);
    defaults.SetTextureWrapY(2);
    defaults.SetPreloadTextures(false);
    // The last argument asks for a mask, which changes the bitmap format to kMask and the texture
    // format to kLuminance even though the PNG is in colour.
    ResourcePtr a = fFactory->FindOrCreate(Path("a.png").c_str(), -1,
                                           PlatformBitmap::kIsUpright | PlatformBitmap::kIsFullResolution, true);
    ASSERT_TRUE(a);
    PlatformBitmap* bitmap = a->GetBitmap();
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(bitmap->GetFormat(), PlatformBitmap::kMask);
    EXPECT_EQ(a->GetTexture().GetFormat(), Vun::Texture::kLuminance);
    EXPECT_TRUE(bitmap->IsProperty(PlatformBitmap::kIsUpright));
    EXPECT_TRUE(bitmap->IsProperty(PlatformBitmap::kIsFullResolution));
    EXPECT_FALSE(bitmap->IsProperty(PlatformBitmap::kIsImageSuffixLookup));
    EXPECT_EQ(a->GetTexture().GetFilter(), Vun::Texture::kNearest);
    EXPECT_EQ(a->GetTexture().GetWrapX(), Vun::Texture::kRepeatWrap);
    EXPECT_EQ(a->GetTexture().GetWrapY(), Vun::Texture::kMirroredRepeatWrap);
    // With preloading switched off in the defaults, the load succeeds but queues nothing.
    EXPECT_EQ(fFactory->GetPreloadQueueLength(), 0u);
}

TEST_F(TextureFactoryTest, RegisteredNamesAndRetainedTextures) {
    auto* bitmap = new Vun::MemoryBitmap(nullptr, 2, 2, PlatformBitmap::kRGBA, PlatformBitmap::kUp);
    ResourcePtr held = fFactory->FindOrCreateForBitmap(bitmap, true);
    ASSERT_TRUE(held);
    char name[32];
    // A registered bitmap is named after its own address, so printing the pointer with %p gives
    // the same text as the factory's name.
    std::snprintf(name, sizeof(name), "%p", static_cast<void*>(bitmap));
    EXPECT_STREQ(held->GetName().GetString(), name);
    // Base directory 10 looks names up and never decodes.
    EXPECT_EQ(fFactory->FindOrCreate(name, Vun::MPlatform::kVirtualTexturesDir, 0, false).Get(), held.Get());
    EXPECT_FALSE(fFactory->FindOrCreate("a.png", Vun::MPlatform::kVirtualTexturesDir, 0, false));
    EXPECT_EQ(fPlatform.fDecodeCount, 0);
    // Registering the same bitmap again finds its address already listed and returns the existing
    // resource.
    EXPECT_EQ(fFactory->FindOrCreateForBitmap(bitmap, true).Get(), held.Get());

    // Unregistered resources have no name to retain them by.
    ResourcePtr target = fFactory->CreateVolatile(8, 8, Vun::Texture::kRGBA, Vun::Texture::kLinear,
                                                  Vun::Texture::kClampToEdgeWrap, true);
    ASSERT_TRUE(target && target->GetBitmap());
    EXPECT_EQ(target->GetBitmap()->GetFormat(), PlatformBitmap::kABGR);
    // Retaining goes by name, so this call has no effect on a nameless resource and the count
    // stays 0.
    fFactory->Retain(target);
    EXPECT_EQ(fFactory->GetRetainedCount(), 0u);

    // A retained texture outlives its users until released by type.
    ResourcePtr canvas(new TextureResource(*fFactory, new Vun::TextureVolatile(nullptr, 4, 4, Vun::Texture::kRGBA,
        Vun::Texture::kLinear, Vun::Texture::kClampToEdgeWrap, Vun::Texture::kClampToEdgeWrap), nullptr,
        TextureResource::kTextureResourceCanvas));
    // The canvas was built by hand and not through the factory, so it has to be named before
    // Retain can accept it.
    canvas->SetName("kestro://FBOgo_1");
    fFactory->Retain(canvas);
    fFactory->Retain(held);
    EXPECT_EQ(fFactory->GetRetainedCount(), 2u);
    // Weak pointers watch the two resources without keeping them alive. Once the local pointers
    // are released, the retained list is the only owner left.
    Vun::WeakPtr<TextureResource> weakCanvas(canvas);
    Vun::WeakPtr<TextureResource> weakImage(held);
    canvas.Release();
    held.Release();
    EXPECT_TRUE(weakCanvas.NotNull());
    // Only the canvas goes here; the image has another type and stays until everything is
    // released. Its name then disappears from the lookup as well.
    fFactory->ReleaseByType(TextureResource::kTextureResourceCanvas);
    EXPECT_FALSE(weakCanvas.NotNull());
    EXPECT_TRUE(weakImage.NotNull());
    fFactory->ReleaseByType(TextureResource::kTextureResourceAll);
    EXPECT_FALSE(weakImage.NotNull());
    EXPECT_EQ(fFactory->GetRetainedCount(), 0u);
    EXPECT_FALSE(fFactory->Find(name));
}

TEST_F(TextureFactoryTest, SharedGeneratedTextures) {
    ResourcePtr mask = fFactory->GetContainerMask();
    ASSERT_TRUE(mask && mask->GetBitmap());
    EXPECT_EQ(fFactory->GetContainerMask().Get(), mask.Get());
    PlatformBitmap& bits = *mask->GetBitmap();
    EXPECT_EQ(bits.GetFormat(), PlatformBitmap::kMask);
    EXPECT_EQ(mask->GetTexture().GetFormat(), Vun::Texture::kLuminance);
    EXPECT_EQ(mask->GetTexture().GetFilter(), Vun::Texture::kNearest);
    // The probes bracket the filled area: (2,2) and (5,5) are inside, while (1,1) and column 6 are
    // outside.
    EXPECT_TRUE(bits.HitTest(nullptr, 2, 2, 0));
    EXPECT_TRUE(bits.HitTest(nullptr, 5, 5, 0));
    EXPECT_FALSE(bits.HitTest(nullptr, 1, 1, 0));
    EXPECT_FALSE(bits.HitTest(nullptr, 6, 2, 0));

    ResourcePtr white = fFactory->GetDefault();
    ASSERT_TRUE(white);
    EXPECT_EQ(fFactory->GetDefault().Get(), white.Get());
    EXPECT_EQ(white->GetWidth(), 1u);
    const uint8_t* texel = white->GetTexture().GetData();
    ASSERT_NE(texel, nullptr);
    // The default texture is one opaque white texel, four bytes of 255.
    EXPECT_EQ((std::vector<uint8_t>(texel, texel + 4)), (std::vector<uint8_t>{255, 255, 255, 255}));

    // The pointer fetched after the first call is kept across the second, which shows that
    // changing the source updates the existing video texture and does not replace it.
    fFactory->SetVideoSource(1);
    ResourcePtr video = fFactory->GetVideoTexture();
    EXPECT_EQ(static_cast<Vun::VideoTexture&>(video->GetTexture()).GetSource(), 1);
    fFactory->SetVideoSource(0);
    EXPECT_EQ(static_cast<Vun::VideoTexture&>(video->GetTexture()).GetSource(), 0);
}

TEST_F(TextureFactoryTest, TextureMemoryIsCountedOnlyOnceTheMainChunkLoaded) {
    // The sizes differ so that the two can be told apart in the total: at four bytes a pixel,
    // a.png is 8 x 4 x 4 = 128 bytes and b.png 2 x 2 x 4 = 16.
    WritePng("a.png", Picture(8, 4, kRed));
    WritePng("b.png", Picture(2, 2, kRed));
    ResourcePtr early = fFactory->FindOrCreate("a.png", 0, 0, false);
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 0u);
    // Only textures loaded after this flag is set are counted, so the total below is 16 and not
    // 144.
    fRuntime->SetProperty(Vun::Runtime::kIsMainLoaded, true);
    ResourcePtr late = fFactory->FindOrCreate("b.png", 0, 0, false);
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 16u);
    early.Release();
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 16u) << "what was never counted is not taken off";
    late.Release();
    EXPECT_EQ(fFactory->GetTextureMemoryUsed(), 0u);
}

// Content 32 x 32 on a 64 x 64 surface: content scale 0.5, so the "@2x"
// file is taken where there is one, cached under its own path and marked
// retina.
TEST_F(TextureFactoryTest, ImageSuffixPicksTheFileForTheContentScale) {
    KESTRO_REQUIRE_GL(ctx);
    // The surface has 64 / 32 = 2 pixels for each content unit. That reaches the 1.5 given for
    // "@2x" but not the 3 given for "@4x".
    InitializeDisplay("return { width = 32, height = 32, scale = 'letterbox',"
                      " imageSuffix = { ['@2x'] = 1.5, ['@4x'] = 3 } }");
    WritePng("hero.png", Picture(8, 8, kRed));
    // Each variant has its own size, so a width of 16 proves which file was decoded.
    WritePng("hero@2x.png", Picture(16, 16, kBlue));
    WritePng("hero@4x.png", Picture(32, 32, kGreen));
    WritePng("plain.png", Picture(8, 8, kRed));

    ResourcePtr hero = fFactory->FindOrCreate("hero.png", 0, PlatformBitmap::kIsImageSuffixLookup, false);
    ASSERT_TRUE(hero);
    EXPECT_STREQ(hero->GetName().GetString(), Path("hero@2x.png").c_str());
    EXPECT_TRUE(hero->GetTexture().IsRetina());
    EXPECT_EQ(hero->GetWidth(), 16u);
    EXPECT_TRUE(hero->GetBitmap()->IsProperty(PlatformBitmap::kIsImageSuffixLookup));

    // Without the flag, or without a suffixed file, the plain file is used.
    ResourcePtr unsuffixed = fFactory->FindOrCreate("hero.png", 0, 0, false);
    EXPECT_STREQ(unsuffixed->GetName().GetString(), Path("hero.png").c_str());
    EXPECT_FALSE(unsuffixed->GetTexture().IsRetina());
    ResourcePtr plain = fFactory->FindOrCreate("plain.png", 0, PlatformBitmap::kIsImageSuffixLookup, false);
    EXPECT_STREQ(plain->GetName().GetString(), Path("plain.png").c_str());
    EXPECT_FALSE(plain->GetTexture().IsRetina());
}

// A decoded PNG is created on the GPU by the preload pass of the frame that
// follows its loading, then drawn with its pixels at their place.
TEST_F(TextureFactoryTest, PreloadedImageDrawsItsPixels) {
    KESTRO_REQUIRE_GL(ctx);
    InitializeDisplay("return { width = 64, height = 64 }");
    Vun::Renderer& renderer = *fRuntime->GetDisplay().GetRenderer();

    // Left half red, right half blue; the bottom-right quarter green.
    Picture picture(4, 4, kRed);
    // The order matters: blue fills the whole right half first, then green covers its lower part.
    // The other way round, blue would wipe out the green.
    picture.Fill(2, 0, 2, 4, kBlue);
    picture.Fill(2, 2, 2, 2, kGreen);
    WritePng("quad.png", picture);
    // Set before the load because the texture takes its filter from the defaults at that moment.
    // Linear filtering would mix neighbouring colours when the 4 x 4 image is enlarged.
    fRuntime->GetDisplay().GetDefaults().SetMagTextureFilter(1); // nearest
    ResourcePtr image = fFactory->FindOrCreate("quad.png", 0, 0, false);
    ASSERT_TRUE(image);
    // Decoding alone creates nothing on the GPU, so the check after the preload frame has a known
    // starting point.
    ASSERT_EQ(image->GetTexture().GetGPUResource(), nullptr);

    auto beginFrame = [&]() {
        renderer.BeginFrame(0.0f, 0.016f, 1.0f, 1.0f);
        renderer.SetViewport(0, 0, 64, 64);
        const float view[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float projection[16];
        // Left 0, right 64, bottom 64 and top 0 make one unit one pixel with y growing downwards,
        // so the corners and probes below can be read as pixel positions.
        Vun::CreateOrthoMatrix(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f, projection);
        renderer.SetFrustum(view, projection);
        renderer.Clear(0.0f, 0.0f, 0.0f, 1.0f);
    };
    auto endFrame = [&]() {
        renderer.EndFrame();
        renderer.Swap();
        renderer.Render();
    };

    beginFrame();
    // Must run between beginFrame and endFrame. It empties the queue, but the GPU texture exists
    // only after endFrame has gone through swap and render.
    fFactory->Preload(renderer);
    endFrame();
    EXPECT_NE(image->GetTexture().GetGPUResource(), nullptr) << "created at the swap, before any draw";
    EXPECT_EQ(fFactory->GetPreloadQueueLength(), 0u);

    Vun_Allocator* allocator = fPlatform.GetAllocator();
    Vun::Program program(allocator);
    program.SetVertexShaderSource(
        "attribute vec3 a_Position;\n"
        "attribute vec3 a_TexCoord;\n"
        "attribute vec4 a_ColorScale;\n"
        "attribute vec4 a_UserData;\n"
        "uniform mat4 u_ViewProjectionMatrix;\n"
        "varying vec2 v_TexCoord;\n"
        "void main() {\n"
        "  v_TexCoord = a_TexCoord.xy;\n"
        "  gl_Position = u_ViewProjectionMatrix * vec4(a_Position.xy, 0.0, 1.0);\n"
        "}\n");
    // The texel is written out without any tint or blending factor, so frame pixels can be
    // compared directly with the picture's colours.
    program.SetFragmentShaderSource(
        "precision mediump float;\n"
        "uniform sampler2D u_FillSampler0;\n"
        "varying vec2 v_TexCoord;\n"
        "void main() {\n"
        "  gl_FragColor = texture2D(u_FillSampler0, v_TexCoord);\n"
        "}\n");
    Vun::Geometry quad(allocator, Vun::Geometry::kTriangleStrip, 4, 0, false);
    // Each row is x, y, u, v. In strip order the corners run top left, bottom left, top right,
    // bottom right, which makes two triangles sharing a diagonal. The 4 x 4 image covers 32 x 32
    // pixels, so each texel is an 8 x 8 block.
    const float corners[4][4] = {{16, 16, 0, 0}, {16, 48, 0, 1}, {48, 16, 1, 0}, {48, 48, 1, 1}};
    const uint8_t white[4] = {255, 255, 255, 255};
    for (const auto& c : corners) {
        Vun::Geometry::Vertex v;
        // Cleared first so that any field Set leaves alone has a known value.
        v.Zero();
        v.Set(c[0], c[1], c[2], c[3], white, nullptr);
        quad.Append(v);
    }
    beginFrame();
    // Holds bare pointers to the quad, the program and the texture, so all three must stay alive
    // until endFrame has rendered.
    Vun::RenderData data;
    data.fGeometry = &quad;
    data.fProgram = &program;
    data.fFillTexture0 = &image->GetTexture();
    renderer.Insert(&data);
    endFrame();

    const KestroTest::Image frame = KestroTest::Image::Read(*ctx);
    // Each probe sits well inside one texel. For (44, 44), (44 - 16) / 8 = 3.5 is texel 3 in both
    // directions, which is green; (20, 44) is column 0, row 3, which is red.
    struct Probe { int x, y; KestroTest::Pixel expected; } probes[] = {
        {8, 8, {0, 0, 0, 255}},       // outside the quad
        {20, 20, {255, 0, 0, 255}},   // top left
        {20, 44, {255, 0, 0, 255}},   // bottom left
        {44, 20, {0, 0, 255, 255}},   // top right
        {44, 44, {0, 255, 0, 255}},   // bottom right
    };
    for (const Probe& p : probes) {
        const KestroTest::Pixel got = frame.At(p.x, p.y);
        // Each colour channel may be off by 2 to allow for rounding on the GPU. Alpha is not
        // compared.
        EXPECT_TRUE(std::abs(got.r - p.expected.r) <= 2 && std::abs(got.g - p.expected.g) <= 2 &&
                    std::abs(got.b - p.expected.b) <= 2)
            << "at (" << p.x << ", " << p.y << "): " << got;
    }
    // The quad and program go before the renderer's next frame; let the
    // renderer forget their twins now.
    program.ReleaseGPUResource();
    quad.ReleaseGPUResource();
}

} // namespace

} // namespace TextureFactoryTests
