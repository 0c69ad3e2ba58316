// The scroll view held to a reference model over random sequences of what
// games do with it: rectangles inserted and removed, scrollToPosition and
// scrollTo at once or over time, setScrollWidth and setScrollHeight, drags
// flung or held, and frames, on a 48 x 40 view in the 64 x 64 headless frame
// buffer. After every step the content position is compared once what
// moves has come to rest, and the scroll size once the frame that takes it
// has run. A failure names its seed and prints the shortest failing
// sequence as Lua.
#include "Vun_HitEvent.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace WidgetScrollviewModelTests {

namespace {

constexpr double kWidth = 48, kHeight = 40, kTop = 8;
constexpr double kFrameMs = 16;

struct Rect {
    int label = 0;
    double x = 0, y = 0, w = 0, h = 0;
};

struct Pending {
    double due = 0; // ms after the call's time: the frame at or after it applies it
    int what = 0;   // 0: the content's size, 1: a scroll width, 2: a scroll height
    double value = 0;
};

enum class Op { kInsert, kRemove, kScrollToPosition, kScrollTo, kScrollWidth, kScrollHeight, kDrag, kFrames,
                kCount };

struct Step {
    Op op = Op::kFrames;
    uint32_t r = 0;
};

class ScrollViewModelTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUpHarness() {
        InitializeDisplay();
        ASSERT_EQ(Exec(R"lua(
            widget = require("widget")
            function make()
                if S then S:removeSelf() end
                O, EV = {}, {}
                S = widget.newScrollView({ left = 0, top = 8, width = 48, height = 40, hideScrollBar = true,
                    backgroundColor = { 0, 0, 0 } })
            end
            function add(label, x, y, w, h)
                O[label] = display.newRect(x, y, w, h)
                O[label]:setFillColor(1, 0, 0)
                S:insert(O[label])
            end
            function drop(label)
                S:remove(O[label])
                O[label] = nil
            end
            function done(tag) return function() EV[#EV + 1] = "done " .. tag end end
            function report()
                local x, y = S:getContentPosition()
                local v = S._view
                local out = { string.format("%.2f %.2f %.2f %.2f", x, y, v._scrollWidth, v._scrollHeight) }
                for _, e in ipairs(EV) do out[#out + 1] = e end
                EV = {}
                return table.concat(out, "\n")
            end
        )lua"),
                  "");
    }

    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        fRects.clear();
        fPending.clear();
        fDue.clear();
        fX = fY = 0;
        fScrollWidth = kWidth;
        fScrollHeight = kHeight;
        fNow = 0;
        fSettleAt = 0;
        fNext = 1;
        fExpected.clear();
        const std::string made = Do("make()");
        fLog.lines.clear();
        return KestroTest::PlayChecked(
            made, steps, failedAt, script, fLua, [this](const Step& step) { return Apply(step); },
            [this] { return Check(); });
    }

    // Each sequence ends with frames, for what it started to be judged.
    void RunSeeds(uint32_t first, uint32_t count, int length) {
        SetUpHarness();
        KestroTest::RunSeeds(
            first, count, false, fRuns, "S the scroll view",
            [length](uint32_t seed) {
                std::vector<Step> steps = KestroTest::EvenSteps<Step>(seed, length);
                steps.push_back(Step{Op::kFrames, 0});
                return steps;
            },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

    static std::string Num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    std::string Do(const std::string& lua) {
        fLua += lua + "\n";
        const std::string error = Exec(lua);
        return error.empty() ? "" : "Lua error: " + error + " in: " + lua;
    }

    // A frame: the updates due by then are applied in the order they fall due.
    void OneFrame() {
        Frame(kFrameMs);
        fNow += kFrameMs;
        std::stable_sort(fPending.begin(), fPending.end(),
                         [](const Pending& a, const Pending& b) { return a.due < b.due; });
        std::vector<Pending> later;
        for (const Pending& p : fPending) {
            if (p.due > fNow) {
                later.push_back(p);
                continue;
            }
            if (p.what == 0) {
                ContentSize();
            } else if (p.what == 1) {
                fScrollWidth = std::max(p.value, kWidth);
            } else {
                fScrollHeight = std::max(p.value, kHeight);
            }
        }
        fPending = later;
    }

    // The scroll size from the content: its extent, with the first object's
    // distance from the view's top-left corner when positive, at least the
    // view.
    void ContentSize() {
        if (fRects.empty()) {
            fScrollWidth = std::max(0.0, kWidth);
            fScrollHeight = std::max(0.0, kHeight);
            return;
        }
        double xMin = 1e9, yMin = 1e9, xMax = -1e9, yMax = -1e9;
        for (const Rect& r : fRects) {
            xMin = std::min(xMin, r.x - r.w / 2);
            xMax = std::max(xMax, r.x + r.w / 2);
            yMin = std::min(yMin, r.y - r.h / 2);
            yMax = std::max(yMax, r.y + r.h / 2);
        }
        const Rect& first = fRects.front();
        double width = xMax - xMin, height = yMax - yMin;
        width += std::max(0.0, first.x - first.w / 2);
        height += std::max(0.0, first.y - first.h / 2);
        fScrollWidth = std::max(width, kWidth);
        fScrollHeight = std::max(height, kHeight);
    }

    void Scroll(double x, double y, double time) {
        fX = x;
        fY = y;
        if (time > 0) {
            fSettleAt = std::max(fSettleAt, fNow + time + 2 * kFrameMs);
        }
    }

    std::string Apply(const Step& step) {
        std::mt19937 random(step.r);
        auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        static const int times[] = {0, 0, 100};
        switch (step.op) {
        case Op::kInsert: {
            Rect r;
            r.label = fNext++;
            r.w = 4 + 2 * below(14);
            r.h = 4 + 2 * below(14);
            r.x = 2 * below(60) + r.w / 2;
            r.y = 2 * below(80) + r.h / 2;
            fRects.push_back(r);
            fPending.push_back(Pending{fNow + 1, 0, 0});
            return Do("add(" + std::to_string(r.label) + ", " + Num(r.x) + ", " + Num(r.y) + ", " + Num(r.w) + ", " +
                      Num(r.h) + ")");
        }
        case Op::kRemove: {
            if (fRects.empty()) {
                return "";
            }
            const size_t i = static_cast<size_t>(below(static_cast<int>(fRects.size())));
            const int label = fRects[i].label;
            fRects.erase(fRects.begin() + static_cast<std::ptrdiff_t>(i));
            fPending.push_back(Pending{fNow + 1, 0, 0});
            return Do("drop(" + std::to_string(label) + ")");
        }
        case Op::kScrollToPosition: {
            const int time = times[below(3)];
            const int tag = fNext++;
            const bool withX = below(3) != 0, withY = below(3) != 0;
            double nowX = 0, nowY = 0;
            Current(nowX, nowY);
            const double x = withX ? -2.0 * below(40) : nowX, y = withY ? -2.0 * below(60) : nowY;
            Scroll(x, y, time);
            Completion(tag, time);
            return Do("S:scrollToPosition({ " + (withX ? "x = " + Num(x) + ", " : std::string()) +
                      (withY ? "y = " + Num(y) + ", " : std::string()) + "time = " + std::to_string(time) +
                      ", onComplete = done(" + std::to_string(tag) + ") })");
        }
        case Op::kScrollTo: {
            static const char* const where[] = {"top", "bottom", "left", "right"};
            const int w = below(4);
            const int time = times[below(3)];
            const int tag = fNext++;
            double x = 0, y = 0;
            Current(x, y);
            // The ends of the scroll size the view has (judged on its own,
            // to a unit).
            std::istringstream size(Run("return S._view._scrollWidth, S._view._scrollHeight"));
            double scrollWidth = 0, scrollHeight = 0;
            size >> scrollWidth >> scrollHeight;
            if (w == 0) {
                y = 0;
            } else if (w == 1) {
                y = -scrollHeight + kHeight;
            } else if (w == 2) {
                x = 0;
            } else {
                x = -scrollWidth + kWidth;
            }
            Scroll(x, y, time);
            Completion(tag, time);
            return Do(std::string("S:scrollTo('") + where[w] + "', { time = " + std::to_string(time) +
                      ", onComplete = done(" + std::to_string(tag) + ") })");
        }
        case Op::kScrollWidth:
        case Op::kScrollHeight: {
            const bool width = step.op == Op::kScrollWidth;
            const double value = 20 + 10 * below(20);
            fPending.push_back(Pending{fNow + 2, width ? 1 : 2, value});
            return Do(std::string(width ? "S:setScrollWidth(" : "S:setScrollHeight(") + Num(value) + ")");
        }
        case Op::kDrag:
            return Drag(below);
        case Op::kFrames:
        case Op::kCount:
            KestroTest::Frames(fLua, 1 + below(10), [this] { OneFrame(); });
            return "";
        }
        return "";
    }

    // Where the content is now: a scroll stops the one before where it has
    // got to, and an axis it does not name stays there; the model knows
    // that only at rest.
    void Current(double& x, double& y) {
        x = fX;
        y = fY;
        if (fNow < fSettleAt) {
            std::istringstream at(Run("return S:getContentPosition()"));
            at >> x >> y;
        }
    }

    // onComplete of a scroll: at once without time, else at the frame that ends it.
    void Completion(int tag, int time) {
        fDue.clear(); // a new scroll stops the one before
        if (time == 0) {
            fExpected.push_back("done " + std::to_string(tag));
        } else {
            fDue.emplace_back(tag, fNow + time);
        }
    }

    // A drag over the view after everything has come to rest; where it ends
    // is the view's to say, within its limits.
    template <class Below>
    std::string Drag(Below& below) {
        int wait = 0;
        while ((fNow < fSettleAt || !fPending.empty()) && wait < 60) {
            OneFrame();
            ++wait;
        }
        const double x = 10 + below(28) + 0.5, y = kTop + 10 + below(20) + 0.5;
        const double dx = below(2) ? 0 : (below(2) ? 1 : -1) * (20 + below(40));
        const double dy = (below(2) ? 1 : -1) * (20 + below(40));
        const int still = below(2) ? 0 : 20;
        KestroTest::Drag(*fRuntime, x, y, dx, dy, 0, still, [this] { OneFrame(); }, this);
        int frames = 0;
        for (; frames < 600; ++frames) {
            if (Run("local v = S._view; return v._velocity == 0 and not v._updateRuntime and not v._tween"
                    " and not v._tweenX and not v._isFocus") == "true") {
                break;
            }
            OneFrame();
        }
        fLua += "-- " + std::to_string(wait) + " frames, a drag from (" + Num(x) + ", " + Num(y) + ") by (" +
                Num(dx) + ", " + Num(dy) + ")" + (still ? " held still" : " flung") + ", then " +
                std::to_string(frames) + " frames\n";
        if (frames == 600) {
            return "the view does not come to rest after a drag: " +
                   Run("local v = S._view; return v.x, v.y, v._velocity, v._updateRuntime, v._tween ~= nil, v._isFocus,"
                       " v._moveDirection, v._trackVelocity, v._tweenX ~= nil");
        }
        std::istringstream at(Run("return S:getContentPosition()"));
        double px = 0, py = 0;
        at >> px >> py;
        const double left = -(fScrollWidth - kWidth), upper = -(fScrollHeight - kHeight);
        if (px > 0.01 || px < left - 0.01 || py > 0.01 || py < upper - 0.01) {
            return "after a drag the view rests at (" + Num(px) + ", " + Num(py) + "), outside its limits (" +
                   Num(left) + " to 0, " + Num(upper) + " to 0)";
        }
        fX = px;
        fY = py;
        return "";
    }

    std::string Check() {
        for (auto it = fDue.begin(); it != fDue.end();) {
            if (fNow >= it->second) {
                fExpected.push_back("done " + std::to_string(it->first));
                it = fDue.erase(it);
            } else {
                ++it;
            }
        }
        std::istringstream report(Run("return report()"));
        double x = 0, y = 0, width = 0, height = 0;
        report >> x >> y >> width >> height;
        std::string line;
        std::getline(report, line);
        std::vector<std::string> events;
        while (std::getline(report, line)) {
            events.push_back(line);
        }
        const std::string trouble = KestroTest::LoggedTrouble(fLog.lines);
        if (!trouble.empty()) {
            return trouble;
        }
        fLog.lines.clear();
        ++fChecks;
        const std::string difference = KestroTest::CompareEvents(events, fExpected);
        if (!difference.empty()) {
            return difference;
        }
        fExpected.clear();
        // The content's size is measured on whole units when it stands at
        // a fractional position (mid-scroll): a unit either way.
        if (fPending.empty() && (std::fabs(width - fScrollWidth) > 1.01 || std::fabs(height - fScrollHeight) > 1.01)) {
            return "the scroll size is " + Num(width) + " x " + Num(height) + ", the model says " +
                   Num(fScrollWidth) + " x " + Num(fScrollHeight);
        }
        if (fNow >= fSettleAt && (std::fabs(x - fX) > 0.01 || std::fabs(y - fY) > 0.01)) {
            return "getContentPosition() is " + Num(x) + ", " + Num(y) + ", the model says " + Num(fX) + ", " +
                   Num(fY);
        }
        return "";
    }

    std::vector<Rect> fRects;
    std::vector<Pending> fPending;
    std::vector<std::pair<int, double>> fDue;
    double fX = 0, fY = 0, fScrollWidth = kWidth, fScrollHeight = kHeight;
    double fNow = 0, fSettleAt = 0;
    int fNext = 1;
    std::vector<std::string> fExpected;
    std::string fLua;
    long fChecks = 0;
    KestroTest::SeedCounts fRuns;
};

TEST_F(ScrollViewModelTest, RandomSequencesAgreeWithTheModel) {
    RunSeeds(1, 150, 24);
    std::printf("%ld comparisons\n", fChecks);
}

} // namespace

} // namespace WidgetScrollviewModelTests
