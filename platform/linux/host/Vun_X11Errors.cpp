/*
 * Puts a filter in front of the process's Xlib error handler: the installer swaps it in through
 * the library already loaded and keeps the handler it replaced, to which the filter passes on what
 * it does not swallow.
 */
#include "Vun_X11Errors.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <atomic>
#include <dlfcn.h>

namespace Vun {

namespace {

using ErrorHandler = int (*)(::Display*, XErrorEvent*);
using SetErrorHandler = ErrorHandler (*)(ErrorHandler);

std::atomic<ErrorHandler> sPrevious{nullptr};

int OnError(::Display* display, XErrorEvent* error) {
    if (error->error_code == BadWindow && error->request_code == X_SendEvent) {
        return 0;
    }
    const ErrorHandler previous = sPrevious.load();
    return previous != nullptr ? previous(display, error) : 0;
}

} // namespace

void InstallX11ErrorHandler() {
    // The library SDL loaded, not a second copy.
    void* library = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) {
        return;
    }
    if (auto set = reinterpret_cast<SetErrorHandler>(dlsym(library, "XSetErrorHandler"))) {
        const ErrorHandler previous = set(OnError);
        // On a repeated call the handler replaced is OnError itself; storing that would make it
        // call itself without end.
        if (previous != OnError) {
            sPrevious.store(previous);
        }
    }
    dlclose(library);
}

} // namespace Vun
