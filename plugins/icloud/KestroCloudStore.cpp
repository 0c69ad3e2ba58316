/*
 * Turns Kestro values into tagged byte strings and back, reads and writes the small files of the
 * local cloud, and merges the in-memory key-value map with its file. Set and Remove touch only
 * fValues and leave a mark in fDirty; nothing reaches the disk before Synchronize. That call reads
 * the file, lays the marked keys over it, saves the result when it differs, and only then adopts
 * it as the new fValues. A failure on the way returns early with the marks intact, so a later call
 * tries again.
 */
#include "KestroCloudStore.h"

#include "KestroCloudEncoding.h"
#include "Vun_File.h"
#include "Vun_Log.h"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <filesystem>
#include <unistd.h>

namespace Kestro {

namespace {

// sizeof counts the closing zero, so readers compare sizeof - 1, which is 6 bytes.
const char kStoreMagic[] = "KCKV1\n";
// The outermost value has depth 0, so depths 0 to 64 are decoded and 65 is refused. This bounds
// the recursion a damaged file can cause.
const int kMaxDepth = 64;

// Appends one tag byte and then the payload; true, for example, becomes 'b' followed by 1.
// Containers write their count and then each child by recursion, so no end mark is needed.
void Encode(std::string& out, const KestroValue* value) {
    switch (KestroValueGetType(value)) {
    case kKestroValueBool:
        out.push_back('b');
        out.push_back(KestroValueGetBool(value) ? 1 : 0);
        break;
    case kKestroValueNumber: {
        out.push_back('n');
        const double number = KestroValueGetNumber(value);
        // The raw bytes of the double, in the machine's own byte order. Decode copies them back
        // the same way, so the number returns bit for bit.
        out.append(reinterpret_cast<const char*>(&number), sizeof number);
        break;
    }
    case kKestroValueString: {
        size_t length = 0;
        const char* text = KestroValueGetString(value, &length);
        out.push_back('s');
        PutBytes(out, text, length);
        break;
    }
    case kKestroValueBytes: {
        size_t length = 0;
        const void* bytes = KestroValueGetBytes(value, &length);
        out.push_back('x');
        PutBytes(out, bytes, length);
        break;
    }
    case kKestroValueArray: {
        const size_t count = KestroValueCount(value);
        out.push_back('a');
        PutCount(out, static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            Encode(out, KestroValueArrayAt(value, i));
        }
        break;
    }
    case kKestroValueDictionary: {
        const size_t count = KestroValueCount(value);
        out.push_back('d');
        PutCount(out, static_cast<uint32_t>(count));
        for (size_t i = 0; i < count; ++i) {
            // Keys go through Encode too and carry their own tag, which is why Decode reads key
            // and value with the same call.
            Encode(out, KestroValueDictionaryKeyAt(value, i));
            Encode(out, KestroValueDictionaryValueAt(value, i));
        }
        break;
    }
    default:
        out.push_back('z');
        break;
    }
}

// Reads one value starting at at and leaves at just behind it. A null pointer means damaged input,
// while a stored null comes back from KestroValueNewNull. The caller owns the result.
KestroValue* Decode(const std::string& in, size_t& at, int depth) {
    if (at >= in.size() || depth > kMaxDepth) {
        return nullptr;
    }
    const char tag = in[at++];
    switch (tag) {
    case 'z':
        return KestroValueNewNull();
    case 'b':
        if (at >= in.size()) {
            return nullptr;
        }
        return KestroValueNewBool(in[at++] != 0);
    case 'n': {
        double number = 0;
        // After the tag, at is no larger than in.size(), so the subtraction cannot wrap. With 5
        // bytes left the number is refused.
        if (in.size() - at < sizeof number) {
            return nullptr;
        }
        std::memcpy(&number, in.data() + at, sizeof number);
        at += sizeof number;
        return KestroValueNewNumber(number);
    }
    case 's':
    case 'x': {
        std::string bytes;
        if (!GetBytes(in, at, bytes)) {
            return nullptr;
        }
        return tag == 's' ? KestroValueNewString(bytes.data(), bytes.size())
                          : KestroValueNewBytes(bytes.data(), bytes.size());
    }
    case 'a': {
        uint32_t count = 0;
        if (!GetCount(in, at, count)) {
            return nullptr;
        }
        KestroValue* array = KestroValueNewArray();
        // The count comes from the file, so nothing is reserved for it. Each element uses up at
        // least its tag byte, and a count too large for the data ends at the first failed Decode.
        for (uint32_t i = 0; i < count; ++i) {
            KestroValue* element = Decode(in, at, depth + 1);
            if (!element) {
                KestroValueRelease(array);
                return nullptr;
            }
            KestroValueArrayAppend(array, element);
        }
        return array;
    }
    case 'd': {
        uint32_t count = 0;
        if (!GetCount(in, at, count)) {
            return nullptr;
        }
        KestroValue* dictionary = KestroValueNewDictionary();
        for (uint32_t i = 0; i < count; ++i) {
            KestroValue* key = Decode(in, at, depth + 1);
            // The value is decoded only after a good key. A null value therefore stands for either
            // failure, and the key is released only if there was one.
            KestroValue* value = key ? Decode(in, at, depth + 1) : nullptr;
            if (!value) {
                if (key) {
                    KestroValueRelease(key);
                }
                KestroValueRelease(dictionary);
                return nullptr;
            }
            KestroValueDictionarySetValue(dictionary, key, value);
        }
        return dictionary;
    }
    default:
        return nullptr;
    }
}

} // namespace

std::string EncodeCloudValue(const KestroValue* value) {
    std::string out;
    Encode(out, value);
    return out;
}

KestroValue* DecodeCloudValue(const std::string& encoded) {
    size_t at = 0;
    KestroValue* value = Decode(encoded, at, 0);
    // Bytes left over also mean damage: a 'z' with one byte behind it stops at 1 of 2 and is
    // refused.
    if (value && at != encoded.size()) {
        KestroValueRelease(value);
        return nullptr;
    }
    return value;
}

bool WriteFileAtomically(const std::string& path, const std::string& bytes, CloudIOError* error) {
    namespace fs = std::filesystem;
    std::error_code code;
    fs::create_directories(fs::path(path).parent_path(), code);
    // Readable by the user alone, as the store has always been.
    if (!Vun_WriteFileSafely(path.c_str(), bytes.data(), bytes.size(), 0600)) {
        if (error) {
            // Saved first, because strerror may itself change errno.
            const int number = errno;
            *error = CloudIOError{number, std::strerror(number)};
        }
        return false;
    }
    return true;
}

std::optional<std::string> ReadWholeFile(const std::string& path, size_t limit, CloudIOError* error) {
    struct stat info {};
    // Checked before reading, so that a missing file is reported as ENOENT, which Synchronize
    // tells apart from other failures.
    if (0 != ::stat(path.c_str(), &info)) {
        if (error) {
            *error = CloudIOError{errno, std::strerror(errno)};
        }
        return std::nullopt;
    }
    std::string bytes;
    std::string why;
    if (!Vun_ReadRegularFile(path.c_str(), limit, bytes, &why)) {
        if (error) {
            // The reader explains itself only in text, so the code is derived from the earlier
            // stat. A folder gives EISDIR, a 5000-byte file under a limit of 4096 gives EFBIG, and
            // a regular file within the limit gives EIO.
            const int code = S_ISDIR(info.st_mode)                                        ? EISDIR
                             : !S_ISREG(info.st_mode)                                     ? EINVAL
                             : static_cast<unsigned long long>(info.st_size) > limit      ? EFBIG
                                                                                          : EIO;
            *error = CloudIOError{code, why};
        }
        return std::nullopt;
    }
    return bytes;
}

CloudKeyValueStore::CloudKeyValueStore(std::string path) : fPath(std::move(path)) {}

void CloudKeyValueStore::Set(const std::string& key, std::string encoded) {
    fValues[key] = std::move(encoded);
    fDirty[key] = true;
}

// The false mark is set even when the key is not in memory, since the file may still hold it.
void CloudKeyValueStore::Remove(const std::string& key) {
    fValues.erase(key);
    fDirty[key] = false;
}

// The pointer leads into fValues: it ends with the removal of the key or with the next successful
// Synchronize.
const std::string* CloudKeyValueStore::Get(const std::string& key) const {
    auto it = fValues.find(key);
    return it == fValues.end() ? nullptr : &it->second;
}

bool CloudKeyValueStore::Synchronize(std::vector<std::string>* changedKeys) {
    if (fPath.empty()) {
        return false;
    }
    std::map<std::string, std::string> stored;
    std::error_code code;
    const bool exists = std::filesystem::exists(fPath, code);
    if (exists) {
        CloudIOError error;
        std::optional<std::string> bytes = ReadWholeFile(fPath, kCloudStoreFileLimit, &error);
        // ENOENT is not worth a warning: the file was removed between the exists check and the
        // read.
        if (!bytes && error.code != ENOENT && !fWarned) {
            fWarned = true;
            Vun_LogPrintf("WARNING: iCloud: the key-value store %s cannot be read: %s\n", fPath.c_str(),
                          error.text.c_str());
        }
        const size_t magic = sizeof kStoreMagic - 1;
        if (!bytes || bytes->compare(0, magic, kStoreMagic) != 0) {
            // A damaged file is left as it is for inspection; nothing of ours
            // is written over it.
            return false;
        }
        size_t at = magic;
        uint32_t count = 0;
        if (!GetCount(*bytes, at, count)) {
            return false;
        }
        // One unreadable entry fails the whole call before anything is written.
        for (uint32_t i = 0; i < count; ++i) {
            std::string key;
            std::string value;
            if (!GetBytes(*bytes, at, key) || !GetBytes(*bytes, at, value)) {
                return false;
            }
            stored[key] = value;
        }
    }
    std::map<std::string, std::string> merged = stored;
    // With a=1 and b=2 in the file, a set to 5 here and b removed here, merged holds only a=5.
    for (const auto& [key, present] : fDirty) {
        if (present) {
            merged[key] = fValues[key];
        } else {
            merged.erase(key);
        }
    }
    if (changedKeys) {
        // Reports a key not marked here when just one side has it or both have different values.
        // The values are compared only once both iterators are known to be valid.
        auto note = [&](const std::string& key) {
            if (fDirty.count(key)) {
                return;
            }
            auto mine = fValues.find(key);
            auto theirs = stored.find(key);
            const bool same = (mine == fValues.end()) == (theirs == stored.end()) &&
                              (mine == fValues.end() || mine->second == theirs->second);
            if (!same) {
                changedKeys->push_back(key);
            }
        };
        for (const auto& entry : stored) {
            note(entry.first);
        }
        for (const auto& entry : fValues) {
            // Keys in the file were handled above; what remains are keys another writer removed.
            if (!stored.count(entry.first)) {
                note(entry.first);
            }
        }
    }
    // An unchanged store is not rewritten, but a missing file is created even for an empty one.
    if (!exists || merged != stored) {
        std::string out(kStoreMagic);
        PutCount(out, static_cast<uint32_t>(merged.size()));
        for (const auto& [key, value] : merged) {
            PutBytes(out, key.data(), key.size());
            PutBytes(out, value.data(), value.size());
        }
        // A store larger than a read takes would be saved and never read
        // again, every key in it lost: the one on disk is kept instead.
        if (out.size() > kCloudStoreFileLimit) {
            if (!fWarnedTooLarge) {
                fWarnedTooLarge = true;
                Vun_LogPrintf("WARNING: iCloud: the key-value store would be larger than %zu bytes; it is not saved\n",
                              kCloudStoreFileLimit);
            }
            return false;
        }
        if (!WriteFileAtomically(fPath, out)) {
            return false;
        }
    }
    // Reached only when the file matches merged; clearing the marks earlier would lose changes
    // after a failed save.
    fValues = std::move(merged);
    fDirty.clear();
    return true;
}

} // namespace Kestro
