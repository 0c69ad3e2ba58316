// Masks on display objects: set from Lua with a mask file, drawn through the
// mask texture (read back on the headless context), clipping hits and
// content bounds while isHitTestMasked, and the mask keys of the property
// table. Also x and y of graphics-compatibility objects with a reference
// point.
#include "Vun_GroupObject.h"
#include "Vun_HitEvent.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Scene.h"
#include "Vun_ShapeObject.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_Uniform.h"

#include "display_fixture.h"
#include "gl_harness.h"

#include <cstring>
#include <string>

namespace DisplayMaskTests {

namespace {

using DisplayTest::RectObject;
using KestroTest::Image;
using KestroTest::Pixel;

const Pixel kBlack{0, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};

// "mask.png" decodes to a 32 x 32 one-byte mask whose set pixels are columns
// 4 to 15 of rows 4 to 27; "picture.png" to a four-byte image.
class MaskPlatform : public DisplayTest::QuietPlatform {
public:
    MaskPlatform() { fExisting = {"mask.png", "picture.png"}; }

    Vun::PlatformBitmap* CreateBitmap(const char* path, bool isMask) const override {
        if (!path) {
            return nullptr;
        }
        const bool isMaskFile = 0 == std::strcmp(path, "mask.png");
        auto* bitmap = new Vun::MemoryBitmap(GetAllocator(), 32, 32,
                                             isMaskFile ? Vun::PlatformBitmap::kMask : Vun::PlatformBitmap::kRGBA,
                                             Vun::PlatformBitmap::kUp);
        uint8_t* bits = bitmap->WriteAccess();
        std::memset(bits, isMaskFile ? 0 : 255, bitmap->BytesPerRow() * 32);
        if (isMaskFile) {
            for (int y = 4; y < 28; ++y) {
                std::memset(bits + y * bitmap->BytesPerRow() + 4, 255, 12);
            }
        }
        return bitmap;
    }
};

// A rectangle hit wherever its stage bounds are.
class HitRect : public RectObject {
public:
    using RectObject::RectObject;
    bool HitTest(float x, float y) override { return GetStageBounds().HitTest(x, y); }
};

class MaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        const char* error = nullptr;
        context = Vun::HeadlessGLContext::Shared(64, 64, &error);
        ASSERT_NE(nullptr, context) << (error ? error : "?");
        context->MakeCurrent();
        runtime.reset(new Vun::Runtime(platform));
        runtime->VMContext()->Initialize(platform, runtime.get());
        L = runtime->VMState();
        display().SetSurface(new DisplayTest::TestSurface(64, 64));
        ASSERT_TRUE(display().Initialize(L, 0, 1));
        display().GetDefaults().SetBackgroundColor(0xFF000000u);
        program = DisplayTest::NewFillProgram(platform.GetAllocator());
        // The graphics library's mask constructor.
        Vun::FilePath::Initialize(L);
        lua_register(L, "newMask", &Vun::FilePath::LuaNewMask);
        Lua("log = {} "
            "Runtime:addEventListener('touch', function(e) log[#log + 1] = 'Runtime' end)");
    }

    void TearDown() override {
        // The program goes while its renderer still exists.
        delete program;
        runtime.reset();
    }

    Vun::Display& display() { return runtime->GetDisplay(); }
    Vun::StageObject* stage() { return display().GetStage(); }

    template <typename T = RectObject>
    T* AddRect(Vun::GroupObject* parent, const char* name, float x, float y, float w, float h) {
        auto* rect = new T(platform.GetAllocator(), w, h);
        rect->SetProgram(program, 0xFF00FF00u);
        parent->Insert(-1, rect, false);
        rect->Translate(x, y);
        Expose(*rect, name);
        return rect;
    }

    Vun::GroupObject* AddGroup(const char* name, float x, float y) {
        auto* group = new Vun::GroupObject(platform.GetAllocator(), nullptr);
        stage()->Insert(-1, group, false);
        group->Translate(x, y);
        Expose(*group, name);
        return group;
    }

    void Expose(Vun::DisplayObject& object, const char* name) {
        object.InitProxy(L);
        object.GetProxy()->Push(L);
        lua_setglobal(L, name);
    }

    void Lua(const std::string& code) {
        ASSERT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
        lua_settop(L, 0);
    }

    std::string Eval(const std::string& expression) {
        const std::string code = "return tostring(" + expression + ")";
        std::string result;
        if (luaL_dostring(L, code.c_str())) {
            result = std::string("error: ") + lua_tostring(L, -1);
        } else {
            result = lua_tostring(L, -1);
        }
        lua_settop(L, 0);
        return result;
    }

    // Touches (x, y) and returns who got it, in order.
    std::string Touch(float x, float y) {
        Lua("log = {}");
        runtime->DispatchEvent(Vun::TouchEvent(Vun::TouchEvent::kBegan, x, y, x, y, -1.0f));
        return Eval("table.concat(log, ' ')");
    }

    MaskPlatform platform;
    std::unique_ptr<Vun::Runtime> runtime;
    lua_State* L = nullptr;
    Vun::HeadlessGLContext* context = nullptr;
    Vun::Program* program = nullptr;
};

// The mask file's set pixels, centred on the group at (32, 32), cover
// x 20..32, y 20..44; everything else of the 60 x 60 child is masked out.
TEST_F(MaskTest, MaskedGroupDrawsOnlyWhereTheMaskIsSet) {
    Vun::GroupObject* group = AddGroup("group", 32.0f, 32.0f);
    AddRect(group, "child", 0.0f, 0.0f, 60.0f, 60.0f);
    Lua("group:setMask(newMask('mask.png'))");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {26, 32, kGreen},
        {21, 42, kGreen},
        {36, 32, kBlack},   // inside the mask, on its unset pixels
        {10, 32, kBlack},   // outside the mask (its border is unset)
        {26, 16, kBlack},
        {26, 50, kBlack},
    });

    // The mask moves with maskX, and with the group.
    Lua("group.maskX = 8");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {22, 32, kBlack},
        {34, 32, kGreen},
        {42, 32, kBlack},
    });
    Lua("group.x = 24");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {26, 32, kGreen},
        {36, 32, kBlack},
    });

    // Without a mask the whole child (x -6 to 54) shows.
    Lua("group:setMask(nil)");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {26, 32, kGreen},
        {40, 32, kGreen},
        {58, 32, kBlack},
    });
}

TEST_F(MaskTest, MaskedShapeDrawsOnlyWhereItsMaskIsSet) {
    Vun::RectShapeObject* shape = Vun::RectShapeObject::New(platform.GetAllocator(), 60.0f, 60.0f);
    shape->SetFill(Vun::Paint::NewColor(0xFF00FF00u, Vun::Paint::TexturePtr()));
    stage()->Insert(-1, shape, false);
    shape->Translate(32.0f, 32.0f);
    Expose(*shape, "shape");
    Lua("shape:setMask(newMask('mask.png'))");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {26, 32, kGreen},
        {21, 42, kGreen},
        {36, 32, kBlack},
        {10, 32, kBlack},
        {26, 16, kBlack},
    });

    // Turned by 90 degrees about the shape's centre (the mask's x axis
    // points down), the set pixels cover x 20..44, y 20..32.
    Lua("shape.maskRotation = 90");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {40, 26, kGreen},
        {24, 24, kGreen},
        {40, 38, kBlack},
        {26, 38, kBlack},
    });

    Lua("shape:setMask()");
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {26, 26, kGreen},
        {36, 32, kGreen},
        {58, 58, kGreen},
    });
}

TEST_F(MaskTest, StrokeAddedAfterTheMaskIsMaskedToo) {
    // An 8 x 8 square with a 20-pixel green stroke outside it: the stroke
    // covers x and y 12..52 around the hole 28..36.
    Vun::RectShapeObject* shape = Vun::RectShapeObject::New(platform.GetAllocator(), 8.0f, 8.0f);
    shape->SetFill(Vun::Paint::NewColor(0xFF000000u, Vun::Paint::TexturePtr()));
    stage()->Insert(-1, shape, false);
    shape->Translate(32.0f, 32.0f);
    Expose(*shape, "shape");
    Lua("shape:setMask(newMask('mask.png'))");
    display().Render();
    shape->SetStroke(Vun::Paint::NewColor(0xFF00FF00u, Vun::Paint::TexturePtr()));
    shape->SetOuterStrokeWidth(20);
    display().Render();
    KestroTest::ExpectPixels(Image::Read(*context), {
        {22, 32, kGreen}, // stroke on set mask pixels
        {26, 22, kGreen},
        {40, 32, kBlack}, // stroke on unset mask pixels
        {14, 32, kBlack}, // stroke on the mask's unset border
        {32, 50, kBlack},
    });
}

TEST_F(MaskTest, MaskKeysAndSetMaskArguments) {
    AddRect(stage(), "rect", 32.0f, 32.0f, 20.0f, 20.0f);
    const char* const kKeys[] = {"maskX", "maskY", "maskScaleX", "maskScaleY", "maskRotation"};
    // Without a mask every key reads 0, writes change nothing.
    Lua("rect.maskX = 5 rect.maskScaleX = 3");
    for (const char* key : kKeys) {
        EXPECT_EQ("0", Eval(std::string("rect.") + key)) << key;
    }
    EXPECT_EQ("false", Eval("rect.isHitTestMasked"));

    Lua("rect:setMask(newMask('mask.png'))");
    EXPECT_EQ("true", Eval("rect.isHitTestMasked"));
    const struct {
        const char* key;
        const char* before;
        const char* value;
    } cases[] = {
        {"maskX", "0", "5"}, {"maskY", "0", "-7.5"}, {"maskScaleX", "1", "2"}, {"maskScaleY", "1", "0.5"},
        {"maskRotation", "0", "30"},
    };
    for (const auto& c : cases) {
        const std::string key = std::string("rect.") + c.key;
        EXPECT_EQ(c.before, Eval(key)) << c.key;
        Lua(key + " = " + c.value);
        EXPECT_EQ(c.value, Eval(key)) << c.key;
        // Keys of the object, not values stored in its table.
        EXPECT_EQ("nil", Eval(std::string("rawget(rect, '") + c.key + "')")) << c.key;
    }
    // A changed mask key reaches the scene.
    display().Render();
    ASSERT_TRUE(display().GetScene().IsClean());
    Lua("rect.maskX = 6");
    EXPECT_FALSE(display().GetScene().IsClean());

    Lua("rect.isHitTestMasked = false");
    EXPECT_EQ("false", Eval("rect.isHitTestMasked"));
    Lua("rect.isHitTestMasked = true");
    EXPECT_EQ("true", Eval("rect.isHitTestMasked"));

    // A new mask starts from the identity.
    Lua("rect:setMask(newMask('mask.png'))");
    EXPECT_EQ("0", Eval("rect.maskX"));
    EXPECT_EQ("1", Eval("rect.maskScaleX"));

    // A file that is missing or no mask removes the mask.
    Lua("rect:setMask(newMask('missing.png'))");
    EXPECT_EQ("false", Eval("rect.isHitTestMasked"));
    Lua("rect:setMask(newMask('mask.png')) rect:setMask(newMask('picture.png'))");
    EXPECT_EQ("false", Eval("rect.isHitTestMasked"));

    // Anything but a mask file is an argument error, and changes nothing.
    Lua("rect:setMask(newMask('mask.png'))");
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(rect.setMask, rect, 5))").find("FilePath"));
    EXPECT_NE(std::string::npos, Eval("select(2, pcall(rect.setMask, rect, {}))").find("FilePath"));
    EXPECT_EQ("true", Eval("rect.isHitTestMasked"));
}

TEST_F(MaskTest, HitsOutsideTheMaskMissWhileHitTestMasked) {
    AddRect<HitRect>(stage(), "rect", 32.0f, 32.0f, 40.0f, 40.0f);
    Lua("rect:addEventListener('touch', function() log[#log + 1] = 'rect' return true end)");
    EXPECT_EQ("rect", Touch(40.0f, 32.0f));

    Lua("rect:setMask(newMask('mask.png'))");
    const struct {
        float x, y;
        const char* masked;
        const char* unmasked;
    } cases[] = {
        {26.0f, 32.0f, "rect", "rect"},       // on a set mask pixel
        {40.0f, 32.0f, "Runtime", "rect"},    // in the rectangle, on an unset one
        {26.0f, 17.0f, "Runtime", "rect"},    // on the mask's unset border
        {50.0f, 50.0f, "Runtime", "rect"},    // outside the mask
        {60.0f, 32.0f, "Runtime", "Runtime"}, // outside the rectangle
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.masked, Touch(c.x, c.y)) << c.x << ", " << c.y;
    }
    Lua("rect.isHitTestMasked = false");
    for (const auto& c : cases) {
        EXPECT_EQ(c.unmasked, Touch(c.x, c.y)) << c.x << ", " << c.y << " (not masked)";
    }

    // The mask's own transform counts: moved right by 10, its set pixels
    // cover x 30..42.
    Lua("rect.isHitTestMasked = true rect.maskX = 10");
    EXPECT_EQ("Runtime", Touch(26.0f, 32.0f));
    EXPECT_EQ("rect", Touch(40.0f, 32.0f));
    // Back and stretched twice as wide: x 8..32.
    Lua("rect.maskX = 0 rect.maskScaleX = 2");
    EXPECT_EQ("rect", Touch(14.0f, 32.0f));
    EXPECT_EQ("Runtime", Touch(40.0f, 32.0f));
}

TEST_F(MaskTest, MaskedGroupsPassOnlyHitsInsideTheirMask) {
    Vun::GroupObject* group = AddGroup("group", 32.0f, 32.0f);
    AddRect<HitRect>(group, "child", 0.0f, 0.0f, 60.0f, 60.0f);
    Lua("child:addEventListener('touch', function() log[#log + 1] = 'child' return true end) "
        "group:setMask(newMask('mask.png'))");
    EXPECT_EQ("child", Touch(26.0f, 32.0f));
    EXPECT_EQ("Runtime", Touch(40.0f, 32.0f));
    EXPECT_EQ("Runtime", Touch(5.0f, 5.0f));
    Lua("group.isHitTestMasked = false");
    EXPECT_EQ("child", Touch(40.0f, 32.0f));
}

TEST_F(MaskTest, ContentBoundsAreClippedByTheMaskWhileHitTestMasked) {
    AddRect(stage(), "rect", 32.0f, 32.0f, 60.0f, 20.0f);
    const std::string bounds = "rect.contentBounds.xMin .. ' ' .. rect.contentBounds.yMin .. ' ' .. "
                               "rect.contentBounds.xMax .. ' ' .. rect.contentBounds.yMax";
    EXPECT_EQ("2 22 62 42", Eval(bounds));
    // The 32 x 32 mask around the centre.
    Lua("rect:setMask(newMask('mask.png'))");
    EXPECT_EQ("16 22 48 42", Eval(bounds));
    Lua("rect.maskX = 20");
    EXPECT_EQ("36 22 62 42", Eval(bounds));
    Lua("rect.isHitTestMasked = false");
    EXPECT_EQ("2 22 62 42", Eval(bounds));
}

TEST_F(MaskTest, ReferencePointedCompatibilityObjectsNameTheirReferencePoint) {
    RectObject* rect = AddRect(stage(), "rect", 200.0f, 100.0f, 100.0f, 50.0f);
    rect->SetV1Compatibility(true);
    // Without a reference point, x and y are the transform's.
    EXPECT_EQ("200 100", Eval("rect.x .. ' ' .. rect.y"));

    rect->SetReferencePoint(1); // top left
    EXPECT_EQ("150 75", Eval("rect.x .. ' ' .. rect.y"));
    Lua("rect.x = 10 rect.y = 20");
    EXPECT_EQ("10 20", Eval("rect.x .. ' ' .. rect.y"));
    EXPECT_EQ("10 20", Eval("rect.contentBounds.xMin .. ' ' .. rect.contentBounds.yMin"));

    // Outside compatibility mode the anchor offset does not count.
    rect->SetV1Compatibility(false);
    EXPECT_EQ("60 45", Eval("rect.x .. ' ' .. rect.y"));
}

} // namespace

} // namespace DisplayMaskTests
