// The `display` library: screen, capture and settings functions, the
// library's constants and its computed content properties.
#include "Vun_LuaLibDisplay.h"

#include "Vun_Display.h"
#include "Vun_DisplayConstants.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Paint.h"
#include "Vun_ServiceEvent.h"
#include "Vun_Texture.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResource.h"
#include "Vun_Vertex2.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_MPlatform.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_RenderTypes.h"
#include "Vun_Renderer.h"
#include "Vun_Runtime.h"
#include "Vun_StageObject.h"
#include "Vun_String.h"

#include "lua.h"
#include "lauxlib.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <strings.h>

namespace Vun {

// ----------------------------------------------------------------------------
// Constants

namespace {

// Lua sees each constant as a light userdata holding the address of one element in these arrays.
// The address alone carries the meaning; the code here does not read the bytes.
const char kStatusBarBase[DisplayConstants::kStatusBarCount] = {};
const char kReferencePointBase[DisplayConstants::kReferencePointCount] = {};

// Recovers the index from the address: base + 3 gives 3. A value that is no light userdata, or an
// address outside the array, gives defaultIndex.
int ConstantIndex(lua_State* L, int index, const char* base, int count, int defaultIndex) {
    if (!lua_islightuserdata(L, index)) {
        return defaultIndex;
    }
    const char* p = static_cast<const char*>(lua_touserdata(L, index));
    if (p >= base && p < base + count) {
        return static_cast<int>(p - base);
    }
    return defaultIndex;
}

} // namespace

// index must lie in 0 to kStatusBarCount - 1; an address past the array would not be recognised by
// ToStatusBar.
void DisplayConstants::PushStatusBar(lua_State* L, int index) {
    lua_pushlightuserdata(L, const_cast<char*>(kStatusBarBase + index));
}

void DisplayConstants::PushReferencePoint(lua_State* L, int index) {
    lua_pushlightuserdata(L, const_cast<char*>(kReferencePointBase + index));
}

// Turns a value made by PushStatusBar back into its index. A reference point constant has an
// address in the other array, so it gives defaultIndex.
int DisplayConstants::ToStatusBar(lua_State* L, int index, int defaultIndex) {
    return ConstantIndex(L, index, kStatusBarBase, kStatusBarCount, defaultIndex);
}

int DisplayConstants::ToReferencePoint(lua_State* L, int index, int defaultIndex) {
    return ConstantIndex(L, index, kReferencePointBase, kReferencePointCount, defaultIndex);
}

namespace {

// A name's position here is the index its constant encodes, so reordering the list changes which
// index a Lua constant stands for.
const char* const kStatusBarNames[DisplayConstants::kStatusBarCount] = {
    "HiddenStatusBar",  "DefaultStatusBar",           "TranslucentStatusBar",
    "DarkStatusBar",    "LightTransparentStatusBar", "DarkTransparentStatusBar",
};

// Ordered by reference point index in the same way, from 0 for the centre to 8 for the centre
// left.
const char* const kReferencePointNames[DisplayConstants::kReferencePointCount] = {
    "CenterReferencePoint",      "TopLeftReferencePoint",     "TopCenterReferencePoint",
    "TopRightReferencePoint",    "CenterRightReferencePoint", "BottomRightReferencePoint",
    "BottomCenterReferencePoint", "BottomLeftReferencePoint", "CenterLeftReferencePoint",
};

// Works only in closures made with the display as upvalue 1, as AddScreenFunctions and
// InstallContentProperties do. In any other function the upvalue would be missing and the
// reference would come from a null pointer.
Display& ToDisplay(lua_State* L) {
    return *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

MPlatform const& PlatformOf(const Display& display) {
    return display.GetRuntime().Platform();
}

// Pushes one value in every case, nil when there is no stage or no proxy. InitProxy runs first so
// that a stage not yet handed to Lua has a proxy to push.
void PushStage(lua_State* L, Display& display) {
    StageObject* stage = display.GetStage();
    if (!stage) {
        lua_pushnil(L);
        return;
    }
    stage->InitProxy(L);
    if (LuaProxy* proxy = stage->GetProxy()) {
        proxy->Push(L);
    } else {
        lua_pushnil(L);
    }
}

// ----------------------------------------------------------------------------
// Defaults

// The camera the video texture shows: 0 back, 1 front.
void SetCameraSource(Display& display, int source) {
    display.GetTextureFactory().SetVideoSource(source);
}

// The position in this list is the number stored as the emitter mapping: "legacy" is 0 and
// "rescaleMin" is 4.
const char* const kEmitterMappingNames[] = {
    "legacy", "rescale", "rescaleX", "rescaleY", "rescaleMin", "rescaleMax", "rescaleMean",
};

// The values index kDefaultKeys, so both lists must keep the same order. A new key goes in at the
// same place in each, before kNumDefaultKeys.
enum DefaultKey {
    kAnchorXKey,
    kAnchorYKey,
    kFillColorKey,
    kStrokeColorKey,
    kLineColorKey,
    kBackgroundKey,
    kMagTextureFilterKey,
    kMinTextureFilterKey,
    kTextureWrapXKey,
    kTextureWrapYKey,
    kEmitterScalingKey,
    kEmitterMappingKey,
    kGraphicsCompatibilityKey,
    kIsByteColorRangeKey,
    kPreloadTexturesKey,
    kIsNativeTextFieldFontSizeScaledKey,
    kIsNativeTextBoxFontSizeScaledKey,
    kIsShaderCompilerVerboseKey,
    kIsAnchorClampedKey,
    kIsImageSheetSampledInsideFrameKey,
    kIsImageSheetFrameTrimCorrectedKey,
    kIsExternalTextureRetinaKey,
    kCameraSourceKey,
    kNumDefaultKeys,
};

const char* const kDefaultKeys[] = {
    "anchorX",
    "anchorY",
    "fillColor",
    "strokeColor",
    "lineColor",
    "background",
    "magTextureFilter",
    "minTextureFilter",
    "textureWrapX",
    "textureWrapY",
    "emitterScaling",
    "emitterMapping",
    "graphicsCompatibility",
    "isByteColorRange",
    "preloadTextures",
    "isNativeTextFieldFontSizeScaled",
    "isNativeTextBoxFontSizeScaled",
    "isShaderCompilerVerbose",
    "isAnchorClamped",
    "isImageSheetSampledInsideFrame",
    "isImageSheetFrameTrimCorrected",
    "isExternalTextureRetina",
    "cameraSource",
};
// Catches a key added to only one of the two lists, but not two entries that are swapped.
static_assert(std::size(kDefaultKeys) == kNumDefaultKeys);

// The hash is built once, on the first call, and shared by getDefault and setDefault. The index it
// returns is a DefaultKey value.
int DefaultKeyIndex(const char* key) {
    static const PropertyKeyHash sHash(nullptr, kDefaultKeys, kNumDefaultKeys, kNumDefaultKeys, 0, 0, __FILE__,
                                       __LINE__);
    return sHash.Lookup(key);
}

// The boolean defaults both functions read or write.
bool GetBooleanDefault(const DisplayDefaults& d, int key, bool& out) {
    switch (key) {
    case kPreloadTexturesKey: out = d.ShouldPreloadTextures(); return true;
    case kIsNativeTextFieldFontSizeScaledKey: out = d.IsNativeTextFieldFontSizeScaled(); return true;
    case kIsNativeTextBoxFontSizeScaledKey: out = d.IsNativeTextBoxFontSizeScaled(); return true;
    case kIsShaderCompilerVerboseKey: out = d.IsShaderCompilerVerbose(); return true;
    case kIsAnchorClampedKey: out = d.IsAnchorClamped(); return true;
    case kIsImageSheetSampledInsideFrameKey: out = d.IsImageSheetSampledInsideFrame(); return true;
    case kIsImageSheetFrameTrimCorrectedKey: out = d.IsImageSheetFrameTrimCorrected(); return true;
    case kIsExternalTextureRetinaKey: out = d.IsExternalTextureRetina(); return true;
    default: return false;
    }
}

// The writing counterpart of GetBooleanDefault. A boolean default needs a case in both switches,
// or it can only be read or only be written.
bool SetBooleanDefault(DisplayDefaults& d, int key, bool on) {
    switch (key) {
    case kPreloadTexturesKey: d.SetPreloadTextures(on); return true;
    case kIsNativeTextFieldFontSizeScaledKey: d.SetNativeTextFieldFontSizeScaled(on); return true;
    case kIsNativeTextBoxFontSizeScaledKey: d.SetNativeTextBoxFontSizeScaled(on); return true;
    case kIsShaderCompilerVerboseKey: d.SetShaderCompilerVerbose(on); return true;
    case kIsAnchorClampedKey: d.SetAnchorClamped(on); return true;
    case kIsImageSheetSampledInsideFrameKey: d.SetImageSheetSampledInsideFrame(on); return true;
    case kIsImageSheetFrameTrimCorrectedKey: d.SetImageSheetFrameTrimCorrected(on); return true;
    case kIsExternalTextureRetinaKey: d.SetExternalTextureRetina(on); return true;
    default: return false;
    }
}

int getDefault(lua_State* L) {
    Display& display = ToDisplay(L);
    const DisplayDefaults& d = display.GetDefaults();
    const char* key = lua_tostring(L, 1);
    // A key that is neither a string nor a number is handed straight back; with no argument at
    // all, settop fills the slot with nil.
    if (!key) {
        lua_settop(L, 1);
        return 1;
    }
    // One flag decides both the scale of the colours and the compatibility answers below. White is
    // returned as 255, 255, 255, 255 in version 1 and as values of about 1 otherwise.
    const bool byteRange = d.IsV1Compatibility();
    bool flag = false;
    const int index = DefaultKeyIndex(key);
    switch (index) {
    case kAnchorXKey: lua_pushnumber(L, d.GetAnchorX()); return 1;
    case kAnchorYKey: lua_pushnumber(L, d.GetAnchorY()); return 1;
    // PushColor leaves four values, so the colour keys return four results where the other keys
    // return one.
    case kFillColorKey: LuaLibDisplay::PushColor(L, d.GetFillColor(), byteRange); return 4;
    case kStrokeColorKey: LuaLibDisplay::PushColor(L, d.GetStrokeColor(), byteRange); return 4;
    case kLineColorKey: LuaLibDisplay::PushColor(L, d.GetLineColor(), byteRange); return 4;
    case kBackgroundKey: LuaLibDisplay::PushColor(L, d.GetBackgroundColor(), byteRange); return 4;
    case kMagTextureFilterKey:
    case kMinTextureFilterKey: {
        const uint8_t filter = index == kMagTextureFilterKey ? d.GetMagTextureFilter() : d.GetMinTextureFilter();
        lua_pushstring(L, RenderTypes::StringForTextureFilter(static_cast<RenderTypes::TextureFilter>(filter)));
        return 1;
    }
    case kTextureWrapXKey:
    case kTextureWrapYKey: {
        const uint8_t wrap = index == kTextureWrapXKey ? d.GetTextureWrapX() : d.GetTextureWrapY();
        lua_pushstring(L, RenderTypes::StringForTextureWrap(static_cast<RenderTypes::TextureWrap>(wrap)));
        return 1;
    }
    case kEmitterScalingKey: lua_pushstring(L, kEmitterMappingNames[0]); return 1;
    // The compatibility mode is reported as a number, 1 or 2, and the next key gives the same fact
    // as a boolean.
    case kGraphicsCompatibilityKey: lua_pushinteger(L, byteRange ? 1 : 2); return 1;
    case kIsByteColorRangeKey: lua_pushboolean(L, byteRange); return 1;
    default:
        // Unknown keys come this way too: no boolean case matches them, so they drop out of the
        // switch to the error.
        if (GetBooleanDefault(d, index, flag)) {
            lua_pushboolean(L, flag);
            return 1;
        }
        break;
    }
    return luaL_error(L, "ERROR: display.getDefault() given invalid key (%s)", key);
}

int setDefault(lua_State* L) {
    Display& display = ToDisplay(L);
    DisplayDefaults& d = display.GetDefaults();
    // A key that is not a string is ignored without an error, unlike an unknown string, which
    // raises one at the end.
    if (lua_type(L, 1) != LUA_TSTRING) {
        return 0;
    }
    const char* key = lua_tostring(L, 1);
    const int index = DefaultKeyIndex(key);
    const bool isColor = index == kFillColorKey || index == kStrokeColorKey || index == kLineColorKey
                      || index == kBackgroundKey;
    // Read once for the four colour keys, starting at argument 2 and in the range of the current
    // mode. setDefault("fillColor", 1, 0, 0) outside version 1 gives 0xFF0000FF; with no channels
    // at all the result is opaque black.
    const uint32_t color = isColor ? LuaLibDisplay::ArgToColor(L, 2, d.IsV1Compatibility()) : 0;
    switch (index) {
    case kAnchorXKey:
    case kAnchorYKey: {
        float value = static_cast<float>(lua_tonumber(L, 2));
        // Clamping depends on the isAnchorClamped default at the time of the call: 1.5 is stored
        // as 1 while it is on and as 1.5 while it is off.
        if (d.IsAnchorClamped()) {
            value = value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
        }
        if (index == kAnchorXKey) {
            d.SetAnchorX(value);
        } else {
            d.SetAnchorY(value);
        }
        return 0;
    }
    case kFillColorKey: d.SetFillColor(color); return 0;
    case kStrokeColorKey: d.SetStrokeColor(color); return 0;
    case kLineColorKey: d.SetLineColor(color); return 0;
    case kBackgroundKey:
        d.SetBackgroundColor(color);
        // The background shows without any object changing, so the display has to be told that its
        // picture is out of date.
        display.Invalidate();
        return 0;
    case kMagTextureFilterKey:
        d.SetMagTextureFilter(static_cast<uint8_t>(RenderTypes::TextureFilterForString(lua_tostring(L, 2))));
        return 0;
    case kMinTextureFilterKey:
        d.SetMinTextureFilter(static_cast<uint8_t>(RenderTypes::TextureFilterForString(lua_tostring(L, 2))));
        return 0;
    case kTextureWrapXKey:
        d.SetTextureWrapX(static_cast<uint8_t>(RenderTypes::TextureWrapForString(lua_tostring(L, 2))));
        return 0;
    case kTextureWrapYKey:
        d.SetTextureWrapY(static_cast<uint8_t>(RenderTypes::TextureWrapForString(lua_tostring(L, 2))));
        return 0;
    case kEmitterMappingKey: {
        // A missing or unknown name leaves 0, the "legacy" mapping, and raises no error.
        uint8_t mapping = 0;
        if (const char* name = lua_tostring(L, 2)) {
            for (uint8_t i = 0; i < sizeof(kEmitterMappingNames) / sizeof(kEmitterMappingNames[0]); ++i) {
                if (0 == std::strcmp(name, kEmitterMappingNames[i])) {
                    mapping = i;
                }
            }
        }
        d.SetEmitterMapping(mapping);
        return 0;
    }
    case kCameraSourceKey: {
        const char* name = lua_tostring(L, 2);
        // Exactly "front" selects the front camera. Any other value, nil included, selects the
        // back one.
        SetCameraSource(display, name && 0 == std::strcmp(name, "front") ? 1 : 0);
        return 0;
    }
    // These keys are known but cannot be set here, so they leave the switch and raise the same
    // error as an unknown key.
    case kGraphicsCompatibilityKey:
    case kIsByteColorRangeKey:
    case kEmitterScalingKey:
        break;
    default:
        // Lua truthiness applies: nil and false switch the default off, and anything else, even 0,
        // switches it on.
        if (SetBooleanDefault(d, index, lua_toboolean(L, 2) != 0)) {
            return 0;
        }
        break;
    }
    return luaL_error(L, "ERROR: display.setDefault() given invalid key (%s)", key);
}

// ----------------------------------------------------------------------------
// Screen

int getCurrentStage(lua_State* L) {
    PushStage(L, ToDisplay(L));
    return 1;
}

int setStatusBar(lua_State* L) {
    Display& display = ToDisplay(L);
    // A light userdata that is no status bar constant becomes index 1, "DefaultStatusBar". Other
    // types change nothing and log a warning.
    if (lua_islightuserdata(L, 1)) {
        PlatformOf(display).SetStatusBarMode(DisplayConstants::ToStatusBar(L, 1, 1));
    } else {
        Vun_LogPrintfWarning("WARNING: display.setStatusBar() parameter is a %s.  Expected a status bar mode\n",
                             luaL_typename(L, 1));
    }
    return 0;
}

int setDrawMode(lua_State* L) {
    Display& display = ToDisplay(L);
    // Normal drawing is the result for a missing, non-string or unknown name, so calling with no
    // argument also ends a special mode.
    uint8_t mode = Display::kNormalDrawMode;
    if (const char* name = lua_type(L, 1) == LUA_TSTRING ? lua_tostring(L, 1) : nullptr) {
        if (0 == std::strcmp(name, "forceRender")) {
            Vun_LogPrintf("WARNING: [display.setDrawMode()] The 'forceRender' mode is deprecated, as it is no longer necessary to force updates to time-based shader effects.\n");
            // The mode still takes effect after the deprecation message.
            mode = Display::kForceRenderDrawMode;
        } else if (0 == std::strcmp(name, "wireframe")) {
            mode = Display::kWireframeDrawMode;
        } else if (0 == std::strcmp(name, "hybrid")) {
            mode = Display::kHybridDrawMode;
        } else if (0 == std::strcmp(name, "debug")) {
            mode = Display::kDebugDrawMode;
        }
    }
    display.SetDrawMode(mode);
    return 0;
}

// Returns top, left, bottom, right in content units. The platform reports pixels, so vertical
// insets are multiplied by the y scale and horizontal ones by the x scale: 80 pixels at a scale of
// 0.5 are 40 units.
int getSafeAreaInsets(lua_State* L) {
    Display& display = ToDisplay(L);
    float top = 0.0f, left = 0.0f, bottom = 0.0f, right = 0.0f;
    PlatformOf(display).GetSafeAreaInsetsPixels(top, left, bottom, right);
    const float sx = display.GetContentScaleX();
    const float sy = display.GetContentScaleY();
    lua_pushnumber(L, top * sy);
    lua_pushnumber(L, left * sx);
    lua_pushnumber(L, bottom * sy);
    lua_pushnumber(L, right * sx);
    return 4;
}

// ----------------------------------------------------------------------------
// Captures

// The display object at index 1 for the capture functions: nil logs
// nilWarning, a value that is no table raises the proxy lookup error, a
// table that is no live proxy gives null.
DisplayObject* CaptureTarget(lua_State* L, const char* nilWarning) {
    if (lua_isnoneornil(L, 1)) {
        Vun_LogPrintfWarning("WARNING: %s\n", nilWarning);
        return nullptr;
    }
    if (!lua_istable(L, 1)) {
        LuaProxy::GetProxyableObject(L, 1); // raises
        return nullptr;
    }
    return LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
}

// The object at index 1 when it still exists and is on a stage: a removed
// object, or one whose ancestor was removed, waits in an orphanage and may
// be deleted by the next render, so it is no capture target.
DisplayObject* LiveCaptureTarget(lua_State* L, const Display& display) {
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
    if (!object) {
        return nullptr;
    }
    // Orphanages count as stages for GetStage, so a non-null stage is not enough to show that the
    // object is still on screen.
    const GroupObject* stage = object->GetStage();
    if (!stage || stage == display.GetOrphanage() || stage == display.GetHitTestOrphanage()) {
        return nullptr;
    }
    return object;
}

// The crop-to-screen choice of an options table: true, unless
// isFullResolution or captureOffscreenArea (the later one wins) says
// otherwise.
bool CropToScreen(lua_State* L, int options) {
    // options must be a positive index, because the first field is still on the stack when the
    // second is read. Values that are not booleans are ignored. With isFullResolution true and
    // captureOffscreenArea false, the second one restores cropping.
    bool crop = true;
    lua_getfield(L, options, "isFullResolution");
    if (lua_isboolean(L, -1)) {
        crop = !lua_toboolean(L, -1);
    }
    lua_getfield(L, options, "captureOffscreenArea");
    if (lua_isboolean(L, -1)) {
        crop = !lua_toboolean(L, -1);
    }
    lua_pop(L, 2);
    return crop;
}

// Uses Lua truthiness, so a missing field is false while 0 and the empty string are true. Here
// too, table is used before anything is pushed and may be relative.
bool BooleanField(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const bool value = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    return value;
}

// Shows a captured paint as a new image object on the current stage, scaled
// to cover width x height content units. Pushes the object; false (nothing
// pushed, the paint deleted) when it could not be made.
DisplayObject* PushCaptureImage(lua_State* L, Display& display, BitmapPaint* paint, float width, float height,
                                bool moveToCorner) {
    // The paint must have a texture resource. Its size is read before the paint is handed to the
    // new object.
    const Texture& texture = paint->GetTextureResource()->GetTexture();
    const float tw = static_cast<float>(texture.GetWidth());
    const float th = static_cast<float>(texture.GetHeight());
    const Vertex2 origin{0.0f, 0.0f};
    DisplayObject* image = LuaLibDisplay::PushImageFromBitmap(L, &origin, paint, display, nullptr);
    if (!image) {
        // Without an image object nothing has taken the paint, so it is still this function's to
        // delete.
        delete paint;
        return nullptr;
    }
    if (tw > 0.0f && th > 0.0f) {
        // The image starts at its texture size and is scaled to the wanted size: a 200 pixel wide
        // texture shown 100 units wide gets a factor of 0.5.
        const float sx = width / tw;
        const float sy = height / th;
        image->Scale(sx, sy, true);
        if (moveToCorner) {
            // Scaling about the centre pulls the top-left corner inwards, and this moves it back.
            // At 200 wide and a factor of 0.5 the shift is (100 - 200) * 0.5 = -50, so a span of
            // 50 to 150 becomes 0 to 100.
            image->Translate((sx * tw - tw) * 0.5f, (sy * th - th) * 0.5f);
        }
    }
    return image;
}

int capture(lua_State* L) {
    Display& display = ToDisplay(L);
    DisplayObject* object = CaptureTarget(L, "display.capture() first parameter was nil. Expected a display object");
    if (!object) {
        return 0;
    }
    bool save = false;
    bool crop = true;
    // The second argument is either a plain save flag or an options table. Anything else keeps the
    // defaults: no saving, cropped to the screen.
    if (lua_isboolean(L, 2)) {
        save = lua_toboolean(L, 2) != 0;
    } else if (lua_istable(L, 2)) {
        save = BooleanField(L, 2, "saveToPhotoLibrary");
        crop = CropToScreen(L, 2);
    }

    // Checked before capturing, because a proxy can outlive its place on the stage. Such an object
    // gives nil, while a failed capture returns no value.
    if (!LiveCaptureTarget(L, display)) {
        lua_pushnil(L);
        return 1;
    }
    BitmapPaint* paint = display.CaptureObject(*object, save, false, crop);
    display.ForceRender();
    if (!paint) {
        Vun_LogPrintf("ERROR: display.capture() unable to capture screen. The platform or device might not be supported\n");
        return 0;
    }
    // The forced render collects orphans and runs finalize listeners, which
    // may have removed the object meanwhile: look it up again.
    object = LiveCaptureTarget(L, display);
    if (!object) {
        // The paint has not been given to an image object yet, so it is deleted before nil is
        // returned.
        delete paint;
        lua_pushnil(L);
        return 1;
    }
    if (save) {
        PlatformOf(display).AddBitmapToPhotoLibrary(paint->GetBitmap());
    }
    // Taken after the forced render and cropped by the same flag that was passed to the capture,
    // so the image gets the size of the area captured. An object spanning -50 to 150 on a screen
    // starting at 0 is shown 150 units wide.
    Rect bounds = object->GetStageBounds();
    if (crop) {
        bounds.Intersect(display.GetScreenContentBounds());
    }
    // An empty rectangle counts as size 0, so the image is scaled to nothing instead of getting a
    // negative size.
    const float width = bounds.NotEmpty() ? bounds.xMax - bounds.xMin : 0.0f;
    const float height = bounds.NotEmpty() ? bounds.yMax - bounds.yMin : 0.0f;
    const bool v1 = display.GetDefaults().IsV1Compatibility();
    return PushCaptureImage(L, display, paint, width, height, v1) ? 1 : 0;
}

int captureBounds(lua_State* L) {
    Display& display = ToDisplay(L);
    if (lua_gettop(L) < 1) {
        return luaL_error(L, "display.captureBounds() expects a bounds table");
    }
    if (!lua_istable(L, 1)) {
        return luaL_error(L, "ERROR: display.captureBounds() given an invalid argument. Was expecting a bounds table but got a %s",
                          luaL_typename(L, 1));
    }
    float edges[4];
    const char* const names[4] = {"xMin", "yMin", "xMax", "yMax"};
    const char* const errors[4] = {
        "ERROR: display.captureBounds() given a bounds table with an invalid or missing 'xMin' entry",
        "ERROR: display.captureBounds() given a bounds table with an invalid or missing 'yMin' entry",
        "ERROR: display.captureBounds() given a bounds table with an invalid or missing 'xMax' entry",
        "ERROR: display.captureBounds() given a bounds table with an invalid or missing 'yMax' entry",
    };
    // Each edge must be a real number; a numeric string is refused. An error leaves the function
    // at once, and since no paint exists yet, nothing has to be released.
    for (int i = 0; i < 4; ++i) {
        lua_getfield(L, 1, names[i]);
        if (lua_type(L, -1) != LUA_TNUMBER) {
            return luaL_error(L, "%s", errors[i]);
        }
        edges[i] = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    // The edges may come in either order: xMin 200 with xMax 50 gives a rectangle from 50 to 200.
    Rect bounds(std::fmin(edges[0], edges[2]), std::fmin(edges[1], edges[3]), std::fmax(edges[0], edges[2]),
                std::fmax(edges[1], edges[3]));
    const bool save = lua_isboolean(L, 2) && lua_toboolean(L, 2);

    // A rectangle entirely off the screen becomes empty here. No capture is then tried, and the
    // same message is logged as for a failed one.
    bounds.Intersect(display.GetScreenContentBounds());
    BitmapPaint* paint = bounds.NotEmpty() ? display.CaptureBounds(bounds, save, false) : nullptr;
    if (!paint) {
        Vun_LogPrintf("ERROR: display.CaptureBounds() unable to capture screen bounds. The platform or device might not be supported\n");
        return 0;
    }
    if (save) {
        PlatformOf(display).AddBitmapToPhotoLibrary(paint->GetBitmap());
    }
    // The image is shown at a whole number of units, with the fraction dropped: 100.7 becomes 100.
    const float width = std::trunc(bounds.xMax - bounds.xMin);
    const float height = std::trunc(bounds.yMax - bounds.yMin);
    return PushCaptureImage(L, display, paint, width, height, true) ? 1 : 0;
}

int captureScreen(lua_State* L) {
    Display& display = ToDisplay(L);
    const bool save = lua_isboolean(L, 1) && lua_toboolean(L, 1);
    BitmapPaint* paint = display.CaptureScreen(save, false);
    if (!paint) {
        Vun_LogPrintf("ERROR: display.captureScreen() unable to capture screen. The platform or device might not be supported\n");
        return 0;
    }
    // A failed save is only logged; the captured image is still put on the stage and returned.
    if (save && !PlatformOf(display).AddBitmapToPhotoLibrary(paint->GetBitmap())) {
        Vun_LogPrintf("ERROR: display.captureScreen() unable to capture screen\n");
    }
    // The image is stretched over the whole visible content area, whatever the pixel size of the
    // capture.
    const Rect& screen = display.GetScreenContentBounds();
    const float width = screen.NotEmpty() ? screen.xMax - screen.xMin : 0.0f;
    const float height = screen.NotEmpty() ? screen.yMax - screen.yMin : 0.0f;
    // No corner shift is asked for, because version 1 aligns the image below from its measured
    // bounds.
    DisplayObject* image = PushCaptureImage(L, display, paint, width, height, false);
    if (!image) {
        return 0;
    }
    if (display.GetDefaults().IsV1Compatibility()) {
        // Its top-left corner on the screen's top-left corner.
        Rect r = image->GetStageBounds();
        // Both rectangles must have an area before their corners are compared. An image starting
        // at x = 10 on a screen starting at -5 is moved by -15.
        if (r.NotEmpty() && screen.NotEmpty()) {
            image->Translate(screen.xMin - r.xMin, screen.yMin - r.yMin);
        }
    }
    return 1;
}

bool EndsWithPNG(const char* name) {
    const size_t n = std::strlen(name);
    // The length test keeps the pointer from landing before the start of a short name. Case is
    // ignored, so "a.PNG" matches, and so does ".png" alone.
    return n >= 4 && 0 == strcasecmp(name + n - 4, ".png");
}

int save(lua_State* L) {
    Display& display = ToDisplay(L);
    DisplayObject* object = CaptureTarget(L, "display.save() first parameter was nil. Expected a display object");
    if (!object) {
        return 0;
    }
    // An object that is no longer on a live stage is skipped silently, and no file is written.
    if (!LiveCaptureTarget(L, display)) {
        return 0;
    }
    const char* filename = nullptr;
    int baseDir = MPlatform::kDocumentsDir;
    bool crop = true;
    bool hasBackground = false;
    uint32_t background = 0;
    float quality = 1.0f;
    if (lua_istable(L, 2)) {
        lua_getfield(L, 2, "filename");
        // Raises a Lua error when the name is missing. The value stays on the stack for the rest
        // of the function, because filename points into that string and is used until the end.
        filename = luaL_checklstring(L, lua_gettop(L), nullptr);
        lua_getfield(L, 2, "baseDir");
        baseDir = LuaBaseDirectory::ToDirectory(L, -1, MPlatform::kDocumentsDir);
        lua_pop(L, 1);
        crop = CropToScreen(L, 2);
        lua_getfield(L, 2, "backgroundColor");
        if (lua_istable(L, -1)) {
            // The array is read in the unit range in every mode. An empty one still counts as a
            // background and leaves it at 0, transparent black.
            hasBackground = LuaLibDisplay::ArrayToColor(L, lua_gettop(L), background, false);
        }
        lua_pop(L, 1);
        lua_getfield(L, 2, "jpegQuality");
        if (lua_type(L, -1) == LUA_TNUMBER) {
            const lua_Number q = lua_tonumber(L, -1);
            // The quality is held between 0 and 1: 1.5 becomes 1, and both -1 and NaN become 0.
            quality = q > 1.0 ? 1.0f : (q > 0.0 ? static_cast<float>(q) : 0.0f);
        }
        lua_pop(L, 1);
    } else {
        filename = luaL_checklstring(L, 2, nullptr);
        baseDir = LuaBaseDirectory::ToDirectory(L, 3, MPlatform::kDocumentsDir);
    }
    // A directory that cannot be written to is replaced by the documents directory, without a
    // message.
    if (!LuaBaseDirectory::IsWritableDirectory(baseDir)) {
        baseDir = MPlatform::kDocumentsDir;
    }

    // The file name decides whether the capture is made for a PNG. The background is passed as a
    // null pointer when none was given, which keeps it distinct from transparent black.
    BitmapPaint* paint = display.CaptureSave(*object, crop, EndsWithPNG(filename), hasBackground ? &background : nullptr);
    // A paint without a bitmap has nothing to write and is treated like a failed capture.
    PlatformBitmap* bitmap = paint ? paint->GetBitmap() : nullptr;
    if (!bitmap) {
        delete paint;
        Vun_LogPrintf("ERROR: display.save() unable to capture screen. The platform or device might not be supported\n");
        return 0;
    }
    const MPlatform& platform = PlatformOf(display);
    String path(display.GetAllocator());
    platform.PathForFile(filename, baseDir, 0, path);
    // An empty path counts as a failed write and stops SaveBitmap from being called.
    if (!path.GetString() || !*path.GetString() || !platform.SaveBitmap(bitmap, path.GetString(), quality)) {
        Vun_LogPrintf("ERROR: display.save() could not write %s\n", filename);
    }
    // The capture is needed only for the file and is never shown, so the paint is deleted whether
    // or not the write succeeded.
    delete paint;
    return 0;
}

int colorSample(lua_State* L) {
    Display& display = ToDisplay(L);
    const float x = static_cast<float>(lua_tonumber(L, 1));
    const float y = static_cast<float>(lua_tonumber(L, 2));
    // The listener is checked before any rendering, so a bad argument raises its error without a
    // sample being requested.
    if (!Lua::IsListener(L, 3, "colorSample")) {
        return luaL_argerror(L, 3, "listener expected (a function, or a table with a 'colorSample' function)");
    }
    // A point off the screen samples nothing: (0, 0, 0, 0).
    uint8_t pixel[4] = {0, 0, 0, 0};
    display.ColorSample(x, y, pixel);
    // The pixel is read only after the forced render, so the buffer has to stay in place until
    // that call returns.
    display.ForceRender();

    // The reference lives only for this one dispatch. The event is pushed just before it, as the
    // value the dispatch delivers to the listener.
    Lua::Ref listener = Lua::NewRef(L, 3);
    ColorSampleEvent event(pixel[0], pixel[1], pixel[2], pixel[3], x, y);
    event.Push(L);
    Lua::DispatchEvent(L, listener, 0);
    Lua::DeleteRef(L, listener);
    return 0;
}

// ----------------------------------------------------------------------------
// Renderer statistics

int enableStatistics(lua_State* L) {
    if (Renderer* renderer = ToDisplay(L).GetRenderer()) {
        // A call without an argument switches the statistics off. With no renderer the call has no
        // effect.
        renderer->SetStatisticsEnabled(lua_toboolean(L, 1) != 0);
    }
    return 0;
}

int getStatistics(lua_State* L) {
    // The results go into the caller's table and nothing is returned, so one table can be reused
    // from frame to frame. Without a table there is nowhere to put them.
    if (!lua_istable(L, 1)) {
        return 0;
    }
    Renderer* renderer = ToDisplay(L).GetRenderer();
    // Stands in when there is no renderer, so the table still gets its full set of fields. It has
    // to outlive s, which may refer to it.
    const Renderer::Statistics none;
    const Renderer::Statistics& s = renderer ? renderer->GetFrameStatistics() : none;
    const struct {
        const char* name;
        float value;
    } times[] = {
        {"resourceCreateTime", s.fResourceCreateTime}, {"resourceUpdateTime", s.fResourceUpdateTime},
        {"resourceDestroyTime", s.fResourceDestroyTime}, {"preparationTime", s.fPreparationTime},
        {"renderTimeCPU", s.fRenderTimeCPU},           {"renderTimeGPU", s.fRenderTimeGPU},
    };
    for (const auto& t : times) {
        lua_pushnumber(L, t.value);
        lua_setfield(L, 1, t.name);
    }
    const struct {
        const char* name;
        uint32_t value;
    } counts[] = {
        {"drawCallCount", s.fDrawCallCount},         {"triangleCount", s.fTriangleCount},
        {"lineCount", s.fLineCount},                 {"geometryBindCount", s.fGeometryBindCount},
        {"programBindCount", s.fProgramBindCount},   {"textureBindCount", s.fTextureBindCount},
    };
    for (const auto& c : counts) {
        // Counts are pushed as integers and times as floating-point numbers, which is why they are
        // kept in two separate lists.
        lua_pushinteger(L, static_cast<lua_Integer>(c.value));
        lua_setfield(L, 1, c.name);
    }
    return 0;
}

// ----------------------------------------------------------------------------
// Content properties (the library's extension: keys the table lacks)

enum ContentKey {
    kStageWidth,
    kContentWidth,
    kStageHeight,
    kContentHeight,
    kViewableContentWidth,
    kViewableContentHeight,
    kStatusBarHeight,
    kFps,
    kCurrentStage,
    kScreenOriginX,
    kScreenOriginY,
    kContentScaleX,
    kContentScaleY,
    kContentCenterX,
    kContentCenterY,
    kImageSuffix,
    kPixelWidth,
    kPixelHeight,
    kActualContentWidth,
    kActualContentHeight,
    kTopStatusBarContentHeight,
    kBottomStatusBarContentHeight,
    // The four safe-area keys must stay last: contentProperty fetches the insets for every index
    // from this one on.
    kSafeScreenOriginX,
    kSafeScreenOriginY,
    kSafeActualContentWidth,
    kSafeActualContentHeight,
    kNumContentKeys,
};

// Listed in the order of ContentKey, because the position found by the hash is used directly as
// the enum value.
const char* const kContentKeys[] = {
    "stageWidth",
    "contentWidth",
    "stageHeight",
    "contentHeight",
    "viewableContentWidth",
    "viewableContentHeight",
    "statusBarHeight",
    "fps",
    "currentStage",
    "screenOriginX",
    "screenOriginY",
    "contentScaleX",
    "contentScaleY",
    "contentCenterX",
    "contentCenterY",
    "imageSuffix",
    "pixelWidth",
    "pixelHeight",
    "actualContentWidth",
    "actualContentHeight",
    "topStatusBarContentHeight",
    "bottomStatusBarContentHeight",
    "safeScreenOriginX",
    "safeScreenOriginY",
    "safeActualContentWidth",
    "safeActualContentHeight",
};
// Compares only the number of entries, so the order of the two lists has to be kept by hand.
static_assert(std::size(kContentKeys) == kNumContentKeys);

// A negative result means that the key is unknown. The table is built on the first call and kept
// from then on.
int ContentKeyIndex(const char* key) {
    static const PropertyKeyHash sHash(nullptr, kContentKeys, kNumContentKeys, kNumContentKeys, 0, 0, __FILE__,
                                       __LINE__);
    return sHash.Lookup(key);
}

// extension(t, key)
int contentProperty(lua_State* L) {
    Display& display = ToDisplay(L);
    const char* key = lua_type(L, 2) == LUA_TSTRING ? lua_tostring(L, 2) : nullptr;
    const int index = key ? ContentKeyIndex(key) : -1;
    // Returning no value makes an unknown or non-string key read as nil in Lua, as for a missing
    // field of an ordinary table.
    if (index < 0) {
        return 0;
    }
    const MPlatform& platform = PlatformOf(display);
    const float sx = display.GetContentScaleX();
    const float sy = display.GetContentScaleY();
    float top = 0.0f, left = 0.0f, bottom = 0.0f, right = 0.0f;
    // The platform is asked for its insets only when a safe-area key needs them; for the other
    // keys they stay 0.
    if (index >= kSafeScreenOriginX) {
        platform.GetSafeAreaInsetsPixels(top, left, bottom, right);
    }
    switch (index) {
    case kStageWidth:
        Vun_LogPrintfWarning("WARNING: display.stageWidth has been deprecated. Use display.contentWidth instead\n");
        // The deprecated name only adds a warning and then returns the value of its replacement.
        [[fallthrough]];
    case kContentWidth: lua_pushinteger(L, display.ContentWidth()); break;
    case kStageHeight:
        Vun_LogPrintfWarning("WARNING: display.stageHeight has been deprecated. Use display.contentHeight instead\n");
        [[fallthrough]];
    case kContentHeight: lua_pushinteger(L, display.ContentHeight()); break;
    case kViewableContentWidth: lua_pushinteger(L, display.ViewableContentWidth()); break;
    case kViewableContentHeight: lua_pushinteger(L, display.ViewableContentHeight()); break;
    case kStatusBarHeight: lua_pushinteger(L, platform.GetStatusBarHeight()); break;
    case kFps: lua_pushinteger(L, display.GetRuntime().GetFPS()); break;
    case kCurrentStage: PushStage(L, display); break;
    // The origin is the offset with its sign turned: with an offset of 40, the screen's left edge
    // is at -40 in content coordinates.
    case kScreenOriginX: lua_pushnumber(L, -display.GetXOriginOffset()); break;
    case kScreenOriginY: lua_pushnumber(L, -display.GetYOriginOffset()); break;
    case kContentScaleX: lua_pushnumber(L, sx); break;
    case kContentScaleY: lua_pushnumber(L, sy); break;
    // Multiplying by 0.5 keeps the half of an odd size: a width of 321 has its centre at 160.5.
    case kContentCenterX: lua_pushnumber(L, display.ContentWidth() * 0.5); break;
    case kContentCenterY: lua_pushnumber(L, display.ContentHeight() * 0.5); break;
    case kImageSuffix: {
        String suffix(display.GetAllocator());
        // nil tells Lua that no image suffix applies at the current scale.
        if (display.GetImageSuffix(suffix) && suffix.GetString()) {
            lua_pushstring(L, suffix.GetString());
        } else {
            lua_pushnil(L);
        }
        break;
    }
    case kPixelWidth: lua_pushnumber(L, display.PixelWidth()); break;
    case kPixelHeight: lua_pushnumber(L, display.PixelHeight()); break;
    case kActualContentWidth: lua_pushnumber(L, display.ActualContentWidth()); break;
    case kActualContentHeight: lua_pushnumber(L, display.ActualContentHeight()); break;
    // The platform gives these heights in pixels, and the y scale turns them into content units.
    case kTopStatusBarContentHeight: lua_pushnumber(L, platform.GetTopStatusBarHeightPixels() * sy); break;
    case kBottomStatusBarContentHeight: lua_pushnumber(L, platform.GetBottomStatusBarHeightPixels() * sy); break;
    // The left inset moves the origin inwards. With an offset of 40, an inset of 20 pixels and a
    // scale of 0.5, the result is -40 + 10 = -30.
    case kSafeScreenOriginX: lua_pushnumber(L, -display.GetXOriginOffset() + left * sx); break;
    case kSafeScreenOriginY: lua_pushnumber(L, -display.GetYOriginOffset() + top * sy); break;
    // Both side insets come off the full width: 400 units with 20 pixels on each side at a scale
    // of 0.5 leave 380.
    case kSafeActualContentWidth: lua_pushnumber(L, display.ActualContentWidth() - (left + right) * sx); break;
    case kSafeActualContentHeight: lua_pushnumber(L, display.ActualContentHeight() - (top + bottom) * sy); break;
    default: return 0;
    }
    return 1;
}

// Makes the table on top an instance of the library class and gives it the
// content properties as its extension. Without the class (a state made
// without the engine's modules) a plain metatable serves the same keys.
void InstallContentProperties(lua_State* L, Display& display) {
    // The table's index is fixed first, since the pushes that follow would shift a relative one.
    const int t = lua_gettop(L);
    lua_pushstring(L, "display");
    lua_setfield(L, t, "name");
    lua_pushstring(L, "org.kestro");
    lua_setfield(L, t, "publisherId");
    lua_pushinteger(L, 1);
    lua_setfield(L, t, "version");
    lua_pushinteger(L, 1);
    lua_setfield(L, t, "revision");

    bool isLibrary = false;
    if (Lua::PushModule(L, "KestroLibrary") && lua_istable(L, -1)) {
        lua_getfield(L, -1, "new");
        lua_pushvalue(L, -2);
        lua_pushvalue(L, t);
        // The class is passed as the first argument and the display table as the second.
        // setExtension is looked up only after this call succeeds.
        if (lua_isfunction(L, -3) && 0 == LuaContext::DoCall(L, 2, 0)) {
            lua_getfield(L, t, "setExtension");
            if (lua_isfunction(L, -1)) {
                lua_pushvalue(L, t);
                lua_pushlightuserdata(L, &display);
                lua_pushcclosure(L, contentProperty, 1);
                // True only if both calls went through; a failure at any step leaves it false and
                // leads to the plain metatable.
                isLibrary = 0 == LuaContext::DoCall(L, 2, 0);
            }
        }
    }
    // The steps above leave different numbers of values behind depending on where they stopped.
    // This drops them all and puts the display table back on top.
    lua_settop(L, t);
    if (!isLibrary) {
        lua_createtable(L, 0, 1);
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, contentProperty, 1);
        // Lua calls __index with the table and the key, the same arguments as an extension, so
        // contentProperty serves both. It is asked only for keys the table lacks.
        lua_setfield(L, -2, "__index");
        lua_setmetatable(L, t);
    }
}

} // namespace

// Expects the library table on top of the stack and leaves it there. The closures hold the display
// as a bare pointer, so it must stay alive for as long as Lua can call them.
void LuaLibDisplay::AddScreenFunctions(lua_State* L, Display& display) {
    static const luaL_Reg kFunctions[] = {
        {"getDefault", getDefault},
        {"setDefault", setDefault},
        {"getCurrentStage", getCurrentStage},
        {"setStatusBar", setStatusBar},
        {"setDrawMode", setDrawMode},
        {"getSafeAreaInsets", getSafeAreaInsets},
        {"capture", capture},
        {"captureBounds", captureBounds},
        {"captureScreen", captureScreen},
        {"save", save},
        {"colorSample", colorSample},
        {"enableStatistics", enableStatistics},
        {"getStatistics", getStatistics},
        {nullptr, nullptr},
    };
    // Each closure gets its own upvalue with the display, which ToDisplay reads. The entry with
    // the null name ends the loop.
    for (const luaL_Reg* entry = kFunctions; entry->name; ++entry) {
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
    // The constants are stored as ordinary fields, so looking them up does not go through
    // contentProperty.
    for (int i = 0; i < DisplayConstants::kStatusBarCount; ++i) {
        DisplayConstants::PushStatusBar(L, i);
        lua_setfield(L, -2, kStatusBarNames[i]);
    }
    for (int i = 0; i < DisplayConstants::kReferencePointCount; ++i) {
        DisplayConstants::PushReferencePoint(L, i);
        lua_setfield(L, -2, kReferencePointNames[i]);
    }
    // Relies on the display table being on top again, which holds because each setfield above
    // removes the value it stores.
    InstallContentProperties(L, display);
}

} // namespace Vun
