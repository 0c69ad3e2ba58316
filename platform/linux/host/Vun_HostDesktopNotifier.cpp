/*
 * Sends a notice through a library opened at run time and falls back to the log. Show asks Load
 * for the library on every notice; the first call opens it and looks up its functions, and later
 * calls reuse that outcome, success or failure, until SetLibrary clears it. Nothing is opened
 * while the notifier is off.
 */
#include "Vun_HostDesktopNotifier.h"

#include "Vun_Log.h"

#include <dlfcn.h>

namespace Vun {

// libnotify's calls, as its C interface declares them (GObject pointers
// are opaque here).
struct HostDesktopNotifier::Library {
    void* fHandle = nullptr;
    int (*fInit)(const char* appName) = nullptr;
    void* (*fNew)(const char* summary, const char* body, const char* icon) = nullptr;
    int (*fShow)(void* notification, void** error) = nullptr;
    void (*fUnref)(void* object) = nullptr;
    void (*fFreeError)(void* error) = nullptr;
};

HostDesktopNotifier& HostDesktopNotifier::Shared() {
    static HostDesktopNotifier* sNotifier = new HostDesktopNotifier();
    return *sNotifier;
}

void HostDesktopNotifier::SetLibrary(std::string name) {
    // A failed load leaves fLibrary null, so a library found here holds a handle that Load opened.
    if (fLibrary) {
        dlclose(fLibrary->fHandle);
        delete fLibrary;
        fLibrary = nullptr;
    }
    fName = std::move(name);
    fTried = false;
}

bool HostDesktopNotifier::Load() {
    if (fTried) {
        return fLibrary != nullptr;
    }
    // Set before the attempt, so a missing library costs one dlopen rather than one per notice.
    fTried = true;
    void* handle = dlopen(fName.empty() ? kLibrary : fName.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        return false;
    }
    auto* library = new Library();
    library->fHandle = handle;
    library->fInit = reinterpret_cast<int (*)(const char*)>(dlsym(handle, "notify_init"));
    library->fNew = reinterpret_cast<void* (*)(const char*, const char*, const char*)>(
        dlsym(handle, "notify_notification_new"));
    library->fShow = reinterpret_cast<int (*)(void*, void**)>(dlsym(handle, "notify_notification_show"));
    library->fUnref = reinterpret_cast<void (*)(void*)>(dlsym(handle, "g_object_unref"));
    library->fFreeError = reinterpret_cast<void (*)(void*)>(dlsym(handle, "g_error_free"));
    // Every function must be found and the init succeed, so Show can call through the pointers
    // unchecked. The init comes last because || stops at the first missing function.
    if (!library->fInit || !library->fNew || !library->fShow || !library->fUnref || !library->fFreeError ||
        !library->fInit("kestro")) {
        dlclose(handle);
        delete library;
        return false;
    }
    fLibrary = library;
    return true;
}

bool HostDesktopNotifier::Show(const std::string& title, const std::string& body) {
    if (!fEnabled) {
        return false;
    }
    if (Load()) {
        void* notification = fLibrary->fNew(title.c_str(), body.c_str(), nullptr);
        if (notification) {
            void* error = nullptr;
            const bool shown = fLibrary->fShow(notification, &error) != 0;
            // The notification is released whether or not it was shown; the error is a separate
            // object with its own free function.
            fLibrary->fUnref(notification);
            if (error) {
                fLibrary->fFreeError(error);
            }
            if (shown) {
                return true;
            }
        }
    }
    Vun_LogPrintf("notification: %s%s%s", title.c_str(), title.empty() ? "" : ": ", body.c_str());
    return false;
}

} // namespace Vun
