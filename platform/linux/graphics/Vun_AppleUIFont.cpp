/*
 * Turns a font name, a folder or a system font kind into a Pango font description of a fixed pixel
 * size, and answers for its name and metrics. A lookup asks fontconfig first, then tries font
 * files in the folder and registers the one that serves, then falls back to the system font. The
 * resulting NativeFont is shared between font objects and replaced, not altered, when a size
 * changes. One font map serves the process, made on first use and released at exit, and
 * registering or dropping files must tell it and clear the shared metrics.
 */
#include "Vun_AppleUIFont.h"

#include "Vun_Log.h"

#if defined(__SANITIZE_ADDRESS__)
#define VUN_FONTS_LEAK_CHECKED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang reports the sanitizer through __has_feature. The test sits in an #if of its own because a
// preprocessor without __has_feature could not parse the call in a shared condition.
#define VUN_FONTS_LEAK_CHECKED 1
#endif
#endif
#if defined(VUN_FONTS_LEAK_CHECKED)
#include <sanitizer/lsan_interface.h>
#endif

#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <fontconfig/fcfreetype.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-font.h>
#include <pango/pangofc-fontmap.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <strings.h>
#include <sys/stat.h>
#include <unordered_map>

namespace Vun {

const char AppleUIFont::kSystemFamily[] = "DejaVu Sans";
const char AppleUIFont::kSystemFallbackFamily[] = "sans-serif";

namespace {

// Pango keeps sizes as integers of 1/1024 pixel: far beyond any texture, and
// never zero, so that a layout always has lines.
constexpr double kMinPixelSize = 1.0 / 64.0;
// At this limit the size is 16384 * 1024 = 16777216 Pango units, well inside an int.
constexpr double kMaxPixelSize = 16384.0;

double PangoPixelSize(float size) {
    const double value = static_cast<double>(size);
    if (!(value >= kMinPixelSize)) { // also NaN
        return kMinPixelSize;
    }
    return value > kMaxPixelSize ? kMaxPixelSize : value;
}

// Font files looked up beside the game: the path of the name (folder joined
// with the requested name) to the PostScript name found in the file.
std::map<std::string, std::string>& FontFileCache() {
    static std::map<std::string, std::string> cache;
    return cache;
}

// The files registered with fontconfig for the process.
std::set<std::string>& RegisteredFontFiles() {
    static std::set<std::string> files;
    return files;
}

// The metrics of the faces asked about, by description: every text object
// has a face of its own, and most share a few descriptions. Bounded: a game
// that animates a font's size makes a new description every frame.
class MetricsCache {
public:
    static constexpr size_t kCapacity = 64;

    ~MetricsCache() { Clear(); }

    bool Find(const PangoFontDescription* description, double metrics[3]) const {
        // The map hashes and compares what descriptions say, not their addresses, so a caller's
        // own description finds the entry of an equal one. The cast only satisfies the key type;
        // the lookup changes nothing.
        const auto it = fEntries.find(const_cast<PangoFontDescription*>(description));
        if (it == fEntries.end()) {
            return false;
        }
        for (int i = 0; i < 3; ++i) {
            metrics[i] = it->second[i];
        }
        return true;
    }

    void Add(const PangoFontDescription* description, const double metrics[3]) {
        // A full cache is emptied whole rather than entry by entry: the 65th description clears 64
        // entries and starts again with one.
        if (fEntries.size() >= kCapacity) {
            Clear();
        }
        // The key is a copy the cache owns, since the caller's description may be freed first. Add
        // expects a description that Find has just missed: for an equal key already present,
        // operator[] would keep the old key and the new copy would have no owner.
        std::array<double, 3>& entry = fEntries[pango_font_description_copy(description)];
        for (int i = 0; i < 3; ++i) {
            entry[i] = metrics[i];
        }
    }

    void Clear() {
        // The keys are freed while still in the map, so nothing may look an entry up until clear()
        // has run.
        for (auto& entry : fEntries) {
            pango_font_description_free(entry.first);
        }
        fEntries.clear();
    }

    size_t Size() const { return fEntries.size(); }

private:
    struct Hash {
        size_t operator()(PangoFontDescription* d) const { return pango_font_description_hash(d); }
    };
    struct Equal {
        bool operator()(PangoFontDescription* a, PangoFontDescription* b) const {
            return pango_font_description_equal(a, b);
        }
    };
    std::unordered_map<PangoFontDescription*, std::array<double, 3>, Hash, Equal> fEntries;
};

MetricsCache& SharedMetricsCache() {
    static MetricsCache cache;
    return cache;
}

void NotifyFontsChanged() {
    // A description may resolve to another face once the set of fonts changes, so metrics stored
    // under it no longer hold. The font map is told too, because it keeps its own cache of
    // matches.
    SharedMetricsCache().Clear();
    PangoFontMap* map = AppleUIFont::GetFontMap();
    if (PANGO_IS_FC_FONT_MAP(map)) {
        pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
    }
}

// Goes through the values of the property in turn, as a font can carry several names for it, such
// as one per language. Upper and lower case count as equal; the rest must match in full.
bool SameName(const FcPattern* pattern, const char* object, const char* name) {
    FcChar8* value = nullptr;
    for (int i = 0; FcResultMatch == FcPatternGetString(pattern, object, i, &value); ++i) {
        if (0 == strcasecmp(reinterpret_cast<const char*>(value), name)) {
            return true;
        }
    }
    return false;
}

// The face fontconfig knows under that name: a PostScript name or a full name
// picks that face, a family name the family's regular face. Null when no font
// has the name (fontconfig's nearest match does not count).
AppleUIFont::NativeFontPtr FindFont(const char* name, float size) {
    if (!name || !*name) {
        return nullptr;
    }
    AppleUIFont::GetFontMap(); // fontconfig is ready
    // The order matters: a name that is both a PostScript name and a family name picks the exact
    // face, not the family.
    static const char* const kObjects[] = {FC_POSTSCRIPT_NAME, FC_FULLNAME, FC_FAMILY};
    for (const char* object : kObjects) {
        FcPattern* pattern = FcPatternCreate();
        FcPatternAddString(pattern, object, reinterpret_cast<const FcChar8*>(name));
        // The listed patterns hold only the properties named here, so each entry of kObjects must
        // be among them or SameName would find no value to compare.
        FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_STYLE, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                                FC_POSTSCRIPT_NAME, FC_FULLNAME, nullptr);
        FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
        FcObjectSetDestroy(objects);
        FcPatternDestroy(pattern);

        PangoFontDescription* description = nullptr;
        for (int i = 0; fonts && i < fonts->nfont && !description; ++i) {
            const FcPattern* font = fonts->fonts[i];
            if (!SameName(font, object, name)) {
                continue;
            }
            // Comparing pointers is enough, as object is copied from this same array. A family
            // name gives a description with no weight or style set, which leaves Pango's normal
            // ones.
            if (object == kObjects[2]) {
                description = pango_font_description_new();
                pango_font_description_set_family(description, name);
            } else {
                // FALSE leaves the pattern's size out; NativeFont sets its own. The description
                // has its own copy of the names, so the font set can be destroyed before it is
                // used.
                description = pango_fc_font_description_from_pattern(const_cast<FcPattern*>(font), FALSE);
            }
        }
        if (fonts) {
            FcFontSetDestroy(fonts);
        }
        if (description) {
            // The NativeFont takes over the description and frees it.
            return std::make_shared<const AppleUIFont::NativeFont>(description, size);
        }
    }
    return nullptr;
}

bool IsRegularFile(const std::string& path) {
    struct stat info;
    // stat follows symbolic links, so a link to a font file counts, while a folder that happens to
    // have the font's name does not.
    return 0 == ::stat(path.c_str(), &info) && S_ISREG(info.st_mode);
}

// The PostScript name of the first face in a font file; empty when the file
// is no font fontconfig can read.
std::string PostScriptNameOfFile(const std::string& path) {
    int count = 0;
    FcPattern* pattern = FcFreeTypeQuery(reinterpret_cast<const FcChar8*>(path.c_str()), 0, nullptr, &count);
    std::string result;
    if (pattern) {
        FcChar8* value = nullptr;
        if (FcResultMatch == FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &value) && value) {
            result = reinterpret_cast<const char*>(value);
        }
        FcPatternDestroy(pattern);
    }
    return result;
}

// With folder "fonts" and name "Title" the key is "fonts/Title", and the files tried are that path
// as it stands, then with .ttf, .otf and .ttc. The bare path comes first to serve names that
// already include an extension.
AppleUIFont::NativeFontPtr FindFontFromFiles(const char* name, const char* folder, float size) {
    if (!name || !*name || !folder || !*folder) {
        return nullptr;
    }
    std::string base = folder;
    if (base.back() != '/') {
        base += '/';
    }
    base += name;

    std::map<std::string, std::string>& cache = FontFileCache();
    const auto cached = cache.find(base);
    if (cached != cache.end()) {
        // A cached name spares reading the file again. When fontconfig no longer finds it, the
        // search goes on to the files as if nothing had been cached.
        if (AppleUIFont::NativeFontPtr font = FindFont(cached->second.c_str(), size)) {
            return font;
        }
    }

    static const char* const kSuffixes[] = {"", ".ttf", ".otf", ".ttc"};
    for (const char* suffix : kSuffixes) {
        const std::string file = base + suffix;
        if (!IsRegularFile(file)) {
            continue;
        }
        const std::string postScriptName = PostScriptNameOfFile(file);
        if (postScriptName.empty()) {
            continue;
        }
        // The face may be known already, installed or registered under another path, and then the
        // file need not be added.
        if (AppleUIFont::NativeFontPtr font = FindFont(postScriptName.c_str(), size)) {
            cache[base] = postScriptName;
            return font;
        }
        if (FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(file.c_str()))) {
            RegisteredFontFiles().insert(file);
            NotifyFontsChanged();
        } else {
            Vun_LogPrintf("Failed to register font: %s (%s)", name, "the font configuration refused the file");
        }
        // This runs after a refused registration as well: the lookup then finds nothing and the
        // loop moves on to the next suffix. Only a name that was found goes into the cache.
        if (AppleUIFont::NativeFontPtr font = FindFont(postScriptName.c_str(), size)) {
            cache[base] = postScriptName;
            return font;
        }
    }
    return nullptr;
}

} // namespace

// FontSystemScope

FontSystemScope::FontSystemScope() {
#if defined(VUN_FONTS_LEAK_CHECKED)
    // Allocations this thread makes until the matching enable are not reported as leaks. The calls
    // nest, which GetName relies on: it holds a scope while GetFontMap may open another.
    __lsan_disable();
#endif
}

FontSystemScope::~FontSystemScope() {
#if defined(VUN_FONTS_LEAK_CHECKED)
    __lsan_enable();
#endif
}

// NativeFont

AppleUIFont::NativeFont::NativeFont(PangoFontDescription* description, float size)
    : fDescription(description), fSize(size) {
    pango_font_description_unset_fields(fDescription, PANGO_FONT_MASK_SIZE);
    // The size is absolute, in pixels, not points: 12.5 becomes 12800 units. The description holds
    // the clamped size while fSize keeps the one asked for, so size 0 is reported as 0 but laid
    // out at 1/64 pixel, 16 units.
    pango_font_description_set_absolute_size(fDescription, PangoPixelSize(size) * PANGO_SCALE);
}

AppleUIFont::NativeFont::~NativeFont() { pango_font_description_free(fDescription); }

// Other font objects may share this one, so a new size gets a copy of the description. The copy
// works out its name and metrics afresh.
AppleUIFont::NativeFontPtr AppleUIFont::NativeFont::WithSize(float size) const {
    return std::make_shared<const NativeFont>(pango_font_description_copy(fDescription), size);
}

// The name is that of the face Pango really loads, which may differ from the one requested. It is
// found once and kept; the pointer returned is valid as long as this NativeFont.
const char* AppleUIFont::NativeFont::GetName() const {
    if (fName.empty()) {
        FontSystemScope scope;
        PangoContext* context = NewContext();
        PangoFont* font = pango_font_map_load_font(GetFontMap(), context, fDescription);
        if (font && PANGO_IS_FC_FONT(font)) {
            FcChar8* value = nullptr;
            FcPattern* pattern = pango_fc_font_get_pattern(PANGO_FC_FONT(font));
            if (pattern && FcResultMatch == FcPatternGetString(pattern, FC_POSTSCRIPT_NAME, 0, &value) && value) {
                // The string belongs to the font's pattern, so it is copied before the font is
                // released below.
                fName = reinterpret_cast<const char*>(value);
            }
        }
        if (font) {
            g_object_unref(font);
        }
        g_object_unref(context);
        if (fName.empty()) {
            const char* family = pango_font_description_get_family(fDescription);
            fName = family ? family : kSystemFamily;
        }
    }
    return fName.c_str();
}

void AppleUIFont::NativeFont::GetMetrics(double& ascent, double& descent, double& leading) const {
    // Two levels of caching: values kept in this object, then those shared by equal descriptions.
    // Pango is asked only when both miss.
    if (!fHasMetrics) {
        FontSystemScope scope;
        double values[3];
        if (!SharedMetricsCache().Find(fDescription, values)) {
            // Pango lays out a sample text for an average character width
            // on every call: far more than a text bitmap's own layout costs.
            PangoContext* context = NewContext();
            PangoFontMetrics* metrics = pango_context_get_metrics(context, fDescription, nullptr);
            const double a = static_cast<double>(pango_font_metrics_get_ascent(metrics)) / PANGO_SCALE;
            const double d = static_cast<double>(pango_font_metrics_get_descent(metrics)) / PANGO_SCALE;
            const double lineHeight = static_cast<double>(pango_font_metrics_get_height(metrics)) / PANGO_SCALE;
            values[0] = a;
            values[1] = d;
            // Leading is what the line height adds to ascent and descent, and not less than zero:
            // with ascent 11 and descent 3, a height of 16 gives 2 and a height of 13 gives 0.
            values[2] = lineHeight > a + d ? lineHeight - (a + d) : 0.0;
            pango_font_metrics_unref(metrics);
            g_object_unref(context);
            SharedMetricsCache().Add(fDescription, values);
        }
        fMetrics = {values[0], values[1], values[2]};
        fHasMetrics = true;
    }
    ascent = fMetrics.fAscent;
    descent = fMetrics.fDescent;
    leading = fMetrics.fLeading;
}

// AppleUIFont

AppleUIFont::AppleUIFont(int systemFontKind, float size) : fFont(SystemFont(systemFontKind, size)) {}

AppleUIFont::AppleUIFont(const char* name, const char* folder, float size) : fFont(LookUpFont(name, folder, size)) {}

// Other methods use fFont without a null test, so a null argument is replaced by the system font,
// at the smallest size.
AppleUIFont::AppleUIFont(NativeFontPtr font) : fFont(font ? std::move(font) : SystemFont(0, 0.0f)) {}

// Both objects share one NativeFont. SetSize on either swaps only its own pointer, so the other
// keeps its size.
AppleUIFont::AppleUIFont(const AppleUIFont& other) : PlatformFont(), fFont(other.fFont) {}

AppleUIFont::~AppleUIFont() = default;

PlatformFont* AppleUIFont::CloneUsing(Vun_Allocator* allocator) const {
    if (!allocator) {
        return nullptr;
    }
    return new AppleUIFont(*this);
}

const char* AppleUIFont::Name() const { return fFont->GetName(); }

void AppleUIFont::SetSize(float size) {
    // An unchanged size keeps the current NativeFont, and with it the name and metrics already
    // found.
    if (size != fFont->GetSize()) {
        fFont = fFont->WithSize(size);
    }
}

float AppleUIFont::Size() const { return fFont->GetSize(); }

// The description still belongs to the NativeFont: the caller must not free or change it, and
// SetSize may end its life.
void* AppleUIFont::NativeObject() const { return const_cast<PangoFontDescription*>(fFont->GetDescription()); }

const PangoFontDescription* AppleUIFont::GetDescription() const { return fFont->GetDescription(); }

AppleUIFont::NativeFontPtr AppleUIFont::SystemFont(int systemFontKind, float size) {
    PangoFontDescription* description = pango_font_description_new();
    const std::string families = std::string(kSystemFamily) + "," + kSystemFallbackFamily;
    pango_font_description_set_family(description, families.c_str());
    // Kind 1 is bold; every other value gives the normal weight.
    pango_font_description_set_weight(description, 1 == systemFontKind ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    return std::make_shared<const NativeFont>(description, size);
}

AppleUIFont::NativeFontPtr AppleUIFont::NativeFontOf(const PlatformFont& font) {
    if (const AppleUIFont* own = dynamic_cast<const AppleUIFont*>(&font)) {
        return own->fFont;
    }
    // From a font of another class only the size carries over.
    return SystemFont(0, font.Size());
}

// The result is never null, as the system font ends the search.
AppleUIFont::NativeFontPtr AppleUIFont::LookUpFont(const char* name, const char* folder, float size) {
    FontSystemScope scope;
    if (NativeFontPtr font = FindFont(name, size)) {
        return font;
    }
    if (NativeFontPtr font = FindFontFromFiles(name, folder, size)) {
        return font;
    }
    Vun_LogPrintf("WARNING: The font (%s) could not be found. Using system font instead.\n", name ? name : "null");
    return SystemFont(0, size);
}

void AppleUIFont::UnregisterFontFiles() {
    FontSystemScope scope;
    // Fontconfig and the font map are left alone when no file was registered. The test has to come
    // before the set is cleared below.
    if (!RegisteredFontFiles().empty()) {
        FcConfigAppFontClear(nullptr);
        NotifyFontsChanged();
    }
    RegisteredFontFiles().clear();
    FontFileCache().clear();
}

size_t AppleUIFont::RegisteredFontFileCount() { return RegisteredFontFiles().size(); }

size_t AppleUIFont::CachedMetricsCount() { return SharedMetricsCache().Size(); }

namespace {

PangoFontMap* sFontMap = nullptr;
PangoContext* sTextContext = nullptr;

// At exit the font map lets go of its faces and of the matches its worker
// thread made, so that the leak checker sees only what was really lost.
void ReleaseFontMap() {
    if (sTextContext) {
        // The context holds a reference to the font map, so it goes first; otherwise the map would
        // outlive its own release below.
        g_object_unref(sTextContext);
        sTextContext = nullptr;
    }
    if (sFontMap) {
        FontSystemScope scope;
        if (PANGO_IS_FC_FONT_MAP(sFontMap)) {
            pango_fc_font_map_shutdown(PANGO_FC_FONT_MAP(sFontMap));
        }
        g_object_unref(sFontMap);
        sFontMap = nullptr;
    }
}

} // namespace

PangoFontMap* AppleUIFont::GetFontMap() {
    // One for the process: every layout and cached face hangs on it.
    if (!sFontMap) {
        FontSystemScope scope;
        FcInit();
        sFontMap = pango_cairo_font_map_new();
        std::atexit(ReleaseFontMap);
    }
    return sFontMap;
}

// The caller owns the context and must unref it. Hinting is off so that glyph shapes and advances
// scale evenly with the size instead of snapping to the pixel grid.
PangoContext* AppleUIFont::NewContext() {
    PangoContext* context = pango_font_map_create_context(GetFontMap());
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    // Keeps fractions in glyph positions: an advance of 7.4 pixels stays 7.4 instead of becoming
    // 7, so rounding does not add up along a line.
    pango_context_set_round_glyph_positions(context, FALSE);
    return context;
}

// Unlike NewContext, this lends out one shared context: callers must not unref it, and a change
// made to it would affect later users.
PangoContext* AppleUIFont::GetTextContext() {
    if (!sTextContext) {
        FontSystemScope scope;
        PangoContext* context = NewContext();
        // A drawing on any one-byte image surface at identity sets the
        // context up the same way: its font options and matrix.
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, 4, 4);
        cairo_t* cr = cairo_create(surface);
        // Options set on the context itself override those taken from the surface, so the hinting
        // choices of NewContext stay. The surface is needed only for this call.
        pango_cairo_update_context(cr, context);
        cairo_destroy(cr);
        cairo_surface_destroy(surface);
        sTextContext = context;
    }
    return sTextContext;
}

} // namespace Vun
