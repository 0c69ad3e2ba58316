#include "Vun_CommandBuffer.h"
#include "Vun_GLApi.h"

#include <cstdlib>
#include <cstring>

namespace Vun
{

namespace
{

std::int32_t sMaxTextureSize = 0;
std::int32_t sMaxVertexTextureUnits = -1;
bool sHighPrecisionKnown = false;
bool sHighPrecision = false;

} // namespace

std::int32_t CommandBuffer::GetMaxTextureSize()
{
	if (0 == sMaxTextureSize)
	{
		GLint value = 1024;
		GL().GetIntegerv(GL_MAX_TEXTURE_SIZE, &value);
		sMaxTextureSize = value;
	}
	return sMaxTextureSize;
}

const char* CommandBuffer::GetGlString(const char* name)
{
	static const struct { const char* name; GLenum value; } kNames[] = {
		{ "GL_VENDOR", GL_VENDOR },
		{ "GL_RENDERER", GL_RENDERER },
		{ "GL_VERSION", GL_VERSION },
		{ "GL_SHADING_LANGUAGE_VERSION", GL_SHADING_LANGUAGE_VERSION },
		{ "GL_EXTENSIONS", GL_EXTENSIONS },
	};
	if (name)
	{
		for (const auto& entry : kNames)
		{
			if (0 == std::strcmp(name, entry.name))
			{
				const GLubyte* s = GL().GetString(entry.value);
				return s ? reinterpret_cast<const char*>(s) : "";
			}
		}
	}
	return "";
}

bool CommandBuffer::GetGpuSupportsHighPrecisionFragmentShaders()
{
	if (!sHighPrecisionKnown)
	{
		sHighPrecisionKnown = true;
		GLint range[2] = { 0, 0 };
		GLint precision = 0;
		GL().GetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_LOW_FLOAT, range, &precision);
		GL().GetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_MEDIUM_FLOAT, range, &precision);
		GL().GetShaderPrecisionFormat(GL_FRAGMENT_SHADER, GL_HIGH_FLOAT, range, &precision);
		sHighPrecision = range[0] != 0 || range[1] != 0 || precision != 0;
	}
	return sHighPrecision;
}

std::int32_t CommandBuffer::GetMaxVertexTextureUnits()
{
	if (-1 == sMaxVertexTextureUnits)
	{
		// The fragment-stage limit, as the effects sample there.
		GLint value = 0;
		GL().GetIntegerv(GL_MAX_TEXTURE_IMAGE_UNITS, &value);
		sMaxVertexTextureUnits = value;
	}
	return sMaxVertexTextureUnits;
}

CommandBuffer::CommandBuffer(Vun_Allocator* allocator)
:	fAllocator(allocator),
	fBuffer(nullptr),
	fOffset(nullptr),
	fNumCommands(0),
	fBytesAllocated(0),
	fBytesUsed(0)
{
}

CommandBuffer::~CommandBuffer()
{
	std::free(fBuffer);
}

void CommandBuffer::WriteBytes(const void* bytes, std::uint32_t n)
{
	if (fBytesUsed + n > fBytesAllocated)
	{
		std::uint32_t capacity = fBytesUsed > 0 ? 2 * fBytesUsed : 4;
		if (capacity < fBytesUsed + n) { capacity = fBytesUsed + n; }
		std::uint8_t* grown = static_cast<std::uint8_t*>(std::malloc(capacity));
		if (!grown) { std::abort(); }
		if (fBuffer && fBytesUsed > 0) { std::memcpy(grown, fBuffer, fBytesUsed); }
		std::free(fBuffer);
		fBuffer = grown;
		fBytesAllocated = capacity;
	}
	std::memcpy(fBuffer + fBytesUsed, bytes, n);
	fBytesUsed += n;
}

} // namespace Vun
