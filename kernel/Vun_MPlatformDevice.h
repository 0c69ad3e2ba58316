// The device the engine runs on: identity texts, sensors and vibration.
// The platform owns its device (MPlatform::GetDevice).
#pragma once

#include <string>

namespace Vun {

class PlatformInputDeviceManager;

class MPlatformDevice {
public:
    // Event kinds of BeginNotifications and its siblings; 6 to 9 are physics
    // events and never reach the device.
    enum EventType {
        kOrientationEvent = 0,
        kAccelerometerEvent = 1,
        kGyroscopeEvent = 2,
        kLocationEvent = 3,
        kHeadingEvent = 4,
        kMultitouchEvent = 5,
        kCollisionEvent = 6,
        kPreCollisionEvent = 7,
        kPostCollisionEvent = 8,
        kParticleCollisionEvent = 9,
        kKeyEvent = 12,
        kInputDeviceStatusEvent = 13,
        kMouseEvent = 14,
    };

    // GetUniqueIdentifier kinds.
    enum IdentifierType {
        kDeviceIdentifier = 0,
        kHardwareIdentifier = 1,
        kOSIdentifier = 2,
        kMacIdentifier = 3,
        kUdidIdentifier = 4,
        kIOSAdvertisingIdentifier = 5,
        kIOSIdentifierForVendor = 7,
    };

    enum EnvironmentType {
        kSimulatorEnvironment = 0,
        kDeviceEnvironment = 1,
        kBrowserEnvironment = 2,
    };

    // Activate / Deactivate kinds.
    enum ActivationType {
        kActivateUnknown = -1,
        kActivateControllerUserInteraction = 0,
    };

    virtual const char* GetName() const = 0;
    virtual const char* GetManufacturer() const = 0;
    virtual const char* GetModel() const = 0;
    // NULL when the device has no identifier of the kind.
    virtual const char* GetUniqueIdentifier(int type) const = 0;
    virtual int GetEnvironment() const = 0;
    virtual const char* GetPlatformName() const = 0;
    virtual const char* GetPlatform() const = 0;
    virtual const char* GetPlatformVersion() const = 0;
    virtual const char* GetArchitectureInfo() const = 0;
    // NULL when the device knows no input devices.
    virtual PlatformInputDeviceManager* GetInputDeviceManager() const = 0;
    virtual void Vibrate(const char* hapticType, const char* hapticStyle) const = 0;
    virtual void Vibrate() const = 0;
    virtual void BeginNotifications(int type) const = 0;
    virtual void EndNotifications(int type) const = 0;
    virtual bool DoesNotify(int type) const = 0;
    virtual bool HasEventSource(int type) const = 0;
    virtual void SetAccelerometerInterval(unsigned int frequency) const = 0;
    virtual void SetGyroscopeInterval(unsigned int frequency) const = 0;
    // True when the device handled the activation.
    virtual bool Activate(int type) const = 0;
    virtual bool Deactivate(int type) const = 0;
    virtual void SetLocationAccuracy(float meters) const = 0;
    virtual void SetLocationThreshold(float meters) const = 0;
    virtual int GetOrientation() const = 0;

protected:
    ~MPlatformDevice() = default;
};

// What a host tells games about the device it pretends to be. The defaults
// are the values of a phone, so games take their device code paths; a host
// changes them through its settings. A named model makes the bootstrap
// print its platform line at launch, as a device's runtime does.
struct DeviceProfile {
    std::string name = "iPhone";
    std::string manufacturer = "Apple";
    std::string model = "iPhone";
    std::string platformName = "iPhone OS";
    std::string platform = "ios";
    std::string platformVersion = "13.5";
    std::string architectureInfo = "iPhone12,1";
    int environment = MPlatformDevice::kDeviceEnvironment;
    // Answer of GetUniqueIdentifier for the device kinds (0, 1, 4, 7); empty
    // means none.
    std::string deviceIdentifier;
    int orientation = 1;
};

// A device that answers from a profile and has no sensors: it records which
// event kinds were asked for and the intervals it was given.
class ProfileDevice : public MPlatformDevice {
public:
    ProfileDevice() = default;
    explicit ProfileDevice(const DeviceProfile& profile) : fProfile(profile) {}
    virtual ~ProfileDevice() = default;

    const DeviceProfile& GetProfile() const { return fProfile; }
    void SetProfile(const DeviceProfile& profile) { fProfile = profile; }

    const char* GetName() const override { return fProfile.name.c_str(); }
    const char* GetManufacturer() const override { return fProfile.manufacturer.c_str(); }
    const char* GetModel() const override { return fProfile.model.c_str(); }
    const char* GetUniqueIdentifier(int type) const override;
    int GetEnvironment() const override { return fProfile.environment; }
    const char* GetPlatformName() const override { return fProfile.platformName.c_str(); }
    const char* GetPlatform() const override { return fProfile.platform.c_str(); }
    const char* GetPlatformVersion() const override { return fProfile.platformVersion.c_str(); }
    const char* GetArchitectureInfo() const override { return fProfile.architectureInfo.c_str(); }
    // The profile device owns no input devices; whoever hands one over keeps
    // it alive for as long as the device is used.
    PlatformInputDeviceManager* GetInputDeviceManager() const override { return fInputDeviceManager; }
    void SetInputDeviceManager(PlatformInputDeviceManager* manager) { fInputDeviceManager = manager; }
    void Vibrate(const char*, const char*) const override {}
    void Vibrate() const override { Vibrate(nullptr, nullptr); }
    void BeginNotifications(int type) const override;
    void EndNotifications(int type) const override;
    bool DoesNotify(int type) const override;
    // Only touches, keys, mice and the orientation exist without sensors.
    bool HasEventSource(int type) const override;
    void SetAccelerometerInterval(unsigned int frequency) const override { fAccelerometerInterval = frequency; }
    void SetGyroscopeInterval(unsigned int frequency) const override { fGyroscopeInterval = frequency; }
    bool Activate(int) const override { return false; }
    bool Deactivate(int) const override { return false; }
    void SetLocationAccuracy(float meters) const override { fLocationAccuracy = meters; }
    void SetLocationThreshold(float meters) const override { fLocationThreshold = meters; }
    int GetOrientation() const override { return fProfile.orientation; }

    unsigned int GetAccelerometerInterval() const { return fAccelerometerInterval; }
    unsigned int GetGyroscopeInterval() const { return fGyroscopeInterval; }
    float GetLocationAccuracy() const { return fLocationAccuracy; }
    float GetLocationThreshold() const { return fLocationThreshold; }

private:
    DeviceProfile fProfile;
    PlatformInputDeviceManager* fInputDeviceManager = nullptr;
    mutable unsigned int fNotifying = 0;  // bit per event kind
    mutable unsigned int fAccelerometerInterval = 0;
    mutable unsigned int fGyroscopeInterval = 0;
    mutable float fLocationAccuracy = 0.0f;
    mutable float fLocationThreshold = 0.0f;
};

} // namespace Vun
