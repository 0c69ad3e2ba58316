// The widget themes' image sheets: for each theme the frames of its sheet
// image (name, width, height, in frame-index order), the sheet's size, and
// the packer that places the frames inside it. The theme-assets generator
// draws the frames where the packer puts them and writes the matching sheet
// modules, so the images and the frame rectangles cannot disagree.
#pragma once

#include <string>
#include <vector>

struct Vun_ThemeFrame
{
    const char *fName;
    int fWidth;
    int fHeight;
};

struct Vun_ThemeSheet
{
    const char *fTheme;     // "ios7", "android_holo_dark" ...
    int fWidth;             // the sheet image's size in pixels
    int fHeight;
    std::vector<Vun_ThemeFrame> fFrames;

    std::string ImageFile() const { return std::string("widget_theme_") + fTheme + ".png"; }
    std::string SheetModule() const { return std::string("widget_theme_") + fTheme + "_sheet"; }
};

struct Vun_FrameRect
{
    int x;
    int y;
    int width;
    int height;
};

// The five theme sheets, in the order ios7, ios, android, holo light, holo dark.
const std::vector<Vun_ThemeSheet> &Vun_ThemeSheets();

// Pixels kept around every frame: the first repeats the frame's edge (so a
// stretched frame samples its own colour at its border), the other two stay
// transparent, so that filtering at a frame's edge never reaches a neighbour.
constexpr int kVun_ThemeGutter = 3;

// Places frames of the given sizes inside a sheet of width by height, each
// with gutter free pixels on every side that belong to no other frame (two
// neighbours share no gutter pixels). Same input, same layout: frames are
// taken tallest first (ties by width, then by index) and each goes where it
// rests highest in the sheet, leftmost among equals. The rectangles come back in the input's order. Returns
// false when the frames do not fit.
bool Vun_PackFrames(const std::vector<Vun_ThemeFrame> &frames, int width, int height, int gutter,
                    std::vector<Vun_FrameRect> *rects);
