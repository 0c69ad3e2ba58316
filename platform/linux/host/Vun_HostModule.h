// The engine's own shared modules: the code that stands on large libraries
// only some games use (WebKit for web views, FFmpeg for videos and some sound
// files) is built as a module of its own and opened the first time a game
// needs it, so that starting the engine does not load them.
//
// A module is looked for in the folder named by KESTRO_MODULE_DIR when that
// is set (and only there), else beside the executable, else in the build
// tree the engine was built in. It binds to the engine's symbols, which the
// executable exports, so engine state (run loop, log, mixer) is never
// duplicated in it. A module that cannot be opened is not tried again: the
// feature is reported unavailable for the rest of the run.
//
//   const HostWebModule* web = static_cast<const HostWebModule*>(
//       HostModule::Open("libkestro_web.so", "kestro_web_module", &reason));
#pragma once

#include <string>

namespace Vun {

class HostModule {
public:
    // The table that the module's entry point returns (the entry is a C
    // function taking nothing); null with the reason when the module or
    // its entry point cannot be found or opened. Main thread or any: the
    // first caller opens it.
    static const void* Open(const char* file, const char* entry, std::string* reason = nullptr);
    // Whether the module was opened already (nothing is opened).
    static bool IsOpen(const char* file);
};

} // namespace Vun
