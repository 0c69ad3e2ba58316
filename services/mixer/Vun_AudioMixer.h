// A mixer of exactly 32 channels, each an OpenAL source. Sounds are decoded
// whole into one buffer, or streamed through a queue of buffers that the
// mixer refills. Loops, time limits, fades (gain ramps), reservation of the
// lowest channels and a finished-channel callback are the mixer's own work,
// done by its update: on the mixer thread, or by the owner in manual mode.
//
//   Vun::AudioMixer mixer;
//   Vun::AudioMixer::Config config;
//   config.fDevice = Vun::AudioMixer::Device::kLoopback;
//   config.fDrive = Vun::AudioMixer::Drive::kManual;
//   mixer.Init(config);
//   Vun::AudioMixerData* boom = mixer.LoadSound("boom.wav");
//   mixer.PlayChannelTimed(-1, boom, 0, -1);
//   mixer.Advance(4410);                    // 100 ms rendered and updated
//
// In manual mode with the loopback device, time is the number of sample
// frames rendered, so everything (fades, limits, completion) is exact and
// repeatable. Channel arguments are 0 to 31, or -1 for all channels (or any
// free one when playing).
//
// Beside the channels, a few voices play streams that are not the game's
// sound (a video's): their sources live in a second context on the same
// device, so the channel operations (all channels included), plays on any
// channel and interruptions never reach them:
//
//   mixer.PlayVoice(clip, 0, 1.0f);         // the stream from its start
//   mixer.PauseVoice(clip, true);
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <AL/al.h>
#include <AL/alc.h>

namespace Vun {

class AudioSampleSource;
struct AudioMixerData;

class AudioMixer {
public:
    static constexpr int kChannelCount = 32;
    // The most memory a sound decoded whole takes: a file that decodes to
    // more does not load (stream it instead).
    static constexpr size_t kMaxSoundBytes = size_t(128) << 20;
    // A stream's buffers: each of at most 1 MiB, at most 64 of them.
    static constexpr uint32_t kMaxStreamBufferSize = uint32_t(1) << 20;
    static constexpr uint32_t kMaxStreamBuffers = 64;

    enum class Device {
        kSystem,    // the default output device (OpenAL Soft's null driver in tests)
        kLoopback,  // ALC_SOFT_loopback: the mixer renders the samples itself
    };
    enum class Drive {
        kThread,  // a mixer thread updates (and for the loopback device renders in real time)
        kManual,  // the owner calls Update, Render or Advance
    };
    struct Config {
        uint32_t fFrequency = 0;  // 0: 44100
        Device fDevice = Device::kSystem;
        Drive fDrive = Drive::kThread;
    };
    struct StreamOptions {
        uint32_t fBufferSize = 8192;  // bytes decoded into each buffer
        uint32_t fMaxQueueBuffers = 12;
        uint32_t fStartupBuffers = 4;
        uint32_t fBuffersQueuedPerUpdate = 2;
    };

    // Runs with the mixer's lock held, on whichever thread finished the
    // channel: it must not call the mixer. The channel is already free.
    using FinishedCallback = void (*)(int channel, ALuint source, AudioMixerData* data, bool finishedNaturally,
                                      void* userData);
    // Runs with the mixer's lock held once a play has chosen its channel,
    // before the channel's source starts: whatever must be in place before
    // the channel can finish goes here. It must not call the mixer.
    using StartHook = void (*)(int channel, void* userData);

    AudioMixer();
    ~AudioMixer();
    AudioMixer(const AudioMixer&) = delete;
    AudioMixer& operator=(const AudioMixer&) = delete;

    // Opens the device and its context (made current), 32 sources and, for
    // the thread drive, the mixer thread. False with GetLastError set.
    bool Init(const Config& config);
    // Halts every channel without callbacks, frees all data, closes the
    // device.
    void Quit();
    bool IsInitialized() const { return fDevice != nullptr; }
    uint32_t GetFrequency() const { return fFrequency; }
    ALCcontext* GetContext() const { return fContext; }
    std::string GetLastError() const;

    void SetFinishedCallback(FinishedCallback callback, void* userData);

    // Null when the file cannot be decoded (GetLastError names the file).
    AudioMixerData* LoadSound(const char* path);
    // A stream; a file that fits in one buffer is decoded whole instead.
    AudioMixerData* LoadStream(const char* path, const StreamOptions& options);
    // A stream of samples from elsewhere (a video's sound), never decoded
    // whole; name is what messages call it. The source is read and sought
    // only under the mixer's lock, on whichever thread updates the mixer.
    AudioMixerData* LoadStream(std::unique_ptr<AudioSampleSource> source, const StreamOptions& options,
                               const std::string& name);
    static bool IsDecodedWhole(const AudioMixerData* data);
    // A value of the owner's kept with the data; set it before the data
    // plays (the finished callback may read it on the mixer thread).
    static void SetUserTag(AudioMixerData* data, uintptr_t tag);
    static uintptr_t GetUserTag(const AudioMixerData* data);
    // Halts the channels playing the data (with callbacks), then frees it.
    void FreeData(AudioMixerData* data);
    // Milliseconds; -1 when unknown.
    int64_t GetTotalTime(const AudioMixerData* data) const;
    bool RewindData(AudioMixerData* data);
    bool SeekData(AudioMixerData* data, int64_t ms);

    // loops: extra plays after the first, -1 forever. ticks: time limit in
    // ms, -1 none. Returns the channel used, or -1. A busy channel is taken
    // over without a callback for what it played.
    int PlayChannelTimed(int channel, AudioMixerData* data, int loops, int ticks, StartHook hook = nullptr,
                         void* hookData = nullptr);
    int FadeInChannelTimed(int channel, AudioMixerData* data, int loops, int fadeTicks, int ticks,
                           StartHook hook = nullptr, void* hookData = nullptr);

    // Each returns the number of channels affected (-1 on error).
    int PauseChannel(int channel);
    int ResumeChannel(int channel);
    int HaltChannel(int channel);
    int RewindChannel(int channel);
    int SeekChannel(int channel, int64_t ms);
    // Halts after ms (measured from now); ms -1 removes a pending expiry.
    int ExpireChannel(int channel, int ms);
    // Ramps to silence over ms, then halts.
    int FadeOutChannel(int channel, int ms);
    // Ramps to volume over ms and keeps playing.
    int FadeChannel(int channel, int ms, float volume);

    // Voices, named by the stream they play: a stream plays on a channel or
    // on a voice, not both. PlayVoice starts the stream at ms on a free
    // voice at volume, or moves the voice already playing it to ms and
    // resumes it; false when no voice is free or the data is no stream.
    // A voice is free again when its stream ends (no finished callback),
    // halts or is freed.
    static constexpr int kVoiceCount = 8;
    enum class VoiceState { kNone, kPlaying, kPaused };
    bool PlayVoice(AudioMixerData* data, int64_t ms, float volume);
    bool PauseVoice(AudioMixerData* data, bool paused);
    bool HaltVoice(AudioMixerData* data);
    bool SetVoiceVolume(AudioMixerData* data, float volume);
    float GetVoiceVolume(const AudioMixerData* data) const;
    VoiceState GetVoiceState(const AudioMixerData* data) const;
    // While held (the runtime is suspended) voices play nothing; each keeps
    // its own paused state for when the hold ends.
    void HoldVoices(bool held);
    // Whether a voice plays and is not held: the loopback device is then
    // rendered through an interruption.
    bool HasPlayingVoice() const;

    // count -1 queries. The lowest count channels are left out of the
    // automatic choice of a channel.
    int ReserveChannels(int count);
    ALuint GetSource(int channel) const;
    int GetChannel(ALuint source) const;
    // The first free channel at or after start; start -1 looks past the
    // reserved channels.
    int FindFreeChannel(int start) const;

    // 0 or 1 for a channel; for -1 the number of channels in that state.
    int IsActiveChannel(int channel) const;
    int IsPlayingChannel(int channel) const;
    int IsPausedChannel(int channel) const;
    int CountAllFreeChannels() const;
    int CountUnreservedFreeChannels() const;
    int CountAllUsedChannels() const;
    int CountUnreservedUsedChannels() const;
    int CountTotalChannels() const { return kChannelCount; }
    int CountReservedChannels() const;

    // -1: every channel (the getters then answer the average).
    bool SetVolumeChannel(int channel, float volume);
    float GetVolumeChannel(int channel) const;
    bool SetMaxVolumeChannel(int channel, float volume);
    float GetMaxVolumeChannel(int channel) const;
    bool SetMinVolumeChannel(int channel, float volume);
    float GetMinVolumeChannel(int channel) const;
    bool SetMasterVolume(float volume);
    float GetMasterVolume() const;

    // The context stops processing until EndInterruption; the update skips
    // the channels (voices play on).
    void BeginInterruption();
    void EndInterruption();
    bool IsInInterruption() const;

    // Refills streams, counts loops, ramps fades, applies time limits and
    // finishes stopped channels and voices.
    void Update();
    // Loopback only: renders frames of 16-bit stereo into out (an internal
    // buffer when null), advancing the mixer's clock. False otherwise.
    bool Render(int16_t* out, uint32_t frames);
    // Loopback only: renders frames in pieces of at most 10 ms with an
    // update after each.
    bool Advance(uint32_t frames);
    uint64_t GetRenderedFrames() const;
    // The mixer's clock in ms: rendered frames for the loopback device, a
    // steady clock for the system device.
    int64_t NowMs() const;

private:
    bool SetChannelGain(int channel, int parameter, float volume);
    float GetChannelGain(int channel, int parameter) const;
    struct Channel;

    bool InitLocked(const Config& config);
    void InitVoices(const std::vector<ALCint>& attributes);
    void UpdateLocked();
    void QuitLocked();
    void SetError(std::string message);
    AudioMixerData* Load(const char* path, bool whole, const StreamOptions& options);
    AudioMixerData* Load(std::unique_ptr<AudioSampleSource> decoder, const std::string& name, bool whole,
                         bool wholeWhenShort, const StreamOptions& options);
    int Play(int channel, AudioMixerData* data, int loops, int fadeTicks, int ticks, StartHook hook, void* hookData);
    bool IsValidChannel(int channel) const { return channel >= 0 && channel < kChannelCount; }
    static bool IsVoice(int channel) { return channel >= kChannelCount; }
    bool IsHeld(int channel) const { return IsVoice(channel) && fVoicesHeld; }
    // The voice playing data, or -1.
    int VoiceOf(const AudioMixerData* data) const;
    bool HasPlayingVoiceLocked() const;
    // Points this thread's OpenAL calls at the voices' context and back.
    void UseVoiceContext(bool use) const;
    // Starts a stream over from ms, paused if its channel is.
    void RestartStream(int channel, int64_t ms);
    bool IsActive(int channel) const;
    int64_t Now() const;
    // Stops the source and returns its buffers; callback when asked.
    void Stop(int channel, bool callback, bool naturally);
    bool QueueStart(int channel);
    // Returns the number of buffers it queued.
    int RefillStream(int channel, int maxBuffers);
    void UpdateChannel(int channel, int64_t now);
    void ApplyGain(int channel, float gain);
    float FadeGain(const Channel& channel, int64_t now, bool* done) const;
    int ForChannels(int channel, bool (AudioMixer::*operation)(int));
    bool PauseOne(int channel);
    bool ResumeOne(int channel);
    bool HaltOne(int channel);
    bool RewindOne(int channel);
    bool RenderLocked(int16_t* out, uint32_t frames);
    void ThreadMain();

    mutable std::mutex fLock;
    std::condition_variable fWake;
    std::thread fThread;
    bool fQuitThread = false;

    ALCdevice* fDevice = nullptr;
    ALCcontext* fContext = nullptr;
    // The voices' context; null when the device cannot have a second one.
    ALCcontext* fVoiceContext = nullptr;
    void* fSetThreadContext = nullptr;
    bool fVoicesHeld = false;
    Config fConfig;
    uint32_t fFrequency = 0;
    void* fRenderSamples = nullptr;  // the loopback renderer entry point
    std::vector<int16_t> fScratch;
    uint64_t fRenderedFrames = 0;
    int64_t fStartSteadyMs = 0;
    bool fInterrupted = false;
    int fReserved = 0;
    std::string fLastError;

    FinishedCallback fFinished = nullptr;
    void* fFinishedData = nullptr;

    std::vector<Channel> fChannels;
    std::vector<AudioMixerData*> fData;
};

} // namespace Vun
