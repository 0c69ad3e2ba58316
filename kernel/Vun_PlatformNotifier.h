// Notifiers: one Lua listener each, reached at once on the main thread or,
// from any thread, through the runtime's scheduler at the next frame tick.
// The modal variant brackets a native modal interface (picker, full-screen
// video) with a suspend and resume of the runtime.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "Vun_Event.h"
#include "Vun_LuaStateHandle.h"
#include "Vun_Scheduler.h"
#include "Vun_String.h"

struct lua_State;

namespace Vun {

class Runtime;

class PlatformNotifier {
public:
    enum { kNoListener = -2 };

    // Delivers one event to a notifier's listener at the next tick. It holds
    // the notifier only weakly: a notifier deleted before the tick is not
    // called.
    class DeferredDispatchTask : public SchedulerTask {
    public:
        DeferredDispatchTask(const PlatformNotifier& notifier, MEvent* event, int overrideRef);
        ~DeferredDispatchTask() override;

        void operator()(Scheduler& sender) override;

    private:
        std::shared_ptr<std::atomic<PlatformNotifier*>> fNotifier;
        MEvent* fEvent;
        int fOverrideRef;
    };

    PlatformNotifier(const LuaStateHandle& handle, bool isPersistent);
    virtual ~PlatformNotifier();

    PlatformNotifier(const PlatformNotifier&) = delete;
    PlatformNotifier& operator=(const PlatformNotifier&) = delete;

    // Main thread only. Calls the listener with the event: a function with
    // (event), a table through its field methodName with (table, event). A
    // one-shot listener is released before the call.
    virtual void CallListener(const char* methodName, const MEvent& event);

    // Main thread only. A function or table at index becomes the listener;
    // any other value leaves none.
    void SetListener(lua_State* L, int index);
    void SetListenerRef(int ref);
    void ReleaseListener();
    bool HasListener() const { return fListenerRef != kNoListener; }
    int GetListenerRef() const { return fListenerRef; }
    bool IsPersistent() const { return fIsPersistent; }
    // The state while the handle is valid, else NULL.
    lua_State* GetLuaState() const { return fHandle.Get(); }
    const LuaStateHandle& GetHandle() const { return fHandle; }

    // Any thread. Takes the event: it reaches the listener at the next tick,
    // or is deleted at once when there is no listener or no Lua state.
    void ScheduleDispatch(MEvent* event);
    // The same with another listener reference; the notifier needs no
    // listener of its own.
    void ScheduleDispatchWithRef(MEvent* event, int ref);

private:
    void Schedule(MEvent* event, int overrideRef);

    LuaStateHandle fHandle;
    int fListenerRef;
    bool fIsPersistent;
    // Cleared by the destructor; pending tasks test it before the call.
    std::shared_ptr<std::atomic<PlatformNotifier*>> fSelf;
};

class PlatformModalNotifier : public PlatformNotifier {
public:
    // Flag: do not suspend the runtime during a session.
    static constexpr uint32_t kDoNotSuspend = 0x80000000u;

    // Adds the completion's fields to the event table on the stack top.
    using PushFieldsFunction = void (*)(lua_State* L, void* data);

    explicit PlatformModalNotifier(const LuaStateHandle& handle);
    ~PlatformModalNotifier() override = default;

    virtual void SetFlag(uint32_t mask, bool on);
    bool IsFlag(uint32_t mask) const { return (fFlags & mask) != 0; }

    void BeginSession(Runtime& runtime);
    void EndSession();
    // Main thread only: delivers a "completion" event to the one-shot
    // listener, then ends the session.
    void DispatchCompletion(PushFieldsFunction pushFields, void* data);

    Runtime* GetSessionRuntime() const { return fRuntime; }

private:
    void FinishSession();

    Runtime* fRuntime;
    uint32_t fFlags;
};

// An event named "completion" whose table holds only its name.
class CompletionEvent : public VirtualEventBase {
public:
    static const char kName[];
    const char* Name() const override { return kName; }
};

// The simple one-sound player.
class PlatformAudioPlayer : public PlatformNotifier {
public:
    explicit PlatformAudioPlayer(const LuaStateHandle& handle) : PlatformNotifier(handle, false) {}

    virtual bool Load(const char* filePath) = 0;
    virtual void Play() = 0;
    virtual void Stop() = 0;
    virtual void Pause() = 0;
    virtual void Resume() = 0;
    virtual void SetVolume(float volume) = 0;
    virtual float GetVolume() const = 0;
    // Schedules a completion event for the listener (any thread).
    virtual void NotifyCompleted();

    bool IsLooping() const { return fIsLooping; }
    void SetLooping(bool looping) { fIsLooping = looping; }

protected:
    float fVolume = 1.0f;
    bool fIsLooping = false;
};

// A short system sound.
class PlatformEventSound : public PlatformAudioPlayer {
public:
    explicit PlatformEventSound(const LuaStateHandle& handle) : PlatformAudioPlayer(handle) {}

    // Frees the sound now, or marks it release-when-done while it plays.
    virtual void Release() = 0;

    bool IsReleaseWhenDone() const { return fReleaseWhenDone; }
    void SetReleaseWhenDone(bool value) { fReleaseWhenDone = value; }

    // The completion event of a sound; NULL without a source.
    static MEvent* NewCompletionEvent(const void* source, PlatformEventSound* sound);

protected:
    bool fReleaseWhenDone = false;
};

// The completion of an event sound: deletes the sound with itself when the
// sound was released while playing.
class EventSoundCompletionEvent : public VirtualEventBase {
public:
    explicit EventSoundCompletionEvent(PlatformEventSound* sound) : fSound(sound) {}
    ~EventSoundCompletionEvent() override;
    const char* Name() const override { return CompletionEvent::kName; }

private:
    PlatformEventSound* fSound;
};

class PlatformAudioRecorder : public PlatformNotifier {
public:
    PlatformAudioRecorder(const LuaStateHandle& handle, Vun_Allocator* allocator, const char* filePath);

    virtual void StartRecording() = 0;
    virtual void StopRecording() = 0;
    virtual void ReservedRecorderHook(void* argument);

    bool IsRecording() const { return fIsRecording; }
    const char* GetFilePath() const { return fFilePath.GetString(); }
    uint32_t GetSampleRate() const { return fSampleRate; }
    void SetSampleRate(uint32_t rate) { fSampleRate = rate; }

protected:
    String fFilePath;
    Vun_Allocator* fAllocator;
    bool fIsRecording = false;
    uint32_t fSampleRate = 44100;
};

// Media sources of the providers.
enum MediaSource {
    kPhotoLibrarySource = 0,
    kCameraSource = 1,
    kSavedPhotosAlbumSource = 2,
};

class PlatformVideoPlayer : public PlatformModalNotifier {
public:
    static constexpr uint32_t kShowControls = 0x1;

    explicit PlatformVideoPlayer(const LuaStateHandle& handle) : PlatformModalNotifier(handle) {}

    virtual void ReservedVideoHook(void* argument);
    virtual bool Load(const char* path, bool isRemote) = 0;
    virtual void Play() = 0;
};

class PlatformImageProvider : public PlatformModalNotifier {
public:
    explicit PlatformImageProvider(const LuaStateHandle& handle) : PlatformModalNotifier(handle) {}

    virtual bool IsSourceAvailable(int source) const = 0;
    // Available and not refused by the user.
    virtual bool HasAccessToSource(int source) const = 0;
    virtual void Show(int source, const char* filePath, lua_State* L) = 0;
};

class PlatformVideoProvider : public PlatformModalNotifier {
public:
    explicit PlatformVideoProvider(const LuaStateHandle& handle) : PlatformModalNotifier(handle) {}

    virtual bool IsSourceAvailable(int source) const = 0;
    // maxTime in seconds or -1; quality 0 low, 1 medium, 2 high.
    virtual void Show(int source, lua_State* L, int maxTime, int quality) = 0;
};

// The "audio" event of a finished audio channel.
class AudioCompletionEvent : public VirtualEventBase {
public:
    static const char kName[];

    AudioCompletionEvent() = default;
    AudioCompletionEvent(int channel, uint32_t source, void* handle, bool completed)
        : fChannel(channel), fSource(source), fHandle(handle), fCompleted(completed) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    int fChannel = -1;
    uint32_t fSource = 0;
    void* fHandle = nullptr;
    bool fCompleted = false;
};

} // namespace Vun
