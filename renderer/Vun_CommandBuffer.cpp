/*
 * Manages the byte buffer that a backend records a frame into, and answers GL limits cached once
 * for all buffers. The storage holds fBytesUsed bytes of commands, followed by fListedBytes bytes
 * of quad pointers that no command owns yet; a write goes between the two and pushes the pointers
 * along. A draw of listed quads calls TakeListedQuads, writes its header, then calls MoveInFront,
 * in that order.
 */
#include "Vun_CommandBuffer.h"
#include "Vun_GLApi.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace Vun
{

namespace
{

// 0 here, and -1 for the texture units, mean not asked yet.
std::int32_t sMaxTextureSize = 0;
std::int32_t sMaxViewportDims[2] = { 0, 0 };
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

void CommandBuffer::GetMaxViewportDims(std::int32_t& width, std::int32_t& height)
{
	if (0 == sMaxViewportDims[0])
	{
		GLint value[2] = { 0, 0 };
		GL().GetIntegerv(GL_MAX_VIEWPORT_DIMS, value);
		// Kept once a context answers.
		if (value[0] > 0 && value[1] > 0)
		{
			sMaxViewportDims[0] = value[0];
			sMaxViewportDims[1] = value[1];
		}
	}
	width = sMaxViewportDims[0];
	height = sMaxViewportDims[1];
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

// Each query overwrites range and precision, so the last one, for high floats, decides; all zeros
// mean the format is missing.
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
	fBytesUsed(0),
	fListedBytes(0)
{
}

CommandBuffer::~CommandBuffer()
{
	std::free(fBuffer);
}

// Doubling keeps repeated small writes cheap: with 100 bytes in use and n = 8 the capacity becomes
// 200. An n larger than what is in use wins over doubling. The realloc may move the storage, so
// pointers into it do not survive a write.
void CommandBuffer::Grow(std::uint32_t n)
{
	const std::uint32_t used = fBytesUsed + fListedBytes;
	std::uint32_t capacity = used > 0 ? 2 * used : 4;
	if (capacity < used + n) { capacity = used + n; }
	std::uint8_t* grown = static_cast<std::uint8_t*>(std::realloc(fBuffer, capacity));
	if (!grown) { std::abort(); }
	fBuffer = grown;
	fBytesAllocated = capacity;
}

void CommandBuffer::WriteBytes(const void* bytes, std::uint32_t n)
{
	if (fBytesUsed + fListedBytes + n > fBytesAllocated) { Grow(n); }
	if (fListedBytes > 0)
	{
		// The listed quads stay after the used bytes.
		std::memmove(fBuffer + fBytesUsed + n, fBuffer + fBytesUsed, fListedBytes);
	}
	std::memcpy(fBuffer + fBytesUsed, bytes, n);
	fBytesUsed += n;
}

// Does nothing unless both buffers are empty, as recorded bytes would be lost. Passing the buffer
// itself is refused too, or the free below would take its own storage.
void CommandBuffer::TakeStorage(CommandBuffer& other)
{
	const bool empty = 0 == fBytesUsed + fListedBytes + fNumCommands
		&& 0 == other.fBytesUsed + other.fListedBytes + other.fNumCommands;
	if (!empty || &other == this) { return; }
	if (other.fBytesAllocated > fBytesAllocated)
	{
		std::swap(fBuffer, other.fBuffer);
		std::swap(fBytesAllocated, other.fBytesAllocated);
	}
	std::free(other.fBuffer);
	other.fBuffer = nullptr;
	other.fBytesAllocated = 0;
}

std::uint32_t CommandBuffer::TakeListedQuads(std::uint32_t& bytes)
{
	const std::uint32_t start = fBytesUsed;
	bytes = fListedBytes;
	fBytesUsed += fListedBytes;
	fListedBytes = 0;
	return start;
}

// Swaps two neighbouring runs of bytes. With start 100, 24 bytes of pointers and an 8-byte header
// at 124, after is 8: the header lands at 100 and the pointers at 108.
void CommandBuffer::MoveInFront(std::uint32_t start, std::uint32_t bytes)
{
	const std::uint32_t after = fBytesUsed - start - bytes;
	if (0 == after || 0 == bytes) { return; }
	// What follows is a command's header: small, so it is put aside while
	// the long part moves up.
	std::uint8_t small[256];
	std::unique_ptr<std::uint8_t[]> large;
	std::uint8_t* aside = small;
	if (after > sizeof(small))
	{
		large.reset(new std::uint8_t[after]);
		aside = large.get();
	}
	std::memcpy(aside, fBuffer + start + bytes, after);
	std::memmove(fBuffer + start + after, fBuffer + start, bytes);
	std::memcpy(fBuffer + start, aside, after);
}

} // namespace Vun
