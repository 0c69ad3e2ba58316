#include "Vun_GLResources.h"
#include "Vun_CommandBuffer.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GLApi.h"
#include "Vun_GLCommandBuffer.h"
#include "Vun_Log.h"
#include "Vun_Texture.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vun
{

void GLCheckError(const char* file, int line)
{
	const GLenum error = GL().GetError();
	switch (error)
	{
		case GL_NO_ERROR: break;
		case GL_INVALID_ENUM: Vun_LogPrintf("GL_INVALID_ENUM (%s:%d)", file, line); break;
		case GL_INVALID_VALUE: Vun_LogPrintf("GL_INVALID_VALUE (%s:%d)", file, line); break;
		case GL_INVALID_OPERATION: Vun_LogPrintf("GL_INVALID_OPERATION (%s:%d)", file, line); break;
		case GL_OUT_OF_MEMORY: Vun_LogPrintf("GL_OUT_OF_MEMORY (%s:%d)", file, line); break;
		case GL_INVALID_FRAMEBUFFER_OPERATION: Vun_LogPrintf("GL_INVALID_FRAMEBUFFER_OPERATION (%s:%d)", file, line); break;
		default: Vun_LogPrintf("Unknown OpenGL error (%s:%d)", file, line); break;
	}
}

void GLLogError(const char* format, const char* file, int line)
{
	Vun_LogPrintf(format, file, line);
}

// ----------------------------------------------------------------------------

void GLFrameBufferObject::Create(CPUResource* resource)
{
	GLuint name = 0;
	GL().GenFramebuffers(1, &name);
	SetHandle(NameToHandle(name));
	Update(resource);
}

void GLFrameBufferObject::Update(CPUResource* resource)
{
	const GLApi& gl = GL();
	GLint previous = 0;
	gl.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

	FrameBufferObject* fbo = static_cast<FrameBufferObject*>(resource);
	Texture* texture = fbo->GetTexture();
	const GLTexture* textureTwin = texture ? static_cast<const GLTexture*>(texture->GetGPUResource()) : nullptr;
	const GLuint textureName = textureTwin ? textureTwin->GetName() : 0;

	gl.BindFramebuffer(GL_FRAMEBUFFER, GetName());
	gl.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, textureName, 0);
	gl.CheckFramebufferStatus(GL_FRAMEBUFFER);
	gl.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
}

void GLFrameBufferObject::Destroy()
{
	GLuint name = GetName();
	if (name)
	{
		GL().DeleteFramebuffers(1, &name);
		SetHandle(nullptr);
	}
}

void GLFrameBufferObject::Bind()
{
	GL().BindFramebuffer(GL_FRAMEBUFFER, GetName());
}

std::uint32_t GLFrameBufferObject::GetTextureName() const
{
	GLint name = 0;
	GL().GetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
		GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
	return static_cast<std::uint32_t>(name);
}

// ----------------------------------------------------------------------------

namespace
{

const GLsizei kStride = sizeof(Geometry::Vertex);
const std::uintptr_t kAttributeOffsets[4] = { 0, 12, 24, 28 };
const GLint kAttributeSizes[4] = { 3, 3, 4, 4 };
const GLenum kAttributeTypes[4] = { GL_FLOAT, GL_FLOAT, GL_UNSIGNED_BYTE, GL_FLOAT };
const GLboolean kAttributeNormalized[4] = { GL_FALSE, GL_FALSE, GL_TRUE, GL_FALSE };
const char* const kAttributeNames[4] = { "a_Position", "a_TexCoord", "a_ColorScale", "a_UserData" };

const char* const kUniformNames[12] = {
	"u_ViewProjectionMatrix", "u_MaskMatrix0", "u_MaskMatrix1", "u_MaskMatrix2",
	"u_TotalTime", "u_DeltaTime", "u_TexelSize", "u_ContentScale",
	"u_UserData0", "u_UserData1", "u_UserData2", "u_UserData3"
};

void SetAttributePointers(const GLApi& gl, const void* const pointers[4])
{
	for (GLuint i = 0; i < 4; ++i)
	{
		gl.VertexAttribPointer(i, kAttributeSizes[i], kAttributeTypes[i], kAttributeNormalized[i], kStride, pointers[i]);
	}
}

// Points the four attributes at vertices of the full layout in client
// memory (no vertex buffer bound).
void SetClientAttributePointers(const GLApi& gl, const Geometry::Vertex* vertices)
{
	const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(vertices);
	const void* pointers[4];
	for (int i = 0; i < 4; ++i) { pointers[i] = base + kAttributeOffsets[i]; }
	SetAttributePointers(gl, pointers);
}

// Enables the four attributes and points them into the bound vertex buffer.
void SetBufferAttributes(const GLApi& gl)
{
	for (GLuint i = 0; i < 4; ++i) { gl.EnableVertexAttribArray(i); }
	const void* offsets[4];
	for (int i = 0; i < 4; ++i) { offsets[i] = reinterpret_cast<const void*>(kAttributeOffsets[i]); }
	SetAttributePointers(gl, offsets);
}

// Writes count listed quads (pointers, possibly unaligned, as in a command
// buffer) to destination, four vertices each, by gather. The quads' storage
// is spread over the heap: each is asked for a few quads ahead of its gather.
template <typename Out, void (*Gather)(const Geometry::Vertex*, Out*)>
void GatherListedQuads(const std::uint8_t* quads, std::uint32_t count, Out* destination)
{
	constexpr std::uint32_t kAhead = 8;
	for (std::uint32_t k = 0; k < count; ++k)
	{
		if (k + kAhead < count)
		{
			const Geometry::Vertex* ahead;
			std::memcpy(&ahead, quads + (k + kAhead) * sizeof(ahead), sizeof(ahead));
			Geometry::PrefetchListedQuad(ahead);
		}
		const Geometry::Vertex* quad;
		std::memcpy(&quad, quads + k * sizeof(quad), sizeof(quad));
		Gather(quad, destination + 4 * k);
	}
}

// Fills the bound stream buffer with count vertices of stride bytes each.
// Grown by doubling: a buffer is made a handful of times, then only filled.
void FillStreamBuffer(const GLApi& gl, std::uint32_t& capacity, GLsizei stride, const void* vertices, std::uint32_t count)
{
	if (count > capacity)
	{
		std::uint32_t grown = capacity ? capacity : 4096;
		while (grown < count) { grown *= 2; }
		gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(grown) * stride, nullptr, GL_STREAM_DRAW);
		capacity = grown;
	}
	gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(count) * stride, vertices);
}

} // namespace

GLGeometry::GLGeometry()
:	fPositionStart(nullptr),
	fTexCoordStart(nullptr),
	fColorScaleStart(nullptr),
	fUserDataStart(nullptr),
	fVAO(0),
	fVBO(0),
	fIBO(0),
	fVertexCount(0),
	fIndexCount(0)
{
}

void GLGeometry::CreateBuffers(const Geometry* geometry)
{
	const GLApi& gl = GL();
	gl.GenVertexArraysOES(1, &fVAO);
	gl.BindVertexArrayOES(fVAO);
	gl.GenBuffers(1, &fVBO);
	gl.BindBuffer(GL_ARRAY_BUFFER, fVBO);
	fVertexCount = geometry->GetVerticesAllocated();
	fIndexCount = geometry->GetIndicesAllocated();
	gl.BufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(fVertexCount) * kStride, geometry->GetVertexData(), GL_STATIC_DRAW);
	SetBufferAttributes(gl);
	if (geometry->GetIndexData())
	{
		gl.GenBuffers(1, &fIBO);
		gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, fIBO);
		gl.BufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(fIndexCount) * sizeof(Geometry::Index),
			geometry->GetIndexData(), GL_STATIC_DRAW);
	}
	gl.BindVertexArrayOES(0);
}

void GLGeometry::DestroyBuffers()
{
	const GLApi& gl = GL();
	if (fVAO) { gl.DeleteVertexArraysOES(1, &fVAO); fVAO = 0; }
	if (fVBO) { gl.DeleteBuffers(1, &fVBO); fVBO = 0; }
	if (fIBO) { gl.DeleteBuffers(1, &fIBO); fIBO = 0; }
}

void GLGeometry::SetClientPointers(const Geometry* geometry)
{
	const std::uint8_t* base = reinterpret_cast<const std::uint8_t*>(geometry->GetVertexData());
	fPositionStart = base ? base + kAttributeOffsets[0] : nullptr;
	fTexCoordStart = base ? base + kAttributeOffsets[1] : nullptr;
	fColorScaleStart = base ? base + kAttributeOffsets[2] : nullptr;
	fUserDataStart = base ? base + kAttributeOffsets[3] : nullptr;
}

const Geometry::Vertex* GLGeometry::GetClientVertices() const
{
	return fVAO ? nullptr : static_cast<const Geometry::Vertex*>(fPositionStart);
}

void GLGeometry::Create(CPUResource* resource)
{
	const Geometry* geometry = static_cast<const Geometry*>(resource);
	if (!geometry->GetStoredOnGPU())
	{
		Update(resource);
		return;
	}
	CreateBuffers(geometry);
}

void GLGeometry::Update(CPUResource* resource)
{
	const Geometry* geometry = static_cast<const Geometry*>(resource);
	if (!fVAO)
	{
		// Client memory: the GPU reads the vertices from the geometry at draw time.
		SetClientPointers(geometry);
		return;
	}

	// New buffers whenever the capacity changed: a shrunk CPU array must not
	// be uploaded at the old size.
	if (geometry->GetVerticesAllocated() != fVertexCount || geometry->GetIndicesAllocated() != fIndexCount)
	{
		DestroyBuffers();
		CreateBuffers(geometry);
		return;
	}

	const GLApi& gl = GL();
	if (geometry->GetVertexData())
	{
		gl.BindBuffer(GL_ARRAY_BUFFER, fVBO);
		gl.BufferSubData(GL_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(fVertexCount) * kStride, geometry->GetVertexData());
		gl.BindBuffer(GL_ARRAY_BUFFER, 0);
		if (geometry->GetIndexData() && fIBO)
		{
			gl.BindVertexArrayOES(0);
			gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, fIBO);
			gl.BufferSubData(GL_ELEMENT_ARRAY_BUFFER, 0, static_cast<GLsizeiptr>(fIndexCount) * sizeof(Geometry::Index),
				geometry->GetIndexData());
			gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		}
	}
}

void GLGeometry::Destroy()
{
	DestroyBuffers();
	fPositionStart = nullptr;
	fTexCoordStart = nullptr;
	fColorScaleStart = nullptr;
	fUserDataStart = nullptr;
}

void GLGeometry::Bind()
{
	const GLApi& gl = GL();
	if (fVAO)
	{
		gl.BindVertexArrayOES(fVAO);
		return;
	}
	gl.BindVertexArrayOES(0);
	gl.BindBuffer(GL_ARRAY_BUFFER, fVBO);
	const void* pointers[4] = { fPositionStart, fTexCoordStart, fColorScaleStart, fUserDataStart };
	SetAttributePointers(gl, pointers);
	gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, fIBO);
}

// ----------------------------------------------------------------------------

GLBatchBuffers::GLBatchBuffers()
:	fVAO(0),
	fVBO(0),
	fIBO(0),
	fVertexCapacity(0),
	fUnflushed(0),
	fFlushVertexCount(kFlushVertexCount),
	fBound(false),
	fStagedNext(0),
	fStagedPlainNext(0)
{
}

GLBatchBuffers::~GLBatchBuffers()
{
}

void GLBatchBuffers::CreateFullArray()
{
	const GLApi& gl = GL();
	gl.GenVertexArraysOES(1, &fVAO);
	gl.BindVertexArrayOES(fVAO);
	gl.GenBuffers(1, &fVBO);
	gl.BindBuffer(GL_ARRAY_BUFFER, fVBO);
	SetBufferAttributes(gl);
	gl.GenBuffers(1, &fIBO);
	gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, fIBO);
	gl.BufferData(GL_ELEMENT_ARRAY_BUFFER,
		static_cast<GLsizeiptr>(6 * GLCommandBuffer::kMaxQuads * sizeof(Geometry::Index)),
		GLCommandBuffer::QuadIndices(), GL_STATIC_DRAW);
}

void GLBatchBuffers::Upload(const Geometry::Vertex* vertices, std::uint32_t count)
{
	const GLApi& gl = GL();
	if (!fVAO)
	{
		CreateFullArray();
	}
	else
	{
		gl.BindVertexArrayOES(fVAO);
		gl.BindBuffer(GL_ARRAY_BUFFER, fVBO);
	}
	fBound = true;
	FillStreamBuffer(gl, fVertexCapacity, kStride, vertices, count);
}

void GLBatchBuffers::Submitted(std::uint32_t vertexCount)
{
	// Every so many vertices the frame so far goes to the GPU: a tiling
	// rasteriser starts on it while the rest of the frame is prepared, and
	// bins a few thousand triangles at a time instead of the whole frame
	// (less memory, data still in cache).
	fUnflushed += vertexCount;
	if (fUnflushed >= fFlushVertexCount) { GL().Flush(); fUnflushed = 0; }
}

void GLBatchBuffers::PlanFlushes(std::size_t listedQuadCount, bool overlapped)
{
	// Each flush also wakes the rasteriser's threads: a frame of tens of
	// thousands of quads flushed every few thousand vertices spends much of
	// its drawing waking them. A frame is cut in a few parts instead, each
	// still small enough to bin in a bounded scene. A frame waited for
	// gains from the rasteriser starting early, its last part being all
	// it waits for; one drawn while the next frame is recorded has its
	// last part rasterised beside that, and its drawing thread, which bins
	// every part and wakes the rasteriser for each, gains from fewer.
	const std::size_t part = 4 * listedQuadCount / (overlapped ? kFlushesPerOverlappedFrame : kFlushesPerListedFrame);
	fFlushVertexCount = static_cast<std::uint32_t>(
		std::clamp<std::size_t>(part, kFlushVertexCount, kLargestFlushVertexCount));
}

void GLBatchBuffers::Draw(std::uint32_t mode, const Geometry::Vertex* vertices, std::uint32_t count)
{
	if (!vertices || 0 == count) { return; }
	Upload(vertices, count);
	GL().DrawArrays(mode, 0, static_cast<GLsizei>(count));
	Submitted(count);
}

void GLBatchBuffers::DrawQuads(const Geometry::Vertex* vertices, std::uint32_t quadCount)
{
	if (!vertices || 0 == quadCount || quadCount > GLCommandBuffer::kMaxQuads) { return; }
	// A large batch goes up a piece at a time.
	const std::uint32_t pieceQuads = kQuadUploadVertexCount / 4;
	for (std::uint32_t piece = 0; piece < quadCount; piece += pieceQuads)
	{
		DrawQuadPiece(vertices + 4 * piece, std::min(quadCount - piece, pieceQuads));
	}
}

void GLBatchBuffers::BeginStaging(std::size_t quadCount, std::size_t plainQuadCount)
{
	fStaged.Clear(kQuadUploadVertexCount);
	fStagedPlain.Clear(kQuadUploadVertexCount);
	fStaged.Reserve(4 * quadCount);
	fStagedPlain.Reserve(4 * plainQuadCount);
	fStagedNext = 0;
	fStagedPlainNext = 0;
	fStagedExpected[0] = quadCount;
	fStagedExpected[1] = plainQuadCount;
	fStagedReady[0].store(0, std::memory_order_relaxed);
	fStagedReady[1].store(0, std::memory_order_relaxed);
	fStaging = true;
	fStagingEnded = false;
}

void GLBatchBuffers::EndStaging()
{
	{
		std::lock_guard<std::mutex> lock(fStagingMutex);
		fStagingEnded = true;
	}
	fStagingCondition.notify_all();
}

void GLBatchBuffers::WakeStagingWaiters()
{
	// Only a waiter that found too little asleep needs the lock and the
	// wake; the lock orders this with its last look.
	if (0 == fStagingWaiters.load(std::memory_order_seq_cst)) { return; }
	{ std::lock_guard<std::mutex> lock(fStagingMutex); }
	fStagingCondition.notify_all();
}

void GLBatchBuffers::StageQuadList(const std::uint8_t* quads, std::uint32_t quadCount, bool plainFill)
{
	if (!quads || 0 == quadCount) { return; }
	const int layout = plainFill ? 1 : 0;
	// Never past what was begun: the room was made for that many, and the
	// drawing thread reads it without asking for more.
	const std::size_t ready = fStagedReady[layout].load(std::memory_order_relaxed);
	if (ready >= fStagedExpected[layout]) { return; }
	quadCount = static_cast<std::uint32_t>(std::min<std::size_t>(quadCount, fStagedExpected[layout] - ready));
	// A chunk at a time, each handed over as it is written, so a draw on
	// another thread starts on the first while the rest are read.
	for (std::uint32_t first = 0; first < quadCount; first += kStagingChunk)
	{
		const std::uint32_t n = std::min(quadCount - first, kStagingChunk);
		const std::uint8_t* listed = quads + static_cast<std::size_t>(first) * sizeof(const Geometry::Vertex*);
		if (plainFill)
		{
			GatherListedQuads<Geometry::PlainVertex, Geometry::GatherPlainQuad>(listed, n, fStagedPlain.Append(4 * n));
		}
		else
		{
			GatherQuads(listed, n, fStaged.Append(4 * n));
		}
		fStagedReady[layout].store(fStagedReady[layout].load(std::memory_order_relaxed) + n, std::memory_order_seq_cst);
		WakeStagingWaiters();
	}
}

std::size_t GLBatchBuffers::WaitForStaged(int layout, std::size_t count)
{
	std::size_t ready = fStagedReady[layout].load(std::memory_order_acquire);
	if (ready >= count) { return ready; }
	// The stager writes a chunk in some tens of microseconds: a short spin
	// first spares a sleep and a wake.
	for (int spin = 0; spin < 2000; ++spin)
	{
#if defined(__x86_64__) || defined(__i386__)
		__builtin_ia32_pause();
#endif
		ready = fStagedReady[layout].load(std::memory_order_acquire);
		if (ready >= count) { return ready; }
	}
	fStagingWaiters.fetch_add(1, std::memory_order_seq_cst);
	{
		std::unique_lock<std::mutex> lock(fStagingMutex);
		fStagingCondition.wait(lock, [this, layout, count, &ready] {
			ready = fStagedReady[layout].load(std::memory_order_seq_cst);
			// Ended short (a list with nothing to read): what there is.
			return ready >= count || fStagingEnded;
		});
	}
	fStagingWaiters.fetch_sub(1, std::memory_order_seq_cst);
	return ready;
}

std::uint32_t GLBatchBuffers::ReadyPiece(int layout, std::size_t first, std::uint32_t most)
{
	// A piece starts as soon as a chunk of it (or all of it, if smaller)
	// is there, and takes whatever more is.
	const std::size_t ready = WaitForStaged(layout, first + std::min(most, kStagingChunk));
	return ready > first ? static_cast<std::uint32_t>(std::min<std::size_t>(most, ready - first)) : 0;
}

void GLBatchBuffers::WaitUntilStaged()
{
	if (!fStaging) { return; }
	std::unique_lock<std::mutex> lock(fStagingMutex);
	fStagingCondition.wait(lock, [this] { return fStagingEnded; });
}

void GLBatchBuffers::DrawStagedQuads(std::uint32_t quadCount, bool plainFill)
{
	// The lists are drawn in the order they were staged; a count past what
	// was begun draws what is left.
	const int layout = plainFill ? 1 : 0;
	std::size_t& next = plainFill ? fStagedPlainNext : fStagedNext;
	const std::size_t staged = fStagedExpected[layout];
	const std::uint32_t count = static_cast<std::uint32_t>(std::min<std::size_t>(quadCount, staged - std::min(next, staged)));
	if (0 == count) { return; }

	// Drawn from the staged vertices themselves, not copied to a buffer
	// first: the driver reads them during the draw call, and nothing writes
	// them again before the frame is done. Client memory is read only
	// through the default vertex array; the quads' indices stay in their
	// table.
	const GLApi& gl = GL();
	if (!fVAO) { CreateFullArray(); }
	gl.BindVertexArrayOES(0);
	gl.BindBuffer(GL_ARRAY_BUFFER, 0);
	gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, fIBO);
	fBound = true;
	if (plainFill)
	{
		// Texture coordinates and user data stay off: they read as the
		// attributes' constant (0, 0, 0, 1), which no plain fill depends on.
		gl.DisableVertexAttribArray(1);
		gl.DisableVertexAttribArray(3);
	}
	constexpr GLsizei kPlainStride = sizeof(Geometry::PlainVertex);
	const std::uint32_t pieceQuads = kQuadUploadVertexCount / 4;
	for (std::uint32_t piece = 0; piece < count;)
	{
		const std::uint32_t n = ReadyPiece(layout, next + piece, std::min(count - piece, pieceQuads));
		if (0 == n) { break; }
		const std::size_t first = 4 * (next + piece);
		if (plainFill)
		{
			const Geometry::PlainVertex* vertices = fStagedPlain.Data() + first;
			gl.VertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, kPlainStride, &vertices->x);
			gl.VertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, kPlainStride, &vertices->rs);
		}
		else
		{
			SetClientAttributePointers(gl, fStaged.Data() + first);
		}
		DrawBoundQuads(n);
		piece += n;
	}
	if (plainFill)
	{
		// The default array as its other users expect it: all four on.
		gl.EnableVertexAttribArray(1);
		gl.EnableVertexAttribArray(3);
	}
	next += count;
}

void GLBatchBuffers::ClearStaged()
{
	// A frame's worth of quads is held only while that frame is drawn: what
	// grew past a piece goes back to the heap.
	fStaged.Clear(kQuadUploadVertexCount);
	fStagedPlain.Clear(kQuadUploadVertexCount);
	fStagedNext = 0;
	fStagedPlainNext = 0;
	fStagedExpected[0] = fStagedExpected[1] = 0;
	fStagedReady[0].store(0, std::memory_order_relaxed);
	fStagedReady[1].store(0, std::memory_order_relaxed);
	fStaging = false;
	fStagingEnded = false;
}

void GLBatchBuffers::DrawQuadListFromClientMemory(const std::uint8_t* quads, std::uint32_t quadCount)
{
	if (!quads || 0 == quadCount) { return; }
	const GLApi& gl = GL();
	std::vector<Geometry::Vertex> vertices;
	// A table of indices' worth at a time: they reach that far.
	for (std::uint32_t first = 0; first < quadCount; first += GLCommandBuffer::kMaxQuads)
	{
		const std::uint32_t count = std::min(quadCount - first, GLCommandBuffer::kMaxQuads);
		vertices.resize(4 * count);
		GatherQuads(quads + first * sizeof(const Geometry::Vertex*), count, vertices.data());
		gl.BindVertexArrayOES(0);
		gl.BindBuffer(GL_ARRAY_BUFFER, 0);
		SetClientAttributePointers(gl, vertices.data());
		gl.BindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
		gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * count), GL_UNSIGNED_SHORT, GLCommandBuffer::QuadIndices());
	}
}

void GLBatchBuffers::GatherQuads(const std::uint8_t* quads, std::uint32_t count, Geometry::Vertex* destination)
{
	GatherListedQuads<Geometry::Vertex, Geometry::GatherQuad>(quads, count, destination);
}

void GLBatchBuffers::DrawQuadPiece(const Geometry::Vertex* vertices, std::uint32_t quadCount)
{
	// Split where the flushes fall: the index table numbers every quad of
	// the buffer, so a part starts at its own indices.
	Upload(vertices, 4 * quadCount);
	DrawBoundQuads(quadCount);
}

void GLBatchBuffers::DrawBoundQuads(std::uint32_t quadCount)
{
	const GLApi& gl = GL();
	std::uint32_t first = 0;
	while (first < quadCount)
	{
		const std::uint32_t room = std::max<std::uint32_t>(1, (fFlushVertexCount - fUnflushed) / 4);
		const std::uint32_t count = std::min(quadCount - first, room);
		gl.DrawElements(GL_TRIANGLES, static_cast<GLsizei>(6 * count), GL_UNSIGNED_SHORT,
			reinterpret_cast<const void*>(static_cast<std::uintptr_t>(6 * first * sizeof(Geometry::Index))));
		Submitted(4 * count);
		first += count;
	}
}

void GLBatchBuffers::Unbind()
{
	if (!fBound) { return; }
	const GLApi& gl = GL();
	gl.BindVertexArrayOES(0);
	gl.BindBuffer(GL_ARRAY_BUFFER, 0);
	fBound = false;
	fUnflushed = 0;
}

void GLBatchBuffers::Destroy()
{
	// Without a context the names went with it.
	if (fVAO && GLGetApi())
	{
		const GLApi& gl = GL();
		gl.DeleteVertexArraysOES(1, &fVAO);
		gl.DeleteBuffers(1, &fVBO);
		gl.DeleteBuffers(1, &fIBO);
	}
	fVAO = 0;
	fVBO = 0;
	fIBO = 0;
	fVertexCapacity = 0;
	fBound = false;
}

// ----------------------------------------------------------------------------

void GLProgram::Reset(VersionData& data)
{
	data.fProgram = 0;
	data.fVertexShader = 0;
	data.fFragmentShader = 0;
	for (int i = 0; i < 12; ++i)
	{
		data.fUniformLocations[i] = -1;
		data.fTimestamps[i] = 0;
	}
	data.fHeaderNumLines = 0;
	data.fLinked = false;
}

GLProgram::GLProgram()
:	fProgram(nullptr)
{
	for (VersionData& data : fData) { Reset(data); }
}

void GLProgram::Create(CPUResource* resource)
{
	// Versions are built lazily, at their first bind during replay.
	fProgram = static_cast<Program*>(resource);
}

void GLProgram::Update(CPUResource* resource)
{
	fProgram = static_cast<Program*>(resource);
	for (int version = 0; version < Program::kNumVersions; ++version)
	{
		if (fData[version].fProgram)
		{
			Update(static_cast<Program::Version>(version), fData[version]);
		}
	}
}

void GLProgram::Destroy()
{
	const GLApi& gl = GL();
	for (VersionData& data : fData)
	{
		if (data.fProgram)
		{
			gl.DeleteShader(data.fVertexShader);
			gl.DeleteShader(data.fFragmentShader);
			gl.DeleteProgram(data.fProgram);
			Reset(data);
		}
	}
}

void GLProgram::Bind(Program::Version version)
{
	if (version < 0 || version >= Program::kNumVersions || !fProgram) { return; }
	const GLApi& gl = GL();
	VersionData& data = fData[version];
	if (!data.fProgram)
	{
		data.fVertexShader = gl.CreateShader(GL_VERTEX_SHADER);
		data.fFragmentShader = gl.CreateShader(GL_FRAGMENT_SHADER);
		data.fProgram = gl.CreateProgram();
		gl.AttachShader(data.fProgram, data.fVertexShader);
		gl.AttachShader(data.fProgram, data.fFragmentShader);
		Update(version, data);
	}
	// A version that failed to link draws nothing: no program is current.
	gl.UseProgram(data.fLinked ? data.fProgram : 0);
}

std::int32_t GLProgram::GetUniformLocation(std::uint32_t unit, Program::Version version) const
{
	if (unit >= 12 || version < 0 || version >= Program::kNumVersions) { return -1; }
	return fData[version].fUniformLocations[unit];
}

std::uint32_t GLProgram::GetUniformTimestamp(std::uint32_t unit, Program::Version version) const
{
	if (unit >= 12 || version < 0 || version >= Program::kNumVersions) { return 0; }
	return fData[version].fTimestamps[unit];
}

void GLProgram::SetUniformTimestamp(std::uint32_t unit, Program::Version version, std::uint32_t stamp)
{
	if (unit >= 12 || version < 0 || version >= Program::kNumVersions) { return; }
	fData[version].fTimestamps[unit] = stamp;
}

std::uint32_t GLProgram::GetProgramName(Program::Version version) const
{
	return (version >= 0 && version < Program::kNumVersions) ? fData[version].fProgram : 0;
}

namespace
{

// False when the shader did not compile; a verbose program logs why.
bool CheckCompile(const GLApi& gl, GLuint shader, const char* kernel, int startLine, bool verbose)
{
	GLint status = GL_FALSE;
	gl.GetShaderiv(shader, GL_COMPILE_STATUS, &status);
	if (status) { return true; }
	if (verbose)
	{
		GLint length = 0;
		gl.GetShaderiv(shader, GL_INFO_LOG_LENGTH, &length);
		char* log = static_cast<char*>(std::malloc(length > 0 ? static_cast<std::size_t>(length) + 1 : 1));
		if (log)
		{
			log[0] = '\0';
			if (length > 0) { gl.GetShaderInfoLog(shader, length, nullptr, log); log[length] = '\0'; }
			Vun_LogPrintf("ERROR: An error occurred in the %s kernel.\n", kernel);
			Vun_LogPrintf("%s", log);
			Vun_LogPrintf("\tNOTE: Kernel starts at line number (%d), so subtract that from the line numbers above.\n", startLine);
			std::free(log);
		}
	}
	return false;
}

} // namespace

void GLProgram::Update(Program::Version version, VersionData& data)
{
	const GLApi& gl = GL();
	Program* program = fProgram;

	for (GLuint i = 0; i < 4; ++i)
	{
		gl.BindAttribLocation(data.fProgram, i, kAttributeNames[i]);
	}

	UpdateShaderSource(program, version, data);

	const bool verbose = program->IsCompilerVerbose();
	gl.CompileShader(data.fVertexShader);
	CheckCompile(gl, data.fVertexShader, "vertex",
		data.fHeaderNumLines + (verbose ? program->GetVertexShellNumLines() : 0), verbose);
	gl.CompileShader(data.fFragmentShader);
	CheckCompile(gl, data.fFragmentShader, "fragment",
		data.fHeaderNumLines + (verbose ? program->GetFragmentShellNumLines() : 0), verbose);

	gl.LinkProgram(data.fProgram);
	GLint linked = GL_FALSE;
	gl.GetProgramiv(data.fProgram, GL_LINK_STATUS, &linked);
	if (!linked)
	{
		if (verbose)
		{
			GLint length = 0;
			gl.GetProgramiv(data.fProgram, GL_INFO_LOG_LENGTH, &length);
			char* log = static_cast<char*>(std::malloc(length > 0 ? static_cast<std::size_t>(length) + 1 : 1));
			if (log)
			{
				log[0] = '\0';
				if (length > 0) { gl.GetProgramInfoLog(data.fProgram, length, nullptr, log); log[length] = '\0'; }
				Vun_LogPrintf("%s", log);
				std::free(log);
			}
		}
		else
		{
			Vun_LogPrintf("ERROR: A shader failed to compile. To see errors, add the following to the top of your main.lua:\n\tdisplay.setDefault( 'isShaderCompilerVerbose', true )\n");
		}
	}

	data.fLinked = (GL_TRUE == linked);
	if (!data.fLinked)
	{
		// Nothing to ask of a program that did not link: its uniforms are
		// not there, and querying them would leave an error behind.
		for (int unit = 0; unit < 12; ++unit)
		{
			data.fUniformLocations[unit] = -1;
			data.fTimestamps[unit] = 0;
		}
		return;
	}

	for (int unit = 0; unit < 12; ++unit)
	{
		data.fUniformLocations[unit] = gl.GetUniformLocation(data.fProgram, kUniformNames[unit]);
		// Linking resets every uniform value: everything must be sent again.
		data.fTimestamps[unit] = 0;
	}

	gl.UseProgram(data.fProgram);
	gl.Uniform1i(gl.GetUniformLocation(data.fProgram, "u_FillSampler0"), 0);
	gl.Uniform1i(gl.GetUniformLocation(data.fProgram, "u_FillSampler1"), 1);
	gl.Uniform1i(gl.GetUniformLocation(data.fProgram, "u_MaskSampler0"), 2);
	gl.Uniform1i(gl.GetUniformLocation(data.fProgram, "u_MaskSampler1"), 3);
	gl.Uniform1i(gl.GetUniformLocation(data.fProgram, "u_MaskSampler2"), 4);
	gl.UseProgram(0);
}

void GLProgram::UpdateShaderSource(Program* program, Program::Version version, VersionData& data)
{
	const char* header = program->GetHeaderSource() ? program->GetHeaderSource() : "";
	const char* highp = CommandBuffer::GetGpuSupportsHighPrecisionFragmentShaders()
		? "#define FRAGMENT_SHADER_SUPPORTS_HIGHP 1\n" : "#define FRAGMENT_SHADER_SUPPORTS_HIGHP 0\n";
	const char* maskCount = "#define MASK_COUNT 0\n";
	switch (version)
	{
		case Program::kMaskCount1: maskCount = "#define MASK_COUNT 1\n"; break;
		case Program::kMaskCount2: maskCount = "#define MASK_COUNT 2\n"; break;
		case Program::kMaskCount3: maskCount = "#define MASK_COUNT 3\n"; break;
		default: break;
	}
	const char* vertex = program->GetVertexShaderSource() ? program->GetVertexShaderSource() : "";
	const char* fragment = Program::kWireframe == version
		? "void main(){gl_FragColor = vec4(1.0);}"
		: (program->GetFragmentShaderSource() ? program->GetFragmentShaderSource() : "");

	const char* vertexSources[5] = { header, highp, maskCount, "", vertex };
	const char* fragmentSources[5] = { header, highp, maskCount, "", fragment };
	const GLApi& gl = GL();
	gl.ShaderSource(data.fVertexShader, 5, vertexSources, nullptr);
	gl.ShaderSource(data.fFragmentShader, 5, fragmentSources, nullptr);

	if (program->IsCompilerVerbose())
	{
		data.fHeaderNumLines = Program::CountLines(header) + Program::CountLines(highp) + Program::CountLines(maskCount);
	}
}

// ----------------------------------------------------------------------------

std::uint32_t GLTexture::GLFormat(std::int32_t textureFormat)
{
	switch (textureFormat)
	{
		case Texture::kLuminance: return GL_RED_EXT;
		case Texture::kRGB: return GL_RGB;
		case Texture::kRGBA: return GL_RGBA;
		default: return GL_ALPHA;
	}
}

std::uint32_t GLTexture::GLFilter(std::int32_t textureFilter)
{
	return Texture::kLinear == textureFilter ? GL_LINEAR : GL_NEAREST;
}

std::uint32_t GLTexture::GLWrap(std::int32_t textureWrap)
{
	switch (textureWrap)
	{
		case Texture::kMirroredRepeatWrap: return GL_MIRRORED_REPEAT;
		case Texture::kRepeatWrap: return GL_REPEAT;
		default: return GL_CLAMP_TO_EDGE;
	}
}

GLTexture::GLTexture()
:	fCachedFormat(0),
	fCachedWidth(0),
	fCachedHeight(0)
{
}

namespace
{

void SetUnpackAlignment(const GLApi& gl, const Texture* texture)
{
	const std::uint32_t alignment = texture->GetByteAlignment();
	gl.PixelStorei(GL_UNPACK_ALIGNMENT,
		(1 == alignment || 2 == alignment || 4 == alignment || 8 == alignment) ? static_cast<GLint>(alignment) : 4);
}

} // namespace

void GLTexture::Create(CPUResource* resource)
{
	Texture* texture = static_cast<Texture*>(resource);
	const GLApi& gl = GL();
	GLuint name = 0;
	gl.GenTextures(1, &name);
	SetHandle(NameToHandle(name));
	gl.BindTexture(GL_TEXTURE_2D, name);
	const GLint filter = static_cast<GLint>(GLFilter(texture->GetFilter()));
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLWrap(texture->GetWrapX())));
	gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLWrap(texture->GetWrapY())));

	const GLenum format = GLFormat(texture->GetFormat());
	SetUnpackAlignment(gl, texture);
	gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format),
		static_cast<GLsizei>(texture->GetWidth()), static_cast<GLsizei>(texture->GetHeight()),
		0, format, GL_UNSIGNED_BYTE, texture->GetData());
	fCachedFormat = format;
	fCachedWidth = texture->GetWidth();
	fCachedHeight = texture->GetHeight();
	texture->ReleaseData();
}

void GLTexture::Update(CPUResource* resource)
{
	Texture* texture = static_cast<Texture*>(resource);
	const std::uint8_t* data = texture->GetData();
	{
		// Filter and wraps may change without new pixels (render targets).
		const GLApi& gl = GL();
		gl.BindTexture(GL_TEXTURE_2D, GetName());
		const GLint filter = static_cast<GLint>(GLFilter(texture->GetFilter()));
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(GLWrap(texture->GetWrapX())));
		gl.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(GLWrap(texture->GetWrapY())));
	}
	if (data)
	{
		const GLApi& gl = GL();
		gl.BindTexture(GL_TEXTURE_2D, GetName());
		const GLenum format = GLFormat(texture->GetFormat());
		const std::uint32_t width = texture->GetWidth();
		const std::uint32_t height = texture->GetHeight();
		SetUnpackAlignment(gl, texture);
		std::uint32_t first = 0;
		std::uint32_t count = 0;
		const bool same = format == fCachedFormat && width == fCachedWidth && height == fCachedHeight;
		if (same && texture->GetUpdateRows(first, count))
		{
			if (count > 0 && first < height)
			{
				count = count < height - first ? count : height - first;
				const std::size_t stride = static_cast<std::size_t>(width) * Texture::GetBytesPerPixel(texture->GetFormat());
				gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, static_cast<GLint>(first), static_cast<GLsizei>(width),
					static_cast<GLsizei>(count), format, GL_UNSIGNED_BYTE, data + first * stride);
			}
		}
		else if (same)
		{
			gl.TexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height),
				format, GL_UNSIGNED_BYTE, data);
		}
		else
		{
			gl.TexImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(format), static_cast<GLsizei>(width),
				static_cast<GLsizei>(height), 0, format, GL_UNSIGNED_BYTE, data);
			fCachedFormat = format;
			fCachedWidth = width;
			fCachedHeight = height;
		}
	}
	texture->ReleaseData();
}

void GLTexture::Destroy()
{
	GLuint name = GetName();
	if (name)
	{
		GL().DeleteTextures(1, &name);
		SetHandle(nullptr);
	}
}

void GLTexture::Bind(std::uint32_t unit)
{
	const GLApi& gl = GL();
	gl.ActiveTexture(GL_TEXTURE0 + unit);
	gl.BindTexture(GL_TEXTURE_2D, GetName());
}

} // namespace Vun
