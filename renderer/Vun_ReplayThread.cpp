#include "Vun_ReplayThread.h"

#include "Vun_Log.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <cstdlib>
#include <deque>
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

// Frames handed to the rasteriser and not yet finished when the next replay
// starts: two may go on beside it, which keeps a short frame's pace. Drawing
// further ahead of the rasteriser costs the driver memory it keeps until the
// context goes, more the further it has fallen behind (on a loaded machine,
// tens of megabytes).
constexpr std::size_t kEarlierFramesInFlight = 2;

// The fences of the frames replayed, oldest first.
class FrameFences
{
	public:
		FrameFences()
		:	fCreate(reinterpret_cast<PFNEGLCREATESYNCKHRPROC>(eglGetProcAddress("eglCreateSyncKHR"))),
			fWait(reinterpret_cast<PFNEGLCLIENTWAITSYNCKHRPROC>(eglGetProcAddress("eglClientWaitSyncKHR"))),
			fDestroy(reinterpret_cast<PFNEGLDESTROYSYNCKHRPROC>(eglGetProcAddress("eglDestroySyncKHR")))
		{
		}

		~FrameFences()
		{
			// A fence deleted before its frame ends goes when the frame does.
			for (const Fence& fence : fFences) { fDestroy(fence.display, fence.sync); }
		}

		// After a frame's replay, with its context current on this thread.
		void Add(EGLDisplay display)
		{
			if (!fCreate || !fWait || !fDestroy) { return; }
			EGLSyncKHR fence = fCreate(display, EGL_SYNC_FENCE_KHR, nullptr);
			if (EGL_NO_SYNC_KHR != fence) { fFences.push_back({ display, fence }); }
		}

		// Waits for the oldest frames until at most count are unfinished.
		void WaitUntilAtMost(std::size_t count)
		{
			while (fFences.size() > count)
			{
				const Fence fence = fFences.front();
				fFences.pop_front();
				fWait(fence.display, fence.sync, 0, EGL_FOREVER_KHR);
				fDestroy(fence.display, fence.sync);
			}
		}

	private:
		struct Fence
		{
			EGLDisplay display;
			EGLSyncKHR sync;
		};
		PFNEGLCREATESYNCKHRPROC fCreate;
		PFNEGLCLIENTWAITSYNCKHRPROC fWait;
		PFNEGLDESTROYSYNCKHRPROC fDestroy;
		std::deque<Fence> fFences;
};

// The replay thread whose job runs on this thread, if any.
thread_local ReplayThread* tRunning = nullptr;

} // namespace

const void* PendingReplay::GetContext()
{
	return sThread ? sThread->fContext : nullptr;
}

void PendingReplay::WaitSlow()
{
	sThread->Wait();
}

void PendingReplay::WaitForReadsSlow()
{
	ReplayThread* thread = sThread;
	bool ended = false;
	{
		std::unique_lock<std::mutex> lock(thread->fMutex);
		thread->fCondition.wait(lock, [thread] { return !thread->fBusy || thread->fReadsReleased; });
		ended = !thread->fBusy;
	}
	// A job that ended (or was left to this thread, which runs it now)
	// hands the context back as a full wait does.
	if (ended) { thread->Wait(); }
	else { sReadsReleased = true; }
}

void ReplayThread::ReleaseReads()
{
	ReplayThread* thread = tRunning;
	if (!thread) { return; }
	{
		std::lock_guard<std::mutex> lock(thread->fMutex);
		thread->fReadsReleased = true;
	}
	thread->fCondition.notify_all();
}

bool ReplayThread::IsReplaying()
{
	return nullptr != tRunning;
}

ReplayThread::ReplayThread()
:	fDisplay(nullptr),
	fContext(nullptr),
	fBusy(false),
	fReadsReleased(false),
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
		fReadsReleased = false;
		fLeftToCaller = false;
	}
	PendingReplay::sThread = this;
	PendingReplay::sReadsReleased = false;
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
	FrameFences fences;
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
			fences.WaitUntilAtMost(kEarlierFramesInFlight);
			// Nothing thrown may leave the thread: a frame whose replay
			// throws is lost, the context goes back all the same.
			tRunning = this;
			try { job(); }
			catch (const std::exception& error) { Vun_LogPrintf("ERROR: frame replay failed: %s\n", error.what()); }
			catch (...) { Vun_LogPrintf("ERROR: frame replay failed\n"); }
			tRunning = nullptr;
			job = nullptr;
			fences.Add(display);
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
