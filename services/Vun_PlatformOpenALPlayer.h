// The process-wide audio player, counted by its users.
//
// For now only the life cycle the runtime uses: the counted instance and its
// suspension and interruption state. Sound output joins it later.
#pragma once

namespace Vun {

class Runtime;

class PlatformOpenALPlayer {
public:
    // Creates the player on first use and counts one more user.
    static PlatformOpenALPlayer* RetainInstance();
    // One user less; the last one destroys the player.
    static void ReleaseInstance();
    static PlatformOpenALPlayer* GetInstance();

    static void SetPlaybackFrequency(int hertz);
    static void SetMaxSources(int count) {}

    virtual ~PlatformOpenALPlayer() = default;

    // Drops the pending completion callbacks without dispatching them.
    void FlushChannelCallbacks(const Runtime& runtime) {}

    void Suspend() { fIsSuspended = true; }
    void Resume() { fIsSuspended = false; }
    bool IsSuspended() const { return fIsSuspended; }
    void BeginInterruption() { fIsInInterruption = true; }
    void EndInterruption() { fIsInInterruption = false; }
    bool IsInInterruption() const { return fIsInInterruption; }

private:
    PlatformOpenALPlayer() = default;

    bool fIsSuspended = false;
    bool fIsInInterruption = false;
};

} // namespace Vun
