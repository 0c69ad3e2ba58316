// The per-runtime display manager.
//
// For now this is the small core that the runtime drives every frame: the
// frame hook, the per-frame update and render entry points and the orphan
// collection. The scene, renderer, stream and Lua libraries join it later.
#pragma once

struct lua_State;

namespace Vun {

class GroupObject;
class MFrameHook;
class Runtime;
class StageObject;

class Display {
public:
    explicit Display(Runtime& owner);
    virtual ~Display();

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // Reads the content settings of the table at configIndex; once only.
    virtual bool Initialize(lua_State* L, int configIndex, int orientation);
    virtual void Teardown();
    virtual void UpdateOrigins();

    // One frame: the frame hook, then the per-frame events.
    virtual void Update();
    virtual void Render();
    virtual void ForceRender();
    virtual void Invalidate();

    virtual StageObject* GetStage() const;
    virtual GroupObject* GetOrphanage() const;

    virtual void ReleaseGPUResources();
    virtual void ReloadGPUResources();

    // Finalizes and deletes the orphaned display objects; not re-entrant.
    void Collect(lua_State* L);

    void SetFrameHook(MFrameHook* hook) { fFrameHook = hook; }
    MFrameHook* GetFrameHook() const { return fFrameHook; }

    Runtime& GetRuntime() const { return fOwner; }
    lua_State* GetLuaState() const;

    // How often each entry ran; for the runtime's own checks.
    unsigned int GetUpdateCount() const { return fUpdateCount; }
    unsigned int GetRenderCount() const { return fRenderCount; }
    unsigned int GetCollectCount() const { return fCollectCount; }

private:
    Runtime& fOwner;
    MFrameHook* fFrameHook;
    bool fIsInitialized;
    bool fIsCollecting;
    unsigned int fUpdateCount;
    unsigned int fRenderCount;
    unsigned int fCollectCount;
};

} // namespace Vun
