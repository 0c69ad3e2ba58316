#include "Vun_AppleTextImageBitmap.h"

#include "Vun_Log.h"

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vun {

namespace {

// Pango takes widths as integers of 1/1024 pixel.
int PangoWidth(double pixels) {
    constexpr double kMax = 1 << 20;
    const double clamped = pixels < 1.0 ? 1.0 : (pixels > kMax ? kMax : pixels);
    return static_cast<int>(clamped * PANGO_SCALE);
}

// The logical size of a layout, in pixels. Pango's sizes are ints of 1/1024
// pixel: a text of hundreds of thousands of lines overflows them, and is
// taken as the largest size they hold.
void MeasureLayout(PangoLayout* layout, double& width, double& height) {
    PangoRectangle logical;
    pango_layout_get_extents(layout, nullptr, &logical);
    constexpr double kLargest = static_cast<double>(G_MAXINT) / PANGO_SCALE;
    width = logical.width >= 0 ? static_cast<double>(logical.width) / PANGO_SCALE : kLargest;
    height = logical.height >= 0 ? static_cast<double>(logical.height) / PANGO_SCALE : kLargest;
}

// Runs of more characters than this without a line break opportunity are
// given one between every two characters.
constexpr int kLongRun = 64;

// The text with a zero-width space (a line break opportunity that draws
// nothing) between the characters of every long run that has no break
// opportunity of its own. Pango breaks such a run one character at a time
// and shapes the rest of the run again for every line it makes, which takes
// time quadratic in the run's length; with the opportunities it wraps the
// run as words, in about linear time, at the same character boundaries
// (only a run wider than a whole line starts on the current line). Only
// grapheme boundaries get one, so no cluster is split.
std::string WithBreaksInLongRuns(const std::string& text) {
    const int length = static_cast<int>(text.size());
    const int characters = static_cast<int>(g_utf8_strlen(text.c_str(), length));
    if (characters <= kLongRun) {
        return text;
    }
    std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
    pango_get_log_attrs(text.c_str(), length, -1, pango_language_get_default(), attributes.data(),
                        characters + 1);

    static const char kZeroWidthSpace[] = "\xE2\x80\x8B";
    // Where each character starts, walked once.
    const char* p = text.c_str();
    std::vector<const char*> starts(static_cast<size_t>(characters) + 1);
    for (int i = 0; i < characters; ++i) {
        starts[static_cast<size_t>(i)] = p;
        p = g_utf8_next_char(p);
    }
    starts[static_cast<size_t>(characters)] = text.c_str() + length;

    std::string out;
    out.reserve(text.size() + text.size() / 2);
    int runStart = 0;
    for (int i = 0; i <= characters; ++i) {
        const bool end = i == characters;
        if (!end && !attributes[static_cast<size_t>(i)].is_line_break) {
            continue;
        }
        // Characters runStart .. i - 1 form a run without opportunities.
        const bool isLong = i - runStart > kLongRun;
        for (int c = runStart; c < i; ++c) {
            if (isLong && c > runStart && attributes[static_cast<size_t>(c)].is_cursor_position) {
                out += kZeroWidthSpace;
            }
            out.append(starts[static_cast<size_t>(c)], starts[static_cast<size_t>(c) + 1]);
        }
        runStart = i;
    }
    return out;
}

// Pango shapes each run of text in one font as one item, and when it wraps
// an item over lines it adds up the widths of the item's characters from
// each line's start to the item's end: time proportional to the lines times
// the item's length, quadratic in a long text (the more so the narrower its
// lines). A wrapped text longer than this is laid out as items of about
// this many bytes each, cut at line break opportunities (so neither where
// lines break nor a cluster's shaping changes), which keeps it linear.
constexpr int kPieceBytes = 1024;

// Where the pieces of a text to wrap start (none for a short text): at the
// first line break opportunity kPieceBytes or more past the last start.
std::vector<int> PieceStarts(const std::string& text) {
    std::vector<int> starts;
    const int length = static_cast<int>(text.size());
    if (length <= kPieceBytes) {
        return starts;
    }
    const int characters = static_cast<int>(g_utf8_strlen(text.c_str(), length));
    std::vector<PangoLogAttr> attributes(static_cast<size_t>(characters) + 1);
    pango_get_log_attrs(text.c_str(), length, -1, pango_language_get_default(), attributes.data(),
                        characters + 1);
    int last = 0;
    const char* p = text.c_str();
    for (int i = 0; i < characters; ++i, p = g_utf8_next_char(p)) {
        const int at = static_cast<int>(p - text.c_str());
        if (at - last >= kPieceBytes && attributes[static_cast<size_t>(i)].is_line_break) {
            starts.push_back(at);
            last = at;
        }
    }
    return starts;
}

// Longest text drawn as a plain line (below).
constexpr size_t kMaxPlainLine = 256;

// Whether the text is a short run of printable ASCII: one left-to-right line
// with no tab, control or break, which needs no paragraph layout. Scores,
// timers and counters are such texts.
bool IsPlainLine(const std::string& text) {
    if (text.empty() || text.size() > kMaxPlainLine) {
        return false;
    }
    for (const char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// The start of a text for a log line: a few dozen characters at most.
std::string Excerpt(const std::string& text) {
    constexpr long kMaxCharacters = 40;
    if (g_utf8_strlen(text.c_str(), static_cast<gssize>(text.size())) <= kMaxCharacters) {
        return text;
    }
    const char* end = g_utf8_offset_to_pointer(text.c_str(), kMaxCharacters);
    return std::string(text.c_str(), end) + "...";
}

// Whether the font draws its glyphs in colours of their own (an emoji font).
bool IsColorFont(PangoFont* font) {
    if (!font || !PANGO_IS_FC_FONT(font)) {
        return false;
    }
    FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
    FcBool color = FcFalse;
    return pattern && FcResultMatch == FcPatternGetBool(pattern, FC_COLOR, 0, &color) && color;
}

bool HasColorRuns(PangoLayout* layout) {
    for (GSList* line = pango_layout_get_lines_readonly(layout); line; line = line->next) {
        for (GSList* run = static_cast<PangoLayoutLine*>(line->data)->runs; run; run = run->next) {
            const PangoGlyphItem* item = static_cast<const PangoGlyphItem*>(run->data);
            if (item && item->item && IsColorFont(item->item->analysis.font)) {
                return true;
            }
        }
    }
    return false;
}

// Only text beyond ASCII can need a colour font.
bool HasNonAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return true;
        }
    }
    return false;
}

// A cleared surface of the format over new pixels of the bitmap's size and
// row length; null (and no pixels) when it cannot be had.
cairo_surface_t* NewClearSurface(cairo_format_t format, uint32_t width, uint32_t height, uint32_t stride,
                                 uint8_t*& pixels) {
    pixels = nullptr;
    if (0 == width || 0 == height ||
        static_cast<int>(stride) < cairo_format_stride_for_width(format, static_cast<int>(width))) {
        return nullptr;
    }
    pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * height, 1));
    if (!pixels) {
        return nullptr;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, format, static_cast<int>(width),
                                                                   static_cast<int>(height), static_cast<int>(stride));
    if (CAIRO_STATUS_SUCCESS != cairo_surface_status(surface)) {
        cairo_surface_destroy(surface);
        std::free(pixels);
        pixels = nullptr;
        return nullptr;
    }
    return surface;
}

} // namespace

AppleTextImageBitmap::Alignment AppleTextImageBitmap::AlignmentForName(const char* name) {
    if (name && 0 == std::strcmp(name, "center")) {
        return kCenter;
    }
    if (name && 0 == std::strcmp(name, "right")) {
        return kRight;
    }
    return kLeft;
}

double AppleTextImageBitmap::RoundUpToMultipleOf4(double value) {
    if (!(value > 0.0)) {
        return value;
    }
    const double whole = std::floor(value);
    if (std::fmod(whole, 4.0) != 0.0) {
        return (std::floor(whole / 4.0) + 1.0) * 4.0;
    }
    return value;
}

AppleTextImageBitmap::AppleTextImageBitmap(const char* text, const PlatformFont& font, const char* alignment,
                                           float& baselineOffset, double width, double height,
                                           int32_t maxTextureSize)
    : fFont(AppleUIFont::NativeFontOf(font)), fWidth(0.0), fHeight(0.0), fWrap(false),
      fAlignment(AlignmentForName(alignment)) {
    // Pango wants valid UTF-8; broken bytes become replacement characters.
    gchar* valid = g_utf8_make_valid(text ? text : "", -1);
    fText = valid;
    g_free(valid);

    const double maxSize = maxTextureSize > 0 ? static_cast<double>(maxTextureSize) : 0.0;
    if (!(width > 0.0)) {
        width = 0.0;
    }
    fWrap = width > 0.0;
    if (!fWrap && fText.find('\n') != std::string::npos) {
        fWrap = true;
        height = 0.0;
    }
    fLayoutText = fWrap ? WithBreaksInLongRuns(fText) : fText;
    if (fWrap) {
        fPieceStarts = PieceStarts(fLayoutText);
    }

    FontSystemScope scope;
    // The layout measured is kept for drawing: the text is shaped once.
    PangoContext* context = AppleUIFont::GetTextContext();
    if (fWrap) {
        fWidth = width;
        fHeight = height;
        if (!(height > 0.0)) {
            fLayout = NewLayout(context, true, width > 0.0 ? width : maxSize);
            double measuredWidth = 0.0;
            double measuredHeight = 0.0;
            MeasureLayout(fLayout, measuredWidth, measuredHeight);
            fWidth = std::ceil(measuredWidth);
            fHeight = std::ceil(measuredHeight);
        }
    } else if (IsPlainLine(fText) && ShapeLine(context)) {
        fPlainLine = true;
        fWidth = static_cast<double>(fLine.fWidth) / PANGO_SCALE;
        fHeight = static_cast<double>(fLine.fAscent + fLine.fDescent) / PANGO_SCALE;
    } else {
        fLayout = NewLayout(context, false, 0.0);
        MeasureLayout(fLayout, fWidth, fHeight);
    }

    if (!fPlainLine && HasNonAscii(fText)) {
        if (!fLayout) {
            fLayout = NewLayout(context, fWrap, fWrap ? width : 0.0);
        }
        fHasColorGlyphs = HasColorRuns(fLayout);
    }

    if (width > 0.0) {
        fWidth = width;
    }
    fWidth = RoundUpToMultipleOf4(fWidth);
    fHeight = RoundUpToMultipleOf4(fHeight);

    if (fWidth > maxSize) {
        Vun_LogPrintf("WARNING: The text object containing the following text will not render correctly because the width (%g) exceeds max texture dimensions (%ld): %s\n",
                      fWidth, static_cast<long>(maxTextureSize), Excerpt(fText).c_str());
        fWidth = maxSize;
    }
    if (fHeight > maxSize) {
        Vun_LogPrintf("WARNING: The text object containing the following text will not render correctly because the height (%g) exceeds max texture dimensions (%ld): %s\n",
                      fHeight, static_cast<long>(maxTextureSize), Excerpt(fText).c_str());
        fHeight = maxSize;
    }
    // A bitmap that large (a font size of millions) would take hundreds of
    // megabytes here and as much again as a texture, for each such text:
    // it gets none at all.
    if (fWidth * fHeight > static_cast<double>(kMaxPixels)) {
        Vun_LogPrintf("WARNING: The text object containing the following text is not drawn because its bitmap (%g x %g) would exceed %ld pixels: %s\n",
                      fWidth, fHeight, static_cast<long>(kMaxPixels), Excerpt(fText).c_str());
        fWidth = 0.0;
        fHeight = 0.0;
        if (fLayout) {
            g_object_unref(fLayout);
            fLayout = nullptr;
        }
        FreeLine();
        fPlainLine = false;
        fHasColorGlyphs = false;
    }

    double ascent = 0.0;
    double descent = 0.0;
    double leading = 0.0;
    fFont->GetMetrics(ascent, descent, leading);
    baselineOffset = static_cast<float>(fHeight * 0.5 - ascent);
}

AppleTextImageBitmap::AppleTextImageBitmap(const AppleTextImageBitmap& text, bool colorLayer)
    : fText(text.fText), fLayoutText(text.fLayoutText), fPieceStarts(text.fPieceStarts), fFont(text.fFont),
      fWidth(text.fWidth), fHeight(text.fHeight), fWrap(text.fWrap), fAlignment(text.fAlignment),
      fHasColorGlyphs(text.fHasColorGlyphs), fColorLayer(colorLayer) {
    SetMagFilter(text.GetMagFilter());
    SetMinFilter(text.GetMinFilter());
    SetWrapX(text.GetWrapX());
    SetWrapY(text.GetWrapY());
}

PlatformBitmap* AppleTextImageBitmap::NewColorLayer() const {
    if (!fHasColorGlyphs || fColorLayer) {
        return nullptr;
    }
    return new AppleTextImageBitmap(*this, true);
}

AppleTextImageBitmap::~AppleTextImageBitmap() {
    FontSystemScope scope;
    if (fLayout) {
        g_object_unref(fLayout);
    }
    FreeLine();
}

bool AppleTextImageBitmap::ShapeLine(PangoContext* context) const {
    // What a paragraph layout of the line does, less what such a text never
    // needs: line breaks, bidirectional reordering and attributes other than
    // the font. The runs lie side by side on the line's baseline, which is
    // as far below the top as the highest run reaches above it.
    FreeLine();
    const char* text = fText.c_str();
    const int length = static_cast<int>(fText.size());
    PangoAttrList* attributes = pango_attr_list_new();
    pango_attr_list_insert(attributes, pango_attr_font_desc_new(fFont->GetDescription()));
    fLine.fItems = pango_itemize_with_base_dir(context, PANGO_DIRECTION_LTR, text, 0, length, attributes, nullptr);
    pango_attr_list_unref(attributes);
    const PangoShapeFlags flags =
        pango_context_get_round_glyph_positions(context) ? PANGO_SHAPE_ROUND_POSITIONS : PANGO_SHAPE_NONE;
    for (GList* node = fLine.fItems; node; node = node->next) {
        PangoItem* item = static_cast<PangoItem*>(node->data);
        if (!item->analysis.font) {
            FreeLine();
            return false;
        }
        PangoGlyphString* glyphs = pango_glyph_string_new();
        fLine.fGlyphs.push_back(glyphs);
        pango_shape_with_flags(text + item->offset, item->length, text, length, &item->analysis, glyphs, flags);
        PangoRectangle logical;
        pango_glyph_string_extents(glyphs, item->analysis.font, nullptr, &logical);
        fLine.fWidth += logical.width;
        fLine.fAscent = std::max(fLine.fAscent, -logical.y);
        fLine.fDescent = std::max(fLine.fDescent, logical.y + logical.height);
    }
    return nullptr != fLine.fItems;
}

void AppleTextImageBitmap::DrawLine(cairo_t* cr) const {
    int x = 0;
    size_t run = 0;
    for (GList* node = fLine.fItems; node; node = node->next, ++run) {
        const PangoItem* item = static_cast<const PangoItem*>(node->data);
        cairo_move_to(cr, static_cast<double>(x) / PANGO_SCALE, static_cast<double>(fLine.fAscent) / PANGO_SCALE);
        pango_cairo_show_glyph_string(cr, item->analysis.font, fLine.fGlyphs[run]);
        x += pango_glyph_string_get_width(fLine.fGlyphs[run]);
    }
    // Drawn once, as a layout is; pixels wanted again are shaped again.
    FreeLine();
}

void AppleTextImageBitmap::FreeLine() const {
    for (PangoGlyphString* glyphs : fLine.fGlyphs) {
        pango_glyph_string_free(glyphs);
    }
    g_list_free_full(fLine.fItems, reinterpret_cast<GDestroyNotify>(pango_item_free));
    fLine = Line();
}

PangoLayout* AppleTextImageBitmap::NewLayout(PangoContext* context, bool wrap, double width) const {
    PangoLayout* layout = pango_layout_new(context);
    pango_layout_set_font_description(layout, fFont->GetDescription());
    pango_layout_set_text(layout, fLayoutText.c_str(), static_cast<int>(fLayoutText.size()));
    if (wrap && !fPieceStarts.empty()) {
        // Neighbouring pieces differ in an attribute that only vertical text
        // reads, which is enough for Pango to make each an item of its own.
        PangoAttrList* attributes = pango_attr_list_new();
        const int length = static_cast<int>(fLayoutText.size());
        for (size_t i = 0; i <= fPieceStarts.size(); ++i) {
            PangoAttribute* hint = pango_attr_gravity_hint_new(i % 2 ? PANGO_GRAVITY_HINT_STRONG
                                                                     : PANGO_GRAVITY_HINT_NATURAL);
            hint->start_index = i == 0 ? 0 : static_cast<guint>(fPieceStarts[i - 1]);
            hint->end_index = i == fPieceStarts.size() ? static_cast<guint>(length)
                                                       : static_cast<guint>(fPieceStarts[i]);
            pango_attr_list_insert(attributes, hint);
        }
        pango_layout_set_attributes(layout, attributes);
        pango_attr_list_unref(attributes);
    }
    if (wrap) {
        pango_layout_set_width(layout, PangoWidth(width));
        pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
        static const PangoAlignment kAlignments[] = {PANGO_ALIGN_LEFT, PANGO_ALIGN_CENTER, PANGO_ALIGN_RIGHT};
        pango_layout_set_alignment(layout, kAlignments[fAlignment]);
    } else {
        // One line: line feeds never get here, other separators do not break.
        pango_layout_set_single_paragraph_mode(layout, TRUE);
    }
    return layout;
}

void AppleTextImageBitmap::DrawRuns(cairo_t* cr, PangoLayout* layout, bool color) {
    // Where the layout would draw each run: at its logical left, on its
    // line's baseline.
    const char* text = pango_layout_get_text(layout);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    do {
        PangoLayoutRun* run = pango_layout_iter_get_run_readonly(iter);
        if (!run || IsColorFont(run->item->analysis.font) != color) {
            continue;
        }
        PangoRectangle logical;
        pango_layout_iter_get_run_extents(iter, nullptr, &logical);
        cairo_move_to(cr, static_cast<double>(logical.x) / PANGO_SCALE,
                      static_cast<double>(pango_layout_iter_get_baseline(iter)) / PANGO_SCALE);
        pango_cairo_show_glyph_item(cr, text, run);
    } while (pango_layout_iter_next_run(iter));
    pango_layout_iter_free(iter);
}

uint8_t* AppleTextImageBitmap::ProduceColorPixels() const {
    // Cairo draws colour glyphs in their colours only on a surface with
    // colour channels.
    const uint32_t width = Width();
    const uint32_t height = Height();
    const uint32_t stride = BytesPerRow();
    uint8_t* pixels = nullptr;
    cairo_surface_t* surface = NewClearSurface(CAIRO_FORMAT_ARGB32, width, height, stride, pixels);
    if (!surface) {
        return nullptr;
    }
    {
        FontSystemScope scope;
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);
        PangoLayout* layout = NewLayout(AppleUIFont::GetTextContext(), fWrap, fWidth);
        DrawRuns(cr, layout, true);
        g_object_unref(layout);
        cairo_destroy(cr);
    }
    cairo_surface_flush(surface);
    cairo_surface_destroy(surface);
    // Cairo's pixels are native 32-bit words 0xAARRGGBB, premultiplied; the
    // bitmap's are the bytes R, G, B, A.
    for (uint32_t y = 0; y < height; ++y) {
        uint8_t* p = pixels + static_cast<size_t>(y) * stride;
        for (uint32_t x = 0; x < width; ++x, p += 4) {
            uint32_t word = 0;
            std::memcpy(&word, p, 4);
            p[0] = static_cast<uint8_t>(word >> 16);
            p[1] = static_cast<uint8_t>(word >> 8);
            p[2] = static_cast<uint8_t>(word);
            p[3] = static_cast<uint8_t>(word >> 24);
        }
    }
    return pixels;
}

uint8_t* AppleTextImageBitmap::ProducePixels() const {
    if (fColorLayer) {
        return ProduceColorPixels();
    }
    const uint32_t stride = BytesPerRow();
    if (0 == Width() || 0 == Height() || stride < Width()) {
        return nullptr;
    }
    auto* pixels = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(stride) * Height(), 1));
    if (pixels && !DrawMask(pixels, stride)) {
        std::free(pixels);
        pixels = nullptr;
    }
    return pixels;
}

bool AppleTextImageBitmap::DrawMask(uint8_t* pixels, uint32_t stride) const {
    const uint32_t width = Width();
    const uint32_t height = Height();
    if (fColorLayer || !pixels || 0 == width || 0 == height || stride < width) {
        return false;
    }
    // Cairo draws a glyph over a one-byte surface through Pixman's generic
    // path, which clears a 24 KiB scanline buffer for every glyph; over a
    // four-byte surface it takes a fast path whose alpha is the same, byte
    // for byte. A small text is drawn so, in memory kept for the next one,
    // and its alpha copied out.
    const size_t count = static_cast<size_t>(width) * height;
    if (count <= kMaxScratchPixels) {
        static std::vector<uint32_t> scratch;
        if (scratch.size() < count) {
            scratch.resize(count);
        }
        uint32_t* words = scratch.data();
        std::memset(words, 0, count * sizeof(uint32_t));
        cairo_surface_t* surface =
            cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(words), CAIRO_FORMAT_ARGB32,
                                                static_cast<int>(width), static_cast<int>(height),
                                                static_cast<int>(width * sizeof(uint32_t)));
        if (CAIRO_STATUS_SUCCESS != cairo_surface_status(surface)) {
            cairo_surface_destroy(surface);
            return false;
        }
        DrawText(surface);
        cairo_surface_destroy(surface);
        for (uint32_t y = 0; y < height; ++y) {
            const uint32_t* in = words + static_cast<size_t>(y) * width;
            uint8_t* out = pixels + static_cast<size_t>(y) * stride;
            for (uint32_t x = 0; x < width; ++x) {
                out[x] = static_cast<uint8_t>(in[x] >> 24);
            }
        }
        return true;
    }
    if (0 != stride % 4 || static_cast<int>(stride) < cairo_format_stride_for_width(CAIRO_FORMAT_A8, static_cast<int>(width))) {
        return false;
    }
    cairo_surface_t* surface = cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_A8, static_cast<int>(width),
                                                                   static_cast<int>(height), static_cast<int>(stride));
    if (CAIRO_STATUS_SUCCESS != cairo_surface_status(surface)) {
        cairo_surface_destroy(surface);
        return false;
    }
    DrawText(surface);
    cairo_surface_destroy(surface);
    return true;
}

void AppleTextImageBitmap::DrawText(cairo_surface_t* surface) const {
    FontSystemScope scope;
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 1.0);

    // The context is already set up for a surface at identity, as this one
    // is. Setting it up again would mark it changed and make every
    // layout measured with it lay its text out and shape it a second time.
    PangoContext* context = AppleUIFont::GetTextContext();
    if (fPlainLine && (fLine.fItems || ShapeLine(context))) {
        DrawLine(cr);
    } else {
        // The measured layout is drawn once; pixels wanted again (after
        // FreeBits) come from a new one.
        PangoLayout* layout = fLayout ? fLayout : NewLayout(context, fWrap, fWidth);
        fLayout = nullptr;
        if (fWrap) {
            // Wrapped text is drawn at the bitmap's width, which may differ
            // from the width it was measured at; Pango lays it out again
            // only then.
            pango_layout_set_width(layout, PangoWidth(fWidth));
        }
        cairo_move_to(cr, 0.0, 0.0);
        if (fHasColorGlyphs) {
            DrawRuns(cr, layout, false);
        } else {
            pango_cairo_show_layout(cr, layout);
        }
        g_object_unref(layout);
    }

    cairo_destroy(cr);
    cairo_surface_flush(surface);
}

} // namespace Vun
