#include "Vun_Scheduler.h"

#include "Vun_Runtime.h"

#include <memory>

namespace Vun {

Scheduler::Scheduler(Runtime& owner)
    : fOwner(owner), fPending(nullptr), fTasks(&owner.Allocator()), fRunning(false) {}

Scheduler::~Scheduler() {
    // Pending tasks join the queue so that the array deletes them with the
    // rest; none of them runs.
    TakePending();
}

void Scheduler::Append(SchedulerTask* task) {
    if (!task) {
        return;
    }
    SchedulerTask* head = fPending.load(std::memory_order_relaxed);
    do {
        task->fNext = head;
        // Release on success publishes everything written into the task
        // before Append together with it.
    } while (!fPending.compare_exchange_weak(head, task, std::memory_order_release,
                                             std::memory_order_relaxed));
}

void Scheduler::TakePending() {
    SchedulerTask* head = fPending.load(std::memory_order_relaxed);
    while (!fPending.compare_exchange_weak(head, nullptr, std::memory_order_acquire,
                                           std::memory_order_relaxed)) {
    }
    if (!head) {
        return;
    }

    // The list is newest first: append it as it is, then reverse the run just
    // appended so the queue holds the tasks oldest first.
    const int first = fTasks.Length();
    for (SchedulerTask* t = head; t; ) {
        SchedulerTask* next = t->fNext;
        t->fNext = nullptr;
        fTasks.Append(t);
        t = next;
    }
    for (int i = first, j = fTasks.Length() - 1; i < j; ++i, --j) {
        SchedulerTask* tmp = fTasks[i];
        fTasks[i] = fTasks[j];
        fTasks[j] = tmp;
    }
}

namespace {

struct RunningFlag {
    explicit RunningFlag(bool& flag) : fFlag(flag) { fFlag = true; }
    ~RunningFlag() { fFlag = false; }
    bool& fFlag;
};

} // namespace

void Scheduler::Run() {
    RunningFlag running(fRunning);
    TakePending();

    for (int i = 0; i < fTasks.Length(); ) {
        SchedulerTask* task = fTasks[i];
        if (task->IsKeep()) {
            (*task)(*this);
            ++i;
        } else {
            // Out of the queue before it runs, so a task that throws is
            // still deleted and never runs twice.
            fTasks.Remove(i, 1, false);
            std::unique_ptr<SchedulerTask> owned(task);
            (*owned)(*this);
        }
    }
}

void Scheduler::Delete(SchedulerTask* task) {
    if (!task) {
        return;
    }
    bool found = false;
    for (int i = 0; i < fTasks.Length(); ) {
        if (fTasks[i] == task) {
            fTasks.Remove(i, 1, false);
            found = true;
        } else {
            ++i;
        }
    }
    if (found) {
        delete task;
    }
}

} // namespace Vun
