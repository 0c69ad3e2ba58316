#include "Vun_AppleSystemSound.h"

#include <set>

#include "Vun_PlatformOpenALPlayer.h"

namespace Vun {

namespace {

// Sounds released while they played (or while their completion waited for
// dispatch). The mixer thread never deletes a sound: deleting one calls the
// player, which its finished callbacks must not do.
std::mutex sReleasedLock;
std::set<AppleSystemSound*>& Released() {
    static std::set<AppleSystemSound*>* released = new std::set<AppleSystemSound*>();
    return *released;
}

} // namespace

// "completion" with only its name. It refers to the sound until it is
// destroyed after its dispatch, so the sound lives at least that long.
class AppleSystemSound::Completion : public VirtualEventBase {
public:
    explicit Completion(AppleSystemSound* sound) : fSound(sound) {}
    ~Completion() override {
        if (fSound) {
            fSound->CompletionDone();
        }
    }
    // Never scheduled: the sound does not wait for it.
    void Detach() { fSound = nullptr; }
    const char* Name() const override { return CompletionEvent::kName; }

private:
    AppleSystemSound* fSound;
};

AppleSystemSound::AppleSystemSound(const LuaStateHandle& handle)
    : PlatformEventSound(handle), fPlayer(PlatformOpenALPlayer::RetainInstance()) {}

AppleSystemSound::~AppleSystemSound() {
    Track(false);
    const int channel = fChannel.exchange(-1);
    if (channel >= 0 && fPlayer->DropObserver(channel, this)) {
        fPlayer->HaltChannel(channel);
    }
    if (fSound) {
        fPlayer->Dispose(static_cast<PlatformOpenALPlayer::Sound*>(fSound));
    }
    PlatformOpenALPlayer::ReleaseInstance();
}

void AppleSystemSound::Track(bool on) {
    std::lock_guard<std::mutex> guard(sReleasedLock);
    if (on) {
        Released().insert(this);
    } else {
        Released().erase(this);
    }
}

bool AppleSystemSound::Load(const char* filePath) {
    if (!filePath || !*filePath || fSound) {
        return fSound != nullptr;
    }
    fSound = fPlayer->LoadSound(filePath);
    return fSound != nullptr;
}

void AppleSystemSound::Play() {
    if (!fSound) {
        return;
    }
    // A sound plays once at a time: playing it again starts it over.
    const int previous = fChannel.exchange(-1);
    if (previous >= 0 && fPlayer->DropObserver(previous, this)) {
        fPlayer->HaltChannel(previous);
    }
    fIsPlaying = true;
    const int channel = fPlayer->PlayWithObserver(&AppleSystemSound::OnFinished, this, -1,
                                                  static_cast<PlatformOpenALPlayer::Sound*>(fSound), 0);
    if (channel >= 0) {
        fChannel = channel;
    } else {
        fIsPlaying = false;
    }
}

// On whichever thread finished the channel (the mixer's in a window). The
// sound's Lua state and listener belong to the main thread: the completion
// goes through the player's scheduler, and whether anyone listens is decided
// there, at the dispatch.
void AppleSystemSound::OnFinished(int, bool, void* data) {
    auto* self = static_cast<AppleSystemSound*>(data);
    std::lock_guard<std::mutex> guard(self->fLock);
    self->fChannel = -1;
    auto* completion = new Completion(self);
    if (self->fPlayer->ScheduleDispatch(*self, completion)) {
        self->fIsCompletionPending = true;
    } else {
        // No runtime to report to; a released sound waits in the released
        // set, swept on the main thread.
        completion->Detach();
        delete completion;
    }
    // Last: once it reads false, the completion is queued.
    self->fIsPlaying = false;
}

void AppleSystemSound::CompletionDone() {
    bool remove = false;
    {
        std::lock_guard<std::mutex> guard(fLock);
        fIsCompletionPending = false;
        remove = fReleaseWhenDone;
    }
    if (remove) {
        delete this;
    }
}

void AppleSystemSound::Release() {
    {
        std::lock_guard<std::mutex> guard(fLock);
        if (fIsPlaying || fIsCompletionPending) {
            fReleaseWhenDone = true;
            Track(true);
            return;
        }
    }
    delete this;
}

void AppleSystemSound::DeleteReleased(bool evenPlaying) {
    std::set<AppleSystemSound*> sweep;
    {
        std::lock_guard<std::mutex> guard(sReleasedLock);
        for (AppleSystemSound* sound : Released()) {
            if (!sound->fIsCompletionPending && (evenPlaying || !sound->fIsPlaying)) {
                sweep.insert(sound);
            }
        }
    }
    for (AppleSystemSound* sound : sweep) {
        delete sound;
    }
}

} // namespace Vun
