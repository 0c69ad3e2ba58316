/*
 * Opens shared modules on demand and remembers each outcome for the life of the process. Open
 * looks the file name up in a table guarded by a mutex; on a first request LoadModule walks the
 * candidate folders, loads the library and calls its entry point for the table it returns.
 * Failures are remembered with their reason just like successes, so later calls repeat the first
 * result.
 */
#include "Vun_HostModule.h"

#include <cstdlib>
#include <dlfcn.h>
#include <limits.h>
#include <map>
#include <mutex>
#include <unistd.h>
#include <vector>

namespace Vun {

namespace {

// A null table marks a failed attempt, and reason then says why.
struct OpenedModule {
    const void* table = nullptr;
    std::string reason;
};

// Held during the whole load, so a second caller waits for the first one's result. An entry point
// must therefore not call back into HostModule.
std::mutex sModuleMutex;
std::map<std::string, OpenedModule> sModules;

// Folder of the running program, "/opt/game" for "/opt/game/bin"; empty when the link cannot be
// read.
std::string ModuleExecutableFolder() {
    char path[PATH_MAX];
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return std::string();
    }
    // readlink writes no terminating zero, so the length it returns has to be used.
    const std::string exe(path, static_cast<size_t>(length));
    const size_t slash = exe.find_last_of('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

std::vector<std::string> ModuleFolders() {
    // An explicit folder is the only place looked in: a module left out of
    // it is missing, whatever the build tree holds.
    if (const char* folder = getenv("KESTRO_MODULE_DIR")) {
        return {folder};
    }
    std::vector<std::string> folders;
    const std::string beside = ModuleExecutableFolder();
    if (!beside.empty()) {
        folders.push_back(beside);
    }
#ifdef KESTRO_MODULE_BUILD_DIR
    // Avoids looking twice in the same folder when the program runs from the build tree.
    if (beside != KESTRO_MODULE_BUILD_DIR) {
        folders.push_back(KESTRO_MODULE_BUILD_DIR);
    }
#endif
    return folders;
}

OpenedModule LoadModule(const char* file, const char* entry) {
    OpenedModule opened;
    for (const std::string& folder : ModuleFolders()) {
        const std::string path = folder + "/" + file;
        // Only a missing file moves the search on. The first folder that has the file decides,
        // even if loading it fails.
        if (access(path.c_str(), F_OK) != 0) {
            continue;
        }
        // The module stays for the rest of the process: what it made (a
        // browser thread, decoders) may outlive any one caller.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* error = dlerror();
            opened.reason = error ? error : ("cannot open " + path);
            return opened;
        }
        dlerror();
        auto entryPoint = reinterpret_cast<const void* (*)()>(dlsym(handle, entry));
        opened.table = entryPoint ? entryPoint() : nullptr;
        // A missing symbol and an entry point that returns null are treated alike. Only here is
        // the handle closed; otherwise the table would point into unloaded code.
        if (!opened.table) {
            opened.reason = path + " has no entry point " + entry;
            dlclose(handle);
        }
        return opened;
    }
    std::string looked;
    for (const std::string& folder : ModuleFolders()) {
        looked += (looked.empty() ? "" : ", ") + folder;
    }
    opened.reason = std::string(file) + " not found (looked in " + (looked.empty() ? "no folder" : looked) + ")";
    return opened;
}

} // namespace

const void* HostModule::Open(const char* file, const char* entry, std::string* reason) {
    std::lock_guard<std::mutex> lock(sModuleMutex);
    auto found = sModules.find(file);
    if (found == sModules.end()) {
        // The key is the file name alone, so the entry name counts only in the first call for a
        // file.
        found = sModules.emplace(file, LoadModule(file, entry)).first;
    }
    // On success reason is left as it was.
    if (!found->second.table && reason) {
        *reason = found->second.reason;
    }
    return found->second.table;
}

bool HostModule::IsOpen(const char* file) {
    std::lock_guard<std::mutex> lock(sModuleMutex);
    auto found = sModules.find(file);
    // A module that was tried and failed is in the map too, with a null table, and counts as not
    // open.
    return found != sModules.end() && found->second.table;
}

} // namespace Vun
