// The native alerts of the platform (native.showAlert): at most one is open
// at a time, shown by the host's alert presenter. Each open alert keeps its
// Lua listener until the user presses a button or the game cancels it; then
// the listener hears the completion. Alerts are known by their presenter
// ids, so a handle of an alert that has closed is simply not found.
#pragma once

#include "Vun_HostAlert.h"

#include <cstdint>
#include <map>

namespace Vun {

class LuaResource;

class AlertViewDelegate : public MHostAlertDelegate {
public:
    explicit AlertViewDelegate(HostAlertPresenter& presenter);
    // Closes its open alerts without calling their listeners.
    ~AlertViewDelegate() override;
    AlertViewDelegate(const AlertViewDelegate&) = delete;
    AlertViewDelegate& operator=(const AlertViewDelegate&) = delete;

    // Opens the alert and answers its handle; null (the listener deleted)
    // while another alert is open. Owns the listener from then on.
    void* ShowAlert(const char* title, const char* message, const char** buttonLabels, uint32_t buttonCount,
                    LuaResource* listener);
    // Closes the alert when it is still open; its listener hears the button
    // index and "cancelled".
    void CancelAlert(void* alert, int32_t buttonIndex);

    void AlertClickedButton(const HostAlert& alert, int buttonIndex) override;

    size_t GetOpenAlertCount() const { return fWrappers.size(); }

private:
    // An open alert: its listener (owned; may be null).
    struct CustomAlertController {
        LuaResource* fResource = nullptr;
    };

    // Removes the alert and calls its listener.
    void DidClose(uint64_t id, int buttonIndex, bool cancelled);

    HostAlertPresenter& fPresenter;
    std::map<uint64_t, CustomAlertController> fWrappers;
};

} // namespace Vun
