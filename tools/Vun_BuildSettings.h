// A game's build.settings, the Lua file its author writes for the packaging
// step: what it says about the application becomes keys of the information
// dictionary (Info.json) where the game's own Info.json does not set them.
//
//   settings = {
//       orientation = { default = "landscapeRight",
//                       supported = { "landscapeLeft", "landscapeRight" } },
//       iphone = { plist = { UIApplicationExitsOnSuspend = false } },
//   }
//
// "orientation" gives "KestroViewSupportedInterfaceOrientations" (the
// default first, then the other supported ones; "portrait",
// "portraitUpsideDown", "landscapeLeft", "landscapeRight" and "landscape"
// (landscape right, as the runtime reads it) become the interface
// orientation names, anything else stays as written and counts as
// portrait); each entry of "iphone.plist" gives the key it names.
//
// The file is the game's own: it runs in a Lua state of its own with only
// the base, string, table and math functions that do not reach outside
// (no files, no loading of code, no binary chunks), bounded in size, memory
// and time.
#pragma once

#include <string>

// Derived keys as JSON members ("\"key\": value" joined by commas, in a
// fixed order), leaving out every key of existingInfo (a JSON object's text,
// empty when the game has no Info.json). Empty when the folder has no
// build.settings or it derives nothing. A build.settings that cannot be read
// or raises is reported once on standard error with its file name, and
// nothing is derived.
std::string Vun_DeriveInfoFromBuildSettings(const std::string& gameFolder, const std::string& existingInfo);

// Writes outputFolder/Info.json: the game's Info.json (when it has one) with
// what build.settings derives added. Nothing is written when nothing is
// derived. False (reported) when the file cannot be written.
bool Vun_WriteDerivedInfo(const std::string& gameFolder, const std::string& outputFolder);
