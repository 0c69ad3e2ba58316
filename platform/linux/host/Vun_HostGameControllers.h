// The game controllers a host sees: connection notices and, per controller,
// handlers for its buttons, sticks, triggers, pause button and motion. The
// windowed host feeds them from SDL's game-controller API; headless runs
// from scripted input. Values follow one convention whatever the source:
// sticks -1 ... 1 with y positive up, triggers 0 ... 1, motion in g.
// Process-wide, main thread only.
#pragma once

#include "Vun_HostHaptics.h"

#include <functional>
#include <string>
#include <vector>

namespace Vun {

struct HostControllerMotion {
    double fGravity[3] = {0.0, 0.0, 0.0};
    double fUserAcceleration[3] = {0.0, 0.0, 0.0};
};

class HostGameController {
public:
    enum Button {
        kButtonA = 0,
        kButtonB,
        kButtonX,
        kButtonY,
        kLeftShoulder,
        kLeftTrigger,
        kRightShoulder,
        kRightTrigger,
        kDpadLeft,
        kDpadUp,
        kDpadRight,
        kDpadDown,
        kButtonCount
    };
    enum Axis { kLeftX = 0, kLeftY, kRightX, kRightY, kLeftTriggerAxis, kRightTriggerAxis, kAxisCount };

    virtual ~HostGameController() = default;

    // Empty when the controller does not say.
    virtual std::string GetVendorName() const = 0;
    virtual bool HasExtendedGamepad() const { return true; }
    virtual bool HasGamepad() const { return true; }
    virtual bool HasMotion() const { return false; }
    // -1 clears the player indicator.
    virtual void SetPlayerIndex(int index) { fPlayerIndex = index; }
    int GetPlayerIndex() const { return fPlayerIndex; }
    // Plays the rumble; false when the controller has no motors.
    virtual bool Rumble(const HostRumble&) { return false; }

    // Installed by whoever listens; the source calls them.
    std::function<void(Button button, bool pressed)> fButtonHandler;
    std::function<void(Axis axis, float value)> fAxisHandler;
    std::function<void()> fPauseHandler;
    std::function<void(const HostControllerMotion& motion)> fMotionHandler;

    // The source's side: calls the handler when there is one.
    void Press(Button button, bool pressed);
    void Move(Axis axis, float value);
    void Pause();
    void Moved(const HostControllerMotion& motion);
    void ClearHandlers();

private:
    int fPlayerIndex = -1;
};

class HostGameControllers {
public:
    static HostGameControllers& Shared();

    // Connected controllers, oldest first (not owned: a controller lives
    // until its source disconnects it).
    const std::vector<HostGameController*>& GetControllers() const { return fControllers; }

    using Notice = std::function<void(HostGameController& controller)>;
    // One listener at a time; empty functions: no listener.
    void SetListener(Notice connected, Notice disconnected);

    // The source's side. Disconnect tells the listener while the controller
    // is still valid, then forgets it and its handlers.
    void Connect(HostGameController& controller);
    void Disconnect(HostGameController& controller);
    bool IsConnected(const HostGameController* controller) const;

    void Reset();

private:
    std::vector<HostGameController*> fControllers;
    Notice fConnected;
    Notice fDisconnected;
};

// A controller of scripted input (headless runs, tests): it does what it is
// told, with a fixed vendor name and profiles.
class ScriptedGameController : public HostGameController {
public:
    explicit ScriptedGameController(std::string vendorName, bool extended = true, bool motion = false)
        : fVendorName(std::move(vendorName)), fExtended(extended), fMotion(motion)
    {
    }
    std::string GetVendorName() const override { return fVendorName; }
    bool HasExtendedGamepad() const override { return fExtended; }
    bool HasMotion() const override { return fMotion; }
    // Recorded, oldest first.
    bool Rumble(const HostRumble& rumble) override
    {
        fRumbles.push_back(rumble);
        return true;
    }
    const std::vector<HostRumble>& GetRumbles() const { return fRumbles; }

private:
    std::vector<HostRumble> fRumbles;
    std::string fVendorName;
    bool fExtended;
    bool fMotion;
};

} // namespace Vun
