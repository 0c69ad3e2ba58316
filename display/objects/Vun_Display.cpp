/*
 * Joins a runtime's scene, surface, renderer, textures, sprite player and content scaling into one
 * object and drives them frame by frame. The constructor builds the parts that work without a
 * screen; Initialize then adds the renderer, reads the content settings and makes the shader
 * factory. After that Update advances sprites and sends the frame events, and Render hands the
 * scene to the renderer. Questions of size, scale and orientation go mostly to the stream, which
 * is told of the surface when it is initialised, restarted or resized. Surface and renderer may
 * both be null, so they are tested before use.
 */
#include "Vun_Display.h"

#include "Vun_AbsoluteTime.h"
#include "Vun_CPUResourcePool.h"
#include "Vun_DisplayStream.h"
#include "Vun_Event.h"
#include "Vun_GLApi.h"
#include "Vun_GLRenderer.h"
#include "Vun_Lua.h"
#include "Vun_LuaChunk.h"
#include "Vun_LuaContext.h"
#include "Vun_MFrameHook.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformSurface.h"
#include "Vun_Profiling.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_Scene.h"
#include "Vun_ShaderFactory.h"
#include "Vun_SpritePlayer.h"
#include "Vun_StageObject.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"

#include <cmath>
#include <cstring>
#include <strings.h>
#include <string>
#include <utility>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

VUN_LUA_DECLARE_CHUNK(runtime);

namespace Vun {

namespace {

// Tolerance for taking a content scale as 1, in which case no image suffix is looked for. The
// comparison is strict, so the next float above 1 already counts as scaled.
constexpr float kEpsilon = 1.0f / 8388608.0f; // 2^-23

// Names match in either case. A null or unknown name gives kNone, which ReadContentSettings
// replaces by kZoomStretch when a content size is configured.
int ScaleModeForName(const char* name) {
    if (!name) return DisplayStream::kNone;
    if (0 == strcasecmp(name, "zoomEven")) return DisplayStream::kZoomEven;
    if (0 == strcasecmp(name, "zoomStretch")) return DisplayStream::kZoomStretch;
    if (0 == strcasecmp(name, "letterbox")) return DisplayStream::kLetterbox;
    if (0 == strcasecmp(name, "adaptive")) return DisplayStream::kAdaptive;
    return DisplayStream::kNone;
}

// Gives -1 for the low name, 1 for the high one and 0 for anything else, null included: with
// "left" and "right", "Right" gives 1 and "middle" gives 0.
int AlignmentForName(const char* name, const char* low, const char* high) {
    if (name) {
        if (0 == strcasecmp(name, low)) return -1;
        if (0 == strcasecmp(name, high)) return 1;
    }
    return 0;
}

// A missing or non-numeric field reads as 0. lua_isnumber also accepts numeric strings, so "320"
// works like 320, and fractions are cut off: 320.9 gives 320.
int IntegerField(lua_State* L, int index, const char* key) {
    lua_getfield(L, index, key);
    int value = 0;
    if (lua_isnumber(L, -1)) {
        const lua_Number n = lua_tonumber(L, -1);
        // Saturate: a configuration value must not overflow the conversion.
        if (n != n) {
            // NaN would fail both range tests below and reach the cast, whose result is undefined
            // for it.
            value = 0;
        } else if (n > 2147483647.0) {
            value = 2147483647;
        } else if (n < -2147483648.0) {
            // Written as a difference because 2147483648 itself does not fit in an int.
            value = -2147483647 - 1;
        } else {
            value = static_cast<int>(n);
        }
    }
    lua_pop(L, 1);
    return value;
}

// lua_tostring of a string value only (numbers are not names).
const char* StringField(lua_State* L, int index, const char* key) {
    // The pointer belongs to Lua, so use it before the field can be changed or the table
    // collected.
    lua_getfield(L, index, key);
    const char* value = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
    lua_pop(L, 1); // the table still holds the string
    return value;
}

} // namespace

// The renderer and the shader factory stay null here and wait for Initialize, which knows the
// surface and the settings. The other parts are made in the body, since GetAllocator goes through
// fOwner.
Display::Display(Runtime& owner)
    : fOwner(owner),
      fFrameHook(nullptr),
      fDefaults(),
      fFrameDelta(0.0f),
      fLastRenderTime(0),
      fRenderer(nullptr),
      fResourceObserver(nullptr),
      fProgramHeader(),
      fShaderFactory(nullptr),
      fSpritePlayer(nullptr),
      fTextureFactory(nullptr),
      fScene(nullptr),
      fProfiling(nullptr),
      fStream(nullptr),
      fSurface(nullptr),
      fContainerMaskTexture(nullptr),
      fImageSuffixRef(LUA_NOREF),
      fDrawMode(kNormalDrawMode),
      fMultisample(false),
      fIsCollecting(false),
      fIsInitialized(false),
      fUpdateCount(0),
      fRenderCount(0),
      fCollectCount(0),
      fDrawCount(0) {
    fSpritePlayer = new SpritePlayer(GetAllocator());
    fTextureFactory = new TextureFactory(*this, owner, fDefaults);
    fScene = new Scene(GetAllocator(), *this);
    fProfiling = new Profiling(GetAllocator());
    fStream = new GLDisplayStream(GetAllocator());
    // The host's screen; a platform without one leaves it to SetSurface.
    fSurface = owner.Platform().CreateScreenSurface();
}

Display::~Display() {
    // The last frame may still replay, and flush the surface, on the
    // renderer's thread.
    Renderer::WaitForReplay();
    // The registry slot can only be given back while the runtime still has a Lua state.
    if (LUA_NOREF != fImageSuffixRef) {
        if (lua_State* L = GetLuaState()) {
            luaL_unref(L, LUA_REGISTRYINDEX, fImageSuffixRef);
        }
        fImageSuffixRef = LUA_NOREF;
    }
    // The objects go first: while they are deleted they may still ask the
    // display about the content. They and the resources give their GPU
    // twins back to the renderer, which therefore goes last. Textures kept
    // only by the factory go before them, to wait in the scene's release
    // lists like everything else's.
    fTextureFactory->ReleaseByType(TextureResource::kTextureResourceAll);
    delete fScene;
    fScene = nullptr;
    // The objects' texture resources refer to the factory: after the scene.
    delete fTextureFactory;
    fTextureFactory = nullptr;
    delete fProfiling;
    fProfiling = nullptr;
    delete fSurface;
    fSurface = nullptr;
    delete fStream;
    fStream = nullptr;
    // Containers keep a plain pointer to this shared mask, so it goes after the scene that holds
    // them.
    delete fContainerMaskTexture;
    fContainerMaskTexture = nullptr;
    // Sprites leave the player when they are deleted with the scene.
    delete fSpritePlayer;
    fSpritePlayer = nullptr;
    // The effects' programs give their GPU twins back to the renderer.
    delete fShaderFactory;
    fShaderFactory = nullptr;
    // The renderer deletes its resource observer.
    delete fRenderer;
    fRenderer = nullptr;
    fResourceObserver = nullptr;
}

// Takes ownership: the old surface is deleted here, the new one by the next call or by the
// destructor. Passing the current surface must change nothing, or it would be deleted and then
// kept. The stream is not told here; Restart and WindowSizeChanged hand it the new surface.
void Display::SetSurface(PlatformSurface* surface) {
    if (surface == fSurface) {
        return;
    }
    // A frame replaying on the renderer's thread flushes the old surface.
    Renderer::WaitForReplay();
    delete fSurface;
    fSurface = surface;
}

Vun_Allocator* Display::GetAllocator() const {
    return &fOwner.Allocator();
}

lua_State* Display::GetLuaState() const {
    return fOwner.VMState();
}

uint64_t Display::GetElapsedTicks() const {
    return fOwner.GetElapsedTicks();
}

double Display::GetElapsedMS() const {
    return fOwner.GetElapsedMS();
}

// ----------------------------------------------------------------------------
// Initialisation

bool Display::Initialize(lua_State* L, int configIndex, int orientation) {
    // Works once per display. A second call returns false and leaves everything as it was.
    if (fIsInitialized) {
        return false;
    }
    // Set before the work starts, so a start without a screen counts as initialised too.
    fIsInitialized = true;

    // Drawing needs a screen and a GL context (whose entry points are loaded).
    if (fSurface && GLGetApi()) {
        // Without a surface or entry points fRenderer stays null, and Render then only collects.
        fRenderer = new GLRenderer(GetAllocator());
        fRenderer->Initialize();
        fResourceObserver = new CPUResourcePool(GetAllocator());
        fRenderer->SetCPUResourceObserver(fResourceObserver);
    }

    // Settings are read before the stream meets the surface, so content size and scale mode are in
    // place by then. The index must be positive: the reading pushes values, and a relative index
    // would then point at something else.
    if (L && configIndex > 0 && lua_istable(L, configIndex)) {
        ReadContentSettings(L, configIndex);
        // The stage was made with the scene in the constructor, before the configuration was
        // known, so the setting is passed on now.
        fScene->GetStage()->SetV1Compatibility(fDefaults.IsV1Compatibility());
    }

    if (fSurface) {
        fStream->Initialize(*fSurface, orientation);
    }

    // Comes last because the settings above may change both fDefaults and the precisions in
    // fProgramHeader.
    fShaderFactory = new ShaderFactory(GetAllocator(), fDefaults, fProgramHeader);
    return true;
}

// Reads the configuration table and leaves the stack as it was. Shader precision and compatibility
// are taken in any case; scale mode, image suffixes and alignment are applied only with a positive
// width and height. Precision may be one string or a table from type names to precisions.
void Display::ReadContentSettings(lua_State* L, int configIndex) {
    lua_getfield(L, configIndex, "shaderPrecision");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const ProgramHeader::Precision p = ProgramHeader::PrecisionForString(lua_tostring(L, -1));
        if (p != ProgramHeader::kInvalid) {
            fProgramHeader.SetPrecision(p);
        }
    } else if (lua_istable(L, -1)) {
        const int t = lua_gettop(L);
        // The pop sits in the loop header so that continue runs it too: it removes the value and
        // leaves the key for lua_next.
        for (lua_pushnil(L); lua_next(L, t); lua_pop(L, 1)) {
            // The key's type is tested before lua_tostring, which would turn a number key into a
            // string in place and confuse lua_next.
            if (lua_type(L, -2) != LUA_TSTRING || lua_type(L, -1) != LUA_TSTRING) {
                continue;
            }
            const ProgramHeader::Type type = ProgramHeader::TypeForString(lua_tostring(L, -2));
            const ProgramHeader::Precision p = ProgramHeader::PrecisionForString(lua_tostring(L, -1));
            // A negative type or an invalid precision skips this entry alone; the others still
            // count.
            if (type >= 0 && p != ProgramHeader::kInvalid) {
                fProgramHeader.SetPrecision(type, p);
            }
        }
    }
    lua_pop(L, 1);

    int width = IntegerField(L, configIndex, "width");
    int height = IntegerField(L, configIndex, "height");
    // A missing field reads as 0 and leaves the defaults alone, as does a fraction such as 0.5,
    // which is cut to 0.
    if (0 != IntegerField(L, configIndex, "graphicsCompatibility")) {
        fDefaults.SetV1Compatibility(true);
    }

    int mode = ScaleModeForName(StringField(L, configIndex, "scale"));
    // Adaptive content takes its size from the device and overrides the configured one, so the
    // configuration may leave width and height out. Without a surface the configured numbers
    // stand.
    if (DisplayStream::kAdaptive == mode && fSurface) {
        width = fSurface->GetUprightDeviceWidth();
        height = fSurface->GetUprightDeviceHeight();
    }

    // Both sides are needed: a configuration with a width but no height is treated as having no
    // content size.
    if (width > 0 && height > 0) {
        fStream->SetContentSize(width, height);
        // A size with a missing or unknown scale name is stretched to the screen.
        if (DisplayStream::kNone == mode) {
            mode = DisplayStream::kZoomStretch;
        }
        // The configured size is the upright one, and so is the screen it
        // is scaled onto, however the interface stands.
        int sw = 0;
        // Both stay 0 without a surface, and SetScaleMode is then given an empty screen.
        int sh = 0;
        if (fSurface) {
            DisplayStream::UprightPixelSize(*fSurface, sw, sh);
        }
        fStream->SetScaleMode(mode, static_cast<float>(sw), static_cast<float>(sh));

        // Since this runs only with a content size, a configuration without one keeps no suffix
        // table, and the image lookups return false.
        RunImageSuffixChunk(L, configIndex);

        fStream->SetAlignment(AlignmentForName(StringField(L, configIndex, "xAlign"), "left", "right"),
                              AlignmentForName(StringField(L, configIndex, "yAlign"), "top", "bottom"));
    }
}

// Loads and runs the runtime chunk, then calls the global _createImageSuffixTable with the
// configuration's imageSuffix table. The table it returns is kept in the registry for
// GetImageSuffix and GetImageFilename. If a step fails or a value has the wrong type,
// fImageSuffixRef stays LUA_NOREF and images are used without suffixes.
void Display::RunImageSuffixChunk(lua_State* L, int configIndex) {
    const int top = lua_gettop(L);
    int status = Vun_LuaLoadChunk_runtime(L);
    if (0 == status) {
        status = LuaContext::DoCall(L, 0, 0);
    } else {
        // A failed load leaves its error message on the stack in place of the chunk.
        lua_pop(L, 1);
    }
    if (0 == status) {
        lua_getglobal(L, "_createImageSuffixTable");
        lua_getfield(L, configIndex, "imageSuffix");
        // The function lies below its argument, which is the order a Lua call needs.
        if (lua_isfunction(L, -2) && lua_istable(L, -1)) {
            if (0 == LuaContext::DoCall(L, 1, 1)) {
                if (lua_istable(L, -1)) {
                    // luaL_ref pops the table and returns its registry key; the destructor gives
                    // the key back.
                    fImageSuffixRef = luaL_ref(L, LUA_REGISTRYINDEX);
                }
            }
        }
        // Clears the result or whatever was not used, then removes the global so that it does not
        // stay visible to scripts.
        lua_settop(L, top);
        lua_pushnil(L);
        lua_setglobal(L, "_createImageSuffixTable");
    }
    // Each path ends at the height it started from, which the caller's further reads of the
    // configuration count on.
    lua_settop(L, top);
}

void Display::Teardown() {
    fTextureFactory->TeardownExternals();
}

void Display::UpdateOrigins() {
    RuntimeGuard guard(fOwner);
    // A stream that has not been initialised is left alone, so calling this early does no harm.
    if (fStream->IsProperty(DisplayStream::kInitialized)) {
        fStream->UpdateOrigins();
    }
}

// Measures the surface again while keeping the present orientation.
void Display::Restart() {
    Restart(fStream->GetOrientation());
}

// The stream takes the surface first, as the origins are worked out from what it then holds.
void Display::Restart(int orientation) {
    if (fSurface) {
        fStream->Reinitialize(*fSurface, orientation);
    }
    UpdateOrigins();
}

// The new size is stored first; the restart then fits it to the surface.
void Display::SetContentSize(int width, int height) {
    fStream->SetContentSize(width, height);
    Restart();
}

// ----------------------------------------------------------------------------
// Frames

void Display::Update() {
    // The order is visible to scripts: sprites advance, queued updatables run, the hook steps, and
    // then come the frame event and the late update. A frame listener therefore sees sprites
    // already moved on for this frame. Without a Lua state the sprite and event steps are skipped
    // and the rest still runs.
    ++fUpdateCount;
    ProfilingScope profile(fProfiling, fProfiling->GetUpdateIndex());
    profile.AddEntry("Display::Update Begin");
    if (lua_State* L = GetLuaState()) {
        // The player gets whole milliseconds: 1234.9 is passed as 1234.
        fSpritePlayer->Run(L, static_cast<uint64_t>(GetElapsedMS()));
    }
    profile.AddEntry("Run sprite player");
    fScene->RunUpdatables();
    profile.AddEntry("Queue updatables");
    if (fFrameHook) {
        fFrameHook->Step(*this);
    }
    profile.AddEntry("Prepare for frame event");
    lua_State* L = GetLuaState();
    if (L) {
        FrameEvent::Constant().Dispatch(L, fOwner);
    }
    profile.AddEntry("FrameEvent");
    if (L) {
        LateUpdateEvent::Constant().Dispatch(L, fOwner);
    }
    profile.AddEntry("LateUpdate");
    // Cleared after both events, so the sums gather afresh until the end of the next update.
    ProfilingSum::ResetAll();
    profile.AddEntry("Display::Update End");
}

// Counts each call in fRenderCount but adds to fDrawCount only when the scene returns true, so the
// two may drift apart.
void Display::Render() {
    ++fRenderCount;
    ProfilingScope profile(fProfiling, fProfiling->GetRenderIndex());
    profile.AddEntry("Display::Render Begin");
    const uint64_t now = GetElapsedTicks();
    // The ticks are unsigned: if the clock has not moved on, a plain subtraction could wrap to a
    // huge number, so the difference is held at 0.
    const uint64_t elapsed = now > fLastRenderTime ? now - fLastRenderTime : 0;
    // Converted to seconds: 16667 microseconds become about 0.0167. As fLastRenderTime starts at
    // 0, the first delta covers all ticks elapsed so far.
    fFrameDelta = static_cast<float>(static_cast<double>(Vun_AbsoluteToMicroseconds(elapsed)) / 1000000.0);
    fLastRenderTime = now;
    if (fRenderer) {
        if (fScene->Render(*fRenderer, fSurface, &profile)) {
            ++fDrawCount;
        }
    } else {
        // No screen: nothing to draw, but releases and orphans keep their pace.
        fScene->Collect();
    }
    profile.AddEntry("Display::Render End");
}

// Draws at once, outside the usual pace. The scene is invalidated first so that it has cause to
// draw. fFrameDelta and fLastRenderTime are left alone, so the next Render measures from the last
// regular one.
void Display::ForceRender() {
    RuntimeGuard guard(fOwner);
    Invalidate();
    if (fRenderer && fScene->Render(*fRenderer, fSurface)) {
        ++fDrawCount;
    }
}

void Display::Invalidate() {
    fScene->Invalidate();
}

// The scene holds the resource in its release lists, since a frame still being drawn may use it.
void Display::QueueRelease(CPUResource* resource) {
    fScene->QueueRelease(resource);
}

StageObject* Display::GetStage() const {
    return fScene->GetStage();
}

// Sets the render flags on the stage object itself, where Invalidate marks the scene.
void Display::InvalidateStage() {
    if (StageObject* stage = GetStage()) {
        stage->Invalidate(DisplayObject::kRenderDirtyMask);
    }
}

StageObject* Display::GetOffscreenStage() const {
    return fScene->GetOffscreenStage();
}

StageObject* Display::GetOverlay() const {
    return fScene->GetOverlay();
}

GroupObject* Display::GetOrphanage() const {
    return fScene->GetOrphanage();
}

GroupObject* Display::GetHitTestOrphanage() const {
    return fScene->GetHitTestOrphanage();
}

void Display::ReleaseGPUResources() {
    if (fRenderer) {
        fRenderer->ReleaseGPUResources();
    }
}

// Releases the GPU side first, so that Initialize does not start on top of what was there before.
void Display::ReloadGPUResources() {
    if (fRenderer) {
        ReleaseGPUResources();
        fRenderer->Initialize();
    }
}

// Without a renderer the request is dropped, not remembered for later.
void Display::SetWireframeEnabled(bool on) {
    if (fRenderer) {
        fRenderer->SetWireframeEnabled(on);
    }
}

// A nested call, made while orphans are being collected, returns at once, so the orphanage is not
// walked again from inside its own walk. The flag must be cleared at the end or no later call
// would collect.
void Display::Collect(lua_State* L) {
    if (fIsCollecting) {
        return;
    }
    fIsCollecting = true;
    ++fCollectCount;
    fScene->GetOrphanage()->CollectOrphans(L, *fScene);
    fIsCollecting = false;
}

// The same walk as Collect, but it neither tests fIsCollecting nor adds to fCollectCount.
void Display::CollectOrphanage(lua_State* L) {
    fScene->GetOrphanage()->CollectOrphans(L, *fScene);
}

void Display::GetProjection(float out[16]) const {
    fStream->GetProjection(out);
}

// Made on first use and then shared by the containers; the display owns it and callers must not
// delete it. Nearest filtering keeps the clip edge hard, with no grey between white and black
// texels.
Texture* Display::GetContainerMaskTexture() {
    if (!fContainerMaskTexture) {
        auto* texture = new TextureBitmap(GetAllocator(), 8, 8, Texture::kLuminance, Texture::kNearest);
        texture->Allocate();
        if (std::uint8_t* pixels = texture->WriteAccess()) {
            for (int y = 0; y < 8; ++y) {
                for (int x = 0; x < 8; ++x) {
                    // Texels 2 to 5 are white, which is 2/8 = 0.25 to 6/8 = 0.75 of the texture.
                    // ContainerObject maps its rectangle onto exactly that span, so a change here
                    // needs the same change there. The black border is what hides pixels outside.
                    const bool inside = x >= 2 && x < 6 && y >= 2 && y < 6;
                    pixels[y * 8 + x] = inside ? 255 : 0;
                }
            }
        }
        fContainerMaskTexture = texture;
    }
    return fContainerMaskTexture;
}

// ----------------------------------------------------------------------------
// Image suffixes

bool Display::PushImageSuffixTable(lua_State* L) const {
    // Pushes one value when it returns true and nothing when it returns false; the caller removes
    // it.
    if (!L || LUA_NOREF == fImageSuffixRef) {
        return false;
    }
    lua_rawgeti(L, LUA_REGISTRYINDEX, fImageSuffixRef);
    return true;
}

// Walks the suffix table from its end and takes the first entry whose scale does not exceed the
// pixels per content unit. A content scale of 0.5 gives 2, so among scales 1.5, 2 and 3 it passes
// over 3 and takes 2. This is the largest fitting scale only if the table is in ascending order.
bool Display::GetImageSuffix(String& out) const {
    const float sx = GetContentScaleX();
    const float sy = GetContentScaleY();
    if (std::fabs(sx - 1.0f) < kEpsilon && std::fabs(sy - 1.0f) < kEpsilon) {
        return false;
    }
    lua_State* L = GetLuaState();
    if (!L || !PushImageSuffixTable(L)) {
        return false;
    }
    const int t = lua_gettop(L);
    // The horizontal scale alone decides, even when the vertical one differs.
    const double inverse = 1.0 / static_cast<double>(sx);
    bool found = false;
    for (int i = static_cast<int>(lua_objlen(L, t)); i >= 1 && !found; --i) {
        lua_rawgeti(L, t, i);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "scale");
            lua_getfield(L, -2, "suffix");
            // With both fields pushed, the scale is at -2 and the suffix at -1. An entry lacking
            // either is passed over.
            if (lua_isnumber(L, -2) && lua_type(L, -1) == LUA_TSTRING && lua_tonumber(L, -2) <= inverse) {
                out.Set(lua_tostring(L, -1));
                found = true;
            }
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    // Also drops the suffix table itself, which sits at t.
    lua_settop(L, t - 1);
    return found;
}

bool Display::GetImageFilename(const char* filename, int baseDir, String& out) const {
    const float sx = GetContentScaleX();
    const float sy = GetContentScaleY();
    if (!filename || (std::fabs(sx - 1.0f) < kEpsilon && std::fabs(sy - 1.0f) < kEpsilon)) {
        return false;
    }
    const char* dot = std::strrchr(filename, '.');
    lua_State* L = GetLuaState();
    // A name without a dot has no place to insert the suffix and is refused.
    if (!dot || !L || !PushImageSuffixTable(L)) {
        return false;
    }
    const int t = lua_gettop(L);
    const double inverse = 1.0 / static_cast<double>(sx);
    // The part before the last dot; dot still points at the extension with its dot, so joining
    // base, suffix and dot restores it.
    const std::string base(filename, static_cast<size_t>(dot - filename));
    bool found = false;
    for (int i = static_cast<int>(lua_objlen(L, t)); i >= 1 && !found; --i) {
        lua_rawgeti(L, t, i);
        if (lua_istable(L, -1)) {
            lua_getfield(L, -1, "scale");
            lua_getfield(L, -2, "suffix");
            if (lua_isnumber(L, -2) && lua_type(L, -1) == LUA_TSTRING && lua_tonumber(L, -2) <= inverse) {
                const std::string candidate = base + lua_tostring(L, -1) + dot;
                String path(GetAllocator());
                fOwner.Platform().PathForFile(candidate.c_str(), baseDir, MPlatform::kTestFileExists, path);
                // An empty path means that this candidate was not found, and the loop goes on.
                if (path.GetString() && path.GetString()[0]) {
                    // Gives back the name, not the resolved path, so it is still relative to
                    // baseDir.
                    out.Set(candidate.c_str());
                    found = true;
                }
            }
            lua_pop(L, 2);
        }
        lua_pop(L, 1);
    }
    lua_settop(L, t - 1);
    return found;
}

// ----------------------------------------------------------------------------
// Content size and conversions

// The stream keeps the surface's upright size; the screen's sides follow the
// content's axes, which a landscape orientation turns (as the scale factors).
int Display::ScreenWidth() const {
    // The scale is in content units per pixel. An upright surface of 1080 x 1920 held in landscape
    // is 1920 pixels across; at a scale of 0.25 that makes 480 units. Fractions are cut off.
    const bool turned = DisplayStream::IsLandscape(fStream->GetOrientation());
    const int pixels = turned ? fStream->GetSurfaceHeight() : fStream->GetSurfaceWidth();
    return static_cast<int>(static_cast<float>(pixels) * fStream->GetSx());
}

int Display::ScreenHeight() const {
    // The mirror of ScreenWidth: in landscape the surface's width runs down the content.
    const bool turned = DisplayStream::IsLandscape(fStream->GetOrientation());
    const int pixels = turned ? fStream->GetSurfaceWidth() : fStream->GetSurfaceHeight();
    return static_cast<int>(static_cast<float>(pixels) * fStream->GetSy());
}

int Display::ViewableContentWidth() const {
    // The smaller of screen and content: content 320 wide on a screen of 300 units shows 300, on
    // one of 360 it shows 320.
    const int screen = ScreenWidth();
    return screen < fStream->ContentWidth() ? screen : fStream->ContentWidth();
}

int Display::ViewableContentHeight() const {
    const int screen = ScreenHeight();
    return screen < fStream->ContentHeight() ? screen : fStream->ContentHeight();
}

float Display::ActualContentWidth() const {
    return fStream->ActualContentWidth();
}

float Display::ActualContentHeight() const {
    return fStream->ActualContentHeight();
}

// Without a surface the drawable and pixel sizes are 0, so test before dividing by them.
int Display::DrawableWidth() const {
    return fSurface ? fSurface->Width() : 0;
}

int Display::DrawableHeight() const {
    return fSurface ? fSurface->Height() : 0;
}

// The device's pixels as it is held upright, however the interface stands:
// configurations pick their content size from this aspect before they know
// the orientation.
int Display::PixelWidth() const {
    return fSurface ? fSurface->GetUprightWidth() : 0;
}

int Display::PixelHeight() const {
    return fSurface ? fSurface->GetUprightHeight() : 0;
}

int Display::ContentWidth() const {
    return fStream->ContentWidth();
}

int Display::ContentHeight() const {
    return fStream->ContentHeight();
}

int Display::PixelsCoveringContentWidth() const {
    return fStream->PixelsCoveringContentWidth();
}

int Display::PixelsCoveringContentHeight() const {
    return fStream->PixelsCoveringContentHeight();
}

float Display::GetContentScaleX() const {
    return fStream->GetSx();
}

float Display::GetContentScaleY() const {
    return fStream->GetSy();
}

// Turns units per pixel into units per point. With a scale of 0.25 and 1080 pixels over 360
// points, a point holds 3 pixels and the factor is 0.75. Without a surface the factors stay per
// pixel.
void Display::GetContentScaleFactors(float& sx, float& sy) const {
    sx = GetContentScaleX();
    sy = GetContentScaleY();
    if (!fSurface) {
        return;
    }
    // A point holds as many pixels across as down.
    const int points = fSurface->DeviceWidth();
    const int pixels = fSurface->Width();
    // Guards the division; a surface with no size yet leaves the factors per pixel.
    if (points > 0 && pixels > 0) {
        const float pixelsPerPoint = static_cast<float>(pixels) / static_cast<float>(points);
        sx *= pixelsPerPoint;
        sy *= pixelsPerPoint;
    }
}

float Display::GetXOriginOffset() const {
    return fStream->GetXOrigin();
}

float Display::GetYOriginOffset() const {
    return fStream->GetYOrigin();
}

void Display::SetScaleMode(int mode, float screenWidth, float screenHeight) {
    fStream->SetScaleMode(mode, screenWidth, screenHeight);
}

int Display::GetScaleMode() const {
    return fStream->GetScaleMode();
}

// The conversions to screen and pixels work in place: the arguments carry content values in and
// converted values out.
void Display::ContentToScreen(int& x, int& y) const {
    fStream->ContentToScreen(x, y);
}

void Display::ContentToScreen(float& x, float& y, float& width, float& height) const {
    fStream->ContentToScreen(x, y, width, height);
}

void Display::ContentToScreen(int& x, int& y, int& width, int& height) const {
    fStream->ContentToScreen(x, y, width, height);
}

void Display::ContentToPixels(int& x, int& y, int& width, int& height) const {
    fStream->ContentToPixels(x, y, width, height);
}

void Display::GetContentToScreenScale(float& sx, float& sy) const {
    // These values stand when there is no surface, when a size below is not positive, or when the
    // mode is unknown.
    sx = sy = 1.0f;
    if (!fSurface) {
        return;
    }
    float cw = static_cast<float>(fStream->ContentWidth());
    float ch = static_cast<float>(fStream->ContentHeight());
    float pw = static_cast<float>(fSurface->DeviceWidth());
    float ph = static_cast<float>(fSurface->DeviceHeight());
    const bool landscape = DisplayStream::IsLandscape(fStream->GetOrientation());
    const bool surfaceLandscape = DisplayStream::IsLandscape(fStream->GetSurfaceOrientation());
    if (!(landscape && !surfaceLandscape)) {
        std::swap(pw, ph);
    }
    // These three are divisors below, so zero or less must stop here.
    if (pw <= 0.0f || ph <= 0.0f || ch <= 0.0f) {
        return;
    }
    // Compares aspects to choose the side that sets an even scale. With pw 1080, ph 1920 and
    // content 320 x 480, 0.5625 is less than 0.667, so the screen is not wider. kZoomEven then
    // takes 480/1920 = 0.25 and fills the screen, cutting the content's sides; kLetterbox takes
    // 320/1080, about 0.296, and shows all of it with room to spare.
    const bool wider = pw / ph > cw / ch;
    switch (fStream->GetScaleMode()) {
        case DisplayStream::kZoomEven:
            sx = sy = wider ? cw / pw : ch / ph;
            break;
        case DisplayStream::kLetterbox:
            sx = sy = wider ? ch / ph : cw / pw;
            break;
        case DisplayStream::kNone:
        case DisplayStream::kZoomStretch:
        case DisplayStream::kAdaptive:
            // Each axis is scaled on its own, so the content may be distorted.
            sx = cw / pw;
            sy = ch / ph;
            break;
        default:
            break;
    }
}

void Display::GetContentRect(Rect& rect) const {
    rect = Rect(0.0f, 0.0f, static_cast<float>(fStream->ContentWidth()), static_cast<float>(fStream->ContentHeight()));
}

const Rect& Display::GetScreenContentBounds() const {
    return fStream->GetScreenContentBounds();
}

// ----------------------------------------------------------------------------
// Orientation

void Display::SetOrientation(int orientation) {
    // With the lock set, the content keeps its orientation and the stage its bounds; the surface's
    // turn below is still recorded.
    if (!fOwner.IsProperty(Runtime::kIsOrientationLocked)) {
        fStream->SetOrientation(orientation);
        // The stage covers the content, whose size may have turned.
        fScene->GetStage()->Invalidate(DisplayObject::kStageBoundsFlag);
    }
    // The surface turned with the interface; locked content is drawn turned
    // against it.
    if (fSurface && fStream->IsProperty(DisplayStream::kInitialized)) {
        fStream->SetSurfaceOrientation(fSurface->GetOrientation());
    }
    // Needed in the locked case too, as the content must be redrawn against the turned surface.
    Invalidate();
}

// Converts in place; without a surface the point is left as it was.
void Display::SurfaceToScreen(float& x, float& y) const {
    if (fSurface) {
        fStream->SurfaceToScreen(static_cast<float>(fSurface->Width()), static_cast<float>(fSurface->Height()), x,
                                 y);
    }
}

// Both arguments are ignored. This only asks for a redraw; the new orientation arrives through
// SetOrientation.
void Display::WillRotate(int, bool) {
    RuntimeGuard guard(fOwner);
    Invalidate();
}

void Display::WindowSizeChanged() {
    RuntimeGuard guard(fOwner);
    if (!fSurface || !fStream->IsProperty(DisplayStream::kInitialized)) {
        return;
    }
    // The stream takes the new size first. The stage's bounds follow from the content, so they are
    // marked stale afterwards, and then a redraw is asked for.
    fStream->SurfaceDidResize(*fSurface);
    fScene->GetStage()->Invalidate(DisplayObject::kStageBoundsFlag);
    Invalidate();
}

// Compares upright sizes, so turning the device alone does not count as a change. It stays true
// until the stream takes the new size, as in WindowSizeChanged.
bool Display::HasWindowSizeChanged() const {
    if (!fSurface) {
        return false;
    }
    int width = 0;
    int height = 0;
    DisplayStream::UprightPixelSize(*fSurface, width, height);
    return width != fStream->GetSurfaceWidth() || height != fStream->GetSurfaceHeight();
}

int Display::GetRelativeOrientation() const {
    return fStream->GetRelativeOrientation();
}

int Display::GetLaunchOrientation() const {
    return fStream->GetLaunchOrientation();
}

int Display::GetOrientation() const {
    return fStream->GetOrientation();
}

// May differ from GetOrientation while the orientation is locked, since SetOrientation then
// updates the surface's alone.
int Display::GetSurfaceOrientation() const {
    return fStream->GetSurfaceOrientation();
}

} // namespace Vun
