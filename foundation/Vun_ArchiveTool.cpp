// The archive tool operations behind the kiv command: create, extract, list.
// The runtime never calls them.

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Vun_Archive.h"
#include "Vun_File.h"

namespace {

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8. The arithmetic is 64-bit, so a size near
// the 32-bit limit does not wrap to 0.
constexpr uint64_t Padded(uint64_t n) { return (n + 3) & ~uint64_t{3}; }

// The result points into path, which lets MeasureFile turn it into an offset by subtraction. A
// path ending in "/" gives an empty name.
const char* BaseName(const char* path) {
  const char* slash = strrchr(path, '/');
  return slash != nullptr ? slash + 1 : path;
}

// Entry names become file names in the target directory: refuse anything
// that could leave it or name the directory itself.
bool IsSafeEntryName(const char* name) {
  return name[0] != '\0' && strchr(name, '/') == nullptr && strcmp(name, ".") != 0 && strcmp(name, "..") != 0;
}

// Little-endian words, buffered, with the error remembered for the end.
class ArchiveWriter {
 public:
  explicit ArchiveWriter(FILE* file) : fFile(file) {}

  void Word(uint32_t value) {
    // Shifting the bytes out fixes their order in the file whatever the host's is: 0x0102 is
    // written as 02 01 00 00.
    uint8_t bytes[4] = {uint8_t(value), uint8_t(value >> 8), uint8_t(value >> 16), uint8_t(value >> 24)};
    Bytes(bytes, sizeof bytes);
  }
  void Bytes(const void* bytes, size_t n) {
    if (n > 0 && fwrite(bytes, 1, n, fFile) != n) {
      // A short write only sets this flag and writing goes on; WriteArchive asks Failed() once,
      // after the end record.
      fFailed = true;
    }
  }
  void Zeros(size_t n) {
    static const uint8_t kZeros[4096] = {};
    while (n > 0) {
      size_t chunk = std::min(n, sizeof kZeros);
      Bytes(kZeros, chunk);
      n -= chunk;
    }
  }
  bool Failed() const { return fFailed || ferror(fFile) != 0; }

 private:
  FILE* fFile;
  bool fFailed = false;
};

// The name is kept as an offset because moving a PendingFile into the vector can relocate the
// characters of path, which would leave a stored pointer dangling.
struct PendingFile {
  std::string path;
  size_t nameOffset;  // where the base name starts in path
  uint32_t nameLength;
  const char* Name() const { return path.c_str() + nameOffset; }
  uint32_t size;
};

// Measures one file for the archive. False (after a message) when it cannot
// go in.
bool MeasureFile(const char* path, PendingFile* out) {
  struct stat info;
  if (stat(path, &info) != 0) {
    fprintf(stderr, "kiv: cannot stat file '%s'\n", path);
    return false;
  }
  // Takes the reason from the first check that fails. A negative st_size becomes huge when cast to
  // unsigned and is caught by the size limit too, so the 32-bit cast further down loses nothing.
  int error = 0;
  if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (static_cast<uint64_t>(info.st_size) > 0x7FFFFFF0u) {
    error = EFBIG;  // offsets are signed 32-bit
  } else if (access(path, R_OK) != 0) {
    error = errno;
  }
  if (error != 0) {
    fprintf(stderr, "kiv: cannot serialize file '%s' (%s)\n", path, strerror(error));
    return false;
  }
  out->path = path;
  out->nameOffset = static_cast<size_t>(BaseName(path) - path);
  out->nameLength = static_cast<uint32_t>(strlen(out->Name()));
  out->size = static_cast<uint32_t>(info.st_size);
  return true;
}

// Copies exactly size bytes of path; whatever cannot be read is written as
// zeros so that the records after it stay where the index says.
bool WriteFileData(ArchiveWriter& writer, const PendingFile& file) {
  FILE* in = fopen(file.path.c_str(), "rb");
  if (in == nullptr) {
    fprintf(stderr, "kiv: cannot serialize file '%s' (%s)\n", file.path.c_str(), strerror(errno));
    writer.Zeros(file.size);
    return false;
  }
  char buffer[64 * 1024];
  uint64_t left = file.size;
  // Reads no more than the measured size, so a file that has grown since is cut to it. A result of
  // 0 means either an early end or a read error; ferror tells them apart afterwards.
  while (left > 0) {
    size_t got = fread(buffer, 1, std::min<uint64_t>(left, sizeof buffer), in);
    if (got == 0) {
      break;
    }
    writer.Bytes(buffer, got);
    left -= got;
  }
  bool ok = left == 0 && ferror(in) == 0;
  if (!ok) {
    fprintf(stderr, "kiv: cannot serialize file '%s' (%s)\n", file.path.c_str(),
            ferror(in) ? strerror(EIO) : "file changed while archiving");
    // If 6 of 10 measured bytes were read, 4 zeros go out here and the caller adds its usual 2
    // bytes of padding, so the record has the length already announced.
    writer.Zeros(left);
  }
  fclose(in);
  return ok;
}

// Works in two passes over the same list: the measured sizes fix the offsets in the index, then
// the data loop must write the records in that order and at those sizes. A file that is left out
// or only partly read makes the result false, but the archive is still written.
bool WriteArchive(const char* archivePath, const std::vector<std::string>& paths) {
  std::vector<PendingFile> files;
  files.reserve(paths.size());
  bool ok = true;
  // Measure first: offsets depend on the index, which holds only the files
  // that go in.
  uint64_t indexLength = 4;
  uint64_t dataLength = 0;
  for (const std::string& path : paths) {
    PendingFile file;
    if (!MeasureFile(path.c_str(), &file)) {
      ok = false;
      continue;
    }
    // Three words plus the name with its terminator and padding. A 5-letter name takes 12 + 8 = 20
    // bytes, and this gives 16 + 4. It must agree with nameBytes in the index loop.
    indexLength += 16 + (file.nameLength & ~3u);
    dataLength += 12 + Padded(file.size);
    files.push_back(std::move(file));
  }
  // The 12 bytes are the magic, the index tag and the index length. Bounding the sum keeps each
  // offset within a signed 32-bit word. The check comes before fopen, which truncates, so a
  // refusal leaves an existing archive alone.
  if (12 + indexLength + dataLength > 0x7FFFFFFFu) {
    fprintf(stderr, "kiv: archive '%s' would be too large\n", archivePath);
    return false;
  }

  FILE* out = fopen(archivePath, "wb");
  if (out == nullptr) {
    fprintf(stderr, "kiv: cannot open archive '%s' for writing\n", archivePath);
    return false;
  }
  ArchiveWriter writer(out);
  writer.Bytes(Vun::Archive::kMagic, sizeof Vun::Archive::kMagic);

  writer.Word(Vun::Archive::kIndexTag);
  writer.Word(static_cast<uint32_t>(indexLength));
  writer.Word(static_cast<uint32_t>(files.size()));
  // The first data record follows the index directly. One file with a 5-letter name gives
  // indexLength 4 + 20 = 24 and offset 36; if it holds 10 bytes, the next record would start at 36
  // + 12 + 12 = 60.
  uint64_t offset = 12 + indexLength;
  for (const PendingFile& file : files) {
    writer.Word(Vun::Archive::kFileType);
    writer.Word(static_cast<uint32_t>(offset));
    writer.Word(file.nameLength);
    uint64_t nameBytes = Padded(uint64_t{file.nameLength} + 1);
    writer.Bytes(file.Name(), file.nameLength);
    writer.Zeros(nameBytes - file.nameLength);
    offset += 12 + Padded(file.size);
  }

  for (const PendingFile& file : files) {
    writer.Word(Vun::Archive::kDataTag);
    writer.Word(static_cast<uint32_t>(Padded(file.size) + 4));
    writer.Word(file.size);
    if (!WriteFileData(writer, file)) {
      ok = false;
    }
    writer.Zeros(Padded(file.size) - file.size);
  }

  writer.Word(Vun::Archive::kEndTag);
  writer.Word(0);
  bool writeFailed = writer.Failed();
  // Closing flushes what is still buffered, so a full disk may show up only here.
  if (fclose(out) != 0) {
    writeFailed = true;
  }
  if (writeFailed) {
    fprintf(stderr, "kiv: cannot write archive '%s'\n", archivePath);
    return false;
  }
  return ok;
}

// Opens archivePath for the tool operations, with their messages. Null when
// the operation ends here.
std::unique_ptr<Vun::Archive> OpenForTool(const char* archivePath) {
  int descriptor = open(archivePath, O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) {
    fprintf(stderr, "kiv: cannot open archive '%s'\n", archivePath);
    return nullptr;
  }
  struct stat info;
  if (fstat(descriptor, &info) != 0) {
    fprintf(stderr, "kiv: cannot stat archive '%s'\n", archivePath);
    close(descriptor);
    return nullptr;
  }
  auto archive = std::make_unique<Vun::Archive>(nullptr, descriptor);
  // The mapping outlives the descriptor, so one close here serves each outcome of the switch.
  close(descriptor);
  switch (archive->GetState()) {
    case Vun::Archive::State::kValid:
      return archive;
    // Ends the operation without a message; the other failing states share the one after the
    // switch.
    case Vun::Archive::State::kNoIndex:
      return nullptr;
    case Vun::Archive::State::kUnmapped:
    case Vun::Archive::State::kNotArchive:
    case Vun::Archive::State::kCorruptIndex:
      break;
  }
  fprintf(stderr, "kiv: file '%s' is not a kiv archive\n", archivePath);
  return nullptr;
}

bool ExtractEntry(const std::string& outputPath, const Vun::Archive::Entry& entry) {
  // A shared writable mapping needs a descriptor that is open for reading as well. O_TRUNC makes a
  // later entry of the same name replace an earlier one.
  int descriptor = open(outputPath.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (descriptor < 0) {
    fprintf(stderr, "kiv: cannot open '%s' for writing\n", outputPath.c_str());
    return false;
  }
  bool ok = true;
  // An empty entry is finished once the file is created: neither posix_fallocate nor a mapping
  // accepts length 0.
  if (entry.fSize > 0) {
    // Reserve the blocks first: a shared mapping over a file the disk cannot
    // hold faults on the first write instead of reporting an error.
    void* target = posix_fallocate(descriptor, 0, entry.fSize) == 0
                       ? Vun_MapFile(descriptor, 0, entry.fSize, true)
                       : nullptr;
    if (target == nullptr) {
      fprintf(stderr, "kiv: cannot map '%s' for writing\n", outputPath.c_str());
      ok = false;
    } else {
      memcpy(target, entry.fData, entry.fSize);
      Vun_UnmapFile(target, entry.fSize);
    }
  }
  if (close(descriptor) != 0) {
    ok = false;
  }
  return ok;
}

}  // namespace

bool Vun_ArchiveCreate(const char* archivePath, int count, const char* const* paths) {
  if (archivePath == nullptr || count < 0 || (count > 0 && paths == nullptr)) {
    return false;
  }
  std::vector<std::string> files;
  std::string tempDirectory;
  if (Vun_FileExists(archivePath)) {
    // Merge: the old entries and the new files meet in a scratch directory,
    // where a new file replaces an old entry of the same name.
    std::string pathTemplate = std::string(Vun_GetTempDirectory()) + "/kiv.XXXXXX";
    tempDirectory = Vun_MakeTempDirectory(pathTemplate.c_str());
    if (tempDirectory.empty()) {
      fprintf(stderr, "kiv: cannot create a temporary directory in '%s'\n", Vun_GetTempDirectory());
      return false;
    }
    int errors = 0;
    Vun_ArchiveExtract(tempDirectory.c_str(), archivePath, &errors);
    for (int i = 0; i < count; ++i) {
      std::string target = tempDirectory + "/" + BaseName(paths[i]);
      // A failed copy ends the merge before WriteArchive opens the archive, so the old one stays
      // as it was.
      if (!Vun_CopyFile(paths[i], target.c_str())) {
        fprintf(stderr, "kiv: cannot open '%s' for reading\n", paths[i]);
        Vun_DeleteDirectory(tempDirectory.c_str());
        return false;
      }
    }
    files = Vun_ListDirectory(tempDirectory.c_str());
    // WriteArchive stands first so that it runs even when extraction counted errors; those only
    // turn the result false. Extraction has destroyed its Archive by now, so nothing still reads
    // the file being truncated.
    bool ok = WriteArchive(archivePath, files) && errors == 0;
    Vun_DeleteDirectory(tempDirectory.c_str());
    return ok;
  }
  // Without a merge, two paths with the same base name become two entries.
  for (int i = 0; i < count; ++i) {
    files.emplace_back(paths[i]);
  }
  return WriteArchive(archivePath, files);
}

int Vun_ArchiveExtract(const char* directory, const char* archivePath, int* errors) {
  int failed = 0;
  int visited = 0;
  std::unique_ptr<Vun::Archive> archive = OpenForTool(archivePath);
  if (archive == nullptr) {
    // An archive that cannot be used counts as one error with nothing visited, which is how a
    // merge learns of it.
    failed = 1;
  } else {
    for (uint64_t i = 0; i < archive->GetCount(); ++i) {
      const Vun::Archive::Entry& entry = archive->GetEntry(i);
      if (entry.fData == nullptr) {
        fprintf(stderr, "kiv: entry '%s' is corrupted\n", entry.fName);
        ++failed;
        continue;
      }
      // Counted before the name check, so a refused entry adds to both visited and failed.
      ++visited;
      if (!IsSafeEntryName(entry.fName)) {
        fprintf(stderr, "kiv: refusing entry name '%s'\n", entry.fName);
        ++failed;
        continue;
      }
      std::string outputPath = std::string(directory) + "/" + entry.fName;
      if (!ExtractEntry(outputPath, entry)) {
        ++failed;
      }
    }
  }
  if (errors != nullptr) {
    *errors = failed;
  }
  return visited;
}

bool Vun_ArchiveList(const char* archivePath) {
  std::unique_ptr<Vun::Archive> archive = OpenForTool(archivePath);
  if (archive == nullptr) {
    return false;
  }
  bool ok = true;
  for (uint64_t i = 0; i < archive->GetCount(); ++i) {
    const Vun::Archive::Entry& entry = archive->GetEntry(i);
    if (entry.fData == nullptr) {
      fprintf(stderr, "kiv: entry '%s' is corrupted\n", entry.fName);
      // One bad entry makes the result false, but the rest are still listed.
      ok = false;
      continue;
    }
    printf("%7u %s\n", entry.fSize, entry.fName);
  }
  return ok;
}
