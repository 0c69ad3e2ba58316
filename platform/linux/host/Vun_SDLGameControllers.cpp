/*
 * Feeds SDL's controller events into host controller objects, one per attached device. A map keyed
 * by SDL's instance id owns them: the scan in Open and later "added" events fill it through the
 * same function, input events look their controller up in it, and a "removed" event takes it out.
 * A controller is connected to the shared host list only once it is in the map, and disconnected
 * before it is destroyed, so the list is not left with a dead one.
 */
#include "Vun_SDLGameControllers.h"

#include "Vun_HostRunLoop.h"
#include "Vun_HostSensors.h"

namespace Vun {

namespace {

constexpr double kStandardGravity = 9.80665;

// The raw range is uneven: -32768 / 32767 would fall just below -1, so the lowest two values both
// give exactly -1.
float StickValue(Sint16 value) {
    return value <= -32767 ? -1.0f : static_cast<float>(value) / 32767.0f;
}

} // namespace

class SDLGameControllers::Controller : public HostGameController {
public:
    // Takes over the opened handle, which the destructor closes. A sensor counts as present only
    // if SDL could also switch it on, since a disabled one sends no updates.
    explicit Controller(SDL_GameController* controller) : fController(controller) {
        const char* name = SDL_GameControllerName(controller);
        // SDL may have no name for the device, and a std::string cannot be built from null.
        fName = name ? name : "";
        fHasAccelerometer = SDL_GameControllerHasSensor(controller, SDL_SENSOR_ACCEL) == SDL_TRUE &&
                            SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_ACCEL, SDL_TRUE) == 0;
        fHasGyroscope = SDL_GameControllerHasSensor(controller, SDL_SENSOR_GYRO) == SDL_TRUE &&
                        SDL_GameControllerSetSensorEnabled(controller, SDL_SENSOR_GYRO, SDL_TRUE) == 0;
    }
    ~Controller() override { SDL_GameControllerClose(fController); }

    std::string GetVendorName() const override { return fName; }
    // Depends on the accelerometer alone; gyroscope readings take another way, through the motion
    // manager.
    bool HasMotion() const override { return fHasAccelerometer; }
    bool HasGyroscope() const { return fHasGyroscope; }
    void SetPlayerIndex(int index) override {
        HostGameController::SetPlayerIndex(index);
        SDL_GameControllerSetPlayerIndex(fController, index);
    }
    // False when SDL refuses, for instance because the device has no rumble.
    bool Rumble(const HostRumble& rumble) override {
        return SDL_GameControllerRumble(fController, rumble.fLowFrequency, rumble.fHighFrequency,
                                        rumble.fMilliseconds) == 0;
    }

    void HandleButton(Uint8 button, bool pressed) {
        switch (button) {
            case SDL_CONTROLLER_BUTTON_A: Press(kButtonA, pressed); break;
            case SDL_CONTROLLER_BUTTON_B: Press(kButtonB, pressed); break;
            case SDL_CONTROLLER_BUTTON_X: Press(kButtonX, pressed); break;
            case SDL_CONTROLLER_BUTTON_Y: Press(kButtonY, pressed); break;
            case SDL_CONTROLLER_BUTTON_LEFTSHOULDER: Press(kLeftShoulder, pressed); break;
            case SDL_CONTROLLER_BUTTON_RIGHTSHOULDER: Press(kRightShoulder, pressed); break;
            case SDL_CONTROLLER_BUTTON_DPAD_LEFT: Press(kDpadLeft, pressed); break;
            case SDL_CONTROLLER_BUTTON_DPAD_UP: Press(kDpadUp, pressed); break;
            case SDL_CONTROLLER_BUTTON_DPAD_RIGHT: Press(kDpadRight, pressed); break;
            case SDL_CONTROLLER_BUTTON_DPAD_DOWN: Press(kDpadDown, pressed); break;
            case SDL_CONTROLLER_BUTTON_START:
                if (pressed) {
                    Pause();
                }
                break;
            // Buttons without a counterpart above, such as BACK or the stick clicks, are ignored.
            default: break;
        }
    }

    void AxisMotion(Uint8 axis, Sint16 value) {
        switch (axis) {
            case SDL_CONTROLLER_AXIS_LEFTX: Move(kLeftX, StickValue(value)); break;
            // 0 - v: a centred stick is +0, not -0.
            case SDL_CONTROLLER_AXIS_LEFTY: Move(kLeftY, 0.0f - StickValue(value)); break;
            case SDL_CONTROLLER_AXIS_RIGHTX: Move(kRightX, StickValue(value)); break;
            case SDL_CONTROLLER_AXIS_RIGHTY: Move(kRightY, 0.0f - StickValue(value)); break;
            case SDL_CONTROLLER_AXIS_TRIGGERLEFT: Trigger(0, kLeftTrigger, kLeftTriggerAxis, value); break;
            case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: Trigger(1, kRightTrigger, kRightTriggerAxis, value); break;
            default: break;
        }
    }

    void Sensor(int sensor, const float data[3]) {
        if (sensor == SDL_SENSOR_ACCEL) {
            HostControllerMotion motion;
            for (int i = 0; i < 3; ++i) {
                const double raw = data[i] / kStandardGravity;
                // The first sample is taken whole as gravity, so the user's part starts at 0 and
                // the filter need not climb from zero. After that, gravity 1.0 and a raw 2.0 give
                // 0.1 * 2.0 + 0.9 * 1.0 = 1.1, leaving 0.9 for the user.
                fGravity[i] = fHasGravity ? 0.1 * raw + 0.9 * fGravity[i] : raw;
                motion.fGravity[i] = fGravity[i];
                motion.fUserAcceleration[i] = raw - fGravity[i];
            }
            // Set after the loop, so that all three axes of the first sample start from their raw
            // value.
            fHasGravity = true;
            Moved(motion);
        } else if (sensor == SDL_SENSOR_GYRO) {
            // The time is that of delivery, turned from microseconds into seconds. The motion
            // manager is shared, and the reading does not say which controller it came from.
            HostRotationRate rate{data[0], data[1], data[2], static_cast<double>(HostRunLoop::Now()) / 1e6};
            HostMotionManager::Shared().DeliverRotationRate(rate);
        }
    }

private:
    // Reports a trigger twice: as an axis on every event, and as a button only when it crosses the
    // threshold.
    void Trigger(int which, Button button, Axis axis, Sint16 value) {
        const float amount = value <= 0 ? 0.0f : static_cast<float>(value) / 32767.0f;
        Move(axis, amount);
        // With a threshold of 0.5, a value of 16384 is pressed and 16383 is not.
        const bool pressed = amount >= kTriggerPressed;
        // Comparing with the remembered state gives one press and one release, however many axis
        // events a held trigger sends.
        if (pressed != fTriggerDown[which]) {
            fTriggerDown[which] = pressed;
            Press(button, pressed);
        }
    }

    SDL_GameController* fController;
    std::string fName;
    bool fHasAccelerometer = false;
    bool fHasGyroscope = false;
    // Index 0 is the left trigger, 1 the right.
    bool fTriggerDown[2] = {false, false};
    bool fHasGravity = false;
    double fGravity[3] = {0.0, 0.0, 0.0};
};

SDLGameControllers::SDLGameControllers() = default;

SDLGameControllers::~SDLGameControllers() {
    HostGameControllers& controllers = HostGameControllers::Shared();
    for (auto& entry : fControllers) {
        controllers.Disconnect(*entry.second);
    }
    // Closes the SDL handles, which has to happen before the subsystem they belong to is shut
    // down.
    fControllers.clear();
    // SDL counts the users of a subsystem, so only a start that succeeded may be matched by a
    // quit.
    if (fOpen) {
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR);
    }
}

bool SDLGameControllers::Open(std::string* error) {
    if (fOpen) {
        return true;
    }
    if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER | SDL_INIT_SENSOR) != 0) {
        if (error) {
            *error = SDL_GetError();
        }
        return false;
    }
    fOpen = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
        Add(i);
    }
    return true;
}

SDLGameControllers::Controller* SDLGameControllers::Find(SDL_JoystickID id) const {
    auto found = fControllers.find(id);
    return found == fControllers.end() ? nullptr : found->second.get();
}

void SDLGameControllers::Add(int deviceIndex) {
    // Joysticks for which SDL has no controller mapping are passed over.
    if (!SDL_IsGameController(deviceIndex)) {
        return;
    }
    // Device indexes shift as devices come and go; the instance id stays with one connection, so
    // it is the key.
    const SDL_JoystickID id = SDL_JoystickGetDeviceInstanceID(deviceIndex);
    // A negative id means the device is already gone. A known id is a device that Open has added
    // and that SDL then announces as well.
    if (id < 0 || Find(id)) {
        return;
    }
    SDL_GameController* opened = SDL_GameControllerOpen(deviceIndex);
    if (!opened) {
        return;
    }
    auto controller = std::make_unique<Controller>(opened);
    Controller& added = *controller;
    // Stored before Connect, so whatever that call sets off already finds the controller in the
    // map.
    fControllers[id] = std::move(controller);
    if (added.HasGyroscope()) {
        HostMotionManager::Shared().SetGyroAvailable(true);
    }
    HostGameControllers::Shared().Connect(added);
}

// Controller events answer true even when their id is unknown, so the host does not offer them to
// its other event handling.
bool SDLGameControllers::Handle(const SDL_Event& event) {
    switch (event.type) {
        case SDL_CONTROLLERDEVICEADDED:
            // Here SDL's field holds a device index; in the "removed" event below the same field
            // is an instance id.
            Add(event.cdevice.which);
            return true;
        case SDL_CONTROLLERDEVICEREMOVED: {
            auto found = fControllers.find(event.cdevice.which);
            if (found != fControllers.end()) {
                // Out of the map first: the listener's news cannot reach it
                // again, and it is closed only after the listener let go.
                std::unique_ptr<Controller> gone = std::move(found->second);
                fControllers.erase(found);
                HostGameControllers::Shared().Disconnect(*gone);
            }
            return true;
        }
        case SDL_CONTROLLERBUTTONDOWN:
        case SDL_CONTROLLERBUTTONUP:
            if (Controller* controller = Find(event.cbutton.which)) {
                controller->HandleButton(event.cbutton.button, event.type == SDL_CONTROLLERBUTTONDOWN);
            }
            return true;
        case SDL_CONTROLLERAXISMOTION:
            if (Controller* controller = Find(event.caxis.which)) {
                controller->AxisMotion(event.caxis.axis, event.caxis.value);
            }
            return true;
        case SDL_CONTROLLERSENSORUPDATE:
            if (Controller* controller = Find(event.csensor.which)) {
                controller->Sensor(event.csensor.sensor, event.csensor.data);
            }
            return true;
        default:
            return false;
    }
}

} // namespace Vun
