// Builds a game folder for the runtime: every .lua file becomes a compiled
// chunk in OUT/resource.kestro-archive, named by its module
// ("main.lua" gives "main.lu", "ui/menu.lua" gives "ui.menu.lu"); every other
// file is copied to the same place under OUT. What the game's build.settings
// says about the application (its orientations, its information list
// entries) is added to OUT/Info.json where the game's Info.json does not set
// it (Vun_BuildSettings.h). The widget themes' images
// (sheets and masks) are written into OUT too, except where the game has a
// file of the same name: a game may bring its own theme.
#pragma once

#include <cstdint>
#include <string>

// The most a built game (its files, compiled scripts and Info.json) may
// hold; a build that would pass it fails, naming the file.
constexpr uintmax_t kVunMaxBundleBytes = uintmax_t(1) << 30;

// The chunks keep their line information (errors name "main.lua:12:")
// unless strip is set, which makes a smaller archive whose errors read "?:".
// Returns 0 on success, 1 after reporting the problems on standard error.
// Nothing is archived when any script fails to compile. A build for a run
// (forRun) goes to a folder of the run's own, which its messages leave out:
// they name the game's files.
int Vun_BuildGame(const char* sourceFolder, const char* outputFolder, bool strip = false, bool forRun = false);

// Compiles the Lua source file at path into a chunk of the engine's format
// named chunkName ("@main.lua"), stripped of debug information when asked,
// and appends it to chunk. On failure returns false and sets error to the
// compiler's message.
bool Vun_CompileLuaFile(const char* path, const char* chunkName, bool strip, std::string* chunk,
                        std::string* error);
