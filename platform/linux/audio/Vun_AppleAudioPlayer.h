// The simple one-sound player of media.playSound and its siblings: one file
// streamed on a channel of the process-wide OpenAL player, with a
// "completion" event for its listener when the sound plays to its end.
#pragma once

#include <atomic>
#include <mutex>
#include <string>

#include "Vun_PlatformNotifier.h"

namespace Vun {

class PlatformOpenALPlayer;

class AppleAudioPlayer : public PlatformAudioPlayer {
public:
    explicit AppleAudioPlayer(const LuaStateHandle& handle);
    ~AppleAudioPlayer() override;

    // Remembers the file; what played before stops. True for a named file.
    bool Load(const char* filePath) override;
    void Play() override;
    void Stop() override;
    void Pause() override;
    void Resume() override;
    void SetVolume(float volume) override;
    float GetVolume() const override;
    void NotifyCompleted() override;

    // The channel the sound plays on, or -1.
    int GetChannel() const { return fChannel.load(); }

private:
    static void OnFinished(int channel, bool finishedNaturally, void* player);
    void Release();
    // The channel while it still plays this player's sound, else -1.
    int OwnChannel();

    PlatformOpenALPlayer* fPlayer;
    std::string fPath;
    void* fSound = nullptr;
    // Cleared by the finished callback, which may run on the mixer thread.
    std::atomic<int> fChannel{-1};
    // Held by the finished callback while it runs.
    std::mutex fLock;
};

} // namespace Vun
