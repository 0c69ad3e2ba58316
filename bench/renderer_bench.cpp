// Records and replays one frame of 10,000 same-texture quads on the headless
// ES 2.0 context: CPU time per frame (recording, swap, replay and a finish)
// and the draw calls the frame needed.
#include "Vun_CPUResourcePool.h"
#include "Vun_GLRenderer.h"
#include "Vun_HeadlessGLContext.h"
#include "Vun_Program.h"
#include "Vun_Texture.h"

#include "../tests/renderer/kernel_chunks.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Geometry, program and texture are built once and reused by every frame, so the loop times none
// of their construction. The quads differ in their geometry alone: they share one program and one
// texture.
void RecordAndReplayQuads(benchmark::State& state)
{
	const int quadCount = static_cast<int>(state.range(0));
	const char* error = nullptr;
	Vun::HeadlessGLContext* context = Vun::HeadlessGLContext::Shared(256, 256, &error);
	if (!context)
	{
		// The fallback text covers a failure that leaves error null.
		state.SkipWithError(error ? error : "no GL context");
		return;
	}

	Vun_Allocator* allocator = Vun::SharedCounter::Acquire();
	auto* renderer = new Vun::GLRenderer(allocator);
	renderer->SetCPUResourceObserver(new Vun::CPUResourcePool(allocator));
	renderer->Initialize();

	auto* program = new Vun::Program(allocator);
	program->SetHeaderSource(Vun::Program::HeaderForLanguage(Vun::Program::kOpenGLES, Vun::ProgramHeader()));
	// Shell and kernel sources are joined into one string per stage, shell first.
	program->SetVertexShaderSource((KestroTest::ShellDefault().vertex + KestroTest::KernelDefault().vertex).c_str());
	program->SetFragmentShaderSource((KestroTest::ShellDefault().fragment + KestroTest::KernelDefault().fragment).c_str());

	auto* texture = new Vun::TextureBitmap(allocator, 16, 16, Vun::Texture::kRGBA, Vun::Texture::kLinear);
	// Filling every byte with 0xFF makes the RGBA texels opaque white.
	std::memset(texture->WriteAccess(), 0xFF, texture->GetSizeInBytes());

	std::vector<Vun::Geometry*> quads;
	std::vector<Vun::RenderData> data(static_cast<std::size_t>(quadCount));
	for (int i = 0; i < quadCount; ++i)
	{
		auto* g = new Vun::Geometry(allocator, Vun::Geometry::kTriangleStrip, 4, 0, false);
		// Quads of 2 x 2 stand 2.5 apart in rows of 100, so they never overlap. Quad 250 is at x =
		// 50 * 2.5 = 125, y = 2 * 2.5 = 5. With 10,000 quads the last one ends at 249.5, inside
		// the 256 view.
		const float x = static_cast<float>(i % 100) * 2.5f;
		const float y = static_cast<float>(i / 100) * 2.5f;
		// Each corner is x, y, u, v. The zigzag order, left pair then right pair, is what a
		// triangle strip needs to cover the square with four vertices.
		const float corners[4][4] = { { x, y, 0, 0 }, { x, y + 2, 0, 1 }, { x + 2, y, 1, 0 }, { x + 2, y + 2, 1, 1 } };
		const std::uint8_t white[4] = { 255, 255, 255, 255 };
		for (const auto& c : corners)
		{
			Vun::Geometry::Vertex v;
			v.Zero();
			v.Set(c[0], c[1], c[2], c[3], white, nullptr);
			g->Append(v);
		}
		quads.push_back(g);
		data[static_cast<std::size_t>(i)].fGeometry = g;
		data[static_cast<std::size_t>(i)].fProgram = program;
		data[static_cast<std::size_t>(i)].fFillTexture0 = texture;
	}

	const float view[16] = { 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1 };
	float projection[16];
	// The bounds match the 256 x 256 viewport, so one unit is one pixel.
	Vun::CreateOrthoMatrix(0, 256, 256, 0, -1, 1, projection);
	const Vun::GLApi& gl = context->GetApi();

	std::uint32_t drawCalls = 0;
	for (auto _ : state)
	{
		renderer->BeginFrame(0.0f, 0.016f, 1.0f, 1.0f);
		renderer->SetViewport(0, 0, 256, 256);
		renderer->SetFrustum(view, projection);
		renderer->Clear(0, 0, 0, 1);
		// Insert receives pointers into data, which was sized up front and is not resized
		// afterwards, so they stay valid.
		for (const Vun::RenderData& d : data) { renderer->Insert(&d); }
		renderer->EndFrame();
		renderer->Swap();
		renderer->Render();
		// GL may queue commands and return early; waiting here brings their execution into the
		// frame's time.
		gl.Finish();
		// Overwritten each frame rather than summed: the same data is recorded every time, so the
		// last count stands for a frame.
		drawCalls = renderer->GetFrameStatistics().fDrawCallCount;
	}
	state.counters["drawCallsPerFrame"] = drawCalls;
	state.counters["quads"] = quadCount;

	// The allocator is released last, because the objects deleted here were created with it.
	for (Vun::Geometry* g : quads) { delete g; }
	delete texture;
	delete program;
	delete renderer;
	Vun::SharedCounter::Release(allocator);
}

} // namespace

BENCHMARK(RecordAndReplayQuads)->Arg(10000)->Unit(benchmark::kMillisecond);
