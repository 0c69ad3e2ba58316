// The widget theme sheets' frame tables and the packer that lays them out.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "Vun_LinuxImageDecoder.h"
#include "Vun_ThemeResources.h"
#include "Vun_ThemeSheets.h"

namespace {

// Cells (frame plus gutter) inside the sheet and apart from each other.
void ExpectLaidOut(const std::vector<Vun_ThemeFrame>& frames, const std::vector<Vun_FrameRect>& rects, int width,
                   int height, int gutter, const std::string& what)
{
    // An ASSERT in a helper leaves only the helper, so the calling test goes on after a size
    // mismatch. Stopping here keeps the loop from indexing one vector by the length of the other.
    ASSERT_EQ(frames.size(), rects.size()) << what;
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const Vun_FrameRect& r = rects[i];
        EXPECT_EQ(frames[i].fWidth, r.width) << what << " frame " << i + 1;
        EXPECT_EQ(frames[i].fHeight, r.height) << what << " frame " << i + 1;
        // The gutter has to fit on both sides of the frame. With gutter 2, a 16-pixel frame at x 2
        // ends its cell at 2 + 16 + 2 = 20, which a sheet 20 wide just holds.
        EXPECT_TRUE(r.x >= gutter && r.y >= gutter && r.x + r.width + gutter <= width &&
                    r.y + r.height + gutter <= height)
            << what << " frame " << i + 1 << " at " << r.x << "," << r.y << " " << r.width << "x" << r.height;
        for (size_t j = i + 1; j < rects.size(); ++j)
        {
            const Vun_FrameRect& s = rects[j];
            // Each frame brings its own gutter, so neighbours stand two gutters apart, and a gap
            // along one axis is enough. With gutter 2, a 10-wide frame at x 2 ends at 12, and the
            // next one beside it may start at 16. With gutter 0 frames may touch.
            const bool apart = r.x + r.width + 2 * gutter <= s.x || s.x + s.width + 2 * gutter <= r.x ||
                               r.y + r.height + 2 * gutter <= s.y || s.y + s.height + 2 * gutter <= r.y;
            EXPECT_TRUE(apart) << what << " frames " << i + 1 << " and " << j + 1;
        }
    }
}

// What one sheet is expected to be. The theme name selects the sheet, forms the name of its PNG
// resource and ends the gtest test name, so it may hold only letters, digits and underscores.
struct SheetCase
{
    const char* theme;
    int width;
    int height;
    size_t frames;
};

// Holds no state of its own; it ties both parameterized tests to the same list of themes.
class ThemeSheet : public ::testing::TestWithParam<SheetCase> {};

TEST_P(ThemeSheet, FramesFitTheSheetApartAndTheSameEveryTime)
{
    const SheetCase& c = GetParam();
    const Vun_ThemeSheet* sheet = nullptr;
    // The pointer is used after the loop, so Vun_ThemeSheets() has to return a container that
    // outlives it, not a temporary.
    for (const Vun_ThemeSheet& s : Vun_ThemeSheets())
    {
        if (std::string(s.fTheme) == c.theme)
            sheet = &s;
    }
    ASSERT_NE(nullptr, sheet);
    EXPECT_EQ(c.width, sheet->fWidth);
    EXPECT_EQ(c.height, sheet->fHeight);
    EXPECT_EQ(c.frames, sheet->fFrames.size());

    // The set holds std::string, so names are compared by their text and not by pointer; insert
    // reports false for one already there.
    std::set<std::string> names;
    for (const Vun_ThemeFrame& frame : sheet->fFrames)
        EXPECT_TRUE(names.insert(frame.fName).second) << "two frames named " << frame.fName;
    // The tab bar's placeholder icons.
    EXPECT_STREQ("button_middle", sheet->fFrames[6].fName);
    // These indices count from zero: 6 and 9 are frames 7 and 10 in the failure messages, which
    // count from one.
    EXPECT_STREQ("button_middleOver", sheet->fFrames[9].fName);

    std::vector<Vun_FrameRect> rects, again;
    ASSERT_TRUE(Vun_PackFrames(sheet->fFrames, sheet->fWidth, sheet->fHeight, kVun_ThemeGutter, &rects));
    ExpectLaidOut(sheet->fFrames, rects, sheet->fWidth, sheet->fHeight, kVun_ThemeGutter, c.theme);
    // Packing has to be repeatable because positions are worked out anew from the frame table:
    // ImageHoldsEveryFrameAndClearGutters looks for the drawn frames where a fresh packing puts
    // them. Comparing x and y is enough, as ExpectLaidOut has already tied the sizes to the
    // frames.
    ASSERT_TRUE(Vun_PackFrames(sheet->fFrames, sheet->fWidth, sheet->fHeight, kVun_ThemeGutter, &again));
    for (size_t i = 0; i < rects.size(); ++i)
        EXPECT_TRUE(rects[i].x == again[i].x && rects[i].y == again[i].y) << c.theme << " frame " << i + 1;
}

// Both TEST_P bodies run for each of these themes, also the one further down, since gtest joins
// tests and instantiations when it registers them at start-up. A change to a sheet's size or frame
// count has to be repeated here.
INSTANTIATE_TEST_SUITE_P(Themes, ThemeSheet,
                         ::testing::Values(SheetCase{"ios7", 512, 228, 74}, SheetCase{"ios", 581, 228, 69},
                                           SheetCase{"android", 509, 245, 70},
                                           SheetCase{"android_holo_light", 480, 256, 66},
                                           SheetCase{"android_holo_dark", 480, 256, 66}),
                         [](const ::testing::TestParamInfo<SheetCase>& info) { return std::string(info.param.theme); });

const Vun_ThemeResource* FindImage(const std::string& name)
{
    // The table ends with an entry whose fName is null. A name that is not found gives a null
    // pointer, which callers check before use.
    for (const Vun_ThemeResource* r = Vun_ThemeResources(); r->fName; ++r)
    {
        if (name == r->fName)
            return r;
    }
    return nullptr;
}

// The sheet image the build drew: every frame shows something, and nothing
// lies outside the frames but the one-pixel repeat of their edges.
TEST_P(ThemeSheet, ImageHoldsEveryFrameAndClearGutters)
{
    const SheetCase& c = GetParam();
    const Vun_ThemeResource* png = FindImage(std::string("widget_theme_") + c.theme + ".png");
    ASSERT_NE(nullptr, png);
    Vun::LinuxDecodedImage image;
    ASSERT_TRUE(Vun_LinuxDecodeImage(png->fBytes, png->fSize, image)) << image.error;
    // The loops below index the pixels by the expected size, so a differing image has to stop the
    // test here.
    ASSERT_EQ(static_cast<uint32_t>(c.width), image.width);
    ASSERT_EQ(static_cast<uint32_t>(c.height), image.height);
    // Pixels are four bytes each, row after row without padding, alpha last. In a sheet 512 wide,
    // pixel (2, 1) has its alpha at (512 + 2) * 4 + 3 = 2059.
    auto alpha = [&image](int x, int y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4 + 3]; };

    const Vun_ThemeSheet* sheet = nullptr;
    for (const Vun_ThemeSheet& s : Vun_ThemeSheets())
    {
        if (std::string(s.fTheme) == c.theme)
            sheet = &s;
    }
    ASSERT_NE(nullptr, sheet);
    std::vector<Vun_FrameRect> rects;
    ASSERT_TRUE(Vun_PackFrames(sheet->fFrames, sheet->fWidth, sheet->fHeight, kVun_ThemeGutter, &rects));
    // One flag for each pixel of the sheet, set where drawing is allowed.
    std::vector<bool> covered(static_cast<size_t>(c.width) * c.height, false);
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const Vun_FrameRect& r = rects[i];
        int visible = 0;
        for (int y = r.y; y < r.y + r.height; ++y)
        {
            for (int x = r.x; x < r.x + r.width; ++x)
                visible += alpha(x, y) > 0;
        }
        EXPECT_GT(visible, 0) << c.theme << " frame " << i + 1 << " " << sheet->fFrames[i].fName << " is empty";
        // Marks the frame and one pixel around it, corners included: a 10x10 frame allows 12x12.
        // This needs a gutter of at least 1; for a frame at x 0 the column r.x - 1 would fall into
        // the row above.
        for (int y = r.y - 1; y <= r.y + r.height; ++y)
        {
            for (int x = r.x - 1; x <= r.x + r.width; ++x)
                covered[static_cast<size_t>(y) * c.width + x] = true;
        }
    }
    // Stray pixels are counted, so a badly drawn sheet gives one failure and not one for each
    // pixel.
    int stray = 0;
    for (int y = 0; y < c.height; ++y)
    {
        for (int x = 0; x < c.width; ++x)
            stray += !covered[static_cast<size_t>(y) * c.width + x] && alpha(x, y) != 0;
    }
    EXPECT_EQ(0, stray) << c.theme << ": pixels drawn outside the frames";
}

TEST(ThemeResources, MasksAreGreyWithABlackBorderAndAWhiteWindow)
{
    struct MaskCase
    {
        const char* name;
        uint32_t width, height, windowWidth, windowHeight;
    };
    for (const MaskCase& m : {MaskCase{"widget_theme_onOff_mask.png", 92, 40, 83, 31},
                              MaskCase{"widget_theme_onOff_mask_android_holo.png", 100, 32, 92, 24},
                              MaskCase{"widget_theme_pickerWheel_mask.png", 328, 232, 320, 222}})
    {
        const Vun_ThemeResource* png = FindImage(m.name);
        ASSERT_NE(nullptr, png) << m.name;
        // Colour type 0 (grey) at 8 bits in the header.
        ASSERT_GT(png->fSize, 26u);
        // The PNG signature takes 8 bytes, the length and type of the first chunk 8, and width and
        // height 8 more, which puts the bit depth at offset 24 and the colour type at 25.
        EXPECT_EQ(8, png->fBytes[24]) << m.name;
        EXPECT_EQ(0, png->fBytes[25]) << m.name;
        Vun::LinuxDecodedImage image;
        ASSERT_TRUE(Vun_LinuxDecodeImage(png->fBytes, png->fSize, image)) << image.error;
        ASSERT_EQ(m.width, image.width) << m.name;
        ASSERT_EQ(m.height, image.height) << m.name;
        // The colour channels of a grey image are equal, so the first byte of a pixel speaks for
        // all three.
        auto grey = [&image](uint32_t x, uint32_t y) { return image.pixels[(static_cast<size_t>(y) * image.width + x) * 4]; };
        // The window is centred, rounding down: for the 92x40 mask, left is (92 - 83) / 2 = 4 and
        // top is (40 - 31) / 2 = 4, the odd pixel going to the right and bottom borders.
        const uint32_t left = (m.width - m.windowWidth) / 2, top = (m.height - m.windowHeight) / 2;
        for (uint32_t x = 0; x < m.width; ++x)
        {
            EXPECT_EQ(0, grey(x, 0)) << m.name;
            EXPECT_EQ(0, grey(x, m.height - 1)) << m.name;
        }
        for (uint32_t y = 0; y < m.height; ++y)
        {
            EXPECT_EQ(0, grey(0, y)) << m.name;
            EXPECT_EQ(0, grey(m.width - 1, y)) << m.name;
        }
        // The probes stand one pixel to either side of where the window starts and leave that
        // pixel itself unchecked. For the 92x40 mask, x 3 must be black and x 5 white, at y 20.
        EXPECT_EQ(0, grey(left - 1, m.height / 2)) << m.name;
        EXPECT_EQ(255, grey(left + 1, m.height / 2)) << m.name;
        EXPECT_EQ(255, grey(m.width / 2, top + 1)) << m.name;
        EXPECT_EQ(255, grey(m.width / 2, m.height / 2)) << m.name;
        // In the 92x40 mask the window covers rows 4 to 34, so this probes row 36.
        EXPECT_EQ(0, grey(m.width / 2, top + m.windowHeight + 1)) << m.name;
    }
}

// Frames 2 to 17, 23 to 26 and 37 to 41 are not listed, but adding or removing one still shifts
// the listed frames after it and fails the test. Names are matched letter for letter.
TEST(ThemeSheets, Ios7FramesKeepTheirIndices)
{
    // The ios7 sheet's frame numbers games and the on/off switch rely on.
    const std::vector<std::pair<int, const char*>> known = {
        {1, "button_bottomLeft"}, {18, "button_topRightOver"}, {19, "picker_bg"}, {20, "picker_overlay"},
        {21, "picker_separator"}, {22, "progressView_leftFill"}, {27, "progressView_rightFillBorder"},
        {28, "scrollBar_bottom"}, {29, "scrollBar_middle"}, {30, "scrollBar_top"}, {31, "searchField_leftEdge"},
        {32, "searchField_magnifyingGlass"}, {33, "searchField_middle"}, {34, "searchField_remove"},
        {35, "searchField_rightEdge"}, {36, "segmentedControl_divider"}, {42, "segmentedControl_rightOn"},
        {43, "silder_middleFrame"}, {44, "silder_middleFrameVertical"}, {45, "slider_bottomFrameVertical"},
        {46, "slider_fill"}, {47, "slider_fillVertical"}, {48, "slider_handle"}, {49, "slider_leftFrame"},
        {50, "slider_rightFrame"}, {51, "slider_topFrameVertical"}, {52, "spinner_spinner"},
        {53, "stepper_minusActive"}, {54, "stepper_noMinus"}, {55, "stepper_noPlus"}, {56, "stepper_nonActive"},
        {57, "stepper_plusActive"}, {58, "switchBg_inter"}, {59, "switchBg_off"}, {60, "switchBg_on"},
        {61, "switch_checkboxDefault"}, {62, "switch_checkboxSelected"}, {63, "switch_handle"},
        {64, "switch_handleOver"}, {65, "switch_radioButtonDefault"}, {66, "switch_radioButtonSelected"},
        {67, "tabBar_background"}, {68, "tabBar_tabSelectedLeft"}, {69, "tabBar_tabSelectedMiddle"},
        {70, "tabBar_tabSelectedRight"}, {71, "picker_topFade"}, {72, "picker_bottomFade"},
        {73, "picker_middleSpanTop"}, {74, "picker_middleSpanBottom"},
    };
    // Takes ios7 to be the first sheet; the assertion on its theme stops the test if the order
    // changes.
    const Vun_ThemeSheet& ios7 = Vun_ThemeSheets().front();
    ASSERT_STREQ("ios7", ios7.fTheme);
    for (const auto& [index, name] : known)
        EXPECT_STREQ(name, ios7.fFrames[index - 1].fName) << "frame " << index;
}

TEST(ThemePacker, MixedSizesPackTightlyWithoutOverlap)
{
    // Many frames of mixed sizes filling most of a small sheet: the packer
    // must use the room beside tall frames.
    std::vector<Vun_ThemeFrame> frames;
    // The remainders give widths from 3 to 25 and heights from 2 to 30, the same on every run:
    // frame 0 is 3x2, frame 1 is 10x13, frame 4 is 8x17.
    for (int i = 0; i < 40; ++i)
        frames.push_back(Vun_ThemeFrame{"f", 3 + (i * 7) % 23, 2 + (i * 11) % 29});
    std::vector<Vun_FrameRect> rects;
    ASSERT_TRUE(Vun_PackFrames(frames, 160, 160, 2, &rects));
    ExpectLaidOut(frames, rects, 160, 160, 2, "mixed");
    // Reuses the filled vector, so the packer has to replace its contents: appending would leave
    // 80 rects for 40 frames and fail the size check.
    ASSERT_TRUE(Vun_PackFrames(frames, 160, 160, 0, &rects));
    ExpectLaidOut(frames, rects, 160, 160, 0, "no gutter");
}

TEST(ThemePacker, RefusesWhatDoesNotFit)
{
    std::vector<Vun_FrameRect> rects;
    // Exactly fits with the gutter, one pixel more does not.
    EXPECT_TRUE(Vun_PackFrames({{"a", 16, 16}}, 20, 20, 2, &rects));
    // 2 + 17 + 2 is 21, one more than the sheet's 20; the next line does the same for the height.
    EXPECT_FALSE(Vun_PackFrames({{"a", 17, 16}}, 20, 20, 2, &rects));
    EXPECT_FALSE(Vun_PackFrames({{"a", 16, 17}}, 20, 20, 2, &rects));
    // Two frames that fit only on top of each other.
    EXPECT_FALSE(Vun_PackFrames({{"a", 10, 10}, {"b", 10, 10}}, 14, 27, 2, &rects));
    // Each cell is 10 + 2 * 2 = 14 pixels square, so the sheet is one cell wide and two need a
    // height of 28.
    EXPECT_TRUE(Vun_PackFrames({{"a", 10, 10}, {"b", 10, 10}}, 14, 28, 2, &rects));
    // The 4x8 cell would fit, so the refusal comes from the zero width alone.
    EXPECT_FALSE(Vun_PackFrames({{"empty", 0, 4}}, 20, 20, 2, &rects));
}

TEST(ThemeResources, SheetsAndMasksArePngImages)
{
    std::set<std::string> names;
    for (const Vun_ThemeResource* r = Vun_ThemeResources(); r->fName; ++r)
    {
        names.insert(r->fName);
        // Makes sure the eight bytes compared next are there.
        ASSERT_GT(r->fSize, 8u) << r->fName;
        EXPECT_EQ(0, memcmp(r->fBytes, "\x89PNG\r\n\x1a\n", 8)) << r->fName;
    }
    const std::set<std::string> expected = {
        "widget_theme_ios7.png", "widget_theme_ios.png", "widget_theme_android.png",
        "widget_theme_android_holo_light.png", "widget_theme_android_holo_dark.png", "widget_theme_onOff_mask.png",
        "widget_theme_onOff_mask_android_holo.png", "widget_theme_pickerWheel_mask.png",
    };
    // Equality fails for a missing resource as well as for an extra one, so a new image has to be
    // added to the list.
    EXPECT_EQ(expected, names);
}

} // namespace
