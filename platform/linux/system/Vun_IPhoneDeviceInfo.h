// The device of the view platforms: the host's device profile (names, system
// version, and the "hw.machine" name of the pretended device as the
// architecture), identifiers that stay the same for one game on one machine,
// haptics (recorded: a desktop has no vibration motor), the sensor switches
// and the location accuracy the game asked for.
#pragma once

#include "Vun_HostSensors.h"
#include "Vun_MPlatformDevice.h"

#include "Vun_Allocator.h"

#include <memory>
#include <string>
#include <vector>

namespace Vun {

class AppleGameInputDeviceManager;
class HostUserDefaults;
class MCrypto;
class MKestroRuntimeView;

// What the device needs of the application delegate: it filters the
// accelerometer's samples for every view while a game listens.
class MIPhoneAccelerometerDelegate : public MHostAccelerometerDelegate {
public:
    // The next sample only records its time stamp (the source was off).
    virtual void ClearAccelerometerTimeStamp() = 0;
};

class IPhoneDeviceInfo : public ProfileDevice {
public:
    // The location accuracies SetLocationAccuracy chooses from.
    enum LocationAccuracy {
        kAccuracyBest = 0,
        kAccuracyNearestTenMeters,
        kAccuracyHundredMeters,
        kAccuracyKilometer,
        kAccuracyThreeKilometers,
    };

    // The defaults (not owned; may be null) keep "KestroID" on machines
    // without a machine identifier (an empty machineId).
    IPhoneDeviceInfo(const DeviceProfile& profile, const std::string& bundleIdentifier, HostUserDefaults* defaults,
                     const MCrypto& crypto, const std::string& machineId = ReadMachineIdentifier());
    // Switches off every sensor still on.
    ~IPhoneDeviceInfo() override;

    // The view whose observers receive the sensors' news (not owned; null:
    // the switches are only recorded).
    void SetView(MKestroRuntimeView* view) { fView = view; }
    // The device's orientation while it is observed, else the interface's
    // (the status bar's) as the engine numbers them.
    int GetOrientation() const override;
    // Makes the game controllers' device manager, which the device owns.
    void CreateInputDeviceManager(Vun_Allocator* allocator);

    // Kinds 0 and 1: the MD5 (32 lowercase hex digits) of the vendor
    // identifier, or of the "KestroID" default without one; kind 7: the
    // vendor identifier itself (null without one); other kinds: null.
    const char* GetUniqueIdentifier(int type) const override;
    // "impact" (style "light", "heavy", "rigid" and "soft", else medium),
    // "selection" and "notification" ("warning", "error", else success) are
    // recorded as feedback; any other type logs a warning and vibrates.
    void Vibrate(const char* hapticType, const char* hapticStyle) const override;
    void Vibrate() const override { Vibrate(nullptr, nullptr); }
    // Kinds 0 to 14 only. The orientation, gyroscope, location and heading
    // kinds register the view's observer with the sensors; the
    // accelerometer's samples go to the application delegate.
    void BeginNotifications(int type) const override;
    void EndNotifications(int type) const override;
    bool DoesNotify(int type) const override;
    // Orientation, accelerometer, location, heading, touches and controller
    // status always; the gyroscope when the machine has one; keys from
    // system version 13.4.
    bool HasEventSource(int type) const override;
    // Hertz, as update intervals of the sensors.
    void SetAccelerometerInterval(unsigned int frequency) const override;
    void SetGyroscopeInterval(unsigned int frequency) const override;
    void SetLocationAccuracy(float meters) const override;
    void SetLocationThreshold(float meters) const override;

    // The profile's vendor identifier; else one derived from the machine
    // identifier and the bundle identifier (a UUID text); empty when the
    // machine has no identifier.
    const std::string& GetVendorIdentifier() const { return fVendorIdentifier; }
    // What the haptics did, oldest first: "impact medium", "selection",
    // "notification success", "vibrate" ...
    const std::vector<std::string>& GetFeedback() const { return fFeedback; }
    LocationAccuracy GetLocationAccuracyClass() const { return fAccuracy; }

    static LocationAccuracy AccuracyForMeters(float meters);
    // The desired accuracy in metres a class stands for (0: best).
    static double MetersForAccuracy(LocationAccuracy accuracy);
    // A UUID text made from the first 16 bytes of SHA-256 of the machine
    // identifier, a newline and the bundle identifier.
    static std::string DeriveVendorIdentifier(const MCrypto& crypto, const std::string& machineId,
                                              const std::string& bundleIdentifier);
    // The machine identifier of /etc/machine-id (or D-Bus's copy); empty
    // when there is none.
    static std::string ReadMachineIdentifier();

    static const char kIdentifierDefaultsKey[]; // "KestroID"

private:
    std::string Md5Hex(const std::string& text) const;
    // The "KestroID" default, made and stored on first use.
    std::string StoredIdentifier() const;
    int GetSystemMajorVersion() const;
    void SwitchSensor(int type, bool on) const;

    const MCrypto& fCrypto;
    HostUserDefaults* fDefaults;
    std::string fVendorIdentifier;
    mutable std::string fDeviceIdentifier;  // made on first use
    mutable std::vector<std::string> fFeedback;
    mutable LocationAccuracy fAccuracy = kAccuracyBest;
    MKestroRuntimeView* fView = nullptr;
    std::unique_ptr<AppleGameInputDeviceManager> fInputDevices;
};

} // namespace Vun
