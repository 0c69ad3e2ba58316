/*
 * Keeps an audio session within the process: a table of properties, flags for active and
 * interrupted, and one interruption listener. Initialize has to succeed before SetActive,
 * GetProperty or SetProperty will work, and these calls report through status codes. An
 * interruption makes the session inactive and blocks activation until it ends; the end does not
 * reactivate it, so that takes another SetActive call. SetFailure makes a chosen operation return
 * a given status.
 */
#include "Vun_AudioSessionServices.h"

#include <cstring>

#include "Vun_AudioSessionManager.h"
#include "Vun_PlatformOpenALPlayer.h"

namespace Vun {

namespace {

constexpr uint32_t kCategory = AudioSessionCode("acat");
constexpr uint32_t kPreferredSampleRate = AudioSessionCode("hwsr");
constexpr uint32_t kCurrentSampleRate = AudioSessionCode("chsr");
constexpr uint32_t kOutputVolume = AudioSessionCode("chov");
constexpr uint32_t kOtherAudioIsPlaying = AudioSessionCode("othr");

// The output device's frequency while the sound player runs, else 0.
double DeviceFrequency() {
    PlatformOpenALPlayer* player = PlatformOpenALPlayer::GetInstance();
    // The 0 doubles as "not running": GetProperty tests it as a condition.
    if (!player || !player->GetMixer().IsInitialized()) {
        return 0.0;
    }
    return static_cast<double>(player->GetMixer().GetFrequency());
}

bool IsReadOnly(uint32_t code) {
    return code == kCurrentSampleRate || code == kOutputVolume || code == kOtherAudioIsPlaying;
}

} // namespace

// Created on first use and never deleted, so it stays usable while static objects are destroyed at
// exit.
AudioSessionServices& AudioSessionServices::Get() {
    static AudioSessionServices* services = new AudioSessionServices();
    return *services;
}

AudioSessionServices::AudioSessionServices() { Reset(); }

// Also drops the listener, without notifying it, and any statuses set through SetFailure.
void AudioSessionServices::Reset() {
    fProperties.clear();
    fFailures.clear();
    fListener = nullptr;
    fClientData = nullptr;
    fIsInitialized = false;
    fIsActive = false;
    fIsInterrupted = false;
    fIsInterruptedByRoute = false;
    fActivationCalls = 0;

    const uint32_t solo = AudioSessionCode("solo");
    const double rate = 44100.0;
    const float volume = 1.0f;
    // The first number is the size in bytes that later reads and writes of the property must
    // match.
    fProperties[kCategory] = Value{4, solo};
    fProperties[AudioSessionCode("cmix")] = Value{4, 0};
    fProperties[AudioSessionCode("duck")] = Value{4, 0};
    fProperties[kOtherAudioIsPlaying] = Value{4, 0};
    Value preferred{8, 0};
    std::memcpy(&preferred.fBits, &rate, sizeof rate);
    fProperties[kPreferredSampleRate] = preferred;
    fProperties[kCurrentSampleRate] = preferred;
    Value output{4, 0};
    // Copied as raw bytes to the front of fBits, from where GetProperty copies the same number of
    // bytes back, so no numeric conversion takes place.
    std::memcpy(&output.fBits, &volume, sizeof volume);
    fProperties[kOutputVolume] = output;
}

// Callers test the result as a condition, which relies on kNoError being zero.
int32_t AudioSessionServices::Failure(Operation operation) const {
    auto found = fFailures.find(operation);
    return found == fFailures.end() ? kNoError : found->second;
}

// A status stays in force until it is replaced, cleared with kNoError or removed by Reset;
// returning it does not use it up.
void AudioSessionServices::SetFailure(Operation operation, int32_t status) {
    if (status == kNoError) {
        fFailures.erase(operation);
    } else {
        fFailures[operation] = status;
    }
}

int32_t AudioSessionServices::Initialize(InterruptionListener listener, void* clientData) {
    if (const int32_t status = Failure(Operation::kInitialize)) {
        return status;
    }
    // A second call keeps the first listener and client data.
    if (fIsInitialized) {
        return kAlreadyInitialized;
    }
    fIsInitialized = true;
    fListener = listener;
    fClientData = clientData;
    return kNoError;
}

int32_t AudioSessionServices::SetActive(bool active, bool) {
    // Counted before the checks, so refused calls count too.
    ++fActivationCalls;
    if (!fIsInitialized) {
        return kNotInitialized;
    }
    if (const int32_t status = Failure(Operation::kSetActive)) {
        return status;
    }
    // Only activation is refused during an interruption; deactivating still works.
    if (active && fIsInterrupted) {
        return kCannotInterruptOthers;
    }
    fIsActive = active;
    return kNoError;
}

int32_t AudioSessionServices::GetProperty(uint32_t code, uint32_t size, void* value) {
    if (!fIsInitialized) {
        return kNotInitialized;
    }
    if (const int32_t status = Failure(Operation::kGetProperty)) {
        return status;
    }
    auto found = fProperties.find(code);
    if (found == fProperties.end()) {
        return kUnsupportedProperty;
    }
    // A copy, so the device's frequency below changes the answer but not the stored value.
    Value stored = found->second;
    if (size != stored.fSize || !value) {
        return kBadPropertySize;
    }
    if (code == kCurrentSampleRate || code == kPreferredSampleRate) {
        // What the output device really runs at, once it runs.
        if (const double frequency = DeviceFrequency()) {
            // Both rates are stored with 8 bytes and SetProperty keeps that size, so a double fits
            // what the caller asked for.
            std::memcpy(&stored.fBits, &frequency, sizeof frequency);
        }
    }
    std::memcpy(value, &stored.fBits, size);
    return kNoError;
}

int32_t AudioSessionServices::SetProperty(uint32_t code, uint32_t size, const void* value) {
    if (!fIsInitialized) {
        return kNotInitialized;
    }
    if (const int32_t status = Failure(Operation::kSetProperty)) {
        return status;
    }
    if (IsReadOnly(code)) {
        return kUnsupportedProperty;
    }
    if ((size != 1 && size != 4 && size != 8) || !value) {
        return kBadPropertySize;
    }
    // An unknown code is accepted and its first write fixes its size: after a 4-byte write, an
    // 8-byte one gives kBadPropertySize.
    auto found = fProperties.find(code);
    if (found != fProperties.end() && found->second.fSize != size) {
        return kBadPropertySize;
    }
    Value stored{size, 0};
    std::memcpy(&stored.fBits, value, size);
    fProperties[code] = stored;
    return kNoError;
}

void AudioSessionServices::BeginInterruption() {
    if (fIsInterrupted) {
        return;
    }
    // The state changes before the listener runs, so a listener that calls back in sees the
    // session interrupted and inactive. Interruptions do not nest: a second begin is ignored, and
    // one end is enough.
    fIsInterrupted = true;
    fIsActive = false;
    if (fListener) {
        fListener(fClientData, kBeginInterruption);
    }
}

void AudioSessionServices::EndInterruption() {
    if (!fIsInterrupted) {
        return;
    }
    // Cleared before the listener is told, so that it can call SetActive(true) from within the
    // callback.
    fIsInterrupted = false;
    fIsInterruptedByRoute = false;
    if (fListener) {
        fListener(fClientData, kEndInterruption);
    }
}

void AudioSessionServices::OutputDeviceRemoved() {
    if (!fIsInterrupted) {
        // Marked only when no interruption is under way, so that OutputDeviceAdded does not end
        // one that began for another reason.
        fIsInterruptedByRoute = true;
        BeginInterruption();
    }
}

void AudioSessionServices::OutputDeviceAdded() {
    if (fIsInterruptedByRoute) {
        EndInterruption();
    }
}

} // namespace Vun
