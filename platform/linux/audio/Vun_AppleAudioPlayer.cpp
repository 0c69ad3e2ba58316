#include "Vun_AppleAudioPlayer.h"

#include "Vun_AudioSessionManager.h"
#include "Vun_PlatformOpenALPlayer.h"

namespace Vun {

AppleAudioPlayer::AppleAudioPlayer(const LuaStateHandle& handle)
    : PlatformAudioPlayer(handle), fPlayer(PlatformOpenALPlayer::RetainInstance()) {}

AppleAudioPlayer::~AppleAudioPlayer() {
    Release();
    // A finished callback that already left the channel may still be running.
    { std::lock_guard<std::mutex> guard(fLock); }
    PlatformOpenALPlayer::ReleaseInstance();
}

// Stops the sound without a completion and frees its stream.
void AppleAudioPlayer::Release() {
    Stop();
    if (fSound) {
        fPlayer->Dispose(static_cast<PlatformOpenALPlayer::Sound*>(fSound));
        fSound = nullptr;
    }
}

bool AppleAudioPlayer::Load(const char* filePath) {
    Release();
    fPath = filePath ? filePath : "";
    return !fPath.empty();
}

int AppleAudioPlayer::OwnChannel() {
    const int channel = fChannel.load();
    if (channel >= 0 && !fPlayer->IsObserving(channel, this)) {
        fChannel = -1;  // taken over by another sound
        return -1;
    }
    return channel;
}

void AppleAudioPlayer::Play() {
    if (fPath.empty() || OwnChannel() >= 0) {
        return;
    }
    AudioSessionManager::GetInstance()->SetAudioSessionActive(true);
    if (!fSound) {
        fSound = fPlayer->LoadStream(fPath.c_str(), 0, 0, 0, 0);
        if (!fSound) {
            return;
        }
    }
    const int channel = fPlayer->PlayWithObserver(&AppleAudioPlayer::OnFinished, this, -1,
                                                  static_cast<PlatformOpenALPlayer::Sound*>(fSound),
                                                  fIsLooping ? -1 : 0);
    if (channel >= 0) {
        fChannel = channel;
        fPlayer->SetVolumeChannel(channel, fVolume);
    }
}

// On whichever thread finished the channel (the mixer's in a window).
void AppleAudioPlayer::OnFinished(int, bool finishedNaturally, void* player) {
    auto* self = static_cast<AppleAudioPlayer*>(player);
    std::lock_guard<std::mutex> guard(self->fLock);
    if (finishedNaturally) {
        self->NotifyCompleted();
    }
    // Last: once it reads -1, the completion is queued.
    self->fChannel = -1;
}

// Any thread: through the player's scheduler, never reading the Lua state
// here; the listener is looked up at the dispatch, on the main thread.
void AppleAudioPlayer::NotifyCompleted() {
    auto* completion = new CompletionEvent();
    if (!fPlayer->ScheduleDispatch(*this, completion)) {
        delete completion;
    }
}

void AppleAudioPlayer::Stop() {
    const int channel = fChannel.exchange(-1);
    if (channel >= 0 && fPlayer->DropObserver(channel, this)) {
        fPlayer->HaltChannel(channel);
    }
}

void AppleAudioPlayer::Pause() {
    const int channel = OwnChannel();
    if (channel >= 0) {
        fPlayer->PauseChannel(channel);
    }
}

void AppleAudioPlayer::Resume() {
    const int channel = OwnChannel();
    if (channel >= 0) {
        AudioSessionManager::GetInstance()->SetAudioSessionActive(true);
        fPlayer->ResumeChannel(channel);
        fPlayer->SetVolumeChannel(channel, fVolume);
    }
}

void AppleAudioPlayer::SetVolume(float volume) {
    fVolume = volume;
    const int channel = OwnChannel();
    if (channel >= 0) {
        fPlayer->SetVolumeChannel(channel, volume);
    }
}

float AppleAudioPlayer::GetVolume() const { return fVolume; }

} // namespace Vun
