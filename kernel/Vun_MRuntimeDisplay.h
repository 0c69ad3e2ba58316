// The display as its runtime drives it: made for each runtime where the
// engine is put together, set up from the game's configuration, updated and
// drawn each frame, told of the window's changes and torn down with the
// runtime. The kernel knows the display through this alone.
#pragma once

struct lua_State;

namespace Vun {

class Display;
class MFrameHook;
class StageObject;
class String;

class MRuntimeDisplay {
public:
    virtual ~MRuntimeDisplay() = default;

    // The display model behind this interface.
    virtual Display& GetDisplay() = 0;

    // Start-up: the content settings of the table at configIndex, then the
    // renderer; false when it was set up before.
    virtual bool Initialize(lua_State* L, int configIndex, int orientation) = 0;
    virtual void SetMultisampleEnabled(bool on) = 0;
    virtual void SetFrameHook(MFrameHook* hook) = 0;
    virtual void UpdateOrigins() = 0;
    virtual void Teardown() = 0;

    // Frames.
    virtual void Update() = 0;
    virtual void Render() = 0;
    virtual void ForceRender() = 0;
    virtual void Restart() = 0;
    virtual void Restart(int orientation) = 0;

    // The orphaned objects: Collect after each entry into Lua (not
    // re-entrant); CollectOrphanage at once, whatever is under way (a memory
    // warning).
    virtual void Collect(lua_State* L) = 0;
    virtual void CollectOrphanage(lua_State* L) = 0;

    // GPU objects lost and made again with the GL context; after a reload
    // the whole stage is rebuilt before it draws (InvalidateStage).
    virtual void ReleaseGPUResources() = 0;
    virtual void ReloadGPUResources() = 0;
    virtual void InvalidateStage() = 0;

    // The window.
    virtual void SetOrientation(int orientation) = 0;
    virtual void WillRotate(int orientation, bool animated) = 0;
    virtual void WindowSizeChanged() = 0;
    virtual int ViewableContentWidth() const = 0;
    virtual int ViewableContentHeight() const = 0;
    virtual int DrawableWidth() const = 0;
    virtual int DrawableHeight() const = 0;
    virtual float GetContentScaleX() const = 0;
    virtual bool GetImageSuffix(String& out) const = 0;
    virtual bool GetImageFilename(const char* filename, int baseDir, String& out) const = 0;

    // The stage, and its Lua proxy pushed (made on first use; nil when it
    // has none).
    virtual StageObject* GetStage() const = 0;
    virtual void PushStage(lua_State* L, StageObject& stage) = 0;
};

} // namespace Vun
