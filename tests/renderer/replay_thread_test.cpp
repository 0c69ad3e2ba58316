#include "gl_harness.h"

#include "Vun_GLApi.h"
#include "Vun_Geometry.h"
#include "Vun_ReplayThread.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

using namespace KestroTest;
using Vun::Geometry;
using Vun::PendingReplay;

namespace
{

// A replay that takes a while: a caller that went on without waiting for it
// would find it unfinished.
std::function<void()> SlowReplay(std::atomic<bool>& done)
{
	return [&done] {
		std::this_thread::sleep_for(std::chrono::milliseconds(30));
		done = true;
	};
}

} // namespace

TEST(ReplayThread, RunsWithTheContextWhichComesBackOnWait)
{
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	const EGLContext context = eglGetCurrentContext();
	ASSERT_NE(EGL_NO_CONTEXT, context);

	Vun::ReplayThread thread;
	std::thread::id replayedOn;
	EGLContext currentThere = EGL_NO_CONTEXT;
	std::atomic<bool> done(false);
	ASSERT_TRUE(thread.Start([&] {
		replayedOn = std::this_thread::get_id();
		currentThere = eglGetCurrentContext();
		// Through the table, as the replay draws: no waiting on its own thread.
		const Vun::GLApi& gl = Vun::GL();
		gl.BindFramebuffer(GL_FRAMEBUFFER, ctx->GetFrameBuffer());
		gl.Disable(GL_SCISSOR_TEST);
		gl.ClearColor(0.0f, 1.0f, 0.0f, 1.0f);
		gl.Clear(GL_COLOR_BUFFER_BIT);
		done = true;
	}));
	EXPECT_TRUE(PendingReplay::IsPending());
	EXPECT_EQ(context, PendingReplay::GetContext());
	EXPECT_EQ(EGL_NO_CONTEXT, eglGetCurrentContext());

	thread.Wait();
	EXPECT_FALSE(PendingReplay::IsPending());
	EXPECT_TRUE(done);
	EXPECT_NE(std::this_thread::get_id(), replayedOn);
	EXPECT_EQ(context, currentThere);
	EXPECT_EQ(context, eglGetCurrentContext());
	ExpectPixels(Image::Read(*ctx), { { 10, 10, { 0, 255, 0, 255 } } });
	EXPECT_EQ(static_cast<GLenum>(GL_NO_ERROR), ctx->GetApi().GetError());
}

TEST(ReplayThread, WhoeverWritesWhatTheReplayReadsWaitsForIt)
{
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	const EGLContext context = eglGetCurrentContext();

	Vun::QuadGeometry quad(nullptr);
	quad.SetVerticesUsed(4);
	Geometry strip(nullptr, Geometry::kTriangleStrip, 8, 0, false);
	strip.SetVerticesUsed(4);
	const float x[4] = { 1, 1, 2, 2 };
	const float y[4] = { 1, 2, 1, 2 };
	std::uint8_t pixels[64 * 64 * 4];
	const struct
	{
		const char* name;
		std::function<void()> write;
	}
	writers[] = {
		{ "GL()", [] { Vun::GL(); } },
		{ "GLGetApi", [] { Vun::GLGetApi(); } },
		{ "Geometry::Edit", [&] { Geometry::Edit edit(quad); } },
		{ "Geometry::MoveCompactQuad", [&] { quad.MoveCompactQuad(x, y); } },
		{ "Geometry::Translate", [&] { strip.Translate(1, 1); } },
		{ "Geometry::GetVertexData", [&] { strip.GetVertexData(); } },
		{ "Geometry::Resize", [&] { strip.Resize(8, true); } },
		{ "Geometry::Append", [&] { strip.Append(Geometry::Vertex()); } },
		{ "geometry deleted", [] { Geometry doomed(nullptr, Geometry::kTriangles, 3, 0, false); } },
		{ "HeadlessGLContext::ReadPixels", [&] { ctx->ReadPixels(pixels); } },
	};
	for (const auto& writer : writers)
	{
		SCOPED_TRACE(writer.name);
		Vun::ReplayThread thread;
		std::atomic<bool> done(false);
		ASSERT_TRUE(thread.Start(SlowReplay(done)));
		writer.write();
		EXPECT_TRUE(done);
		EXPECT_FALSE(PendingReplay::IsPending());
		EXPECT_EQ(context, eglGetCurrentContext());
	}
}

TEST(ReplayThread, AReplayThatHasReadTheObjectsLetsTheirWritersOnWhileItDraws)
{
	// The replay releases its reads, then goes on until it is let end. A
	// writer of a geometry goes on at once; the GL still waits for the end.
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	const EGLContext context = eglGetCurrentContext();
	Geometry strip(nullptr, Geometry::kTriangleStrip, 8, 0, false);
	strip.SetVerticesUsed(4);
	Vun::ReplayThread thread;
	std::atomic<bool> mayEnd(false);
	std::atomic<bool> done(false);
	ASSERT_TRUE(thread.Start([&] {
		Vun::ReplayThread::ReleaseReads();
		// A bound against a writer that waits for the end after all: the
		// replay ends, and the check below fails instead of hanging.
		const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(120);
		while (!mayEnd && std::chrono::steady_clock::now() < giveUp) { std::this_thread::yield(); }
		done = true;
	}));
	strip.Translate(1, 1);
	strip.GetVertexData();
	EXPECT_FALSE(done) << "the writer waited for the whole replay";
	EXPECT_TRUE(PendingReplay::IsPending());
	mayEnd = true;
	Vun::GL();
	EXPECT_TRUE(done);
	EXPECT_FALSE(PendingReplay::IsPending());
	EXPECT_EQ(context, eglGetCurrentContext());
}

TEST(ReplayThread, TheHeadlessContextStaysWithItsReplayUntilNeeded)
{
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	const EGLContext context = eglGetCurrentContext();
	Vun::ReplayThread thread;
	std::atomic<bool> done(false);
	ASSERT_TRUE(thread.Start(SlowReplay(done)));
	// The host makes its context current at the start of every frame and
	// presents after it: neither takes the context from the replay.
	EXPECT_TRUE(ctx->MakeCurrent());
	ctx->Present();
	EXPECT_TRUE(PendingReplay::IsPending());
	EXPECT_EQ(EGL_NO_CONTEXT, eglGetCurrentContext());
	// A frame reading from a geometry nobody writes goes on meanwhile.
	Vun::QuadGeometry quad(nullptr);
	EXPECT_TRUE(quad.IsCompact());
	EXPECT_FALSE(quad.HitTest(0.5f, 0.5f));
	EXPECT_TRUE(PendingReplay::IsPending());

	thread.Wait();
	EXPECT_TRUE(done);
	EXPECT_EQ(context, eglGetCurrentContext());
}

TEST(ReplayThread, NothingStartsWithoutACurrentContext)
{
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	ASSERT_TRUE(eglMakeCurrent(eglGetCurrentDisplay(), EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT));
	Vun::ReplayThread thread;
	bool ran = false;
	EXPECT_FALSE(thread.Start([&ran] { ran = true; }));
	EXPECT_FALSE(PendingReplay::IsPending());
	thread.Wait();
	EXPECT_FALSE(ran);
	EXPECT_TRUE(ctx->MakeCurrent());
}

TEST(ReplayThread, AReplayStartsOnceTheFrameThreeBeforeItHasFinished)
{
	// The driver keeps memory for every frame the replay runs ahead of the
	// rasteriser: two earlier frames may still be rasterised, not three.
	KESTRO_REQUIRE_GL(ctx);
	ASSERT_TRUE(ctx->MakeCurrent());
	const auto createSync = reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"));
	const auto syncAttrib = reinterpret_cast<PFNEGLGETSYNCATTRIBKHRPROC>(eglGetProcAddress("eglGetSyncAttribKHR"));
	const auto destroySync = reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR"));
	ASSERT_TRUE(createSync && syncAttrib && destroySync);
	const EGLDisplay display = eglGetCurrentDisplay();

	Vun::ReplayThread thread;
	constexpr int kFrames = 12;
	EGLSyncKHR ends[kFrames] = {};
	EGLint statusAtStart[kFrames] = {};
	for (int frame = 0; frame < kFrames; ++frame)
	{
		ASSERT_TRUE(thread.Start([&, frame] {
			// Whether the frame three before had ended when this one began.
			if (frame >= 3) { syncAttrib(display, ends[frame - 3], EGL_SYNC_STATUS_KHR, &statusAtStart[frame]); }
			// A frame the rasteriser takes a while over: full-screen quads.
			const Vun::GLApi& gl = Vun::GL();
			gl.BindFramebuffer(GL_FRAMEBUFFER, ctx->GetFrameBuffer());
			gl.Disable(GL_SCISSOR_TEST);
			for (int i = 0; i < 50; ++i)
			{
				gl.ClearColor(0.0f, static_cast<float>(i) / 50.0f, 0.0f, 1.0f);
				gl.Clear(GL_COLOR_BUFFER_BIT);
			}
			gl.Flush();
			ends[frame] = createSync(display, EGL_SYNC_FENCE_KHR, nullptr);
		}));
		thread.Wait();
		ASSERT_NE(EGL_NO_SYNC_KHR, ends[frame]);
	}
	for (int frame = 3; frame < kFrames; ++frame)
	{
		EXPECT_EQ(EGL_SIGNALED_KHR, statusAtStart[frame]) << "frame " << frame;
	}
	ASSERT_TRUE(ctx->MakeCurrent());
	for (EGLSyncKHR sync : ends) { destroySync(display, sync); }
}
