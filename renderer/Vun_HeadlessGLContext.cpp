#include "Vun_HeadlessGLContext.h"
#include "Vun_PendingReplay.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <sched.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <string>

namespace Vun
{

namespace
{

void* LoadProc(const char* name)
{
	return reinterpret_cast<void*>(eglGetProcAddress(name));
}

void SetError(const char** error, const char* message)
{
	if (error) { *error = message; }
}

// Every context of the process shares the one surfaceless display, and
// eglTerminate ends every context on it: the display is initialised by the
// first context and terminated with the last.
std::mutex sDisplayLock;
int sDisplayUsers = 0;

bool AcquireDisplay(EGLDisplay display)
{
	std::lock_guard<std::mutex> lock(sDisplayLock);
	EGLint major = 0, minor = 0;
	if (0 == sDisplayUsers && !eglInitialize(display, &major, &minor)) { return false; }
	++sDisplayUsers;
	return true;
}

void ReleaseDisplay(EGLDisplay display)
{
	std::lock_guard<std::mutex> lock(sDisplayLock);
	if (sDisplayUsers > 0 && 0 == --sDisplayUsers) { eglTerminate(display); }
}

} // namespace

void SetRasterThreadDefault()
{
	if (std::getenv("LP_NUM_THREADS")) { return; }
	cpu_set_t cores;
	CPU_ZERO(&cores);
	if (0 != sched_getaffinity(0, sizeof(cores), &cores)) { return; }
	// Half the cores: the game's thread and the replay's are busy beside
	// the rasteriser, and the replay (which sets a large frame's pace)
	// wakes its threads for every piece of the frame; on six cores, three
	// rasterising threads drew 50,000 quads faster than four, which left
	// the replay no core to spare.
	const int threads = std::max(1, CPU_COUNT(&cores) / 2);
	setenv("LP_NUM_THREADS", std::to_string(threads).c_str(), 0);
}

HeadlessGLContext::HeadlessGLContext()
:	fDisplay(nullptr),
	fContext(nullptr),
	fApi(),
	fFrameBuffer(0),
	fColorTexture(0),
	fWidth(0),
	fHeight(0)
{
}

HeadlessGLContext::~HeadlessGLContext()
{
	Destroy();
}

bool HeadlessGLContext::Create(int width, int height, const char** error)
{
	SetError(error, nullptr);
	if (fContext) { SetError(error, "context already created"); return false; }
	if (width <= 0 || height <= 0) { SetError(error, "bad frame buffer size"); return false; }

	// A true ES 2.0 context on the software rasteriser: Mesa otherwise hands
	// out ES 3.2, which accepts more than an ES 2.0 device does. Settings
	// already in the environment win.
	setenv("MESA_GLES_VERSION_OVERRIDE", "2.0", 0);
	setenv("GALLIUM_DRIVER", "llvmpipe", 0);
	setenv("EGL_PLATFORM", "surfaceless", 0);
	// Whoever needs the rasterising done on the drawing thread (the test
	// suite) sets LP_NUM_THREADS=0 in the environment.
	SetRasterThreadDefault();

	auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
		eglGetProcAddress("eglGetPlatformDisplayEXT"));
	EGLDisplay display = EGL_NO_DISPLAY;
	if (getPlatformDisplay)
	{
		display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
	}
	if (display == EGL_NO_DISPLAY) { SetError(error, "no surfaceless EGL display"); return false; }
	if (!AcquireDisplay(display)) { SetError(error, "eglInitialize failed"); return false; }
	if (!eglBindAPI(EGL_OPENGL_ES_API)) { SetError(error, "eglBindAPI failed"); ReleaseDisplay(display); return false; }

	const EGLint configAttribs[] = {
		EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
		EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
		EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
		EGL_NONE
	};
	EGLConfig config = nullptr;
	EGLint numConfigs = 0;
	if (!eglChooseConfig(display, configAttribs, &config, 1, &numConfigs) || numConfigs < 1)
	{
		SetError(error, "no ES 2.0 EGL config");
		ReleaseDisplay(display);
		return false;
	}
	const EGLint contextAttribs[] = { EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE };
	EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
	if (context == EGL_NO_CONTEXT) { SetError(error, "eglCreateContext failed"); ReleaseDisplay(display); return false; }
	if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context))
	{
		SetError(error, "surfaceless eglMakeCurrent failed");
		eglDestroyContext(display, context);
		ReleaseDisplay(display);
		return false;
	}
	fDisplay = display;
	fContext = context;

	const char* missing = nullptr;
	if (!GLLoadApi(fApi, LoadProc, &missing))
	{
		SetError(error, "GL entry point missing");
		Destroy();
		return false;
	}
	GLSetApi(&fApi);

	fWidth = width;
	fHeight = height;
	fApi.GenTextures(1, &fColorTexture);
	fApi.BindTexture(GL_TEXTURE_2D, fColorTexture);
	fApi.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
	fApi.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
	fApi.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
	fApi.TexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
	fApi.TexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
	fApi.BindTexture(GL_TEXTURE_2D, 0);
	fApi.GenFramebuffers(1, &fFrameBuffer);
	fApi.BindFramebuffer(GL_FRAMEBUFFER, fFrameBuffer);
	fApi.FramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, fColorTexture, 0);
	if (fApi.CheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
	{
		SetError(error, "frame buffer incomplete");
		Destroy();
		return false;
	}
	fApi.Viewport(0, 0, width, height);
	return true;
}

void HeadlessGLContext::Destroy()
{
	if (!fContext) { return; }
	PendingReplay::Wait();
	EGLDisplay display = static_cast<EGLDisplay>(fDisplay);
	if (eglGetCurrentContext() == static_cast<EGLContext>(fContext))
	{
		if (fFrameBuffer) { fApi.DeleteFramebuffers(1, &fFrameBuffer); }
		if (fColorTexture) { fApi.DeleteTextures(1, &fColorTexture); }
	}
	fFrameBuffer = 0;
	fColorTexture = 0;
	if (GLGetApi() == &fApi) { GLSetApi(nullptr); }
	if (eglGetCurrentContext() == static_cast<EGLContext>(fContext))
	{
		eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
	}
	eglDestroyContext(display, static_cast<EGLContext>(fContext));
	ReleaseDisplay(display);
	fContext = nullptr;
	fDisplay = nullptr;
}

bool HeadlessGLContext::MakeCurrent()
{
	if (!fContext) { return false; }
	// While a frame replays on the replay thread the context is there; it
	// comes back to this thread before the next GL call.
	if (PendingReplay::GetContext() == fContext) { return true; }
	PendingReplay::Wait();
	if (!eglMakeCurrent(static_cast<EGLDisplay>(fDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
			static_cast<EGLContext>(fContext)))
	{
		return false;
	}
	GLSetApi(&fApi);
	return true;
}

void HeadlessGLContext::Present()
{
	// A frame replayed on the replay thread was handed over there.
	if (fContext && PendingReplay::GetContext() != fContext) { fApi.Flush(); }
}

void HeadlessGLContext::ReadPixels(std::uint8_t* rgba) const
{
	if (!fContext || !rgba) { return; }
	PendingReplay::Wait();
	GLint previous = 0;
	fApi.GetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
	fApi.BindFramebuffer(GL_FRAMEBUFFER, fFrameBuffer);
	fApi.PixelStorei(GL_PACK_ALIGNMENT, 1);
	fApi.ReadPixels(0, 0, fWidth, fHeight, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
	fApi.BindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));

	// GL gives the bottom row first.
	const std::size_t rowBytes = static_cast<std::size_t>(fWidth) * 4;
	std::uint8_t* row = new (std::nothrow) std::uint8_t[rowBytes];
	if (!row) { return; }
	for (int y = 0; y < fHeight / 2; ++y)
	{
		std::uint8_t* top = rgba + static_cast<std::size_t>(y) * rowBytes;
		std::uint8_t* bottom = rgba + static_cast<std::size_t>(fHeight - 1 - y) * rowBytes;
		std::memcpy(row, top, rowBytes);
		std::memcpy(top, bottom, rowBytes);
		std::memcpy(bottom, row, rowBytes);
	}
	delete[] row;
}

HeadlessGLContext* HeadlessGLContext::Shared(int width, int height, const char** error)
{
	static HeadlessGLContext* sShared = nullptr;
	static bool sTried = false;
	static const char* sError = nullptr;
	if (!sTried)
	{
		sTried = true;
		HeadlessGLContext* context = new HeadlessGLContext();
		if (context->Create(width, height, &sError))
		{
			sShared = context;
		}
		else
		{
			delete context;
		}
	}
	SetError(error, sError);
	if (sShared) { sShared->MakeCurrent(); }
	return sShared;
}

} // namespace Vun
