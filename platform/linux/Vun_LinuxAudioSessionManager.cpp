/*
 * Keeps audio session properties in a map from code to double, whatever type the caller names. The
 * constructor seeds three entries, SetProperty overwrites or adds to them, and GetProperty finds
 * just what was seeded or set.
 */
#include "Vun_LinuxAudioSessionManager.h"

namespace Vun {

namespace {

constexpr uint32_t kMixCategory = AudioSessionCode("acat");
constexpr uint32_t kSoloAmbient = AudioSessionCode("solo");
constexpr uint32_t kOtherAudioIsPlaying = AudioSessionCode("othr");

} // namespace

LinuxAudioSessionManager::LinuxAudioSessionManager() {
    fProperties[kPreferredSampleRate] = 44100.0;
    fProperties[kMixCategory] = kSoloAmbient;
    // Nothing else plays through this application's session.
    fProperties[kOtherAudioIsPlaying] = 0.0;
}

AudioSessionManager::PropertyType LinuxAudioSessionManager::GetPropertyType(uint32_t code) const {
    switch (code) {
    case kPreferredSampleRate:
        return kFloat64;
    case AudioSessionCode("cmix"):
    case AudioSessionCode("duck"):
    case kOtherAudioIsPlaying:
        return kBoolean;
    default:
        return kUnsigned32;
    }
}

bool LinuxAudioSessionManager::SetProperty(uint32_t code, PropertyType type, double value) {
    if (code == kOtherAudioIsPlaying) {
        return false;  // the system's to say
    }
    // The type is the caller's, not looked up through GetPropertyType. A boolean 5.0 is stored as
    // 1.0.
    if (type == kBoolean) {
        value = value != 0.0 ? 1.0 : 0.0;
    }
    fProperties[code] = value;
    return true;
}

bool LinuxAudioSessionManager::GetProperty(uint32_t code, PropertyType type, double* value) const {
    auto found = fProperties.find(code);
    // A code without an entry fails, as "duck" does before its first SetProperty, and *value stays
    // untouched.
    if (found == fProperties.end() || !value) {
        return false;
    }
    *value = found->second;
    return true;
}

} // namespace Vun

Vun::AudioSessionManager* Vun_NewPlatformAudioSessionManager() { return new Vun::LinuxAudioSessionManager(); }
