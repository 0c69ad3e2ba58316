// The `display` library's shared readers: colours and paints from Lua values,
// the parent argument of the constructors, and the common tail that puts a
// new object on screen and pushes its proxy.
#include "Vun_LuaLibDisplay.h"
#include "KestroLuaLog.h"

#include "Vun_Display.h"
#include "Vun_DisplayObject.h"
#include "Vun_GroupObject.h"
#include "Vun_ImageSheet.h"
#include "Vun_ImageSheetPaint.h"
#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PaintAdapter.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_Runtime.h"
#include "Vun_ShapeObject.h"
#include "Vun_StageObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_Vertex2.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <string>

namespace Vun {

namespace {

// Null when the Lua state has no runtime, so callers must test the result before they reach for
// textures.
Display* DisplayOf(lua_State* L) {
    Runtime* runtime = LuaContext::GetRuntime(L);
    return runtime ? &runtime->GetDisplay() : nullptr;
}

// Turns a negative stack index into a positive one, so that it still names the same value after
// further pushes: with 5 values on the stack, -1 becomes 5. Pseudo-indices (the registry,
// upvalues) are at or below LUA_REGISTRYINDEX and pass through unchanged.
int Absolute(lua_State* L, int index) {
    return (index < 0 && index > LUA_REGISTRYINDEX) ? lua_gettop(L) + index + 1 : index;
}

// A unit-range channel as a byte: clamped, then truncated (0.5 gives 127).
uint32_t UnitChannel(lua_State* L, int index) {
    double v = lua_tonumber(L, index);
    if (!(v > 0.0)) { // also NaN
        v = 0.0;
    } else if (v > 1.0) {
        v = 1.0;
    }
    return static_cast<uint32_t>(v * 255.0);
}

// A byte-range channel: the integer value modulo 256 (256 gives 0, -1 255).
uint32_t ByteChannel(lua_State* L, int index) {
    const double v = std::trunc(lua_tonumber(L, index));
    // Infinity and NaN have no remainder, and converting NaN to an integer is undefined, so both
    // end here as 0.
    if (!std::isfinite(v)) {
        return 0;
    }
    // fmod keeps the sign of its first operand: -3 stays -3 and needs the added 256 to become 253,
    // while 300 gives 44 at once.
    double m = std::fmod(v, 256.0);
    if (m < 0.0) {
        m += 256.0;
    }
    return static_cast<uint32_t>(m) & 0xFFu;
}

// Red is the lowest byte and alpha the highest, so opaque red is 0xFF0000FF. PushColor takes the
// bytes apart in the same order.
uint32_t Pack(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return r | (g << 8) | (b << 16) | (a << 24);
}

// Both ranges follow one argument pattern: c; c, alpha; r, g, b [, a].
uint32_t ReadColor(lua_State* L, int index, uint32_t (*channel)(lua_State*, int), uint32_t opaque) {
    // The number of values from index to the stack top selects the pattern, so the channels must
    // be the last values on the stack. Anything left above them would be taken for a channel.
    index = Absolute(L, index);
    const int top = lua_gettop(L);
    const uint32_t c = channel(L, index);
    // One or two values make a grey. In the unit range, 0.5 alone gives 0xFF7F7F7F, and 0.5
    // followed by 0 gives 0x007F7F7F.
    if (top - index < 2) {
        const uint32_t alpha = lua_type(L, index + 1) == LUA_TNONE ? opaque : channel(L, index + 1);
        return Pack(c, c, c, alpha);
    }
    const uint32_t g = channel(L, index + 1);
    const uint32_t b = channel(L, index + 2);
    // Only an absent argument means opaque. An explicit nil is a present argument, reads as 0 and
    // gives a fully transparent colour.
    const uint32_t a = lua_type(L, index + 3) == LUA_TNONE ? opaque : channel(L, index + 3);
    return Pack(c, g, b, a);
}

} // namespace


// The adapter is attached before the proxy is pushed, and only when the paint has none yet. A null
// paint becomes nil in Lua.
void LuaLibDisplay::PushPaint(lua_State* L, Paint* paint) {
    if (paint) {
        if (!paint->GetAdapter()) {
            paint->SetAdapter(&PaintAdapter::ForPaint(*paint));
        }
        paint->PushProxy(L);
    } else {
        lua_pushnil(L);
    }
}

// The texture used by plain colour paints; it is a null pointer when the state has no display.
Paint::TexturePtr LuaLibDisplay::DefaultTexture(lua_State* L) {
    Display* display = DisplayOf(L);
    return display ? display->GetTextureFactory().GetDefault() : Paint::TexturePtr();
}

// Asks the object for its own flag instead of the display's current defaults, so the answer
// belongs to that object.
bool LuaLibDisplay::IsByteRange(const DisplayObject& object) {
    return object.IsProperty(DisplayObject::kIsV1Compatibility);
}

// ----------------------------------------------------------------------------
// Colours

uint32_t LuaLibDisplay::ColorFromNumbers(lua_State* L, int index) {
    return ReadColor(L, index, UnitChannel, 255);
}

uint32_t LuaLibDisplay::ColorFromBytes(lua_State* L, int index) {
    return ReadColor(L, index, ByteChannel, 255);
}

uint32_t LuaLibDisplay::ArgToColor(lua_State* L, int index, bool byteRange) {
    return byteRange ? ColorFromBytes(L, index) : ColorFromNumbers(L, index);
}

// outColor must hold the caller's default on entry. An empty table leaves it untouched and still
// returns true; a value that is no table leaves it untouched and returns false.
bool LuaLibDisplay::ArrayToColor(lua_State* L, int index, uint32_t& outColor, bool byteRange) {
    index = Absolute(L, index);
    if (!lua_istable(L, index)) {
        return false;
    }
    int count = static_cast<int>(lua_objlen(L, index));
    if (count > 4) {
        count = 4;
    }
    if (count <= 0) {
        return true;
    }
    if (!lua_checkstack(L, count)) {
        return false;
    }
    // Copying the elements to the top of the stack gives ReadColor the layout it counts on. {1, 0,
    // 0} puts three values there, so it is read as r, g, b with opaque alpha.
    for (int i = 1; i <= count; ++i) {
        lua_rawgeti(L, index, i);
    }
    outColor = ArgToColor(L, lua_gettop(L) - count + 1, byteRange);
    lua_pop(L, count);
    return true;
}

// Pushes four values in the order r, g, b, a. The factor is about 1/255, so a channel of 51 is
// pushed as about 0.2 in the unit range and as 51 in the byte range.
void LuaLibDisplay::PushColor(lua_State* L, uint32_t color, bool byteRange) {
    for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t channel = (color >> shift) & 0xFFu;
        if (byteRange) {
            lua_pushinteger(L, static_cast<lua_Integer>(channel));
        } else {
            lua_pushnumber(L, static_cast<float>(channel) * 0.003921569f);
        }
    }
}

// ----------------------------------------------------------------------------
// Paints

Paint* LuaLibDisplay::NewColorPaint(lua_State* L, int index, bool byteRange) {
    return Paint::NewColor(ArgToColor(L, index, byteRange), DefaultTexture(L));
}

// Accepts a number, a table with a type string, or a colour array, and returns null for anything
// else. Colours are read in the unit range here whatever the display's compatibility mode. The new
// paint belongs to the caller.
Paint* LuaLibDisplay::LuaNewPaint(lua_State* L, int index) {
    index = Absolute(L, index);
    const int type = lua_type(L, index);
    if (type == LUA_TNUMBER) {
        // A lone number is a grey: read it without what follows on the stack.
        lua_pushvalue(L, index);
        Paint* paint = NewColorPaint(L, lua_gettop(L), false);
        lua_pop(L, 1);
        return paint;
    }
    if (type != LUA_TTABLE) {
        return nullptr;
    }
    lua_getfield(L, index, "type");
    if (lua_type(L, -1) == LUA_TSTRING) {
        // Copied before the pop, because the stack slot may be all that keeps the Lua string
        // alive.
        const std::string kind = lua_tostring(L, -1);
        lua_pop(L, 1);
        if (kind == "image") {
            return LuaNewBitmapPaint(L, index);
        }
        if (kind == "gradient") {
            return LuaNewGradientPaint(L, index);
        }
        if (kind == "composite") {
            return LuaNewCompositePaint(L, index);
        }
        if (kind == "camera") {
            return LuaNewCameraPaint(L);
        }
        // An unknown type string gives no paint; the table is not tried as a colour array.
        return nullptr;
    }
    lua_pop(L, 1);
    // A colour array; an empty one gives opaque white.
    uint32_t color = 0xFFFFFFFFu;
    ArrayToColor(L, index, color, false);
    return Paint::NewColor(color, DefaultTexture(L));
}

// A filename is tried first. The sheet is looked at only when there is no filename string or no
// paint could be made from it.
Paint* LuaLibDisplay::LuaNewBitmapPaint(lua_State* L, int index) {
    index = Absolute(L, index);
    Display* display = DisplayOf(L);
    if (!display) {
        return nullptr;
    }
    Paint* result = nullptr;
    lua_getfield(L, index, "filename");
    if (lua_type(L, -1) == LUA_TSTRING) {
        const std::string filename = lua_tostring(L, -1);
        lua_getfield(L, index, "baseDir");
        const int baseDir = LuaBaseDirectory::ToDirectoryOrResource(L, -1);
        lua_pop(L, 1);
        BitmapPaint* paint = BitmapPaint::NewFromFile(display->GetTextureFactory(), filename.c_str(), baseDir,
                                                      PlatformBitmap::kIsImageSuffixLookup);
        if (paint) {
            const PlatformBitmap* bitmap = paint->GetBitmap();
            // An empty bitmap is only reported; the paint is still returned, and the sheet is not
            // tried.
            if (bitmap && (bitmap->Width() == 0 || bitmap->Height() == 0)) {
                KestroLuaWarning(L, "file '%s' does not contain a valid image", filename.c_str());
            }
        }
        result = paint;
    }
    lua_pop(L, 1);
    if (result) {
        return result;
    }
    lua_getfield(L, index, "sheet");
    const ImageSheetRef* sheet = ImageSheet::ToUserdata(L, -1);
    // The sheet value stays on the stack until the paint is made, which keeps the collector from
    // freeing it while the pointer is in use.
    if (sheet && !sheet->IsNull()) {
        lua_getfield(L, index, "frame");
        // A missing frame reads as 0 and so becomes 1 with a warning. Lua counts frames from 1 and
        // NewForFrame from 0: frame 3 is passed on as 2.
        int32_t frame = Vun_SaturatingCast<int32_t>(lua_tonumber(L, -1));
        lua_pop(L, 1);
        if (frame <= 0) {
            KestroLuaWarning(L, "image paint given an invalid frameIndex (%d). Defaulting to 1", frame);
            frame = 1;
        }
        result = ImageSheetPaint::NewForFrame(*sheet, frame - 1);
    }
    lua_pop(L, 1);
    return result;
}

Paint* LuaLibDisplay::LuaNewGradientPaint(lua_State* L, int index) {
    index = Absolute(L, index);
    Display* display = DisplayOf(L);
    if (!display) {
        return nullptr;
    }
    lua_getfield(L, index, "graphicsCompatibility");
    // Byte-range colours apply only when the table itself says graphicsCompatibility is 1; the
    // display's defaults are not consulted.
    const bool byteRange = lua_tonumber(L, -1) == 1.0;
    lua_pop(L, 1);

    // Opaque black remains for a colour that is missing, empty or no table.
    uint32_t color1 = 0xFF000000u;
    uint32_t color2 = 0xFF000000u;
    lua_getfield(L, index, "color1");
    ArrayToColor(L, -1, color1, byteRange);
    lua_pop(L, 1);
    lua_getfield(L, index, "color2");
    ArrayToColor(L, -1, color2, byteRange);
    lua_pop(L, 1);

    // A string picks the direction and leaves the angle at 0; a number sets the angle and leaves
    // the direction at kDown.
    int32_t direction = GradientPaint::kDown;
    float angle = 0.0f;
    lua_getfield(L, index, "direction");
    if (lua_type(L, -1) == LUA_TSTRING) {
        direction = GradientPaint::DirectionForString(lua_tostring(L, -1));
    } else if (lua_type(L, -1) == LUA_TNUMBER) {
        angle = static_cast<float>(lua_tonumber(L, -1));
    }
    lua_pop(L, 1);
    return GradientPaint::New(display->GetTextureFactory(), color1, color2, direction, angle);
}

// Each half goes through LuaNewPaint, so it may be a colour array, an image or another composite.
// A half must be a table: a lone number is not accepted here.
Paint* LuaLibDisplay::LuaNewCompositePaint(lua_State* L, int index) {
    index = Absolute(L, index);
    Paint* paints[2] = {nullptr, nullptr};
    const char* const keys[2] = {"paint1", "paint2"};
    for (int i = 0; i < 2; ++i) {
        lua_getfield(L, index, keys[i]);
        if (lua_istable(L, -1)) {
            paints[i] = LuaNewPaint(L, -1);
        }
        lua_pop(L, 1);
    }
    if (paints[0] && paints[1]) {
        return new CompositePaint(paints[0], paints[1]);
    }
    // One half without the other has no owner, so it is released here. Deleting the null one does
    // nothing.
    delete paints[0];
    delete paints[1];
    return nullptr;
}

Paint* LuaLibDisplay::LuaNewCameraPaint(lua_State* L) {
    Display* display = DisplayOf(L);
    if (!display) {
        return nullptr;
    }
    Paint::TexturePtr video = display->GetTextureFactory().GetVideoTexture();
    // Without a video texture there is no paint, and the caller gets null.
    return video.NotNull() ? new CameraPaint(video) : nullptr;
}

// ----------------------------------------------------------------------------
// Placing new objects

GroupObject* LuaLibDisplay::GetParent(lua_State* L, int& nextArg) {
    // nextArg tells the constructor where its own arguments start: 2 after a live group at index
    // 1, otherwise 1. A live object that is no group also leaves it at 1.
    nextArg = 1;
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    // A table that is no live proxy (or whose object is gone) is no parent;
    // it is then read as the first ordinary argument.
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
    GroupObject* group = object ? object->AsGroupObject() : nullptr;
    if (group) {
        nextArg = 2;
    }
    return group;
}

// Inserts the object, on the stage when no parent is given, and pushes its proxy as the single Lua
// result. The proxy is set up before it is pushed.
int LuaLibDisplay::AssignParentAndPushResult(lua_State* L, Display& display, DisplayObject* object,
                                             GroupObject* parent) {
    if (!parent) {
        parent = display.GetStage();
    }
    parent->Insert(-1, object, false);
    object->DidInsert(L, parent);
    object->InitProxy(L);

    const DisplayDefaults& defaults = display.GetDefaults();
    const bool v1 = defaults.IsV1Compatibility();
    object->SetV1Compatibility(v1);
    // The default anchors apply only outside version 1 compatibility; there the object keeps the
    // anchors it was built with.
    if (!v1) {
        object->SetAnchorX(defaults.GetAnchorX());
        object->SetAnchorY(defaults.GetAnchorY());
    }
    LuaDisplayObjectProxyVTable::PushProxy(L, *object);
    return 1;
}

// Leaves the object's proxy on the Lua stack and also returns the object, so callers can go on
// adjusting it. The paint is handed to the object as its fill.
DisplayObject* LuaLibDisplay::CreateImageObject(lua_State* L, const Vertex2* position, Paint* paint,
                                                Display& display, GroupObject* parent, float width, float height) {
    RectShapeObject* object = RectShapeObject::New(display.GetAllocator(), width, height);
    object->SetShapeClassName("ShapeObject");
    AssignParentAndPushResult(L, display, object, parent);
    if (position) {
        float x = position->x;
        float y = position->y;
        // In version 1 the position names the top-left corner, so half the size is added to reach
        // the centre: (10, 20) with a 100 x 50 image moves the object to (60, 45).
        if (display.GetDefaults().IsV1Compatibility()) {
            x += 0.5f * width;
            y += 0.5f * height;
        }
        object->Translate(x, y);
    }
    object->SetFill(paint);
    return object;
}

// A null paint returns null with nothing pushed, so callers must check before they report a Lua
// result.
DisplayObject* LuaLibDisplay::PushImageFromBitmap(lua_State* L, const Vertex2* position, BitmapPaint* paint,
                                                  Display& display, GroupObject* parent) {
    if (!paint) {
        return nullptr;
    }
    float width = 0.0f;
    float height = 0.0f;
    // The size comes from the bitmap if the paint has one, otherwise from its texture. With
    // neither, the object is 0 x 0.
    if (const PlatformBitmap* bitmap = paint->GetBitmap()) {
        width = static_cast<float>(bitmap->Width());
        height = static_cast<float>(bitmap->Height());
    } else if (paint->GetTextureResource().NotNull()) {
        width = static_cast<float>(paint->GetTextureResource()->GetWidth());
        height = static_cast<float>(paint->GetTextureResource()->GetHeight());
    }
    DisplayObject* object = CreateImageObject(L, position, paint, display, parent, width, height);
    if (object) {
        // Replaces the class name that CreateImageObject has just set.
        static_cast<RectShapeObject*>(object)->SetShapeClassName("ImageObject");
    }
    return object;
}

} // namespace Vun
