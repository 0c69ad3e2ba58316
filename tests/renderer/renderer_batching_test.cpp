// Recording: batching, state changes, masks, wireframe and the statistics,
// checked on the decoded command stream of a GL renderer that has no GL
// context (recording must not touch GL at all).
#include "command_stream.h"
#include "gl_recording.h"

#include "Vun_GLCommandBuffer.h"
#include "Vun_GLRenderer.h"
#include "Vun_Texture.h"
#include "Vun_Uniform.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace KestroTest;
using Vun::Geometry;

namespace
{

// Records small generated geometries into the renderer's back command buffer and checks the
// commands that come out, not pixels. The fixture puts a GL recorder with no context under the
// renderer and opens a frame; a test then inserts render data, usually ends the frame, and decodes
// the back buffer into commands that the helpers filter by opcode. The expected numbers follow the
// batch layout: strips get extra joining vertices, a 4-vertex strip is kept as a whole quad, and
// geometry stored on the GPU or listed for the replay is not copied. Decoding comes before Swap or
// Execute, since it reads the frame just recorded.
enum : std::uint32_t
{
	// These have to match the numbers the command buffer writes. With a wrong one, Only would pick
	// out other commands or none, and a check that expects an empty list would pass for no reason.
	kOpBindGeometry = 2, kOpBindTexture = 3, kOpBindProgram = 4,
	kOpEnableBlend = 17, kOpDisableBlend = 18, kOpBlendFunction = 19, kOpBlendEquation = 20, kOpDraw = 28, kOpDrawQuads = 30
};

// The renderer with its current batch geometry in view.
class InspectableRenderer : public Vun::GLRenderer
{
	public:
		explicit InspectableRenderer(Vun_Allocator* allocator) : Vun::GLRenderer(allocator) {}
		const Geometry* Batch() const { return fBatchGeometry; }
};

// Owns what the tests make. Recorded commands and render data refer to geometries, textures and
// uniforms by raw pointer, so these stay alive until TearDown instead of ending with the insert.
class RendererRecording : public ::testing::Test
{
	protected:
		void SetUp() override
		{
			fAllocator = Vun::SharedCounter::Acquire();
			// Made before the renderer, so that a GL call from the renderer's constructor would be
			// noted as well.
			fNoGL = std::make_unique<GLRecorder>(nullptr);
			fRenderer = new InspectableRenderer(fAllocator);
			fProgram = Own(new Vun::Program(fAllocator));
			fRenderer->BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
		}

		void TearDown() override
		{
			// Newest first, so a resource goes before older ones it may refer to, and while the
			// renderer and the allocator still exist.
			for (auto it = fResources.rbegin(); it != fResources.rend(); ++it) { delete *it; }
			delete fRenderer;
			// Checked after the renderer is gone, so its destructor is covered too. The message,
			// with its front(), is evaluated only when the check fails, that is when the list has
			// an entry.
			EXPECT_TRUE(fNoGL->calls.empty()) << "recording called gl" << fNoGL->calls.front();
			fNoGL.reset();
			Vun::SharedCounter::Release(fAllocator);
		}

		template <typename T> T* Own(T* resource) { fResources.push_back(resource); return resource; }

		Geometry* Make(std::uint32_t used, Geometry::Mode mode = Geometry::kTriangleStrip, bool storedOnGPU = false)
		{
			// There is room for at least one vertex even when used is 0; the count set at the end
			// is what makes the geometry empty.
			Geometry* g = Own(new Geometry(fAllocator, mode, used > 0 ? used : 1, 0, storedOnGPU));
			for (std::uint32_t i = 0; i < used; ++i)
			{
				Geometry::Vertex v;
				v.Zero();
				v.x = static_cast<float>(i);
				v.y = static_cast<float>(i % 2);
				g->GetVertexData()[i] = v;
			}
			g->SetVerticesUsed(used);
			return g;
		}

		// Two results differ only in their geometry, so inserting them one after the other gives
		// no state reason to split the draw.
		Vun::RenderData Data(Geometry* geometry)
		{
			Vun::RenderData data;
			data.fGeometry = geometry;
			data.fProgram = fProgram;
			return data;
		}

		void Insert(const Vun::RenderData& data) { fRenderer->Insert(&data); }

		// Decodes the whole back buffer anew at each call, so commands counted earlier in a test
		// are counted again later.
		std::vector<Command> Stream() const { return Decode(*fRenderer->GetBackCommandBuffer()); }
		// Misses the 4-vertex strips of Make(4), which are recorded as kOpDrawQuads; use Quads or
		// AllDraws for those.
		std::vector<Command> Draws() const { return Only(Stream(), kOpDraw); }
		std::vector<Command> Quads() const { return Only(Stream(), kOpDrawQuads); }
		// Draws of either kind, in order.
		std::vector<Command> AllDraws() const
		{
			std::vector<Command> result;
			for (const Command& c : Stream()) { if (c.op == kOpDraw || c.op == kOpDrawQuads) { result.push_back(c); } }
			return result;
		}
		Vun::GLCommandBuffer* Back() const { return static_cast<Vun::GLCommandBuffer*>(fRenderer->GetBackCommandBuffer()); }

		Vun_Allocator* fAllocator = nullptr;
		std::unique_ptr<GLRecorder> fNoGL;
		InspectableRenderer* fRenderer = nullptr;
		Vun::Program* fProgram = nullptr;
		std::vector<Vun::CPUResource*> fResources;
};

} // namespace

TEST_F(RendererRecording, SameStateStripsMergeIntoOneDrawWithoutTheTrailingDuplicate)
{
	Insert(Data(Make(5)));
	Insert(Data(Make(5)));
	fRenderer->EndFrame();

	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].U(0), static_cast<std::uint32_t>(GL_TRIANGLE_STRIP));
	EXPECT_EQ(draws[0].U(1), 0u);
	// Each 5-vertex strip takes 7 places in the batch with its two duplicates: 2 * 7 = 14, less
	// the last duplicate, which has nothing to join, gives 13.
	EXPECT_EQ(draws[0].U(2), 13u);
	// A strip of n vertices counts as n - 2 triangles, zero-area joining ones included: 13 - 2 =
	// 11, of which 6 have an area.
	EXPECT_EQ(fRenderer->GetFrameStatistics().fTriangleCount, 11u);
	EXPECT_EQ(fRenderer->GetFrameStatistics().fDrawCallCount, 1u);
}

TEST_F(RendererRecording, ANonJoiningInsertClosesThePendingStripWithAllItsVertices)
{
	Insert(Data(Make(5)));
	Insert(Data(Make(5)));
	Insert(Data(Make(3, Geometry::kTriangles)));
	fRenderer->EndFrame();

	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 2u);
	EXPECT_EQ(draws[0].U(2), 14u);
	EXPECT_EQ(draws[1].U(0), static_cast<std::uint32_t>(GL_TRIANGLES));
	// The list starts right after the strip's 14 vertices in the same batch, without the rounding
	// up that a quad would need.
	EXPECT_EQ(draws[1].U(1), 14u);
	EXPECT_EQ(draws[1].U(2), 3u);
	EXPECT_EQ(fRenderer->GetFrameStatistics().fTriangleCount, 12u + 1u);
}

TEST_F(RendererRecording, OnlyTriangleStripsMerge)
{
	const Geometry::Mode modes[] = { Geometry::kTriangles, Geometry::kTriangleFan, Geometry::kLines, Geometry::kLineLoop };
	for (Geometry::Mode mode : modes)
	{
		Insert(Data(Make(6, mode)));
		Insert(Data(Make(6, mode)));
	}
	fRenderer->EndFrame();
	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 8u);
	const std::uint32_t glModes[] = { GL_TRIANGLES, GL_TRIANGLE_FAN, GL_LINES, GL_LINE_LOOP };
	for (std::size_t i = 0; i < 8; ++i)
	{
		EXPECT_EQ(draws[i].U(0), glModes[i / 2]) << "draw " << i;
		// The eight geometries lie packed with no duplicates between them, so draw i starts at 6 *
		// i.
		EXPECT_EQ(draws[i].U(1), 6u * i) << "draw " << i;
		EXPECT_EQ(draws[i].U(2), 6u) << "draw " << i;
	}
}

TEST_F(RendererRecording, StateChangesRecordOnlyWhatDiffers)
{
	Insert(Data(Make(4)));
	// Taken after the first insert, so that a blend function recorded by BeginFrame or by that
	// insert is not counted as part of the change.
	const std::size_t before = Only(Stream(), kOpBlendFunction).size();

	Vun::RenderData add = Data(Make(4));
	add.fBlendMode = Vun::BlendMode(Vun::RenderTypes::kAdd, true);
	Insert(add);
	EXPECT_EQ(AllDraws().size(), 1u) << "the blend change closes the pending draw";
	EXPECT_EQ(Only(Stream(), kOpBlendFunction).size(), before + 1);

	// Blending off, then on again before the new equation.
	Vun::RenderData off = add;
	off.fGeometry = Make(4);
	// Disabling is expressed as an equation, so it records two commands, the switch and the
	// equation. The rest of the state is copied from add and does not differ.
	off.fBlendEquation = Vun::RenderTypes::kDisabledEquation;
	Insert(off);
	Vun::RenderData on = add;
	on.fGeometry = Make(4);
	on.fBlendEquation = Vun::RenderTypes::kSubtractEquation;
	Insert(on);

	std::vector<std::uint32_t> blendOps;
	for (const Command& c : Stream())
	{
		if (c.op == kOpEnableBlend || c.op == kOpDisableBlend || c.op == kOpBlendEquation) { blendOps.push_back(c.op); }
	}
	// BeginFrame: on, add; then off, equation; on, equation.
	const std::vector<std::uint32_t> expected = { kOpEnableBlend, kOpBlendEquation, kOpDisableBlend, kOpBlendEquation,
		kOpEnableBlend, kOpBlendEquation };
	EXPECT_EQ(blendOps, expected);
	EXPECT_EQ(Only(Stream(), kOpBlendEquation).back().U(0), static_cast<std::uint32_t>(GL_FUNC_SUBTRACT));
}

TEST_F(RendererRecording, OwnMaskInsideContainerMaskUsesVersionTwo)
{
	auto* containerMask = Own(new Vun::TextureBitmap(fAllocator, 4, 4, Vun::Texture::kLuminance, Vun::Texture::kLinear));
	auto* containerMatrix = Own(new Vun::Uniform(fAllocator, Vun::Uniform::kMat3));
	auto* ownMask = Own(new Vun::TextureBitmap(fAllocator, 4, 4, Vun::Texture::kLuminance, Vun::Texture::kLinear));
	auto* ownMatrix = Own(new Vun::Uniform(fAllocator, Vun::Uniform::kMat3));

	fRenderer->PushMask(containerMask, containerMatrix);
	Vun::RenderData data = Data(Make(4));
	data.SetMaskTexture(ownMask);
	data.SetMaskUniform(ownMatrix);
	Insert(data);

	const auto programs = Only(Stream(), kOpBindProgram);
	ASSERT_EQ(programs.size(), 1u);
	// Both masks count towards the version: one from PushMask and one from the data itself, 1 + 1
	// = 2.
	EXPECT_EQ(programs[0].U(0), 2u);
	EXPECT_EQ(programs[0].P(1), fProgram->GetGPUResource());

	const auto textures = Only(Stream(), kOpBindTexture);
	ASSERT_EQ(textures.size(), 2u);
	// The container's mask is bound first, to unit 2, and the object's own mask to unit 3.
	EXPECT_EQ(textures[0].U(0), 2u);
	EXPECT_EQ(textures[0].P(1), containerMask->GetGPUResource());
	EXPECT_EQ(textures[1].U(0), 3u);
	EXPECT_EQ(textures[1].P(1), ownMask->GetGPUResource());
	// The uniform slots follow the same order as the mask units, container first.
	EXPECT_EQ(Back()->GetBoundUniform(1), containerMatrix);
	EXPECT_EQ(Back()->GetBoundUniform(2), ownMatrix);
}

TEST_F(RendererRecording, PopMaskForcesTheProgramToBeBoundAgain)
{
	auto* mask = Own(new Vun::TextureBitmap(fAllocator, 4, 4, Vun::Texture::kLuminance, Vun::Texture::kLinear));
	auto* matrix = Own(new Vun::Uniform(fAllocator, Vun::Uniform::kMat3));
	Insert(Data(Make(4)));
	fRenderer->PushMask(mask, matrix);
	Insert(Data(Make(4)));
	fRenderer->PopMask();
	Insert(Data(Make(4)));

	const auto programs = Only(Stream(), kOpBindProgram);
	// The program is the same in the three inserts and only the mask level moves, 0, 1, 0. Each
	// change of version needs a bind although the program pointer stays the same.
	ASSERT_EQ(programs.size(), 3u);
	EXPECT_EQ(programs[0].U(0), 0u);
	EXPECT_EQ(programs[1].U(0), 1u);
	EXPECT_EQ(programs[2].U(0), 0u);

	// An offscreen pass starts again at no mask (version 0, as bound last)
	// and the container's level comes back after it.
	fRenderer->PushMask(mask, matrix);
	fRenderer->PushMaskCount();
	Insert(Data(Make(4)));
	fRenderer->PopMaskCount();
	Insert(Data(Make(4)));
	const auto more = Only(Stream(), kOpBindProgram);
	// The three earlier binds are still in the stream, so 4 means a single new one: the insert
	// under PushMaskCount finds version 0 bound and records nothing, and the one after
	// PopMaskCount goes back to version 1.
	ASSERT_EQ(more.size(), 4u);
	EXPECT_EQ(more[3].U(0), 1u);
}

TEST_F(RendererRecording, MaximumRenderDataCountZeroDrawsOnlyTheFirst)
{
	// The limit does not hold back the first insert: of three triangle lists, which would
	// otherwise give three draws, one is recorded even at 0.
	fRenderer->SetMaximumRenderDataCount(0);
	for (int i = 0; i < 3; ++i) { Insert(Data(Make(3, Geometry::kTriangles))); }
	fRenderer->EndFrame();
	EXPECT_EQ(Draws().size(), 1u);
}

TEST_F(RendererRecording, GPUStoredGeometryIsBoundBeforeEachOfItsDraws)
{
	Geometry* stored = Make(3, Geometry::kTriangles, true);
	Insert(Data(stored));
	Insert(Data(stored));
	fRenderer->EndFrame();

	std::vector<std::pair<std::uint32_t, const void*>> sequence;
	for (const Command& c : Stream())
	{
		if (c.op == kOpBindGeometry) { sequence.push_back({ c.op, c.P(0) }); }
		// Draws get a null pointer, so the search for the stored geometry's resource below finds
		// binds and not draws.
		if (c.op == kOpDraw) { sequence.push_back({ c.op, nullptr }); }
	}
	std::vector<std::size_t> binds;
	for (std::size_t i = 0; i < sequence.size(); ++i)
	{
		if (sequence[i].second == stored->GetGPUResource()) { binds.push_back(i); }
	}
	ASSERT_EQ(binds.size(), 2u);
	// Keeps the look at the command after each bind inside the list; binds[0] comes before
	// binds[1], so it is covered too.
	ASSERT_LT(binds[1] + 1, sequence.size());
	EXPECT_EQ(sequence[binds[0] + 1].first, kOpDraw);
	EXPECT_EQ(sequence[binds[1] + 1].first, kOpDraw);
	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 2u);
	// Counted from the start of the stored geometry's own vertices, not from an offset in the
	// batch.
	EXPECT_EQ(draws[0].U(1), 0u);
	EXPECT_EQ(draws[0].U(2), 3u);
}

TEST_F(RendererRecording, BatchContinuesAfterAGPUStoredDraw)
{
	Insert(Data(Make(5)));
	Insert(Data(Make(3, Geometry::kTriangles, true)));
	Insert(Data(Make(5)));
	fRenderer->EndFrame();
	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 3u);
	EXPECT_EQ(draws[0].U(1), 0u);
	EXPECT_EQ(draws[2].U(1), 7u) << "the batch goes on after the first strip's 7 vertices";
	// The strip takes 7 places again, but EndFrame leaves out its trailing duplicate.
	EXPECT_EQ(draws[2].U(2), 6u);
}

TEST_F(RendererRecording, FullPoolGeometryIsReplacedFromALargerBucket)
{
	Insert(Data(Make(1000)));
	// The batch already holds 1000 + 2 vertices, and another 1500 + 2 do not fit beside them, so
	// the second strip starts at 0 in a new geometry. The blend change also keeps the two from
	// merging.
	Vun::RenderData next = Data(Make(1500));
	next.fBlendMode = Vun::BlendMode(Vun::RenderTypes::kAdd, true);
	Insert(next);
	fRenderer->EndFrame();

	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 2u);
	EXPECT_EQ(draws[0].U(2), 1002u);
	EXPECT_EQ(draws[1].U(1), 0u);
	// 1500 + 2 - 1, because EndFrame closes this draw; the first was closed by an insert and keeps
	// its 1002.
	EXPECT_EQ(draws[1].U(2), 1501u);
	const auto binds = Only(Stream(), kOpBindGeometry);
	ASSERT_EQ(binds.size(), 2u);
	EXPECT_NE(binds[0].P(0), binds[1].P(0));
}

TEST_F(RendererRecording, WireframeFanBecomesLinesWithTheWhiteVersion)
{
	fRenderer->SetWireframeEnabled(true);
	Insert(Data(Make(5, Geometry::kTriangleFan)));
	fRenderer->EndFrame();

	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 1u);
	EXPECT_EQ(draws[0].U(0), static_cast<std::uint32_t>(GL_LINES));
	// A fan of 5 has 4 spokes from its centre and 3 rim edges: 7 lines of two vertices.
	EXPECT_EQ(draws[0].U(2), 14u);
	const auto programs = Only(Stream(), kOpBindProgram);
	ASSERT_EQ(programs.size(), 1u);
	// Wireframe has a version of its own, 4, in place of the one picked by the mask count.
	EXPECT_EQ(programs[0].U(0), 4u);
	EXPECT_EQ(fRenderer->GetFrameStatistics().fLineCount, 7u);
}

TEST_F(RendererRecording, WireframeLineCountsPerMode)
{
	struct Case { Geometry::Mode mode; std::uint32_t used; std::uint32_t expected; };
	// Strips and fans share inner edges, so n vertices give 2n - 3 lines: 5 lines, or 10 vertices,
	// for the strip of 4 and a single line for the fan of 2. Separate triangles share none, so 6
	// vertices give 2 * 3 lines. Lines pass through unchanged.
	const Case cases[] = {
		{ Geometry::kTriangleStrip, 4, 10 },
		{ Geometry::kTriangleFan, 2, 2 },
		{ Geometry::kTriangles, 6, 12 },
		{ Geometry::kLines, 4, 4 },
	};
	fRenderer->SetWireframeEnabled(true);
	for (const Case& c : cases) { Insert(Data(Make(c.used, c.mode))); }
	fRenderer->EndFrame();
	const auto draws = Draws();
	ASSERT_EQ(draws.size(), 4u);
	for (std::size_t i = 0; i < 4; ++i) { EXPECT_EQ(draws[i].U(2), cases[i].expected) << "case " << i; }
}

TEST_F(RendererRecording, GeometryWithFewerThanTwoVerticesIsSkipped)
{
	struct Case { Geometry::Mode mode; std::uint32_t used; bool wireframe; };
	const Case cases[] = {
		{ Geometry::kTriangleStrip, 0, false },
		{ Geometry::kTriangleStrip, 1, false },
		{ Geometry::kTriangleStrip, 0, true },
		{ Geometry::kTriangleStrip, 1, true },
		{ Geometry::kTriangleFan, 1, true },
		{ Geometry::kTriangleFan, 0, false },
	};
	for (const Case& c : cases)
	{
		// The switch lasts beyond one insert, so each case sets it, off as well as on.
		fRenderer->SetWireframeEnabled(c.wireframe);
		Insert(Data(Make(c.used, c.mode)));
	}
	fRenderer->EndFrame();
	EXPECT_TRUE(Draws().empty());
	EXPECT_EQ(fRenderer->GetFrameStatistics().fTriangleCount, 0u);
}

TEST_F(RendererRecording, FillTextureSetsTheTexelSize)
{
	auto* texture = Own(new Vun::TextureBitmap(fAllocator, 4, 8, Vun::Texture::kRGBA, Vun::Texture::kLinear));
	texture->SetRetina(true);
	fRenderer->BeginFrame(0.0f, 0.0f, 2.0f, 2.0f);
	Vun::RenderData data = Data(Make(4));
	data.fFillTexture0 = texture;
	Insert(data);
	Vun::Uniform* texelSize = Back()->GetBoundUniform(6);
	ASSERT_NE(texelSize, nullptr);
	float a, b, c, d;
	texelSize->GetValue(a, b, c, d);
	// The texture is 4 x 8, so the first pair is 1/4 and 1/8; the second pair is half of that, 1/8
	// and 1/16.
	EXPECT_FLOAT_EQ(a, 0.25f);
	EXPECT_FLOAT_EQ(b, 0.125f);
	EXPECT_FLOAT_EQ(c, 0.125f);
	EXPECT_FLOAT_EQ(d, 0.0625f);
	const auto textures = Only(Stream(), kOpBindTexture);
	ASSERT_EQ(textures.size(), 1u);
	EXPECT_EQ(textures[0].U(0), 0u);
}

TEST_F(RendererRecording, ManySameStateQuadsNeedAHandfulOfDraws)
{
	// More quads than one batch's 16-bit indices reach.
	Geometry* quad = Make(4);
	// 20,000 quads have 80,000 vertices, past the 65,536 that 16-bit indices can tell apart.
	const std::uint32_t count = 20000;
	// One geometry can be inserted again and again because its vertices are copied into the batch
	// each time.
	for (std::uint32_t i = 0; i < count; ++i) { Insert(Data(quad)); }
	fRenderer->EndFrame();
	EXPECT_TRUE(Draws().empty());
	const auto draws = Quads();
	EXPECT_LE(draws.size(), 9u);
	std::uint32_t quads = 0;
	for (const Command& d : draws)
	{
		// U(0) is the first quad of the draw and U(1) the number of quads, so the sum is where its
		// range ends.
		EXPECT_LE(d.U(0) + d.U(1), Vun::GLCommandBuffer::kMaxQuads);
		quads += d.U(1);
	}
	EXPECT_EQ(quads, count);
	// Exactly two per quad: no zero-area joining triangles are counted, as they are for merged
	// strips.
	EXPECT_EQ(fRenderer->GetFrameStatistics().fTriangleCount, 2 * count);
	EXPECT_EQ(Only(Stream(), kOpBindGeometry).size(), draws.size()) << "each full batch continues in a larger one";
}

TEST_F(RendererRecording, QuadsJoinWithoutDegeneratesAndStartOnAWholeQuad)
{
	// Vertex i of a quad is written as x = 100 q + i, to find it in the batch.
	std::vector<Geometry*> quads;
	for (int q = 0; q < 5; ++q)
	{
		Geometry* g = Make(4);
		for (int i = 0; i < 4; ++i) { g->GetVertexData()[i].x = static_cast<float>(100 * q + i); }
		quads.push_back(g);
	}
	Insert(Data(quads[0]));
	Insert(Data(quads[1]));
	Insert(Data(quads[2]));
	Insert(Data(Make(5))); // 7 vertices at 12 to 18
	Insert(Data(quads[3])); // one vertex of padding: quad 5
	Insert(Data(Make(3, Geometry::kTriangles, true)));
	Insert(Data(quads[4])); // quad 6
	fRenderer->EndFrame();

	struct Expected { std::uint32_t op, a, b; };
	// For quads, a and b are the first quad and the count, in units of 4 vertices; for kOpDraw
	// they are the first vertex and the vertex count. After the strip at 12 to 18 the next
	// multiple of 4 is 20, quad 5. The stored triangles take no room in the batch, so the last
	// quad follows at 24, quad 6.
	const Expected expected[] = {
		{ kOpDrawQuads, 0, 3 }, { kOpDraw, 12, 7 }, { kOpDrawQuads, 5, 1 }, { kOpDraw, 0, 3 }, { kOpDrawQuads, 6, 1 } };
	const auto draws = AllDraws();
	ASSERT_EQ(draws.size(), 5u);
	for (std::size_t i = 0; i < 5; ++i)
	{
		EXPECT_EQ(draws[i].op, expected[i].op) << "draw " << i;
		// kOpDraw carries the GL mode first, which moves its range one parameter along.
		const std::size_t at = kOpDraw == draws[i].op ? 1 : 0;
		EXPECT_EQ(draws[i].U(at), expected[i].a) << "draw " << i;
		EXPECT_EQ(draws[i].U(at + 1), expected[i].b) << "draw " << i;
	}
	EXPECT_EQ(fRenderer->GetFrameStatistics().fTriangleCount, 6u + 5u + 2u + 1u + 2u);

	// The batch holds each quad's vertices as they are, at 4 k.
	const Geometry* batch = fRenderer->Batch();
	ASSERT_NE(batch, nullptr);
	const std::pair<int, std::uint32_t> placed[] = { { 0, 0 }, { 1, 4 }, { 2, 8 }, { 3, 20 }, { 4, 24 } };
	for (const auto& p : placed)
	{
		for (std::uint32_t i = 0; i < 4; ++i)
		{
			EXPECT_EQ(batch->GetVertexData()[p.second + i].x, static_cast<float>(100 * p.first + i))
				<< "quad " << p.first << " vertex " << i;
		}
	}
	// Seven places of 4 vertices, with the padding at vertex 19 included.
	EXPECT_EQ(batch->GetVerticesUsed(), 28u);
}

TEST_F(RendererRecording, ADrawClosedByAStateCommandIsNotDrawnAgain)
{
	// A scissor change closes the pending draw; the next same-state geometry
	// starts a new draw after it instead of drawing the first one again.
	for (std::uint32_t used : { 5u, 4u })
	{
		fRenderer->BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
		// 5 vertices go through the batch as a strip and 4 as a quad, so both ways of continuing a
		// batch are covered.
		Insert(Data(Make(used)));
		fRenderer->SetScissorEnabled(true);
		Insert(Data(Make(used)));
		fRenderer->SetScissorEnabled(false);
		fRenderer->EndFrame();
		const auto draws = AllDraws();
		ASSERT_EQ(draws.size(), 2u) << used;
		if (5 == used)
		{
			EXPECT_EQ(draws[1].U(1), 7u);
			// The second scissor command closes this draw and, like EndFrame, leaves out the
			// trailing duplicate: 7 - 1.
			EXPECT_EQ(draws[1].U(2), 6u);
		}
		else
		{
			// Counted in quads: the second one starts at quad 1, which is vertex 4.
			EXPECT_EQ(draws[1].U(0), 1u);
			EXPECT_EQ(draws[1].U(1), 1u);
		}
		// Gives the next round a back buffer without this round's draws, so that it counts two
		// again.
		fRenderer->Swap();
	}
}

TEST_F(RendererRecording, ListedQuadsJoinOnlyWhileNothingWouldBeRecordedBetweenThem)
{
	// Quads read from their geometries at replay: two in one state, then a
	// third after the change. A change that records something (or makes the
	// program bind again) starts a new list; one that records nothing joins.
	auto* texture = Own(new Vun::TextureBitmap(fAllocator, 2, 2, Vun::Texture::kRGBA, Vun::Texture::kLinear));
	auto* uniform = Own(new Vun::Uniform(fAllocator, Vun::Uniform::kVec4));
	auto* program = Own(new Vun::Program(fAllocator));
	const struct { const char* what; std::function<void(Vun::RenderData&)> change; bool splits; } cases[] = {
		{ "same state", [](Vun::RenderData&) {}, false },
		{ "blend factors", [](Vun::RenderData& d) { d.fBlendMode = Vun::BlendMode(Vun::BlendMode::kOne, Vun::BlendMode::kOne, Vun::BlendMode::kOne, Vun::BlendMode::kOne); }, true },
		{ "blend equation", [](Vun::RenderData& d) { d.fBlendEquation = Vun::RenderTypes::kSubtractEquation; }, true },
		{ "fill texture 0", [&](Vun::RenderData& d) { d.fFillTexture0 = texture; }, true },
		{ "fill texture 1", [&](Vun::RenderData& d) { d.SetFillTexture1(texture); }, true },
		{ "own mask", [&](Vun::RenderData& d) { d.SetMaskTexture(texture); }, true },
		{ "mask uniform", [&](Vun::RenderData& d) { d.SetMaskUniform(uniform); }, true },
		{ "program", [&](Vun::RenderData& d) { d.fProgram = program; }, true },
		{ "user uniform 0", [&](Vun::RenderData& d) { d.SetUserUniform(0, uniform); }, true },
		{ "user uniform 3", [&](Vun::RenderData& d) { d.SetUserUniform(3, uniform); }, true },
	};
	std::vector<Geometry*> quads;
	for (int q = 0; q < 3; ++q)
	{
		// Quads in an inline geometry are listed by the renderer, whereas a Geometry from Make
		// would be copied into the batch.
		Geometry* g = Own(new Vun::InlineGeometry<4>(fAllocator, Geometry::kTriangleStrip));
		Geometry::Vertex v;
		v.Zero();
		for (int i = 0; i < 4; ++i) { g->Append(v); }
		quads.push_back(g);
	}
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.what);
		fRenderer->BeginFrame(0.0f, 0.0f, 1.0f, 1.0f);
		Insert(Data(quads[0]));
		Insert(Data(quads[1]));
		// Starts from the same state as the first two quads, so exactly what change touches
		// differs.
		Vun::RenderData changed = Data(quads[2]);
		c.change(changed);
		Insert(changed);
		fRenderer->EndFrame();

		const auto lists = Only(Stream(), Vun::GLCommandBuffer::kDrawQuadList);
		std::vector<const void*> listed;
		std::vector<std::uint32_t> counts;
		for (const Command& list : lists)
		{
			counts.push_back(list.U(0));
			// A list command holds its count and then an entry for each quad, with the vertex
			// pointers two parameters apart.
			for (std::uint32_t k = 0; k < list.U(0); ++k) { listed.push_back(list.P(1 + 2 * k)); }
		}
		EXPECT_EQ(counts, c.splits ? std::vector<std::uint32_t>({ 2, 1 }) : std::vector<std::uint32_t>({ 3 }));
		const std::vector<const void*> expected = {
			quads[0]->GetVertexData(), quads[1]->GetVertexData(), quads[2]->GetVertexData() };
		// Equal pointers show that nothing was copied, and their order that a split keeps the
		// quads as inserted.
		EXPECT_EQ(listed, expected);
		EXPECT_EQ(fRenderer->GetFrameStatistics().fDrawCallCount, counts.size());
		Back()->Execute(false);
		// The GL calls of the replay are dropped here, or TearDown would take them for calls made
		// while recording.
		fNoGL->calls.clear();
	}
}
