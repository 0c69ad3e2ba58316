// Where an application's files live on the host: the bundle (the game folder
// with its resources, and the bundle identifier) and the user-domain
// directories (Documents, Caches, temporary, Application Support), all under
// one application root, and the user's locale.
#pragma once

#include "Vun_HostInfo.h"

#include <cstddef>
#include <string>

namespace Vun {

struct HostBundle {
    std::string fIdentifier;        // e.g. "com.example.game"
    std::string fResourceDirectory; // the game folder
    std::string fDisplayName;       // "CFBundleDisplayName", else the game folder's name
    std::string fVersion;           // "CFBundleVersion", else kDefaultVersion
    HostInfoValue fInfo;            // the information dictionary

    static const char kInfoFileName[];   // "Info.json"
    static const char kDefaultVersion[]; // "1.0"
    // The largest information dictionary read (and written by a build).
    static constexpr size_t kInfoMaxBytes = size_t(4) << 20;

    // The bundle of a game folder: its information dictionary read from
    // kInfoFileName there (an empty dictionary when the file is absent) and
    // the identifier, name and version from it. A built application always
    // has a name and a version: gameName (the game folder's name) stands in
    // for the identifier and the display name the dictionary does not give,
    // kDefaultVersion for the version. False, with the reason in error, when
    // the file cannot be read or is not a JSON object.
    static bool ForFolder(const std::string& folder, const std::string& gameName, HostBundle& bundle,
                          std::string* error = nullptr);
};

struct HostDirectories {
    std::string fDocuments;
    std::string fCaches;
    std::string fTemporary;
    std::string fApplicationSupport;
    std::string fUserDefaultsFile; // the user defaults store

    // root/Documents, root/Caches, root/tmp, root/Application Support,
    // root/Preferences/defaults.
    static HostDirectories ForRoot(const std::string& root);
    // The user's data folder ($XDG_DATA_HOME, else ~/.local/share) for
    // Documents and Application Support, the cache folder ($XDG_CACHE_HOME,
    // else ~/.cache) for Caches and the temporary folder, each in a folder
    // named after the bundle identifier; the user defaults beside Documents.
    static HostDirectories ForApplication(const std::string& bundleIdentifier);
    // The identifier as one safe path component: characters other than
    // letters, digits, '.', '-' and '_' become '_', a leading '.' too; an
    // empty identifier gives "_".
    static std::string FolderNameForIdentifier(const std::string& bundleIdentifier);
};

struct HostLocale {
    std::string fIdentifier;            // "de_CH"
    std::string fLanguageCode;          // "de"
    std::string fCountryCode;           // "CH"
    std::string fUserInterfaceLanguage; // "de-CH"

    // From LC_ALL, LC_MESSAGES or LANG ("de_CH.UTF-8@euro"), and LANGUAGE
    // for the interface language; "C", "POSIX" or nothing give en_US.
    static HostLocale FromEnvironment();
    static HostLocale FromNames(const char* localeName, const char* languageList);
};

} // namespace Vun
