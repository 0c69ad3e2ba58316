/*
 * Answers system information keys whose values come from the display, its texture factory or the
 * GL driver. One test made up front decides whether GL may be asked at all; a chain of string
 * comparisons then picks the value to push. A key that matches nothing here goes to the platform,
 * so the chain must end with that call.
 */
#include "Vun_RendererInfo.h"

#include "Vun_Display.h"
#include "Vun_GLApi.h"
#include "Vun_MPlatform.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_TextureFactory.h"

extern "C" {
#include "lua.h"
}

#include <cstring>

namespace Vun {

namespace {

bool IsGLStringKey(const char* key)
{
    // Matching is exact and case-sensitive, so "gl_vendor" is not recognised here.
    static const char* const kKeys[] = {"GL_VENDOR", "GL_RENDERER", "GL_VERSION", "GL_SHADING_LANGUAGE_VERSION",
                                        "GL_EXTENSIONS"};
    for (const char* name : kKeys)
    {
        if (std::strcmp(key, name) == 0)
        {
            return true;
        }
    }
    return false;
}

// The GL queries need a renderer and a loaded entry-point table; calls
// through the empty table would crash.
bool CanAskGL(const Display& display)
{
    const GLApi* api = GLGetApi();
    return display.GetRenderer() && api && api->GetString && api->GetIntegerv && api->GetShaderPrecisionFormat;
}

} // namespace

int Vun_PushRendererInfo(lua_State* L, Runtime& runtime, const char* key)
{
    const Display& display = runtime.GetDisplay();
    const bool gl = CanAskGL(display);
    if (std::strcmp(key, "textureMemoryUsed") == 0)
    {
        lua_pushinteger(L, static_cast<lua_Integer>(display.GetTextureFactory().GetTextureMemoryUsed()));
    }
    else if (std::strcmp(key, "maxTextureSize") == 0)
    {
        // The test comes first in the expression, so the renderer's static query is not run while
        // no entry points are loaded.
        lua_pushinteger(L, gl ? Renderer::GetMaxTextureSize() : 0);
    }
    else if (std::strcmp(key, "gpuSupportsHighPrecisionFragmentShaders") == 0)
    {
        lua_pushboolean(L, gl && Renderer::GetGpuSupportsHighPrecisionFragmentShaders());
    }
    else if (std::strcmp(key, "maxVertexTextureUnits") == 0)
    {
        lua_pushinteger(L, gl && Renderer::GetMaxVertexTextureUnits() > 2 ? 2 : 0);
    }
    else if (IsGLStringKey(key))
    {
        if (gl)
        {
            lua_pushstring(L, Renderer::GetGlString(key));
        }
        else
        {
            lua_pushnil(L);
        }
    }
    else
    {
        // The platform pushes for itself, so its own count is returned, not the 1 below.
        return runtime.Platform().PushSystemInfo(L, key);
    }
    return 1;
}

} // namespace Vun
