// The host's alert presenter: modal alerts with a title, a message and
// buttons. An alert stays open until the user chooses a button (Click), then
// its delegate learns which. The headless host leaves alerts open for tests
// to click; a windowed host shows them in a dialog through the show hook.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace Vun {

struct HostAlert;

class MHostAlertDelegate {
public:
    virtual ~MHostAlertDelegate() = default;
    // The alert is already closed; buttonIndex counts from 0.
    virtual void AlertClickedButton(const HostAlert& alert, int buttonIndex) = 0;
};

struct HostAlert {
    uint64_t fId = 0;
    std::string fTitle;
    std::string fMessage;
    std::vector<std::string> fButtons;
    MHostAlertDelegate* fDelegate = nullptr; // not owned; may be null
    // The button that Escape or closing the alert's dialog chooses; -1:
    // none, the alert stays open until a button is chosen.
    int fCancelButton = -1;
};

class HostAlertPresenter {
public:
    using ShowHook = std::function<void(const HostAlert&)>;

    HostAlertPresenter() = default;
    HostAlertPresenter(const HostAlertPresenter&) = delete;
    HostAlertPresenter& operator=(const HostAlertPresenter&) = delete;

    // Opens the alert and answers its id (never 0). cancelButton is the
    // alert's fCancelButton.
    uint64_t Show(const std::string& title, const std::string& message, std::vector<std::string> buttons,
                  MHostAlertDelegate* delegate, int cancelButton = -1);
    // The id the next alert gets.
    uint64_t GetNextId() const { return fNextId; }
    // The user's choice: closes the alert, then tells its delegate. False
    // (nothing changes) when the alert is not open or has no such button.
    bool Click(uint64_t id, int buttonIndex);
    // Closes the alert without telling its delegate (its owner dismissed
    // it); false when it is not open.
    bool Close(uint64_t id);
    // Closes every alert of the delegate without telling it (a delegate
    // that goes away first calls this).
    void Forget(const MHostAlertDelegate* delegate);

    // Oldest first.
    const std::vector<HostAlert>& GetOpenAlerts() const { return fOpen; }
    // Called with each alert as it opens.
    void SetShowHook(ShowHook hook) { fShowHook = std::move(hook); }

private:
    uint64_t fNextId = 1;
    std::vector<HostAlert> fOpen;
    ShowHook fShowHook;
};

} // namespace Vun
