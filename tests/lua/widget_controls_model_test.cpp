// The widgets that hold a simple state held to a reference model over random
// sequences of real touches and setter calls: three radio buttons in one
// group, a checkbox, an on/off switch, a segmented control, a stepper, a
// slider and a tab bar, side by side on a 320 x 320 content area drawn into
// the 64 x 64 headless frame buffer. After every step each widget's state
// (and the look that shows it) and the events its listeners got are
// compared with the model. A failure names its seed and prints the shortest
// failing sequence as Lua.
#include "Vun_HitEvent.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

// The widgets are drawn from the theme's sheet, where the game tools' build
// has it.
#if __has_include("Vun_ThemeResources.h")
#include "Vun_ThemeResources.h"
// Defined as 1 or 0 in both branches, so the test can use it in an ordinary if and report itself
// skipped, while the code that names the theme's types is left out by the preprocessor.
#define WIDGET_MODEL_THEME 1
#else
#define WIDGET_MODEL_THEME 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The scale is 0.2, so a widget centre at content (160, 90) is touched at screen point (32, 18).
constexpr double kScale = 64.0 / 320.0; // content to screen points
// These three limits repeat numbers written out in the Lua of make(): maximumValue = 5, four
// segment labels and three tab buttons. Change both sides together.
constexpr int kStepperMax = 5;
constexpr int kSegments = 4;
constexpr int kTabs = 3;

// The defaults describe the widgets as make() builds them: first radio button on, stepper at 2,
// slider at 50, first segment and first tab chosen. Play starts from a fresh State, so a
// difference here fails before a step has changed anything.
struct State {
    bool radio[3] = {true, false, false};
    bool checkbox = false;
    bool onOff = false;
    int segment = 1;
    int stepper = 2;
    int slider = 50;
    int tab = 1;
};

enum class Op { kTapRadio, kRadioState, kTapCheckbox, kCheckboxState, kTapSwitch, kSwitchState, kTapSegment,
                kSetSegment, kTapStepper, kStepperValue, kSliderValue, kDragSlider, kTapTab, kSetTab, kFrames,
                kCount };

// r seeds a generator of the step's own in Apply, which makes the step's choices independent of
// its neighbours. A step therefore picks the same button or value again when the sequence is
// replayed with other steps taken out.
struct Step {
    Op op = Op::kFrames;
    uint32_t r = 0;
};

// Apply makes each change twice, in fModel and on the real widgets, and queues the events it
// should cause in fExpected. Check then reads the widgets back and compares. fLua collects the
// script that a failure prints.
class ControlsModelTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUpHarness() {
        InitializeDisplay("{ width = 320, height = 320, scale = 'letterbox' }");
#if WIDGET_MODEL_THEME
        // The table ends with an entry whose fName is null. The one sheet the widgets use is
        // written out as a file before the Lua below loads the widget library.
        for (const Vun_ThemeResource* resource = Vun_ThemeResources(); resource->fName; ++resource) {
            if (std::string(resource->fName) == "widget_theme_ios7.png") {
                WriteFile(resource->fName, ImageFiles::Bytes(resource->fBytes, resource->fBytes + resource->fSize));
            }
        }
#endif
        // Everything here is global because later chunks call it. on() gives two digits, isOn and
        // whether the on picture shows, so a button whose look lags behind its state reads 10 or
        // 01. report() lists all pressed tabs, so two at once would show as 1,2. It also empties
        // EV, which limits each report to the events since the one before. The 60 in segmentAt is
        // the segmentWidth given above.
        ASSERT_EQ(Exec(R"lua(
            widget = require("widget")
            function log(text) EV[#EV + 1] = text end
            function make()
                if W then for _, w in pairs(W) do w:removeSelf() end end
                EV, W = {}, {}
                local radios = display.newGroup()
                W.radios = radios
                for i = 1, 3 do
                    W["radio" .. i] = widget.newSwitch({ parent = radios, x = 30 + 40 * (i - 1), y = 30, style = "radio",
                        id = "radio" .. i, initialSwitchState = i == 1,
                        onPress = function(e) log("press " .. e.target.id .. " " .. tostring(e.target.isOn)) end,
                        onRelease = function(e) log("release " .. e.target.id) end })
                    radios:insert(W["radio" .. i])
                end
                W.checkbox = widget.newSwitch({ x = 160, y = 30, style = "checkbox", id = "checkbox",
                    onPress = function(e) log("press checkbox " .. tostring(e.target.isOn)) end,
                    onRelease = function(e) log("release checkbox") end })
                W.onOff = widget.newSwitch({ x = 240, y = 30, id = "onOff",
                    onPress = function(e) log("press onOff") end })
                W.segments = widget.newSegmentedControl({ x = 160, y = 90, segmentWidth = 60,
                    segments = { "A", "B", "C", "D" },
                    onPress = function(e) log("segment " .. e.target.segmentNumber .. " " .. e.target.segmentLabel) end })
                W.stepper = widget.newStepper({ x = 80, y = 150, initialValue = 2, minimumValue = 0, maximumValue = 5,
                    onPress = function(e) log(e.phase .. " " .. e.value) end })
                W.slider = widget.newSlider({ x = 160, y = 210, width = 200, value = 50,
                    listener = function(e) log("slider " .. e.phase .. " " .. e.value) end })
                local buttons = {}
                for i = 1, 3 do
                    buttons[i] = { id = "tab" .. i, label = "T" .. i, selected = i == 1,
                        onPress = function(e) log("tab " .. e.target.id) end }
                end
                W.tabs = widget.newTabBar({ left = 10, top = 260, width = 300, buttons = buttons })
            end
            -- radio1..3 checkbox onOff (isOn and the look), segment, stepper, slider, tab pressed.
            local function on(s) return (s.isOn and "1" or "0") .. (s._view._on and (s._view._on.isVisible and "1" or "0") or "") end
            function report()
                local tabs = {}
                for i, tab in ipairs(W.tabs._view._tabs) do tabs[#tabs + 1] = tab._isPressed and i or nil end
                local out = { "s " .. on(W.radio1) .. " " .. on(W.radio2) .. " " .. on(W.radio3) .. " " .. on(W.checkbox)
                    .. " " .. (W.onOff.isOn and 1 or 0) .. " " .. tostring(W.segments.segmentNumber) .. " "
                    .. tostring(W.segments:getActiveSegment()) .. " " .. W.stepper:getValue() .. " "
                    .. tostring(W.slider.value) .. " " .. table.concat(tabs, ",") }
                for _, e in ipairs(EV) do out[#out + 1] = "e " .. e end
                EV = {}
                return table.concat(out, "\n")
            end
            -- Where to touch: the centre of a widget, its segments, halves and tabs.
            function centre(o) local b = o.contentBounds; return (b.xMin + b.xMax) * 0.5, (b.yMin + b.yMax) * 0.5 end
            function segmentAt(i)
                local b = W.segments.contentBounds
                return b.xMin + 60 * (i - 0.5), (b.yMin + b.yMax) * 0.5
            end
            function stepperAt(up)
                local b = W.stepper.contentBounds
                return up and b.xMax - (b.xMax - b.xMin) * 0.25 or b.xMin + (b.xMax - b.xMin) * 0.25, (b.yMin + b.yMax) * 0.5
            end
            function tabAt(i)
                local b = W.tabs.contentBounds
                return W.tabs.contentBounds.xMin + W.tabs._view._tabs[i].x, (b.yMin + b.yMax) * 0.5
            end
            function track()
                local handle = W.slider._handle
                local hx, hy = handle:localToContent(0, 0)
                return hx, hy, W.slider._left.contentBounds.xMax, W.slider._right.contentBounds.xMin
            end
        )lua"),
                  "");
    }

    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        fModel = State();
        fExpected.clear();
        // make() removes the widgets of the previous play before building new ones, so replays do
        // not pile up on the screen.
        const std::string made = Do("make()");
        // Lines logged while the widgets were being built are dropped, so that Check judges what
        // the steps log.
        fLog.lines.clear();
        return KestroTest::PlayChecked(
            made, steps, failedAt, script, fLua, [this](const Step& step) { return Apply(step); },
            [this] { return Check(); });
    }

    void RunSeeds(uint32_t first, uint32_t count, int length) {
        SetUpHarness();
        // The set-up above runs once for all seeds, and Play rebuilds the widgets for each
        // sequence it is given.
        KestroTest::RunSeeds(
            first, count, false, fRuns, "W the widgets",
            [length](uint32_t seed) { return KestroTest::EvenSteps<Step>(seed, length); },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

    // Runs Lua of a step; it joins the step's script.
    std::string Do(const std::string& lua) {
        // The line is added before it runs, so a step that fails with a Lua error still appears in
        // the printed script.
        fLua += lua + "\n";
        const std::string error = Exec(lua);
        return error.empty() ? "" : "Lua error: " + error + " in: " + lua;
    }

    // Two numbers from Lua.
    void Point(const std::string& expression, double& x, double& y) {
        // The query goes through Run and not Do, which keeps it out of the printed script. The
        // values are expected with white space between them.
        std::istringstream values(Run("return " + expression));
        values >> x >> y;
    }

    // One finger at a content point.
    void Touch(int phase, double x, double y, double xStart, double yStart) {
        KestroTest::Touch(*fRuntime, phase, x * kScale, y * kScale, xStart * kScale, yStart * kScale, this);
    }

    // A real tap: began, a frame or none, ended, and the tap.
    void Tap(const std::string& where, int frames) {
        // The position is asked for at the moment of the tap, so it follows the widget's present
        // bounds.
        double x = 0, y = 0;
        Point(where, x, y);
        char text[96];
        std::snprintf(text, sizeof text, "-- a touch at (%.1f, %.1f) over %d frames\n", x, y, frames);
        // Touches enter below the Lua layer and have no Lua call to print, so the script carries
        // them as a comment with their place and length.
        fLua += text;
        KestroTest::Tap(*fRuntime, x * kScale, y * kScale, frames, [this] { Frame(); }, this);
        ++fTouches;
    }

    // Turning one button on turns the other two off, as in a real group.
    void SetRadio(int on) {
        for (int i = 0; i < 3; ++i) {
            fModel.radio[i] = i == on;
        }
    }

    std::string Apply(const Step& step) {
        // The order of the draws is part of what a step means: adding or moving a call of below()
        // changes what every later draw in that step returns, and so what a known seed does.
        std::mt19937 random(step.r);
        auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        State& m = fModel;
        // Drawn for every kind of step, used or not. A third of the taps last one frame, the
        // others begin and end without a frame between.
        const int frames = below(3) == 0 ? 1 : 0;
        switch (step.op) {
        case Op::kTapRadio: {
            const int i = below(3);
            const std::string id = "radio" + std::to_string(i + 1);
            // Tapping a button that is already on is no special case: it stays on and still
            // reports both press and release.
            SetRadio(i);
            Tap("centre(W." + id + ")", frames);
            fExpected.push_back("press " + id + " true");
            fExpected.push_back("release " + id);
            return "";
        }
        case Op::kRadioState: {
            const int i = below(3);
            const bool on = below(2) == 0;
            // Switching one radio button off leaves the others as they are.
            if (on) {
                SetRadio(i);
            } else {
                m.radio[i] = false;
            }
            // No event is queued for setState, so a listener that fires on a change made by code
            // shows up as a difference.
            return Do("W.radio" + std::to_string(i + 1) + ":setState({ isOn = " + (on ? "true" : "false") + " })");
        }
        case Op::kTapCheckbox:
            m.checkbox = !m.checkbox;
            Tap("centre(W.checkbox)", frames);
            // The press listener already sees the new state: a checkbox that was off logs "press
            // checkbox true".
            fExpected.push_back(std::string("press checkbox ") + (m.checkbox ? "true" : "false"));
            fExpected.push_back("release checkbox");
            return "";
        case Op::kCheckboxState:
            m.checkbox = below(2) == 0;
            return Do(std::string("W.checkbox:setState({ isOn = ") + (m.checkbox ? "true" : "false") + " })");
        case Op::kTapSwitch:
            m.onOff = !m.onOff;
            Tap("centre(W.onOff)", frames);
            fExpected.push_back("press onOff");
            return "";
        case Op::kSwitchState:
            m.onOff = below(2) == 0;
            // The model changes at once whether or not the switch is animated, as isOn must not
            // wait for the animation. This step runs no frame of its own.
            return Do(std::string("W.onOff:setState({ isOn = ") + (m.onOff ? "true" : "false") +
                      ", isAnimated = " + (below(2) ? "true" : "false") + " })");
        case Op::kTapSegment: {
            const int i = 1 + below(kSegments);
            m.segment = i;
            Tap("segmentAt(" + std::to_string(i) + ")", frames);
            // The label follows from the number, so segment 3 logs "segment 3 C". Tapping the
            // chosen segment again is expected to log it again.
            fExpected.push_back("segment " + std::to_string(i) + " " + std::string(1, static_cast<char>('A' + i - 1)));
            return "";
        }
        case Op::kSetSegment:
            m.segment = 1 + below(kSegments);
            return Do("W.segments:setActiveSegment(" + std::to_string(m.segment) + ")");
        case Op::kTapStepper: {
            // Held, the stepper repeats a second after the press and every
            // second after that (the interval halves after five repeats).
            const bool up = below(2) == 0;
            // Each pair is the number of frames to hold and the repeats expected within them. The
            // frame counts depend on the repeat timing described above and must change with it.
            static const int holds[][2] = {{0, 0}, {1, 0}, {94, 1}, {156, 2}};
            const int* hold = holds[below(4)];
            // The press itself counts as the first round, hence <=. Held up from 4 with two
            // repeats, the stepper logs "increment 5" and then "maxLimit 5" twice.
            for (int i = 0; i <= hold[1]; ++i) {
                std::string phase;
                if (up) {
                    // The phase is chosen before the value changes. Chosen afterwards, the step
                    // from 4 to 5 would already be named maxLimit.
                    phase = m.stepper < kStepperMax ? "increment" : "maxLimit";
                    m.stepper += m.stepper < kStepperMax ? 1 : 0;
                } else {
                    phase = m.stepper > 0 ? "decrement" : "minLimit";
                    m.stepper -= m.stepper > 0 ? 1 : 0;
                }
                fExpected.push_back(phase + " " + std::to_string(m.stepper));
            }
            Tap(std::string("stepperAt(") + (up ? "true" : "false") + ")", hold[0]);
            return "";
        }
        case Op::kStepperValue:
            m.stepper = below(kStepperMax + 1);
            return Do("W.stepper:setValue(" + std::to_string(m.stepper) + ")");
        case Op::kSliderValue: {
            // v runs from -10 to 110 and is handed over unclamped, so the slider has to limit it
            // itself: 107 must read back as 100.
            const int v = below(121) - 10;
            m.slider = std::max(0, std::min(100, v));
            return Do("W.slider:setValue(" + std::to_string(v) + ")");
        }
        case Op::kDragSlider:
            return Drag(below);
        case Op::kTapTab: {
            const int i = 1 + below(kTabs);
            Tap("tabAt(" + std::to_string(i) + ")", frames);
            // A tap on the tab that is already pressed gives no event, unlike a tap on the chosen
            // segment.
            if (i != m.tab) {
                fExpected.push_back("tab tab" + std::to_string(i));
            }
            m.tab = i;
            return "";
        }
        case Op::kSetTab: {
            const int i = 1 + below(kTabs);
            const bool invoke = below(2) == 0;
            m.tab = i;
            // Called with true, setSelected reports the press even for the tab already selected.
            // Without it the change is silent.
            if (invoke) {
                fExpected.push_back("tab tab" + std::to_string(i));
            }
            return Do("W.tabs:setSelected(" + std::to_string(i) + (invoke ? ", true)" : ")"));
        }
        case Op::kFrames:
        // kCount is not a step of its own and shares this branch so that the switch names every
        // value. The 1 to 15 frames let running animations go on, and nothing in the model may
        // change.
        case Op::kCount: {
            KestroTest::Frames(fLua, 1 + below(15), [this] { Frame(); });
            return "";
        }
        }
        return "";
    }

    // The handle taken at its centre and dragged by dx (past the ends too).
    template <class Below>
    std::string Drag(Below& below) {
        // The track runs from the right edge of its left piece to the left edge of its right
        // piece, as measured now. The arithmetic below divides by that length, so it has to be
        // greater than zero.
        std::istringstream values(Run("return track()"));
        double hx = 0, hy = 0, start = 0, end = 0;
        values >> hx >> hy >> start >> end;
        const double dx = below(261) - 130;
        const double to = std::max(start, std::min(end, hx + dx));
        // Rounded to the nearest whole number, halves upwards. With a track from 60 to 260 and the
        // handle at 160, a drag by 70 ends at 230, and 170 * 100 / 200 gives 85. The half-way move
        // at 195 gives 67.5, which becomes 68.
        const int value = static_cast<int>(std::floor((to - start) * 100 / (end - start) + 0.5));
        char text[96];
        std::snprintf(text, sizeof text, "-- the slider's handle at (%.1f, %.1f) dragged by %g\n", hx, hy, dx);
        fLua += text;
        // The began event carries the value from before the drag, so fModel.slider may not be
        // updated until the end.
        fExpected.push_back("slider began " + std::to_string(fModel.slider));
        Touch(Vun::TouchEvent::kBegan, hx, hy, hx, hy);
        Frame();
        Touch(Vun::TouchEvent::kMoved, hx + dx / 2, hy, hx, hy);
        const double half = std::max(start, std::min(end, hx + dx / 2));
        fExpected.push_back("slider moved " +
                            std::to_string(static_cast<int>(std::floor((half - start) * 100 / (end - start) + 0.5))));
        Frame();
        // The last move and the end of the touch come without a frame between them. Both events
        // are still expected, with the same value.
        Touch(Vun::TouchEvent::kMoved, hx + dx, hy, hx, hy);
        fExpected.push_back("slider moved " + std::to_string(value));
        Touch(Vun::TouchEvent::kEnded, hx + dx, hy, hx, hy);
        fExpected.push_back("slider ended " + std::to_string(value));
        fModel.slider = value;
        ++fTouches;
        return "";
    }

    std::string Check() {
        const State& m = fModel;
        std::istringstream report(Run("return report()"));
        std::string line;
        std::string state;
        std::vector<std::string> events;
        // State and events are told apart by their first two characters. A line with neither
        // prefix, such as a Lua error in place of the report, is handed back as the failure.
        while (std::getline(report, line)) {
            if (line.rfind("s ", 0) == 0) {
                state = line.substr(2);
            } else if (line.rfind("e ", 0) == 0) {
                events.push_back(line.substr(2));
            } else {
                return "report(): " + line;
            }
        }
        // The log is looked at before the comparisons, so a problem the runtime logged is reported
        // ahead of the differences it may have caused.
        const std::string trouble = KestroTest::LoggedTrouble(fLog.lines);
        if (!trouble.empty()) {
            return trouble;
        }
        fLog.lines.clear();
        auto look = [](bool on) { return std::string(on ? "11" : "00"); };
        // Built in the order in which report() writes its fields. The segment appears twice, for
        // segmentNumber and getActiveSegment. Fresh widgets give "11 00 00 00 0 1 1 2 50 1".
        const std::string want = look(m.radio[0]) + " " + look(m.radio[1]) + " " + look(m.radio[2]) + " " +
                                 look(m.checkbox) + " " + (m.onOff ? "1" : "0") + " " + std::to_string(m.segment) + " " +
                                 std::to_string(m.segment) + " " + std::to_string(m.stepper) + " " +
                                 std::to_string(m.slider) + " " + std::to_string(m.tab);
        const std::string difference = KestroTest::CompareEvents(events, fExpected);
        if (!difference.empty()) {
            return difference;
        }
        ++fChecks;
        if (state != want) {
            return "the widgets are (radios, checkbox: isOn and the on look; onOff; segmentNumber, "
                   "getActiveSegment; stepper; slider; tab pressed)\n  " +
                   state + "\nthe model says\n  " + want;
        }
        // Cleared once a step has passed, so the next comparison holds just the events of the next
        // step. After a failure Play clears the list when it starts again.
        fExpected.clear();
        return "";
    }

    State fModel;
    // Events in the order the listeners should log them, in the very words make() passes to log().
    std::vector<std::string> fExpected;
    std::string fLua;
    long fChecks = 0, fTouches = 0;
    KestroTest::SeedCounts fRuns;
};

TEST_F(ControlsModelTest, RandomSequencesAgreeWithTheModel) {
    if (!WIDGET_MODEL_THEME) {
        GTEST_SKIP() << "this build has no theme images";
    }
    RunSeeds(1, 150, 30);
    if (fRuns.failures == 0) {
        // Guards against a run that passes because the taps were not made. There are 7 touching
        // kinds among 15, so 150 * 30 steps drawn evenly make about 2100 touches, not far above
        // this limit. A new kind of step without a touch can bring the count below it.
        EXPECT_GT(fTouches, 2000);
    }
    std::printf("%ld comparisons, %ld touches\n", fChecks, fTouches);
}

} // namespace
