// The transition library on plain tables, frame by frame on the virtual clock.

#include "lua_libraries_fixture.h"

namespace {

using KestroTest::LuaLibraries;
using TransitionLibrary = LuaLibraries;

// Easing is linear unless the call names another. In the second script delta makes 5 an offset, so
// x ends at 10 + 5 = 15, and outQuad has covered 0.75 of the way at half time, so y reads 10 + 20
// * 0.75 = 25.
TEST_F(TransitionLibrary, ToEasesFromTheCurrentValueAndCompletes)
{
    // The fourth frame falls after the end of the tween: completed must still be 1, and the
    // library must have stopped listening for frames, which is the closing false. rawequal checks
    // that onComplete receives the target table itself and not a copy.
    EXPECT_EQ("50 75 100 1 true false", Run(R"lua(
        local target = { x = 0 }
        local completed, completedTarget = 0, nil
        transition.to(target, { x = 100, time = 1000, onComplete = function(t) completed = completed + 1; completedTarget = t end })
        frame(500)
        local half = target.x
        frame(250)
        local threeQuarters = target.x
        frame(250)
        frame(250)
        return half, threeQuarters, target.x, completed, rawequal(completedTarget, target), listening(transition)
    )lua"));
    // Delta, easing and a key the target lacks (not animated, no error).
    EXPECT_EQ("15 25 nil", Run(R"lua(
        local target = { x = 10, y = 10 }
        transition.to(target, { x = 5, delta = true, time = 100 })
        transition.to(target, { y = 30, typo = 3, time = 100, transition = easing.outQuad })
        frame(50)
        local y = target.y
        frame(50)
        return target.x, y, target.typo
    )lua"));
}

// What matters here is when onStart runs, so both scripts read its effect straight after the call,
// before a frame has been stepped.
TEST_F(TransitionLibrary, DelayRunsTheSetUpWhenItEnds)
{
    // Delay 0 sets up at once; delay 300 calls onStart after the delay, and
    // the start values are read after onStart.
    EXPECT_EQ("true", Run(R"lua(
        local started = false
        transition.to({ x = 0 }, { x = 1, delay = 0, onStart = function() started = true end })
        return started
    )lua"));
    // onStart sees x = 0 and moves it to 20. Because the start value is read afterwards, the tween
    // covers 20 to 100, and 500 of its 1000 ms later x is 20 + 80 * 0.5 = 60. Had the start been
    // read at the call, x would be 50 there.
    EXPECT_EQ("nil 0 0 20 60", Run(R"lua(
        local target = { x = 0 }
        local seen
        transition.to(target, { x = 100, time = 1000, delay = 300,
            onStart = function(t) seen = t.x; t.x = 20 end })
        local atCall = seen
        frame(200)
        local during = target.x
        frame(100)
        local atStart = target.x
        frame(500)
        return atCall, seen, during, atStart, target.x
    )lua"));
}

// In the loop script 1000 ms covers both directions, 500 ms each way. So x is 50 on the way out at
// 250 ms, 100 at the turn, 50 on the way back at 750 ms and 0 at the end, with one completion for
// the whole round trip.
TEST_F(TransitionLibrary, IterationsAndLoops)
{
    // Three runs have two boundaries between them, so onRepeat is expected twice and the last run
    // reports onComplete instead. The fourth and fifth frames must add nothing to the log or move
    // x away from 100.
    EXPECT_EQ("repeat,repeat,complete 100", Run(R"lua(
        local log = {}
        local target = { x = 0 }
        transition.to(target, { x = 100, time = 100, iterations = 3,
            onRepeat = function() log[#log + 1] = "repeat" end,
            onComplete = function() log[#log + 1] = "complete" end })
        for i = 1, 5 do frame(100) end
        return table.concat(log, ","), target.x
    )lua"));
    // With iterations = -1 the tween does not run out: ten durations give ten repeats and no
    // completion, and the library is still listening for frames afterwards.
    EXPECT_EQ("10 0 true", Run(R"lua(
        local repeats, completes = 0, 0
        transition.to({ x = 0 }, { x = 1, time = 100, iterations = -1,
            onRepeat = function() repeats = repeats + 1 end,
            onComplete = function() completes = completes + 1 end })
        for i = 1, 10 do frame(100) end
        return repeats, completes, listening(transition)
    )lua"));
    // A loop goes to the end values and back within one duration and ends on
    // the start values.
    EXPECT_EQ("50,100,50,0 1", Run(R"lua(
        local target = { x = 0 }
        local values, completed = {}, 0
        transition.loop(target, { x = 100, time = 1000, onComplete = function() completed = completed + 1 end })
        for i = 1, 4 do frame(250); values[#values + 1] = target.x end
        return table.concat(values, ","), completed
    )lua"));
    // A duration of zero has no fraction of elapsed time to ease by, yet the first frame must
    // still land on the end value and complete once.
    EXPECT_EQ("5 1", Run(R"lua(
        local target = { x = 0 }
        local completed = 0
        transition.to(target, { x = 5, time = 0, onComplete = function() completed = completed + 1 end })
        frame(16)
        return target.x, completed
    )lua"));
}

TEST_F(TransitionLibrary, FromStartsAtTheGivenValues)
{
    // The start value is written during the call, so first and bFirst are read without a frame
    // between. The tween then returns to the value the target had before: 100 in both cases. With
    // delta the start is that value plus the offset, 100 + 10 = 110, and half way back is 105.
    EXPECT_EQ("0 50 100 | 110 105 100", Run(R"lua(
        local a = { x = 100 }
        transition.from(a, { x = 0, time = 1000 })
        local first = a.x
        frame(500)
        local half = a.x
        frame(500)
        local b = { x = 100 }
        transition.from(b, { x = 10, delta = true, time = 100 })
        local bFirst = b.x
        frame(50)
        local bHalf = b.x
        frame(50)
        return first, half, a.x, "|", bFirst, bHalf, b.x
    )lua"));
}

TEST_F(TransitionLibrary, PauseAndResumeByTag)
{
    // x is 10 after the first 100 ms and has to hold there through the 400 ms of paused frames.
    // The 20 read one 100 ms frame after resume shows that the tween went on from 10 instead of
    // jumping to where the clock is. The second pause call on an already paused tween must not
    // call onPause again, so the log holds a single pause.
    EXPECT_EQ("10 10 10 20 100 pause,resume", Run(R"lua(
        local log = {}
        local target = { x = 0 }
        transition.to(target, { x = 100, time = 1000, tag = "t",
            onPause = function() log[#log + 1] = "pause" end,
            onResume = function() log[#log + 1] = "resume" end })
        transition.to({ y = 0 }, { y = 1, time = 5000, tag = "other" })
        frame(100)
        local before = target.x
        transition.pause("t")
        transition.pause("t")
        frame(100)
        local paused = target.x
        frame(300)
        local stillPaused = target.x
        transition.resume("t")
        -- The pause took effect at 200 and ended at 500: the tween ends 300 ms late.
        frame(100)
        local resumed = target.x
        frame(700)
        local early = target.x
        frame(100)
        return before, paused, stillPaused, resumed, target.x, table.concat(log, ",")
    )lua"));
}

TEST_F(TransitionLibrary, CancelByTargetAndKeepingSceneTweens)
{
    // Passing the target cancels both of its tweens, one onCancel for each. The second cancel
    // finds nothing left and keeps the count at 2. The one entry left in the table is the tween of
    // the other object.
    EXPECT_EQ("2 0 1", Run(R"lua(
        local cancels = 0
        local target, other = { x = 0, y = 0 }, { x = 0 }
        local function onCancel() cancels = cancels + 1 end
        transition.to(target, { x = 100, time = 1000, onCancel = onCancel })
        transition.to(target, { y = 100, time = 1000, onCancel = onCancel })
        transition.to(other, { x = 100, time = 1000 })
        transition.cancel(target)
        transition.cancel(target)
        frame(500)
        return cancels, target.x, #transition._transitionTable
    )lua"));
    // A tween marked generatedBy = "composer" has to outlive the calls that cancel in bulk, and it
    // keeps moving: 500 of 1000 ms gives 50. It is also the entry the next script takes from the
    // table, as the Lua state is kept from one Run to the next within a test.
    EXPECT_EQ("1 50", Run(R"lua(
        local scene = { x = 0 }
        transition.to(scene, { x = 100, time = 1000, generatedBy = "composer" })
        transition.cancelAll()
        transition.cancel("")
        frame(500)
        return #transition._transitionTable, scene.x
    )lua"));
    // A tween given directly is cancelled even when made by a scene change.
    EXPECT_EQ("0", Run(R"lua(
        local tween = transition._transitionTable[1]
        transition.cancel(tween)
        frame(16)
        return #transition._transitionTable
    )lua"));
}

TEST_F(TransitionLibrary, IgnoreEmptyReference)
{
    // With the flag set, pause() and cancel() without an argument do nothing, while pauseAll() and
    // cancelAll() still act. x reaches 50 in spite of pause(), stays at 50 through the 500 ms
    // after pauseAll(), and the table is empty after cancelAll().
    EXPECT_EQ("50 50 0", Run(R"lua(
        transition.ignoreEmptyReference = true
        local target = { x = 0 }
        transition.to(target, { x = 100, time = 1000 })
        transition.pause()
        frame(500)
        local afterPause = target.x
        transition.pauseAll()
        frame(500)
        local afterPauseAll = target.x
        transition.cancel()
        transition.cancelAll()
        frame(16)
        return afterPause, afterPauseAll, #transition._transitionTable
    )lua"));
}

// The tweens are stepped in the order they were made, and both scripts rely on it. In the first, b
// is cancelled before its first step and stays at 0. In the second, the x tween completes at 100
// ms and cancels the y tween before that frame has stepped it, so y keeps the 25 of the frame
// before (50 of 200 ms) and does not reach 50.
TEST_F(TransitionLibrary, ListenersActOnTheFrameBeingStepped)
{
    // From onComplete: cancelling a running tween by tag works, and a new tween
    // is stepped in the same frame.
    EXPECT_EQ("0 1 100 0 false", Run(R"lua(
        local b, c = { x = 0 }, { x = 0 }
        local cancelled = 0
        transition.to({ x = 0 }, { x = 1, time = 100, onComplete = function()
            transition.cancel("t")
            transition.to(c, { x = 100, time = 0 })
        end })
        transition.to(b, { x = 100, time = 1000, tag = "t", onCancel = function() cancelled = cancelled + 1 end })
        frame(100)
        frame(100)
        return b.x, cancelled, c.x, #transition._transitionTable, listening(transition)
    )lua"));
    // A transition that has completed is out of reach of what its own
    // onComplete cancels or pauses; the object's other transitions are not.
    EXPECT_EQ("complete 1,cancel 2 100 25", Run(R"lua(
        local log = {}
        local target = { x = 0, y = 0 }
        local function note(text) return function() log[#log + 1] = text end end
        transition.to(target, { x = 100, time = 100, onCancel = note("cancel 1"), onPause = note("pause 1"),
            onComplete = function(t)
                note("complete 1")()
                transition.pause(t)
                transition.cancel(t)
            end })
        transition.to(target, { y = 100, time = 200, onCancel = note("cancel 2") })
        frame(50)
        frame(50)
        frame(100)
        return table.concat(log, ","), target.x, target.y
    )lua"));
}

TEST_F(TransitionLibrary, ConvenienceFunctions)
{
    // moveBy and scaleBy add to the current values, 10 + 5 and 1 + 2, and leave the axis that was
    // not given alone. A blink of 1000 ms fades out in the first quarter: alpha is 0.5 at 125 ms
    // and 0 at 250 ms.
    EXPECT_EQ("15 20 3 1 0.5 0", Run(R"lua(
        local moved = { x = 10, y = 20, alpha = 1 }
        transition.moveBy(moved, { x = 5, time = 100 })
        local scaled = { xScale = 1, yScale = 1 }
        transition.scaleBy(scaled, { xScale = 2, time = 100 })
        local blinking = { alpha = 1 }
        transition.blink(blinking, { time = 1000 })
        frame(100)
        local blinkQuarter = blinking.alpha
        frame(25)
        local halfDone = blinking.alpha
        frame(125)
        return moved.x, moved.y, scaled.xScale, scaled.yScale, halfDone, blinking.alpha
    )lua"));
    // dissolve changes visibility as well as alpha: when it ends the source is hidden and the
    // destination, hidden before, is shown.
    EXPECT_EQ("1 0 false true", Run(R"lua(
        local fading, showing = { alpha = 0 }, { alpha = 1, isVisible = true }
        transition.fadeIn(fading, { time = 100 })
        local source, destination = { alpha = 0.2, isVisible = true }, { alpha = 1, isVisible = false }
        transition.dissolve(source, destination, 100)
        frame(100)
        return fading.alpha, source.alpha, source.isVisible, destination.isVisible
    )lua"));
}

TEST_F(TransitionLibrary, Sequences)
{
    // The steps are read back through the caller's own table, so newSequence is expected to write
    // into it: the step with the previous one gets delay 0, the third gets its own 10 plus the 100
    // of the first step, and mode is removed.
    EXPECT_EQ("nil 0 110 3 nil", Run(R"lua(
        local target = { x = 0, y = 0, alpha = 1 }
        local steps = { { x = 10, time = 100 }, { y = 10, time = 200, mode = "withPrevious" }, { alpha = 0, time = 50, delay = 10 } }
        transition.newSequence(target, { name = "s", transitions = steps })
        transition.runSequence("s")
        return steps[1].delay, steps[2].delay, steps[3].delay, #transition._transitionTable, steps[2].mode
    )lua"));
    // Without debugEnabled an unknown name ends in Lua's own error about indexing a nil value.
    // pcall returns false and the message, and select picks the message.
    EXPECT_EQ("true", Run("return (select(2, pcall(transition.runSequence, 'none')):find('index') ~= nil)"));
}

TEST_F(TransitionLibrary, MissingArgumentsAndBadValues)
{
    // With debugging off, a missing target or params table makes these calls return nil without
    // raising an error.
    EXPECT_EQ("nil nil nil nil", Run(
        "return transition.to(nil, {}), transition.to({}, nil), transition.from(nil, {}), transition.moveBy(nil)"));
    // The flag stays set for the rest of this test, as later Run calls share the Lua state.
    ASSERT_EQ("", Run("transition.debugEnabled = true"));
    struct Case { const char* call; const char* message; };
    const Case cases[] = {
        { "transition.to(nil, {})", " you have to pass a display object to a transition.to call." },
        { "transition.to({}, nil)", " you have to pass a params table to a transition.to call." },
        { "transition.from({})", " you have to pass a params table to a transition.from call." },
        { "transition.newSequence({}, {})", " you have to pass a name in the params table to a transition.createSequence call." },
        { "transition.runSequence('none')", " the sequence name passed to the transition.runSequence call does not exist." },
        { "transition.fadeOut()", " you have to pass a target object to a transition.fadeOut call." },
    };
    for (const Case& c : cases)
    {
        // Lua names a chunk after its source text, so the expected position repeats the call
        // itself. A new case has to be a short single line, since Lua cuts longer chunk names. The
        // prefix and the message both bring a space, hence two in a row.
        EXPECT_EQ(std::string("error: [string \"") + c.call + "\"]:1: Transition 2.0: " + c.message, Run(c.call));
    }
    // 0/0 is NaN in Lua, and the call itself has to reject it, before a frame could write it into
    // the target.
    EXPECT_NE(std::string::npos, Run("transition.to({ x = 0 }, { x = 0/0 })").find("Attempt to set property x to NaN."));
    EXPECT_EQ("ERROR: Invalid number argument provided. Attempt to set property x to NaN.", Run("return printed[1]"));
}

TEST_F(TransitionLibrary, ResumeAfterSuspendContinuesWhereItWas)
{
    // No frame passes between suspend and resume, so the two events must neither lose nor add
    // time: the next 100 ms take x from 50 to 60.
    EXPECT_EQ("50 60", Run(R"lua(
        local target = { x = 0 }
        transition.to(target, { x = 100, time = 1000 })
        frame(500)
        local before = target.x
        Runtime:dispatchEvent({ name = "system", type = "applicationSuspend" })
        Runtime:dispatchEvent({ name = "system", type = "applicationResume" })
        frame(100)
        return before, target.x
    )lua"));
}

// The first-generation library: its own list, no tags, delay 0 is a delay.
class LegacyTransitionLibrary : public LuaLibraries {
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the script below already needs the Lua state
        // it runs in.
        LuaLibraries::SetUp();
        // legacy and newObject are globals so that the scripts of the tests can reach them.
        // translate moves x and y but not stageBounds, which keeps the numbers the test gave.
        ASSERT_EQ("", Run(R"lua(
            legacy = require("transition-v1")
            function newObject(x, y, bounds)
                local object = { x = x, y = y, alpha = 1, isVisible = false, stageBounds = bounds }
                function object:translate(dx, dy) self.x = self.x + dx; self.y = self.y + dy end
                return object
            end
        )lua"));
    }
};

TEST_F(LegacyTransitionLibrary, IsSeparateAndEasesLikeVersionTwo)
{
    EXPECT_EQ("true false", Run("return legacy._activeTweens ~= nil, rawequal(legacy, transition)"));
    EXPECT_EQ("50 100 1 false", Run(R"lua(
        local target = { x = 0 }
        local completed = 0
        legacy.to(target, { x = 100, time = 1000, onComplete = function() completed = completed + 1 end })
        frame(500)
        local half = target.x
        frame(500)
        return half, target.x, completed, listening(legacy)
    )lua"));
    // As in version two, from writes the start value during the call and returns to the value it
    // found.
    EXPECT_EQ("0 100", Run(R"lua(
        local target = { x = 100 }
        legacy.from(target, { x = 0, time = 100 })
        local first = target.x
        frame(100)
        return first, target.x
    )lua"));
}

TEST_F(LegacyTransitionLibrary, DelayZeroAndTweensMadeInListenersWaitForTheNextFrame)
{
    // Here onStart waits for the next frame even with delay 0, where transition.to runs it during
    // the call.
    EXPECT_EQ("false true", Run(R"lua(
        local started = false
        legacy.to({ x = 0 }, { x = 1, delay = 0, onStart = function() started = true end })
        local atCall = started
        frame(16)
        return atCall, started
    )lua"));
    // The tween made in onComplete is not stepped in the frame that made it, so c.x is still 0
    // there although its duration is zero. The next frame takes it to 100.
    EXPECT_EQ("0 100", Run(R"lua(
        local c = { x = 0 }
        legacy.to({ x = 0 }, { x = 1, time = 10, onComplete = function() legacy.to(c, { x = 100, time = 0 }) end })
        frame(10)
        local sameFrame = c.x
        frame(10)
        return sameFrame, c.x
    )lua"));
    // Cancelling leaves x where the last frame put it, 10 of 100 ms, and onComplete is not called.
    EXPECT_EQ("10 0", Run(R"lua(
        local target = { x = 0 }
        local completed = 0
        local tween = legacy.to(target, { x = 100, time = 100, onComplete = function() completed = completed + 1 end })
        frame(10)
        legacy.cancel(tween)
        frame(100)
        return target.x, completed
    )lua"));
}

// In the first script the destination starts one width to the left, 50 - 100 = -50, and is at 0
// half way to its place, while the source stays at 50 with alpha 0.5. In the second the source
// moves right by 320, from 50 to 370, and the destination has bounds of zero width, so its offset
// is zero and it stays at 50.
TEST_F(LegacyTransitionLibrary, Slide)
{
    // Over: the source fades and stays; the destination comes in from the left.
    EXPECT_EQ("50 0.5 -50 0 0 false true", Run(R"lua(
        local source = newObject(50, 50, { xMin = 0, yMin = 0, xMax = 100, yMax = 100 })
        local destination = newObject(50, 50, { xMin = 0, yMin = 0, xMax = 100, yMax = 100 })
        legacy.slide(source, destination, 500, "left", "over")
        local enteringFrom = destination.x
        frame(250)
        local sourceX, sourceAlpha, destinationX = source.x, source.alpha, destination.x
        frame(250)
        return sourceX, sourceAlpha, enteringFrom, destinationX, source.alpha, source.isVisible, destination.isVisible
    )lua"));
    // Otherwise the source leaves on the other side; nothing moves where the
    // offset is zero.
    EXPECT_EQ("370 false 50", Run(R"lua(
        local source = newObject(50, 50, { xMin = 0, yMin = 0, xMax = 100, yMax = 100 })
        local destination = newObject(50, 50, { xMin = 0, yMin = 0, xMax = 0, yMax = 100 })
        legacy.slide(source, destination, 100, "left")
        frame(100)
        return source.x, source.isVisible, destination.x
    )lua"));
}

} // namespace
