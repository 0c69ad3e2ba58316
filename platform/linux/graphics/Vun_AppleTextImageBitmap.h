// Text as a one-byte bitmap: white coverage on black, drawn with Pango on a
// Cairo A8 surface. Glyphs that carry colours of their own (emoji from a
// colour font) are left out of it and drawn in their colours into a second,
// four-byte bitmap of the same size: its colour layer. The size is fixed when the bitmap is made (measured when
// not given, rounded up to multiples of 4, held to the maximum texture size
// and to kMaxPixels);
// the pixels are drawn on the first GetBits and kept until FreeBits.
// Main thread only, as the fonts are.
#pragma once

#include "Vun_AppleUIFont.h"
#include "Vun_AppleImageBitmap.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _PangoLayout PangoLayout;
typedef struct _cairo cairo_t;
typedef struct _cairo_surface cairo_surface_t;
typedef struct _PangoGlyphString PangoGlyphString;
typedef struct _GList GList;

namespace Vun {

class AppleTextImageBitmap : public AppleImageBitmap {
public:
    enum Alignment : uint8_t { kLeft = 0, kCenter = 1, kRight = 2 };

    // A positive width wraps the text at that width (a text with a line feed
    // wraps too, at its widest line); a positive height with wrapping fixes
    // the height, else it is measured. baselineOffset receives half the
    // height less the font's ascent. alignment is "left", "center" or
    // "right" (anything else, or null, is left) and applies to wrapped text.
    AppleTextImageBitmap(const char* text, const PlatformFont& font, const char* alignment, float& baselineOffset,
                         double width, double height, int32_t maxTextureSize);
    ~AppleTextImageBitmap() override;

    uint32_t Width() const override { return static_cast<uint32_t>(fWidth); }
    uint32_t Height() const override { return static_cast<uint32_t>(fHeight); }
    Format GetFormat() const override { return fColorLayer ? kRGBA : kMask; }
    bool IsProperty(uint8_t mask) const override { return fColorLayer && kIsPremultiplied == mask; }
    PlatformBitmap* NewColorLayer() const override;
    bool DrawMask(uint8_t* pixels, uint32_t stride) const override;
    bool HasColorGlyphs() const { return fHasColorGlyphs; }

    // The size before truncation to whole pixels.
    double GetExactWidth() const { return fWidth; }
    double GetExactHeight() const { return fHeight; }
    bool IsWrapped() const { return fWrap; }
    Alignment GetAlignment() const { return static_cast<Alignment>(fAlignment); }

    // The most pixels a text's bitmap has (4096 x 4096, 16 MiB): a larger
    // one is empty (0 x 0), with a warning.
    static constexpr long kMaxPixels = 4096L * 4096L;
    // The most pixels a text drawn through a four-byte surface has (below):
    // the memory kept for it is four times this.
    static constexpr size_t kMaxScratchPixels = 256 * 256;

    static Alignment AlignmentForName(const char* name);
    // Rounds up to the next multiple of 4 when the integer part is not one.
    static double RoundUpToMultipleOf4(double value);

private:
    // The colour layer of text: the same text, size and layout.
    AppleTextImageBitmap(const AppleTextImageBitmap& text, bool colorLayer);

    PangoLayout* NewLayout(PangoContext* context, bool wrap, double width) const;
    uint8_t* ProducePixels() const override;
    // Draws the text's coverage, white, on the surface.
    void DrawText(cairo_surface_t* surface) const;
    // A line of printable ASCII, shaped item by item without a paragraph
    // layout, whose line breaking, direction analysis and attribute lists
    // such a line does not need. False (and nothing kept) when an item has
    // no font.
    bool ShapeLine(PangoContext* context) const;
    // Draws the line shaped at the top left and lets it go.
    void DrawLine(cairo_t* cr) const;
    void FreeLine() const;
    // Draws the runs of a text with colour glyphs whose font is a colour
    // font (color) or is not one.
    static void DrawRuns(cairo_t* cr, PangoLayout* layout, bool color);
    uint8_t* ProduceColorPixels() const;

    // The items of a line and their glyphs; its size in Pango units.
    struct Line {
        GList* fItems = nullptr;
        std::vector<PangoGlyphString*> fGlyphs;
        int fWidth = 0;
        int fAscent = 0;
        int fDescent = 0;
    };

    std::string fText;
    // What Pango lays out: the text, with break opportunities in long runs
    // when it wraps.
    std::string fLayoutText;
    // Byte offsets in fLayoutText (each at a line break opportunity) where
    // a long wrapped text's pieces start: Pango lays each piece out as an
    // item of its own (below).
    std::vector<int> fPieceStarts;
    AppleUIFont::NativeFontPtr fFont;
    // The layout measured, until the pixels are first drawn.
    mutable PangoLayout* fLayout = nullptr;
    // Or the plain line measured, until the pixels are first drawn.
    mutable Line fLine;
    bool fPlainLine = false;
    double fWidth;
    double fHeight;
    bool fWrap;
    uint8_t fAlignment;
    // Some glyphs come from a colour font: they are the colour layer's.
    bool fHasColorGlyphs = false;
    // This is the colour layer.
    bool fColorLayer = false;
};

} // namespace Vun
