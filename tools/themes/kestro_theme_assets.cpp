// kestro_theme_assets: draws the widget themes' image sheets and masks and
// writes the sheet modules that describe them.
//
//   kestro_theme_assets RESOURCES LUA CPP
//
// RESOURCES receives the five sheet images and the three masks (PNG), LUA
// the five sheet modules (widget_theme_<theme>_sheet.lua), and CPP a source
// file that holds the images' bytes for the game tools. Every frame is drawn
// with Cairo from the frame tables of Vun_ThemeSheets.cpp where the packer
// puts it; the output depends on nothing else, so two runs write the same
// bytes.

#include "Vun_ThemeSheets.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Each part runs from 0 to 1 and the colour is not premultiplied by its alpha, which is the form
// Cairo's rgba calls take. Colours are written as brace lists in this order.
struct Rgba
{
    double r, g, b, a;
};

// With a low alpha this is also the tool for shading: Grey(0, 0.45) darkens what lies under it,
// Grey(1, 0.45) lightens it, and Grey(0, 0) paints nothing.
Rgba Grey(double v, double a = 1.0) { return {v, v, v, a}; }
// Moves from x towards y, alpha included: t of 0 gives x and 1 gives y. The lower end of an ios
// knob is Mix(Grey(0.96), Grey(0.55), 0.45), about 0.78.
Rgba Mix(const Rgba &x, const Rgba &y, double t)
{
    return {x.r + (y.r - x.r) * t, x.g + (y.g - x.g) * t, x.b + (y.b - x.b) * t, x.a + (y.a - x.a) * t};
}
// Replaces the alpha instead of scaling it, so an already translucent colour loses its old value.
// The argument is a copy; the style's colour stays as it was.
Rgba WithAlpha(Rgba c, double a)
{
    c.a = a;
    return c;
}

// The look of one theme.
struct Style
{
    // Selects the branches of the drawing functions: ios7 is flat, ios and android are glossy, and
    // both Holo themes are holo. A new kind would need a look at each test and switch on this
    // field.
    enum Kind { kFlat, kGlossy, kHolo } fKind;
    // True for android_holo_dark alone. It picks between pairs of greys written in the drawing
    // code, beside the colours held here.
    bool fDark;
    Rgba fAccent;           // selection, fills, active segments
    Rgba fOn;               // the switch's "on" side
    // The two ends of the button's vertical gradient and its outline, used for segments and
    // steppers as well; the next three are the same set for the pressed or selected look.
    Rgba fButtonTop, fButtonBottom, fButtonBorder;
    Rgba fOverTop, fOverBottom, fOverBorder;
    // A wish, not a promise: RoundedRect cuts it down when the box is too small for it.
    double fButtonRadius;
    Rgba fTrack;            // slider and progress tracks
    Rgba fControl;          // knobs and handles
    // May be translucent, as in ios7, where the knob's rim is black at 0.18 and only tints the
    // edge.
    Rgba fControlBorder;
    Rgba fGlyph;            // minus, plus, magnifier
    Rgba fField;            // search field and segment background
    Rgba fPanelTop, fPanelBottom, fPanelLine;  // tab bar
    Rgba fPicker;           // picker wheel background
};

// Matches the theme name exactly; a name that none of the tests knows gets the light Holo style at
// the end. The brace lists fill Style by position, and most fields share one type, so the compiler
// would not notice two swapped colours. A field added to Style has to be added at the same place
// in all five lists.
Style StyleFor(const std::string &theme)
{
    const Rgba iosBlue{0.08, 0.49, 0.98, 1};
    const Rgba holoBlue{0.2, 0.71, 0.9, 1};
    if (theme == "ios7")
    {
        return {Style::kFlat, false, iosBlue, {0.3, 0.85, 0.39, 1},
                Grey(1.0), Grey(0.95), Grey(0.78),
                {0.86, 0.92, 1.0, 1}, {0.78, 0.87, 1.0, 1}, iosBlue, 8,
                Grey(0.72), Grey(1.0), Grey(0.0, 0.18), iosBlue, Grey(1.0),
                Grey(0.97), Grey(0.97), Grey(0.7), Grey(1.0)};
    }
    if (theme == "ios")
    {
        return {Style::kGlossy, false, {0.2, 0.45, 0.9, 1}, {0.16, 0.46, 0.95, 1},
                Grey(1.0), Grey(0.84), Grey(0.52),
                {0.42, 0.64, 0.98, 1}, {0.12, 0.36, 0.84, 1}, {0.08, 0.25, 0.6, 1}, 9,
                Grey(0.98), Grey(0.96), Grey(0.45), Grey(0.25), Grey(1.0),
                Grey(0.3), Grey(0.05), Grey(0.45), Grey(0.9)};
    }
    if (theme == "android")
    {
        return {Style::kGlossy, false, {1.0, 0.62, 0.1, 1}, {0.45, 0.75, 0.1, 1},
                Grey(0.96), Grey(0.78), Grey(0.45),
                {1.0, 0.8, 0.35, 1}, {0.96, 0.56, 0.05, 1}, {0.7, 0.4, 0.0, 1}, 6,
                Grey(0.9), Grey(0.92), Grey(0.4), Grey(0.2), Grey(1.0),
                Grey(0.35), Grey(0.12), Grey(0.5), Grey(0.88)};
    }
    if (theme == "android_holo_dark")
    {
        return {Style::kHolo, true, holoBlue, holoBlue,
                Grey(0.34), Grey(0.28), Grey(0.18),
                {0.2, 0.55, 0.72, 1}, {0.16, 0.47, 0.62, 1}, holoBlue, 2,
                Grey(0.45), Grey(0.85), Grey(0.1, 0.5), Grey(0.9), Grey(0.2),
                Grey(0.16), Grey(0.12), Grey(0.3), Grey(0.1)};
    }
    // android_holo_light
    return {Style::kHolo, false, holoBlue, holoBlue,
            Grey(0.9), Grey(0.84), Grey(0.72),
            {0.6, 0.85, 0.95, 1}, {0.45, 0.78, 0.92, 1}, holoBlue, 2,
            Grey(0.75), Grey(0.98), Grey(0.0, 0.3), Grey(0.25), Grey(0.98),
            Grey(0.96), Grey(0.92), Grey(0.8), Grey(0.97)};
}

void SetColour(cairo_t *cr, const Rgba &c) { cairo_set_source_rgba(cr, c.r, c.g, c.b, c.a); }

// One colour over a circle or a rectangle added to the current path, or
// along the current path.
void FillCircle(cairo_t *cr, double cx, double cy, double r, const Rgba &colour)
{
    // The path must be empty here, because cairo_arc draws a line from an existing current point
    // to the start of the arc. cairo_fill empties the path again, so calls can follow each other.
    cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
    SetColour(cr, colour);
    cairo_fill(cr);
}

void FillRect(cairo_t *cr, double x, double y, double w, double h, const Rgba &colour)
{
    cairo_rectangle(cr, x, y, w, h);
    SetColour(cr, colour);
    cairo_fill(cr);
}

// Uses up the current path and leaves the colour and line width set on the context; DrawSpinner
// and Magnifier rely on that for their next stroke. The line lies half on each side of the path,
// which is why callers place one-pixel outlines at half coordinates.
void Stroke(cairo_t *cr, const Rgba &colour, double width)
{
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_stroke(cr);
}

// Adds a closed outline to the path and paints nothing; the caller fills, strokes or does both.
void RoundedRect(cairo_t *cr, double x, double y, double w, double h, double r)
{
    // A radius over half the shorter side would make the arcs cross. A box 18 high has a path 17
    // high, so an asked radius of 9 becomes 8.5 and the ends are half circles.
    r = std::max(0.0, std::min(r, std::min(w, h) / 2));
    // Without this, a current point left in the path would be joined to the first arc by a stray
    // line.
    cairo_new_sub_path(cr);
    // The arcs run clockwise from the top right corner, since Cairo's y grows downwards and -M_PI
    // / 2 points up. cairo_arc itself adds the straight sides between them.
    cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Only sets the source; the shape comes from the caller's path, before or after this call. Above
// y0 and below y1 the end colours continue, so the span may be shorter than the shape.
void VerticalGradient(cairo_t *cr, double y0, double y1, const Rgba &top, const Rgba &bottom)
{
    cairo_pattern_t *p = cairo_pattern_create_linear(0, y0, 0, y1);
    cairo_pattern_add_color_stop_rgba(p, 0, top.r, top.g, top.b, top.a);
    cairo_pattern_add_color_stop_rgba(p, 1, bottom.r, bottom.g, bottom.b, bottom.a);
    cairo_set_source(cr, p);
    // The context holds its own reference to the pattern, so ours can go at once.
    cairo_pattern_destroy(p);
}

// A rounded box with a vertical gradient and a one-pixel border; the glossy
// look adds a highlight over its upper half.
void Box(cairo_t *cr, const Style &s, double x, double y, double w, double h, double r, const Rgba &top,
         const Rgba &bottom, const Rgba &border)
{
    // Insetting the path by half a pixel puts the one-pixel border squarely on the outermost
    // pixels. On the edge itself, half of the line would fall outside and the rest would look
    // blurred.
    RoundedRect(cr, x + 0.5, y + 0.5, w - 1, h - 1, r);
    VerticalGradient(cr, y, y + h, top, bottom);
    // Keeps the path so that the border follows the very same outline.
    cairo_fill_preserve(cr);
    Stroke(cr, border, 1);
    // Boxes of 6 pixels or less have no room for a highlight inside their border.
    if (s.fKind == Style::kGlossy && h > 6)
    {
        // Starts one pixel further in than the border's path, with a radius smaller by one, so the
        // shine stays inside the outline and runs parallel to it.
        RoundedRect(cr, x + 1.5, y + 1.5, w - 3, (h - 3) / 2, std::max(0.0, r - 1));
        VerticalGradient(cr, y, y + h / 2, Grey(1, 0.45), Grey(1, 0.1));
        cairo_fill(cr);
    }
}

// A horizontal capsule: tracks, fills, pills.
void Pill(cairo_t *cr, double x, double y, double w, double h, const Rgba &fill)
{
    RoundedRect(cr, x, y, w, h, h / 2);
    SetColour(cr, fill);
    cairo_fill(cr);
}

// Paints from back to front: shadow, gradient disc, rim. The shadow is 0.6 larger and 1.2 lower,
// so it reaches 1.8 pixels below the disc and the caller has to leave room for it within the
// frame.
void Knob(cairo_t *cr, const Style &s, double cx, double cy, double radius, bool over)
{
    // A soft shadow under the knob.
    FillCircle(cr, cx, cy + 1.2, radius + 0.6, Grey(0, s.fDark ? 0.45 : 0.22));
    cairo_arc(cr, cx, cy, radius, 0, 2 * M_PI);
    // A flat knob has the same colour at both ends, so its gradient shows as plain. The other
    // kinds darken towards the bottom.
    Rgba top = s.fControl, bottom = s.fKind == Style::kFlat ? s.fControl : Mix(s.fControl, Grey(0.55), 0.45);
    // The pressed look moves both ends a quarter of the way to a grey. On a white flat knob that
    // gives 0.9 at the top and 0.85 at the bottom, so even it gets a slight gradient.
    if (over)
    {
        top = Mix(top, Grey(0.6), 0.25);
        bottom = Mix(bottom, Grey(0.4), 0.25);
    }
    VerticalGradient(cr, cy - radius, cy + radius, top, bottom);
    cairo_fill_preserve(cr);
    Stroke(cr, s.fControlBorder, 1);
}

// The three points are fractions of size, so the tick scales with its box: at 33 pixels it runs
// from (7.3, 17.2) down to (13.9, 23.8) and up to (25.7, 9.9). The round cap and join stay set on
// the context, which does no harm as each frame is drawn on a context of its own.
void Tick(cairo_t *cr, double x, double y, double size, const Rgba &colour, double width)
{
    cairo_move_to(cr, x + size * 0.22, y + size * 0.52);
    cairo_line_to(cr, x + size * 0.42, y + size * 0.72);
    cairo_line_to(cr, x + size * 0.78, y + size * 0.3);
    SetColour(cr, colour);
    cairo_set_line_width(cr, width);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_stroke(cr);
}

// The lens sits up and left of the centre to leave the lower right corner to the handle. In a 15 x
// 15 frame its centre is 6.3, its radius 4.5, and the handle runs from about 9.5 to 13.2 on both
// axes.
void Magnifier(cairo_t *cr, double w, double h, const Rgba &colour)
{
    const double r = std::min(w, h) * 0.3;
    cairo_arc(cr, w * 0.42, h * 0.42, r, 0, 2 * M_PI);
    Stroke(cr, colour, std::max(1.5, w / 9));
    // 0.72 is close to the cosine of 45 degrees, so the handle begins on the lens's rim.
    cairo_move_to(cr, w * 0.42 + r * 0.72, h * 0.42 + r * 0.72);
    cairo_line_to(cr, w * 0.88, h * 0.88);
    // Only the width and cap change here; the colour is still the one Stroke set for the lens.
    cairo_set_line_width(cr, std::max(2.0, w / 7));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_stroke(cr);
}

// Everything a frame's drawing needs: the theme, its style and the sizes of
// the other frames (pieces are cut from one model drawn at their joint size).
struct Sheet
{
    // A reference, not a copy: the spec must outlive the Sheet, which holds because it belongs to
    // the static list of Vun_ThemeSheets.
    const Vun_ThemeSheet &fSpec;
    Style fStyle;
    // The same frames looked up by name. DrawSheet fills it before drawing the first frame, since
    // one piece's drawing asks for the sizes of its siblings.
    std::map<std::string, Vun_ThemeFrame> fFrames;

    // Ends the program when the name is missing, so callers use the result without a check. A
    // misspelt or removed table entry therefore stops the run with its name and leaves no wrong
    // image of that sheet.
    const Vun_ThemeFrame &Frame(const std::string &name) const
    {
        auto it = fFrames.find(name);
        if (it == fFrames.end())
        {
            std::fprintf(stderr, "kestro_theme_assets: sheet %s has no frame %s\n", fSpec.fTheme, name.c_str());
            std::exit(1);
        }
        return it->second;
    }
    bool Has(const std::string &name) const { return fFrames.count(name) != 0; }
};

using Painter = std::function<void(cairo_t *, double w, double h)>;

// Draws the model of width by height with paint and copies the part at
// (x, y) into the frame.
void Cut(cairo_t *cr, double modelWidth, double modelHeight, double x, double y, const Painter &paint)
{
    // The model starts fully transparent. The sizes arrive as double but are sums of whole frame
    // sizes, so the casts lose nothing.
    cairo_surface_t *model = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(modelWidth),
                                                        static_cast<int>(modelHeight));
    cairo_t *m = cairo_create(model);
    // The model is painted in full for each piece. That is wasteful but keeps gradients, borders
    // and rounded corners continuous over the joins, because each piece shows its part of the same
    // picture.
    paint(m, modelWidth, modelHeight);
    cairo_destroy(m);
    // Shifting the model by -x, -y brings its pixel (x, y) to the frame's corner. The frame's own
    // surface ends where the piece ends and so crops the rest.
    cairo_set_source_surface(cr, model, -x, -y);
    cairo_paint(cr);
    // cr still has the model as its source; this gives up only the reference held here.
    cairo_surface_destroy(model);
}

// The nine-slice button: the model is the corners with a middle between.
void DrawButtonPiece(cairo_t *cr, const Sheet &sheet, const std::string &piece, bool over)
{
    // piece arrives from DrawFrame without its button_ prefix and Over suffix, for example
    // topRight or middle. One corner and the centre give the size of the whole grid, so the four
    // corners must be equal and the sides must match them.
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &corner = sheet.Frame("button_topLeft");
    const Vun_ThemeFrame &middle = sheet.Frame("button_middle");
    // For ios7 this is 12 + 15 + 12 = 39 each way, with cuts at 0, 12 and 27.
    const double w = 2 * corner.fWidth + middle.fWidth, h = 2 * corner.fHeight + middle.fHeight;
    double x = 0, y = 0;
    // Case matters: topMiddle and bottomMiddle hold a capital Middle and lie in the centre column,
    // while middleLeft only begins with a small one and must stay at x 0. The bare middle is the
    // centre of the grid.
    if (piece.find("Middle") != std::string::npos || piece == "middle")
        x = corner.fWidth;
    if (piece.find("Right") != std::string::npos)
        x = corner.fWidth + middle.fWidth;
    // A leading middle means the middle row, so middleRight ends at x 27, y 12 in the 39 x 39
    // model. Names beginning with top keep y 0.
    if (piece.rfind("middle", 0) == 0)
        y = corner.fHeight;
    if (piece.rfind("bottom", 0) == 0)
        y = corner.fHeight + middle.fHeight;
    Cut(cr, w, h, x, y, [&](cairo_t *m, double mw, double mh) {
        if (over)
            Box(m, s, 0, 0, mw, mh, s.fButtonRadius, s.fOverTop, s.fOverBottom, s.fOverBorder);
        else
            Box(m, s, 0, 0, mw, mh, s.fButtonRadius, s.fButtonTop, s.fButtonBottom, s.fButtonBorder);
        if (s.fKind == Style::kHolo)
        {
            // Holo buttons sit on a darker lower edge.
            FillRect(m, 1, mh - 2, mw - 2, 1, Grey(0, 0.18));
        }
    });
}

// Three pieces in a row (left, stretched middle, right) cut from one model.
void DrawRowPiece(cairo_t *cr, const Vun_ThemeFrame &left, const Vun_ThemeFrame &middle,
                  const Vun_ThemeFrame &right, int which, const Painter &paint)
{
    // The model is as wide as the three pieces side by side. With three ios segments of 11 pixels
    // it is 33 wide and the cuts start at 0, 11 and 22. All pieces are cut from the top row, so
    // they should be equally high.
    const double w = left.fWidth + middle.fWidth + right.fWidth;
    const double h = std::max(left.fHeight, std::max(middle.fHeight, right.fHeight));
    const double x = which == 0 ? 0 : which == 1 ? left.fWidth : left.fWidth + middle.fWidth;
    Cut(cr, w, h, x, 0, paint);
}

// Returns the which of DrawRowPiece: 0, 1 or 2. Both spellings are tested because the tables use
// both, as in progressView_leftFill and tabBar_tabSelectedLeft. Any name with neither side in it
// counts as the middle.
int PieceOf(const std::string &name)
{
    if (name.find("left") != std::string::npos || name.find("Left") != std::string::npos)
        return 0;
    if (name.find("right") != std::string::npos || name.find("Right") != std::string::npos)
        return 2;
    return 1;
}

// The FillBorder frames are the empty track and the Fill frames the part that shows progress. The
// suffix keeps the two sets apart, because in the ios and android tables they differ in size and
// each needs a model of its own.
void DrawProgress(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const bool border = name.find("Border") != std::string::npos;
    const std::string suffix = border ? "FillBorder" : "Fill";
    DrawRowPiece(cr, sheet.Frame("progressView_left" + suffix), sheet.Frame("progressView_middle" + suffix),
                 sheet.Frame("progressView_right" + suffix), PieceOf(name), [&](cairo_t *m, double w, double h) {
                     if (border)
                     {
                         // The glossy track goes from dark to light, the reverse of the raised
                         // boxes, so it looks sunken.
                         if (s.fKind == Style::kGlossy)
                             Box(m, s, 0, 0, w, h, h / 2, Grey(0.72), Grey(0.96), Grey(0.5));
                         else
                             Pill(m, 0, 0, w, h, s.fTrack);
                     }
                     else if (s.fKind == Style::kGlossy)
                     {
                         Box(m, s, 0, 0, w, h, h / 2, Mix(s.fAccent, Grey(1), 0.35), s.fAccent,
                             Mix(s.fAccent, Grey(0), 0.3));
                     }
                     else
                     {
                         Pill(m, 0, 0, w, h, s.fAccent);
                     }
                 });
}

// The Holo tables have a single scrollBar frame and the others three stacked pieces. The single
// one is painted directly and returns early, since asking for scrollBar_top in a Holo sheet would
// end the program.
void DrawScrollBar(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Rgba colour = s.fDark ? Grey(1, 0.45) : Grey(0, 0.45);
    if (name == "scrollBar")
    {
        const Vun_ThemeFrame &f = sheet.Frame(name);
        FillRect(cr, 0, 0, f.fWidth, f.fHeight, s.fKind == Style::kHolo ? WithAlpha(s.fAccent, 0.7) : colour);
        return;
    }
    const Vun_ThemeFrame &top = sheet.Frame("scrollBar_top");
    const Vun_ThemeFrame &mid = sheet.Frame("scrollBar_middle");
    const Vun_ThemeFrame &bottom = sheet.Frame("scrollBar_bottom");
    // The pieces are stacked, so the model adds up heights and is cut along y; DrawRowPiece only
    // cuts along x. For ios it is 5 wide and 15 high, with cuts at 0, 5 and 10.
    const double w = top.fWidth, h = top.fHeight + mid.fHeight + bottom.fHeight;
    const double y = name == "scrollBar_top" ? 0 : name == "scrollBar_middle" ? top.fHeight : top.fHeight + mid.fHeight;
    Cut(cr, w, h, 0, y, [&](cairo_t *m, double mw, double mh) {
        RoundedRect(m, 0, 0, mw, mh, mw / 2);
        SetColour(m, colour);
        cairo_fill(m);
    });
}

void DrawSearchField(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    if (name == "searchField_magnifyingGlass")
    {
        // The flat theme's glyph colour is its blue accent, so the magnifier takes a neutral grey
        // there instead.
        Magnifier(cr, f.fWidth, f.fHeight, s.fKind == Style::kFlat ? Grey(0.56) : s.fGlyph);
        return;
    }
    if (name == "searchField_remove")
    {
        // A filled disc half a pixel inside the frame, with the cross drawn over it. In a 15 pixel
        // frame the cross runs from 4.5 to 10.5 on both axes.
        FillCircle(cr, f.fWidth / 2.0, f.fHeight / 2.0, f.fWidth / 2.0 - 0.5, s.fDark ? Grey(0.6) : Grey(0.56));
        const double c = f.fWidth / 2.0, d = f.fWidth * 0.2;
        cairo_move_to(cr, c - d, c - d);
        cairo_line_to(cr, c + d, c + d);
        cairo_move_to(cr, c + d, c - d);
        cairo_line_to(cr, c - d, c + d);
        SetColour(cr, s.fDark ? Grey(0.15) : Grey(1));
        cairo_set_line_width(cr, 1.6);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        return;
    }
    DrawRowPiece(cr, sheet.Frame("searchField_leftEdge"), sheet.Frame("searchField_middle"),
                 sheet.Frame("searchField_rightEdge"), PieceOf(name), [&](cairo_t *m, double w, double h) {
                     // The shape is drawn as one whole field; the cut then leaves the rounded or
                     // raised ends in the edge pieces and a plain strip in the middle, which can
                     // be stretched without distortion.
                     switch (s.fKind)
                     {
                     case Style::kFlat:
                         // One row stays free above and below, so the field looks 27 high in its
                         // 29 high frame.
                         RoundedRect(m, 0, 1, w, h - 2, 5);
                         SetColour(m, {0.89, 0.89, 0.91, 1});
                         cairo_fill(m);
                         break;
                     case Style::kGlossy:
                         RoundedRect(m, 0.5, 0.5, w - 1, h - 1, 5);
                         VerticalGradient(m, 0, h, Grey(0.9), Grey(1));
                         cairo_fill_preserve(m);
                         Stroke(m, Grey(0.5), 1);
                         break;
                     case Style::kHolo:
                         // An underlined field with raised ends.
                         SetColour(m, s.fAccent);
                         // At 29 high the underline covers rows 26 and 27, and the two ends stand
                         // on it from row 20 to 25. The three rectangles do not overlap and are
                         // filled in one go.
                         cairo_rectangle(m, 0, h - 3, w, 2);
                         cairo_rectangle(m, 0, h - 9, 1, 6);
                         cairo_rectangle(m, w - 1, h - 9, 1, 6);
                         cairo_fill(m);
                         break;
                     }
                 });
}

void DrawSegment(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    if (name == "segmentedControl_divider")
    {
        // The divider is drawn alone, as it is not one of the three pieces in the row. The path is
        // added first; each branch below only chooses the colour.
        cairo_rectangle(cr, 0, 0, f.fWidth, f.fHeight);
        if (s.fKind == Style::kFlat)
            SetColour(cr, s.fAccent);
        else if (s.fKind == Style::kHolo)
            SetColour(cr, s.fDark ? Grey(0.45) : Grey(0.7));
        else
            SetColour(cr, Grey(0.45));
        cairo_fill(cr);
        return;
    }
    // Looks at the last two letters only, then picks the matching siblings, so a selected piece is
    // cut from a model made of selected pieces.
    const bool on = name.size() > 2 && name.compare(name.size() - 2, 2, "On") == 0;
    const std::string suffix = on ? "On" : "";
    DrawRowPiece(cr, sheet.Frame("segmentedControl_left" + suffix), sheet.Frame("segmentedControl_middle" + suffix),
                 sheet.Frame("segmentedControl_right" + suffix), PieceOf(name), [&](cairo_t *m, double w, double h) {
                     switch (s.fKind)
                     {
                     case Style::kFlat:
                         RoundedRect(m, 0.5, 0.5, w - 1, h - 1, 4);
                         SetColour(m, on ? s.fAccent : Grey(1));
                         cairo_fill_preserve(m);
                         Stroke(m, s.fAccent, 1);
                         break;
                     case Style::kGlossy:
                         if (on)
                             Box(m, s, 0, 0, w, h, 7, s.fOverTop, s.fOverBottom, s.fOverBorder);
                         else
                             Box(m, s, 0, 0, w, h, 7, s.fButtonTop, s.fButtonBottom, s.fButtonBorder);
                         break;
                     case Style::kHolo:
                         FillRect(m, 0, 0, w, h, s.fDark ? Grey(0.22) : Grey(0.93));
                         // The line at the lower edge shows the state: 4 pixels of accent when
                         // selected, a single grey row otherwise. The background above it is the
                         // same for both.
                         FillRect(m, 0, h - (on ? 4 : 1), w, on ? 4 : 1, on ? s.fAccent : (s.fDark ? Grey(0.45) : Grey(0.7)));
                         break;
                     }
                 });
}

// Slider pieces: the end where the fill starts takes the fill's colour.
void DrawSlider(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    // Serves the handle and all track pieces, horizontal and vertical. Tracks are drawn as if
    // horizontal and turned when needed, so the shape and colour rules exist once. The silder_
    // frames come here too and fall through as plain track.
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    if (name == "slider_handle")
    {
        // The flat handle leaves 8 pixels free all round: 45 wide gives a radius of 14.5. The
        // glossy one leaves 3, so 32 wide gives 13. The free ring holds the knob's shadow.
        const double radius = f.fWidth / 2.0 - (s.fKind == Style::kFlat ? 8 : 3);
        if (s.fKind == Style::kHolo)
        {
            // A translucent halo almost as large as the frame, then a solid core: radii 15 and 6.4
            // at 32 pixels.
            FillCircle(cr, f.fWidth / 2.0, f.fHeight / 2.0, f.fWidth / 2.0 - 1, WithAlpha(s.fAccent, 0.3));
            FillCircle(cr, f.fWidth / 2.0, f.fHeight / 2.0, f.fWidth / 5.0, s.fAccent);
            return;
        }
        Knob(cr, s, f.fWidth / 2.0, f.fHeight / 2.0 - 1, radius, false);
        return;
    }
    const bool vertical = name.find("Vertical") != std::string::npos;
    // The fill grows from the left, or from the bottom when vertical, so those two ends share its
    // colour. The right and top ends and the middle frames take the track's colour.
    const bool fill = name.find("fill") != std::string::npos || name == "slider_leftFrame" ||
                      name == "slider_bottomFrameVertical";
    const Rgba colour = fill ? s.fAccent : s.fTrack;
    const double w = f.fWidth, h = f.fHeight;
    // The track is a band across the piece; its ends are rounded.
    const double band = s.fKind == Style::kFlat ? std::min(w, h) : std::min(w, h) * 0.6;
    const bool end = name == "slider_leftFrame" || name == "slider_rightFrame" || name == "slider_topFrameVertical" ||
                     name == "slider_bottomFrameVertical";
    // Protects the context from the turn below; the last cairo_restore of this function undoes it.
    cairo_save(cr);
    if (vertical)
    {
        // Moves the origin to the top right corner and turns a quarter clockwise, so a point (u,
        // v) lands at (w - v, u). Drawing to the right now goes down the frame, and the left end
        // becomes the top one.
        cairo_translate(cr, w, 0);
        cairo_rotate(cr, M_PI / 2);
    }
    // Length and thickness in turned coordinates. From here on nothing depends on the direction
    // any more.
    const double len = vertical ? h : w, thick = vertical ? w : h;
    // Centres the band: a glossy 10 pixel piece has a band of 6 starting at 2.
    const double y = (thick - band) / 2;
    if (end)
    {
        // Rounded on the outer side only.
        const bool outerLeft = name == "slider_leftFrame" || name == "slider_topFrameVertical";
        cairo_save(cr);
        cairo_rectangle(cr, 0, 0, len, thick);
        cairo_clip(cr);
        // A capsule twice as long as the piece puts one round end in the frame and the other
        // beyond it. Starting at 0 shows the left (or, turned, the top) end, starting at -len the
        // other one. The path is not part of Cairo's saved state, so it survives the restore that
        // follows and is filled below.
        RoundedRect(cr, outerLeft ? 0 : -len, y, 2 * len, band, band / 2);
        cairo_restore(cr);
    }
    else
    {
        cairo_rectangle(cr, 0, y, len, band);
    }
    // The gradient is set after the turn, so on vertical pieces it runs across the track, from
    // right to left.
    if (s.fKind == Style::kGlossy)
        VerticalGradient(cr, y, y + band, Mix(colour, Grey(0.4), 0.3), Mix(colour, Grey(1), 0.3));
    else
        SetColour(cr, colour);
    cairo_fill(cr);
    cairo_restore(cr);
}

void DrawSpinner(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    const double cx = f.fWidth / 2.0, cy = f.fHeight / 2.0, r = f.fWidth / 2.0;
    if (s.fKind == Style::kHolo)
    {
        // Holo shows a ring: a faint full circle with a bright arc over it. The radius is 3 less
        // than half the frame, so the 3 pixel line stays inside.
        cairo_arc(cr, cx, cy, r - 3, 0, 2 * M_PI);
        Stroke(cr, WithAlpha(s.fAccent, 0.2), 3);
        // Runs from the top, -90 degrees, clockwise to 108 degrees, a little over half the ring.
        // The line width is still the 3 that Stroke set.
        cairo_arc(cr, cx, cy, r - 3, -M_PI / 2, M_PI * 0.6);
        SetColour(cr, s.fAccent);
        cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
        cairo_stroke(cr);
        return;
    }
    // Twelve spokes, fading round the circle.
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    // One twelfth of the frame, but at least 2: 2.5 for the 30 pixel spinner and 3.3 for the 40
    // pixel ones.
    cairo_set_line_width(cr, std::max(2.0, f.fWidth / 12.0));
    for (int i = 0; i < 12; ++i)
    {
        // Spoke 0 points straight up; the others follow clockwise, 30 degrees apart.
        const double a = i * M_PI / 6 - M_PI / 2;
        cairo_move_to(cr, cx + std::cos(a) * r * 0.45, cy + std::sin(a) * r * 0.45);
        // Stops 2 pixels short of the edge, because the round cap adds half the line's width, up
        // to 1.7 here.
        cairo_line_to(cr, cx + std::cos(a) * (r - 2), cy + std::sin(a) * (r - 2));
        // The first spoke is fully opaque and each next one loses about 0.07, down to 0.22 for the
        // twelfth, so none disappears.
        SetColour(cr, Grey(s.fKind == Style::kFlat ? 0.45 : 0.3, 0.15 + 0.85 * (12 - i) / 12.0));
        cairo_stroke(cr);
    }
}

// Adds the line to the path without drawing it; size is half its length.
void Minus(cairo_t *cr, double cx, double cy, double size)
{
    cairo_move_to(cr, cx - size, cy);
    cairo_line_to(cr, cx + size, cy);
}

// Both lines go into one path, so the caller strokes them together. Stroked apart in a translucent
// colour, the crossing would come out darker.
void Plus(cairo_t *cr, double cx, double cy, double size)
{
    Minus(cr, cx, cy, size);
    cairo_move_to(cr, cx, cy - size);
    cairo_line_to(cr, cx, cy + size);
}

// Draws the whole control for each of its five states. The state is read from the name, and
// stepper_nonActive matches none of the four flags, so it gets both signs at full strength and no
// pressed side. The order counts: body, pressed tint, outline, divider, signs.
void DrawStepper(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    const double w = f.fWidth, h = f.fHeight, half = w / 2;
    const bool minusActive = name == "stepper_minusActive", plusActive = name == "stepper_plusActive";
    const bool noMinus = name == "stepper_noMinus", noPlus = name == "stepper_noPlus";
    const Rgba line = s.fKind == Style::kFlat ? s.fAccent : s.fButtonBorder;
    const Rgba pressed = s.fKind == Style::kFlat ? WithAlpha(s.fAccent, 0.2) : WithAlpha(s.fOverBottom, 0.6);
    const double radius = s.fKind == Style::kHolo ? 2 : 5;
    if (s.fKind == Style::kFlat)
    {
        RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
        SetColour(cr, Grey(1));
        cairo_fill(cr);
    }
    else
    {
        Box(cr, s, 0, 0, w, h, radius, s.fButtonTop, s.fButtonBottom, s.fButtonBorder);
    }
    // Side 0 is minus on the left, side 1 plus on the right. The flags come from one name, so at
    // most one side is tinted.
    for (int side = 0; side < 2; ++side)
    {
        const bool active = side == 0 ? minusActive : plusActive;
        if (!active)
            continue;
        cairo_save(cr);
        // The clip keeps one half of the full rounded shape, so the tint follows the round outer
        // corners yet ends straight at the divider.
        cairo_rectangle(cr, side * half, 0, half, h);
        cairo_clip(cr);
        RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
        SetColour(cr, pressed);
        cairo_fill(cr);
        // Lifts the clip; otherwise the outline and signs after it would be cut to the pressed
        // half.
        cairo_restore(cr);
    }
    // Drawn after the tint, which would otherwise lie over the inner half of the border.
    RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, radius);
    Stroke(cr, line, 1);
    FillRect(cr, half - 0.5, 0, 1, h, line);

    // Half the length of a sign: 22 percent of the height, capped at 8. A stepper 38 high would
    // give 8.4 and gets 8; a Holo one, 26 high, gets 5.7.
    const double sign = std::min(h * 0.22, 8.0);
    const double thick = s.fKind == Style::kFlat ? 1.5 : 2.5;
    const Rgba glyph = s.fKind == Style::kFlat ? s.fAccent : s.fGlyph;
    const Rgba disabled = WithAlpha(glyph, 0.3);
    // Set again here because the outline above left a width of 1 on the context.
    cairo_set_line_width(cr, thick);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    // Each sign sits in the middle of its half: x 25.5 and 76.5 in a 102 wide frame.
    Minus(cr, half / 2, h / 2, sign);
    // A sign that cannot be used stays visible at 0.3 of full opacity. Minus and plus are stroked
    // apart since each may have a different colour.
    SetColour(cr, noMinus ? disabled : glyph);
    cairo_stroke(cr);
    Plus(cr, half + half / 2, h / 2, sign);
    SetColour(cr, noPlus ? disabled : glyph);
    cairo_stroke(cr);
}

// Handles three controls whose names begin with switch: the on/off switch, the radio button and
// the checkbox. The on/off parts are tested by full name and return early; what is left at the end
// is told apart by searching for radio and Selected.
void DrawSwitch(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    const double w = f.fWidth, h = f.fHeight;
    const Rgba light = s.fDark ? Grey(0.7) : Grey(0.6);

    if (name == "switchBg_off" || name == "switchBg_on" || name == "switchBg_inter")
    {
        // A radius of half the path's height makes the ends half circles: 15 for a path 30 high.
        RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, (h - 1) / 2);
        SetColour(cr, name == "switchBg_on" ? s.fOn : name == "switchBg_inter" ? Grey(0.9) : Grey(1));
        cairo_fill_preserve(cr);
        Stroke(cr, name == "switchBg_on" ? s.fOn : Grey(0.88), 1);
        return;
    }
    if (name == "switch_handle" || name == "switch_handleOver")
    {
        const bool over = name == "switch_handleOver";
        if (s.fKind == Style::kHolo)
        {
            RoundedRect(cr, 1, 1, w - 2, h - 2, 2);
            SetColour(cr, over ? s.fAccent : (s.fDark ? Grey(0.55) : Grey(0.7)));
            cairo_fill(cr);
            return;
        }
        // The flat radius is fixed, giving a 27 pixel knob in a 40 pixel frame with room for the
        // shadow. The glossy one follows the frame: 14.5 at 31 pixels.
        const double radius = s.fKind == Style::kFlat ? 13.5 : std::min(w, h) / 2 - 1;
        Knob(cr, s, w / 2, h / 2 - (s.fKind == Style::kFlat ? 0.5 : 0), radius, over);
        return;
    }
    if (name == "switch_background")
    {
        // The sliding strip under the window: "on" to the left of the knob's
        // place (the middle), "off" to the right; holo themes swap the sides.
        const bool holo = s.fKind == Style::kHolo;
        const Rgba onColour = holo ? WithAlpha(s.fAccent, 0.55) : s.fOn;
        const Rgba offColour = holo ? (s.fDark ? Grey(0.3) : Grey(0.82)) : Grey(0.93);
        const double mid = w / 2;
        FillRect(cr, 0, 0, mid, h, holo ? offColour : onColour);
        FillRect(cr, mid, 0, w - mid, h, holo ? onColour : offColour);
        if (!holo)
        {
            // Shades the glossy strip over both colours at once, from a dark upper edge to a
            // slightly lighter lower one, so the two sides match.
            cairo_rectangle(cr, 0, 0, w, h);
            VerticalGradient(cr, 0, h, Grey(0, 0.18), Grey(1, 0.12));
            cairo_fill(cr);
        }
        // "I" on the on side and "O" on the off side.
        const double onX = holo ? mid + (w - mid) / 2 : mid / 2, offX = holo ? mid / 2 : mid + (w - mid) / 2;
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, onX, h * 0.3);
        cairo_line_to(cr, onX, h * 0.7);
        SetColour(cr, Grey(1));
        cairo_stroke(cr);
        cairo_arc(cr, offX, h / 2, h * 0.2, 0, 2 * M_PI);
        SetColour(cr, s.fDark ? Grey(0.8) : Grey(0.5));
        cairo_stroke(cr);
        return;
    }
    if (name == "switch_overlay")
    {
        // The window's rim; its inside stays clear.
        RoundedRect(cr, 0.5, 0.5, w - 1, h - 1, s.fKind == Style::kHolo ? 2 : (h - 1) / 2);
        Stroke(cr, s.fKind == Style::kHolo ? (s.fDark ? Grey(0.4) : Grey(0.7)) : Grey(0.35), 1);
        if (s.fKind != Style::kHolo)
        {
            // A second line, one pixel further in, is dark at the top and fades out at the bottom,
            // like a shadow cast by the rim.
            RoundedRect(cr, 1.5, 1.5, w - 3, h - 3, (h - 3) / 2);
            VerticalGradient(cr, 0, h, Grey(0, 0.25), Grey(0, 0.0));
            // Stroked by hand, because Stroke would put a single colour in place of the gradient.
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        return;
    }
    const bool radio = name.find("radio") != std::string::npos;
    const bool selected = name.find("Selected") != std::string::npos;
    // Leaves room for the 1.5 pixel outline, which reaches 0.75 outside its path and so stays
    // within the frame.
    const double inset = 2.5;
    if (radio)
    {
        const double cx = w / 2, cy = h / 2, r = w / 2 - inset;
        cairo_arc(cr, cx, cy, r, 0, 2 * M_PI);
        // Holo fills with a fully transparent colour, so only the ring shows and the game's
        // background comes through.
        if (s.fKind == Style::kGlossy)
            VerticalGradient(cr, 0, h, Grey(1), Grey(0.82));
        else
            SetColour(cr, s.fKind == Style::kHolo ? Grey(0, 0) : Grey(1));
        cairo_fill_preserve(cr);
        // Flat and Holo show the selection in the ring as well; glossy keeps its grey ring and
        // relies on the dot.
        Stroke(cr, selected && s.fKind != Style::kGlossy ? s.fAccent : light, 1.5);
        if (selected)
        {
            FillCircle(cr, cx, cy, r * 0.5, s.fAccent);
        }
        return;
    }
    // A checkbox: a box, and when selected a filled box with a tick.
    const double r = s.fKind == Style::kHolo ? 2 : 6;
    RoundedRect(cr, inset, inset, w - 2 * inset, h - 2 * inset, r);
    // A selected Holo box is not filled: it stays clear, and the accent goes into its outline and
    // tick instead. The tick below is white only where the box behind it is filled.
    if (selected && s.fKind != Style::kHolo)
        SetColour(cr, s.fAccent);
    else if (s.fKind == Style::kGlossy)
        VerticalGradient(cr, 0, h, Grey(1), Grey(0.82));
    else
        SetColour(cr, s.fKind == Style::kHolo ? Grey(0, 0) : Grey(1));
    cairo_fill_preserve(cr);
    Stroke(cr, selected && s.fKind != Style::kGlossy ? s.fAccent : light, 1.5);
    // The line is a tenth of the box but at least 2.5, so 3.3 at 33 pixels.
    if (selected)
        Tick(cr, 0, 0, w, s.fKind == Style::kHolo ? s.fAccent : Grey(1), std::max(2.5, w / 10));
}

void DrawTabBar(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    const double w = f.fWidth, h = f.fHeight;
    if (name == "tabBar_background")
    {
        cairo_rectangle(cr, 0, 0, w, h);
        VerticalGradient(cr, 0, h, s.fPanelTop, s.fPanelBottom);
        cairo_fill(cr);
        if (s.fKind == Style::kGlossy)
        {
            cairo_rectangle(cr, 0, 0, w, h / 2);
            VerticalGradient(cr, 0, h / 2, Grey(1, 0.22), Grey(1, 0.06));
            cairo_fill(cr);
        }
        // The separating line is on the side where the look wants it: the bottom row for Holo, the
        // top row for the others.
        FillRect(cr, 0, s.fKind == Style::kHolo ? h - 1 : 0, w, 1, s.fPanelLine);
        return;
    }
    // Must come before the row is put together: the Holo tables have tabSelectedEdge and no left
    // or right piece, so looking those up would end the program. The underline is the same for
    // edge and middle.
    if (s.fKind == Style::kHolo)
    {
        // The selected tab is underlined.
        FillRect(cr, 0, h - 4, w, 4, s.fAccent);
        return;
    }
    DrawRowPiece(cr, sheet.Frame("tabBar_tabSelectedLeft"), sheet.Frame("tabBar_tabSelectedMiddle"),
                 sheet.Frame("tabBar_tabSelectedRight"), PieceOf(name), [&](cairo_t *m, double mw, double mh) {
                     // Inset by 1 at the sides and 3 above and below, so the highlight floats
                     // inside the bar. Three ios pieces of 20 pixels make a 60 x 52 model with a
                     // 58 x 46 highlight.
                     RoundedRect(m, 1, 3, mw - 2, mh - 6, 4);
                     SetColour(m, s.fKind == Style::kFlat ? WithAlpha(s.fAccent, 0.12) : Grey(1, 0.16));
                     cairo_fill(m);
                 });
}

// One branch for each picker part, tested by full name. No table has all the parts: the fades and
// middle spans are in ios7 only, picker_highlight in android only. A new picker frame needs a
// branch here or the run stops at the end of this function.
void DrawPicker(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    const Style &s = sheet.fStyle;
    const Vun_ThemeFrame &f = sheet.Frame(name);
    const double w = f.fWidth, h = f.fHeight;
    const Rgba back = s.fPicker;
    if (name == "picker_bg")
    {
        cairo_rectangle(cr, 0, 0, w, h);
        if (s.fKind == Style::kGlossy)
            VerticalGradient(cr, 0, h, Mix(back, Grey(0.4), 0.4), Mix(back, Grey(0.4), 0.4));
        else
            SetColour(cr, back);
        cairo_fill(cr);
        if (s.fKind == Style::kGlossy)
        {
            // Dark at both ends and white in the middle, which makes the wheel look round. Built
            // by hand because VerticalGradient takes two colours only.
            cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, 0, h);
            cairo_pattern_add_color_stop_rgba(p, 0, 0.55, 0.55, 0.58, 1);
            cairo_pattern_add_color_stop_rgba(p, 0.5, 1, 1, 1, 1);
            cairo_pattern_add_color_stop_rgba(p, 1, 0.55, 0.55, 0.58, 1);
            cairo_rectangle(cr, 0, 0, w, h);
            cairo_set_source(cr, p);
            cairo_fill(cr);
            cairo_pattern_destroy(p);
        }
        return;
    }
    if (name == "picker_overlay")
    {
        // Faded top and bottom, clear middle with the selection band.
        const double band = h * 40 / 222;
        const double top = (h - band) / 2;
        cairo_pattern_t *p = cairo_pattern_create_linear(0, 0, 0, h);
        const double edge = s.fKind == Style::kGlossy ? 0.55 : 0.85;
        // Stops are fractions of the height: the cover fades from the edge to 0.1 at the band's
        // start, about 0.41, stays so to about 0.59 and rises again.
        cairo_pattern_add_color_stop_rgba(p, 0, back.r, back.g, back.b, edge);
        cairo_pattern_add_color_stop_rgba(p, top / h, back.r, back.g, back.b, 0.1);
        cairo_pattern_add_color_stop_rgba(p, (top + band) / h, back.r, back.g, back.b, 0.1);
        cairo_pattern_add_color_stop_rgba(p, 1, back.r, back.g, back.b, edge);
        if (s.fKind == Style::kGlossy)
        {
            // The glossy look takes a black shade instead. The first pattern is released before
            // the variable is used again, so the single destroy below is enough for either.
            cairo_pattern_destroy(p);
            p = cairo_pattern_create_linear(0, 0, 0, h);
            cairo_pattern_add_color_stop_rgba(p, 0, 0, 0, 0, 0.45);
            cairo_pattern_add_color_stop_rgba(p, top / h, 0, 0, 0, 0.0);
            cairo_pattern_add_color_stop_rgba(p, (top + band) / h, 0, 0, 0, 0.0);
            cairo_pattern_add_color_stop_rgba(p, 1, 0, 0, 0, 0.45);
        }
        cairo_rectangle(cr, 0, 0, w, h);
        cairo_set_source(cr, p);
        cairo_fill(cr);
        cairo_pattern_destroy(p);
        if (s.fKind == Style::kGlossy)
        {
            // The glossy band is a tinted glass strip; the other kinds mark it with a line at its
            // top and bottom.
            RoundedRect(cr, 1, top, w - 2, band, 2);
            VerticalGradient(cr, top, top + band, WithAlpha(s.fAccent, 0.25), WithAlpha(s.fAccent, 0.45));
            cairo_fill(cr);
        }
        else
        {
            SetColour(cr, s.fKind == Style::kHolo ? s.fAccent : Grey(0.75));
            cairo_rectangle(cr, 0, top, w, 1);
            cairo_rectangle(cr, 0, top + band - 1, w, 1);
            cairo_fill(cr);
        }
        // A frame round the whole wheel.
        cairo_rectangle(cr, 0.5, 0.5, w - 1, h - 1);
        Stroke(cr, s.fKind == Style::kGlossy ? Grey(0.2) : Grey(0.8, 0.6), 1);
        return;
    }
    if (name == "picker_separator")
    {
        FillRect(cr, w / 2 - 1, 0, 2, h, s.fKind == Style::kGlossy ? Grey(0.3) : s.fDark ? Grey(0.35) : Grey(0.82));
        return;
    }
    if (name == "picker_topFade" || name == "picker_bottomFade")
    {
        cairo_rectangle(cr, 0, 0, w, h);
        const bool top = name == "picker_topFade";
        // Both ends have the picker's own colour and differ in alpha only, so rows melt into the
        // background. The opaque end is the outer one: the top of picker_topFade, the bottom of
        // picker_bottomFade.
        VerticalGradient(cr, 0, h, WithAlpha(back, top ? 0.95 : 0.0), WithAlpha(back, top ? 0.0 : 0.95));
        cairo_fill(cr);
        return;
    }
    if (name == "picker_middleSpanTop" || name == "picker_middleSpanBottom")
    {
        FillRect(cr, 0, 0, w, h, Grey(0.75));
        return;
    }
    if (name == "picker_highlight")
    {
        cairo_rectangle(cr, 0, 0, w, h);
        VerticalGradient(cr, 0, h, WithAlpha(s.fAccent, 0.25), WithAlpha(s.fAccent, 0.5));
        cairo_fill(cr);
        return;
    }
    // A name without a branch is an error in the tables, and stopping keeps a blank frame out of
    // the sheet.
    std::fprintf(stderr, "kestro_theme_assets: no drawing for %s\n", name.c_str());
    std::exit(1);
}

// Sends a frame to its drawing function by the start of its name. Two prefixes have no underscore
// on purpose: scrollBar also has to match the single Holo frame, and switch also covers
// switchBg_on and its kin. The spelling silder_ occurs in the tables and must be accepted as it
// is. A name that fits no prefix ends the run.
void DrawFrame(cairo_t *cr, const Sheet &sheet, const std::string &name)
{
    // rfind with position 0 can match at the start only, so a prefix later in the name does not
    // count.
    auto starts = [&name](const char *prefix) { return name.rfind(prefix, 0) == 0; };
    if (starts("button_"))
    {
        // 7 is the length of button_. With the Over suffix cut as well, button_topLeftOver becomes
        // topLeft plus a flag, and both states share one geometry.
        std::string piece = name.substr(7);
        const bool over = piece.size() > 4 && piece.compare(piece.size() - 4, 4, "Over") == 0;
        if (over)
            piece.resize(piece.size() - 4);
        DrawButtonPiece(cr, sheet, piece, over);
    }
    else if (starts("picker_"))
        DrawPicker(cr, sheet, name);
    else if (starts("progressView_"))
        DrawProgress(cr, sheet, name);
    else if (starts("scrollBar"))
        DrawScrollBar(cr, sheet, name);
    else if (starts("searchField_"))
        DrawSearchField(cr, sheet, name);
    else if (starts("segmentedControl_"))
        DrawSegment(cr, sheet, name);
    else if (starts("slider_") || starts("silder_"))
        DrawSlider(cr, sheet, name);
    else if (starts("spinner_"))
        DrawSpinner(cr, sheet, name);
    else if (starts("stepper_"))
        DrawStepper(cr, sheet, name);
    else if (starts("switch"))
        DrawSwitch(cr, sheet, name);
    else if (starts("tabBar_"))
        DrawTabBar(cr, sheet, name);
    else
    {
        std::fprintf(stderr, "kestro_theme_assets: no drawing for %s\n", name.c_str());
        std::exit(1);
    }
}

bool WritePng(cairo_surface_t *surface, const std::string &path)
{
    if (cairo_surface_write_to_png(surface, path.c_str()) != CAIRO_STATUS_SUCCESS)
    {
        std::fprintf(stderr, "kestro_theme_assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

bool WriteText(const std::string &path, const std::string &text)
{
    // Binary mode writes line ends as they are, so the files have the same bytes on each platform.
    std::ofstream out(path, std::ios::binary);
    out << text;
    if (!out)
    {
        std::fprintf(stderr, "kestro_theme_assets: cannot write %s\n", path.c_str());
        return false;
    }
    return true;
}

// Builds the Lua text of one sheet; the method of the same name on the spec gives only the
// module's name. rects must have the spec's order and length, as Vun_PackFrames returns them.
std::string SheetModule(const Vun_ThemeSheet &spec, const std::vector<Vun_FrameRect> &rects)
{
    std::ostringstream lua;
    lua << "-- The frames of " << spec.ImageFile() << ", written by kestro_theme_assets from its\n"
        << "-- frame table; regenerate rather than edit.\n"
        << "local SheetInfo = {}\n\n"
        << "SheetInfo.sheet =\n{\n    frames = {\n";
    // Lua counts from 1, so the position is written as i + 1. The ios7 picker_bg, nineteenth in
    // its table, gives the row x = 169, y = 3, width = 8, height = 111 with the remark 19
    // picker_bg.
    for (size_t i = 0; i < rects.size(); ++i)
    {
        const Vun_FrameRect &r = rects[i];
        lua << "        { x = " << r.x << ", y = " << r.y << ", width = " << r.width << ", height = " << r.height
            << " }, -- " << i + 1 << " " << spec.fFrames[i].fName << "\n";
    }
    // The content size is the image's size in pixels, so the rectangles above need no scaling.
    lua << "    },\n    sheetContentWidth = " << spec.fWidth << ",\n    sheetContentHeight = " << spec.fHeight
        << ",\n}\n\nSheetInfo.frameIndex =\n{\n";
    // The same numbering again, by name. Names go between quotes without escaping, so a table name
    // must not hold a quote or backslash.
    for (size_t i = 0; i < spec.fFrames.size(); ++i)
        lua << "    [\"" << spec.fFrames[i].fName << "\"] = " << i + 1 << ",\n";
    lua << "}\n\n"
        << "function SheetInfo:getSheet()\n    return self.sheet\nend\n\n"
        << "function SheetInfo:getFrameIndex( name )\n    return self.frameIndex[name]\nend\n\n"
        << "return SheetInfo\n";
    return lua.str();
}

// Packs first, then draws, then writes both files from the same rectangles. Packing comes before
// any surface exists, so the early return has nothing to release.
bool DrawSheet(const Vun_ThemeSheet &spec, const std::string &resources, const std::string &luaFolder)
{
    std::vector<Vun_FrameRect> rects;
    if (!Vun_PackFrames(spec.fFrames, spec.fWidth, spec.fHeight, kVun_ThemeGutter, &rects))
    {
        std::fprintf(stderr, "kestro_theme_assets: the frames of %s do not fit in %d x %d\n", spec.fTheme,
                     spec.fWidth, spec.fHeight);
        return false;
    }
    Sheet sheet{spec, StyleFor(spec.fTheme), {}};
    // A name used twice would keep only its last size here, so names within a table have to be
    // unique.
    for (const Vun_ThemeFrame &frame : spec.fFrames)
        sheet.fFrames[frame.fName] = frame;

    cairo_surface_t *image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, spec.fWidth, spec.fHeight);
    cairo_t *cr = cairo_create(image);
    for (size_t i = 0; i < spec.fFrames.size(); ++i)
    {
        const Vun_ThemeFrame &frame = spec.fFrames[i];
        // Each frame gets its own surface of exactly its size. This crops what a drawing puts
        // outside, and its line settings, clips and turns vanish with the context and cannot reach
        // the next frame.
        cairo_surface_t *piece = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, frame.fWidth, frame.fHeight);
        cairo_t *pc = cairo_create(piece);
        DrawFrame(pc, sheet, frame.fName);
        cairo_destroy(pc);
        const Vun_FrameRect &r = rects[i];
        cairo_set_source_surface(cr, piece, r.x, r.y);
        cairo_paint(cr);
        // The frame's outer pixels repeat once into its gutter: a frame drawn
        // stretched then samples its own edge there, not a transparent seam.
        for (int dx = -1; dx <= 1; ++dx)
        {
            // Goes round the frame in eight strips: four sides and four single corner pixels. The
            // centre is skipped because the frame itself is already there.
            for (int dy = -1; dy <= 1; ++dy)
            {
                if (dx == 0 && dy == 0)
                    continue;
                // The strip's first column: one left of the frame, the frame's own, or the one
                // just past it. For a frame at 3 with width 160 these are 2, 3 and 163.
                const int x = dx < 0 ? r.x - 1 : dx > 0 ? r.x + r.width : r.x;
                const int y = dy < 0 ? r.y - 1 : dy > 0 ? r.y + r.height : r.y;
                // A Cairo clip can only shrink, so each strip needs its own save and restore;
                // without them the second strip would be clipped to nothing.
                cairo_save(cr);
                cairo_rectangle(cr, x, y, dx == 0 ? r.width : 1, dy == 0 ? r.height : 1);
                cairo_clip(cr);
                // Shifts the whole piece one pixel outwards and lets the clip show only the strip.
                // On the right side, a piece moved from 3 to 4 puts its last column, 159, at x
                // 163.
                cairo_set_source_surface(cr, piece, r.x + dx, r.y + dy);
                cairo_paint(cr);
                cairo_restore(cr);
            }
        }
        cairo_surface_destroy(piece);
    }
    cairo_destroy(cr);
    // The module is written only if the image was, since the second call is skipped after a
    // failure. Either way the surface is released below before the result goes back.
    const bool ok = WritePng(image, resources + "/" + spec.ImageFile()) &&
                    WriteText(luaFolder + "/" + spec.SheetModule() + ".lua", SheetModule(spec, rects));
    cairo_surface_destroy(image);
    return ok;
}

// A mask is an 8-bit grey image: white where the masked object shows, black
// round it.
bool DrawMask(const std::string &path, int width, int height, int visibleWidth, int visibleHeight, double radius)
{
    // This format holds alpha alone, and the PNG writer stores it as grey. Opaque parts become
    // white and untouched ones stay black, so the black source colour below has no effect; its
    // alpha of 1 does.
    cairo_surface_t *mask = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t *cr = cairo_create(mask);
    // Centres the visible part. For the 92 x 40 mask the margins are 4.5, so the straight edges
    // fall on half pixels and come out as mid grey; the other two masks have whole margins.
    RoundedRect(cr, (width - visibleWidth) / 2.0, (height - visibleHeight) / 2.0, visibleWidth, visibleHeight, radius);
    cairo_set_source_rgba(cr, 0, 0, 0, 1);
    cairo_fill(cr);
    cairo_destroy(cr);
    const bool ok = WritePng(mask, path);
    cairo_surface_destroy(mask);
    return ok;
}

// Reads the whole file in binary. A file that cannot be opened gives false, but an empty one gives
// true with no bytes, so the caller tests for that too.
bool ReadFile(const std::string &path, std::string *bytes)
{
    std::ifstream in(path, std::ios::binary);
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return static_cast<bool>(in) || in.eof();
}

// Reads the images back from disk, so it has to run after all of them are written. The order of
// names becomes the order of the rows in the generated table.
bool WriteResourceSource(const std::string &cpp, const std::string &resources, const std::vector<std::string> &names)
{
    std::ostringstream out;
    out << "// The widget theme images, written by kestro_theme_assets.\n"
        << "#include \"Vun_ThemeResources.h\"\n\nnamespace {\n\n";
    for (size_t i = 0; i < names.size(); ++i)
    {
        std::string bytes;
        if (!ReadFile(resources + "/" + names[i], &bytes) || bytes.empty())
        {
            std::fprintf(stderr, "kestro_theme_assets: cannot read %s/%s\n", resources.c_str(), names[i].c_str());
            return false;
        }
        out << "const unsigned char kImage" << i << "[] = {";
        for (size_t b = 0; b < bytes.size(); ++b)
        {
            // 24 numbers to a line. The cast to unsigned char must come first: where char is
            // signed, the byte 0x89 that opens a PNG is -119 and would otherwise be written as
            // 4294967177.
            out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(bytes[b])) << ",";
        }
        out << "\n};\n\n";
    }
    out << "const Vun_ThemeResource kImages[] = {\n";
    // Each row takes its size with sizeof from the array itself, so the count always matches the
    // bytes written.
    for (size_t i = 0; i < names.size(); ++i)
        out << "    {\"" << names[i] << "\", kImage" << i << ", sizeof kImage" << i << "},\n";
    // The row with the null name is the end mark that readers of the table stop at, as no count is
    // handed out.
    out << "    {nullptr, nullptr, 0},\n};\n\n} // namespace\n\n"
        << "const Vun_ThemeResource *Vun_ThemeResources()\n{\n    return kImages;\n}\n";
    return WriteText(cpp, out.str());
}

} // namespace

// Returns 2 for a wrong call, 1 when something could not be drawn or written, and 0 otherwise. The
// target folders must exist already, since nothing here creates them. A failure stops at once and
// leaves the files written so far in place.
int main(int argc, char **argv)
{
    if (argc != 4)
    {
        std::fprintf(stderr, "usage: kestro_theme_assets RESOURCES LUA CPP\n");
        return 2;
    }
    const std::string resources = argv[1], lua = argv[2], cpp = argv[3];
    // Collects each image name once its file is written, sheets first and then masks, for the
    // resource source at the end.
    std::vector<std::string> names;
    for (const Vun_ThemeSheet &spec : Vun_ThemeSheets())
    {
        if (!DrawSheet(spec, resources, lua))
            return 1;
        names.push_back(spec.ImageFile());
    }
    // The on/off switch window of the ios and android themes (83 x 31), the
    // holo switch window (92 x 24) and the picker wheel (320 x 222), each
    // with a black border of at least four pixels.
    struct Mask
    {
        const char *name;
        int width, height, visibleWidth, visibleHeight;
        // The corner radius of the visible part; 15.5 is half of 31, so the first mask has fully
        // round ends.
        double radius;
    };
    const Mask masks[] = {
        {"widget_theme_onOff_mask.png", 92, 40, 83, 31, 15.5},
        {"widget_theme_onOff_mask_android_holo.png", 100, 32, 92, 24, 2},
        {"widget_theme_pickerWheel_mask.png", 328, 232, 320, 222, 8},
    };
    for (const Mask &m : masks)
    {
        if (!DrawMask(resources + "/" + m.name, m.width, m.height, m.visibleWidth, m.visibleHeight, m.radius))
            return 1;
        names.push_back(m.name);
    }
    // Last on purpose: the images have to be on disk before their bytes can be copied into the
    // source file.
    return WriteResourceSource(cpp, resources, names) ? 0 : 1;
}
