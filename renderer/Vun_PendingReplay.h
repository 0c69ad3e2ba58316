// Whether this thread left a frame replaying on the renderer's replay thread
// (see ReplayThread).
#pragma once

namespace Vun
{

class ReplayThread;

// What every writer of replayed data asks: the calling thread's replay, if
// one is in flight, ends first. Nothing to do on the replay thread itself.
class PendingReplay
{
	public:
		static void Wait() { if (sThread) { WaitSlow(); } }
		// Lighter: the replay in flight no longer reads the memory of the
		// frame's objects (it has gathered their quads), though it may
		// still be drawing. What writes a geometry's vertices asks this.
		static void WaitForReads() { if (sThread && !sReadsReleased) { WaitForReadsSlow(); } }
		static bool IsPending() { return nullptr != sThread; }
		// The EGL context the pending replay holds, null when none.
		static const void* GetContext();

	private:
		static void WaitSlow();
		static void WaitForReadsSlow();

	private:
		friend class ReplayThread;
		static inline thread_local ReplayThread* sThread = nullptr;
		// This thread has seen the pending replay release its reads: the
		// writes that follow need not ask again.
		static inline thread_local bool sReadsReleased = false;
};

} // namespace Vun
