// One table of the OpenGL ES 2.0 entry points the renderer uses. Every GL call
// of the engine goes through the current table, so a recording table can stand
// in for the real one, and the OES vertex-array functions (which the GLES
// library does not export) come from the same loader as everything else.
#pragma once

#include <GLES2/gl2.h>
#include <GLES2/gl2ext.h>

// X (return type, name without the "gl" prefix, parameter list, argument list)
#define VUN_GL_FUNCTIONS(X) \
	X(void, ActiveTexture, (GLenum texture), (texture)) \
	X(void, AttachShader, (GLuint program, GLuint shader), (program, shader)) \
	X(void, BindAttribLocation, (GLuint program, GLuint index, const GLchar* name), (program, index, name)) \
	X(void, BindBuffer, (GLenum target, GLuint buffer), (target, buffer)) \
	X(void, BindFramebuffer, (GLenum target, GLuint framebuffer), (target, framebuffer)) \
	X(void, BindTexture, (GLenum target, GLuint texture), (target, texture)) \
	X(void, BlendEquation, (GLenum mode), (mode)) \
	X(void, BlendFunc, (GLenum sfactor, GLenum dfactor), (sfactor, dfactor)) \
	X(void, BlendFuncSeparate, (GLenum srcRGB, GLenum dstRGB, GLenum srcAlpha, GLenum dstAlpha), (srcRGB, dstRGB, srcAlpha, dstAlpha)) \
	X(void, BufferData, (GLenum target, GLsizeiptr size, const void* data, GLenum usage), (target, size, data, usage)) \
	X(void, BufferSubData, (GLenum target, GLintptr offset, GLsizeiptr size, const void* data), (target, offset, size, data)) \
	X(GLenum, CheckFramebufferStatus, (GLenum target), (target)) \
	X(void, Clear, (GLbitfield mask), (mask)) \
	X(void, ClearColor, (GLfloat r, GLfloat g, GLfloat b, GLfloat a), (r, g, b, a)) \
	X(void, CompileShader, (GLuint shader), (shader)) \
	X(GLuint, CreateProgram, (void), ()) \
	X(GLuint, CreateShader, (GLenum type), (type)) \
	X(void, DeleteBuffers, (GLsizei n, const GLuint* buffers), (n, buffers)) \
	X(void, DeleteFramebuffers, (GLsizei n, const GLuint* framebuffers), (n, framebuffers)) \
	X(void, DeleteProgram, (GLuint program), (program)) \
	X(void, DeleteShader, (GLuint shader), (shader)) \
	X(void, DeleteTextures, (GLsizei n, const GLuint* textures), (n, textures)) \
	X(void, Disable, (GLenum cap), (cap)) \
	X(void, DisableVertexAttribArray, (GLuint index), (index)) \
	X(void, DrawArrays, (GLenum mode, GLint first, GLsizei count), (mode, first, count)) \
	X(void, DrawElements, (GLenum mode, GLsizei count, GLenum type, const void* indices), (mode, count, type, indices)) \
	X(void, Enable, (GLenum cap), (cap)) \
	X(void, EnableVertexAttribArray, (GLuint index), (index)) \
	X(void, Finish, (void), ()) \
	X(void, Flush, (void), ()) \
	X(void, FramebufferTexture2D, (GLenum target, GLenum attachment, GLenum textarget, GLuint texture, GLint level), (target, attachment, textarget, texture, level)) \
	X(void, GenBuffers, (GLsizei n, GLuint* buffers), (n, buffers)) \
	X(void, GenFramebuffers, (GLsizei n, GLuint* framebuffers), (n, framebuffers)) \
	X(void, GenTextures, (GLsizei n, GLuint* textures), (n, textures)) \
	X(GLenum, GetError, (void), ()) \
	X(void, GetFramebufferAttachmentParameteriv, (GLenum target, GLenum attachment, GLenum pname, GLint* params), (target, attachment, pname, params)) \
	X(void, GetIntegerv, (GLenum pname, GLint* data), (pname, data)) \
	X(void, GetProgramInfoLog, (GLuint program, GLsizei bufSize, GLsizei* length, GLchar* infoLog), (program, bufSize, length, infoLog)) \
	X(void, GetProgramiv, (GLuint program, GLenum pname, GLint* params), (program, pname, params)) \
	X(void, GetShaderInfoLog, (GLuint shader, GLsizei bufSize, GLsizei* length, GLchar* infoLog), (shader, bufSize, length, infoLog)) \
	X(void, GetShaderiv, (GLuint shader, GLenum pname, GLint* params), (shader, pname, params)) \
	X(void, GetVertexAttribiv, (GLuint index, GLenum pname, GLint* params), (index, pname, params)) \
	X(void, GetShaderPrecisionFormat, (GLenum shadertype, GLenum precisiontype, GLint* range, GLint* precision), (shadertype, precisiontype, range, precision)) \
	X(const GLubyte*, GetString, (GLenum name), (name)) \
	X(GLint, GetUniformLocation, (GLuint program, const GLchar* name), (program, name)) \
	X(void, LinkProgram, (GLuint program), (program)) \
	X(void, PixelStorei, (GLenum pname, GLint param), (pname, param)) \
	X(void, ReadPixels, (GLint x, GLint y, GLsizei width, GLsizei height, GLenum format, GLenum type, void* pixels), (x, y, width, height, format, type, pixels)) \
	X(void, Scissor, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
	X(void, ShaderSource, (GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length), (shader, count, string, length)) \
	X(void, TexImage2D, (GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height, GLint border, GLenum format, GLenum type, const void* pixels), (target, level, internalformat, width, height, border, format, type, pixels)) \
	X(void, TexParameteri, (GLenum target, GLenum pname, GLint param), (target, pname, param)) \
	X(void, TexSubImage2D, (GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height, GLenum format, GLenum type, const void* pixels), (target, level, xoffset, yoffset, width, height, format, type, pixels)) \
	X(void, Uniform1f, (GLint location, GLfloat v0), (location, v0)) \
	X(void, Uniform1i, (GLint location, GLint v0), (location, v0)) \
	X(void, Uniform2fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
	X(void, Uniform3fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
	X(void, Uniform4fv, (GLint location, GLsizei count, const GLfloat* value), (location, count, value)) \
	X(void, UniformMatrix3fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), (location, count, transpose, value)) \
	X(void, UniformMatrix4fv, (GLint location, GLsizei count, GLboolean transpose, const GLfloat* value), (location, count, transpose, value)) \
	X(void, UseProgram, (GLuint program), (program)) \
	X(void, VertexAttribPointer, (GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride, const void* pointer), (index, size, type, normalized, stride, pointer)) \
	X(void, Viewport, (GLint x, GLint y, GLsizei width, GLsizei height), (x, y, width, height)) \
	X(void, GenVertexArraysOES, (GLsizei n, GLuint* arrays), (n, arrays)) \
	X(void, BindVertexArrayOES, (GLuint array), (array)) \
	X(void, DeleteVertexArraysOES, (GLsizei n, const GLuint* arrays), (n, arrays))

namespace Vun
{

struct GLApi
{
#define VUN_GL_FIELD(ret, name, params, args) ret (GL_APIENTRY *name) params;
	VUN_GL_FUNCTIONS(VUN_GL_FIELD)
#undef VUN_GL_FIELD
};

using GLProcLoader = void* (*)(const char* name);

// Fills api from loader (eglGetProcAddress, SDL_GL_GetProcAddress...). Answers
// false and names the first missing function in missing (when given) if any
// entry point cannot be found; the table is then unusable.
bool GLLoadApi(GLApi& api, GLProcLoader loader, const char** missing = nullptr);

// The table all GL calls go through. Installing null restores nothing: calls
// through an empty table crash, so a loader must run before any replay. All
// three first wait for a replay this thread left running on the replay
// thread (see ReplayThread): the context is back on this thread after them.
const GLApi& GL();
void GLSetApi(const GLApi* api);
const GLApi* GLGetApi();

} // namespace Vun
