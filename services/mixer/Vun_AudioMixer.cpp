/*
 * Plays sounds on a fixed set of OpenAL sources, one per channel, plus some voices that live in a
 * second context of their own. A load decodes outside the lock, then makes one buffer or a pool of
 * stream buffers; a play claims a channel, queues the first buffers and starts the source; updates
 * then refill queues, move fades and end what has run out. One mutex guards this state, and the
 * inner helpers expect it to be held already. Voice sources are touched only while
 * UseVoiceContext(true) is in force. Init must come first, and Quit joins the mixer thread before
 * it frees anything.
 */
#include "Vun_AudioMixer.h"

#include "Vun_AudioDecoder.h"
#include "Vun_Log.h"

#include <AL/alext.h>

#include <algorithm>
#include <chrono>
#include <memory>

namespace Vun {

// A sound: decoded whole into one buffer, or a stream whose decoder fills a
// pool of buffers while it plays (on one channel at a time: the decoder has
// one position).
struct AudioMixerData {
    // Decides which fields count: a whole sound uses fBuffer, a stream uses fDecoder, fPool, fFree
    // and fChunk.
    bool fWhole = true;
    ALuint fBuffer = 0;
    std::unique_ptr<AudioSampleSource> fDecoder;
    AudioMixer::StreamOptions fOptions;
    // All buffer names the stream owns; fFree holds those not queued on a source. Once a queue is
    // dropped, fFree is simply set back to the full pool.
    std::vector<ALuint> fPool;
    std::vector<ALuint> fFree;
    // One buffer's worth of samples, decoded here before OpenAL copies them.
    std::vector<int16_t> fChunk;
    ALenum fFormat = AL_FORMAT_MONO16;
    int fRate = 0;
    // Length in frames, -1 when unknown. For a whole sound it becomes the count really decoded.
    int64_t fFrames = -1;
    // The channel or voice a stream occupies, -1 when idle. It stays -1 for a whole sound, which
    // may play on several channels at once.
    int fChannel = -1;
    uintptr_t fUserTag = 0;
};

// The state of one source. A null fData marks it free. Stop clears the play state but keeps
// fSource and fVolume, so a volume set on a free channel applies to the next sound there.
struct AudioMixer::Channel {
    ALuint fSource = 0;
    AudioMixerData* fData = nullptr;
    bool fPaused = false;
    // Time of the pause on the Now() clock, used to push limits and fades back on resume.
    int64_t fPausedAt = 0;
    // Whole sounds: copies of the buffer still to queue; streams: passes
    // through the file still to start. -1 forever.
    int fLoopsLeft = 0;
    // The decoder has nothing more to give and no pass is left; buffers already queued may still
    // be sounding.
    bool fStreamDone = false;
    // The Now() time at which the channel is stopped, -1 for no limit.
    int64_t fExpireAt = -1;
    bool fFading = false;
    bool fHaltAfterFade = false;
    float fFadeFrom = 0.0f;
    float fFadeTo = 0.0f;
    int64_t fFadeStart = 0;
    int64_t fFadeLength = 0;
    // The volume the channel should have, kept apart from the source's gain because a fade moves
    // the latter.
    float fVolume = 1.0f;
};

namespace {

// Sets the period to 10 ms, which is 441 frames at 44100 Hz.
constexpr int kUpdatesPerSecond = 100;
// Copies of a whole sound queued ahead when it loops a finite number of
// times: the queue plays them back to back without a gap between loops.
constexpr int kQueuedCopies = 3;

// The steady clock cannot jump when the system time is set, so fades and limits keep their length.
int64_t SteadyMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

ALenum FormatOf(const AudioSampleSource& decoder) {
    return decoder.GetChannels() == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
}

// A file's header may claim any length: it only hints at the first
// allocation, which grows with what is actually decoded.
constexpr size_t kMaxHintFrames = size_t(1) << 20;

// Decodes the whole source into samples, growing the buffer as frames come.
// False when it holds more than maxFrames frames.
bool DecodeWhole(AudioSampleSource& decoder, int64_t hintFrames, size_t maxFrames, std::vector<int16_t>* samples) {
    const size_t channels = static_cast<size_t>(decoder.GetChannels());
    // An unknown length starts at 4096 frames, and a header claiming five million starts at
    // 1048576.
    size_t capacity = std::clamp<size_t>(hintFrames > 0 ? static_cast<size_t>(hintFrames) : 0, 4096, kMaxHintFrames);
    // The one frame beyond the limit tells a sound that just fits from one that is too long.
    capacity = std::min(capacity, maxFrames + 1);
    size_t frames = 0;
    samples->resize(capacity * channels);
    for (;;) {
        // A full buffer either grows or proves the sound too long. With maxFrames 10000 the
        // capacity goes 4096, 8192, 10001; only if frame 10001 arrives does the decode fail.
        if (frames == capacity) {
            if (capacity > maxFrames) {
                samples->clear();
                samples->shrink_to_fit();
                return false;
            }
            capacity = std::min(capacity * 2, maxFrames + 1);
            samples->resize(capacity * channels);
        }
        const size_t read = decoder.Read(samples->data() + frames * channels, capacity - frames);
        if (read == 0) {
            break;
        }
        frames += read;
    }
    // Cuts the spare capacity, so the caller can take the true length from the vector's size.
    samples->resize(frames * channels);
    return true;
}

} // namespace

// Channels come first in the array and voices follow from index kChannelCount, so the same helpers
// serve both by index.
AudioMixer::AudioMixer() : fChannels(kChannelCount + kVoiceCount) {}

AudioMixer::~AudioMixer() { Quit(); }

std::string AudioMixer::GetLastError() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fLastError;
}

// Expects fLock to be held, since GetLastError copies the text under it.
void AudioMixer::SetError(std::string message) { fLastError = std::move(message); }

// ----------------------------------------------------------------------------
// Start and stop

bool AudioMixer::Init(const Config& config) {
    {
        std::lock_guard<std::mutex> lock(fLock);
        // Init on a running mixer succeeds, keeps the first configuration and starts no second
        // thread.
        if (fDevice) {
            return true;
        }
        if (!InitLocked(config)) {
            return false;
        }
    }
    if (config.fDrive == Drive::kThread) {
        // Cleared before the thread starts; a flag left by an earlier Quit would end it at once.
        fQuitThread = false;
        fThread = std::thread(&AudioMixer::ThreadMain, this);
    }
    return true;
}

// Opens the device, the context and the sources, undoing the earlier steps when a later one fails.
// fDevice is set only once all three exist, so elsewhere a non-null fDevice means the channels can
// be used.
bool AudioMixer::InitLocked(const Config& config) {
    fConfig = config;
    fFrequency = config.fFrequency ? config.fFrequency : 44100;
    ALCdevice* device = nullptr;
    std::vector<ALCint> attributes;
    if (config.fDevice == Device::kLoopback) {
        // A loopback device renders into memory instead of to hardware. It is an extension, so its
        // functions are looked up by name.
        if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback")) {
            SetError("the OpenAL library has no loopback device");
            return false;
        }
        auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
        fRenderSamples = reinterpret_cast<void*>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
        device = open ? open(nullptr) : nullptr;
        // A loopback context must be told its output format. Stereo shorts match the int16_t
        // buffers of Render, two samples per frame.
        attributes = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT};
    } else {
        device = alcOpenDevice(nullptr);
    }
    if (!device || (config.fDevice == Device::kLoopback && !fRenderSamples)) {
        SetError("no OpenAL output device could be opened");
        if (device) {
            alcCloseDevice(device);
        }
        return false;
    }
    // The attribute list must end with a 0.
    attributes.insert(attributes.end(), {ALC_FREQUENCY, static_cast<ALCint>(fFrequency), 0});
    ALCcontext* context = alcCreateContext(device, attributes.data());
    if (!context || !alcMakeContextCurrent(context)) {
        SetError("no OpenAL context could be made");
        if (context) {
            alcDestroyContext(context);
        }
        alcCloseDevice(device);
        return false;
    }
    // Drops any older error, so the check below reports on the sources alone.
    alGetError();
    ALuint sources[kChannelCount] = {};
    alGenSources(kChannelCount, sources);
    if (alGetError() != AL_NO_ERROR) {
        SetError("the OpenAL device has fewer than 32 sources");
        alcMakeContextCurrent(nullptr);
        alcDestroyContext(context);
        alcCloseDevice(device);
        return false;
    }
    fDevice = device;
    fContext = context;
    for (int i = 0; i < kChannelCount; ++i) {
        fChannels[i] = Channel();
        fChannels[i].fSource = sources[i];
    }
    // Needs fDevice, so it follows the assignment above. Its failure does not fail Init.
    InitVoices(attributes);
    fRenderedFrames = 0;
    fStartSteadyMs = SteadyMs();
    fInterrupted = false;
    fReserved = 0;
    // Room for one update period plus a frame, in stereo: at 44100 Hz this is 2 * 442 = 884
    // samples.
    fScratch.assign(2 * (fFrequency / kUpdatesPerSecond + 1), 0);
    return true;
}

// The voices' context and sources. Without them the mixer still runs and
// PlayVoice fails.
void AudioMixer::InitVoices(const std::vector<ALCint>& attributes) {
    fVoicesHeld = false;
    // With this extension one thread can switch context for itself, leaving the context of the
    // whole process as it is for the channels and the game.
    if (!alcIsExtensionPresent(nullptr, "ALC_EXT_thread_local_context")) {
        return;
    }
    fSetThreadContext = alcGetProcAddress(nullptr, "alcSetThreadContext");
    fVoiceContext = fSetThreadContext ? alcCreateContext(fDevice, attributes.data()) : nullptr;
    if (!fVoiceContext) {
        return;
    }
    UseVoiceContext(true);
    alGetError();
    ALuint sources[kVoiceCount] = {};
    alGenSources(kVoiceCount, sources);
    const bool made = alGetError() == AL_NO_ERROR;
    for (int i = 0; i < kVoiceCount && made; ++i) {
        Channel& voice = fChannels[kChannelCount + i];
        voice = Channel();
        voice.fSource = sources[i];
        // Heard as they are, wherever the game puts its listener.
        alSourcei(voice.fSource, AL_SOURCE_RELATIVE, AL_TRUE);
    }
    UseVoiceContext(false);
    // With no voice context left, PlayVoice refuses, and no stream can ever be bound to a voice.
    if (!made) {
        alcDestroyContext(fVoiceContext);
        fVoiceContext = nullptr;
    }
}

// Null takes the thread's own context away, so OpenAL calls reach the process-wide context again.
// Each switch to true needs its switch back before the lock is released; otherwise later channel
// calls on this thread would address the voices' context. Callers first make sure that a voice
// context exists.
void AudioMixer::UseVoiceContext(bool use) const {
    reinterpret_cast<PFNALCSETTHREADCONTEXTPROC>(fSetThreadContext)(use ? fVoiceContext : nullptr);
}

void AudioMixer::Quit() {
    if (fThread.joinable()) {
        {
            // Setting the flag under the lock keeps the thread from missing it between its test
            // and its wait. The lock is released before the join because the thread needs it to
            // leave that wait.
            std::lock_guard<std::mutex> lock(fLock);
            fQuitThread = true;
        }
        fWake.notify_all();
        fThread.join();
    }
    std::lock_guard<std::mutex> lock(fLock);
    QuitLocked();
}

void AudioMixer::QuitLocked() {
    // Makes a second Quit, or one without a successful Init, do nothing.
    if (!fDevice) {
        return;
    }
    // Balances the suspension from BeginInterruption before the sources are stopped.
    if (fInterrupted) {
        alcProcessContext(fContext);
    }
    for (int i = 0; i < kChannelCount; ++i) {
        // Stopping detaches the buffers, and OpenAL refuses to delete a buffer that a source still
        // uses. No finished callback is made during shutdown.
        Stop(i, false, false);
    }
    if (fVoiceContext) {
        // The voices' sources exist only in their own context, so they are stopped and deleted
        // while it is in force. Buffers belong to the device and are shared, which is why they go
        // only after both groups have let go.
        UseVoiceContext(true);
        for (int i = kChannelCount; i < kChannelCount + kVoiceCount; ++i) {
            Stop(i, false, false);
            alDeleteSources(1, &fChannels[i].fSource);
            fChannels[i] = Channel();
        }
        UseVoiceContext(false);
        alcDestroyContext(fVoiceContext);
        fVoiceContext = nullptr;
    }
    // Sounds still loaded are deleted here, so pointers the caller kept are invalid after Quit.
    for (AudioMixerData* data : fData) {
        if (data->fBuffer) {
            alDeleteBuffers(1, &data->fBuffer);
        }
        if (!data->fPool.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(data->fPool.size()), data->fPool.data());
        }
        delete data;
    }
    fData.clear();
    for (int i = 0; i < kChannelCount; ++i) {
        alDeleteSources(1, &fChannels[i].fSource);
        fChannels[i] = Channel();
    }
    // Another context may have been made current since; only our own is taken away.
    if (alcGetCurrentContext() == fContext) {
        alcMakeContextCurrent(nullptr);
    }
    alcDestroyContext(fContext);
    alcCloseDevice(fDevice);
    fContext = nullptr;
    fDevice = nullptr;
    fRenderSamples = nullptr;
    fInterrupted = false;
}

// The callback runs inside Stop with fLock held, on whichever thread caused the stop, including
// the mixer thread. It must not call a mixer method that takes the lock, because std::mutex is not
// recursive and the call would block for ever.
void AudioMixer::SetFinishedCallback(FinishedCallback callback, void* userData) {
    std::lock_guard<std::mutex> lock(fLock);
    fFinished = callback;
    fFinishedData = userData;
}

// ----------------------------------------------------------------------------
// Sounds

AudioMixerData* AudioMixer::LoadSound(const char* path) { return Load(path, true, StreamOptions()); }

// A short file may still end up decoded whole; IsDecodedWhole tells which it was.
AudioMixerData* AudioMixer::LoadStream(const char* path, const StreamOptions& options) {
    return Load(path, false, options);
}

AudioMixerData* AudioMixer::LoadStream(std::unique_ptr<AudioSampleSource> source, const StreamOptions& options,
                                       const std::string& name) {
    if (!source) {
        std::lock_guard<std::mutex> lock(fLock);
        SetError("no samples to stream");
        return nullptr;
    }
    // The second false keeps a source given by the caller a stream, however short it is.
    return Load(std::move(source), name, false, false, options);
}

AudioMixerData* AudioMixer::Load(const char* path, bool whole, const StreamOptions& options) {
    // Decoding happens outside the lock: a long file must not hold up the
    // mixer thread.
    std::string error;
    std::unique_ptr<AudioSampleSource> decoder = OpenSoundFile(path, &error);
    if (!decoder) {
        std::lock_guard<std::mutex> lock(fLock);
        SetError(error);
        return nullptr;
    }
    return Load(std::move(decoder), path, whole, true, options);
}

// Works in two phases: decoding without the lock, then making the OpenAL buffers under it. Until
// the sound is listed in fData the unique_ptr owns it, so each early return frees it.
AudioMixerData* AudioMixer::Load(std::unique_ptr<AudioSampleSource> decoder, const std::string& name, bool whole,
                                 bool wholeWhenShort, const StreamOptions& options) {
    auto data = std::make_unique<AudioMixerData>();
    data->fFormat = FormatOf(*decoder);
    data->fRate = decoder->GetSampleRate();
    data->fFrames = decoder->GetFrameCount();
    data->fOptions = options;
    // Brings the options into a range that can work. The start-up count is limited by the queue
    // size after that has been clamped: 8 start-up buffers with a queue of 4 become 4.
    data->fOptions.fBufferSize = std::clamp<uint32_t>(options.fBufferSize, 1024, kMaxStreamBufferSize);
    data->fOptions.fMaxQueueBuffers = std::clamp<uint32_t>(options.fMaxQueueBuffers, 2, kMaxStreamBuffers);
    data->fOptions.fStartupBuffers =
        std::clamp<uint32_t>(options.fStartupBuffers, 1, data->fOptions.fMaxQueueBuffers);
    data->fOptions.fBuffersQueuedPerUpdate = std::max<uint32_t>(options.fBuffersQueuedPerUpdate, 1);
    const int bytesPerFrame = decoder->GetBytesPerFrame();
    // Bytes become whole frames: a buffer of 1024 bytes holds 256 stereo or 512 mono frames.
    const size_t chunkFrames = data->fOptions.fBufferSize / bytesPerFrame;
    // A stream that fits in one buffer is decoded whole: it then plays on any
    // number of channels at once.
    const bool wholeAsked = whole;
    // A length of -1 is unknown and never counts as short.
    if (!whole && wholeWhenShort && data->fFrames >= 0 && static_cast<size_t>(data->fFrames) <= chunkFrames) {
        whole = true;
    }
    std::vector<int16_t> samples;
    if (whole && !wholeAsked) {
        // Decoded whole on the header's word: a file longer than it said
        // streams after all.
        if (!DecodeWhole(*decoder, data->fFrames, chunkFrames, &samples)) {
            whole = false;
            // The attempt has already consumed the start of the source, so streaming needs it back
            // at frame 0.
            if (!decoder->Seek(0)) {
                std::lock_guard<std::mutex> lock(fLock);
                SetError("'" + name + "' could not be decoded: it cannot be read again from its start");
                return nullptr;
            }
        }
    } else if (whole && !DecodeWhole(*decoder, data->fFrames, kMaxSoundBytes / bytesPerFrame, &samples)) {
        std::lock_guard<std::mutex> lock(fLock);
        SetError("'" + name + "' could not be decoded: its samples take more than " +
                 std::to_string(kMaxSoundBytes >> 20) + " MiB");
        return nullptr;
    }
    if (whole) {
        // The decoded count replaces the header's claim, and the decoder is no longer needed.
        data->fFrames = static_cast<int64_t>(samples.size() / decoder->GetChannels());
        decoder.reset();
    } else {
        data->fChunk.resize(chunkFrames * decoder->GetChannels());
        data->fDecoder = std::move(decoder);
        data->fWhole = false;
    }

    std::lock_guard<std::mutex> lock(fLock);
    // Quit may have run while the file was being decoded.
    if (!fDevice) {
        SetError("the mixer is not running");
        return nullptr;
    }
    alGetError();
    if (whole) {
        alGenBuffers(1, &data->fBuffer);
        // OpenAL copies the samples, so the local vector may go at the end of this call.
        alBufferData(data->fBuffer, data->fFormat, samples.data(),
                     static_cast<ALsizei>(samples.size() * sizeof(int16_t)), data->fRate);
    } else {
        // Sized with zeros before the names are made; if making them fails, the clean-up deletes
        // name 0, which OpenAL ignores.
        data->fPool.resize(data->fOptions.fMaxQueueBuffers);
        alGenBuffers(static_cast<ALsizei>(data->fPool.size()), data->fPool.data());
        data->fFree = data->fPool;
    }
    if (alGetError() != AL_NO_ERROR) {
        SetError("'" + name + "' could not be given to OpenAL");
        if (data->fBuffer) {
            alDeleteBuffers(1, &data->fBuffer);
        }
        if (!data->fPool.empty()) {
            alDeleteBuffers(static_cast<ALsizei>(data->fPool.size()), data->fPool.data());
        }
        return nullptr;
    }
    // From here the mixer owns the sound: FreeData or Quit deletes it, never the caller.
    fData.push_back(data.get());
    return data.release();
}

bool AudioMixer::IsDecodedWhole(const AudioMixerData* data) { return data && data->fWhole; }

void AudioMixer::SetUserTag(AudioMixerData* data, uintptr_t tag) {
    if (data) {
        data->fUserTag = tag;
    }
}

uintptr_t AudioMixer::GetUserTag(const AudioMixerData* data) { return data ? data->fUserTag : 0; }

void AudioMixer::FreeData(AudioMixerData* data) {
    if (!data) {
        return;
    }
    std::lock_guard<std::mutex> lock(fLock);
    // A pointer that is not in the list is only compared, not read, and the call then does
    // nothing.
    auto found = std::find(fData.begin(), fData.end(), data);
    if (found == fData.end()) {
        return;
    }
    // A whole sound can be on several channels, so all are searched. The finished callbacks come
    // before the delete and still see a valid pointer.
    for (int i = 0; i < kChannelCount; ++i) {
        if (fChannels[i].fData == data) {
            Stop(i, true, false);
        }
    }
    const int voice = VoiceOf(data);
    if (voice >= 0) {
        // A voice is stopped in its own context and without a callback.
        UseVoiceContext(true);
        Stop(voice, false, false);
        UseVoiceContext(false);
    }
    fData.erase(found);
    if (data->fBuffer) {
        alDeleteBuffers(1, &data->fBuffer);
    }
    if (!data->fPool.empty()) {
        alDeleteBuffers(static_cast<ALsizei>(data->fPool.size()), data->fPool.data());
    }
    delete data;
}

// Takes no lock, so SeekChannel can call it while holding one. 66150 frames at 44100 Hz give 1500
// ms; an unknown length gives -1.
int64_t AudioMixer::GetTotalTime(const AudioMixerData* data) const {
    if (!data || data->fFrames < 0 || data->fRate <= 0) {
        return -1;
    }
    return data->fFrames * 1000 / data->fRate;
}

bool AudioMixer::RewindData(AudioMixerData* data) { return SeekData(data, 0); }

bool AudioMixer::SeekData(AudioMixerData* data, int64_t ms) {
    if (!data || ms < 0) {
        return false;
    }
    std::lock_guard<std::mutex> lock(fLock);
    if (std::find(fData.begin(), fData.end(), data) == fData.end()) {
        return false;
    }
    // An idle stream only moves its decoder, and the next play begins there because Play does not
    // rewind it. 1500 ms at 44100 Hz is frame 66150.
    if (!data->fWhole && data->fChannel < 0) {
        return data->fDecoder->Seek(ms * data->fRate / 1000);
    }
    // A stream on a voice has queued buffers to drop, which must happen in the voices' context.
    if (IsVoice(data->fChannel)) {
        UseVoiceContext(true);
        RestartStream(data->fChannel, ms);
        UseVoiceContext(false);
        return true;
    }
    bool any = false;
    // Moves each channel that plays a whole sound; a stream is found on one channel at most.
    for (int i = 0; i < kChannelCount; ++i) {
        if (fChannels[i].fData == data) {
            if (data->fWhole) {
                alSourcef(fChannels[i].fSource, AL_SEC_OFFSET, static_cast<float>(ms) / 1000.0f);
            } else {
                RestartStream(i, ms);
            }
            any = true;
        }
    }
    return any || data->fWhole;
}

// ----------------------------------------------------------------------------
// Playing

int AudioMixer::PlayChannelTimed(int channel, AudioMixerData* data, int loops, int ticks, StartHook hook,
                                 void* hookData) {
    return Play(channel, data, loops, 0, ticks, hook, hookData);
}

int AudioMixer::FadeInChannelTimed(int channel, AudioMixerData* data, int loops, int fadeTicks, int ticks,
                                   StartHook hook, void* hookData) {
    return Play(channel, data, loops, fadeTicks, ticks, hook, hookData);
}

// Claims a channel and starts the sound, returning the channel or -1 with an error set. loops
// counts the repeats after the first play, so 2 plays three times and a negative number plays for
// ever. The choice and the claim happen under one lock, so two callers cannot get the same free
// channel.
int AudioMixer::Play(int channel, AudioMixerData* data, int loops, int fadeTicks, int ticks, StartHook hook,
                     void* hookData) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || !data || channel < -1 || channel >= kChannelCount ||
        std::find(fData.begin(), fData.end(), data) == fData.end()) {
        SetError("nothing to play, or no such channel");
        return -1;
    }
    if (channel == -1) {
        // The automatic choice passes over the reserved channels; naming a channel reaches those
        // too.
        for (int i = fReserved; i < kChannelCount && channel < 0; ++i) {
            if (!IsActive(i)) {
                channel = i;
            }
        }
        if (channel < 0) {
            SetError("no free channel");
            return -1;
        }
    }
    // A stream has one decoder position. Playing it again on its own channel is allowed, because
    // the Stop below releases and rewinds it.
    if (!data->fWhole && data->fChannel >= 0 && data->fChannel != channel) {
        SetError("the stream is already playing on another channel");
        return -1;
    }
    // Taken over: what the channel played ends without a callback.
    Stop(channel, false, false);

    Channel& c = fChannels[channel];
    c.fData = data;
    c.fLoopsLeft = loops < 0 ? -1 : loops;
    c.fStreamDone = false;
    const int64_t now = Now();
    // With now at 2000, ticks 500 ends the play at 2500; ticks 0 ends it at the next update.
    c.fExpireAt = ticks >= 0 ? now + ticks : -1;
    c.fFading = fadeTicks > 0;
    c.fHaltAfterFade = false;
    if (c.fFading) {
        c.fFadeFrom = 0.0f;
        // A fade-in rises to the volume the channel already had.
        c.fFadeTo = c.fVolume;
        c.fFadeStart = now;
        c.fFadeLength = fadeTicks;
    }
    // Set before the source starts, so a fade-in does not begin with a burst at full volume.
    ApplyGain(channel, c.fFading ? 0.0f : c.fVolume);
    if (!data->fWhole) {
        data->fChannel = channel;
    }
    QueueStart(channel);
    // The hook runs with buffers queued but the source not yet started, so it can set up the
    // source before any sound is heard. fLock is held, so it must not call mixer methods that take
    // it.
    if (hook) {
        hook(channel, hookData);
    }
    alSourcePlay(c.fSource);
    return channel;
}

// The first buffers of a play: the whole buffer looped by OpenAL, copies of
// it for a finite number of loops, or the stream's start-up buffers.
bool AudioMixer::QueueStart(int channel) {
    Channel& c = fChannels[channel];
    AudioMixerData* data = c.fData;
    const ALuint source = c.fSource;
    if (data->fWhole) {
        // Endless looping is left to OpenAL, which repeats the one attached buffer without help
        // from updates.
        if (c.fLoopsLeft < 0) {
            alSourcei(source, AL_BUFFER, static_cast<ALint>(data->fBuffer));
            alSourcei(source, AL_LOOPING, AL_TRUE);
            return true;
        }
        alSourcei(source, AL_LOOPING, AL_FALSE);
        // loops 0 queues one copy and leaves none. loops 5 queues three and leaves 3, which
        // UpdateChannel adds later, for six plays in all.
        const int copies = c.fLoopsLeft < kQueuedCopies ? c.fLoopsLeft + 1 : kQueuedCopies;
        for (int i = 0; i < copies; ++i) {
            alSourceQueueBuffers(source, 1, &data->fBuffer);
        }
        // The plays still to queue, counted without an overflow for loops
        // near int's limit.
        c.fLoopsLeft -= copies - 1;
        return true;
    }
    // AL_LOOPING would repeat only the queued buffers, so a stream loops by rewinding its decoder
    // in RefillStream.
    alSourcei(source, AL_LOOPING, AL_FALSE);
    RefillStream(channel, static_cast<int>(data->fOptions.fStartupBuffers));
    return true;
}

// Takes played buffers back, then decodes into free ones until maxBuffers are queued, the pool is
// empty or the stream ends. UpdateChannel uses the returned count to see whether a starved source
// has something to play.
int AudioMixer::RefillStream(int channel, int maxBuffers) {
    Channel& c = fChannels[channel];
    AudioMixerData* data = c.fData;
    ALint processed = 0;
    alGetSourcei(c.fSource, AL_BUFFERS_PROCESSED, &processed);
    for (ALint i = 0; i < processed; ++i) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(c.fSource, 1, &buffer);
        data->fFree.push_back(buffer);
    }
    // fChunk counts samples; a stereo frame takes two of them.
    const size_t chunkFrames = data->fChunk.size() / (data->fFormat == AL_FORMAT_STEREO16 ? 2 : 1);
    const int bytesPerFrame = data->fFormat == AL_FORMAT_STEREO16 ? 4 : 2;
    int queued = 0;
    while (queued < maxBuffers && !c.fStreamDone && !data->fFree.empty()) {
        size_t frames = data->fDecoder->Read(data->fChunk.data(), chunkFrames);
        // Only a read of no frames ends a pass. A short read is queued at its own length, and the
        // next pass then follows it directly in the queue.
        if (frames == 0) {
            if (c.fLoopsLeft == 0) {
                c.fStreamDone = true;
                break;
            }
            // A count of -1 is left alone, so an endless stream never runs down.
            if (c.fLoopsLeft > 0) {
                --c.fLoopsLeft;
            }
            data->fDecoder->Seek(0);
            frames = data->fDecoder->Read(data->fChunk.data(), chunkFrames);
            if (frames == 0) {
                c.fStreamDone = true;  // an empty file loops into nothing
                break;
            }
        }
        const ALuint buffer = data->fFree.back();
        data->fFree.pop_back();
        alBufferData(buffer, data->fFormat, data->fChunk.data(), static_cast<ALsizei>(frames * bytesPerFrame),
                     data->fRate);
        alSourceQueueBuffers(c.fSource, 1, &buffer);
        ++queued;
    }
    return queued;
}

void AudioMixer::RestartStream(int channel, int64_t ms) {
    Channel& c = fChannels[channel];
    alSourceStop(c.fSource);
    // Detaching buffer 0 empties the whole queue at once, played or not, so the full pool is free
    // again.
    alSourcei(c.fSource, AL_BUFFER, 0);
    c.fData->fFree = c.fData->fPool;
    c.fData->fDecoder->Seek(ms * c.fData->fRate / 1000);
    c.fStreamDone = false;
    // Queues from the new position. fLoopsLeft is untouched, so passes already used up stay used
    // up.
    QueueStart(channel);
    alSourcePlay(c.fSource);
    // Playing and then pausing leaves a paused channel paused at the new position, ready for
    // ResumeOne.
    if (c.fPaused || IsHeld(channel)) {
        alSourcePause(c.fSource);
    }
}

// The one way a channel becomes free, whether halted, expired, faded out, taken over or played to
// its end. naturally is only passed on to the callback, and a free channel is left as it is.
void AudioMixer::Stop(int channel, bool callback, bool naturally) {
    Channel& c = fChannels[channel];
    AudioMixerData* data = c.fData;
    if (!data) {
        return;
    }
    alSourceStop(c.fSource);
    alSourcei(c.fSource, AL_BUFFER, 0);
    alSourcei(c.fSource, AL_LOOPING, AL_FALSE);
    // A fade may have left another gain on the source; the next sound starts from the channel's
    // volume.
    alSourcef(c.fSource, AL_GAIN, c.fVolume);
    if (!data->fWhole) {
        // The queue is gone, so the whole pool is free. Rewinding lets the next play start at the
        // beginning.
        data->fFree = data->fPool;
        data->fDecoder->Seek(0);
        data->fChannel = -1;
    }
    // Cleared before the callback, so the channel is already free when that runs; the local
    // pointer still names the sound.
    c.fData = nullptr;
    c.fPaused = false;
    c.fLoopsLeft = 0;
    c.fStreamDone = false;
    c.fExpireAt = -1;
    c.fFading = false;
    c.fHaltAfterFade = false;
    if (callback && fFinished && !IsVoice(channel)) {
        fFinished(channel, c.fSource, data, naturally, fFinishedData);
    }
}

bool AudioMixer::IsActive(int channel) const { return fChannels[channel].fData != nullptr; }

// The loopback clock counts rendered frames, so fades and limits follow the sound even when it is
// rendered faster than real time: 22050 frames at 44100 Hz are 500 ms.
int64_t AudioMixer::Now() const {
    if (fConfig.fDevice == Device::kLoopback) {
        return static_cast<int64_t>(fRenderedFrames * 1000 / (fFrequency ? fFrequency : 1));
    }
    return SteadyMs() - fStartSteadyMs;
}

int64_t AudioMixer::NowMs() const {
    std::lock_guard<std::mutex> lock(fLock);
    return Now();
}

// Runs one operation on a channel, or on all of them for -1, and returns how many it changed. -1
// as a result means a bad channel or a stopped mixer. The lock is held throughout, so the
// operations must not take it.
int AudioMixer::ForChannels(int channel, bool (AudioMixer::*operation)(int)) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    if (channel >= 0) {
        return (this->*operation)(channel) ? 1 : 0;
    }
    int count = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        count += (this->*operation)(i) ? 1 : 0;
    }
    return count;
}

bool AudioMixer::PauseOne(int channel) {
    Channel& c = fChannels[channel];
    // A second pause is refused, which keeps fPausedAt at the first one.
    if (!c.fData || c.fPaused) {
        return false;
    }
    alSourcePause(c.fSource);
    c.fPaused = true;
    c.fPausedAt = Now();
    return true;
}

bool AudioMixer::ResumeOne(int channel) {
    Channel& c = fChannels[channel];
    if (!c.fData || !c.fPaused) {
        return false;
    }
    // Limits and fades count playing time only.
    const int64_t pausedFor = Now() - c.fPausedAt;
    // Paused at 1000 and resumed at 1600, a limit at 2000 moves to 2600.
    if (c.fExpireAt >= 0) {
        c.fExpireAt += pausedFor;
    }
    // Moved even when no fade runs, as the value is then not used.
    c.fFadeStart += pausedFor;
    c.fPaused = false;
    alSourcePlay(c.fSource);
    return true;
}

bool AudioMixer::HaltOne(int channel) {
    if (!IsActive(channel)) {
        return false;
    }
    Stop(channel, true, false);
    return true;
}

bool AudioMixer::RewindOne(int channel) {
    Channel& c = fChannels[channel];
    if (!c.fData) {
        return false;
    }
    if (c.fData->fWhole) {
        alSourcef(c.fSource, AL_SEC_OFFSET, 0.0f);
        return true;
    }
    RestartStream(channel, 0);
    return true;
}

int AudioMixer::PauseChannel(int channel) { return ForChannels(channel, &AudioMixer::PauseOne); }
int AudioMixer::ResumeChannel(int channel) { return ForChannels(channel, &AudioMixer::ResumeOne); }
int AudioMixer::HaltChannel(int channel) { return ForChannels(channel, &AudioMixer::HaltOne); }
int AudioMixer::RewindChannel(int channel) { return ForChannels(channel, &AudioMixer::RewindOne); }

int AudioMixer::SeekChannel(int channel, int64_t ms) {
    if (ms < 0) {
        return -1;
    }
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        Channel& c = fChannels[i];
        if (!c.fData) {
            continue;
        }
        if (c.fData->fWhole) {
            const int64_t length = GetTotalTime(c.fData);
            // A seek to 5000 in a sound of 3000 ms goes to 3000, since OpenAL rejects an offset
            // beyond the end.
            const int64_t at = length >= 0 ? std::min(ms, length) : ms;
            alSourcef(c.fSource, AL_SEC_OFFSET, static_cast<float>(at) / 1000.0f);
        } else {
            RestartStream(i, ms);
        }
        ++count;
    }
    return count;
}

int AudioMixer::ExpireChannel(int channel, int ms) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    const int64_t now = Now();
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        if (fChannels[i].fData) {
            // Counted from now and replacing any earlier limit; a negative ms removes it.
            fChannels[i].fExpireAt = ms >= 0 ? now + ms : -1;
            ++count;
        }
    }
    return count;
}

int AudioMixer::FadeOutChannel(int channel, int ms) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        Channel& c = fChannels[i];
        if (!c.fData) {
            continue;
        }
        if (ms <= 0) {
            Stop(i, true, false);
        } else {
            // Starts from the gain heard now, so fading out in the middle of a fade-in makes no
            // jump. fVolume stays as it was, and Stop restores it for the next sound.
            alGetSourcef(c.fSource, AL_GAIN, &c.fFadeFrom);
            c.fFadeTo = 0.0f;
            c.fFadeStart = Now();
            c.fFadeLength = ms;
            c.fFading = true;
            c.fHaltAfterFade = true;
        }
        ++count;
    }
    return count;
}

int AudioMixer::FadeChannel(int channel, int ms, float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    volume = std::max(0.0f, volume);
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        Channel& c = fChannels[i];
        if (!c.fData) {
            continue;
        }
        alGetSourcef(c.fSource, AL_GAIN, &c.fFadeFrom);
        // The target becomes the channel's volume at once, and so outlives the sound.
        c.fVolume = volume;
        c.fFadeTo = volume;
        c.fFadeStart = Now();
        c.fFadeLength = std::max(ms, 0);
        c.fFading = true;
        // Cancels the halt of an earlier fade-out: the sound now plays on at the new volume.
        c.fHaltAfterFade = false;
        if (ms <= 0) {
            c.fFading = false;
            ApplyGain(i, volume);
        }
        ++count;
    }
    return count;
}

// ----------------------------------------------------------------------------
// Channels

int AudioMixer::ReserveChannels(int count) {
    std::lock_guard<std::mutex> lock(fLock);
    // A negative count only asks. Reserving affects the choice of free channels and stops nothing
    // that is playing.
    if (count >= 0) {
        fReserved = std::min(count, kChannelCount);
    }
    return fReserved;
}

ALuint AudioMixer::GetSource(int channel) const {
    std::lock_guard<std::mutex> lock(fLock);
    return (fDevice && IsValidChannel(channel)) ? fChannels[channel].fSource : 0;
}

// Searches the channels only. Source names belong to a context, so a voice may carry the same
// number as a channel.
int AudioMixer::GetChannel(ALuint source) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || source == 0) {
        return -1;
    }
    for (int i = 0; i < kChannelCount; ++i) {
        if (fChannels[i].fSource == source) {
            return i;
        }
    }
    return -1;
}

// A negative start skips the reserved channels, an explicit one may include them. The lock is gone
// when this returns, so another thread may take the channel first; Play with -1 finds and claims
// in one step.
int AudioMixer::FindFreeChannel(int start) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice) {
        return -1;
    }
    for (int i = start < 0 ? fReserved : start; i < kChannelCount; ++i) {
        if (!IsActive(i)) {
            return i;
        }
    }
    return -1;
}

// A paused channel counts as active, so this is the sum of IsPlayingChannel and IsPausedChannel.
int AudioMixer::IsActiveChannel(int channel) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    if (channel >= 0) {
        return IsActive(channel) ? 1 : 0;
    }
    int count = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        count += IsActive(i) ? 1 : 0;
    }
    return count;
}

int AudioMixer::IsPlayingChannel(int channel) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        count += (IsActive(i) && !fChannels[i].fPaused) ? 1 : 0;
    }
    return count;
}

int AudioMixer::IsPausedChannel(int channel) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return -1;
    }
    int count = 0;
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        count += (IsActive(i) && fChannels[i].fPaused) ? 1 : 0;
    }
    return count;
}

// Does not lock here, because CountAllUsedChannels takes the lock itself.
int AudioMixer::CountAllFreeChannels() const { return kChannelCount - CountAllUsedChannels(); }

int AudioMixer::CountUnreservedFreeChannels() const {
    std::lock_guard<std::mutex> lock(fLock);
    int count = 0;
    for (int i = fReserved; i < kChannelCount; ++i) {
        count += IsActive(i) ? 0 : 1;
    }
    return count;
}

int AudioMixer::CountAllUsedChannels() const {
    std::lock_guard<std::mutex> lock(fLock);
    int count = 0;
    for (int i = 0; i < kChannelCount; ++i) {
        count += IsActive(i) ? 1 : 0;
    }
    return count;
}

int AudioMixer::CountUnreservedUsedChannels() const {
    std::lock_guard<std::mutex> lock(fLock);
    int count = 0;
    for (int i = fReserved; i < kChannelCount; ++i) {
        count += IsActive(i) ? 1 : 0;
    }
    return count;
}

int AudioMixer::CountReservedChannels() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fReserved;
}

// ----------------------------------------------------------------------------
// Volumes

void AudioMixer::ApplyGain(int channel, float gain) { alSourcef(fChannels[channel].fSource, AL_GAIN, gain); }

bool AudioMixer::SetVolumeChannel(int channel, float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount || volume < 0.0f) {
        return false;
    }
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        Channel& c = fChannels[i];
        // Stored for free channels too, and during a fade-out, where it waits for the next sound.
        c.fVolume = volume;
        // A set volume ends a fade towards another one (a fade-out still
        // halts).
        if (!c.fHaltAfterFade) {
            c.fFading = false;
            ApplyGain(i, volume);
        }
    }
    return true;
}

namespace {

// Reads one source property, or averages it over all channels.
template <typename Channels>
float ReadGain(const Channels& channels, int channel, ALenum parameter) {
    // Channel -1 gives the mean over all channels: half of them at 0.5 and half at 1.0 read as
    // 0.75.
    const int first = channel < 0 ? 0 : channel;
    const int last = channel < 0 ? AudioMixer::kChannelCount : channel + 1;
    float sum = 0.0f;
    for (int i = first; i < last; ++i) {
        float value = 0.0f;
        alGetSourcef(channels[i].fSource, parameter, &value);
        sum += value;
    }
    return sum / static_cast<float>(last - first);
}

} // namespace

// Reads the source itself, so during a fade it returns the gain of that moment and not the target.
float AudioMixer::GetVolumeChannel(int channel) const { return GetChannelGain(channel, AL_GAIN); }

bool AudioMixer::SetMaxVolumeChannel(int channel, float volume) { return SetChannelGain(channel, AL_MAX_GAIN, volume); }

float AudioMixer::GetMaxVolumeChannel(int channel) const { return GetChannelGain(channel, AL_MAX_GAIN); }

bool AudioMixer::SetMinVolumeChannel(int channel, float volume) { return SetChannelGain(channel, AL_MIN_GAIN, volume); }

float AudioMixer::GetMinVolumeChannel(int channel) const { return GetChannelGain(channel, AL_MIN_GAIN); }

// One gain property of one channel, or of all of them for channel -1.
bool AudioMixer::SetChannelGain(int channel, int parameter, float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        return false;
    }
    // Clears older errors, so the result shows whether OpenAL refused this value.
    alGetError();
    for (int i = channel < 0 ? 0 : channel; i < (channel < 0 ? kChannelCount : channel + 1); ++i) {
        alSourcef(fChannels[i].fSource, parameter, volume);
    }
    return alGetError() == AL_NO_ERROR;
}

float AudioMixer::GetChannelGain(int channel, int parameter) const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice || channel < -1 || channel >= kChannelCount) {
        // A gain cannot be negative, so -1 stands for failure.
        return -1.0f;
    }
    return ReadGain(fChannels, channel, parameter);
}

// This is the listener's gain in the process-wide context. Voices have a context and a listener of
// their own and are not changed by it.
bool AudioMixer::SetMasterVolume(float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice) {
        return false;
    }
    alGetError();
    alListenerf(AL_GAIN, volume);
    return alGetError() == AL_NO_ERROR;
}

float AudioMixer::GetMasterVolume() const {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fDevice) {
        return -1.0f;
    }
    float volume = 0.0f;
    alGetListenerf(AL_GAIN, &volume);
    return volume;
}

// ----------------------------------------------------------------------------
// Voices

int AudioMixer::VoiceOf(const AudioMixerData* data) const {
    // A stream's fChannel names a channel or a voice; a null, idle or channel-bound sound gives
    // -1.
    return data && IsVoice(data->fChannel) ? data->fChannel : -1;
}

// Starts a stream at ms on a voice, or restarts it on the voice it already has. Whole sounds are
// refused, because only streams record where they play.
bool AudioMixer::PlayVoice(AudioMixerData* data, int64_t ms, float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fVoiceContext || !data || data->fWhole || ms < 0 || volume < 0.0f ||
        std::find(fData.begin(), fData.end(), data) == fData.end()) {
        SetError("no stream to play on a voice");
        return false;
    }
    int voice = VoiceOf(data);
    if (voice < 0 && data->fChannel >= 0) {
        SetError("the stream is already playing on a channel");
        return false;
    }
    for (int i = kChannelCount; i < kChannelCount + kVoiceCount && voice < 0; ++i) {
        if (!IsActive(i)) {
            voice = i;
        }
    }
    if (voice < 0) {
        SetError("no free voice");
        return false;
    }
    UseVoiceContext(true);
    Channel& c = fChannels[voice];
    // Cleared before RestartStream, which would otherwise pause the voice again.
    c.fPaused = false;
    c.fVolume = volume;
    ApplyGain(voice, volume);
    // A new claim plays once, without loops. A voice that already has the stream keeps its
    // binding.
    if (!c.fData) {
        c.fData = data;
        c.fLoopsLeft = 0;
        data->fChannel = voice;
    }
    RestartStream(voice, ms);
    UseVoiceContext(false);
    return true;
}

bool AudioMixer::PauseVoice(AudioMixerData* data, bool paused) {
    std::lock_guard<std::mutex> lock(fLock);
    const int voice = VoiceOf(data);
    if (voice < 0) {
        return false;
    }
    Channel& c = fChannels[voice];
    c.fPaused = paused;
    // While the voices are held only the flag changes; HoldVoices(false) later starts those that
    // are not paused.
    if (!fVoicesHeld) {
        UseVoiceContext(true);
        if (paused) {
            alSourcePause(c.fSource);
        } else {
            alSourcePlay(c.fSource);
        }
        UseVoiceContext(false);
    }
    return true;
}

bool AudioMixer::HaltVoice(AudioMixerData* data) {
    std::lock_guard<std::mutex> lock(fLock);
    const int voice = VoiceOf(data);
    if (voice < 0) {
        return false;
    }
    UseVoiceContext(true);
    Stop(voice, false, false);
    UseVoiceContext(false);
    return true;
}

bool AudioMixer::SetVoiceVolume(AudioMixerData* data, float volume) {
    std::lock_guard<std::mutex> lock(fLock);
    const int voice = VoiceOf(data);
    if (voice < 0 || volume < 0.0f) {
        return false;
    }
    UseVoiceContext(true);
    fChannels[voice].fVolume = volume;
    ApplyGain(voice, volume);
    UseVoiceContext(false);
    return true;
}

float AudioMixer::GetVoiceVolume(const AudioMixerData* data) const {
    std::lock_guard<std::mutex> lock(fLock);
    const int voice = VoiceOf(data);
    // Answered from the stored volume, so no context switch is needed.
    return voice < 0 ? -1.0f : fChannels[voice].fVolume;
}

AudioMixer::VoiceState AudioMixer::GetVoiceState(const AudioMixerData* data) const {
    std::lock_guard<std::mutex> lock(fLock);
    const int voice = VoiceOf(data);
    if (voice < 0) {
        return VoiceState::kNone;
    }
    // A held voice still reads as playing, since holding does not set fPaused.
    return fChannels[voice].fPaused ? VoiceState::kPaused : VoiceState::kPlaying;
}

void AudioMixer::HoldVoices(bool held) {
    std::lock_guard<std::mutex> lock(fLock);
    if (!fVoiceContext || held == fVoicesHeld) {
        return;
    }
    fVoicesHeld = held;
    UseVoiceContext(true);
    for (int i = kChannelCount; i < kChannelCount + kVoiceCount; ++i) {
        const Channel& c = fChannels[i];
        // Voices the caller paused are skipped both ways, so ending the hold does not start them.
        if (c.fData && !c.fPaused) {
            if (held) {
                alSourcePause(c.fSource);
            } else {
                alSourcePlay(c.fSource);
            }
        }
    }
    UseVoiceContext(false);
}

bool AudioMixer::HasPlayingVoice() const {
    std::lock_guard<std::mutex> lock(fLock);
    return HasPlayingVoiceLocked();
}

// Expects the lock to be held: ThreadMain already has it and would block on the public version.
bool AudioMixer::HasPlayingVoiceLocked() const {
    if (fVoicesHeld) {
        return false;
    }
    for (int i = kChannelCount; i < kChannelCount + kVoiceCount; ++i) {
        if (fChannels[i].fData && !fChannels[i].fPaused) {
            return true;
        }
    }
    return false;
}

// ----------------------------------------------------------------------------
// Interruption

void AudioMixer::BeginInterruption() {
    std::lock_guard<std::mutex> lock(fLock);
    // The flag lets one suspension through, to be matched by one alcProcessContext. Voices are not
    // affected; HoldVoices pauses those.
    if (fDevice && !fInterrupted) {
        alcSuspendContext(fContext);
        fInterrupted = true;
    }
}

void AudioMixer::EndInterruption() {
    std::lock_guard<std::mutex> lock(fLock);
    if (fDevice && fInterrupted) {
        // Something else may have been made current during the interruption.
        alcMakeContextCurrent(fContext);
        alcProcessContext(fContext);
        fInterrupted = false;
    }
}

bool AudioMixer::IsInInterruption() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fInterrupted;
}

// ----------------------------------------------------------------------------
// Update and rendering

float AudioMixer::FadeGain(const Channel& c, int64_t now, bool* done) const {
    const int64_t elapsed = now - c.fFadeStart;
    // Also catches a length of 0 before the division below, and ends exactly on the target instead
    // of a rounded value.
    if (c.fFadeLength <= 0 || elapsed >= c.fFadeLength) {
        *done = true;
        return c.fFadeTo;
    }
    *done = false;
    // A fade from 0 to 0.8 over 1000 ms stands at 0.2 after 250 ms.
    const float t = static_cast<float>(std::max<int64_t>(elapsed, 0)) / static_cast<float>(c.fFadeLength);
    return c.fFadeFrom + (c.fFadeTo - c.fFadeFrom) * t;
}

// Carries a channel forward in a fixed order: time limit, fade, buffers, then the test for its
// end. Stop clears fData, so each stop must be followed by a return. A paused channel is skipped
// altogether, and ResumeOne makes up for the time.
void AudioMixer::UpdateChannel(int channel, int64_t now) {
    Channel& c = fChannels[channel];
    if (!c.fData || c.fPaused) {
        return;
    }
    if (c.fExpireAt >= 0 && now >= c.fExpireAt) {
        Stop(channel, true, false);
        return;
    }
    if (c.fFading) {
        bool done = false;
        ApplyGain(channel, FadeGain(c, now, &done));
        if (done) {
            c.fFading = false;
            if (c.fHaltAfterFade) {
                Stop(channel, true, false);
                return;
            }
        }
    }
    AudioMixerData* data = c.fData;
    if (data->fWhole) {
        if (c.fLoopsLeft < 0) {
            return;  // OpenAL loops it
        }
        // Each copy that has played makes room for another while plays are left, which keeps the
        // finite loop's queue filled ahead.
        ALint processed = 0;
        alGetSourcei(c.fSource, AL_BUFFERS_PROCESSED, &processed);
        for (ALint i = 0; i < processed; ++i) {
            ALuint buffer = 0;
            alSourceUnqueueBuffers(c.fSource, 1, &buffer);
            if (c.fLoopsLeft > 0) {
                alSourceQueueBuffers(c.fSource, 1, &data->fBuffer);
                --c.fLoopsLeft;
            }
        }
    } else {
        ALint before = AL_PLAYING;
        // Read before refilling: only this earlier state shows that the source ran dry while
        // waiting for buffers.
        alGetSourcei(c.fSource, AL_SOURCE_STATE, &before);
        const int queued = RefillStream(channel, static_cast<int>(data->fOptions.fBuffersQueuedPerUpdate));
        if (before == AL_STOPPED && queued > 0) {
            // Starved between two updates: a stopped source counts even the
            // buffers queued since as played, so it starts again on them.
            alSourcePlay(c.fSource);
            return;
        }
    }
    ALint state = AL_STOPPED;
    alGetSourcei(c.fSource, AL_SOURCE_STATE, &state);
    if (state == AL_PLAYING) {
        return;
    }
    ALint queued = 0;
    ALint processed = 0;
    alGetSourcei(c.fSource, AL_BUFFERS_QUEUED, &queued);
    alGetSourcei(c.fSource, AL_BUFFERS_PROCESSED, &processed);
    if (queued > processed) {
        // Starved between two updates: what was queued since plays on.
        alSourcePlay(c.fSource);
        return;
    }
    // The queue is played out, but the sound has plays or samples left, so this is a gap and not
    // the end.
    const bool more = data->fWhole ? c.fLoopsLeft != 0 : !c.fStreamDone;
    if (more) {
        return;  // the next update queues it
    }
    // Everything queued has been heard and nothing is left: the one stop reported as natural.
    Stop(channel, true, true);
}

void AudioMixer::Update() {
    std::lock_guard<std::mutex> lock(fLock);
    UpdateLocked();
}

void AudioMixer::UpdateLocked() {
    if (!fDevice) {
        return;
    }
    // One time for all channels, so fades started together stay in step.
    const int64_t now = Now();
    if (!fInterrupted) {
        for (int i = 0; i < kChannelCount; ++i) {
            UpdateChannel(i, now);
        }
    }
    // Outside the test for an interruption, so voices go on while the channels are suspended.
    if (fVoiceContext && !fVoicesHeld) {
        UseVoiceContext(true);
        for (int i = kChannelCount; i < kChannelCount + kVoiceCount; ++i) {
            UpdateChannel(i, now);
        }
        UseVoiceContext(false);
    }
}

bool AudioMixer::RenderLocked(int16_t* out, uint32_t frames) {
    if (!fDevice || !fRenderSamples) {
        return false;
    }
    auto render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(fRenderSamples);
    while (frames > 0) {
        // Without an output buffer the samples land in fScratch, which limits a piece to its size,
        // 442 frames at 44100 Hz. The loop covers longer requests.
        const uint32_t piece = out ? frames : std::min<uint32_t>(frames, static_cast<uint32_t>(fScratch.size() / 2));
        render(fDevice, out ? out : fScratch.data(), static_cast<ALCsizei>(piece));
        fRenderedFrames += piece;
        frames -= piece;
    }
    return true;
}

// Renders and moves the loopback clock only; refills, fades and limits wait for an Update.
bool AudioMixer::Render(int16_t* out, uint32_t frames) {
    std::lock_guard<std::mutex> lock(fLock);
    return RenderLocked(out, frames);
}

// Renders in pieces of one period and updates after each, so queues are refilled in time. At 44100
// Hz, 1000 frames go as 441, 441 and 118.
bool AudioMixer::Advance(uint32_t frames) {
    const uint32_t period = fFrequency / kUpdatesPerSecond;
    while (frames > 0) {
        // A frequency below 100 gives a period of 0, which would never finish; a piece then has
        // one frame.
        const uint32_t piece = std::min(frames, period ? period : 1);
        {
            // The lock ends with this block because Update takes it again.
            std::lock_guard<std::mutex> lock(fLock);
            if (!RenderLocked(nullptr, piece)) {
                return false;
            }
        }
        Update();
        frames -= piece;
    }
    return true;
}

uint64_t AudioMixer::GetRenderedFrames() const {
    std::lock_guard<std::mutex> lock(fLock);
    return fRenderedFrames;
}

void AudioMixer::ThreadMain() {
    using namespace std::chrono;
    // Nothing thrown may leave the thread: the mixer then falls silent.
    try {
        // Held for the whole loop except while waiting, which is when other threads get their
        // turn.
        std::unique_lock<std::mutex> lock(fLock);
        const uint32_t period = fFrequency / kUpdatesPerSecond;
        auto next = steady_clock::now();
        while (!fQuitThread) {
            // During an interruption the loop only sleeps, unless a voice needs its buffers.
            if (!fInterrupted || HasPlayingVoiceLocked()) {
                // Without a device of its own the loopback device is rendered
                // here at the pace of real time (its samples go nowhere).
                RenderLocked(nullptr, period);
                UpdateLocked();
            }
            // Counted from the previous deadline, not from now, so the time spent on work does not
            // add up to a drift.
            next += milliseconds(1000 / kUpdatesPerSecond);
            // Releases the lock while it sleeps. Quit ends the sleep early, and the predicate
            // ignores wake-ups without a reason.
            fWake.wait_until(lock, next, [this] { return fQuitThread; });
        }
    } catch (const std::exception& error) {
        Vun_LogPrintf("ERROR: audio mixer stopped: %s\n", error.what());
    } catch (...) {
        Vun_LogPrintf("ERROR: audio mixer stopped\n");
    }
}

} // namespace Vun
