// Notifications shown on the desktop. The windowed host turns the notifier
// on; then each notice goes to the desktop's notification service through
// libnotify, loaded when first needed (no build dependency), or, when the
// library is missing or fails, to the log. Off (headless runs): nothing is
// shown. Process-wide, main thread only.
#pragma once

#include <string>

namespace Vun {

class HostDesktopNotifier {
public:
    static constexpr const char* kLibrary = "libnotify.so.4";

    static HostDesktopNotifier& Shared();

    void SetEnabled(bool enabled) { fEnabled = enabled; }
    bool IsEnabled() const { return fEnabled; }
    // The library to load instead of kLibrary (tests); empty: kLibrary.
    // Forgets the library loaded before.
    void SetLibrary(std::string name);

    // Shows the notice; answers whether the desktop took it (false when
    // off, or logged instead).
    bool Show(const std::string& title, const std::string& body);

private:
    struct Library;
    bool Load();

    bool fEnabled = false;
    bool fTried = false;
    std::string fName;
    Library* fLibrary = nullptr;
};

} // namespace Vun
