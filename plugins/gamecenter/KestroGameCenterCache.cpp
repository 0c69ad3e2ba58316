/*
 * Stores scores and achievement progress in one keyed-archive file, and turns plain values into
 * the same archive format and back for exchange data. A query loads the file into a fresh libplist
 * tree and looks in it; a change edits that tree and writes the whole of it back. Archiver
 * flattens a tree into a table of objects that refer to each other by index, and Unarchiver
 * follows those references to rebuild one. Nothing is kept in memory between calls, so changes to
 * the same file have to run one after another: each writes back the tree it read.
 */
#include "KestroGameCenterCache.h"

#include "KestroNativeValue.h"
#include "Vun_File.h"
#include "Vun_HostInfo.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

namespace Kestro {

const char GameCenterCache::kFileName[] = "gamecenter-cache.archive";
// Sits in the root dictionary beside the player keys. Scores already queued in existing files are
// found only under this exact text.
const char GameCenterCache::kSavedScoresKey[] = "SavedScores";
// Sits inside a player's dictionary, beside that player's scores and percents, so pending progress
// is kept apart per player.
const char GameCenterCache::kSavedAchievementsKey[] = "SavedAchievements";
const char GameCenterCache::kUnknownPlayerKey[] = "unknownPlayer";

namespace {

// Frees a whole tree from its root. Nodes answered by plist_dict_get_item or plist_array_get_item
// belong to their container and must not be put in a Plist, or they would be freed twice.
struct PlistFree {
    void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The text of a string node; false for any other node and for a string with a
// NUL inside (a UTF-16 string of a hostile archive can hold one), which no
// archive of ours holds and on which libplist's own accessor aborts.
bool TextOf(plist_t node, std::string& text) {
    // On false, text keeps its old value: ClassName relies on this to answer an empty name for a
    // missing or malformed class.
    if (!node || plist_get_node_type(node) != PLIST_STRING) return false;
    uint64_t length = 0;
    // The pointer is borrowed from the node, so it is copied out with its length and not freed.
    const char* bytes = plist_get_string_ptr(node, &length);
    if (!bytes || std::memchr(bytes, '\0', length) != nullptr) return false;
    text.assign(bytes, length);
    return true;
}

// Builds the "$objects" table of a keyed archive.
class Archiver {
public:
    // Index 0 is taken by "$null", so real objects start at 1 and Unarchiver::Object can treat a
    // reference to 0 as no object.
    Archiver() : fObjects(plist_new_array()) { plist_array_append_item(fObjects, plist_new_string("$null")); }

    // The table takes over the node, but the caller may go on filling it through its own pointer.
    // Encode and EncodeScore depend on that: they append an empty dictionary first to fix its
    // index and add its contents afterwards.
    uint64_t Append(plist_t object) {
        plist_array_append_item(fObjects, object);
        return plist_array_get_size(fObjects) - 1;
    }

    // Writes one class record per name and answers the same index for later objects of that class,
    // so a tree of a hundred dictionaries has a single NSMutableDictionary record. The chain
    // counts only on the first call for a name.
    uint64_t Class(const std::string& name, std::initializer_list<const char*> chain) {
        auto found = fClasses.find(name);
        if (found != fClasses.end()) return found->second;
        plist_t info = plist_new_dict();
        plist_dict_set_item(info, "$classname", plist_new_string(name.c_str()));
        plist_t classes = plist_new_array();
        for (const char* c : chain) plist_array_append_item(classes, plist_new_string(c));
        plist_dict_set_item(info, "$classes", classes);
        return fClasses[name] = Append(info);
    }

    // Archives a value of the in-memory tree; answers its object index.
    uint64_t Encode(plist_t value) {
        // Recurses depth first, with each container placed in the table before its children. For
        // {"a": 5} in a new Archiver the dictionary gets index 1, the key "a" 2, the number 3 and
        // the class record 4, and the answer is 1.
        switch (plist_get_node_type(value)) {
            case PLIST_DICT: {
                plist_t object = plist_new_dict();
                const uint64_t index = Append(object);
                plist_t keys = plist_new_array();
                plist_t objects = plist_new_array();
                plist_dict_iter it = nullptr;
                plist_dict_new_iter(value, &it);
                char* key = nullptr;
                plist_t item = nullptr;
                for (plist_dict_next_item(value, it, &key, &item); key; plist_dict_next_item(value, it, &key, &item)) {
                    // Keys and values go into two parallel arrays, where position i of one belongs
                    // to position i of the other. Both must grow by one in each pass, as Decode
                    // refuses a dictionary whose arrays differ in size.
                    plist_array_append_item(keys, plist_new_uid(Append(plist_new_string(key))));
                    plist_array_append_item(objects, plist_new_uid(Encode(item)));
                    // The iterator hands out an allocated copy of each key. It is freed here and
                    // cleared, so the loop ends when the next step gives no key.
                    free(key);
                    key = nullptr;
                }
                // The iterator is a plain allocation of its own; freeing it leaves the dictionary
                // untouched.
                free(it);
                plist_dict_set_item(object, "NS.keys", keys);
                plist_dict_set_item(object, "NS.objects", objects);
                plist_dict_set_item(object, "$class", plist_new_uid(Class("NSMutableDictionary",
                                                    {"NSMutableDictionary", "NSDictionary", "NSObject"})));
                return index;
            }
            case PLIST_ARRAY: {
                plist_t object = plist_new_dict();
                const uint64_t index = Append(object);
                plist_t objects = plist_new_array();
                for (uint32_t i = 0; i < plist_array_get_size(value); ++i) {
                    plist_array_append_item(objects, plist_new_uid(Encode(plist_array_get_item(value, i))));
                }
                plist_dict_set_item(object, "NS.objects", objects);
                plist_dict_set_item(object, "$class",
                                    plist_new_uid(Class("NSMutableArray", {"NSMutableArray", "NSArray", "NSObject"})));
                return index;
            }
            // Leaves are copied because the source tree still owns its nodes, and a node can have
            // only one parent. The value passed to Encode therefore stays whole and remains the
            // caller's to free.
            default: return Append(plist_copy(value));
        }
    }

    // Wraps the object table in the archive's outer dictionary and answers its binary form. The
    // root argument is the index that Encode or Append gave for the top object. Call it once, as
    // the last call on an Archiver: it gives the table away and frees it.
    std::string Finish(uint64_t root) {
        plist_t archive = plist_new_dict();
        plist_dict_set_item(archive, "$version", plist_new_uint(100000));
        plist_dict_set_item(archive, "$archiver", plist_new_string("NSKeyedArchiver"));
        plist_t top = plist_new_dict();
        plist_dict_set_item(top, "root", plist_new_uid(root));
        plist_dict_set_item(archive, "$top", top);
        // From here the archive owns fObjects, so the plist_free below releases the table and
        // every object in it.
        plist_dict_set_item(archive, "$objects", fObjects);
        char* bytes = nullptr;
        uint32_t length = 0;
        plist_to_bin(archive, &bytes, &length);
        std::string result(bytes ? bytes : "", bytes ? length : 0);
        // libplist allocated this buffer; the string already holds its own copy.
        free(bytes);
        plist_free(archive);
        return result;
    }

private:
    plist_t fObjects;
    std::map<std::string, uint64_t> fClasses;
};

// Reads a keyed archive back: answers the root object's table, or null.
class Unarchiver {
public:
    // Every value of an archive is named by a reference of at least one byte,
    // so one that is no more than a tree decodes to fewer values than it has
    // bytes. Objects that refer to each other twice over at each of a few
    // levels would decode to billions.
    explicit Unarchiver(const std::string& bytes) : fBudget(bytes.size() + kSpareValues) {
        plist_t archive = nullptr;
        // Bytes that are too short or lack the binary property list signature are not parsed. The
        // archive then stays null, and an empty input, such as a missing file, ends up as no root.
        if (bytes.size() >= 8 && bytes.compare(0, 6, "bplist") == 0) {
            plist_from_bin(bytes.data(), static_cast<uint32_t>(bytes.size()), &archive);
        }
        fArchive.reset(archive);
        // Returning early leaves fObjects and fRoot null, which makes Root and Object answer null.
        // A rejected archive thus needs no separate error flag.
        if (!archive || plist_get_node_type(archive) != PLIST_DICT) return;
        plist_t archiver = plist_dict_get_item(archive, "$archiver");
        std::string name;
        const bool keyed = TextOf(archiver, name) && name == "NSKeyedArchiver";
        fObjects = plist_dict_get_item(archive, "$objects");
        plist_t top = plist_dict_get_item(archive, "$top");
        if (!keyed || !fObjects || plist_get_node_type(fObjects) != PLIST_ARRAY || !top ||
            plist_get_node_type(top) != PLIST_DICT) {
            fObjects = nullptr;
            return;
        }
        // This is the reference to the root, not the root object itself; Root resolves it through
        // the table.
        fRoot = plist_dict_get_item(top, "root");
    }

    // The answer is borrowed from the archive and lives no longer than this Unarchiver. Use Decode
    // for a tree that must outlast it.
    plist_t Root() const { return fRoot ? Object(fRoot) : nullptr; }

    // The archived object a UID refers to (null for "$null" or a bad UID).
    plist_t Object(plist_t uid) const {
        if (!fObjects || !uid || plist_get_node_type(uid) != PLIST_UID) return nullptr;
        uint64_t index = 0;
        plist_get_uid_val(uid, &index);
        // The range check also makes the narrowing below lossless, since the table's size is
        // itself a 32-bit number.
        if (index == 0 || index >= plist_array_get_size(fObjects)) return nullptr;
        return plist_array_get_item(fObjects, static_cast<uint32_t>(index));
    }

    // The object must be a dictionary; Decode and DecodeScore check that before they call. A
    // missing or malformed class gives an empty name, which matches none of the names they compare
    // with.
    std::string ClassName(plist_t object) const {
        plist_t info = Object(plist_dict_get_item(object, "$class"));
        plist_t name = info && plist_get_node_type(info) == PLIST_DICT ? plist_dict_get_item(info, "$classname") : nullptr;
        std::string result;
        TextOf(name, result);
        return result;
    }

    // The in-memory tree of an archived object; null when it is not one of
    // the kinds the cache holds. depth guards against cycles.
    plist_t Decode(plist_t object, int depth = 0) const {
        // Depths 0 to 32 are decoded, 33 levels in all, and anything deeper is left out of its
        // container. Once the budget has run out, every further call returns here, so the walk
        // unwinds quickly and the warning is printed once.
        if (!object || depth > 32 || fOverBudget) return nullptr;
        if (fBudget == 0) {
            std::fprintf(stderr, "WARNING: gamecenter: an archive whose objects refer to each other more often than "
                                 "its size allows is not read\n");
            fOverBudget = true;
            return nullptr;
        }
        // Each visit is charged, so an object reached by two references costs two. An archive of
        // 1000 bytes may decode to at most 1064 values.
        --fBudget;
        switch (plist_get_node_type(object)) {
            case PLIST_DICT: {
                const std::string name = ClassName(object);
                plist_t objects = plist_dict_get_item(object, "NS.objects");
                if (!objects || plist_get_node_type(objects) != PLIST_ARRAY) return nullptr;
                if (name == "NSMutableDictionary" || name == "NSDictionary") {
                    plist_t keys = plist_dict_get_item(object, "NS.keys");
                    // Without equally long arrays there is no telling which key belongs to which
                    // value, so the whole dictionary is refused instead of being paired in part.
                    if (!keys || plist_get_node_type(keys) != PLIST_ARRAY ||
                        plist_array_get_size(keys) != plist_array_get_size(objects)) {
                        return nullptr;
                    }
                    plist_t result = plist_new_dict();
                    for (uint32_t i = 0; i < plist_array_get_size(keys); ++i) {
                        plist_t key = Object(plist_array_get_item(keys, i));
                        plist_t value = Decode(Object(plist_array_get_item(objects, i)), depth + 1);
                        std::string text;
                        if (TextOf(key, text) && value) {
                            // The result takes over the value. An entry whose value did not decode
                            // is skipped and the rest of the dictionary is kept.
                            plist_dict_set_item(result, text.c_str(), value);
                        } else if (value) {
                            // With no usable key nothing takes over the decoded value, so it has
                            // to be freed here.
                            plist_free(value);
                        }
                    }
                    return result;
                }
                if (name == "NSMutableArray" || name == "NSArray") {
                    plist_t result = plist_new_array();
                    for (uint32_t i = 0; i < plist_array_get_size(objects); ++i) {
                        // Elements that do not decode are dropped and later ones move up, so
                        // positions may differ from those in the archive.
                        if (plist_t value = Decode(Object(plist_array_get_item(objects, i)), depth + 1)) {
                            plist_array_append_item(result, value);
                        }
                    }
                    return result;
                }
                return nullptr;
            }
            case PLIST_BOOLEAN:
            case PLIST_UINT:
            case PLIST_REAL:
            // The copy makes the decoded tree independent of fArchive, which is freed with the
            // Unarchiver while the tree lives on.
            case PLIST_DATA: return plist_copy(object);
            case PLIST_STRING: {
                std::string text;
                return TextOf(object, text) ? plist_copy(object) : nullptr;
            }
            default: return nullptr;
        }
    }

    // Whether a value was left out because the archive refers to its objects
    // too often: the whole decoded tree is then refused.
    bool IsOverBudget() const { return fOverBudget; }

private:
    static constexpr size_t kSpareValues = 64;

    // Owns the parsed tree. fObjects and fRoot point into it and must not be freed on their own.
    Plist fArchive;
    plist_t fObjects = nullptr;
    plist_t fRoot = nullptr;
    // Mutable, as is the flag below, because Decode is const yet counts down as it goes. The
    // budget is spent across the whole life of the Unarchiver, not renewed for each Decode.
    mutable size_t fBudget;
    mutable bool fOverBudget = false;
};

// Scores of a few players fit in far less; a larger file is not ours.
constexpr size_t kScoreCacheFileLimit = size_t(8) << 20;

// Empty when the file is missing or refused: a pipe, a device or a huge file
// put in its place is never read.
std::string ReadFile(const std::string& path) {
    std::string bytes;
    std::string why;
    // A file that does not exist is normal before the first write and gives no warning; one that
    // exists but cannot be read does.
    if (Vun_FileExists(path.c_str()) && !Vun_ReadRegularFile(path.c_str(), kScoreCacheFileLimit, bytes, &why)) {
        std::fprintf(stderr, "WARNING: gamecenter: the score cache cannot be read: %s\n", why.c_str());
    }
    return bytes;
}

// The root dictionary of the file, or null when it cannot be read.
plist_t ReadRoot(const std::string& path) {
    Unarchiver archive(ReadFile(path));
    plist_t root = archive.Decode(archive.Root());
    // Running out of budget leaves a tree with values missing. It is refused as a whole, so that a
    // later change does not write the shortened tree back as if it were complete.
    if (root && (plist_get_node_type(root) != PLIST_DICT || archive.IsOverBudget())) {
        plist_free(root);
        return nullptr;
    }
    return root;
}

// The caller keeps ownership of root, as Encode copies what it needs. A failed write is reported
// on stderr only; callers get no result to check.
void WriteRoot(const std::string& path, plist_t root) {
    Archiver archiver;
    const std::string bytes = archiver.Finish(archiver.Encode(root));
    std::error_code ignored;
    // The error is ignored because a directory that could not be made shows up as a failed write
    // just below.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    if (!Vun_WriteFileSafely(path.c_str(), bytes.data(), bytes.size())) {
        std::fprintf(stderr, "WARNING: gamecenter: the score cache cannot be written\n");
    }
}

// Never answers null: an unreadable file gives an empty dictionary, so the getters find nothing
// and the setters start a new tree.
Plist Load(const std::string& path) {
    plist_t root = ReadRoot(path);
    return Plist(root ? root : plist_new_dict());
}

// The player's dictionary inside the root, made when absent.
plist_t PlayerDictionary(plist_t root, const std::string& player) {
    plist_t dictionary = plist_dict_get_item(root, player.c_str());
    // A value of another type under the player's key is replaced by an empty dictionary. The
    // answer is borrowed from root and stays valid only while root does.
    if (!dictionary || plist_get_node_type(dictionary) != PLIST_DICT) {
        dictionary = plist_new_dict();
        plist_dict_set_item(root, player.c_str(), dictionary);
        dictionary = plist_dict_get_item(root, player.c_str());
    }
    return dictionary;
}

} // namespace

// Reads the file just to learn whether it is usable, and leaves a usable one as it is.
void GameCenterCache::SetUp() {
    plist_t root = ReadRoot(fPath);
    if (root) {
        plist_free(root);
        return;
    }
    Plist empty(plist_new_dict());
    WriteRoot(fPath, static_cast<plist_t>(empty.get()));
}

std::optional<int64_t> GameCenterCache::GetBestScore(const std::string& player, const std::string& leaderboard) const {
    Plist root = Load(fPath);
    plist_t dictionary = plist_dict_get_item(static_cast<plist_t>(root.get()), player.c_str());
    plist_t value = dictionary && plist_get_node_type(dictionary) == PLIST_DICT
                        ? plist_dict_get_item(dictionary, leaderboard.c_str())
                        : nullptr;
    // Best scores and achievement percents share the player's dictionary and are told apart by
    // node type: integers are scores, reals are percents. A percent stored under this name is
    // therefore no score.
    if (!value || plist_get_node_type(value) != PLIST_UINT) return std::nullopt;
    uint64_t number = 0;
    plist_get_uint_val(value, &number);
    // The node holds the unsigned form of the 64-bit value SetBestScore was given; the cast
    // restores its sign, so a score of -5 comes back as -5.
    return static_cast<int64_t>(number);
}

// Replaces whatever is stored without comparing, so the caller decides whether the value is really
// the best.
void GameCenterCache::SetBestScore(const std::string& player, const std::string& leaderboard, int64_t value) {
    Plist root = Load(fPath);
    plist_dict_set_item(PlayerDictionary(static_cast<plist_t>(root.get()), player), leaderboard.c_str(),
                        plist_new_uint(static_cast<uint64_t>(value)));
    WriteRoot(fPath, static_cast<plist_t>(root.get()));
}

std::optional<double> GameCenterCache::GetAchievementPercent(const std::string& player,
                                                             const std::string& identifier) const {
    Plist root = Load(fPath);
    plist_t dictionary = plist_dict_get_item(static_cast<plist_t>(root.get()), player.c_str());
    plist_t value = dictionary && plist_get_node_type(dictionary) == PLIST_DICT
                        ? plist_dict_get_item(dictionary, identifier.c_str())
                        : nullptr;
    if (!value || plist_get_node_type(value) != PLIST_REAL) return std::nullopt;
    double number = 0;
    plist_get_real_val(value, &number);
    return number;
}

// Sets all values in one read and one write, and skips both for an empty list. Like SetBestScore
// it overwrites without comparing.
void GameCenterCache::SetAchievementPercents(const std::string& player,
                                             const std::vector<std::pair<std::string, double>>& values) {
    if (values.empty()) return;
    Plist root = Load(fPath);
    plist_t dictionary = PlayerDictionary(static_cast<plist_t>(root.get()), player);
    for (const auto& [identifier, percent] : values) {
        plist_dict_set_item(dictionary, identifier.c_str(), plist_new_real(percent));
    }
    WriteRoot(fPath, static_cast<plist_t>(root.get()));
}

void GameCenterCache::QueueScore(const std::string& leaderboard, int64_t value) {
    Plist root = Load(fPath);
    plist_t saved = plist_dict_get_item(static_cast<plist_t>(root.get()), kSavedScoresKey);
    if (!saved || plist_get_node_type(saved) != PLIST_ARRAY) {
        plist_dict_set_item(static_cast<plist_t>(root.get()), kSavedScoresKey, plist_new_array());
        saved = plist_dict_get_item(static_cast<plist_t>(root.get()), kSavedScoresKey);
    }
    // Each queued score is a complete archive of its own held as data, so one damaged item can be
    // skipped without losing its neighbours. Appending at the end keeps the oldest first for
    // TakeSavedScore.
    const std::string archive = EncodeScore(leaderboard, value);
    plist_array_append_item(saved, plist_new_data(archive.data(), archive.size()));
    WriteRoot(fPath, static_cast<plist_t>(root.get()));
}

std::vector<std::pair<std::string, int64_t>> GameCenterCache::GetSavedScores() const {
    std::vector<std::pair<std::string, int64_t>> scores;
    Plist root = Load(fPath);
    plist_t saved = plist_dict_get_item(static_cast<plist_t>(root.get()), kSavedScoresKey);
    // Lists the queue without changing it; items that are not data or do not decode are skipped
    // but stay in the file.
    for (uint32_t i = 0; saved && plist_get_node_type(saved) == PLIST_ARRAY && i < plist_array_get_size(saved); ++i) {
        plist_t item = plist_array_get_item(saved, i);
        char* bytes = nullptr;
        uint64_t length = 0;
        if (plist_get_node_type(item) == PLIST_DATA) plist_get_data_val(item, &bytes, &length);
        std::string leaderboard;
        int64_t value = 0;
        if (bytes && DecodeScore(std::string(bytes, length), leaderboard, value)) scores.emplace_back(leaderboard, value);
        // bytes is an allocated copy, or null when the item was no data, and free accepts both.
        free(bytes);
    }
    return scores;
}

bool GameCenterCache::TakeSavedScore(std::string& leaderboard, int64_t& value) {
    Plist root = Load(fPath);
    plist_t saved = plist_dict_get_item(static_cast<plist_t>(root.get()), kSavedScoresKey);
    while (saved && plist_get_node_type(saved) == PLIST_ARRAY && plist_array_get_size(saved) > 0) {
        plist_t item = plist_array_get_item(saved, 0);
        char* bytes = nullptr;
        uint64_t length = 0;
        if (plist_get_node_type(item) == PLIST_DATA) plist_get_data_val(item, &bytes, &length);
        const bool good = bytes && DecodeScore(std::string(bytes, length), leaderboard, value);
        free(bytes);
        // The item goes whether it was readable or not, and the file is written before the answer.
        // With a damaged item, then A, then B queued, one call drops the damaged one, answers A
        // and leaves B. After true the file no longer has the score, so a caller that still needs
        // it must queue it again.
        plist_array_remove_item(saved, 0);
        WriteRoot(fPath, static_cast<plist_t>(root.get()));
        if (good) return true;
    }
    return false;
}

void GameCenterCache::SaveAchievementForLater(const std::string& player, const std::string& identifier,
                                              double percent) {
    Plist root = Load(fPath);
    plist_t dictionary = PlayerDictionary(static_cast<plist_t>(root.get()), player);
    plist_t saved = plist_dict_get_item(dictionary, kSavedAchievementsKey);
    if (!saved || plist_get_node_type(saved) != PLIST_DICT) {
        plist_dict_set_item(dictionary, kSavedAchievementsKey, plist_new_dict());
        saved = plist_dict_get_item(dictionary, kSavedAchievementsKey);
    }
    plist_t stored = plist_dict_get_item(saved, identifier.c_str());
    double before = 0;
    const bool has = stored && plist_get_node_type(stored) == PLIST_REAL;
    if (has) plist_get_real_val(stored, &before);
    // A stored 40 stays when 25 or 40 comes in and becomes 60 when 60 does. A missing value, or
    // one that is not a real, is replaced whatever the new percent is.
    if (!has || percent > before) {
        plist_dict_set_item(saved, identifier.c_str(), plist_new_real(percent));
    }
    WriteRoot(fPath, static_cast<plist_t>(root.get()));
}

// Takes whichever entry the iterator gives first, so callers must not count on an order. As with
// TakeSavedScore, the entry is gone from the file once true is answered.
bool GameCenterCache::TakeSavedAchievement(const std::string& player, std::string& identifier, double& percent) {
    Plist root = Load(fPath);
    plist_t dictionary = plist_dict_get_item(static_cast<plist_t>(root.get()), player.c_str());
    plist_t saved = dictionary && plist_get_node_type(dictionary) == PLIST_DICT
                        ? plist_dict_get_item(dictionary, kSavedAchievementsKey)
                        : nullptr;
    if (!saved || plist_get_node_type(saved) != PLIST_DICT || plist_dict_get_size(saved) == 0) return false;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(saved, &it);
    char* key = nullptr;
    plist_t item = nullptr;
    plist_dict_next_item(saved, it, &key, &item);
    free(it);
    if (!key) return false;
    identifier = key;
    free(key);
    percent = 0;
    // The percent must be read before the removal below, which frees item. An entry that is not a
    // real is still taken, with a percent of 0.
    if (item && plist_get_node_type(item) == PLIST_REAL) plist_get_real_val(item, &percent);
    plist_dict_remove_item(saved, identifier.c_str());
    WriteRoot(fPath, static_cast<plist_t>(root.get()));
    return true;
}

// Builds the table by hand: the score is object 1, its leaderboard name 2 and the class record 3.
// The name is stored by reference but the number inline, and DecodeScore reads them in just that
// way.
std::string GameCenterCache::EncodeScore(const std::string& leaderboard, int64_t value) {
    Archiver archiver;
    plist_t object = plist_new_dict();
    const uint64_t index = archiver.Append(object);
    plist_dict_set_item(object, "leaderboardIdentifier", plist_new_uid(archiver.Append(plist_new_string(leaderboard.c_str()))));
    plist_dict_set_item(object, "value", plist_new_uint(static_cast<uint64_t>(value)));
    plist_dict_set_item(object, "$class", plist_new_uid(archiver.Class("GKScore", {"GKScore", "NSObject"})));
    return archiver.Finish(index);
}

// Reads the fields straight from the archived object without Decode, which knows only dictionaries
// and arrays. Both outputs are set only after all checks have passed, so on false they keep their
// old values.
bool GameCenterCache::DecodeScore(const std::string& bytes, std::string& leaderboard, int64_t& value) {
    Unarchiver archive(bytes);
    plist_t object = archive.Root();
    if (!object || plist_get_node_type(object) != PLIST_DICT || archive.ClassName(object) != "GKScore") return false;
    plist_t name = archive.Object(plist_dict_get_item(object, "leaderboardIdentifier"));
    plist_t number = plist_dict_get_item(object, "value");
    std::string text;
    if (!TextOf(name, text) || !number || plist_get_node_type(number) != PLIST_UINT) {
        return false;
    }
    leaderboard = text;
    uint64_t raw = 0;
    plist_get_uint_val(number, &raw);
    value = static_cast<int64_t>(raw);
    return true;
}

} // namespace Kestro

namespace Kestro {

namespace {

// Answers a new tree the caller owns, or null for a kind it does not store. Containers leave such
// items out, so an array of 1, null and 2 becomes one of 1 and 2.
plist_t PlistOf(const Vun::HostInfoValue& value, int depth) {
    if (depth > 32) return nullptr;
    switch (value.GetKind()) {
    case Vun::HostInfoValue::kBoolean: return plist_new_bool(value.GetBoolean() ? 1 : 0);
    case Vun::HostInfoValue::kNumber: {
        const double n = value.GetNumber();
        // Whole numbers become integers and the rest reals: 3.0 is stored as 3, 1.5 as it is. The
        // bound stays just under 2^63, where the cast to int64_t is still defined; infinities and
        // NaN fail the test and are stored as reals. A negative number goes through int64_t first,
        // as converting a negative double straight to unsigned is undefined.
        if (n == std::floor(n) && std::fabs(n) < 9.2e18) return plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(n)));
        return plist_new_real(n);
    }
    case Vun::HostInfoValue::kString: return plist_new_string(value.GetString().c_str());
    case Vun::HostInfoValue::kArray: {
        plist_t array = plist_new_array();
        for (const Vun::HostInfoValue& item : value.GetArray()) {
            if (plist_t element = PlistOf(item, depth + 1)) plist_array_append_item(array, element);
        }
        return array;
    }
    case Vun::HostInfoValue::kDictionary: {
        plist_t dictionary = plist_new_dict();
        for (const auto& [key, item] : value.GetDictionary()) {
            if (plist_t element = PlistOf(item, depth + 1)) plist_dict_set_item(dictionary, key.c_str(), element);
        }
        return dictionary;
    }
    default: return nullptr;
    }
}

// Turns a decoded tree into values without changing or freeing the tree. Data nodes have no
// counterpart here: they give null and are left out of containers.
KestroValue* ValueOf(plist_t node, int depth) {
    if (!node || depth > 32) return nullptr;
    switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
        uint8_t flag = 0;
        plist_get_bool_val(node, &flag);
        return KestroValueNewBool(flag);
    }
    case PLIST_UINT: {
        uint64_t n = 0;
        plist_get_uint_val(node, &n);
        // Going through int64_t brings negative numbers back from their unsigned form. As a
        // double, a whole number beyond 2^53 may be rounded.
        return KestroValueNewNumber(static_cast<double>(static_cast<int64_t>(n)));
    }
    case PLIST_REAL: {
        double n = 0;
        plist_get_real_val(node, &n);
        return KestroValueNewNumber(n);
    }
    case PLIST_STRING: {
        std::string text;
        TextOf(node, text);
        return KestroValueNewString(text.data(), text.size());
    }
    case PLIST_ARRAY: {
        KestroValue* array = KestroValueNewArray();
        for (uint32_t i = 0; i < plist_array_get_size(node); ++i) {
            if (KestroValue* element = ValueOf(plist_array_get_item(node, i), depth + 1)) KestroValueArrayAppend(array, element);
        }
        return array;
    }
    case PLIST_DICT: {
        KestroValue* dictionary = KestroValueNewDictionary();
        plist_dict_iter it = nullptr;
        plist_dict_new_iter(node, &it);
        char* key = nullptr;
        plist_t item = nullptr;
        for (plist_dict_next_item(node, it, &key, &item); key; plist_dict_next_item(node, it, &key, &item)) {
            if (KestroValue* element = ValueOf(item, depth + 1)) KestroValueDictionarySet(dictionary, key, element);
            free(key);
            key = nullptr;
        }
        free(it);
        return dictionary;
    }
    default: return nullptr;
    }
}

} // namespace

// Goes through a temporary libplist tree, so the Archiver that writes the cache file serves here
// too. A value of no storable kind gives no bytes at all, which DecodeValue answers with null.
std::string GameCenterCache::EncodeValue(const Vun::HostInfoValue& value) {
    Plist tree(PlistOf(value, 0));
    if (!tree) return std::string();
    Archiver archiver;
    return archiver.Finish(archiver.Encode(static_cast<plist_t>(tree.get())));
}

KestroValue* GameCenterCache::DecodeValue(const std::string& bytes) {
    Unarchiver archive(bytes);
    Plist tree(archive.Decode(archive.Root()));
    // A tree cut short by the budget is refused whole, as in ReadRoot; the Plist frees it on the
    // way out.
    if (archive.IsOverBudget()) return nullptr;
    return ValueOf(static_cast<plist_t>(tree.get()), 0);
}

} // namespace Kestro
