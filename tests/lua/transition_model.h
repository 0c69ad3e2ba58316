// A reference model of the transition library and the harness that holds
// the library to it: random sequences of what games do with transitions
// (to, from, loop and the convenience calls with times, delays, iterations,
// tags, two easings and delta; cancel, pause and resume by handle, by
// object, by tag, with no argument and for all; removing an object, hiding
// it, setting one of its properties, placing a new one; calls made from
// inside the listeners) on three rectangles of a headless runtime, with
// frames of a few lengths in between. After every step the objects' x, y,
// alpha, rotation, xScale and isVisible, the number of live tweens and
// whether the library listens for frames are compared with the model, and
// so is the ordered log of listener calls, each with the object it got and
// that object's values at the call. A failure reports its seed and the
// shortest sequence that still fails, as Lua.
//
// The model states what a game sees: it keeps the library's order (the
// array of live tweens, stepped in order, tweens made in a step stepped in
// that step), values as the display stores them (positions, angles and
// scales as floats, alpha in 255ths, a scale of about zero not taken), that
// and that a tween is out of reach of what its own onComplete cancels or
// pauses. A removed object's tweens run on as before (scene changes and
// table views rely on their completions); once the engine has destroyed the
// object (when is up to the engine: the harness reads it after every frame
// and tells the model) its endless tweens end at their next step, and the
// others write into what is left of it, which the model does not follow, and
// their listeners get that.
#pragma once

#include "lua_display_fixture.h"
#include "model_driver.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace TransitionModel {

// The Lua in Harness::SetUpHarness writes this 3 out in its loops and lists three starting x
// values, so a further slot needs changes there as well.
constexpr int kSlots = 3;
// A property's index is its place in PropName and its bit in Step::keys, and some code uses it
// bare: Store treats 2 as alpha, Write treats 4 as xScale, and the fades and blink build a key 2.
// The Lua's values() prints in this same order.
constexpr int kProps = 5;
inline const char* PropName(int p) {
    static const char* const names[kProps] = {"x", "y", "alpha", "rotation", "xScale"};
    return names[p];
}
// Values a property is sent to, and amounts it is moved by with delta.
inline double PropValue(int p, int which) {
    static const double values[kProps][4] = {
        {0, 40, 100, -30}, {0, 25, 80, -10}, {0, 0.5, 1, 0.25}, {0, 90, -45, 360}, {0.5, 1, 2, 1.5}};
    return values[p][which & 3];
}
inline double PropDelta(int p, int which) {
    static const double values[kProps][2] = {{20, -15}, {12, -8}, {-0.25, 0.5}, {45, -90}, {0.5, 0.25}};
    return values[p][which & 1];
}
inline double InitialValue(int slot, int p) {
    // Repeats the Lua's initial table, which renew() uses; the comparison after a reset fails if
    // the two drift apart. Slots 0, 1 and 2 start at x 10, 30 and 50.
    const double values[kProps] = {10.0 + 20 * slot, 20, 1, 0, 1};
    return values[p];
}

constexpr int kTimes[] = {-1, 0, 100, 250, 400}; // -1: not given
constexpr int kDelays[] = {-1, 0, 50, 200};
// The mark for a missing value is -9 because 0 and -1 are real arguments: StepTween never counts
// them down to 1, so such a tween repeats without end. Generator draws the first three entries
// more often, so their order matters.
constexpr int kIterations[] = {-9, 1, 2, 3, 0, -1}; // -9: not given
constexpr const char* kTags[] = {nullptr, "a", "b"};
constexpr int kFrameLengths[] = {16, 33, 50, 100, 250};
constexpr const char* kEvents[] = {"onStart", "onComplete", "onPause", "onResume", "onCancel", "onRepeat"};
// The values index kEvents and Model::hooks, so the order here and in kEvents has to match; the
// Lua side goes by the event's name.
enum Event { kOnStart, kOnComplete, kOnPause, kOnResume, kOnCancel, kOnRepeat };

enum class Op { kTo, kFrom, kLoop, kConvenience, kCancel, kPause, kResume, kRemove, kHide, kSet, kNew,
                kIgnoreEmpty, kFrames, kHook };
// The convenience calls the model knows.
enum Convenience { kFadeIn, kFadeOut, kMoveTo, kMoveBy, kScaleTo, kBlink, kConvenienceCount };
inline const char* ConvenienceName(int c) {
    static const char* const names[] = {"fadeIn", "fadeOut", "moveTo", "moveBy", "scaleTo", "blink"};
    return names[c];
}
// The keys a convenience call takes from its params.
inline int ConvenienceKeys(int c) {
    switch (c) {
    case kFadeIn: case kFadeOut: return 0x3;        // x, y
    case kMoveTo: case kScaleTo: return 0x1 | 0x2 | 0x4 | 0x10; // x, y, alpha, xScale
    case kMoveBy: return 0x3 | 0x4 | 0x10;
    default: return 0;
    }
}

// One step. A hook holds the step it runs in inner. Whatever a step needs
// that is not there (a removed object, a handle not yet made) is checked in
// its Lua, so any subsequence of a sequence is a sequence.
struct Step {
    Op op = Op::kFrames;
    int slot = 0;
    int keys = 0;        // bit per property
    int values[kProps] = {};
    // time, delay, iterations and tag are positions in kTimes, kDelays, kIterations and kTags, not
    // the values themselves. The meaning of form depends on op: the convenience call, the way
    // cancel, pause and resume choose tweens (0 handle, 1 object, 2 tag, 3 no argument, 4 all),
    // the property to set, or the event a hook waits for.
    int time = 0, delay = 0, iterations = 0, tag = 0, form = 0;
    bool delta = false, outQuad = false, flag = false;
    int handle = 0;      // a tween's number (from 1)
    int frames = 1, length = 0;
    // Holds one entry for kHook; LuaOf and Model::RunOp read inner[0] without a check.
    std::vector<Step> inner;
};

// Seventeen significant digits carry a double through text without loss. The Lua's f() uses the
// same format, so equal values print as equal words.
inline std::string Num(double v) {
    char text[48];
    std::snprintf(text, sizeof(text), "%.17g", v);
    return text;
}

// ParamsLua and Model::Make both take their numbers from here, which keeps the call the library
// gets and the one the model simulates the same. moveBy reads the table of amounts whether or not
// delta is set.
inline double KeyValue(const Step& s, int p) {
    if (s.op == Op::kConvenience && s.form == kMoveBy) {
        return PropDelta(p, s.values[p]);
    }
    return s.delta ? PropDelta(p, s.values[p]) : PropValue(p, s.values[p]);
}

inline std::string ParamsLua(const Step& s) {
    std::string out = "{ ";
    for (int p = 0; p < kProps; ++p) {
        if (s.keys & (1 << p)) {
            out += std::string(PropName(p)) + " = " + Num(KeyValue(s, p)) + ", ";
        }
    }
    if (kTimes[s.time] >= 0) out += "time = " + std::to_string(kTimes[s.time]) + ", ";
    if (kDelays[s.delay] >= 0) out += "delay = " + std::to_string(kDelays[s.delay]) + ", ";
    if (s.op != Op::kConvenience) {
        if (kIterations[s.iterations] != -9) out += "iterations = " + std::to_string(kIterations[s.iterations]) + ", ";
        if (s.delta) out += "delta = true, ";
    }
    if (kTags[s.tag]) out += std::string("tag = \"") + kTags[s.tag] + "\", ";
    if (s.outQuad) out += "transition = easing.outQuad, ";
    return out + "}";
}

inline std::string LuaOf(const Step& s) {
    const std::string slot = std::to_string(s.slot + 1);
    const std::string object = "o[" + slot + "]";
    // Matches the !o.removed tests in Model::RunOp. Cancel, pause and resume by object go without
    // this guard on both sides, because the tweens of a removed object can still be reached.
    const std::string live = "if not removed[" + slot + "] then ";
    switch (s.op) {
    case Op::kTo:
    case Op::kFrom:
    case Op::kLoop: {
        const char* call = s.op == Op::kTo ? "to" : (s.op == Op::kFrom ? "from" : "loop");
        return live + "make(function(p) return transition." + call + "(" + object + ", p) end, " + ParamsLua(s) +
               ") end";
    }
    case Op::kConvenience:
        return live + "make(function(p) return transition." + ConvenienceName(s.form) + "(" + object + ", p) end, " +
               ParamsLua(s) + ") end";
    case Op::kCancel:
    case Op::kPause:
    case Op::kResume: {
        const char* call = s.op == Op::kCancel ? "cancel" : (s.op == Op::kPause ? "pause" : "resume");
        const std::string fn = std::string("transition.") + call;
        switch (s.form) {
        case 0: {
            // make() fills tw[id] once the call has returned, so a hook running in the onStart of
            // an undelayed tween finds nil here for that tween. Tween::handle keeps the same rule
            // in the model.
            const std::string h = "tw[" + std::to_string(s.handle) + "]";
            return "if " + h + " then " + fn + "(" + h + ") end";
        }
        case 1: return fn + "(" + object + ")";
        case 2: return fn + "(\"" + kTags[1 + (s.tag & 1)] + "\")";
        case 3: return fn + "()";
        default: return fn + "All()";
        }
    }
    case Op::kRemove:
        return live + "removed[" + slot + "] = true; " + object + ":removeSelf() end";
    case Op::kHide:
        return live + object + ".isVisible = " + (s.flag ? "true" : "false") + " end";
    case Op::kSet: {
        const int p = s.form % kProps;
        return live + object + "." + PropName(p) + " = " + Num(PropValue(p, s.values[p])) + " end";
    }
    case Op::kNew:
        // A nil _proxy is how the Lua side tells that the engine has destroyed the object; being
        // removed is not enough for a new one. The model's counterpart is removed and dead
        // together.
        return "if removed[" + slot + "] and rawget(" + object + ", \"_proxy\") == nil then renew(" + slot + ") end";
    case Op::kIgnoreEmpty:
        return std::string("transition.ignoreEmptyReference = ") + (s.flag ? "true" : "false");
    case Op::kHook:
        return std::string("hooks.") + kEvents[s.form] + " = function() " + LuaOf(s.inner[0]) + " end";
    case Op::kFrames:
        return "-- " + std::to_string(s.frames) + " frame(s) of " + std::to_string(kFrameLengths[s.length]) + " ms";
    }
    return "";
}

struct Mismatch {
    std::string message;
};

// What a game sees of the objects and its listeners, simulated.
class Model {
public:
    // Holds values as Store rounds them. removed is set as soon as the game removes the object,
    // dead later, when Destroyed is told so; between the two, tweens still write to it. generation
    // tells apart the objects placed one after another in the same slot.
    struct Object {
        double v[kProps] = {};
        bool visible = true, removed = false, dead = false;
        int generation = 1;
    };
    struct Tween {
        int id = 0, slot = 0, generation = 0;
        double timeStart = 0, duration = 500;
        int iterations = 1;
        int tag = 0; // 0: "", else kTags index
        int ease = 0; // 0 linear, 1 outQuad, 2 continuousLoop
        bool isLoop = false;
        bool hasDelay = false;
        double delay = 0;
        // The params of a delayed tween wait here until the delay ends, because its start values
        // are read then and not when it is made.
        bool hasDelayParams = false;
        std::vector<std::pair<int, double>> params; // key, value
        bool delta = false;
        std::vector<int> keys;
        std::vector<double> start, finish;
        bool onStart = true;
        bool paused = false, resume = false, cancelled = false;
        bool hasLastPaused = false;
        double lastPaused = 0;
        // These keep a listener from being called twice for the same pause, resume or cancel.
        // Pausing clears the resume mark and resuming clears the pause mark, so pause, pause,
        // resume, pause gives onPause twice and onResume once.
        bool pauseTriggered = false, resumeTriggered = false, cancelTriggered = false;
        bool removeFromStep = false;
        bool handle = false; // the call that made it has returned it
    };

    Object objects[kSlots];
    // Ended tweens stay here until Reset, so id - 1 remains a valid index and an old handle still
    // finds its tween.
    std::deque<Tween> tweens;      // by id - 1; listeners may add while one is in hand
    std::vector<int> table;        // live tweens (ids)
    std::vector<int>* stepped = nullptr; // the array being stepped, during a step
    bool listening = false, ignoreEmpty = false;
    double now = 0;
    int hooks[6] = {};             // index + 1 into hookSteps, 0: none
    std::vector<Step> hookSteps;

    std::vector<std::string> observed;
    size_t cursor = 0;

    // Clearing the tweens restarts ids at 1, as the Lua's reset() does with count; the log
    // identifies tweens by that number. It also clears stepped, which a Mismatch thrown in the
    // middle of Frame leaves set.
    void Reset(double time) {
        *this = Model();
        now = time;
        for (int s = 0; s < kSlots; ++s) {
            Fresh(s);
            objects[s].generation = 1;
        }
    }

    static double Store(int p, double v) {
        // Alpha is cut to whole 255ths and held between 0 and 1: 0.5 gives 127.5, cut to 127 and
        // stored as about 0.498; 1.5 gives 382, held to 255 and stored as 1. Later tweens start
        // from these stored values, so the rounding carries on.
        if (p == 2) {
            double scaled = std::trunc(v * 255.0);
            scaled = scaled < 0 ? 0 : (scaled > 255 ? 255 : scaled);
            return scaled / 255.0;
        }
        return static_cast<double>(static_cast<float>(v));
    }

    void Write(int slot, int p, double v) {
        Object& o = objects[slot];
        // The display keeps its scale when given one of (about) zero.
        if (o.dead || (p == 4 && std::fabs(static_cast<float>(v)) < 1.0f / 8388608.0f)) {
            return;
        }
        o.v[p] = Store(p, v);
    }

    // A tween writes only into its own object, not into one placed anew in
    // its slot.
    void Write(const Tween& t, int p, double v) {
        if (objects[t.slot].generation == t.generation) {
            Write(t.slot, p, v);
        }
    }

    std::string ObjectName(int slot, int generation) const {
        return "o" + std::to_string(slot + 1) + "." + std::to_string(generation);
    }

    std::string Values(int slot) const {
        const Object& o = objects[slot];
        std::string out;
        for (int p = 0; p < kProps; ++p) {
            out += " " + Num(o.v[p]);
        }
        return out;
    }

    // A listener call as the log shows it; then the hook waiting for it.
    void Call(Tween& t, int event) {
        std::string line = std::string(kEvents[event]) + " t" + std::to_string(t.id) + " " +
                           ObjectName(t.slot, t.generation);
        const Object& o = objects[t.slot];
        // A tween can outlive its object, and the slot may already hold a newer one. The listener
        // still gets the old object, so the newer one's values must not appear in the line.
        if (o.generation != t.generation || o.dead) {
            line += " dead";
        } else {
            line += Values(t.slot);
        }
        Expect(line);
        if (int h = hooks[event]) {
            // Cleared first, as in the Lua, so a hook whose step triggers the same event again
            // does not run twice. The step is copied because RunOp can push to hookSteps, which
            // may move its contents.
            hooks[event] = 0;
            const Step inner = hookSteps[h - 1];
            RunOp(inner);
        }
    }

    void Expect(const std::string& line) {
        if (cursor >= observed.size()) {
            throw Mismatch{"the model expects \"" + line + "\", nothing more came"};
        }
        if (!SameLine(observed[cursor], line)) {
            throw Mismatch{"\"" + observed[cursor] + "\" came, the model expects \"" + line + "\""};
        }
        ++cursor;
    }

    // Words equal; numbers within what float storage and 255ths of alpha allow.
    static bool SameLine(const std::string& a, const std::string& b) {
        std::istringstream sa(a), sb(b);
        std::string wa, wb;
        while (true) {
            const bool ha = static_cast<bool>(sa >> wa), hb = static_cast<bool>(sb >> wb);
            if (!ha || !hb) {
                return ha == hb;
            }
            if (wa == wb) {
                continue;
            }
            char* ea = nullptr;
            char* eb = nullptr;
            const double na = std::strtod(wa.c_str(), &ea), nb = std::strtod(wb.c_str(), &eb);
            if (*ea || *eb || ea == wa.c_str() || eb == wb.c_str()) {
                return false;
            }
            // One step of alpha is 1/255, about 0.0039, and fits under 0.006; the relative part
            // allows for floats and brings the limit to about 0.0096 at 360. Tween numbers and
            // counts differ by at least 1, so they still have to be exact.
            if (std::fabs(na - nb) > 0.006 + 1e-5 * std::fabs(nb)) {
                return false;
            }
        }
    }

    // Returns a copy of the ids, so tweens that listeners make during a Request are not part of
    // it. Tweens that ended earlier in the running step are skipped; cancelled ones stay in until
    // they are next stepped.
    std::vector<int> Live() const {
        std::vector<int> live;
        if (stepped) {
            for (int id : *stepped) {
                if (!tweens[id - 1].removeFromStep) live.push_back(id);
            }
        }
        for (int id : table) live.push_back(id);
        return live;
    }

    void AddTween(int id) {
        // Frames are needed again as soon as there is a tween. One made during a step goes to the
        // end of the array being stepped, where Frame's loop reaches it in the same step.
        listening = true;
        (stepped ? *stepped : table).push_back(id);
    }

    void InitTween(Tween& t, const std::vector<std::pair<int, double>>& params, bool delta) {
        // onStart runs before the start values are read, so what its hook changes counts: if it
        // sets x from 10 to 40, the tween runs from 40.
        if (t.onStart) {
            t.onStart = false;
            Call(t, kOnStart);
        }
        t.keys.clear();
        t.start.clear();
        t.finish.clear();
        const Object& o = objects[t.slot];
        if (o.generation != t.generation || o.dead) {
            return; // a destroyed object has no values to animate
        }
        for (const auto& [p, value] : params) {
            const double current = o.v[p];
            t.keys.push_back(p);
            t.start.push_back(current);
            t.finish.push_back(delta ? current + value : value);
        }
    }

    // transition.to with the params as the library gets them.
    void To(int slot, std::vector<std::pair<int, double>> params, double time, double delay, bool hasDelay,
            int iterations, int tag, int ease, bool delta, bool loop) {
        Tween t;
        t.id = static_cast<int>(tweens.size()) + 1;
        t.slot = slot;
        t.generation = objects[slot].generation;
        t.timeStart = now;
        t.duration = time;
        t.iterations = iterations;
        t.tag = tag;
        t.ease = ease;
        t.delta = delta;
        // A delay of 0 counts as none: onStart then fires inside the creating call instead of in a
        // later step.
        if (hasDelay && delay != 0) {
            t.hasDelay = true;
            t.delay = delay;
            t.hasDelayParams = true;
            t.params = params;
        }
        // Stored before InitTween, so its id is taken before a hook in onStart can make another
        // tween. It joins the live array only afterwards: if tween 1's onStart makes tween 2
        // without a delay, the order is 2, 1, and a cancel by object or tag in that hook does not
        // reach tween 1.
        tweens.push_back(t);
        Tween& made = tweens.back();
        if (!made.hasDelay) {
            InitTween(made, params, delta);
        }
        AddTween(made.id);
        made.isLoop = loop;
        made.handle = true;
    }

    void RunOp(const Step& s) {
        Object& o = objects[s.slot];
        switch (s.op) {
        case Op::kTo:
        case Op::kFrom:
        case Op::kLoop:
        case Op::kConvenience:
            if (!o.removed) Make(s);
            return;
        case Op::kCancel:
        case Op::kPause:
        case Op::kResume:
            Request(s);
            return;
        case Op::kRemove:
            if (!o.removed) o.removed = true;
            return;
        case Op::kHide:
            if (!o.removed) o.visible = s.flag;
            return;
        case Op::kSet:
            if (!o.removed) Write(s.slot, s.form % kProps, PropValue(s.form % kProps, s.values[s.form % kProps]));
            return;
        case Op::kNew:
            if (o.removed && o.dead) {
                // Fresh puts generation back to 1, so the next number is taken first. Tweens of
                // the old object keep the lower number and no longer match the slot.
                const int generation = o.generation + 1;
                Fresh(s.slot);
                objects[s.slot].generation = generation;
            }
            return;
        case Op::kIgnoreEmpty:
            ignoreEmpty = s.flag;
            return;
        case Op::kHook:
            hookSteps.push_back(s.inner[0]);
            hooks[s.form] = static_cast<int>(hookSteps.size());
            return;
        case Op::kFrames:
            return;
        }
    }

    void Fresh(int slot) {
        Object& o = objects[slot];
        o = Object();
        for (int p = 0; p < kProps; ++p) {
            o.v[p] = Store(p, InitialValue(slot, p));
        }
    }

    void Make(const Step& s) {
        const double time = kTimes[s.time] >= 0 ? kTimes[s.time] : 500;
        const bool hasDelay = kDelays[s.delay] >= 0;
        const double delay = hasDelay ? kDelays[s.delay] : 0;
        const int iterations = kIterations[s.iterations] != -9 ? kIterations[s.iterations] : 1;
        const int ease = s.outQuad ? 1 : 0;
        std::vector<std::pair<int, double>> params;
        for (int p = 0; p < kProps; ++p) {
            if (s.keys & (1 << p)) params.emplace_back(p, KeyValue(s, p));
        }
        if (s.op == Op::kTo || s.op == Op::kLoop) {
            To(s.slot, params, time, delay, hasDelay, iterations, s.tag, ease, s.delta, s.op == Op::kLoop);
            return;
        }
        // from writes the given value at once and tweens back to what was there: x 10 with 100
        // jumps to 100 and runs to 10. With delta the way back is relative to the stored value:
        // alpha 1 with 0.5 is held to 1, then moves by -0.5 and aims at 0.5.
        if (s.op == Op::kFrom) {
            std::vector<std::pair<int, double>> back;
            for (const auto& [p, value] : params) {
                const double current = objects[s.slot].v[p];
                if (s.delta) {
                    Write(s.slot, p, current + value);
                    back.emplace_back(p, -value);
                } else {
                    Write(s.slot, p, value);
                    back.emplace_back(p, current);
                }
            }
            To(s.slot, back, time, delay, hasDelay, iterations, s.tag, ease, s.delta, false);
            return;
        }
        // Convenience calls: delay 0 unless given, their own keys.
        const double cDelay = hasDelay ? delay : 0;
        std::vector<std::pair<int, double>> keys;
        int cEase = ease;
        int cIterations = 1;
        double cTime = time;
        switch (s.form) {
        case kFadeIn:
        case kFadeOut:
            keys.emplace_back(2, s.form == kFadeIn ? 1.0 : 0.0);
            for (const auto& kv : params) if (kv.first < 2) keys.push_back(kv);
            break;
        case kMoveTo:
        case kScaleTo:
            keys = params;
            break;
        case kMoveBy:
            // moveBy is turned into absolute targets at the call, from the position at that
            // moment, even if a delay follows: x 10 and an amount of 20 aim at 30. A missing x or
            // y aims at where the object is. Alpha and xScale pass through as targets, not as
            // amounts.
            keys.emplace_back(0, objects[s.slot].v[0] + ((s.keys & 1) ? KeyValue(s, 0) : 0));
            keys.emplace_back(1, objects[s.slot].v[1] + ((s.keys & 2) ? KeyValue(s, 1) : 0));
            for (const auto& kv : params) if (kv.first >= 2) keys.push_back(kv);
            break;
        case kBlink:
            keys.emplace_back(2, 0.0);
            // One blink goes to alpha 0 and back within half the given time, so 500 ms gives a
            // cycle of 250. An easing given in the params is overridden.
            cTime = time * 0.5;
            cEase = 2;
            cIterations = -1;
            break;
        }
        To(s.slot, keys, cTime, cDelay, true, cIterations, s.tag, cEase, false, false);
    }

    // Has change set flags on the chosen tweens; the listeners are left to Request. By handle a
    // tween can be chosen after it has ended, but Request calls nothing for it then, since it is
    // not in live.
    template <typename Change>
    void ForSelected(const Step& s, const std::vector<int>& live, Change change) {
        switch (s.form) {
        case 0:
            if (s.handle >= 1 && s.handle <= static_cast<int>(tweens.size()) && tweens[s.handle - 1].handle) {
                change(tweens[s.handle - 1]);
            }
            return;
        case 1:
            for (int id : live) {
                Tween& t = tweens[id - 1];
                if (t.slot == s.slot && t.generation == objects[s.slot].generation) change(t);
            }
            return;
        case 2: {
            const int tag = 1 + (s.tag & 1);
            for (int id : live) {
                if (tweens[id - 1].tag == tag) change(tweens[id - 1]);
            }
            return;
        }
        default:
            // With ignoreEmptyReference set, the call with no argument selects nothing, while the
            // All() form still takes the whole of live.
            if (s.form == 3 && ignoreEmpty) return;
            for (int id : live) change(tweens[id - 1]);
            return;
        }
    }

    void Request(const Step& s) {
        // Works in two passes over one snapshot: flags on the selected tweens first, then the
        // listeners. The flags are tested again just before a listener is called, so an onPause
        // whose hook resumes a later tween also prevents that tween's onPause.
        const std::vector<int> live = Live();
        if (s.op == Op::kPause) {
            ForSelected(s, live, [](Tween& t) { t.paused = true; t.resume = false; });
            for (int id : live) {
                Tween& t = tweens[id - 1];
                if (t.paused && !t.cancelled && !t.pauseTriggered) {
                    t.pauseTriggered = true;
                    t.resumeTriggered = false;
                    Call(t, kOnPause);
                }
            }
        } else if (s.op == Op::kResume) {
            // Tweens that were not paused are marked as well, so such a tween gets onResume too,
            // but not a second time until it has been paused.
            ForSelected(s, live, [](Tween& t) { t.resume = true; t.paused = false; });
            for (int id : live) {
                Tween& t = tweens[id - 1];
                if (t.resume && !t.cancelled && !t.resumeTriggered) {
                    t.pauseTriggered = false;
                    t.resumeTriggered = true;
                    Call(t, kOnResume);
                }
            }
        } else {
            // Cancelling just marks the tween: it stays in the live array, and in the count State
            // gives, until its next step drops it.
            ForSelected(s, live, [](Tween& t) { t.cancelled = true; });
            for (int id : live) {
                Tween& t = tweens[id - 1];
                if (t.cancelled && !t.cancelTriggered) {
                    t.cancelTriggered = true;
                    Call(t, kOnCancel);
                }
            }
        }
    }

    // The numbers after ease are elapsed time, duration, start and change. d is above 0, since
    // StepTween calls this only while elapsed is below the duration. Halfway, linear gives b +
    // 0.5c and outQuad b + 0.75c; ease 2 is at b + c there and returns to b by the end.
    double Ease(int ease, double t, double d, double b, double c) const {
        if (ease == 0) {
            return c * t / d + b;
        }
        if (ease == 1) {
            const double u = t / d;
            return -c * u * (u - 2) + b;
        }
        const double r = t / d;
        if (r < 0.5) {
            return b + c * r * 2;
        }
        return b + c * (1 - r) * 2;
    }

    // One tween's step; true when it leaves the live array.
    bool StepTween(int id, double time) {
        // This pointer survives listeners that make tweens, because a deque does not move its
        // elements on push_back.
        Tween* t = &tweens[id - 1];
        if (t->paused && !t->hasLastPaused) {
            t->hasLastPaused = true;
            t->lastPaused = now;
        }
        // The time between the step that first saw the pause and the one that sees the resume is
        // added to timeStart: started at 0, seen paused at 100 and resumed at 300, the tween
        // counts from 200 and again has 100 ms elapsed. A pause undone before a step saw it costs
        // no time.
        if (t->resume && t->hasLastPaused) {
            t->timeStart += now - t->lastPaused;
            t->hasLastPaused = false;
            t->paused = false;
            t->resume = false;
        }
        // This test and the next come before the one for paused; after it, a paused tween that is
        // cancelled or has lost its object would stay in the live array until resumed.
        if (t->cancelled) return true;
        if (t->iterations <= 0 && (t->generation != objects[t->slot].generation || objects[t->slot].dead)) return true;
        if (t->paused) return false;
        if (t->hasDelay) {
            // Lateness is not carried over: with a delay of 50 from 0 and frames at 33 and 66, the
            // tween begins at 66 with nothing elapsed.
            if (t->timeStart + t->delay <= time) {
                t->hasDelay = false;
                t->timeStart = time;
            } else {
                return false;
            }
        }
        if (t->hasDelayParams) {
            t->hasDelayParams = false;
            const auto params = t->params;
            InitTween(*t, params, t->delta);
        }
        double elapsed = time - t->timeStart;
        if (elapsed < 0) elapsed = 0;
        if (elapsed < t->duration) {
            if (t->isLoop) {
                // Folds the time so that the way out and back fits in one duration: 300 of 400 ms
                // becomes 600, then 200, which is halfway back.
                elapsed *= 2;
                if (elapsed > t->duration) elapsed = t->duration * 2 - elapsed;
            }
            for (size_t k = 0; k < t->keys.size(); ++k) {
                Write(*t, t->keys[k], Ease(t->ease, elapsed, t->duration, t->start[k], t->finish[k] - t->start[k]));
            }
            return false;
        }
        // A tween that goes out and back ends where it began, and that value is written only when
        // its last round is over. Other tweens land exactly on their finish at the end of each
        // round, however late the frame is.
        if (t->ease == 2 || t->isLoop) {
            if (t->iterations == 1) {
                for (size_t k = 0; k < t->keys.size(); ++k) Write(*t, t->keys[k], t->start[k]);
            }
        } else {
            for (size_t k = 0; k < t->keys.size(); ++k) Write(*t, t->keys[k], t->finish[k]);
        }
        if (t->iterations == 1) {
            // Done: no longer live for what its onComplete does.
            t->removeFromStep = true;
            Call(*t, kOnComplete);
            return true;
        }
        if (t->iterations > 0) --t->iterations;
        // Moves on by one duration, not to the present, so a long frame leaves rounds to catch up
        // on, one per step: an endless tween of 100 ms from 0, stepped at 250 and 266, repeats at
        // both.
        t->timeStart += t->duration;
        Call(*t, kOnRepeat);
        return false;
    }

    void Frame(double time) {
        now = time;
        if (!listening) return;
        std::vector<int> step = table;
        table.clear();
        stepped = &step;
        std::vector<size_t> finished;
        // The size is read anew in each round because listeners can append to step, and the id is
        // copied out because the array may then move.
        for (size_t i = 0; i < step.size(); ++i) {
            const int id = step[i];
            if (tweens[id - 1].removeFromStep || StepTween(id, time)) {
                // Marks it for Live, so listeners called later in this step no longer reach a
                // tween that has left. The ids come out of the array after the loop, which keeps
                // the loop's indices steady.
                tweens[id - 1].removeFromStep = true;
                finished.push_back(i);
            }
        }
        stepped = nullptr;
        for (size_t k = finished.size(); k-- > 0;) {
            step.erase(step.begin() + static_cast<std::ptrdiff_t>(finished[k]));
        }
        for (int id : table) step.push_back(id);
        table = step;
        if (table.empty()) listening = false;
    }

    // The engine destroyed the removed objects it names.
    void Destroyed(const std::vector<bool>& dead) {
        for (int s = 0; s < kSlots; ++s) {
            // Needs a flag for each slot. Apply runs this after Frame, so a destruction noticed
            // after a frame counts from the next step on.
            if (dead[s] && objects[s].removed) objects[s].dead = true;
        }
    }

    std::string State() const {
        // Laid out word for word like the Lua's state(), since SameLine compares the two. It is
        // read between steps, when table holds all live tweens, paused and cancelled ones
        // included.
        std::string out;
        for (int s = 0; s < kSlots; ++s) {
            const Object& o = objects[s];
            out += ObjectName(s, o.generation);
            if (o.dead) {
                out += " dead | ";
            } else {
                out += Values(s) + (o.visible ? " shown" : " hidden") + " | ";
            }
        }
        return out + "tweens " + std::to_string(table.size()) + " listening " + (listening ? "true" : "false");
    }
};

class Generator {
public:
    explicit Generator(uint32_t seed) : fRandom(seed) {}

    std::vector<Step> Sequence(int length) {
        std::vector<Step> steps;
        for (int i = 0; i < length; ++i) {
            steps.push_back(Any(true));
        }
        return steps;
    }

private:
    // A draw advances fRandom, so adding, dropping or reordering draws changes the sequence a seed
    // stands for. The results of uniform_int_distribution may also differ between standard
    // libraries, so a seed repeats reliably only with the same one.
    int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(fRandom); }

    // top is false for the step inside a hook. There frames become a set and a hook becomes a
    // cancel, so hooks do not nest and no listener has to run frames.
    Step Any(bool top) {
        Step s;
        s.slot = Pick(kSlots);
        const int roll = Pick(100);
        if (roll < 22) {
            s.op = Op::kFrames;
            s.frames = 1 + Pick(4);
            s.length = Pick(5);
            if (!top) s.op = Op::kSet;
        } else if (roll < 38) {
            s.op = Op::kTo;
        } else if (roll < 45) {
            s.op = Op::kFrom;
        } else if (roll < 48) {
            s.op = Op::kLoop;
        } else if (roll < 55) {
            s.op = Op::kConvenience;
            s.form = Pick(kConvenienceCount);
        } else if (roll < 62) {
            s.op = Op::kCancel;
        } else if (roll < 68) {
            s.op = Op::kPause;
        } else if (roll < 74) {
            s.op = Op::kResume;
        } else if (roll < 79) {
            s.op = Op::kRemove;
        } else if (roll < 82) {
            s.op = Op::kHide;
            s.flag = Pick(2) == 0;
        } else if (roll < 87) {
            s.op = Op::kSet;
        } else if (roll < 91) {
            s.op = Op::kNew;
        } else if (roll < 93) {
            s.op = Op::kIgnoreEmpty;
            s.flag = Pick(3) == 0;
        } else {
            s.op = top ? Op::kHook : Op::kCancel;
            if (top) {
                s.form = Pick(6);
                s.inner.push_back(Any(false));
            }
        }
        // Goes by the op as it finally stands, so a step swapped from frames to set, or from hook
        // to cancel, gets its fields here as well.
        switch (s.op) {
        case Op::kTo: case Op::kFrom: case Op::kLoop: case Op::kConvenience: {
            const bool convenience = s.op == Op::kConvenience;
            // 1 + Pick(31) is 1 to 31, so to, from and loop get at least one property. After the
            // mask a convenience call can have none: fadeIn's 0x3 with 12 (alpha and rotation)
            // leaves 0.
            s.keys = convenience ? (ConvenienceKeys(s.form) & (1 + Pick(31))) : 1 + Pick(31);
            for (int p = 0; p < kProps; ++p) s.values[p] = Pick(4);
            s.time = Pick(5);
            s.delay = Pick(4);
            s.iterations = Pick(10) < 6 ? Pick(3) : Pick(6);
            s.tag = Pick(3);
            s.outQuad = Pick(4) == 0;
            s.delta = !convenience && Pick(4) == 0;
            break;
        }
        case Op::kCancel: case Op::kPause: case Op::kResume:
            s.form = Pick(5);
            s.handle = 1 + Pick(8);
            s.tag = Pick(2);
            break;
        case Op::kSet:
            s.form = Pick(kProps);
            for (int p = 0; p < kProps; ++p) s.values[p] = Pick(4);
            break;
        default:
            break;
        }
        return s;
    }

    std::mt19937 fRandom;
};

using HarnessBase = LuaDisplayTest::Fixture<>;

class Harness : public HarnessBase {
protected:
    void SetUpHarness() {
        if (fReady) return;
        fReady = true;
        InitializeDisplay();
        // The chunks from LuaOf use log, hooks, tw, o and removed by name, so these are globals.
        // The model relies on the order kept here: make() numbers a tween before the call and
        // stores its handle after it; a listener logs first, then clears its hook and runs it.
        // reset() empties hooks before it cancels, so no hook fires during the clean-up, and drops
        // the log afterwards.
        ASSERT_EQ(Exec(R"lua(
            log, hooks, tw, o, removed, names = {}, {}, {}, {}, {}, {}
            local generation = {}
            local events = { "onStart", "onComplete", "onPause", "onResume", "onCancel", "onRepeat" }
            local initial = { { 10, 30, 50 }, 20, 1, 0, 1 }
            local function f(v) return string.format("%.17g", v) end
            function renew(s)
                generation[s] = (generation[s] or 0) + 1
                local object = display.newRect(0, 0, 8, 8)
                object.x, object.y = initial[1][s], initial[2]
                object.alpha, object.rotation, object.xScale = initial[3], initial[4], initial[5]
                o[s], removed[s] = object, false
                names[object] = "o" .. s .. "." .. generation[s]
            end
            local function values(object)
                if rawget(object, "_proxy") == nil then return " dead" end
                return " " .. f(object.x) .. " " .. f(object.y) .. " " .. f(object.alpha) .. " " .. f(object.rotation)
                    .. " " .. f(object.xScale)
            end
            local count = 0
            -- Makes a tween with the listeners that log; its handle is kept
            -- once the call returns it.
            function make(call, params)
                count = count + 1
                local id = count
                for _, event in ipairs(events) do
                    params[event] = function(object)
                        log[#log + 1] = event .. " t" .. id .. " " .. tostring(names[object]) .. values(object)
                        local hook = hooks[event]
                        if hook then
                            hooks[event] = nil
                            hook()
                        end
                    end
                end
                tw[id] = call(params)
            end
            function take() local all = table.concat(log, "\n"); log = {}; return all end
            function reset()
                hooks = {}
                for _, tween in ipairs(transition._transitionTable) do transition.cancel(tween) end
                for s = 1, 3 do if o[s] and not removed[s] then o[s]:removeSelf() end end
                log, hooks, tw, o, removed, names = {}, {}, {}, {}, {}, {}
                generation = {}
                count = 0
                transition.ignoreEmptyReference = false
                for s = 1, 3 do renew(s) end
            end
            function state()
                local out = {}
                for s = 1, 3 do
                    local object = o[s]
                    local text = names[object] .. values(object)
                    if rawget(object, "_proxy") ~= nil then
                        text = text .. (object.isVisible and " shown" or " hidden")
                    end
                    out[#out + 1] = text .. " | "
                end
                out[#out + 1] = "tweens " .. #transition._transitionTable .. " listening "
                    .. tostring(Runtime:hasEventListener("enterFrame", transition))
                return table.concat(out)
            end
            function dead()
                local out = {}
                for s = 1, 3 do out[s] = rawget(o[s], "_proxy") == nil and "1" or "0" end
                return table.concat(out)
            end
        )lua"), "");
    }

    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        const std::string reset = Exec("reset()");
        if (!reset.empty()) {
            failedAt = 0;
            return "reset: " + reset;
        }
        // The reset's cancels end at the next frame.
        Tick(16);
        Run("return take()");
        fModel.Reset(Now());
        // Something left over from an earlier play is reported here as a failure of the reset
        // instead of being blamed on the first step.
        const std::string start = Run("return state()");
        if (start != fModel.State()) {
            failedAt = 0;
            return "after the reset: " + start + "\nthe model: " + fModel.State();
        }
        return KestroTest::PlaySteps(steps, failedAt, script, [this](const Step& step, std::string& lua) {
            const std::string failure = Apply(step, lua);
            return KestroTest::After(failure, lua);
        });
    }

    // Runs count sequences of length random steps from seed first on; each
    // failing seed fails the test with its shortest failing sequence. Stops
    // at the first unless keepGoing.
    void RunSeeds(uint32_t first, uint32_t count, int length, bool keepGoing = false) {
        SetUpHarness();
        // A new Generator for each sequence makes it depend on the seed and the length alone, not
        // on the seeds run before it.
        KestroTest::RunSeeds(
            first, count, keepGoing, fRuns, "", [length](uint32_t seed) { return Generator(seed).Sequence(length); },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

private:
    // One runtime frame after ms, without reading the frame back.
    void Tick(double ms) {
        fClock.AdvanceMilliseconds(ms);
        (*fRuntime)();
    }

    double Now() { return std::strtod(Run("return string.format('%.17g', system.getTimer())").c_str(), nullptr); }

    std::string Compare(const std::function<void()>& model) {
        // take() also empties the log, so a comparison sees just the calls since the one before.
        // The listener calls are compared first; the state is looked at once they agree.
        fModel.observed = KestroTest::Lines(Run("return take()"));
        fModel.cursor = 0;
        try {
            model();
            if (fModel.cursor < fModel.observed.size()) {
                throw Mismatch{"\"" + fModel.observed[fModel.cursor] + "\" came, the model expects nothing more"};
            }
        } catch (const Mismatch& mismatch) {
            std::string came;
            for (const std::string& line : fModel.observed) came += "\n    " + line;
            return mismatch.message + "; the listener calls of the step:" + came;
        }
        // Counts the comparisons whose listener calls matched, before the state is compared; a
        // passing step of 3 frames adds 3.
        ++fChecks;
        const std::string state = Run("return state()");
        const std::string expected = fModel.State();
        if (!Model::SameLine(state, expected)) {
            return "the library: " + state + "\nthe model:   " + expected;
        }
        return "";
    }

    std::string Apply(const Step& step, std::string& lua) {
        lua = LuaOf(step);
        if (step.op == Op::kFrames) {
            // Frames are compared one at a time, so a failure surfaces at the first frame that
            // differs, and the model learns of destroyed objects before it simulates the next
            // frame.
            for (int i = 0; i < step.frames; ++i) {
                Tick(kFrameLengths[step.length]);
                const double time = Now();
                const std::string dead = Run("return dead()");
                std::vector<bool> flags;
                for (char c : dead) flags.push_back(c == '1');
                flags.resize(kSlots);
                const std::string failure = Compare([this, time, &flags] {
                    fModel.Frame(time);
                    fModel.Destroyed(flags);
                });
                if (!failure.empty()) return failure;
            }
            return "";
        }
        // The library runs the whole step first, hooks included; the model then replays it against
        // the finished log. An error text from Exec ends the step before any comparison.
        const std::string error = Exec(lua);
        if (!error.empty()) return "Lua error: " + error;
        return Compare([this, &step] { fModel.RunOp(step); });
    }

    std::string Exec(const std::string& lua) { return HarnessBase::Exec(lua); }

    Model fModel;
    bool fReady = false;

public:
    long fChecks = 0;
    KestroTest::SeedCounts fRuns;
};

} // namespace TransitionModel
