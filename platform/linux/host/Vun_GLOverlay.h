// What the hosts need to draw a textured quad over a frame the renderer has
// recorded: its program, vertices and texture, and the GL state such drawing
// changes, put back when it is done (the renderer keeps its own idea of what
// is bound).
#pragma once

#include "Vun_GLApi.h"

#include <cstddef>

namespace Vun {

// The program of a textured quad: the fragment shader over a vertex shader
// that passes "aPosition" (attribute 0, clip space) through and hands
// "aTexCoord" (attribute 1) on as vTexCoord; 0 when either shader does not
// compile or the program does not link.
GLuint LinkOverlayProgram(const GLApi& gl, const char* fragmentSource);

// A buffer for one strip of four vertices (x, y, s, t) and the vertex array
// that reads it as attributes 0 and 1; both left bound.
void CreateOverlayQuad(const GLApi& gl, GLuint& buffer, GLuint& vertexArray);

// A new 2D texture, linear filtered and clamped at its edges; left bound.
GLuint NewOverlayTexture(const GLApi& gl);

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
