/*
 * Answers questions about the device from its profile, the machine's identifier and stored user
 * defaults. The vendor identifier is settled in the constructor; the device identifier is an MD5
 * text built from it, or from a stored random identifier, when first asked for, and then cached.
 * Haptic requests are turned into short text records appended to fFeedback. Notification kinds are
 * checked against one shared range before the base class sees them, and location accuracy is kept
 * both as metres in the base class and as a coarse step here.
 */
#include "Vun_IPhoneDeviceInfo.h"

#include "Vun_HostUserDefaults.h"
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

// Kinds 0 to 14 are accepted. The three notification methods below share this bound, so a kind
// that could not be begun is not reported as notifying either.
constexpr int kLastNotificationKind = 14;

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
    // The upper half of byte 6 becomes 4 and the top two bits of byte 8 become 10, so 0xAB turns
    // into 0x4B in the first and stays 0xAB in the second. The caller's array is changed in place.
    bytes[6] = static_cast<uint8_t>((bytes[6] & 0x0f) | 0x40);
    bytes[8] = static_cast<uint8_t>((bytes[8] & 0x3f) | 0x80);
    std::string hex = Hex(bytes, 16);
    for (char& c : hex) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return hex.substr(0, 8) + "-" + hex.substr(8, 4) + "-" + hex.substr(12, 4) + "-" + hex.substr(16, 4) + "-" +
           hex.substr(20);
}

// A null text matches nothing, so callers can pass optional arguments straight in.
bool Is(const char* text, const char* value) {
    return text != nullptr && std::strcmp(text, value) == 0;
}

} // namespace

const char IPhoneDeviceInfo::kIdentifierDefaultsKey[] = "KestroID";

IPhoneDeviceInfo::IPhoneDeviceInfo(const DeviceProfile& profile, const std::string& bundleIdentifier,
                                   HostUserDefaults* defaults, const MCrypto& crypto, const std::string& machineId)
    : ProfileDevice(profile), fCrypto(crypto), fDefaults(defaults) {
    // The profile's identifier wins over a derived one. With neither a profile value nor a machine
    // identifier it stays empty, and GetUniqueIdentifier then returns null for the vendor type.
    fVendorIdentifier = profile.deviceIdentifier;
    if (fVendorIdentifier.empty()) {
        if (!machineId.empty()) {
            fVendorIdentifier = DeriveVendorIdentifier(crypto, machineId, bundleIdentifier);
        }
    }
}

std::string IPhoneDeviceInfo::ReadMachineIdentifier() {
    for (const char* path : {"/etc/machine-id", "/var/lib/dbus/machine-id"}) {
        std::ifstream file(path);
        std::string id;
        // An unreadable file or an empty first line moves on to the next path; an empty result
        // means neither gave an identifier.
        if (file && std::getline(file, id) && !id.empty()) {
            return id;
        }
    }
    return std::string();
}

std::string IPhoneDeviceInfo::DeriveVendorIdentifier(const MCrypto& crypto, const std::string& machineId,
                                                     const std::string& bundleIdentifier) {
    const std::string text = machineId + "\n" + bundleIdentifier;
    uint8_t digest[32] = {};
    // The buffer has a fixed size, so a digest of another length is refused before anything is
    // written to it.
    if (crypto.GetDigestLength(MCrypto::kSHA256Algorithm) != sizeof(digest)) {
        return std::string();
    }
    crypto.CalculateDigest(MCrypto::kSHA256Algorithm,
                           MCrypto::Data{reinterpret_cast<const uint8_t*>(text.data()), text.size()}, digest);
    // UuidText reads just the first 16 of the 32 bytes. The same machine and bundle give the same
    // identifier on each run.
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

std::string IPhoneDeviceInfo::StoredIdentifier() const {
    if (fDefaults != nullptr) {
        const HostDefaultsValue* stored = fDefaults->Find(kIdentifierDefaultsKey);
        // An empty value or one of another kind counts as missing and is replaced below.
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
    // Without defaults nothing is kept, so a second call would give a different identifier; the
    // cache in GetUniqueIdentifier hides that.
    if (fDefaults != nullptr) {
        fDefaults->SetString(kIdentifierDefaultsKey, id);
        fDefaults->Synchronize();
    }
    return id;
}

const char* IPhoneDeviceInfo::GetUniqueIdentifier(int type) const {
    switch (type) {
        case kDeviceIdentifier:
        case kHardwareIdentifier:
            // Both types share one cached value. If the digest fails the cache stays empty, null
            // is returned and the next call tries again.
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
    // Reading stops at the first character that is not a digit, so "13.4" gives 13; an empty
    // version gives 0.
    return std::atoi(GetProfile().platformVersion.c_str());
}

void IPhoneDeviceInfo::Vibrate(const char* hapticType, const char* hapticStyle) const {
    if (Is(hapticType, "impact")) {
        // The styles rigid and soft need major version 13. On 12 a request for soft is recorded as
        // "impact medium", as is an unknown or null style.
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
        // A style other than warning or error, null included, counts as success.
        const char* kind = Is(hapticStyle, "warning") ? "warning" : Is(hapticStyle, "error") ? "error" : "success";
        fFeedback.push_back(std::string("notification ") + kind);
        return;
    }
    // A null type is the plain request to vibrate and logs nothing. An unknown type is logged but
    // still recorded as a vibration.
    if (hapticType != nullptr) {
        Vun_LogPrintf("WARNING: invalid hapticType");
    }
    fFeedback.push_back("vibrate");
}

void IPhoneDeviceInfo::BeginNotifications(int type) const {
    if (type >= 0 && type <= kLastNotificationKind) {
        ProfileDevice::BeginNotifications(type);
    }
}

void IPhoneDeviceInfo::EndNotifications(int type) const {
    if (type >= 0 && type <= kLastNotificationKind) {
        ProfileDevice::EndNotifications(type);
    }
}

bool IPhoneDeviceInfo::DoesNotify(int type) const {
    return type >= 0 && type <= kLastNotificationKind && ProfileDevice::DoesNotify(type);
}

IPhoneDeviceInfo::LocationAccuracy IPhoneDeviceInfo::AccuracyForMeters(float meters) {
    // The fraction is dropped before comparing, so 9.9 gives kAccuracyBest and 10.0 gives
    // kAccuracyNearestTenMeters.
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

void IPhoneDeviceInfo::SetLocationAccuracy(float meters) const {
    ProfileDevice::SetLocationAccuracy(meters);
    fAccuracy = AccuracyForMeters(meters);
}

} // namespace Vun
