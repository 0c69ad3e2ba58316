/*
 * Keeps typed values in a map and translates that map to and from a text file with one line per
 * entry. Reads and changes go through Load first, which fills the map from the file once, on first
 * use. The setters build a HostDefaultsValue and hand it to Put, which changes memory; Synchronize
 * then turns the whole map into text and replaces the file. Keys, strings and data are written in
 * hex, so a tab or newline inside them can't break the line format. The encoding character decides
 * which number field is meaningful, and reading and writing must agree on it.
 */
#include "Vun_HostUserDefaults.h"

#include "Vun_File.h"
#include "Vun_Log.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

namespace Vun {

namespace {

// Synchronize writes this as the first line and Load compares it exactly, so changing it makes
// existing files read as empty stores.
const char kHeader[] = "kestro-user-defaults 1";
// A game's defaults are small; a larger file is not one of ours.
constexpr size_t kUserDefaultsFileLimit = size_t(8) << 20;

// Two digits come out for each byte: a tab (0x09) becomes "09". Looping over unsigned char keeps
// bytes above 0x7f from turning into negative indexes.
std::string ToHex(const std::string& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += kDigits[c >> 4];
        out += kDigits[c & 15];
    }
    return out;
}

// Takes just what ToHex writes, so upper case digits are refused. Empty text gives empty bytes and
// true. After a false return, bytes may hold the part decoded so far.
bool FromHex(const std::string& hex, std::string& bytes) {
    if (hex.size() % 2 != 0) {
        return false;
    }
    bytes.clear();
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Each digit shifts the earlier one up four bits: "4b" gives 4, then 4 * 16 + 11 = 75.
        int value = 0;
        for (size_t j = i; j < i + 2; ++j) {
            const char c = hex[j];
            value <<= 4;
            if (c >= '0' && c <= '9') value |= c - '0';
            else if (c >= 'a' && c <= 'f') value |= c - 'a' + 10;
            else return false;
        }
        bytes += static_cast<char>(value);
    }
    return true;
}

// These three groups don't overlap. Load picks the parser by them and Synchronize the field to
// print, so a new encoding has to be added to one group for both directions.
bool IsSignedEncoding(char c) { return c == 'B' || c == 'c' || c == 's' || c == 'i' || c == 'q'; }
bool IsUnsignedEncoding(char c) { return c == 'C' || c == 'S' || c == 'I' || c == 'Q'; }
bool IsRealEncoding(char c) { return c == 'f' || c == 'd'; }

} // namespace

HostUserDefaults::HostUserDefaults(std::string filePath) : fFilePath(std::move(filePath)) {}

void HostUserDefaults::Load() {
    if (fIsLoaded) {
        return;
    }
    // Set before reading, so a missing or refused file isn't tried again by this object; the store
    // then starts empty.
    fIsLoaded = true;
    // Read whole within its limit: a pipe, a device or a huge file put in
    // its place is not read.
    std::string bytes;
    std::string why;
    if (!Vun_FileExists(fFilePath.c_str())) {
        return;
    }
    if (!Vun_ReadRegularFile(fFilePath.c_str(), kUserDefaultsFileLimit, bytes, &why)) {
        Vun_LogPrintf("WARNING: ignoring the user defaults file %s: %s\n", fFilePath.c_str(), why.c_str());
        return;
    }
    std::istringstream in(std::move(bytes));
    std::string line;
    if (!std::getline(in, line) || line != kHeader) {
        return;
    }
    // Lines: encoding, tab, hex key, tab, value. Lines that do not parse are
    // skipped; the rest of the store is kept.
    while (std::getline(in, line)) {
        const size_t tab1 = line.find('\t');
        // Without this test, npos + 1 would wrap to 0 and the search would start over at the
        // line's beginning.
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        // The first tab must be at index 1, which makes the encoding exactly one character. In
        // "i\t6b6579\t42" the tabs are at 1 and 8, the key is the six digits between them ("key")
        // and the value is "42".
        if (tab1 != 1 || tab2 == std::string::npos) {
            continue;
        }
        const char encoding = line[0];
        std::string key;
        if (!FromHex(line.substr(tab1 + 1, tab2 - tab1 - 1), key)) {
            continue;
        }
        const std::string text = line.substr(tab2 + 1);
        HostDefaultsValue value;
        char* end = nullptr;
        // The strto functions set errno on failure but don't clear it on success, so an old error
        // would look like a range error here.
        errno = 0;
        if (encoding == '@' || encoding == 'D') {
            value.fKind = encoding == '@' ? HostDefaultsValue::kString : HostDefaultsValue::kData;
            if (!FromHex(text, value.fBytes)) continue;
        } else if (IsSignedEncoding(encoding)) {
            value.fKind = HostDefaultsValue::kNumber;
            value.fEncoding = encoding;
            value.fSigned = std::strtoll(text.c_str(), &end, 10);
        } else if (IsUnsignedEncoding(encoding)) {
            value.fKind = HostDefaultsValue::kNumber;
            value.fEncoding = encoding;
            value.fUnsigned = std::strtoull(text.c_str(), &end, 10);
        } else if (IsRealEncoding(encoding)) {
            value.fKind = HostDefaultsValue::kNumber;
            value.fEncoding = encoding;
            value.fReal = std::strtod(text.c_str(), &end);
        } else {
            continue;
        }
        // Out-of-range integers are dropped, such as 9223372036854775808 for "q". Reals are exempt
        // because strtod may report a range error for tiny values that are still usable.
        const bool rangeError = errno != 0 && !IsRealEncoding(encoding);
        // Empty text needs its own test: the parser stops at once on the terminator, so *end alone
        // would accept it.
        if (value.fKind == HostDefaultsValue::kNumber && (text.empty() || end == nullptr || *end != '\0' || rangeError)) {
            continue;
        }
        // When a key appears twice, the later line wins.
        fValues[key] = std::move(value);
    }
}

// The pointer leads into the map. Adding other keys leaves it valid, a Put on the same key changes
// what it shows, and Remove of that key ends it.
const HostDefaultsValue* HostUserDefaults::Find(const std::string& key) {
    Load();
    auto it = fValues.find(key);
    return it == fValues.end() ? nullptr : &it->second;
}

size_t HostUserDefaults::GetCount() {
    Load();
    return fValues.size();
}

void HostUserDefaults::Put(const std::string& key, HostDefaultsValue value) {
    // Loading has to come first; a later Load would put the file's older value over the new one.
    Load();
    fValues[key] = std::move(value);
}

void HostUserDefaults::SetBool(const std::string& key, bool value) {
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kNumber;
    v.fEncoding = 'B';
    v.fSigned = value ? 1 : 0;
    Put(key, std::move(v));
}

bool HostUserDefaults::SetSigned(const std::string& key, char encoding, int64_t value) {
    // IsSignedEncoding accepts 'B' for the file format, but here it is refused so that booleans
    // come in through SetBool as 0 or 1.
    if (encoding == 'B' || !IsSignedEncoding(encoding)) {
        return false;
    }
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kNumber;
    v.fEncoding = encoding;
    v.fSigned = value;
    Put(key, std::move(v));
    return true;
}

bool HostUserDefaults::SetUnsigned(const std::string& key, char encoding, uint64_t value) {
    if (!IsUnsignedEncoding(encoding)) {
        return false;
    }
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kNumber;
    v.fEncoding = encoding;
    v.fUnsigned = value;
    Put(key, std::move(v));
    return true;
}

bool HostUserDefaults::SetReal(const std::string& key, char encoding, double value) {
    if (!IsRealEncoding(encoding)) {
        return false;
    }
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kNumber;
    v.fEncoding = encoding;
    // Rounding now makes the value in memory equal to what a float holds: 0.1 is kept as about
    // 0.10000000149.
    v.fReal = encoding == 'f' ? static_cast<double>(static_cast<float>(value)) : value;
    Put(key, std::move(v));
    return true;
}

void HostUserDefaults::SetString(const std::string& key, const std::string& value) {
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kString;
    v.fBytes = value;
    Put(key, std::move(v));
}

void HostUserDefaults::SetData(const std::string& key, const std::string& bytes) {
    HostDefaultsValue v;
    v.fKind = HostDefaultsValue::kData;
    v.fBytes = bytes;
    Put(key, std::move(v));
}

void HostUserDefaults::Remove(const std::string& key) {
    // Removing before the file was read would let the key come back with the first Load.
    Load();
    fValues.erase(key);
}

bool HostUserDefaults::Synchronize() {
    Load();
    std::ostringstream out;
    out << kHeader << '\n';
    // Large enough for the longest number: 20 characters for a 64-bit integer, 24 for a double in
    // the format below.
    char number[64];
    for (const auto& [key, value] : fValues) {
        switch (value.fKind) {
        case HostDefaultsValue::kString:
        case HostDefaultsValue::kData:
            out << (value.fKind == HostDefaultsValue::kString ? '@' : 'D') << '\t' << ToHex(key) << '\t'
                << ToHex(value.fBytes) << '\n';
            continue;
        case HostDefaultsValue::kNumber:
            if (IsSignedEncoding(value.fEncoding)) {
                std::snprintf(number, sizeof(number), "%" PRId64, value.fSigned);
            } else if (IsUnsignedEncoding(value.fEncoding)) {
                std::snprintf(number, sizeof(number), "%" PRIu64, value.fUnsigned);
            } else {
                // Seventeen significant digits are enough for strtod to restore the same double.
                std::snprintf(number, sizeof(number), "%.17g", value.fReal);
            }
            out << value.fEncoding << '\t' << ToHex(key) << '\t' << number << '\n';
            continue;
        }
    }
    const std::string contents = out.str();
    // A store that would not be read back is not written over the last one.
    if (contents.size() > kUserDefaultsFileLimit) {
        Vun_LogPrintf("WARNING: the user defaults file %s is not written: it would be larger than %zu bytes\n",
                      fFilePath.c_str(), kUserDefaultsFileLimit);
        return false;
    }

    // For "/a/b/store" the folder "/a/b" is made. A bare name or a file directly under "/" needs
    // no folder.
    const size_t slash = fFilePath.rfind('/');
    if (slash != std::string::npos && slash > 0 && !Vun_MakeDirectories(fFilePath.substr(0, slash).c_str())) {
        return false;
    }
    // Whatever a previous run or another program left beside the file, a
    // pipe or a link included, is neither waited on nor written through.
    return Vun_WriteFileSafely(fFilePath.c_str(), contents.data(), contents.size());
}

} // namespace Vun
