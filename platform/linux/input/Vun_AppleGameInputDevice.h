// Game controllers as engine input devices: a device remembers the
// controller it stands for (while connected), its player index and the
// profiles the controller had, so a controller that comes back finds its old
// device again. The listener turns controller input into "key", "axis",
// "accelerometer" and "inputDeviceStatus" events.
#pragma once

#include "Vun_PlatformInputDevice.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vun {

class HostGameController;
class HostRunLoop;
class MPlatformDevice;
class Runtime;

class AppleGameInputAxis : public InputAxisDescriptor {
public:
    using InputAxisDescriptor::InputAxisDescriptor;
    // With the flag clear: the range's minimum to -1 and maximum to 1.
    float GetNormalizedValue(float rawValue) const override;
    bool UsesBaseNormalization() const { return fBaseNormalization; }
    void SetUsesBaseNormalization(bool on) { fBaseNormalization = on; }

private:
    bool fBaseNormalization = true;
};

class AppleGameInputDevice : public PlatformInputDevice {
public:
    enum DriverKind { kNoDriver = 0, kHID = 1, kMFi = 2 };
    // Profile bits: what the controller lacks.
    enum : uint32_t { kNoExtendedGamepad = 1u << 0, kNoGamepad = 1u << 1, kNoMotion = 1u << 2 };

    AppleGameInputDevice(const InputDeviceDescriptor& descriptor, int32_t driverKind);

    const char* GetProductName() const override { return fProductName.c_str(); }
    const char* GetDisplayName() const override { return fProductName.c_str(); }
    const char* GetPermanentStringId() const override { return fPermanentId.empty() ? nullptr : fPermanentId.c_str(); }
    const char* GetDriverName() const override;
    int32_t GetPlayerNumber() const override;
    InputDeviceConnectionState GetConnectionState() const override { return fConnectionState; }
    bool CanVibrate() const override { return fCanVibrate; }
    void Vibrate() override {}

    int32_t GetDriverKind() const { return fDriverKind; }
    void SetDriverKind(int32_t kind) { fDriverKind = kind; }
    void SetConnectionState(const InputDeviceConnectionState& state) { fConnectionState = state; }
    int32_t GetPlayerIndex() const { return fPlayerIndex; }
    void SetPlayerIndex(int32_t index) { fPlayerIndex = index; }
    const std::string& GetProductNameString() const { return fProductName; }
    void SetProductName(const std::string& name) { fProductName = name; }
    void SetPermanentId(const std::string& id) { fPermanentId = id; }
    // "extendedGamepad", "gamepad" or null.
    const char* GetProfileName() const { return fProfileName; }
    void SetProfileName(const char* name) { fProfileName = name; }
    HostGameController* GetController() const { return fController; }
    void SetController(HostGameController* controller) { fController = controller; }
    uint32_t GetProfileBits() const { return fProfileBits; }
    void SetProfileBits(uint32_t bits) { fProfileBits = bits; fHasProfileBits = true; }
    // Whether a controller's profiles were ever stored (bits of 0 are a
    // controller that has every profile).
    bool HasProfileBits() const { return fHasProfileBits; }

    // The controller's motion state: the last update's time (seconds;
    // negative until the first) and the last shake's.
    double fLastMotionTime = -1.0;
    double fLastShakeTime = 0.0;
    bool fHasShaken = false;

protected:
    InputAxisDescriptor* OnCreateAxisDescriptor(const InputDeviceDescriptor& device, int32_t axisNumber) override;
    // "MFiProfile": the profile name (nil without one).
    int ValueForKey(lua_State* L, const char* key) override;
    bool SetValueForKey(lua_State*, const char*, int) override { return false; }

private:
    int32_t fDriverKind;
    InputDeviceConnectionState fConnectionState;
    int32_t fPlayerIndex = -1;
    std::string fPermanentId;
    std::string fProductName;
    const char* fProfileName = nullptr;
    bool fCanVibrate = false;
    HostGameController* fController = nullptr;
    uint32_t fProfileBits = 0;
    bool fHasProfileBits = false;
};

class AppleGameInputDeviceManager : public PlatformInputDeviceManager {
public:
    using PlatformInputDeviceManager::PlatformInputDeviceManager;

    void SetNextDriverKind(int32_t kind) { fNextDriverKind = kind; }
    // The next free player index: 0 to 3, then -1 for every later one.
    int32_t NextPlayerIndex();
    int32_t GetLastPlayerIndex() const { return fLastPlayerIndex; }

    // Rules in order: the device holding the controller; a disconnected
    // controller device whose profiles and product name match; a HID
    // device whose name matches the vendor name. Null when none.
    AppleGameInputDevice* FindDevice(const HostGameController& controller) const;
    static uint32_t ProfileBitsOf(const HostGameController& controller);
    // Both non-empty, neither "Unknown", and one contains the other.
    static bool NamesMatch(const std::string& a, const std::string& b);

protected:
    PlatformInputDevice* OnCreateDevice(const InputDeviceDescriptor& descriptor) override;
    void OnDestroyDevice(PlatformInputDevice* device) override;

private:
    int32_t fNextDriverKind = 0;
    int32_t fLastPlayerIndex = -1;
};

// Listens to the host's controllers for one runtime; stops by itself when
// destroyed.
class AppleInputMFiDeviceListener {
public:
    AppleInputMFiDeviceListener(Runtime& runtime, AppleGameInputDeviceManager& manager, HostRunLoop& runLoop);
    ~AppleInputMFiDeviceListener();

    AppleInputMFiDeviceListener(const AppleInputMFiDeviceListener&) = delete;
    AppleInputMFiDeviceListener& operator=(const AppleInputMFiDeviceListener&) = delete;

    // Takes the controllers connected now without status events, then
    // hears connections and disconnections.
    void Start();
    void Stop();

    void ControllerConnected(HostGameController& controller) { ConnectedController(controller, true); }
    void ControllerDisconnected(HostGameController& controller);
    void ConnectedController(HostGameController& controller, bool sendEvent);

    Runtime& GetRuntime() const { return fRuntime; }
    AppleGameInputDeviceManager& GetDeviceManager() const { return fManager; }

private:
    void InstallHandlers(HostGameController& controller, AppleGameInputDevice& device);
    void DispatchKey(AppleGameInputDevice& device, const char* name, int code, bool down);
    void HandleMotion(AppleGameInputDevice& device, const double gravity[3], const double user[3]);

    Runtime& fRuntime;
    AppleGameInputDeviceManager& fManager;
    HostRunLoop& fRunLoop;
    bool fStarted = false;
    // Cut when the listener goes: work it queued finds nothing.
    std::shared_ptr<AppleInputMFiDeviceListener*> fAlive;
};

} // namespace Vun
