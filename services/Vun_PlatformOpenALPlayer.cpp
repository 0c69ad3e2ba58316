/*
 * Runs the program's sound through one shared player around an AudioMixer: it caches sounds by
 * path with use counts and tells Lua or a native observer when a channel ends. Initialize starts
 * the mixer when playback or loading first needs it. Each channel has one pending entry, stored as
 * playback starts and taken out at its end under a spin lock of its own. An end may be reported on
 * another thread, so Lua callbacks are queued in the scheduler under fDispatchLock. Interruptions
 * pause the channels and later resume them, and Step feeds the mixer when the frame clock drives
 * it.
 */
#include "Vun_PlatformOpenALPlayer.h"

#include <cfloat>
#include <chrono>
#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <thread>

#include "Vun_AbsoluteTime.h"
#include "Vun_AudioDecoder.h"
#include "Vun_AudioSessionManager.h"
#include "Vun_Log.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaStateHashMap.h"
#include "Vun_PlatformNotifier.h"
#include "Vun_Runtime.h"
#include "Vun_Scheduler.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

// The shared instance and its count of users. No lock covers them, so retaining and releasing
// belong to one thread.
PlatformOpenALPlayer* sInstance = nullptr;
int sUsers = 0;
int sPlaybackFrequency = 0;
PlatformOpenALPlayer::Output sOutput = PlatformOpenALPlayer::Output::kDevice;
// Never cleared once set: a failed Initialize is tried again by the next call that needs sound,
// and without this flag each try would log the same line.
bool sReportedStartFailure = false;
bool sClosesAtExit = false;

// ALSA reports each failed probe of a missing card on standard error; the
// run says once that there is no sound device instead.
void IgnoreAlsaError(const char*, int, const char*, int, const char*, ...) {}

void SilenceAlsa() {
    static bool sSilenced = false;
    if (sSilenced) {
        return;
    }
    sSilenced = true;
    // OpenAL's back end loads the same library; the handler is the
    // library's one global, so the library stays loaded with it.
    void* alsa = dlopen("libasound.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!alsa) {
        return;
    }
    using Handler = void (*)(const char*, int, const char*, int, const char*, ...);
    using SetHandler = int (*)(Handler);
    if (auto set = reinterpret_cast<SetHandler>(dlsym(alsa, "snd_lib_error_set_handler"))) {
        set(&IgnoreAlsaError);
    }
}

using Map = LuaStateHashMap;

constexpr uint32_t kPreferredSampleRate = AudioSessionCode("hwsr");

// A gain of exactly 0 is sent as the smallest normal float, and reads back as
// 0.
constexpr float kSilentGain = FLT_MIN;

} // namespace

// Carries the new entry into the mixer's start hook and the replaced one back out. It lives on the
// caller's stack, so the hook has to run before the play call returns.
struct PlatformOpenALPlayer::StartHookData {
    PlatformOpenALPlayer* fPlayer;
    Pending fNext;
    Pending fReplaced;
};

// ----------------------------------------------------------------------------
// Instance

PlatformOpenALPlayer::PlatformOpenALPlayer() {
    // The locks need a value before anyone spins on them; relaxed order is enough here because no
    // other thread knows the object yet.
    for (int i = 0; i < AudioMixer::kChannelCount; ++i) {
        fRememberedStates[i] = 0;
        fChannelLocks[i].store(0, std::memory_order_relaxed);
    }
}

// ShutDown returns at once when the mixer was never started, but a notifier can be set without
// starting it, so the second call deletes that one.
PlatformOpenALPlayer::~PlatformOpenALPlayer() {
    ShutDown();
    SetNotifier(nullptr);
}

// Creates the instance without opening a device; that waits for Initialize. Each call needs a
// matching ReleaseInstance, and the last release deletes the player.
PlatformOpenALPlayer* PlatformOpenALPlayer::RetainInstance() {
    if (!sInstance) {
        sInstance = new PlatformOpenALPlayer();
    }
    ++sUsers;
    return sInstance;
}

void PlatformOpenALPlayer::ReleaseInstance() {
    // A release too many finds a null instance, which delete accepts, and the counter goes back to
    // 0 instead of staying negative.
    if (--sUsers <= 0) {
        delete sInstance;
        sInstance = nullptr;
        sUsers = 0;
    }
}

PlatformOpenALPlayer* PlatformOpenALPlayer::GetInstance() { return sInstance; }

// A negative rate is stored as 0, for which Initialize sets no preferred rate on the session. The
// value is read only when the mixer starts, so a change made while it runs waits for the next
// start.
void PlatformOpenALPlayer::SetPlaybackFrequency(int hertz) { sPlaybackFrequency = hertz > 0 ? hertz : 0; }

// Initialize chooses the mixer's device from this value, while BeginInterruption and Step read it
// on each call, so it has to be set before the mixer starts.
void PlatformOpenALPlayer::SetOutput(Output output) { sOutput = output; }

PlatformOpenALPlayer::Output PlatformOpenALPlayer::GetOutput() { return sOutput; }

// Has to run before OpenAL is opened, since the library takes its log level from the environment
// then. The last argument 0 leaves a value that is already set.
void PlatformOpenALPlayer::PrepareEnvironment() {
    // OpenAL's own log (errors by default) unless the user asks for it.
    setenv("ALSOFT_LOGLEVEL", "0", 0);
}

// Quits the mixer only; the maps and the instance itself are left to the ending process.
void PlatformOpenALPlayer::CloseDeviceAtExit() {
    if (sInstance) {
        sInstance->fMixer.Quit();
    }
}

// ----------------------------------------------------------------------------
// Start and stop

bool PlatformOpenALPlayer::Initialize() {
    if (fIsInitialized) {
        return true;
    }
    AudioSessionManager* session = AudioSessionManager::GetInstance();
    if (sPlaybackFrequency > 0) {
        session->SetProperty(kPreferredSampleRate, AudioSessionManager::kFloat64, sPlaybackFrequency);
    }
    session->SetAudioSessionActive(true);

    AudioMixer::Config config;
    config.fFrequency = static_cast<uint32_t>(sPlaybackFrequency);
    // Both outputs other than the device use the loopback with a manual drive, so no frames are
    // rendered until someone advances the mixer.
    if (sOutput != Output::kDevice) {
        config.fDevice = AudioMixer::Device::kLoopback;
        config.fDrive = AudioMixer::Drive::kManual;
    }
    if (config.fDevice == AudioMixer::Device::kSystem) {
        SilenceAlsa();
    }
    bool started = fMixer.Init(config);
    if (!started && sOutput == Output::kDevice) {
        // Without a sound card the game still runs on time: the mixer
        // renders its loopback device itself and the samples go nowhere.
        const std::string reason = fMixer.GetLastError();
        config.fDevice = AudioMixer::Device::kLoopback;
        // The text of the first failure was copied before this, because a second Init may change
        // the mixer's last error.
        started = fMixer.Init(config);
        if (started && !sReportedStartFailure) {
            Vun_LogPrintf("WARNING: no sound device (%s): sound plays silently\n", reason.c_str());
            sReportedStartFailure = true;
        }
    }
    if (!started) {
        if (!sReportedStartFailure) {
            Vun_LogPrintf("ERROR: sound could not be started: %s\n", fMixer.GetLastError().c_str());
            sReportedStartFailure = true;
        }
        return false;
    }
    if (!sClosesAtExit) {
        // Registered once per process, as std::atexit cannot take a handler back. The handler does
        // nothing when the instance is gone by then.
        sClosesAtExit = true;
        std::atexit(&PlatformOpenALPlayer::CloseDeviceAtExit);
    }
    fMixer.SetFinishedCallback(&PlatformOpenALPlayer::OnPlaybackFinished, this);
    // The player can be started again after ShutDown, which leaves these arrays as they were, so
    // each start begins with empty entries, free locks and no channel marked for resuming.
    for (int i = 0; i < AudioMixer::kChannelCount; ++i) {
        fPending[i] = Pending();
        fChannelLocks[i].store(0, std::memory_order_release);
        fRememberedStates[i] = 0;
    }
    fPathToSound = Map::Create();
    fSoundToPath = Map::CreateSibling(fPathToSound);
    fSoundUseCount = Map::CreateSibling(fPathToSound);
    // Step counts the frames that are due from this moment.
    fClockStartUs = Vun_AbsoluteToMicroseconds(Vun_GetAbsoluteTime());
    fIsInitialized = true;
    return true;
}

void PlatformOpenALPlayer::ShutDown() {
    if (!fIsInitialized) {
        return;
    }
    // The mixer stops before anything else goes, since its finished callback uses the channel
    // entries and the notifier.
    fMixer.Quit();
    // The maps are freed in the reverse order of their creation, so the one the siblings were made
    // from goes last.
    Map::FreeSibling(fSoundUseCount);
    Map::FreeSibling(fSoundToPath);
    Map::Free(fPathToSound);
    fSoundUseCount = fSoundToPath = fPathToSound = nullptr;
    // Handles given out earlier now find no sound. The handle counter is not set back, so a
    // restarted player does not give an old handle to a new sound.
    fSounds.clear();
    SetNotifier(nullptr);
    fIsInitialized = false;
}

// Takes ownership of notifier and deletes the one before it; passing the current one again only
// looks up its scheduler anew. Without a live Lua state the scheduler is null, and completion
// events are then dropped.
void PlatformOpenALPlayer::SetNotifier(PlatformNotifier* notifier) {
    Scheduler* scheduler = nullptr;
    if (notifier) {
        lua_State* L = notifier->GetLuaState();
        Runtime* runtime = L ? LuaContext::GetRuntime(L) : nullptr;
        scheduler = runtime ? &runtime->GetScheduler() : nullptr;
    }
    // The old notifier is deleted under the lock, so a thread that is queuing an event with it in
    // NotifyChannelFinished finishes first.
    std::lock_guard<std::mutex> lock(fDispatchLock);
    if (notifier != fNotifier) {
        delete fNotifier;
    }
    fNotifier = notifier;
    fScheduler = scheduler;
}

// ----------------------------------------------------------------------------
// Completion callbacks

PlatformOpenALPlayer::Pending PlatformOpenALPlayer::ExchangePending(int channel, const Pending& next) {
    // Puts next in the channel's entry and returns the old one, whose Lua reference the caller
    // must then release. The channel must be in range; it is not checked here.
    std::atomic<uint8_t>& lock = fChannelLocks[channel];
    // exchange answers the previous value: 1 means that another thread holds the lock and the loop
    // tries again, 0 means that the lock is now ours. The acquire here pairs with the release
    // store below, so the entry is seen as the last holder left it.
    while (lock.exchange(1, std::memory_order_acquire) == 1) {
    }
    const Pending old = fPending[channel];
    fPending[channel] = next;
    lock.store(0, std::memory_order_release);
    return old;
}

// The new entry starts out empty, so an observer waiting on the channel is dropped without being
// called.
int PlatformOpenALPlayer::ExchangeCallback(int channel, int ref) {
    Pending next;
    next.fRef = ref;
    return ExchangePending(channel, next).fRef;
}

// Once this returns, the observer stored with data will not be called for that playback, because a
// call already running holds the channel's lock and is waited for. True means that it was still
// pending and will hear nothing; false means that it was already told, was replaced or was never
// there.
bool PlatformOpenALPlayer::DropObserver(int channel, void* data) {
    if (channel < 0 || channel >= AudioMixer::kChannelCount || !data) {
        return false;
    }
    std::atomic<uint8_t>& lock = fChannelLocks[channel];
    while (lock.exchange(1, std::memory_order_acquire) == 1) {
    }
    const bool ours = fPending[channel].fData == data;
    if (ours) {
        fPending[channel] = Pending();
    }
    lock.store(0, std::memory_order_release);
    return ours;
}

// The answer holds for the moment of the look only: the channel may end on another thread before
// the caller acts on it. DropObserver tests and removes in one step.
bool PlatformOpenALPlayer::IsObserving(int channel, void* data) {
    if (channel < 0 || channel >= AudioMixer::kChannelCount || !data) {
        return false;
    }
    std::atomic<uint8_t>& lock = fChannelLocks[channel];
    while (lock.exchange(1, std::memory_order_acquire) == 1) {
    }
    const bool ours = fPending[channel].fData == data;
    lock.store(0, std::memory_order_release);
    return ours;
}

// Takes over ref. For a channel out of range it is released at once, otherwise it waits in the
// entry and the reference it replaces is released.
void PlatformOpenALPlayer::SwapChannelCallback(lua_State* L, int channel, int ref) {
    if (channel < 0 || channel >= AudioMixer::kChannelCount) {
        if (L && ref >= 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
        return;
    }
    const int old = ExchangeCallback(channel, ref);
    if (L && old >= 0) {
        luaL_unref(L, LUA_REGISTRYINDEX, old);
    }
}

void PlatformOpenALPlayer::FlushChannelCallbacks() {
    lua_State* L = nullptr;
    {
        // The lock is given back before the loop, so the dispatch lock is not held while a
        // channel's lock is taken or a channel is halted.
        std::lock_guard<std::mutex> lock(fDispatchLock);
        L = fNotifier ? fNotifier->GetLuaState() : nullptr;
    }
    for (int i = 0; i < AudioMixer::kChannelCount; ++i) {
        // The entry is emptied before the channel is halted, so an end reported by the halt finds
        // nothing to call.
        const int old = ExchangeCallback(i, kNoCallback);
        // Only kNoCallback passes the channel by. One started with kNoFunction, as observers are,
        // is halted too and merely has no Lua reference to release.
        if (old == kNoCallback) {
            continue;
        }
        if (fIsInitialized) {
            fMixer.HaltChannel(i);
        }
        if (L && old >= 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, old);
        }
    }
}

// The callbacks of all channels go, but the notifier is deleted only when it queues into this
// runtime's scheduler; one that belongs to another runtime stays.
void PlatformOpenALPlayer::FlushChannelCallbacks(const Runtime& runtime) {
    FlushChannelCallbacks();
    bool ours = false;
    {
        std::lock_guard<std::mutex> lock(fDispatchLock);
        ours = fScheduler == &runtime.GetScheduler();
    }
    if (ours) {
        SetNotifier(nullptr);
    }
}

void PlatformOpenALPlayer::OnPlaybackFinished(int channel, ALuint source, Sound* sound, bool finishedNaturally,
                                              void* player) {
    static_cast<PlatformOpenALPlayer*>(player)->NotifyChannelFinished(channel, source, sound, finishedNaturally);
}

// Any thread. Lua is never touched here: the event waits in the scheduler for
// the main thread, where the notifier checks that its state still lives.
void PlatformOpenALPlayer::NotifyChannelFinished(int channel, ALuint source, Sound* sound, bool finishedNaturally) {
    if (channel < 0 || channel >= AudioMixer::kChannelCount) {
        return;
    }
    std::atomic<uint8_t>& channelLock = fChannelLocks[channel];
    while (channelLock.exchange(1, std::memory_order_acquire) == 1) {
    }
    // The entry is copied and cleared in one locked step, so a callback is used for one end only
    // and a new playback can store its own.
    const Pending pending = fPending[channel];
    fPending[channel] = Pending();
    // The observer must not call DropObserver, IsObserving or anything else that takes this
    // channel's lock: the lock is not recursive and the thread would wait for itself.
    if (pending.fObserver) {
        // Under the channel's lock: whoever drops the observer waits for it.
        pending.fObserver(channel, finishedNaturally, pending.fData);
    }
    channelLock.store(0, std::memory_order_release);
    if (pending.fObserver) {
        return;
    }
    const int ref = pending.fRef;
    if (ref == kNoCallback || ref == kNoFunction) {
        return;
    }
    // The event carries the handle and not the Sound pointer: by the time the main thread handles
    // it the sound may be freed, and a stale handle simply finds nothing in GetSound.
    void* handle = reinterpret_cast<void*>(AudioMixer::GetUserTag(sound));
    std::lock_guard<std::mutex> lock(fDispatchLock);
    if (fNotifier && fScheduler) {
        // Lua counts channels from 1, so the mixer's channel 0 is reported as 1.
        fScheduler->Append(new PlatformNotifier::DeferredDispatchTask(
            *fNotifier, new AudioCompletionEvent(channel + 1, source, handle, finishedNaturally), ref));
    }
}

// Queues event for the main thread without a listener reference. When the answer is false the
// event has not been passed on and is still the caller's.
bool PlatformOpenALPlayer::ScheduleDispatch(const PlatformNotifier& notifier, MEvent* event) {
    if (!event) {
        return false;
    }
    std::lock_guard<std::mutex> lock(fDispatchLock);
    if (!fScheduler) {
        return false;
    }
    fScheduler->Append(new PlatformNotifier::DeferredDispatchTask(notifier, event, PlatformNotifier::kNoListener));
    return true;
}

// ----------------------------------------------------------------------------
// Sounds

void PlatformOpenALPlayer::Remember(Sound* sound) {
    // A handle is a running number shifted by four bits, so that its low bits are 0 like those of
    // an aligned address: number 3 gives 48. It is never dereferenced, only looked up in fSounds.
    const uintptr_t handle = fNextHandle++ << 4;
    AudioMixer::SetUserTag(sound, handle);
    fSounds[handle] = sound;
}

void PlatformOpenALPlayer::Forget(Sound* sound) { fSounds.erase(AudioMixer::GetUserTag(sound)); }

void* PlatformOpenALPlayer::GetHandle(const Sound* sound) const {
    return reinterpret_cast<void*>(AudioMixer::GetUserTag(sound));
}

// A handle whose sound was disposed of gives NULL, since Forget has taken it out of the table.
PlatformOpenALPlayer::Sound* PlatformOpenALPlayer::GetSound(const void* handle) const {
    auto found = fSounds.find(reinterpret_cast<uintptr_t>(handle));
    return found == fSounds.end() ? nullptr : found->second;
}

// Loads of the same path share one sound and raise its use count: after two loads the count is 2,
// and the second Dispose frees it.
PlatformOpenALPlayer::Sound* PlatformOpenALPlayer::LoadSound(const char* path) {
    if (!path || !Initialize()) {
        return nullptr;
    }
    Sound* sound = nullptr;
    Map::Iterator cached = Map::GetIteratorForKey(fPathToSound, Map::Key::String(path));
    if (!Map::IteratorIsNotFound(&cached)) {
        sound = static_cast<Sound*>(Map::IteratorGetValuePointer(&cached));
    }
    if (!sound) {
        sound = fMixer.LoadSound(path);
        if (!sound) {
            return nullptr;
        }
        Remember(sound);
        Map::SetPointer(fPathToSound, Map::Key::String(path), sound);
        Map::SetString(fSoundToPath, Map::Key::Pointer(sound), path);
    }
    const Map::Key key = Map::Key::Pointer(sound);
    Map::SetInteger(fSoundUseCount, key, Map::GetInteger(fSoundUseCount, key) + 1);
    return sound;
}

PlatformOpenALPlayer::Sound* PlatformOpenALPlayer::LoadStream(const char* path, uint32_t bufferSize,
                                                              uint32_t maxQueueBuffers, uint32_t startupBuffers,
                                                              uint32_t buffersQueuedPerPass) {
    if (!path || !Initialize()) {
        return nullptr;
    }
    AudioMixer::StreamOptions options;
    // An argument of 0 asks for the default, so 0, 20, 0, 0 becomes 8192, 20, 4, 2.
    options.fBufferSize = bufferSize ? bufferSize : 8192;
    options.fMaxQueueBuffers = maxQueueBuffers ? maxQueueBuffers : 12;
    options.fStartupBuffers = startupBuffers ? startupBuffers : 4;
    options.fBuffersQueuedPerUpdate = buffersQueuedPerPass ? buffersQueuedPerPass : 2;
    Sound* sound = fMixer.LoadStream(path, options);
    if (!sound) {
        return nullptr;
    }
    // A real stream is not shared by path: each call makes a sound of its own, and one Dispose
    // frees it without any count.
    if (!AudioMixer::IsDecodedWhole(sound)) {
        Remember(sound);
        return sound;
    }
    // Decoded whole after all: cached and counted like a sound.
    if (Map::Exists(fPathToSound, Map::Key::String(path))) {
        // The copy just decoded is given up for the cached one, whose use count LoadSound raises.
        // Two sounds under one path would leave the path map pointing at only one of them.
        fMixer.FreeData(sound);
        return LoadSound(path);
    }
    Remember(sound);
    Map::SetPointer(fPathToSound, Map::Key::String(path), sound);
    Map::SetString(fSoundToPath, Map::Key::Pointer(sound), path);
    Map::SetInteger(fSoundUseCount, Map::Key::Pointer(sound), 1);
    return sound;
}

// Takes the source for good: when the player cannot start, it is destroyed with the parameter. The
// result gets a handle but no entry in the path maps.
PlatformOpenALPlayer::Sound* PlatformOpenALPlayer::LoadStream(std::unique_ptr<AudioSampleSource> source,
                                                              const std::string& name) {
    if (!Initialize()) {
        return nullptr;
    }
    Sound* sound = fMixer.LoadStream(std::move(source), AudioMixer::StreamOptions(), name);
    if (sound) {
        Remember(sound);
    }
    return sound;
}

void PlatformOpenALPlayer::Dispose(Sound* sound) {
    if (!sound || !Initialize()) {
        return;
    }
    if (!AudioMixer::IsDecodedWhole(sound)) {
        // Forget reads the handle from the sound's tag, so it has to come before FreeData here and
        // below.
        Forget(sound);
        fMixer.FreeData(sound);
        return;
    }
    const Map::Key key = Map::Key::Pointer(sound);
    if (!Map::Exists(fSoundToPath, key)) {
        return;
    }
    const lua_Integer uses = Map::GetInteger(fSoundUseCount, key);
    // The count stands at 1 for the last user, so 2 drops to 1 and keeps the sound, while 1 goes
    // on to free it.
    if (uses > 1) {
        Map::SetInteger(fSoundUseCount, key, uses - 1);
        return;
    }
    // The path is the key of the other map, so it is looked up before the sound's own entry is
    // removed.
    const char* path = Map::GetString(fSoundToPath, key);
    Map::Remove(fPathToSound, Map::Key::String(path ? std::string(path).c_str() : nullptr));
    Map::Remove(fSoundToPath, key);
    Map::Remove(fSoundUseCount, key);
    Forget(sound);
    fMixer.FreeData(sound);
}

// ----------------------------------------------------------------------------
// Playing

int PlatformOpenALPlayer::PlayWithCallback(lua_State* L, int ref, int channel, Sound* sound, int loops,
                                           int fadeTicks, int ticks) {
    // The caller hands ref over in any case: it waits in the channel's entry, or it is released
    // here when the player or the playback does not start.
    if (!Initialize()) {
        if (L && ref >= 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
        return -1;
    }
    StartHookData hook{this, Pending(), Pending()};
    hook.fNext.fRef = ref;
    // The mixer passes in the channel it settled on. Storing the entry during the start, and not
    // after the call returns, lets even a very short sound find its callback when it ends.
    AudioMixer::StartHook store = [](int used, void* data) {
        auto* h = static_cast<StartHookData*>(data);
        h->fReplaced = h->fPlayer->ExchangePending(used, h->fNext);
    };
    const int used = fadeTicks > 0 ? fMixer.FadeInChannelTimed(channel, sound, loops, fadeTicks, ticks, store, &hook)
                                   : fMixer.PlayChannelTimed(channel, sound, loops, ticks, store, &hook);
    if (L) {
        if (used < 0 && ref >= 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, ref);
        }
        // The replaced reference is released only after the mixer call has returned, which keeps
        // Lua out of the hook.
        if (hook.fReplaced.fRef >= 0) {
            luaL_unref(L, LUA_REGISTRYINDEX, hook.fReplaced.fRef);
        }
    }
    return used;
}

// DropObserver and IsObserving find the observer by data and refuse NULL, so data should be a
// pointer that is unique to this playback.
int PlatformOpenALPlayer::PlayWithObserver(ChannelObserver observer, void* data, int channel, Sound* sound,
                                           int loops) {
    if (!Initialize()) {
        return -1;
    }
    StartHookData hook{this, Pending(), Pending()};
    hook.fNext.fRef = kNoFunction;
    hook.fNext.fObserver = observer;
    hook.fNext.fData = data;
    const int used = fMixer.PlayChannelTimed(
        channel, sound, loops, -1,
        [](int chosen, void* h) {
            auto* start = static_cast<StartHookData*>(h);
            start->fReplaced = start->fPlayer->ExchangePending(chosen, start->fNext);
        },
        &hook);
    if (hook.fReplaced.fRef >= 0) {
        // There is no Lua state argument here, so the notifier's is used, and the lock keeps the
        // notifier from being deleted meanwhile.
        std::lock_guard<std::mutex> lock(fDispatchLock);
        if (lua_State* L = fNotifier ? fNotifier->GetLuaState() : nullptr) {
            luaL_unref(L, LUA_REGISTRYINDEX, hook.fReplaced.fRef);
        }
    }
    return used;
}

// No start hook is passed, so a callback put on the channel by SwapChannelCallback stays in place
// for this sound.
int PlatformOpenALPlayer::PlayChannelTimed(int channel, Sound* sound, int loops, int ticks) {
    return Initialize() ? fMixer.PlayChannelTimed(channel, sound, loops, ticks) : -1;
}

int PlatformOpenALPlayer::FadeInChannelTimed(int channel, Sound* sound, int loops, int fadeTicks, int ticks) {
    return Initialize() ? fMixer.FadeInChannelTimed(channel, sound, loops, fadeTicks, ticks) : -1;
}

int PlatformOpenALPlayer::PauseChannel(int channel) { return Initialize() ? fMixer.PauseChannel(channel) : -1; }
int PlatformOpenALPlayer::ResumeChannel(int channel) { return Initialize() ? fMixer.ResumeChannel(channel) : -1; }
int PlatformOpenALPlayer::HaltChannel(int channel) { return Initialize() ? fMixer.HaltChannel(channel) : -1; }
int PlatformOpenALPlayer::ReserveChannels(int count) { return Initialize() ? fMixer.ReserveChannels(count) : -1; }

ALuint PlatformOpenALPlayer::GetSourceFromChannel(int channel) {
    return (Initialize() && channel >= 0) ? fMixer.GetSource(channel) : 0;
}

int PlatformOpenALPlayer::GetChannelFromSource(ALuint source) {
    return (Initialize() && source != 0) ? fMixer.GetChannel(source) : -1;
}

int PlatformOpenALPlayer::FindFreeChannel(int start) { return Initialize() ? fMixer.FindFreeChannel(start) : -1; }
int64_t PlatformOpenALPlayer::GetTotalTime(Sound* sound) { return Initialize() ? fMixer.GetTotalTime(sound) : -1; }
bool PlatformOpenALPlayer::RewindData(Sound* sound) { return Initialize() && fMixer.RewindData(sound); }
bool PlatformOpenALPlayer::SeekData(Sound* sound, int ms) { return Initialize() && fMixer.SeekData(sound, ms); }
int PlatformOpenALPlayer::SeekChannel(int channel, int ms) { return Initialize() ? fMixer.SeekChannel(channel, ms) : -1; }
int PlatformOpenALPlayer::RewindChannel(int channel) { return Initialize() ? fMixer.RewindChannel(channel) : -1; }
int PlatformOpenALPlayer::IsActiveChannel(int channel) { return Initialize() ? fMixer.IsActiveChannel(channel) : -1; }
int PlatformOpenALPlayer::IsPlayingChannel(int channel) { return Initialize() ? fMixer.IsPlayingChannel(channel) : -1; }
int PlatformOpenALPlayer::IsPausedChannel(int channel) { return Initialize() ? fMixer.IsPausedChannel(channel) : -1; }

namespace {

// Source 0 stands for every channel; an unknown source is an error.
int ChannelOfSource(AudioMixer& mixer, ALuint source) {
    if (source == 0) {
        return -1;
    }
    const int channel = mixer.GetChannel(source);
    return channel >= 0 ? channel : -2;
}

} // namespace

int PlatformOpenALPlayer::IsActiveSource(ALuint source) {
    const int channel = Initialize() ? ChannelOfSource(fMixer, source) : -2;
    // The value -1 goes on to the mixer as its mark for all channels; -2, for an unknown source or
    // a player that did not start, answers -1 without asking it.
    return channel >= -1 ? fMixer.IsActiveChannel(channel) : -1;
}

int PlatformOpenALPlayer::IsPlayingSource(ALuint source) {
    const int channel = Initialize() ? ChannelOfSource(fMixer, source) : -2;
    return channel >= -1 ? fMixer.IsPlayingChannel(channel) : -1;
}

int PlatformOpenALPlayer::IsPausedSource(ALuint source) {
    const int channel = Initialize() ? ChannelOfSource(fMixer, source) : -2;
    return channel >= -1 ? fMixer.IsPausedChannel(channel) : -1;
}

int PlatformOpenALPlayer::CountAllFreeChannels() { return Initialize() ? fMixer.CountAllFreeChannels() : 0; }
int PlatformOpenALPlayer::CountUnreservedFreeChannels() { return Initialize() ? fMixer.CountUnreservedFreeChannels() : 0; }
int PlatformOpenALPlayer::CountAllUsedChannels() { return Initialize() ? fMixer.CountAllUsedChannels() : 0; }
int PlatformOpenALPlayer::CountUnreservedUsedChannels() { return Initialize() ? fMixer.CountUnreservedUsedChannels() : 0; }
int PlatformOpenALPlayer::CountTotalChannels() { return Initialize() ? fMixer.CountTotalChannels() : 0; }
int PlatformOpenALPlayer::CountReservedChannels() { return Initialize() ? fMixer.ReserveChannels(-1) : 0; }
int PlatformOpenALPlayer::ExpireChannel(int channel, int ms) { return Initialize() ? fMixer.ExpireChannel(channel, ms) : -1; }
int PlatformOpenALPlayer::FadeOutChannel(int channel, int ms) { return Initialize() ? fMixer.FadeOutChannel(channel, ms) : -1; }

int PlatformOpenALPlayer::FadeChannel(int channel, int ms, float volume) {
    return Initialize() ? fMixer.FadeChannel(channel, ms, volume) : -1;
}

bool PlatformOpenALPlayer::SetVolumeChannel(int channel, float volume) {
    return Initialize() && fMixer.SetVolumeChannel(channel, volume);
}
float PlatformOpenALPlayer::GetVolumeChannel(int channel) { return Initialize() ? fMixer.GetVolumeChannel(channel) : -1.0f; }
bool PlatformOpenALPlayer::SetMaxVolumeChannel(int channel, float volume) {
    return Initialize() && fMixer.SetMaxVolumeChannel(channel, volume);
}
float PlatformOpenALPlayer::GetMaxVolumeChannel(int channel) {
    return Initialize() ? fMixer.GetMaxVolumeChannel(channel) : -1.0f;
}
bool PlatformOpenALPlayer::SetMinVolumeChannel(int channel, float volume) {
    return Initialize() && fMixer.SetMinVolumeChannel(channel, volume);
}
float PlatformOpenALPlayer::GetMinVolumeChannel(int channel) {
    return Initialize() ? fMixer.GetMinVolumeChannel(channel) : -1.0f;
}

bool PlatformOpenALPlayer::SetMasterVolume(float volume) {
    return Initialize() && fMixer.SetMasterVolume(volume == 0.0f ? kSilentGain : volume);
}

float PlatformOpenALPlayer::GetMasterVolume() {
    if (!Initialize()) {
        return -1.0f;
    }
    const float volume = fMixer.GetMasterVolume();
    // The exact comparison relies on the mixer handing back the very value that SetMasterVolume
    // gave it.
    return volume == kSilentGain ? 0.0f : volume;
}

// ----------------------------------------------------------------------------
// Suspension and interruption

// Interruptions leave the mixer's voices alone (a video plays its sound on
// through them); the suspended runtime holds them too.
void PlatformOpenALPlayer::Suspend() {
    BeginInterruption();
    fMixer.HoldVoices(true);
    fIsSuspended = true;
}

void PlatformOpenALPlayer::Resume() {
    // Does nothing without a Suspend before it, so an interruption that began on its own is not
    // ended here.
    if (fIsSuspended) {
        EndInterruption();
        fMixer.HoldVoices(false);
        fIsSuspended = false;
    }
}

bool PlatformOpenALPlayer::IsSuspended() const { return fIsSuspended; }

void PlatformOpenALPlayer::BeginInterruption() {
    // A second call during an interruption must not reach the loop: the channels are paused by
    // then, and the marks would be overwritten with 0 and nothing resumed.
    if (!fIsInitialized || fMixer.IsInInterruption()) {
        return;
    }
    for (int i = 0; i < AudioMixer::kChannelCount; ++i) {
        // Only channels that are playing now are marked, so EndInterruption does not start one
        // that was already paused.
        fRememberedStates[i] = fMixer.IsPlayingChannel(i) == 1 ? 1 : 0;
        if (fRememberedStates[i]) {
            fMixer.PauseChannel(i);
        }
    }
    if (sOutput == Output::kDevice) {
        // Lets the device play out what it holds before the context stops.
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fMixer.BeginInterruption();
    AudioSessionManager::GetInstance()->SetAudioSessionActive(false);
}

void PlatformOpenALPlayer::EndInterruption() {
    if (!fIsInitialized) {
        return;
    }
    AudioSessionManager* session = AudioSessionManager::GetInstance();
    // A session that cannot be activated stops the resume only when the flag asks for it. The
    // interruption and the channel marks then stay, and a later call can still resume the sound.
    if (!session->SetAudioSessionActive(true) && fAbortResumeOnSessionFailure) {
        session->SetAudioSessionActive(false);
        return;
    }
    // The steps of BeginInterruption are undone in reverse: first the session, then the mixer's
    // context, then the marked channels.
    fMixer.EndInterruption();
    for (int i = 0; i < AudioMixer::kChannelCount; ++i) {
        if (fRememberedStates[i] == 1) {
            fMixer.ResumeChannel(i);
        }
        fRememberedStates[i] = 0;
    }
}

bool PlatformOpenALPlayer::IsInInterruption() const { return fIsInitialized && fMixer.IsInInterruption(); }

void PlatformOpenALPlayer::SetAbortResumeOnSessionFailure(bool abort) { fAbortResumeOnSessionFailure = abort; }

bool PlatformOpenALPlayer::GetAbortResumeOnSessionFailure() const { return fAbortResumeOnSessionFailure; }

// ----------------------------------------------------------------------------
// Frame clock

void PlatformOpenALPlayer::Step() {
    if (!fIsInitialized || sOutput != Output::kFrameClock) {
        return;
    }
    const uint64_t frequency = fMixer.GetFrequency();
    const uint64_t nowUs = Vun_AbsoluteToMicroseconds(Vun_GetAbsoluteTime());
    const uint64_t rendered = fMixer.GetRenderedFrames();
    // The last test also protects the unsigned subtraction below, which would wrap to a huge
    // number if the clock stood before its start.
    if (fIsSuspended || (fMixer.IsInInterruption() && !fMixer.HasPlayingVoice()) || nowUs < fClockStartUs) {
        // Time away is not rendered later in one piece.
        const uint64_t renderedUs = rendered * 1000000 / frequency;
        // Moves the start so that the frames already rendered match the present time. With 44100
        // frames done at 44100 Hz and the clock at 5000000, the start becomes 4000000, and the
        // next Step owes only the time after this one.
        fClockStartUs = nowUs > renderedUs ? nowUs - renderedUs : 0;
        return;
    }
    // Counted from the start of the clock and not from the last step, so rounding does not add up.
    // After 500000 microseconds at 44100 Hz 22050 frames are due; with 21000 rendered, the mixer
    // advances by 1050.
    const uint64_t due = (nowUs - fClockStartUs) * frequency / 1000000;
    if (due > rendered) {
        fMixer.Advance(static_cast<uint32_t>(due - rendered));
    }
}

} // namespace Vun
