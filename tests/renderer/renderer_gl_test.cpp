// The renderer on Mesa's ES 2.0 (headless): the whole road from recording
// through the swap to the replay, read back at chosen pixels; program
// versions; masks; wireframe; uploads; context loss.
#include "gl_harness.h"
#include "gl_recording.h"
#include "kernel_chunks.h"

#include "Vun_CPUResourcePool.h"
#include "Vun_CommandBuffer.h"
#include "Vun_FrameBufferObject.h"
#include "Vun_GLRenderer.h"
#include "Vun_GLResources.h"
#include "Vun_RGBA.h"
#include "Vun_Renderer.h"
#include "Vun_Texture.h"
#include "Vun_Uniform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sched.h>
#include <unistd.h>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

using namespace KestroTest;
using Vun::Geometry;

namespace
{

const char kColorKernel[] =
	"P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )\n"
	"{\n"
	"\treturn v_ColorScale;\n"
	"}\n";

std::string Join(const char* a, const char* b) { return std::string(a) + b; }

class GLRoad : public ::testing::Test
{
	protected:
		void SetUp() override
		{
			const char* error = nullptr;
			fContext = Vun::HeadlessGLContext::Shared(64, 64, &error);
			if (!fContext) { GTEST_FAIL() << "no headless GL context: " << (error ? error : "?"); }
			fAllocator = Vun::SharedCounter::Acquire();
			fRenderer = new Vun::GLRenderer(fAllocator);
			fRenderer->SetCPUResourceObserver(new Vun::CPUResourcePool(fAllocator));
			fRenderer->Initialize();
			fColorProgram = MakeProgram(kColorKernel);
			fTextureProgram = MakeProgram(KernelDefault().fragment.c_str());
		}

		void TearDown() override
		{
			if (!fContext) { return; }
			for (auto it = fResources.rbegin(); it != fResources.rend(); ++it) { delete *it; }
			delete fRenderer;
			Vun::SharedCounter::Release(fAllocator);
		}

		template <typename T> T* Own(T* resource) { fResources.push_back(resource); return resource; }

		Vun::Program* MakeProgram(const char* fragmentKernel, const char* headerPrefix = "")
		{
			Vun::Program* program = Own(new Vun::Program(fAllocator));
			const std::string header = std::string(headerPrefix)
				+ Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, Vun::ProgramHeader());
			program->SetHeaderSource(header.c_str());
			program->SetVertexShaderSource(Join(ShellDefault().vertex.c_str(), KernelDefault().vertex.c_str()).c_str());
			program->SetFragmentShaderSource(Join(ShellDefault().fragment.c_str(), fragmentKernel).c_str());
			return program;
		}

		// An axis-aligned quad as a strip (or a fan), in content pixels.
		Geometry* Quad(float x0, float y0, float x1, float y1, Vun::RGBA color,
			Geometry::Mode mode = Geometry::kTriangleStrip, bool storedOnGPU = false)
		{
			Geometry* g = Own(new Geometry(fAllocator, mode, 4, 0, storedOnGPU));
			const float strip[4][4] = { { x0, y0, 0, 0 }, { x0, y1, 0, 1 }, { x1, y0, 1, 0 }, { x1, y1, 1, 1 } };
			const float fan[4][4] = { { x0, y0, 0, 0 }, { x1, y0, 1, 0 }, { x1, y1, 1, 1 }, { x0, y1, 0, 1 } };
			const float (*corners)[4] = Geometry::kTriangleFan == mode ? fan : strip;
			const std::uint8_t rgba[4] = { color.r, color.g, color.b, color.a };
			for (int i = 0; i < 4; ++i)
			{
				Geometry::Vertex v;
				v.Zero();
				v.Set(corners[i][0], corners[i][1], corners[i][2], corners[i][3], rgba, nullptr);
				g->Append(v);
			}
			return g;
		}

		// Every pixel of the frame against expected(x, y); the first few
		// wrong ones are named, and the frame is kept as a PNG if any is.
		void ExpectEveryPixel(const std::function<Pixel(int, int)>& expected, const std::string& name)
		{
			const Image image = Image::Read(*fContext);
			int wrong = 0;
			for (int y = 0; y < 64; ++y)
			{
				for (int x = 0; x < 64; ++x)
				{
					const Pixel want = expected(x, y);
					const Pixel got = image.At(x, y);
					if (!Near(got, want, 1) && wrong++ < 5)
					{
						ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << got << ", expected " << want;
					}
				}
			}
			EXPECT_EQ(wrong, 0);
			if (wrong > 0) { image.WritePNG(FailurePath(name)); }
		}

		// The same strip in a geometry the renderer reads at replay instead
		// of copying it.
		Geometry* KeptQuad(float x0, float y0, float x1, float y1, Vun::RGBA color)
		{
			const Geometry* source = Quad(x0, y0, x1, y1, color);
			Geometry* g = Own(new Vun::InlineGeometry<4>(fAllocator, Geometry::kTriangleStrip));
			for (int i = 0; i < 4; ++i) { g->Append(source->GetVertexData()[i]); }
			return g;
		}

		void BeginFrame()
		{
			fRenderer->BeginFrame(0.0f, 0.016f, 1.0f, 1.0f);
			fRenderer->SetViewport(0, 0, 64, 64);
			const float view[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
			float projection[16];
			// Content y grows downwards: the top row is y = 0.
			Vun::CreateOrthoMatrix(0.0f, 64.0f, 64.0f, 0.0f, -1.0f, 1.0f, projection);
			fRenderer->SetFrustum(view, projection);
			fRenderer->Clear(0.0f, 0.0f, 0.0f, 1.0f);
		}

		void EndFrame()
		{
			fRenderer->EndFrame();
			fRenderer->Swap();
			fRenderer->Render();
		}

		Vun::RenderData Data(Geometry* geometry, Vun::Program* program)
		{
			Vun::RenderData data;
			data.fGeometry = geometry;
			data.fProgram = program;
			return data;
		}

		void Insert(const Vun::RenderData& data) { fRenderer->Insert(&data); }

		Vun::TextureBitmap* SolidTexture(std::uint32_t w, std::uint32_t h, Vun::RGBA color)
		{
			auto* t = Own(new Vun::TextureBitmap(fAllocator, w, h, Vun::Texture::kRGBA, Vun::Texture::kNearest));
			for (std::uint32_t i = 0; i < w * h; ++i)
			{
				std::memcpy(t->WriteAccess() + 4 * i, &color, 4);
			}
			return t;
		}

		// The frame the harness checks: red strip (left), green triangles
		// (top right), textured blue quad (bottom right).
		void DrawScene()
		{
			BeginFrame();
			Insert(Data(Quad(0, 0, 32, 64, { 255, 0, 0, 255 }), fColorProgram));
			Geometry* triangles = Own(new Geometry(fAllocator, Geometry::kTriangles, 6, 0, false));
			const float tri[6][2] = { { 32, 0 }, { 64, 0 }, { 32, 32 }, { 64, 0 }, { 64, 32 }, { 32, 32 } };
			for (const auto& p : tri)
			{
				Geometry::Vertex v;
				v.Zero();
				const std::uint8_t green[4] = { 0, 255, 0, 255 };
				v.Set(p[0], p[1], 0, 0, green, nullptr);
				triangles->Append(v);
			}
			Insert(Data(triangles, fColorProgram));
			if (!fBlue) { fBlue = SolidTexture(2, 2, { 0, 0, 255, 255 }); }
			Vun::RenderData textured = Data(Quad(32, 32, 64, 64, { 255, 255, 255, 255 }), fTextureProgram);
			textured.fFillTexture0 = fBlue;
			Insert(textured);
			EndFrame();
		}

		Vun::HeadlessGLContext* fContext = nullptr;
		Vun_Allocator* fAllocator = nullptr;
		Vun::GLRenderer* fRenderer = nullptr;
		Vun::Program* fColorProgram = nullptr;
		Vun::Program* fTextureProgram = nullptr;
		Vun::TextureBitmap* fBlue = nullptr;
		std::vector<Vun::CPUResource*> fResources;
};

const Pixel kRed = { 255, 0, 0, 255 };
const Pixel kGreen = { 0, 255, 0, 255 };
const Pixel kBlue = { 0, 0, 255, 255 };
const Pixel kBlack = { 0, 0, 0, 255 };
const Pixel kWhite = { 255, 255, 255, 255 };

} // namespace

TEST_F(GLRoad, ColouredTrianglesGoThroughRecordSwapAndReplay)
{
	DrawScene();
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
	ExpectPixels(Image::Read(*fContext), {
		{ 5, 5, kRed }, { 30, 60, kRed },
		{ 40, 5, kGreen }, { 60, 28, kGreen },
		{ 40, 40, kBlue }, { 60, 60, kBlue },
	});
	const Vun::Renderer::Statistics& stats = fRenderer->GetFrameStatistics();
	EXPECT_EQ(stats.fDrawCallCount, 3u);
}

TEST_F(GLRoad, ContextLossDropsTwinsAndTheNextFrameMakesThemAgain)
{
	DrawScene();
	const Image before = Image::Read(*fContext);
	void* oldTwin = fColorProgram->GetGPUResource();
	ASSERT_NE(oldTwin, nullptr);

	fRenderer->ReleaseGPUResources();
	EXPECT_EQ(fColorProgram->GetGPUResource(), nullptr);
	EXPECT_EQ(fBlue->GetGPUResource(), nullptr);

	DrawScene();
	EXPECT_NE(fColorProgram->GetGPUResource(), nullptr);
	const Image after = Image::Read(*fContext);
	EXPECT_EQ(before.rgba, after.rgba);
}

TEST_F(GLRoad, OwnMaskHidesWhatItsRedChannelHides)
{
	// A 4 x 1 one-byte mask: left half 255, right half 0 (rows padded to 4).
	auto* mask = Own(new Vun::TextureBitmap(fAllocator, 4, 1, Vun::Texture::kLuminance, Vun::Texture::kNearest));
	const std::uint8_t bytes[4] = { 255, 255, 0, 0 };
	std::memcpy(mask->WriteAccess(), bytes, 4);
	auto* matrix = Own(new Vun::Uniform(fAllocator, Vun::Uniform::kMat3));
	Vun::Scale3x3(1.0f / 64.0f, 1.0f / 64.0f, matrix->GetData());

	BeginFrame();
	Vun::RenderData data = Data(Quad(0, 0, 64, 64, { 255, 255, 255, 255 }), fColorProgram);
	data.SetMaskTexture(mask);
	data.SetMaskUniform(matrix);
	Insert(data);
	EndFrame();
	ExpectPixels(Image::Read(*fContext), { { 10, 30, kWhite }, { 50, 30, kBlack } });

	auto* twin = static_cast<Vun::GLProgram*>(fColorProgram->GetGPUResource());
	EXPECT_NE(twin->GetProgramName(Vun::Program::kMaskCount1), 0u);
	EXPECT_EQ(twin->GetProgramName(Vun::Program::kMaskCount0), 0u) << "versions are built only when used";
}

TEST_F(GLRoad, WireframeDrawsOpaqueWhiteEdges)
{
	BeginFrame();
	fRenderer->SetWireframeEnabled(true);
	Insert(Data(Quad(8.5f, 8.5f, 55.5f, 55.5f, { 255, 0, 0, 255 }, Geometry::kTriangleFan), fColorProgram));
	fRenderer->SetWireframeEnabled(false);
	EndFrame();
	ExpectPixels(Image::Read(*fContext), {
		{ 30, 8, kWhite },  // top edge
		{ 30, 30, kWhite }, // the fan's diagonal
		{ 30, 20, kBlack }, // inside a triangle
	});
}

TEST_F(GLRoad, ManyQuadsBetweenOtherGeometryAndStateChangesCoverEveryPixelOnce)
{
	// Five additive passes of 1 x 1 quads over the whole frame: 20,480 quads,
	// more than one batch's 16-bit indices reach. Pass 0 adds 4x to red, pass
	// 1 adds 4y to green, pass p adds 2^p to blue, so a quad drawn twice, at
	// the wrong place or not at all shows. Runs of 1,500 quads switch between
	// the colour program and two white textures; zero-area triangles and
	// 5-vertex strips between the quads split the draws and leave the next
	// draw of quads at an odd place in the batch.
	Vun::TextureBitmap* whiteA = SolidTexture(2, 2, { 255, 255, 255, 255 });
	Vun::TextureBitmap* whiteB = SolidTexture(2, 2, { 255, 255, 255, 255 });
	const Vun::BlendMode add(Vun::RenderTypes::kAdd, true);
	Geometry* point = Own(new Geometry(fAllocator, Geometry::kTriangles, 3, 0, false));
	Geometry* pointStrip = Own(new Geometry(fAllocator, Geometry::kTriangleStrip, 5, 0, false));
	for (Geometry* g : { point, pointStrip })
	{
		Geometry::Vertex v;
		v.Zero();
		v.Set(10.0f, 10.0f, 0, 0, nullptr, nullptr);
		while (g->GetVerticesUsed() < g->GetVerticesAllocated()) { g->Append(v); }
	}

	BeginFrame();
	std::uint32_t i = 0;
	for (int pass = 0; pass < 5; ++pass)
	{
		for (int y = 0; y < 64; ++y)
		{
			for (int x = 0; x < 64; ++x, ++i)
			{
				const Vun::RGBA color = {
					static_cast<std::uint8_t>(0 == pass ? 4 * x : 0),
					static_cast<std::uint8_t>(1 == pass ? 4 * y : 0),
					static_cast<std::uint8_t>(1 << pass), 255 };
				const std::uint32_t run = (i / 1500) % 3;
				Vun::RenderData data = Data(Quad(static_cast<float>(x), static_cast<float>(y),
					static_cast<float>(x + 1), static_cast<float>(y + 1), color), 0 == run ? fColorProgram : fTextureProgram);
				data.fBlendMode = add;
				data.fFillTexture0 = 1 == run ? whiteA : (2 == run ? whiteB : nullptr);
				Insert(data);
				if (i % 997 == 0 || i % 1301 == 0)
				{
					Vun::RenderData other = data;
					other.fGeometry = i % 997 == 0 ? point : pointStrip;
					Insert(other);
				}
			}
		}
	}
	EndFrame();
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
	EXPECT_GE(fRenderer->GetFrameStatistics().fTriangleCount, 2u * i);

	ExpectEveryPixel([](int x, int y) { return Pixel{ 4 * x, 4 * y, 31, 255 }; }, "ManyQuads");
}

TEST_F(GLRoad, BatchesStreamThroughOneBufferMadeOnceAndAreFlushedEveryFewThousandVertices)
{
	// 4,096 quads of 1 x 1 in one colour fill batches of 256, 512, 1,024,
	// 2,048 and 256 quads; a red triangle list ends the frame.
	std::vector<Geometry*> quads;
	for (int y = 0; y < 64; ++y)
	{
		for (int x = 0; x < 64; ++x)
		{
			quads.push_back(Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
				static_cast<float>(y + 1), { 0, 255, 0, 255 }));
		}
	}
	Geometry* triangle = Own(new Geometry(fAllocator, Geometry::kTriangles, 3, 0, false));
	const float corners[3][2] = { { 0, 48 }, { 64, 48 }, { 0, 64 } };
	for (const auto& c : corners)
	{
		Geometry::Vertex v;
		v.Zero();
		const std::uint8_t red[4] = { 255, 0, 0, 255 };
		v.Set(c[0], c[1], 0, 0, red, nullptr);
		triangle->Append(v);
	}
	const auto frame = [&]
	{
		BeginFrame();
		for (Geometry* quad : quads) { Insert(Data(quad, fColorProgram)); }
		Insert(Data(triangle, fColorProgram));
		EndFrame();
	};
	const std::vector<PixelExpectation> expected = { { 0, 0, kGreen }, { 63, 47, kGreen }, { 1, 50, kRed }, { 62, 62, kGreen } };
	frame();
	GLRecorder calls(&fContext->GetApi());
	frame();
	EXPECT_EQ(fRenderer->GetFrameStatistics().fDrawCallCount, 6u);
	EXPECT_EQ(calls.Count("BufferSubData"), 6) << "each draw uploads its own vertices once";
	EXPECT_EQ(calls.Count("BufferData"), 0) << "the buffers were made by the first frame";
	EXPECT_EQ(calls.Count("GenBuffers"), 0);
	std::vector<std::string> draws;
	for (const std::string& call : calls.calls)
	{
		if ("DrawElements" == call || "DrawArrays" == call || "Flush" == call) { draws.push_back(call); }
	}
	// 7,168 vertices before the large draw: it is split after 256 quads, where
	// the frame reaches 8,192; the last batch of 256 quads reaches 16,384.
	EXPECT_EQ(draws, (std::vector<std::string>{ "DrawElements", "DrawElements", "DrawElements", "DrawElements", "Flush",
		"DrawElements", "DrawElements", "Flush", "DrawArrays" }))
		<< "the frame is flushed after every 8,192 vertices";
	const std::vector<std::string> last(calls.calls.end() - 2, calls.calls.end());
	EXPECT_EQ(last, (std::vector<std::string>{ "BindVertexArrayOES", "BindBuffer" }))
		<< "the replay leaves neither the batches' vertex array nor their buffer bound";
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
	ExpectPixels(Image::Read(*fContext), expected);
	EXPECT_NE(fRenderer->GetBatchBuffers().GetVertexBufferName(), 0u);
	EXPECT_EQ(fRenderer->GetBatchBuffers().GetVertexCapacity(), 8192u) << "grown by doubling from 4,096 vertices";

	fRenderer->ReleaseGPUResources();
	EXPECT_EQ(fRenderer->GetBatchBuffers().GetVertexBufferName(), 0u) << "released with the other GPU resources";
	frame();
	ExpectPixels(Image::Read(*fContext), expected);
}

TEST_F(GLRoad, ALargeBatchGoesUpInPiecesThroughAStreamBufferOfBoundedSize)
{
	// The 64 x 64 quads twice, added: batches of 256 to 4,096 quads, the
	// largest (16,384 vertices) twice the size of an upload. A piece drawn
	// twice or not at all leaves a pixel at 255 or 100 instead of 200.
	const Vun::BlendMode add(Vun::RenderTypes::kAdd, true);
	std::vector<Geometry*> quads;
	for (int y = 0; y < 64; ++y)
	{
		for (int x = 0; x < 64; ++x)
		{
			quads.push_back(Quad(static_cast<float>(x), static_cast<float>(y), static_cast<float>(x + 1),
				static_cast<float>(y + 1), { 0, 100, 0, 255 }));
		}
	}
	BeginFrame();
	for (int pass = 0; pass < 2; ++pass)
	{
		for (Geometry* quad : quads)
		{
			Vun::RenderData data = Data(quad, fColorProgram);
			data.fBlendMode = add;
			Insert(data);
		}
	}
	GLRecorder calls(&fContext->GetApi());
	EndFrame();
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
	EXPECT_EQ(fRenderer->GetFrameStatistics().fDrawCallCount, 6u);
	EXPECT_EQ(calls.Count("BufferSubData"), 7) << "the batch of 4,096 quads goes up in two pieces";
	EXPECT_EQ(fRenderer->GetBatchBuffers().GetVertexCapacity(), Vun::GLBatchBuffers::kQuadUploadVertexCount);
	ExpectEveryPixel([](int, int) { return Pixel{ 0, 200, 0, 255 }; }, "LargeBatch");
}

TEST_F(GLRoad, QuadsKeptUntilReplayAreReadThenInOrderAmongCopiedAndStoredGeometry)
{
	// The 64 x 64 quads twice, added; in the mixed frame every third quad is
	// copied, every 13th is followed by a zero-area quad stored on the GPU and
	// every 17th by a zero-area 5-vertex strip. A quad drawn twice, lost or
	// read from the wrong place leaves a pixel other than 200.
	const Vun::BlendMode add(Vun::RenderTypes::kAdd, true);
	Geometry* stored = Quad(10, 10, 10, 20, { 255, 255, 255, 255 }, Geometry::kTriangleStrip, true);
	Geometry* strip = Own(new Geometry(fAllocator, Geometry::kTriangleStrip, 5, 0, false));
	Geometry::Vertex point;
	point.Zero();
	point.Set(20.0f, 20.0f, 0, 0, nullptr, nullptr);
	while (strip->GetVerticesUsed() < 5) { strip->Append(point); }
	const struct { const char* name; bool mixed; } cases[] = { { "all kept", false }, { "mixed", true } };
	for (const auto& c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<Geometry*> quads;
		for (int i = 0; i < 64 * 64; ++i)
		{
			const float x = static_cast<float>(i % 64);
			const float y = static_cast<float>(i / 64);
			const Vun::RGBA green = { 0, 100, 0, 255 };
			quads.push_back(c.mixed && i % 3 == 2 ? Quad(x, y, x + 1, y + 1, green) : KeptQuad(x, y, x + 1, y + 1, green));
		}
		BeginFrame();
		for (int pass = 0; pass < 2; ++pass)
		{
			for (std::size_t i = 0; i < quads.size(); ++i)
			{
				Vun::RenderData data = Data(quads[i], fColorProgram);
				data.fBlendMode = add;
				Insert(data);
				if (c.mixed && (i % 13 == 0 || i % 17 == 0))
				{
					data.fGeometry = i % 13 == 0 ? stored : strip;
					Insert(data);
				}
			}
		}
		EndFrame();
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		if (!c.mixed)
		{
			EXPECT_EQ(fRenderer->GetFrameStatistics().fGeometryBindCount, 0u) << "nothing copied into a batch";
			EXPECT_EQ(fRenderer->GetFrameStatistics().fDrawCallCount, 1u);
		}
		ExpectEveryPixel([](int, int) { return Pixel{ 0, 200, 0, 255 }; }, c.name);
	}
}

TEST_F(GLRoad, AFrameListingManyQuadsIsFlushedInAFewLargeParts)
{
	// The 64 x 64 quads, listed for the replay and added, drawn 2 and 10
	// times: 32,768 vertices are flushed every 8,192 vertices; 163,840 in
	// five parts of 32,768. Replayed on the replay thread, beside the next
	// frame's recording, the first frame goes in halves; the second keeps
	// its largest parts. A quad drawn twice or lost leaves a pixel other
	// than 20 times the passes.
	const Vun::BlendMode add(Vun::RenderTypes::kAdd, true);
	std::vector<Geometry*> quads;
	for (int i = 0; i < 64 * 64; ++i)
	{
		const float x = static_cast<float>(i % 64);
		const float y = static_cast<float>(i / 64);
		quads.push_back(KeptQuad(x, y, x + 1, y + 1, { 0, 20, 0, 255 }));
	}
	const struct { int passes; bool overlapped; std::uint32_t part; int flushes; } cases[] = {
		{ 2, false, Vun::GLBatchBuffers::kFlushVertexCount, 4 },
		{ 10, false, Vun::GLBatchBuffers::kLargestFlushVertexCount, 5 },
		// The replay thread flushes once more as the frame leaves it.
		{ 2, true, 16384, 3 },
		{ 10, true, Vun::GLBatchBuffers::kLargestFlushVertexCount, 6 },
	};
	for (const auto& c : cases)
	{
		SCOPED_TRACE(::testing::Message() << c.passes << (c.overlapped ? " overlapped" : ""));
		BeginFrame();
		for (int pass = 0; pass < c.passes; ++pass)
		{
			for (Geometry* quad : quads)
			{
				Vun::RenderData data = Data(quad, fColorProgram);
				data.fBlendMode = add;
				Insert(data);
			}
		}
		GLRecorder calls(&fContext->GetApi());
		if (c.overlapped)
		{
			fRenderer->EndFrame();
			fRenderer->Swap();
			ASSERT_TRUE(fRenderer->RenderOffThread(nullptr));
			Vun::Renderer::WaitForReplay();
		}
		else
		{
			EndFrame();
		}
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		EXPECT_EQ(fRenderer->GetBatchBuffers().GetFlushVertexCount(), c.part);
		EXPECT_EQ(calls.Count("Flush"), c.flushes);
		const int green = 20 * c.passes;
		ExpectEveryPixel([green](int, int) { return Pixel{ 0, green, 0, 255 }; }, "ListedFlushes");
	}
}

TEST_F(GLRoad, QuadsHeldCompactOrInFullAreGatheredInOrderAmongCopiedQuads)
{
	// The 64 x 64 quads twice, added: every third is copied, the others are
	// quad geometries listed for the replay, plain (held compact) or carrying
	// user data (held in full, which the colour program ignores). In the
	// second frame each quad geometry turns the other way.
	const Vun::BlendMode add(Vun::RenderTypes::kAdd, true);
	const Vun::RGBA green = { 0, 100, 0, 255 };
	std::vector<Geometry*> quads;
	std::vector<Geometry*> listed;
	const auto write = [](Geometry& g, const Geometry& source, float user)
	{
		Geometry::Edit edit(g);
		for (int i = 0; i < 4; ++i)
		{
			edit.Vertices()[i] = source.GetVertexData()[i];
			edit.Vertices()[i].q = 1.0f;
			edit.Vertices()[i].uw = user;
		}
		g.SetVerticesUsed(4);
	};
	for (int i = 0; i < 64 * 64; ++i)
	{
		const float x = static_cast<float>(i % 64);
		const float y = static_cast<float>(i / 64);
		Geometry* source = Quad(x, y, x + 1, y + 1, green);
		if (i % 3 == 2)
		{
			quads.push_back(source);
			continue;
		}
		Geometry* g = Own(new Vun::QuadGeometry(fAllocator));
		write(*g, *source, i % 3 == 1 ? 1.0f : 0.0f);
		quads.push_back(g);
		listed.push_back(g);
	}
	for (int frame = 0; frame < 2; ++frame)
	{
		SCOPED_TRACE(frame);
		std::size_t compact = 0;
		for (Geometry* g : listed) { compact += g->IsCompact() ? 1 : 0; }
		const std::size_t plain[2] = { 1366, 1365 };
		EXPECT_EQ(compact, plain[frame]) << "every other listed quad is plain";
		BeginFrame();
		for (int pass = 0; pass < 2; ++pass)
		{
			for (Geometry* g : quads)
			{
				Vun::RenderData data = Data(g, fColorProgram);
				data.fBlendMode = add;
				Insert(data);
			}
		}
		EndFrame();
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		ExpectEveryPixel([](int, int) { return Pixel{ 0, 200, 0, 255 }; }, "CompactAndFull");
		for (Geometry* g : listed)
		{
			Geometry::Vertex corners[4];
			Geometry::GatherQuad(g->ListedQuad(), corners);
			const bool wasPlain = g->IsCompact();
			Geometry source(fAllocator, Geometry::kTriangleStrip, 4, 0, false);
			for (const Geometry::Vertex& v : corners) { source.Append(v); }
			write(*g, source, wasPlain ? 3.0f : 0.0f);
			EXPECT_NE(g->IsCompact(), wasPlain);
		}
	}
}

TEST_F(GLRoad, UprightPlainBoxesReachingPastTheTargetDrawTheSamePixelsAsCopiedOnes)
{
	// A long list of upright plain boxes is drawn through a viewport twice
	// the target's, so that the driver no longer cuts those reaching past
	// its edge: translucent boxes across every edge, some several targets
	// long, then a textured quad across the edges and a few more boxes of
	// the same program drawn after them. The same boxes copied (never drawn
	// that way) give the reference, pixel for pixel, and the target's
	// viewport is back after the frame.
	Vun::Program* plain = MakeProgram(KernelDefault().fragment.c_str());
	plain->SetPlainFill(true);
	Vun::TextureBitmap* white = SolidTexture(1, 1, { 255, 255, 255, 255 });
	auto* four = Own(new Vun::TextureBitmap(fAllocator, 2, 2, Vun::Texture::kRGBA, Vun::Texture::kLinear));
	const std::uint8_t texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255 };
	std::memcpy(four->WriteAccess(), texels, sizeof(texels));
	const Vun::BlendMode over(Vun::RenderTypes::kNormal, true);

	struct Box { float x0, y0, x1, y1; Vun::RGBA color; };
	std::vector<Box> boxes;
	std::uint32_t seed = 12345;
	const auto next = [&seed](std::uint32_t range)
	{
		seed = seed * 1664525u + 1013904223u;
		return static_cast<float>((seed >> 8) % (range * 256)) / 256.0f;
	};
	for (int i = 0; i < 303; ++i)
	{
		const float x = next(96) - 16.0f, y = next(96) - 16.0f;
		float w = 1.0f + next(20), h = 1.0f + next(20);
		if (i % 23 == 0) { w = 64.0f * (2.0f + next(3)); }
		if (i % 29 == 0) { h = 64.0f * (2.0f + next(3)); }
		const float left = i % 31 == 0 ? x - w : x;
		const Vun::RGBA color = { static_cast<std::uint8_t>(next(255)), static_cast<std::uint8_t>(next(255)),
			static_cast<std::uint8_t>(next(255)), static_cast<std::uint8_t>(60 + next(195)) };
		boxes.push_back({ left, y, left + w, y + h, color });
	}

	std::vector<Image> frames;
	for (int copied = 0; copied < 2; ++copied)
	{
		SCOPED_TRACE(copied ? "copied" : "listed");
		BeginFrame();
		for (std::size_t k = 0; k < boxes.size(); ++k)
		{
			const Box& box = boxes[k];
			if (300 == k)
			{
				Vun::RenderData textured = Data(KeptQuad(-20, 10, 90, 50, { 255, 255, 255, 200 }), fTextureProgram);
				textured.fFillTexture0 = four;
				textured.fBlendMode = over;
				Insert(textured);
			}
			Geometry* g = Quad(box.x0, box.y0, box.x1, box.y1, box.color);
			if (!copied)
			{
				// A quad geometry holds an upright plain box compact.
				Geometry* source = g;
				g = Own(new Vun::QuadGeometry(fAllocator));
				Geometry::Edit edit(*g);
				for (int i = 0; i < 4; ++i)
				{
					edit.Vertices()[i] = source->GetVertexData()[i];
					edit.Vertices()[i].q = 1.0f;
				}
				g->SetVerticesUsed(4);
				EXPECT_TRUE(g->IsCompact());
			}
			Vun::RenderData data = Data(g, plain);
			data.fFillTexture0 = white;
			data.fBlendMode = over;
			Insert(data);
		}
		EndFrame();
		frames.push_back(Image::Read(*fContext));
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		GLint viewport[4] = { -1, -1, -1, -1 };
		fContext->GetApi().GetIntegerv(GL_VIEWPORT, viewport);
		EXPECT_EQ(viewport[0], 0);
		EXPECT_EQ(viewport[1], 0);
		EXPECT_EQ(viewport[2], 64);
		EXPECT_EQ(viewport[3], 64);
	}
	int differ = 0;
	for (int y = 0; y < 64; ++y)
	{
		for (int x = 0; x < 64; ++x)
		{
			const Pixel listed = frames[0].At(x, y), copied = frames[1].At(x, y);
			if (!Near(listed, copied, 0) && differ++ < 5)
			{
				ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << listed << " listed, " << copied << " copied";
			}
		}
	}
	EXPECT_EQ(differ, 0);
	if (differ > 0) { frames[0].WritePNG(FailurePath("WidenedListed")); }
}

TEST_F(GLRoad, PlainFillsGoInTheSmallLayoutBetweenTexturedQuadsOfTheSameFrame)
{
	// Four bands of listed quads, top to bottom: plain red fills (a one-texel
	// white texture), a quad showing a 2 x 2 texture of four colours, plain
	// green fills mixed with copied quads, then quads of a probe program that
	// claims to be a plain fill but shows its texture coordinates. In the
	// small layout those read as (0, 0): the band is pure blue. A textured
	// quad drawn in that layout, or plain fills drawn from the wrong buffer,
	// leave other pixels.
	Vun::Program* plain = MakeProgram(KernelDefault().fragment.c_str());
	plain->SetPlainFill(true);
	Vun::Program* probe = MakeProgram(
		"P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord )\n{\n\treturn vec4( texCoord, 1.0, 1.0 );\n}\n");
	probe->SetPlainFill(true);
	Vun::TextureBitmap* white = SolidTexture(1, 1, { 255, 255, 255, 255 });
	auto* four = Own(new Vun::TextureBitmap(fAllocator, 2, 2, Vun::Texture::kRGBA, Vun::Texture::kNearest));
	const std::uint8_t texels[16] = { 255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 0, 255 };
	std::memcpy(four->WriteAccess(), texels, sizeof(texels));

	const auto band = [&](float y, Vun::Program* program, Vun::Texture* texture, Vun::RGBA color, bool mixCopies)
	{
		for (int i = 0; i < 16; ++i)
		{
			const float x = 4.0f * static_cast<float>(i);
			Geometry* g = mixCopies && i % 3 == 1 ? Quad(x, y, x + 4, y + 16, color) : KeptQuad(x, y, x + 4, y + 16, color);
			Vun::RenderData data = Data(g, program);
			data.fFillTexture0 = texture;
			Insert(data);
		}
	};
	for (int frame = 0; frame < 2; ++frame)
	{
		SCOPED_TRACE(frame);
		BeginFrame();
		band(0, plain, white, { 255, 0, 0, 255 }, false);
		Vun::RenderData textured = Data(KeptQuad(0, 16, 64, 32, { 255, 255, 255, 255 }), plain);
		textured.fFillTexture0 = four;
		Insert(textured);
		band(32, plain, white, { 0, 255, 0, 255 }, true);
		band(48, probe, white, { 255, 255, 255, 255 }, false);
		EndFrame();
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		ExpectEveryPixel([](int x, int y)
		{
			if (y < 16) { return kRed; }
			if (y < 32)
			{
				const Pixel quadrants[4] = { kRed, kGreen, kBlue, { 255, 255, 0, 255 } };
				return quadrants[(y < 24 ? 0 : 2) + (x < 32 ? 0 : 1)];
			}
			return y < 48 ? kGreen : kBlue;
		}, "PlainAndTextured");
	}
	// Listed quads are drawn from where they were staged, through the
	// default vertex array: it is left as its other users expect it, every
	// attribute on and no buffer bound.
	const Vun::GLApi& gl = fContext->GetApi();
	gl.BindVertexArrayOES(0);
	for (GLuint attribute = 0; attribute < 4; ++attribute)
	{
		GLint on = 0;
		GLint buffer = -1;
		gl.GetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &on);
		gl.GetVertexAttribiv(attribute, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
		EXPECT_EQ(on, GL_TRUE) << "attribute " << attribute;
		EXPECT_EQ(buffer, 0) << "attribute " << attribute;
	}
}

TEST_F(GLRoad, AFrameReplayedOffThreadShowsItsQuadsWhereTheyStoodWhenRecorded)
{
	// Listed quads, plain fills and textured, are read from their geometry
	// at replay; the thread that recorded the frame moves them while it is
	// drawn. Each frame shows the quads where they stood when it was
	// recorded: the left half, then the right half.
	Vun::Program* plain = MakeProgram(KernelDefault().fragment.c_str());
	plain->SetPlainFill(true);
	Vun::TextureBitmap* white = SolidTexture(1, 1, { 255, 255, 255, 255 });
	Vun::TextureBitmap* green = SolidTexture(2, 2, { 0, 255, 0, 255 });
	// A frame that builds a program replays on its own thread: this one
	// builds the program the frames below use.
	BeginFrame();
	Insert(Data(KeptQuad(0, 0, 4, 4, { 255, 0, 0, 255 }), plain));
	EndFrame();
	std::vector<Geometry*> quads;
	for (int i = 0; i < 8; ++i)
	{
		const float x = 4.0f * static_cast<float>(i);
		quads.push_back(KeptQuad(x, 0, x + 4, 32, { 255, 0, 0, 255 }));
		quads.push_back(KeptQuad(x, 32, x + 4, 64, { 255, 255, 255, 255 }));
	}
	for (int frame = 0; frame < 2; ++frame)
	{
		SCOPED_TRACE(frame);
		BeginFrame();
		// The red fills in one list, the textured quads in another.
		for (std::size_t odd = 0; odd < 2; ++odd)
		{
			for (std::size_t i = odd; i < quads.size(); i += 2)
			{
				Vun::RenderData data = Data(quads[i], plain);
				data.fFillTexture0 = odd ? green : white;
				Insert(data);
			}
		}
		fRenderer->EndFrame();
		fRenderer->Swap();
		ASSERT_TRUE(fRenderer->RenderOffThread(nullptr));
		for (Geometry* g : quads) { g->Translate(32.0f, 0.0f); }
		Vun::Renderer::WaitForReplay();
		EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
		const int left = 32 * frame;
		ExpectEveryPixel([left](int x, int y)
		{
			if (x < left || x >= left + 32) { return kBlack; }
			return y < 32 ? kRed : kGreen;
		}, "MovedWhileReplayed");
	}
}

// The thread-checked build runs this one (its suite is one of those).
class ReplayThreadRoad : public GLRoad
{
};

TEST_F(ReplayThreadRoad, TheNextFrameRecordsWhileOneReplaysOffThread)
{
	// Recording a frame does not wait for the one replaying: it goes into
	// the other command buffer and the batch pool's other set. Each frame
	// copies a triangle pair of its own colour into the pool (left half)
	// and lists 4,096 kept quads of another (the right half, twice over:
	// several pieces, staged by this thread while the replay draws them),
	// plain fills every other frame; the frames alternate, so a buffer or
	// a pool set shared with the replay shows the wrong one. (Whether the
	// recording overlaps the replay depends on the threads' timing: a
	// write of a geometry still waits for the replay's reads, so the check
	// is of what each frame shows, and the thread-checked build runs it.)
	DrawScene(); // builds the programs: a frame that builds one replays here
	Vun::Program* plain = MakeProgram(KernelDefault().fragment.c_str());
	plain->SetPlainFill(true);
	Vun::TextureBitmap* white = SolidTexture(1, 1, { 255, 255, 255, 255 });
	BeginFrame();
	Insert(Data(KeptQuad(0, 0, 4, 4, { 255, 0, 0, 255 }), plain));
	EndFrame();
	constexpr int kFrames = 7;
	const Vun::RGBA colors[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 } };
	std::vector<Geometry*> left;
	std::vector<std::vector<Geometry*>> right(kFrames);
	for (int frame = 0; frame < kFrames; ++frame)
	{
		const Vun::RGBA l = colors[frame % 3];
		Geometry* triangles = Own(new Geometry(fAllocator, Geometry::kTriangles, 6, 0, false));
		const float corners[6][2] = { { 0, 0 }, { 32, 0 }, { 0, 64 }, { 32, 0 }, { 32, 64 }, { 0, 64 } };
		for (const auto& p : corners)
		{
			Geometry::Vertex v;
			v.Zero();
			const std::uint8_t rgba[4] = { l.r, l.g, l.b, l.a };
			v.Set(p[0], p[1], 0, 0, rgba, nullptr);
			triangles->Append(v);
		}
		left.push_back(triangles);
		for (int layer = 0; layer < 2; ++layer)
		{
			for (int y = 0; y < 64; ++y)
			{
				for (int x = 32; x < 64; ++x)
				{
					const float fx = static_cast<float>(x);
					const float fy = static_cast<float>(y);
					right[frame].push_back(KeptQuad(fx, fy, fx + 1, fy + 1, colors[(frame + 1) % 3]));
				}
			}
		}
	}
	auto record = [&](int frame)
	{
		BeginFrame();
		Insert(Data(left[frame], fColorProgram));
		for (Geometry* quad : right[frame])
		{
			Vun::RenderData data = Data(quad, frame % 2 ? plain : fColorProgram);
			data.fFillTexture0 = frame % 2 ? white : nullptr;
			Insert(data);
		}
		fRenderer->EndFrame();
	};
	auto expect = [&](int frame)
	{
		const Vun::RGBA l = colors[frame % 3];
		const Vun::RGBA r = colors[(frame + 1) % 3];
		ExpectEveryPixel([&](int x, int) -> Pixel
		{
			return x < 32 ? Pixel{ l.r, l.g, l.b, l.a } : Pixel{ r.r, r.g, r.b, r.a };
		}, "RecordedBesideReplay");
	};
	record(0);
	fRenderer->Swap();
	ASSERT_TRUE(fRenderer->RenderOffThread(nullptr));
	for (int frame = 1; frame < kFrames; ++frame)
	{
		SCOPED_TRACE(frame);
		record(frame);
		fRenderer->Swap(); // waits for the replay of the frame before
		expect(frame - 1);
		ASSERT_TRUE(fRenderer->RenderOffThread(nullptr));
	}
	Vun::Renderer::WaitForReplay();
	expect(kFrames - 1);
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
}

TEST_F(GLRoad, IndexedGeometryStoredOnTheGPUDrawsAndFollowsItsCapacity)
{
	Geometry* g = Own(new Geometry(fAllocator, Geometry::kIndexedTriangles, 100, 6, true));
	const float corners[4][2] = { { 0, 32 }, { 64, 32 }, { 64, 64 }, { 0, 64 } };
	for (const auto& c : corners)
	{
		Geometry::Vertex v;
		v.Zero();
		const std::uint8_t blue[4] = { 0, 0, 255, 255 };
		v.Set(c[0], c[1], 0, 0, blue, nullptr);
		g->Append(v);
	}
	const Geometry::Index indices[6] = { 0, 1, 2, 0, 2, 3 };
	std::memcpy(g->GetIndexData(), indices, sizeof(indices));
	g->SetIndicesUsed(6);

	BeginFrame();
	Insert(Data(g, fColorProgram));
	EndFrame();
	ExpectPixels(Image::Read(*fContext), { { 10, 10, kBlack }, { 10, 50, kBlue }, { 60, 40, kBlue } });

	auto* twin = static_cast<Vun::GLGeometry*>(g->GetGPUResource());
	ASSERT_NE(twin, nullptr);
	EXPECT_NE(twin->GetVertexArrayName(), 0u);
	EXPECT_EQ(twin->GetVertexCapacity(), 100u);

	{
		GLRecorder calls(&fContext->GetApi());
		g->Resize(200, 6, true);
		g->Invalidate();
		fRenderer->Swap();
		EXPECT_EQ(calls.Count("GenVertexArraysOES"), 1) << "grown: new buffers";
		EXPECT_EQ(twin->GetVertexCapacity(), 200u);

		calls.calls.clear();
		g->Invalidate();
		fRenderer->Swap();
		EXPECT_EQ(calls.Count("GenVertexArraysOES"), 0);
		EXPECT_EQ(calls.Count("BufferSubData"), 2) << "same size: vertices and indices re-uploaded";

		// A shrunk geometry is never uploaded past its CPU arrays.
		g->Resize(4, 6, true);
		g->Invalidate();
		fRenderer->Swap();
		EXPECT_EQ(twin->GetVertexCapacity(), 4u);
	}

	BeginFrame();
	Insert(Data(g, fColorProgram));
	EndFrame();
	ExpectPixels(Image::Read(*fContext), { { 10, 50, kBlue } });
}

TEST_F(GLRoad, TextureUploadsUseSubImageOnlyForTheSameSize)
{
	auto* texture = SolidTexture(4, 4, { 255, 0, 0, 255 });
	auto* target = Own(new Vun::TextureVolatile(fAllocator, 16, 16, Vun::Texture::kRGBA, Vun::Texture::kLinear,
		Vun::Texture::kClampToEdgeWrap, Vun::Texture::kClampToEdgeWrap));
	GLRecorder calls(&fContext->GetApi());
	fRenderer->BindTexture(texture, 0);
	fRenderer->BindTexture(target, 1);
	fRenderer->Swap();
	EXPECT_EQ(calls.Count("TexImage2D"), 2);
	EXPECT_EQ(calls.Count("TexSubImage2D"), 0);

	calls.calls.clear();
	texture->Invalidate();
	target->Invalidate();
	fRenderer->Swap();
	EXPECT_EQ(calls.Count("TexImage2D"), 0);
	EXPECT_EQ(calls.Count("TexSubImage2D"), 1) << "the volatile texture has no pixels to send";
	fRenderer->GetBackCommandBuffer()->Execute(false); // nothing was drawn
}

TEST_F(GLRoad, FramesReplayedOffThreadWithATextureEachLeaveNoGLObjectsBehind)
{
	// A texture made and dropped every frame, as a label whose text changes
	// is: each frame draws its own colour, and the names come back.
	const Vun::RGBA colors[] = { { 255, 0, 0, 255 }, { 0, 255, 0, 255 }, { 0, 0, 255, 255 } };
	DrawScene(); // builds the programs: a frame that builds one replays here
	GLRecorder calls(&fContext->GetApi());
	constexpr int kFrames = 30;
	for (int frame = 0; frame < kFrames; ++frame)
	{
		SCOPED_TRACE(frame);
		const Vun::RGBA color = colors[frame % 3];
		std::unique_ptr<Vun::TextureBitmap> texture(new Vun::TextureBitmap(fAllocator, 2 + frame % 2, 2,
			Vun::Texture::kRGBA, Vun::Texture::kNearest));
		for (std::uint32_t i = 0; i < texture->GetWidth() * 2; ++i)
		{
			std::memcpy(texture->WriteAccess() + 4 * i, &color, 4);
		}
		BeginFrame();
		Vun::RenderData data = Data(Quad(0, 0, 64, 64, { 255, 255, 255, 255 }), fTextureProgram);
		data.fFillTexture0 = texture.get();
		Insert(data);
		fRenderer->EndFrame();
		fRenderer->Swap();
		calls.calls.clear();
		ASSERT_TRUE(fRenderer->RenderOffThread(nullptr));
		Vun::Renderer::WaitForReplay();
		EXPECT_GE(calls.Count("DrawElements") + calls.Count("DrawArrays"), 1);
		ExpectPixels(Image::Read(*fContext), { { 32, 32, { color.r, color.g, color.b, color.a } } });
		calls.calls.clear();
		texture.reset();
		fRenderer->Swap(); // the twin goes with the next swap
		EXPECT_EQ(calls.Count("GenTextures"), 0);
		EXPECT_EQ(calls.Count("DeleteTextures"), 1);
	}
	EXPECT_EQ(fRenderer->GetDestroyQueueLength(), 0);
	EXPECT_EQ(GL_NO_ERROR, fContext->GetApi().GetError());
}

TEST_F(GLRoad, OneByteTexturesSampleAsRed)
{
	// A 3 x 1 texture: rows are not a multiple of 4 bytes.
	auto* texture = Own(new Vun::TextureBitmap(fAllocator, 3, 1, Vun::Texture::kLuminance, Vun::Texture::kNearest));
	const std::uint8_t bytes[3] = { 255, 128, 0 };
	std::memcpy(texture->WriteAccess(), bytes, 3);
	BeginFrame();
	Vun::RenderData data = Data(Quad(0, 0, 48, 64, { 255, 255, 255, 255 }), fTextureProgram);
	data.fFillTexture0 = texture;
	Insert(data);
	EndFrame();
	ExpectPixels(Image::Read(*fContext), {
		{ 8, 30, { 255, 0, 0, 255 } }, { 24, 30, { 128, 0, 0, 255 } }, { 40, 30, { 0, 0, 0, 255 } } });
}

TEST_F(GLRoad, OffscreenPassDrawsIntoATextureThatIsThenDrawn)
{
	auto* target = Own(new Vun::TextureVolatile(fAllocator, 16, 16, Vun::Texture::kRGBA, Vun::Texture::kNearest,
		Vun::Texture::kClampToEdgeWrap, Vun::Texture::kClampToEdgeWrap));
	auto* fbo = Own(new Vun::FrameBufferObject(fAllocator, target));

	BeginFrame();
	fRenderer->SetFrameBufferObject(fbo);
	fRenderer->PushMaskCount();
	fRenderer->SetViewport(0, 0, 16, 16);
	fRenderer->Clear(0.0f, 1.0f, 0.0f, 1.0f);
	fRenderer->PopMaskCount();
	fRenderer->SetFrameBufferObject(nullptr);
	fRenderer->SetViewport(0, 0, 64, 64);
	Vun::RenderData data = Data(Quad(16, 16, 48, 48, { 255, 255, 255, 255 }), fTextureProgram);
	data.fFillTexture0 = target;
	Insert(data);
	EndFrame();

	ExpectPixels(Image::Read(*fContext), { { 30, 30, kGreen }, { 5, 5, kBlack }, { 60, 60, kBlack } });
	auto* fboTwin = static_cast<Vun::GLFrameBufferObject*>(fbo->GetGPUResource());
	ASSERT_NE(fboTwin, nullptr);
	fboTwin->Bind();
	EXPECT_EQ(fboTwin->GetTextureName(), static_cast<Vun::GLTexture*>(target->GetGPUResource())->GetName());
	fContext->GetApi().BindFramebuffer(GL_FRAMEBUFFER, fContext->GetFrameBuffer());
}

TEST_F(GLRoad, ScissorRegionIsMappedFromContentToWindowCoordinates)
{
	BeginFrame();
	fRenderer->SetScissorEnabled(true);
	fRenderer->SetScissor(0, 0, 32, 16);
	fRenderer->Clear(1.0f, 0.0f, 0.0f, 1.0f);
	fRenderer->SetScissorEnabled(false);
	EndFrame();
	ExpectPixels(Image::Read(*fContext), { { 5, 5, kRed }, { 30, 14, kRed }, { 34, 5, kBlack }, { 5, 20, kBlack } });
}

// ----------------------------------------------------------------------------
// Every program version of the shell compiles and links on Mesa, and every
// text GL receives is valid GLSL ES 1.00 under strict limits.

namespace
{

bool RunGlslang(const std::string& source, const char* stage, std::string& output)
{
	// A name of this process's own: tests of other processes run beside it.
	static int sCount = 0;
	const std::string path = ::testing::TempDir() + "kestro_shader_" + std::to_string(getpid()) + "_"
		+ std::to_string(++sCount) + "." + stage;
	{
		std::ofstream f(path, std::ios::binary);
		f << source;
	}
	const std::string command = "glslangValidator " KESTRO_TEST_DATA "/renderer/strict-es100.conf " + path + " 2>&1";
	FILE* pipe = popen(command.c_str(), "r");
	if (!pipe) { output = "cannot run glslangValidator"; return false; }
	char line[512];
	while (fgets(line, sizeof(line), pipe)) { output += line; }
	const int status = pclose(pipe);
	std::remove(path.c_str());
	return 0 == status;
}

bool HaveGlslang()
{
	return 0 == std::system("glslangValidator --version >/dev/null 2>&1");
}

} // namespace

TEST_F(GLRoad, EveryProgramVersionCompilesOnMesaAndValidatesAsStrictES100)
{
	ASSERT_TRUE(HaveGlslang()) << "glslang-tools is part of the set-up";
	const char* const prefixes[] = { "", "#define TEX_COORD_Z 1\n" };
	const Vun::GLApi& gl = fContext->GetApi();
	for (const char* prefix : prefixes)
	{
		Vun::Program* program = MakeProgram(KernelDefault().fragment.c_str(), prefix);
		Vun::GLProgram twin;
		twin.Create(program);
		GLRecorder calls(&gl);
		for (int v = 0; v < Vun::Program::kNumVersions; ++v)
		{
			const auto version = static_cast<Vun::Program::Version>(v);
			twin.Bind(version);
			GLint linked = GL_FALSE;
			gl.GetProgramiv(twin.GetProgramName(version), GL_LINK_STATUS, &linked);
			EXPECT_EQ(linked, GL_TRUE) << "version " << v << " prefix '" << prefix << "'";
		}
		ASSERT_EQ(calls.shaderSources.size(), 2u * Vun::Program::kNumVersions);
		for (std::size_t i = 0; i < calls.shaderSources.size(); ++i)
		{
			const char* stage = (i % 2) ? "frag" : "vert";
			std::string text = calls.shaderSources[i];
			// Devices without fragment highp see the other branch.
			for (const char* digit : { "1", "0" })
			{
				const std::string on = "FRAGMENT_SHADER_SUPPORTS_HIGHP 1";
				const std::size_t at = text.find(on);
				if (at != std::string::npos) { text.replace(at, on.size(), std::string("FRAGMENT_SHADER_SUPPORTS_HIGHP ") + digit); }
				std::string output;
				EXPECT_TRUE(RunGlslang(text, stage, output)) << "source " << i << " (" << stage << ", highp " << digit
					<< ", prefix '" << prefix << "'):\n" << output;
			}
		}
		twin.Destroy();
	}
}

TEST(KernelChunks, ShellAndDefaultKernelAreBuiltInChunks)
{
	for (const KernelDefinition* d : { &ShellDefault(), &KernelDefault() })
	{
		EXPECT_EQ(d->error, "");
		EXPECT_EQ(d->category, "default");
		EXPECT_EQ(d->name, "default");
	}
	EXPECT_NE(ShellDefault().vertex.find("P_POSITION vec2 VertexKernel( P_POSITION vec2 position );"), std::string::npos);
	EXPECT_NE(ShellDefault().fragment.find("P_COLOR vec4 FragmentKernel( P_UV vec2 texCoord );"), std::string::npos);
	EXPECT_NE(KernelDefault().fragment.find("texture2D( u_FillSampler0, texCoord ) * v_ColorScale"), std::string::npos);
}

TEST(GLProgramVersions, UpdateRebuildsExactlyTheBuiltVersions)
{
	KESTRO_REQUIRE_GL(ctx);
	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	{
		Vun::Program program(allocator);
		program.SetHeaderSource(Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, Vun::ProgramHeader()));
		program.SetVertexShaderSource(Join(ShellDefault().vertex.c_str(), KernelDefault().vertex.c_str()).c_str());
		program.SetFragmentShaderSource(Join(ShellDefault().fragment.c_str(), KernelDefault().fragment.c_str()).c_str());
		Vun::GLProgram twin;
		twin.Create(&program);
		twin.Bind(Vun::Program::kMaskCount0);
		twin.Bind(Vun::Program::kMaskCount2);
		twin.SetUniformTimestamp(0, Vun::Program::kMaskCount0, 77);

		GLRecorder calls(&ctx->GetApi());
		twin.Update(&program);
		EXPECT_EQ(calls.Count("LinkProgram"), 2);
		EXPECT_EQ(calls.Count("CreateProgram"), 0);
		EXPECT_EQ(twin.GetUniformTimestamp(0, Vun::Program::kMaskCount0), 0u)
			<< "a relinked program has lost its uniform values";
		EXPECT_EQ(twin.GetProgramName(Vun::Program::kMaskCount1), 0u);
		twin.Destroy();
		EXPECT_EQ(twin.GetProgramName(Vun::Program::kMaskCount0), 0u);
	}
	Vun::SharedCounter::Release(allocator);
}

// ----------------------------------------------------------------------------
// Compile errors reach the engine log: the whole story when verbose, only the
// hint otherwise.

#include "Vun_Log.h"

namespace
{

class CapturedLog : public Vun::MSystemLog
{
	public:
		CapturedLog() : fPreviousSink(Vun_LogGetSink())
		{
			Vun_LogSetSystemLog(this);
			Vun_LogSetSink(Vun::LogSink::kSystemLog);
		}
		~CapturedLog() override
		{
			Vun_LogSetSink(fPreviousSink);
			Vun_LogSetSystemLog(nullptr);
		}
		void Write(const char* message) override { text += message; }

		std::string text;

	private:
		Vun::LogSink fPreviousSink;
};

} // namespace

TEST(GLProgramVersions, CompileErrorsAreLoggedAsTheProgramAsks)
{
	KESTRO_REQUIRE_GL(ctx);
	for (bool verbose : { false, true })
	{
		Vun::Program program(nullptr);
		program.SetHeaderSource(Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, Vun::ProgramHeader()));
		program.SetVertexShaderSource(Join(ShellDefault().vertex.c_str(), KernelDefault().vertex.c_str()).c_str());
		program.SetFragmentShaderSource(Join(ShellDefault().fragment.c_str(), "P_COLOR vec4 FragmentKernel( P_UV vec2 t ) { return oops; }\n").c_str());
		program.SetFragmentShellNumLines(Vun::Program::CountLines(ShellDefault().fragment.c_str()));
		program.SetCompilerVerbose(verbose);
		Vun::GLProgram twin;
		twin.Create(&program);
		CapturedLog log;
		twin.Bind(Vun::Program::kMaskCount0);
		EXPECT_NE(twin.GetProgramName(Vun::Program::kMaskCount0), 0u) << "the version keeps its program";
		// Neither the failed link nor the bind leaves a GL error for whoever
		// checks next.
		EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), ctx->GetApi().GetError());
		EXPECT_EQ(twin.GetUniformLocation(0, Vun::Program::kMaskCount0), -1);
		if (verbose)
		{
			EXPECT_NE(log.text.find("ERROR: An error occurred in the fragment kernel."), std::string::npos) << log.text;
			EXPECT_NE(log.text.find("NOTE: Kernel starts at line number"), std::string::npos) << log.text;
			EXPECT_EQ(log.text.find("isShaderCompilerVerbose"), std::string::npos) << log.text;
		}
		else
		{
			EXPECT_EQ(log.text, "ERROR: A shader failed to compile. To see errors, add the following to the top of your main.lua:\n"
				"\tdisplay.setDefault( 'isShaderCompilerVerbose', true )");
		}
		twin.Destroy();
	}
}

// A second context of the process (a headless host beside the tests' shared
// one) shares its EGL display: making and ending it leaves the other usable.
TEST(HeadlessGLContextTest, ContextsComeAndGoBesideEachOther)
{
	const char* error = nullptr;
	Vun::HeadlessGLContext* shared = Vun::HeadlessGLContext::Shared(64, 64, &error);
	ASSERT_NE(shared, nullptr) << (error ? error : "?");
	for (int round = 0; round < 2; ++round)
	{
		SCOPED_TRACE(round);
		{
			Vun::HeadlessGLContext other;
			ASSERT_TRUE(other.Create(8, 8, &error)) << (error ? error : "?");
			EXPECT_EQ(Vun::GLGetApi(), &other.GetApi());
		}
		EXPECT_EQ(Vun::GLGetApi(), nullptr);
		ASSERT_TRUE(shared->MakeCurrent());
		ASSERT_EQ(Vun::GLGetApi(), &shared->GetApi());
		const Vun::GLApi& gl = shared->GetApi();
		gl.BindFramebuffer(GL_FRAMEBUFFER, shared->GetFrameBuffer());
		gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
		gl.Clear(GL_COLOR_BUFFER_BIT);
		std::vector<std::uint8_t> pixels(static_cast<size_t>(shared->GetWidth() * shared->GetHeight() * 4));
		shared->ReadPixels(pixels.data());
		EXPECT_EQ(pixels[0], 0);
		EXPECT_EQ(pixels[1], 255);
		EXPECT_EQ(pixels[3], 255);
	}
}

// The rasteriser's thread count a run sets for itself never overrides one
// given (the suite's LP_NUM_THREADS=0 keeps rasterising on the drawing
// thread); without one it leaves the engine's two threads a core each.
TEST(HeadlessGLContextTest, RasterThreadsLeaveTheEngineItsCoresUnlessGiven)
{
	const char* given = std::getenv("LP_NUM_THREADS");
	const std::string saved = given ? given : "";
	setenv("LP_NUM_THREADS", "0", 1);
	Vun::SetRasterThreadDefault();
	EXPECT_STREQ(std::getenv("LP_NUM_THREADS"), "0");

	unsetenv("LP_NUM_THREADS");
	Vun::SetRasterThreadDefault();
	cpu_set_t cores;
	CPU_ZERO(&cores);
	ASSERT_EQ(sched_getaffinity(0, sizeof(cores), &cores), 0);
	const char* chosen = std::getenv("LP_NUM_THREADS");
	ASSERT_NE(chosen, nullptr);
	EXPECT_EQ(std::atoi(chosen), std::max(1, CPU_COUNT(&cores) / 2));

	if (given) { setenv("LP_NUM_THREADS", saved.c_str(), 1); } else { unsetenv("LP_NUM_THREADS"); }
}
