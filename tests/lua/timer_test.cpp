// The timer library on the virtual clock: frames are dispatched by the test,
// so every firing time is exact.

#include "lua_libraries_fixture.h"

namespace {

using KestroTest::LuaLibraries;
using TimerLibrary = LuaLibraries;

// Each row of the table pins how performWithDelay reads its third and fourth arguments. A number
// is the iteration count, a string in third place is the tag, and nil or a table there leaves a
// single firing while the fourth argument still supplies the tag.
TEST_F(TimerLibrary, IterationsAndTagArguments)
{
    // fire is a global so that later Run calls in this test can reach it, and ASSERT stops the
    // test if it fails to load, since each case depends on it. The loop gives eight 100 ms frames,
    // so a count of 0 or -1, which repeats without end, shows as 1 to 8 before the cancel. For
    // one-shot cases the cancel reaches a timer that has already expired and must not raise an
    // error.
    ASSERT_EQ("", Run(R"lua(
        function fire(third, fourth)
            local counts = {}
            local t = timer.performWithDelay(100, function(e) counts[#counts + 1] = e.count end, third, fourth)
            for i = 1, 8 do frame(100) end
            timer.cancel(t)
            return table.concat(counts, ","), t._tag
        end
    )lua"));
    // args is spliced into Lua source as text, which lets a row pass nil or a table. An expected
    // value ending in a space means _tag is an empty string, because a nil result would print as
    // "nil".
    struct Case { const char* args; const char* expected; };
    const Case cases[] = {
        { "nil, nil", "1 " },
        { "1", "1 " },
        { "3", "1,2,3 " },
        { "0", "1,2,3,4,5,6,7,8 " },
        { "-1", "1,2,3,4,5,6,7,8 " },
        { "\"tag\"", "1 tag" },
        { "2, \"t\"", "1,2 t" },
        { "nil, \"t\"", "1 t" },
        { "{}, \"t\"", "1 t" },
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(c.expected, Run(std::string("return fire(") + c.args + ")")) << c.args;
    }
}

TEST_F(TimerLibrary, ListenersAndBadArguments)
{
    // A table without a callable timer field is no listener: the call returns nil and raises
    // nothing, unlike a bad delay below.
    EXPECT_EQ("nil nil", Run(R"lua(
        return timer.performWithDelay(10, {}), timer.performWithDelay(10, { timer = 5 })
    )lua"));
    // A table listener is called as a method, so self is the table and its count can live there.
    // event.source must be the very handle that was returned, which rawequal checks by identity.
    EXPECT_EQ("true 1", Run(R"lua(
        local listener = { fired = 0 }
        function listener:timer(event) self.fired = self.fired + 1; self.source = event.source end
        local handle = timer.performWithDelay(10, listener)
        frame(10)
        return rawequal(listener.source, handle), listener.fired
    )lua"));

    // Each call doubles as the chunk name in the expected message. Keep new calls to one short
    // line: Lua abbreviates long or multi-line sources in chunk names, and the expected text would
    // no longer match.
    struct Case { const char* call; const char* message; };
    const Case cases[] = {
        { "timer.cancel(5)", "timer.cancel(): invalid timerId or tag (table or string expected, got number)" },
        { "timer.pause(nil)", "timer.pause(): invalid timerId or tag (table or string expected, got nil)" },
        { "timer.resume(true)", "timer.resume(): invalid timerId or tag (table or string expected, got boolean)" },
        { "timer.performWithDelay(nil, print)", "timer.performWithDelay(): delay must be a number (got nil)" },
    };
    for (const Case& c : cases)
    {
        // The error is raised at the caller's level: the message names the
        // calling chunk's line.
        EXPECT_EQ(std::string("error: [string \"") + c.call + "\"]:1: " + c.message, Run(c.call));
    }
}

// With 33 ms frames the firings land on frames 4, 7 and 10. Counting the next delay from the
// actual firing time would make the second due at 232 and fire it at 264, so 231 proves that due
// times advance from the previous due time. After the third firing no timer is left and the
// library stops listening for frames.
TEST_F(TimerLibrary, FiresOnFrameTimeWithoutDrift)
{
    // 33 ms frames: a 100 ms timer is due at 100, 200, 300 and fires on the
    // first frame at or after each.
    EXPECT_EQ("132,231,330 false", Run(R"lua(
        local times = {}
        timer.performWithDelay(100, function(e) times[#times + 1] = e.time end, 3)
        for i = 1, 12 do frame(33) end
        return table.concat(times, ","), listening(timer)
    )lua"));
}

TEST_F(TimerLibrary, EqualTimesFireNewestFirst)
{
    EXPECT_EQ("b,a", Run(R"lua(
        local order = {}
        timer.performWithDelay(50, function() order[#order + 1] = "a" end)
        timer.performWithDelay(50, function() order[#order + 1] = "b" end)
        frame(50)
        return table.concat(order, ",")
    )lua"));
}

TEST_F(TimerLibrary, IterationsWithinOneFrame)
{
    // Delay 0 fires once a frame; with allowIterationsWithinFrame a 10 ms
    // timer catches up within a 33 ms frame, reusing one event table.
    EXPECT_EQ("3", Run(R"lua(
        local fired = 0
        local t = timer.performWithDelay(0, function() fired = fired + 1 end, 0)
        frame(33); frame(33); frame(33)
        timer.cancel(t)
        return fired
    )lua"));
    // The flag is cleared before the frame runs, so a timer must take its value when it is
    // created. Three due times, 10, 20 and 30 ms after creation, fall inside the 33 ms frame.
    // Since the event table is reused, a listener has to copy out fields such as count, as this
    // one does, instead of keeping the table.
    EXPECT_EQ("1,2,3 true", Run(R"lua(
        timer.allowIterationsWithinFrame = true
        local counts, events = {}, {}
        local t = timer.performWithDelay(10, function(e)
            counts[#counts + 1] = e.count
            events[#events + 1] = e
        end, 0)
        timer.allowIterationsWithinFrame = false
        frame(33)
        timer.cancel(t)
        return table.concat(counts, ","), rawequal(events[1], events[3])
    )lua"));
    // A delay of 0 still fires once a frame rather than looping for ever.
    EXPECT_EQ("2", Run(R"lua(
        timer.allowIterationsWithinFrame = true
        local fired = 0
        local t = timer.performWithDelay(0, function() fired = fired + 1 end, 0)
        timer.allowIterationsWithinFrame = false
        frame(33); frame(33)
        timer.cancel(t)
        return fired
    )lua"));
}

TEST_F(TimerLibrary, PauseAndResumeKeepTheTimeLeft)
{
    // Paused at 40 with 60 ms left, the timer ignores the 1000 ms frame. Resumed at 1040 it is due
    // at 1100, so the frame ending at 1099 must not fire it and the next millisecond must. The
    // absolute 1100 relies on this being the first script to advance the clock in the test.
    EXPECT_EQ("60 60 none 1100", Run(R"lua(
        local firedAt = "none"
        local t = timer.performWithDelay(100, function(e) firedAt = e.time end)
        frame(40)
        local left = timer.pause(t)
        frame(1000)
        local before = firedAt
        local resumedLeft = timer.resume(t)
        frame(59)
        local early = firedAt
        frame(1)
        return left, resumedLeft, early, firedAt
    )lua"));
    // Only the redundant calls are stored: pausing twice, resuming twice, then pausing and
    // resuming after expiry. Each returns 0 and prints one warning, while the valid first pause
    // and resume print nothing.
    EXPECT_EQ("0,0,0,0 4", Run(R"lua(
        local t = timer.performWithDelay(100, function() end)
        local results = {}
        timer.pause(t)
        results[1] = timer.pause(t)
        timer.resume(t)
        results[2] = timer.resume(t)
        frame(100)
        results[3] = timer.pause(t)
        results[4] = timer.resume(t)
        return table.concat(results, ","), #printed
    )lua"));
    // printed survives from the previous script, so the warnings can be compared here in the order
    // they were raised.
    EXPECT_EQ("WARNING: timer.pause( timerId ) ignored because timerId is already paused.|"
              "WARNING: timer.resume( timerId ) ignored because timerId was not paused.|"
              "WARNING: timer.pause( timerId ) cannot pause a timerId that is already expired.|"
              "WARNING: timer.resume( timerId ) cannot resume a timerId that is already expired.",
        Run("return table.concat(printed, '|')"));
}

TEST_F(TimerLibrary, PauseAllAndResumeAllAreQuietAndStopListening)
{
    // The second pauseAll must neither warn nor list a timer twice, hence 2 paused and 0 printed.
    // Pausing at 50 leaves 50 and 150 ms. After resuming at 550 the timers are due at 600 and 700,
    // so one 150 ms frame fires both, the earlier due time first.
    EXPECT_EQ("false 2 0 true a,b", Run(R"lua(
        local fired = {}
        timer.performWithDelay(100, function() fired[#fired + 1] = "a" end)
        timer.performWithDelay(200, function() fired[#fired + 1] = "b" end)
        frame(50)
        timer.pauseAll()
        timer.pauseAll()
        local stopped, paused = listening(timer), #timer._pausedTimers
        frame(500)
        timer.resumeAll()
        local resumed = listening(timer)
        frame(150)
        return stopped, paused, #printed, resumed, table.concat(fired, ",")
    )lua"));
}

TEST_F(TimerLibrary, CancelReportsTimeAndIterationsLeft)
{
    // Cancelling returns two values: the milliseconds to the next firing, 100 - 30 = 70, and the
    // iterations not yet fired, here all 3.
    EXPECT_EQ("70 3 0 false", Run(R"lua(
        local fired = 0
        local t = timer.performWithDelay(100, function() fired = fired + 1 end, 3)
        frame(30)
        local ms, iterations = timer.cancel(t)
        frame(100)
        return ms, iterations, fired, listening(timer)
    )lua"));
    // Paused: the time left is counted to the pause.
    EXPECT_EQ("80 1", Run(R"lua(
        local t = timer.performWithDelay(100, function() end)
        frame(20)
        timer.pause(t)
        frame(500)
        return timer.cancel(t)
    )lua"));
}

TEST_F(TimerLibrary, CancelFromInsideTheListener)
{
    // The timer is cancelled while its own listener is running, so the library must not schedule
    // it again once the listener returns. Four more frames would expose a third firing.
    EXPECT_EQ("2 false", Run(R"lua(
        local fired = 0
        timer.performWithDelay(10, function(e)
            fired = fired + 1
            if e.count == 2 then timer.cancel(e.source) end
        end, 0)
        for i = 1, 6 do frame(10) end
        return fired, listening(timer)
    )lua"));
}

TEST_F(TimerLibrary, TagsReachPendingPausedAndOnlyTheirOwnTimers)
{
    // One "a" timer is paused and the other pending when the tag is cancelled, so both lists have
    // to be searched. Resuming an unrelated tag must leave "c" paused, which gives the final 1.
    EXPECT_EQ("b 0 1", Run(R"lua(
        local fired = {}
        local function record(name) return function() fired[#fired + 1] = name end end
        local a1 = timer.performWithDelay(100, record("a"), "a")
        local a2 = timer.performWithDelay(100, record("a"), "a")
        timer.performWithDelay(100, record("b"), "b")
        timer.pause(a1)
        timer.cancel("a")
        frame(100)
        -- The cancelled paused timer is let go, not kept for ever.
        local pausedLeft = #timer._pausedTimers
        local t = timer.performWithDelay(100, record("c"), "c")
        timer.pause("c")
        timer.resume("other")
        return table.concat(fired, ","), pausedLeft, #timer._pausedTimers
    )lua"));
    // The list holds the handles themselves, so the paused timer can be picked up in a new script.
    // Its _listener is read at firing time, which is why the replacement runs.
    EXPECT_EQ("c", Run(R"lua(
        local fired = {}
        local t = timer._pausedTimers[1]
        t._listener = function() fired[#fired + 1] = "c" end
        timer.resume("c")
        frame(100)
        return table.concat(fired, ",")
    )lua"));
}

TEST_F(TimerLibrary, CancelAllReachesEveryList)
{
    // An endless timer is paused while another endless one and a one-shot are pending. The 50 ms
    // frame passes each delay, so a survivor would raise fired above 0.
    EXPECT_EQ("0 0 false 0", Run(R"lua(
        local fired = 0
        local function f() fired = fired + 1 end
        local paused = timer.performWithDelay(10, f, 0)
        timer.pause(paused)
        timer.performWithDelay(10, f, 0)
        timer.performWithDelay(20, f)
        timer.cancelAll()
        frame(50)
        return #timer._runlist, #timer._pausedTimers, listening(timer), fired
    )lua"));
}

// Both timers are due within the 25 ms frame, and the error still reaches the caller of frame, so
// pcall returns false. The repeating timer fires once in each of the three frames.
TEST_F(TimerLibrary, AnErrorInOneListenerLosesNoOtherTimer)
{
    // The repeating timer fired first in the frame and waited to be put back
    // when the later listener raised; it keeps firing afterwards.
    EXPECT_EQ("false 3", Run(R"lua(
        local fired = 0
        timer.performWithDelay(10, function() fired = fired + 1 end, 0)
        timer.performWithDelay(20, function() error("boom") end)
        local ok = pcall(frame, 25)
        frame(10)
        frame(10)
        return ok, fired
    )lua"));
}

// The second batch's delays run from 0 to 240 ms in steps of 10, scattered by the multiplier: 190
// for i = 1, then 130 for i = 2. Pausing every other handle makes the cancel loop alternate
// between paused and pending timers. The hook is removed before the assert, which also ensures
// that the next run starts with empty lists.
TEST_F(TimerLibrary, WorkPerTimerStaysFlatAsTimersMultiply)
{
    // The work is counted, not timed: Lua instructions (one hook call every
    // 100) for making n timers (all due at once, then at mixed times),
    // pausing, resuming and cancelling them one by one and firing them. Four
    // times the timers cost about four times the work when each operation
    // costs O(log n); sixteen times when each scans the lists.
    ASSERT_EQ("", Run(R"lua(
        function work(n)
            local steps = 0
            local function nothing() end
            debug.sethook(function() steps = steps + 1 end, "", 100)
            local handles = {}
            for i = 1, n do handles[i] = timer.performWithDelay(1000, nothing) end
            for i = 1, n do timer.performWithDelay(i * 7919 % 25 * 10, nothing) end
            for i = 1, n do timer.pause(handles[i]) end
            for i = 1, n do timer.resume(handles[i]) end
            for i = 1, n, 2 do timer.pause(handles[i]) end
            for i = 1, n do timer.cancel(handles[i]) end
            frame(2000)
            debug.sethook()
            assert(#timer._runlist == 0 and #timer._pausedTimers == 0)
            return steps
        end
    )lua"));
    const std::string few = Run("return work(1000)");
    const std::string many = Run("return work(4000)");
    // For n log n work the expected ratio is about 4 * 12 / 10 = 4.8, which fits under 6, while
    // quadratic work would give 16. The lower bound of 3 catches a count that did not grow with
    // the timers. An error string from either run makes std::stod throw.
    const double ratio = std::stod(many) / std::stod(few);
    EXPECT_GT(ratio, 3.0) << few << " " << many;
    EXPECT_LT(ratio, 6.0) << few << " " << many;
}

// The running list is kept latest first with the next timer to fire at the end, so delays of 300,
// 200 and 100 read a,b,c. Removing two entries from the copy leaves the real length at 3. The
// second script inherits those timers: assigning { b } drops them along with "a", and assigning {
// keep } drops p and q, leaving 1. Assigning empty arrays to both lists also ends the frame
// listening.
TEST_F(TimerLibrary, ScriptsReadAndReplaceTheLists)
{
    // Each read is a copy in the list's order: changing it changes nothing.
    EXPECT_EQ("a,b,c 2 p,q 3", Run(R"lua(
        local names = {}
        local function make(delay, name)
            local t = timer.performWithDelay(delay, function() end)
            names[t] = name
            return t
        end
        make(300, "a"); make(200, "b"); make(100, "c")
        local p, q = make(50, "p"), make(50, "q")
        timer.pause(p); timer.pause(q)
        local run = {}
        for i, t in ipairs(timer._runlist) do run[i] = names[t] end
        local copy = timer._runlist
        table.remove(copy); table.remove(copy)
        local paused = {}
        for i, t in ipairs(timer._pausedTimers) do paused[i] = names[t] end
        return table.concat(run, ","), #timer._pausedTimers, table.concat(paused, ","), #timer._runlist
    )lua"));
    // An array assigned takes the place of the list: its timers alone are
    // pending (the last one next), or paused.
    EXPECT_EQ("b 1 true false", Run(R"lua(
        local fired = {}
        local a = timer.performWithDelay(10, function() fired[#fired + 1] = "a" end)
        local b = timer.performWithDelay(20, function() fired[#fired + 1] = "b" end)
        timer._runlist = { b }
        frame(30)
        local keep = timer.performWithDelay(10, function() end)
        timer.pause(keep)
        timer._pausedTimers = { keep }
        local pausedOne = #timer._pausedTimers
        timer._runlist = {}
        timer._pausedTimers = {}
        return table.concat(fired, ","), pausedOne, rawequal(timer._runlist[1], nil), listening(timer)
    )lua"));
}

// Comparisons with NaN are false, so such a timer has no usable place in an order by time. It
// stays in the running list after both frames, which is the remaining 1, and must not block "a".
TEST_F(TimerLibrary, ATimeThatIsNotANumberHoldsNoOtherTimerBack)
{
    // A NaN delay is never due; the timers made before it still fire.
    EXPECT_EQ("a 1", Run(R"lua(
        local fired = {}
        timer.performWithDelay(10, function() fired[#fired + 1] = "a" end)
        timer.performWithDelay(0 / 0, function() fired[#fired + 1] = "nan" end)
        frame(10); frame(10)
        return table.concat(fired, ","), #timer._runlist
    )lua"));
}

} // namespace
