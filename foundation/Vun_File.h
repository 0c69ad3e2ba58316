// Portable file helpers over the C library and POSIX.
//
// Paths are UTF-8 C strings with "/" as the separator. No function raises or
// throws: every failure is a return value. Only Vun_CopyFile and
// Vun_DeleteDirectory print, each with its own message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct stat;

// Direct wrappers: same arguments, results and error conventions as fopen,
// fclose, open, close and lstat.
FILE* Vun_FileOpen(const char* path, const char* mode);
int Vun_FileClose(FILE* file);
int Vun_FileOpenDescriptor(const char* path, int flags, int mode);
int Vun_FileCloseDescriptor(int descriptor);
int Vun_FileLstat(const char* path, struct stat* info);

// True when stat of path succeeds.
bool Vun_FileExists(const char* path);
// As above; when the test fails and failedPath is given, it receives a heap
// copy of path (malloc) that the caller frees.
bool Vun_FileExists(const char* path, char** failedPath);

// A shared mapping of length bytes at offset, readable and, when writable is
// true, writable. Length 0 or a failed mapping gives null.
void* Vun_MapFile(int descriptor, size_t offset, size_t length, bool writable);
// Null address: 0; otherwise the result of munmap.
int Vun_UnmapFile(void* address, size_t length);
// Null address: 0; otherwise the result of a synchronous msync.
int Vun_SyncMappedFile(void* address, size_t length);

// Copies the bytes of from into to (created or truncated). Returns 1 only
// when every byte arrived and the target was closed cleanly; a read, write or
// close error gives 0 (and may leave a partial target).
int Vun_CopyFile(const char* from, const char* to);

// Creates path and any missing parents (mode 0755). True when path exists as
// a directory afterwards or already did.
bool Vun_MakeDirectories(const char* path);

// True when name, read against a folder, names that folder or something
// inside it: it has no ".." component. "sub/x.png", "./x.png" and "/x.png"
// (a leading "/" is only a separator there) stay inside; "../x.png" and
// "sub/../x.png" do not (after a linked "sub", ".." is the link target's
// parent, so no ".." is taken on trust).
bool Vun_NameStaysInside(const char* name);

// True when unlinking succeeds.
bool Vun_DeleteFile(const char* path);

// True when path can be opened as a directory (symbolic links are followed).
bool Vun_IsDirectory(const char* path);

// Full paths (path "/" name) of the directory's entries in the order the
// system returns them, without "." and "..". Unreadable: empty list.
std::vector<std::string> Vun_ListDirectory(const char* path);

// Deletes the directory tree at path. Symbolic links inside the tree are
// removed, never followed; a path that is itself a symbolic link is refused.
// True when path itself was removed.
bool Vun_DeleteDirectory(const char* path);

// Writes length bytes to path ("wb"). Returns the number of bytes written;
// 0 when path cannot be opened or length is negative.
int32_t Vun_WriteFile(const char* path, const void* bytes, int32_t length);

// Files read from outside (images, JSON and scene files, sounds) are read only
// when they are regular files no larger than their kind's limit: a folder, a
// device or a pipe could be read for ever, or block.
constexpr size_t kVunImageFileLimit = size_t(256) << 20;
constexpr size_t kVunDataFileLimit = size_t(64) << 20;
constexpr size_t kVunSoundFileLimit = size_t(1) << 30;

// A descriptor open for reading on path when it is a regular file of at most
// limit bytes; otherwise -1, with the reason in why when given ("it is a
// folder", "it is not a regular file", "it is larger than N bytes" or the
// system's error text).
// Opening never blocks.
int Vun_OpenRegularFile(const char* path, size_t limit, std::string* why);
// The whole of such a file in bytes; false with the reason otherwise (also
// when the file grew past limit while it was read).
bool Vun_ReadRegularFile(const char* path, size_t limit, std::string& bytes, std::string* why);
bool Vun_ReadRegularFile(const char* path, size_t limit, std::vector<uint8_t>& bytes, std::string* why);
// Whether path is such a file, for readers that open the path themselves.
bool Vun_IsRegularFile(const char* path, size_t limit, std::string* why);

// Files the engine saves (preferences, stores, caches, downloads, pictures,
// recordings) are written the safe way, whatever a previous run, another
// program or a person left in their folders: into a new file beside the
// target, created exclusively under a fresh name (never opened when anything,
// a link or a pipe too, holds that name), flushed to the disk, then renamed
// over the target. A reader finds the old content or the whole new one; a
// link at the target's name is replaced, never written through; nothing
// waits on a pipe or a device at either name. A failure leaves the target as
// it was and removes the new file; errno then tells why.
//
//   Vun_SafeFile file;
//   if (file.Create(path) && file.Write(bytes, n) && file.Commit()) { ... }
class Vun_SafeFile {
 public:
  Vun_SafeFile() = default;
  // Removes a file that was not committed.
  ~Vun_SafeFile();
  Vun_SafeFile(const Vun_SafeFile&) = delete;
  Vun_SafeFile& operator=(const Vun_SafeFile&) = delete;

  // Creates the new file in target's folder, readable and writable as mode
  // says less the umask, under the target's name with a fresh ending.
  bool Create(const char* target, int mode = 0666);
  // As Create, in the folder open at folder (target and name are read against
  // it) under the given name, which must be free.
  bool CreateAt(int folder, const char* name, const char* target, int mode = 0666);

  // The new file's descriptor (-1 when none is open), and the name it has
  // until it is committed.
  int Descriptor() const { return fDescriptor; }
  const std::string& Name() const { return fName; }
  // A stream over the descriptor, for writers that take one; the file is
  // then written through it alone.
  FILE* Stream();

  // Writes every byte, resuming after short writes and interruptions.
  bool Write(const void* bytes, size_t length);
  // Flushes the file to the disk, closes it and renames it over the target.
  bool Commit();
  // Closes and removes the new file; the target stays as it was.
  void Discard();

 private:
  bool Open(int folder, const std::string& name, const char* target, int mode);
  bool Close();

  int fFolder = -1;
  int fDescriptor = -1;
  FILE* fStream = nullptr;
  std::string fName;
  std::string fTarget;
};

// The whole of bytes as path's new content, the safe way above. False (with
// errno) when it failed; the old content then stays.
bool Vun_WriteFileSafely(const char* path, const void* bytes, size_t length, int mode = 0666);

// Creates a unique directory from a template ending in "XXXXXX" (as mkdtemp)
// and returns its path, or an empty string on failure.
std::string Vun_MakeTempDirectory(const char* pathTemplate);

// The directory for temporary files: "/tmp".
const char* Vun_GetTempDirectory();
