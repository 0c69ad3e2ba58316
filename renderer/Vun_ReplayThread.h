// A frame's GL replay on a thread of its own, so that the driver's work on
// the frame (vertex processing, binning) runs beside the next frame's events
// and Lua. The starting thread's current EGL context moves to the replay
// thread for the job and comes back when the starting thread next needs it:
// before any GL call through GL(), before anything the replay reads is
// written (a geometry's vertices), before the next frame is recorded, and
// before the process exits.
#pragma once

#include "Vun_PendingReplay.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace Vun
{

class ReplayThread
{
	public:
		ReplayThread();
		// Waits for a job of its own, then ends the thread.
		~ReplayThread();

		ReplayThread(const ReplayThread&) = delete;
		ReplayThread& operator=(const ReplayThread&) = delete;

	public:
		// Runs job on the thread with the caller's current context (a
		// surfaceless one), which leaves the caller until Wait. False, and
		// nothing runs, when the context cannot be handed over.
		bool Start(std::function<void()> job);
		// The job has run (on the caller if the thread could not take the
		// context) and the context is current on the caller again.
		void Wait();
		// Called by a job on the replay thread: from here on the job reads
		// only what is its own (the command buffer, the driver's objects),
		// so the starting thread may write the frame's objects again.
		// Nothing happens when the job runs on its starting thread.
		static void ReleaseReads();
		// Whether the caller is a job on the replay thread: a frame
		// replayed there is drawn while the next one is recorded.
		static bool IsReplaying();

	private:
		void Run();

	private:
		friend class PendingReplay;
		std::mutex fMutex;
		std::condition_variable fCondition;
		std::function<void()> fJob;
		void* fDisplay;
		void* fContext;
		bool fBusy;
		bool fReadsReleased;
		bool fLeftToCaller;
		bool fQuit;
		std::thread fThread;
};

} // namespace Vun
