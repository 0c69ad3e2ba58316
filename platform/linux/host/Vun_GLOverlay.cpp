/*
 * Builds the GL objects for drawing a textured quad and keeps the surrounding GL state intact. The
 * functions that create the quad and the texture leave them bound, so a SavedGLState made before
 * those calls and destroyed after the drawing brings the earlier bindings back. Its constructor
 * and destructor need the same context current.
 */
#include "Vun_GLOverlay.h"

namespace Vun {

#ifndef GL_VERTEX_ARRAY_BINDING_OES
#define GL_VERTEX_ARRAY_BINDING_OES 0x85B5
#endif

namespace {

// A fragment shader given to LinkOverlayProgram must declare vTexCoord as a vec2 too if it reads
// the coordinates.
const char kVertexShader[] =
    "attribute vec2 aPosition;\n"
    "attribute vec2 aTexCoord;\n"
    "varying vec2 vTexCoord;\n"
    "void main() {\n"
    "    vTexCoord = aTexCoord;\n"
    "    gl_Position = vec4(aPosition, 0.0, 1.0);\n"
    "}\n";

// The compiled shader, or 0 when it does not compile.
GLuint CompileOverlayShader(const GLApi& gl, GLenum type, const char* source) {
    GLuint shader = gl.CreateShader(type);
    if (!shader) {
        return 0;
    }
    gl.ShaderSource(shader, 1, &source, nullptr);
    gl.CompileShader(shader);
    GLint ok = 0;
    gl.GetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        gl.DeleteShader(shader);
        return 0;
    }
    return shader;
}

} // namespace

GLuint LinkOverlayProgram(const GLApi& gl, const char* fragmentSource) {
    GLuint vertex = CompileOverlayShader(gl, GL_VERTEX_SHADER, kVertexShader);
    GLuint fragment = CompileOverlayShader(gl, GL_FRAGMENT_SHADER, fragmentSource);
    GLuint program = (vertex && fragment) ? gl.CreateProgram() : 0;
    if (program) {
        gl.AttachShader(program, vertex);
        gl.AttachShader(program, fragment);
        // Locations take effect at linking, so they are bound before it. They match the attribute
        // numbers CreateOverlayQuad sets up.
        gl.BindAttribLocation(program, 0, "aPosition");
        gl.BindAttribLocation(program, 1, "aTexCoord");
        gl.LinkProgram(program);
        GLint linked = 0;
        gl.GetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked) {
            gl.DeleteProgram(program);
            program = 0;
        }
    }
    // Reached on success and failure alike. A shader attached to a living program is only marked
    // for deletion and goes with it; one whose partner failed to compile is freed at once.
    if (vertex) {
        gl.DeleteShader(vertex);
    }
    if (fragment) {
        gl.DeleteShader(fragment);
    }
    return program;
}

void CreateOverlayQuad(const GLApi& gl, GLuint& buffer, GLuint& vertexArray) {
    gl.GenBuffers(1, &buffer);
    gl.GenVertexArraysOES(1, &vertexArray);
    // Bound before the attribute calls so that it records them. Each attribute pointer also takes
    // the array buffer bound at that moment, so the buffer comes before the pointers.
    gl.BindVertexArrayOES(vertexArray);
    gl.BindBuffer(GL_ARRAY_BUFFER, buffer);
    // Room for four vertices of four floats, 64 bytes, with no contents yet. Each vertex takes 16
    // bytes: x and y at offset 0, s and t at offset 8.
    gl.BufferData(GL_ARRAY_BUFFER, sizeof(float) * 16, nullptr, GL_DYNAMIC_DRAW);
    gl.EnableVertexAttribArray(0);
    gl.EnableVertexAttribArray(1);
    gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4, nullptr);
    gl.VertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(float) * 4,
                           reinterpret_cast<const void*>(sizeof(float) * 2));
}

GLuint NewOverlayTexture(const GLApi& gl) {
    GLuint texture = 0;
    gl.GenTextures(1, &texture);
    gl.BindTexture(GL_TEXTURE_2D, texture);
    // The default minifying filter reads mipmaps; as none are made here, the texture would be
    // incomplete without this.
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    return texture;
}

SavedGLState::SavedGLState(const GLApi& gl) : gl(gl) {
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &fProgram);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &fArrayBuffer);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &fVertexArray);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &fActiveTexture);
    // The old unit is read first and unit 0 selected after, so fTexture holds the binding of unit
    // 0 whichever unit was active.
    gl.ActiveTexture(GL_TEXTURE0);
    gl.GetIntegerv(GL_TEXTURE_BINDING_2D, &fTexture);
    gl.GetIntegerv(GL_VIEWPORT, fViewport);
    gl.GetIntegerv(GL_UNPACK_ALIGNMENT, &fUnpackAlignment);
    gl.GetIntegerv(GL_BLEND_SRC_RGB, &fBlend[0]);
    gl.GetIntegerv(GL_BLEND_DST_RGB, &fBlend[1]);
    gl.GetIntegerv(GL_BLEND_SRC_ALPHA, &fBlend[2]);
    gl.GetIntegerv(GL_BLEND_DST_ALPHA, &fBlend[3]);
    for (size_t i = 0; i < kCapabilityCount; ++i) {
        gl.GetIntegerv(kCapabilities[i], &fEnabled[i]);
    }
}

SavedGLState::~SavedGLState() {
    for (size_t i = 0; i < kCapabilityCount; ++i) {
        fEnabled[i] ? gl.Enable(kCapabilities[i]) : gl.Disable(kCapabilities[i]);
    }
    gl.BlendFuncSeparate(fBlend[0], fBlend[1], fBlend[2], fBlend[3]);
    gl.PixelStorei(GL_UNPACK_ALIGNMENT, fUnpackAlignment);
    gl.Viewport(fViewport[0], fViewport[1], fViewport[2], fViewport[3]);
    // This must reach unit 0, so it comes before the old unit is selected again, and the drawing
    // in between has to leave unit 0 active.
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(fTexture));
    gl.ActiveTexture(static_cast<GLenum>(fActiveTexture));
    gl.BindVertexArrayOES(static_cast<GLuint>(fVertexArray));
    // The array buffer binding is not part of a vertex array's state, so it needs restoring on its
    // own.
    gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(fArrayBuffer));
    gl.UseProgram(static_cast<GLuint>(fProgram));
}

} // namespace Vun
