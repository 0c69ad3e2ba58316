// The scheduler: cross-thread appends, order, kept tasks, destruction.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestPlatform.h"
#include "Vun_Runtime.h"
#include "Vun_Scheduler.h"

namespace SchedulerTests {

namespace {

using VunTest::TestPlatform;

// Checks the order in which the scheduler runs tasks, how often it runs them and when it deletes
// them. Tests append heap-allocated tasks, which the scheduler then owns, and call Run themselves;
// the tasks report through references to variables of the test. Those variables therefore have to
// outlive every task that could still run or be deleted. Append is also called from other threads,
// but Run stays on the main thread.
struct Record {
    int thread;
    int sequence;
};

// Appends its (thread, sequence) pair to a list owned by the test; only the
// main thread runs tasks, so the list needs no lock.
class RecordTask : public Vun::SchedulerTask {
public:
    RecordTask(std::vector<Record>& out, int thread, int sequence)
        : fOut(out), fThread(thread), fSequence(sequence) {}
    void operator()(Vun::Scheduler&) override { fOut.push_back({fThread, fSequence}); }

private:
    std::vector<Record>& fOut;
    int fThread;
    int fSequence;
};

// Counts its runs and its destruction.
class CountingTask : public Vun::SchedulerTask {
public:
    // A task with keep set stays queued after it has run; without it, the scheduler deletes the
    // task after one run.
    CountingTask(int& runs, int& deletions, bool keep = false)
        : SchedulerTask(keep), fRuns(runs), fDeletions(deletions) {}
    ~CountingTask() override { ++fDeletions; }
    void operator()(Vun::Scheduler&) override { ++fRuns; }

private:
    int& fRuns;
    // Incremented in the destructor, so it also counts tasks that are deleted without having run.
    int& fDeletions;
};

// Passes the scheduler on to the callable, so that a task can append more work or look at the
// scheduler's state while it runs.
class FunctionTask : public Vun::SchedulerTask {
public:
    template <typename F>
    explicit FunctionTask(F f, bool keep = false) : SchedulerTask(keep), fFunction(f) {}
    void operator()(Vun::Scheduler& s) override { fFunction(s); }

private:
    std::function<void(Vun::Scheduler&)> fFunction;
};

class SchedulerTest : public ::testing::Test {
protected:
    TestPlatform fPlatform;
    Vun::Runtime fRuntime{fPlatform};
    // Members are initialized in the order of declaration, so the platform has to come before the
    // runtime and the runtime before this reference.
    Vun::Scheduler& fScheduler = fRuntime.GetScheduler();
};

// Producers append while the main thread keeps running the queue: every task
// runs exactly once and each thread's tasks run in the order it appended them.
TEST_F(SchedulerTest, AppendsFromManyThreadsRunOnceInSubmissionOrder) {
    constexpr int kThreads = 4;
    constexpr int kTasksPerThread = 2000;
    std::vector<Record> ran;
    // Together with go this forms a starting gate: producers report in and spin until all four
    // exist, so that their appends really overlap.
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};

    std::vector<std::thread> producers;
    for (int t = 0; t < kThreads; ++t) {
        producers.emplace_back([&, t] {
            ++ready;
            while (!go.load()) {
            }
            for (int i = 0; i < kTasksPerThread; ++i) {
                fScheduler.Append(new RecordTask(ran, t, i));
            }
        });
    }
    while (ready.load() < kThreads) {
    }
    go = true;
    // The size can be read without a lock because ran only grows inside Run, on this same thread.
    while (ran.size() < static_cast<size_t>(kThreads * kTasksPerThread)) {
        fScheduler.Run();
        // Going past 8000 would mean that some task ran twice.
        ASSERT_LE(ran.size(), static_cast<size_t>(kThreads * kTasksPerThread));
        if (ran.size() < static_cast<size_t>(kThreads * kTasksPerThread)) {
            std::this_thread::yield();
        }
    }
    for (std::thread& p : producers) {
        p.join();
    }
    // The producers have been joined, so nothing more can arrive, and the count below has to stay
    // the same.
    fScheduler.Run(); // nothing left
    ASSERT_EQ(ran.size(), static_cast<size_t>(kThreads * kTasksPerThread));

    // Holds the next sequence number expected from each thread. Threads may interleave freely:
    // (0,0), (1,0), (0,1) passes, while (0,1) ahead of (0,0) fails.
    std::vector<int> next(kThreads, 0);
    for (const Record& r : ran) {
        ASSERT_EQ(r.sequence, next[r.thread]) << "thread " << r.thread;
        ++next[r.thread];
    }
}

TEST_F(SchedulerTest, TasksFromThreeThreadsInTurnRunInThatOrder) {
    std::vector<Record> ran;
    for (int t = 0; t < 3; ++t) {
        // Joining inside the loop finishes each append before the next thread starts, which fixes
        // the order across threads.
        std::thread([&, t] { fScheduler.Append(new RecordTask(ran, t, 0)); }).join();
    }
    fScheduler.Run();
    ASSERT_EQ(ran.size(), 3u);
    EXPECT_EQ(ran[0].thread, 0);
    EXPECT_EQ(ran[1].thread, 1);
    EXPECT_EQ(ran[2].thread, 2);
}

TEST_F(SchedulerTest, TaskAppendedDuringARunWaitsForTheNextRun) {
    std::vector<Record> ran;
    fScheduler.Append(new FunctionTask([&](Vun::Scheduler& s) {
        ran.push_back({0, 0});
        EXPECT_TRUE(s.IsRunning());
        s.Append(new RecordTask(ran, 0, 1));
    }));
    fScheduler.Run();
    // Only the outer task has run. If a run also took in tasks appended during it, a task that
    // appends itself again would keep Run from returning.
    EXPECT_EQ(ran.size(), 1u);
    EXPECT_FALSE(fScheduler.IsRunning());
    fScheduler.Run();
    ASSERT_EQ(ran.size(), 2u);
    EXPECT_EQ(ran[1].sequence, 1);
}

TEST_F(SchedulerTest, KeptTaskRunsEveryRunInItsPlaceUntilDeleted) {
    std::vector<Record> ran;
    fScheduler.Append(new RecordTask(ran, 0, 0));
    // The pointer is remembered because Delete needs it later; the scheduler still owns the task.
    auto* kept = new FunctionTask([&](Vun::Scheduler&) { ran.push_back({1, 0}); }, true);
    fScheduler.Append(kept);
    fScheduler.Append(new RecordTask(ran, 2, 0));
    fScheduler.Run();
    fScheduler.Append(new RecordTask(ran, 3, 0));
    fScheduler.Run();
    fScheduler.Delete(kept);
    fScheduler.Run();

    std::vector<int> order;
    for (const Record& r : ran) {
        order.push_back(r.thread);
    }
    // The first run gives 0, 1, 2. In the second the kept task comes ahead of the newer one,
    // giving 1, 3. After Delete the third run adds nothing.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 1, 3}));
}

TEST_F(SchedulerTest, TaskThatThrowsIsDeletedAndTheOthersStillRunNextTime) {
    int runs = 0;
    int deletions = 0;
    fScheduler.Append(new FunctionTask([](Vun::Scheduler&) { throw std::runtime_error("task"); }));
    fScheduler.Append(new CountingTask(runs, deletions));
    EXPECT_THROW(fScheduler.Run(), std::runtime_error);
    // The running flag has to be reset even when Run is left by an exception.
    EXPECT_FALSE(fScheduler.IsRunning());
    // The exception ended the run before the second task was reached; it stays queued for the next
    // one.
    EXPECT_EQ(runs, 0);
    fScheduler.Run();
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(deletions, 1);
}

TEST(SchedulerLifetime, DestroyingTheSchedulerDeletesQueuedAndPendingTasksUnrun) {
    TestPlatform platform;
    int runs = 0;
    int deletions = 0;
    {
        Vun::Runtime runtime(platform);
        Vun::Scheduler& scheduler = runtime.GetScheduler();
        scheduler.Append(new CountingTask(runs, deletions, true));
        scheduler.Run(); // the kept task is now queued
        // Clears the run made above, so that only runs during destruction would be counted.
        runs = 0;
        scheduler.Append(new CountingTask(runs, deletions));
        scheduler.Append(new CountingTask(runs, deletions, true));
    }
    EXPECT_EQ(runs, 0);
    // One task was already queued and two were still pending, never having been seen by a Run.
    EXPECT_EQ(deletions, 3);
}

} // namespace

} // namespace SchedulerTests
