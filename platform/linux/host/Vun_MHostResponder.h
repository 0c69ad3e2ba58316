// Raw input a host hands to the object that answers for its GL view: touches
// (a mouse on a desktop is one finger), hardware key presses and typed text.
// Positions are in points of the view, as the host measures its view.
#pragma once

#include <cstdint>
#include <string>

namespace Vun {

enum HostTouchPhase {
    kHostTouchBegan = 0,
    kHostTouchMoved = 1,
    kHostTouchStationary = 2,
    kHostTouchEnded = 3,
    kHostTouchCancelled = 4,
};

enum HostTouchType {
    kHostTouchDirect = 0,
    kHostTouchIndirect = 1,
    kHostTouchStylus = 2,
};

struct HostTouch {
    // Stays the same for one finger from its start to its end.
    std::uintptr_t fId = 0;
    int fPhase = kHostTouchBegan;
    float fX = 0.0f;
    float fY = 0.0f;
    // Taps counted by the host for this touch (1 single, 2 double...).
    int fTapCount = 0;
    // 0 when the host measures no force.
    double fForce = 0.0;
    bool fHasForce = false;
    int fType = kHostTouchDirect;
};

enum HostKeyModifier : std::uint32_t {
    kHostKeyModifierShift = 1u << 0,
    kHostKeyModifierControl = 1u << 1,
    kHostKeyModifierAlt = 1u << 2,
    kHostKeyModifierCommand = 1u << 3,
    kHostKeyModifierCapsLock = 1u << 4,
};

struct HostKeyPress {
    // USB HID keyboard usage code (page 7), as hardware keyboards report it.
    int fKeyCode = 0;
    // What the key types with and without the modifiers (UTF-8).
    std::string fCharacters;
    std::string fCharactersIgnoringModifiers;
    std::uint32_t fModifierFlags = 0;
};

class MHostResponder {
public:
    virtual ~MHostResponder() = default;

    // All touches of one call share a phase.
    virtual void TouchesBegan(const HostTouch* touches, int count) = 0;
    virtual void TouchesMoved(const HostTouch* touches, int count) = 0;
    virtual void TouchesEnded(const HostTouch* touches, int count) = 0;
    virtual void TouchesCancelled(const HostTouch* touches, int count) = 0;

    // Answer whether the press was handled (an unhandled press goes on to the
    // host's default behaviour).
    virtual bool KeyDown(const HostKeyPress& press) = 0;
    virtual bool KeyUp(const HostKeyPress& press) = 0;

    // Text typed while the responder accepts text (UTF-8).
    virtual void InsertText(const std::string& text) = 0;
    // Text an input method is composing, shown at the caret until it is
    // inserted ("" when the composition ends).
    virtual void SetMarkedText(const std::string& text) {}

    // A mouse wheel or trackpad scroll over the point (x, y) of the view, by
    // (scrollX, scrollY) points; positive y scrolls the content up, as a
    // wheel turned towards the user does.
    virtual void MouseScrolled(float x, float y, float scrollX, float scrollY)
    {
        (void)x;
        (void)y;
        (void)scrollX;
        (void)scrollY;
    }
};

} // namespace Vun
