// The host layer: main queue, delayed calls, timers, notification centre,
// application life cycle and the headless host's stepping on its virtual
// clock.
#include "Vun_AbsoluteTime.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostApplication.h"
#include "Vun_HostKeyValueObserving.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostView.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using Vun::HostRunLoop;
using Vun::HostTime;
using Vun::HostTimer;

// A run loop on an installed virtual clock (microsecond steps).
class RunLoopTest : public ::testing::Test {
protected:
    // The clock is installed here so that delays scheduled by a test count from virtual time zero.
    RunLoopTest() : clock(0, 1, 1) { clock.Install(); }
    // One microsecond is 1000 ticks, so At(200000) sets 200000000 ticks. Setting the time runs
    // nothing by itself; the call after it makes one pass over what is due.
    void At(HostTime us) {
        clock.SetTicks(us * 1000);
        loop.FireDueEvents();
    }
    // Clearing the log on each read means that every expectation sees only what ran since the one
    // before.
    std::string Take() {
        std::string s = log;
        log.clear();
        return s;
    }

    // The clock is declared before the loop, so it is destroyed after it.
    Vun::VirtualClock clock;
    HostRunLoop loop;
    std::string log;
};

TEST_F(RunLoopTest, MainQueueKeepsEachThreadsOrderAndDefersBlocksPostedWhileDraining) {
    constexpr int kThreads = 4;
    constexpr int kPerThread = 500;
    // These counters need no lock: the threads only post, and the blocks that change the counters
    // run later, in the drain on this thread.
    std::vector<int> lastSeen(kThreads, -1);
    int outOfOrder = 0;
    int ran = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop variable changes while the
        // threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kPerThread; ++i) {
                loop.Post([&, t, i] {
                    EXPECT_TRUE(loop.IsMainThread());
                    // Blocks of different threads may mix, but those of one thread may not swap.
                    // Block 0 expects -1 as the last number seen, block 1 expects 0, and so on.
                    if (lastSeen[t] != i - 1) ++outOfOrder;
                    lastSeen[t] = i;
                    ++ran;
                });
            }
        });
    }
    // Joining first means that all 2000 blocks are queued, so a single drain can be expected to
    // run every one.
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(loop.DrainMainQueue(), size_t(kThreads * kPerThread));
    EXPECT_EQ(ran, kThreads * kPerThread);
    EXPECT_EQ(outOfOrder, 0);

    // A block that posts another: the second waits for the next drain.
    loop.Post([&] { log += "a"; loop.Post([&] { log += "b"; }); });
    // The count covers only blocks that were queued when the drain began. If new ones joined in, a
    // block that always reposts itself would never let the drain end.
    EXPECT_EQ(loop.DrainMainQueue(), 1u);
    EXPECT_EQ(Take(), "a");
    EXPECT_EQ(loop.DrainMainQueue(), 1u);
    EXPECT_EQ(Take(), "b");
}

TEST_F(RunLoopTest, ThrowingBlockKeepsTheBlocksAfterIt) {
    loop.Post([&] { log += "1"; });
    loop.Post([&] { throw std::runtime_error("boom"); });
    loop.Post([&] { log += "3"; });
    EXPECT_THROW(loop.DrainMainQueue(), std::runtime_error);
    // Block 1 has run and the throwing block is gone from the queue, which leaves one. The next
    // drain then adds only "3" and does not throw again.
    EXPECT_EQ(loop.GetPendingBlockCount(), 1u);
    loop.DrainMainQueue();
    EXPECT_EQ(Take(), "13");
}

TEST_F(RunLoopTest, DelayedCallsFireInTimeOrderAndCancelByTarget) {
    // Only the addresses of these two matter: they are the targets by which calls are cancelled.
    int a = 0, b = 0;
    loop.PerformAfterDelay(&a, 0.5, [&] { log += "A5"; });
    loop.PerformAfterDelay(&b, 0.2, [&] { log += "B2"; });
    loop.PerformAfterDelay(&a, 0.2, [&] { log += "A2"; }); // tie: scheduling order
    loop.PerformAfterDelay(&a, -3.0, [&] { log += "A0"; }); // negative: due now
    At(0);
    EXPECT_EQ(Take(), "A0");
    // This is one microsecond short of 0.2 seconds, so nothing may fire yet.
    At(199999);
    EXPECT_EQ(Take(), "");
    At(200000);
    EXPECT_EQ(Take(), "B2A2");
    // Of a's calls only the one due at 0.5 seconds is left, so one is removed. Advancing far past
    // that time then shows it is really gone.
    EXPECT_EQ(loop.CancelPerformRequests(&a), 1u);
    EXPECT_EQ(loop.CancelPerformRequests(&a), 0u);
    At(10000000);
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(loop.GetScheduledCount(), 0u);
}

TEST_F(RunLoopTest, CallsScheduledWhileFiringWaitForTheNextPass) {
    // A call that reschedules itself with no delay must not spin.
    int runs = 0;
    std::function<void()> again = [&] {
        ++runs;
        loop.PerformAfterDelay(this, 0.0, again);
    };
    loop.PerformAfterDelay(this, 0.0, again);
    // Each pass runs one call, although the call it schedules is due at once.
    EXPECT_EQ(loop.FireDueEvents(), 1u);
    EXPECT_EQ(loop.FireDueEvents(), 1u);
    EXPECT_EQ(runs, 2);
    // The call still waiting refers to locals of this test, while the loop belongs to the fixture
    // and lives longer, so it is cancelled before they go.
    loop.CancelPerformRequests(this);
}

TEST_F(RunLoopTest, OneShotTimerFiresOnceThenReadsInvalid) {
    int fired = 0;
    // The test keeps the returned handle so that it can still ask about the timer after the
    // firing.
    auto timer = loop.ScheduleTimer(0.1, false, [&](HostTimer&) { ++fired; });
    At(99999);
    EXPECT_EQ(fired, 0);
    At(100000);
    // A second pass well after the due time shows that the timer does not fire again.
    At(300000);
    EXPECT_EQ(fired, 1);
    EXPECT_FALSE(timer->IsValid());
    timer->Invalidate(); // harmless
}

TEST_F(RunLoopTest, RepeatingTimerKeepsItsGridAndSkipsMissedPeriods) {
    std::vector<HostTime> times;
    // The block records when it ran, not when it was due, so a late firing appears as 230000 and
    // not as 200000.
    auto timer = loop.ScheduleTimer(0.1, true, [&](HostTimer& t) { times.push_back(HostRunLoop::Now()); });
    At(100000);
    At(230000); // late: fires once, next stays on the grid at 300000
    EXPECT_EQ(timer->GetFireTime(), 300000u);
    At(650000); // three periods late: one firing, next at 700000
    EXPECT_EQ(times, (std::vector<HostTime>{100000, 230000, 650000}));
    // The next time is the first point of the 100000 grid after now. Counting from the late firing
    // would give 750000 and let the timer drift.
    EXPECT_EQ(timer->GetFireTime(), 700000u);
    timer->Invalidate();
    At(2000000);
    EXPECT_EQ(times.size(), 3u);
    // An invalidated timer leaves the schedule too, so nothing remains to wake the loop.
    EXPECT_EQ(loop.GetScheduledCount(), 0u);
}

TEST_F(RunLoopTest, TimerInvalidatedInsideItsBlockOrOutlivingTheLoop) {
    int fired = 0;
    // The timer is ended from within its own block, so the loop has to check it again after the
    // call before setting the next time.
    auto timer = loop.ScheduleTimer(0.0, true, [&](HostTimer& t) {
        if (++fired == 2) t.Invalidate();
    });
    // An interval of zero is raised to the minimum. A repeating timer without a period would have
    // no next time to move to.
    EXPECT_EQ(timer->GetInterval(), HostRunLoop::kMinimumRepeatInterval);
    // The passes go on after the second firing so that a third would be counted.
    for (HostTime t = 0; t <= 1000; t += 100) At(t);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(timer->IsValid());

    // The handle is shared, so it may outlive the loop that made it.
    std::shared_ptr<HostTimer> survivor;
    {
        HostRunLoop other;
        survivor = other.ScheduleTimer(1.0, true, [](HostTimer&) {});
        EXPECT_TRUE(survivor->IsValid());
    }
    EXPECT_FALSE(survivor->IsValid());
    // Invalidating must work without the loop, which is already destroyed here.
    survivor->Invalidate();
}

TEST(HostNotificationCenter, MatchesByNameAndSenderAndSurvivesChangesWhilePosting) {
    Vun::HostNotificationCenter center;
    std::string log;
    int senderA = 0, senderB = 0;
    int observer1 = 0, observer2 = 0, observer3 = 0;
    // A null sender accepts any sender and a null name accepts any name. observer2 asks for both a
    // name and a sender, and observer3 for neither.
    center.AddObserver(&observer1, "ping", nullptr, [&](const Vun::HostNotification&) { log += "1"; });
    center.AddObserver(&observer2, "ping", &senderA, [&](const Vun::HostNotification&) { log += "2"; });
    center.AddObserver(&observer3, nullptr, nullptr, [&](const Vun::HostNotification& n) {
        log += "3";
        // The cast needs the exact type that was stored and throws for any other, which is why the
        // post below wraps its text in std::string.
        if (n.fUserInfo.has_value()) log += std::any_cast<std::string>(n.fUserInfo);
    });

    // "ping" from senderA matches all three observers, and they run in the order they were added.
    // From senderB or from no sender it misses observer2, and "pong" reaches only the one without
    // a name.
    struct Case {
        const char* name;
        const void* sender;
        const char* expected;
    } cases[] = {
        {"ping", &senderA, "123"},
        {"ping", &senderB, "13"},
        {"ping", nullptr, "13"},
        {"pong", &senderA, "3"},
    };
    for (const Case& c : cases) {
        log.clear();
        center.Post(c.name, c.sender);
        EXPECT_EQ(log, c.expected) << c.name;
    }
    log.clear();
    center.Post("other", nullptr, std::string("!"));
    EXPECT_EQ(log, "3!");

    // With a name and a sender given, both must match the registration. The result is the number
    // of registrations removed.
    EXPECT_EQ(center.RemoveObserver(&observer2, "pong", nullptr), 0u);
    EXPECT_EQ(center.RemoveObserver(&observer2, "ping", &senderB), 0u);
    EXPECT_EQ(center.RemoveObserver(&observer2, "ping", &senderA), 1u);
    // With only the observer given, its registrations go whatever their name or sender.
    center.RemoveObserver(&observer1);
    center.RemoveObserver(&observer3);
    EXPECT_EQ(center.GetObserverCount(), 0u);

    // The first observer removes the second and itself, and adds a third,
    // while the post is under way: only the first is called by it.
    center.AddObserver(&observer1, "ping", nullptr, [&](const Vun::HostNotification&) {
        log += "1";
        center.RemoveObserver(&observer2);
        center.RemoveObserver(&observer1, "ping", nullptr);
        // This block goes on using its captures after removing its own registration, so the centre
        // must keep a block alive until it returns.
        center.AddObserver(&observer3, "ping", nullptr, [&](const Vun::HostNotification&) { log += "3"; });
    });
    center.AddObserver(&observer2, "ping", nullptr, [&](const Vun::HostNotification&) { log += "2"; });
    log.clear();
    // The result counts the observers called. The removed one is skipped, and the one just added
    // waits for the next post.
    EXPECT_EQ(center.Post("ping", &senderA), 1u);
    EXPECT_EQ(log, "1");
    log.clear();
    center.Post("ping", &senderA);
    EXPECT_EQ(log, "3");
}

// An int at the key path "value" that tells its changes.
class ObservableNumber : public Vun::HostKeyValueObservable {
public:
    std::any valueForKeyPath(const std::string& keyPath) const override {
        // Any other key path gives an empty value.
        return keyPath == "value" ? std::any(fValue) : std::any();
    }
    void Set(int value) {
        // The announcement comes before the assignment because the old value can only be read
        // while it is still in place.
        willChangeValueForKey("value");
        fValue = value;
        // This must stay the last statement. An observer may delete the object during the call,
        // and touching a member afterwards would be a use after free.
        didChangeValueForKey("value");
    }
    int fValue = 0;
};

// Runs its reaction for each change it is told of.
class ReactingObserver : public Vun::MHostKeyValueObserver {
public:
    void observeValueForKeyPath(const std::string& keyPath, Vun::HostKeyValueObservable&,
                                const Vun::HostKeyValueChange& change, void* context) override {
        // An entry reads as name, key, "=" for an initial telling or a space for a change, then
        // old>new. A trailing "?" would mean that the wrong context was passed. A value the
        // observer did not ask for reads as -1.
        fLog += fName + ":" + keyPath + (change.fIsInitial ? "=" : " ") +
                std::to_string(Vun::HostKeyValueChange::IntOf(change.fOld)) + ">" +
                std::to_string(Vun::HostKeyValueChange::IntOf(change.fNew)) + (context == &fLog ? "" : "?") + ",";
        // The reaction runs after the entry is written, so the log shows the telling that set it
        // off.
        if (fReaction) {
            fReaction();
        }
    }
    ReactingObserver(std::string name, std::string& log) : fName(std::move(name)), fLog(log) {}
    std::string fName;
    // Both observers write to the same log, so it shows the order between them as well.
    std::string& fLog;
    std::function<void()> fReaction;
};

TEST(HostKeyValueObserving, TellsByOptionsAndSurvivesRemovalWhileTelling) {
    using Vun::kHostKeyValueObservingInitial;
    using Vun::kHostKeyValueObservingNew;
    using Vun::kHostKeyValueObservingOld;
    std::string log;
    ReactingObserver a("a", log), b("b", log);
    // The number is on the heap so that an observer can destroy it in the middle of a change.
    auto number = std::make_unique<ObservableNumber>();
    number->fValue = 4;
    // The initial option tells the observer at once, before addObserver returns: "a:value=-1>4",
    // where 4 is the value already there.
    number->addObserver(&a, "value", kHostKeyValueObservingNew | kHostKeyValueObservingInitial, &log);
    number->addObserver(&b, "value", kHostKeyValueObservingNew | kHostKeyValueObservingOld, &log);
    number->addObserver(&b, "other", kHostKeyValueObservingNew, &log);
    number->Set(5);
    // a did not ask for old values and reads -1, while b reads 4>5. b's registration for "other"
    // stays silent because only "value" changed.
    EXPECT_EQ("a:value=-1>4,a:value -1>5,b:value 4>5,", log);

    // a takes b away before b's turn: b is not told.
    log.clear();
    // a was added first and is told first, so it can remove b before b's turn comes.
    a.fReaction = [&] { number->removeObserver(&b, "value", &log); };
    number->Set(6);
    EXPECT_EQ("a:value -1>6,", log);
    // The registration is already gone, so removing it again answers false and does no harm.
    EXPECT_FALSE(number->removeObserver(&b, "value", &log));
    EXPECT_FALSE(number->removeObserver(&a, "value", nullptr)) << "another context";

    // a removes the observed object while told; nothing is told after it.
    number->addObserver(&b, "value", kHostKeyValueObservingNew, &log);
    log.clear();
    a.fReaction = [&] { number.reset(); };
    number->Set(7);
    // b is registered again and would be next, but the object is gone after a's reaction, so the
    // telling has to stop without touching it.
    EXPECT_EQ("a:value -1>7,", log);
    EXPECT_EQ(nullptr, number);
}

class RecordingDelegate : public Vun::MHostApplicationDelegate {
public:
    // The return value decides the launch: false makes the application refuse to start.
    bool DidFinishLaunching(Vun::HostApplication&) override { log += "launch,"; return allowLaunch; }
    void WillResignActive(Vun::HostApplication&) override { log += "resign,"; }
    void DidBecomeActive(Vun::HostApplication&) override { log += "active,"; }
    void DidEnterBackground(Vun::HostApplication&) override { log += "background,"; }
    void WillEnterForeground(Vun::HostApplication&) override { log += "foreground,"; }
    void WillTerminate(Vun::HostApplication&) override { log += "terminate,"; }
    void DidReceiveMemoryWarning(Vun::HostApplication&) override { log += "memory,"; }
    bool OpenURL(Vun::HostApplication&, const char* url) override { log += std::string("url ") + url + ","; return true; }
    std::string log;
    bool allowLaunch = true;
};

TEST(HostApplication, LifeCycleCallsTheDelegateThenPostsItsNotification) {
    Vun::HostNotificationCenter center;
    Vun::HostApplication app(center);
    RecordingDelegate delegate;
    app.SetDelegate(&delegate);
    // The centre's notes go in brackets into the delegate's own log, so one string shows which
    // came first. Limiting the sender to this application keeps out the second one, which posts to
    // the same centre.
    center.AddObserver(&center, nullptr, &app, [&](const Vun::HostNotification& n) { delegate.log += "(" + n.fName + "),"; });

    EXPECT_FALSE(app.OpenURL("x:y")); // not running yet
    EXPECT_TRUE(app.Launch());
    EXPECT_EQ(app.GetState(), Vun::HostApplication::kActive);
    EXPECT_EQ(delegate.log, "launch,(applicationDidFinishLaunching),active,(applicationDidBecomeActive),");
    delegate.log.clear();

    // An active application is already launched, active and in front, so these three calls return
    // false and add nothing to the log.
    EXPECT_FALSE(app.Launch());
    EXPECT_FALSE(app.BecomeActive());
    EXPECT_FALSE(app.EnterForeground());
    EXPECT_TRUE(app.EnterBackground()); // resigns first
    // Coming to the foreground does not make the application active; that takes the separate call
    // after it.
    EXPECT_TRUE(app.EnterForeground());
    EXPECT_TRUE(app.BecomeActive());
    EXPECT_TRUE(app.ReceiveMemoryWarning());
    EXPECT_TRUE(app.OpenURL("kestro://open"));
    EXPECT_TRUE(app.Terminate());
    // Once terminated, the application refuses every further event, and the log ends with a single
    // termination.
    EXPECT_FALSE(app.Terminate());
    EXPECT_FALSE(app.ReceiveMemoryWarning());
    EXPECT_EQ(delegate.log,
              "resign,(applicationWillResignActive),background,(applicationDidEnterBackground),"
              "foreground,(applicationWillEnterForeground),active,(applicationDidBecomeActive),"
              "memory,(applicationDidReceiveMemoryWarning),url kestro://open,"
              "terminate,(applicationWillTerminate),");

    Vun::HostApplication refused(center);
    RecordingDelegate refusing;
    refusing.allowLaunch = false;
    refused.SetDelegate(&refusing);
    EXPECT_FALSE(refused.Launch());
    // A refused launch ends in the terminated state, not back at the start. The delegate hears
    // nothing after its own answer, not even a termination.
    EXPECT_EQ(refused.GetState(), Vun::HostApplication::kTerminated);
    EXPECT_EQ(refusing.log, "launch,");
}

// The headless host ---------------------------------------------------------

class CountingView : public Vun::HostGLView {
public:
    CountingView() : Vun::HostGLView(320, 480, 2) {
        // The draw records the virtual time, so the tests can compare frame times exactly.
        SetDrawCallback([this](Vun::HostGLView&) { times.push_back(HostRunLoop::Now()); });
    }
    std::vector<HostTime> times;
};

TEST(HeadlessHost, InstallsItsVirtualClockAndRestoresTheSystemClock) {
    {
        Vun::HeadlessHost host;
        EXPECT_EQ(Vun_GetAbsoluteTime(), 0u);
        host.RunFor(1.5);
        EXPECT_EQ(Vun_AbsoluteToMilliseconds(Vun_GetAbsoluteTime()), 1500u);
        // 1.5 seconds at 60 cycles a second makes 90. Cycles are counted without a view too, but
        // only a drawn view counts as a frame.
        EXPECT_EQ(host.GetCycleCount(), 90u); // no controller: the screen's 60 fps
        EXPECT_EQ(host.GetDrawnFrameCount(), 0u);
    }
    EXPECT_GT(Vun_GetAbsoluteTime(), 1000000000ull); // back on the monotonic clock
}

TEST(HeadlessHost, FramesFollowTheControllersRateOnAnExactGrid) {
    Vun::HeadlessHost host;
    Vun::HostViewController controller;
    CountingView view;
    controller.SetView(&view);
    host.SetRootViewController(&controller);

    host.RunFrames(30); // 30 fps by default
    // Thirty frames make exactly one second. Adding a rounded 33333 each time would stop at
    // 999990, so each time has to be worked out from the start of the grid.
    EXPECT_EQ(host.Now(), 1000000u);
    ASSERT_EQ(view.times.size(), 30u);
    EXPECT_EQ(view.times[0], 33333u);
    EXPECT_EQ(view.times[1], 66666u); // the grid starts at the first frame of a rate

    controller.SetPaused(true);
    // Pausing stops the drawing but not the clock: three more cycles take the time to 1100000
    // while the drawn count stays at 30.
    host.RunFrames(3);
    EXPECT_EQ(host.GetCycleCount(), 33u);
    EXPECT_EQ(host.GetDrawnFrameCount(), 30u);

    controller.SetPaused(false);
    controller.SetPreferredFramesPerSecond(62); // above the screen: 60
    view.times.clear();
    host.RunFor(1.0);
    EXPECT_EQ(view.times.size(), 60u);
    // The grid starts again at 1100000 with the new rate, and sixty frames later it is exactly one
    // second on.
    EXPECT_EQ(view.times.back(), 2100000u);
}

TEST(HeadlessHost, TimersDelayedCallsAndPostedBlocksInterleaveWithFramesInTimeOrder) {
    Vun::HeadlessHost host;
    Vun::HostViewController controller;
    Vun::HostGLView view(320, 480, 2);
    std::string log;
    view.SetDrawCallback([&](Vun::HostGLView&) { log += "F" + std::to_string(host.Now() / 1000) + " "; });
    controller.SetView(&view);
    controller.SetPreferredFramesPerSecond(20); // every 50 ms
    host.SetRootViewController(&controller);

    // Every 30 ms gives firings at 30, 60 and 90 within the two frames, which fall at 50 and 100.
    auto timer = host.GetRunLoop().ScheduleTimer(0.03, true, [&](HostTimer&) {
        log += "T" + std::to_string(host.Now() / 1000) + " ";
    });
    host.GetRunLoop().PerformAfterDelay(&log, 0.05, [&] { log += "D" + std::to_string(host.Now() / 1000) + " "; });
    // The thread is joined before the host runs, so the block is surely queued while the virtual
    // time is still 0.
    std::thread([&] { host.GetRunLoop().Post([&] { log += "P" + std::to_string(host.Now() / 1000) + " "; }); }).join();

    host.RunFrames(2);
    timer->Invalidate();
    // The posted block runs at the first turn; the delayed call due at the
    // frame time runs before the frame draws.
    EXPECT_EQ(log, "P0 T30 D50 F50 T60 T90 F100 ");
}

TEST(HeadlessHost, RunStopsAtTheFrameLimitOnStopOrWhenTheApplicationTerminates) {
    // The controller and the view are declared before both hosts and so outlive them, since each
    // host is handed the controller's address.
    Vun::HostViewController controller;
    Vun::HostGLView view(320, 480, 2);
    int draws = 0;
    controller.SetView(&view);
    {
        Vun::HeadlessHost::Config config;
        config.fFrameLimit = 5;
        Vun::HeadlessHost limited(config);
        view.SetDrawCallback([&](Vun::HostGLView&) { ++draws; });
        limited.SetRootViewController(&controller);
        // Run has no end time of its own; here the limit of five frames is what makes it return.
        limited.Run();
        EXPECT_EQ(draws, 5);
    }

    draws = 0;
    Vun::HeadlessHost host;
    view.SetDrawCallback([&](Vun::HostGLView&) {
        // Stop is called from inside a draw. That frame is completed and counted, and Run then
        // returns without starting a fourth.
        if (++draws == 3) host.Stop();
        if (draws == 6) host.GetApplication().Terminate();
    });
    host.SetRootViewController(&controller);
    // Launching gives Terminate, called in the sixth draw, a running application to end.
    host.GetApplication().Launch();
    host.Run();
    EXPECT_EQ(draws, 3);
    host.Run(); // Stop lasts for one Run
    EXPECT_EQ(draws, 6);
    host.Run(); // terminated: nothing more
    EXPECT_EQ(draws, 6);
    // The last Run made no cycle at all, not just no drawing, or this count would be above six.
    EXPECT_EQ(host.GetCycleCount(), 6u);
}

} // namespace
