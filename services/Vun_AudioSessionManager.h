// The engine's view of the system's audio session: whether the application's
// audio is active, the categories for recording and movie playback, and the
// session's capabilities. The base behaviour is that of a system without an
// audio session: always active, every category change does nothing. The
// platform supplies the one instance, and may add typed session properties
// (four-character codes) after the interface's own operations.
#pragma once

#include <cstdint>

namespace Vun {

// A four-character property code as a number, its first character highest.
constexpr uint32_t AudioSessionCode(const char (&text)[5]) {
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) |
           (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

class AudioSessionManager {
public:
    // Value types of the typed session properties.
    enum PropertyType {
        kUnsigned32 = 'I',
        kBoolean = 'B',
        kFloat64 = 'd',
        kFloat32 = 'f',
    };

    // The process-wide instance: the platform's, made on first use. Never
    // null.
    static AudioSessionManager* GetInstance();
    // Destroys the instance made by GetInstance.
    static void ReleaseInstance();
    // Puts manager (not owned, null to undo) in place of the platform's
    // instance: a session that behaves otherwise, for tests.
    static void SetInstance(AudioSessionManager* manager);

    virtual ~AudioSessionManager() = default;

    virtual bool SetAudioSessionActive(bool active) { return true; }
    virtual bool AudioSessionActive() const { return true; }
    virtual void SetImplicitRecordingModeIfNecessary() {}
    virtual void RestoreAudioSessionCategoryIfNecessary() {}
    virtual void PrepareAudioSystemForMoviePlayback() {}
    virtual void RestoreAudioSystemFromMoviePlayback() {}
    virtual bool SupportsBackgroundAudio() const { return false; }
    virtual bool AllowsAudioDuringScreenLock() const { return false; }
    virtual bool InInterruption() const { return false; }

    // Typed session properties; the base has none.
    virtual PropertyType GetPropertyType(uint32_t code) const { return kUnsigned32; }
    // value holds the number (a boolean as 0 or 1); false when refused.
    virtual bool SetProperty(uint32_t code, PropertyType type, double value) { return false; }
    virtual bool GetProperty(uint32_t code, PropertyType type, double* value) const { return false; }
};

} // namespace Vun

// The platform's instance, made by the platform layer, and its release.
Vun::AudioSessionManager* Vun_NewPlatformAudioSessionManager();
void Vun_ReleasePlatformAudioSessionManager(Vun::AudioSessionManager* manager);
