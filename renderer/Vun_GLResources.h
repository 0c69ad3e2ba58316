// The OpenGL ES twins of the CPU resources. A twin is made without any GL
// call when its resource is first bound; Create runs at the next swap, Update
// after each invalidation, Destroy before deletion and Bind during replay.
#pragma once

#include "Vun_CPUResource.h"
#include "Vun_Geometry.h"
#include "Vun_Program.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>

namespace Vun
{

inline void* NameToHandle(std::uint32_t name)
{
	return reinterpret_cast<void*>(static_cast<std::uintptr_t>(name));
}

inline std::uint32_t HandleToName(const void* handle)
{
	return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(handle));
}

// Logs a pending GL error with file and line; nothing when there is none.
void GLCheckError(const char* file, int line);
void GLLogError(const char* format, const char* file, int line);

class GLFrameBufferObject : public GPUResource
{
	public:
		void Create(CPUResource* resource) override;
		void Update(CPUResource* resource) override;
		void Destroy() override;
		virtual void Bind();

		std::uint32_t GetName() const { return HandleToName(GetHandle()); }
		// The colour attachment of the currently bound frame buffer.
		std::uint32_t GetTextureName() const;
};

class GLGeometry : public GPUResource
{
	public:
		GLGeometry();

	public:
		void Create(CPUResource* resource) override;
		void Update(CPUResource* resource) override;
		void Destroy() override;
		virtual void Bind();

		std::uint32_t GetVertexArrayName() const { return fVAO; }
		std::uint32_t GetVertexBufferName() const { return fVBO; }
		std::uint32_t GetIndexBufferName() const { return fIBO; }
		std::uint32_t GetVertexCapacity() const { return fVertexCount; }
		std::uint32_t GetIndexCapacity() const { return fIndexCount; }
		// The vertices of a geometry kept in client memory (a batch); null
		// for one stored on the GPU.
		const Geometry::Vertex* GetClientVertices() const;

	private:
		void CreateBuffers(const Geometry* geometry);
		void DestroyBuffers();
		void SetClientPointers(const Geometry* geometry);

	private:
		const void* fPositionStart;
		const void* fTexCoordStart;
		const void* fColorScaleStart;
		const void* fUserDataStart;
		std::uint32_t fVAO;
		std::uint32_t fVBO;
		std::uint32_t fIBO;
		std::uint32_t fVertexCount;
		std::uint32_t fIndexCount;
};

// A frame's staged vertices: grown by doubling and never cleared to zero
// first, since each one is written before it is read.
template <typename T>
class StagedVertices
{
	public:
		// Room for n more at the end.
		T* Append(std::size_t n)
		{
			if (fSize + n > fCapacity)
			{
				const std::size_t capacity = std::max(fSize + n, 2 * fCapacity);
				std::unique_ptr<T[]> grown(new T[capacity]);
				if (fSize) { std::memcpy(grown.get(), fData.get(), fSize * sizeof(T)); }
				fData = std::move(grown);
				fCapacity = capacity;
			}
			T* room = fData.get() + fSize;
			fSize += n;
			return room;
		}
		// Room for n in all, made at once while empty: a frame whose size is
		// known is neither copied as it grows nor held twice meanwhile.
		void Reserve(std::size_t n)
		{
			if (0 == fSize && n > fCapacity)
			{
				fData.reset();
				fData.reset(new T[n]);
				fCapacity = n;
			}
		}
		const T* Data() const { return fData.get(); }
		// Empty again; storage past keep elements goes back to the heap.
		void Clear(std::size_t keep)
		{
			fSize = 0;
			if (fCapacity > keep) { fData.reset(); fCapacity = 0; }
		}

	private:
		std::unique_ptr<T[]> fData;
		std::size_t fSize = 0;
		std::size_t fCapacity = 0;
};

// What batches are drawn from: before each draw the batch's vertices of that
// draw are copied into one stream buffer, and quads take their indices from a
// buffer filled once. The driver then neither scans the indices nor makes a
// buffer of its own for each draw, as it must for vertices in client memory.
// Each renderer has one; Destroy runs with its context current.
class GLBatchBuffers
{
	public:
		GLBatchBuffers();
		~GLBatchBuffers();

		GLBatchBuffers(const GLBatchBuffers&) = delete;
		GLBatchBuffers& operator=(const GLBatchBuffers&) = delete;

	public:
		void Draw(std::uint32_t mode, const Geometry::Vertex* vertices, std::uint32_t count);
		// Quads of 4 vertices each, as two indexed triangles.
		void DrawQuads(const Geometry::Vertex* vertices, std::uint32_t quadCount);
		// Quads listed by a table of pointers to their first vertex
		// (possibly unaligned, as in a command buffer) are staged, a frame's
		// lists one after another, then drawn from there in the same order.
		// Plain colour fills (a program whose output, with a one-texel fill
		// texture, depends on position and colour alone) are staged and go
		// up in the small vertex layout, the texture coordinates and user
		// data left to the attributes' constant values.
		// BeginStaging says how many quads the frame's lists hold in either
		// layout. The lists may then be staged by another thread than the
		// one drawing them, while it draws: each piece is drawn as soon as
		// its first quads are there.
		void BeginStaging(std::size_t quadCount, std::size_t plainQuadCount);
		void StageQuadList(const std::uint8_t* quads, std::uint32_t quadCount, bool plainFill);
		void DrawStagedQuads(std::uint32_t quadCount, bool plainFill);
		// The staging thread has staged every list: it touches nothing of
		// the frame's after this.
		void EndStaging();
		// Waits for EndStaging (when staging was begun).
		void WaitUntilStaged();
		// The end of a replay: what was staged is let go.
		void ClearStaged();
		// Without batch buffers: gathered into client memory and drawn from there.
		static void DrawQuadListFromClientMemory(const std::uint8_t* quads, std::uint32_t quadCount);
		// Leaves neither its vertex array nor its buffer bound (the end of a
		// replay), as the replay of client memory did.
		void Unbind();
		void Destroy();

		std::uint32_t GetVertexBufferName() const { return fVBO; }
		std::uint32_t GetVertexCapacity() const { return fVertexCapacity; }

		// Every so many vertices of a frame's batches, the frame so far is
		// flushed (a larger draw is split there): every kFlushVertexCount,
		// or for a frame that lists many quads every fifth of them (every
		// half of them when the next frame is recorded while it is drawn),
		// at most every kLargestFlushVertexCount.
		static constexpr std::uint32_t kFlushVertexCount = 8192;
		static constexpr std::uint32_t kLargestFlushVertexCount = 32768;
		static constexpr std::uint32_t kFlushesPerListedFrame = 5;
		static constexpr std::uint32_t kFlushesPerOverlappedFrame = 2;
		// Sets the flushes of the frame about to be replayed, which lists
		// listedQuadCount quads; overlapped: the next frame is recorded
		// meanwhile.
		void PlanFlushes(std::size_t listedQuadCount, bool overlapped);
		std::uint32_t GetFlushVertexCount() const { return fFlushVertexCount; }
		// Quads are uploaded, or drawn from where they were staged, at most
		// this many vertices at a time, so the stream buffer stays this small
		// however large a batch grows.
		static constexpr std::uint32_t kQuadUploadVertexCount = 8192;

	private:
		static void GatherQuads(const std::uint8_t* quads, std::uint32_t count, Geometry::Vertex* destination);
		// The vertex array, stream buffer and quad index table of the full
		// layout; leaves them bound.
		void CreateFullArray();
		void Upload(const Geometry::Vertex* vertices, std::uint32_t count);
		// Uploads quadCount quads (at most a piece) and draws them.
		void DrawQuadPiece(const Geometry::Vertex* vertices, std::uint32_t quadCount);
		void Submitted(std::uint32_t vertexCount);
		// Draws the first quadCount quads the bound vertex array points at
		// (a buffer or staged vertices), split where the flushes fall.
		void DrawBoundQuads(std::uint32_t quadCount);

	private:
		std::uint32_t fVAO;
		std::uint32_t fVBO;
		std::uint32_t fIBO;
		std::uint32_t fVertexCapacity;
		std::uint32_t fUnflushed;
		std::uint32_t fFlushVertexCount;
		bool fBound;
		// The frame's listed quads in either layout, and how many of each
		// have been drawn.
		StagedVertices<Geometry::Vertex> fStaged;
		StagedVertices<Geometry::PlainVertex> fStagedPlain;
		std::size_t fStagedNext;
		std::size_t fStagedPlainNext;
		// Quads to stage in either layout (full, plain), and how many of
		// them the staging thread has written so far.
		std::size_t fStagedExpected[2] = { 0, 0 };
		std::atomic<std::size_t> fStagedReady[2] = { 0, 0 };
		bool fStaging = false;
		bool fStagingEnded = false;
		std::atomic<int> fStagingWaiters{ 0 };
		std::mutex fStagingMutex;
		std::condition_variable fStagingCondition;
		// Waits until at least count quads of a layout are staged (all of
		// them once staging has ended); returns how many are.
		std::size_t WaitForStaged(int layout, std::size_t count);
		void WakeStagingWaiters();
		// How many quads from first (at most most) a piece draws, once
		// they are staged.
		std::uint32_t ReadyPiece(int layout, std::size_t first, std::uint32_t most);
		// Quads are staged and handed over this many at a time.
		static constexpr std::uint32_t kStagingChunk = 512;
};

class GLProgram : public GPUResource
{
	public:
		struct VersionData
		{
			std::uint32_t fProgram;
			std::uint32_t fVertexShader;
			std::uint32_t fFragmentShader;
			std::int32_t fUniformLocations[12];
			std::uint32_t fTimestamps[12];
			std::int32_t fHeaderNumLines;
			// Whether the last link succeeded: a program that failed is never
			// made current (that would be an error).
			bool fLinked;
		};

		static void Reset(VersionData& data);

	public:
		GLProgram();

	public:
		void Create(CPUResource* resource) override;
		void Update(CPUResource* resource) override;
		void Destroy() override;
		virtual void Bind(Program::Version version);

		std::int32_t GetUniformLocation(std::uint32_t unit, Program::Version version) const;
		std::uint32_t GetUniformTimestamp(std::uint32_t unit, Program::Version version) const;
		void SetUniformTimestamp(std::uint32_t unit, Program::Version version, std::uint32_t stamp);
		std::uint32_t GetProgramName(Program::Version version) const;
		Program* GetProgram() const { return fProgram; }

	private:
		void Update(Program::Version version, VersionData& data);
		void UpdateShaderSource(Program* program, Program::Version version, VersionData& data);

	private:
		VersionData fData[Program::kNumVersions];
		Program* fProgram;
};

class GLTexture : public GPUResource
{
	public:
		GLTexture();

	public:
		void Create(CPUResource* resource) override;
		void Update(CPUResource* resource) override;
		void Destroy() override;
		virtual void Bind(std::uint32_t unit);

		std::uint32_t GetName() const { return HandleToName(GetHandle()); }

		static std::uint32_t GLFormat(std::int32_t textureFormat);
		static std::uint32_t GLFilter(std::int32_t textureFilter);
		static std::uint32_t GLWrap(std::int32_t textureWrap);

	protected:
		std::uint32_t fCachedFormat;
		std::uint32_t fCachedWidth;
		std::uint32_t fCachedHeight;
};

} // namespace Vun
