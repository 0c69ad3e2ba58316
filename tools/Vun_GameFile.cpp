/*
 * Decides whether a folder entry may be bundled by resolving links first, then testing the type of
 * what they reach.
 */
#include "Vun_GameFile.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

bool Vun_IsGameFile(const std::string& gameFolder, const std::string& path, std::string* why) {
  std::error_code error;
  const fs::path root = fs::canonical(gameFolder, error);
  if (error) {
    *why = error.message();
    return false;
  }
  // Examines the entry itself without following it; a plain status call would hide that it is a
  // link.
  const fs::file_status own = fs::symlink_status(path, error);
  if (error) {
    *why = error.message();
    return false;
  }
  fs::path target = path;
  if (fs::is_symlink(own)) {
    target = fs::canonical(path, error);
    if (error) {
      *why = "it is a link that leads nowhere";
      return false;
    }
    // Both paths are canonical, so a lexical comparison suffices: with root /g, /g/a.png gives
    // a.png, while /h/a.png gives ../h/a.png and is refused.
    const fs::path inside = target.lexically_relative(root);
    if (inside.empty() || *inside.begin() == "..") {
      *why = "it is a link to outside the game folder";
      return false;
    }
  }
  const fs::file_status status = fs::status(target, error);
  if (error) {
    *why = error.message();
    return false;
  }
  if (fs::is_directory(status)) {
    *why = "it is a folder";
    return false;
  }
  if (!fs::is_regular_file(status)) {
    *why = "it is not a regular file";
    return false;
  }
  return true;
}
