// The entries of a game folder that are the game's own files. The builder
// bundles only these and reads the game's build.settings and Info.json only
// from these, so that a link cannot bring in a file from outside the folder.
#pragma once

#include <string>

// Whether path, an entry of the game folder, is taken into the bundle: a
// regular file, or a link to one inside the game folder. False with the
// reason otherwise ("it is a folder", "it is not a regular file", "it is a
// link to outside the game folder", "it is a link that leads nowhere").
bool Vun_IsGameFile(const std::string& gameFolder, const std::string& path, std::string* why);
