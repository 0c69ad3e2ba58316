// The display library's constructors, colour readers and shape properties,
// from Lua in a runtime whose display draws into the headless context: what
// the objects are, where they land, the argument errors, and the pixels of
// shapes, groups and images.
#include "Vun_Display.h"
#include "Vun_AppleImageFileBitmap.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Paint.h"
#include "Vun_ShapeObject.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"

#include "lua_display_fixture.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace DisplayLibraryTests {

namespace {

using ImageFiles::Picture;
using KestroTest::Image;
using KestroTest::Pixel;

// Packed as r | g << 8 | b << 16 | a << 24, so red sits in the lowest byte: 0xFFFF0000 is opaque
// blue, not red.
constexpr uint32_t kRedRGBA = 0xFF0000FFu;
constexpr uint32_t kGreenRGBA = 0xFF00FF00u;
constexpr uint32_t kBlueRGBA = 0xFFFF0000u;

// Expected frame pixels, in r, g, b, a order. Black doubles as the empty background, so a black
// sample means nothing was drawn there.
const Pixel kBlack{0, 0, 0, 255};
const Pixel kRed{255, 0, 0, 255};
const Pixel kGreen{0, 255, 0, 255};
const Pixel kBlue{0, 0, 255, 255};
const Pixel kWhite{255, 255, 255, 255};

// The Lua state, the runtime, the log and the platform come from the fixture. Run executes a chunk
// and returns its results as text separated by spaces, or a text starting with "error: " when the
// chunk raises.
class DisplayLibrary : public LuaDisplayTest::Fixture<> {
protected:
    // Null when the global holds a display object of another class, which is why tests check the
    // pointer before reading its path.
    Vun::ShapeObject* Shape(const char* global) { return dynamic_cast<Vun::ShapeObject*>(Object(global)); }
};

// ---------------------------------------------------------------------------
// Colour readers

TEST_F(DisplayLibrary, ColourArgumentsInUnitAndByteRange) {
    // One row runs "return <arguments>" and reads the returned values as a colour from stack index
    // 1.
    struct Case {
        const char* arguments; // pushed from index 1
        bool byteRange;
        uint32_t expected;     // r | g << 8 | b << 16 | a << 24
    };
    // One number is a grey with full alpha, a second one is the alpha, three are r, g, b with full
    // alpha. Unit values are scaled by 255 and truncated: 0.5 gives 127.5 and so 0x7F, 0.25 gives
    // 63.75 and so 0x3F. In byte range "10, 20" is grey 0x0A with alpha 0x14.
    const Case cases[] = {
        {"1", false, 0xFFFFFFFFu},
        {"1, nil", false, 0x00FFFFFFu},
        {"1, 0, 0", false, 0xFF0000FFu},
        {"0.5", false, 0xFF7F7F7Fu},
        {"0, 0.5, 1, 0.25", false, 0x3FFF7F00u},
        {"2, -1, 0 / 0, 7", false, 0xFF0000FFu}, // clamped; NaN reads 0
        {"255", true, 0xFFFFFFFFu},
        {"256, 0, -1", true, 0xFFFF0000u},       // modulo 256
        {"10, 20", true, 0x140A0A0Au},
        {"1e300, 5, 6, 7", true, 0x07060500u},   // out of integer range: 0
    };
    for (const Case& c : cases) {
        const std::string code = std::string("return ") + c.arguments;
        // The stack is emptied for each row so that the returned values start at index 1, where
        // ArgToColor is told to look.
        lua_settop(L, 0);
        ASSERT_EQ(0, luaL_loadstring(L, code.c_str()));
        // LUA_MULTRET keeps a trailing nil on the stack. That makes "1, nil" two arguments, and
        // its nil alpha reads as 0 instead of the default 255.
        ASSERT_EQ(0, lua_pcall(L, 0, LUA_MULTRET, 0));
        EXPECT_EQ(Vun::LuaLibDisplay::ArgToColor(L, 1, c.byteRange), c.expected) << c.arguments;
    }
    // Arrays: up to four elements; an empty one leaves the colour alone.
    lua_settop(L, 0);
    // Leaves the full array at index 1 and the empty one at index 2. The fifth element of the
    // first must not influence the result.
    ASSERT_EQ(0, luaL_dostring(L, "return { 1, 0, 0, 0.5, 1 }, {}"));
    // A start value different from the expected colour, so the first check proves that the array
    // was written into it.
    uint32_t color = 0x12345678u;
    EXPECT_TRUE(Vun::LuaLibDisplay::ArrayToColor(L, 1, color, false));
    EXPECT_EQ(color, 0x7F0000FFu);
    // An empty array still reports success. The colour must remain what the first array left,
    // alpha 0.5 having become 0x7F.
    EXPECT_TRUE(Vun::LuaLibDisplay::ArrayToColor(L, 2, color, false));
    EXPECT_EQ(color, 0x7F0000FFu);
    lua_settop(L, 0);
    // Pushes four values in the order r, g, b, a; with the byte flag set they are 0 to 255 and not
    // 0 to 1.
    Vun::LuaLibDisplay::PushColor(L, 0xFF0000FFu, true);
    EXPECT_EQ(lua_tointeger(L, 1), 255);
    EXPECT_EQ(lua_tointeger(L, 4), 255);
    EXPECT_EQ(lua_tonumber(L, 2), 0.0);
    lua_settop(L, 0);
}

// ---------------------------------------------------------------------------
// Constructors

TEST_F(DisplayLibrary, ConstructorArgumentErrors) {
    // Has to come before the first Run that uses the display functions; the colour reader test
    // above does without it because it calls the C++ functions directly.
    InitializeDisplay();
    // Both objects stay alive for all rows, and they are the two stage children the final count
    // expects.
    Run("group = display.newGroup(); rect = display.newRect(0, 0, 10, 10)");
    struct Case {
        const char* code;
        const char* expected; // the result, or the start of the error
        const char* logged;   // a logged line, or null
    };
    // Argument numbers in the messages count a leading parent group: newRoundedRect(group, 0, 0,
    // 10, 10) lacks its radius, which is argument 6. Likewise newImage(group) complains about
    // argument 2. Rows whose result is "0" use select('#', ...) to tell no return value from a
    // returned nil.
    const Case cases[] = {
        // A display object that is no group is the first ordinary argument.
        {"return display.newRect(rect, 10, 10, 20, 20)", "error: [string \"return display.newRect(rect, 10, 10, 20, 20)\"]:1: bad argument #1 to 'newRect' (number expected, got table)", nullptr},
        {"return display.newRect(0, 0, 10)", "error: [string \"return display.newRect(0, 0, 10)\"]:1: bad argument #4 to 'newRect' (number expected, got no value)", nullptr},
        {"return display.newRoundedRect(group, 0, 0, 10, 10)", "error: [string \"return display.newRoundedRect(group, 0, 0, 10, 10)\"]:1: bad argument #6 to 'newRoundedRect' (number expected, got no value)", nullptr},
        {"return display.newCircle('x', 0, 1)", "error: [string \"return display.newCircle('x', 0, 1)\"]:1: bad argument #1 to 'newCircle' (number expected, got string)", nullptr},
        {"return display.newPolygon(0, 0, 5)", "error: [string \"return display.newPolygon(0, 0, 5)\"]:1: bad argument #3 to 'newPolygon' (ERROR: display.newPolygon() expected an array of vertices)", nullptr},
        {"return display.newContainer(10)", "error: [string \"return display.newContainer(10)\"]:1: bad argument #2 to 'newContainer' (number expected, got no value)", nullptr},
        {"return display.newGroup(5)", "error: [string \"return display.newGroup(5)\"]:1: ERROR: display.newGroup() bad argument #1: display object expected, but got number", nullptr},
        {"return display.newGroup({})", "error: [string \"return display.newGroup({})\"]:1: ERROR: display.newGroup() bad argument #1: display object expected, but got table", nullptr},
        // Logged, not raised: nothing is returned.
        {"return select('#', display.newImage(true))", "0", "ERROR: [string \"return select('#', display.newImage(true))\"]:1: display.newImage() bad argument #1: filename or image sheet expected, but got boolean"},
        {"return select('#', display.newImage(group))", "0", "display.newImage() bad argument #2: filename or image sheet expected, but got no value"},
        {"return select('#', display.newImage('missing.png'))", "0", "WARNING: Failed to find image 'missing.png'"},
        {"return select('#', display.newImageRect('a.png', 100))", "0", "display.newImageRect() bad argument #3: height expected, but got no value"},
        {"return select('#', display.newImageRect('a.png', system.DocumentsDirectory, 'w', 5))", "0", "display.newImageRect() bad argument #3: width expected, but got string"},
        {"return select('#', display.newImageRect(7, 10, 10))", "0", "display.newImageRect() bad argument #1: filename or image sheet expected, but got number"},
    };
    for (const Case& c : cases) {
        // Without clearing, a line logged by an earlier row could satisfy this row's check.
        fLog.lines.clear();
        const std::string result = Run(c.code);
        const std::string expected = c.expected;
        // rfind with position 0 tests for a prefix: it can match at the start of the string and
        // nowhere else.
        if (expected.rfind("error: ", 0) == 0) {
            // Raised: the message after the (shortened) chunk location.
            const std::string message = expected.substr(expected.find("]:1: ") + 5);
            // Only the "error: " prefix and the message at the end are compared. The chunk name
            // between them is the source text itself, which Lua shortens when it is long.
            EXPECT_EQ(result.rfind("error: ", 0), 0u) << c.code << " gave " << result;
            // The size comparison must come first: with a result shorter than the message the
            // unsigned subtraction would wrap and compare would throw.
            EXPECT_TRUE(result.size() >= message.size() &&
                        result.compare(result.size() - message.size(), message.size(), message) == 0)
                << c.code << " gave " << result;
        } else {
            EXPECT_EQ(result, expected) << c.code;
        }
        // Rows with a null pointer make no statement about the log.
        if (c.logged) {
            EXPECT_TRUE(fLog.Contains(c.logged)) << c.code << "\nlogged: " << fLog.All();
        }
    }
    // The stage still holds just the group and the rectangle, so a constructor that fails on its
    // arguments leaves no half-made object behind.
    EXPECT_EQ(Run("return group.numChildren, rect.stage.numChildren"), "0 2") << "nothing was added";
}

// A removed object's proxy becomes a plain table once the orphans are
// collected: as a parent or as newGroup's first object it is an argument
// error, never a read of the deleted object.
TEST_F(DisplayLibrary, RemovedObjectsAreNoParents) {
    // r is a child of g, so removing g takes both. rawget looks at the table itself, past any
    // metatable, to see that the link to the C++ object is gone.
    InitializeDisplay();
    ASSERT_EQ(Run("g = display.newGroup(); r = display.newRect(g, 0, 0, 4, 4); g:removeSelf(); collectgarbage('collect')"
                  "; return rawget(g, '_proxy') == nil"),
              "true");
    // Once g is a plain table it no longer counts as a parent, so it is checked as the first
    // number and reported as argument 1.
    EXPECT_NE(Run("return display.newRect(g, 1, 1, 2, 2)").find("bad argument #1 to 'newRect' (number expected, got table)"),
              std::string::npos);
    EXPECT_NE(Run("return display.newGroup(r)").find("display.newGroup() bad argument #1: display object expected, but got table"),
              std::string::npos);
    EXPECT_NE(Run("return display.newContainer(g, 5, 5)").find("number expected, got table"), std::string::npos);
    // The stage is reached through a fresh group. A count of 1 also shows that the three failed
    // calls above added nothing to it.
    EXPECT_EQ(Run("return display.newGroup().stage.numChildren"), "1") << "only the new group";
}

// r is not removed directly but goes with its group. Two collections follow, and a single entry in
// heard shows that the second one did not send the event again. The width of 4 in that entry was
// read from the object inside the listener.
TEST_F(DisplayLibrary, RemovedObjectsHearFinalizeOnce) {
    InitializeDisplay();
    // The listeners run while the proxy still answers, children with their
    // group; one that raises is reported and its object goes all the same.
    ASSERT_EQ(Run("heard = {}"
                  "; g = display.newGroup(); r = display.newRect(g, 0, 0, 4, 4); r.name = 'r'"
                  "; r:addEventListener('finalize', function(e) heard[#heard + 1] = e.name .. ' ' .. e.target.name "
                  ".. ' ' .. tostring(e.target.width) end)"
                  "; bad = display.newRect(0, 0, 4, 4); bad:addEventListener('finalize', function() error('boom') end)"
                  "; g:removeSelf(); bad:removeSelf(); collectgarbage('collect'); collectgarbage('collect')"
                  "; return table.concat(heard, ','), rawget(r, '_proxy') == nil, rawget(bad, '_proxy') == nil"),
              "finalize r 4 true true");
    // The error text ends up in the log instead of stopping the chunk: the rawget checks above ran
    // after it.
    EXPECT_TRUE(fLog.Contains("boom"));
}

// A path's proxy is made once, answers with its shape's keys, and reads
// nothing once its object is gone and collected.
TEST_F(DisplayLibrary, PathProxiesKeepTheirKeysUntilTheirObjectGoes) {
    InitializeDisplay();
    // make builds the object, and read is evaluated on its path proxy p while the object is alive.
    struct Case { const char* make; const char* read; const char* expected; };
    const Case cases[] = {
        { "display.newRect(0, 0, 10, 4)", "p.width, p.type", "10 rect" },
        { "display.newRoundedRect(0, 0, 10, 4, 2)", "p.radius, p.type", "2 roundedRect" },
        { "display.newCircle(0, 0, 3)", "p.radius, p.type", "3 circle" },
    };
    for (const Case& c : cases) {
        // o and p are globals on purpose, since the next Run needs them. rawequal compares
        // identity without metamethods, so a second proxy for the same path would fail here.
        ASSERT_EQ(Run(std::string("o = ") + c.make + "; p = o.path; return rawequal(p, o.path), " + c.read),
                  std::string("true ") + c.expected) << c.make;
        // p is still referenced from Lua after its object is gone, and holding it must not keep
        // the shape readable. The three keys are read for each shape, whether or not it had them.
        EXPECT_EQ(Run("o:removeSelf(); o = nil; collectgarbage('collect'); collectgarbage('collect')"
                      "; return p.width, p.radius, p.type"),
                  "nil nil nil") << c.make;
    }
}

// Positions name the anchor point, by default the centre: a 100 x 50 rectangle at (0, 0) spans -50
// to 50 and -25 to 25.
TEST_F(DisplayLibrary, PlacementParentsAndDefaults) {
    InitializeDisplay();
    EXPECT_EQ(Run("local r = display.newRect(0, 0, 100, 50); local b = r.contentBounds"
                  "; return r._type, r.x, r.y, r.anchorX, b.xMin, b.yMin, b.xMax, b.yMax, r.parent == r.stage"),
              "ShapeObject 0 0 0.5 -50 -25 50 25 true");
    // Default fill: opaque white.
    Run("r = display.newRect(0, 0, 4, 4)");
    ASSERT_NE(Shape("r"), nullptr);
    ASSERT_NE(Shape("r")->GetPath().GetFill(), nullptr);
    EXPECT_EQ(Shape("r")->GetPath().GetFill()->GetColor(), 0xFFFFFFFFu);

    // A group as first argument becomes the parent and shifts the numbers by one; the rectangle
    // then does not go directly on the stage.
    EXPECT_EQ(Run("local g = display.newGroup(); local r = display.newRect(g, 10, 10, 20, 20)"
                  "; return g.numChildren, g[1] == r, r.parent == g, g._type"),
              "1 true true GroupObject");
    // The width of a circle is its diameter, so radius 5 reads as 10.
    EXPECT_EQ(Run("local c = display.newCircle(10, 20, 5); return c.x, c.y, c.path.radius, c.width, c._type"),
              "10 20 5 10 ShapeObject");
    EXPECT_EQ(Run("local r = display.newRoundedRect(3, 4, 30, 20, 5); return r.x, r.y, r.width, r.height, r.path.radius"),
              "3 4 30 20 5");
    // The vertices span 10 x 20, which gives the size. The position is the one passed in, whatever
    // coordinates the vertices use.
    EXPECT_EQ(Run("local p = display.newPolygon(5, 6, { 0, 0, 10, 0, 10, 20 }); return p.x, p.y, p.width, p.height"),
              "5 6 10 20");
    EXPECT_EQ(Run("local c = display.newContainer(40, 30); return c._type, c.x, c.y, c.width, c.height, c.anchorChildren"),
              "ContainerObject 0 0 40 30 true");
    // The group passed first becomes the parent, and the container is its one child.
    EXPECT_EQ(Run("local c = display._newContainer(display.newGroup(), 8, 6); return c._type, c.parent.numChildren"),
              "ContainerObject 1");

    // Default anchors from the display defaults.
    fRuntime->GetDisplay().GetDefaults().SetAnchorX(0.0f);
    // With anchor 0 the left edge lies on x, so xMin is 0 where the centred default would give -5.
    EXPECT_EQ(Run("local r = display.newRect(0, 0, 10, 10); return r.anchorX, r.contentBounds.xMin"), "0 0");
    fRuntime->GetDisplay().GetDefaults().SetAnchorX(0.5f);
}

// In this mode a rectangle's position arguments name its top left corner while x and y still read
// as the centre: 100 x 50 at (0, 0) reads 50, 25. The anchor stays 0.5 although the default was
// just set to 0.
TEST_F(DisplayLibrary, CompatibilityModePlacesCornersAndReadsBytes) {
    InitializeDisplay();
    fRuntime->GetDisplay().GetDefaults().SetV1Compatibility(true);
    fRuntime->GetDisplay().GetDefaults().SetAnchorX(0.0f); // left alone in this mode
    EXPECT_EQ(Run("local r = display.newRect(0, 0, 100, 50); local b = r.contentBounds"
                  "; return r.x, r.y, b.xMin, b.yMin, r.anchorX"),
              "50 25 0 0 0.5");
    // A circle is placed by its centre in this mode too.
    EXPECT_EQ(Run("local c = display.newCircle(10, 10, 5); return c.x, c.y"), "10 10");
    // Colour components are bytes here. The stroke's 0, 128, 0, 128 packs to 0x80008000, with 0x80
    // in both green and alpha.
    Run("r = display.newRect(0, 0, 4, 4); r:setFillColor(255, 0, 0); r:setStrokeColor(0, 128, 0, 128)");
    EXPECT_EQ(Shape("r")->GetPath().GetFill()->GetColor(), 0xFF0000FFu);
    EXPECT_EQ(Shape("r")->GetPath().GetStroke()->GetColor(), 0x80008000u);

    fLog.lines.clear();
    Run("display.newPolygon(0, 0, { 0, 0, 1, 0, 0, 1 }); display.newContainer(5, 5)");
    EXPECT_TRUE(fLog.Contains("display.newPolygon() is only supported in graphics 2.0. Your mileage may vary in "
                              "graphicsCompatibility 1.0 mode"));
    EXPECT_TRUE(fLog.Contains("display.newContainer() is only supported in graphics 2.0. Your mileage may vary in "
                              "graphicsCompatibility 1.0 mode"));
}

// The new group takes the parent and the position of its first argument, and moved children are
// rebased on it. a goes from (30, 40) to (0, 0), and b from (5, 6) to (5 - 30, 6 - 40) = (-25,
// -34). c has another parent and 7 is no object, so both are skipped and the rest still go in.
TEST_F(DisplayLibrary, NewGroupTakesObjectsThatShareTheFirstParent) {
    InitializeDisplay();
    ASSERT_EQ(Run("holder = display.newGroup(); a = display.newRect(holder, 30, 40, 10, 10)"
                  "; b = display.newRect(holder, 5, 6, 2, 2); other = display.newGroup()"
                  "; c = display.newRect(other, 0, 0, 2, 2)"
                  "; g = display.newGroup(a, c, b, 7)"
                  "; return g.parent == holder, g.numChildren, g.x, g.y, a.x, a.y, b.x, b.y, c.parent == other"),
              "true 2 30 40 0 0 -25 -34 true");
    // The numbers in the log are positions in the call, so c is argument 2 and the 7 is argument
    // 4.
    EXPECT_TRUE(fLog.Contains("display.newGroup() argument #2 not added to group because its parent differs from the "
                              "first argument's original parent"));
    EXPECT_TRUE(fLog.Contains("argument #4 not added to group"));
    // Every moved object keeps its place on screen.
    EXPECT_EQ(Run("local ab, bb = a.contentBounds, b.contentBounds; return ab.xMin, ab.yMin, bb.xMin, bb.yMin"),
              "25 35 4 5");
}

// ---------------------------------------------------------------------------
// Shape properties

TEST_F(DisplayLibrary, ShapePaintsWidthsAndBlendMode) {
    InitializeDisplay();
    // Has to exist before the image fill further down names it.
    WriteFile("a.png", ImageFiles::PngBytes(Picture(4, 2, kRedRGBA)));
    Run("r = display.newRect(0, 0, 10, 10)");
    Vun::ShapeObject* r = Shape("r");
    ASSERT_NE(r, nullptr);

    // A new rectangle has no stroke paint at all; setting a width is what creates one.
    EXPECT_EQ(Run("return r.stroke, r.strokeWidth"), "nil 0");
    // An odd width is split with the smaller half inside: 5 / 2 = 2 inner, and the remaining 3
    // outer.
    EXPECT_EQ(Run("r.strokeWidth = 5; return r.strokeWidth, r.innerstrokeWidth, r.stroke ~= nil"), "5 2 true");
    EXPECT_EQ(r->GetOuterStrokeWidth(), 3);
    // The paint made by setting the width takes the display's default stroke colour.
    EXPECT_EQ(r->GetPath().GetStroke()->GetColor(), fRuntime->GetDisplay().GetDefaults().GetStrokeColor());
    // Setting the inner width leaves the outer 3 alone, so the total becomes 3 + 3 = 6.
    EXPECT_EQ(Run("r.innerStrokeWidth = 3; return r.innerstrokeWidth, r.strokeWidth"), "3 6");
    // The total stops at 255, and halving that with truncation gives the inner 127.
    EXPECT_EQ(Run("r.strokeWidth = 1e300; return r.strokeWidth, r.innerstrokeWidth"), "255 127") << "saturated";

    // A bare number is read like a single colour argument: grey 0x7F with full alpha.
    Run("r.fill = 0.5");
    ASSERT_NE(r->GetPath().GetFill(), nullptr);
    EXPECT_EQ(r->GetPath().GetFill()->GetColor(), 0xFF7F7F7Fu);
    Run("r.fill = { 1, 0, 0 }");
    EXPECT_EQ(r->GetPath().GetFill()->GetColor(), 0xFF0000FFu);
    Run("r.fill = { type = 'image', filename = 'a.png' }");
    ASSERT_NE(r->GetPath().GetFill(), nullptr);
    EXPECT_EQ(r->GetPath().GetFill()->GetType(), Vun::Paint::kBitmap);
    Run("r.fill = { type = 'gradient', color1 = { 1, 0, 0 }, color2 = { 0, 0, 1 }, direction = 'up' }");
    EXPECT_NE(r->GetPath().GetFill()->AsPaint(Vun::Paint::kGradient), nullptr);
    // The second paint has an unknown type and yields nothing. The fill then becomes null; the
    // gradient set before does not survive.
    Run("r.fill = { type = 'composite', paint1 = { 1 }, paint2 = { type = 'nothing' } }");
    EXPECT_EQ(r->GetPath().GetFill(), nullptr) << "a composite needs both paints";
    Run("r.fill = { type = 'composite', paint1 = { 1 }, paint2 = { 0, 1, 0 } }");
    EXPECT_EQ(r->GetPath().GetFill()->GetType(), Vun::Paint::kComposite);
    // An unknown paint type replaces the composite with no fill, without raising an error.
    EXPECT_EQ(Run("r.fill = { type = 'other' }; return r.fill"), "nil");
    EXPECT_EQ(Run("r.fill = 'red'; return r.fill"), "nil");

    // setFillColor: a colour on the existing paint, or a gradient table.
    Run("r:setFillColor(0, 0, 1)");
    // The fill was nil before this call, so setFillColor had to make a paint to hold the colour.
    EXPECT_EQ(r->GetPath().GetFill()->GetColor(), 0xFFFF0000u);
    Run("r:setFillColor(0, 1, 0, 0.5)");
    // The fourth number is the alpha, 0.5 truncated to 0x7F.
    EXPECT_EQ(r->GetPath().GetFill()->GetColor(), 0x7F00FF00u);
    Run("r:setFillColor({ type = 'gradient', color1 = { 1, 1, 1 }, color2 = { 0, 0, 0 } })");
    EXPECT_NE(r->GetPath().GetFill()->AsPaint(Vun::Paint::kGradient), nullptr);

    EXPECT_EQ(Run("r.blendMode = 'add'; return r.blendMode"), "add");
    // An unknown name falls back to normal; it does not leave the earlier 'add' in place.
    EXPECT_EQ(Run("r.blendMode = 'nonsense'; return r.blendMode"), "normal");
    EXPECT_EQ(Run("return r.path.width, r.path.type"), "10 rect");
    EXPECT_NE(Run("return r._properties").find("\"strokeWidth\""), std::string::npos);

    // Method keys stay methods; a call with '.' on a non-table raises.
    EXPECT_NE(Run("return r.setFillColor(5)").find("error:"), std::string::npos);
}

// Vertex colours: a missing paint is made first; an index outside the
// vertices changes nothing.
TEST_F(DisplayLibrary, VertexColours) {
    InitializeDisplay();
    // Clearing the fill first sets up the missing paint that setFillVertexColor has to create.
    Run("r = display.newRect(0, 0, 10, 10); r.fill = nil");
    Frame(); // tesselated
    EXPECT_EQ(Run("return r.fillVertexCount"), "4");
    Run("r:setFillVertexColor(1, 1, 0, 0)");
    Vun::ShapeObject* r = Shape("r");
    ASSERT_NE(r->GetPath().GetFill(), nullptr);
    // The paint made on demand is opaque white. Colouring one vertex red does not alter the
    // paint's own colour.
    EXPECT_EQ(r->GetPath().GetFill()->GetColor(), 0xFFFFFFFFu);
    // Vertex indices start at 1, so 0 is already outside, as are 99 and -1e300, which no integer
    // can hold.
    EXPECT_EQ(Run("r:setFillVertexColor(0, 1, 0, 0); r:setFillVertexColor(99, 1, 0, 0); r:setFillVertexColor(-1e300, 1)"
                  "; return r.fillVertexCount"),
              "4");
    // The rectangle had no stroke until now, so the stroke variant creates its paint as well.
    EXPECT_EQ(Run("r:setStrokeVertexColor(1, 0, 1, 0); return r.stroke ~= nil"), "true");
}

} // namespace

// ---------------------------------------------------------------------------
// Drawing from Lua

namespace {

using KestroTest::ExpectPixels;

} // namespace

// The rectangle covers x 15 to 25 and y 26 to 34. The red samples lie just inside two opposite
// corners, and the black ones a pixel or two beyond each side.
TEST_F(DisplayLibrary, RectCircleAndStrokedRoundedRectDrawWhereTheySay) {
    InitializeDisplay();
    Run("local r = display.newRect(20, 30, 10, 8); r:setFillColor(1, 0, 0)");
    ExpectPixels(Frame(), {
        {16, 27, kRed}, {24, 33, kRed}, {13, 30, kBlack}, {27, 30, kBlack}, {20, 24, kBlack}, {20, 36, kBlack},
    });

    ClearStage();
    // With radius 10 around (32, 32), the sample at (37, 37) is about 7 away and white. (40, 40)
    // is about 11 away and black, though it lies inside the bounding box.
    Run("display.newCircle(32, 32, 10)");
    ExpectPixels(Frame(), {
        {32, 32, kWhite}, {40, 32, kWhite}, {32, 24, kWhite}, {37, 37, kWhite},
        {44, 32, kBlack}, {32, 20, kBlack}, {40, 40, kBlack}, {0, 0, kBlack},
    });
}

TEST_F(DisplayLibrary, StrokedRoundedRectAndRotatedGroup) {
    InitializeDisplay();
    // The body spans 12 to 52 by 17 to 47. The stroke of 4 lies half inside and half outside, so
    // green reaches from 10 to 54 and from 15 to 49.
    Run("local r = display.newRoundedRect(32, 32, 40, 30, 8); r:setFillColor(0, 0, 1)"
        "; r.strokeWidth = 4; r:setStrokeColor(0, 1, 0)");
    ExpectPixels(Frame(), {
        {32, 32, kBlue}, {11, 32, kGreen}, {52, 32, kGreen}, {32, 15, kGreen}, {32, 48, kGreen},
        {8, 32, kBlack}, {32, 12, kBlack},
        {12, 17, kBlack}, // the rounded corner leaves the bounding box's corner empty
    });
    ClearStage();
    // Turned by 90 degrees around the group's origin, the 40 x 4 bar stands upright: x 30 to 34, y
    // 12 to 52. The samples at x 15 and 48 would be red without the rotation.
    Run("g = display.newGroup(); local bar = display.newRect(g, 0, 0, 40, 4); bar:setFillColor(1, 0, 0)"
        "; g.x, g.y = 32, 32; g.rotation = 90");
    ExpectPixels(Frame(), {{32, 15, kRed}, {32, 48, kRed}, {15, 32, kBlack}, {48, 32, kBlack}});
}

// 32 x 16 content letterboxed into 64 x 64 pixels: scale 2, bars of 16
// pixels above and below.
TEST_F(DisplayLibrary, ContentScalingInLetterbox) {
    // Content (x, y) lands on pixel (2x, 2y + 16). The green square spans 4 to 6 in content, so
    // pixels 8 to 12 across and 24 to 28 down, which leaves (13, 25) red.
    InitializeDisplay("{ width = 32, height = 16, scale = 'letterbox' }");
    Run("local r = display.newRect(16, 8, 32, 16); r:setFillColor(1, 0, 0)"
        "; local s = display.newRect(5, 5, 2, 2); s:setFillColor(0, 1, 0)");
    ExpectPixels(Frame(), {
        {5, 5, kBlack}, {5, 58, kBlack}, {2, 20, kRed}, {61, 45, kRed}, {9, 25, kGreen}, {11, 27, kGreen},
        {13, 25, kRed},
    });
}

// A rectangle that moves has its corners rewritten with its transform; what
// else changes in the same frame (paint, stroke, anchor, leaving the screen
// and coming back) must still reach the frame.
TEST_F(DisplayLibrary, MovedRectangleLandsWithWhatElseChangedInItsFrame) {
    InitializeDisplay();
    // Steps build on each other: each script changes the state left by the one before, and its
    // pixels are checked after one frame. Reordering or dropping a step changes what the later
    // ones expect.
    struct Step {
        const char* script;
        std::vector<KestroTest::PixelExpectation> pixels;
    };
    // The black samples mostly mark where the rectangle was a frame earlier, so stale corners
    // would show. With x = 45 and a stroke of 2, the body starts at 40 and the stroke covers 39 to
    // 41, hence red at 39. With anchorX = 0 and x = 40 the body spans 40 to 50.
    const Step steps[] = {
        {"r = display.newRect(20, 20, 10, 10); r:setFillColor(1, 0, 0)", {{20, 20, kRed}, {40, 40, kBlack}}},
        {"r.x, r.y = 40, 40", {{40, 40, kRed}, {20, 20, kBlack}}},
        {"r.x = 20; r:setFillColor(0, 1, 0)", {{20, 40, kGreen}, {40, 40, kBlack}}},
        {"r.x = 200", {{20, 40, kBlack}}},
        {"r.x = 30", {{30, 40, kGreen}, {20, 40, kBlack}}},
        {"r.y = 20; r.fill = {0, 0, 1}", {{30, 20, kBlue}, {30, 40, kBlack}}},
        {"r.x = 45; r.strokeWidth = 2; r:setStrokeColor(1, 0, 0)", {{45, 20, kBlue}, {39, 20, kRed}, {30, 20, kBlack}}},
        {"r.x = 10", {{10, 20, kBlue}, {4, 20, kRed}, {45, 20, kBlack}, {39, 20, kBlack}}},
        {"r.strokeWidth = 0; r.anchorX = 0; r.x = 40", {{45, 20, kBlue}, {37, 20, kBlack}, {10, 20, kBlack}}},
        {"g = display.newGroup(); g:insert(r); g.y = 20", {{45, 40, kBlue}, {45, 20, kBlack}}},
        {"r.x = 20", {{25, 40, kBlue}, {45, 40, kBlack}}},
    };
    for (const Step& step : steps) {
        // Names the script of the failing step, since the pixel checks share one line for all
        // steps.
        SCOPED_TRACE(step.script);
        Run(step.script);
        ExpectPixels(Frame(), step.pixels);
    }
}

TEST_F(DisplayLibrary, ImagesFromPngAndJpegFiles) {
    InitializeDisplay();
    // Left half red, right half blue; the bottom-right quarter green.
    Picture quad(4, 4, kRedRGBA);
    // Fill takes x, y, width and height. The order matters: green is painted over the lower part
    // of the blue half.
    quad.Fill(2, 0, 2, 4, kBlueRGBA);
    quad.Fill(2, 2, 2, 2, kGreenRGBA);
    WriteFile("quad.png", ImageFiles::PngBytes(quad));
    Picture halves(16, 16, kRedRGBA);
    halves.Fill(8, 0, 8, 16, kBlueRGBA);
    WriteFile("halves.jpg", ImageFiles::JpegBytes(halves));

    // newImageRect gives a ShapeObject of the requested size. The 4 x 4 picture is stretched over
    // pixels 16 to 48, so each source pixel covers 8 x 8, and the samples keep away from the
    // colour seams.
    EXPECT_EQ(Run("local img = display.newImageRect('quad.png', 32, 32); img.x, img.y = 32, 32"
                  "; return img._type, img.width, img.height"),
              "ShapeObject 32 32");
    ExpectPixels(Frame(), {{22, 22, kRed}, {42, 22, kBlue}, {42, 42, kGreen}, {22, 42, kRed}}, 8);

    ClearStage();
    // newImage without a size uses the file's own 16 x 16 and gives an ImageObject, here over
    // pixels 24 to 40.
    EXPECT_EQ(Run("photo = display.newImage('halves.jpg', 32, 32); return photo._type, photo.width, photo.height, "
                  "photo.x, photo.y"),
              "ImageObject 16 16 32 32");
    // JPEG is lossy, so the tolerance is wider than for the PNG and the samples stay clear of the
    // seam at x = 32.
    ExpectPixels(Frame(), {{26, 28, kRed}, {37, 36, kBlue}, {22, 32, kBlack}, {41, 32, kBlack}}, 12);

    // A parent group and a base directory in front of the position.
    EXPECT_EQ(Run("local g = display.newGroup(); local i = display.newImage(g, 'quad.png', system.ResourceDirectory,"
                  " 3, 4, true); return i.parent == g, i.x, i.y, i.width"),
              "true 3 4 4");
    // A file that is no image is reported, never drawn.
    WriteFile("broken.png", ImageFiles::Bytes{0x89, 'P', 'N', 'G', 1, 2, 3});
    fLog.lines.clear();
    // Zero results from both constructors, not a nil.
    EXPECT_EQ(Run("return select('#', display.newImage('broken.png')), select('#', display.newImageRect('broken.png', 4, 4))"),
              "0 0");
    EXPECT_FALSE(fLog.lines.empty());
}

TEST_F(DisplayLibrary, ImageSuffixChosenByContentScale) {
    // 32 x 32 content on 64 x 64 pixels: scale 2 picks "@2x" (from 1.5 on).
    InitializeDisplay("{ width = 32, height = 32, scale = 'letterbox', imageSuffix = { ['@2x'] = 1.5, ['@4x'] = 3 } }");
    // Each file has its own colour, so the frame tells which one was loaded.
    WriteFile("hero.png", ImageFiles::PngBytes(Picture(8, 8, kRedRGBA)));
    WriteFile("hero@2x.png", ImageFiles::PngBytes(Picture(16, 16, kBlueRGBA)));
    WriteFile("hero@4x.png", ImageFiles::PngBytes(Picture(32, 32, kGreenRGBA)));

    // The size stays the requested 8 x 8 although the chosen file is 16 x 16. "@4x" would need a
    // scale of 3, so at scale 2 the blue file wins.
    EXPECT_EQ(Run("local h = display.newImageRect('hero.png', 8, 8); h.x, h.y = 8, 16; return h.width, h.height"),
              "8 8");
    // newImage takes the named file itself.
    EXPECT_EQ(Run("local h = display.newImage('hero.png', 24, 16); return h.width"), "8");
    // At scale 2 the first image covers pixels 8 to 24 and the second 40 to 56 across, with
    // background between them at 32.
    ExpectPixels(Frame(), {{16, 32, kBlue}, {9, 25, kBlue}, {48, 32, kRed}, {32, 32, kBlack}});
}

// One decode while any object holds the texture; a new decode once the last
// holder is gone.
TEST_F(DisplayLibrary, TextureCacheHoldsWhileUsedAndDecodesAgainAfter) {
    InitializeDisplay();
    WriteFile("a.png", ImageFiles::PngBytes(Picture(4, 4, kGreenRGBA)));
    Run("a1 = display.newImage('a.png'); a2 = display.newImageRect('a.png', 10, 10)");
    // Two objects made by different constructors share one decode of the same file.
    EXPECT_EQ(fPlatform.fDecodeCount, 1);
    ASSERT_NE(Shape("a1"), nullptr);
    ASSERT_NE(Shape("a2"), nullptr);
    // Kept for comparing addresses while a1 and a2 are alive; it owns nothing and is not
    // dereferenced.
    const Vun::TextureResource* first = Shape("a1")->GetPath().GetFill()->GetTextureResource().Get();
    EXPECT_EQ(Shape("a2")->GetPath().GetFill()->GetTextureResource().Get(), first);
    Frame();

    Run("a1:removeSelf(); collectgarbage('collect')");
    Run("a3 = display.newImage('a.png')");
    // a1 is gone, but a3 finds the texture through a2, so the count must not rise.
    EXPECT_EQ(fPlatform.fDecodeCount, 1) << "a2 still holds the texture";

    // Drops every holder: the objects are removed and the Lua globals cleared. Any one left behind
    // could keep the texture and hide the second decode.
    Run("a2:removeSelf(); a3:removeSelf(); a1, a2, a3 = nil; collectgarbage('collect')");
    Frame();
    Run("a4 = display.newImage('a.png')");
    EXPECT_EQ(fPlatform.fDecodeCount, 2);
    // a4 is centred on (0, 0), so just the quarter from 0 to 2 is on screen and (3, 3) is already
    // outside.
    ExpectPixels(Frame(), {{0, 0, kGreen}, {1, 1, kGreen}, {3, 3, kBlack}});
}

// A transition moves a display object frame by frame on the runtime's clock.
TEST_F(DisplayLibrary, TransitionMovesADisplayObject) {
    InitializeDisplay();
    Run("box = display.newRect(2, 10, 4, 4); box:setFillColor(1, 0, 0); done = false"
        "; transition.to(box, { x = 42, time = 1000, onComplete = function() done = true end })");
    // One frame plus the 31 that follow make 32 x 16 = 512 ms, about half of the 1000 ms the
    // transition takes.
    Frame(16);
    for (int i = 0; i < 31; ++i) {
        Frame(16);
    }
    const double halfway = std::stod(Run("return box.x"));
    // Linear motion from 2 to 42 would be near 22 at this point. The wide limits allow for which
    // frame the transition counts as its start.
    EXPECT_GT(halfway, 15.0);
    EXPECT_LT(halfway, 29.0);
    EXPECT_EQ(Run("return done"), "false");
    // Another 40 x 16 = 640 ms takes the total to 1152 ms, past the end, so x must rest exactly on
    // 42 and onComplete must have run.
    for (int i = 0; i < 40; ++i) {
        Frame(16);
    }
    EXPECT_EQ(Run("return box.x, box.y, done"), "42 10 true");
    ExpectPixels(Frame(), {{42, 10, kRed}, {2, 10, kBlack}});
}

// The display functions the bootstrap chunk writes in Lua, over the
// constructors: display.remove and display.loadRemoteImage (with a stand-in
// network library that finishes every download at once).
TEST_F(DisplayLibrary, BootstrapDisplayExtensions) {
    InitializeDisplay();
    WriteFile("remote.png", ImageFiles::PngBytes(Picture(6, 4, kRedRGBA)));
    // The count falls by exactly one: removing nil or an empty table does nothing and raises
    // nothing.
    EXPECT_EQ(Run("local r = display.newRect(0, 0, 4, 4); local g = r.parent; local n = g.numChildren"
                  "; display.remove(r); display.remove(nil); display.remove({}); return n - g.numChildren"),
              "1");

    // The 3 in the first result counts what follows the listener: the parameter table, the file
    // name and the directory. The second call has no file name, so it does not reach
    // network.download and #calls stays 1.
    EXPECT_EQ(Run(R"lua(
        local calls = {}
        network = { download = function(url, method, listener, ...)
            calls[#calls + 1] = url .. " " .. method .. " " .. select("#", ...)
            listener:networkRequest({ name = "networkRequest", phase = "ended", isError = false })
        end }
        local seen
        display.loadRemoteImage("http://example.invalid/a.png", "GET", function(event) seen = event.target end,
            { headers = {} }, "remote.png", system.DocumentsDirectory, 7, 9)
        display.loadRemoteImage("http://example.invalid/b.png", "GET", function() end)
        network = nil
        return calls[1], #calls, seen._type, seen.x, seen.y, seen.width
    )lua"),
              "http://example.invalid/a.png GET 3 1 ImageObject 7 9 6");
    EXPECT_TRUE(fLog.Contains("ERROR: no destination filename supplied to display.loadRemoteImage()"));
}

// Frames of an image sheet as images and as fills: frame indices below 1
// and past the last are warned about and clamped.
TEST_F(DisplayLibrary, ImageSheetFrames) {
    InitializeDisplay();
    Picture sheet(8, 4, kRedRGBA);
    // Frame 1 is the red left half and frame 2 the blue right half, so the colours below identify
    // the frame.
    sheet.Fill(4, 0, 4, 4, kBlueRGBA);
    WriteFile("sheet.png", ImageFiles::PngBytes(sheet));
    ASSERT_EQ(Run("sheet = graphics.newImageSheet('sheet.png', { width = 4, height = 4, numFrames = 2 })"
                  "; return type(sheet)"),
              "userdata");

    // A sheet frame gives a ShapeObject with the frame's size, 4 x 4, not the size of the whole 8
    // x 4 sheet.
    EXPECT_EQ(Run("local a = display.newImage(sheet, 2, 10, 12); return a._type, a.width, a.height, a.x, a.y"),
              "ShapeObject 4 4 10 12");
    fLog.lines.clear();
    // A bad index is no failure: both calls still return an image, 0 using frame 1 and 9 using the
    // last frame, 2.
    EXPECT_EQ(Run("local b = display.newImage(sheet, 0); local c = display.newImage(sheet, 9); return b.width, c.width"),
              "4 4");
    EXPECT_TRUE(fLog.Contains("display.newImage( imageGroup, frameIndex ) given an invalid frameIndex (0). Defaulting to 1"));
    EXPECT_TRUE(fLog.Contains("display.newImage( imageGroup, frameIndex ) given an invalid frameIndex (9). Defaulting to max frame"));
    // io.stdout is a userdata like the sheet but not an image sheet, so the type of the Lua value
    // alone must not be enough.
    EXPECT_EQ(Run("return select('#', display.newImage(io.stdout, 1)), select('#', display.newImageRect(sheet, 1, 5))"),
              "0 0");
    // The numbering includes the frame index: sheet, frame, width, and then the absent height as
    // argument 4.
    EXPECT_TRUE(fLog.Contains("display.newImageRect() bad argument #4: height expected, but got no value"));

    // Takes the images made above off the stage so they cannot cover the sampled pixels.
    ClearStage();
    // Frame 2 (blue) stretched over the left half; past the last frame on the
    // right half shows the last frame; a fill of frame 0 shows frame 1 (red).
    Run("local l = display.newImageRect(sheet, 2, 32, 32); l.x, l.y = 16, 16"
        "; local r = display.newImageRect(sheet, 7, 32, 32); r.x, r.y = 48, 16"
        "; local f = display.newRect(32, 48, 64, 32); f.fill = { type = 'image', sheet = sheet, frame = 0 }");
    EXPECT_TRUE(fLog.Contains("image paint given an invalid frameIndex (0). Defaulting to 1"));
    // The fill covers the whole lower half. Both of its samples are red, at x 20 and 44, which
    // shows frame 1 stretched across it and not the full sheet with its blue half.
    ExpectPixels(Frame(), {{16, 16, kBlue}, {48, 16, kBlue}, {20, 48, kRed}, {44, 48, kRed}}, 8);
}

} // namespace DisplayLibraryTests
