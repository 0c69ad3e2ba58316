// The renderer records a frame's commands into a command buffer and never
// touches the graphics API while it does; the buffer is replayed at the end
// of the frame. The static GL queries of the renderer live here too.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_BlendMode.h"
#include "Vun_Geometry.h"
#include "Vun_Program.h"
#include "Vun_RenderTypes.h"

#include <cstdint>

namespace Vun
{

class FrameBufferObject;
class Texture;
class Uniform;

class CommandBuffer
{
	public:
		typedef enum _QueryableParams : std::int32_t
		{
			kMaxTextureSize = 0,

			kNumQueryableParams
		}
		QueryableParams;

	public:
		// GL queries, cached after the first call (which needs a current context).
		static std::int32_t GetMaxTextureSize();
		// The largest viewport the context takes (0 x 0 while none answers).
		static void GetMaxViewportDims(std::int32_t& width, std::int32_t& height);
		static const char* GetGlString(const char* name);
		static bool GetGpuSupportsHighPrecisionFragmentShaders();
		static std::int32_t GetMaxVertexTextureUnits();

	public:
		explicit CommandBuffer(Vun_Allocator* allocator);
		virtual ~CommandBuffer();

		CommandBuffer(const CommandBuffer&) = delete;
		CommandBuffer& operator=(const CommandBuffer&) = delete;

	public:
		virtual void Initialize() = 0;
		virtual void Denitialize() = 0;
		virtual void ClearUserUniforms() = 0;
		virtual void BindFrameBufferObject(FrameBufferObject* fbo) = 0;
		virtual void BindGeometry(Geometry* geometry) = 0;
		virtual void BindTexture(Texture* texture, std::uint32_t unit) = 0;
		virtual void BindUniform(Uniform* uniform, std::uint32_t unit) = 0;
		virtual void BindProgram(Program* program, Program::Version version) = 0;
		virtual void SetBlendEnabled(bool enabled) = 0;
		virtual void SetBlendFunction(const BlendMode& mode) = 0;
		virtual void SetBlendEquation(RenderTypes::BlendEquation equation) = 0;
		virtual void SetViewport(int x, int y, int width, int height) = 0;
		virtual void SetScissorEnabled(bool enabled) = 0;
		virtual void SetScissorRegion(int x, int y, int width, int height) = 0;
		virtual void SetMultisampleEnabled(bool enabled) = 0;
		virtual void Clear(float r, float g, float b, float a) = 0;
		virtual void Draw(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode) = 0;
		virtual void DrawIndexed(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode) = 0;
		// Quads firstQuad to firstQuad + quadCount - 1 of the bound batch: the
		// quad k is the strip of vertices 4k to 4k + 3, drawn as two indexed
		// triangles.
		virtual void DrawQuads(std::uint32_t firstQuad, std::uint32_t quadCount) = 0;
		// Quads read from their own geometries at replay: quads[k] points at
		// the 4 vertices of quad k, which stay as they are until then.
		virtual void DrawQuadList(const Geometry::Vertex* const* quads, std::uint32_t quadCount) = 0;
		// The same draw of the quads listed (ListQuad) since the last one.
		// plainFill: the bound program, with the one-texel fill texture
		// bound, reads of the vertices only position and colour (see
		// Program::IsPlainFill), so the quads may go up in a smaller layout.
		virtual void DrawListedQuads(bool plainFill = false) = 0;
		virtual std::int32_t GetCachedParam(QueryableParams param) = 0;
		// Replays and empties the buffer; answers the GPU time (0: not measured).
		virtual float Execute(bool measureGPU) = 0;
		// Whether the replay builds GPU objects that report to the log (a
		// shader's first use): such a replay stays on the thread that
		// recorded, so its messages keep their place among the script's.
		virtual bool BuildsAtReplay() const { return false; }
		// For a replay on another thread: the quads the frame lists are
		// read from their objects by the recording thread instead, beside
		// the replay, which draws each as soon as it is there. Before the
		// replay starts, PrepareListedQuads makes room for them (true when
		// there are any); once it runs, StageListedQuads reads them.
		virtual bool PrepareListedQuads() { return false; }
		virtual void StageListedQuads() {}

	protected:
		virtual void InitializeFBO() = 0;
		virtual void InitializeCachedParams() = 0;
		virtual void CacheQueryParam(QueryableParams param) = 0;

	public:
		std::uint32_t GetCommandCount() const { return fNumCommands; }
		std::uint32_t GetBytesUsed() const { return fBytesUsed; }
		std::uint32_t GetBytesAllocated() const { return fBytesAllocated; }
		const std::uint8_t* GetBuffer() const { return fBuffer; }

		// Lists a quad for the next DrawListedQuads. Its pointer waits after
		// the used bytes, where that draw's command carries it, so a long
		// list is written once, in place; commands recorded meanwhile go in
		// front of it.
		void ListQuad(const Geometry::Vertex* quad)
		{
			const std::uint32_t end = fBytesUsed + fListedBytes;
			if (end + sizeof(quad) > fBytesAllocated) { Grow(sizeof(quad)); }
			__builtin_memcpy(fBuffer + end, &quad, sizeof(quad));
			fListedBytes += sizeof(quad);
		}
		std::uint32_t GetListedQuadCount() const { return fListedBytes / sizeof(const Geometry::Vertex*); }
		void DiscardListedQuads() { fListedBytes = 0; }

		// Between two empty buffers: this one keeps the larger storage and
		// the other lets go of its own.
		void TakeStorage(CommandBuffer& other);

	protected:
		// Appends n bytes, growing the buffer to max(2 x used, used + n)
		// (listed quads count as used).
		void WriteBytes(const void* bytes, std::uint32_t n);
		// Takes the listed quads into the used bytes and answers where they
		// start; then MoveInFront(start, bytes) puts what was written after
		// them in front of them.
		std::uint32_t TakeListedQuads(std::uint32_t& bytes);
		void MoveInFront(std::uint32_t start, std::uint32_t bytes);
		template <typename T> void Write(const T& value) { WriteBytes(&value, sizeof(T)); }
		// An opcode also counts one command.
		void WriteOpcode(std::uint32_t opcode) { Write(opcode); ++fNumCommands; }

		template <typename T> T Read()
		{
			T value;
			__builtin_memcpy(&value, fOffset, sizeof(T));
			fOffset += sizeof(T);
			return value;
		}

	private:
		// Room for n more bytes after the used and listed ones.
		void Grow(std::uint32_t n);

	protected:
		Vun_Allocator* fAllocator;
		std::uint8_t* fBuffer;
		std::uint8_t* fOffset;
		std::uint32_t fNumCommands;
		std::uint32_t fBytesAllocated;
		std::uint32_t fBytesUsed;
		std::uint32_t fListedBytes;
};

} // namespace Vun
