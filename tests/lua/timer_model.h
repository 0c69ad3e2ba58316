// A reference model of the timer library and the harness that holds the
// library to it: random sequences of what games do with timers (start them
// with every form of delay, iterations, tag and listener; pause, resume and
// cancel them by handle, by tag and all at once; let frames pass on the
// runtime's frame grid), also from inside firing listeners (on the firing
// timer itself and on others, making new timers, raising an error) and from
// "enterFrame" listeners. The library runs in the real runtime on its virtual
// clock. After every step the harness compares the ordered log (each firing
// with its event's fields, each call's results, the warnings printed, the
// errors reported) and the library's lists and timer fields with the model.
// A failure reports its seed and the shortest sequence that still fails, as
// Lua.
//
// Rules the model states, beyond the plain arithmetic of times: pending
// timers fire in order of time, the one put into the run list last first
// among equal times; a timer fires at most once in a frame unless it was made
// to repeat within the frame; a timer that fired, or was made, in a frame's
// step waits until the step ends before it can come up again; tag and "all"
// operations reach the timer whose listener is running as well; a listener's
// error is reported where it was raised and leaves its timer finished or
// rescheduled as if it had returned; the frame's remaining timers still fire.
#pragma once

#include "lua_display_fixture.h"
#include "model_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace TimerModel {

inline const char* TagName(int n) {
    static const char* const tags[] = {"a", "b", ""};
    return tags[n];
}
constexpr int kTagCount = 3;

enum class Op { kMake, kPause, kResume, kCancel, kPauseAll, kResumeAll, kCancelAll, kRaise, kFrames, kHook };

// How performWithDelay is called: (delay, listener), (..., n), (..., "tag"),
// (..., n, "tag"), (..., nil, "tag").
enum Form { kBare, kCount, kTagThird, kCountAndTag, kNilAndTag, kFormCount };
// The listener: a function, a table with a timer method, a table without.
enum Listener { kFunction, kTable, kNoListener };

// One step. A target above 0 is the handle of that number (the timers are
// numbered as they are made, failed ones too), 0 the firing timer itself,
// below 0 the tag -target - 1. A step whose handle is missing does nothing,
// so any subsequence of a sequence is a sequence.
struct Step {
    Op op = Op::kFrames;
    int target = 1;
    bool quiet = false;
    // kMake
    double delay = 0;
    int form = kBare;
    int iterations = 1;
    int tag = 0;
    int listener = kFunction;
    bool inFrame = false;
    // In a listener: only on this firing (0: on every one).
    int when = 0;
    // kFrames
    int frames = 1;
    // kMake: the listener's steps; kHook: the "enterFrame" listener's steps.
    std::vector<Step> inner;
};

inline std::string Number(double v) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", v);
    return text;
}

inline const char* OpName(Op op) {
    switch (op) {
    case Op::kPause: return "pause";
    case Op::kResume: return "resume";
    case Op::kCancel: return "cancel";
    case Op::kPauseAll: return "pauseAll";
    case Op::kResumeAll: return "resumeAll";
    case Op::kCancelAll: return "cancelAll";
    default: return "";
    }
}

// The Lua of a step, with the harness's helpers make, call, hook and raise.
inline std::string LuaOf(const Step& step, const std::string& indent = "") {
    switch (step.op) {
    case Op::kMake: {
        std::string body;
        for (const Step& inner : step.inner) {
            body += "\n" + indent + "    " + LuaOf(inner, indent + "    ");
        }
        std::string lua = std::string("make(") + (step.inFrame ? "true" : "false") + ", " + Number(step.delay) + ", " +
                          (step.listener == kFunction ? "\"function\"" : step.listener == kTable ? "\"table\"" : "\"none\"") +
                          ", function(e)" + body + (body.empty() ? " " : "\n" + indent) + "end";
        const std::string n = std::to_string(step.iterations);
        const std::string tag = std::string("\"") + TagName(step.tag) + "\"";
        switch (step.form) {
        case kCount: lua += ", " + n; break;
        case kTagThird: lua += ", " + tag; break;
        case kCountAndTag: lua += ", " + n + ", " + tag; break;
        case kNilAndTag: lua += ", nil, " + tag; break;
        default: break;
        }
        lua += ")";
        return step.when ? "if e.count == " + std::to_string(step.when) + " then " + lua + " end" : lua;
    }
    case Op::kRaise:
        return "if e.count == " + std::to_string(step.when) + " then raise(e) end";
    case Op::kFrames:
        return "-- " + std::to_string(step.frames) + " frame(s)";
    case Op::kHook: {
        std::string body;
        for (const Step& inner : step.inner) {
            body += "\n" + indent + "    " + LuaOf(inner, indent + "    ");
        }
        return "hook(function()" + body + "\n" + indent + "end)";
    }
    case Op::kPauseAll:
    case Op::kResumeAll:
    case Op::kCancelAll: {
        const std::string lua = std::string("call(\"") + OpName(step.op) + "\")";
        return step.when ? "if e.count == " + std::to_string(step.when) + " then " + lua + " end" : lua;
    }
    default: {
        std::string what;
        if (step.target > 0) {
            what = std::to_string(step.target);
        } else if (step.target == 0) {
            what = "true";
        } else {
            what = std::string("\"") + TagName(-step.target - 1) + "\"";
        }
        const std::string lua = std::string("call(\"") + OpName(step.op) + "\", " + what + ", " +
                                (step.quiet ? "true" : "nil") + ", e and e.source)";
        return step.when ? "if e.count == " + std::to_string(step.when) + " then " + lua + " end" : lua;
    }
    }
}

// The timer library as the model sees it.
class Model {
public:
    struct Timer {
        bool handle = false; // performWithDelay gave a handle
        int listener = kFunction;
        double time = 0;
        std::optional<double> delay;
        std::optional<int> iterations;
        int count = 1;
        std::string tag;
        bool inFrame = false;
        bool cancelled = false, expired = false;
        std::optional<double> pauseTime;
        std::vector<Step> body;
    };

    std::vector<Timer> timers{Timer()}; // numbered from 1
    std::vector<int> runlist;            // as _runlist: the last fires next
    std::vector<int> paused;
    std::vector<std::pair<int, double>> deferred;
    std::vector<std::vector<Step>> hooks;
    double now = 0;
    int firing = 0;
    bool stepping = false;
    std::set<int> heldBack;
    bool eventMade = false; // a firing of this step already had the event table
    std::vector<std::string> log;

    bool Listening() const { return !runlist.empty() || !deferred.empty(); }

    // -- lists ---------------------------------------------------------------

    void Insert(int id, double time) {
        timers[id].time = time;
        size_t at = runlist.size();
        for (size_t i = 0; i < runlist.size(); ++i) {
            if (timers[runlist[i]].time < time) {
                at = i;
                break;
            }
        }
        runlist.insert(runlist.begin() + static_cast<std::ptrdiff_t>(at), id);
    }

    void Remove(int id) {
        const auto it = std::find(runlist.begin(), runlist.end(), id);
        if (it != runlist.end()) {
            runlist.erase(it);
            return;
        }
        for (size_t i = deferred.size(); i-- > 0;) {
            if (deferred[i].first == id) {
                deferred.erase(deferred.begin() + static_cast<std::ptrdiff_t>(i));
                return;
            }
        }
    }

    void PutBack(int id, double time) {
        if (stepping && heldBack.count(id)) {
            timers[id].time = time;
            deferred.emplace_back(id, time);
        } else {
            Insert(id, time);
        }
    }

    void Unpause(int id) { paused.erase(std::find(paused.begin(), paused.end(), id)); }
    bool IsPaused(int id) const { return std::find(paused.begin(), paused.end(), id) != paused.end(); }

    // -- the library's functions -------------------------------------------

    void Make(const Step& step) {
        const int id = static_cast<int>(timers.size());
        timers.emplace_back();
        if (step.listener == kNoListener) {
            log.push_back("make #" + std::to_string(id) + " -> nil");
            return;
        }
        Timer& t = timers[id];
        t.handle = true;
        t.listener = step.listener;
        t.body = step.inner;
        t.inFrame = step.inFrame;
        if (step.form == kTagThird || step.form == kCountAndTag || step.form == kNilAndTag) {
            t.tag = TagName(step.tag);
        }
        if (step.form == kCount || step.form == kCountAndTag) {
            if (step.iterations - 1 != 0) {
                t.delay = step.delay;
                t.iterations = step.iterations - 1;
            }
        }
        if (stepping) {
            heldBack.insert(id);
        }
        PutBack(id, now + step.delay);
        log.push_back("make #" + std::to_string(id) + " -> handle");
    }

    // Results as the harness shows them.
    std::string Pause(int id, bool quiet) {
        Timer& t = timers[id];
        if (t.expired) {
            if (!quiet) {
                log.push_back("print WARNING: timer.pause( timerId ) cannot pause a timerId that is already expired.");
            }
            return "0";
        }
        if (t.pauseTime) {
            if (!quiet) {
                log.push_back("print WARNING: timer.pause( timerId ) ignored because timerId is already paused.");
            }
            return "0";
        }
        PauseOne(id);
        return Number(t.time - *t.pauseTime);
    }

    void PauseOne(int id) {
        paused.push_back(id);
        timers[id].pauseTime = now;
        Remove(id);
    }

    std::string Resume(int id, bool quiet) {
        Timer& t = timers[id];
        if (t.expired) {
            if (!quiet) {
                log.push_back("print WARNING: timer.resume( timerId ) cannot resume a timerId that is already expired.");
            }
            return "0";
        }
        if (!t.pauseTime) {
            if (!quiet) {
                log.push_back("print WARNING: timer.resume( timerId ) ignored because timerId was not paused.");
            }
            return "0";
        }
        return Number(ResumeOne(id));
    }

    double ResumeOne(int id) {
        Timer& t = timers[id];
        const double left = t.time - *t.pauseTime;
        t.time = now + left;
        t.pauseTime.reset();
        Unpause(id);
        if (id != firing) {
            PutBack(id, t.time);
        }
        return left;
    }

    std::string Cancel(int id) {
        Timer& t = timers[id];
        t.cancelled = t.expired = true;
        if (IsPaused(id)) {
            Unpause(id);
        }
        const double left = t.time - (t.pauseTime ? *t.pauseTime : now);
        return Number(left) + " " + std::to_string((t.iterations ? *t.iterations : 0) + 1);
    }

    void CancelTag(const std::string& tag) {
        auto mark = [&](int id) {
            if (timers[id].tag == tag) {
                timers[id].cancelled = timers[id].expired = true;
            }
        };
        for (int id : runlist) {
            mark(id);
        }
        for (size_t i = paused.size(); i-- > 0;) {
            if (timers[paused[i]].tag == tag) {
                mark(paused[i]);
                paused.erase(paused.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        for (const auto& entry : deferred) {
            mark(entry.first);
        }
        if (firing) {
            mark(firing);
        }
    }

    void PauseTag(const std::string& tag) {
        std::vector<int> matches;
        auto collect = [&](int id) {
            const Timer& t = timers[id];
            if (t.tag == tag && !t.expired && !t.pauseTime) {
                matches.push_back(id);
            }
        };
        for (int id : runlist) {
            collect(id);
        }
        if (firing) {
            collect(firing);
        }
        for (const auto& entry : deferred) {
            collect(entry.first);
        }
        for (int id : matches) {
            PauseOne(id);
        }
    }

    void ResumeTag(const std::string& tag) {
        for (size_t i = paused.size(); i-- > 0;) {
            if (i >= paused.size()) {
                continue;
            }
            const Timer& t = timers[paused[i]];
            if (t.tag == tag && !t.expired && t.pauseTime) {
                ResumeOne(paused[i]);
            }
        }
    }

    void PauseAll() {
        if (firing) {
            Pause(firing, true);
        }
        const std::vector<int> pending = runlist;
        for (size_t i = pending.size(); i-- > 0;) {
            Pause(pending[i], true);
        }
        const auto waiting = deferred;
        for (const auto& entry : waiting) {
            Pause(entry.first, true);
        }
    }

    void ResumeAll() {
        const std::vector<int> all = paused;
        for (size_t i = all.size(); i-- > 0;) {
            Resume(all[i], true);
        }
    }

    void CancelAll() {
        const std::vector<int> pending = runlist;
        const std::vector<int> all = paused;
        const auto waiting = deferred;
        for (int id : pending) {
            Cancel(id);
        }
        for (int id : all) {
            Cancel(id);
        }
        for (const auto& entry : waiting) {
            Cancel(entry.first);
        }
        if (firing) {
            Cancel(firing);
        }
    }

    // -- steps ---------------------------------------------------------------

    // Runs one step at the top level, in a hook or in the listener of self
    // (firing number count); true when it raised.
    bool Run(const Step& step, int self, int count) {
        if (step.when && step.when != count) {
            return false;
        }
        switch (step.op) {
        case Op::kMake:
            Make(step);
            return false;
        case Op::kRaise:
            log.push_back("raise " + std::to_string(count));
            return true;
        case Op::kPauseAll:
            PauseAll();
            log.push_back("pauseAll -> none");
            return false;
        case Op::kResumeAll:
            ResumeAll();
            log.push_back("resumeAll -> none");
            return false;
        case Op::kCancelAll:
            CancelAll();
            log.push_back("cancelAll -> none");
            return false;
        case Op::kHook:
            hooks.push_back(step.inner);
            return false;
        case Op::kFrames:
            return false;
        default:
            break;
        }
        const std::string name = OpName(step.op);
        const std::string quiet = step.quiet ? " quiet" : "";
        if (step.target < 0) {
            const std::string tag = TagName(-step.target - 1);
            if (step.op == Op::kPause) {
                PauseTag(tag);
            } else if (step.op == Op::kResume) {
                ResumeTag(tag);
            } else {
                CancelTag(tag);
            }
            log.push_back(name + " \"" + tag + "\"" + quiet + " -> none");
            return false;
        }
        const int id = step.target == 0 ? self : step.target;
        if (id <= 0 || id >= static_cast<int>(timers.size()) || !timers[id].handle) {
            return false; // no such handle: the step does nothing
        }
        const std::string label = step.target == 0 ? " self" : " #" + std::to_string(id);
        std::string results;
        if (step.op == Op::kPause) {
            results = Pause(id, step.quiet);
        } else if (step.op == Op::kResume) {
            results = Resume(id, step.quiet);
        } else {
            results = Cancel(id);
        }
        log.push_back(name + label + quiet + " -> " + results);
        return false;
    }

    void Expire(int id) {
        Timer& t = timers[id];
        t.expired = true;
        if (t.pauseTime && IsPaused(id)) {
            Unpause(id);
        }
    }

    // Fires timer id; true when its listener raised.
    bool Fire(int id) {
        Timer& t = timers[id];
        const std::optional<int> iterations = t.iterations;
        const int count = t.count++;
        heldBack.insert(id);
        log.push_back("fire #" + std::to_string(id) + " count " + std::to_string(count) + " time " + Number(now) +
                      " name timer source true same " + (eventMade ? "true" : "false") +
                      (t.listener == kTable ? " self true" : ""));
        eventMade = true;
        const int previous = firing;
        firing = id;
        bool raised = false;
        const std::vector<Step> body = t.body;
        for (const Step& step : body) {
            if (Run(step, id, count)) {
                raised = true;
                break;
            }
        }
        firing = previous;
        Timer& after = timers[id];
        if (!iterations) {
            Expire(id);
        } else if (*iterations == 0) {
            after.iterations.reset();
            after.delay.reset();
            Expire(id);
        } else {
            if (*iterations > 0) {
                after.iterations = *iterations - 1;
            }
            const double time = after.time;
            const double next = time + *after.delay;
            after.time = next;
            if (!(after.cancelled || after.pauseTime)) {
                if (after.inFrame && next > time) {
                    Insert(id, next);
                } else {
                    deferred.emplace_back(id, next);
                }
            }
        }
        return raised;
    }

    // The library's "enterFrame" step at time.
    void LibraryStep(double time) {
        const auto leftover = deferred;
        deferred.clear();
        for (const auto& entry : leftover) {
            Insert(entry.first, entry.second);
        }
        if (runlist.empty()) {
            return;
        }
        now = time;
        stepping = true;
        heldBack.clear();
        eventMade = false;
        while (!runlist.empty() && timers[runlist.back()].time <= time) {
            const int id = runlist.back();
            runlist.pop_back();
            const Timer& t = timers[id];
            if (t.expired || t.cancelled || t.pauseTime) {
                continue;
            }
            if (Fire(id)) {
                log.push_back("unhandled boom " + std::to_string(timers[id].count - 1));
            }
        }
        stepping = false;
        const auto waiting = deferred;
        deferred.clear();
        for (const auto& entry : waiting) {
            Insert(entry.first, entry.second);
        }
    }

    // One frame at time: the hooks, then the library if it listens.
    void Frame(double time) {
        now = time;
        const auto pending = hooks;
        hooks.clear();
        for (const auto& steps : pending) {
            for (const Step& step : steps) {
                Run(step, 0, 0);
            }
        }
        if (Listening()) {
            LibraryStep(time);
        }
    }

    // The state as the harness's state() shows it.
    std::string State() const {
        std::string out = "run";
        for (int id : runlist) {
            out += " " + std::to_string(id);
        }
        out += " | paused";
        for (int id : paused) {
            out += " " + std::to_string(id);
        }
        out += std::string(" | listening ") + (Listening() ? "true" : "false");
        for (size_t id = 1; id < timers.size(); ++id) {
            const Timer& t = timers[id];
            if (!t.handle) {
                continue;
            }
            out += " | #" + std::to_string(id) + " " + Number(t.time) + " c" + std::to_string(t.count) + " i" +
                   (t.iterations ? std::to_string(*t.iterations) : "nil") + " e" + (t.expired ? "true" : "nil") +
                   " x" + (t.cancelled ? "true" : "nil") + " p" + (t.pauseTime ? Number(*t.pauseTime) : "-");
        }
        return out;
    }
};

// Random sequences.
class Generator {
public:
    explicit Generator(uint32_t seed) : fRandom(seed) {}

    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(fRandom); }
    bool Chance(int percent) { return Pick(100) < percent; }

    std::vector<Step> Sequence(int length) {
        fMade = 0;
        std::vector<Step> steps;
        for (int i = 0; i < length; ++i) {
            steps.push_back(TopStep());
        }
        return steps;
    }

private:
    Step TopStep() {
        const int roll = Pick(100);
        if (roll < 30) {
            return Make(0);
        }
        if (roll < 55) {
            return Call(false);
        }
        if (roll < 60) {
            return All();
        }
        if (roll < 90) {
            Step step;
            step.op = Op::kFrames;
            step.frames = Chance(15) ? 10 + Pick(20) : 1 + Pick(4);
            return step;
        }
        Step step;
        step.op = Op::kHook;
        const int n = 1 + Pick(2);
        for (int i = 0; i < n; ++i) {
            step.inner.push_back(Chance(35) ? Make(1) : Chance(85) ? Call(false) : All());
            step.inner.back().when = 0;
        }
        return step;
    }

    // A timer; depth 0 at the top level or in a hook, 1 in a listener, 2 in
    // the listener of a timer made by a listener (no further timers, and only
    // a few firings, so that the timers do not multiply without end).
    Step Make(int depth) {
        static const double kDelays[] = {0, 0, 5, 10, 12.5, 16, 17, 20, 33, 34, 50, 100, 250, -10};
        static const int kIterations[] = {1, 2, 3, 5, 0, -1};
        static const int kFewIterations[] = {1, 2, 3};
        Step step;
        step.op = Op::kMake;
        ++fMade;
        step.delay = kDelays[Pick(static_cast<int>(sizeof kDelays / sizeof kDelays[0]))];
        step.form = Pick(kFormCount);
        step.iterations = depth >= 1 ? kFewIterations[Pick(3)] : kIterations[Pick(6)];
        step.tag = Pick(kTagCount);
        step.listener = Chance(8) ? kNoListener : Chance(30) ? kTable : kFunction;
        step.inFrame = Chance(15);
        if (depth > 0) {
            step.when = Chance(50) ? 0 : 1 + Pick(3);
        }
        if (depth < 2) {
            const int n = Pick(4);
            for (int i = 0; i < n; ++i) {
                step.inner.push_back(Inner(depth + 1));
            }
        }
        return step;
    }

    Step Inner(int depth) {
        const int roll = Pick(100);
        Step step;
        if (roll < 20 && depth < 2) {
            step = Make(depth);
        } else if (roll < 28) {
            step.op = Op::kRaise;
        } else if (roll < 36) {
            step = All();
        } else {
            step = Call(true);
        }
        step.when = Chance(50) ? 0 : 1 + Pick(3);
        if (step.op == Op::kRaise && step.when == 0) {
            step.when = 1 + Pick(3);
        }
        return step;
    }

    // pause, resume or cancel of a handle, the firing timer or a tag.
    Step Call(bool inListener) {
        static const Op kOps[] = {Op::kPause, Op::kResume, Op::kCancel};
        Step step;
        step.op = kOps[Pick(3)];
        const int roll = Pick(100);
        if (inListener && roll < 35) {
            step.target = 0;
        } else if (roll < 75) {
            step.target = 1 + Pick(fMade + 3);
        } else {
            step.target = -1 - Pick(kTagCount);
        }
        step.quiet = step.target >= 0 && step.op != Op::kCancel && Chance(15);
        return step;
    }

    Step All() {
        static const Op kOps[] = {Op::kPauseAll, Op::kResumeAll, Op::kCancelAll};
        Step step;
        step.op = kOps[Pick(3)];
        return step;
    }

    std::mt19937 fRandom;
    int fMade = 0;
};

using HarnessBase = LuaDisplayTest::Fixture<>;

// Plays sequences on the library and on the model side by side.
class Harness : public HarnessBase {
protected:
    void SetUpHarness() {
        if (fReady) {
            return;
        }
        fReady = true;
        InitializeDisplay();
        // Rendering an empty stage tells nothing about timers.
        fRuntime->SetProperty(Vun::Runtime::kIsRenderingDisabled, true);
        ASSERT_EQ(Exec(R"lua(
            log, handles, nextId = {}, {}, 0
            function rec(text) log[#log + 1] = text end
            function take() local all = table.concat(log, "\n"); log = {}; return all end
            print = function(...)
                local parts = {}
                for i = 1, select("#", ...) do parts[i] = tostring((select(i, ...))) end
                rec("print " .. table.concat(parts, " "))
            end
            local function num(v) return string.format("%.17g", v) end
            local function show(...)
                local n = select("#", ...)
                if n == 0 then return "none" end
                local out = {}
                for i = 1, n do
                    local v = select(i, ...)
                    out[i] = type(v) == "number" and num(v) or tostring(v)
                end
                return table.concat(out, " ")
            end
            -- The event table the previous firing of this frame got.
            local frameEvent
            Runtime:addEventListener("enterFrame", function() frameEvent = nil end)
            function make(inFrame, delay, kind, body, ...)
                nextId = nextId + 1
                local id = nextId
                local function fire(e, tail)
                    rec("fire #" .. id .. " count " .. tostring(e.count) .. " time " .. num(e.time) .. " name "
                        .. tostring(e.name) .. " source " .. tostring(rawequal(e.source, handles[id]))
                        .. " same " .. tostring(rawequal(e, frameEvent)) .. tail)
                    frameEvent = e
                    body(e)
                end
                local listener
                if kind == "function" then
                    listener = function(e) fire(e, "") end
                elseif kind == "table" then
                    listener = {}
                    function listener:timer(e) fire(e, " self " .. tostring(rawequal(self, listener))) end
                else
                    listener = { timer = "not a function" }
                end
                if inFrame then timer.allowIterationsWithinFrame = true end
                local handle = timer.performWithDelay(delay, listener, ...)
                timer.allowIterationsWithinFrame = false
                handles[id] = handle
                rec("make #" .. id .. " -> " .. (handle and "handle" or "nil"))
            end
            function call(name, what, quiet, source)
                if what == nil then
                    rec(name .. " -> " .. show(timer[name]()))
                    return
                end
                local handle, label = what, " " .. string.format("%q", tostring(what))
                if what == true then
                    handle, label = source, " self"
                elseif type(what) == "number" then
                    handle, label = handles[what], " #" .. what
                    if handle == nil then return end
                end
                rec(name .. label .. (quiet and " quiet" or "") .. " -> " .. show(timer[name](handle, quiet)))
            end
            function raise(e)
                rec("raise " .. e.count)
                error("boom " .. e.count, 0)
            end
            local hooks = {}
            function hook(f)
                local function once()
                    Runtime:removeEventListener("enterFrame", once)
                    f()
                end
                hooks[#hooks + 1] = once
                Runtime:addEventListener("enterFrame", once)
            end
            Runtime:addEventListener("unhandledError", function(event)
                rec("unhandled " .. tostring(event.errorMessage))
                return true
            end)
            function reset()
                for _, once in ipairs(hooks) do Runtime:removeEventListener("enterFrame", once) end
                hooks = {}
                Runtime:removeEventListener("enterFrame", timer)
                package.loaded.timer = nil
                timer = require("timer")
                log, handles, nextId = {}, {}, 0
            end
            function state()
                local ids = {}
                for id = 1, nextId do
                    if handles[id] then ids[handles[id]] = id end
                end
                local out = { "run" }
                for _, t in ipairs(timer._runlist) do out[#out + 1] = tostring(ids[t]) end
                out[#out + 1] = "| paused"
                for _, t in ipairs(timer._pausedTimers) do out[#out + 1] = tostring(ids[t]) end
                out[#out + 1] = "| listening " .. tostring(Runtime:hasEventListener("enterFrame", timer))
                for id = 1, nextId do
                    local t = handles[id]
                    if t then
                        out[#out + 1] = "| #" .. id .. " " .. num(t._time) .. " c" .. t._count .. " i"
                            .. tostring(t._iterations) .. " e" .. tostring(t._expired) .. " x"
                            .. tostring(t._cancelled) .. " p" .. (t._pauseTime and num(t._pauseTime) or "-")
                    end
                end
                return table.concat(out, " ")
            end
        )lua"),
                  "");
    }

    // Runs the steps from a fresh library; "" when it agreed with the model
    // after every step, else what differed, and in failedAt the index of the
    // step after which it did. fFps is the sequence's frame rate.
    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        const std::string reset = Exec("reset()");
        if (!reset.empty()) {
            failedAt = 0;
            return "reset: " + reset;
        }
        fLog.lines.clear();
        fModel = Model();
        fFrame = 0;
        fBase = fMicros;
        fModel.now = static_cast<double>(fMicros) / 1000.0;
        const std::string clock = Run("return string.format('%.17g', system.getTimer())");
        if (clock != Number(fModel.now)) {
            failedAt = 0;
            return "the clock reads " + clock + ", the model " + Number(fModel.now);
        }
        return KestroTest::PlaySteps(steps, failedAt, script, [this](const Step& step, std::string& lua) {
            lua = LuaOf(step);
            const std::string failure = Apply(step, lua);
            return KestroTest::After(failure, lua);
        });
    }

    // Runs count sequences of length random steps from seed first on; each
    // failing seed fails the test with its shortest failing sequence. Stops
    // at the first unless keepGoing. Odd seeds run at 60 frames a second,
    // even ones at 30.
    void RunSeeds(uint32_t first, uint32_t count, int length, bool keepGoing = false) {
        SetUpHarness();
        auto fps = [](uint32_t seed) { return seed % 2 ? 60 : 30; };
        KestroTest::RunSeeds(
            first, count, keepGoing, fRuns, "",
            [this, length, fps](uint32_t seed) {
                fFps = fps(seed);
                return Generator(seed).Sequence(length);
            },
            [this](auto&&... arguments) { return Play(arguments...); },
            [fps](uint32_t seed) { return " (" + std::to_string(fps(seed)) + " frames a second)"; });
    }

private:
    // The next frame on the runtime's grid (as the headless host's clock
    // moves), its time in ms.
    double NextFrame() {
        ++fFrame;
        fMicros = fBase + static_cast<uint64_t>(std::llround(static_cast<double>(fFrame) * 1e6 / fFps));
        fClock.SetTicks(kStartTicks + fMicros * 1000);
        (*fRuntime)();
        return static_cast<double>(fMicros) / 1000.0;
    }

    std::string Compare() {
        const std::vector<std::string> observed = KestroTest::Lines(Run("return take()"));
        if (observed != fModel.log) {
            std::string text = "the log differs; the library's:";
            for (const std::string& line : observed) {
                text += "\n    " + line;
            }
            text += "\nthe model's:";
            for (const std::string& line : fModel.log) {
                text += "\n    " + line;
            }
            return text;
        }
        fModel.log.clear();
        ++fChecks;
        const std::string state = Run("return state()");
        const std::string expected = fModel.State();
        if (state != expected) {
            return "the library: " + state + "\nthe model:   " + expected;
        }
        return "";
    }

    std::string Apply(const Step& step, const std::string& lua) {
        if (step.op == Op::kFrames) {
            for (int i = 0; i < step.frames; ++i) {
                const double time = NextFrame();
                fModel.Frame(time);
                ++fFrames;
            }
            return Compare();
        }
        const std::string error = Exec(lua);
        if (!error.empty()) {
            return "Lua error: " + error;
        }
        fModel.Run(step, 0, 0);
        return Compare();
    }

    static constexpr uint64_t kStartTicks = 1000; // the fixture's clock at the runtime's start

    Model fModel;
    bool fReady = false;
    int fFps = 30;
    int fFrame = 0;
    uint64_t fBase = 0;
    uint64_t fMicros = 0;

public:
    long fChecks = 0, fFrames = 0;
    KestroTest::SeedCounts fRuns;
};

} // namespace TimerModel
