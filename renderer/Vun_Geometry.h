// The vertices and 16-bit indices of one drawable. Most geometries stay on
// the CPU and are copied into the renderer's batch; one stored on the GPU has
// its own buffers and is drawn by itself.
#pragma once

#include "Vun_Array.h"
#include "Vun_CPUResource.h"
#include "Vun_PendingReplay.h"

#include <cstddef>
#include <cstdint>

namespace Vun
{

class Geometry : public CPUResource
{
	public:
		typedef enum _Mode : std::int32_t
		{
			kTriangleStrip = 0,
			kTriangleFan,
			kTriangles,
			kIndexedTriangles,
			kLineLoop,
			kLines,

			kNumModes
		}
		Mode;

		// Also the GPU vertex layout: 44 bytes, native byte order.
		struct Vertex
		{
			float x, y, z;
			float u, v, q;
			std::uint8_t rs, gs, bs, as;
			float ux, uy, uz, uw;

			void Zero();
			// Colour bytes and user data are set only when given; z and q stay.
			void Set(float x, float y, float u, float v, const std::uint8_t* color, const float* userData);
			void SetPos(float px, float py) { x = px; y = py; }

			static void SetColor4ub(std::uint32_t count, Vertex* vertices,
				std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);
			static void SetColor(std::uint32_t count, Vertex* vertices, float r, float g, float b, float a);
		};

		typedef std::uint16_t Index;

	public:
		Geometry(Vun_Allocator* allocator, Mode mode, std::uint32_t verticesAllocated,
			std::uint32_t indicesAllocated, bool storedOnGPU);
		Geometry(const Geometry& other);
		~Geometry() override;

		Geometry& operator=(const Geometry&) = delete;

	public:
		ResourceType GetType() const override { return kGeometry; }
		void Allocate() override;
		void Deallocate() override;
		// Contents are copied by the renderer when drawn (else a quad is read
		// from the geometry itself when the frame is replayed).
		virtual bool RequiresCopy() const { return true; }

	public:
		Mode GetPrimitiveType() const { return static_cast<Mode>(fMode); }
		void SetPrimitiveType(Mode mode) { fMode = static_cast<std::uint8_t>(mode); }
		std::uint32_t GetVerticesAllocated() const { return fVerticesAllocated; }
		std::uint32_t GetIndicesAllocated() const { return fIndicesAllocated; }
		bool GetStoredOnGPU() const { return fStoredOnGPU; }

		std::uint32_t GetVerticesUsed() const { return fVerticesUsed; }
		void SetVerticesUsed(std::uint32_t n) { fVerticesUsed = n; }
		std::uint32_t GetIndicesUsed() const { return fIndicesUsed; }
		void SetIndicesUsed(std::uint32_t n) { fIndicesUsed = n; }

		// A quad held compact is expanded to full vertices for whoever asks
		// for them (the values do not change), and stays so until the next Edit.
		// Whoever may write them waits for a replay still reading them, as
		// every writer of this class does.
		Vertex* GetVertexData()
		{
			PendingReplay::WaitForReads();
			if (fCompact) { ExpandToHeap(); }
			return fVertexData;
		}
		const Vertex* GetVertexData() const
		{
			if (fCompact) { const_cast<Geometry*>(this)->ExpandToHeap(); }
			return fVertexData;
		}
		// Whether there are vertices at all, without expanding a compact quad.
		bool HasVertexData() const { return fCompact || nullptr != fVertexData; }
		Index* GetIndexData() { PendingReplay::WaitForReads(); return fIndexData; }
		const Index* GetIndexData() const { return fIndexData; }

		void Resize(std::uint32_t vertices, std::uint32_t indices, bool keep);
		void Resize(std::uint32_t vertices, bool keep) { Resize(vertices, 0, keep); }
		void Append(const Vertex& vertex);

		bool HitTest(float x, float y) const;

		// Moves every used vertex by (dx, dy).
		void Translate(float dx, float dy);

		// A quad is held compact (see QuadGeometry) while its four vertices
		// are plain: the strip's corners (x0,y0), (x0,y1), (x1,y0), (x1,y1)
		// with texture coordinates in the same pattern, z = 0, q = 1, one
		// colour and no user data. Anything else is held in full.
		bool IsCompact() const { return fCompact; }
		// The four vertices of a compact quad.
		void ExpandQuad(Vertex* out) const;
		// New positions for a compact quad's strip corners (z stays 0): taken
		// when they are still an upright box, else nothing changes and the
		// result is false.
		bool MoveCompactQuad(const float (&x)[4], const float (&y)[4]);

		// The renderer lists a quad kept until the replay as one pointer:
		// its vertices, or the geometry itself when it is compact.
		const Vertex* ListedQuad() const;
		// Writes a listed quad's four vertices to out.
		static void GatherQuad(const Vertex* listed, Vertex* out);
		// A vertex of the small layout plain colour fills are drawn from:
		// what such a fill reads of a vertex, its position and colour.
		struct PlainVertex
		{
			float x, y;
			std::uint8_t rs, gs, bs, as;
		};
		// The same in the small layout.
		static void GatherPlainQuad(const Vertex* listed, PlainVertex* out);
		// Asks for a listed quad's storage, some quads ahead of its gather.
		static void PrefetchListedQuad(const Vertex* listed)
		{
			const char* p = reinterpret_cast<const char*>(
				reinterpret_cast<std::uintptr_t>(listed) & ~static_cast<std::uintptr_t>(1u));
			__builtin_prefetch(p);
			__builtin_prefetch(p + 64);
		}

		// Writers change the vertices inside an Edit: a compact quad is
		// expanded for the while and held compact again afterwards if it is
		// still plain. Resize before, not during, an Edit.
		class Edit
		{
			public:
				explicit Edit(Geometry& geometry);
				~Edit();

				Edit(const Edit&) = delete;
				Edit& operator=(const Edit&) = delete;

				Vertex* Vertices() const { return fVertices; }

			private:
				Geometry& fGeometry;
				Vertex* fVertices;
				Vertex fScratch[4];
		};

		void AttachPerVertexColors(Array<std::uint32_t>* colors, std::uint32_t count);
		const std::uint32_t* GetPerVertexColorData() const;
		bool SetVertexColor(std::uint32_t index, std::uint32_t color);

	protected:
		// For a subclass that keeps room for its first vertices inside itself
		// (see InlineGeometry): storage holds capacity vertices, used whenever
		// the geometry needs no more, and is never freed.
		Geometry(Vun_Allocator* allocator, Mode mode, Vertex* storage, std::uint8_t capacity);

		// The compact form of a plain quad (see IsCompact); its colour is
		// kept with the geometry's members.
		struct CompactQuad
		{
			float x[2], y[2];
			float u[2], v[2];
		};

		// For a subclass that keeps room for a compact quad right after the
		// geometry's members (see QuadGeometry): the geometry starts as a
		// compact quad of four zero vertices.
		Geometry(Vun_Allocator* allocator, Mode mode, CompactQuad* room);

	private:
		CompactQuad* QuadRoom();
		const CompactQuad* QuadRoom() const;
		// A compact quad goes to full vertices on the heap.
		void ExpandToHeap();
		// The four vertices, just written, are held compact if they are plain
		// (and the geometry has room), else in full.
		void Settle(const Vertex* vertices);
		void StartCompact();

	private:
		// The inline storage: it follows the geometry's own members (see
		// InlineGeometry); null without one.
		Vertex* InlineVertices();
		// A buffer for n vertices: the inline storage when it is large enough,
		// else the heap.
		Vertex* NewVertexBuffer(std::uint32_t n);
		void FreeVertexBuffer(Vertex* vertices);
		// Allocate and Deallocate without waiting for a replay (for a geometry
		// no replay has read yet).
		void AllocateStorage();
		void FreeStorage();

	private:
		std::uint32_t fVerticesAllocated;
		std::uint32_t fIndicesAllocated;
		std::uint8_t fMode;
		std::uint8_t fInlineCapacity;
		bool fStoredOnGPU : 1;
		bool fQuadRoom : 1;
		bool fCompact : 1;
		// A compact quad's colour, in bytes the other members leave free.
		std::uint8_t fQuadColor[4];
		Array<std::uint32_t>* fPerVertexColors;
		Vertex* fVertexData;
		Index* fIndexData;
		std::uint32_t fVerticesUsed;
		std::uint32_t fIndicesUsed;
};

// A geometry with room for N vertices in its own block: a small drawable
// such as a rectangle's fill makes one allocation, and its vertices sit next
// to the geometry in memory. Its owner writes it only while preparing, never
// between drawing it and the replay of that frame (nor deletes it then), so
// the renderer reads a quad of it at replay instead of copying it.
template <std::uint8_t N>
class InlineGeometry : public Geometry
{
	public:
		InlineGeometry(Vun_Allocator* allocator, Mode mode)
		:	Geometry(allocator, mode, fStorage, N)
		{
		}

		InlineGeometry(const InlineGeometry&) = delete;

		bool RequiresCopy() const override { return false; }

	private:
		Vertex fStorage[N];
};

// A quad (a rectangle's fill) that holds its four vertices compact while they
// are plain: 32 bytes instead of four GPU vertices. Its owner writes it only
// while preparing, as with InlineGeometry, so the renderer lists it too; the
// replay expands it straight into the upload.
class QuadGeometry : public Geometry
{
	public:
		QuadGeometry(Vun_Allocator* allocator)
		:	Geometry(allocator, kTriangleStrip, &fRoom)
		{
		}

		QuadGeometry(const QuadGeometry&) = delete;

		bool RequiresCopy() const override { return false; }

	private:
		CompactQuad fRoom;
};

// The storage starts right after the geometry's members, where
// Geometry::InlineVertices looks for it.
static_assert(sizeof(InlineGeometry<4>) == sizeof(Geometry) + 4 * sizeof(Geometry::Vertex),
	"inline vertices follow the geometry");

static_assert(sizeof(QuadGeometry) == sizeof(Geometry) + 32, "the compact room follows the geometry");

static_assert(sizeof(Geometry::Vertex) == 44, "the GPU vertex layout is 44 bytes");
static_assert(offsetof(Geometry::Vertex, x) == 0, "position at 0");
static_assert(offsetof(Geometry::Vertex, u) == 12, "texture coordinates at 12");
static_assert(offsetof(Geometry::Vertex, rs) == 24, "colour scale at 24");
static_assert(offsetof(Geometry::Vertex, ux) == 28, "user data at 28");

// The renderer's batch geometries: buckets of power-of-two sizes, double
// buffered so that a geometry drawn in one frame is not refilled in the next
// while that frame may still be replayed. Once it has been replayed, the
// next frame refills the same geometries, so a renderer that replays each
// frame before recording the next keeps one set, not two.
class GeometryPool
{
	public:
		class Bucket
		{
			public:
				Bucket(Vun_Allocator* allocator, std::uint32_t vertexCount);

			public:
				Geometry* GetOrCreate();
				std::uint32_t GetVertexCount() const { return fVertexCount; }
				void ResetHandedOut() { fHandedOut = 0; }
				std::int32_t GetGeometryCount() const { return fGeometries.Length(); }

			private:
				Vun_Allocator* fAllocator;
				PtrArray<Geometry> fGeometries;
				std::uint32_t fVertexCount;
				std::uint32_t fHandedOut;
		};

	public:
		GeometryPool(Vun_Allocator* allocator, std::uint32_t minimumVertexCount);
		~GeometryPool();

		GeometryPool(const GeometryPool&) = delete;
		GeometryPool& operator=(const GeometryPool&) = delete;

	public:
		Geometry* GetOrCreate(std::uint32_t vertexCount);
		void Swap();
		// The geometries handed to the last Swap have been replayed: the next
		// frame takes them again.
		void Replayed();

		std::int32_t GetBucketCount() const { return fCurrent->Length(); }

	private:
		Vun_Allocator* fAllocator;
		PtrArray<Bucket>* fPrevious;
		PtrArray<Bucket>* fCurrent;
		std::uint32_t fMinimumVertexCount;
		std::uint32_t fMinimumLog2;
};

} // namespace Vun
