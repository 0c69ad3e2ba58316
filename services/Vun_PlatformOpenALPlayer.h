// The process-wide sound player behind the `audio` library, counted by its
// users. It owns the 32-channel mixer, caches whole sounds by file path, keeps
// one pending Lua completion callback per channel, and turns the mixer's
// finished-channel callback (on the mixer thread) into an "audio" event
// delivered on the main thread at the next tick. It pauses and resumes all
// sound around interruptions and the runtime's suspension.
//
// Channels are 0 to 31 here (1 to 32 in Lua); -1 means all channels, or any
// free one when playing. Every operation starts the mixer when it is not
// running yet (and tries again next time when that fails).
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "Vun_AudioMixer.h"

struct lua_State;

namespace Vun {

class MEvent;
class PlatformNotifier;
class Runtime;
class Scheduler;
struct LuaStateHashMap;

class PlatformOpenALPlayer {
public:
    using Sound = AudioMixerData;

    enum {
        kNoCallback = -2,  // nothing pending on the channel
        kNoFunction = -1,  // played without a completion callback
    };

    // Where the sound goes.
    enum class Output {
        kDevice,      // the system's output device, updated by the mixer thread
        kFrameClock,  // rendered (silently) by Step, following the engine's clock
        kManual,      // rendered by whoever drives GetMixer() (tests)
    };

    static PlatformOpenALPlayer* RetainInstance();
    static void ReleaseInstance();
    static PlatformOpenALPlayer* GetInstance();
    static void SetPlaybackFrequency(int hertz);
    // The channel count stays 32.
    static void SetMaxSources(int count) {}
    // Applies at the next start of the mixer.
    static void SetOutput(Output output);
    static Output GetOutput();
    // Before any thread reads the environment: the sound libraries keep
    // their own lines to themselves (the run reports a missing sound device
    // once, in its own words).
    static void PrepareEnvironment();

    bool Initialize();
    void ShutDown();
    // Takes the notifier (null: none); the previous one is deleted.
    // Completions reach Lua through it, on its runtime's scheduler.
    void SetNotifier(PlatformNotifier* notifier);
    // Stores ref as the channel's callback and releases the one it replaces;
    // for a negative channel releases ref itself.
    void SwapChannelCallback(lua_State* L, int channel, int ref);
    // Drops every pending callback without calling it and halts the channels
    // that had been played.
    void FlushChannelCallbacks();
    // The same as the runtime goes, and the runtime's notifier with it.
    void FlushChannelCallbacks(const Runtime& runtime);
    static void OnPlaybackFinished(int channel, ALuint source, Sound* sound, bool finishedNaturally, void* player);

    virtual ~PlatformOpenALPlayer();

    virtual Sound* LoadSound(const char* path);
    virtual Sound* LoadStream(const char* path, uint32_t bufferSize, uint32_t maxQueueBuffers,
                              uint32_t startupBuffers, uint32_t buffersQueuedPerPass);
    virtual void Dispose(Sound* sound);
    // A stream of samples from elsewhere (a video's sound), with the default
    // stream sizes; neither cached nor counted, freed by Dispose.
    Sound* LoadStream(std::unique_ptr<AudioSampleSource> source, const std::string& name);
    virtual int PlayChannelTimed(int channel, Sound* sound, int loops, int ticks);
    virtual int PauseChannel(int channel);
    virtual int ResumeChannel(int channel);
    virtual int HaltChannel(int channel);
    virtual int ReserveChannels(int count);
    virtual ALuint GetSourceFromChannel(int channel);
    virtual int GetChannelFromSource(ALuint source);
    virtual int FindFreeChannel(int start);
    virtual int64_t GetTotalTime(Sound* sound);
    virtual bool RewindData(Sound* sound);
    virtual bool SeekData(Sound* sound, int ms);
    virtual int SeekChannel(int channel, int ms);
    virtual int RewindChannel(int channel);
    virtual int IsActiveChannel(int channel);
    virtual int IsActiveSource(ALuint source);
    virtual int IsPlayingChannel(int channel);
    virtual int IsPlayingSource(ALuint source);
    virtual int IsPausedChannel(int channel);
    virtual int IsPausedSource(ALuint source);
    virtual int CountAllFreeChannels();
    virtual int CountUnreservedFreeChannels();
    virtual int CountAllUsedChannels();
    virtual int CountUnreservedUsedChannels();
    virtual int CountTotalChannels();
    virtual int CountReservedChannels();
    virtual int ExpireChannel(int channel, int ms);
    virtual int FadeInChannelTimed(int channel, Sound* sound, int loops, int fadeTicks, int ticks);
    virtual int FadeOutChannel(int channel, int ms);
    virtual int FadeChannel(int channel, int ms, float volume);
    virtual bool SetVolumeChannel(int channel, float volume);
    virtual float GetVolumeChannel(int channel);
    virtual bool SetMaxVolumeChannel(int channel, float volume);
    virtual float GetMaxVolumeChannel(int channel);
    virtual bool SetMinVolumeChannel(int channel, float volume);
    virtual float GetMinVolumeChannel(int channel);
    virtual bool SetMasterVolume(float volume);
    virtual float GetMasterVolume();
    virtual void Suspend();
    virtual void Resume();
    virtual bool IsSuspended() const;
    virtual void BeginInterruption();
    virtual void EndInterruption();
    virtual bool IsInInterruption() const;
    virtual void NotifyChannelFinished(int channel, ALuint source, Sound* sound, bool finishedNaturally);
    virtual void SetAbortResumeOnSessionFailure(bool abort);
    virtual bool GetAbortResumeOnSessionFailure() const;

    // Plays with the completion callback ref (or kNoFunction) stored on the
    // chosen channel before its source starts, so that even a sound that
    // ends at once reports to it; the callback it replaces is released. On
    // failure ref is released. fadeTicks 0 plays without a fade.
    int PlayWithCallback(lua_State* L, int ref, int channel, Sound* sound, int loops, int fadeTicks, int ticks);

    // Native code's completion: runs on whichever thread finished the
    // channel (the mixer's, or the caller's for a halt), must not call the
    // player (ScheduleDispatch aside), and is dropped like a Lua callback
    // when the channel is taken over or flushed. It runs under the channel's
    // lock, so once DropObserver has returned it is not running for data.
    using ChannelObserver = void (*)(int channel, bool finishedNaturally, void* data);
    int PlayWithObserver(ChannelObserver observer, void* data, int channel, Sound* sound, int loops);
    // Forgets the channel's observer if it is data's, so that it is never
    // called again (before data goes away); false when it was not.
    bool DropObserver(int channel, void* data);
    // Whether the channel still reports to data's observer.
    bool IsObserving(int channel, void* data);
    // Any thread (an observer's way to Lua). Queues event for notifier's
    // listener on the scheduler of the runtime whose notifier the player
    // holds; the event reaches the listener at that runtime's next tick if
    // the notifier still lives then. False, the event not taken, when the
    // player has no runtime (never started or its runtime is gone). Neither
    // the notifier's Lua state nor its listener is read here.
    bool ScheduleDispatch(const PlatformNotifier& notifier, MEvent* event);

    // Sound handles for scripts: a number that is never reused, so a handle
    // of a freed sound stays dead even when the sound's memory is reused.
    void* GetHandle(const Sound* sound) const;
    // Null for a handle of no live sound.
    Sound* GetSound(const void* handle) const;

    // For the frame clock: renders the time the engine's clock moved since
    // the last step and updates the mixer (through an interruption only
    // while one of the mixer's voices plays).
    void Step();
    AudioMixer& GetMixer() { return fMixer; }
    // Why the last load failed.
    std::string GetLastError() const { return fMixer.GetLastError(); }

private:
    // At the process's end (os.exit, an exit on error) the output device is
    // closed, as a normal close does.
    static void CloseDeviceAtExit();
    struct StartHookData;

    PlatformOpenALPlayer();

    // What a channel reports to when it finishes: a Lua reference or a
    // native observer; guarded by the channel's lock.
    struct Pending {
        int fRef = kNoCallback;
        ChannelObserver fObserver = nullptr;
        void* fData = nullptr;
    };
    Pending ExchangePending(int channel, const Pending& next);
    int ExchangeCallback(int channel, int ref);
    void Forget(Sound* sound);
    void Remember(Sound* sound);

    AudioMixer fMixer;
    Pending fPending[AudioMixer::kChannelCount];
    bool fIsInitialized = false;
    bool fIsSuspended = false;
    LuaStateHashMap* fPathToSound = nullptr;
    LuaStateHashMap* fSoundToPath = nullptr;
    LuaStateHashMap* fSoundUseCount = nullptr;
    int fRememberedStates[AudioMixer::kChannelCount];
    bool fAbortResumeOnSessionFailure = true;
    // Guards the notifier and its scheduler against the mixer thread.
    mutable std::mutex fDispatchLock;
    PlatformNotifier* fNotifier = nullptr;
    Scheduler* fScheduler = nullptr;
    std::atomic<uint8_t> fChannelLocks[AudioMixer::kChannelCount];

    std::unordered_map<uintptr_t, Sound*> fSounds;
    uintptr_t fNextHandle = 1;
    uint64_t fClockStartUs = 0;
};

} // namespace Vun
