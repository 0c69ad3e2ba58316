/*
 * Delivers events to one Lua listener per notifier, which is kept as a reference in the Lua
 * registry. An event goes out either straight through CallListener or wrapped in a task that the
 * runtime's scheduler runs later and that ends in the same CallListener. The notifier and its
 * tasks share an atomic pointer back to the notifier, which the destructor clears. An event handed
 * over for scheduling is owned by its task from then on. Modal notifiers add a session that
 * suspends the runtime and must be finished before the listener is called.
 */
#include "Vun_PlatformNotifier.h"

#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

// The name serves twice: as the event's name and as the field looked up in a table listener.
const char CompletionEvent::kName[] = "completion";
const char AudioCompletionEvent::kName[] = "audio";

// ----------------------------------------------------------------------------
// PlatformNotifier

PlatformNotifier::PlatformNotifier(const LuaStateHandle& handle, bool isPersistent)
    : fHandle(handle),
      fListenerRef(kNoListener),
      fIsPersistent(isPersistent),
      fSelf(std::make_shared<std::atomic<PlatformNotifier*>>(this)) {}

PlatformNotifier::~PlatformNotifier() {
    // Tasks still queued share this pointer, so it outlives the notifier and reads null in them
    // from here on.
    fSelf->store(nullptr);
    ReleaseListener();
}

void PlatformNotifier::SetListener(lua_State* L, int index) {
    ReleaseListener();
    lua_State* state = fHandle.Get();
    if (!state || !L) {
        return;
    }
    const int type = lua_type(L, index);
    if (type == LUA_TFUNCTION || type == LUA_TTABLE) {
        lua_pushvalue(L, index);
        fListenerRef = luaL_ref(L, LUA_REGISTRYINDEX);
    }
}

void PlatformNotifier::SetListenerRef(int ref) {
    // Setting the reference already held must not release it, or the notifier would keep a freed
    // registry slot.
    if (ref != fListenerRef) {
        ReleaseListener();
    }
    fListenerRef = ref;
}

void PlatformNotifier::ReleaseListener() {
    if (fListenerRef != kNoListener) {
        // Without a valid state there is no registry to release from, so only the number is
        // forgotten.
        if (lua_State* L = fHandle.Get()) {
            luaL_unref(L, LUA_REGISTRYINDEX, fListenerRef);
        }
    }
    fListenerRef = kNoListener;
}

void PlatformNotifier::CallListener(const char* methodName, const MEvent& event) {
    lua_State* L = fHandle.Get();
    if (fListenerRef == kNoListener || !L) {
        return;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fListenerRef);
    int nargs = 1;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, methodName ? methodName : event.Name());
        // Puts the field below the table, so the table becomes the first argument and the event
        // the second.
        lua_insert(L, -2);
        nargs = 2;
    } else if (!lua_isfunction(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    if (!fIsPersistent) {
        // One-shot: released before the call; the pushed value stays.
        luaL_unref(L, LUA_REGISTRYINDEX, fListenerRef);
        fListenerRef = kNoListener;
    }
    // From here on only locals and the event are used, so the listener may delete this notifier.
    event.Push(L);
    if (LuaContext::DoCall(L, nargs, 0) != 0) {
        // A failed call leaves one value on the stack, which is dropped to keep the stack
        // balanced.
        lua_pop(L, 1);
    }
}

void PlatformNotifier::ScheduleDispatch(MEvent* event) {
    if (!event) {
        return;
    }
    if (!HasListener()) {
        delete event;
        return;
    }
    // kNoListener means no override: the task calls whichever listener the notifier holds when it
    // runs, not the one held now.
    Schedule(event, kNoListener);
}

void PlatformNotifier::ScheduleDispatchWithRef(MEvent* event, int ref) {
    if (!event) {
        return;
    }
    Schedule(event, ref);
}

void PlatformNotifier::Schedule(MEvent* event, int overrideRef) {
    lua_State* L = fHandle.Get();
    Runtime* runtime = L ? LuaContext::GetRuntime(L) : nullptr;
    if (!runtime) {
        delete event;
        return;
    }
    runtime->GetScheduler().Append(new DeferredDispatchTask(*this, event, overrideRef));
}

// ----------------------------------------------------------------------------
// DeferredDispatchTask

PlatformNotifier::DeferredDispatchTask::DeferredDispatchTask(const PlatformNotifier& notifier, MEvent* event,
                                                             int overrideRef)
    : fNotifier(notifier.fSelf), fEvent(event), fOverrideRef(overrideRef) {}

// The event goes with the task whether or not it was delivered.
PlatformNotifier::DeferredDispatchTask::~DeferredDispatchTask() { delete fEvent; }

void PlatformNotifier::DeferredDispatchTask::operator()(Scheduler&) {
    PlatformNotifier* notifier = fNotifier->load();
    if (!notifier || !fEvent) {
        return;  // the notifier went away before this tick
    }
    // The override stands in for the notifier's own reference during the call. With own reference
    // 5 and override 9, CallListener sees 9; a one-shot notifier releases 9 and is left with
    // kNoListener, and then 5 is put back.
    const int saved = notifier->fListenerRef;
    const bool overridden = fOverrideRef != kNoListener;
    if (overridden) {
        notifier->fListenerRef = fOverrideRef;
    }
    notifier->CallListener(fEvent->Name(), *fEvent);
    if (overridden) {
        // The listener may have deleted the notifier.
        if (PlatformNotifier* still = fNotifier->load()) {
            still->fListenerRef = saved;
        }
        fOverrideRef = kNoListener;
    }
}

// ----------------------------------------------------------------------------
// PlatformModalNotifier

PlatformModalNotifier::PlatformModalNotifier(const LuaStateHandle& handle)
    : PlatformNotifier(handle, false), fRuntime(nullptr), fFlags(0) {}

void PlatformModalNotifier::SetFlag(uint32_t mask, bool on) {
    // Turning off 0x1 in 0x80000001 leaves 0x80000000. Keep kDoNotSuspend unchanged during a
    // session: beginning and finishing each test it, and Suspend and Resume pair up only if both
    // see the same value.
    fFlags = on ? (fFlags | mask) : (fFlags & ~mask);
}

void PlatformModalNotifier::BeginSession(Runtime& runtime) {
    if (!IsFlag(kDoNotSuspend)) {
        runtime.Suspend(true);
    }
    fRuntime = &runtime;
}

void PlatformModalNotifier::FinishSession() {
    // fRuntime is null outside a session, so finishing twice, as with EndSession after
    // DispatchCompletion, resumes only once.
    if (!IsFlag(kDoNotSuspend) && fRuntime) {
        fRuntime->Resume(true);
    }
    fRuntime = nullptr;
}

void PlatformModalNotifier::EndSession() {
    FinishSession();
    ReleaseListener();
}

void PlatformModalNotifier::DispatchCompletion(PushFieldsFunction pushFields, void* data) {
    lua_State* L = GetLuaState();
    int nargs = 0;
    if (HasListener() && L) {
        // The listener is pushed before its reference is released; its place on the stack keeps it
        // from being collected until the call.
        lua_rawgeti(L, LUA_REGISTRYINDEX, GetListenerRef());
        if (lua_isfunction(L, -1)) {
            nargs = 1;
        } else if (lua_istable(L, -1)) {
            lua_getfield(L, -1, CompletionEvent::kName);
            lua_insert(L, -2);
            nargs = 2;
        } else {
            lua_pop(L, 1);
        }
    }
    // The session is over before the listener runs: it may open the next
    // one, with its own listener, on this notifier.
    FinishSession();
    ReleaseListener();
    if (nargs > 0) {
        CompletionEvent().Push(L);
        if (pushFields) {
            // pushFields must leave the stack height as it found it, with the event table on top,
            // because nargs is already fixed.
            pushFields(L, data);
        }
        if (LuaContext::DoCall(L, nargs, 0) != 0) {
            lua_pop(L, 1);
        }
    }
}

// ----------------------------------------------------------------------------
// Service bases

void PlatformAudioPlayer::NotifyCompleted() {
    if (GetLuaState()) {
        ScheduleDispatch(new CompletionEvent());
    }
}

MEvent* PlatformEventSound::NewCompletionEvent(const void* source, PlatformEventSound* sound) {
    return source ? new EventSoundCompletionEvent(sound) : nullptr;
}

EventSoundCompletionEvent::~EventSoundCompletionEvent() {
    // This runs after delivery and also when the event is dropped undelivered, so a sound marked
    // release-when-done is freed either way.
    if (fSound && fSound->IsReleaseWhenDone()) {
        delete fSound;
    }
}

PlatformAudioRecorder::PlatformAudioRecorder(const LuaStateHandle& handle, Vun_Allocator* allocator,
                                             const char* filePath)
    : PlatformNotifier(handle, false), fFilePath(allocator), fAllocator(allocator) {
    fFilePath.Set(filePath);
}

void PlatformAudioRecorder::ReservedRecorderHook(void*) {}

void PlatformVideoPlayer::ReservedVideoHook(void*) {}

int AudioCompletionEvent::Push(lua_State* L) const {
    lua_createtable(L, 0, 6);
    lua_pushstring(L, kName);
    lua_setfield(L, -2, "name");
    lua_pushinteger(L, fChannel);
    lua_setfield(L, -2, "channel");
    lua_pushinteger(L, static_cast<lua_Integer>(fSource));
    lua_setfield(L, -2, "source");
    lua_pushlightuserdata(L, fHandle);
    lua_setfield(L, -2, "handle");
    lua_pushboolean(L, fCompleted);
    lua_setfield(L, -2, "completed");
    // The phase is "stopped" even when completed is false; only "completed" tells the two endings
    // apart.
    lua_pushstring(L, "stopped");
    lua_setfield(L, -2, "phase");
    return 1;
}

} // namespace Vun
