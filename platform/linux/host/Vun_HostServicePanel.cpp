/*
 * Draws a modal card with a title, a button and rows, and turns touches and Escape into row calls
 * or a dismissal. Paint and TouchBegan both derive their geometry from CardMargin, kPadding,
 * kTitleHeight and fRowHeight, so a layout change has to be made in both or touches miss what is
 * drawn. Positions are in panel points; Paint scales the context to pixels. Dismiss and the row
 * call take a shared reference to the panel, which must therefore be owned by a shared_ptr.
 */
#include "Vun_HostServicePanel.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace Vun {

namespace {

const float kPadding = 16.0f;
const float kTitleHeight = 48.0f;

void RoundedRectangle(cairo_t* cr, double x, double y, double width, double height, double radius) {
    // Without a new sub-path, cairo would draw a line from the point a previous DrawText left to
    // the first arc. The sides need no calls, because each arc is joined to the end of the one
    // before.
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + width - radius, y + radius, radius, -M_PI / 2, 0);
    cairo_arc(cr, x + width - radius, y + height - radius, radius, 0, M_PI / 2);
    cairo_arc(cr, x + radius, y + height - radius, radius, M_PI / 2, M_PI);
    cairo_arc(cr, x + radius, y + radius, radius, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
}

// Draws text in the box (points), clipped to it; align 0 left, 2 right.
void DrawText(cairo_t* cr, const std::string& text, double x, double y, double width, double height, double size,
              bool bold, int align) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size ignores the font resolution, so text keeps its proportion to the panel's
    // points.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    if (bold) pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    pango_layout_set_font_description(layout, font);
    // The layout holds its own copy of the description.
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, align == 2 ? PANGO_ALIGN_RIGHT : align == 1 ? PANGO_ALIGN_CENTER
                                                                                  : PANGO_ALIGN_LEFT);
    int textWidth = 0, textHeight = 0;
    pango_layout_get_pixel_size(layout, &textWidth, &textHeight);
    // Centres the text vertically: a layout 28 high in a box of 48 starts 10 below its top.
    // Horizontal alignment happens inside the layout's width.
    cairo_move_to(cr, x, y + (height - textHeight) / 2);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

} // namespace

HostServicePanel::HostServicePanel(float width, float height, std::string title, std::vector<Row> rows)
    : HostNativeView(0, 0, width, height), fTitle(std::move(title)), fRows(std::move(rows)) {}

void HostServicePanel::SetRowPictures(std::vector<std::shared_ptr<cairo_surface_t>> pictures) {
    fPictures = std::move(pictures);
    // A single picture makes every row tall, since GetRowY multiplies by one common height; a list
    // with none goes back to the normal height.
    fRowHeight = kRowHeight;
    for (const auto& picture : fPictures) {
        if (picture) {
            fRowHeight = kPictureRowHeight;
        }
    }
    Changed();
}

float HostServicePanel::CardMargin() const {
    // A 480 by 320 panel gets a margin of 16; at 1024 by 768 the 5% would be 38.4 and is capped at
    // 24.
    return std::min(24.0f, std::min(GetWidth(), GetHeight()) * 0.05f);
}

float HostServicePanel::GetDoneX() const {
    return GetWidth() - CardMargin() - kPadding - kDoneWidth;
}

float HostServicePanel::GetDoneY() const {
    return CardMargin() + (kTitleHeight - kDoneHeight) / 2;
}

void HostServicePanel::Dismiss() {
    // The done function may drop the last reference to the panel.
    std::shared_ptr<HostNativeView> keep = shared_from_this();
    RemoveFromSuperview();
    if (std::function<void()> done = std::move(fDone)) {
        // A moved-from std::function has an unspecified value. Clearing it before the call keeps a
        // done function that dismisses again from running twice.
        fDone = nullptr;
        done();
    }
}

float HostServicePanel::GetRowY(size_t row) const {
    // With a margin of 16 and normal rows, row 0 starts at 72 and row 2 at 128. The result is not
    // checked against the card's bottom.
    return CardMargin() + kTitleHeight + 8 + fRowHeight * static_cast<float>(row);
}

void HostServicePanel::TouchBegan(float x, float y) {
    if (x >= GetDoneX() && x < GetDoneX() + kDoneWidth && y >= GetDoneY() && y < GetDoneY() + kDoneHeight) {
        Dismiss();
        return;
    }
    const float margin = CardMargin();
    const float left = margin + kPadding;
    const float inner = GetWidth() - 2 * margin - 2 * kPadding;
    const float bottom = GetHeight() - margin - kPadding;
    // Touches above the first row must be refused before the cast below, as converting a negative
    // float to size_t is undefined.
    if (!fRowTouched || y < GetRowY(0) || x < left || x >= left + inner) return;
    const size_t row = static_cast<size_t>((y - GetRowY(0)) / fRowHeight);
    // Only the lines drawn (those that fit) can be touched.
    if (row >= fRows.size() || GetRowY(row) + fRowHeight > bottom) return;
    // The function may close the panel and drop the last reference to it.
    std::shared_ptr<HostNativeView> keep = shared_from_this();
    // A copy, so the function may call SetRowFunction without destroying itself while it runs.
    std::function<void(size_t, bool)> touched = fRowTouched;
    // The last 30% of the row is the detail, the same split Paint uses. In a panel 480 wide with a
    // margin of 16 it starts at x 323.2.
    touched(row, x >= left + inner * 0.7f);
}

bool HostServicePanel::TakeKey(int keyCode, bool down) {
    const int kEscape = 41;
    if (down && keyCode == kEscape) {
        Dismiss();
    }
    // The panel may already be destroyed after Dismiss, so no member may be used here.
    return true;
}

void HostServicePanel::Paint(cairo_t* cr, float scale) const {
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    const double width = GetWidth(), height = GetHeight(), margin = CardMargin();
    // The game shows dimmed behind the card.
    cairo_set_source_rgba(cr, 0, 0, 0, 0.5);
    cairo_paint(cr);
    RoundedRectangle(cr, margin, margin, width - 2 * margin, height - 2 * margin, 12);
    cairo_set_source_rgb(cr, 0.97, 0.97, 0.98);
    cairo_fill(cr);

    const double inner = width - 2 * margin - 2 * kPadding;
    const double left = margin + kPadding;
    cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
    DrawText(cr, fTitle, left, margin, inner - kDoneWidth - 8, kTitleHeight, 20, true, 0);
    RoundedRectangle(cr, GetDoneX(), GetDoneY(), kDoneWidth, kDoneHeight, 8);
    cairo_set_source_rgb(cr, 0.0, 0.48, 1.0);
    cairo_fill(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    DrawText(cr, fButtonTitle, GetDoneX(), GetDoneY(), kDoneWidth, kDoneHeight, 16, true, 1);

    cairo_set_source_rgb(cr, 0.8, 0.8, 0.82);
    cairo_rectangle(cr, margin, margin + kTitleHeight, width - 2 * margin, 1);
    cairo_fill(cr);
    double y = margin + kTitleHeight + 8;
    const double bottom = height - margin - kPadding;
    for (size_t i = 0; i < fRows.size(); ++i) {
        const Row& row = fRows[i];
        // Rows are not scrolled: the first that does not fit whole ends the list. At a height of
        // 320 with a margin of 16, rows run from 72 to 288, enough for 7 normal rows or 3 with
        // pictures.
        if (y + fRowHeight > bottom) break;
        double textLeft = left;
        if (i < fPictures.size() && fPictures[i]) {
            // Fitted into a square as high as the line, less a margin.
            cairo_surface_t* picture = fPictures[i].get();
            const double side = fRowHeight - 6;
            const double pictureWidth = cairo_image_surface_get_width(picture);
            const double pictureHeight = cairo_image_surface_get_height(picture);
            if (pictureWidth > 0 && pictureHeight > 0) {
                // The longer side fills the square, enlarging small pictures too. With a side of
                // 50, a 200 by 100 picture gets fit 0.25, is drawn 50 by 25 and sits 12.5 lower to
                // be centred.
                const double fit = side / std::max(pictureWidth, pictureHeight);
                cairo_save(cr);
                cairo_translate(cr, left + (side - pictureWidth * fit) / 2, y + 3 + (side - pictureHeight * fit) / 2);
                cairo_scale(cr, fit, fit);
                cairo_set_source_surface(cr, picture, 0, 0);
                cairo_paint(cr);
                cairo_restore(cr);
            }
            textLeft += side + 10;
        }
        cairo_set_source_rgb(cr, 0.15, 0.15, 0.18);
        // The picture's indent is taken off the width, so the text still ends where the detail
        // begins.
        DrawText(cr, row.fText, textLeft, y, inner * 0.7 - (textLeft - left), fRowHeight, 15, false, 0);
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.4);
        DrawText(cr, row.fDetail, left + inner * 0.7, y, inner * 0.3, fRowHeight, 15, false, 2);
        y += fRowHeight;
    }
    cairo_restore(cr);
}

} // namespace Vun
