/*
 * Keeps the vertices and indices of a drawable, tests points against its triangles, and recycles
 * batch geometries between frames. Vertices live in one of three places: a heap buffer, storage
 * inside the object, or a compact quad of shared edges plus one colour. While the compact flag is
 * set, the vertex pointer is null, so code must check the flag before using the pointer. Edits
 * expand a compact quad into scratch and settle it again when they end. Calls that write or
 * replace vertex storage first wait for a pending replay, which may still read it.
 */
#include "Vun_Geometry.h"
#include "Vun_Math.h"
#include "Vun_RGBA.h"

#include <cassert>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace Vun
{

// ----------------------------------------------------------------------------

void Geometry::Vertex::Zero()
{
	// This clears q as well, so four zeroed vertices do not count as a plain quad, which needs q =
	// 1.
	std::memset(this, 0, sizeof(*this));
}

void Geometry::Vertex::Set(float px, float py, float pu, float pv, const std::uint8_t* color, const float* userData)
{
	x = px;
	y = py;
	u = pu;
	v = pv;
	if (color)
	{
		rs = color[0];
		gs = color[1];
		bs = color[2];
		as = color[3];
	}
	if (userData)
	{
		ux = userData[0];
		uy = userData[1];
		uz = userData[2];
		uw = userData[3];
	}
}

void Geometry::Vertex::SetColor4ub(std::uint32_t count, Vertex* vertices,
	std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
{
	for (std::uint32_t i = 0; i < count; ++i)
	{
		vertices[i].rs = r;
		vertices[i].gs = g;
		vertices[i].bs = b;
		vertices[i].as = a;
	}
}

void Geometry::Vertex::SetColor(std::uint32_t count, Vertex* vertices, float r, float g, float b, float a)
{
	// The casts drop the fraction: 0.5 gives 127.5 and is stored as 127. Inputs should lie in 0 to
	// 1, since converting a float whose whole part does not fit the byte is undefined in C++.
	SetColor4ub(count, vertices,
		static_cast<std::uint8_t>(r * 255.0f), static_cast<std::uint8_t>(g * 255.0f),
		static_cast<std::uint8_t>(b * 255.0f), static_cast<std::uint8_t>(a * 255.0f));
}

// ----------------------------------------------------------------------------

Geometry::Geometry(Vun_Allocator* allocator, Mode mode, std::uint32_t verticesAllocated,
	std::uint32_t indicesAllocated, bool storedOnGPU)
:	CPUResource(allocator),
	fVerticesAllocated(verticesAllocated),
	fIndicesAllocated(indicesAllocated),
	fMode(static_cast<std::uint8_t>(mode)),
	fInlineCapacity(0),
	fStoredOnGPU(storedOnGPU),
	fQuadRoom(false),
	fCompact(false),
	fQuadColor(),
	fPerVertexColors(nullptr),
	fVertexData(nullptr),
	fIndexData(nullptr),
	fVerticesUsed(0),
	fIndicesUsed(0)
{
	AllocateStorage();
}

// Starts with no vertices allocated and a null vertex pointer; the inline storage is taken up only
// by a later Resize. With a capacity of 4, a Resize to 4 vertices uses it and one to 5 goes to the
// heap.
Geometry::Geometry(Vun_Allocator* allocator, Mode mode, Vertex* storage, std::uint8_t capacity)
:	CPUResource(allocator),
	fVerticesAllocated(0),
	fIndicesAllocated(0),
	fMode(static_cast<std::uint8_t>(mode)),
	fInlineCapacity(capacity),
	fStoredOnGPU(false),
	fQuadRoom(false),
	fCompact(false),
	fQuadColor(),
	fPerVertexColors(nullptr),
	fVertexData(nullptr),
	fIndexData(nullptr),
	fVerticesUsed(0),
	fIndicesUsed(0)
{
	// The room is found again from the geometry's own address.
	assert(storage == InlineVertices());
	(void)storage;
}

// Delegating with capacity 0 makes InlineVertices return null, so the bytes after the members are
// used only as a compact quad. Four vertices are allocated, but the used count stays 0 until the
// owner sets it.
Geometry::Geometry(Vun_Allocator* allocator, Mode mode, CompactQuad* room)
:	Geometry(allocator, mode, static_cast<Vertex*>(nullptr), 0)
{
	fVerticesAllocated = 4;
	fQuadRoom = true;
	// The room is found again from the geometry's own address.
	assert(room == QuadRoom());
	(void)room;
	StartCompact();
}

Geometry::CompactQuad* Geometry::QuadRoom()
{
	if (!fQuadRoom) { return nullptr; }
	return reinterpret_cast<CompactQuad*>(reinterpret_cast<unsigned char*>(this) + sizeof(Geometry));
}

const Geometry::CompactQuad* Geometry::QuadRoom() const
{
	return const_cast<Geometry*>(this)->QuadRoom();
}

void Geometry::StartCompact()
{
	// Needs fQuadRoom set, as QuadRoom is null otherwise. The zeroed room still expands to
	// vertices with q = 1, because ExpandQuad supplies z and q itself.
	std::memset(QuadRoom(), 0, sizeof(CompactQuad));
	std::memset(fQuadColor, 0, sizeof(fQuadColor));
	fCompact = true;
}

void Geometry::ExpandQuad(Vertex* out) const
{
	// A copy first: out could alias the room as far as the compiler knows.
	const CompactQuad quad = *QuadRoom();
	Vertex corner;
	corner.z = 0.0f;
	corner.q = 1.0f;
	corner.rs = fQuadColor[0];
	corner.gs = fQuadColor[1];
	corner.bs = fQuadColor[2];
	corner.as = fQuadColor[3];
	corner.ux = corner.uy = corner.uz = corner.uw = 0.0f;
	// The high bit of the corner number picks x and u, the low bit y and v. Corner 2, for example,
	// takes x[1] and y[0].
	for (int i = 0; i < 4; ++i)
	{
		corner.x = quad.x[i >> 1];
		corner.y = quad.y[i & 1];
		corner.u = quad.u[i >> 1];
		corner.v = quad.v[i & 1];
		out[i] = corner;
	}
}

// Callers check fCompact first. The vertex pointer is null in that state, so overwriting it loses
// no buffer. The room keeps its old values, so a pointer listed earlier by ListedQuad can still be
// gathered.
void Geometry::ExpandToHeap()
{
	Vertex* vertices = static_cast<Vertex*>(std::malloc(4 * sizeof(Vertex)));
	ExpandQuad(vertices);
	fVertexData = vertices;
	fCompact = false;
}

namespace
{

// Unlike ==, this tells 0.0 from -0.0 and accepts two NaNs with the same bits. The compact form
// keeps one value for each pair, so only identical bits can be merged without changing a vertex.
bool SameBits(float a, float b)
{
	return 0 == std::memcmp(&a, &b, sizeof(float));
}

// Whether four strip corners are an upright box: x shared by corners 0 and 1
// and by 2 and 3, y by 0 and 2 and by 1 and 3 (bit for bit).
bool IsBox(float x0, float x1, float x2, float x3, float y0, float y1, float y2, float y3)
{
	return SameBits(x0, x1) && SameBits(x2, x3) && SameBits(y0, y2) && SameBits(y1, y3);
}

// Exact comparisons of the words of the vertices: expanding the compact form
// gives back the very bytes.
bool IsPlainQuad(const Geometry::Vertex* v)
{
	static_assert(sizeof(Geometry::Vertex) == 11 * sizeof(std::uint32_t), "eleven words a vertex");
	enum { kX, kY, kZ, kU, kV, kQ, kColor, kUser };
	std::uint32_t w[4][11];
	std::memcpy(w, v, sizeof(w));
	const std::uint32_t one = 0x3F800000u;
	// Collects every mismatching bit, so one test at the end decides for all four vertices. A z or
	// user value of -0.0 has its sign bit set and therefore makes the quad not plain.
	std::uint32_t differ = 0;
	for (int i = 0; i < 4; ++i)
	{
		differ |= w[i][kZ] | (w[i][kQ] ^ one) | (w[i][kColor] ^ w[0][kColor])
			| w[i][kUser] | w[i][kUser + 1] | w[i][kUser + 2] | w[i][kUser + 3];
	}
	differ |= (w[0][kX] ^ w[1][kX]) | (w[2][kX] ^ w[3][kX]) | (w[0][kY] ^ w[2][kY]) | (w[1][kY] ^ w[3][kY]);
	differ |= (w[0][kU] ^ w[1][kU]) | (w[2][kU] ^ w[3][kU]) | (w[0][kV] ^ w[2][kV]) | (w[1][kV] ^ w[3][kV]);
	return 0 == differ;
}

} // namespace

// Runs when an Edit ends, with either the Edit's scratch or the geometry's own buffer. If the
// geometry was already held in full and is still not plain, the writes are in place and nothing is
// left to do.
void Geometry::Settle(const Vertex* vertices)
{
	if (!fQuadRoom || !vertices) { return; }
	if (4 == fVerticesAllocated && 0 == fIndicesAllocated && IsPlainQuad(vertices))
	{
		CompactQuad& quad = *QuadRoom();
		// Corners 0 and 2 supply the two x and u values, corners 0 and 1 the two y and v values;
		// the plain test has shown that the remaining corners repeat them.
		quad.x[0] = vertices[0].x;
		quad.x[1] = vertices[2].x;
		quad.y[0] = vertices[0].y;
		quad.y[1] = vertices[1].y;
		quad.u[0] = vertices[0].u;
		quad.u[1] = vertices[2].u;
		quad.v[0] = vertices[0].v;
		quad.v[1] = vertices[1].v;
		fQuadColor[0] = vertices[0].rs;
		fQuadColor[1] = vertices[0].gs;
		fQuadColor[2] = vertices[0].bs;
		fQuadColor[3] = vertices[0].as;
		// Freed only after the values are read, because vertices may be this very buffer. After an
		// edit in scratch the pointer is null and the call does nothing.
		std::free(fVertexData);
		fVertexData = nullptr;
		fCompact = true;
		return;
	}
	if (fCompact)
	{
		// Written in the edit's scratch: they go to the heap in full.
		fVertexData = static_cast<Vertex*>(std::malloc(4 * sizeof(Vertex)));
		std::memcpy(fVertexData, vertices, 4 * sizeof(Vertex));
		fCompact = false;
	}
}

// Texture coordinates and colour stay as they are. For x = {10, 10, 50, 50} and y = {20, 40, 20,
// 40} the room gets x = {10, 50} and y = {20, 40}. On false, which also covers a quad not held
// compact, the caller has to write the corners another way, such as through an Edit.
bool Geometry::MoveCompactQuad(const float (&x)[4], const float (&y)[4])
{
	PendingReplay::WaitForReads();
	if (!fCompact || !IsBox(x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3])) { return false; }
	CompactQuad& quad = *QuadRoom();
	quad.x[0] = x[0];
	quad.x[1] = x[2];
	quad.y[0] = y[0];
	quad.y[1] = y[1];
	return true;
}

// The result may be a tagged address, so it must not be read as a vertex directly: GatherQuad and
// GatherPlainQuad test the low bit and clear it first.
const Geometry::Vertex* Geometry::ListedQuad() const
{
	if (!fCompact) { return fVertexData; }
	// Geometries are aligned to more than 2 bytes: the low bit tells them
	// from vertices.
	return reinterpret_cast<const Vertex*>(reinterpret_cast<std::uintptr_t>(this) | 1u);
}

void Geometry::GatherQuad(const Vertex* listed, Vertex* out)
{
	const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(listed);
	if (bits & 1u)
	{
		reinterpret_cast<const Geometry*>(bits & ~static_cast<std::uintptr_t>(1u))->ExpandQuad(out);
	}
	else
	{
		std::memcpy(out, listed, 4 * sizeof(Vertex));
	}
}

// Depth, texture coordinates and user data are dropped, so this suits only draws that need none of
// them. The compact branch reads the room directly and skips building full vertices.
void Geometry::GatherPlainQuad(const Vertex* listed, PlainVertex* out)
{
	static_assert(sizeof(PlainVertex) == 3 * sizeof(std::uint32_t), "three words a plain vertex");
	const std::uintptr_t bits = reinterpret_cast<std::uintptr_t>(listed);
	if (bits & 1u)
	{
		const Geometry* geometry = reinterpret_cast<const Geometry*>(bits & ~static_cast<std::uintptr_t>(1u));
		const CompactQuad quad = *geometry->QuadRoom();
		PlainVertex corner;
		corner.rs = geometry->fQuadColor[0];
		corner.gs = geometry->fQuadColor[1];
		corner.bs = geometry->fQuadColor[2];
		corner.as = geometry->fQuadColor[3];
		for (int i = 0; i < 4; ++i)
		{
			corner.x = quad.x[i >> 1];
			corner.y = quad.y[i & 1];
			out[i] = corner;
		}
		return;
	}
	for (int i = 0; i < 4; ++i)
	{
		out[i].x = listed[i].x;
		out[i].y = listed[i].y;
		out[i].rs = listed[i].rs;
		out[i].gs = listed[i].gs;
		out[i].bs = listed[i].bs;
		out[i].as = listed[i].as;
	}
}

// For a compact quad the vertices point into the Edit's own scratch, so the pointer is valid only
// as long as the Edit lives. The changes reach the geometry when it is destroyed.
Geometry::Edit::Edit(Geometry& geometry)
:	fGeometry(geometry),
	fVertices(geometry.fCompact ? fScratch : geometry.fVertexData)
{
	PendingReplay::WaitForReads();
	if (geometry.fCompact) { geometry.ExpandQuad(fScratch); }
}

Geometry::Edit::~Edit()
{
	fGeometry.Settle(fVertices);
}

void Geometry::Translate(float dx, float dy)
{
	PendingReplay::WaitForReads();
	// The shortcut moves all four corners, so it is valid only when all four are used. With two
	// used and a nonzero dy, corners 0 and 1 would move away from 2 and 3; the Edit below handles
	// that and stores the result in full if it is no longer a box.
	if (fCompact && 4 == fVerticesUsed)
	{
		// The same sums as vertex by vertex: the quad stays plain.
		CompactQuad& quad = *QuadRoom();
		quad.x[0] += dx;
		quad.x[1] += dx;
		quad.y[0] += dy;
		quad.y[1] += dy;
		return;
	}
	Edit edit(*this);
	Vertex* v = edit.Vertices();
	// The used count can be nonzero without a buffer, for instance after Deallocate, hence the
	// test of v.
	for (std::uint32_t i = 0; v && i < fVerticesUsed; ++i)
	{
		v[i].x += dx;
		v[i].y += dy;
	}
}

Geometry::Vertex* Geometry::InlineVertices()
{
	if (0 == fInlineCapacity) { return nullptr; }
	return reinterpret_cast<Vertex*>(reinterpret_cast<unsigned char*>(this) + sizeof(Geometry));
}

// The copy is a plain Geometry with no room behind its members, so its vertices go to the heap
// even if the source was inline or compact. Per-vertex colours are not carried over.
Geometry::Geometry(const Geometry& other)
:	CPUResource(other.GetAllocator()),
	fVerticesAllocated(other.fVerticesAllocated),
	fIndicesAllocated(other.fIndicesAllocated),
	fMode(other.fMode),
	fInlineCapacity(0),
	fStoredOnGPU(other.fStoredOnGPU),
	fQuadRoom(false),
	fCompact(false),
	fQuadColor(),
	fPerVertexColors(nullptr),
	fVertexData(nullptr),
	fIndexData(nullptr),
	fVerticesUsed(other.fVerticesUsed),
	fIndicesUsed(other.fIndicesUsed)
{
	AllocateStorage();
	if (fVertexData && other.fCompact)
	{
		// A compact source has exactly four vertices allocated, and the copy has the same count,
		// so the expansion fits.
		other.ExpandQuad(fVertexData);
	}
	else if (fVertexData && other.fVertexData)
	{
		std::memcpy(fVertexData, other.fVertexData, sizeof(Vertex) * fVerticesAllocated);
	}
	if (fIndexData && other.fIndexData)
	{
		std::memcpy(fIndexData, other.fIndexData, sizeof(Index) * fIndicesAllocated);
	}
}

Geometry::~Geometry()
{
	// Waits for the replay before freeing, so that no buffer disappears while it is being read.
	Deallocate();
}

Geometry::Vertex* Geometry::NewVertexBuffer(std::uint32_t n)
{
	if (0 == n) { return nullptr; }
	if (n <= fInlineCapacity) { return InlineVertices(); }
	return static_cast<Vertex*>(std::malloc(sizeof(Vertex) * n));
}

void Geometry::FreeVertexBuffer(Vertex* vertices)
{
	// Inline storage is part of the object and must not reach free.
	if (vertices != InlineVertices()) { std::free(vertices); }
}

// Old contents are discarded, not carried over; use Resize with keep to retain them.
void Geometry::Allocate()
{
	PendingReplay::WaitForReads();
	AllocateStorage();
}

void Geometry::AllocateStorage()
{
	FreeStorage();
	if (fQuadRoom && 4 == fVerticesAllocated && 0 == fIndicesAllocated)
	{
		StartCompact();
		return;
	}
	fVertexData = NewVertexBuffer(fVerticesAllocated);
	if (fIndicesAllocated > 0)
	{
		fIndexData = static_cast<Index*>(std::malloc(sizeof(Index) * fIndicesAllocated));
	}
}

void Geometry::Deallocate()
{
	PendingReplay::WaitForReads();
	FreeStorage();
}

// The allocated and used counts are left alone, so a later Allocate rebuilds buffers of the same
// size. The pointers are nulled, which makes a second call harmless.
void Geometry::FreeStorage()
{
	FreeVertexBuffer(fVertexData);
	fVertexData = nullptr;
	fCompact = false;
	std::free(fIndexData);
	fIndexData = nullptr;
}

void Geometry::Resize(std::uint32_t vertices, std::uint32_t indices, bool keep)
{
	PendingReplay::WaitForReads();
	if (fCompact)
	{
		if (4 == vertices && 0 == indices)
		{
			// Still a quad: it stays compact (its values are as good as any
			// when they need not be kept).
			fVerticesAllocated = vertices;
			fIndicesAllocated = indices;
			if (fVerticesUsed > vertices) { fVerticesUsed = vertices; }
			return;
		}
		// The vertices must be in a real buffer before the code below can copy them into the new
		// one.
		ExpandToHeap();
	}
	fVerticesAllocated = vertices;
	fIndicesAllocated = indices;
	// Used counts are only lowered here; growing leaves them as they were.
	if (fVerticesUsed > vertices) { fVerticesUsed = vertices; }
	if (fIndicesUsed > indices) { fIndicesUsed = indices; }

	Vertex* oldVertices = fVertexData;
	Index* oldIndices = fIndexData;
	fVertexData = NewVertexBuffer(vertices);
	fIndexData = indices > 0 ? static_cast<Index*>(std::malloc(sizeof(Index) * indices)) : nullptr;
	if (keep)
	{
		// Staying in the inline storage keeps the vertices where they are.
		if (fVertexData && oldVertices && fVertexData != oldVertices && fVerticesUsed > 0)
		{
			std::memcpy(fVertexData, oldVertices, sizeof(Vertex) * fVerticesUsed);
		}
		if (fIndexData && oldIndices && fIndicesUsed > 0)
		{
			std::memcpy(fIndexData, oldIndices, sizeof(Index) * fIndicesUsed);
		}
	}
	// The old and new pointers match when the geometry stays inline. When it outgrows that
	// storage, say from 4 to 6 vertices with a capacity of 4, FreeVertexBuffer leaves the old
	// vertices alone.
	if (oldVertices != fVertexData) { FreeVertexBuffer(oldVertices); }
	std::free(oldIndices);

	if (fPerVertexColors && vertices > 0)
	{
		while (static_cast<std::uint32_t>(fPerVertexColors->Length()) < vertices)
		{
			fPerVertexColors->Append(ColorWhite());
		}
	}
}

void Geometry::Append(const Vertex& vertex)
{
	PendingReplay::WaitForReads();
	if (fCompact) { ExpandToHeap(); }
	if (fVerticesUsed >= fVerticesAllocated)
	{
		// Doubling an empty geometry would give no room.
		const std::uint32_t grown = fVerticesUsed > 0 ? 2 * fVerticesUsed : 1;
		// Passing the index count on keeps the indices, which a resize to 0 would drop. A full
		// geometry of 4 vertices grows to 8, so repeated appends rarely reallocate.
		Resize(grown, fIndicesAllocated, true);
	}
	// After Deallocate the allocated count can still show room while there is no buffer; the
	// vertex is then dropped.
	if (!fVertexData) { return; }
	fVertexData[fVerticesUsed++] = vertex;
}

namespace
{

// Solves p = a + t(b - a) + s(c - a) and accepts s and t that are not negative and add up to at
// most 1, so edges count as hits and winding does not matter. For a (0,0), b (10,0), c (0,10) and
// p (2,3), den is 100, s is 0.3 and t is 0.2: a hit.
bool HitTriangle(const Geometry::Vertex& a, const Geometry::Vertex& b, const Geometry::Vertex& c, float px, float py)
{
	const float eps = 1.1920929e-7f;
	const float d1x = b.x - a.x, d1y = b.y - a.y;
	const float d2x = c.x - a.x, d2y = c.y - a.y;
	const float qx = px - a.x, qy = py - a.y;
	float s, t;
	// The general case divides by d1x. When a and b share nearly the same x, s comes from the x
	// equation alone and t from y.
	if (std::fabs(d1x) < eps)
	{
		if (std::fabs(d2x) < eps) { return false; }
		s = qx / d2x;
		if (s < 0.0f || s > 1.0f || std::fabs(d1y) < eps) { return false; }
		t = (qy - s * d2y) / d1y;
	}
	else
	{
		const float den = d1x * d2y - d2x * d1y;
		if (std::fabs(den) < eps) { return false; }
		s = (qy * d1x - qx * d1y) / den;
		if (s < 0.0f || s > 1.0f) { return false; }
		t = (qx - d2x * s) / d1x;
	}
	return t >= 0.0f && s + t <= 1.0f;
}

} // namespace

bool Geometry::HitTest(float x, float y) const
{
	// Expanding into a local array leaves the geometry compact and avoids a heap allocation in a
	// const call.
	Vertex quad[4];
	const Vertex* v = fVertexData;
	if (fCompact)
	{
		ExpandQuad(quad);
		v = quad;
	}
	// Signed counts: a geometry with fewer vertices than a triangle has none.
	const std::int64_t used = v ? static_cast<std::int64_t>(fVerticesUsed) : 0;
	switch (GetPrimitiveType())
	{
		case kTriangleFan:
			for (std::int64_t i = 1; i <= used - 2; ++i)
			{
				if (HitTriangle(v[0], v[i], v[i + 1], x, y)) { return true; }
			}
			return false;
		case kTriangles:
			// Leftover vertices are ignored: 7 used vertices make two triangles.
			for (std::int64_t k = 0; k < used / 3; ++k)
			{
				if (HitTriangle(v[3 * k], v[3 * k + 1], v[3 * k + 2], x, y)) { return true; }
			}
			return false;
		case kIndexedTriangles:
		{
			if (!fIndexData || fIndicesUsed == 0 || !v) { return false; }
			const std::uint32_t triples = fIndicesUsed / 3;
			for (std::uint32_t k = 0; k < triples; ++k)
			{
				const Index i0 = fIndexData[3 * k], i1 = fIndexData[3 * k + 1], i2 = fIndexData[3 * k + 2];
				// An index beyond the used vertices skips just its own triangle; the others are
				// still tested.
				if (i0 >= fVerticesUsed || i1 >= fVerticesUsed || i2 >= fVerticesUsed) { continue; }
				if (HitTriangle(v[i0], v[i1], v[i2], x, y)) { return true; }
			}
			return false;
		}
		default:
			// Neighbouring triangles share two vertices, so a quad of 4 tests 0-1-2 and 1-2-3.
			for (std::int64_t i = 0; i <= used - 3; ++i)
			{
				if (HitTriangle(v[i], v[i + 1], v[i + 2], x, y)) { return true; }
			}
			return false;
	}
}

// White padding is added only when no array was attached before; a replacement is taken at its own
// length. Null detaches the colours. Deallocate does not delete the array.
void Geometry::AttachPerVertexColors(Array<std::uint32_t>* colors, std::uint32_t count)
{
	const bool hadNone = (nullptr == fPerVertexColors);
	fPerVertexColors = colors;
	if (hadNone && colors)
	{
		while (static_cast<std::uint32_t>(colors->Length()) < count)
		{
			colors->Append(ColorWhite());
		}
	}
}

const std::uint32_t* Geometry::GetPerVertexColorData() const
{
	return (fPerVertexColors && fPerVertexColors->Length() > 0) ? fPerVertexColors->ReadAccess() : nullptr;
}

// False means either that no such slot exists or that the colour was already the same.
bool Geometry::SetVertexColor(std::uint32_t index, std::uint32_t color)
{
	if (!fPerVertexColors || index >= static_cast<std::uint32_t>(fPerVertexColors->Length())) { return false; }
	std::uint32_t& slot = (*fPerVertexColors)[static_cast<std::int32_t>(index)];
	const bool changed = slot != color;
	slot = color;
	return changed;
}

// ----------------------------------------------------------------------------

GeometryPool::Bucket::Bucket(Vun_Allocator* allocator, std::uint32_t vertexCount)
:	fAllocator(allocator),
	fGeometries(allocator),
	fVertexCount(vertexCount),
	fHandedOut(0)
{
}

Geometry* GeometryPool::Bucket::GetOrCreate()
{
	// A new geometry is made only when all existing ones are handed out; otherwise the next is
	// reused in order, with its old buffer.
	if (fHandedOut >= static_cast<std::uint32_t>(fGeometries.Length()))
	{
		fGeometries.Append(new Geometry(fAllocator, Geometry::kTriangleStrip, fVertexCount, 0, false));
	}
	Geometry* result = fGeometries[static_cast<std::int32_t>(fHandedOut++)];
	result->SetVerticesUsed(0);
	return result;
}

GeometryPool::GeometryPool(Vun_Allocator* allocator, std::uint32_t minimumVertexCount)
:	fAllocator(allocator),
	fPrevious(new PtrArray<Bucket>(allocator)),
	fCurrent(new PtrArray<Bucket>(allocator)),
	fMinimumVertexCount(minimumVertexCount),
	fMinimumLog2(static_cast<std::uint32_t>(std::log(static_cast<double>(minimumVertexCount)) / M_LN2))
{
}

GeometryPool::~GeometryPool()
{
	delete fPrevious;
	delete fCurrent;
}

// Bucket sizes double from the minimum, so the bucket index is the difference of the base-2
// logarithms. With a minimum of 256 and a rounded size of 1024 it is 10 - 8 = 2, and the loop adds
// the buckets for 256, 512 and 1024 that are still lacking. The minimum must be a nonzero power of
// two for this to line up.
Geometry* GeometryPool::GetOrCreate(std::uint32_t vertexCount)
{
	std::uint32_t size = Vun_NextPowerOf2(vertexCount);
	if (size < fMinimumVertexCount) { size = fMinimumVertexCount; }
	const std::int32_t index = static_cast<std::int32_t>(std::log(static_cast<double>(size)) / M_LN2)
		- static_cast<std::int32_t>(fMinimumLog2);
	while (fCurrent->Length() <= index)
	{
		const std::int32_t n = fCurrent->Length();
		const std::uint32_t count = n > 0 ? 2 * (*fCurrent)[n - 1]->GetVertexCount() : fMinimumVertexCount;
		fCurrent->Append(new Bucket(fAllocator, count));
	}
	return (*fCurrent)[index]->GetOrCreate();
}

// The set just filled becomes fPrevious and keeps its contents for the replay, while the older set
// is rewound for the next frame.
void GeometryPool::Swap()
{
	PtrArray<Bucket>* t = fPrevious;
	fPrevious = fCurrent;
	fCurrent = t;
	for (Bucket* bucket : *fCurrent)
	{
		bucket->ResetHandedOut();
	}
}

// Exchanges the sets back. If a frame filled set A, Swap makes B current and this makes A current
// again, so B stays unused. Call it after Swap and before the next frame takes geometries, or
// those already taken would be left in the other set.
void GeometryPool::Replayed()
{
	PtrArray<Bucket>* t = fPrevious;
	fPrevious = fCurrent;
	fCurrent = t;
	for (Bucket* bucket : *fCurrent)
	{
		bucket->ResetHandedOut();
	}
}

} // namespace Vun
