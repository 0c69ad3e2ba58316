// Turns SDL events into what the device would report: touches, key presses
// and typed text for the view's responder, and window events for the
// application's life cycle.
//
// - The left mouse button is one finger with its own id (kMouseTouchId); its
//   tap count is SDL's click count. Mouse events SDL makes from touches are
//   ignored (the touches come on their own).
// - Each touch-screen finger gets an id of its own while it is down.
// - A touch that has travelled more than kTapSlop points from where it went
//   down is a drag, not a tap: its tap count is 0 from then on, so lifting it
//   makes no "tap".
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
    static constexpr float kTapSlop = 10.0f;

    // The view covers the window: window pixels of windowWidth ×
    // windowHeight become view points of viewWidth × viewHeight.
    SDLEventTranslator(HostApplication& application, int windowWidth, int windowHeight, float viewWidth,
                       float viewHeight);

    // The window or the view took a new size.
    void SetSizes(int windowWidth, int windowHeight, float viewWidth, float viewHeight);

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

    // Where a touch went down, and whether it has since moved too far to be
    // a tap.
    struct TouchStart {
        float fX = 0.0f;
        float fY = 0.0f;
        bool fDragged = false;
    };
    // The tap count to report for a touch now at (x, y), given the count
    // the touch would have as a tap.
    static int TapCount(TouchStart& start, float x, float y, int tapCount);

    HostApplication& fApplication;
    float fPointsPerPixelX;
    float fPointsPerPixelY;
    float fViewWidth;
    float fViewHeight;
    bool fMouseDown = false;
    TouchStart fMouseStart;
    bool fQuitRequested = false;
    // (touch device, finger) → touch id and start, while the finger is down.
    std::map<std::pair<std::int64_t, std::int64_t>, std::pair<std::uintptr_t, TouchStart>> fFingers;
    std::uintptr_t fNextFingerId = kMouseTouchId + 1;
};

} // namespace Vun
