#include "Vun_GameBuilder.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "Vun_Archive.h"
#include "Vun_BuildSettings.h"
#include "Vun_File.h"
#include "Vun_GameFile.h"
#include "Vun_ThemeResources.h"

// The interpreter's own headers: the stripping writer takes the function's
// prototype, which only the interpreter sees.
#include "lauxlib.h"
#include "lobject.h"
#include "lstate.h"
#include "lua.h"
#include "lundump.h"

namespace fs = std::filesystem;

namespace {

int AppendChunk(lua_State*, const void* bytes, size_t size, void* data) {
  static_cast<std::string*>(data)->append(static_cast<const char*>(bytes), size);
  return 0;
}

// "ui/menu.lua" -> "ui.menu"
std::string ModuleName(const fs::path& relative) {
  std::string module;
  fs::path withoutExtension = relative;
  withoutExtension.replace_extension();
  for (const fs::path& part : withoutExtension) {
    if (!module.empty()) {
      module += '.';
    }
    module += part.string();
  }
  return module;
}

// Lua's own file loader skips a first line that starts with "#" (a "#!" line
// that lets a script run as a program) and keeps the line's end, so the
// following lines keep their numbers; compiling the source as a buffer must do
// the same.
void BlankCommandLine(std::string* source) {
  if (!source->empty() && (*source)[0] == '#') {
    source->erase(0, std::min(source->find('\n'), source->size()));
  }
}

bool SamePath(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return fs::equivalent(a, b, error);
}

// A script is read whole to be compiled.
constexpr uintmax_t kMaxScriptBytes = kVunDataFileLimit;

// Copies the regular file from to to, refusing it (with the reason) when it
// is not one or holds more than limit bytes, also when it grows while copied.
bool CopyRegularFile(const char* from, const char* to, uintmax_t limit, uintmax_t& copied, std::string& why) {
  copied = 0;
  const int in = Vun_OpenRegularFile(from, static_cast<size_t>(limit), &why);
  if (in < 0) {
    return false;
  }
  FILE* target = fopen(to, "wb");
  if (target == nullptr) {
    why = std::string("cannot write '") + to + "'";
    close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = read(in, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) {
      continue;
    }
    if (got <= 0) {
      ok = got == 0;
      if (!ok) {
        why = std::strerror(errno);
      }
      break;
    }
    copied += static_cast<uintmax_t>(got);
    if (copied > limit) {
      why = "it is larger than " + std::to_string(limit) + " bytes";
      ok = false;
      break;
    }
    if (fwrite(buffer, 1, static_cast<size_t>(got), target) != static_cast<size_t>(got)) {
      why = std::string("cannot write '") + to + "'";
      ok = false;
      break;
    }
  }
  close(in);
  if (fclose(target) != 0 && ok) {
    why = std::string("cannot write '") + to + "'";
    ok = false;
  }
  return ok;
}

}  // namespace

bool Vun_CompileLuaFile(const char* path, const char* chunkName, bool strip, std::string* chunk,
                        std::string* error) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::string("cannot read ") + path;
    return false;
  }
  std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  BlankCommandLine(&source);
  lua_State* L = luaL_newstate();
  if (L == nullptr) {
    *error = "not enough memory";
    return false;
  }
  bool ok = false;
  if (luaL_loadbuffer(L, source.data(), source.size(), chunkName) != 0) {
    const char* message = lua_tostring(L, -1);
    *error = message != nullptr ? message : "cannot compile";
  } else {
    const Proto* prototype = clvalue(L->top - 1)->l.p;
    if (luaU_dump(L, prototype, AppendChunk, chunk, strip ? 1 : 0) != 0) {
      *error = std::string(path) + ": cannot write the compiled chunk";
    } else {
      ok = true;
    }
  }
  lua_close(L);
  return ok;
}

int Vun_BuildGame(const char* sourceFolder, const char* outputFolder, bool strip, bool forRun) {
  std::error_code error;
  const fs::path source(sourceFolder);
  const fs::path output(outputFolder);
  if (!fs::is_directory(source, error)) {
    fprintf(stderr, "kestro: '%s' is not a folder\n", sourceFolder);
    return 1;
  }
  if (SamePath(source, output)) {
    // Copying every file onto itself would truncate it.
    fprintf(stderr, "kestro: the output folder must not be the source folder\n");
    return 1;
  }
  if (!Vun_MakeDirectories(outputFolder)) {
    fprintf(stderr, "kestro: cannot create the folder '%s'\n", outputFolder);
    return 1;
  }

  // Gather the files first, in a fixed order so that builds are repeatable.
  // The output folder is skipped when it lies inside the source folder.
  // Only regular files are taken (a link only to one inside the game
  // folder): a device, a pipe or a file elsewhere on the machine could be
  // read for ever, block the build, or bring in what the game does not own.
  std::vector<fs::path> files;
  fs::recursive_directory_iterator it(source, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->is_directory(error) && !it->is_symlink(error)) {
      if (SamePath(it->path(), output)) {
        it.disable_recursion_pending();
      }
      continue;
    }
    std::string why;
    if (!Vun_IsGameFile(sourceFolder, it->path().string(), &why)) {
      fprintf(stderr, "kestro: warning: '%s' is not copied: %s\n",
              it->path().lexically_relative(source).c_str(), why.c_str());
      error.clear();
      continue;
    }
    // Lexically: resolving a link would name its target's path, and the
    // copy would then be written beside the output folder, over the
    // target itself.
    files.push_back(it->path().lexically_relative(source));
  }
  if (error) {
    fprintf(stderr, "kestro: cannot read the folder '%s' (%s)\n", sourceFolder, error.message().c_str());
    return 1;
  }
  std::sort(files.begin(), files.end());

  std::string chunkFolder = Vun_MakeTempDirectory((std::string(Vun_GetTempDirectory()) + "/kestro.XXXXXX").c_str());
  if (chunkFolder.empty()) {
    fprintf(stderr, "kestro: cannot create a temporary folder in '%s'\n", Vun_GetTempDirectory());
    return 1;
  }

  int failures = 0;
  uintmax_t bundleBytes = 0;  // what the bundle holds so far
  auto room = [&]() { return kVunMaxBundleBytes - std::min(bundleBytes, kVunMaxBundleBytes); };
  auto tooLarge = [&](const fs::path& relative) {
    fprintf(stderr, "kestro: the bundle would be larger than %ju bytes with '%s'\n",
            static_cast<uintmax_t>(kVunMaxBundleBytes), relative.c_str());
    ++failures;
  };
  std::map<std::string, fs::path> modules;  // chunk name -> source
  std::vector<std::string> chunkPaths;
  for (const fs::path& relative : files) {
    const fs::path from = source / relative;
    if (relative.extension() == ".lua") {
      std::string name = ModuleName(relative) + ".lu";
      auto [previous, inserted] = modules.emplace(name, relative);
      if (!inserted) {
        fprintf(stderr, "kestro: '%s' and '%s' are both the module '%s'\n", previous->second.c_str(),
                relative.c_str(), ModuleName(relative).c_str());
        ++failures;
        continue;
      }
      std::string chunk, message;
      if (!Vun_IsRegularFile(from.c_str(), static_cast<size_t>(kMaxScriptBytes), &message)) {
        fprintf(stderr, "kestro: '%s' cannot be compiled: %s\n", relative.c_str(), message.c_str());
        ++failures;
        continue;
      }
      // Named by its path in the game folder, so that errors read
      // "ui/menu.lua:12:" wherever the game was built.
      const std::string chunkName = "@" + relative.generic_string();
      if (!Vun_CompileLuaFile(from.c_str(), chunkName.c_str(), strip, &chunk, &message)) {
        fprintf(stderr, "kestro: %s\n", message.c_str());
        ++failures;
        continue;
      }
      if (chunk.size() > room()) {
        tooLarge(relative);
        break;
      }
      bundleBytes += chunk.size();
      std::string chunkPath = chunkFolder + "/" + name;
      if (Vun_WriteFile(chunkPath.c_str(), chunk.data(), static_cast<int32_t>(chunk.size())) !=
          static_cast<int32_t>(chunk.size())) {
        fprintf(stderr, "kestro: cannot write '%s'\n", chunkPath.c_str());
        ++failures;
        continue;
      }
      chunkPaths.push_back(chunkPath);
    } else {
      const fs::path to = output / relative;
      std::string why;
      uintmax_t copied = 0;
      if (!Vun_MakeDirectories(to.parent_path().c_str())) {
        fprintf(stderr, "kestro: cannot copy '%s' to '%s'\n", from.c_str(), to.c_str());
        ++failures;
      } else if (!CopyRegularFile(from.c_str(), to.c_str(), room(), copied, why)) {
        const bool full = why.rfind("it is larger than", 0) == 0;
        Vun_DeleteFile(to.c_str());
        if (full) {
          tooLarge(relative);
          break;
        }
        fprintf(stderr, "kestro: cannot copy '%s' to '%s' (%s)\n", from.c_str(), to.c_str(), why.c_str());
        ++failures;
      }
      bundleBytes += copied;
    }
  }

  // The widget themes' images, unless the game brings its own file of
  // that name.
  for (const Vun_ThemeResource* image = Vun_ThemeResources(); failures == 0 && image->fName; ++image) {
    if (fs::exists(source / image->fName, error)) {
      continue;
    }
    const fs::path to = output / image->fName;
    if (Vun_WriteFile(to.c_str(), image->fBytes, static_cast<int32_t>(image->fSize)) !=
        static_cast<int32_t>(image->fSize)) {
      fprintf(stderr, "kestro: cannot write '%s'\n", to.c_str());
      ++failures;
    }
  }

  // What the game's build.settings says about the application goes into the
  // bundle's Info.json.
  if (failures == 0 && !Vun_WriteDerivedInfo(source.string(), output.string())) {
    ++failures;
  }

  if (failures == 0) {
    // A fresh archive: scripts removed from the game must not linger.
    std::string archivePath = (output / "resource.kestro-archive").string();
    if (Vun_FileExists(archivePath.c_str()) && !Vun_DeleteFile(archivePath.c_str())) {
      fprintf(stderr, "kestro: cannot replace '%s'\n", archivePath.c_str());
      ++failures;
    } else {
      std::vector<const char*> paths;
      for (const std::string& p : chunkPaths) {
        paths.push_back(p.c_str());
      }
      if (!Vun_ArchiveCreate(archivePath.c_str(), static_cast<int>(paths.size()), paths.data())) {
        ++failures;
      }
    }
  } else if (!forRun) {
    fprintf(stderr, "kestro: build failed; '%s' was not written\n",
            (output / "resource.kestro-archive").c_str());
  }
  Vun_DeleteDirectory(chunkFolder.c_str());
  return failures == 0 ? 0 : 1;
}
