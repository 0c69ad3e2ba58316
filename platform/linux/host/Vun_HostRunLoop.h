// The host's main run loop: a main queue that any thread may post blocks to,
// delayed calls that can be cancelled by their target, and one-shot and
// repeating timers. Time is read from the engine's absolute clock, so a
// virtual clock installed by a test or the headless host drives everything
// here as well.
//
// The run loop belongs to the thread that made it (the main thread). Only
// Post may be called from other threads, and only while the run loop lives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace Vun {

// Microseconds on the engine's absolute clock.
using HostTime = uint64_t;

class HostRunLoop;

// A timer made by HostRunLoop::ScheduleTimer. The run loop keeps it alive
// while it is scheduled; the holder of the returned pointer may invalidate it
// at any time on the main thread, also from inside its own block.
class HostTimer {
public:
    using Block = std::function<void(HostTimer&)>;

    HostTimer(const HostTimer&) = delete;
    HostTimer& operator=(const HostTimer&) = delete;

    // Unschedules the timer; it never fires again. Safe to call repeatedly.
    void Invalidate();
    bool IsValid() const { return fRunLoop != nullptr; }
    bool Repeats() const { return fRepeats; }
    HostTime GetInterval() const { return fInterval; }
    // The time of the next firing (the last one once it is invalid).
    HostTime GetFireTime() const { return fFireTime; }

private:
    friend class HostRunLoop;
    HostTimer(HostRunLoop* runLoop, HostTime interval, bool repeats, Block block)
        : fRunLoop(runLoop), fInterval(interval), fRepeats(repeats), fBlock(std::move(block)) {}

    HostRunLoop* fRunLoop;
    HostTime fInterval;
    bool fRepeats;
    Block fBlock;
    HostTime fFireTime = 0;
    uint64_t fSequence = 0;
};

class HostRunLoop {
public:
    using Block = std::function<void()>;

    // The shortest interval of a repeating timer (shorter ones are raised to it).
    static constexpr HostTime kMinimumRepeatInterval = 100;

    HostRunLoop();
    // Invalidates every timer and drops pending calls and blocks unrun.
    ~HostRunLoop();

    HostRunLoop(const HostRunLoop&) = delete;
    HostRunLoop& operator=(const HostRunLoop&) = delete;

    // The absolute clock in microseconds.
    static HostTime Now();
    // Seconds to microseconds, rounded; negative and non-finite values give 0.
    static HostTime FromSeconds(double seconds);

    bool IsMainThread() const { return std::this_thread::get_id() == fMainThread; }

    // Main queue: any thread. Blocks run on the main thread in posting order.
    void Post(Block block);
    // Main thread: runs the blocks posted before this call; blocks they post
    // run at the next drain. Answers the number run.
    size_t DrainMainQueue();
    size_t GetPendingBlockCount() const;

    // Runs block once, seconds from now, unless the target's requests are
    // cancelled first. The target is only compared, never dereferenced.
    void PerformAfterDelay(const void* target, double seconds, Block block);
    // Drops every pending delayed call of the target; answers how many.
    size_t CancelPerformRequests(const void* target);

    // A timer first due interval seconds from now; a repeating one then keeps
    // its grid (a late firing does not shift later ones, missed periods are
    // skipped, not caught up).
    std::shared_ptr<HostTimer> ScheduleTimer(double seconds, bool repeats, HostTimer::Block block);

    // Fires the delayed calls and timers due by now, earliest first (ties in
    // scheduling order). Calls and timers scheduled while firing wait for the
    // next call even when already due. Answers the number fired.
    size_t FireDueEvents();
    // One turn of the loop: the main queue, then what is due.
    size_t RunOnce();

    // The earliest time a delayed call or timer is due; false when none is.
    bool GetNextDueTime(HostTime& time) const;
    size_t GetScheduledCount() const { return fSchedule.size(); }

private:
    friend class HostTimer;

    struct Entry {
        const void* fTarget = nullptr;
        Block fPerform;                    // a delayed call
        std::shared_ptr<HostTimer> fTimer; // or a timer
    };
    using Key = std::pair<HostTime, uint64_t>;

    void Schedule(HostTime when, Entry entry);
    void Unschedule(HostTimer& timer);

    std::thread::id fMainThread;
    mutable std::mutex fQueueLock;
    std::vector<Block> fQueue;
    std::map<Key, Entry> fSchedule;
    uint64_t fNextSequence = 1;
};

} // namespace Vun
