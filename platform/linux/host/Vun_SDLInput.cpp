/*
 * Turns SDL events into touch, scroll, key and text calls on a responder, and into life cycle
 * calls on the application. Handle chooses the handler by event type. Mouse and finger positions
 * become view points through the sizes given at construction or by SetSizes, so these have to
 * follow the window. The held mouse button and the fingers that are down are remembered between
 * events, which lets a move or release be matched to its press. Presses and releases update that
 * memory even when the responder is null; just the call is dropped.
 */
#include "Vun_SDLInput.h"

#include "Vun_TextHelpers.h"
#include "Vun_HostApplication.h"

#include <cstring>
#include <string>

namespace Vun {

namespace {

std::string UTF8(std::uint32_t code) {
    std::string out;
    AppendUTF8(out, code);
    return out;
}

// What a key types: SDL gives printable keys their unshifted character as
// key code.
bool IsPrintable(SDL_Keycode key) {
    // Surrogates (D800 to DFFF) are not characters and have no valid UTF-8 form. Keys without a
    // character, such as arrows, carry the SDLK_SCANCODE_MASK bit in their key code.
    return key >= 0x20 && key != 0x7F && key < 0x110000 && (key & SDLK_SCANCODE_MASK) == 0 &&
           !(key >= 0xD800 && key <= 0xDFFF);
}

} // namespace

// A window size of zero or less gives a factor of 1 instead of a division by zero. Example: a view
// 320 points wide in a window 640 units wide gives 0.5, so a mouse x of 100 becomes 50 points.
SDLEventTranslator::SDLEventTranslator(HostApplication& application, int windowWidth, int windowHeight,
                                       float viewWidth, float viewHeight)
    : fApplication(application),
      fPointsPerPixelX(windowWidth > 0 ? viewWidth / static_cast<float>(windowWidth) : 1.0f),
      fPointsPerPixelY(windowHeight > 0 ? viewHeight / static_cast<float>(windowHeight) : 1.0f),
      fViewWidth(viewWidth),
      fViewHeight(viewHeight) {}

// Touches in progress are left alone: they keep their ids and start points across a resize.
void SDLEventTranslator::SetSizes(int windowWidth, int windowHeight, float viewWidth, float viewHeight) {
    fPointsPerPixelX = windowWidth > 0 ? viewWidth / static_cast<float>(windowWidth) : 1.0f;
    fPointsPerPixelY = windowHeight > 0 ? viewHeight / static_cast<float>(windowHeight) : 1.0f;
    fViewWidth = viewWidth;
    fViewHeight = viewHeight;
}

// Each KMOD mask used here covers the left and the right key, so either one sets the flag.
std::uint32_t SDLEventTranslator::ModifierFlags(std::uint16_t modifiers) {
    std::uint32_t flags = 0;
    if (modifiers & KMOD_SHIFT) {
        flags |= kHostKeyModifierShift;
    }
    if (modifiers & KMOD_CTRL) {
        flags |= kHostKeyModifierControl;
    }
    if (modifiers & KMOD_ALT) {
        flags |= kHostKeyModifierAlt;
    }
    if (modifiers & KMOD_GUI) {
        flags |= kHostKeyModifierCommand;
    }
    if (modifiers & KMOD_CAPS) {
        flags |= kHostKeyModifierCapsLock;
    }
    return flags;
}

void SDLEventTranslator::Handle(const SDL_Event& event, MHostResponder* responder) {
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        HandleMouseButton(event.button, responder);
        break;
    case SDL_MOUSEMOTION:
        HandleMouseMotion(event.motion, responder);
        break;
    case SDL_MOUSEWHEEL:
        HandleMouseWheel(event.wheel, responder);
        break;
    case SDL_FINGERDOWN:
    case SDL_FINGERMOTION:
    case SDL_FINGERUP:
        HandleFinger(event.tfinger, responder);
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        HandleKey(event.key, responder);
        break;
    case SDL_TEXTINPUT:
        // The text is a fixed array inside the event; strnlen keeps the read within it.
        if (responder != nullptr && event.text.text[0] != '\0') {
            responder->InsertText(std::string(event.text.text, strnlen(event.text.text, sizeof(event.text.text))));
        }
        break;
    case SDL_TEXTEDITING:
        if (responder != nullptr) {
            // Unlike typed text, an empty string is passed on, so the responder also learns that
            // the marked text has become empty.
            responder->SetMarkedText(
                std::string(event.edit.text, strnlen(event.edit.text, sizeof(event.edit.text))));
        }
        break;
    case SDL_WINDOWEVENT:
        HandleWindow(event.window);
        break;
    case SDL_QUIT:
        fQuitRequested = true;
        fApplication.Terminate();
        break;
    case SDL_APP_LOWMEMORY:
        fApplication.ReceiveMemoryWarning();
        break;
    default:
        break;
    }
}

void SDLEventTranslator::HandleMouseButton(const SDL_MouseButtonEvent& event, MHostResponder* responder) {
    // SDL can report a finger as a mouse too, under SDL_TOUCH_MOUSEID. HandleFinger already
    // reports that finger, so taking it here would give two touches for one.
    if (event.which == SDL_TOUCH_MOUSEID || event.button != SDL_BUTTON_LEFT) {
        return;
    }
    const bool down = event.type == SDL_MOUSEBUTTONDOWN;
    if (down == fMouseDown) {
        return; // a press without its release (or the reverse) is not a new touch
    }
    fMouseDown = down;
    HostTouch touch;
    touch.fId = kMouseTouchId;
    touch.fPhase = down ? kHostTouchBegan : kHostTouchEnded;
    touch.fX = static_cast<float>(event.x) * fPointsPerPixelX;
    touch.fY = static_cast<float>(event.y) * fPointsPerPixelY;
    if (down) {
        // The start has to be set before TapCount measures from it. At the press the distance is
        // then 0 and SDL's click count passes through: 2 for the second press of a double click.
        fMouseStart = TouchStart{touch.fX, touch.fY, false};
    }
    touch.fTapCount = TapCount(fMouseStart, touch.fX, touch.fY, event.clicks);
    if (responder == nullptr) {
        return;
    }
    if (down) {
        responder->TouchesBegan(&touch, 1);
    } else {
        responder->TouchesEnded(&touch, 1);
    }
}

void SDLEventTranslator::HandleMouseMotion(const SDL_MouseMotionEvent& event, MHostResponder* responder) {
    if (event.which == SDL_TOUCH_MOUSEID || !fMouseDown || responder == nullptr) {
        return;
    }
    HostTouch touch;
    touch.fId = kMouseTouchId;
    touch.fPhase = kHostTouchMoved;
    touch.fX = static_cast<float>(event.x) * fPointsPerPixelX;
    touch.fY = static_cast<float>(event.y) * fPointsPerPixelY;
    touch.fTapCount = TapCount(fMouseStart, touch.fX, touch.fY, 1);
    responder->TouchesMoved(&touch, 1);
}

// Once a touch has moved beyond kTapSlop it stays a drag, even if it returns to its start, and
// counts 0 taps from then on. Squares are compared, so no root is needed: an offset of (3, 4)
// gives 25, a drag if kTapSlop is below 5.
int SDLEventTranslator::TapCount(TouchStart& start, float x, float y, int tapCount) {
    const float dx = x - start.fX;
    const float dy = y - start.fY;
    if (dx * dx + dy * dy > kTapSlop * kTapSlop) {
        start.fDragged = true;
    }
    return start.fDragged ? 0 : tapCount;
}

// A wheel notch scrolls by this many points.
constexpr float kPointsPerWheelStep = 40.0f;

void SDLEventTranslator::HandleMouseWheel(const SDL_MouseWheelEvent& event, MHostResponder* responder) {
    if (event.which == SDL_TOUCH_MOUSEID || responder == nullptr) {
        return;
    }
    int x = 0;
    int y = 0;
    SDL_GetMouseState(&x, &y);
    // SDL counts a wheel turned away from the user as positive y; the
    // responder takes that as a negative scroll (the content moves down).
    const float flip = event.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
    // The precise values may be fractions of a notch. With preciseY at 0.5, scrollY is -20 in the
    // normal direction and 20 when flipped.
    const float scrollX = flip * event.preciseX * kPointsPerWheelStep;
    const float scrollY = -flip * event.preciseY * kPointsPerWheelStep;
    responder->MouseScrolled(static_cast<float>(x) * fPointsPerPixelX, static_cast<float>(y) * fPointsPerPixelY,
                             scrollX, scrollY);
}

void SDLEventTranslator::HandleFinger(const SDL_TouchFingerEvent& event, MHostResponder* responder) {
    // The device is part of the key because finger ids from two devices may coincide.
    const auto key = std::make_pair(static_cast<std::int64_t>(event.touchId), static_cast<std::int64_t>(event.fingerId));
    auto found = fFingers.find(key);
    HostTouch touch;
    // Finger positions are fractions of the window.
    touch.fX = event.x * fViewWidth;
    touch.fY = event.y * fViewHeight;
    if (event.type == SDL_FINGERDOWN) {
        if (found != fFingers.end()) {
            return;
        }
        touch.fId = fNextFingerId++;
        fFingers[key] = {touch.fId, TouchStart{touch.fX, touch.fY, false}};
        touch.fPhase = kHostTouchBegan;
        touch.fTapCount = 1;
    } else {
        if (found == fFingers.end()) {
            return; // a finger that went down before the window saw it
        }
        // Id and tap count are read before the erase below, which invalidates found.
        touch.fId = found->second.first;
        touch.fTapCount = TapCount(found->second.second, touch.fX, touch.fY, 1);
        if (event.type == SDL_FINGERUP) {
            fFingers.erase(found);
            touch.fPhase = kHostTouchEnded;
        } else {
            touch.fPhase = kHostTouchMoved;
        }
    }
    if (event.pressure > 0.0f) {
        touch.fForce = event.pressure;
        touch.fHasForce = true;
    }
    // Checked after the map is updated: a finger lifted while there is no responder must still be
    // forgotten, or its next press under the same id would be ignored as a duplicate.
    if (responder == nullptr) {
        return;
    }
    switch (touch.fPhase) {
    case kHostTouchBegan: responder->TouchesBegan(&touch, 1); break;
    case kHostTouchEnded: responder->TouchesEnded(&touch, 1); break;
    default: responder->TouchesMoved(&touch, 1); break;
    }
}

void SDLEventTranslator::HandleKey(const SDL_KeyboardEvent& event, MHostResponder* responder) {
    // A held key reports one KeyDown; SDL's automatic repeats are dropped.
    if (event.repeat != 0 || responder == nullptr) {
        return;
    }
    HostKeyPress press;
    // The scancode names the physical key whatever the layout, while the characters below come
    // from the layout's key code.
    press.fKeyCode = static_cast<int>(event.keysym.scancode);
    press.fModifierFlags = ModifierFlags(event.keysym.mod);
    const SDL_Keycode key = event.keysym.sym;
    if (IsPrintable(key)) {
        press.fCharactersIgnoringModifiers = UTF8(static_cast<std::uint32_t>(key));
        std::uint32_t typed = static_cast<std::uint32_t>(key);
        const bool shifted = (press.fModifierFlags & kHostKeyModifierShift) != 0;
        const bool capsLock = (press.fModifierFlags & kHostKeyModifierCapsLock) != 0;
        // Shift and caps lock cancel each other out: either alone turns 'a' (0x61) into 'A'
        // (0x41), both together leave 'a'.
        if (typed >= 'a' && typed <= 'z' && shifted != capsLock) {
            typed -= 'a' - 'A';
        }
        press.fCharacters = UTF8(typed);
    } else if (key == SDLK_RETURN || key == SDLK_TAB || key == SDLK_BACKSPACE || key == SDLK_ESCAPE) {
        // These key codes equal their ASCII control codes (return is 13, tab 9), which IsPrintable
        // rejects for being below 0x20.
        press.fCharacters = press.fCharactersIgnoringModifiers = std::string(1, static_cast<char>(key));
    }
    if (event.type == SDL_KEYDOWN) {
        responder->KeyDown(press);
    } else {
        responder->KeyUp(press);
    }
}

void SDLEventTranslator::HandleWindow(const SDL_WindowEvent& event) {
    switch (event.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
        fApplication.ResignActive();
        break;
    case SDL_WINDOWEVENT_FOCUS_GAINED:
        // Coming from the background, the application enters the foreground before it becomes
        // active.
        if (fApplication.GetState() == HostApplication::kBackground) {
            fApplication.EnterForeground();
        }
        fApplication.BecomeActive();
        break;
    case SDL_WINDOWEVENT_MINIMIZED:
        fApplication.EnterBackground();
        break;
    case SDL_WINDOWEVENT_RESTORED:
        // A restored window becomes active through the focus event, not here. Both cases test the
        // state, so whichever event comes first does the foreground step.
        if (fApplication.GetState() == HostApplication::kBackground) {
            fApplication.EnterForeground();
        }
        break;
    default:
        break;
    }
}

} // namespace Vun
