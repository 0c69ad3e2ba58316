// The answers of system.getInfo that come from the display and its renderer:
// "textureMemoryUsed", "maxTextureSize", the GL strings ("GL_VENDOR",
// "GL_RENDERER", "GL_VERSION", "GL_SHADING_LANGUAGE_VERSION",
// "GL_EXTENSIONS"), "gpuSupportsHighPrecisionFragmentShaders" and
// "maxVertexTextureUnits".
#pragma once

struct lua_State;

namespace Vun {

class Runtime;

// Pushes the answer for key and returns the number of values pushed. GL
// questions are only put to a display that has a renderer while a GL table
// is loaded; before that the answers are 0, nil and false. Other "GL_" keys
// go on to the platform's system information.
int Vun_PushRendererInfo(lua_State* L, Runtime& runtime, const char* key);

} // namespace Vun
