// Effect categories and effect names ("filter.blur", "filter.custom.wave").
#pragma once

#include <cstdint>
#include <string>

namespace Vun {

class ShaderTypes {
public:
    enum Category : int32_t {
        kCategoryDefault = 0,
        kCategoryFilter = 1,
        kCategoryComposite = 2,
        kCategoryGenerator = 3,

        kNumCategories
    };

    // "default", "filter", "composite", "generator"; "default" for any
    // other number.
    static const char* StringForCategory(int32_t category);
    // "filter" 1, "composite" 2, "generator" 3; null or any other text 0.
    static int32_t CategoryForString(const char* name);
};

class ShaderName {
public:
    ShaderName() : fCategory(ShaderTypes::kCategoryDefault) {}
    // The name is kept only for a category other than default.
    ShaderName(int32_t category, const char* name);
    // Parses "category.name": the category is the text before the first
    // dot, the name everything after it. Without a dot: default, no name.
    explicit ShaderName(const char* text);

    int32_t GetCategory() const { return fCategory; }
    const char* GetName() const { return fName.c_str(); }
    bool IsDefault() const { return fCategory == ShaderTypes::kCategoryDefault; }

    bool operator==(const ShaderName& other) const {
        return fCategory == other.fCategory && fName == other.fName;
    }
    bool operator!=(const ShaderName& other) const { return !(*this == other); }

private:
    int32_t fCategory;
    std::string fName;
};

} // namespace Vun
