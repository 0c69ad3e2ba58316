/*
 * Supplies the theme sheets as fixed data and works out where each frame sits inside its sheet.
 * The frame tables are copied into sheet records once, on the first call, and shared by reference
 * after that. A caller takes a sheet's frames and size, hands them to the packer with a gutter,
 * and gets back one rectangle per frame in table order. The packer keeps no state between calls,
 * so its result depends on its arguments alone. A changed size or a frame added to a table can
 * therefore move many other rectangles, and the images and sheet modules have to be generated
 * again together.
 */
#include "Vun_ThemeSheets.h"

#include <algorithm>
#include <numeric>

// Frame names are <widget>_<part>; frames 1 to n are sorted by name (byte
// order), and the ios7 sheet appends its four picker pieces after them. The
// widget code relies on a few indices: frames 7 and 10 (button_middle and
// button_middleOver) are the tab bar's placeholder icons in every sheet, and
// the ios7 on/off switch draws frames 58, 59, 60 and 63. Frames that a widget
// draws at their own size match the theme's size keys (stepper, switch,
// segment ends, search-field edges, tab-bar pieces ...); frames drawn at a
// given size (picker background and overlay) are smaller and get scaled.

namespace {
// 74 frames
const Vun_ThemeFrame k_ios7[] = {
    {"button_bottomLeft", 12, 12},
    {"button_bottomLeftOver", 12, 12},
    {"button_bottomMiddle", 15, 12},
    {"button_bottomMiddleOver", 15, 12},
    {"button_bottomRight", 12, 12},
    {"button_bottomRightOver", 12, 12},
    {"button_middle", 15, 15},
    {"button_middleLeft", 12, 15},
    {"button_middleLeftOver", 12, 15},
    {"button_middleOver", 15, 15},
    {"button_middleRight", 12, 15},
    {"button_middleRightOver", 12, 15},
    {"button_topLeft", 12, 12},
    {"button_topLeftOver", 12, 12},
    {"button_topMiddle", 15, 12},
    {"button_topMiddleOver", 15, 12},
    {"button_topRight", 12, 12},
    {"button_topRightOver", 12, 12},
    {"picker_bg", 8, 111},
    {"picker_overlay", 160, 111},
    {"picker_separator", 8, 16},
    {"progressView_leftFill", 4, 4},
    {"progressView_leftFillBorder", 4, 4},
    {"progressView_middleFill", 4, 4},
    {"progressView_middleFillBorder", 4, 4},
    {"progressView_rightFill", 4, 4},
    {"progressView_rightFillBorder", 4, 4},
    {"scrollBar_bottom", 2, 2},
    {"scrollBar_middle", 2, 2},
    {"scrollBar_top", 2, 2},
    {"searchField_leftEdge", 5, 29},
    {"searchField_magnifyingGlass", 15, 15},
    {"searchField_middle", 5, 29},
    {"searchField_remove", 15, 15},
    {"searchField_rightEdge", 5, 29},
    {"segmentedControl_divider", 1, 29},
    {"segmentedControl_left", 4, 29},
    {"segmentedControl_leftOn", 4, 29},
    {"segmentedControl_middle", 4, 29},
    {"segmentedControl_middleOn", 4, 29},
    {"segmentedControl_right", 4, 29},
    {"segmentedControl_rightOn", 4, 29},
    {"silder_middleFrame", 2, 2},
    {"silder_middleFrameVertical", 2, 2},
    {"slider_bottomFrameVertical", 2, 2},
    {"slider_fill", 2, 2},
    {"slider_fillVertical", 2, 2},
    {"slider_handle", 45, 45},
    {"slider_leftFrame", 2, 2},
    {"slider_rightFrame", 2, 2},
    {"slider_topFrameVertical", 2, 2},
    {"spinner_spinner", 30, 30},
    {"stepper_minusActive", 102, 38},
    {"stepper_noMinus", 102, 38},
    {"stepper_noPlus", 102, 38},
    {"stepper_nonActive", 102, 38},
    {"stepper_plusActive", 102, 38},
    {"switchBg_inter", 51, 31},
    {"switchBg_off", 51, 31},
    {"switchBg_on", 51, 31},
    {"switch_checkboxDefault", 33, 33},
    {"switch_checkboxSelected", 33, 33},
    {"switch_handle", 40, 40},
    {"switch_handleOver", 40, 40},
    {"switch_radioButtonDefault", 33, 33},
    {"switch_radioButtonSelected", 33, 33},
    {"tabBar_background", 5, 49},
    {"tabBar_tabSelectedLeft", 5, 49},
    {"tabBar_tabSelectedMiddle", 5, 49},
    {"tabBar_tabSelectedRight", 5, 49},
    {"picker_topFade", 8, 80},
    {"picker_bottomFade", 8, 80},
    {"picker_middleSpanTop", 8, 1},
    {"picker_middleSpanBottom", 8, 1},
};
// 69 frames
const Vun_ThemeFrame k_ios[] = {
    {"button_bottomLeft", 12, 12},
    {"button_bottomLeftOver", 12, 12},
    {"button_bottomMiddle", 15, 12},
    {"button_bottomMiddleOver", 15, 12},
    {"button_bottomRight", 12, 12},
    {"button_bottomRightOver", 12, 12},
    {"button_middle", 15, 15},
    {"button_middleLeft", 12, 15},
    {"button_middleLeftOver", 12, 15},
    {"button_middleOver", 15, 15},
    {"button_middleRight", 12, 15},
    {"button_middleRightOver", 12, 15},
    {"button_topLeft", 12, 12},
    {"button_topLeftOver", 12, 12},
    {"button_topMiddle", 15, 12},
    {"button_topMiddleOver", 15, 12},
    {"button_topRight", 12, 12},
    {"button_topRightOver", 12, 12},
    {"picker_bg", 8, 111},
    {"picker_overlay", 160, 111},
    {"picker_separator", 8, 16},
    {"progressView_leftFill", 12, 10},
    {"progressView_leftFillBorder", 16, 18},
    {"progressView_middleFill", 12, 10},
    {"progressView_middleFillBorder", 16, 18},
    {"progressView_rightFill", 12, 10},
    {"progressView_rightFillBorder", 16, 18},
    {"scrollBar_bottom", 5, 5},
    {"scrollBar_middle", 5, 5},
    {"scrollBar_top", 5, 5},
    {"searchField_leftEdge", 5, 29},
    {"searchField_magnifyingGlass", 15, 15},
    {"searchField_middle", 5, 29},
    {"searchField_remove", 15, 15},
    {"searchField_rightEdge", 5, 29},
    {"segmentedControl_divider", 1, 29},
    {"segmentedControl_left", 11, 29},
    {"segmentedControl_leftOn", 11, 29},
    {"segmentedControl_middle", 11, 29},
    {"segmentedControl_middleOn", 11, 29},
    {"segmentedControl_right", 11, 29},
    {"segmentedControl_rightOn", 11, 29},
    {"silder_middleFrame", 10, 10},
    {"silder_middleFrameVertical", 10, 10},
    {"slider_bottomFrameVertical", 10, 10},
    {"slider_fill", 10, 10},
    {"slider_fillVertical", 10, 10},
    {"slider_handle", 32, 32},
    {"slider_leftFrame", 10, 10},
    {"slider_rightFrame", 10, 10},
    {"slider_topFrameVertical", 10, 10},
    {"spinner_spinner", 40, 40},
    {"stepper_minusActive", 102, 38},
    {"stepper_noMinus", 102, 38},
    {"stepper_noPlus", 102, 38},
    {"stepper_nonActive", 102, 38},
    {"stepper_plusActive", 102, 38},
    {"switch_background", 165, 31},
    {"switch_checkboxDefault", 33, 33},
    {"switch_checkboxSelected", 33, 33},
    {"switch_handle", 31, 31},
    {"switch_handleOver", 31, 31},
    {"switch_overlay", 83, 31},
    {"switch_radioButtonDefault", 33, 33},
    {"switch_radioButtonSelected", 33, 33},
    {"tabBar_background", 100, 52},
    {"tabBar_tabSelectedLeft", 20, 52},
    {"tabBar_tabSelectedMiddle", 20, 52},
    {"tabBar_tabSelectedRight", 20, 52},
};
// 70 frames
const Vun_ThemeFrame k_android[] = {
    {"button_bottomLeft", 12, 12},
    {"button_bottomLeftOver", 12, 12},
    {"button_bottomMiddle", 15, 12},
    {"button_bottomMiddleOver", 15, 12},
    {"button_bottomRight", 12, 12},
    {"button_bottomRightOver", 12, 12},
    {"button_middle", 15, 15},
    {"button_middleLeft", 12, 15},
    {"button_middleLeftOver", 12, 15},
    {"button_middleOver", 15, 15},
    {"button_middleRight", 12, 15},
    {"button_middleRightOver", 12, 15},
    {"button_topLeft", 12, 12},
    {"button_topLeftOver", 12, 12},
    {"button_topMiddle", 15, 12},
    {"button_topMiddleOver", 15, 12},
    {"button_topRight", 12, 12},
    {"button_topRightOver", 12, 12},
    {"picker_bg", 8, 111},
    {"picker_highlight", 8, 40},
    {"picker_overlay", 160, 111},
    {"picker_separator", 8, 16},
    {"progressView_leftFill", 12, 10},
    {"progressView_leftFillBorder", 12, 18},
    {"progressView_middleFill", 12, 10},
    {"progressView_middleFillBorder", 12, 18},
    {"progressView_rightFill", 12, 10},
    {"progressView_rightFillBorder", 12, 18},
    {"scrollBar_bottom", 5, 5},
    {"scrollBar_middle", 5, 5},
    {"scrollBar_top", 5, 5},
    {"searchField_leftEdge", 5, 29},
    {"searchField_magnifyingGlass", 15, 15},
    {"searchField_middle", 5, 29},
    {"searchField_remove", 15, 15},
    {"searchField_rightEdge", 5, 29},
    {"segmentedControl_divider", 1, 29},
    {"segmentedControl_left", 11, 29},
    {"segmentedControl_leftOn", 11, 29},
    {"segmentedControl_middle", 11, 29},
    {"segmentedControl_middleOn", 11, 29},
    {"segmentedControl_right", 11, 29},
    {"segmentedControl_rightOn", 11, 29},
    {"silder_middleFrame", 10, 10},
    {"silder_middleFrameVertical", 10, 10},
    {"slider_bottomFrameVertical", 10, 10},
    {"slider_fill", 10, 10},
    {"slider_fillVertical", 10, 10},
    {"slider_handle", 32, 32},
    {"slider_leftFrame", 10, 10},
    {"slider_rightFrame", 10, 10},
    {"slider_topFrameVertical", 10, 10},
    {"spinner_spinner", 40, 40},
    {"stepper_minusActive", 102, 38},
    {"stepper_noMinus", 102, 38},
    {"stepper_noPlus", 102, 38},
    {"stepper_nonActive", 102, 38},
    {"stepper_plusActive", 102, 38},
    {"switch_background", 165, 31},
    {"switch_checkboxDefault", 33, 33},
    {"switch_checkboxSelected", 33, 33},
    {"switch_handle", 31, 31},
    {"switch_handleOver", 31, 31},
    {"switch_overlay", 83, 31},
    {"switch_radioButtonDefault", 33, 33},
    {"switch_radioButtonSelected", 33, 33},
    {"tabBar_background", 100, 52},
    {"tabBar_tabSelectedLeft", 20, 52},
    {"tabBar_tabSelectedMiddle", 20, 52},
    {"tabBar_tabSelectedRight", 20, 52},
};
// 66 frames, the same in the light and the dark Holo sheet
const Vun_ThemeFrame k_android_holo[] = {
    {"button_bottomLeft", 8, 8},
    {"button_bottomLeftOver", 8, 8},
    {"button_bottomMiddle", 15, 8},
    {"button_bottomMiddleOver", 15, 8},
    {"button_bottomRight", 8, 8},
    {"button_bottomRightOver", 8, 8},
    {"button_middle", 15, 15},
    {"button_middleLeft", 8, 15},
    {"button_middleLeftOver", 8, 15},
    {"button_middleOver", 15, 15},
    {"button_middleRight", 8, 15},
    {"button_middleRightOver", 8, 15},
    {"button_topLeft", 8, 8},
    {"button_topLeftOver", 8, 8},
    {"button_topMiddle", 15, 8},
    {"button_topMiddleOver", 15, 8},
    {"button_topRight", 8, 8},
    {"button_topRightOver", 8, 8},
    {"picker_bg", 8, 111},
    {"picker_overlay", 160, 111},
    {"picker_separator", 8, 16},
    {"progressView_leftFill", 4, 4},
    {"progressView_leftFillBorder", 4, 4},
    {"progressView_middleFill", 4, 4},
    {"progressView_middleFillBorder", 4, 4},
    {"progressView_rightFill", 4, 4},
    {"progressView_rightFillBorder", 4, 4},
    {"scrollBar", 4, 4},
    {"searchField_leftEdge", 5, 29},
    {"searchField_magnifyingGlass", 15, 15},
    {"searchField_middle", 5, 29},
    {"searchField_remove", 15, 15},
    {"searchField_rightEdge", 5, 29},
    {"segmentedControl_divider", 1, 29},
    {"segmentedControl_left", 4, 29},
    {"segmentedControl_leftOn", 4, 29},
    {"segmentedControl_middle", 4, 29},
    {"segmentedControl_middleOn", 4, 29},
    {"segmentedControl_right", 4, 29},
    {"segmentedControl_rightOn", 4, 29},
    {"silder_middleFrame", 4, 4},
    {"silder_middleFrameVertical", 4, 4},
    {"slider_bottomFrameVertical", 4, 4},
    {"slider_fill", 4, 4},
    {"slider_fillVertical", 4, 4},
    {"slider_handle", 32, 32},
    {"slider_leftFrame", 4, 4},
    {"slider_rightFrame", 4, 4},
    {"slider_topFrameVertical", 4, 4},
    {"spinner_spinner", 32, 32},
    {"stepper_minusActive", 88, 26},
    {"stepper_noMinus", 88, 26},
    {"stepper_noPlus", 88, 26},
    {"stepper_nonActive", 88, 26},
    {"stepper_plusActive", 88, 26},
    {"switch_background", 139, 24},
    {"switch_checkboxDefault", 32, 32},
    {"switch_checkboxSelected", 32, 32},
    {"switch_handle", 46, 24},
    {"switch_handleOver", 46, 24},
    {"switch_overlay", 92, 24},
    {"switch_radioButtonDefault", 32, 32},
    {"switch_radioButtonSelected", 32, 32},
    {"tabBar_background", 5, 40},
    {"tabBar_tabSelectedEdge", 5, 40},
    {"tabBar_tabSelectedMiddle", 5, 40},
};
} // namespace

// Hands out the one shared list. The reference stays good until the process exits, so DrawSheet
// and its Sheet can keep references into it. The order here is also the order in which the
// generator draws the sheets and lists their images.
const std::vector<Vun_ThemeSheet> &Vun_ThemeSheets()
{
    // Built on the first call and never changed afterwards; C++ makes that first construction
    // happen once even when threads race for it. Each record holds its own copy of a frame table,
    // so the two Holo themes share one table yet have separate vectors. The width and height are
    // limits for the packer, not results of it: when a table outgrows them, packing fails and the
    // numbers here must be raised by hand.
    static const std::vector<Vun_ThemeSheet> sSheets = {
        {"ios7", 512, 228, {std::begin(k_ios7), std::end(k_ios7)}},
        {"ios", 581, 228, {std::begin(k_ios), std::end(k_ios)}},
        {"android", 509, 245, {std::begin(k_android), std::end(k_android)}},
        {"android_holo_light", 480, 256, {std::begin(k_android_holo), std::end(k_android_holo)}},
        {"android_holo_dark", 480, 256, {std::begin(k_android_holo), std::end(k_android_holo)}},
    };
    return sSheets;
}

// A skyline packer that takes the frames one by one and never moves a frame already placed. With
// the ios7 sheet and a gutter of 3, picker_overlay (160 x 111) comes first, takes a 166 x 117 cell
// at 0,0 and gets the rectangle 3,3. picker_bg (8 x 111) follows with a 14 x 117 cell at x 166 and
// gets 169,3. On failure the output is only partly filled, so a caller must not use the rectangles
// after false. An empty list succeeds with no rectangles.
bool Vun_PackFrames(const std::vector<Vun_ThemeFrame> &frames, int width, int height, int gutter,
                    std::vector<Vun_FrameRect> *rects)
{
    // The sort works on indices and leaves the frames alone, because a frame's place in the input
    // is its identity: order[n] says which input frame is taken n-th, and the rectangle goes back
    // to that same index.
    std::vector<size_t> order(frames.size());
    std::iota(order.begin(), order.end(), 0);
    // Stability matters here. Many frames have the same size, such as the 12 x 12 button corners
    // of ios7, and the comparison calls them equal; only a stable sort keeps them in index order
    // and so gives one layout with any standard library.
    std::stable_sort(order.begin(), order.end(), [&frames](size_t a, size_t b) {
        // Height decides first, so the tall cells line up along the top and the small ones fill in
        // below and beside them. A 5 x 49 tab bar piece is thus taken before a 45 x 45 slider
        // handle, although it is much narrower.
        if (frames[a].fHeight != frames[b].fHeight)
            return frames[a].fHeight > frames[b].fHeight;
        // Only reached for equal heights: picker_overlay (160 wide) goes before picker_bg (8
        // wide), both being 111 high.
        return frames[a].fWidth > frames[b].fWidth;
    });

    // Sized up front so that the loop can write rectangles by input index in whatever order the
    // sort gives. Old contents of the vector are dropped.
    rects->assign(frames.size(), Vun_FrameRect{0, 0, 0, 0});
    // Each frame takes a cell of its size plus a gutter on each side; cells
    // touch. The skyline holds, left to right, the lowest free y over each
    // span of x; a cell goes where it rests highest (then leftmost).
    struct Span
    {
        // x is the span's left edge, y the first free row under everything placed there, and width
        // the span's extent. Together the spans cover 0 to the sheet's width without gaps or
        // overlaps, and each pass of the loop below has to keep it so.
        int x, y, width;
    };
    // An empty sheet is one span: row 0 is free over the whole width.
    std::vector<Span> skyline{{0, 0, width}};
    for (size_t i : order)
    {
        const Vun_ThemeFrame &frame = frames[i];
        // A frame without area is refused with the same result as one that does not fit, so a zero
        // in a table stops the packing and yields no empty rectangle.
        if (frame.fWidth <= 0 || frame.fHeight <= 0)
            return false;
        // The gutter counts on both sides, so two neighbouring frames end up 2 * gutter pixels
        // apart: 6 with a gutter of 3.
        const int cellWidth = frame.fWidth + 2 * gutter;
        const int cellHeight = frame.fHeight + 2 * gutter;
        // Starts below the sheet's last row. If the cell is wider than the room right of each
        // start, no candidate replaces this value and the height test after the search fails, so
        // that case needs no flag of its own.
        int bestY = height + 1, bestX = 0;
        // Only the left edges of spans are tried. Within a flat span, moving right can only bring
        // in more of what lies to the right, never a lower resting place, so the points between
        // need no test.
        for (size_t start = 0; start < skyline.size(); ++start)
        {
            // Spans run left to right, so once a cell sticks out past the right edge, each later
            // start would stick out further and the search can end.
            const int x = skyline[start].x;
            if (x + cellWidth > width)
                break;
            int y = 0;
            // A cell spanning several steps must clear the deepest of them, hence the maximum.
            // After the first two ios7 cells the skyline is row 117 for x 0 to 180 and row 0
            // beyond; the 14 wide cell of picker_topFade rests at 117 when started at 0, but at 0
            // when started at 180, and so takes x 180.
            for (size_t k = start; k < skyline.size() && skyline[k].x < x + cellWidth; ++k)
                y = std::max(y, skyline[k].y);
            // Strictly less, so that among equal heights the leftmost start, which was tried
            // first, is kept.
            if (y < bestY)
            {
                bestY = y;
                bestX = x;
            }
        }
        // The search looks at the top edge only; the bottom edge is checked here. Giving up at
        // once is right, because bestY is the highest place this cell can rest on the current
        // skyline.
        if (bestY + cellHeight > height)
            return false;
        (*rects)[i] = Vun_FrameRect{bestX + gutter, bestY + gutter, frame.fWidth, frame.fHeight};

        // Raise the skyline over the cell's span.
        std::vector<Span> next;
        // Rebuilds the span list from left to right, so the new list comes out sorted without
        // another sort.
        for (const Span &span : skyline)
        {
            const int end = span.x + span.width;
            // Entirely left or right of the cell. The bounds count touching as outside, since a
            // span ending at bestX shares no column with the cell.
            if (end <= bestX || span.x >= bestX + cellWidth)
            {
                next.push_back(span);
                continue;
            }
            if (span.x < bestX)
                next.push_back(Span{span.x, span.y, bestX - span.x});
            // bestX is the left edge of some span, so exactly one overlapped span meets this test
            // and the cell's own span is added once, however many spans it covers.
            if (span.x <= bestX)
                next.push_back(Span{bestX, bestY + cellHeight, cellWidth});
            // The part of the last overlapped span that sticks out to the right keeps its old
            // height. Placing the 166 wide cell on the empty 512 wide ios7 skyline leaves a span
            // at x 166, row 0, width 346.
            if (end > bestX + cellWidth)
                next.push_back(Span{bestX + cellWidth, span.y, end - bestX - cellWidth});
        }
        skyline.clear();
        for (const Span &span : next)
        {
            // Joins neighbours of equal height. After picker_bg, the spans 0 to 166 and 166 to 180
            // both stand at row 117 and become one span of width 180, which keeps the list short
            // and its edges at real steps.
            if (!skyline.empty() && skyline.back().y == span.y)
                skyline.back().width += span.width;
            else
                skyline.push_back(span);
        }
    }
    return true;
}
