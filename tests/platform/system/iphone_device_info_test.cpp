// The device of the view platforms: identifiers stable per machine and game,
// the "KestroID" default made once, haptics, notification kinds and the
// location accuracy thresholds.

#include <gtest/gtest.h>

#include "Vun_AppleCrypto.h"
#include "Vun_File.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_IPhoneDeviceInfo.h"

#include <ostream>
#include <string>

namespace {

using Vun::IPhoneDeviceInfo;
using Vun::MPlatformDevice;

// Builds device objects straight from a profile, a game identifier, optional defaults, a crypto
// object and a machine string, then checks what they report or record. Identifier tests compare
// objects whose inputs differ in one place, or that share a defaults file. The haptics, accuracy
// and notification tests call a method on a const device and then query the state it left behind.
// gtest makes a new fixture for each test, so every test gets its own temporary folder, deleted in
// the destructor.
class IPhoneDeviceInfoTest : public testing::Test {
protected:
    IPhoneDeviceInfoTest() : fFolder(Vun_MakeTempDirectory("/tmp/kestro-device-XXXXXX")) {}
    ~IPhoneDeviceInfoTest() override { Vun_DeleteDirectory(fFolder.c_str()); }

    Vun::AppleCrypto fCrypto;
    std::string fFolder;
};

// Null is tested first because building a std::string from a null pointer is undefined. Uppercase
// digits fail too, so callers also pin the letter case of an identifier.
bool IsLowerHex(const char* text, size_t length) {
    if (text == nullptr || std::string(text).size() != length) {
        return false;
    }
    return std::string(text).find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST_F(IPhoneDeviceInfoTest, IdentifiersAreStablePerMachineAndGame) {
    // The first two objects share every input and each of the others changes exactly one, so a
    // failing comparison names the input at fault. With null defaults there is no store to agree
    // through: equality has to come from the inputs alone.
    const IPhoneDeviceInfo a(Vun::DeviceProfile(), "com.example.one", nullptr, fCrypto, "machine-1");
    const IPhoneDeviceInfo again(Vun::DeviceProfile(), "com.example.one", nullptr, fCrypto, "machine-1");
    const IPhoneDeviceInfo otherGame(Vun::DeviceProfile(), "com.example.two", nullptr, fCrypto, "machine-1");
    const IPhoneDeviceInfo otherMachine(Vun::DeviceProfile(), "com.example.one", nullptr, fCrypto, "machine-2");

    const std::string id = a.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier);
    EXPECT_TRUE(IsLowerHex(id.c_str(), 32)) << id;
    EXPECT_EQ(id, a.GetUniqueIdentifier(MPlatformDevice::kHardwareIdentifier));
    EXPECT_EQ(id, again.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier));
    EXPECT_NE(id, otherGame.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier));
    EXPECT_NE(id, otherMachine.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier));

    // Kind 7 is the vendor identifier itself, a UUID; kinds 0 and 1 its MD5.
    const std::string vendor = a.GetUniqueIdentifier(MPlatformDevice::kIOSIdentifierForVendor);
    EXPECT_EQ(36u, vendor.size());
    // In the 8-4-4-4-12 layout of a UUID the version digit follows 8 + 1 + 4 + 1 = 14 characters,
    // so index 14 must hold 4 for a random UUID.
    EXPECT_EQ('4', vendor[14]);
    uint8_t digest[16];
    fCrypto.CalculateDigest(Vun::MCrypto::kMD5Algorithm,
                            Vun::MCrypto::Data{reinterpret_cast<const uint8_t*>(vendor.data()), vendor.size()},
                            digest);
    // Room for 32 digits and a terminator. Each pass writes two digits and a NUL that the next
    // pass overwrites; the last, i = 15, ends at index 32. The zero padding matters: byte 0x0a
    // must give "0a", or the text would come out short.
    char hex[33];
    for (int i = 0; i < 16; ++i) {
        std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    }
    EXPECT_EQ(std::string(hex), id);
    for (int kind : {MPlatformDevice::kOSIdentifier, MPlatformDevice::kMacIdentifier, MPlatformDevice::kUdidIdentifier,
                     MPlatformDevice::kIOSAdvertisingIdentifier}) {
        EXPECT_EQ(nullptr, a.GetUniqueIdentifier(kind)) << kind;
    }
}

TEST_F(IPhoneDeviceInfoTest, WithoutAMachineIdentifierTheStoredOneIsMadeOnceAndKept) {
    const std::string file = fFolder + "/defaults";
    std::string first;
    {
        // The scope destroys this defaults object before the file is opened again, so the second
        // device can learn the identifier only from disk.
        Vun::HostUserDefaults defaults(file);
        const IPhoneDeviceInfo device(Vun::DeviceProfile(), "com.example.one", &defaults, fCrypto, "");
        EXPECT_EQ(nullptr, device.GetUniqueIdentifier(MPlatformDevice::kIOSIdentifierForVendor));
        first = device.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier);
        EXPECT_TRUE(IsLowerHex(first.c_str(), 32)) << first;
        const Vun::HostDefaultsValue* stored = defaults.Find(IPhoneDeviceInfo::kIdentifierDefaultsKey);
        // A fatal check, since the next line dereferences the pointer. The stored form has 36
        // bytes while the identifier handed out has 32 hex digits, so the two are not
        // interchangeable.
        ASSERT_NE(nullptr, stored);
        EXPECT_EQ(36u, stored->fBytes.size());
    }
    Vun::HostUserDefaults reread(file);
    const IPhoneDeviceInfo later(Vun::DeviceProfile(), "com.example.one", &reread, fCrypto, "");
    EXPECT_EQ(first, later.GetUniqueIdentifier(MPlatformDevice::kDeviceIdentifier));
}

TEST_F(IPhoneDeviceInfoTest, HapticsFollowTheTypeStyleAndSystemVersion) {
    struct Case {
        const char* version;
        const char* type;
        const char* style;
        const char* feedback;
    };
    // Rigid falls back to medium on 12.4, while light is kept there. A missing impact style also
    // means medium, an unknown notification style means success, and an unknown or null type ends
    // in a plain vibration.
    const Case cases[] = {
        {"13.5", "impact", "rigid", "impact rigid"},
        {"12.4", "impact", "rigid", "impact medium"},
        {"13.5", "impact", "soft", "impact soft"},
        {"12.4", "impact", "light", "impact light"},
        {"13.5", "impact", nullptr, "impact medium"},
        {"13.5", "selection", nullptr, "selection"},
        {"13.5", "notification", "error", "notification error"},
        {"13.5", "notification", "odd", "notification success"},
        {"13.5", "buzz", nullptr, "vibrate"},
        {"13.5", nullptr, nullptr, "vibrate"},
    };
    for (const Case& c : cases) {
        Vun::DeviceProfile profile;
        profile.platformVersion = c.version;
        // A new device per case keeps the feedback list at one entry, which the fatal size check
        // confirms before index 0 is read.
        const IPhoneDeviceInfo device(profile, "game", nullptr, fCrypto, "machine");
        device.Vibrate(c.type, c.style);
        ASSERT_EQ(1u, device.GetFeedback().size());
        EXPECT_EQ(c.feedback, device.GetFeedback()[0]) << c.version << " " << (c.type ? c.type : "null");
    }
}

TEST_F(IPhoneDeviceInfoTest, LocationAccuracyThresholdsUseWholeMeters) {
    // Most values sit just below 10, 100, 1000 and 3000, where the finer class must still be
    // chosen: 9.9 is expected to stay with the best accuracy.
    const std::pair<float, IPhoneDeviceInfo::LocationAccuracy> cases[] = {
        {5.0f, IPhoneDeviceInfo::kAccuracyBest},
        {9.9f, IPhoneDeviceInfo::kAccuracyBest},
        {99.9f, IPhoneDeviceInfo::kAccuracyNearestTenMeters},
        {999.0f, IPhoneDeviceInfo::kAccuracyHundredMeters},
        {2999.0f, IPhoneDeviceInfo::kAccuracyKilometer},
        {5000.0f, IPhoneDeviceInfo::kAccuracyThreeKilometers},
    };
    const IPhoneDeviceInfo device(Vun::DeviceProfile(), "game", nullptr, fCrypto, "machine");
    for (const auto& c : cases) {
        device.SetLocationAccuracy(c.first);
        EXPECT_EQ(c.second, device.GetLocationAccuracyClass()) << c.first;
    }
}

TEST_F(IPhoneDeviceInfoTest, NotificationKindsBeyondFourteenAreIgnored) {
    const IPhoneDeviceInfo device(Vun::DeviceProfile(), "game", nullptr, fCrypto, "machine");
    device.BeginNotifications(MPlatformDevice::kAccelerometerEvent);
    // 15 is the first kind past the accepted range. Beginning it must neither register it nor
    // disturb the accelerometer registration made just before.
    device.BeginNotifications(15);
    EXPECT_TRUE(device.DoesNotify(MPlatformDevice::kAccelerometerEvent));
    EXPECT_FALSE(device.DoesNotify(15));
    device.EndNotifications(MPlatformDevice::kAccelerometerEvent);
    EXPECT_FALSE(device.DoesNotify(MPlatformDevice::kAccelerometerEvent));
}

} // namespace
