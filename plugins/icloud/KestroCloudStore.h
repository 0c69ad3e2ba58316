// The local cloud behind plugin.iCloud: a per-game folder (beside the game's
// own data folders) holding the key-value store, the document containers
// with their conflict versions, and the record databases.
#pragma once

#include "KestroNativeValue.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Kestro {

// Values of the key-value store kept in their encoded form: equal values
// have equal encodings, so comparing and persisting are plain string work.
std::string EncodeCloudValue(const KestroValue* value);
// Null for a damaged encoding.
KestroValue* DecodeCloudValue(const std::string& encoded);

struct CloudIOError {
    int code = 0;
    std::string text;
};

// Writes bytes to path through a temporary file beside it and a rename, so a
// reader sees the old or the new contents, never a part.
bool WriteFileAtomically(const std::string& path, const std::string& bytes, CloudIOError* error = nullptr);
// Files of the local cloud are read only when they are regular files within
// their kind's limit: another program may have put a pipe, a device or a
// huge file in their place.
constexpr size_t kCloudStoreFileLimit = size_t(8) << 20;       // the key-value store
constexpr size_t kCloudDocumentFileLimit = size_t(64) << 20;   // a document or a conflict version
constexpr size_t kCloudNoteFileLimit = 4096;                   // the account token, a document's origin
std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, CloudIOError* error = nullptr);

// The key-value store. Changes are kept in memory and merged with the file
// at Synchronize: keys changed here win, every other key takes the file's
// value, and the keys whose value came from outside are reported.
class CloudKeyValueStore {
public:
    explicit CloudKeyValueStore(std::string path);

    void Set(const std::string& key, std::string encoded);
    void Remove(const std::string& key);
    const std::string* Get(const std::string& key) const;
    const std::map<std::string, std::string>& GetAll() const { return fValues; }

    // Answers false when the file could not be read or written. changedKeys
    // gets the keys another writer changed since the last synchronisation.
    bool Synchronize(std::vector<std::string>* changedKeys);

private:
    std::string fPath;
    bool fWarned = false;  // an unreadable store is reported once
    bool fWarnedTooLarge = false;  // and one too large to save
    std::map<std::string, std::string> fValues;
    std::map<std::string, bool> fDirty; // key -> still present
};

} // namespace Kestro
