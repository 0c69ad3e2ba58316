/*
 * Wraps C library and POSIX calls for opening, mapping, copying, listing and deleting files, and
 * builds two stricter paths on top. For reading, Vun_OpenRegularFile opens a path, checks type and
 * size on the open descriptor and hands it to ReadRegular, which fills the caller's container. For
 * writing, Vun_SafeFile collects bytes in a new file that Commit renames over the target. Its
 * calls run in order: Create or CreateAt, then Write or Stream, then Commit; Discard undoes what
 * was not committed. WriteAll is the write loop that Vun_CopyFile and Vun_SafeFile::Write share.
 */
#include "Vun_File.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <limits.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

FILE* Vun_FileOpen(const char* path, const char* mode) { return fopen(path, mode); }

int Vun_FileClose(FILE* file) { return fclose(file); }

int Vun_FileOpenDescriptor(const char* path, int flags, int mode) { return open(path, flags, mode); }

int Vun_FileCloseDescriptor(int descriptor) { return close(descriptor); }

int Vun_FileLstat(const char* path, struct stat* info) { return lstat(path, info); }

bool Vun_FileExists(const char* path) {
  struct stat info;
  // stat follows links, so a link whose target is gone counts as missing.
  return path != nullptr && stat(path, &info) == 0;
}

bool Vun_FileExists(const char* path, char** failedPath) {
  bool exists = Vun_FileExists(path);
  // failedPath is left untouched when the path exists or is null, so a caller that frees it must
  // set it to null first.
  if (!exists && failedPath != nullptr && path != nullptr) {
    *failedPath = strdup(path);
  }
  return exists;
}

void* Vun_MapFile(int descriptor, size_t offset, size_t length, bool writable) {
  if (length == 0) {
    return nullptr;
  }
  int protection = PROT_READ | (writable ? PROT_WRITE : 0);
  // MAP_SHARED carries stores through to the file, which Vun_SyncMappedFile relies on. mmap wants
  // a page-aligned offset: with 4096-byte pages 8192 works and 100 fails.
  void* address = mmap(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off_t>(offset));
  return address == MAP_FAILED ? nullptr : address;
}

// Null counts as success, so the result of a failed or empty Vun_MapFile can be passed straight
// back.
int Vun_UnmapFile(void* address, size_t length) {
  return address == nullptr ? 0 : munmap(address, length);
}

int Vun_SyncMappedFile(void* address, size_t length) {
  return address == nullptr ? 0 : msync(address, length, MS_SYNC);
}

namespace {

// Writes all n bytes, resuming after short writes and interruptions.
bool WriteAll(int descriptor, const char* bytes, size_t n) {
  while (n > 0) {
    ssize_t written = write(descriptor, bytes, n);
    if (written < 0 && errno == EINTR) {
      continue;
    }
    // A result of 0 ends the loop as a failure, since retrying could spin for ever. It may leave
    // errno unset, which Vun_SafeFile::Write allows for.
    if (written <= 0) {
      return false;
    }
    bytes += written;
    n -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

int Vun_CopyFile(const char* from, const char* to) {
  FILE* source = fopen(from, "rb");
  if (source == nullptr) {
    printf("Vun_CopyFile: failed to open '%s' for reading\n", from);
    return 0;
  }
  FILE* target = fopen(to, "wb");
  if (target == nullptr) {
    printf("Vun_CopyFile: failed to open '%s' for writing\n", to);
    fclose(source);
    return 0;
  }
  // The streams serve for opening and closing; the bytes go through the descriptors, so nothing
  // sits in a stdio buffer.
  int in = fileno(source);
  int out = fileno(target);
  bool ok = true;
  char buffer[1024];
  for (;;) {
    ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got < 0) {
      ok = false;  // a read error is not the end of the file
      break;
    }
    if (got == 0) {
      break;
    }
    if (!WriteAll(out, buffer, static_cast<size_t>(got))) {
      ok = false;
      break;
    }
  }
  fclose(source);
  // Closing can report a write error the system had held back, so its result counts even after a
  // clean loop.
  if (fclose(target) != 0) {
    ok = false;
  }
  return ok ? 1 : 0;
}

// Tries the full path first and climbs only on ENOENT. For "a/b/c" with nothing there, the calls
// go down to "a", create it, then create "a/b" and "a/b/c" as the recursion returns.
bool Vun_MakeDirectories(const char* path) {
  if (path == nullptr || *path == '\0') {
    return false;
  }
  if (mkdir(path, 0755) == 0 || errno == EEXIST) {
    return true;
  }
  if (errno != ENOENT) {
    return false;
  }
  const char* slash = strrchr(path, '/');
  // No parent is left to create, either because the path is a bare name or because its parent is
  // the root; this also ends the recursion.
  if (slash == nullptr || slash == path) {
    return false;
  }
  std::string parent(path, static_cast<size_t>(slash - path));
  if (!Vun_MakeDirectories(parent.c_str())) {
    return false;
  }
  return mkdir(path, 0755) == 0 || errno == EEXIST;
}

// Compares whole components, so "..x" and "a..b" pass while "a/.." fails. Empty components, as in
// "a//b", have length 0 and pass too.
bool Vun_NameStaysInside(const char* name) {
    if (name == nullptr) {
        return true;
    }
    for (const char* at = name; *at != '\0';) {
        const char* end = strchr(at, '/');
        const size_t length = end ? static_cast<size_t>(end - at) : strlen(at);
        if (length == 2 && at[0] == '.' && at[1] == '.') {
            return false;
        }
        at += length;
        if (*at == '/') {
            ++at;
        }
    }
    return true;
}

bool Vun_DeleteFile(const char* path) { return path != nullptr && unlink(path) == 0; }

bool Vun_IsDirectory(const char* path) {
  if (path == nullptr) {
    return false;
  }
  // Opening needs read permission, so a directory the process may not read gives false as well.
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    return false;
  }
  closedir(dir);
  return true;
}

std::vector<std::string> Vun_ListDirectory(const char* path) {
  std::vector<std::string> result;
  if (path == nullptr) {
    return result;
  }
  DIR* dir = opendir(path);
  if (dir == nullptr) {
    return result;
  }
  while (const dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
      continue;
    }
    std::string full(path);
    full += '/';
    full += name;
    result.push_back(std::move(full));
  }
  closedir(dir);
  return result;
}

namespace {

// A real directory, not a symbolic link to one.
bool IsRealDirectory(const char* path) {
  struct stat info;
  return lstat(path, &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

bool Vun_DeleteDirectory(const char* path) {
  if (path == nullptr) {
    return false;
  }
  // Never descend through a link: its target lies outside the tree.
  struct stat info;
  if (lstat(path, &info) != 0) {
    return false;
  }
  if (!S_ISDIR(info.st_mode)) {
    if (S_ISLNK(info.st_mode)) {
      fprintf(stderr, "Vun_DeleteDirectory: failed for '%s'\n", path);
    }
    return false;
  }
  // The list is complete before the first removal, so deleting does not disturb a running readdir.
  // The first entry that fails ends the loop.
  for (const std::string& entry : Vun_ListDirectory(path)) {
    const char* entryPath = entry.c_str();
    bool ok = IsRealDirectory(entryPath) ? Vun_DeleteDirectory(entryPath) : unlink(entryPath) == 0;
    if (!ok) {
      fprintf(stderr, "Vun_DeleteDirectory: failed for '%s'\n", entryPath);
      break;
    }
  }
  // This call alone decides the result: rmdir refuses a folder that still has entries, so an entry
  // left behind by the loop turns into false.
  return rmdir(path) == 0;
}

int32_t Vun_WriteFile(const char* path, const void* bytes, int32_t length) {
  if (path == nullptr || length < 0 || (bytes == nullptr && length > 0)) {
    return 0;
  }
  FILE* file = fopen(path, "wb");
  if (file == nullptr) {
    return 0;
  }
  // A length of 0 still creates or empties the file and returns 0, the same value as a failure.
  size_t written = length > 0 ? fwrite(bytes, 1, static_cast<size_t>(length), file) : 0;
  if (fclose(file) != 0) {
    return 0;
  }
  return static_cast<int32_t>(written);
}

namespace {

// Eight letters or digits nobody can foresee, so that a name made from them
// is free unless someone raced for it.
std::string FreshEnding() {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static std::atomic<uint64_t> sCounter{0};
  unsigned char random[8] = {0};
  // GRND_NONBLOCK makes the call fail rather than wait when the system's random pool is not ready;
  // the clock, process id and counter then stand in. The counter keeps two calls within one clock
  // tick apart.
  if (getrandom(random, sizeof random, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof random)) {
    timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    uint64_t mix = (static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30)) +
                   (static_cast<uint64_t>(getpid()) << 40) + sCounter.fetch_add(1) * 0x9E3779B97F4A7C15ull;
    for (unsigned char& byte : random) {
      mix ^= mix >> 29;
      mix *= 0xBF58476D1CE4E5B9ull;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string ending;
  for (unsigned char byte : random) {
    // The size less one leaves out the terminating NUL, giving 62 characters. A byte of 200 gives
    // 200 % 62 = 14, the letter "o".
    ending += kAlphabet[byte % (sizeof kAlphabet - 1)];
  }
  return ending;
}

}  // namespace

Vun_SafeFile::~Vun_SafeFile() { Discard(); }

// Fields are set only after the open succeeds, so a failed try leaves the object empty and errno
// as openat set it, which Create reads to decide on a retry.
bool Vun_SafeFile::Open(int folder, const std::string& name, const char* target, int mode) {
  // O_EXCL refuses every name already taken, a link (even one that leads
  // nowhere) and a pipe among them; so nothing is followed or waited on.
  const int descriptor =
      openat(folder, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode);
  if (descriptor < 0) {
    return false;
  }
  fFolder = folder;
  fDescriptor = descriptor;
  fName = name;
  fTarget = target;
  return true;
}

bool Vun_SafeFile::Create(const char* target, int mode) {
  Discard();
  if (target == nullptr || target[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  // Splits the target so the new file lands in the same folder, since a rename cannot cross file
  // systems. "saves/a.json" gives folder "saves/" and leaf "a.json"; a bare "a.json" leaves the
  // folder empty, and "saves/" has no leaf and is refused.
  std::string folder(target);
  std::string leaf;
  const size_t slash = folder.rfind('/');
  if (slash == std::string::npos) {
    leaf.swap(folder);
  } else {
    leaf = folder.substr(slash + 1);
    folder.erase(slash + 1);
  }
  if (leaf.empty()) {
    errno = EISDIR;
    return false;
  }
  // The new name stays within the longest name a folder takes.
  constexpr size_t kEnding = 1 + 8 + 4;  // ".", the fresh letters, ".tmp"
  // With a NAME_MAX of 255 the leaf is cut to 242 bytes, and the 13 of the ending fill the rest.
  // Only the temporary name is shortened; fTarget keeps the full one.
  if (leaf.size() > NAME_MAX - kEnding) {
    leaf.resize(NAME_MAX - kEnding);
  }
  // Only a name already taken is worth another try with fresh letters; other errors would repeat.
  // After 64 tries errno is still EEXIST.
  for (int attempt = 0; attempt < 64; ++attempt) {
    if (Open(AT_FDCWD, folder + leaf + "." + FreshEnding() + ".tmp", target, mode)) {
      return true;
    }
    if (errno != EEXIST) {
      return false;
    }
  }
  return false;
}

// The caller chose the name, so there is one try. The folder descriptor is kept but not
// duplicated: it must stay open until Commit or Discard has run, the destructor's call included.
bool Vun_SafeFile::CreateAt(int folder, const char* name, const char* target, int mode) {
  Discard();
  if (name == nullptr || target == nullptr || name[0] == '\0' || target[0] == '\0') {
    errno = ENOENT;
    return false;
  }
  return Open(folder, name, target, mode);
}

// Made on first use and then reused. The stream takes over the descriptor, so Close and Discard
// call either fclose or close, never both.
FILE* Vun_SafeFile::Stream() {
  if (fStream == nullptr && fDescriptor >= 0) {
    fStream = fdopen(fDescriptor, "wb");
  }
  return fStream;
}

bool Vun_SafeFile::Write(const void* bytes, size_t length) {
  // Once a stream exists, direct writes could overtake bytes still in its buffer, so they are
  // refused.
  if (fDescriptor < 0 || fStream != nullptr) {
    errno = EBADF;
    return false;
  }
  errno = 0;
  if (!WriteAll(fDescriptor, static_cast<const char*>(bytes), length)) {
    if (errno == 0) {
      errno = EIO;
    }
    return false;
  }
  return true;
}

// Keeps the first error and releases the handle even after a failure. fName stays set, so that
// Commit can rename the file or Discard can remove it.
bool Vun_SafeFile::Close() {
  bool ok = true;
  int error = 0;
  if (fStream != nullptr) {
    if (fflush(fStream) != 0 || ferror(fStream)) {
      ok = false;
      error = errno != 0 ? errno : EIO;
    }
  }
  // The flush above must come first, because fsync reaches only bytes that have left the stream's
  // buffer.
  if (ok && fsync(fDescriptor) != 0) {
    ok = false;
    error = errno;
  }
  const int closed = fStream != nullptr ? fclose(fStream) : close(fDescriptor);
  if (ok && closed != 0) {
    ok = false;
    error = errno;
  }
  fStream = nullptr;
  fDescriptor = -1;
  errno = error;
  return ok;
}

bool Vun_SafeFile::Commit() {
  if (fDescriptor < 0) {
    errno = EBADF;
    return false;
  }
  // Cleared so that a stale value is not reported: if the stream's error flag was raised by an
  // earlier write and errno is still 0, Close reports EIO.
  errno = 0;
  // The rename replaces whatever holds the target's name, a link or a pipe
  // too, and never writes through it.
  if (!Close() || renameat(fFolder, fName.c_str(), fFolder, fTarget.c_str()) != 0) {
    const int error = errno != 0 ? errno : EIO;
    Discard();
    errno = error;
    return false;
  }
  // The file now bears the target's name. With fName empty, the Discard in the destructor has
  // nothing to unlink.
  fName.clear();
  fTarget.clear();
  return true;
}

// Runs in the destructor and at the start of Create, so it restores errno and does nothing harmful
// when repeated on an empty object.
void Vun_SafeFile::Discard() {
  const int error = errno;
  if (fStream != nullptr) {
    fclose(fStream);
  } else if (fDescriptor >= 0) {
    close(fDescriptor);
  }
  fStream = nullptr;
  fDescriptor = -1;
  if (!fName.empty()) {
    unlinkat(fFolder, fName.c_str(), 0);
  }
  fName.clear();
  fTarget.clear();
  errno = error;
}

// The first failing step skips the rest, and the destructor then removes the new file with errno
// preserved.
bool Vun_WriteFileSafely(const char* path, const void* bytes, size_t length, int mode) {
  Vun_SafeFile file;
  return file.Create(path, mode) && file.Write(bytes, length) && file.Commit();
}

std::string Vun_MakeTempDirectory(const char* pathTemplate) {
  if (pathTemplate == nullptr) {
    return std::string();
  }
  // mkdtemp writes the chosen letters over the template, so it works on a copy.
  std::string path(pathTemplate);
  if (mkdtemp(path.data()) == nullptr) {
    return std::string();
  }
  return path;
}

const char* Vun_GetTempDirectory() { return "/tmp"; }

namespace {

// Why the status does not describe a regular file of at most limit bytes;
// empty when it does.
std::string Refusal(const struct stat& info, size_t limit) {
  if (S_ISDIR(info.st_mode)) {
    return "it is a folder";
  }
  if (!S_ISREG(info.st_mode)) {
    return "it is not a regular file";
  }
  // The sign is tested before the cast, which would turn a negative size into a huge one. A size
  // equal to limit is accepted.
  if (info.st_size < 0 || static_cast<uint64_t>(info.st_size) > limit) {
    return "it is larger than " + std::to_string(limit) + " bytes";
  }
  return std::string();
}

void Tell(std::string* why, const std::string& reason) {
  if (why != nullptr) {
    *why = reason;
  }
}

// Reads until end of file instead of trusting the reported size, which is only the first guess.
// For 100000 bytes and a limit of 1048576, the first read can fill the buffer, it grows to 165536,
// the next read returns 0, and the final resize trims it to 100000.
template <typename Bytes>
bool ReadRegular(const char* path, size_t limit, Bytes& bytes, std::string* why) {
  bytes.clear();
  const int descriptor = Vun_OpenRegularFile(path, limit, why);
  if (descriptor < 0) {
    return false;
  }
  struct stat info;
  const bool known = fstat(descriptor, &info) == 0;
  try {
    bytes.resize(known ? static_cast<size_t>(info.st_size) : 0);
    size_t filled = 0;
    for (;;) {
      if (filled == bytes.size()) {
        // The file may have grown: one byte past the limit tells.
        const size_t next = std::min(limit + 1, filled + std::max<size_t>(filled / 2, 65536));
        // The buffer already holds limit + 1 bytes, enough to prove the file too large.
        if (next == filled) {
          break;
        }
        bytes.resize(next);
      }
      const ssize_t n = read(descriptor, &bytes[filled], bytes.size() - filled);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        Tell(why, std::strerror(errno));
        close(descriptor);
        bytes.clear();
        return false;
      }
      if (n == 0) {
        break;
      }
      filled += static_cast<size_t>(n);
    }
    close(descriptor);
    if (filled > limit) {
      Tell(why, "it is larger than " + std::to_string(limit) + " bytes");
      bytes.clear();
      return false;
    }
    bytes.resize(filled);
  } catch (const std::bad_alloc&) {
    close(descriptor);
    bytes.clear();
    Tell(why, "it is too large to be held in memory");
    return false;
  }
  return true;
}

}  // namespace

int Vun_OpenRegularFile(const char* path, size_t limit, std::string* why) {
  if (path == nullptr || path[0] == '\0') {
    Tell(why, std::strerror(ENOENT));
    return -1;
  }
  // Non-blocking, so that a pipe without a writer cannot hold the open.
  const int descriptor = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) {
    Tell(why, std::strerror(errno));
    return -1;
  }
  struct stat info;
  // Checking the descriptor rather than the path means the file judged here is the very one the
  // caller will read.
  std::string reason = fstat(descriptor, &info) == 0 ? Refusal(info, limit) : std::string(std::strerror(errno));
  if (!reason.empty()) {
    close(descriptor);
    Tell(why, reason);
    return -1;
  }
  // Reads of a regular file block as usual.
  const int flags = fcntl(descriptor, F_GETFL);
  if (flags != -1) {
    fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK);
  }
  return descriptor;
}

bool Vun_ReadRegularFile(const char* path, size_t limit, std::string& bytes, std::string* why) {
  return ReadRegular(path, limit, bytes, why);
}

bool Vun_ReadRegularFile(const char* path, size_t limit, std::vector<uint8_t>& bytes, std::string* why) {
  return ReadRegular(path, limit, bytes, why);
}

bool Vun_IsRegularFile(const char* path, size_t limit, std::string* why) {
  struct stat info;
  if (path == nullptr || stat(path, &info) != 0) {
    Tell(why, std::strerror(path == nullptr ? ENOENT : errno));
    return false;
  }
  const std::string reason = Refusal(info, limit);
  // Sets why to an empty string on success, whereas Vun_OpenRegularFile leaves it alone then.
  Tell(why, reason);
  return reason.empty();
}
