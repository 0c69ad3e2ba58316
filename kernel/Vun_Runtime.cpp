/*
 * Builds, drives and tears down one engine instance. The timer's callback runs a frame: scheduler
 * tasks first, then the display's update and render. Entries into Lua go through RuntimeGuard,
 * which brackets the work with the platform's hooks and collects display orphans on the way out.
 * fState governs the timer, the clock and which life-cycle events go out, while the engine's parts
 * follow along through stage notifications. The Lua registry holds the launch arguments and the
 * resource table, so both depend on the context being alive.
 */
#include "Vun_Runtime.h"

#include "Vun_AbsoluteTime.h"
#include "Vun_Archive.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDisplay.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_RuntimePart.h"
#include "Vun_PlatformTimer.h"
#include "Vun_Scheduler.h"
#include "Vun_SystemEvent.h"


extern "C" {
#include "lauxlib.h"
}

namespace Vun {

// Members are initialised in their declared order, so fDisplay can be taken from fRuntimeDisplay,
// and the Lua context, timer and scheduler are made after the display.
Runtime::Runtime(const MPlatform& platform, MCallback* callback)
    : fLaunchAnalytics(platform.GetAllocator()),
      fAllocator(platform.GetAllocator()),
      fPlatform(platform),
      fStartTime(Vun_GetAbsoluteTime()),
      fSuspendedTime(0),
      fSuspendStartTime(0),
      fCachedResources(new CachedResource(*this, nullptr)),
      fRuntimeDisplay(GetEngineComposition().createDisplay(*this)),
      fDisplay(&fRuntimeDisplay->GetDisplay()),
      fVMContext(LuaContext::New(fAllocator, platform, this)),
      fTimer(platform.CreateTimerWithCallback(callback ? *callback : *this)),
      fScheduler(new Scheduler(*this)),
      fArchive(nullptr),
      fPhysicsWorld(nullptr),
      fAudioPlayer(nullptr),
      fFPS(30),
      fState(kNeverStarted),
      fProperties(0),
      fSuspendOverrides(0),
      fFrame(0),
      fLaunchArgsRef(LUA_NOREF),
      fPluginSettingsSource(nullptr),
      fPluginSettingsRef(LUA_NOREF),
      fPluginCount(0),
      fDelegate(nullptr),
      fShowMessage(false),
      fInErrorHandler(false) {
    // This reference is the runtime's own hold on the list's anchor; the destructor gives it back
    // with Release.
    fCachedResources->Retain();
    NotifyRuntimeParts(*this, RuntimeStage::kCreated);
    // The parts have already been told kCreated, so they may see a null context or timer. The
    // object still exists after the error, which is why later methods test both pointers.
    if (!fVMContext || !fTimer) {
        platform.RaiseError(0, nullptr);
    }
}

Runtime::~Runtime() {
    // The delegate hears first, while the display, scheduler and Lua context all still exist.
    if (fDelegate) {
        fDelegate->WillDestroy(*this);
    }
    // This must precede the teardown below, since listeners need the Lua context; it sends nothing
    // if the application was never marked as loaded.
    DispatchSystemEvent(SystemEvent::kOnAppExit);

    NotifyRuntimeParts(*this, RuntimeStage::kExit);

    // Lua may still run until the context is gone (finalizers, listeners):
    // nothing may reach a deleted archive or scheduler.
    delete fArchive;
    fArchive = nullptr;
    delete fScheduler;
    fScheduler = nullptr;

    if (fTimer) {
        fTimer->Stop();
        delete fTimer;
        fTimer = nullptr;
    }

    // Teardown comes before the Lua context is deleted, but the display object outlives the
    // context, so code that Lua runs while closing can still reach it.
    NotifyRuntimeParts(*this, RuntimeStage::kDisplayTeardown);
    fRuntimeDisplay->Teardown();

    LuaContext::Delete(fVMContext);
    // From here VMState() gives null, so DispatchEvent delivers nothing and the resource lookups
    // return early.
    fVMContext = nullptr;
    SetProperty(kIsMainLoaded, false);

    NotifyRuntimeParts(*this, RuntimeStage::kLuaClosed);
    delete fRuntimeDisplay;
    fRuntimeDisplay = nullptr;
    fDisplay = nullptr;
    NotifyRuntimeParts(*this, RuntimeStage::kDestroyed);

    fCachedResources->Release();
    fCachedResources = nullptr;
}

lua_State* Runtime::VMState() const {
    return fVMContext ? fVMContext->L() : nullptr;
}

// ----------------------------------------------------------------------------
// Run loop and frames

void Runtime::BeginRunLoop() {
    NotifyRuntimeParts(*this, RuntimeStage::kBeginRunLoop);
    fRuntimeDisplay->SetFrameHook(this);
    fRuntimeDisplay->UpdateOrigins();
    if (fTimer) {
        // Whole milliseconds: 30 frames per second gives 1000 / 30 = 33. fFPS must not be zero
        // here.
        fTimer->SetInterval(1000u / fFPS);
    }
    // A runtime suspended before its loop begins is no longer kNeverStarted, so its timer stays
    // off until Resume starts it.
    if (fState == kNeverStarted) {
        if (fTimer) {
            fTimer->Start();
        }
        fState = kRunning;
    }
    // The first frame runs at once instead of waiting one timer interval, unless the host asked to
    // defer it.
    if (!IsProperty(kDefersFirstTick)) {
        (*this)();
    }
}

void Runtime::operator()() {
    RuntimeGuard guard(*this);
    if (!fRuntimeDisplay) {
        return;
    }
    const int8_t before = fState;
    fScheduler->Run();
    // A scheduler task may suspend the runtime. That frame then skips the update and the frame
    // count but can still render. If the runtime was already suspended on entry, before is
    // kSuspended and the update runs as usual.
    const bool suspendedByTask = (before == kRunning || before == kNeverStarted) && fState == kSuspended;
    if (!suspendedByTask) {
        fRuntimeDisplay->Update();
        ++fFrame;
    }
    if (!IsProperty(kIsRenderingDisabled)) {
        fRuntimeDisplay->Render();
    }
}

// Draws again without running tasks, updating the display or advancing fFrame.
void Runtime::Render() {
    RuntimeGuard guard(*this);
    fRuntimeDisplay->Render();
}

// ----------------------------------------------------------------------------
// Events

void Runtime::DispatchEvent(const MEvent& event) {
    RuntimeGuard guard(*this);
    // With no Lua context the event is dropped, though the guard's hooks still run.
    if (lua_State* L = VMState()) {
        LuaStackRestorer restore(L);
        event.Dispatch(L, *this);
    }
}

// Held back until the application is loaded; the internal variant below has no such condition.
void Runtime::DispatchSystemEvent(int type) {
    if (IsProperty(kIsApplicationLoaded)) {
        SystemEvent e(type);
        DispatchEvent(e);
    }
}

void Runtime::DispatchInternalSystemEvent(int type) {
    InternalSystemEvent e(type);
    DispatchEvent(e);
}

// ----------------------------------------------------------------------------
// Application life cycle

void Runtime::SuspendClock(bool withServices) {
    // The timer runs only in kRunning, so a never-started runtime has nothing to stop.
    if (fState == kRunning && fTimer) {
        fTimer->Stop();
    }
    // A second suspend keeps the first start time, so the whole pause is counted once.
    if (fState <= kRunning) {
        fState = kSuspended;
        fSuspendStartTime = Vun_GetAbsoluteTime();
    }
    if (withServices) {
        NotifyRuntimeParts(*this, RuntimeStage::kSuspendAudio);
        fPlatform.Suspend();
    }
}

void Runtime::Suspend(bool sendEvents) {
    const int8_t was = fState;
    if (was == kRunning && fDelegate) {
        fDelegate->WillSuspend(*this);
    }
    // Events go out before SuspendClock changes fState, with the system event ahead of the
    // internal one. Resume sends them in the reverse order.
    if (sendEvents && fState == kRunning) {
        DispatchSystemEvent(SystemEvent::kOnAppSuspend);
        DispatchInternalSystemEvent(SystemEvent::kOnAppSuspend);
    }

    // Any override keeps the platform's Suspend from being called; the audio bit also spares the
    // sound. With only kBackgroundLocation (0x2) set, the parts still get kSuspendAudio; with 0x1
    // or 0x3 they do not.
    if (fSuspendOverrides != 0) {
        if (!(fSuspendOverrides & kBackgroundAudio)) {
            NotifyRuntimeParts(*this, RuntimeStage::kSuspendAudio);
        }
        SuspendClock(false);
    } else {
        SuspendClock(true);
    }

    if (was == kRunning && fDelegate && fState > kRunning) {
        fDelegate->DidSuspend(*this);
    }
}

void Runtime::Resume(bool sendEvents) {
    const int8_t was = fState;
    if (was >= kSuspended) {
        if (fDelegate) {
            fDelegate->WillResume(*this);
        }
        if (fState == kSuspended) {
            const uint64_t now = Vun_GetAbsoluteTime();
            // The times are unsigned, so a clock reading earlier than the start would wrap to a
            // huge pause. Suspended at 400 and resumed at 450, this adds 50.
            if (now > fSuspendStartTime) {
                fSuspendedTime += now - fSuspendStartTime;
            }
            fSuspendStartTime = 0;
            if (fTimer) {
                fTimer->Start();
            }
            fState = kRunning;
        }
    }

    // This notification and the platform's Resume happen even when the runtime was not suspended.
    NotifyRuntimeParts(*this, RuntimeStage::kResume);

    fPlatform.Resume();

    if (was >= kSuspended && fDelegate && fState == kRunning) {
        fDelegate->DidResume(*this);
    }
    // Overrides last for one suspension and must be set again before the next.
    fSuspendOverrides = 0;

    if (sendEvents && fState == kRunning) {
        DispatchInternalSystemEvent(SystemEvent::kOnAppResume);
        DispatchSystemEvent(SystemEvent::kOnAppResume);
    }
}

// Sends the events without touching the clock. Combined with Suspend(false) it has to come first,
// because nothing is sent once fState has left kRunning; DispatchResumeEvents likewise belongs
// after Resume(false).
void Runtime::DispatchSuspendEvents() {
    if (fState == kRunning) {
        DispatchSystemEvent(SystemEvent::kOnAppSuspend);
        DispatchInternalSystemEvent(SystemEvent::kOnAppSuspend);
    }
}

void Runtime::DispatchResumeEvents() {
    if (fState == kRunning) {
        DispatchInternalSystemEvent(SystemEvent::kOnAppResume);
        DispatchSystemEvent(SystemEvent::kOnAppResume);
    }
}

// ----------------------------------------------------------------------------
// Time

uint64_t Runtime::GetElapsedTicks() const {
    // While suspended, time stands still at the moment the pause began. Started at 100, with 50
    // already spent suspended and now at 400, the result is 300 - 50 = 250.
    const uint64_t t = fState == kSuspended ? fSuspendStartTime : Vun_GetAbsoluteTime();
    uint64_t elapsed = t - fStartTime;
    if (fSuspendedTime < elapsed) {
        elapsed -= fSuspendedTime;
    }
    return elapsed;
}

double Runtime::GetElapsedMS() const {
    // Dividing as a double keeps the fraction: 33333 microseconds become 33.333 ms.
    return static_cast<double>(Vun_AbsoluteToMicroseconds(GetElapsedTicks())) / 1000.0;
}

void Runtime::Step(Display&) {
    NotifyRuntimeParts(*this, RuntimeStage::kStep);
}

void Runtime::DrawDebug(Renderer& renderer) {
    const EngineComposition& engine = GetEngineComposition();
    for (size_t i = 0; i < engine.partCount; ++i) {
        // drawDebug is optional for a part, whereas NotifyRuntimeParts calls onStage unchecked, so
        // each part must provide it.
        if (engine.parts[i]->drawDebug) {
            engine.parts[i]->drawDebug(*this, renderer);
        }
    }
}

// Parts are called in table order for every stage, teardown included, so a part that relies on
// another must follow it in the table at shutdown too.
void NotifyRuntimeParts(Runtime& runtime, RuntimeStage stage) {
    const EngineComposition& engine = GetEngineComposition();
    for (size_t i = 0; i < engine.partCount; ++i) {
        engine.parts[i]->onStage(runtime, stage);
    }
}

// ----------------------------------------------------------------------------

void Runtime::Collect() {
    if (fVMContext) {
        fVMContext->CollectGarbage();
    }
    fRuntimeDisplay->CollectOrphanage(VMState());
}

void Runtime::ReleaseGPUResources() {
    fRuntimeDisplay->ReleaseGPUResources();
}

void Runtime::ReloadGPUResources() {
    fRuntimeDisplay->ReloadGPUResources();
    // Everything the stage must have clean before it draws is rebuilt for
    // the new GPU objects.
    fRuntimeDisplay->InvalidateStage();
}

// ----------------------------------------------------------------------------
// Forwarders to the display

void Runtime::WindowDidRotate(int orientation) {
    fRuntimeDisplay->SetOrientation(orientation);
}

void Runtime::WindowWillRotate(int orientation, bool animated) {
    fRuntimeDisplay->WillRotate(orientation, animated);
}

void Runtime::WindowSizeChanged() {
    fRuntimeDisplay->WindowSizeChanged();
}

void Runtime::ForceRender() {
    fRuntimeDisplay->ForceRender();
}

void Runtime::Restart() {
    fRuntimeDisplay->Restart();
}

void Runtime::Restart(int orientation) {
    fRuntimeDisplay->Restart(orientation);
}

int Runtime::ViewableContentWidth() const {
    return fRuntimeDisplay->ViewableContentWidth();
}

int Runtime::ViewableContentHeight() const {
    return fRuntimeDisplay->ViewableContentHeight();
}

int Runtime::DrawableWidth() const {
    return fRuntimeDisplay->DrawableWidth();
}

int Runtime::DrawableHeight() const {
    return fRuntimeDisplay->DrawableHeight();
}

bool Runtime::GetImageSuffix(String& out) const {
    return fRuntimeDisplay->GetImageSuffix(out);
}

bool Runtime::FindSuffixedImageFile(const char* filename, int baseDir, String& out) const {
    return fRuntimeDisplay->GetImageFilename(filename, baseDir, out);
}

uint64_t Runtime::RequestPlatform() const {
    return fPlatform.ReservedQuery();
}

// The mask may combine several bits. With fProperties at 0xC, clearing kIsMainLoaded (0x8) leaves
// 0x4. IsProperty is true when at least one bit of its mask is set.
void Runtime::SetProperty(uint16_t mask, bool value) {
    fProperties = value ? (fProperties | mask) : (fProperties & ~mask);
}

void Runtime::SetSuspendOverrides(uint32_t mask, bool value) {
    fSuspendOverrides = value ? (fSuspendOverrides | mask) : (fSuspendOverrides & ~mask);
}

int Runtime::PushLaunchArgs(bool create) {
    lua_State* L = VMState();
    if (fLaunchArgsRef != LUA_NOREF) {
        lua_rawgeti(L, LUA_REGISTRYINDEX, fLaunchArgsRef);
    } else if (create) {
        lua_newtable(L);
        // luaL_ref pops what it stores, so a copy is referenced and the table itself stays on the
        // stack for the caller.
        lua_pushvalue(L, -1);
        fLaunchArgsRef = luaL_ref(L, LUA_REGISTRYINDEX);
    } else {
        lua_pushnil(L);
    }
    return 1;
}

void Runtime::ReleaseLaunchArgs() {
    if (lua_State* L = VMState()) {
        // luaL_unref ignores LUA_NOREF, so releasing twice, or before a table was made, does
        // nothing.
        luaL_unref(L, LUA_REGISTRYINDEX, fLaunchArgsRef);
    }
    fLaunchArgsRef = LUA_NOREF;
}

// ----------------------------------------------------------------------------
// Cached resources: a table in the registry under this runtime's address
// maps each key to its resource.

namespace {

// Pushes the resource table; creates it when asked, else pushes nil when
// there is none.
void PushResourceTable(lua_State* L, const void* owner, bool create) {
    // The owner's address is the key, so several runtimes can share one registry without mixing
    // their tables. Exactly one value is left on the stack in every case.
    lua_pushlightuserdata(L, const_cast<void*>(owner));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1) && create) {
        lua_pop(L, 1);
        lua_newtable(L);
        lua_pushlightuserdata(L, const_cast<void*>(owner));
        lua_pushvalue(L, -2);
        lua_rawset(L, LUA_REGISTRYINDEX);
    }
}

} // namespace

CachedResource* Runtime::GetResource(const char* key) const {
    lua_State* L = VMState();
    if (!key || !L) {
        return nullptr;
    }
    PushResourceTable(L, this, false);
    CachedResource* result = nullptr;
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, key);
        // A missing key yields nil, for which lua_touserdata returns NULL. A lookup does not count
        // as use; callers that want that call MarkUsed.
        result = static_cast<CachedResource*>(lua_touserdata(L, -1));
        lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return result;
}

void Runtime::SetResource(CachedResource* resource, const char* key) {
    lua_State* L = VMState();
    if (!L || !key) {
        return;
    }
    PushResourceTable(L, this, true);
    if (resource) {
        // Light userdata is a bare pointer: the table neither owns the resource nor keeps it
        // alive.
        lua_pushlightuserdata(L, resource);
        lua_setfield(L, -2, key);
        MarkUsed(resource);
    } else {
        lua_getfield(L, -1, key);
        // A null resource removes the entry. The old resource must leave the list before its key
        // is cleared, as the table is how it is found.
        if (CachedResource* existing = static_cast<CachedResource*>(lua_touserdata(L, -1))) {
            existing->Unlink();
        }
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_setfield(L, -2, key);
    }
    lua_pop(L, 1);
}

void Runtime::MarkUsed(CachedResource* resource) {
    if (!resource || !fCachedResources) {
        return;
    }
    // Unlinking first moves a resource that is already listed instead of inserting it twice; its
    // new place is directly before the anchor node.
    resource->Unlink();
    resource->InsertBefore(fCachedResources);
}

int Runtime::ArchivePackageLoader(lua_State* L) {
    const char* name = luaL_checkstring(L, 1);
    const Runtime* runtime = static_cast<const Runtime*>(lua_touserdata(L, lua_upvalueindex(1)));
    const Archive* archive = runtime ? runtime->GetArchive() : nullptr;
    // The name is used as given, dots included: "a.b" looks for "a.b.lu".
    const char* resource = lua_pushfstring(L, "%s.lu", name);
    const int top = lua_gettop(L);
    if (archive) {
        // Zero means success, and the value the archive left on top goes back to require as the
        // module's loader.
        if (0 == archive->LoadResource(L, resource)) {
            return 1;
        }
        // Only a string pushed above top is taken as the archive's error; otherwise the generic
        // message below is used. Returning a string tells require to go on to its next loader and
        // to add the text to its final error, hence the leading line break and tab.
        if (lua_gettop(L) > top && lua_isstring(L, -1)) {
            lua_pushfstring(L, "\n\t%s", lua_tostring(L, -1));
            return 1;
        }
    }
    lua_pushfstring(L, "\n\tresource (%s) does not exist in archive", resource);
    return 1;
}

void Runtime::Begin() const {
    fPlatform.BeginRuntime(*this);
}

void Runtime::End() const {
    fPlatform.EndRuntime(*this);
}

// ----------------------------------------------------------------------------

RuntimeGuard::RuntimeGuard(Runtime& runtime) : fRuntime(runtime) {
    fRuntime.fPlatform.BeginRuntime(fRuntime);
}

RuntimeGuard::~RuntimeGuard() {
    // Orphans are collected before EndRuntime so that this work stays inside the platform's
    // bracket. Guards nest when an event is dispatched during a frame, so a collection can also
    // run in the middle of that frame.
    if (fRuntime.fRuntimeDisplay) {
        fRuntime.fRuntimeDisplay->Collect(fRuntime.VMState());
    }
    fRuntime.fPlatform.EndRuntime(fRuntime);
}

} // namespace Vun
