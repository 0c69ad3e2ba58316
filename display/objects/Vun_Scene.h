// Renders one frame of the stage and owns the stages that hold every display
// object: the current stage, the offscreen stage, the two orphanages and the
// overlay. Decides whether a frame needs drawing at all, runs the per-frame
// updatables and releases what was let go: CPU resources after 4 to 8
// frames, orphaned display objects every 32nd frame.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_Array.h"

#include <cstdint>
#include <set>

struct lua_State;

namespace Vun {

class CPUResource;
class DisplayObject;
class Display;
class PlatformSurface;
class ProfilingScope;
class Renderer;
class StageObject;

// Something that changes every frame (emitters, particle systems): while
// registered, the scene draws every frame.
class MUpdatable {
public:
    virtual void QueueUpdate() = 0;

protected:
    ~MUpdatable() = default;
};

class Scene {
public:
    Scene(Vun_Allocator* allocator, Display& display);
    ~Scene();

    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    // Draws the frame when needed, then collects. True when it drew. The
    // steps are marked in profile when one is given.
    bool Render(Renderer& renderer, PlatformSurface* surface, ProfilingScope* profile = nullptr);
    // Draws object alone (captures); only objects of the current stage.
    // True when it drew.
    bool RenderOffscreen(Renderer& renderer, PlatformSurface* surface, DisplayObject& object);

    void Invalidate() { fIsClean = false; }
    bool IsClean() const { return fIsClean; }

    // The resource is deleted 4 to 8 frames from now.
    void QueueRelease(CPUResource* resource);
    // The per-frame collection; once per Render, drawn or not.
    void Collect();

    void AddUpdatable(MUpdatable* updatable) { fUpdatables.insert(updatable); }
    void RemoveUpdatable(MUpdatable* updatable) { fUpdatables.erase(updatable); }
    size_t GetUpdatableCount() const { return fUpdatables.size(); }
    void RunUpdatables();

    StageObject* GetStage() const { return fStage; }
    StageObject* GetOffscreenStage() const { return fOffscreenStage; }
    StageObject* GetOrphanage() const { return fOrphanage; }
    StageObject* GetHitTestOrphanage() const { return fHitTestOrphanage; }
    StageObject* GetOverlay() const { return fOverlay; }
    Display& GetDisplay() const { return fDisplay; }

    uint8_t GetFrameCounter() const { return fCounter; }
    int32_t GetPendingReleaseCount() const { return fFrontResources->Length() + fBackResources->Length(); }

private:
    Display& fDisplay;
    PtrArray<CPUResource>* fFrontResources;
    PtrArray<CPUResource>* fBackResources;
    StageObject* fStage;
    StageObject* fOffscreenStage;
    StageObject* fOrphanage;
    StageObject* fHitTestOrphanage;
    StageObject* fOverlay;
    bool fIsClean;
    uint8_t fCounter;
    std::set<MUpdatable*> fUpdatables;
};

} // namespace Vun
