// The runtime: construction and destruction, frame timing, the frame tick,
// the dispatch bracket, suspend and resume.

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "LuaTestSupport.h"
#include "Vun_AbsoluteTime.h"
#include "Vun_Display.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Scheduler.h"
#include "Vun_SystemEvent.h"

namespace {

using VunTest::LuaRuntimeTest;
using VunTest::TestPlatform;

// Drives a Vun::Runtime by hand on a test platform: a tick comes from firing the platform's timer
// or from BeginRunLoop, and time moves when a test changes the clock. Fixture tests read back the
// event names that the Lua side collected in Runtime.events, while tests about construction,
// timing or destruction build a platform and runtime of their own. The helpers turn lambdas into
// scheduler tasks, record delegate calls in order and provide an event whose dispatch throws. A
// platform or delegate has to outlive the runtime that refers to it.
class RecordingDelegate : public Vun::MRuntimeDelegate {
public:
    void WillSuspend(Vun::Runtime&) override { fCalls.push_back("WillSuspend"); }
    void DidSuspend(Vun::Runtime&) override { fCalls.push_back("DidSuspend"); }
    void WillResume(Vun::Runtime&) override { fCalls.push_back("WillResume"); }
    void DidResume(Vun::Runtime&) override { fCalls.push_back("DidResume"); }
    void WillDestroy(Vun::Runtime&) override { fCalls.push_back("WillDestroy"); }
    // Names in order of arrival, not cleared between cycles, so comparing the whole list catches
    // missing, extra and swapped calls.
    std::vector<std::string> fCalls;
};

template <typename F>
class FunctionTask : public Vun::SchedulerTask {
public:
    explicit FunctionTask(F f) : fFunction(f) {}
    void operator()(Vun::Scheduler&) override { fFunction(); }

private:
    // Held by value, but whatever the lambda captured by reference must live until the task has
    // run or been deleted.
    F fFunction;
};
// Deduces F, because a lambda's type cannot be written out. The scheduler that the result is
// appended to takes ownership of it.
template <typename F>
Vun::SchedulerTask* MakeTask(F f) {
    return new FunctionTask<F>(f);
}

// Leaves a value on the Lua stack before it throws, so a test can tell whether DispatchEvent
// restores the stack height while the exception passes through.
class ThrowingEvent : public Vun::VirtualEventBase {
public:
    const char* Name() const override { return "throwing"; }
    void Dispatch(lua_State* L, Vun::Runtime&) const override {
        lua_pushstring(L, "left behind");
        throw std::runtime_error("dispatch");
    }
};

class RuntimeTest : public LuaRuntimeTest {
protected:
    void SetUp() override {
        LuaRuntimeTest::SetUp();
        Run("Runtime:addEventListener('system', function(e) end)");
    }
    // Returns the names recorded since the last call and empties the list, so each check sees only
    // what happened after the previous one.
    std::vector<std::string> Events() {
        std::vector<std::string> events;
        lua_getglobal(L, "Runtime");
        lua_getfield(L, -1, "events");
        // Lua arrays start at 1, and the first nil marks the end.
        for (int i = 1;; ++i) {
            lua_rawgeti(L, -1, i);
            if (lua_isnil(L, -1)) {
                lua_pop(L, 1);
                break;
            }
            // The string is copied before the pop, because the pointer from lua_tostring is only
            // good while the value is on the stack.
            events.emplace_back(lua_tostring(L, -1));
            lua_pop(L, 1);
        }
        // Drops the events table and Runtime, leaving the stack as it was found; tests that expect
        // a height of 0 depend on that.
        lua_pop(L, 2);
        Run("Runtime.events = {}");
        return events;
    }
};

TEST_F(RuntimeTest, ConstructionMakesTheTimerWithTheRuntimeAsCallback) {
    // Stops the test here on failure, since Fire is called through this pointer below.
    ASSERT_NE(fPlatform.fTimer, nullptr);
    EXPECT_EQ(fRuntime.GetTimer(), fPlatform.fTimer);
    EXPECT_EQ(fRuntime.GetState(), Vun::Runtime::kNeverStarted);
    EXPECT_EQ(fRuntime.GetFPS(), 30);
    EXPECT_EQ(fRuntime.GetProperties(), 0);
    EXPECT_EQ(fPlatform.fRaiseErrorCount, 0);
    fPlatform.fTimer->Fire(); // the timer ticks the runtime
    EXPECT_EQ(fRuntime.GetFrame(), 1u);
}

TEST(RuntimeConstruction, MissingTimerIsReportedAndConstructionGoesOn) {
    TestPlatform platform;
    // Has to be set before the runtime is built, because the constructor is what asks for the
    // timer.
    platform.fFailTimer = true;
    Vun::Runtime runtime(platform);
    EXPECT_EQ(platform.fRaiseErrorCount, 1);
    EXPECT_EQ(platform.fLastRaiseCode, 0);
    EXPECT_EQ(platform.fLastRaiseMessage, nullptr);
    runtime.BeginRunLoop(); // no timer: still ticks
    EXPECT_EQ(runtime.GetFrame(), 1u);
}

// The timer interval is whole milliseconds, rounded down: 1000 / 60 = 16.67 gives 16. The physics
// step keeps the exact fraction, so the two differ slightly.
TEST(RuntimeTiming, FrameRateSetsTimerIntervalAndPhysicsStep) {
    const struct {
        uint8_t fps;
        unsigned int interval;
        float step;
    } cases[] = {{30, 33, 1.0f / 30.0f}, {60, 16, 1.0f / 60.0f}};
    for (const auto& c : cases) {
        TestPlatform platform;
        Vun::Runtime runtime(platform);
        runtime.SetFPS(c.fps);
        runtime.BeginRunLoop();
        EXPECT_EQ(platform.fTimer->fInterval, c.interval);
        EXPECT_FLOAT_EQ(runtime.GetPhysicsWorld().GetFrameInterval(), c.step);
        EXPECT_TRUE(platform.fTimer->fRunning);
        EXPECT_EQ(runtime.GetState(), Vun::Runtime::kRunning);
        EXPECT_EQ(runtime.GetDisplay().GetFrameHook(), &runtime);
    }
}

TEST_F(RuntimeTest, SecondBeginRunLoopTicksWithoutRestartingTheTimer) {
    fRuntime.BeginRunLoop();
    fRuntime.BeginRunLoop();
    // Each BeginRunLoop call ticks once, which makes two frames, but only the first call starts
    // the timer.
    EXPECT_EQ(fPlatform.fTimer->fStartCount, 1);
    EXPECT_EQ(fRuntime.GetFrame(), 2u);

    fRuntime.SetProperty(Vun::Runtime::kDefersFirstTick, true);
    fRuntime.BeginRunLoop();
    // With kDefersFirstTick set the call does not tick, so the count stays at 2.
    EXPECT_EQ(fRuntime.GetFrame(), 2u);
}

TEST_F(RuntimeTest, ElapsedTimeExcludesSuspendedTime) {
    EXPECT_EQ(fRuntime.GetElapsedTicks(), 0u);
    fRuntime.BeginRunLoop();
    fClock.AdvanceMilliseconds(100);
    EXPECT_DOUBLE_EQ(fRuntime.GetElapsedMS(), 100.0);

    fRuntime.Suspend();
    fClock.AdvanceMilliseconds(5000);
    EXPECT_DOUBLE_EQ(fRuntime.GetElapsedMS(), 100.0); // frozen while suspended
    fRuntime.Resume();
    EXPECT_DOUBLE_EQ(fRuntime.GetElapsedMS(), 100.0);
    // 100 ms before the suspension and 20 ms after it make 120; the 5000 ms in between are left
    // out.
    fClock.AdvanceMilliseconds(20);
    EXPECT_DOUBLE_EQ(fRuntime.GetElapsedMS(), 120.0);

    // The frame hook steps physics to the same time.
    Vun::PhysicsWorld& world = fRuntime.GetPhysicsWorld();
    world.Start(fRuntime, false);
    world.SetTimeStep(0.0f);
    fPlatform.fTimer->Fire();
    // 120 ms of elapsed time, given in seconds.
    EXPECT_FLOAT_EQ(world.GetLastStepTime(), 0.120f);
    world.StopWorld();

    // A suspension whose start lies after "now" adds nothing.
    fRuntime.Suspend();
    // Resume now sees a time 1000000 ticks before the suspension began. Moving the clock forward
    // again by the same amount cancels the shift, so whatever Resume had added or taken away would
    // show up as a difference from 120.
    fClock.SetTicks(fClock.GetTicks() - 1000000);
    fRuntime.Resume();
    fClock.SetTicks(fClock.GetTicks() + 1000000);
    EXPECT_DOUBLE_EQ(fRuntime.GetElapsedMS(), 120.0);
}

TEST_F(RuntimeTest, TaskThatSuspendsSkipsTheUpdateButStillRenders) {
    fRuntime.BeginRunLoop();
    Vun::Display& display = fRuntime.GetDisplay();
    // Baselines are needed because BeginRunLoop has already ticked once.
    const unsigned int updates = display.GetUpdateCount();
    const unsigned int renders = display.GetRenderCount();
    const uint32_t frame = fRuntime.GetFrame();
    int after = 0;
    fRuntime.GetScheduler().Append(MakeTask([this] { fRuntime.Suspend(); }));
    fRuntime.GetScheduler().Append(MakeTask([&after] { ++after; }));
    fPlatform.fTimer->Fire();
    // Suspending from a task does not cut the queue short: the task behind it runs in the same
    // tick.
    EXPECT_EQ(after, 1);
    EXPECT_EQ(display.GetUpdateCount(), updates);
    EXPECT_EQ(fRuntime.GetFrame(), frame);
    EXPECT_EQ(display.GetRenderCount(), renders + 1);

    fRuntime.SetProperty(Vun::Runtime::kIsRenderingDisabled, true);
    fRuntime.Resume();
    fPlatform.fTimer->Fire();
    // Only one frame is added by Resume and Fire together, so Resume itself does not tick. The
    // render count stays where it was because rendering is now disabled.
    EXPECT_EQ(fRuntime.GetFrame(), frame + 1);
    EXPECT_EQ(display.GetRenderCount(), renders + 1);
}

TEST_F(RuntimeTest, BracketIsClosedWhenTheWorkThrows) {
    Vun::Display& display = fRuntime.GetDisplay();
    fRuntime.GetScheduler().Append(MakeTask([] { throw std::runtime_error("task"); }));
    // The first tick runs inside BeginRunLoop, so the task's exception comes out of that call.
    EXPECT_THROW(fRuntime.BeginRunLoop(), std::runtime_error);
    EXPECT_EQ(fPlatform.fBeginCount, fPlatform.fEndCount);
    EXPECT_EQ(fPlatform.fDepth, 0);
    const unsigned int collects = display.GetCollectCount();

    EXPECT_THROW(fRuntime.DispatchEvent(ThrowingEvent()), std::runtime_error);
    EXPECT_EQ(fPlatform.fBeginCount, fPlatform.fEndCount);
    // Closing the dispatch bracket collects once on the display, even while an exception is
    // passing through.
    EXPECT_EQ(display.GetCollectCount(), collects + 1);
    EXPECT_EQ(0, lua_gettop(L));

    // The runtime goes on ticking afterwards.
    fPlatform.fTimer->Fire();
    // The tick that threw did not advance the frame counter, so this is frame 1 and not 2. It also
    // shows that the throwing task is no longer queued.
    EXPECT_EQ(fRuntime.GetFrame(), 1u);
}

TEST_F(RuntimeTest, EnterFrameListenerFailingEveryFrameKeepsTheStack) {
    // Stores the frame number before raising the error, so the list shows that the listener was
    // called again after each failure.
    Run("frames = {} ; Runtime:addEventListener('enterFrame', function(e) frames[#frames+1] = e.frame; error('frame') end)");
    fRuntime.BeginRunLoop();
    for (int i = 0; i < 9; ++i) {
        fClock.AdvanceMilliseconds(33);
        fPlatform.fTimer->Fire();
    }
    EXPECT_EQ(0, lua_gettop(L));
    EXPECT_EQ(Global("#frames"), "10");
    // BeginRunLoop ticks frame 0 and the nine fires tick frames 1 to 9. Lua counts from 1, so
    // entry 10 holds frame 9.
    EXPECT_EQ(Global("frames[10]"), "9");
    EXPECT_EQ(10, fLog.Count("ERROR: Runtime error"));
    const std::vector<std::string> events = Events();
    ASSERT_GE(events.size(), 3u);
    EXPECT_EQ(events[0], "enterFrame");
    EXPECT_EQ(events[1], "unhandledError");
    // The error is reported between the two events and does not keep lateUpdate from being sent.
    EXPECT_EQ(events[2], "lateUpdate");
}

TEST_F(RuntimeTest, SuspendAndResumeEventOrder) {
    RecordingDelegate delegate;
    fRuntime.SetDelegate(&delegate);
    fRuntime.BeginRunLoop();
    // Throws away the events of the first tick.
    Events();

    // Before the application has loaded only the internal events are sent.
    fRuntime.Suspend();
    fRuntime.Resume();
    EXPECT_EQ(Events(), (std::vector<std::string>{"_internalSystem:applicationSuspend",
                                                  "_internalSystem:applicationResume"}));

    fRuntime.SetProperty(Vun::Runtime::kIsApplicationLoaded, true);
    fRuntime.Suspend();
    EXPECT_FALSE(fPlatform.fTimer->fRunning);
    fRuntime.Suspend(); // already suspended: nothing more
    fRuntime.Resume();
    EXPECT_TRUE(fPlatform.fTimer->fRunning);
    // The order is mirrored: the system event comes first on suspend and last on resume, so it
    // encloses the internal pair.
    EXPECT_EQ(Events(), (std::vector<std::string>{"system:applicationSuspend",
                                                  "_internalSystem:applicationSuspend",
                                                  "_internalSystem:applicationResume",
                                                  "system:applicationResume"}));
    // Two full cycles of four calls. The repeated Suspend added none, and the delegate is called
    // whether or not the application is loaded.
    EXPECT_EQ(delegate.fCalls, (std::vector<std::string>{"WillSuspend", "DidSuspend", "WillResume",
                                                         "DidResume", "WillSuspend", "DidSuspend",
                                                         "WillResume", "DidResume"}));

    // Passing false still changes the state but sends no Lua events.
    fRuntime.Suspend(false);
    fRuntime.Resume(false);
    EXPECT_TRUE(Events().empty());
    // The delegate is a local and dies before the fixture's runtime, which would otherwise call
    // WillDestroy on it during its own destruction.
    fRuntime.SetDelegate(nullptr);
}

TEST_F(RuntimeTest, SuspendOverridesKeepThePlatformsSuspendQuiet) {
    fRuntime.BeginRunLoop();
    fRuntime.Suspend();
    fRuntime.Resume();
    EXPECT_EQ(fPlatform.fSuspendCount, 1);
    EXPECT_EQ(fPlatform.fResumeCount, 1);

    fRuntime.SetSuspendOverrides(Vun::Runtime::kBackgroundAudio, true);
    fRuntime.Suspend();
    // The platform's count stays at 1, although the runtime is suspended and its timer stopped.
    EXPECT_EQ(fPlatform.fSuspendCount, 1);
    EXPECT_TRUE(fRuntime.IsSuspended());
    EXPECT_FALSE(fPlatform.fTimer->fRunning);
    fRuntime.Resume();
    EXPECT_EQ(fPlatform.fResumeCount, 2);
    // Resume clears the overrides, so they hold for one suspension only.
    EXPECT_EQ(fRuntime.GetSuspendOverrides(), 0u);
}

TEST(RuntimeLifeCycle, NeverStartedRuntimeSuspendsWithoutTouchingTheTimer) {
    TestPlatform platform;
    Vun::Runtime runtime(platform);
    runtime.Suspend();
    EXPECT_EQ(runtime.GetState(), Vun::Runtime::kSuspended);
    EXPECT_EQ(platform.fTimer->fStopCount, 0);
    runtime.Resume();
    EXPECT_EQ(runtime.GetState(), Vun::Runtime::kRunning);
    // Resume starts the timer although BeginRunLoop was never called.
    EXPECT_EQ(platform.fTimer->fStartCount, 1);
}

TEST(RuntimeLifeCycle, DestructionReportsExitOnlyWhenLoadedAndReleasesEverything) {
    for (bool loaded : {false, true}) {
        TestPlatform platform;
        VunTest::LogCapture log;
        RecordingDelegate delegate;
        int taskRuns = 0;
        // The handle, the log and the delegate are declared outside the inner scope so that they
        // can be examined after the runtime is gone.
        Vun::LuaStateHandle handle;
        {
            Vun::Runtime runtime(platform);
            lua_State* L = runtime.VMState();
            Vun::LuaContext::InitializeLibraries(L);
            ASSERT_EQ(0, luaL_dostring(L, VunTest::kMiniRuntime));
            // The Lua state does not survive the runtime, so the listener prints to the log, where
            // the exit event can still be found afterwards.
            ASSERT_EQ(0, luaL_dostring(L, "Runtime:addEventListener('system', function(e) kestrobaselib.print('exit:' .. e.type) end)"));
            runtime.SetDelegate(&delegate);
            runtime.SetProperty(Vun::Runtime::kIsApplicationLoaded, loaded);
            runtime.GetScheduler().Append(MakeTask([&taskRuns] { ++taskRuns; }));
            handle = runtime.VMContext()->GetStateHandle();
            EXPECT_EQ(platform.fLiveTimers, 1);
        }
        EXPECT_EQ(delegate.fCalls, (std::vector<std::string>{"WillDestroy"}));
        // The queued task is dropped at destruction and not run.
        EXPECT_EQ(taskRuns, 0);
        EXPECT_EQ(platform.fLiveTimers, 0);
        EXPECT_FALSE(handle.IsValid());
        EXPECT_EQ(platform.fBeginCount, platform.fEndCount);
        EXPECT_EQ(log.Contains("exit:applicationExit"), loaded) << log.All();
    }
}

TEST_F(RuntimeTest, LaunchArgumentsAreMadeOnDemand) {
    fRuntime.PushLaunchArgs(false);
    EXPECT_TRUE(lua_isnil(L, -1));
    fRuntime.PushLaunchArgs(true);
    fRuntime.PushLaunchArgs(false);
    EXPECT_TRUE(lua_istable(L, -1));
    // Tests identity: the second call pushes the same table that the first one made, not an equal
    // copy.
    EXPECT_TRUE(lua_rawequal(L, -1, -2));
    lua_settop(L, 0);
    fRuntime.ReleaseLaunchArgs();
    fRuntime.PushLaunchArgs(false);
    EXPECT_TRUE(lua_isnil(L, -1));
    lua_settop(L, 0);
}

} // namespace
