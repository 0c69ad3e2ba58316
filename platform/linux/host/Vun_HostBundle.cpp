/*
 * Works out who the application is, where its files go and which language it uses. ForFolder
 * starts from defaults and lets the folder's Info.json override them. The HostDirectories
 * functions only compose path strings, either under one given root or under the user's data and
 * cache folders, with the bundle identifier turned into a folder name. HostLocale reduces the
 * environment's locale names to a language, a country and an interface language.
 */
#include "Vun_HostBundle.h"

#include "Vun_File.h"

#include <cstddef>

namespace Vun {

const char HostBundle::kInfoFileName[] = "Info.json";
const char HostBundle::kDefaultVersion[] = "1.0";

// Everything is gathered in a local result and moved to bundle at the end, so a failure leaves
// bundle untouched. A missing Info.json is no failure: the game's name and the default version
// stand. One that exists but cannot be read or parsed answers false, with the reason in error when
// that is given.
bool HostBundle::ForFolder(const std::string& folder, const std::string& gameName, HostBundle& bundle,
                           std::string* error) {
    HostBundle result;
    result.fResourceDirectory = folder;
    result.fIdentifier = gameName;
    result.fDisplayName = gameName;
    result.fVersion = kDefaultVersion;
    result.fInfo = HostInfoValue(HostInfoValue::kDictionary);
    const std::string path = folder + "/" + kInfoFileName;
    // Only a regular file of a bounded size: a folder, a pipe or a device in
    // its place cannot be read or would never end. A link that leads nowhere
    // is a missing file.
    if (Vun_FileExists(path.c_str())) {
        std::string text;
        std::string why;
        if (!Vun_ReadRegularFile(path.c_str(), kInfoMaxBytes, text, &why)) {
            if (error != nullptr) {
                *error = path + ": cannot be read (" + why + ")";
            }
            return false;
        }
        std::string reason;
        HostInfoValue info;
        // Valid JSON that is no object, such as an array, is refused too; reason may then be
        // empty, hence the fallback text below.
        if (!HostInfoValue::Parse(text, info, &reason) || !info.IsDictionary()) {
            if (error != nullptr) {
                *error = path + ": " + (reason.empty() ? std::string("not a JSON object") : reason);
            }
            return false;
        }
        result.fInfo = std::move(info);
    }
    if (const std::string* identifier = result.fInfo.FindString("CFBundleIdentifier")) {
        // An empty string counts as absent, so the default stays; the same holds for the name and
        // the version.
        if (!identifier->empty()) {
            result.fIdentifier = *identifier;
        }
    }
    if (const std::string* name = result.fInfo.FindString("CFBundleDisplayName")) {
        if (!name->empty()) {
            result.fDisplayName = *name;
        }
    }
    if (const std::string* version = result.fInfo.FindString("CFBundleVersion")) {
        if (!version->empty()) {
            result.fVersion = *version;
        }
    }
    bundle = std::move(result);
    return true;
}

HostDirectories HostDirectories::ForRoot(const std::string& root) {
    HostDirectories d;
    d.fDocuments = root + "/Documents";
    d.fCaches = root + "/Caches";
    d.fTemporary = root + "/tmp";
    d.fApplicationSupport = root + "/Application Support";
    d.fUserDefaultsFile = root + "/Preferences/defaults";
    return d;
}

std::string HostDirectories::FolderNameForIdentifier(const std::string& bundleIdentifier) {
    // The placeholder keeps the name from being empty, which also makes name[0] below a real
    // character.
    std::string name = bundleIdentifier.empty() ? "_" : bundleIdentifier;
    for (char& c : name) {
        const bool safe = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                          c == '-' || c == '_';
        if (!safe) {
            c = '_';
        }
    }
    // A leading dot would make a hidden folder, and "." or ".." would name another one: ".."
    // becomes "_.". Dots further in stay, so "com.example/my game" gives "com.example_my_game".
    if (name[0] == '.') {
        name[0] = '_';
    }
    return name;
}

static std::string FolderFromEnvironment(const char* variable, const char* homeRelative) {
    const char* value = std::getenv(variable);
    // Only an absolute path is taken. An unset, empty or relative value falls back to the home
    // folder, and to the temporary directory when HOME is unset or empty.
    if (value != nullptr && value[0] == '/') {
        return value;
    }
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr && home[0] != '\0' ? home : Vun_GetTempDirectory()) + "/" + homeRelative;
}

HostDirectories HostDirectories::ForApplication(const std::string& bundleIdentifier) {
    const std::string folder = FolderNameForIdentifier(bundleIdentifier);
    const std::string data = FolderFromEnvironment("XDG_DATA_HOME", ".local/share") + "/" + folder;
    const std::string cache = FolderFromEnvironment("XDG_CACHE_HOME", ".cache") + "/" + folder;
    HostDirectories d;
    d.fDocuments = data + "/Documents";
    d.fApplicationSupport = data + "/Application Support";
    d.fCaches = cache + "/Caches";
    d.fTemporary = cache + "/tmp";
    d.fUserDefaultsFile = data + "/Preferences/defaults";
    return d;
}

HostLocale HostLocale::FromNames(const char* localeName, const char* languageList) {
    std::string name = localeName ? localeName : "";
    // Cuts the encoding and the modifier: "de_DE.UTF-8@euro" becomes "de_DE", then language "de"
    // and country "DE". With neither sign present, find_first_of gives npos and the whole name is
    // kept.
    name = name.substr(0, name.find_first_of(".@"));
    if (name.empty() || name == "C" || name == "POSIX") {
        name = "en_US";
    }
    HostLocale locale;
    locale.fIdentifier = name;
    const size_t underscore = name.find('_');
    // Without an underscore the whole name is the language and the country stays empty.
    locale.fLanguageCode = name.substr(0, underscore);
    locale.fCountryCode = underscore == std::string::npos ? "" : name.substr(underscore + 1);

    std::string language = languageList ? languageList : "";
    // Only the first entry of the colon-separated list counts: "pt_BR.UTF-8:en" gives "pt_BR", and
    // "pt-BR" after the loop below. An empty list falls back to the locale name.
    language = language.substr(0, language.find(':'));
    language = language.substr(0, language.find_first_of(".@"));
    if (language.empty() || language == "C" || language == "POSIX") {
        language = name;
    }
    for (char& c : language) {
        if (c == '_') {
            c = '-';
        }
    }
    locale.fUserInterfaceLanguage = language;
    return locale;
}

HostLocale HostLocale::FromEnvironment() {
    const char* name = nullptr;
    // The first variable that is set and not empty wins, so the order matters: LC_ALL overrides
    // LC_MESSAGES, which overrides LANG. If none is, name stays null and FromNames uses "en_US".
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(variable);
        if (value != nullptr && value[0] != '\0') {
            name = value;
            break;
        }
    }
    return FromNames(name, std::getenv("LANGUAGE"));
}

} // namespace Vun
