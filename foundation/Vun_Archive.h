// The compiled-script archive ("resource.kestro-archive").
//
// File format: 32-bit unsigned little-endian words, every record 4-aligned.
//   magic 'v' 'i' 'k' 0x01
//   index record: tag 1, length (bytes after this field), count, entries:
//     type (1 = file), offset (signed; negative = the record right after the
//     previous data record), name length n, name + zero padded to
//     (n + 1 + 3) & ~3 bytes
//   data records: tag 2, length ((size + 3) & ~3) + 4, size, padded data
//   end record: 0xFFFFFFFF, 0
//
// The archive is mapped read-only once; chunks are loaded straight from the
// mapping and names point into it. Every offset, length and name is checked
// against the mapped size: a damaged index makes the file "not a valid
// archive" (every lookup fails), a damaged data record fails only the entries
// that use it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct Vun_Allocator;
struct lua_State;

// Reads the 32-bit little-endian word at p (no alignment needed).
uint32_t Vun_ArchiveReadWord(const uint8_t* p);

namespace Vun {

class Archive {
 public:
  static constexpr uint8_t kMagic[4] = {'v', 'i', 'k', 0x01};
  static constexpr uint32_t kIndexTag = 1;
  static constexpr uint32_t kDataTag = 2;
  static constexpr uint32_t kEndTag = 0xFFFFFFFFu;
  static constexpr uint32_t kFileType = 1;

  // How far the file got as an archive.
  enum class State {
    kUnmapped,      // missing, empty or not mappable
    kNotArchive,    // 4 bytes or fewer, or the magic does not match
    kNoIndex,       // the magic matches but the first record is not the index
    kCorruptIndex,  // the index runs past the end of the file or is malformed
    kValid,
  };

  struct Entry {
    uint32_t fType;
    int32_t fOffset;
    const char* fName;     // inside the mapping, zero-terminated
    uint32_t fNameLength;
    // The entry's data record, resolved when the index is parsed; null when
    // the record is missing, not a data record or runs past the end.
    const uint8_t* fData;
    uint32_t fSize;
  };

  // Opens path read-only, maps all of it, closes the descriptor and parses the
  // index.
  Archive(Vun_Allocator* allocator, const char* path);
  // Maps the open descriptor (which stays open, owned by the caller).
  Archive(Vun_Allocator* allocator, int descriptor);
  // Reads archive bytes that the caller keeps alive and unchanged for the
  // archive's lifetime (nothing is mapped or copied).
  Archive(Vun_Allocator* allocator, const uint8_t* bytes, uint64_t length);
  ~Archive();

  Archive(const Archive&) = delete;
  Archive& operator=(const Archive&) = delete;

  State GetState() const { return fState; }
  bool IsMapped() const { return fMapping != nullptr; }
  const uint8_t* GetMapping() const { return fMapping; }
  uint64_t GetMappingLength() const { return fMappingLength; }

  uint64_t GetCount() const { return fCount; }
  const Entry& GetEntry(uint64_t index) const { return fIndex[index]; }

  enum class LookupResult { kFound, kMissing, kCorrupted };
  // Finds the first entry named name whose data record resolves. kCorrupted
  // when entries of that name exist but none resolves.
  LookupResult Find(const char* name, const Entry** entry) const;

  // Lua side (status codes of the engine's interpreter).
  // Pushes the chunk named name as a function (status 0), or an error message
  // with status 6 (or the loader's status and message). Without a mapping:
  // status 6 and nothing pushed.
  int LoadResource(lua_State* L, const char* name) const;

  // LoadResource, then runs the chunk with the nargs values at the top of the
  // stack as its arguments and no results (LuaContext::DoCall). On failure
  // returns the status with the message and the arguments left on the stack.
  int DoResource(lua_State* L, const char* name, int nargs) const;

  // A package loader for package.loaders bound to archive (upvalue 1): looks
  // up the module name followed by ".lu" and returns the chunk or the error
  // message for require.
  static void PushPackageLoader(lua_State* L, const Archive* archive);

 private:
  void Map(int descriptor);
  void Parse();
  void ResolveRecords(uint64_t firstRecord);

  static int PackageLoader(lua_State* L);

  Vun_Allocator* fAllocator;
  std::vector<Entry> fIndex;
  uint64_t fCount;
  const uint8_t* fMapping;
  uint64_t fMappingLength;
  State fState;
  bool fOwnsMapping;
};

// Walks the record stream without the index. Positions are byte offsets from
// the start of the file; every read is checked against the file size.
class ArchiveCursor {
 public:
  // Valid when the file is longer than 4 bytes and starts with the magic; the
  // position is then right after the magic.
  ArchiveCursor(const uint8_t* bytes, uint64_t length);

  bool IsValid() const { return fValid; }
  uint64_t GetPosition() const { return fPosition; }

  // Each read advances past what it read and returns false (without moving)
  // when it would run past the end.
  bool ReadTag(uint32_t* tag, uint32_t* length);
  bool ReadWord(uint32_t* word);
  // A name: length word, then (length + 3) & ~3 bytes of text; name receives a
  // pointer into the file (not necessarily zero-terminated) and its length.
  bool ReadName(const char** name, uint32_t* nameLength);
  bool SkipName();
  // Absolute (not negative) or relative to the current position; the new
  // position must lie within the file.
  bool Seek(int64_t offset, bool relative);

 private:
  const uint8_t* fBytes;
  uint64_t fLength;
  uint64_t fPosition;
  bool fValid;
};

}  // namespace Vun

// Tool operations (the kiv tool). Messages go to standard error, listings to
// standard output.

// Writes archivePath from the given files (entry names are their base names).
// An existing archive keeps its entries; same-named entries are replaced.
// Files that cannot be measured or read are reported and left out. True when
// every file went in.
bool Vun_ArchiveCreate(const char* archivePath, int count, const char* const* paths);

// Extracts every entry into directory; returns the number of data records
// visited. errors, when given, receives the number of entries that could not
// be written or were refused (names with "/", ".", "..", or empty).
int Vun_ArchiveExtract(const char* directory, const char* archivePath, int* errors = nullptr);

// Prints "%7d %s\n" (size, name) for every entry. False when the archive
// cannot be read.
bool Vun_ArchiveList(const char* archivePath);
