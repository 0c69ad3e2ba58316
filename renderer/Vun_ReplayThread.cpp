#include "Vun_ReplayThread.h"

#include "Vun_Log.h"

#include <EGL/egl.h>

#include <cstdlib>
#include <stdexcept>

namespace Vun
{

namespace
{

// A script that exits the process mid-frame (os.exit, a fatal error) must
// not leave the driver working on another thread while the process's exit
// handlers take it down.
void WaitAtExit()
{
	PendingReplay::Wait();
}

} // namespace

const void* PendingReplay::GetContext()
{
	return sThread ? sThread->fContext : nullptr;
}

void PendingReplay::WaitSlow()
{
	sThread->Wait();
}

ReplayThread::ReplayThread()
:	fDisplay(nullptr),
	fContext(nullptr),
	fBusy(false),
	fLeftToCaller(false),
	fQuit(false)
{
	static const bool sAtExit = (std::atexit(WaitAtExit), true);
	(void)sAtExit;
	fThread = std::thread([this] { Run(); });
}

ReplayThread::~ReplayThread()
{
	if (PendingReplay::sThread == this) { Wait(); }
	{
		std::lock_guard<std::mutex> lock(fMutex);
		fQuit = true;
	}
	fCondition.notify_all();
	fThread.join();
}

bool ReplayThread::Start(std::function<void()> job)
{
	PendingReplay::Wait();
	EGLDisplay display = eglGetCurrentDisplay();
	EGLContext context = eglGetCurrentContext();
	if (EGL_NO_CONTEXT == context || EGL_NO_DISPLAY == display) { return false; }
	// Only a context without surfaces can be current on the other thread
	// and back again without its drawable.
	if (EGL_NO_SURFACE != eglGetCurrentSurface(EGL_DRAW)) { return false; }
	if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT)) { return false; }
	{
		std::lock_guard<std::mutex> lock(fMutex);
		fJob = std::move(job);
		fDisplay = display;
		fContext = context;
		fBusy = true;
		fLeftToCaller = false;
	}
	PendingReplay::sThread = this;
	fCondition.notify_all();
	return true;
}

void ReplayThread::Wait()
{
	if (PendingReplay::sThread != this) { return; }
	std::function<void()> job;
	{
		std::unique_lock<std::mutex> lock(fMutex);
		fCondition.wait(lock, [this] { return !fBusy; });
		if (fLeftToCaller) { job = std::move(fJob); }
		fJob = nullptr;
	}
	PendingReplay::sThread = nullptr;
	eglMakeCurrent(static_cast<EGLDisplay>(fDisplay), EGL_NO_SURFACE, EGL_NO_SURFACE,
		static_cast<EGLContext>(fContext));
	// The thread could not take the context: the frame is replayed here,
	// late but whole.
	if (job) { job(); }
}

void ReplayThread::Run()
{
	std::unique_lock<std::mutex> lock(fMutex);
	for (;;)
	{
		fCondition.wait(lock, [this] { return fQuit || fBusy; });
		if (!fBusy) { return; }
		EGLDisplay display = static_cast<EGLDisplay>(fDisplay);
		EGLContext context = static_cast<EGLContext>(fContext);
		std::function<void()> job = std::move(fJob);
		fJob = nullptr;
		lock.unlock();
		const bool current = eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
		if (current)
		{
			// Nothing thrown may leave the thread: a frame whose replay
			// throws is lost, the context goes back all the same.
			try { job(); }
			catch (const std::exception& error) { Vun_LogPrintf("ERROR: frame replay failed: %s\n", error.what()); }
			catch (...) { Vun_LogPrintf("ERROR: frame replay failed\n"); }
			job = nullptr;
			eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
		}
		lock.lock();
		if (!current)
		{
			fJob = std::move(job);
			fLeftToCaller = true;
		}
		fBusy = false;
		fCondition.notify_all();
	}
}

} // namespace Vun
