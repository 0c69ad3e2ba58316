/*
 * Wraps POSIX and stdio file calls and adds helpers that copy, map, list, create and delete files
 * and directories. Failures are reported through the return value, whose meaning differs:
 * Vun_CopyFile gives 1 for success, Vun_FileClose gives 0. Listing yields paths that start with
 * the given directory, which the recursive deletion passes back to itself, while making
 * directories recurses the other way, towards the parent.
 */
#include "Vun_File.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

FILE* Vun_FileOpen(const char* path, const char* mode) { return fopen(path, mode); }

int Vun_FileClose(FILE* file) { return fclose(file); }

int Vun_FileOpenDescriptor(const char* path, int flags, int mode) { return open(path, flags, mode); }

int Vun_FileCloseDescriptor(int descriptor) { return close(descriptor); }

int Vun_FileLstat(const char* path, struct stat* info) { return lstat(path, info); }

bool Vun_FileExists(const char* path) {
  struct stat info;
  return path != nullptr && stat(path, &info) == 0;
}

// When the file is missing, *failedPath receives a strdup copy that the caller must free. It stays
// untouched when the file exists or path is null, so set it to null beforehand.
bool Vun_FileExists(const char* path, char** failedPath) {
  bool exists = Vun_FileExists(path);
  if (!exists && failedPath != nullptr && path != nullptr) {
    *failedPath = strdup(path);
  }
  return exists;
}

// The offset must be a multiple of the page size, or mmap fails and the result is null. MAP_SHARED
// makes writes to the memory reach the file.
void* Vun_MapFile(int descriptor, size_t offset, size_t length, bool writable) {
  if (length == 0) {
    return nullptr;
  }
  int protection = PROT_READ | (writable ? PROT_WRITE : 0);
  void* address = mmap(nullptr, length, protection, MAP_SHARED, descriptor, static_cast<off_t>(offset));
  // mmap reports failure as MAP_FAILED, not null. With null instead, the unmap and sync functions
  // can be called on a failed mapping and return 0.
  return address == MAP_FAILED ? nullptr : address;
}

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
  // The copy works on the descriptors, past the stdio buffers, so reads and writes must not be
  // mixed with fread or fwrite here.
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
  // A delayed write error may show up only at closing, so this result counts as well.
  if (fclose(target) != 0) {
    ok = false;
  }
  return ok ? 1 : 0;
}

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
  // Only a missing parent leads here. For "a/b/c" with just "a" present, the call for "a/b"
  // creates that directory, and the last mkdir then creates "a/b/c".
  const char* slash = strrchr(path, '/');
  if (slash == nullptr || slash == path) {
    return false;
  }
  std::string parent(path, static_cast<size_t>(slash - path));
  if (!Vun_MakeDirectories(parent.c_str())) {
    return false;
  }
  // EEXIST is accepted again because of trailing slashes: the parent of "a/b/" is "a/b", so the
  // call above has already made the directory.
  return mkdir(path, 0755) == 0 || errno == EEXIST;
}

bool Vun_DeleteFile(const char* path) { return path != nullptr && unlink(path) == 0; }

bool Vun_IsDirectory(const char* path) {
  if (path == nullptr) {
    return false;
  }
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
    // Without this skip the recursive deletion would enter the directory itself and its parent.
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
  for (const std::string& entry : Vun_ListDirectory(path)) {
    const char* entryPath = entry.c_str();
    // A link to a directory is removed as a link and not entered.
    bool ok = IsRealDirectory(entryPath) ? Vun_DeleteDirectory(entryPath) : unlink(entryPath) == 0;
    if (!ok) {
      fprintf(stderr, "Vun_DeleteDirectory: failed for '%s'\n", entryPath);
      break;
    }
  }
  // An entry that could not be deleted keeps the directory from being empty, so rmdir fails and
  // false is passed up.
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
  // fwrite may only fill a buffer, so a full disk can first show at fclose, and the count is
  // dropped then.
  size_t written = length > 0 ? fwrite(bytes, 1, static_cast<size_t>(length), file) : 0;
  if (fclose(file) != 0) {
    return 0;
  }
  return static_cast<int32_t>(written);
}

std::string Vun_MakeTempDirectory(const char* pathTemplate) {
  if (pathTemplate == nullptr) {
    return std::string();
  }
  std::string path(pathTemplate);
  // mkdtemp overwrites the trailing XXXXXX of the template in place, hence the copy; a template
  // without them fails.
  if (mkdtemp(path.data()) == nullptr) {
    return std::string();
  }
  return path;
}

const char* Vun_GetTempDirectory() { return "/tmp"; }
