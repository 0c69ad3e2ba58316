/*
 * Implements the host's own views and an editable text view that draws itself with Cairo and
 * Pango. Text is stored as UTF-8, while selections and delegate calls count UTF-16 units, so edits
 * pass through the HostText conversions. Typing and deleting meet in Replace, which requires focus
 * and the delegate's consent before it touches the text. Focus is recorded in the superview, one
 * view at a time, and gaining or losing it triggers the delegate's begin and end calls. Paint
 * derives the picture from this state and keeps only the horizontal scroll between calls.
 */
#include "Vun_HostNativeView.h"

#include "Vun_HostView.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

namespace Vun {

// ----------------------------------------------------------------------------
// UTF-16 offsets of UTF-8 text

namespace HostText {

namespace {

// Bytes of the UTF-8 sequence that starts with lead (1 for a stray byte).
size_t SequenceLength(unsigned char lead) {
    // Only the lead byte is looked at. Continuation bytes (0x80 to 0xBF) and values from 0xF8 up
    // count as one byte, so a walk over malformed text still moves forward.
    if (lead >= 0xF0 && lead < 0xF8) {
        return 4;
    }
    if (lead >= 0xE0) {
        return lead < 0xF0 ? 3 : 1;
    }
    if (lead >= 0xC0) {
        return 2;
    }
    return 1;
}

} // namespace

// Four-byte sequences lie beyond the BMP and take a surrogate pair, the others one unit: "a"
// followed by an emoji is 5 bytes and 3 units.
uint64_t Length16(const std::string& text) {
    uint64_t units = 0;
    for (size_t i = 0; i < text.size();) {
        const size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
        units += n == 4 ? 2 : 1;
        i += n;
    }
    return units;
}

// Turns a UTF-16 offset into a byte offset on a character boundary. An offset past the end gives
// the text's size.
size_t ByteOffset(const std::string& text, uint64_t offset16) {
    uint64_t units = 0;
    size_t i = 0;
    while (i < text.size()) {
        const size_t n = SequenceLength(static_cast<unsigned char>(text[i]));
        const uint64_t width = n == 4 ? 2 : 1;
        // An offset inside a surrogate pair falls back to the character's start. For "a", an emoji
        // and "b", offset 2 gives byte 1 and offset 3 gives byte 5.
        if (units + width > offset16) {
            break;
        }
        units += width;
        // The min matters when the text ends in a cut-off sequence, whose lead byte promises more
        // bytes than there are.
        i = std::min(text.size(), i + n);
    }
    return i;
}

} // namespace HostText

// ----------------------------------------------------------------------------
// Native view

HostNativeView::HostNativeView(float x, float y, float width, float height)
    : fX(x), fY(y), fWidth(width), fHeight(height) {
    // Views are made on the main thread only.
    static uint64_t sNextId = 1;
    // Ids start at 1 and count up, so the id of a destroyed view is not handed out again.
    fId = sNextId++;
}

HostNativeView::~HostNativeView() {
    // Otherwise the superview would be left with a pointer to a destroyed view.
    RemoveFromSuperview();
}

void HostNativeView::SetFrame(float x, float y, float width, float height) {
    // Only a new size calls Changed(): Paint draws from the view's own origin, so a move leaves
    // its picture the same.
    if (width != fWidth || height != fHeight) {
        Changed();
    }
    fX = x;
    fY = y;
    fWidth = width;
    fHeight = height;
}

// The frame keeps its size and only the origin moves: centre x 100 with width 40 gives fX 80.
void HostNativeView::SetCenter(float x, float y) {
    fX = x - fWidth * 0.5f;
    fY = y - fHeight * 0.5f;
}

void HostNativeView::SetTransform(const Transform& transform) {
    fTransform = transform;
}

void HostNativeView::SetHidden(bool hidden) {
    fHidden = hidden;
}

void HostNativeView::SetAlpha(float alpha) {
    fAlpha = std::max(0.0f, std::min(1.0f, alpha));
}

void HostNativeView::SetBackgroundColor(const HostColor& color) {
    fHasBackground = true;
    fBackground = color;
    Changed();
}

void HostNativeView::RemoveFromSuperview() {
    if (fSuperview != nullptr) {
        fSuperview->RemoveSubview(this);
    }
}

// The superview holds the one focused view among its subviews, so a view without a superview never
// has focus.
bool HostNativeView::IsFirstResponder() const {
    return fSuperview != nullptr && fSuperview->fFirstResponder == this;
}

// Takes focus from the sibling that has it, then records this view and tells it. Returns true at
// once, without a second notice, when it already has focus.
bool HostNativeView::BecomeFirstResponder() {
    if (IsFirstResponder()) {
        return true;
    }
    if (fSuperview == nullptr || !CanBecomeFirstResponder()) {
        return false;
    }
    if (HostNativeView* other = fSuperview->fFirstResponder) {
        other->ResignFirstResponder();
    }
    // The other view's delegate ran during its resignation and may have taken this view out of its
    // superview.
    if (fSuperview == nullptr) {
        return false;
    }
    // Set before the notice, so that code called from it already sees this view as focused.
    fSuperview->fFirstResponder = this;
    Changed();
    DidBecomeFirstResponder();
    return true;
}

// Succeeds as well when the view has no focus, but then nobody is told.
bool HostNativeView::ResignFirstResponder() {
    if (!IsFirstResponder()) {
        return true;
    }
    // Cleared before the notice: a delegate that resigns again from its end call returns at the
    // check above instead of recursing.
    fSuperview->fFirstResponder = nullptr;
    Changed();
    DidResignFirstResponder();
    return true;
}

// Draws in pixels from the view's own corner. Position, alpha, hiding and transform are not
// applied here.
void HostNativeView::Paint(cairo_t* cr, float scale) const {
    if (fHasBackground && fBackground.a > 0.0f) {
        cairo_set_source_rgba(cr, fBackground.r, fBackground.g, fBackground.b, fBackground.a);
        cairo_rectangle(cr, 0, 0, fWidth * scale, fHeight * scale);
        cairo_fill(cr);
    }
}

// ----------------------------------------------------------------------------
// Text view

HostTextView::HostTextView(float x, float y, float width, float height, bool multiline)
    : HostNativeView(x, y, width, height), fMultiline(multiline) {}

uint64_t HostTextView::GetLength16() const {
    return HostText::Length16(fText);
}

// Sets the text without focus, the delegate or the undo count being involved, and puts the caret
// at the end.
void HostTextView::SetRawText(const std::string& text) {
    fText = text;
    fSelectionStart = fSelectionEnd = GetLength16();
    Changed();
}

// Clamps start to the text first, then keeps end from lying before it: with length 5, (7, 2)
// becomes (5, 5) and (3, 1) becomes (3, 3).
void HostTextView::SetSelection(uint64_t start, uint64_t end) {
    const uint64_t length = GetLength16();
    fSelectionStart = std::min(start, length);
    fSelectionEnd = std::max(fSelectionStart, std::min(end, length));
    Changed();
}

void HostTextView::SetFont(const std::string& name, float size) {
    fFontName = name;
    fFontSize = size;
    Changed();
}

void HostTextView::SetAlignment(int alignment) {
    fAlignment = alignment;
    Changed();
}

void HostTextView::SetTextColor(const HostColor& color) {
    fTextColor = color;
    Changed();
}

// Null removes the placeholder.
void HostTextView::SetPlaceholderText(const std::string* text) {
    fHasPlaceholder = text != nullptr;
    fPlaceholder = text ? *text : std::string();
    Changed();
}

void HostTextView::SetSecure(bool secure) {
    fSecure = secure;
    Changed();
}

void HostTextView::SetBorderStyle(int style) {
    fBorderStyle = style;
    Changed();
}

// Replaces the UTF-16 range from start up to, not including, end. The end must not lie before
// start, because the delegate gets the unsigned length end - start. In "a", emoji, "b", replacing
// 1 to 3 with "xy" swaps bytes 1 to 5 and leaves the caret at 3. False means nothing was replaced.
bool HostTextView::Replace(uint64_t start, uint64_t end, const std::string& replacement) {
    if (!IsFirstResponder() || !fEditable) {
        return false;
    }
    if (fDelegate && !fDelegate->TextViewShouldChange(*this, start, end - start, replacement)) {
        return false;
    }
    // The delegate may have changed the text; keep the offsets inside it.
    const size_t from = HostText::ByteOffset(fText, start);
    const size_t to = std::max(from, HostText::ByteOffset(fText, end));
    fText.replace(from, to - from, replacement);
    // The caret goes right behind the new text, counted again in UTF-16 units because from is in
    // bytes.
    fSelectionStart = fSelectionEnd = HostText::Length16(fText.substr(0, from + replacement.size()));
    ++fUndoCount;
    Changed();
    return true;
}

// Ends the composition and puts the final text in place of the selection, or at the caret when
// nothing is selected.
void HostTextView::InsertText(const std::string& text) {
    fMarkedText.clear();
    if (text.empty()) {
        return;
    }
    Replace(fSelectionStart, fSelectionEnd, text);
}

void HostTextView::DeleteBackward() {
    fMarkedText.clear();
    // With a selection, only the selection goes and no character before it.
    if (fSelectionEnd > fSelectionStart) {
        Replace(fSelectionStart, fSelectionEnd, std::string());
        return;
    }
    if (fSelectionStart == 0) {
        return;
    }
    // One whole character back (two units for a character beyond the BMP).
    const size_t caret = HostText::ByteOffset(fText, fSelectionStart);
    size_t previous = caret;
    do {
        // Steps back over continuation bytes (10xxxxxx) to the lead byte. After "a" and an emoji
        // the caret is at byte 5; previous stops at byte 1, so units 1 to 3 are replaced by
        // nothing.
        --previous;
    } while (previous > 0 && (static_cast<unsigned char>(fText[previous]) & 0xC0) == 0x80);
    const uint64_t start = HostText::Length16(fText.substr(0, previous));
    Replace(start, fSelectionStart, std::string());
}

void HostTextView::InsertReturn() {
    if (fMultiline) {
        InsertText("\n");
    } else if (IsFirstResponder() && fDelegate) {
        // A single-line field does not take the line break; the key is passed to the delegate
        // instead.
        fDelegate->TextViewShouldReturn(*this);
    }
}

// Moves by whole characters and collapses the selection: leftwards from its start, rightwards from
// its end. With 2 to 5 selected in "abcdefg", delta 1 puts the caret at 6 and delta -1 at 1. Steps
// beyond either end of the text do nothing.
void HostTextView::MoveCaret(int delta) {
    size_t caret = HostText::ByteOffset(fText, delta < 0 ? fSelectionStart : fSelectionEnd);
    for (int i = 0; i < std::abs(delta); ++i) {
        if (delta < 0 && caret > 0) {
            do {
                --caret;
            } while (caret > 0 && (static_cast<unsigned char>(fText[caret]) & 0xC0) == 0x80);
        } else if (delta > 0 && caret < fText.size()) {
            do {
                ++caret;
            } while (caret < fText.size() && (static_cast<unsigned char>(fText[caret]) & 0xC0) == 0x80);
        }
    }
    fSelectionStart = fSelectionEnd = HostText::Length16(fText.substr(0, caret));
    Changed();
}

// The composition stays out of fText, so the length and the selection do not count it and the
// delegate is not asked about it.
void HostTextView::SetMarkedText(const std::string& text) {
    fMarkedText = text;
    Changed();
}

void HostNativeView::TrackTouch(const HostTouch& touch, float x, float y) {
    // Other phases are dropped here.
    if (touch.fPhase == kHostTouchBegan) {
        TouchBegan(x, y);
    }
}

// The place touched is ignored. A touch that brings focus puts the caret at the end, and one on a
// view that already has focus leaves it where it was.
void HostTextView::TouchBegan(float, float) {
    BecomeFirstResponder();
}

void HostTextView::DidBecomeFirstResponder() {
    // Done before the delegate is told, so a selection that it sets in its begin call stays.
    fSelectionStart = fSelectionEnd = GetLength16();
    if (fDelegate) {
        fDelegate->TextViewDidBeginEditing(*this);
    }
}

void HostTextView::DidResignFirstResponder() {
    // An unfinished composition is dropped, not inserted, before the delegate sees the text.
    fMarkedText.clear();
    if (fDelegate) {
        fDelegate->TextViewDidEndEditing(*this);
    }
}

// Draws background, border, selection, text and caret in that order, in pixels. It works on a copy
// of the text, so bullets and the composition never reach fText.
void HostTextView::Paint(cairo_t* cr, float scale) const {
    const double width = GetWidth() * scale;
    const double height = GetHeight() * scale;
    HostNativeView::Paint(cr, scale);
    if (fBorderStyle == 3) {
        // A rounded, light grey border inside the frame.
        const double r = std::min(5.0 * scale, std::min(width, height) / 2.0);
        // Half the line width, so the whole stroke lies inside the frame.
        const double inset = 0.5 * scale;
        cairo_new_sub_path(cr);
        cairo_arc(cr, width - r - inset, r + inset, r, -M_PI / 2, 0);
        cairo_arc(cr, width - r - inset, height - r - inset, r, 0, M_PI / 2);
        cairo_arc(cr, r + inset, height - r - inset, r, M_PI / 2, M_PI);
        cairo_arc(cr, r + inset, r + inset, r, M_PI, 3 * M_PI / 2);
        cairo_close_path(cr);
        // A bordered view without a background colour of its own is filled white. The path is
        // preserved because the stroke below needs it.
        if (!HasBackgroundColor()) {
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_fill_preserve(cr);
        }
        cairo_set_source_rgb(cr, 0.78, 0.78, 0.8);
        cairo_set_line_width(cr, 1.0 * scale);
        cairo_stroke(cr);
    }

    // What is shown: bullets for secure text, the composition at the caret.
    std::string shown;
    if (fSecure) {
        // One bullet for each UTF-16 unit, three bytes each. That is why the offsets below are
        // plain multiples: caret 4 is byte 12.
        for (uint64_t i = 0, n = GetLength16(); i < n; ++i) {
            shown += "\xE2\x80\xA2";
        }
    } else {
        shown = fText;
    }
    const size_t caretByte = fSecure ? static_cast<size_t>(fSelectionStart) * 3
                                     : HostText::ByteOffset(fText, fSelectionStart);
    const size_t selectionEndByte = fSecure ? static_cast<size_t>(fSelectionEnd) * 3
                                            : HostText::ByteOffset(fText, fSelectionEnd);
    // Worked out before the composition goes in; a started composition already hides the
    // placeholder.
    const bool placeholder = shown.empty() && fMarkedText.empty() && fHasPlaceholder;
    if (!fMarkedText.empty()) {
        shown.insert(std::min(caretByte, shown.size()), fMarkedText);
    }

    const double margin = 4.0 * scale;
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string(fFontName.c_str());
    // An absolute size is in device pixels, independent of the screen's dpi setting: size 17 at
    // scale 2 is 34 pixels, or 34 * PANGO_SCALE. The lower bound keeps a zero or negative size
    // from Pango.
    pango_font_description_set_absolute_size(font, std::max(1.0, static_cast<double>(fFontSize) * scale * PANGO_SCALE));
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, placeholder ? fPlaceholder.c_str() : shown.c_str(), -1);
    // Stays positive in a very narrow view; Pango takes a negative width to mean no wrapping.
    const double visibleWidth = std::max(1.0, width - 2 * margin);
    if (fMultiline) {
        pango_layout_set_width(layout, static_cast<int>(visibleWidth * PANGO_SCALE));
        pango_layout_set_alignment(layout, fAlignment == 1   ? PANGO_ALIGN_CENTER
                                           : fAlignment == 2 ? PANGO_ALIGN_RIGHT
                                                             : PANGO_ALIGN_LEFT);
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    } else {
        // A field is one line however long its text: no width, so Pango never
        // wraps it; the field aligns and scrolls the line itself.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    if (!fMarkedText.empty()) {
        PangoAttrList* attributes = pango_attr_list_new();
        PangoAttribute* underline = pango_attr_underline_new(PANGO_UNDERLINE_SINGLE);
        // Pango counts attribute ranges in bytes of the shown text, so the underline covers just
        // the inserted composition.
        underline->start_index = static_cast<guint>(std::min(caretByte, shown.size()));
        underline->end_index = static_cast<guint>(underline->start_index + fMarkedText.size());
        // The list takes over the underline, and the layout holds its own reference to the list,
        // so only the list is released here.
        pango_attr_list_insert(attributes, underline);
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    int layoutWidth = 0;
    int layoutHeight = 0;
    pango_layout_get_pixel_size(layout, &layoutWidth, &layoutHeight);
    // A text area starts at the top; a field's line is centred, but never starts above the frame
    // when it is too tall.
    const double top = fMultiline ? margin : std::max(0.0, (height - layoutHeight) / 2.0);
    // The caret stands behind the composition, and at the very start while the placeholder shows.
    const size_t caretIndex = placeholder ? 0 : std::min(caretByte + fMarkedText.size(), shown.size());
    // Where the layout's origin goes: a field's line that fits is aligned in
    // it; a longer one starts at the left edge without focus and, while
    // edited, scrolls as little as keeps the caret in view.
    double left = margin;
    if (!fMultiline) {
        if (layoutWidth <= visibleWidth) {
            fScrollX = 0.0;
            const double room = visibleWidth - layoutWidth;
            left += fAlignment == 1 ? room / 2.0 : fAlignment == 2 ? room : 0.0;
        } else if (!IsFirstResponder()) {
            fScrollX = 0.0;
        } else {
            PangoRectangle caret;
            pango_layout_index_to_pos(layout, static_cast<int>(caretIndex), &caret);
            const double caretX = caret.x / static_cast<double>(PANGO_SCALE);
            const double caretWidth = std::max(1.0, 2.0 * scale);
            // With 100 visible, a caret 2 wide at 130 and no scroll yet, the scroll becomes 32.
            // Going back to 40 leaves it alone, and going back to 20 sets it to 20.
            if (caretX + caretWidth > fScrollX + visibleWidth) {
                fScrollX = caretX + caretWidth - visibleWidth;
            } else if (caretX < fScrollX) {
                fScrollX = caretX;
            }
            // Limits the scroll once text was deleted, so no gap opens behind the line: 150 of
            // text gives at most 150 + 2 - 100 = 52.
            fScrollX = std::max(0.0, std::min(fScrollX, layoutWidth + caretWidth - visibleWidth));
            left -= fScrollX;
        }
    }

    cairo_save(cr);
    cairo_rectangle(cr, 0, 0, width, height);
    // Keeps scrolled or overlong text from being drawn outside the frame.
    cairo_clip(cr);
    if (IsFirstResponder() && !placeholder && selectionEndByte > caretByte) {
        PangoRectangle a, b;
        pango_layout_index_to_pos(layout, static_cast<int>(caretByte), &a);
        pango_layout_index_to_pos(layout, static_cast<int>(selectionEndByte), &b);
        cairo_set_source_rgba(cr, 0.2, 0.5, 1.0, 0.3);
        const double x0 = left + a.x / static_cast<double>(PANGO_SCALE);
        const double x1 = left + b.x / static_cast<double>(PANGO_SCALE);
        // In right-to-left text the end lies left of the start, hence the min and the absolute
        // width.
        cairo_rectangle(cr, std::min(x0, x1), top + a.y / static_cast<double>(PANGO_SCALE), std::fabs(x1 - x0),
                        a.height / static_cast<double>(PANGO_SCALE));
        cairo_fill(cr);
    }
    if (placeholder) {
        cairo_set_source_rgba(cr, 0.24, 0.24, 0.26, 0.3);
    } else {
        cairo_set_source_rgba(cr, fTextColor.r, fTextColor.g, fTextColor.b, fTextColor.a);
    }
    cairo_move_to(cr, left, top);
    pango_cairo_show_layout(cr, layout);
    // Also drawn over a placeholder, so an empty focused field still shows its caret.
    if (IsFirstResponder()) {
        PangoRectangle caret;
        pango_layout_index_to_pos(layout, static_cast<int>(caretIndex), &caret);
        const double x = left + caret.x / static_cast<double>(PANGO_SCALE);
        const double y = top + caret.y / static_cast<double>(PANGO_SCALE);
        // Falls back to the font size when the layout reports no height.
        const double h = caret.height > 0 ? caret.height / static_cast<double>(PANGO_SCALE) : fFontSize * scale;
        cairo_set_source_rgb(cr, 0.0, 0.48, 1.0);
        cairo_rectangle(cr, x, y, std::max(1.0, 2.0 * scale), h);
        cairo_fill(cr);
    }
    // Also lifts the clip, so later drawing on the same context is not cut to this view.
    cairo_restore(cr);
    g_object_unref(layout);
}

} // namespace Vun
