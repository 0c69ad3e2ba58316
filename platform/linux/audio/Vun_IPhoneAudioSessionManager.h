// The platform's audio session manager. The engine's interface forwards every
// call to the one session implementation of the process, which owns the
// session (AudioSessionServices): it picks the category at start (media
// playback when the application declares background audio), switches to a
// recording category while something records and back afterwards, pauses and
// resumes the sound player around interruptions and full-screen movies, and
// serves the typed session properties of the `audio` library.
#pragma once

#include <cstdint>

#include "Vun_AudioSessionManager.h"

namespace Vun {

class IPhoneAudioSessionManager : public AudioSessionManager {
public:
    static IPhoneAudioSessionManager* GetInstance();
    // Destroys the instance; always null.
    static IPhoneAudioSessionManager* ReleaseInstance();

    bool SetAudioSessionActive(bool active) override;
    bool AudioSessionActive() const override;
    void SetImplicitRecordingModeIfNecessary() override;
    void RestoreAudioSessionCategoryIfNecessary() override;
    void PrepareAudioSystemForMoviePlayback() override;
    void RestoreAudioSystemFromMoviePlayback() override;
    bool SupportsBackgroundAudio() const override;
    bool AllowsAudioDuringScreenLock() const override;
    bool InInterruption() const override;

    PropertyType GetPropertyType(uint32_t code) const override;
    bool SetProperty(uint32_t code, PropertyType type, double value) override;
    bool GetProperty(uint32_t code, PropertyType type, double* value) const override;

    uint32_t GetPropertyUInt32(uint32_t code) const;
    float GetPropertyFloat32(uint32_t code) const;
    double GetPropertyFloat64(uint32_t code) const;
    bool GetPropertyBool(uint32_t code) const;
    void SetPropertyUInt32(uint32_t code, uint32_t value);
    void SetPropertyFloat32(uint32_t code, float value);
    void SetPropertyFloat64(uint32_t code, double value);
    void SetPropertyBool(uint32_t code, bool value);
};

} // namespace Vun

// The process's audio session. Made on first use (sharedManager) and kept
// for the life of the process. Main thread only.
class Vun_IPhoneAudioSessionManagerImplementation {
public:
    // Category codes.
    static constexpr uint32_t kSoloAmbient = Vun::AudioSessionCode("solo");
    static constexpr uint32_t kMediaPlayback = Vun::AudioSessionCode("medi");
    static constexpr uint32_t kRecordAudio = Vun::AudioSessionCode("reca");
    static constexpr uint32_t kPlayAndRecord = Vun::AudioSessionCode("plar");
    // Properties.
    static constexpr uint32_t kCategoryProperty = Vun::AudioSessionCode("acat");
    static constexpr uint32_t kMixWithOthersProperty = Vun::AudioSessionCode("cmix");
    // Not a session property: the engine's own active flag.
    static constexpr uint32_t kActiveProperty = Vun::AudioSessionCode("wxyz");

    static Vun_IPhoneAudioSessionManagerImplementation* sharedManager();
    // Whether the application's information declares background audio
    // ("UIBackgroundModes" holding "audio"); read as the session starts.
    static void SetDeclaresBackgroundAudio(bool declares);
    // What waits before the sound comes back after an interruption: a real
    // pause in a window, nothing in headless runs and tests.
    static void SetSleepFunction(void (*sleep)(double seconds));
    // Tests: forgets the session so that the next use starts a fresh one.
    static void DestroySharedManager();
    // The text of a status: four characters between single quotes, a
    // decimal, or hexadecimal; in one shared buffer.
    static const char* FormatStatus(int32_t status);

    bool setAudioSessionActive(bool active);
    bool audioSessionActive() const { return fAudioSessionActive; }
    void setInternalAudioSessionActive(bool active) { fAudioSessionActive = active; }
    void setImplicitRecordingModeIfNecessary();
    void restoreAudioSessionCategoryIfNecessary();
    void prepareAudioSystemForMoviePlayback();
    void restoreAudioSystemFromMoviePlayback();
    bool supportsBackgroundAudio() const;
    bool allowsAudioDuringScreenLock() const;
    bool inInterruption() const { return fInInterruption; }
    void setInInterruption(bool value) { fInInterruption = value; }

    void setManualAudioSessionCategory(uint32_t category);
    void setAudioSessionCategory(uint32_t category);
    // 0 when the session cannot say.
    uint32_t audioSessionCategory() const;

    // 'I' unsigned 32-bit, 'f' 32-bit float, 'd' 64-bit float, 'B' boolean.
    char propertyType(uint32_t code) const;
    uint32_t propertyUInt32(uint32_t code) const;
    float propertyFloat32(uint32_t code) const;
    double propertyFloat64(uint32_t code) const;
    bool propertyBool(uint32_t code) const;
    void setPropertyUInt32(uint32_t code, uint32_t value);
    void setPropertyFloat32(uint32_t code, float value);
    void setPropertyFloat64(uint32_t code, double value);
    void setPropertyBool(uint32_t code, bool value);

    bool usingManualSessionManagment() const { return fUsingManualSessionManagment; }
    uint32_t savedPreviousSessionCategory() const { return fSavedPreviousSessionCategory; }
    uint32_t savedBackgroundPreviousSessionCategory() const { return fSavedBackgroundPreviousSessionCategory; }
    bool needToRestoreFromBackgroundOrScreenLock() const { return fNeedToRestoreFromBackgroundOrScreenLock; }

    // The session's interruption listener; state 1 begins, 0 ends.
    static void interruptionListener(void* clientData, uint32_t state);

private:
    Vun_IPhoneAudioSessionManagerImplementation();

    bool fAudioSessionActive = false;
    bool fUsingManualSessionManagment = false;
    uint32_t fSavedPreviousSessionCategory = kSoloAmbient;
    uint32_t fSavedBackgroundPreviousSessionCategory = kSoloAmbient;
    bool fInInterruption = false;
    bool fNeedToRestoreFromBackgroundOrScreenLock = false;
};
