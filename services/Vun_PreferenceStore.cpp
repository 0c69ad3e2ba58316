/*
 * Keeps preferences in memory as a map of categories to keyed values, backed by one file. Get, Set
 * and Delete first call Load, which reads the file only once. Set and Delete then change the map
 * and write all of it through Save, putting the old map back when the write fails, so memory does
 * not run ahead of the file. Serialize and Deserialize convert each value to text and back, with
 * the type number stored beside it.
 */
#include "Vun_PreferenceStore.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "Vun_File.h"
#include "Vun_Log.h"

namespace Vun {

namespace {

// Each record: a header line "<type> <category bytes> <key bytes> <value
// bytes>", then the three byte strings back to back and a newline.
const char kMagic[] = "kestro-preferences 1\n";

// The user defaults of a game are small; a larger file is not one of ours.
constexpr size_t kPreferenceFileLimit = size_t(8) << 20;

// Gives the text that Deserialize turns back into a value of the same type. Integers are widened
// to 64 bits, so one format serves all widths of a signedness.
std::string Serialize(const PreferenceValue& value) {
    char buffer[64];
    switch (value.GetType()) {
        case PreferenceValue::kTypeBoolean: return value.ToBoolean().GetValue() ? "1" : "0";
        case PreferenceValue::kTypeSignedInt8:
        case PreferenceValue::kTypeSignedInt16:
        case PreferenceValue::kTypeSignedInt32:
        case PreferenceValue::kTypeSignedInt64:
            snprintf(buffer, sizeof(buffer), "%" PRId64, value.ToSignedInt64().GetValue());
            return buffer;
        case PreferenceValue::kTypeUnsignedInt8:
        case PreferenceValue::kTypeUnsignedInt16:
        case PreferenceValue::kTypeUnsignedInt32:
        case PreferenceValue::kTypeUnsignedInt64:
            snprintf(buffer, sizeof(buffer), "%" PRIu64, value.ToUnsignedInt64().GetValue());
            return buffer;
        case PreferenceValue::kTypeFloatSingle:
        case PreferenceValue::kTypeFloatDouble: {
            std::ostringstream s;
            // The classic locale writes a point as the decimal mark whatever the program's global
            // locale is, so the file does not depend on it.
            s.imbue(std::locale::classic());
            // Seventeen significant digits are enough to get the same double back: 0.1 is written
            // as 0.10000000000000001.
            s.precision(17);
            s << value.ToDouble().GetValue();
            return s.str();
        }
        // Reached by strings, whose bytes are written unchanged; the record's length tells where
        // they end.
        default: return *value.ToString().GetValue();
    }
}

// Strings and booleans are handled directly; other types are converted from the text by
// ToValueType. When that fails, out is left alone and false is returned.
bool Deserialize(int type, const std::string& text, PreferenceValue& out) {
    const PreferenceValue source(text.data(), text.size());
    if (type == PreferenceValue::kTypeString) {
        out = source;
        return true;
    }
    if (type == PreferenceValue::kTypeBoolean) {
        // Matches what Serialize writes for true; any other text reads as false.
        out = PreferenceValue(text == "1");
        return true;
    }
    ValueResult<PreferenceValue> r = source.ToValueType(type);
    if (r.HasFailed()) {
        return false;
    }
    out = r.GetValue();
    return true;
}

} // namespace

PreferenceStore::PreferenceStore(std::string filePath) : fFilePath(std::move(filePath)) {}

void PreferenceStore::Load() {
    if (fIsLoaded) {
        return;
    }
    // Set before the file is touched, so a missing or rejected file is not tried again on each
    // access; the store then starts out empty.
    fIsLoaded = true;
    if (!Vun_FileExists(fFilePath.c_str())) {
        return;
    }
    // Read whole within its limit: the file may have been replaced by a
    // pipe, a device or something huge.
    std::string bytes;
    std::string why;
    if (!Vun_ReadRegularFile(fFilePath.c_str(), kPreferenceFileLimit, bytes, &why)) {
        Vun_LogPrintf("WARNING: ignoring the preference file %s: %s\n", fFilePath.c_str(), why.c_str());
        return;
    }
    std::istringstream in(std::move(bytes));
    // The size leaves out the literal's terminating null, which Save does not write either.
    std::string magic(sizeof(kMagic) - 1, '\0');
    if (!in.read(&magic[0], static_cast<std::streamsize>(magic.size())) || magic != kMagic) {
        Vun_LogPrintf("WARNING: ignoring the unreadable preference file %s\n", fFilePath.c_str());
        return;
    }
    std::string header;
    // One record per round. A string "Bob" under key "name" in the empty category has the sizes 0,
    // 4 and 3, followed by "nameBob" and a newline. Since the lengths mark the boundaries, keys
    // and values may themselves contain spaces and newlines.
    while (std::getline(in, header)) {
        int type = -1;
        unsigned long long sizes[3] = {0, 0, 0};
        // Each size is checked before a buffer is made for it, so a damaged header cannot ask for
        // a huge allocation.
        if (sscanf(header.c_str(), "%d %llu %llu %llu", &type, &sizes[0], &sizes[1], &sizes[2]) != 4 ||
            sizes[0] > kPreferenceFileLimit || sizes[1] > kPreferenceFileLimit ||
            sizes[2] > kPreferenceFileLimit) {
            break;
        }
        std::string parts[3];
        bool ok = true;
        for (int i = 0; i < 3 && ok; ++i) {
            parts[i].resize(sizes[i]);
            ok = sizes[i] == 0 || in.read(&parts[i][0], static_cast<std::streamsize>(sizes[i]));
        }
        // The newline confirms that the sizes were right. Without it the start of the next record
        // is unknown, so reading stops and the records before this one are kept.
        if (!ok || in.get() != '\n') {
            break;
        }
        PreferenceValue value;
        // A value that cannot be converted costs only its own record, as the stream already stands
        // at the next header. If a category and key occur twice, the later record wins.
        if (Deserialize(type, parts[2], value)) {
            fCategories[parts[0]][parts[1]] = value;
        }
    }
}

// Rewrites the whole file from memory. A category without entries leaves no trace in it, because
// only entries produce records.
OperationResult PreferenceStore::Save() const {
    std::ostringstream out;
    out << kMagic;
    for (const auto& [category, entries] : fCategories) {
        for (const auto& [key, value] : entries) {
            const std::string text = Serialize(value);
            out << value.GetType() << ' ' << category.size() << ' ' << key.size() << ' ' << text.size() << '\n'
                << category << key << text << '\n';
        }
    }
    const std::string bytes = out.str();
    // A store that would not be read back is not written over the last one.
    if (bytes.size() > kPreferenceFileLimit) {
        return OperationResult::FailedWith("Failed to write preferences: they are larger than 8388608 bytes.");
    }
    if (!Vun_WriteFileSafely(fFilePath.c_str(), bytes.data(), bytes.size())) {
        return OperationResult::FailedWith(
            (std::string("Failed to write preferences: ") + std::strerror(errno)).c_str());
    }
    return OperationResult::Success();
}

// A null category or key stands for the empty string, and the category is treated the same way in
// Set and Delete.
Preference::ReadValueResult PreferenceStore::Get(const char* category, const char* key) {
    Load();
    auto c = fCategories.find(category ? category : "");
    if (c != fCategories.end()) {
        auto k = c->second.find(key ? key : "");
        if (k != c->second.end()) {
            return Preference::ReadValueResult::SucceededWith(k->second);
        }
    }
    return Preference::ReadValueResult::PreferenceNotFound();
}

OperationResult PreferenceStore::Set(const char* category, const PreferenceCollection& collection) {
    Load();
    // A full copy taken before the first change, since the entries are altered in place and a
    // failed save must undo them together.
    auto saved = fCategories;
    auto& entries = fCategories[category ? category : ""];
    for (int i = 0; i < collection.GetCount(); ++i) {
        const Preference* preference = collection.GetByIndex(i);
        // Adds the key or replaces its value; keys that are not in the collection keep theirs.
        entries[preference->GetKeyName()] = preference->GetValue();
    }
    OperationResult result = Save();
    if (result.HasFailed()) {
        fCategories = std::move(saved);
    }
    return result;
}

OperationResult PreferenceStore::Delete(const char* category, const char** keys, uint32_t count) {
    Load();
    auto c = fCategories.find(category ? category : "");
    if (c == fCategories.end()) {
        // Nothing to remove counts as success, and the file is not written.
        return OperationResult::Success();
    }
    auto saved = fCategories;
    for (uint32_t i = 0; i < count; ++i) {
        // Null entries are skipped, and erasing a key that does not exist changes nothing.
        if (keys[i]) {
            c->second.erase(keys[i]);
        }
    }
    // Drops a category that has lost its last key. The iterator c is invalid after this and must
    // not be used further down.
    if (c->second.empty()) {
        fCategories.erase(c);
    }
    OperationResult result = Save();
    if (result.HasFailed()) {
        fCategories = std::move(saved);
    }
    return result;
}

} // namespace Vun
