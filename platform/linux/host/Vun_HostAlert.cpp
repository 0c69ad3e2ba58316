/*
 * Keeps the open alerts in a list and pairs each with the answer it gets. Show appends an alert
 * and hands it to the show hook if one is set; Click removes it and reports the button to its
 * delegate, while Close and Forget remove without a report.
 */
#include "Vun_HostAlert.h"

#include <algorithm>

namespace Vun {

uint64_t HostAlertPresenter::Show(const std::string& title, const std::string& message,
                                  std::vector<std::string> buttons, MHostAlertDelegate* delegate, int cancelButton) {
    HostAlert alert;
    alert.fId = fNextId++;
    alert.fTitle = title;
    alert.fMessage = message;
    alert.fButtons = std::move(buttons);
    alert.fDelegate = delegate;
    // An index outside the buttons counts as no cancel button: with two buttons 1 is kept, while 2
    // becomes -1.
    alert.fCancelButton = cancelButton >= 0 && cancelButton < static_cast<int>(alert.fButtons.size()) ? cancelButton : -1;
    fOpen.push_back(alert);
    if (fShowHook) {
        // A copy: the hook may click the alert at once.
        ShowHook hook = fShowHook;
        hook(alert);
    }
    return alert.fId;
}

bool HostAlertPresenter::Click(uint64_t id, int buttonIndex) {
    const auto found = std::find_if(fOpen.begin(), fOpen.end(), [id](const HostAlert& a) { return a.fId == id; });
    if (found == fOpen.end() || buttonIndex < 0 || buttonIndex >= static_cast<int>(found->fButtons.size())) {
        return false;
    }
    // The copy outlives the erase, which invalidates found, and the delegate receives it. Since
    // the alert has left the list by then, the delegate can open or forget alerts, and a second
    // Click with this id answers false.
    const HostAlert alert = *found;
    fOpen.erase(found);
    if (alert.fDelegate != nullptr) {
        alert.fDelegate->AlertClickedButton(alert, buttonIndex);
    }
    return true;
}

bool HostAlertPresenter::Close(uint64_t id) {
    const auto found = std::find_if(fOpen.begin(), fOpen.end(), [id](const HostAlert& a) { return a.fId == id; });
    if (found == fOpen.end()) {
        return false;
    }
    fOpen.erase(found);
    return true;
}

void HostAlertPresenter::Forget(const MHostAlertDelegate* delegate) {
    fOpen.erase(std::remove_if(fOpen.begin(), fOpen.end(),
                               [delegate](const HostAlert& a) { return a.fDelegate == delegate; }),
                fOpen.end());
}

} // namespace Vun
