// A reference model of the table view widget and the harness that holds the
// widget to it: random sequences of what games do with a table view (rows
// inserted with their height, category flag, colours and params; rows
// deleted with and without their slide, all rows deleted, data reloaded,
// scrolls to an index or a position at once or over time, real touches on
// rows held or tapped, frames drawn between steps or not), run as Lua in a
// runtime that draws into the 64 x 64 headless frame buffer (content 1:1
// with pixels) and applied to the model. After every step the row count,
// each row's record (index, params, category, height), the touch events and
// the warnings are compared; once what moves has come to rest, also the
// content position, which rows have display objects and where, the sticky
// category header, and the pixels at each row on screen. Every group a row
// is drawn with must have been announced to onRowRender once, with its row.
// A failure reports its seed and the shortest sequence that still fails, as
// Lua.
//
// The model knows the rows in order and where the content stands; what it
// cannot know (positions while a slide or a scroll runs) is not judged until
// that has ended.
#pragma once

#include "Vun_HitEvent.h"

#include "lua_display_fixture.h"
#include "model_driver.h"

// The theme's images, where the game tools' build has them: the scroll bar
// is drawn from the theme's sheet.
#if __has_include("Vun_ThemeResources.h")
#include "Vun_ThemeResources.h"
#define TABLE_VIEW_MODEL_THEME 1
#else
#define TABLE_VIEW_MODEL_THEME 0
#endif

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace TableViewModel {

// The table: 64 wide, 48 high, its top at y 8 of the 64 x 64 screen.
constexpr double kTop = 8;
constexpr double kHeight = 48;
constexpr double kFrameMs = 16;
// Rows held at least this long are pressed (the widget's touch delay is 110).
constexpr int kPressFrames = 9;

// Colours with channels 0, 1/2 and 1, never black (the table's background).
inline void PaletteColour(int index, int rgb[3]) {
    const int n = 1 + (index % 26);
    rgb[0] = n % 3;
    rgb[1] = (n / 3) % 3;
    rgb[2] = (n / 9) % 3;
}

struct Row {
    int index = 0;
    int height = 40;
    int tag = 0;
    bool category = false;
    bool deleting = false; // sliding out: counted out, its record kept until the slide ends
};

struct Deletion {
    int index = 0;
    double start = 0, slideLeft = 0, slideUp = 0;
};

struct Completion {
    int tag = 0;
    double due = 0; // the first frame at or after this time calls it
    bool cancelled = false;
    bool seen = false;
};

class Model {
public:
    std::vector<Row> rows; // in order, sliding rows included
    int maxIndex = 0;
    int count = 0;
    double y = 0;
    double settleAt = 0; // positions are judged from this time on
    bool framed = true;  // a frame has run since rows or the position last changed
    std::vector<Deletion> deletions; // slides under way (one call's rows)
    double slideEnd = -1;            // when the running slide-left ends (deletions refused before)
    std::vector<Completion> completions;

    int Total() const {
        int total = 0;
        for (const Row& row : rows) {
            total += row.height;
        }
        return total;
    }
    double ScrollHeight() const { return std::max<double>(Total(), kHeight); }
    double Lowest() const { return -(ScrollHeight() - kHeight); }
    bool Short() const { return Total() < kHeight; }

    int Position(int index) const {
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].index == index) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    // Top of the row in the content, from the first row's top.
    double Offset(int position) const {
        double offset = 0;
        for (int i = 0; i < position; ++i) {
            offset += rows[static_cast<size_t>(i)].height;
        }
        return offset;
    }
    // Top of the row relative to the widget's top.
    double Top(int position) const { return y + Offset(position); }

    // Where scrollToIndex puts the content: the row at the top, below the
    // header of its section (a category row itself at the very top), within
    // the list.
    double IndexTarget(int position) const {
        double target = -Offset(position);
        if (!rows[static_cast<size_t>(position)].category) {
            for (int i = position - 1; i >= 0; --i) {
                if (rows[static_cast<size_t>(i)].category) {
                    target += rows[static_cast<size_t>(i)].height;
                    break;
                }
            }
        }
        return std::min(0.0, std::max(target, Lowest()));
    }

    // The category shown as the sticky header and its top relative to the
    // widget's top; -1 for none.
    int Header(double& top) const {
        int found = -1;
        for (size_t i = 0; i < rows.size(); ++i) {
            if (rows[i].category && Top(static_cast<int>(i)) <= 0) {
                found = static_cast<int>(i);
            }
        }
        if (found < 0) {
            return -1;
        }
        top = 0;
        for (size_t i = static_cast<size_t>(found) + 1; i < rows.size(); ++i) {
            if (rows[i].category) {
                const double next = Top(static_cast<int>(i));
                if (next < rows[static_cast<size_t>(found)].height) {
                    top = next - rows[static_cast<size_t>(found)].height;
                }
                break;
            }
        }
        return found;
    }

    // Near the visible area: has display objects after a frame.
    bool Near(int position) const {
        const double top = Top(position);
        const double h = rows[static_cast<size_t>(position)].height;
        return top + h > 0 && top - h < kHeight;
    }
    // Far beyond it: has none after a frame.
    bool Far(int position) const {
        const double top = Top(position);
        const double h = rows[static_cast<size_t>(position)].height;
        return top + h < -2 * h || top > kHeight + 2 * h;
    }
};

enum class Op { kInsert, kDelete, kDeleteAll, kReload, kScrollToIndex, kScrollToY, kFrames, kTouch, kQuery };

inline const char* OpName(Op op) {
    static const char* const names[] = {"insert", "delete", "deleteAll", "reload", "scrollToIndex", "scrollToY",
                                        "frames", "touch", "query"};
    return names[static_cast<int>(op)];
}

// The r of a last run of frames, long enough for everything to end.
constexpr uint32_t kUntilEnd = 1000;

// One step; what it works on is drawn from r when it is applied, so that
// any subsequence of a sequence is a sequence.
struct Step {
    Op op = Op::kFrames;
    uint32_t r = 0;
};

class Generator {
public:
    explicit Generator(uint32_t seed) : fRandom(seed) {}

    std::vector<Step> Sequence(int length) {
        std::vector<Step> steps;
        steps.push_back(Step{Op::kInsert, static_cast<uint32_t>(fRandom())});
        for (int i = 0; i < length; ++i) {
            steps.push_back(Next());
            if (Below(2) == 0) {
                steps.push_back(Step{Op::kFrames, 1});
            }
        }
        steps.push_back(Step{Op::kFrames, kUntilEnd});
        return steps;
    }

private:
    int Below(int n) { return static_cast<int>(fRandom() % static_cast<uint32_t>(n)); }

    Step Next() {
        const int roll = Below(100);
        Op op;
        if (roll < 18) {
            op = Op::kInsert;
        } else if (roll < 34) {
            op = Op::kDelete;
        } else if (roll < 36) {
            op = Op::kDeleteAll;
        } else if (roll < 41) {
            op = Op::kReload;
        } else if (roll < 54) {
            op = Op::kScrollToIndex;
        } else if (roll < 62) {
            op = Op::kScrollToY;
        } else if (roll < 76) {
            op = Op::kFrames;
        } else if (roll < 94) {
            op = Op::kTouch;
        } else {
            op = Op::kQuery;
        }
        return Step{op, static_cast<uint32_t>(fRandom())};
    }

    std::mt19937 fRandom;
};

using HarnessBase = LuaDisplayTest::Fixture<>;

// Plays sequences on the widget and the model side by side. In Lua, T is the
// table view, EV the row events and completions since the last comparison,
// and report() describes the table for the comparison.
class Harness : public HarnessBase {
protected:
    void SetUpHarness() {
        InitializeDisplay();
#if TABLE_VIEW_MODEL_THEME
        // The theme's sheet, for the scroll bar.
        for (const Vun_ThemeResource* resource = Vun_ThemeResources(); resource->fName; ++resource) {
            if (std::string(resource->fName) == "widget_theme_ios7.png") {
                WriteFile(resource->fName, ImageFiles::Bytes(resource->fBytes, resource->fBytes + resource->fSize));
            }
        }
#endif
        ASSERT_EQ(HarnessBase::Exec(R"lua(
            widget = require("widget")
            local function f(v) return string.format("%.2f", v) end
            function newTable(hideScrollBar)
                if T then T:removeSelf() end
                -- As in a new program: the first scroll bar made is the first ever.
                require("widget_momentumScrolling")._didSetLimits = false
                EV, BAD, RENDERS = {}, {}, setmetatable({}, { __mode = "k" })
                T = widget.newTableView({ left = 0, top = 8, width = 64, height = 48, backgroundColor = { 0, 0, 0 },
                    hideScrollBar = hideScrollBar,
                    onRowRender = function(event)
                        local row = event.row
                        RENDERS[row] = (RENDERS[row] or 0) + 1
                        if RENDERS[row] > 1 then
                            BAD[#BAD + 1] = "the group of row " .. tostring(row.index) .. " was announced twice"
                        end
                        if event.target ~= T or event.name ~= "rowRender" then
                            BAD[#BAD + 1] = "a rowRender event of row " .. tostring(row.index) .. " without its table"
                        end
                        local record = T._view._rows[row.index]
                        if not record or record.params ~= row.params or record.isCategory ~= row.isCategory then
                            BAD[#BAD + 1] = "a row rendered as row " .. tostring(row.index) .. " that is not that row"
                        end
                    end,
                    onRowTouch = function(event)
                        EV[#EV + 1] = event.phase .. " " .. tostring(event.row.index) .. " " .. tostring(event.row.params.tag)
                    end })
            end
            function insert(height, isCategory, tag, r, g, b)
                return T:insertRow({ rowHeight = height, isCategory = isCategory, params = { tag = tag },
                    rowColor = { default = { r, g, b }, over = { b, r, g } } })
            end
            function complete(tag) return function() EV[#EV + 1] = "complete " .. tag end end
            -- n count position; r index tag isCategory height (x y of its group's origin, announcements)
            -- or -; h index y announcements; e event; bad what.
            function report()
                local out = { "n " .. T:getNumRows() .. " " .. f(T:getContentPosition()) }
                for index, record in pairs(T._view._rows) do
                    local line = "r " .. index .. " " .. tostring(record.params.tag) .. " "
                        .. (record.isCategory and 1 or 0) .. " " .. record._height .. " " .. record.index
                    local group = record._view
                    if group then
                        local x, y = group:localToContent(0, 0)
                        line = line .. " " .. f(y) .. " " .. (RENDERS[group] or 0)
                        if group.index ~= index or group.params ~= record.params or group.parent ~= T._view
                            or T:getRowAtIndex(index) ~= group then
                            BAD[#BAD + 1] = "the group of row " .. index .. " is not that row's"
                        end
                    else
                        line = line .. " - 0"
                        if T:getRowAtIndex(index) ~= nil then
                            BAD[#BAD + 1] = "getRowAtIndex(" .. index .. ") gives a group the row does not have"
                        end
                    end
                    out[#out + 1] = line
                end
                local categories = T._categoryGroup
                if categories.numChildren > 1 then
                    BAD[#BAD + 1] = categories.numChildren .. " sticky headers"
                end
                local header = categories[1]
                if header then
                    local x, y = header:localToContent(0, 0)
                    out[#out + 1] = "h " .. tostring(header.index) .. " " .. f(y) .. " " .. (RENDERS[header] or 0)
                end
                for _, e in ipairs(EV) do out[#out + 1] = "e " .. e end
                for _, b in ipairs(BAD) do out[#out + 1] = "bad " .. b end
                EV, BAD = {}, {}
                return table.concat(out, "\n")
            end
        )lua"),
                  "");
    }

    // Runs the steps on a new table; "" when the widget agreed with the
    // model after every step, else what differed, and in failedAt the index
    // of the step after which it did.
    std::string Play(const std::vector<Step>& steps, size_t& failedAt, std::string* script = nullptr) {
        fModel = Model();
        fNow = 0;
        fExpected.clear();
        fWarnings.clear();
        fCompletionTag = 0;
        fLua.clear();
        const bool hideScrollBar = !TABLE_VIEW_MODEL_THEME || (!steps.empty() && (steps.front().r & 1) != 0);
        const std::string made = Exec(std::string("newTable(") + (hideScrollBar ? "true" : "false") + ")");
        fLog.lines.clear();
        if (script) {
            *script += std::string("-- a table 64 x 48 at (0, 8)") + (hideScrollBar ? " without scroll bar" : "") + "\n";
        }
        return KestroTest::PlayChecked(
            made, steps, failedAt, script, fLua,
            [this](const Step& step) {
                fDrew = false;
                return Apply(step);
            },
            [this] { return Check(); });
    }

    // Runs count sequences of length random steps from seed first on; each
    // failing seed fails the test with its shortest failing sequence. Stops
    // at the first unless keepGoing.
    void RunSeeds(uint32_t first, uint32_t count, int length, bool keepGoing = false) {
        SetUpHarness();
        KestroTest::RunSeeds(
            first, count, keepGoing, fRuns, "T the table view",
            [length](uint32_t seed) { return Generator(seed).Sequence(length); },
            [this](auto&&... arguments) { return Play(arguments...); });
    }

private:
    static std::string Num(double v) {
        char text[32];
        std::snprintf(text, sizeof text, "%g", v);
        return text;
    }

    // Runs Lua of a step; it joins the step's script.
    std::string Exec(const std::string& lua) {
        fLua += lua + "\n";
        const std::string error = HarnessBase::Exec(lua);
        return error.empty() ? "" : "Lua error: " + error + " in: " + lua;
    }

    // One frame: the model's clock follows, slides and completions due end.
    void Frame() {
        fImage = HarnessBase::Frame(kFrameMs);
        fNow += kFrameMs;
        fDrew = true;
        fModel.framed = true;
        // Slides whose time has come drop their rows.
        for (auto it = fModel.deletions.begin(); it != fModel.deletions.end();) {
            if (fNow - it->start >= it->slideLeft) {
                DropRow(it->index, it->start + it->slideLeft);
                it = fModel.deletions.erase(it);
            } else {
                ++it;
            }
        }
        if (fModel.deletions.empty()) {
            fModel.slideEnd = -1;
        }
        for (Completion& c : fModel.completions) {
            if (!c.cancelled && !c.seen && fNow >= c.due) {
                c.seen = true;
                fExpected.push_back("complete " + std::to_string(c.tag));
            }
        }
    }

    void Settle(double until) { fModel.settleAt = std::max(fModel.settleAt, until + 2 * kFrameMs); }

    // A list shorter than the widget goes back to its top after a deletion.
    void ReturnToTopIfShort(double from) {
        if (fModel.Short()) {
            fModel.y = 0;
            Settle(from + 400);
        }
    }

    void DropRow(int index, double at) {
        const int position = fModel.Position(index);
        if (position < 0) {
            return;
        }
        fModel.rows.erase(fModel.rows.begin() + position);
        fModel.framed = false;
        ReturnToTopIfShort(at);
    }

    // A scroll started by the script stops the one before it.
    void CancelCompletions() {
        for (Completion& c : fModel.completions) {
            if (!c.seen) {
                c.cancelled = true;
            }
        }
    }

    std::string Apply(const Step& step) {
        std::mt19937 random(step.r);
        auto below = [&random](int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); };
        Model& m = fModel;
        switch (step.op) {
        case Op::kQuery:
            fLua += "-- compare without drawing\n";
            return "";
        case Op::kFrames: {
            if (step.r == kUntilEnd) {
                KestroTest::Frames(fLua, static_cast<int>(kUntilEnd / kFrameMs) + 1, [this] { Frame(); },
                                   "frames until all has ended");
                return "";
            }
            static const int counts[] = {1, 1, 2, 3, 8, 30};
            KestroTest::Frames(fLua, counts[below(6)], [this] { Frame(); });
            return "";
        }
        case Op::kInsert: {
            const int n = 1 + below(8);
            std::string lua;
            for (int i = 0; i < n; ++i) {
                static const int heights[] = {6, 8, 10, 12, 16};
                Row row;
                row.index = ++m.maxIndex;
                row.height = heights[below(5)];
                row.category = below(5) == 0;
                row.tag = 1 + below(999);
                int rgb[3];
                PaletteColour(row.index, rgb);
                m.rows.push_back(row);
                ++m.count;
                lua += (lua.empty() ? "" : "; ") + std::string("insert(") + std::to_string(row.height) + ", " +
                       (row.category ? "true" : "false") + ", " + std::to_string(row.tag) + ", " +
                       Num(rgb[0] / 2.0) + ", " + Num(rgb[1] / 2.0) + ", " + Num(rgb[2] / 2.0) + ")";
            }
            m.framed = false;
            return Exec(lua);
        }
        case Op::kDelete:
            return Delete(step, below);
        case Op::kDeleteAll: {
            m.rows.clear();
            m.count = 0;
            m.maxIndex = 0;
            m.y = 0;
            m.deletions.clear();
            m.slideEnd = -1;
            m.framed = false;
            CancelCompletions();
            Settle(fNow + kFrameMs);
            return Exec("T:deleteAllRows()");
        }
        case Op::kReload:
            m.framed = false;
            return Exec("T:reloadData()");
        case Op::kScrollToIndex: {
            if (m.rows.empty()) {
                return "";
            }
            int position = below(static_cast<int>(m.rows.size()));
            if (m.rows[static_cast<size_t>(position)].deleting) {
                return "";
            }
            static const int times[] = {0, 0, 100, 400};
            const int time = times[below(4)];
            CancelCompletions();
            m.y = m.IndexTarget(position);
            m.framed = false;
            const int tag = ++fCompletionTag;
            if (time == 0) {
                fExpected.push_back("complete " + std::to_string(tag));
            } else {
                m.completions.push_back(Completion{tag, fNow + time});
                Settle(fNow + time);
            }
            return Exec("T:scrollToIndex(" + std::to_string(m.rows[static_cast<size_t>(position)].index) + ", " +
                        std::to_string(time) + ", complete(" + std::to_string(tag) + "))");
        }
        case Op::kScrollToY: {
            static const int times[] = {0, 0, 100, 400};
            const int time = times[below(4)];
            const double y = std::round(m.Lowest() * below(5) / 4.0);
            CancelCompletions();
            m.y = y;
            m.framed = false;
            const int tag = ++fCompletionTag;
            if (time == 0) {
                fExpected.push_back("complete " + std::to_string(tag));
            } else {
                m.completions.push_back(Completion{tag, fNow + time});
                Settle(fNow + time);
            }
            return Exec("T:scrollToY({ y = " + Num(y) + ", time = " + std::to_string(time) + ", onComplete = complete(" +
                        std::to_string(tag) + ") })");
        }
        case Op::kTouch:
            return Touch(step, below);
        }
        return "";
    }

    template <class Below>
    std::string Delete(const Step&, Below& below) {
        Model& m = fModel;
        static const int slides[][2] = {{-1, -1}, {0, 0}, {48, 48}, {100, 30}};
        const int* slide = slides[below(4)];
        // A row of the list, or one that is not there.
        const int choice = below(static_cast<int>(m.rows.size()) + 1);
        const int index = choice < static_cast<int>(m.rows.size()) ? m.rows[static_cast<size_t>(choice)].index
                                                                   : m.maxIndex + 1 + below(3);
        const int position = m.Position(index);
        std::string lua = slide[0] < 0 ? "T:deleteRow(" + std::to_string(index) + ")"
                                       : "T:deleteRows({ " + std::to_string(index) + " }, { slideLeftTransitionTime = " +
                                             std::to_string(slide[0]) + ", slideUpTransitionTime = " +
                                             std::to_string(slide[1]) + " })";
        const bool single = slide[0] < 0;
        if (position < 0) {
            fWarnings.push_back(single ? "WARNING: Function 'deleteRow( " + std::to_string(index) +
                                             " )' - Row does not exist"
                                       : "WARNING: Function 'deleteRows()' on 'rowIndex' 1 - Row does not exist");
            return Exec(lua);
        }
        Row& row = m.rows[static_cast<size_t>(position)];
        if (row.category) {
            fWarnings.push_back(single ? "WARNING: Deleting categories is not supported"
                                       : "WARNING: Function 'deleteRows()' on 'rowIndex' 1 - Deleting categories is "
                                         "not supported");
            return Exec(lua);
        }
        if (!m.deletions.empty()) {
            fWarnings.push_back("WARNING: A row cannot be deleted while another row's deletion animation is running");
            return Exec(lua);
        }
        // Whether the row has display objects decides whether it slides.
        const bool rendered = HarnessBase::Run("return T:getRowAtIndex(" + std::to_string(index) + ") ~= nil") == "true";
        --m.count;
        m.framed = false;
        if (!rendered) {
            DropRow(index, fNow);
            return Exec(lua);
        }
        const double left = single ? 500 : slide[0];
        const double up = single ? 500 : slide[1];
        row.deleting = true;
        m.deletions.push_back(Deletion{index, fNow, left, up});
        m.slideEnd = fNow + left;
        // The rows below slide up once it is out; a short list then goes back
        // to its top.
        Settle(fNow + left + std::max(up, m.Total() - row.height < kHeight ? 400.0 : 0.0) + kFrameMs);
        return Exec(lua);
    }

    // A real touch at a row on screen: tapped, or held past the touch delay.
    template <class Below>
    std::string Touch(const Step&, Below& below) {
        Model& m = fModel;
        if (m.rows.empty()) {
            return "";
        }
        // The finger waits for the list to come to rest, and touches what a
        // frame has shown.
        int wait = 0;
        while ((fNow < m.settleAt || !m.deletions.empty()) && wait < 80) {
            Frame();
            ++wait;
        }
        if (fNow < m.settleAt || !m.deletions.empty()) {
            fLua += "-- " + std::to_string(wait) + " frames\n";
            return "";
        }
        if (!m.framed) {
            Frame();
            ++wait;
        }
        if (wait > 0) {
            fLua += "-- " + std::to_string(wait) + " frames\n";
        }
        // The rows with at least 3 units on screen.
        std::vector<std::pair<int, double>> visible;
        for (size_t i = 0; i < m.rows.size(); ++i) {
            const double top = std::max(0.0, m.Top(static_cast<int>(i)));
            const double bottom = std::min(kHeight, m.Top(static_cast<int>(i)) + m.rows[i].height);
            if (bottom - top >= 3) {
                visible.emplace_back(static_cast<int>(i), std::floor((top + bottom) / 2) + 0.5);
            }
        }
        if (visible.empty()) {
            return "";
        }
        const auto [position, at] = visible[static_cast<size_t>(below(static_cast<int>(visible.size())))];
        const double x = 4 + below(56) + 0.5;
        const double y = kTop + at;
        static const int holds[] = {0, 0, 1, 2, kPressFrames, kPressFrames + 1};
        const int hold = holds[below(6)];
        const Row& row = m.rows[static_cast<size_t>(position)];
        // What the touch lands on: the sticky header takes it, else the row.
        double headerTop = 0;
        const int header = m.Header(headerTop);
        const bool onHeader = header >= 0 && at >= headerTop && at < headerTop + m.rows[static_cast<size_t>(header)].height;
        if (header >= 0 && std::fabs(at - headerTop - m.rows[static_cast<size_t>(header)].height) < 1.5) {
            return ""; // too near the header's edge to say
        }
        const int gesture = below(5);
        if (gesture == 3) {
            return Drag(x, y, hold, !onHeader && !row.category ? &row : nullptr, below);
        }
        if (gesture == 4) {
            return Swipe(y, !onHeader && !row.category ? &row : nullptr, below);
        }
        if (!onHeader && !row.category) {
            const std::string what = " " + std::to_string(row.index) + " " + std::to_string(row.tag);
            if (hold >= kPressFrames) {
                fExpected.push_back("press" + what);
                fExpected.push_back("release" + what);
            } else {
                fExpected.push_back("tap" + what);
            }
        }
        fLua += "-- touch at (" + Num(x) + ", " + Num(y) + ")" + (hold ? " held " + std::to_string(hold) + " frames" : "") +
                ", tapped\n";
        KestroTest::Tap(*fRuntime, x, y, hold, [this] { Frame(); }, this);
        ++fTouches;
        fDrew = false; // the last frame drawn showed the row held
        LetGo();
        return "";
    }

    // A list past its ends (rows deleted at its end leave it there) springs
    // back when let go.
    void LetGo() {
        Model& m = fModel;
        if (m.y > 0 || m.Short()) {
            if (m.y != 0) {
                m.y = 0;
                Settle(fNow + 400);
            }
        } else if (m.y < m.Lowest()) {
            m.y = m.Lowest();
            Settle(fNow + 400);
        }
    }

    // Frames until the list has come to rest after a drag; false when it
    // does not within 10 seconds.
    bool WaitForRest(int& frames) {
        for (frames = 0; frames < 600; ++frames) {
            if (HarnessBase::Run("local v = T._view; return v._velocity == 0 and not v._updateRuntime and not v._tween"
                                 " and not v._isFocus") == "true") {
                return true;
            }
            Frame();
        }
        return false;
    }

    // A drag up or down the list in three moves a frame apart, flung or
    // held still before it is let go. Where the list comes to rest is the
    // list's to say, within its limits; a row held down first is pressed,
    // then cancelled when the finger moves on.
    template <class Below>
    std::string Drag(double x, double y, int hold, const Row* row, Below& below) {
        Model& m = fModel;
        const double dy = (below(2) ? 1 : -1) * (60 + below(60));
        const int still = below(2) ? 0 : 20;
        if (row && hold >= kPressFrames) {
            const std::string what = " " + std::to_string(row->index) + " " + std::to_string(row->tag);
            fExpected.push_back("press" + what);
            fExpected.push_back("cancelled" + what);
        }
        KestroTest::Drag(*fRuntime, x, y, 0, dy, hold, still, [this] { Frame(); }, this);
        ++fTouches;
        int frames = 0;
        const bool rest = WaitForRest(frames);
        fLua += "-- a drag from (" + Num(x) + ", " + Num(y) + ")" +
                (hold ? " held " + std::to_string(hold) + " frames first" : "") + " by " + Num(dy) +
                (still ? ", held still, " : ", flung, ") + "then " + std::to_string(frames) + " frames\n";
        if (!rest) {
            return "the list does not come to rest after a drag";
        }
        const double position = std::atof(HarnessBase::Run("return T:getContentPosition()").c_str());
        if (position > 0.01 || position < m.Lowest() - 0.01) {
            return "after a drag the list rests at " + Num(position) + ", outside its limits " + Num(m.Lowest()) +
                   " to 0";
        }
        m.y = position;
        m.framed = false;
        fDrew = false;
        return "";
    }

    // A quick horizontal drag of more than 50 units on a still list: a row
    // gets swipeLeft or swipeRight, and the list stays.
    template <class Below>
    std::string Swipe(double y, const Row* row, Below& below) {
        const bool left = below(2) == 0;
        const double from = left ? 60.5 : 3.5, to = left ? 3.5 : 60.5;
        if (row) {
            fExpected.push_back(std::string(left ? "swipeLeft " : "swipeRight ") + std::to_string(row->index) + " " +
                                std::to_string(row->tag));
        }
        fLua += "-- a swipe " + std::string(left ? "left" : "right") + " at y " + Num(y) + "\n";
        KestroTest::Drag(*fRuntime, from, y, to - from, 0, 0, 0, [] {}, this);
        ++fTouches;
        fDrew = false;
        LetGo();
        return "";
    }

    struct EngineRow {
        int tag = 0, category = 0, height = 0, index = 0, announced = 0;
        bool rendered = false;
        double y = 0;
    };

    std::string Check() {
        Model& m = fModel;
        std::istringstream report(HarnessBase::Run("return report()"));
        if (report.str().rfind("error:", 0) == 0) {
            return "report(): " + report.str();
        }
        std::string line;
        int count = -1;
        double position = 0;
        std::map<int, EngineRow> rows;
        int headerIndex = 0, headerAnnounced = 0;
        double headerY = 0;
        bool hasHeader = false;
        std::vector<std::string> events;
        while (std::getline(report, line)) {
            std::istringstream fields(line.substr(2));
            switch (line[0]) {
            case 'n':
                fields >> count >> position;
                break;
            case 'r': {
                int index = 0;
                EngineRow row;
                std::string y;
                fields >> index >> row.tag >> row.category >> row.height >> row.index >> y >> row.announced;
                row.rendered = y != "-";
                row.y = row.rendered ? std::atof(y.c_str()) : 0;
                rows[index] = row;
                break;
            }
            case 'h':
                hasHeader = true;
                fields >> headerIndex >> headerY >> headerAnnounced;
                break;
            case 'e':
                events.push_back(line.substr(2));
                break;
            case 'b':
                return line.substr(4);
            default:
                return "report(): " + line;
            }
        }
        // Warnings and errors of the step.
        std::vector<std::string> warnings;
        for (const std::string& logged : fLog.lines) {
            std::string text = logged;
            while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
                text.pop_back();
            }
            if (text.find("WARNING") != std::string::npos) {
                warnings.push_back(text);
            } else if (text.find("rror") != std::string::npos || text.find("traceback") != std::string::npos) {
                return "the log says: " + text;
            }
        }
        fLog.lines.clear();
        if (warnings != fWarnings) {
            std::string said, want;
            for (const std::string& w : warnings) {
                said += "\n  " + w;
            }
            for (const std::string& w : fWarnings) {
                want += "\n  " + w;
            }
            return "the warnings were:" + (said.empty() ? std::string(" none") : said) +
                   "\nthe model says:" + (want.empty() ? std::string(" none") : want);
        }
        fWarnings.clear();
        const std::string difference = KestroTest::CompareEvents(events, fExpected);
        if (!difference.empty()) {
            return difference;
        }
        fExpected.clear();
        ++fChecks;
        if (count != m.count) {
            return "getNumRows() is " + std::to_string(count) + ", the model says " + std::to_string(m.count);
        }
        // Every row of the model has its record; no other rows but those sliding out.
        for (const Row& row : m.rows) {
            const auto found = rows.find(row.index);
            if (found == rows.end()) {
                return "row " + std::to_string(row.index) + " has no record";
            }
            const EngineRow& e = found->second;
            if (e.tag != row.tag || e.category != (row.category ? 1 : 0) || e.height != row.height ||
                e.index != row.index) {
                return "row " + std::to_string(row.index) + " has tag " + std::to_string(e.tag) + ", category " +
                       std::to_string(e.category) + ", height " + std::to_string(e.height) + ", index " +
                       std::to_string(e.index) + "; the model says " + std::to_string(row.tag) + ", " +
                       std::to_string(row.category ? 1 : 0) + ", " + std::to_string(row.height) + ", " +
                       std::to_string(row.index);
            }
            if (e.rendered && e.announced != 1) {
                return "the group of row " + std::to_string(row.index) + " was announced " +
                       std::to_string(e.announced) + " times";
            }
        }
        for (const auto& [index, e] : rows) {
            if (m.Position(index) < 0) {
                return "the table has a record of row " + std::to_string(index) + ", which the model has not";
            }
        }
        if (fNow < m.settleAt) {
            return "";
        }
        // At rest: the position, and where the rows are.
        ++fRestChecks;
        if (std::fabs(position - m.y) > 0.01) {
            return "getContentPosition() is " + Num(position) + ", the model says " + Num(m.y);
        }
        for (size_t i = 0; i < m.rows.size(); ++i) {
            const Row& row = m.rows[i];
            const EngineRow& e = rows[row.index];
            const int p = static_cast<int>(i);
            if (e.rendered && std::fabs(e.y - (kTop + m.Top(p))) > 0.01) {
                return "row " + std::to_string(row.index) + " is drawn with its top at " + Num(e.y) +
                       ", the model says " + Num(kTop + m.Top(p));
            }
            if (!m.framed) {
                continue;
            }
            if (m.Near(p) && !e.rendered) {
                return "row " + std::to_string(row.index) + " (top at " + Num(kTop + m.Top(p)) +
                       ") is near the visible area and has no display objects";
            }
            if (m.Far(p) && e.rendered) {
                return "row " + std::to_string(row.index) + " (top at " + Num(kTop + m.Top(p)) +
                       ") is far from the visible area and still has display objects";
            }
        }
        if (!m.framed) {
            return "";
        }
        double headerTop = 0;
        const int header = m.Header(headerTop);
        if (header < 0 && hasHeader) {
            return "a sticky header of row " + std::to_string(headerIndex) + " is shown, the model says none";
        }
        if (header >= 0) {
            const Row& row = m.rows[static_cast<size_t>(header)];
            if (!hasHeader || headerIndex != row.index || std::fabs(headerY - (kTop + headerTop)) > 0.01) {
                return "the sticky header is " +
                       (hasHeader ? "row " + std::to_string(headerIndex) + " at " + Num(headerY) : std::string("none")) +
                       ", the model says row " + std::to_string(row.index) + " at " + Num(kTop + headerTop);
            }
            if (headerAnnounced != 1) {
                return "the sticky header was announced " + std::to_string(headerAnnounced) + " times";
            }
        }
        if (!fDrew) {
            return "";
        }
        return CheckPixels(header, headerTop);
    }

    // The colour at the left of each row on screen (the separator starts
    // further right), the header over them, the background below the rows.
    std::string CheckPixels(int header, double headerTop) {
        Model& m = fModel;
        const double headerBottom = header >= 0 ? headerTop + m.rows[static_cast<size_t>(header)].height : 0;
        auto expect = [&](double top, double bottom, int colour, const std::string& what) -> std::string {
            top = std::max(top, 0.0);
            bottom = std::min(bottom, kHeight);
            if (header >= 0 && colour != -2) {
                // What the header covers is judged as the header.
                if (top < headerBottom && bottom > headerTop) {
                    if (headerTop - top >= 3) {
                        bottom = headerTop;
                    } else if (bottom - headerBottom >= 3) {
                        top = headerBottom;
                    } else {
                        return "";
                    }
                }
            }
            if (bottom - top < 3) {
                return "";
            }
            const int py = static_cast<int>(kTop + std::floor((top + bottom) / 2));
            int rgb[3] = {0, 0, 0};
            if (colour >= 0) {
                PaletteColour(colour, rgb);
            }
            const KestroTest::Pixel pixel = fImage.At(8, py);
            const int want[3] = {rgb[0] * 255 / 2, rgb[1] * 255 / 2, rgb[2] * 255 / 2};
            ++fPixels;
            if (std::abs(pixel.r - want[0]) > 3 || std::abs(pixel.g - want[1]) > 3 || std::abs(pixel.b - want[2]) > 3) {
                std::ostringstream out;
                out << "the pixel at (8, " << py << ") is " << pixel.r << " " << pixel.g << " " << pixel.b
                    << ", the model says " << want[0] << " " << want[1] << " " << want[2] << " (" << what << ")";
                return out.str();
            }
            return "";
        };
        for (size_t i = 0; i < m.rows.size(); ++i) {
            const Row& row = m.rows[i];
            const double top = m.Top(static_cast<int>(i));
            const std::string failure = expect(top, top + row.height, row.index, "row " + std::to_string(row.index));
            if (!failure.empty()) {
                return failure;
            }
        }
        const double end = m.Top(static_cast<int>(m.rows.size()));
        std::string failure = expect(end, kHeight, -1, "below the rows");
        if (failure.empty() && header >= 0) {
            const Row& row = m.rows[static_cast<size_t>(header)];
            const double top = std::max(headerTop, 0.0), bottom = std::min(headerBottom, kHeight);
            if (bottom - top >= 3) {
                // The header itself, drawn over the rows.
                failure = ExpectAt(top, bottom, row.index, "the sticky header of row " + std::to_string(row.index));
            }
        }
        return failure;
    }

    std::string ExpectAt(double top, double bottom, int colour, const std::string& what) {
        const int py = static_cast<int>(kTop + std::floor((top + bottom) / 2));
        int rgb[3];
        PaletteColour(colour, rgb);
        const KestroTest::Pixel pixel = fImage.At(8, py);
        const int want[3] = {rgb[0] * 255 / 2, rgb[1] * 255 / 2, rgb[2] * 255 / 2};
        ++fPixels;
        if (std::abs(pixel.r - want[0]) > 3 || std::abs(pixel.g - want[1]) > 3 || std::abs(pixel.b - want[2]) > 3) {
            std::ostringstream out;
            out << "the pixel at (8, " << py << ") is " << pixel.r << " " << pixel.g << " " << pixel.b
                << ", the model says " << want[0] << " " << want[1] << " " << want[2] << " (" << what << ")";
            return out.str();
        }
        return "";
    }

    Model fModel;
    double fNow = 0;
    KestroTest::Image fImage;
    bool fDrew = false;
    std::string fLua;
    std::vector<std::string> fExpected; // row events and completions of the step, in order
    std::vector<std::string> fWarnings; // warnings of the step, in order
    int fCompletionTag = 0;

public:
    // What the runs compared and how many sequences failed.
    long fChecks = 0, fRestChecks = 0, fTouches = 0, fPixels = 0;
    KestroTest::SeedCounts fRuns;
};

} // namespace TableViewModel
