/*
 * Reads an archive from a mapped file or from the caller's memory and finds its entries by name.
 * Each Archive constructor settles the bytes and then runs Parse, which checks the index and has
 * ResolveRecords tie the entries to their data. Entries point into those bytes rather than copy
 * them, so they are usable only as long as the bytes are. ArchiveCursor is a separate reader that
 * steps through such bytes and checks the remaining length before each read.
 */
#include "Vun_Archive.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "Vun_File.h"

namespace {

// Rounds up to a multiple of 4: 5 becomes 8, and 8 stays 8.
constexpr uint64_t Padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The record header of a data record: tag, length, size.
constexpr uint64_t kRecordHeader = 12;

}  // namespace

uint32_t Vun_ArchiveReadWord(const uint8_t* p) {
  // Built byte by byte, lowest first, so p needs no alignment and the host's byte order does not
  // matter.
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

namespace Vun {

Archive::Archive(Vun_Allocator* allocator, const char* path)
    : fAllocator(allocator), fCount(0), fMapping(nullptr), fMappingLength(0), fState(State::kUnmapped), fOwnsMapping(true) {
  int descriptor = path != nullptr ? Vun_FileOpenDescriptor(path, O_RDONLY | O_CLOEXEC, 0) : -1;
  if (descriptor >= 0) {
    Map(descriptor);
    // Closed here because this constructor opened it; the constructor taking a descriptor leaves
    // the caller's open.
    Vun_FileCloseDescriptor(descriptor);
  }
  Parse();
}

Archive::Archive(Vun_Allocator* allocator, int descriptor)
    : fAllocator(allocator), fCount(0), fMapping(nullptr), fMappingLength(0), fState(State::kUnmapped), fOwnsMapping(true) {
  if (descriptor >= 0) {
    Map(descriptor);
  }
  Parse();
}

// The bytes are borrowed: they must outlive the archive, and the destructor leaves them alone.
Archive::Archive(Vun_Allocator* allocator, const uint8_t* bytes, uint64_t length)
    : fAllocator(allocator),
      fCount(0),
      fMapping(length > 0 ? bytes : nullptr),
      fMappingLength(length > 0 && bytes != nullptr ? length : 0),
      fState(State::kUnmapped),
      fOwnsMapping(false) {
  // Keeps pointer and length empty together, so Parse needs to test only the pointer.
  if (fMappingLength == 0) {
    fMapping = nullptr;
  }
  Parse();
}

Archive::~Archive() {
  if (fOwnsMapping) {
    Vun_UnmapFile(const_cast<uint8_t*>(fMapping), fMappingLength);
  }
}

void Archive::Map(int descriptor) {
  struct stat info;
  // A directory, pipe or empty file leaves fMapping null, which Parse reports as kUnmapped.
  if (fstat(descriptor, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size <= 0) {
    return;
  }
  auto length = static_cast<uint64_t>(info.st_size);
  fMapping = static_cast<const uint8_t*>(Vun_MapFile(descriptor, 0, length, false));
  fMappingLength = fMapping != nullptr ? length : 0;
}

void Archive::Parse() {
  if (fMapping == nullptr) {
    fState = State::kUnmapped;
    return;
  }
  const uint8_t* bytes = fMapping;
  const uint64_t length = fMappingLength;
  if (length <= 4 || memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    fState = State::kNotArchive;
    return;
  }
  if (length < 8 || Vun_ArchiveReadWord(bytes + 4) != kIndexTag) {
    fState = State::kNoIndex;
    return;
  }
  // Index record: tag at 4, length at 8 (not needed), count at 12, entries
  // from 16.
  if (length < 16) {
    fState = State::kCorruptIndex;
    return;
  }
  uint32_t count = Vun_ArchiveReadWord(bytes + 12);
  uint64_t position = 16;
  // Filled locally and moved to fIndex only once every entry has passed, so a corrupt index leaves
  // Find no partial list.
  std::vector<Entry> index;
  // Every entry takes at least 16 bytes, so the file bounds the reservation
  // whatever the count says.
  index.reserve(static_cast<size_t>(std::min<uint64_t>(count, (length - position) / 16)));
  for (uint32_t i = 0; i < count; ++i) {
    // position never exceeds length, so the subtraction cannot wrap, as a sum of position and an
    // untested size might.
    if (length - position < kRecordHeader) {
      fState = State::kCorruptIndex;
      return;
    }
    Entry entry{};
    entry.fType = Vun_ArchiveReadWord(bytes + position);
    entry.fOffset = static_cast<int32_t>(Vun_ArchiveReadWord(bytes + position + 4));
    entry.fNameLength = Vun_ArchiveReadWord(bytes + position + 8);
    // Widened to 64 bits before the terminator is added, so the largest 32-bit length does not
    // wrap to 0. A name of 5 characters takes Padded(6) = 8 bytes, which makes the whole entry 20.
    uint64_t nameBytes = Padded(uint64_t{entry.fNameLength} + 1);
    if (length - position - kRecordHeader < nameBytes) {
      fState = State::kCorruptIndex;
      return;
    }
    const char* name = reinterpret_cast<const char*>(bytes + position + kRecordHeader);
    if (name[entry.fNameLength] != '\0') {
      fState = State::kCorruptIndex;  // names are compared as C strings
      return;
    }
    entry.fName = name;
    index.push_back(entry);
    position += kRecordHeader + nameBytes;
  }
  fIndex = std::move(index);
  fCount = fIndex.size();
  fState = State::kValid;
  ResolveRecords(position);
}

void Archive::ResolveRecords(uint64_t firstRecord) {
  // A negative offset means the record right after the previous data record
  // read; for the first entry, right after the index record.
  uint64_t next = firstRecord;
  for (Entry& entry : fIndex) {
    uint64_t record = entry.fOffset >= 0 ? static_cast<uint64_t>(entry.fOffset) : next;
    // An entry failing one of these checks stays in the index with a null fData, which Find
    // reports as kCorrupted. next does not move either, so a following negative offset tries the
    // same place.
    if (record > fMappingLength || fMappingLength - record < kRecordHeader) {
      continue;
    }
    const uint8_t* p = fMapping + record;
    if (Vun_ArchiveReadWord(p) != kDataTag) {
      continue;
    }
    uint32_t size = Vun_ArchiveReadWord(p + 8);
    if (fMappingLength - record - kRecordHeader < size) {
      continue;
    }
    // Not null even for a size of 0, so an empty record still counts as found.
    entry.fData = p + kRecordHeader;
    entry.fSize = size;
    // A record at 100 with 10 bytes of data has its payload at 112 and sets next to 112 + 12 =
    // 124.
    next = record + kRecordHeader + Padded(size);
  }
}

Archive::LookupResult Archive::Find(const char* name, const Entry** found) const {
  // Ends as kMissing when no entry has the name and as kCorrupted when none of those with it
  // resolved. Among duplicates, the first resolved one in index order wins.
  LookupResult result = LookupResult::kMissing;
  if (name == nullptr) {
    return result;
  }
  for (const Entry& entry : fIndex) {
    if (strcmp(entry.fName, name) != 0) {
      continue;
    }
    if (entry.fData == nullptr) {
      result = LookupResult::kCorrupted;  // a later entry of that name may still resolve
      continue;
    }
    if (found != nullptr) {
      *found = &entry;
    }
    return LookupResult::kFound;
  }
  return result;
}

// --- ArchiveCursor ---------------------------------------------------------

ArchiveCursor::ArchiveCursor(const uint8_t* bytes, uint64_t length)
    : fBytes(bytes), fLength(length), fPosition(0), fValid(false) {
  // A cursor that fails this test stays invalid, and its reads and seeks return false.
  if (bytes != nullptr && length > 4 && memcmp(bytes, Archive::kMagic, sizeof Archive::kMagic) == 0) {
    fValid = true;
    fPosition = 4;
  }
}

bool ArchiveCursor::ReadWord(uint32_t* word) {
  // Reads and Seek keep fPosition at or below fLength, so the difference cannot wrap. A failed
  // read moves nothing and leaves the outputs unset.
  if (!fValid || fLength - fPosition < 4) {
    return false;
  }
  *word = Vun_ArchiveReadWord(fBytes + fPosition);
  fPosition += 4;
  return true;
}

bool ArchiveCursor::ReadTag(uint32_t* tag, uint32_t* length) {
  if (!fValid || fLength - fPosition < 8) {
    return false;
  }
  *tag = Vun_ArchiveReadWord(fBytes + fPosition);
  *length = Vun_ArchiveReadWord(fBytes + fPosition + 4);
  fPosition += 8;
  return true;
}

bool ArchiveCursor::ReadName(const char** name, uint32_t* nameLength) {
  if (!fValid || fLength - fPosition < 4) {
    return false;
  }
  uint32_t n = Vun_ArchiveReadWord(fBytes + fPosition);
  // Here n is padded as it stands, and no terminator is checked, so the name has to be used with
  // its length. For n = 6 the step is 4 + 8 = 12 bytes.
  uint64_t size = 4 + Padded(n);
  if (fLength - fPosition < size) {
    return false;
  }
  *name = reinterpret_cast<const char*>(fBytes + fPosition + 4);
  *nameLength = n;
  fPosition += size;
  return true;
}

bool ArchiveCursor::SkipName() {
  const char* name;
  uint32_t n;
  return ReadName(&name, &n);
}

bool ArchiveCursor::Seek(int64_t offset, bool relative) {
  if (!fValid) {
    return false;
  }
  int64_t target;
  if (relative) {
    // Signed overflow is undefined in C++, so the builtin detects it and the seek fails with the
    // position unchanged.
    if (__builtin_add_overflow(static_cast<int64_t>(fPosition), offset, &target)) {
      return false;
    }
  } else {
    target = offset;
  }
  // A target equal to fLength is accepted: the cursor then stands at the end, where further reads
  // fail.
  if (target < 0 || static_cast<uint64_t>(target) > fLength) {
    return false;
  }
  fPosition = static_cast<uint64_t>(target);
  return true;
}

}  // namespace Vun
