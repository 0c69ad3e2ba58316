// What the hosts need to draw over a frame the renderer has recorded: a
// shader compiled from source, and the GL state such drawing changes, put
// back when it is done (the renderer keeps its own idea of what is bound).
#pragma once

#include "Vun_GLApi.h"

#include <cstddef>

namespace Vun {

// The compiled shader, or 0 when it does not compile.
GLuint CompileOverlayShader(const GLApi& gl, GLenum type, const char* source);

// Saves on construction, restores on destruction: program, array buffer,
// vertex array, active texture and its 2D binding, viewport, unpack
// alignment, blend factors and the blend, scissor, depth, stencil and
// cull-face switches. Leaves texture unit 0 active while it lives.
class SavedGLState {
public:
    explicit SavedGLState(const GLApi& gl);
    ~SavedGLState();
    SavedGLState(const SavedGLState&) = delete;
    SavedGLState& operator=(const SavedGLState&) = delete;

private:
    static constexpr GLenum kCapabilities[] = {GL_BLEND, GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_STENCIL_TEST,
                                               GL_CULL_FACE};
    static constexpr size_t kCapabilityCount = sizeof(kCapabilities) / sizeof(kCapabilities[0]);

    const GLApi& gl;
    GLint fProgram = 0;
    GLint fArrayBuffer = 0;
    GLint fVertexArray = 0;
    GLint fActiveTexture = GL_TEXTURE0;
    GLint fTexture = 0;
    GLint fViewport[4] = {0, 0, 0, 0};
    GLint fUnpackAlignment = 4;
    GLint fBlend[4] = {GL_ONE, GL_ZERO, GL_ONE, GL_ZERO};
    GLint fEnabled[kCapabilityCount] = {};
};

} // namespace Vun
