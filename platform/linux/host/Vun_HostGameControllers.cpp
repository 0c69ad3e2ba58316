#include "Vun_HostGameControllers.h"

#include <algorithm>

namespace Vun {

void HostGameController::Press(Button button, bool pressed) {
    if (fButtonHandler) {
        // A copy: the handler may be replaced or cleared while it runs.
        auto handler = fButtonHandler;
        handler(button, pressed);
    }
}

void HostGameController::Move(Axis axis, float value) {
    if (fAxisHandler) {
        // A copy: the handler may be replaced or cleared while it runs.
        auto handler = fAxisHandler;
        handler(axis, value);
    }
}

void HostGameController::Pause() {
    if (fPauseHandler) {
        // A copy: the handler may be replaced or cleared while it runs.
        auto handler = fPauseHandler;
        handler();
    }
}

void HostGameController::Moved(const HostControllerMotion& motion) {
    if (fMotionHandler) {
        // A copy: the handler may be replaced or cleared while it runs.
        auto handler = fMotionHandler;
        handler(motion);
    }
}

void HostGameController::ClearHandlers() {
    fButtonHandler = nullptr;
    fAxisHandler = nullptr;
    fPauseHandler = nullptr;
    fMotionHandler = nullptr;
}

HostGameControllers& HostGameControllers::Shared() {
    static HostGameControllers* sControllers = new HostGameControllers();
    return *sControllers;
}

void HostGameControllers::SetListener(Notice connected, Notice disconnected) {
    fConnected = std::move(connected);
    fDisconnected = std::move(disconnected);
}

void HostGameControllers::Connect(HostGameController& controller) {
    if (IsConnected(&controller)) {
        return;
    }
    fControllers.push_back(&controller);
    if (fConnected) {
        Notice notice = fConnected;
        notice(controller);
    }
}

void HostGameControllers::Disconnect(HostGameController& controller) {
    if (!IsConnected(&controller)) {
        return;
    }
    fControllers.erase(std::remove(fControllers.begin(), fControllers.end(), &controller), fControllers.end());
    if (fDisconnected) {
        Notice notice = fDisconnected;
        notice(controller);
    }
    controller.ClearHandlers();
}

bool HostGameControllers::IsConnected(const HostGameController* controller) const {
    return std::find(fControllers.begin(), fControllers.end(), controller) != fControllers.end();
}

void HostGameControllers::Reset() {
    for (HostGameController* controller : fControllers) {
        controller->ClearHandlers();
    }
    fControllers.clear();
    fConnected = nullptr;
    fDisconnected = nullptr;
}

} // namespace Vun
