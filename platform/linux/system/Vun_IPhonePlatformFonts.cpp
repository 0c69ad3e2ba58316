// Fonts, font metrics, font names and text bitmaps of the view platforms.
#include "Vun_IPhonePlatform.h"

#include "Vun_AppleTextImageBitmap.h"
#include "Vun_AppleUIFont.h"

extern "C" {
#include "lua.h"
}

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace Vun {

PlatformFont* IPhonePlatformBase::CreateSystemFont(int kind, float size) const {
    return new AppleUIFont(kind, size);
}

PlatformFont* IPhonePlatformBase::CreateFont(const char* name, float size) const {
    if (!name) {
        return nullptr;
    }
    const std::string folder = PathForResourceFile(nullptr);
    // An empty folder path is handed on as null. The text of the path lives only until this method
    // returns.
    return new AppleUIFont(name, folder.empty() ? nullptr : folder.c_str(), size);
}

MPlatform::FontMetrics IPhonePlatformBase::GetFontMetrics(const PlatformFont& font) const {
    double ascent = 0.0;
    double descent = 0.0;
    double leading = 0.0;
    AppleUIFont::NativeFontOf(font)->GetMetrics(ascent, descent, leading);
    FontMetrics metrics;
    metrics["ascent"] = ascent;
    // The sign is turned for the caller, while the height adds the unsigned value: a native ascent
    // of 12 and descent of 3 give "descent" -3 and "height" 15. Leading isn't part of the height.
    metrics["descent"] = -descent;
    metrics["leading"] = leading;
    metrics["height"] = ascent + descent;
    return metrics;
}

int IPhonePlatformBase::PushFontNames(lua_State* L, int index) const {
    if (!L) {
        return 0;
    }
    if (index < 0 && index > LUA_REGISTRYINDEX) {
        // A relative index would point elsewhere once a name is pushed, so it is made absolute:
        // with five values on the stack, -1 becomes 5. Pseudo-indices stay as they are.
        index = lua_gettop(L) + index + 1;
    }
    FontSystemScope scope;
    AppleUIFont::GetFontMap(); // fontconfig is ready
    // An empty pattern matches every font, and the object set limits each result to the two
    // properties read below.
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, FC_POSTSCRIPT_NAME, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);

    // (family, PostScript name), listed family by family in a fixed order.
    std::vector<std::pair<std::string, std::string>> names;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcChar8* family = nullptr;
        FcChar8* postScriptName = nullptr;
        if (FcResultMatch == FcPatternGetString(fonts->fonts[i], FC_POSTSCRIPT_NAME, 0, &postScriptName) &&
            FcResultMatch == FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &family)) {
            // Both strings belong to the font set, so they are copied before it is destroyed.
            names.emplace_back(reinterpret_cast<const char*>(family), reinterpret_cast<const char*>(postScriptName));
        }
    }
    if (fonts) {
        FcFontSetDestroy(fonts);
    }
    // Sorting puts equal pairs side by side, which std::unique needs to drop the repeats.
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());

    int count = 0;
    for (const auto& name : names) {
        lua_pushstring(L, name.second.c_str());
        // Names fill the entries from 1 to count; higher entries already in the table stay, so the
        // returned count marks the end.
        lua_rawseti(L, index, ++count);
    }
    return count;
}

PlatformBitmap* IPhonePlatformBase::CreateTextBitmap(const char* text, const PlatformFont& font, int width,
                                                     int height, const char* alignment,
                                                     float& baselineOffset) const {
    return new AppleTextImageBitmap(text, font, alignment, baselineOffset, width, height, MaxTextureSize());
}

} // namespace Vun
