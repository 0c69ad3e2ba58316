/*
 * Shows one native alert at a time and passes its outcome to a Lua listener. ShowAlert files the
 * listener under the presenter's next id; a button press and CancelAlert both end in DidClose,
 * which removes the entry before it calls the listener, so a second report for the same id finds
 * nothing.
 */
#include "Vun_AlertViewDelegate.h"

#include "Vun_LuaLibNative.h"
#include "Vun_LuaResource.h"

#include <string>
#include <vector>

namespace Vun {

AlertViewDelegate::AlertViewDelegate(HostAlertPresenter& presenter) : fPresenter(presenter) {}

AlertViewDelegate::~AlertViewDelegate() {
    // Runs first, while the listeners a late answer would reach still exist.
    fPresenter.Forget(this);
    for (auto& entry : fWrappers) {
        delete entry.second.fResource;
    }
}

void* AlertViewDelegate::ShowAlert(const char* title, const char* message, const char** buttonLabels,
                                   uint32_t buttonCount, LuaResource* listener) {
    if (!fWrappers.empty()) {
        delete listener;
        return nullptr;
    }
    std::vector<std::string> buttons;
    for (uint32_t i = 0; i < buttonCount; ++i) {
        buttons.emplace_back(buttonLabels[i] != nullptr ? buttonLabels[i] : "");
    }
    // Known before the presenter shows it: a host may answer at once.
    const uint64_t id = fPresenter.GetNextId();
    fWrappers[id].fResource = listener;
    fPresenter.Show(title != nullptr ? title : "", message != nullptr ? message : "", std::move(buttons), this);
    // The handle is the id cast to a pointer; nothing is stored at that address, so it must not be
    // dereferenced.
    return reinterpret_cast<void*>(static_cast<uintptr_t>(id));
}

void AlertViewDelegate::CancelAlert(void* alert, int32_t buttonIndex) {
    const uint64_t id = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(alert));
    if (fWrappers.count(id) == 0) {
        return;
    }
    fPresenter.Close(id);
    DidClose(id, buttonIndex, true);
}

void AlertViewDelegate::AlertClickedButton(const HostAlert& alert, int buttonIndex) {
    DidClose(alert.fId, buttonIndex, false);
}

void AlertViewDelegate::DidClose(uint64_t id, int buttonIndex, bool cancelled) {
    const auto found = fWrappers.find(id);
    if (found == fWrappers.end()) {
        return;
    }
    // Copied out first, because erase ends the entry that holds it.
    LuaResource* listener = found->second.fResource;
    // Closed before the listener runs: it may show the next alert.
    fWrappers.erase(found);
    if (listener != nullptr) {
        LuaLibNative::OnAlertComplete(*listener, buttonIndex, cancelled);
        delete listener;
    }
}

} // namespace Vun
