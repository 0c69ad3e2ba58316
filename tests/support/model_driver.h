// What every model test does around its model: random sequences by seed,
// steps played one by one with the Lua that says them, frames and fingers
// on the runtime, and a failing seed cut down to its shortest failing
// sequence and printed with it. A test keeps only its model and its steps;
// the long runs in bench/ play the same tests over more seeds.
#pragma once

#include "Vun_HitEvent.h"
#include "Vun_Runtime.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace KestroTest {

// The steps after the failing one are cut, then steps are dropped one at a
// time, from the end, while what is left still fails; failure becomes the
// message of the last failing play. play(steps, failedAt) plays a sequence
// and gives its failure ("" for none) with the index of the failing step.
template <typename Step, typename Play>
std::vector<Step> ShortestFailingSequence(std::vector<Step> steps, size_t failedAt, std::string& failure, Play play) {
    steps.resize(failedAt + 1);
    bool dropped = true;
    while (dropped) {
        dropped = false;
        for (size_t i = steps.size(); i-- > 0;) {
            if (i >= steps.size()) {
                continue; // cut off by an earlier drop
            }
            std::vector<Step> shorter = steps;
            shorter.erase(shorter.begin() + static_cast<std::ptrdiff_t>(i));
            size_t at = 0;
            std::string message = play(shorter, at);
            if (!message.empty()) {
                shorter.resize(at + 1);
                steps = std::move(shorter);
                failure = std::move(message);
                dropped = true;
            }
        }
    }
    return steps;
}

// What a model test's seeds came to, for the test to judge that they were
// played and not skipped.
struct SeedCounts {
    long sequences = 0;
    long failures = 0;
};

// Plays count random sequences from seed first on. sequence(seed) gives a
// seed's steps; play(steps, failedAt, script) plays steps from a fresh start
// and gives the failure ("" for none) with the index of the failing step,
// writing the Lua of the steps into *script when script is not null. Each
// failing seed fails the test with its shortest failing sequence as Lua
// (names: what that Lua's globals are, "" for nothing to say; about(seed):
// what else the seed decides, printed after it). Stops at the first failing
// seed unless keepGoing.
template <typename Sequence, typename Play, typename About>
void RunSeeds(uint32_t first, uint32_t count, bool keepGoing, SeedCounts& counts, const std::string& names,
              Sequence sequence, Play play, About about) {
    for (uint32_t seed = first; seed - first < count; ++seed) {
        const auto steps = sequence(seed);
        size_t failedAt = 0;
        std::string failure = play(steps, failedAt, nullptr);
        ++counts.sequences;
        if (failure.empty()) {
            continue;
        }
        ++counts.failures;
        const auto shortest = ShortestFailingSequence(
            steps, failedAt, failure, [&play](const auto& shorter, size_t& at) { return play(shorter, at, nullptr); });
        std::string script;
        size_t at = 0;
        play(shortest, at, &script);
        ADD_FAILURE() << "seed " << seed << about(seed) << ": " << failure << "\nshortest failing sequence ("
                      << shortest.size() << " of " << steps.size() << " steps), as Lua"
                      << (names.empty() ? std::string() : " (" + names + ")") << ":\n"
                      << script;
        if (!keepGoing) {
            return;
        }
    }
}

template <typename Sequence, typename Play>
void RunSeeds(uint32_t first, uint32_t count, bool keepGoing, SeedCounts& counts, const std::string& names,
              Sequence sequence, Play play) {
    RunSeeds(first, count, keepGoing, counts, names, sequence, play, [](uint32_t) { return std::string(); });
}

// length steps, each of an operation drawn evenly from those below
// Op::kCount, with r the seed of what it picks when it runs.
template <typename Step>
std::vector<Step> EvenSteps(uint32_t seed, int length) {
    using Op = decltype(Step::op);
    std::mt19937 random(seed);
    std::vector<Step> steps;
    for (int i = 0; i < length; ++i) {
        const Op op = static_cast<Op>(random() % static_cast<uint32_t>(Op::kCount));
        steps.push_back(Step{op, static_cast<uint32_t>(random())});
    }
    return steps;
}

// Plays steps in order. apply(step, lua) applies a step to the engine and
// the model and compares them: the failure ("" for none), with the step's
// Lua in lua, which joins *script as its own lines. The first failure,
// with the index of its step in failedAt.
template <typename Step, typename Apply>
std::string PlaySteps(const std::vector<Step>& steps, size_t& failedAt, std::string* script, Apply apply) {
    for (size_t i = 0; i < steps.size(); ++i) {
        std::string lua;
        std::string failure = apply(steps[i], lua);
        if (script && !lua.empty()) {
            *script += lua;
            if (lua.back() != '\n') {
                *script += '\n';
            }
        }
        if (!failure.empty()) {
            failedAt = i;
            return failure;
        }
    }
    return "";
}

// PlaySteps for a harness whose steps write their Lua into said as they run
// (their frames and touches say themselves there): apply(step), then
// check() when it passed. made is the failure of making what the steps act
// on ("" for none), which fails the sequence before its first step.
template <typename Step, typename Apply, typename Check>
std::string PlayChecked(const std::string& made, const std::vector<Step>& steps, size_t& failedAt,
                        std::string* script, std::string& said, Apply apply, Check check) {
    if (!made.empty()) {
        failedAt = 0;
        return made;
    }
    return PlaySteps(steps, failedAt, script, [&](const Step& step, std::string& lua) {
        said.clear();
        const std::string failure = apply(step);
        lua = said;
        return failure.empty() ? check() : failure;
    });
}

// A step's failure followed by the step's Lua, so that it says where in the
// sequence it came.
inline std::string After(const std::string& failure, const std::string& lua) {
    return failure.empty() ? failure : failure + "\n(after: " + lua + ")";
}

// n frames, said in a step's Lua as a comment.
template <typename Frame>
void Frames(std::string& lua, int n, Frame frame, const char* what = "frames") {
    lua += "-- " + std::to_string(n) + " " + what + "\n";
    for (int i = 0; i < n; ++i) {
        frame();
    }
}

// One finger of phase at (x, y), put down at (xStart, yStart), in screen
// points. A widget follows one finger by its id, as the platform names it;
// without one, each touch is a finger of its own.
inline void Touch(Vun::Runtime& runtime, int phase, double x, double y, double xStart, double yStart,
                  const void* id = nullptr) {
    Vun::TouchEvent event(phase, static_cast<float>(x), static_cast<float>(y), static_cast<float>(xStart),
                          static_cast<float>(yStart), -1.0f);
    event.SetId(id);
    runtime.DispatchEvent(event);
}

// A real tap at (x, y): the finger down, frame() hold times, up, and the tap.
template <typename Frame>
void Tap(Vun::Runtime& runtime, double x, double y, int hold, Frame frame, const void* id) {
    Touch(runtime, Vun::TouchEvent::kBegan, x, y, x, y, id);
    for (int i = 0; i < hold; ++i) {
        frame();
    }
    Touch(runtime, Vun::TouchEvent::kEnded, x, y, x, y, id);
    runtime.DispatchEvent(Vun::TapEvent(1, static_cast<float>(x), static_cast<float>(y)));
}

// A drag from (x, y) by (dx, dy): the finger down, frame() hold times, three
// even moves each followed by frame(), frame() still times, and up at the
// end.
template <typename Frame>
void Drag(Vun::Runtime& runtime, double x, double y, double dx, double dy, int hold, int still, Frame frame,
          const void* id) {
    Touch(runtime, Vun::TouchEvent::kBegan, x, y, x, y, id);
    for (int i = 0; i < hold; ++i) {
        frame();
    }
    for (int i = 1; i <= 3; ++i) {
        Touch(runtime, Vun::TouchEvent::kMoved, x + dx * i / 3, y + dy * i / 3, x, y, id);
        frame();
    }
    for (int i = 0; i < still; ++i) {
        frame();
    }
    Touch(runtime, Vun::TouchEvent::kEnded, x + dx, y + dy, x, y, id);
}

// The lines of what a Lua log returned.
inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream all(text);
    for (std::string line; std::getline(all, line);) {
        lines.push_back(line);
    }
    return lines;
}

// "" when the events that came are the model's, else both, in order.
inline std::string CompareEvents(const std::vector<std::string>& events, const std::vector<std::string>& expected) {
    if (events == expected) {
        return "";
    }
    std::string said, want;
    for (const std::string& e : events) {
        said += " [" + e + "]";
    }
    for (const std::string& e : expected) {
        want += " [" + e + "]";
    }
    return "the events were" + (said.empty() ? std::string(" none") : said) + ", the model says" +
           (want.empty() ? std::string(" none") : want);
}

// The first line of the log that tells of an error or a warning, as a
// failure; "" for none.
inline std::string LoggedTrouble(const std::vector<std::string>& log) {
    for (const std::string& logged : log) {
        if (logged.find("rror") != std::string::npos || logged.find("WARNING") != std::string::npos) {
            return "the log says: " + logged;
        }
    }
    return "";
}

} // namespace KestroTest
