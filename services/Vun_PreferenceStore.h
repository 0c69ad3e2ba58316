// A preference store kept in one file: categories of typed key/value pairs.
// Category and key names are data only, never parts of a path. Every change
// is written to a temporary file that then replaces the store file, so a
// crash leaves the old or the new contents, never a mix.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "Vun_OperationResult.h"
#include "Vun_Preference.h"

namespace Vun {

class PreferenceStore {
public:
    explicit PreferenceStore(std::string filePath);

    Preference::ReadValueResult Get(const char* category, const char* key);
    OperationResult Set(const char* category, const PreferenceCollection& collection);
    OperationResult Delete(const char* category, const char** keys, uint32_t count);

    const std::string& GetFilePath() const { return fFilePath; }

private:
    void Load();
    OperationResult Save() const;

    std::string fFilePath;
    bool fIsLoaded = false;
    std::map<std::string, std::map<std::string, PreferenceValue>> fCategories;
};

} // namespace Vun
