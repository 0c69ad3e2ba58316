/*
 * Holds shader texts as malloc'd C strings and joins them into programs. The factory keeps one
 * vertex and one fragment shell, given as text or read from files, and puts them in front of each
 * kernel. The finished strings go through the Program setters, which take copies, so each Program
 * outlives its factory and inputs. ProgramHeader separately maps value types to precisions and
 * prints them as macros. The shells must be held before the two-argument Create can succeed.
 */
#include "Vun_Program.h"
#include "Vun_Log.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace Vun
{

namespace
{

// The caller frees the result with std::free. The text must not be null, since strlen reads it at
// once.
char* CopyText(const char* text)
{
	const std::size_t n = std::strlen(text);
	char* copy = static_cast<char*>(std::malloc(n + 1));
	// Copying n + 1 bytes brings the terminator along.
	if (copy) { std::memcpy(copy, text, n + 1); }
	return copy;
}

void ReplaceText(char*& slot, const char* text)
{
	if (!text) { return; }
	// Copied before the old text is freed, so passing a slot its own current text still works.
	char* copy = CopyText(text);
	std::free(slot);
	slot = copy;
}

// A null part counts as empty, so a shell with a null kernel gives the shell alone. The caller
// frees the result.
char* Concatenate(const char* a, const char* b)
{
	const std::size_t na = a ? std::strlen(a) : 0;
	const std::size_t nb = b ? std::strlen(b) : 0;
	char* result = static_cast<char*>(std::malloc(na + nb + 1));
	if (!result) { return nullptr; }
	if (na) { std::memcpy(result, a, na); }
	if (nb) { std::memcpy(result + na, b, nb); }
	result[na + nb] = '\0';
	return result;
}

// The whole file as text, or null when it cannot be read.
char* ReadWholeFile(const char* path, std::uint32_t* length)
{
	if (!path) { return nullptr; }
	// Binary mode keeps the byte count from ftell equal to what fread delivers, with no newline
	// translation.
	FILE* f = std::fopen(path, "rb");
	if (!f) { return nullptr; }
	char* text = nullptr;
	if (0 == std::fseek(f, 0, SEEK_END))
	{
		const long size = std::ftell(f);
		if (size >= 0 && 0 == std::fseek(f, 0, SEEK_SET))
		{
			// One byte more for the terminator, so an empty file gives an empty string and not
			// null.
			text = static_cast<char*>(std::malloc(static_cast<std::size_t>(size) + 1));
			if (text)
			{
				const std::size_t got = std::fread(text, 1, static_cast<std::size_t>(size), f);
				// A short read drops the whole text; a caller never gets part of a file.
				if (got != static_cast<std::size_t>(size))
				{
					std::free(text);
					text = nullptr;
				}
				else
				{
					text[got] = '\0';
					*length = static_cast<std::uint32_t>(got);
				}
			}
		}
	}
	std::fclose(f);
	return text;
}

// Both tables are indexed by the enum values of ProgramHeader, so their order must follow
// Precision (kLow is 0) and Type (kDefault is 0).
const char* const kPrecisionNames[] = { "lowp", "mediump", "highp" };
const char* const kTypeNames[] = { "P_DEFAULT", "P_RANDOM", "P_POSITION", "P_NORMAL", "P_UV", "P_COLOR" };

} // namespace

// ----------------------------------------------------------------------------

std::int32_t Program::CountLines(const char* text)
{
	// A last line without a newline is not counted: "a\nb" gives 1.
	std::int32_t n = 0;
	for (const char* p = text; p && *p; ++p)
	{
		if ('\n' == *p) { ++n; }
	}
	return n;
}

const char* Program::HeaderForLanguage(Language language, const ProgramHeader& header)
{
	// The longest header, the desktop one, has 159 characters, so it fits with its terminator.
	// Longer macros need a larger buffer, or the text is cut.
	static char sBuffer[256];
	header.CopyHeaderSource(language, sBuffer, sizeof(sBuffer));
	return sBuffer;
}

Program::Program(Vun_Allocator* allocator)
:	CPUResource(allocator),
	fVertexSource(nullptr),
	fFragmentSource(nullptr),
	fHeaderSource(nullptr),
	fVertexShellNumLines(0),
	fFragmentShellNumLines(0),
	fShaderResource(nullptr),
	fCompilerVerbose(false),
	fPlainFill(false)
{
}

Program::~Program()
{
	Deallocate();
}

// Nothing to do here: the setters allocate each text as it arrives.
void Program::Allocate()
{
}

// Pointers are nulled after the free because the destructor calls this again. The shader resource
// is left untouched.
void Program::Deallocate()
{
	std::free(fVertexSource);
	fVertexSource = nullptr;
	std::free(fFragmentSource);
	fFragmentSource = nullptr;
	std::free(fHeaderSource);
	fHeaderSource = nullptr;
}

// Each setter stores its own copy; the caller keeps and frees the text it passed.
void Program::SetVertexShaderSource(const char* text) { ReplaceText(fVertexSource, text); }
void Program::SetFragmentShaderSource(const char* text) { ReplaceText(fFragmentSource, text); }
void Program::SetHeaderSource(const char* text) { ReplaceText(fHeaderSource, text); }

// ----------------------------------------------------------------------------

ProgramHeader::Type ProgramHeader::TypeForString(const char* name)
{
	if (name)
	{
		for (int i = 0; i < kNumTypes; ++i)
		{
			// The match is exact and case-sensitive; the index found is the enum value, so "P_UV"
			// gives 4, kUV.
			if (0 == std::strcmp(name, kTypeNames[i])) { return static_cast<Type>(i); }
		}
	}
	return static_cast<Type>(-1);
}

ProgramHeader::Precision ProgramHeader::PrecisionForString(const char* name)
{
	if (name)
	{
		for (int i = 0; i < kNumPrecisions; ++i)
		{
			if (0 == std::strcmp(name, kPrecisionNames[i])) { return static_cast<Precision>(i); }
		}
	}
	return kInvalid;
}

const char* ProgramHeader::StringForPrecision(Precision precision)
{
	// The range test comes before the table access, so kInvalid (-1) answers null.
	return (precision >= kLow && precision < kNumPrecisions) ? kPrecisionNames[precision] : nullptr;
}

ProgramHeader::ProgramHeader()
{
	fPrecisions[kDefault] = kHigh;
	fPrecisions[kRandom] = kHigh;
	fPrecisions[kPosition] = kMedium;
	fPrecisions[kNormal] = kMedium;
	fPrecisions[kUV] = kMedium;
	fPrecisions[kColor] = kLow;
}

void ProgramHeader::SetPrecision(Type type, Precision precision)
{
	// Out-of-range values are ignored, so the stored bytes are always valid indices into
	// kPrecisionNames, which CopyHeaderSource relies on without checking.
	if (type >= kDefault && type < kNumTypes && precision >= kLow && precision < kNumPrecisions)
	{
		fPrecisions[type] = static_cast<std::uint8_t>(precision);
	}
}

void ProgramHeader::SetPrecision(Precision precision)
{
	for (int i = 0; i < kNumTypes; ++i)
	{
		// Goes through the checked setter, so an invalid precision changes nothing.
		SetPrecision(static_cast<Type>(i), precision);
	}
}

ProgramHeader::Precision ProgramHeader::GetPrecision(Type type) const
{
	return (type >= kDefault && type < kNumTypes) ? static_cast<Precision>(fPrecisions[type]) : kInvalid;
}

void ProgramHeader::CopyHeaderSource(Program::Language language, char* buffer, std::size_t size) const
{
	if (!buffer || 0 == size) { return; }
	// Desktop GLSL 1.10 has no precision qualifiers: all the macros become empty and the stored
	// precisions play no part.
	if (Program::kOpenGL == language)
	{
		static const char kDesktopHeader[] =
			"#version 110\n\n"
			"#define lowp\n#define mediump\n#define highp\n\n"
			"#define P_DEFAULT\n#define P_RANDOM\n#define P_POSITION\n#define P_NORMAL\n#define P_UV\n#define P_COLOR\n\n";
		std::strncpy(buffer, kDesktopHeader, size);
		// strncpy writes no terminator when the text fills the buffer.
		buffer[size - 1] = '\0';
		return;
	}
	// With the constructor's defaults this gives highp for P_DEFAULT, mediump for P_UV and lowp
	// for P_COLOR. snprintf cuts and terminates the text itself.
	std::snprintf(buffer, size,
		"\n#define P_DEFAULT\t%s\n#define P_RANDOM\t%s\n#define P_POSITION\t%s\n#define P_NORMAL\t%s\n#define P_UV\t\t%s\n#define P_COLOR\t%s\n\n",
		kPrecisionNames[fPrecisions[kDefault]], kPrecisionNames[fPrecisions[kRandom]],
		kPrecisionNames[fPrecisions[kPosition]], kPrecisionNames[fPrecisions[kNormal]],
		kPrecisionNames[fPrecisions[kUV]], kPrecisionNames[fPrecisions[kColor]]);
}

// ----------------------------------------------------------------------------

ProgramFactory::ProgramFactory()
:	fVertexShell(nullptr),
	fFragmentShell(nullptr),
	fVertexShellLength(0),
	fFragmentShellLength(0)
{
}

ProgramFactory::~ProgramFactory()
{
	std::free(fVertexShell);
	std::free(fFragmentShell);
}

bool ProgramFactory::Initialize(const char* vertexShell, const char* fragmentShell)
{
	if (fVertexShell && fFragmentShell) { return false; }
	if (!vertexShell || !fragmentShell) { return false; }
	// At most one shell can be held here, and it is replaced together with the other.
	std::free(fVertexShell);
	std::free(fFragmentShell);
	fVertexShell = CopyText(vertexShell);
	fFragmentShell = CopyText(fragmentShell);
	fVertexShellLength = static_cast<std::uint32_t>(std::strlen(vertexShell));
	fFragmentShellLength = static_cast<std::uint32_t>(std::strlen(fragmentShell));
	return true;
}

// The caller owns the returned Program.
Program* ProgramFactory::Create(const char* vertexKernel, const char* fragmentKernel)
{
	if (!fVertexShell || !fFragmentShell) { return nullptr; }
	char* vertex = Concatenate(fVertexShell, vertexKernel);
	char* fragment = Concatenate(fFragmentShell, fragmentKernel);
	Program* program = nullptr;
	if (vertex && fragment)
	{
		program = new Program(nullptr);
		program->SetVertexShaderSource(vertex);
		program->SetFragmentShaderSource(fragment);
	}
	// The setters made their own copies, so the joined texts are freed on both paths; free accepts
	// null.
	std::free(vertex);
	std::free(fragment);
	return program;
}

Program* ProgramFactory::Create(const char* vertexKernel, const char* vertexShellPath,
	const char* fragmentKernel, const char* fragmentShellPath)
{
	// The paths matter only until both shells are held. Later calls ignore them, even when they
	// name other files.
	if (!fVertexShell || !fFragmentShell)
	{
		std::uint32_t vertexLength = 0, fragmentLength = 0;
		char* vertexShell = ReadWholeFile(vertexShellPath, &vertexLength);
		char* fragmentShell = ReadWholeFile(fragmentShellPath, &fragmentLength);
		if (!vertexShell || !fragmentShell)
		{
			// Names the vertex path when both files fail, the fragment path only when the vertex
			// shell was read.
			Vun_LogPrintf("ERROR: Could not read the shader shell '%s'.\n",
				vertexShell ? (fragmentShellPath ? fragmentShellPath : "") : (vertexShellPath ? vertexShellPath : ""));
			std::free(vertexShell);
			std::free(fragmentShell);
			return nullptr;
		}
		std::free(fVertexShell);
		std::free(fFragmentShell);
		// The factory takes over the buffers from ReadWholeFile without copying; its destructor
		// frees them.
		fVertexShell = vertexShell;
		fFragmentShell = fragmentShell;
		fVertexShellLength = vertexLength;
		fFragmentShellLength = fragmentLength;
	}
	return Create(vertexKernel, fragmentKernel);
}

} // namespace Vun
