// A short event sound: the whole file decoded once and played on a channel of
// the process-wide OpenAL player. Its end reaches the listener as a
// "completion" event on the runtime's scheduler.
#pragma once

#include <atomic>
#include <mutex>

#include "Vun_PlatformNotifier.h"

namespace Vun {

class PlatformOpenALPlayer;

class AppleSystemSound : public PlatformEventSound {
public:
    explicit AppleSystemSound(const LuaStateHandle& handle);
    ~AppleSystemSound() override;

    bool Load(const char* filePath) override;
    void Play() override;
    void Stop() override {}
    void Pause() override {}
    void Resume() override {}
    void SetVolume(float) override {}
    float GetVolume() const override { return 1.0f; }
    // Deletes the sound now, or once it has finished playing and its
    // completion has been dispatched.
    void Release() override;

    bool IsPlaying() const { return fIsPlaying.load(); }
    // Main thread. Deletes the released sounds that finished without a
    // listener to report to; with evenPlaying also those still playing (the
    // platform going away).
    static void DeleteReleased(bool evenPlaying);

private:
    class Completion;

    static void OnFinished(int channel, bool finishedNaturally, void* sound);
    // Called by the completion event as it goes, after its dispatch.
    void CompletionDone();
    void Track(bool on);

    PlatformOpenALPlayer* fPlayer;
    void* fSound = nullptr;
    std::atomic<int> fChannel{-1};
    std::atomic<bool> fIsPlaying{false};
    // A completion event made and not yet destroyed: the event still refers
    // to this sound, so a release must wait for it.
    std::atomic<bool> fIsCompletionPending{false};
    std::mutex fLock;
};

} // namespace Vun
