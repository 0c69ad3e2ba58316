/*
 * Binds host game controllers to engine input devices and turns their callbacks into runtime
 * events. When a controller connects, the listener asks the manager for a device that fits, or has
 * one made, stores on it what later matches rely on, and installs handlers that capture that
 * device. Input then runs from handler to listener to the runtime's dispatch without another
 * lookup. The handlers hold raw pointers to listener and device, so disconnection and Stop clear
 * them. A disconnected device is kept in the manager, so a controller that returns can get its old
 * player index back.
 */
#include "Vun_AppleGameInputDevice.h"

#include "Vun_AbsoluteTime.h"
#include "Vun_ApplicationEvent.h"
#include "Vun_HostGameControllers.h"
#include "Vun_HostRunLoop.h"
#include "Vun_InputEvent.h"
#include "Vun_MPlatform.h"
#include "Vun_MPlatformDevice.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lua.h"
}

#include <algorithm>
#include <cstring>

namespace Vun {

// ----------------------------------------------------------------------------
// Axis and device

float AppleGameInputAxis::GetNormalizedValue(float rawValue) const {
    if (fBaseNormalization) {
        return InputAxisDescriptor::GetNormalizedValue(rawValue);
    }
    const float range = GetMaxValue() - GetMinValue();
    // An empty or reversed range has no scale; returning the centre also avoids a division by
    // zero.
    if (range <= 0.0f) {
        return 0.0f;
    }
    // With a range of 0 to 255, raw 0 gives -1, raw 51 gives 102 / 255 - 1 = -0.6 and raw 255
    // gives 1. The clamp below catches raw values outside the range.
    const float value = ((rawValue - GetMinValue()) * 2.0f / range) - 1.0f;
    return std::min(1.0f, std::max(-1.0f, value));
}

AppleGameInputDevice::AppleGameInputDevice(const InputDeviceDescriptor& descriptor, int32_t driverKind)
    : PlatformInputDevice(descriptor),
      fDriverKind(driverKind),
      fConnectionState(InputDeviceConnectionState::FromId(InputDeviceConnectionState::kConnected)) {}

const char* AppleGameInputDevice::GetDriverName() const {
    switch (fDriverKind) {
        case kMFi: return "MFi";
        case kHID: return "HID";
        default: return nullptr;
    }
}

int32_t AppleGameInputDevice::GetPlayerNumber() const {
    // Players count from 1, so indexes 0 to 3 become 1 to 4. 0 means no player: a HID device, or a
    // controller that came after the four indexes were used up.
    return (fDriverKind == kMFi && fPlayerIndex >= 0) ? fPlayerIndex + 1 : 0;
}

InputAxisDescriptor* AppleGameInputDevice::OnCreateAxisDescriptor(const InputDeviceDescriptor& device,
                                                                  int32_t axisNumber) {
    return new AppleGameInputAxis(device, axisNumber);
}

int AppleGameInputDevice::ValueForKey(lua_State* L, const char* key) {
    if (key && std::strcmp(key, "MFiProfile") == 0) {
        if (fProfileName) {
            lua_pushstring(L, fProfileName);
        } else {
            lua_pushnil(L);
        }
        // The result is the number of Lua values pushed, and nil counts as one too.
        return 1;
    }
    return PlatformInputDevice::ValueForKey(L, key);
}

// ----------------------------------------------------------------------------
// Manager

int32_t AppleGameInputDeviceManager::NextPlayerIndex() {
    // The counter starts at -1 and only goes up: four calls give 0, 1, 2 and 3, and from then on
    // the test holds. A disconnection gives no index back; the device keeps its own for the
    // controller's return.
    if (fLastPlayerIndex > 2) {
        return -1;
    }
    return ++fLastPlayerIndex;
}

PlatformInputDevice* AppleGameInputDeviceManager::OnCreateDevice(const InputDeviceDescriptor& descriptor) {
    // The kind is good for one creation. Clearing it means that a creation not announced through
    // SetNextDriverKind gets null instead of a device with a leftover kind.
    const int32_t kind = fNextDriverKind;
    fNextDriverKind = 0;
    return kind != 0 ? new AppleGameInputDevice(descriptor, kind) : nullptr;
}

void AppleGameInputDeviceManager::OnDestroyDevice(PlatformInputDevice* device) {
    delete device;
}

uint32_t AppleGameInputDeviceManager::ProfileBitsOf(const HostGameController& controller) {
    // A set bit means something is missing: a controller with only the simple gamepad profile
    // gives kNoExtendedGamepad | kNoMotion, which is 1 | 4 = 5.
    uint32_t bits = 0;
    if (!controller.HasExtendedGamepad()) {
        bits |= AppleGameInputDevice::kNoExtendedGamepad;
    }
    if (!controller.HasGamepad()) {
        bits |= AppleGameInputDevice::kNoGamepad;
    }
    if (!controller.HasMotion()) {
        bits |= AppleGameInputDevice::kNoMotion;
    }
    return bits;
}

bool AppleGameInputDeviceManager::NamesMatch(const std::string& a, const std::string& b) {
    // An empty string is found in every string, so without this test a nameless device would match
    // any controller.
    if (a.empty() || b.empty() || a == "Unknown" || b == "Unknown") {
        return false;
    }
    return a.find(b) != std::string::npos || b.find(a) != std::string::npos;
}

AppleGameInputDevice* AppleGameInputDeviceManager::FindDevice(const HostGameController& controller) const {
    const InputDeviceCollection& devices = GetDevices();
    // Runs one rule over the whole list and returns the first device that passes. Each rule is
    // tried on all devices before the next, so an exact match late in the list still beats a
    // looser one early in it. Devices of other classes are skipped.
    auto each = [&devices](auto test) -> AppleGameInputDevice* {
        for (int32_t i = 0; i < devices.GetCount(); ++i) {
            auto* device = dynamic_cast<AppleGameInputDevice*>(devices.GetByIndex(i));
            if (device && test(*device)) {
                return device;
            }
        }
        return nullptr;
    };
    if (AppleGameInputDevice* device =
            each([&controller](AppleGameInputDevice& d) { return d.GetController() == &controller; })) {
        return device;
    }
    const std::string vendor = controller.GetVendorName();
    const uint32_t bits = ProfileBitsOf(controller);
    // Only disconnected devices qualify, so two identical controllers in use at once do not share
    // one device. An empty vendor name matches on the profile bits alone, because such a device
    // was stored under the substitute name "MFi Controller".
    if (AppleGameInputDevice* device = each([&](AppleGameInputDevice& d) {
            return d.GetDriverKind() == AppleGameInputDevice::kMFi && !d.GetConnectionState().IsConnected() &&
                   d.HasProfileBits() && d.GetProfileBits() == bits &&
                   (vendor.empty() || d.GetProductNameString() == vendor);
        })) {
        return device;
    }
    if (!vendor.empty()) {
        return each([&vendor](AppleGameInputDevice& d) {
            return d.GetDriverKind() == AppleGameInputDevice::kHID && NamesMatch(d.GetProductNameString(), vendor);
        });
    }
    return nullptr;
}

// ----------------------------------------------------------------------------
// Listener

namespace {

struct KeyEntry {
    const char* name;
    int code;
};

// By HostGameController::Button.
const KeyEntry kButtonKeys[] = {
    {"buttonA", 2},  {"buttonB", 3},  {"buttonX", 4},  {"buttonY", 5},
    {"leftShoulderButton1", 6},       {"leftShoulderButton2", 7},
    {"rightShoulderButton1", 8},      {"rightShoulderButton2", 9},
    {"left", 10},    {"up", 11},      {"right", 12},   {"down", 13},
};
const KeyEntry kMenuKey = {"menu", 1};

// By HostGameController::Axis.
const char* const kAxisTypes[] = {"leftX", "leftY", "rightX", "rightY", "leftTrigger", "rightTrigger"};

// The simple profile has no trigger buttons; the extended one reports all of them.
bool InSimpleGamepad(HostGameController::Button button) {
    return button != HostGameController::kLeftTrigger && button != HostGameController::kRightTrigger;
}

} // namespace

AppleInputMFiDeviceListener::AppleInputMFiDeviceListener(Runtime& runtime, AppleGameInputDeviceManager& manager,
                                                         HostRunLoop& runLoop)
    : fRuntime(runtime), fManager(manager), fRunLoop(runLoop), fAlive(std::make_shared<AppleInputMFiDeviceListener*>(this)) {}

AppleInputMFiDeviceListener::~AppleInputMFiDeviceListener() {
    // Stop comes first, so no handler can call in any more; emptying the shared pointer then
    // covers a menu release still waiting in the run loop.
    Stop();
    *fAlive = nullptr;
}

void AppleInputMFiDeviceListener::Start() {
    if (fStarted) {
        return;
    }
    fStarted = true;
    HostGameControllers& controllers = HostGameControllers::Shared();
    controllers.SetListener([this](HostGameController& c) { ControllerConnected(c); },
                            [this](HostGameController& c) { ControllerDisconnected(c); });
    // A copy: a status listener may not change the list under us, but a
    // controller is never read after it went.
    const std::vector<HostGameController*> present = controllers.GetControllers();
    for (HostGameController* controller : present) {
        if (controllers.IsConnected(controller)) {
            ConnectedController(*controller, false);
        }
    }
}

void AppleInputMFiDeviceListener::Stop() {
    if (!fStarted) {
        return;
    }
    fStarted = false;
    HostGameControllers& controllers = HostGameControllers::Shared();
    controllers.SetListener(nullptr, nullptr);
    // The handlers point at this listener and at devices that go with it.
    for (HostGameController* controller : controllers.GetControllers()) {
        controller->ClearHandlers();
    }
    // A controller pointer left here could be compared in FindDevice after the controller has
    // gone, and could match an unrelated one at the same address.
    for (int32_t i = 0; i < fManager.GetDevices().GetCount(); ++i) {
        if (auto* device = dynamic_cast<AppleGameInputDevice*>(fManager.GetDevices().GetByIndex(i))) {
            device->SetController(nullptr);
        }
    }
}

void AppleInputMFiDeviceListener::ControllerDisconnected(HostGameController& controller) {
    AppleGameInputDevice* device = fManager.FindDevice(controller);
    if (!device) {
        return;
    }
    // The device is brought up to date before the event goes out, so script that handles the event
    // sees it disconnected. Name, profile bits and player index stay, since FindDevice needs the
    // first two to recognise the controller later.
    device->SetConnectionState(InputDeviceConnectionState::FromId(InputDeviceConnectionState::kDisconnected));
    device->SetController(nullptr);
    controller.ClearHandlers();
    InputDeviceStatusEvent event(device, true, false);
    fRuntime.DispatchEvent(event);
}

void AppleInputMFiDeviceListener::ConnectedController(HostGameController& controller, bool sendEvent) {
    AppleGameInputDevice* device = fManager.FindDevice(controller);
    bool connectionStateChanged = true;
    bool reconfigured = false;
    // Three cases. A HID device with a matching name is taken over: it was already there, so the
    // event reports a reconfiguration and not a connection change. With no device, one is added. A
    // returning controller's device falls through both branches and keeps its player index.
    if (device && device->GetDriverKind() == AppleGameInputDevice::kHID) {
        device->SetDriverKind(AppleGameInputDevice::kMFi);
        device->SetPlayerIndex(fManager.NextPlayerIndex());
        connectionStateChanged = false;
        reconfigured = true;
    } else if (!device) {
        // This has to come before Add, whose call to OnCreateDevice reads the kind and makes
        // nothing without it.
        fManager.SetNextDriverKind(AppleGameInputDevice::kMFi);
        const std::shared_ptr<InputDeviceType> gamepad = InputDeviceType::FromId(InputDeviceType::kGamepad);
        device = gamepad ? dynamic_cast<AppleGameInputDevice*>(fManager.Add(*gamepad)) : nullptr;
        if (!device) {
            return;
        }
        device->SetPlayerIndex(fManager.NextPlayerIndex());
    }
    controller.SetPlayerIndex(device->GetPlayerIndex());
    device->SetController(&controller);
    // Together with the product name set below, these bits are what FindDevice compares when the
    // controller comes back.
    device->SetProfileBits(AppleGameInputDeviceManager::ProfileBitsOf(controller));
    device->SetPermanentId(std::string());
    device->SetConnectionState(InputDeviceConnectionState::FromId(InputDeviceConnectionState::kConnected));
    const std::string vendor = controller.GetVendorName();
    device->SetProductName(vendor.empty() ? "MFi Controller" : vendor);
    // InstallHandlers adds a full set of axes, so the old ones must go first; otherwise a
    // returning extended gamepad would end up with twelve instead of six.
    device->RemoveAllAxes();
    // The next motion update only sets a new starting time, so no delta spans the time the
    // controller was away.
    device->fLastMotionTime = -1.0;
    InstallHandlers(controller, *device);
    if (sendEvent) {
        InputDeviceStatusEvent event(device, connectionStateChanged, reconfigured);
        fRuntime.DispatchEvent(event);
    }
}

void AppleInputMFiDeviceListener::DispatchKey(AppleGameInputDevice& device, const char* name, int code, bool down) {
    KeyEvent event(&device, down ? KeyEvent::kDown : KeyEvent::kUp, name, code, false, false, false, false);
    fRuntime.DispatchEvent(event);
}

void AppleInputMFiDeviceListener::InstallHandlers(HostGameController& controller, AppleGameInputDevice& device) {
    controller.ClearHandlers();
    AppleGameInputDevice* d = &device;
    std::weak_ptr<AppleInputMFiDeviceListener*> alive = fAlive;

    // Pause has no release of its own: "up" follows on the next turn of the
    // main queue.
    controller.fPauseHandler = [this, d, alive]() {
        DispatchKey(*d, kMenuKey.name, kMenuKey.code, true);
        fRunLoop.Post([d, alive]() {
            if (auto listener = alive.lock(); listener && *listener) {
                (*listener)->DispatchKey(*d, kMenuKey.name, kMenuKey.code, false);
            }
        });
    };

    const bool extended = controller.HasExtendedGamepad();
    if (extended) {
        device.SetProfileName("extendedGamepad");
    } else if (controller.HasGamepad()) {
        device.SetProfileName("gamepad");
    } else {
        device.SetProfileName(nullptr);
    }
    if (extended || controller.HasGamepad()) {
        controller.fButtonHandler = [this, d, extended](HostGameController::Button button, bool pressed) {
            // The range test guards the index into kButtonKeys, whose order must follow the Button
            // enum.
            if (button < 0 || button >= HostGameController::kButtonCount || (!extended && !InSimpleGamepad(button))) {
                return;
            }
            DispatchKey(*d, kButtonKeys[button].name, kButtonKeys[button].code, pressed);
        };
    }
    if (extended) {
        // The array is copied into the handler, so an axis number leads straight to its
        // descriptor. Its order and that of kAxisTypes must both follow the Axis enum.
        InputAxisDescriptor* axes[HostGameController::kAxisCount] = {};
        for (int i = 0; i < HostGameController::kAxisCount; ++i) {
            axes[i] = device.AddAxis();
            if (auto type = InputAxisType::FromInvariantName(kAxisTypes[i])) {
                axes[i]->SetType(*type);
            }
        }
        // The device keeps its axes until the next connection replaces them;
        // the handler goes with the connection first.
        controller.fAxisHandler = [this, d, axes](HostGameController::Axis axis, float value) mutable {
            if (axis < 0 || axis >= HostGameController::kAxisCount) {
                return;
            }
            // Up is negative on the engine's y axes.
            const bool flip = axis == HostGameController::kLeftY || axis == HostGameController::kRightY;
            // A stick pushed fully up arrives as 1.0 and leaves as -1.0; x axes and triggers pass
            // unchanged.
            AxisEvent event(d, axes[axis], flip ? -value : value);
            fRuntime.DispatchEvent(event);
        };
    }
    if (controller.HasMotion()) {
        controller.fMotionHandler = [this, d](const HostControllerMotion& motion) {
            HandleMotion(*d, motion.fGravity, motion.fUserAcceleration);
        };
    }
}

void AppleInputMFiDeviceListener::HandleMotion(AppleGameInputDevice& device, const double gravity[3],
                                               const double user[3]) {
    if (!fRuntime.Platform().GetDevice().DoesNotify(MPlatformDevice::kAccelerometerEvent)) {
        return;
    }
    double raw[3];
    double length2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        raw[i] = gravity[i] + user[i];
        length2 += user[i] * user[i];
    }
    const double now = static_cast<double>(Vun_AbsoluteToMilliseconds(Vun_GetAbsoluteTime())) / 1000.0;
    bool isShake = false;
    // The length is compared squared, so 4.0 stands for a user acceleration of 2.0: (1.5, 1.5, 0)
    // gives 4.5 and counts, (1, 1, 1) gives 3 and does not. After a shake at 10.0 s, one at 10.3
    // is ignored and one at 10.6 counts. fHasShaken lets the first through whatever the clock
    // says.
    if (length2 >= 4.0 && (!device.fHasShaken || now - device.fLastShakeTime > 0.5)) {
        isShake = true;
        device.fHasShaken = true;
        device.fLastShakeTime = now;
    }
    // The first update has nothing to measure a delta from, so it only stores its time and sends
    // no event.
    if (device.fLastMotionTime < 0.0) {
        device.fLastMotionTime = now;
        return;
    }
    const double deltaTime = now - device.fLastMotionTime;
    device.fLastMotionTime = now;
    AccelerometerEvent event(gravity, user, raw, isShake, &device, deltaTime);
    fRuntime.DispatchEvent(event);
}

} // namespace Vun
