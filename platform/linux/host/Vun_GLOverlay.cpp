#include "Vun_GLOverlay.h"

namespace Vun {

#ifndef GL_VERTEX_ARRAY_BINDING_OES
#define GL_VERTEX_ARRAY_BINDING_OES 0x85B5
#endif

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

SavedGLState::SavedGLState(const GLApi& gl) : gl(gl) {
    gl.GetIntegerv(GL_CURRENT_PROGRAM, &fProgram);
    gl.GetIntegerv(GL_ARRAY_BUFFER_BINDING, &fArrayBuffer);
    gl.GetIntegerv(GL_VERTEX_ARRAY_BINDING_OES, &fVertexArray);
    gl.GetIntegerv(GL_ACTIVE_TEXTURE, &fActiveTexture);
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
    gl.BindTexture(GL_TEXTURE_2D, static_cast<GLuint>(fTexture));
    gl.ActiveTexture(static_cast<GLenum>(fActiveTexture));
    gl.BindVertexArrayOES(static_cast<GLuint>(fVertexArray));
    gl.BindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(fArrayBuffer));
    gl.UseProgram(static_cast<GLuint>(fProgram));
}

} // namespace Vun
