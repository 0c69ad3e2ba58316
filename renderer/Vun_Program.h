// The GLSL text of one effect: vertex and fragment sources (shell followed by
// the effect's kernel) and a header of precision macros. The GL twin builds
// it in up to five versions.
#pragma once

#include "Vun_CPUResource.h"

#include <cstdint>

namespace Vun
{

class ProgramHeader;
class ShaderResource;

class Program : public CPUResource
{
	public:
		// 0 to 3: the number of active masks (MASK_COUNT); 4: wireframe.
		typedef enum _Version : std::int32_t
		{
			kMaskCount0 = 0,
			kMaskCount1,
			kMaskCount2,
			kMaskCount3,
			kWireframe,

			kNumVersions
		}
		Version;

		typedef enum _Language : std::int32_t
		{
			kOpenGLES = 0,
			kOpenGL = 1,

			kNumLanguages
		}
		Language;

		// Newline characters in text (0 for null).
		static std::int32_t CountLines(const char* text);
		// The header text in one process-wide 256-byte buffer, valid until
		// the next call.
		static const char* HeaderForLanguage(Language language, const ProgramHeader& header);

	public:
		explicit Program(Vun_Allocator* allocator);
		~Program() override;

	public:
		ResourceType GetType() const override { return kProgram; }
		void Allocate() override;
		void Deallocate() override;

	public:
		// A null text is ignored (the old one stays).
		void SetVertexShaderSource(const char* text);
		void SetFragmentShaderSource(const char* text);
		void SetHeaderSource(const char* text);
		const char* GetVertexShaderSource() const { return fVertexSource; }
		const char* GetFragmentShaderSource() const { return fFragmentSource; }
		const char* GetHeaderSource() const { return fHeaderSource; }

		std::int32_t GetVertexShellNumLines() const { return fVertexShellNumLines; }
		void SetVertexShellNumLines(std::int32_t n) { fVertexShellNumLines = n; }
		std::int32_t GetFragmentShellNumLines() const { return fFragmentShellNumLines; }
		void SetFragmentShellNumLines(std::int32_t n) { fFragmentShellNumLines = n; }

		ShaderResource* GetShaderResource() const { return fShaderResource; }
		void SetShaderResource(ShaderResource* resource) { fShaderResource = resource; }

		bool IsCompilerVerbose() const { return fCompilerVerbose; }
		void SetCompilerVerbose(bool verbose) { fCompilerVerbose = verbose; }
		// Whether the program, drawing with a one-texel fill texture, reads
		// of a vertex only its position and colour (its texture coordinates
		// then sample that texel wherever they point): the renderer may
		// then send its quads in a smaller vertex layout.
		bool IsPlainFill() const { return fPlainFill; }
		void SetPlainFill(bool plain) { fPlainFill = plain; }

	private:
		char* fVertexSource;
		char* fFragmentSource;
		char* fHeaderSource;
		std::int32_t fVertexShellNumLines;
		std::int32_t fFragmentShellNumLines;
		ShaderResource* fShaderResource;
		bool fCompilerVerbose;
		bool fPlainFill;
};

class ProgramHeader
{
	public:
		typedef enum _Type : std::int32_t
		{
			kDefault = 0,
			kRandom,
			kPosition,
			kNormal,
			kUV,
			kColor,

			kNumTypes
		}
		Type;

		typedef enum _Precision : std::int32_t
		{
			kInvalid = -1,
			kLow = 0,
			kMedium,
			kHigh,

			kNumPrecisions
		}
		Precision;

		static Type TypeForString(const char* name); // -1 for null or unknown
		static Precision PrecisionForString(const char* name); // -1 for null or unknown
		static const char* StringForPrecision(Precision precision);

	public:
		ProgramHeader();

	public:
		void SetPrecision(Type type, Precision precision);
		void SetPrecision(Precision precision);
		Precision GetPrecision(Type type) const;

		void CopyHeaderSource(Program::Language language, char* buffer, std::size_t size) const;

	private:
		std::uint8_t fPrecisions[kNumTypes];
};

// Assembles programs from shell and kernel texts.
class ProgramFactory
{
	public:
		ProgramFactory();
		~ProgramFactory();

		ProgramFactory(const ProgramFactory&) = delete;
		ProgramFactory& operator=(const ProgramFactory&) = delete;

	public:
		// False when both shells are already held.
		bool Initialize(const char* vertexShell, const char* fragmentShell);
		// Null when the shells are not loaded.
		Program* Create(const char* vertexKernel, const char* fragmentKernel);
		// Loads the shells from files first unless both are held; null when a
		// shell file cannot be read.
		Program* Create(const char* vertexKernel, const char* vertexShellPath,
			const char* fragmentKernel, const char* fragmentShellPath);

	private:
		char* fVertexShell;
		char* fFragmentShell;
		std::uint32_t fVertexShellLength;
		std::uint32_t fFragmentShellLength;
};

} // namespace Vun
