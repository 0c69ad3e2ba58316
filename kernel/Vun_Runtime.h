// The engine instance that hosts one game: owns the display, the Lua context,
// the scheduler, the archive, the frame timer and the cached-resource list,
// holds the state the engine's parts keep for it (the physics world, the sound
// player) and drives them frame by frame.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaResource.h"
#include "Vun_MCallback.h"
#include "Vun_MCriticalSection.h"
#include "Vun_MFrameHook.h"
#include "Vun_String.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class Archive;
class CachedResource;
class Display;
class LuaContext;
class MEvent;
class MPlatform;
class MRuntimeDisplay;
class MRuntimeDelegate;
class PhysicsWorld;
class PlatformOpenALPlayer;
class PlatformTimer;
class Renderer;
class Scheduler;

class Runtime : public MCallback,
                public MCachedResourceLibrary,
                public MCriticalSection,
                public MFrameHook {
public:
    enum State : int8_t {
        kNeverStarted = -1,
        kRunning = 0,
        kSuspended = 1,
    };

    enum Property : uint16_t {
        kIsOrientationLocked = 0x1,
        kIsApplicationLoaded = 0x4,
        kIsMainLoaded = 0x8,
        kExitOnError = 0x20,
        kShowRuntimeErrors = 0x40,
        kIsParserAvailable = 0x80,
        kDefersFirstTick = 0x200,
        kIsRenderingDisabled = 0x400,
        kUsesScriptFiles = 0x800,
        kShowRuntimeErrorsSet = 0x4000,
    };

    // Suspend overrides: reasons to keep parts of the application running
    // in the background. Any bit keeps the platform's Suspend hook quiet.
    enum SuspendOverride : uint32_t {
        kBackgroundAudio = 0x1,
        kBackgroundLocation = 0x2,
        kBackgroundHost = 0x8,
    };

    struct LaunchOptions {
        enum { kNoAudio = 0x4 };
        int32_t flags = 0;
        int32_t orientation = 1;
        int32_t width = -1;
        int32_t height = -1;
    };

    // callback is what the frame timer fires; the runtime itself when NULL.
    explicit Runtime(const MPlatform& platform, MCallback* callback = nullptr);
    ~Runtime() override;

    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Start-up: prepares the Lua world, opens the archive, runs the game's
    // configuration, initialises the display and queues the main task.
    // Returns 0 started, 1 failed, 2 refused by the delegate.
    uint8_t LoadApplication(const LaunchOptions& options);
    uint8_t LoadApplication(int32_t flags, int32_t orientation);
    // Runs the configuration chunk; 1 with application.content on the stack,
    // else 0 with nothing pushed.
    int LoadConfig(lua_State* L);
    // Reads the content keys of the table at the top of the stack.
    void ReadContent(lua_State* L);
    // Opens the archive and puts its package loader before package.preload.
    void OpenArchive(const char* path);
    void ApplyLaunchSize(const LaunchOptions& options, lua_State* L, int index);
    // Pops one value and sets the global `application` to nil.
    void ClearApplication(lua_State* L);
    // Reads the plugin entries of the game's "build.settings" (run in a
    // separate state) into an array of records in the main state.
    void ReadPluginSettings(const char* source);
    // Pushes that array, nil when there is none.
    void PushPluginSettings(lua_State* L) const;

    // Run loop and frames.
    void BeginRunLoop();
    void operator()() override;
    void Render();

    // Events.
    void DispatchEvent(const MEvent& event);
    void DispatchSystemEvent(int type);
    void DispatchInternalSystemEvent(int type);

    // Application life cycle.
    void Suspend(bool sendEvents = true);
    void Resume(bool sendEvents = true);
    void DispatchSuspendEvents();
    void DispatchResumeEvents();
    void SuspendClock(bool withServices);

    // Time since construction, suspended time excluded.
    uint64_t GetElapsedTicks() const;
    double GetElapsedMS() const;

    // Memory warning: a full Lua collection, then all orphans at once.
    void Collect();

    void ReleaseGPUResources();
    // Reloads the display's GPU resources and has the whole stage rebuilt.
    void ReloadGPUResources();

    // The host's window and content-size changes, forwarded to the display.
    void WindowDidRotate(int orientation);
    void WindowWillRotate(int orientation, bool animated);
    void WindowSizeChanged();
    void ForceRender();
    void Restart();
    void Restart(int orientation);
    int ViewableContentWidth() const;
    int ViewableContentHeight() const;
    int DrawableWidth() const;
    int DrawableHeight() const;
    // The image suffix for the current content scale; false when none.
    bool GetImageSuffix(String& out) const;
    // The first suffixed variant of filename that exists in baseDir; false
    // when none does or no suffix applies.
    bool FindSuffixedImageFile(const char* filename, int baseDir, String& out) const;
    // What the platform's reserved query answers (0 unless a host says more).
    uint64_t RequestPlatform() const;

    // Property bits and suspend overrides.
    void SetProperty(uint16_t mask, bool value);
    bool IsProperty(uint16_t mask) const { return (fProperties & mask) != 0; }
    uint16_t GetProperties() const { return fProperties; }
    void SetSuspendOverrides(uint32_t mask, bool value);
    uint32_t GetSuspendOverrides() const { return fSuspendOverrides; }
    void SetShowMessage(bool value) { fShowMessage = value; }
    bool GetShowMessage() const { return fShowMessage; }
    bool HasPlugins() const { return fPluginCount > 0; }

    // The launch-arguments table.
    int PushLaunchArgs(bool create);
    void ReleaseLaunchArgs();

    // MCachedResourceLibrary
    CachedResource* GetResource(const char* key) const override;
    void SetResource(CachedResource* resource, const char* key) override;
    Vun_Allocator& Allocator() const override { return *fAllocator; }
    void MarkUsed(CachedResource* resource) override;

    // MCriticalSection: the platform's runtime hooks.
    void Begin() const override;
    void End() const override;

    // MFrameHook: advances the engine's parts (physics, sound) to the
    // elapsed time.
    void Step(Display& display) override;
    // The engine's parts draw over the scene in the hybrid and debug draw
    // modes (the physics' bodies).
    void DrawDebug(Renderer& renderer);

    // Accessors.
    const MPlatform& Platform() const { return fPlatform; }
    Display& GetDisplay() const { return *fDisplay; }
    // The display as the runtime drives it (the same object).
    MRuntimeDisplay& GetRuntimeDisplay() const { return *fRuntimeDisplay; }
    LuaContext* VMContext() const { return fVMContext; }
    lua_State* VMState() const;
    Scheduler& GetScheduler() const { return *fScheduler; }
    PhysicsWorld& GetPhysicsWorld() const { return *fPhysicsWorld; }
    void SetPhysicsWorld(PhysicsWorld* world) { fPhysicsWorld = world; }
    PlatformTimer* GetTimer() const { return fTimer; }
    Archive* GetArchive() const { return fArchive; }
    void SetArchive(Archive* archive) { fArchive = archive; }
    PlatformOpenALPlayer* GetAudioPlayer() const { return fAudioPlayer; }
    void SetAudioPlayer(PlatformOpenALPlayer* player) { fAudioPlayer = player; }
    uint8_t GetFPS() const { return fFPS; }
    void SetFPS(uint8_t fps) { fFPS = fps; }
    State GetState() const { return static_cast<State>(fState); }
    bool IsSuspended() const { return fState == kSuspended; }
    uint32_t GetFrame() const { return fFrame; }
    MRuntimeDelegate* GetDelegate() const { return fDelegate; }
    void SetDelegate(MRuntimeDelegate* delegate) { fDelegate = delegate; }
    const String& GetLaunchAnalytics() const { return fLaunchAnalytics; }
    String& GetLaunchAnalytics() { return fLaunchAnalytics; }

    // The package loader that finds modules in this runtime's archive
    // (upvalue 1: the runtime). Without an archive, modules are simply not
    // in it.
    static int ArchivePackageLoader(lua_State* L);

    // Recursion guard of the script-error policy.
    bool IsInErrorHandler() const { return fInErrorHandler; }
    void SetInErrorHandler(bool value) { fInErrorHandler = value; }

private:
    class LoadMainTask;
    // The main task: the delegate's hooks around the main chunk and
    // "applicationStart".
    void LoadMain();

    String fLaunchAnalytics;
    Vun_Allocator* fAllocator;
    const MPlatform& fPlatform;
    uint64_t fStartTime;
    uint64_t fSuspendedTime;
    uint64_t fSuspendStartTime;
    CachedResource* fCachedResources;
    // Made by the engine's composition; fDisplay is the same object.
    MRuntimeDisplay* fRuntimeDisplay;
    Display* fDisplay;
    LuaContext* fVMContext;
    PlatformTimer* fTimer;
    Scheduler* fScheduler;
    Archive* fArchive;
    PhysicsWorld* fPhysicsWorld;
    PlatformOpenALPlayer* fAudioPlayer;
    uint8_t fFPS;
    int8_t fState;
    uint16_t fProperties;
    uint32_t fSuspendOverrides;
    uint32_t fFrame;
    int32_t fLaunchArgsRef;
    const char* fPluginSettingsSource;
    int32_t fPluginSettingsRef;
    int32_t fPluginCount;
    MRuntimeDelegate* fDelegate;
    bool fShowMessage;
    bool fInErrorHandler;

    friend class RuntimeGuard;
};

// The dispatch bracket around every entry of the platform into Lua: the
// platform's BeginRuntime on entry; on exit, also when the work throws, the
// display's orphan collection and the platform's EndRuntime.
class RuntimeGuard {
public:
    explicit RuntimeGuard(Runtime& runtime);
    ~RuntimeGuard();

    RuntimeGuard(const RuntimeGuard&) = delete;
    RuntimeGuard& operator=(const RuntimeGuard&) = delete;

private:
    Runtime& fRuntime;
};

} // namespace Vun
