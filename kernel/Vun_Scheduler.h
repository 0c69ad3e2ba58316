// Per-runtime queue of deferred work. Any thread may append a task; the
// runtime's frame tick runs the queue on the main thread.
#pragma once

#include "Vun_Array.h"

#include <atomic>

namespace Vun {

class Runtime;
class Scheduler;

// Base of every deferred piece of work. A task that is not kept runs once at
// the next scheduler run and is deleted; a kept task runs at every run until
// it is removed with Scheduler::Delete or the scheduler goes away.
class SchedulerTask {
public:
    SchedulerTask() : fKeep(false), fNext(nullptr) {}
    explicit SchedulerTask(bool keep) : fKeep(keep), fNext(nullptr) {}
    virtual ~SchedulerTask() = default;

    virtual void operator()(Scheduler& sender) = 0;

    bool IsKeep() const { return fKeep; }
    void SetKeep(bool keep) { fKeep = keep; }

private:
    friend class Scheduler;
    bool fKeep;
    // Link of the lock-free pending list; meaningless once the task is queued.
    SchedulerTask* fNext;
};

class Scheduler {
public:
    explicit Scheduler(Runtime& owner);
    ~Scheduler();

    Scheduler(const Scheduler&) = delete;
    Scheduler& operator=(const Scheduler&) = delete;

    // Safe on any thread; takes ownership. No lock and no allocation: the
    // task itself is the list node. The task runs at the next Run().
    void Append(SchedulerTask* task);

    // Main thread only: runs the queued tasks in submission order. Tasks
    // appended while it runs wait for the next call.
    void Run();

    // Main thread only: removes every queued entry equal to task and deletes it.
    void Delete(SchedulerTask* task);

    Runtime& GetOwner() const { return fOwner; }
    bool IsRunning() const { return fRunning; }

private:
    void TakePending();

    Runtime& fOwner;
    std::atomic<SchedulerTask*> fPending;
    PtrArray<SchedulerTask> fTasks;
    bool fRunning;
};

} // namespace Vun
