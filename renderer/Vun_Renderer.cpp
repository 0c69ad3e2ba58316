#include "Vun_Renderer.h"
#include "Vun_ReplayThread.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_CommandBuffer.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_Program.h"
#include "Vun_Log.h"
#include "Vun_Texture.h"
#include "Vun_Uniform.h"

#include <cmath>
#include <cstring>

namespace Vun
{

namespace
{

const float kIdentity[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };

float ElapsedMilliseconds(std::uint64_t start)
{
	return Vun_PreciseAbsoluteToMilliseconds(Vun_GetPreciseAbsoluteTime() - start);
}

} // namespace

// ----------------------------------------------------------------------------

Renderer::Statistics::Statistics()
{
	std::memset(static_cast<void*>(this), 0, sizeof(*this));
}

void Renderer::Statistics::Log() const
{
	Vun_LogPrintf("PrepTime(%3.2f) CPUTime(%3.2f) GPUTime(%3.2f)",
		fPreparationTime, fRenderTimeCPU, fRenderTimeGPU);
	Vun_LogPrintf("\tDrawCount(%d) TriangleCount(%d) LineCount(%d)\n",
		static_cast<int>(fDrawCallCount), static_cast<int>(fTriangleCount), static_cast<int>(fLineCount));
	Vun_LogPrintf("\tResourceTimes (create, update, destroy) = (%3.2f, %3.2f, %3.2f)\n",
		fResourceCreateTime, fResourceUpdateTime, fResourceDestroyTime);
}

// ----------------------------------------------------------------------------

std::int32_t Renderer::GetMaxTextureSize() { return CommandBuffer::GetMaxTextureSize(); }
const char* Renderer::GetGlString(const char* name) { return CommandBuffer::GetGlString(name); }
bool Renderer::GetGpuSupportsHighPrecisionFragmentShaders() { return CommandBuffer::GetGpuSupportsHighPrecisionFragmentShaders(); }
std::int32_t Renderer::GetMaxVertexTextureUnits() { return CommandBuffer::GetMaxVertexTextureUnits(); }

Renderer::Renderer(Vun_Allocator* allocator)
:	fAllocator(allocator),
	fCPUResourceObserver(nullptr),
	fCreateQueue(allocator),
	fUpdateQueue(allocator),
	fDestroyQueue(allocator),
	fGeometryPool(new GeometryPool(allocator, 1024)),
	fReplayThread(nullptr),
	fFrontCommandBuffer(nullptr),
	fBackCommandBuffer(nullptr),
	fViewProjectionMatrix(new Uniform(allocator, Uniform::kMat4)),
	fTotalTime(new Uniform(allocator, Uniform::kScalar)),
	fDeltaTime(new Uniform(allocator, Uniform::kScalar)),
	fTexelSize(new Uniform(allocator, Uniform::kVec4)),
	fContentScale(new Uniform(allocator, Uniform::kVec2)),
	fMaskCountLevel(0),
	fMaskCountStack(allocator),
	fPushedMasks(allocator),
	fCurrentMaskCount(0),
	fWireframeEnabled(false),
	fStatisticsEnabled(false),
	fStatistics(),
	fStartTime(0),
	fScissorEnabled(false),
	fMultisampleEnabled(false),
	fFrameBufferObject(nullptr),
	fPrevious(),
	fVertexOffset(0),
	fVertexCount(0),
	fIndexOffset(0),
	fIndexCount(0),
	fPendingCount(0),
	fRenderDataCount(0),
	fMaxRenderDataCount(0xFFFFFFFFu),
	fStripEndFlag(0),
	fSavedVertexOffset(0),
	fSavedVertexCount(0),
	fBatchMode(Geometry::kTriangleStrip),
	fBatchQuads(false),
	fBatchListed(false),
	fListedUpright(true),
	fWritePosition(nullptr),
	fBatchGeometry(nullptr),
	fContentScaleX(1.0f),
	fContentScaleY(1.0f),
	fTimeDependencyCount(0)
{
	fMaskCountStack.Append(0);
	std::memcpy(fViewMatrix, kIdentity, sizeof(fViewMatrix));
	std::memcpy(fProjectionMatrix, kIdentity, sizeof(fProjectionMatrix));
	std::memcpy(fViewProjection, kIdentity, sizeof(fViewProjection));
	std::memcpy(fViewProjectionMatrix->GetData(), kIdentity, sizeof(kIdentity));
	fTotalTime->SetValue(0.0f);
	fDeltaTime->SetValue(0.0f);
	fTexelSize->SetValue(0.0f, 0.0f, 0.0f, 0.0f);
	fContentScale->SetValue(1.0f, 1.0f);
	std::memset(fViewport, 0, sizeof(fViewport));
	fViewportWidened = false;
	std::memset(fScissor, 0, sizeof(fScissor));
}

Renderer::~Renderer()
{
	// A frame still replaying reads the buffers and pool deleted below.
	delete fReplayThread;
	fReplayThread = nullptr;
	// Pool geometries hand their twins to the destroy queue as they go.
	delete fGeometryPool;
	fGeometryPool = nullptr;
	DestroyQueuedGPUResources();
	fCreateQueue.Clear();
	fUpdateQueue.Clear();
	delete fBackCommandBuffer;
	delete fFrontCommandBuffer;
	delete fTotalTime;
	delete fDeltaTime;
	delete fTexelSize;
	delete fContentScale;
	delete fViewProjectionMatrix;
	delete fCPUResourceObserver;
}

void Renderer::Initialize()
{
	if (fBackCommandBuffer) { fBackCommandBuffer->Initialize(); }
	if (fFrontCommandBuffer) { fFrontCommandBuffer->Initialize(); }
}

void Renderer::BeginFrame(float totalTime, float deltaTime, float contentScaleX, float contentScaleY)
{
	// The last frame may still replay: this one records into the other
	// buffer and the pool's other set, and its uniforms' values are copied
	// into the buffer as they are applied. Swap waits for that replay.
	fContentScaleX = contentScaleX;
	fContentScaleY = contentScaleY;

	fPrevious = RenderData();

	fMaskCountLevel = 0;
	SetMaskCountTop(0);
	fPushedMasks.Clear();
	fVertexOffset = 0;
	fVertexCount = 0;
	fIndexOffset = 0;
	fIndexCount = 0;
	fPendingCount = 0;
	fRenderDataCount = 0;
	fBatchMode = Geometry::kTriangleStrip;
	fBatchQuads = false;
	fBatchListed = false;
	fListedUpright = true;
	fBackCommandBuffer->DiscardListedQuads();
	fWritePosition = nullptr;
	fBatchGeometry = nullptr;
	fStatistics = Statistics();

	if (fStatisticsEnabled) { fStartTime = Vun_GetPreciseAbsoluteTime(); }

	fTotalTime->SetValue(totalTime);
	fBackCommandBuffer->BindUniform(fTotalTime, kTotalTimeUnit);
	fContentScale->SetValue(contentScaleX, contentScaleY);
	fBackCommandBuffer->BindUniform(fContentScale, kContentScaleUnit);
	fDeltaTime->SetValue(deltaTime);
	fBackCommandBuffer->BindUniform(fDeltaTime, kDeltaTimeUnit);

	fBackCommandBuffer->ClearUserUniforms();
	fBackCommandBuffer->SetBlendEnabled(RenderTypes::kDisabledEquation != fPrevious.fBlendEquation);
	fBackCommandBuffer->SetBlendFunction(fPrevious.fBlendMode);
	fBackCommandBuffer->SetBlendEquation(fPrevious.fBlendEquation);

	fTimeDependencyCount = 0;
}

void Renderer::EndFrame()
{
	CheckAndInsertDrawCommand();
	WidenViewport(false);
	fStatistics.fPreparationTime = fStatisticsEnabled ? ElapsedMilliseconds(fStartTime) : 0.0f;
}

// ----------------------------------------------------------------------------

std::uint32_t Renderer::VerticesNeeded(const Geometry* geometry) const
{
	const std::uint32_t used = geometry->GetVerticesUsed();
	const Geometry::Mode mode = geometry->GetPrimitiveType();
	if (!fWireframeEnabled)
	{
		return Geometry::kTriangleStrip == mode ? used + 2 : used;
	}
	switch (mode)
	{
		case Geometry::kTriangleStrip:
		case Geometry::kTriangleFan:
			return used >= 2 ? 4 * used - 6 : 0;
		case Geometry::kTriangles:
			// Three lines (six vertices) per whole triangle.
			return 6 * (used / 3);
		case Geometry::kIndexedTriangles:
			return 6 * (geometry->GetIndicesUsed() / 3);
		default:
			return used;
	}
}

bool Renderer::JoinsListedQuads(const RenderData& data, const Geometry& geometry) const
{
	// A pending list of quads, a quad read from its geometry at replay, and
	// nothing to record before it: the same program, blend, textures,
	// uniforms and mask count, and no mask of its own (which counts a level
	// more, so binds the program again).
	const RenderData& p = fPrevious;
	if (!(fBatchListed && fPendingCount > 0 && !fWireframeEnabled
		&& Geometry::kTriangleStrip == geometry.GetPrimitiveType() && 4 == geometry.GetVerticesUsed()
		&& !geometry.GetStoredOnGPU() && geometry.HasVertexData() && !geometry.RequiresCopy()
		&& p.fGeometry && !p.fGeometry->GetStoredOnGPU()
		&& data.fProgram == p.fProgram && MaskCountTop() == fCurrentMaskCount
		&& data.fBlendMode == p.fBlendMode && data.fBlendEquation == p.fBlendEquation
		&& (!data.fFillTexture0 || data.fFillTexture0 == p.fFillTexture0)))
	{
		return false;
	}
	const RenderData::Extras& extras = data.GetExtras();
	const RenderData::Extras& previous = p.GetExtras();
	// Both without a second texture, mask or effect uniforms (one shared
	// empty block): nothing more to compare.
	if (&extras == &previous && !extras.fMaskTexture) { return true; }
	if (extras.fMaskTexture || previous.fMaskTexture || extras.fMaskUniform != previous.fMaskUniform
		|| (extras.fFillTexture1 && extras.fFillTexture1 != previous.fFillTexture1))
	{
		return false;
	}
	for (int i = 0; i < 4; ++i)
	{
		if (extras.fUserUniforms[i] && extras.fUserUniforms[i] != previous.fUserUniforms[i]) { return false; }
	}
	return true;
}

void Renderer::Insert(const RenderData* data)
{
	const std::uint32_t index = fRenderDataCount++;
	if (index > fMaxRenderDataCount) { return; }

	Geometry* geometry = data ? data->fGeometry : nullptr;
	if (!geometry || !data->fProgram) { return; }

	if (JoinsListedQuads(*data, *geometry))
	{
		// What the general path below does for such a quad: the pending
		// list takes it and no state is recorded.
		fStripEndFlag = 0;
		fPrevious.fGeometry = geometry;
		fListedUpright = fListedUpright && geometry->IsCompact();
		fBackCommandBuffer->ListQuad(geometry->ListedQuad());
		++fPendingCount;
		return;
	}

	const bool batched = !geometry->GetStoredOnGPU() || fWireframeEnabled;
	// Fewer than two vertices draw nothing; the copies below assume at least
	// that many.
	if (batched && (geometry->GetVerticesUsed() < 2 || !geometry->HasVertexData())) { return; }

	const bool blendDiffers = data->fBlendMode != fPrevious.fBlendMode;
	const bool equationDiffers = data->fBlendEquation != fPrevious.fBlendEquation;
	const RenderData::Extras& extras = data->GetExtras();
	const RenderData::Extras& previousExtras = fPrevious.GetExtras();
	// Draws without a second texture, own mask or effect uniforms share one
	// empty block: after such a draw, another changes none of them.
	const bool extrasMayDiffer = &extras != &previousExtras;
	const bool texture0Changed = data->fFillTexture0 && data->fFillTexture0 != fPrevious.fFillTexture0;
	const bool texture1Changed = extrasMayDiffer && extras.fFillTexture1
		&& extras.fFillTexture1 != previousExtras.fFillTexture1;
	const bool maskTextureDiffers = extrasMayDiffer && extras.fMaskTexture != previousExtras.fMaskTexture;
	const bool maskUniformDiffers = extrasMayDiffer && extras.fMaskUniform != previousExtras.fMaskUniform;
	const bool programChanged = data->fProgram != fPrevious.fProgram || MaskCountTop() != fCurrentMaskCount;
	Uniform* const* const userUniforms = extras.fUserUniforms;
	bool userUniformChanged[4] = { false, false, false, false };
	bool anyUserUniformChanged = false;
	for (int i = 0; extrasMayDiffer && i < 4; ++i)
	{
		userUniformChanged[i] = userUniforms[i] && userUniforms[i] != previousExtras.fUserUniforms[i];
		anyUserUniformChanged = anyUserUniformChanged || userUniformChanged[i];
	}
	fStripEndFlag = 0;

	const bool previousGPUStored = fPrevious.fGeometry && fPrevious.fGeometry->GetStoredOnGPU();

	if (batched)
	{
		const bool unchanged = !(blendDiffers || equationDiffers || texture0Changed || texture1Changed
			|| maskTextureDiffers || maskUniformDiffers || programChanged || anyUserUniformChanged);
		// A 4-vertex strip is a quad: its vertices go into the batch as they
		// are, and the quads of one draw share a table of indices, so no
		// degenerate vertices join them.
		const bool quad = !fWireframeEnabled
			&& Geometry::kTriangleStrip == geometry->GetPrimitiveType()
			&& 4 == geometry->GetVerticesUsed();
		// A quad whose geometry stays as it is until the replay is not copied:
		// the replay reads it from the geometry.
		const bool listed = quad && !geometry->RequiresCopy();
		// Only a draw still pending can take more: once a state change,
		// clear or scissor has closed it, its vertices are drawn.
		const bool joins = unchanged
			&& fPendingCount > 0
			&& Geometry::kTriangleStrip == fBatchMode
			&& Geometry::kTriangleStrip == geometry->GetPrimitiveType()
			&& quad == fBatchQuads
			&& listed == fBatchListed
			&& !previousGPUStored
			&& !fWireframeEnabled;

		fPrevious.fGeometry = geometry;

		if (listed)
		{
			if (!joins) { StartQuadList(previousGPUStored); }
			fListedUpright = fListedUpright && geometry->IsCompact();
			fBackCommandBuffer->ListQuad(geometry->ListedQuad());
			fBatchMode = Geometry::kTriangleStrip;
			fBatchQuads = true;
			fBatchListed = true;
		}
		else
		{
			const std::uint32_t n = quad ? 4 : VerticesNeeded(geometry);
			if (fBatchGeometry)
			{
				const std::uint32_t used = fBatchGeometry->GetVerticesUsed();
				// A new draw of quads starts at a multiple of 4 vertices, so that
				// its quads are whole quads of the index table.
				const std::uint32_t padding = (quad && !joins) ? (4 - used % 4) % 4 : 0;
				bool room = n + padding <= fBatchGeometry->GetVerticesAllocated() - used;
				if (quad && used + padding + n > kMaxQuadBatchVertices) { room = false; }
				if (!(joins && room))
				{
					UpdateBatch(room, previousGPUStored, n);
				}
			}
			else
			{
				UpdateBatch(false, previousGPUStored, n);
			}

			if (quad)
			{
				if (!joins)
				{
					const std::uint32_t padding = (4 - fBatchGeometry->GetVerticesUsed() % 4) % 4;
					fWritePosition += padding;
					fVertexOffset += padding;
					fBatchGeometry->SetVerticesUsed(fBatchGeometry->GetVerticesUsed() + padding);
				}
				std::memcpy(fWritePosition, geometry->GetVertexData(), 4 * sizeof(Geometry::Vertex));
			}
			else
			{
				CopyVertexData(geometry, fWritePosition);
			}
			fWritePosition += n;
			fVertexCount += n;
			fBatchGeometry->SetVerticesUsed(fBatchGeometry->GetVerticesUsed() + n);

			fBatchMode = geometry->GetPrimitiveType();
			fBatchQuads = quad;
			fBatchListed = false;
			if (fWireframeEnabled)
			{
				if (Geometry::kLineLoop != fBatchMode) { fBatchMode = Geometry::kLines; }
				if (geometry->GetStoredOnGPU() && !geometry->GetGPUResource()) { QueueCreate(geometry); }
			}
		}
	}
	else
	{
		FlushBatch();
		if (!geometry->GetGPUResource()) { QueueCreate(geometry); }
		fBackCommandBuffer->BindGeometry(geometry);
		fPrevious.fGeometry = geometry;
		fSavedVertexOffset = fVertexOffset;
		fSavedVertexCount = fVertexCount;
		fVertexOffset = 0;
		fVertexCount = geometry->GetVerticesUsed();
		fIndexCount = geometry->GetIndicesUsed();
		fBatchMode = geometry->GetPrimitiveType();
		fBatchQuads = false;
		fBatchListed = false;
	}

	++fPendingCount;

	if (blendDiffers)
	{
		fBackCommandBuffer->SetBlendFunction(data->fBlendMode);
		fPrevious.fBlendMode = data->fBlendMode;
	}

	if (equationDiffers)
	{
		if (RenderTypes::kDisabledEquation == fPrevious.fBlendEquation)
		{
			fBackCommandBuffer->SetBlendEnabled(true);
		}
		else if (RenderTypes::kDisabledEquation == data->fBlendEquation)
		{
			fBackCommandBuffer->SetBlendEnabled(false);
		}
		fBackCommandBuffer->SetBlendEquation(data->fBlendEquation);
		fPrevious.fBlendEquation = data->fBlendEquation;
	}

	if (texture0Changed)
	{
		BindTexture(data->fFillTexture0, 0);
		fPrevious.fFillTexture0 = data->fFillTexture0;
		BindTexelSize(data->fFillTexture0);
	}

	if (texture1Changed)
	{
		BindTexture(extras.fFillTexture1, 1);
		fPrevious.SetFillTexture1(extras.fFillTexture1);
		BindTexelSize(extras.fFillTexture1);
	}

	// A render data's own mask counts one level above the containers' masks.
	const bool ownMask = nullptr != extras.fMaskTexture;
	if (ownMask) { SetMaskCountTop(MaskCountTop() + 1); }
	const std::uint32_t maskCount = MaskCountTop();
	const std::uint32_t activeMasks = maskCount > kMaxMaskCount ? kMaxMaskCount : maskCount;

	if (data->fProgram != fPrevious.fProgram || maskCount != fCurrentMaskCount)
	{
		Program* program = data->fProgram;
		if (!program->GetGPUResource()) { QueueCreate(program); }
		const Program::Version version = fWireframeEnabled
			? Program::kWireframe : static_cast<Program::Version>(activeMasks);
		fBackCommandBuffer->BindProgram(program, version);
		fPrevious.fProgram = program;
		++fStatistics.fProgramBindCount;
		fCurrentMaskCount = maskCount;
	}

	if (maskTextureDiffers)
	{
		if (extras.fMaskTexture && maskCount <= kMaxMaskCount)
		{
			BindTexture(extras.fMaskTexture, maskCount + 1);
		}
		fPrevious.SetMaskTexture(extras.fMaskTexture);
	}

	if (maskUniformDiffers)
	{
		if (extras.fMaskUniform && maskCount <= kMaxMaskCount && maskCount > 0)
		{
			BindUniform(extras.fMaskUniform, maskCount);
		}
		fPrevious.SetMaskUniform(extras.fMaskUniform);
	}

	if (ownMask) { SetMaskCountTop(MaskCountTop() - 1); }

	for (int i = 0; i < 4; ++i)
	{
		if (userUniformChanged[i])
		{
			BindUniform(userUniforms[i], kUserData0Unit + i);
			fPrevious.SetUserUniform(i, userUniforms[i]);
		}
	}
}

void Renderer::BindTexelSize(const Texture* texture)
{
	const float w = 1.0f / static_cast<float>(texture->GetWidth());
	const float h = 1.0f / static_cast<float>(texture->GetHeight());
	if (texture->IsRetina())
	{
		fTexelSize->SetValue(w, h, w / fContentScaleX, h / fContentScaleY);
	}
	else
	{
		fTexelSize->SetValue(w, h, w, h);
	}
	fBackCommandBuffer->BindUniform(fTexelSize, kTexelSizeUnit);
	++fStatistics.fUniformBindCount;
}

void Renderer::UpdateBatch(bool room, bool previousGPUStored, std::uint32_t vertexCount)
{
	CheckAndInsertDrawCommand();

	if (!previousGPUStored || fWireframeEnabled)
	{
		fVertexOffset += fVertexCount;
		fVertexCount = 0;
		fIndexCount = 0;
		if (room) { return; }
	}
	else
	{
		fVertexOffset = fSavedVertexOffset;
		fVertexCount = fSavedVertexCount;
		if (room)
		{
			fBackCommandBuffer->BindGeometry(fBatchGeometry);
			fVertexOffset += fVertexCount;
			fVertexCount = 0;
			fIndexCount = 0;
			return;
		}
		fVertexOffset = fSavedVertexOffset + fSavedVertexCount;
		fVertexCount = 0;
		fIndexCount = 0;
	}

	// A full batch is followed by one from the next larger bucket, so a long
	// run of same-state draws needs a handful of draws, not one per 1024
	// vertices.
	std::uint32_t size = vertexCount;
	if (fBatchGeometry)
	{
		const std::uint32_t grown = fBatchGeometry->GetVerticesAllocated() < kMaxBatchGrowth
			? 2 * fBatchGeometry->GetVerticesAllocated() : kMaxBatchGrowth;
		if (grown > size) { size = grown; }
	}
	fBatchGeometry = fGeometryPool->GetOrCreate(size);
	if (!fBatchGeometry->GetGPUResource()) { QueueCreate(fBatchGeometry); }
	fWritePosition = fBatchGeometry->GetVertexData();
	fVertexOffset = 0;
	fBackCommandBuffer->BindGeometry(fBatchGeometry);
	++fStatistics.fGeometryBindCount;
}

void Renderer::StartQuadList(bool previousGPUStored)
{
	CheckAndInsertDrawCommand();
	if (previousGPUStored)
	{
		// Back to the batch, as the next copied vertices expect it bound.
		fVertexOffset = fSavedVertexOffset + fSavedVertexCount;
		if (fBatchGeometry) { fBackCommandBuffer->BindGeometry(fBatchGeometry); }
	}
	else
	{
		fVertexOffset += fVertexCount;
	}
	fVertexCount = 0;
	fIndexCount = 0;
}

void Renderer::FlushBatch()
{
	const bool previousGPUStored = fPrevious.fGeometry && fPrevious.fGeometry->GetStoredOnGPU();
	UpdateBatch(nullptr != fBatchGeometry, previousGPUStored, 0);
}

void Renderer::CheckAndInsertDrawCommand()
{
	if (0 == fPendingCount) { return; }

	if (fBatchListed)
	{
		const std::uint32_t quads = fBackCommandBuffer->GetListedQuadCount();
		// The list's program and texture are still the previous draw's: a
		// list joins only draws that change neither.
		const Texture* texture = fPrevious.fFillTexture0;
		const bool plainFill = !fWireframeEnabled && fPrevious.fProgram && fPrevious.fProgram->IsPlainFill()
			&& texture && 1 == texture->GetWidth() && 1 == texture->GetHeight();
		// Boxes of one colour each, upright on the target: cut at its edge
		// or not, they cover the same pixels with the same colour. Many of
		// them are worth the viewport's change and back.
		constexpr std::uint32_t kWidenedQuadsAtLeast = 64;
		WidenViewport(plainFill && fListedUpright && quads >= kWidenedQuadsAtLeast && CanWidenViewport());
		fBackCommandBuffer->DrawListedQuads(plainFill);
		fListedUpright = true;
		++fStatistics.fDrawCallCount;
		fStatistics.fTriangleCount += 2 * quads;
		fPendingCount = 0;
		return;
	}

	WidenViewport(false);

	if (fBatchQuads)
	{
		const std::uint32_t quads = fVertexCount / 4;
		fBackCommandBuffer->DrawQuads(fVertexOffset / 4, quads);
		++fStatistics.fDrawCallCount;
		fStatistics.fTriangleCount += 2 * quads;
		fPendingCount = 0;
		return;
	}

	const std::uint32_t count = fVertexCount >= fStripEndFlag ? fVertexCount - fStripEndFlag : 0;
	if (Geometry::kIndexedTriangles == fBatchMode)
	{
		fBackCommandBuffer->DrawIndexed(fIndexOffset, fIndexCount, fBatchMode);
	}
	else
	{
		fBackCommandBuffer->Draw(fVertexOffset, count, fBatchMode);
	}

	++fStatistics.fDrawCallCount;
	switch (fBatchMode)
	{
		case Geometry::kTriangleStrip:
		case Geometry::kTriangleFan:
			fStatistics.fTriangleCount += count >= 2 ? count - 2 : 0;
			break;
		case Geometry::kTriangles:
			fStatistics.fTriangleCount += fVertexCount / 3;
			break;
		case Geometry::kIndexedTriangles:
			fStatistics.fTriangleCount += fIndexCount / 3;
			break;
		case Geometry::kLineLoop:
			fStatistics.fLineCount += fVertexCount;
			break;
		case Geometry::kLines:
			fStatistics.fLineCount += fVertexCount / 2;
			break;
		default:
			break;
	}
	fPendingCount = 0;
}

void Renderer::CopyVertexData(const Geometry* geometry, Geometry::Vertex* destination)
{
	const Geometry::Vertex* source = geometry->GetVertexData();
	const std::uint32_t used = geometry->GetVerticesUsed();
	if (fWireframeEnabled)
	{
		switch (geometry->GetPrimitiveType())
		{
			case Geometry::kTriangleStrip: CopyTriangleStripsAsLines(geometry, destination); return;
			case Geometry::kTriangleFan: CopyTriangleFanAsLines(geometry, destination); return;
			case Geometry::kTriangles: CopyTrianglesAsLines(geometry, destination); return;
			case Geometry::kIndexedTriangles: CopyIndexedTrianglesAsLines(geometry, destination); return;
			default: break;
		}
		std::memcpy(destination, source, sizeof(Geometry::Vertex) * used);
		return;
	}

	if (Geometry::kTriangleStrip == geometry->GetPrimitiveType())
	{
		// First and last vertex repeated: consecutive strips join through
		// degenerate triangles.
		destination[0] = source[0];
		std::memcpy(destination + 1, source, sizeof(Geometry::Vertex) * used);
		destination[used + 1] = source[used - 1];
		fStripEndFlag = 1;
	}
	else
	{
		std::memcpy(destination, source, sizeof(Geometry::Vertex) * used);
	}
}

void Renderer::CopyTriangleStripsAsLines(const Geometry* geometry, Geometry::Vertex* d)
{
	const Geometry::Vertex* v = geometry->GetVertexData();
	const std::uint32_t n = geometry->GetVerticesUsed();
	for (std::uint32_t i = 0; i + 2 < n; ++i)
	{
		*d++ = v[i]; *d++ = v[i + 1];
		*d++ = v[i]; *d++ = v[i + 2];
	}
	*d++ = v[n - 2]; *d++ = v[n - 1];
}

void Renderer::CopyTriangleFanAsLines(const Geometry* geometry, Geometry::Vertex* d)
{
	const Geometry::Vertex* v = geometry->GetVertexData();
	const std::uint32_t n = geometry->GetVerticesUsed();
	for (std::uint32_t i = 1; i + 1 < n; ++i)
	{
		*d++ = v[0]; *d++ = v[i];
		*d++ = v[i]; *d++ = v[i + 1];
	}
	*d++ = v[0]; *d++ = v[n - 1];
}

void Renderer::CopyTrianglesAsLines(const Geometry* geometry, Geometry::Vertex* d)
{
	const Geometry::Vertex* v = geometry->GetVertexData();
	const std::uint32_t triangles = geometry->GetVerticesUsed() / 3;
	for (std::uint32_t k = 0; k < triangles; ++k)
	{
		const Geometry::Vertex& a = v[3 * k];
		const Geometry::Vertex& b = v[3 * k + 1];
		const Geometry::Vertex& c = v[3 * k + 2];
		*d++ = a; *d++ = b;
		*d++ = b; *d++ = c;
		*d++ = c; *d++ = a;
	}
}

void Renderer::CopyIndexedTrianglesAsLines(const Geometry* geometry, Geometry::Vertex* d)
{
	const Geometry::Vertex* v = geometry->GetVertexData();
	const Geometry::Index* indices = geometry->GetIndexData();
	const std::uint32_t used = geometry->GetVerticesUsed();
	const std::uint32_t triples = indices ? geometry->GetIndicesUsed() / 3 : 0;
	for (std::uint32_t k = 0; k < triples; ++k)
	{
		// An index past the used vertices stands for the first vertex.
		const Geometry::Index i0 = indices[3 * k], i1 = indices[3 * k + 1], i2 = indices[3 * k + 2];
		const Geometry::Vertex& a = v[i0 < used ? i0 : 0];
		const Geometry::Vertex& b = v[i1 < used ? i1 : 0];
		const Geometry::Vertex& c = v[i2 < used ? i2 : 0];
		*d++ = a; *d++ = b;
		*d++ = b; *d++ = c;
		*d++ = c; *d++ = a;
	}
}

// ----------------------------------------------------------------------------

void Renderer::Clear(float r, float g, float b, float a)
{
	CheckAndInsertDrawCommand();
	fBackCommandBuffer->Clear(r, g, b, a);
}

void Renderer::GetFrustum(float* viewMatrix, float* projectionMatrix) const
{
	if (viewMatrix) { std::memcpy(viewMatrix, fViewMatrix, sizeof(fViewMatrix)); }
	if (projectionMatrix) { std::memcpy(projectionMatrix, fProjectionMatrix, sizeof(fProjectionMatrix)); }
}

void Renderer::SetFrustum(const float* viewMatrix, const float* projectionMatrix)
{
	std::memcpy(fViewMatrix, viewMatrix, sizeof(fViewMatrix));
	std::memcpy(fProjectionMatrix, projectionMatrix, sizeof(fProjectionMatrix));
	CheckAndInsertDrawCommand();
	WidenViewport(false);
	Multiply4x4(fProjectionMatrix, fViewMatrix, fViewProjection);
	std::memcpy(fViewProjectionMatrix->GetData(), fViewProjection, sizeof(fViewProjection));
	fViewProjectionMatrix->Invalidate();
	BindUniform(fViewProjectionMatrix, kViewProjectionMatrixUnit);
}

void Renderer::GetViewport(int& x, int& y, int& width, int& height) const
{
	x = fViewport[0];
	y = fViewport[1];
	width = fViewport[2];
	height = fViewport[3];
}

void Renderer::SetViewport(int x, int y, int width, int height)
{
	CheckAndInsertDrawCommand();
	WidenViewport(false);
	fViewport[0] = x;
	fViewport[1] = y;
	fViewport[2] = width;
	fViewport[3] = height;
	fBackCommandBuffer->SetViewport(x, y, width, height);
}

bool Renderer::CanWidenViewport() const
{
	const int width = fViewport[2], height = fViewport[3];
	if (width <= 0 || height <= 0 || 0 != width % 2 || 0 != height % 2) { return false; }
	// Upright boxes stay upright, and every vertex keeps w = 1.
	const float* vp = fViewProjection;
	if (0.0f != vp[1] || 0.0f != vp[4] || 0.0f != vp[3] || 0.0f != vp[7] || 1.0f != vp[15]) { return false; }
	// A mask's coordinates are interpolated from the vertices: a cut box
	// interpolates them from others.
	if (0 != MaskCountTop() || 0 != fCurrentMaskCount) { return false; }
	std::int32_t maxWidth = 0, maxHeight = 0;
	CommandBuffer::GetMaxViewportDims(maxWidth, maxHeight);
	return width <= maxWidth / 2 && height <= maxHeight / 2;
}

void Renderer::WidenViewport(bool widen)
{
	if (widen == fViewportWidened) { return; }
	fViewportWidened = widen;
	// Halving clip x and y is exact, and the viewport twice as large about
	// the same centre (an even size keeps it on a whole pixel) takes them
	// back to the very same window coordinates.
	float* matrix = fViewProjectionMatrix->GetData();
	std::memcpy(matrix, fViewProjection, sizeof(fViewProjection));
	const int x = fViewport[0], y = fViewport[1], width = fViewport[2], height = fViewport[3];
	if (widen)
	{
		for (int column = 0; column < 4; ++column)
		{
			matrix[column * 4] *= 0.5f;
			matrix[column * 4 + 1] *= 0.5f;
		}
		fBackCommandBuffer->SetViewport(x - width / 2, y - height / 2, 2 * width, 2 * height);
	}
	else
	{
		fBackCommandBuffer->SetViewport(x, y, width, height);
	}
	fViewProjectionMatrix->Invalidate();
	BindUniform(fViewProjectionMatrix, kViewProjectionMatrixUnit);
}

void Renderer::GetScissor(int& x, int& y, int& width, int& height) const
{
	x = fScissor[0];
	y = fScissor[1];
	width = fScissor[2];
	height = fScissor[3];
}

void Renderer::SetScissor(int x, int y, int width, int height)
{
	fScissor[0] = x;
	fScissor[1] = y;
	fScissor[2] = width;
	fScissor[3] = height;

	const float* vp = fViewProjection;
	const float corner0[4] = { static_cast<float>(x), static_cast<float>(y), 0.0f, 1.0f };
	const float corner1[4] = { static_cast<float>(x + width), static_cast<float>(y + height), 0.0f, 1.0f };
	float clip0[4], clip1[4];
	MultiplyVec4Mat4(corner0, vp, clip0);
	MultiplyVec4Mat4(corner1, vp, clip1);
	float window0[2], window1[2];
	ClipToWindow(clip0, static_cast<float>(fViewport[2]), static_cast<float>(fViewport[3]), window0);
	ClipToWindow(clip1, static_cast<float>(fViewport[2]), static_cast<float>(fViewport[3]), window1);

	CheckAndInsertDrawCommand();
	const float top = window0[1] < window1[1] ? window0[1] : window1[1];
	const float dy = window1[1] - window0[1];
	fBackCommandBuffer->SetScissorRegion(static_cast<int>(window0[0]), static_cast<int>(top),
		static_cast<int>(window1[0] - window0[0]), static_cast<int>(dy < 0.0f ? -dy : dy));
}

void Renderer::SetScissorEnabled(bool enabled)
{
	fScissorEnabled = enabled;
	CheckAndInsertDrawCommand();
	fBackCommandBuffer->SetScissorEnabled(enabled);
}

void Renderer::SetMultisampleEnabled(bool enabled)
{
	fMultisampleEnabled = enabled;
	CheckAndInsertDrawCommand();
	fBackCommandBuffer->SetMultisampleEnabled(enabled);
}

void Renderer::SetFrameBufferObject(FrameBufferObject* fbo)
{
	fFrameBufferObject = fbo;
	FlushBatch();
	if (fbo)
	{
		// The texture first, so the frame buffer can attach it at the swap.
		Texture* texture = fbo->GetTexture();
		if (texture && !texture->GetGPUResource()) { QueueCreate(texture); }
		if (!fbo->GetGPUResource()) { QueueCreate(fbo); }
	}
	fBackCommandBuffer->BindFrameBufferObject(fbo);
}

// ----------------------------------------------------------------------------

void Renderer::PushMask(Texture* mask, Uniform* maskMatrix)
{
	CheckAndInsertDrawCommand();
	const std::uint32_t maskCount = MaskCountTop() + 1;
	SetMaskCountTop(maskCount);
	if (maskCount <= kMaxMaskCount)
	{
		if (mask) { BindTexture(mask, maskCount + 1); }
		if (maskMatrix) { BindUniform(maskMatrix, maskCount); }
	}
	fPrevious.SetMaskTexture(mask);
	fPrevious.SetMaskUniform(maskMatrix);
	fPushedMasks.Append(PushedMask{ mask, maskMatrix });
}

bool Renderer::MaskKeepsWholeTarget(const float* maskMatrix, float low, float high) const
{
	if (!maskMatrix || fViewport[2] <= 0 || fViewport[3] <= 0) { return false; }
	const float width = static_cast<float>(fViewport[2]);
	const float height = static_cast<float>(fViewport[3]);
	// Stage to window (relative to the viewport) is affine for the stage's
	// plane under an orthographic projection; anything else keeps its mask.
	const float* vp = fViewProjection;
	const float points[3][4] = { { 0.0f, 0.0f, 0.0f, 1.0f }, { 1.0f, 0.0f, 0.0f, 1.0f }, { 0.0f, 1.0f, 0.0f, 1.0f } };
	float window[3][2];
	for (int i = 0; i < 3; ++i)
	{
		float clip[4];
		MultiplyVec4Mat4(points[i], vp, clip);
		if (std::fabs(clip[3] - 1.0f) > 1e-6f) { return false; }
		ClipToWindow(clip, width, height, window[i]);
	}
	const float a = window[1][0] - window[0][0], b = window[2][0] - window[0][0];
	const float c = window[1][1] - window[0][1], d = window[2][1] - window[0][1];
	const float det = a * d - b * c;
	if (!(std::fabs(det) > 1e-12f)) { return false; }
	// The target's pixels are the centres between its four corner ones: the
	// mask keeps them all when it keeps those four (the kept square and the
	// map to it are both convex), with a margin for rounding.
	const float margin = 1e-5f;
	const float centres[4][2] = { { 0.5f, 0.5f }, { width - 0.5f, 0.5f }, { 0.5f, height - 0.5f }, { width - 0.5f, height - 0.5f } };
	for (const auto& centre : centres)
	{
		const float dx = centre[0] - window[0][0], dy = centre[1] - window[0][1];
		const float x = (d * dx - b * dy) / det, y = (a * dy - c * dx) / det;
		const float u = maskMatrix[0] * x + maskMatrix[3] * y + maskMatrix[6];
		const float v = maskMatrix[1] * x + maskMatrix[4] * y + maskMatrix[7];
		if (!(u >= low + margin && u < high - margin && v >= low + margin && v < high - margin)) { return false; }
	}
	return true;
}

void Renderer::PopMask()
{
	const std::uint32_t top = MaskCountTop();
	if (0 == top) { return; }
	SetMaskCountTop(top - 1);
	fPushedMasks.Remove(fPushedMasks.Length() - 1, 1);
	if (top - 1 < fCurrentMaskCount)
	{
		// Forces the next Insert to bind its program again.
		fCurrentMaskCount = 0xFFFFFFFFu;
	}
}

void Renderer::PushMaskCount()
{
	++fMaskCountLevel;
	if (fMaskCountLevel < fMaskCountStack.Length())
	{
		fMaskCountStack[fMaskCountLevel] = 0;
	}
	else
	{
		fMaskCountStack.Append(0);
	}
}

void Renderer::PopMaskCount()
{
	if (fMaskCountLevel <= 0) { return; }
	// Masks the pass pushed and did not pop are dropped with it.
	std::int32_t outer = 0;
	for (std::int32_t level = 0; level < fMaskCountLevel; ++level) { outer += static_cast<std::int32_t>(fMaskCountStack[level]); }
	if (fPushedMasks.Length() > outer) { fPushedMasks.Remove(outer, fPushedMasks.Length() - outer); }
	--fMaskCountLevel;

	// The pass bound its masks to the units this level's masks use.
	const std::uint32_t count = MaskCountTop();
	if (0 == count) { return; }
	CheckAndInsertDrawCommand();
	const std::int32_t first = fPushedMasks.Length() - static_cast<std::int32_t>(count);
	for (std::uint32_t i = 1; i <= count && i <= kMaxMaskCount; ++i)
	{
		const PushedMask& pushed = fPushedMasks[first + static_cast<std::int32_t>(i) - 1];
		if (pushed.fTexture) { BindTexture(pushed.fTexture, i + 1); }
		if (pushed.fUniform) { BindUniform(pushed.fUniform, i); }
	}
	const PushedMask& top = fPushedMasks[fPushedMasks.Length() - 1];
	fPrevious.SetMaskTexture(top.fTexture);
	fPrevious.SetMaskUniform(top.fUniform);
	// Forces the next Insert to bind its program again.
	fCurrentMaskCount = 0xFFFFFFFFu;
}

// ----------------------------------------------------------------------------

void Renderer::QueueCreate(CPUResource* resource)
{
	GPUResource* twin = Create(resource);
	if (!twin) { return; }
	resource->SetGPUResource(twin);
	resource->SetRenderer(this);
	resource->AttachObserver(fCPUResourceObserver);
	fCreateQueue.Append(resource);
}

void Renderer::QueueUpdate(CPUResource* resource)
{
	fUpdateQueue.Append(resource);
}

void Renderer::QueueDestroy(GPUResource* twin)
{
	fDestroyQueue.Append(twin);
}

void Renderer::DequeueResource(const CPUResource* resource)
{
	Array<CPUResource*>* queues[] = { &fCreateQueue, &fUpdateQueue };
	for (Array<CPUResource*>* queue : queues)
	{
		for (std::int32_t i = queue->Length() - 1; i >= 0; --i)
		{
			if ((*queue)[i] == resource) { queue->Remove(i, 1); }
		}
	}
}

void Renderer::BindTexture(Texture* texture, std::uint32_t unit)
{
	if (!texture->GetGPUResource()) { QueueCreate(texture); }
	fBackCommandBuffer->BindTexture(texture, unit);
	++fStatistics.fTextureBindCount;
}

void Renderer::BindUniform(Uniform* uniform, std::uint32_t unit)
{
	if (!uniform->GetGPUResource()) { QueueCreate(uniform); }
	fBackCommandBuffer->BindUniform(uniform, unit);
	++fStatistics.fUniformBindCount;
}

// ----------------------------------------------------------------------------

void Renderer::Swap()
{
	// The resources' twins are made with the context, which a frame still
	// replaying holds, and the buffer it replays becomes the next back one.
	WaitForReplay();
	std::uint64_t start = fStatisticsEnabled ? Vun_GetPreciseAbsoluteTime() : 0;
	// Creation may queue more; the loop takes those too.
	for (std::int32_t i = 0; i < fCreateQueue.Length(); ++i)
	{
		CPUResource* resource = fCreateQueue[i];
		if (GPUResource* twin = resource->GetGPUResource()) { twin->Create(resource); }
	}
	fCreateQueue.Clear();
	fStatistics.fResourceCreateTime = fStatisticsEnabled ? ElapsedMilliseconds(start) : 0.0f;

	start = fStatisticsEnabled ? Vun_GetPreciseAbsoluteTime() : 0;
	for (std::int32_t i = 0; i < fUpdateQueue.Length(); ++i)
	{
		CPUResource* resource = fUpdateQueue[i];
		if (GPUResource* twin = resource->GetGPUResource()) { twin->Update(resource); }
	}
	fUpdateQueue.Clear();
	fStatistics.fResourceUpdateTime = fStatisticsEnabled ? ElapsedMilliseconds(start) : 0.0f;

	start = fStatisticsEnabled ? Vun_GetPreciseAbsoluteTime() : 0;
	DestroyQueuedGPUResources();
	fStatistics.fResourceDestroyTime = fStatisticsEnabled ? ElapsedMilliseconds(start) : 0.0f;

	CommandBuffer* t = fFrontCommandBuffer;
	fFrontCommandBuffer = fBackCommandBuffer;
	fBackCommandBuffer = t;
	fGeometryPool->Swap();
}

void Renderer::Render()
{
	const std::uint64_t start = fStatisticsEnabled ? Vun_GetPreciseAbsoluteTime() : 0;
	fStatistics.fRenderTimeGPU = Replay(fStatisticsEnabled, false);
	fStatistics.fRenderTimeCPU = fStatisticsEnabled ? ElapsedMilliseconds(start) : 0.0f;
}

float Renderer::Replay(bool measureGPU, bool offThread)
{
	const float gpuTime = fFrontCommandBuffer->Execute(measureGPU);
	// Off the thread the next frame may be recording into the back buffer
	// and the pool's current set already: both stay as they are.
	if (offThread) { return gpuTime; }
	// Recording and replay take turns, so the next frame records into the
	// storage just replayed: one buffer's worth is kept, not two.
	fBackCommandBuffer->TakeStorage(*fFrontCommandBuffer);
	// The driver has taken the batches' vertices.
	fGeometryPool->Replayed();
	return gpuTime;
}

bool Renderer::RenderOffThread(std::function<void()> after)
{
	if (fStatisticsEnabled || fFrontCommandBuffer->BuildsAtReplay()) { return false; }
	if (!fReplayThread) { fReplayThread = new ReplayThread(); }
	// What Render reports without statistics.
	fStatistics.fRenderTimeGPU = 0.0f;
	fStatistics.fRenderTimeCPU = 0.0f;
	// The frame's quads are read from their objects here, beside the
	// replay, which draws them as they come: the replay thread only draws.
	const bool stages = fFrontCommandBuffer->PrepareListedQuads();
	const bool started = fReplayThread->Start([this, after] {
		Replay(false, true);
		if (after) { after(); }
		// The frame goes to the rasteriser before the context leaves the
		// thread: the host's present finds nothing left to hand over.
		Submit();
	});
	// Not started, the frame replays here, from what is staged now.
	if (stages) { fFrontCommandBuffer->StageListedQuads(); }
	return started;
}

void Renderer::DestroyQueuedGPUResources()
{
	for (GPUResource* twin : fDestroyQueue)
	{
		if (twin) { twin->Destroy(); }
	}
	fDestroyQueue.Empty();
}

void Renderer::SetCPUResourceObserver(MCPUResourceObserver* observer)
{
	if (observer == fCPUResourceObserver) { return; }
	delete fCPUResourceObserver;
	fCPUResourceObserver = observer;
}

void Renderer::ReleaseGPUResources()
{
	WaitForReplay();
	if (fCPUResourceObserver) { fCPUResourceObserver->ReleaseGPUResources(); }
	DestroyQueuedGPUResources();
	// Released resources have no twin left to create or update; each one
	// queues a new twin when it is next drawn.
	fCreateQueue.Clear();
	fUpdateQueue.Clear();
}

void Renderer::TallyTimeDependency(bool isTimeDependent)
{
	if (isTimeDependent) { ++fTimeDependencyCount; }
}

} // namespace Vun
