/*
 * Hands out one shared session object: a borrowed replacement while one is set, otherwise an owned
 * instance made on first request, by the platform or else from the base class, and made anew after
 * a release.
 */
#include "Vun_AudioSessionManager.h"

namespace Vun {

namespace {

AudioSessionManager* sOwned = nullptr;
AudioSessionManager* sReplacement = nullptr;

} // namespace

AudioSessionManager* AudioSessionManager::GetInstance() {
    if (sReplacement) {
        return sReplacement;
    }
    if (!sOwned) {
        sOwned = Vun_NewPlatformAudioSessionManager();
        if (!sOwned) {
            sOwned = new AudioSessionManager();
        }
    }
    return sOwned;
}

void AudioSessionManager::ReleaseInstance() {
    if (sOwned) {
        Vun_ReleasePlatformAudioSessionManager(sOwned);
    }
    sOwned = nullptr;
}

void AudioSessionManager::SetInstance(AudioSessionManager* manager) { sReplacement = manager; }

} // namespace Vun
