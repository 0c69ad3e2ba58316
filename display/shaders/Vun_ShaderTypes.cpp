/*
 * Converts between effect category numbers and their names, and splits a dotted effect name into
 * the two, falling back to the default category for text or numbers it does not know.
 */
#include "Vun_ShaderTypes.h"

#include <cstring>

namespace Vun {

namespace {

// Indexed by category number, so the order has to follow the Category enum.
const char* const kCategoryNames[] = {"default", "filter", "composite", "generator"};

} // namespace

const char* ShaderTypes::StringForCategory(int32_t category) {
    if (category < 0 || category >= kNumCategories) {
        return kCategoryNames[kCategoryDefault];
    }
    return kCategoryNames[category];
}

int32_t ShaderTypes::CategoryForString(const char* name) {
    if (!name) {
        return kCategoryDefault;
    }
    // Starts after "default", which needs no match because the final return gives the same result.
    for (int32_t i = kCategoryFilter; i < kNumCategories; ++i) {
        if (0 == strcmp(name, kCategoryNames[i])) {
            return i;
        }
    }
    return kCategoryDefault;
}

ShaderName::ShaderName(int32_t category, const char* name)
    : fCategory(category), fName() {
    if (fCategory != ShaderTypes::kCategoryDefault && name) {
        fName = name;
    }
}

ShaderName::ShaderName(const char* text) : fCategory(ShaderTypes::kCategoryDefault), fName() {
    const char* dot = text ? strchr(text, '.') : nullptr;
    if (!dot) {
        return;
    }
    const std::string category(text, static_cast<size_t>(dot - text));
    fCategory = ShaderTypes::CategoryForString(category.c_str());
    // "filter.custom.wave" gives category 1 and the name "custom.wave".
    fName = dot + 1;
}

} // namespace Vun
