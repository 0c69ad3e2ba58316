// The backend-neutral heart of drawing. While a frame is recorded the renderer
// never talks to the GPU: small geometries are copied into pooled batch
// geometries, only state that differs from the last recorded state goes into
// the back command buffer, and GPU work on resources is queued. Swap runs the
// queued GPU work and exchanges the buffers; Render replays the front one.
#pragma once

#include "Vun_Array.h"
#include "Vun_CPUResource.h"
#include "Vun_Geometry.h"
#include "Vun_RenderData.h"
#include "Vun_PendingReplay.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace Vun
{

class CommandBuffer;
class FrameBufferObject;
class Texture;
class Uniform;

class Renderer
{
	public:
		struct Statistics
		{
			Statistics();
			void Log() const;

			float fResourceCreateTime;
			float fResourceUpdateTime;
			float fResourceDestroyTime;
			float fPreparationTime;
			float fRenderTimeCPU;
			float fRenderTimeGPU;
			std::uint32_t fDrawCallCount;
			std::uint32_t fTriangleCount;
			std::uint32_t fLineCount;
			std::uint32_t fGeometryBindCount;
			std::uint32_t fProgramBindCount;
			std::uint32_t fTextureBindCount;
			std::uint32_t fUniformBindCount;
		};

		// Uniform units shared with the command buffer and the programs.
		enum
		{
			kViewProjectionMatrixUnit = 0,
			kMaskMatrix0Unit = 1,
			kTotalTimeUnit = 4,
			kDeltaTimeUnit = 5,
			kTexelSizeUnit = 6,
			kContentScaleUnit = 7,
			kUserData0Unit = 8,
			kNumUniformUnits = 12
		};

		// At most this many masks are active at once (program versions 0 to 3).
		static const std::uint32_t kMaxMaskCount = 3;
		// Batch geometries grow by doubling up to this many vertices.
		static const std::uint32_t kMaxBatchGrowth = 65536;
		// Quads are drawn with 16-bit indices, so they use only this many
		// vertices of a batch.
		static const std::uint32_t kMaxQuadBatchVertices = 65536;

	public:
		static std::int32_t GetMaxTextureSize();
		static const char* GetGlString(const char* name);
		static bool GetGpuSupportsHighPrecisionFragmentShaders();
		static std::int32_t GetMaxVertexTextureUnits();

	public:
		explicit Renderer(Vun_Allocator* allocator);
		virtual ~Renderer();

		Renderer(const Renderer&) = delete;
		Renderer& operator=(const Renderer&) = delete;

	public:
		virtual void Initialize();
		virtual void BeginFrame(float totalTime, float deltaTime, float contentScaleX, float contentScaleY);
		virtual void EndFrame();
		// The backend's factory of GPU twins; null for resources without one.
		virtual GPUResource* Create(const CPUResource* resource) = 0;

	public:
		void Insert(const RenderData* data);
		void Clear(float r, float g, float b, float a);

		void GetFrustum(float* viewMatrix, float* projectionMatrix) const;
		void SetFrustum(const float* viewMatrix, const float* projectionMatrix);
		void GetViewport(int& x, int& y, int& width, int& height) const;
		void SetViewport(int x, int y, int width, int height);
		void GetScissor(int& x, int& y, int& width, int& height) const;
		void SetScissor(int x, int y, int width, int height);
		bool GetScissorEnabled() const { return fScissorEnabled; }
		void SetScissorEnabled(bool enabled);
		bool GetMultisampleEnabled() const { return fMultisampleEnabled; }
		void SetMultisampleEnabled(bool enabled);
		FrameBufferObject* GetFrameBufferObject() const { return fFrameBufferObject; }
		void SetFrameBufferObject(FrameBufferObject* fbo);

		void PushMask(Texture* mask, Uniform* maskMatrix);
		// Whether a mask whose matrix (column-major 3 x 3, stage position
		// to mask coordinates) keeps what lies in [low, high) on both axes
		// keeps every pixel of the current target: such a mask changes
		// nothing drawn, and is better not sampled.
		bool MaskKeepsWholeTarget(const float* maskMatrix, float low, float high) const;
		void PopMask();
		void PushMaskCount();
		void PopMaskCount();

		void QueueCreate(CPUResource* resource);
		void QueueUpdate(CPUResource* resource);
		void QueueDestroy(GPUResource* twin);
		// Drops every queued creation and update of resource (it is being
		// deleted or has lost its twin).
		void DequeueResource(const CPUResource* resource);

		void BindTexture(Texture* texture, std::uint32_t unit);
		void BindUniform(Uniform* uniform, std::uint32_t unit);
		void FlushBatch();

		void Swap();
		void Render();
		// Render on the replay thread, which then runs after: the frame's
		// driver work goes on beside whatever the caller does next, the
		// next frame's recording included, until the caller writes what the
		// replay reads (see ReplayThread) or swaps again. False,
		// and nothing replayed, when the frame is to be replayed here by
		// Render: statistics are on, the replay builds a shader, or the
		// context cannot move.
		bool RenderOffThread(std::function<void()> after);
		// The replay started by this thread (of any renderer) has ended.
		static void WaitForReplay() { PendingReplay::Wait(); }

		void SetCPUResourceObserver(MCPUResourceObserver* observer);
		MCPUResourceObserver* GetCPUResourceObserver() const { return fCPUResourceObserver; }
		virtual void ReleaseGPUResources();

		void TallyTimeDependency(bool isTimeDependent);
		std::int32_t GetTimeDependencyCount() const { return fTimeDependencyCount; }

		bool GetWireframeEnabled() const { return fWireframeEnabled; }
		void SetWireframeEnabled(bool enabled) { fWireframeEnabled = enabled; }
		bool GetStatisticsEnabled() const { return fStatisticsEnabled; }
		void SetStatisticsEnabled(bool enabled) { fStatisticsEnabled = enabled; }
		const Statistics& GetFrameStatistics() const { return fStatistics; }
		std::uint32_t GetMaximumRenderDataCount() const { return fMaxRenderDataCount; }
		void SetMaximumRenderDataCount(std::uint32_t count) { fMaxRenderDataCount = count; }

		// For inspection by tests and tools.
		CommandBuffer* GetBackCommandBuffer() const { return fBackCommandBuffer; }
		CommandBuffer* GetFrontCommandBuffer() const { return fFrontCommandBuffer; }
		std::int32_t GetCreateQueueLength() const { return fCreateQueue.Length(); }
		std::int32_t GetUpdateQueueLength() const { return fUpdateQueue.Length(); }
		std::int32_t GetDestroyQueueLength() const { return fDestroyQueue.Length(); }

	protected:
		void UpdateBatch(bool room, bool previousGPUStored, std::uint32_t vertexCount);
		// Closes the pending draw and starts a list of quads read from their
		// geometries at replay.
		void StartQuadList(bool previousGPUStored);
		// Whether data's quad only joins the pending list of quads.
		bool JoinsListedQuads(const RenderData& data, const Geometry& geometry) const;
		void CheckAndInsertDrawCommand();
		// Puts the GL viewport and the view-projection uniform in the widened
		// or the plain form (see fViewportWidened) when they are not already.
		void WidenViewport(bool widen);
		// Whether a draw of upright plain boxes may go through the widened
		// viewport: an even viewport the driver allows twice, a projection
		// that keeps boxes upright, no mask.
		bool CanWidenViewport() const;
		void CopyVertexData(const Geometry* geometry, Geometry::Vertex* destination);
		void DestroyQueuedGPUResources();
		// Replays the front buffer. Replayed in turn with recording, its
		// storage and the batch pool's geometries go to the next frame;
		// replayed beside the next frame's recording (offThread), the two
		// buffers and the pool's two sets each keep their own.
		float Replay(bool measureGPU, bool offThread);
		// Hands what was replayed to the GPU without waiting for it.
		virtual void Submit() {}
		std::uint32_t MaskCountTop() const { return fMaskCountStack[fMaskCountLevel]; }
		void SetMaskCountTop(std::uint32_t value) { fMaskCountStack[fMaskCountLevel] = value; }
		void BindTexelSize(const Texture* texture);

		static void CopyTriangleStripsAsLines(const Geometry* geometry, Geometry::Vertex* destination);
		static void CopyTriangleFanAsLines(const Geometry* geometry, Geometry::Vertex* destination);
		static void CopyTrianglesAsLines(const Geometry* geometry, Geometry::Vertex* destination);
		static void CopyIndexedTrianglesAsLines(const Geometry* geometry, Geometry::Vertex* destination);
		// Vertices CopyVertexData writes for geometry (0: nothing to draw).
		std::uint32_t VerticesNeeded(const Geometry* geometry) const;

	protected:
		Vun_Allocator* fAllocator;
		MCPUResourceObserver* fCPUResourceObserver;
		Array<CPUResource*> fCreateQueue;
		Array<CPUResource*> fUpdateQueue;
		PtrArray<GPUResource> fDestroyQueue;
		GeometryPool* fGeometryPool;
		ReplayThread* fReplayThread;
		CommandBuffer* fFrontCommandBuffer;
		CommandBuffer* fBackCommandBuffer;
		Uniform* fViewProjectionMatrix;
		Uniform* fTotalTime;
		Uniform* fDeltaTime;
		Uniform* fTexelSize;
		Uniform* fContentScale;
		std::int32_t fMaskCountLevel;
		Array<std::uint32_t> fMaskCountStack;
		// The masks pushed at every mask-count level, innermost last: an
		// offscreen pass binds its own masks to the units of the level it
		// interrupts, which gets its masks bound again when the pass ends.
		struct PushedMask
		{
			Texture* fTexture;
			Uniform* fUniform;
		};
		Array<PushedMask> fPushedMasks;
		std::uint32_t fCurrentMaskCount;
		bool fWireframeEnabled;
		bool fStatisticsEnabled;
		Statistics fStatistics;
		std::uint64_t fStartTime;
		float fViewMatrix[16];
		float fProjectionMatrix[16];
		// Projection times view, as the stage's geometry maps to fViewport.
		float fViewProjection[16];
		int fViewport[4];
		// The GL viewport is twice fViewport about the same centre, and the
		// programs get fViewProjection with x and y halved: the same window
		// coordinates, but a box reaching past the target's edge is no
		// longer cut there. Only for draws that cutting leaves alike.
		bool fViewportWidened;
		int fScissor[4];
		bool fScissorEnabled;
		bool fMultisampleEnabled;
		FrameBufferObject* fFrameBufferObject;
		RenderData fPrevious;
		std::uint32_t fVertexOffset;
		std::uint32_t fVertexCount;
		std::uint32_t fIndexOffset;
		std::uint32_t fIndexCount;
		std::uint32_t fPendingCount;
		std::uint32_t fRenderDataCount;
		std::uint32_t fMaxRenderDataCount;
		std::uint32_t fStripEndFlag;
		std::uint32_t fSavedVertexOffset;
		std::uint32_t fSavedVertexCount;
		Geometry::Mode fBatchMode;
		// The pending draw is of quads (4-vertex strips as indexed triangles).
		bool fBatchQuads;
		// ... of quads listed in the back command buffer, not copied.
		bool fBatchListed;
		// Every quad listed for the pending draw is an upright box kept in
		// its geometry's compact form.
		bool fListedUpright;
		Geometry::Vertex* fWritePosition;
		Geometry* fBatchGeometry;
		float fContentScaleX;
		float fContentScaleY;
		std::int32_t fTimeDependencyCount;
};

} // namespace Vun
