// The application's information dictionary: a JSON file "Info.json" beside
// the game, holding the keys the device's information property list would
// ("CFBundleIdentifier", "CFBundleDisplayName", "CFBundleVersion",
// "KestroViewSupportedInterfaceOrientations", "UIBackgroundModes", ...).
//
//   {"CFBundleDisplayName": "Game", "UIBackgroundModes": ["audio"]}
//
// Values keep their JSON kind; true and false stay booleans, apart from
// numbers.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace Vun {

class HostInfoValue {
public:
    enum Kind { kNull, kBoolean, kNumber, kString, kArray, kDictionary };

    HostInfoValue() = default;
    explicit HostInfoValue(Kind kind) : fKind(kind) {}

    Kind GetKind() const { return fKind; }
    bool IsDictionary() const { return fKind == kDictionary; }

    // The value when of that kind, else false, 0, "" or empty.
    bool GetBoolean() const { return fKind == kBoolean && fBoolean; }
    double GetNumber() const { return fKind == kNumber ? fNumber : 0.0; }
    const std::string& GetString() const;
    const std::vector<HostInfoValue>& GetArray() const { return fArray; }
    const std::map<std::string, HostInfoValue>& GetDictionary() const { return fDictionary; }

    // In a dictionary: the value of the key, null when absent (or when this
    // is no dictionary). FindString: only a string value.
    const HostInfoValue* Find(const char* key) const;
    const std::string* FindString(const char* key) const;

    // Parses one JSON document (UTF-8; \u escapes, surrogate pairs joined).
    // On failure answers false and, when error is given, says what and
    // where (byte offset).
    static bool Parse(const std::string& text, HostInfoValue& result, std::string* error = nullptr);

private:
    friend class HostInfoParser;

    Kind fKind = kNull;
    bool fBoolean = false;
    double fNumber = 0.0;
    std::string fString;
    std::vector<HostInfoValue> fArray;
    std::map<std::string, HostInfoValue> fDictionary;
};

} // namespace Vun
