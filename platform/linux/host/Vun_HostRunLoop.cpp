/*
 * Runs posted blocks, delayed calls and timers from one thread. Posted blocks wait in a vector
 * under a lock; delayed calls and timers share a map keyed by due time and then sequence number,
 * so its first entry is always the next due. A timer stores a copy of its key, which lets
 * Invalidate find its entry. RunOnce drains the queue and then fires what is due, putting
 * repeating timers back after their block has run.
 */
#include "Vun_HostRunLoop.h"

#include "Vun_AbsoluteTime.h"

#include <cmath>

namespace Vun {

void HostTimer::Invalidate() {
    if (fRunLoop != nullptr) {
        HostRunLoop* runLoop = fRunLoop;
        // Cleared before unscheduling, since erasing the entry may release the last reference to
        // this timer. If the timer's own block is running, its entry is already out of the map,
        // and the null pointer is what stops FireDueEvents from scheduling it again.
        fRunLoop = nullptr;
        runLoop->Unschedule(*this);
    }
}

HostRunLoop::HostRunLoop() : fMainThread(std::this_thread::get_id()) {}

HostRunLoop::~HostRunLoop() {
    // Timers outlive the loop when someone holds them; they must read as
    // invalid and never reach back into a dead loop.
    std::map<Key, Entry> schedule;
    // Emptied first, so captures destroyed with the entries find nothing left in the loop's own
    // map.
    schedule.swap(fSchedule);
    for (auto& item : schedule) {
        if (item.second.fTimer) {
            item.second.fTimer->fRunLoop = nullptr;
        }
    }
}

HostTime HostRunLoop::Now() {
    return Vun_AbsoluteToMicroseconds(Vun_GetAbsoluteTime());
}

HostTime HostRunLoop::FromSeconds(double seconds) {
    // Written as a negated comparison so that NaN gives 0 too.
    if (!(seconds > 0.0) || !std::isfinite(seconds)) {
        return 0;
    }
    const double us = std::round(seconds * 1e6);
    // Converting a double of 2^64 or more to an integer is undefined, so 1e14 seconds (1e20
    // microseconds) saturates instead.
    if (us >= 18446744073709549568.0) { // largest double below 2^64
        return UINT64_MAX;
    }
    return static_cast<HostTime>(us);
}

void HostRunLoop::Post(Block block) {
    if (!block) {
        return;
    }
    std::lock_guard<std::mutex> lock(fQueueLock);
    fQueue.push_back(std::move(block));
}

size_t HostRunLoop::GetPendingBlockCount() const {
    std::lock_guard<std::mutex> lock(fQueueLock);
    return fQueue.size();
}

size_t HostRunLoop::DrainMainQueue() {
    std::vector<Block> blocks;
    {
        std::lock_guard<std::mutex> lock(fQueueLock);
        // Swapping lets the blocks run without the lock, so they can call Post without deadlock.
        blocks.swap(fQueue);
    }
    size_t i = 0;
    try {
        for (; i < blocks.size(); ++i) {
            blocks[i]();
        }
    } catch (...) {
        // Keep the blocks not yet run, ahead of anything posted meanwhile.
        std::lock_guard<std::mutex> lock(fQueueLock);
        // The block that threw is not kept: if the third of five throws, i is 2 and only the
        // fourth and fifth go back.
        fQueue.insert(fQueue.begin(), std::make_move_iterator(blocks.begin() + i + 1),
                      std::make_move_iterator(blocks.end()));
        throw;
    }
    return blocks.size();
}

static HostTime AddSaturated(HostTime a, HostTime b) {
    return (a > UINT64_MAX - b) ? UINT64_MAX : a + b;
}

void HostRunLoop::Schedule(HostTime when, Entry entry) {
    const uint64_t sequence = fNextSequence++;
    if (entry.fTimer) {
        entry.fTimer->fFireTime = when;
        entry.fTimer->fSequence = sequence;
    }
    fSchedule.emplace(Key(when, sequence), std::move(entry));
}

void HostRunLoop::Unschedule(HostTimer& timer) {
    auto it = fSchedule.find(Key(timer.fFireTime, timer.fSequence));
    if (it != fSchedule.end() && it->second.fTimer.get() == &timer) {
        fSchedule.erase(it);
    }
}

void HostRunLoop::PerformAfterDelay(const void* target, double seconds, Block block) {
    if (!block) {
        return;
    }
    Entry entry;
    entry.fTarget = target;
    entry.fPerform = std::move(block);
    Schedule(AddSaturated(Now(), FromSeconds(seconds)), std::move(entry));
}

size_t HostRunLoop::CancelPerformRequests(const void* target) {
    size_t count = 0;
    for (auto it = fSchedule.begin(); it != fSchedule.end();) {
        // Timer entries have a null target, so without the timer check a null target would remove
        // them as well.
        if (!it->second.fTimer && it->second.fTarget == target) {
            it = fSchedule.erase(it);
            ++count;
        } else {
            ++it;
        }
    }
    return count;
}

std::shared_ptr<HostTimer> HostRunLoop::ScheduleTimer(double seconds, bool repeats, HostTimer::Block block) {
    HostTime interval = FromSeconds(seconds);
    // Besides limiting the rate, this keeps the interval above zero, which the division in
    // FireDueEvents relies on.
    if (repeats && interval < kMinimumRepeatInterval) {
        interval = kMinimumRepeatInterval;
    }
    std::shared_ptr<HostTimer> timer(new HostTimer(this, interval, repeats, std::move(block)));
    Entry entry;
    entry.fTimer = timer;
    Schedule(AddSaturated(Now(), interval), std::move(entry));
    return timer;
}

bool HostRunLoop::GetNextDueTime(HostTime& time) const {
    if (fSchedule.empty()) {
        return false;
    }
    time = fSchedule.begin()->first.first;
    return true;
}

size_t HostRunLoop::FireDueEvents() {
    // Entries scheduled from here on get this sequence number or a higher one and are passed over
    // below, so a block that reschedules itself with no delay cannot keep the loop going.
    const uint64_t sequenceLimit = fNextSequence;
    const HostTime now = Now();
    size_t fired = 0;
    for (;;) {
        // The earliest entry that is due and was scheduled before this call.
        auto it = fSchedule.begin();
        while (it != fSchedule.end() && it->first.first <= now && it->first.second >= sequenceLimit) {
            ++it;
        }
        if (it == fSchedule.end() || it->first.first > now) {
            break;
        }
        // Taken out of the map before its block runs, so the block may schedule or cancel freely;
        // the search then starts over from the beginning.
        Entry entry = std::move(it->second);
        fSchedule.erase(it);
        ++fired;
        if (!entry.fTimer) {
            entry.fPerform();
            continue;
        }
        std::shared_ptr<HostTimer> timer = std::move(entry.fTimer);
        if (timer->fBlock) {
            timer->fBlock(*timer);
        }
        if (!timer->IsValid() || timer->fRunLoop != this) {
            continue;
        }
        // A one-shot timer still reads as valid inside its block and becomes invalid only here.
        if (!timer->fRepeats) {
            timer->fRunLoop = nullptr;
            continue;
        }
        // Next point of the grid after now.
        HostTime next = AddSaturated(timer->fFireTime, timer->fInterval);
        const HostTime current = Now();
        if (next <= current) {
            // Example: fired for 1000 with interval 300 and the clock at 1950, periods is 950 /
            // 300 + 1 = 4, so the next firing is at 2200.
            const HostTime periods = (current - timer->fFireTime) / timer->fInterval + 1;
            next = AddSaturated(timer->fFireTime, periods * timer->fInterval);
        }
        Entry again;
        again.fTimer = timer;
        Schedule(next, std::move(again));
    }
    return fired;
}

size_t HostRunLoop::RunOnce() {
    // The queue goes first, so a call that a posted block schedules without delay can fire in the
    // same turn.
    const size_t count = DrainMainQueue();
    return count + FireDueEvents();
}

} // namespace Vun
