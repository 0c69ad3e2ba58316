/*
 * Answers what the engine asks about the device and switches its sensors on and off. Identity
 * comes from the profile or from a hash of machine and bundle identifiers; when both fail, a
 * random text kept in the defaults feeds the device identifier. Notification requests are first
 * noted in ProfileDevice and then passed by SwitchSensor to the shared sensor objects on behalf of
 * the view. SetView therefore has to come before BeginNotifications, or the request is noted
 * without a sensor being attached. The destructor reads the same notes to detach what is still on.
 */
#include "Vun_IPhoneDeviceInfo.h"

#include "Vun_AppleGameInputDevice.h"
#include "Vun_File.h"
#include "Vun_HostApplication.h"
#include "Vun_HostSensors.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_IPhoneViewSurface.h"
#include "Vun_KestroSystemResourceManager.h"
#include "Vun_MHost.h"
#include "Vun_MKestroRuntimeView.h"
#include "Vun_Log.h"
#include "Vun_MCrypto.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace Vun {

namespace {

constexpr int kLastNotificationKind = 14;

// Two digits for a byte, high half first and leading zero kept (0x0a gives "0a"), so 16 bytes make
// exactly the 32 characters that UuidText cuts up.
std::string Hex(const uint8_t* bytes, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (size_t i = 0; i < count; ++i) {
        hex += kDigits[bytes[i] >> 4];
        hex += kDigits[bytes[i] & 0xf];
    }
    return hex;
}

// 16 bytes as an upper-case version 4 UUID text, as the vendor identifiers
// look.
std::string UuidText(uint8_t bytes[16]) {
    // The version goes into the high half of byte 6 and the variant into the top two bits of byte
    // 8: 0xa7 becomes 0x47, and 0xff becomes 0xbf. The caller's array is changed in place.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Hex(bytes, 16);
    for (char& c : hex) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// A null text equals nothing, so a missing haptic style ends in the default branch instead of
// reaching strcmp.
bool Is(const char* text, const char* value) {
    return text != nullptr && std::strcmp(text, value) == 0;
}

} // namespace

const char IPhoneDeviceInfo::kIdentifierDefaultsKey[] = "KestroID";

IPhoneDeviceInfo::IPhoneDeviceInfo(const DeviceProfile& profile, const std::string& bundleIdentifier,
                                   HostUserDefaults* defaults, const MCrypto& crypto, const std::string& machineId)
    : ProfileDevice(profile), fCrypto(crypto), fDefaults(defaults) {
    // The profile's identifier wins over a derived one. With neither, the field stays empty, and
    // GetUniqueIdentifier takes that as the sign to use StoredIdentifier.
    fVendorIdentifier = profile.deviceIdentifier;
    if (fVendorIdentifier.empty()) {
        if (!machineId.empty()) {
            fVendorIdentifier = DeriveVendorIdentifier(crypto, machineId, bundleIdentifier);
        }
    }
}

std::string IPhoneDeviceInfo::ReadMachineIdentifier() {
    // An identifier of a few dozen bytes; anything else in its place is not read.
    constexpr size_t kMachineIdFileLimit = 4096;
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::string bytes;
        if (!Vun_ReadRegularFile(path, kMachineIdFileLimit, bytes, nullptr)) {
            continue;
        }
        // Without a newline, find gives npos and the whole text is kept. A file that is empty or
        // starts with a newline yields an empty id, and the loop goes on to the next path.
        const std::string id = bytes.substr(0, bytes.find('\n'));
        if (!id.empty()) {
            return id;
        }
    }
    return std::string();
}

std::string IPhoneDeviceInfo::DeriveVendorIdentifier(const MCrypto& crypto, const std::string& machineId,
                                                     const std::string& bundleIdentifier) {
    // The newline separates the two parts, so that "ab" with "c" and "a" with "bc" do not hash to
    // the same identifier.
    const std::string text = machineId + "\n" + bundleIdentifier;
    uint8_t digest[32] = {};
    // CalculateDigest gets no buffer size, so the length is compared first; any other length gives
    // an empty identifier rather than a write past the array.
    if (crypto.GetDigestLength(MCrypto::kSHA256Algorithm) != sizeof(digest)) {
        return std::string();
    }
    crypto.CalculateDigest(MCrypto::kSHA256Algorithm,
                           MCrypto::Data{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, digest);
    return UuidText(digest);
}

std::string IPhoneDeviceInfo::Md5Hex(const std::string& text) const {
    uint8_t digest[16] = {};
    if (fCrypto.GetDigestLength(MCrypto::kMD5Algorithm) != sizeof(digest)) {
        return std::string();
    }
    fCrypto.CalculateDigest(MCrypto::kMD5Algorithm,
                            MCrypto::Data{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, digest);
    return Hex(digest, sizeof(digest));
}

// Without defaults each call makes a different text; the identifier then holds steady just through
// the copy cached in fDeviceIdentifier. A stored value that is empty or not a string is replaced.
std::string IPhoneDeviceInfo::StoredIdentifier() const {
    if (fDefaults != nullptr) {
        const HostDefaultsValue* stored = fDefaults->Find(kIdentifierDefaultsKey);
        if (stored != nullptr && stored->fKind == HostDefaultsValue::kString && !stored->fBytes.empty()) {
            return stored->fBytes;
        }
    }
    std::random_device random;
    uint8_t bytes[16];
    for (uint8_t& b : bytes) {
        b = static_cast<uint8_t>(random());
    }
    const std::string id = UuidText(bytes);
    if (fDefaults != nullptr) {
        fDefaults->SetString(kIdentifierDefaultsKey, id);
        fDefaults->Synchronize();
    }
    return id;
}

// The returned pointers refer to member strings that are not changed once filled, so they stay
// valid as long as the device does. If the hash comes back empty, the answer is null and the next
// call tries again.
const char* IPhoneDeviceInfo::GetUniqueIdentifier(int type) const {
    switch (type) {
        case kDeviceIdentifier:
        case kHardwareIdentifier:
            if (fDeviceIdentifier.empty()) {
                fDeviceIdentifier = Md5Hex(fVendorIdentifier.empty() ? StoredIdentifier() : fVendorIdentifier);
            }
            return fDeviceIdentifier.empty() ? nullptr : fDeviceIdentifier.c_str();
        case kIOSIdentifierForVendor:
            return fVendorIdentifier.empty() ? nullptr : fVendorIdentifier.c_str();
        default:
            return nullptr;
    }
}

int IPhoneDeviceInfo::GetSystemMajorVersion() const {
    // atoi stops at the first character that is no digit: "13.4" gives 13, and an empty version
    // gives 0.
    return std::atoi(GetProfile().platformVersion.c_str());
}

void IPhoneDeviceInfo::Vibrate(const char* hapticType, const char* hapticStyle) const {
    if (Is(hapticType, "impact")) {
        // "rigid" and "soft" count from major version 13 on. With version 12 they fall back to
        // "impact medium", as an unknown or null style does.
        const bool modern = GetSystemMajorVersion() >= 13;
        const char* style = "medium";
        if (Is(hapticStyle, "light")) {
            style = "light";
        } else if (Is(hapticStyle, "heavy")) {
            style = "heavy";
        } else if (modern && Is(hapticStyle, "rigid")) {
            style = "rigid";
        } else if (modern && Is(hapticStyle, "soft")) {
            style = "soft";
        }
        fFeedback.push_back(std::string("impact ") + style);
        return;
    }
    if (Is(hapticType, "selection")) {
        fFeedback.push_back("selection");
        return;
    }
    if (Is(hapticType, "notification")) {
        const char* kind = Is(hapticStyle, "warning") ? "warning" : Is(hapticStyle, "error") ? "error" : "success";
        fFeedback.push_back(std::string("notification ") + kind);
        return;
    }
    // A null type is the plain Vibrate() call and deserves no warning; an unknown type is logged,
    // and both are recorded as "vibrate".
    if (hapticType != nullptr) {
        Vun_LogPrintf("WARNING: invalid hapticType");
    }
    fFeedback.push_back("vibrate");
}

int IPhoneDeviceInfo::GetOrientation() const {
    // Indexed by the raw orientation; 2 and 3 change places and the rest stay as they are. Entry 0
    // is there to keep the indices aligned, since a raw 0 goes to the interface orientation below.
    static const int kDevice[] = {0, 1, 3, 2, 4, 5, 6};
    const int raw = HostDeviceOrientation::Shared().GetOrientation();
    if (raw >= 1 && raw <= 6) {
        return kDevice[raw];
    }
    const int interface = fView ? fView->GetHost().GetApplication().GetStatusBarOrientation() : 1;
    return IPhoneViewSurface::DeviceOrientationForInterfaceOrientation(interface);
}

void IPhoneDeviceInfo::CreateInputDeviceManager(Vun_Allocator* allocator) {
    // fInputDevices owns the manager; the base class is handed the bare pointer.
    fInputDevices = std::make_unique<AppleGameInputDeviceManager>(allocator);
    SetInputDeviceManager(fInputDevices.get());
}

// Ending a notification uses fView, so the view must still exist here or have been taken away with
// SetView(nullptr).
IPhoneDeviceInfo::~IPhoneDeviceInfo() {
    for (int type = kOrientationEvent; type <= kMultitouchEvent; ++type) {
        if (DoesNotify(type)) {
            EndNotifications(type);
        }
    }
    fView = nullptr;
}

void IPhoneDeviceInfo::BeginNotifications(int type) const {
    if (type >= 0 && type <= kLastNotificationKind) {
        // The base class keeps the note that DoesNotify reads, so it is updated even for kinds
        // that SwitchSensor has no sensor for.
        ProfileDevice::BeginNotifications(type);
        SwitchSensor(type, true);
    }
}

void IPhoneDeviceInfo::EndNotifications(int type) const {
    if (type >= 0 && type <= kLastNotificationKind) {
        ProfileDevice::EndNotifications(type);
        SwitchSensor(type, false);
    }
}

void IPhoneDeviceInfo::SwitchSensor(int type, bool on) const {
    if (!fView) {
        return;
    }
    // The kind itself is the index, so the order must follow the event constants. The null entry
    // fills the place of a kind without a key; the accelerometer is handled in its own branch.
    static const char* const kKeys[] = {"Orientation", nullptr, "Gyroscope", "Location", "Heading"};
    KestroSystemResourceManager& sensors = KestroSystemResourceManager::SharedInstance();
    const auto& observer = fView->GetSensorObserver();
    if (type == kAccelerometerEvent) {
        HostMotionManager& motion = HostMotionManager::Shared();
        // The application delegate filters the samples of every view.
        auto* delegate = dynamic_cast<MIPhoneAccelerometerDelegate*>(fView->GetHost().GetApplication().GetDelegate());
        if (on) {
            motion.SetAccelerometerDelegate(delegate);
        } else {
            motion.SetAccelerometerDelegate(nullptr);
            if (delegate) {
                // Forgetting the last time stamp keeps the first sample after a later start from
                // being measured against the time before the pause.
                delegate->ClearAccelerometerTimeStamp();
            }
        }
    } else if (type >= kOrientationEvent && type <= kHeadingEvent && observer) {
        if (on) {
            sensors.AddObserver(observer, kKeys[type]);
            if (type == kOrientationEvent) {
                fView->RecordDeviceOrientation();
            }
        } else {
            sensors.RemoveObserver(observer, kKeys[type]);
        }
    }
}

bool IPhoneDeviceInfo::HasEventSource(int type) const {
    switch (type) {
        case kOrientationEvent:
        case kAccelerometerEvent:
        case kLocationEvent:
        case kHeadingEvent:
        case kMultitouchEvent:
        case kInputDeviceStatusEvent:
            return true;
        case kGyroscopeEvent:
            return KestroSystemResourceManager::SharedInstance().ResourceAvailableForKey("Gyroscope");
        case kKeyEvent: {
            // Keys need version 13.4. "13.4.1" passes because atoi ends at the second dot, "13"
            // has no dot and counts as minor 0, and "14" passes on its major number.
            const std::string& version = GetProfile().platformVersion;
            const int major = std::atoi(version.c_str());
            const size_t dot = version.find('.');
            const int minor = dot == std::string::npos ? 0 : std::atoi(version.c_str() + dot + 1);
            return major > 13 || (major == 13 && minor >= 4);
        }
        default:
            return false;
    }
}

void IPhoneDeviceInfo::SetAccelerometerInterval(unsigned int frequency) const {
    ProfileDevice::SetAccelerometerInterval(frequency);
    // Hertz become seconds, 50 giving 0.02. A frequency of 0 has no finite interval, so it is
    // noted in the base class and the sensor keeps its old one.
    if (frequency > 0) {
        HostMotionManager::Shared().SetAccelerometerUpdateInterval(1.0 / frequency);
    }
}

void IPhoneDeviceInfo::SetGyroscopeInterval(unsigned int frequency) const {
    ProfileDevice::SetGyroscopeInterval(frequency);
    if (frequency > 0 && HasEventSource(kGyroscopeEvent)) {
        HostMotionManager::Shared().SetGyroUpdateInterval(1.0 / frequency);
    }
}

void IPhoneDeviceInfo::SetLocationThreshold(float meters) const {
    ProfileDevice::SetLocationThreshold(meters);
    HostLocationManager::Shared().SetDistanceFilter(meters);
}

bool IPhoneDeviceInfo::DoesNotify(int type) const {
    return type >= 0 && type <= kLastNotificationKind && ProfileDevice::DoesNotify(type);
}

IPhoneDeviceInfo::LocationAccuracy IPhoneDeviceInfo::AccuracyForMeters(float meters) {
    // The fraction is cut off before comparing, and a value falls to the class at or below it: 9.9
    // is best, 10 is nearest ten metres, 150 is hundred metres. Negative values count as best.
    const int whole = static_cast<int>(meters);
    if (whole < 10) {
        return kAccuracyBest;
    }
    if (whole < 100) {
        return kAccuracyNearestTenMeters;
    }
    if (whole < 1000) {
        return kAccuracyHundredMeters;
    }
    if (whole < 3000) {
        return kAccuracyKilometer;
    }
    return kAccuracyThreeKilometers;
}

double IPhoneDeviceInfo::MetersForAccuracy(LocationAccuracy accuracy) {
    // Indexed by LocationAccuracy, so the entries must stay in the order of its enumerators.
    static const double kMeters[] = {0.0, 10.0, 100.0, 1000.0, 3000.0};
    return kMeters[accuracy];
}

void IPhoneDeviceInfo::SetLocationAccuracy(float meters) const {
    // The base class keeps the number as asked, while the sensor gets the metres of its class: 50
    // is kept as 50 but requests 10.
    ProfileDevice::SetLocationAccuracy(meters);
    fAccuracy = AccuracyForMeters(meters);
    HostLocationManager::Shared().SetDesiredAccuracy(MetersForAccuracy(fAccuracy));
}

} // namespace Vun
