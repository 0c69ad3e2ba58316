// system.getInfo's answers from the renderer: the GL strings and limits of
// the current context, and quiet defaults while the display has no renderer.

#include <gtest/gtest.h>

#include "Vun_Display.h"
#include "Vun_GLApi.h"
#include "Vun_LuaContext.h"
#include "Vun_Renderer.h"
#include "Vun_TextureFactory.h"
#include "display_fixture.h"
#include "gl_harness.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <string>

namespace {

using DisplayTest::RuntimeHolder;
using DisplayTest::TestSurface;

// Asks through Lua and returns the answer as text, so numbers, booleans and strings are compared
// alike. The chunk first counts the results with select('#'): a call that returns nothing gives
// "(none)", while one that returns nil gives "nil". If the chunk fails, the expectation reports
// Lua's message, which is then also the result.
std::string Info(RuntimeHolder& holder, const char* key)
{
    lua_State* L = holder.runtime->VMState();
    const std::string code = std::string("local n = select('#', system.getInfo('") + key +
                             "')) return n == 0 and '(none)' or tostring(system.getInfo('" + key + "'))";
    EXPECT_EQ(0, luaL_dostring(L, code.c_str())) << lua_tostring(L, -1);
    std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
    // Only after the copy into result: a string taken off the stack may be collected by Lua.
    lua_settop(L, 0);
    return result;
}

TEST(RendererInfo, QuietWithoutARenderer)
{
    RuntimeHolder holder;
    ASSERT_EQ(nullptr, holder.display().GetRenderer());
    const std::pair<const char*, const char*> cases[] = {
        {"maxTextureSize", "0"},
        {"GL_VENDOR", "nil"},
        {"GL_EXTENSIONS", "nil"},
        {"gpuSupportsHighPrecisionFragmentShaders", "false"},
        {"maxVertexTextureUnits", "0"},
        // Not a GL string of the renderer: the platform's question.
        {"GL_NOT_A_STRING", "(none)"},
    };
    for (const auto& [key, expected] : cases)
    {
        EXPECT_EQ(expected, Info(holder, key)) << key;
    }
    // What the display's texture factory counts.
    EXPECT_EQ("0", Info(holder, "textureMemoryUsed"));
    holder.display().GetTextureFactory().AddTextureMemory(4096);
    EXPECT_EQ("4096", Info(holder, "textureMemoryUsed"));
    // Takes back the same 4096, so the factory's count is where it started before the holder goes.
    holder.display().GetTextureFactory().SubtractTextureMemory(4096);
}

TEST(RendererInfo, StringsAndLimitsOfTheContext)
{
    KESTRO_REQUIRE_GL(ctx);
    RuntimeHolder holder;
    Vun::Display& display = holder.display();
    display.SetSurface(new TestSurface(64, 64));
    ASSERT_TRUE(display.Initialize(holder.runtime->VMState(), 0, 1));
    ASSERT_NE(nullptr, display.GetRenderer());

    const std::pair<const char*, GLenum> strings[] = {
        {"GL_VENDOR", GL_VENDOR},
        {"GL_RENDERER", GL_RENDERER},
        {"GL_VERSION", GL_VERSION},
        {"GL_SHADING_LANGUAGE_VERSION", GL_SHADING_LANGUAGE_VERSION},
        {"GL_EXTENSIONS", GL_EXTENSIONS},
    };
    for (const auto& [key, name] : strings)
    {
        // Read straight from the context, so the expected text follows whatever driver runs the
        // test.
        const char* expected = reinterpret_cast<const char*>(Vun::GL().GetString(name));
        ASSERT_NE(nullptr, expected) << key;
        EXPECT_EQ(expected, Info(holder, key)) << key;
    }
    EXPECT_EQ(0u, Info(holder, "GL_VERSION").find("OpenGL ES"));

    GLint maxSize = 0;
    Vun::GL().GetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSize);
    EXPECT_GT(maxSize, 0);
    EXPECT_EQ(std::to_string(maxSize), Info(holder, "maxTextureSize"));
    // Only two answers are expected: a renderer with 16 units gives "2", while one with 2 or fewer
    // gives "0".
    EXPECT_EQ(Vun::Renderer::GetMaxVertexTextureUnits() > 2 ? "2" : "0", Info(holder, "maxVertexTextureUnits"));
    // Precision depends on the driver, so the test only asks for a boolean.
    const std::string precision = Info(holder, "gpuSupportsHighPrecisionFragmentShaders");
    EXPECT_TRUE(precision == "true" || precision == "false") << precision;
}

} // namespace
