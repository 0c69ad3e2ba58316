/*
 * Shows a modal message window drawn with Pango and Cairo and waits in a loop of its own until the
 * user answers or the run has to end. A face object measures the texts once and fixes the window's
 * size; painting and hit testing then use the same button rectangles, so what is drawn is what can
 * be clicked. Each repaint renders into a Cairo image that is blitted onto the window's SDL
 * surface. The loop drains SDL's only event queue, so events meant for the rest of the program are
 * set aside and pushed back after the window is destroyed.
 */
#include "Vun_SDLDialog.h"

#include "Vun_HostInterruption.h"
#include "Vun_Log.h"

#include <SDL.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace Vun {

namespace {

// The width used when the screen leaves room for it; Run narrows it on small screens.
constexpr int kWidth = 400;
constexpr int kPadding = 20;
constexpr int kButtonHeight = 30;
constexpr int kButtonGap = 8;
constexpr int kMinimumButtonWidth = 80;
// A waiting dialog still looks for a signal this often (milliseconds).
constexpr int kWaitSlice = 100;

// Layouts are GObjects, released by dropping their reference. A temporary LayoutPtr lives to the
// end of its full expression, so passing its get() straight to a measuring or drawing call is
// valid.
struct LayoutDeleter {
    void operator()(PangoLayout* layout) const { g_object_unref(layout); }
};
using LayoutPtr = std::unique_ptr<PangoLayout, LayoutDeleter>;

// Serves both measuring and drawing, so the two agree. The size is in pixels (an absolute size
// skips the conversion from points), scaled to Pango's units. A width of 0 leaves the text
// unwrapped, which is how a button label's natural width is found.
LayoutPtr MakeLayout(cairo_t* cr, const std::string& text, double size, bool bold, int width) {
    LayoutPtr layout(pango_cairo_create_layout(cr));
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    if (bold) {
        pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    }
    pango_layout_set_font_description(layout.get(), font);
    // The layout has taken its own copy of the description, so this one can go.
    pango_font_description_free(font);
    pango_layout_set_text(layout.get(), text.data(), static_cast<int>(text.size()));
    if (width > 0) {
        pango_layout_set_width(layout.get(), width * PANGO_SCALE);
        // Breaks inside a word when the word alone is wider than the line, so a long path does not
        // run past the edge.
        pango_layout_set_wrap(layout.get(), PANGO_WRAP_WORD_CHAR);
    }
    return layout;
}

int LayoutHeight(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return height;
}

int LayoutWidth(PangoLayout* layout) {
    int width = 0;
    int height = 0;
    pango_layout_get_pixel_size(layout, &width, &height);
    return width;
}

// The dialog's parts, in its pixels.
class DialogFace {
public:
    // Settles the whole geometry in dependency order: text heights at the inner width, button
    // widths, row or stack, then the total height. Nothing is measured again later except each
    // label's height for centring.
    DialogFace(const std::string& title, const std::string& message, const std::vector<std::string>& buttons,
               int width, int maximumHeight)
        : fButtons(buttons), fWidth(width) {
        // A scratch surface to measure text on.
        cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
        cairo_t* cr = cairo_create(scratch);
        const int inner = fWidth - 2 * kPadding;
        fTitleHeight = LayoutHeight(MakeLayout(cr, title, 15, true, inner).get());
        fMessageHeight = message.empty() ? 0 : LayoutHeight(MakeLayout(cr, message, 13, false, inner).get());
        // The width of all buttons side by side, with a gap before each but the first: two of 80
        // need 168, which fits the inner 360 of a 400 wide dialog.
        int row = 0;
        for (const std::string& text : fButtons) {
            // A label gets 24 pixels of room around it: one 100 wide makes a button of 124, one 30
            // wide stays at the minimum of 80. The cap below keeps a very long label inside the
            // padding.
            const int w = std::max(kMinimumButtonWidth, LayoutWidth(MakeLayout(cr, text, 13, false, 0).get()) + 24);
            fButtonWidths.push_back(std::min(w, inner));
            row += fButtonWidths.back() + (row > 0 ? kButtonGap : 0);
        }
        cairo_destroy(cr);
        cairo_surface_destroy(scratch);
        // Buttons that do not fit in a row stand one above the other.
        fStacked = row > inner;
        // Three stacked buttons take 3 * 30 + 2 * 8 = 106 pixels; with no buttons the area has no
        // height at all.
        const int count = static_cast<int>(fButtons.size());
        const int buttonsHeight =
            count == 0 ? 0 : (fStacked ? count * kButtonHeight + (count - 1) * kButtonGap : kButtonHeight);
        const int fixed = kPadding + fTitleHeight + 8 + kPadding + buttonsHeight + kPadding;
        // A long message is cut rather than making the dialog taller than
        // the screen.
        fMessageHeight = std::max(0, std::min(fMessageHeight, maximumHeight - fixed));
        // For a title 20 high, a message 40 high and one row of buttons, fixed is 118, the height
        // 158 and the buttons start at 108, which is 20 below the message's end at 88.
        fHeight = fixed + fMessageHeight;
        fButtonsTop = fHeight - kPadding - buttonsHeight;
    }

    int GetWidth() const { return fWidth; }
    int GetHeight() const { return fHeight; }

    // The index must be below the number of buttons. Paint and ButtonAt both rely on this one
    // calculation.
    SDL_Rect ButtonRect(size_t index) const {
        if (fStacked) {
            const int top = fButtonsTop + static_cast<int>(index) * (kButtonHeight + kButtonGap);
            return SDL_Rect{kPadding, top, fWidth - 2 * kPadding, kButtonHeight};
        }
        // Right-aligned, the default (last) one rightmost.
        int right = fWidth - kPadding;
        // Steps left past every button after the wanted one. With two buttons of 80 in a width of
        // 400, index 0 starts at 380 - 88 - 80 = 212 and index 1 at 300.
        for (size_t i = fButtons.size(); i-- > index + 1;) {
            right -= fButtonWidths[i] + kButtonGap;
        }
        return SDL_Rect{right - fButtonWidths[index], fButtonsTop, fButtonWidths[index], kButtonHeight};
    }

    // The index of the button under the point, or -1 in the gaps and elsewhere; Run keeps the same
    // -1 as "nothing hovered".
    int ButtonAt(int x, int y) const {
        const SDL_Point point{x, y};
        for (size_t i = 0; i < fButtons.size(); ++i) {
            const SDL_Rect rect = ButtonRect(i);
            if (SDL_PointInRect(&point, &rect)) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Title and message must be the ones given to the constructor, since the heights were measured
    // from them.
    void Paint(cairo_t* cr, const std::string& title, const std::string& message, int hovered) const {
        cairo_set_source_rgb(cr, 0.96, 0.96, 0.97);
        cairo_paint(cr);
        const int inner = fWidth - 2 * kPadding;
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
        cairo_move_to(cr, kPadding, kPadding);
        pango_cairo_show_layout(cr, MakeLayout(cr, title, 15, true, inner).get());
        if (fMessageHeight > 0) {
            cairo_save(cr);
            cairo_rectangle(cr, kPadding, kPadding + fTitleHeight + 8, inner, fMessageHeight);
            // The message may be taller than the space it was given; the clip cuts the rest off,
            // and the restore lifts it before the buttons are painted.
            cairo_clip(cr);
            cairo_set_source_rgb(cr, 0.2, 0.2, 0.24);
            cairo_move_to(cr, kPadding, kPadding + fTitleHeight + 8);
            pango_cairo_show_layout(cr, MakeLayout(cr, message, 13, false, inner).get());
            cairo_restore(cr);
        }
        for (size_t i = 0; i < fButtons.size(); ++i) {
            const SDL_Rect rect = ButtonRect(i);
            const bool isDefault = i + 1 == fButtons.size();
            const double shade = static_cast<int>(i) == hovered ? 0.08 : 0.0;
            if (isDefault) {
                cairo_set_source_rgb(cr, 0.0, 0.42 - shade, 0.9 - shade);
            } else {
                cairo_set_source_rgb(cr, 0.86 - shade, 0.86 - shade, 0.88 - shade);
            }
            cairo_rectangle(cr, rect.x, rect.y, rect.w, rect.h);
            cairo_fill(cr);
            LayoutPtr label = MakeLayout(cr, fButtons[i], 13, isDefault, 0);
            pango_layout_set_width(label.get(), rect.w * PANGO_SCALE);
            pango_layout_set_alignment(label.get(), PANGO_ALIGN_CENTER);
            // A label wider than its capped button ends in an ellipsis instead of spilling over.
            pango_layout_set_ellipsize(label.get(), PANGO_ELLIPSIZE_END);
            const double gray = isDefault ? 1.0 : 0.1;
            cairo_set_source_rgb(cr, gray, gray, gray);
            cairo_move_to(cr, rect.x, rect.y + (rect.h - LayoutHeight(label.get())) / 2.0);
            pango_cairo_show_layout(cr, label.get());
        }
    }

private:
    std::vector<std::string> fButtons;
    std::vector<int> fButtonWidths;
    int fWidth = kWidth;
    int fHeight = 0;
    int fTitleHeight = 0;
    // The height shown, which can be less than the text's; 0 leaves the message out.
    int fMessageHeight = 0;
    int fButtonsTop = 0;
    bool fStacked = false;
};

// Repaints everything. The window surface is asked for on each call because SDL invalidates the
// old one when the window is resized.
void Show(SDL_Window* window, const DialogFace& face, const std::string& title, const std::string& message,
          int hovered) {
    SDL_Surface* target = SDL_GetWindowSurface(window);
    if (target == nullptr) {
        return;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, face.GetWidth(), face.GetHeight());
    cairo_t* cr = cairo_create(surface);
    face.Paint(cr, title, message, hovered);
    cairo_destroy(cr);
    // Pending drawing must reach the pixel memory before SDL reads it.
    cairo_surface_flush(surface);
    // SDL borrows Cairo's pixels here without copying, both sides using 32-bit ARGB words, so the
    // Cairo surface has to outlive this one. The face is painted opaque, so Cairo's premultiplied
    // alpha does not affect the blit.
    SDL_Surface* source = SDL_CreateRGBSurfaceWithFormatFrom(
        cairo_image_surface_get_data(surface), face.GetWidth(), face.GetHeight(), 32,
        cairo_image_surface_get_stride(surface), SDL_PIXELFORMAT_ARGB8888);
    if (source != nullptr) {
        SDL_BlitSurface(source, nullptr, target, nullptr);
        SDL_FreeSurface(source);
        SDL_UpdateWindowSurface(window);
    }
    cairo_surface_destroy(surface);
}

// Events the game's window must still see once the dialog is gone: input
// stays with the dialog, but the window's and the devices' changes do not.
bool KeptForTheHost(const SDL_Event& event, Uint32 dialog) {
    switch (event.type) {
    case SDL_WINDOWEVENT: return event.window.windowID != dialog;
    case SDL_DISPLAYEVENT:
    case SDL_AUDIODEVICEADDED:
    case SDL_AUDIODEVICEREMOVED:
    case SDL_CONTROLLERDEVICEADDED:
    case SDL_CONTROLLERDEVICEREMOVED:
    case SDL_JOYDEVICEADDED:
    case SDL_JOYDEVICEREMOVED:
    case SDL_APP_LOWMEMORY: return true;
    // SDL_QUIT is dropped here as well: the caller learns of it through kQuit.
    default: return false;
    }
}

} // namespace

// A 400 x 158 dialog over a 414 x 896 parent at (100, 100) lands at (107, 469). The lower bound is
// applied last, so a dialog larger than the usable area keeps its top left corner on it. An empty
// usable area means no limits are known.
SDL_Rect SDLDialog::Place(const SDL_Rect& parent, const SDL_Rect& usable, int width, int height) {
    SDL_Rect placed{parent.x + (parent.w - width) / 2, parent.y + (parent.h - height) / 2, width, height};
    if (usable.w > 0 && usable.h > 0) {
        placed.x = std::max(usable.x, std::min(placed.x, usable.x + usable.w - width));
        placed.y = std::max(usable.y, std::min(placed.y, usable.y + usable.h - height));
    }
    return placed;
}

// Blocks until there is an answer. With no buttons, Return does nothing and only closing, Escape
// or the end of the run gets out.
int SDLDialog::Run(SDL_Window* parent, const std::string& title, const std::string& message,
                   const std::vector<std::string>& buttons) {
    SDL_Rect usable{0, 0, 0, 0};
    const int display = parent != nullptr ? std::max(0, SDL_GetWindowDisplayIndex(parent)) : 0;
    if (SDL_GetDisplayUsableBounds(display, &usable) != 0) {
        usable = SDL_Rect{0, 0, 0, 0};
    }
    // Without a parent the dialog is centred on the usable area itself.
    SDL_Rect area = usable;
    if (parent != nullptr) {
        SDL_GetWindowPosition(parent, &area.x, &area.y);
        SDL_GetWindowSize(parent, &area.w, &area.h);
    }
    // A usable width of 1920 gives 400, 300 gives 260, and 220 gives the floor of 200.
    const int width = usable.w > 0 ? std::max(200, std::min(kWidth, usable.w - 2 * kPadding)) : kWidth;
    const DialogFace face(title, message, buttons, width, usable.h > 0 ? usable.h - 2 * kPadding : 600);
    const SDL_Rect placed = Place(area, usable, face.GetWidth(), face.GetHeight());
    SDL_Window* window = SDL_CreateWindow(title.c_str(), placed.x, placed.y, placed.w, placed.h, SDL_WINDOW_HIDDEN);
    if (window == nullptr) {
        return kNoWindow;
    }
    // Its surface is had while it is still hidden: to give a window a
    // surface SDL may put a new native window in its place (one a GL renderer
    // can draw to), and a window replaced once shown flashes, loses its tie
    // to the game's window, and leaves whoever found the first one (a window
    // manager, an accessibility tool) holding a window that is gone.
    if (SDL_GetWindowSurface(window) == nullptr) {
        Vun_LogPrintf("WARNING: the dialog cannot be drawn: %s\n", SDL_GetError());
    }
    if (parent != nullptr) {
        SDL_SetWindowModalFor(window, parent);
    }
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
    const Uint32 id = SDL_GetWindowID(window);
    int hovered = -1;
    Show(window, face, title, message, hovered);

    // Pushed back only after the loop, which would otherwise keep taking the same events out of
    // the queue again.
    std::vector<SDL_Event> kept;
    // Escape and the window's close button keep this answer, so they only have to end the loop.
    int answer = kClosed;
    bool open = true;
    while (open) {
        // Looked at before every wait, so a signal is noticed within about a tenth of a second
        // even when no event comes.
        if (HostInterruption::GetSignal() != 0) {
            answer = kQuit;
            break;
        }
        SDL_Event event;
        if (SDL_WaitEventTimeout(&event, kWaitSlice) == 0) {
            continue;
        }
        switch (event.type) {
        case SDL_QUIT:
            answer = kQuit;
            open = false;
            break;
        case SDL_WINDOWEVENT:
            if (event.window.windowID == id) {
                if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                    open = false;
                } else if (event.window.event == SDL_WINDOWEVENT_EXPOSED ||
                           event.window.event == SDL_WINDOWEVENT_SHOWN ||
                           event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                    // Drawn again whenever it shows, is uncovered or takes a
                    // new size (which drops the old surface).
                    Show(window, face, title, message, hovered);
                }
            } else if (event.window.event == SDL_WINDOWEVENT_CLOSE) {
                // The game's window closed under its dialog.
                answer = kQuit;
                open = false;
            }
            break;
        case SDL_MOUSEMOTION:
            if (event.motion.windowID == id) {
                const int over = face.ButtonAt(event.motion.x, event.motion.y);
                if (over != hovered) {
                    hovered = over;
                    Show(window, face, title, message, hovered);
                }
            }
            break;
        // The release makes the choice, wherever the button went down.
        case SDL_MOUSEBUTTONUP:
            if (event.button.windowID == id && event.button.button == SDL_BUTTON_LEFT) {
                const int chosen = face.ButtonAt(event.button.x, event.button.y);
                if (chosen >= 0) {
                    answer = chosen;
                    open = false;
                }
            }
            break;
        case SDL_KEYDOWN:
            // The dialog is modal: every key is its own.
            if (event.key.keysym.sym == SDLK_RETURN || event.key.keysym.sym == SDLK_KP_ENTER) {
                if (!buttons.empty()) {
                    answer = static_cast<int>(buttons.size()) - 1;
                    open = false;
                }
            } else if (event.key.keysym.sym == SDLK_ESCAPE) {
                open = false;
            }
            break;
        default:
            break;
        }
        // Reached by the event that ended the loop too, so the closing of the game's window is
        // also passed on to the host.
        if (KeptForTheHost(event, id)) {
            kept.push_back(event);
        }
    }
    SDL_DestroyWindow(window);
    for (SDL_Event& event : kept) {
        // They go back in their original order, behind whatever has arrived since.
        SDL_PushEvent(&event);
    }
    return answer;
}

} // namespace Vun
