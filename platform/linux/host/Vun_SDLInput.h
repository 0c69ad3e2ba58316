// Turns SDL events into what the device would report: touches, key presses
// and typed text for the view's responder, and window events for the
// application's life cycle.
//
// - The left mouse button is one finger with its own id (kMouseTouchId); its
//   tap count is SDL's click count. Mouse events SDL makes from touches are
//   ignored (the touches come on their own).
// - Each touch-screen finger gets an id of its own while it is down.
// - Keys carry SDL scancodes, which are USB HID usage codes, and the
//   modifier flags; repeats of a held key are not new presses.
// - Focus lost/gained: resign/become active; minimised: background;
//   restored: foreground; quit: terminate; low memory: memory warning.
#pragma once

#include "Vun_MHostResponder.h"

#include <SDL.h>

#include <cstdint>
#include <map>
#include <utility>

namespace Vun {

class HostApplication;

class SDLEventTranslator {
public:
    static constexpr std::uintptr_t kMouseTouchId = 1;

    // The view covers the window: window pixels of windowWidth ×
    // windowHeight become view points of viewWidth × viewHeight.
    SDLEventTranslator(HostApplication& application, int windowWidth, int windowHeight, float viewWidth,
                       float viewHeight);

    // Handles one event; input goes to the responder (dropped when null).
    void Handle(const SDL_Event& event, MHostResponder* responder);

    // A quit event has arrived.
    bool IsQuitRequested() const { return fQuitRequested; }

    // The host's modifier flags for SDL's key modifier state.
    static std::uint32_t ModifierFlags(std::uint16_t sdlModifiers);

private:
    void HandleMouseButton(const SDL_MouseButtonEvent& event, MHostResponder* responder);
    void HandleMouseMotion(const SDL_MouseMotionEvent& event, MHostResponder* responder);
    void HandleMouseWheel(const SDL_MouseWheelEvent& event, MHostResponder* responder);
    void HandleFinger(const SDL_TouchFingerEvent& event, MHostResponder* responder);
    void HandleKey(const SDL_KeyboardEvent& event, MHostResponder* responder);
    void HandleWindow(const SDL_WindowEvent& event);

    HostApplication& fApplication;
    float fPointsPerPixelX;
    float fPointsPerPixelY;
    float fViewWidth;
    float fViewHeight;
    bool fMouseDown = false;
    bool fQuitRequested = false;
    // (touch device, finger) → touch id, while the finger is down.
    std::map<std::pair<std::int64_t, std::int64_t>, std::uintptr_t> fFingers;
    std::uintptr_t fNextFingerId = kMouseTouchId + 1;
};

} // namespace Vun
