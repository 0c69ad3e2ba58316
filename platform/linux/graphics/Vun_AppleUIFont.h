// Fonts on Linux: a platform font over a Pango font description, found
// through fontconfig. Sizes are absolute, in pixels of the surface the text is
// drawn on.
//
// A named font is looked up among the fonts fontconfig knows (by PostScript
// name, full name or family name, ignoring case); when none has the name, the
// font files shipped beside the game are tried: the file whose name is the
// font name, as given or with ".ttf", ".otf" or ".ttc" added. Such a file is
// registered with fontconfig for the process and then used by the PostScript
// name found in it. A name that nothing matches gives the system font, with a
// warning.
//
// Main thread only: the process-wide tables and the font map are not guarded.
#pragma once

#include "Vun_PlatformFont.h"

#include <cstddef>
#include <memory>
#include <string>

typedef struct _PangoFontDescription PangoFontDescription;
typedef struct _PangoFontMap PangoFontMap;
typedef struct _PangoContext PangoContext;

namespace Vun {

// Brackets calls into fontconfig and Pango. fontconfig keeps its loaded
// configuration and font caches behind encoded offsets that the leak checker
// of sanitizer builds cannot follow, so what the font system allocates while
// a scope is open is not reported as lost.
class FontSystemScope {
public:
    FontSystemScope();
    ~FontSystemScope();
    FontSystemScope(const FontSystemScope&) = delete;
    FontSystemScope& operator=(const FontSystemScope&) = delete;
};

class AppleUIFont : public PlatformFont {
public:
    // The face the text system draws with. Shared by a font and its clones;
    // never changed once made (a new size makes a new one).
    class NativeFont;
    using NativeFontPtr = std::shared_ptr<const NativeFont>;

    // The system font, bold when kind is 1.
    AppleUIFont(int systemFontKind, float size);
    // The named lookup (LookUpFont). A null folder means the bundle's
    // resource folder, which the platform passes in.
    AppleUIFont(const char* name, const char* folder, float size);
    // Wraps a given face.
    explicit AppleUIFont(NativeFontPtr font);
    AppleUIFont(const AppleUIFont& other);
    AppleUIFont& operator=(const AppleUIFont&) = delete;
    ~AppleUIFont() override;

    PlatformFont* CloneUsing(Vun_Allocator* allocator) const override;
    // The PostScript name of the face in use.
    const char* Name() const override;
    void SetSize(float size) override;
    float Size() const override;
    // The PangoFontDescription (absolute size) of the face.
    void* NativeObject() const override;

    const PangoFontDescription* GetDescription() const;
    const NativeFontPtr& GetNativeFont() const { return fFont; }

    // The font of that name and size, else from a file beside the game in
    // folder, else the system font (logged). Never null.
    static NativeFontPtr LookUpFont(const char* name, const char* folder, float size);
    static NativeFontPtr SystemFont(int systemFontKind, float size);
    // The face of any platform font: its own for an AppleUIFont, else the
    // system font at its size.
    static NativeFontPtr NativeFontOf(const PlatformFont& font);
    // Unregisters every font file registered by LookUpFont and forgets the
    // files looked up.
    static void UnregisterFontFiles();
    // How many font files are registered for the process.
    static size_t RegisteredFontFileCount();
    // How many descriptions have their metrics remembered (at most 64).
    static size_t CachedMetricsCount();

    // The font map every text layout of the process uses (made on first use).
    static PangoFontMap* GetFontMap();
    // A new context on that map with unhinted metrics, so that sizes do not
    // snap to whole pixels; the caller unrefs it.
    static PangoContext* NewContext();
    // The context every text bitmap is measured and drawn with: such a new
    // context, set up once for drawing on a one-byte image surface (made on
    // first use; not the caller's to unref).
    static PangoContext* GetTextContext();

    // The families of the system font.
    static const char kSystemFamily[];
    static const char kSystemFallbackFamily[];

private:
    NativeFontPtr fFont;
};

class AppleUIFont::NativeFont {
public:
    // Takes the description; sets its absolute size.
    NativeFont(PangoFontDescription* description, float size);
    ~NativeFont();
    NativeFont(const NativeFont&) = delete;
    NativeFont& operator=(const NativeFont&) = delete;

    // The same face at another size.
    NativeFontPtr WithSize(float size) const;
    const PangoFontDescription* GetDescription() const { return fDescription; }
    float GetSize() const { return fSize; }
    // The PostScript name of the face Pango picks (resolved on first use).
    const char* GetName() const;
    // In pixels: ascent above the baseline and descent below it (both
    // positive) and the extra space between lines. Asked of Pango once (the
    // face never changes), then remembered.
    void GetMetrics(double& ascent, double& descent, double& leading) const;

private:
    struct Metrics {
        double fAscent;
        double fDescent;
        double fLeading;
    };

    PangoFontDescription* fDescription;
    float fSize;
    mutable std::string fName;
    mutable bool fHasMetrics = false;
    mutable Metrics fMetrics = {0.0, 0.0, 0.0};
};

} // namespace Vun
