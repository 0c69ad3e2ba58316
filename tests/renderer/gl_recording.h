// A GL table that records the name of every call (and the text of every
// shader source) and forwards to another table, or to nothing. Installing one
// with no table to forward to proves that code under test makes no GL call.
#pragma once

#include "Vun_GLApi.h"

#include <string>
#include <vector>

namespace KestroTest
{

class GLRecorder
{
	public:
		// forward may be null: calls then do nothing and return 0.
		explicit GLRecorder(const Vun::GLApi* forward)
		:	fForward(forward), fPrevious(Vun::GLGetApi()), fPreviousRecorder(Current())
		{
#define KESTRO_GL_RECORD_INSTALL(ret, name, params, args) fTable.name = &Record##name;
			VUN_GL_FUNCTIONS(KESTRO_GL_RECORD_INSTALL)
#undef KESTRO_GL_RECORD_INSTALL
			fTable.ShaderSource = &RecordShaderSourceText;
			Current() = this;
			Vun::GLSetApi(&fTable);
		}

		~GLRecorder()
		{
			Vun::GLSetApi(fPrevious);
			Current() = fPreviousRecorder;
		}

		GLRecorder(const GLRecorder&) = delete;
		GLRecorder& operator=(const GLRecorder&) = delete;

		int Count(const std::string& name) const
		{
			int n = 0;
			for (const std::string& call : calls) { if (call == name) { ++n; } }
			return n;
		}

		static GLRecorder*& Current()
		{
			static GLRecorder* sCurrent = nullptr;
			return sCurrent;
		}

	public:
		std::vector<std::string> calls;
		std::vector<std::string> shaderSources; // one per glShaderSource, strings joined

	private:
#define KESTRO_GL_RECORD_STUB(ret, name, params, args) \
		static ret GL_APIENTRY Record##name params \
		{ \
			GLRecorder* self = Current(); \
			self->calls.push_back(#name); \
			if (self->fForward && self->fForward->name) { return self->fForward->name args; } \
			return static_cast<ret>(0); \
		}
		VUN_GL_FUNCTIONS(KESTRO_GL_RECORD_STUB)
#undef KESTRO_GL_RECORD_STUB

		static void GL_APIENTRY RecordShaderSourceText(GLuint shader, GLsizei count, const GLchar* const* string, const GLint* length)
		{
			GLRecorder* self = Current();
			std::string text;
			for (GLsizei i = 0; i < count; ++i)
			{
				if (length && length[i] >= 0) { text.append(string[i], static_cast<std::size_t>(length[i])); }
				else { text.append(string[i]); }
			}
			self->shaderSources.push_back(text);
			RecordShaderSource(shader, count, string, length);
		}

	private:
		const Vun::GLApi* fForward;
		const Vun::GLApi* fPrevious;
		GLRecorder* fPreviousRecorder;
		Vun::GLApi fTable;
};

} // namespace KestroTest
