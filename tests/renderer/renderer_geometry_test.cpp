// Geometry storage, hit testing and the batch pool.
#include "Vun_Geometry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <utility>

using Vun::Geometry;

namespace
{

// Checks vertex storage from the bytes of one vertex up to the pool that hands out batch
// geometries. MakeGeometry appends a list of points to a new geometry, with room for just those
// points unless a capacity is given. The tests write through GetVertexData, Append or an Edit and
// read back, so that vertices are seen to survive resizing, copying and a change of storage. For a
// QuadGeometry the order of the checks matters, because reading it through GetVertexData changes
// the form it is held in.
Geometry MakeGeometry(Geometry::Mode mode, std::initializer_list<std::pair<float, float>> points, std::uint32_t capacity = 0)
{
	Geometry g(nullptr, mode, capacity ? capacity : static_cast<std::uint32_t>(points.size()), 0, false);
	for (const auto& p : points)
	{
		Geometry::Vertex v;
		v.Zero();
		v.SetPos(p.first, p.second);
		g.Append(v);
	}
	return g;
}

} // namespace

TEST(Geometry, VertexLayoutIsTheGPUs)
{
	Geometry::Vertex v;
	v.Zero();
	const std::uint8_t color[4] = { 1, 2, 3, 4 };
	const float user[4] = { 5, 6, 7, 8 };
	v.z = 9;
	v.Set(1, 2, 0.5f, 0.25f, color, user);
	EXPECT_EQ(v.z, 9.0f) << "Set leaves z alone";
	// The position is at 0, the texture coordinates start at 12, the colour takes 24 to 27 and the
	// four user floats start at 28, the last of them at 40.
	unsigned char bytes[44];
	std::memcpy(bytes, &v, 44);
	float f;
	std::memcpy(&f, bytes + 12, 4);
	EXPECT_EQ(f, 0.5f);
	EXPECT_EQ(bytes[24], 1);
	EXPECT_EQ(bytes[27], 4);
	std::memcpy(&f, bytes + 40, 4);
	EXPECT_EQ(f, 8.0f);

	Geometry::Vertex vs[2];
	Geometry::Vertex::SetColor(2, vs, 1.0f, 0.5f, 0.0f, 1.0f);
	EXPECT_EQ(vs[1].rs, 255);
	// 0.5 * 255 = 127.5 is cut to 127, not rounded up.
	EXPECT_EQ(vs[1].gs, 127);
}

TEST(Geometry, ResizeKeepsWhatFitsAndAppendGrows)
{
	Geometry g(nullptr, Geometry::kTriangleStrip, 10, 4, false);
	for (std::uint32_t i = 0; i < 10; ++i) { g.GetVertexData()[i].Zero(); g.GetVertexData()[i].x = static_cast<float>(i); }
	g.SetVerticesUsed(10);
	// Asks for less than is in use, so the used count has to drop to 8 with the room; asking for 0
	// indices leaves no index array.
	g.Resize(8, 0, true);
	EXPECT_EQ(g.GetVerticesUsed(), 8u);
	EXPECT_EQ(g.GetVerticesAllocated(), 8u);
	EXPECT_EQ(g.GetIndexData(), nullptr);
	EXPECT_EQ(g.GetVertexData()[7].x, 7.0f);

	Geometry copy(g);
	EXPECT_EQ(copy.GetVerticesUsed(), 8u);
	EXPECT_EQ(copy.GetVertexData()[5].x, 5.0f);
	EXPECT_NE(copy.GetVertexData(), g.GetVertexData());

	// Starts with no room at all, so the first Append already has to grow.
	Geometry empty(nullptr, Geometry::kTriangleFan, 0, 0, false);
	Geometry::Vertex v;
	v.Zero();
	v.x = 3;
	empty.Append(v);
	empty.Append(v);
	empty.Append(v);
	EXPECT_EQ(empty.GetVerticesUsed(), 3u);
	EXPECT_GE(empty.GetVerticesAllocated(), 3u);
	EXPECT_EQ(empty.GetVertexData()[2].x, 3.0f);
}

TEST(Geometry, InlineStorageHoldsWhatFitsAndMovesOutWhenItGrows)
{
	Vun::InlineGeometry<4> g(nullptr, Geometry::kTriangleStrip);
	EXPECT_EQ(g.GetVertexData(), nullptr);
	EXPECT_EQ(g.GetVerticesAllocated(), 0u);
	// The vertex pointer is compared with the bounds of the object itself, to tell vertices held
	// inside it from those in separate storage.
	const auto* block = reinterpret_cast<const unsigned char*>(&g);
	const auto inBlock = [&](const Geometry& geometry)
	{
		const auto* p = reinterpret_cast<const unsigned char*>(geometry.GetVertexData());
		return p >= block && p < block + sizeof(g);
	};
	// Each step resizes keeping the used vertices, which are numbered by x.
	const struct { std::uint32_t allocate; std::uint32_t used; bool inBlock; } steps[] = {
		{ 4, 4, true }, { 3, 3, true }, { 9, 3, false }, { 9, 9, false }, { 4, 4, true }, { 0, 0, false }, { 2, 2, true },
	};
	for (const auto& step : steps)
	{
		// Taken before the resize, which may lower the count. The loop writes only the vertices a
		// step adds, so the older ones show whether the resize kept them: going from 3 used to 9
		// writes 3 to 8, and from 9 to 4 writes none.
		const std::uint32_t before = g.GetVerticesUsed();
		g.Resize(step.allocate, true);
		for (std::uint32_t i = before; i < step.used; ++i)
		{
			g.GetVertexData()[i].Zero();
			g.GetVertexData()[i].x = static_cast<float>(i);
		}
		g.SetVerticesUsed(step.used);
		EXPECT_EQ(g.GetVerticesAllocated(), step.allocate);
		EXPECT_EQ(inBlock(g), step.inBlock) << step.allocate;
		for (std::uint32_t i = 0; i < step.used; ++i)
		{
			ASSERT_EQ(g.GetVertexData()[i].x, static_cast<float>(i)) << step.allocate << " vertex " << i;
		}
	}

	Vun::InlineGeometry<4> grown(nullptr, Geometry::kTriangleFan);
	Geometry::Vertex v;
	v.Zero();
	// Four vertices fit inline, so the fifth Append has to move them out before it adds its own.
	for (int i = 0; i < 6; ++i) { v.x = static_cast<float>(i); grown.Append(v); }
	EXPECT_EQ(grown.GetVerticesUsed(), 6u);
	EXPECT_EQ(grown.GetVertexData()[5].x, 5.0f);
	EXPECT_EQ(grown.GetVertexData()[0].x, 0.0f);

	Geometry copy(grown);
	EXPECT_EQ(copy.GetVertexData()[5].x, 5.0f);
	EXPECT_NE(copy.GetVertexData(), grown.GetVertexData());
}

namespace
{

// The strip of a 2 x 3 box at (10, 20), u/v over the unit square, one colour.
void WritePlainQuad(Geometry::Vertex* v)
{
	// In strip order, so corners 0 and 1 share an x and corners 0 and 2 share a y.
	const float corners[4][4] = { { 10, 20, 0, 0 }, { 10, 23, 0, 1 }, { 12, 20, 1, 0 }, { 12, 23, 1, 1 } };
	const std::uint8_t color[4] = { 10, 20, 30, 40 };
	const float none[4] = { 0, 0, 0, 0 };
	for (int i = 0; i < 4; ++i)
	{
		// Zeroed first, because the vertices are later compared byte by byte and none of them may
		// be left undefined.
		v[i].Zero();
		v[i].q = 1.0f;
		v[i].Set(corners[i][0], corners[i][1], corners[i][2], corners[i][3], color, none);
	}
}

void ExpectSameVertices(const Geometry::Vertex* got, const Geometry::Vertex* want, const char* what)
{
	// Compares bytes, not floats: -0.0 equals 0.0 as a float but has to count as different here.
	EXPECT_EQ(0, std::memcmp(got, want, 4 * sizeof(Geometry::Vertex))) << what;
}

} // namespace

TEST(Geometry, QuadIsHeldCompactWhilePlainAndGivesBackTheVerticesWritten)
{
	// Each case changes the plain quad; all but the first leave it held in full.
	const struct { const char* what; void (*change)(Geometry::Vertex*); bool compact; } cases[] = {
		{ "plain", [](Geometry::Vertex*) {}, true },
		{ "a corner moved (rotated, offset)", [](Geometry::Vertex* v) { v[3].x += 0.5f; }, false },
		{ "a row not level", [](Geometry::Vertex* v) { v[2].y += 0.25f; }, false },
		{ "one corner's colour", [](Geometry::Vertex* v) { v[2].as = 41; }, false },
		{ "z", [](Geometry::Vertex* v) { v[1].z = 1.0f; }, false },
		{ "negative zero z", [](Geometry::Vertex* v) { v[1].z = -0.0f; }, false },
		{ "perspective q", [](Geometry::Vertex* v) { v[0].q = 0.5f; }, false },
		{ "user data", [](Geometry::Vertex* v) { for (int i = 0; i < 4; ++i) { v[i].uw = 2.0f; } }, false },
		{ "texture turned", [](Geometry::Vertex* v) { std::swap(v[1].u, v[2].u); std::swap(v[1].v, v[2].v); }, false },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		Vun::QuadGeometry g(nullptr);
		g.Resize(4, false);
		Geometry::Vertex want[4];
		WritePlainQuad(want);
		c.change(want);
		{
			// The inner block ends the edit before the form is checked, since the form is settled
			// from the finished vertices.
			Geometry::Edit edit(g);
			std::memcpy(edit.Vertices(), want, sizeof(want));
			g.SetVerticesUsed(4);
		}
		EXPECT_EQ(g.IsCompact(), c.compact);
		Geometry::Vertex gathered[4];
		// Gathering leaves the form as it is, unlike GetVertexData, so the later IsCompact check
		// after the move still tells something.
		Geometry::GatherQuad(g.ListedQuad(), gathered);
		ExpectSameVertices(gathered, want, "gathered");
		// Made before g is read through GetVertexData, so in the plain case the copy starts from
		// the compact form.
		const Geometry copy(g);
		ExpectSameVertices(copy.GetVertexData(), want, "copied");
		// The box spans x 10 to 12 and y 20 to 23. Even with the corner moved to 12.5, x = 13
		// stays outside.
		EXPECT_TRUE(g.HitTest(11.0f, 21.0f));
		EXPECT_FALSE(g.HitTest(13.0f, 21.0f));

		// Moved: the same sums as vertex by vertex.
		g.Translate(0.1f, -0.3f);
		// Uses the same float additions as a move of single vertices, because a sum rounded in
		// another way would fail the byte comparison.
		for (Geometry::Vertex& v : want) { v.x += 0.1f; v.y += -0.3f; }
		EXPECT_EQ(g.IsCompact(), c.compact);
		Geometry::GatherQuad(g.ListedQuad(), gathered);
		ExpectSameVertices(gathered, want, "moved");

		// Read as vertices: the same bytes, held in full until the next edit.
		ExpectSameVertices(g.GetVertexData(), want, "read");
		EXPECT_FALSE(g.IsCompact());
		Geometry::GatherQuad(g.ListedQuad(), gathered);
		ExpectSameVertices(gathered, want, "read, then gathered");

		// Plain again: compact again.
		WritePlainQuad(want);
		{
			Geometry::Edit edit(g);
			std::memcpy(edit.Vertices(), want, sizeof(want));
		}
		EXPECT_TRUE(g.IsCompact());
		ExpectSameVertices(g.GetVertexData(), want, "plain again");
	}
}

TEST(Geometry, CompactQuadLeavesItsFormWhenItStopsBeingAQuad)
{
	Vun::QuadGeometry g(nullptr);
	g.Resize(4, false);
	Geometry::Vertex plain[4];
	WritePlainQuad(plain);
	{
		Geometry::Edit edit(g);
		std::memcpy(edit.Vertices(), plain, sizeof(plain));
		g.SetVerticesUsed(4);
	}
	ASSERT_TRUE(g.IsCompact());
	Geometry::Vertex gathered[4];
	// The first row holds the x of each strip corner and the second the y. Corners 0 and 1 would
	// have to share an x, but have 5 and 4, so the move is refused.
	const float turned[2][4] = { { 5, 4, 7, 6 }, { 1, 4, 1, 4 } };
	EXPECT_FALSE(g.MoveCompactQuad(turned[0], turned[1]));
	Geometry::GatherQuad(g.ListedQuad(), gathered);
	ExpectSameVertices(gathered, plain, "not an upright box: unchanged");
	const float upright[2][4] = { { 5, 5, 7, 7 }, { 1, 4, 1, 4 } };
	EXPECT_TRUE(g.MoveCompactQuad(upright[0], upright[1]));
	for (int i = 0; i < 4; ++i) { plain[i].SetPos(upright[0][i], upright[1][i]); }
	Geometry::GatherQuad(g.ListedQuad(), gathered);
	ExpectSameVertices(gathered, plain, "moved in place");
	Geometry::Vertex fifth = plain[3];
	fifth.x = 50.0f;
	// The compact form has no place for a fifth vertex, so the four it stands for have to be
	// written out in full ahead of it.
	g.Append(fifth);
	EXPECT_FALSE(g.IsCompact());
	ASSERT_EQ(g.GetVerticesUsed(), 5u);
	ExpectSameVertices(g.GetVertexData(), plain, "grown");
	EXPECT_EQ(g.GetVertexData()[4].x, 50.0f);
	{
		Geometry::Edit edit(g);
		std::memcpy(edit.Vertices(), plain, sizeof(plain));
	}
	EXPECT_FALSE(g.IsCompact()) << "room for more than a quad";

	g.Resize(4, true);
	{
		Geometry::Edit edit(g);
		// Writes the value that is already there: ending an edit is enough to have the form
		// settled again after the resize.
		edit.Vertices()[0].x = plain[0].x;
	}
	EXPECT_TRUE(g.IsCompact()) << "a quad again";
	ExpectSameVertices(g.GetVertexData(), plain, "shrunk back");
}

TEST(Geometry, HitTest)
{
	// The centre comes first, and the rim repeats its first corner to close the square. Both
	// points that should hit lie on edges shared by two triangles, so a point on an edge counts as
	// inside.
	const Geometry fan = MakeGeometry(Geometry::kTriangleFan, { { 0, 0 }, { -1, -1 }, { 1, -1 }, { 1, 1 }, { -1, 1 }, { -1, -1 } });
	const Geometry degenerate = MakeGeometry(Geometry::kTriangles, { { 0, 0 }, { 1, 1 }, { 2, 2 } });
	// The point (0.75, 0.5) lies beyond the diagonal x + y = 1, in the second triangle, which
	// winds the opposite way to the first.
	const Geometry strip = MakeGeometry(Geometry::kTriangleStrip, { { 0, 0 }, { 0, 1 }, { 1, 0 }, { 1, 1 } });
	const struct { const char* what; const Geometry& g; float x, y; bool hit; } cases[] = {
		{ "fan centre", fan, 0.0f, 0.0f, true },
		{ "fan inside", fan, 0.5f, -0.5f, true },
		{ "fan outside", fan, 2.0f, 0.0f, false },
		{ "zero-area triangle", degenerate, 1.0f, 1.0f, false },
		{ "strip", strip, 0.75f, 0.5f, true },
		{ "strip outside", strip, 1.5f, 0.5f, false },
	};
	for (const auto& c : cases) { EXPECT_EQ(c.g.HitTest(c.x, c.y), c.hit) << c.what; }

	for (std::uint32_t used : { 0u, 1u, 2u })
	{
		Geometry small(nullptr, Geometry::kTriangleStrip, 4, 0, false);
		small.SetVerticesUsed(used);
		// The tested point coincides with whatever vertices there are, so the miss comes from
		// having too few for a triangle.
		for (std::uint32_t i = 0; i < used; ++i) { small.GetVertexData()[i].Zero(); }
		EXPECT_FALSE(small.HitTest(0, 0)) << used << " vertices";
		small.SetPrimitiveType(Geometry::kTriangleFan);
		EXPECT_FALSE(small.HitTest(0, 0)) << used << " vertices (fan)";
	}

	Geometry indexed(nullptr, Geometry::kIndexedTriangles, 3, 6, false);
	const std::pair<float, float> corners[3] = { { 0, 0 }, { 2, 0 }, { 0, 2 } };
	for (int i = 0; i < 3; ++i) { indexed.GetVertexData()[i].Zero(); indexed.GetVertexData()[i].SetPos(corners[i].first, corners[i].second); }
	indexed.SetVerticesUsed(3);
	// Index 7 is past the 3 vertices, both used and allocated. With 3 indices in use only the bad
	// triple is seen; with 6 the good one after it is reached, so a bad triple must not end the
	// search.
	const Geometry::Index bad[6] = { 0, 1, 7, 0, 1, 2 };
	std::memcpy(indexed.GetIndexData(), bad, sizeof(bad));
	indexed.SetIndicesUsed(3);
	EXPECT_FALSE(indexed.HitTest(0.5f, 0.5f)) << "a triple past the used vertices is ignored";
	indexed.SetIndicesUsed(6);
	EXPECT_TRUE(indexed.HitTest(0.5f, 0.5f));
}

TEST(Geometry, PerVertexColours)
{
	// Declared before g, so that it outlives the geometry it is attached to.
	Vun::Array<std::uint32_t> colors(nullptr);
	Geometry g(nullptr, Geometry::kTriangles, 3, 0, false);
	// No colour array is attached yet, so there is nothing to change.
	EXPECT_FALSE(g.SetVertexColor(0, 0xFF0000FFu));
	g.AttachPerVertexColors(&colors, 3);
	ASSERT_EQ(colors.Length(), 3);
	// New entries start with all bits set, which is why setting that same value next reports no
	// change.
	EXPECT_EQ(colors[2], 0xFFFFFFFFu);
	EXPECT_FALSE(g.SetVertexColor(1, 0xFFFFFFFFu)) << "same colour";
	EXPECT_TRUE(g.SetVertexColor(1, 0xFF0000FFu));
	EXPECT_FALSE(g.SetVertexColor(3, 0xFF0000FFu)) << "past the array";
	g.Resize(5, true);
	EXPECT_EQ(colors.Length(), 5);
	g.Resize(2, true);
	EXPECT_EQ(colors.Length(), 5) << "never shrinks";
	EXPECT_EQ(g.GetPerVertexColorData()[1], 0xFF0000FFu);
}

TEST(GeometryPool, BucketsAndDoubleBuffering)
{
	Vun::GeometryPool pool(nullptr, 1024);
	// Capacities double from 1024. A request for 1024 still fits the first bucket and 1025 takes
	// the second; 5000 needs 8192, the fourth, so the bucket of 4096 passed on the way is counted
	// too.
	const struct { std::uint32_t n; std::uint32_t capacity; std::int32_t buckets; } cases[] = {
		{ 0, 1024, 1 }, { 1000, 1024, 1 }, { 1024, 1024, 1 }, { 1025, 2048, 2 }, { 5000, 8192, 4 },
	};
	for (const auto& c : cases)
	{
		Geometry* g = pool.GetOrCreate(c.n);
		EXPECT_EQ(g->GetVerticesAllocated(), c.capacity) << c.n;
		EXPECT_EQ(g->GetVerticesUsed(), 0u);
		EXPECT_EQ(pool.GetBucketCount(), c.buckets) << c.n;
	}

	Vun::GeometryPool fresh(nullptr, 1024);
	Geometry* first = fresh.GetOrCreate(10);
	Geometry* second = fresh.GetOrCreate(10);
	EXPECT_NE(first, second);
	// Two sets take turns: this swap leads to the other one, and the next swap comes back to the
	// first set, which is handed out again from its beginning.
	fresh.Swap();
	Geometry* nextFrame = fresh.GetOrCreate(10);
	EXPECT_NE(nextFrame, first) << "still being replayed";
	fresh.Swap();
	EXPECT_EQ(fresh.GetOrCreate(10), first);
}

TEST(GeometryPool, ReplayedFrameIsRefilled)
{
	Vun::GeometryPool pool(nullptr, 1024);
	Geometry* first = pool.GetOrCreate(10);
	Geometry* second = pool.GetOrCreate(3000);
	first->SetVerticesUsed(7);
	pool.Swap();
	// Frees the geometries of the frame just swapped out, so the current frame can take them
	// straight away. Without this call they are held back, as the last swap below shows.
	pool.Replayed();
	EXPECT_EQ(pool.GetOrCreate(10), first) << "replayed: taken again";
	// The 7 set before the swap is cleared when the geometry is handed out again.
	EXPECT_EQ(first->GetVerticesUsed(), 0u);
	EXPECT_EQ(pool.GetOrCreate(3000), second);
	EXPECT_NE(pool.GetOrCreate(10), first) << "handed out twice in one frame";

	pool.Swap();
	EXPECT_NE(pool.GetOrCreate(10), first) << "not replayed yet";
}
