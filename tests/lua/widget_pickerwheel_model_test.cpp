// The picker wheel held to a reference model over random sequences of
// selectValue (in range or not, instant or not), scrollToIndex, real taps on
// rows near the centre line and frames, on a two-column legacy wheel drawn
// into the 64 x 64 headless frame buffer (320 x 320 content). After every
// step getValues and the onValueSelected events are compared with the
// model; once a column has come to rest, also its position (the selected
// row on the centre line). A failure names its seed and prints the shortest
// failing sequence as Lua.
#include "Vun_HitEvent.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

// The widgets are drawn from the theme's sheet, where the game tools' build
// has it.
#if __has_include("Vun_ThemeResources.h")
#include "Vun_ThemeResources.h"
// Defined as 1 or 0, so it works both in #if and as the plain condition with which the test skips
// itself.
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

namespace WidgetPickerwheelModelTests {

namespace {

constexpr double kScale = 64.0 / 320.0; // content to screen points
constexpr double kFrameMs = 16;
// With kRowHeight this gives the resting y of a column's view: 91 for row 1, 51 for row 2, -189
// for row 8.
constexpr double kPadding = 91;  // a column's top and bottom padding
constexpr double kRowHeight = 40;
// Has to agree with the labels in Label() and the columns in make(): rows are drawn from these
// counts and then looked up in both.
const int kRows[2] = {5, 8};

// The column counts from 0 and the row from 1, as in fIndex. The row must lie within
// kRows[column]: the first column's last three entries are null.
const char* Label(int column, int row) {
    static const char* const labels[2][8] = {{"a1", "a2", "a3", "a4", "a5"},
                                             {"b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8"}};
    return labels[column][row - 1];
}

enum class Op { kSelect, kSelectOutside, kScrollTo, kTap, kFrames, kCount };

// r seeds a generator of the step's own in Apply, so dropping other steps from a sequence does not
// change the numbers this one draws.
struct Step {
    Op op = Op::kFrames;
    uint32_t r = 0;
};

// The model is fIndex, the selected row of each column, and fSettleAt, the time from which that
// column's position is judged. Play resets them, Apply changes them along with the widget, and
// Check compares the two. Expected events gather in fExpected until a comparison has passed.
class PickerWheelModelTest : public LuaDisplayTest::Fixture<> {
protected:
    void SetUpHarness() {
        InitializeDisplay("{ width = 320, height = 320, scale = 'letterbox' }");
#if WIDGET_MODEL_THEME
        // The list ends at an entry without a name. The sheet is written out before the Lua below
        // loads the widget library.
        for (const Vun_ThemeResource* resource = Vun_ThemeResources(); resource->fName; ++resource) {
            if (std::string(resource->fName) == "widget_theme_ios7.png") {
                WriteFile(resource->fName, ImageFiles::Bytes(resource->fBytes, resource->fBytes + resource->fSize));
            }
        }
#endif
        ASSERT_EQ(Exec(R"lua(
            widget = require("widget")
            function make()
                if P then P:removeSelf() end
                EV = {}
                P = widget.newPickerWheel({ left = 0, top = 40,
                    columns = {
                        { labels = { "a1", "a2", "a3", "a4", "a5" }, startIndex = 2, width = 140 },
                        { labels = { "b1", "b2", "b3", "b4", "b5", "b6", "b7", "b8" }, startIndex = 1, width = 140 },
                    },
                    onValueSelected = function(e) EV[#EV + 1] = "selected " .. e.column .. " " .. e.row end })
            end
            -- index value y per column, then the events.
            function report()
                local out = {}
                for i, v in ipairs(P:getValues()) do
                    out[#out + 1] = "c " .. v.index .. " " .. tostring(v.value) .. " "
                        .. string.format("%.2f", P._view._columns[i]._view.y)
                end
                for _, e in ipairs(EV) do out[#out + 1] = "e " .. e end
                EV = {}
                return table.concat(out, "\n")
            end
            -- The content point of the middle of row r of column c as it stands.
            function rowAt(c, r)
                local row = P._view._columns[c]:getRowAtIndex(r)
                return row:localToContent(row._cell.width * 0.5, 20)
            end
        )lua"),
                  "");
    }

    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        // The same rows as startIndex in make(). A new wheel counts as settled at time 0, so its
        // position is judged from the first comparison on.
        fIndex[0] = 2;
        fIndex[1] = 1;
        fSettleAt[0] = fSettleAt[1] = 0;
        fNow = 0;
        fExpected.clear();
        const std::string made = Do("make()");
        // Lines logged while the wheel was made are dropped, so that they are not charged to the
        // first step.
        fLog.lines.clear();
        return KestroTest::PlayChecked(
            made, steps, failedAt, script, fLua, [this](const Step& step) { return Apply(step); },
            [this] { return Check(); });
    }

    // Each sequence ends with frames, for what it started to be judged.
    void RunSeeds(uint32_t first, uint32_t count, int length) {
        SetUpHarness();
        KestroTest::RunSeeds(
            first, count, false, fRuns, "P the picker wheel",
            [length](uint32_t seed) {
                std::vector<Step> steps = KestroTest::EvenSteps<Step>(seed, length);
                steps.push_back(Step{Op::kFrames, 0});
                return steps;
            },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

    std::string Do(const std::string& lua) {
        // Added before it runs, so that a line that raises an error is in the printed script too.
        fLua += lua + "\n";
        const std::string error = Exec(lua);
        return error.empty() ? "" : "Lua error: " + error + " in: " + lua;
    }

    // The model's clock moves only here, 16 ms with each frame drawn, so fNow can be held against
    // the end of a scroll.
    void Frames(int n) {
        KestroTest::Frames(fLua, n, [this] {
            Frame(kFrameMs);
            fNow += kFrameMs;
        });
    }

    // A column selects a row: its value at once, on the centre line once
    // its scroll has ended.
    void Selected(int column, int row, double time) {
        fIndex[column] = row;
        // Two frames of slack follow the scroll. An animated selection at 160 ms gives 160 + 280 +
        // 32 = 472, so the position is first judged at the frame that ends at 480 ms.
        fSettleAt[column] = fNow + time + 2 * kFrameMs;
        fExpected.push_back("selected " + std::to_string(column + 1) + " " + std::to_string(row));
    }

    // Runs one step on the widget and the model; returns "" or the Lua error. The order of the
    // draws is part of what a seed means: another call of below() ahead of the others changes
    // every choice after it.
    std::string Apply(const Step& step) {
        std::mt19937 random(step.r);
        auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        const int c = below(2);
        switch (step.op) {
        case Op::kSelect: {
            const int row = 1 + below(kRows[c]);
            const bool instant = below(2) == 0;
            Selected(c, row, instant ? 0 : 280);
            return Do("P:selectValue(" + std::to_string(c + 1) + ", " + std::to_string(row) +
                      (instant ? ", true)" : ")"));
        }
        case Op::kSelectOutside: {
            // None of these is a row of either column (9 is past both 5 and 8), so the model stays
            // as it is and Check accepts neither a new value nor an event.
            static const char* const rows[] = {"0", "-1", "9", "2.5", "nil", "'2'"};
            return Do("P:selectValue(" + std::to_string(c + 1) + ", " + rows[below(6)] + ")");
        }
        case Op::kScrollTo: {
            // The column goes there, comes to rest and selects the row.
            const int row = 1 + below(kRows[c]);
            const int time = below(2) ? 0 : 100;
            std::string failure = Do("P:scrollToIndex(" + std::to_string(c + 1) + ", " + std::to_string(row) + ", " +
                                     std::to_string(time) + ")");
            Selected(c, row, 0);
            // Enough frames for the scroll to end and the row to be selected before Check looks
            // for the event: 100 / 16 gives 6, and 4 more make 10 frames, or 160 ms.
            Frames(static_cast<int>(time / kFrameMs) + 4);
            // Replaces the time set by Selected: the position is left unjudged for another 280 ms
            // and two frames, counted from after the frames just run.
            fSettleAt[c] = fNow + 280 + 2 * kFrameMs;
            return failure;
        }
        case Op::kTap: {
            // While the column may still move, the step does nothing and adds nothing to the
            // script.
            if (fNow < fSettleAt[c]) {
                return "";
            }
            // A row on the wheel: up to two rows from the centre line.
            const int row = std::max(1, std::min(kRows[c], fIndex[c] + below(5) - 2));
            std::istringstream at(Run("return rowAt(" + std::to_string(c + 1) + ", " + std::to_string(row) + ")"));
            double x = 0, y = 0;
            at >> x >> y;
            char text[96];
            // A touch is not Lua, so the script shows it as a comment, in content units; the tap
            // itself is given in screen points, content 160 being 32.
            std::snprintf(text, sizeof text, "-- a tap at (%.1f, %.1f) on row %d of column %d\n", x, y, row, c + 1);
            fLua += text;
            KestroTest::Tap(*fRuntime, x * kScale, y * kScale, 0, [] {}, this);
            ++fTouches;
            Frames(3);
            Selected(c, row, 280);
            return "";
        }
        case Op::kFrames:
        case Op::kCount:
            Frames(1 + below(24));
            return "";
        }
        return "";
    }

    // Returns "" on agreement, else the first difference. Values and events are compared every
    // time, a position only once its column has settled.
    std::string Check() {
        std::istringstream report(Run("return report()"));
        std::string line;
        std::vector<std::string> events;
        int column = 0;
        std::ostringstream out;
        while (std::getline(report, line)) {
            std::istringstream fields(line.substr(2));
            if (line[0] == 'e') {
                events.push_back(line.substr(2));
                continue;
            }
            // Also keeps column within the two entries of fIndex and fSettleAt.
            if (line[0] != 'c' || column > 1) {
                return "report(): " + line;
            }
            int index = 0;
            std::string value;
            double y = 0;
            fields >> index >> value >> y;
            if (index != fIndex[column] || value != Label(column, fIndex[column])) {
                out << "getValues()[" << column + 1 << "] is " << index << " " << value << ", the model says "
                    << fIndex[column] << " " << Label(column, fIndex[column]);
                return out.str();
            }
            // Row 3 rests at 91 - 2 * 40 = 11. report() prints y to two decimals, hence the
            // tolerance of 0.01.
            const double want = kPadding - (fIndex[column] - 1) * kRowHeight;
            if (fNow >= fSettleAt[column] && std::fabs(y - want) > 0.01) {
                out << "column " << column + 1 << " rests at " << y << ", the model says " << want << " (row "
                    << fIndex[column] << " on the centre line)";
                return out.str();
            }
            ++column;
        }
        const std::string trouble = KestroTest::LoggedTrouble(fLog.lines);
        if (!trouble.empty()) {
            return trouble;
        }
        // The log and fExpected are emptied once they have been judged, so that each step answers
        // only for its own.
        fLog.lines.clear();
        ++fChecks;
        const std::string difference = KestroTest::CompareEvents(events, fExpected);
        if (!difference.empty()) {
            return difference;
        }
        fExpected.clear();
        return "";
    }

    int fIndex[2] = {2, 1};
    // In ms on the clock of fNow, one for each column, since one can rest while the other moves.
    double fSettleAt[2] = {0, 0};
    double fNow = 0;
    std::vector<std::string> fExpected;
    std::string fLua;
    long fChecks = 0, fTouches = 0;
    KestroTest::SeedCounts fRuns;
};

TEST_F(PickerWheelModelTest, RandomSequencesAgreeWithTheModel) {
    if (!WIDGET_MODEL_THEME) {
        GTEST_SKIP() << "this build has no theme images";
    }
    RunSeeds(1, 60, 20);
    if (fRuns.failures == 0) {
        // Taps on a moving column are skipped, so this makes sure that enough were really made:
        // more than one a sequence on average. After a failure the count says nothing, as the run
        // may have stopped early.
        EXPECT_GT(fTouches, 60);
    }
    std::printf("%ld comparisons, %ld touches\n", fChecks, fTouches);
}

} // namespace

} // namespace WidgetPickerwheelModelTests
