// The per-runtime display manager. Owns the renderer, the scene with its
// stages, the display stream that does the content scaling and the screen
// surface the host gives it; reads the content settings of the game's
// configuration, runs the per-frame updates and events, draws frames and
// answers the content-size and coordinate questions of the display library.
#pragma once

#include "Vun_DisplayDefaults.h"
#include "Vun_MRuntimeDisplay.h"
#include "Vun_MTextureFactoryOwner.h"
#include "Vun_Program.h"
#include "Vun_Rect.h"
#include "Vun_String.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class BitmapPaint;
class CPUResource;
class DisplayObject;
class GLDisplayStream;
class GroupObject;
class MCPUResourceObserver;
class MFrameHook;
class PlatformSurface;
class Profiling;
class Renderer;
class Runtime;
class Scene;
class ShaderFactory;
class SpritePlayer;
class StageObject;
class Texture;
class TextureFactory;

class Display final : public MTextureFactoryOwner, public MRuntimeDisplay {
public:
    enum DrawMode : uint8_t {
        kForceRenderDrawMode = 0,
        kNormalDrawMode = 1,
        kWireframeDrawMode = 2,
        kHybridDrawMode = 3,
        kDebugDrawMode = 4,
    };

    explicit Display(Runtime& owner);
    ~Display() override;

    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;

    // The screen surface of the host; the display owns it. The renderer can
    // only be made once there is one (and its GL context is current).
    void SetSurface(PlatformSurface* surface);
    PlatformSurface* GetSurface() const { return fSurface; }

    // Reads the content settings of the table at configIndex (0: none) and
    // creates the renderer; once only (false when the renderer exists).
    bool Initialize(lua_State* L, int configIndex, int orientation) override;
    void Teardown() override;
    void UpdateOrigins() override;
    void Restart() override;
    void Restart(int orientation) override;
    virtual void SetContentSize(int width, int height);

    // One frame: sprites, updatables, the frame hook, "enterFrame" and
    // "lateUpdate".
    void Update() override;
    void Render() override;
    void ForceRender() override;
    void Invalidate() override;

    // Renders an object, a region (content units) or the whole screen into
    // a new texture and returns a bitmap paint over it; readPixels also
    // reads the pixels into the paint's bitmap, outPixel receives the
    // region's first pixel. Null when the region is empty or has no pixels.
    // Vun_DisplayCapture.cpp.
    virtual BitmapPaint* Capture(DisplayObject* object, const Rect* bounds, bool readPixels, bool unpremultiply,
                                 bool cropToScreen, const uint32_t* backgroundColor, uint8_t* outPixel);
    BitmapPaint* CaptureScreen(bool readPixels, bool unpremultiply);
    BitmapPaint* CaptureBounds(const Rect& bounds, bool readPixels, bool unpremultiply);
    BitmapPaint* CaptureObject(DisplayObject& object, bool readPixels, bool unpremultiply, bool cropToScreen);
    BitmapPaint* CaptureSave(DisplayObject& object, bool cropToScreen, bool unpremultiply,
                             const uint32_t* backgroundColor);
    // The colour (r, g, b, a) of the 1 x 1 content rectangle centred on (x, y).
    bool ColorSample(float x, float y, uint8_t outPixel[4]);

    StageObject* GetStage() const override;
    // Marks everything the stage must have clean before it draws as dirty.
    void InvalidateStage() override;
    void PushStage(lua_State* L, StageObject& stage) override;
    virtual StageObject* GetOffscreenStage() const;
    virtual StageObject* GetOverlay() const;
    virtual GroupObject* GetOrphanage() const;
    virtual GroupObject* GetHitTestOrphanage() const;

    void ReleaseGPUResources() override;
    void ReloadGPUResources() override;

    // The image suffix for the current content scale; false when none.
    bool GetImageSuffix(String& out) const override;
    virtual bool PushImageSuffixTable(lua_State* L) const;
    // The first suffixed name of filename (largest scale first) that exists
    // in baseDir; false when none does or no suffix applies.
    bool GetImageFilename(const char* filename, int baseDir, String& out) const override;

    // Content size, screen and conversions.
    virtual int ScreenWidth() const;
    virtual int ScreenHeight() const;
    int ViewableContentWidth() const override;
    int ViewableContentHeight() const override;
    virtual float ActualContentWidth() const;
    virtual float ActualContentHeight() const;
    int DrawableWidth() const override;
    int DrawableHeight() const override;
    virtual int PixelWidth() const;
    virtual int PixelHeight() const;
    virtual int ContentWidth() const;
    virtual int ContentHeight() const;
    virtual int PixelsCoveringContentWidth() const;
    virtual int PixelsCoveringContentHeight() const;
    // Content units per pixel of the surface.
    float GetContentScaleX() const override;
    virtual float GetContentScaleY() const;
    // Content units per point of the surface (the content scale times its
    // pixels per point): native views and the web popup are laid out in the
    // view's points.
    void GetContentScaleFactors(float& sx, float& sy) const;
    virtual float GetXOriginOffset() const;
    virtual float GetYOriginOffset() const;
    virtual void SetScaleMode(int mode, float screenWidth, float screenHeight);
    virtual int GetScaleMode() const;
    virtual void ContentToScreen(int& x, int& y) const;
    virtual void ContentToScreen(float& x, float& y, float& width, float& height) const;
    virtual void ContentToScreen(int& x, int& y, int& width, int& height) const;
    virtual void ContentToPixels(int& x, int& y, int& width, int& height) const;
    virtual void GetContentToScreenScale(float& sx, float& sy) const;
    virtual void GetContentRect(Rect& rect) const;
    virtual const Rect& GetScreenContentBounds() const;

    // Orientation.
    void SetOrientation(int orientation) override;
    void WillRotate(int orientation, bool animated) override;
    void WindowSizeChanged() override;
    virtual bool HasWindowSizeChanged() const;
    virtual int GetRelativeOrientation() const;
    // A point of the surface (pixels) to the screen as the content sees it:
    // turned back when the content is turned against the surface.
    void SurfaceToScreen(float& x, float& y) const;
    virtual int GetLaunchOrientation() const;
    virtual int GetOrientation() const;
    virtual int GetSurfaceOrientation() const;

    // Finalizes and deletes the orphaned display objects; not re-entrant.
    void Collect(lua_State* L) override;
    // The same at once, also while a collection is under way.
    void CollectOrphanage(lua_State* L) override;

    void SetFrameHook(MFrameHook* hook) override { fFrameHook = hook; }
    MFrameHook* GetFrameHook() const { return fFrameHook; }

    Runtime& GetRuntime() const { return fOwner; }
    Display& GetDisplay() override { return *this; }
    lua_State* GetLuaState() const;
    Vun_Allocator* GetAllocator() const;
    uint64_t GetElapsedTicks() const;
    double GetElapsedMS() const;

    const DisplayDefaults& GetDefaults() const { return fDefaults; }
    DisplayDefaults& GetDefaults() { return fDefaults; }
    const ProgramHeader& GetProgramHeader() const { return fProgramHeader; }

    Scene& GetScene() const { return *fScene; }
    // The resource is deleted 4 to 8 frames from now.
    void QueueRelease(CPUResource* resource) override;
    TextureFactory& GetTextureFactory() const { return *fTextureFactory; }
    SpritePlayer& GetSpritePlayer() const { return *fSpritePlayer; }
    // The frame-profiling lists ("update", "render" and the scripts' own).
    Profiling& GetProfiling() const { return *fProfiling; }
    Renderer* GetRenderer() const { return fRenderer; }
    // Made by Initialize; null before.
    ShaderFactory* GetShaderFactory() const { return fShaderFactory; }
    GLDisplayStream& GetStream() const { return *fStream; }

    uint8_t GetDrawMode() const { return fDrawMode; }
    void SetDrawMode(uint8_t mode) { fDrawMode = mode; }
    bool IsMultisampleEnabled() const { return fMultisample; }
    void SetMultisampleEnabled(bool on) override { fMultisample = on; }
    void SetWireframeEnabled(bool on);

    // Seconds between the last two Render calls.
    float GetFrameDelta() const { return fFrameDelta; }
    // Column-major content-to-clip projection of the scene.
    void GetProjection(float out[16]) const;

    // The 8 x 8 mask of containers: a 4 x 4 white square in a black border.
    Texture* GetContainerMaskTexture();

    // How often each entry ran; for the runtime's own checks.
    unsigned int GetUpdateCount() const { return fUpdateCount; }
    unsigned int GetRenderCount() const { return fRenderCount; }
    unsigned int GetCollectCount() const { return fCollectCount; }
    // Frames actually drawn (a clean scene draws none).
    unsigned int GetDrawCount() const { return fDrawCount; }

private:
    void ReadContentSettings(lua_State* L, int configIndex);
    void RunImageSuffixChunk(lua_State* L, int configIndex);

private:
    Runtime& fOwner;
    MFrameHook* fFrameHook;
    DisplayDefaults fDefaults;
    float fFrameDelta;
    uint64_t fLastRenderTime;
    Renderer* fRenderer;
    MCPUResourceObserver* fResourceObserver;
    ProgramHeader fProgramHeader;
    ShaderFactory* fShaderFactory;
    SpritePlayer* fSpritePlayer;
    TextureFactory* fTextureFactory;
    Scene* fScene;
    Profiling* fProfiling;
    GLDisplayStream* fStream;
    PlatformSurface* fSurface;
    Texture* fContainerMaskTexture;
    int32_t fImageSuffixRef;
    uint8_t fDrawMode;
    bool fMultisample;
    bool fIsCollecting;
    bool fIsInitialized;
    unsigned int fUpdateCount;
    unsigned int fRenderCount;
    unsigned int fCollectCount;
    unsigned int fDrawCount;
};

} // namespace Vun
