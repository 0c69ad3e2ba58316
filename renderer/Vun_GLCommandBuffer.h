// The OpenGL ES 2.0 command buffer: every command is a 32-bit opcode followed
// by its operands, packed without padding into one growing byte array in
// native byte order (pointers may start at any multiple of 4, so operands are
// always copied, never read through a cast). Execute replays the array
// through GL and empties it. The buffer also tracks which uniform is bound to
// each unit and when each program version last received it.
#pragma once

#include "Vun_CommandBuffer.h"

#include <vector>

namespace Vun
{

class GLBatchBuffers;
class GLGeometry;
class GLProgram;
class TimeTransform;
class Uniform;

class GLCommandBuffer : public CommandBuffer
{
	public:
		typedef enum _Opcode : std::uint32_t
		{
			kBindFrameBufferObject = 0,
			kUnbindFrameBufferObject,
			kBindGeometry,
			kBindTexture,
			kBindProgram,
			kApplyUniformScalar,
			kApplyUniformVec2,
			kApplyUniformVec3,
			kApplyUniformVec4,
			kApplyUniformMat3,
			kApplyUniformMat4,
			kApplyUniformFromPointerScalar,
			kApplyUniformFromPointerVec2,
			kApplyUniformFromPointerVec3,
			kApplyUniformFromPointerVec4,
			kApplyUniformFromPointerMat3,
			kApplyUniformFromPointerMat4,
			kEnableBlend,
			kDisableBlend,
			kSetBlendFunction,
			kSetBlendEquation,
			kSetViewport,
			kEnableScissor,
			kDisableScissor,
			kSetScissorRegion,
			kEnableMultisample,
			kDisableMultisample,
			kClear,
			kDraw,
			kDrawIndexed,
			kDrawQuads,
			kDrawQuadList,
			// The same operands: plain colour fills, in the small layout.
			kDrawPlainQuadList,

			kNumOpcodes
		}
		Opcode;

		// How effects with a time transform reach the command buffer: the
		// transform of a program's effect, and its application to the
		// total-time uniform (the transformed value replaces the uniform's,
		// the untransformed one is handed back). Installed by the shader
		// layer; without hooks no time is transformed.
		struct TimeTransformHooks
		{
			TimeTransform* (*fTransformForProgram)(const Program* program);
			bool (*fApply)(TimeTransform* transform, Uniform* totalTime, float* rawTime, std::uint32_t stamp);
		};
		static void SetTimeTransformHooks(const TimeTransformHooks* hooks);

		static std::uint32_t GLBlendFactor(BlendMode::Param param);
		static std::uint32_t GLBlendEquation(RenderTypes::BlendEquation equation);
		static std::uint32_t GLDrawMode(Geometry::Mode mode);
		// The 16-bit indices of every quad a batch can hold: 4k, 4k + 1,
		// 4k + 2, 4k + 2, 4k + 1, 4k + 3 for quad k.
		static const Geometry::Index* QuadIndices();
		static constexpr std::uint32_t kMaxQuads = 16384;

	public:
		explicit GLCommandBuffer(Vun_Allocator* allocator);
		~GLCommandBuffer() override;

	public:
		void Initialize() override;
		void Denitialize() override;
		void ClearUserUniforms() override;
		void BindFrameBufferObject(FrameBufferObject* fbo) override;
		void BindGeometry(Geometry* geometry) override;
		void BindTexture(Texture* texture, std::uint32_t unit) override;
		void BindUniform(Uniform* uniform, std::uint32_t unit) override;
		void BindProgram(Program* program, Program::Version version) override;
		void SetBlendEnabled(bool enabled) override;
		void SetBlendFunction(const BlendMode& mode) override;
		void SetBlendEquation(RenderTypes::BlendEquation equation) override;
		void SetViewport(int x, int y, int width, int height) override;
		void SetScissorEnabled(bool enabled) override;
		void SetScissorRegion(int x, int y, int width, int height) override;
		void SetMultisampleEnabled(bool enabled) override;
		void Clear(float r, float g, float b, float a) override;
		void Draw(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode) override;
		void DrawIndexed(std::uint32_t offset, std::uint32_t count, Geometry::Mode mode) override;
		void DrawQuads(std::uint32_t firstQuad, std::uint32_t quadCount) override;
		void DrawQuadList(const Geometry::Vertex* const* quads, std::uint32_t quadCount) override;
		void DrawListedQuads(bool plainFill = false) override;
		std::int32_t GetCachedParam(QueryableParams param) override;
		float Execute(bool measureGPU) override;
		bool BuildsAtReplay() const override { return fBuildsPrograms; }
		bool PrepareListedQuads() override;
		void StageListedQuads() override;

	protected:
		void InitializeFBO() override;
		void InitializeCachedParams() override;
		void CacheQueryParam(QueryableParams param) override;

	public:
		Uniform* GetBoundUniform(std::uint32_t unit) const { return unit < kNumUnits ? fUniformUpdates[unit].fUniform : nullptr; }
		std::uint32_t GetDefaultFrameBuffer() const { return fDefaultFBO; }
		// Where batches in client memory are drawn from; without them the
		// driver reads the batch's memory itself.
		void SetBatchBuffers(GLBatchBuffers* buffers) { fBatchBuffers = buffers; }

	private:
		void ApplyUniforms(GLProgram* programTwin);
		void ApplyUniform(GLProgram* programTwin, std::uint32_t unit);
		void WriteUniform(const Uniform* uniform);
		void WritePointer(const void* pointer);
		void* ReadPointer();

	private:
		static const std::uint32_t kNumUnits = 12;

		struct UniformUpdate
		{
			Uniform* fUniform;
			std::uint32_t fTimestamp;
		};

		UniformUpdate fUniformUpdates[kNumUnits];
		Program::Version fCurrentPrepVersion;
		Program::Version fCurrentDrawVersion;
		Program* fProgram;
		std::uint32_t fDefaultFBO;
		float fGPUTime;
		TimeTransform* fTimeTransform;
		std::int32_t fCachedQuery[kNumQueryableParams];
		GLBatchBuffers* fBatchBuffers;
		// During replay: the vertices of the bound batch, when it is drawn
		// through the batch buffers.
		const Geometry::Vertex* fBatchVertices;
		// During replay: the geometry bound last.
		GLGeometry* fBoundGeometry;
		// A program version bound since the last replay is built by it.
		bool fBuildsPrograms;
		// Where the frame's lists of quads stand in the buffer: a replay
		// through the batch buffers gathers them all before it draws, and
		// from then on reads nothing of the objects.
		struct ListedDraw
		{
			std::uint32_t fOffset;
			std::uint32_t fCount;
			bool fPlainFill;
		};
		std::vector<ListedDraw> fListedDraws;
		// PrepareListedQuads was called: the replay leaves the staging to
		// the recording thread.
		bool fStagedByCaller = false;
};

} // namespace Vun
