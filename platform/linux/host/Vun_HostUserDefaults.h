// The user defaults of the host: a typed key/value store kept in one file.
// Numbers keep the type-encoding character they were stored with ("B"
// boolean, "c" "s" "i" "q" signed 8/16/32/64-bit, "C" "S" "I" "Q" unsigned,
// "f" float, "d" double); strings and data (raw bytes, NUL included) stay
// apart. Changes live in memory until Synchronize writes them: to a temporary
// file that then replaces the store, so a crash leaves the old or the new
// contents, never a mix. Keys are data only, never parts of a path.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Vun {

struct HostDefaultsValue {
    enum Kind { kNumber, kString, kData };

    Kind fKind = kString;
    char fEncoding = 0;    // numbers only
    int64_t fSigned = 0;   // "B" and signed encodings
    uint64_t fUnsigned = 0; // unsigned encodings
    double fReal = 0.0;    // "f" and "d"
    std::string fBytes;    // strings and data
};

class HostUserDefaults {
public:
    // The file is read at the first access.
    explicit HostUserDefaults(std::string filePath);

    HostUserDefaults(const HostUserDefaults&) = delete;
    HostUserDefaults& operator=(const HostUserDefaults&) = delete;

    // Null when the key has no value.
    const HostDefaultsValue* Find(const std::string& key);

    void SetBool(const std::string& key, bool value);
    // encoding one of "csiq"; false (nothing stored) for another.
    bool SetSigned(const std::string& key, char encoding, int64_t value);
    // encoding one of "CSIQ".
    bool SetUnsigned(const std::string& key, char encoding, uint64_t value);
    // encoding "f" or "d"; a float keeps single precision.
    bool SetReal(const std::string& key, char encoding, double value);
    void SetString(const std::string& key, const std::string& value);
    void SetData(const std::string& key, const std::string& bytes);
    void Remove(const std::string& key);

    // Writes the store; false when the file could not be written.
    bool Synchronize();

    const std::string& GetFilePath() const { return fFilePath; }
    size_t GetCount();

private:
    void Load();
    void Put(const std::string& key, HostDefaultsValue value);

    std::string fFilePath;
    bool fIsLoaded = false;
    std::map<std::string, HostDefaultsValue> fValues;
};

} // namespace Vun
