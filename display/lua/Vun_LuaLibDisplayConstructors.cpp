// The `display` library: object constructors. Each reads its arguments (after
// an optional parent group), makes the object, puts it into the parent (the
// current stage by default), applies the display defaults and returns the
// object's proxy.
#include "Vun_LuaLibDisplay.h"
#include "KestroLuaLog.h"
#include "Vun_LuaEmitterObjectProxyVTable.h"
#include "Vun_LuaLibDisplayMesh.h"
#include "Vun_LuaLineObjectProxyVTable.h"
#include "Vun_LuaSnapshotObjectProxyVTable.h"
#include "Vun_LuaSpriteObjectProxyVTable.h"
#include "Vun_LuaTextObjectProxyVTable.h"

#include "Vun_ContainerObject.h"
#include "Vun_Display.h"
#include "Vun_EmitterObject.h"
#include "Vun_GroupObject.h"
#include "Vun_ImageSheet.h"
#include "Vun_ImageSheetPaint.h"
#include "Vun_LineObject.h"
#include "Vun_Log.h"
#include "Vun_LuaBaseDirectory.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_MPlatform.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_PlatformBitmap.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_SnapshotObject.h"
#include "Vun_SpriteObject.h"
#include "Vun_StageObject.h"
#include "Vun_TesselatorPolygon.h"
#include "Vun_TextObject.h"
#include "Vun_TextureFactory.h"
#include "Vun_Vertex2.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdarg>
#include <cstdio>
#include <string>

namespace Vun {

namespace {

// Returns a reference without a null test, relying on AddConstructors, which binds the address of
// an existing Display to each closure.
Display& ToDisplay(lua_State* L) {
    return *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
}

bool IsCompatibility(const Display& display) {
    return display.GetDefaults().IsV1Compatibility();
}

// Each call makes a new paint from the default colour as it stands at that moment, so shapes do
// not share a fill object.
Paint* NewDefaultFill(Display& display) {
    return Paint::NewColor(display.GetDefaults().GetFillColor(), display.GetTextureFactory().GetDefault());
}

// The common end of the shape constructors: parent, proxy, default fill and
// the move to (x, y); a rectangle's corner in compatibility mode.
int PushShape(lua_State* L, Display& display, ShapeObject* shape, GroupObject* parent, float x, float y,
              float halfWidth, float halfHeight) {
    shape->SetShapeClassName("ShapeObject");
    // This pushes the proxy that the constructor returns. The steps after it work on the shape
    // itself and must leave the Lua stack alone, or the proxy would no longer be on top.
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, shape, parent);
    shape->SetFill(NewDefaultFill(display));
    // Moves the centre so that (x, y) becomes the top-left corner. newRect(10, 20, 100, 50) passes
    // half sizes 50 and 25, so in compatibility mode the shape is moved to (60, 45); otherwise it
    // is moved to (10, 20).
    if (IsCompatibility(display)) {
        x += halfWidth;
        y += halfHeight;
    }
    shape->Translate(x, y);
    return result;
}

// luaL_checknumber raises a Lua error and does not return when the argument is no number, so
// constructors call this before they allocate anything. Strings that convert to numbers are
// accepted.
float CheckFloat(lua_State* L, int index) {
    return static_cast<float>(luaL_checknumber(L, index));
}

// display.newRect( [parent,] x, y, width, height )
int newRect(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    // GetParent sets a to 2 when a parent group comes first, which shifts the arguments after it:
    // newRect(group, 10, 20, 30, 40) reads its numbers from 2 to 5.
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float x = CheckFloat(L, a);
    const float y = CheckFloat(L, a + 1);
    const float w = CheckFloat(L, a + 2);
    const float h = CheckFloat(L, a + 3);
    RectShapeObject* shape = RectShapeObject::New(display.GetAllocator(), w, h);
    return PushShape(L, display, shape, parent, x, y, 0.5f * w, 0.5f * h);
}

// display.newRoundedRect( [parent,] x, y, width, height, cornerRadius )
int newRoundedRect(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float x = CheckFloat(L, a);
    const float y = CheckFloat(L, a + 1);
    const float w = CheckFloat(L, a + 2);
    const float h = CheckFloat(L, a + 3);
    const float radius = CheckFloat(L, a + 4);
    // The radius shapes only the path. The half sizes passed on come from width and height, so
    // rounding the corners does not shift the placement.
    ShapeObject* shape = new ShapeObject(ShapePath::NewRoundedRect(display.GetAllocator(), w, h, radius));
    return PushShape(L, display, shape, parent, x, y, 0.5f * w, 0.5f * h);
}

// display.newCircle( [parent,] x, y, radius )
int newCircle(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float x = CheckFloat(L, a);
    const float y = CheckFloat(L, a + 1);
    const float radius = CheckFloat(L, a + 2);
    ShapeObject* shape = new ShapeObject(ShapePath::NewCircle(display.GetAllocator(), radius));
    // A circle is placed by its centre in every mode.
    return PushShape(L, display, shape, parent, x, y, 0.0f, 0.0f);
}

// display.newPolygon( [parent,] x, y, vertices )
int newPolygon(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float x = CheckFloat(L, a);
    const float y = CheckFloat(L, a + 1);
    // Tested before the path is made, since luaL_argerror does not return. The reported number
    // counts a parent: the table is argument 3 without one and 4 with one.
    if (!lua_istable(L, a + 2)) {
        return luaL_argerror(L, a + 2, "ERROR: display.newPolygon() expected an array of vertices");
    }
    // Only a warning: the polygon is still made in compatibility mode.
    if (IsCompatibility(display)) {
        KestroLuaWarning(L, "display.newPolygon() is only supported in graphics 2.0. Your mileage may vary in graphicsCompatibility 1.0 mode");
    }
    ShapePath* path = ShapePath::NewPolygon(display.GetAllocator());
    // The cast is unchecked and holds only as long as NewPolygon gives its path a
    // TesselatorPolygon. The vertices go in before a shape is built on the path.
    FillPolygonFromTable(L, a + 2, *static_cast<TesselatorPolygon*>(path->GetTesselator()));
    ShapeObject* shape = new ShapeObject(path);
    shape->SetShapeClassName("ShapeObject");
    // The same steps as PushShape but without the compatibility offset, so (x, y) is used as given
    // in both modes.
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, shape, parent);
    shape->SetFill(NewDefaultFill(display));
    shape->Translate(x, y);
    return result;
}

// The parent an object has for display.newGroup: none for objects owned by
// an offscreen resource.
GroupObject* GroupingParent(const DisplayObject& object) {
    return object.IsProperty(DisplayObject::kIsOffscreenOwned) ? nullptr : object.GetParent();
}

// display.newGroup( [object, ...] ): a group in the first object's parent
// that takes over every argument sharing that parent, each keeping its place
// on screen.
int newGroup(lua_State* L) {
    Display& display = ToDisplay(L);
    // Taken before anything is pushed. AssignParentAndPushResult later adds the group's proxy to
    // the stack, and a count read after that would include it as an argument.
    const int count = lua_gettop(L);
    if (count == 0) {
        GroupObject* group = new GroupObject(display.GetAllocator(), nullptr);
        return LuaLibDisplay::AssignParentAndPushResult(L, display, group, nullptr);
    }

    // The first argument must name a live display object; a removed one's
    // proxy or any other value is an argument error, never a dangling read.
    DisplayObject* first = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
    if (!first) {
        return luaL_error(L, "ERROR: display.newGroup() bad argument #1: display object expected, but got %s",
                          luaL_typename(L, 1));
    }
    // Kept unchanged as the key that the loop compares the other objects with, while parent only
    // decides where the new group goes and may be reset to null.
    GroupObject* originalParent = GroupingParent(*first);
    GroupObject* parent = originalParent;
    if (!parent || dynamic_cast<StageObject*>(first)) {
        parent = nullptr; // the current stage
    }
    // Copied before the loop, because the first object is itself moved into the group and
    // translated there, which changes its origin.
    const float x = first->GetGeometricProperty(DisplayObject::kOriginX);
    const float y = first->GetGeometricProperty(DisplayObject::kOriginY);

    GroupObject* group = new GroupObject(display.GetAllocator(), nullptr);
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, group, parent);
    // Starts at 1, so the first object is moved as well. An object passed twice is inserted once:
    // the second time its parent is the new group, no longer the original one, and it gets the
    // warning. Arguments that are no live display object also end in the warning, and the loop
    // goes on.
    for (int i = 1; i <= count; ++i) {
        DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, i);
        const bool sameParent = object && !object->IsProperty(DisplayObject::kIsOffscreenOwned) &&
                                GroupingParent(*object) == originalParent;
        if (sameParent && group->Insert(-1, object, false)) {
            // Makes the position relative to the group, whose own move after the loop makes up for
            // it. With origins (100, 50) and (130, 70), the objects end at (0, 0) and (30, 20)
            // inside a group moved to (100, 50).
            object->Translate(-x, -y);
        } else {
            KestroLuaWarning(L,
                            "display.newGroup() argument #%d not added to group because its parent differs from the first argument's original parent",
                            i);
        }
    }
    group->Translate(x, y);
    return result;
}

// Shared by both container functions, which differ only in the compatibility warning of
// newContainer. The container is initialized with the display before it joins a parent.
int NewContainer(lua_State* L, Display& display) {
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const float w = CheckFloat(L, a);
    const float h = CheckFloat(L, a + 1);
    ContainerObject* container = new ContainerObject(display.GetAllocator(), nullptr, w, h);
    container->Initialize(display);
    return LuaLibDisplay::AssignParentAndPushResult(L, display, container, parent);
}

// display._newContainer( [parent,] width, height )
int _newContainer(lua_State* L) {
    return NewContainer(L, ToDisplay(L));
}

// display.newContainer( [parent,] width, height )
int newContainer(lua_State* L) {
    Display& display = ToDisplay(L);
    if (IsCompatibility(display)) {
        KestroLuaWarning(L, "display.newContainer() is only supported in graphics 2.0. Your mileage may vary in graphicsCompatibility 1.0 mode");
    }
    return NewContainer(L, display);
}

// An optional base-directory constant at index; the index moves past it.
int OptionalBaseDirectory(lua_State* L, int& index) {
    // Only a light userdata counts as a directory constant. For any other value index stays put,
    // so in newImage("a.png", 10, 20) the 10 is still read as x.
    if (lua_islightuserdata(L, index)) {
        const int kind = LuaBaseDirectory::ToDirectory(L, index, MPlatform::kResourceDir);
        ++index;
        return kind;
    }
    return MPlatform::kResourceDir;
}

// Only warns; the callers go on to make the object. A paint without a bitmap passes silently.
void WarnIfEmpty(lua_State* L, const BitmapPaint& paint, const char* filename) {
    const PlatformBitmap* bitmap = paint.GetBitmap();
    if (bitmap && (bitmap->Width() == 0 || bitmap->Height() == 0)) {
        KestroLuaWarning(L, "file '%s' does not contain a valid image", filename);
    }
}

const char kInvalidFrameWarning[] =
    "display.newImage( imageGroup, frameIndex ) given an invalid frameIndex (%d). Defaulting to 1";

// lua_tonumber gives 0 for a missing or non-numeric argument. Both callers treat that like other
// frames below 1: they warn and use frame 1.
int32_t FrameIndex(lua_State* L, int index) {
    return Vun_SaturatingCast<int32_t>(lua_tonumber(L, index));
}

// A rectangle showing frame (1-based, at least 1) of sheet: of the frame's
// size, or of size (width, height) when given. Pushes its proxy.
DisplayObject* PushSheetFrame(lua_State* L, Display& display, GroupObject* parent, const ImageSheetRef& sheet,
                              int32_t frame, const Vertex2* position, const float* size) {
    // Frames count from 1 in Lua and from 0 in the sheet, so frame 1 becomes index 0.
    ImageSheetPaint* paint = ImageSheetPaint::NewForFrame(sheet, frame - 1);
    // With no paint nothing has been pushed, so the null tells the caller to return no values.
    if (!paint) {
        return nullptr;
    }
    float width = size ? size[0] : 0.0f;
    float height = size ? size[1] : 0.0f;
    // newImage passes no size and gets the frame's own, or 0 by 0 when the paint has no frame
    // record; newImageRect passes its width and height, and the record is not consulted.
    if (!size) {
        if (const ImageFrame* record = paint->GetImageFrame()) {
            width = static_cast<float>(record->GetWidth());
            height = static_cast<float>(record->GetHeight());
        }
    }
    return LuaLibDisplay::CreateImageObject(L, position, paint, display, parent, width, height);
}

// display.newImage( [parent,] filename [, baseDir] [, x, y] [, isFullResolution] )
int newImage(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const int type = lua_type(L, a);
    // A number is accepted as a file name because lua_tostring turns it into a string: 123 looks
    // for "123". newImageRect takes only strings here.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        const std::string filename = lua_tostring(L, a);
        int next = a + 1;
        const int baseDir = OptionalBaseDirectory(L, next);
        Vertex2 position{0.0f, 0.0f};
        // Both coordinates are needed; a lone x is ignored and next does not move. In
        // newImage("a.png", 10, 20, true) next goes from 2 to 4, where the flag is found, while
        // newImage("a.png", true) finds it at 2.
        if (lua_isnumber(L, next) && lua_isnumber(L, next + 1)) {
            position.x = static_cast<float>(lua_tonumber(L, next));
            position.y = static_cast<float>(lua_tonumber(L, next + 1));
            next += 2;
        }
        const uint32_t flags =
            (lua_isboolean(L, next) && lua_toboolean(L, next)) ? static_cast<uint32_t>(PlatformBitmap::kIsFullResolution) : 0u;
        BitmapPaint* paint = BitmapPaint::NewFromFile(display.GetTextureFactory(), filename.c_str(), baseDir, flags);
        // A file that yields no paint is not a Lua error: the call returns no values, which a
        // script sees as nil.
        if (!paint) {
            return 0;
        }
        WarnIfEmpty(L, *paint, filename.c_str());
        return LuaLibDisplay::PushImageFromBitmap(L, &position, paint, display, parent) ? 1 : 0;
    }
    if (type == LUA_TUSERDATA) {
        const ImageSheetRef* sheet = ImageSheet::ToUserdata(L, a);
        // A userdata that is no image sheet, or whose reference is empty, returns no values and
        // gives no message here.
        if (!sheet || sheet->IsNull()) {
            return 0;
        }
        const int32_t count = (*sheet)->GetNumFrames();
        int32_t frame = FrameIndex(L, a + 1);
        if (frame <= 0) {
            KestroLuaWarning(L, kInvalidFrameWarning, frame);
            frame = 1;
        } else if (frame > count) {
            // Too large a frame is drawn as the last one: in a sheet of 8 frames, 12 warns and
            // becomes 8. The warning is issued before the assignment so that it shows the number
            // the script gave.
            KestroLuaWarning(L,
                            "display.newImage( imageGroup, frameIndex ) given an invalid frameIndex (%d). Defaulting to max frame",
                            frame);
            frame = count;
        }
        Vertex2 position{0.0f, 0.0f};
        // The sheet form has no base directory or resolution flag, so x and y stand right after
        // the frame index. Unless both are numbers the position stays (0, 0).
        if (lua_isnumber(L, a + 2) && lua_isnumber(L, a + 3)) {
            position.x = static_cast<float>(lua_tonumber(L, a + 2));
            position.y = static_cast<float>(lua_tonumber(L, a + 3));
        }
        return PushSheetFrame(L, display, parent, *sheet, frame, &position, nullptr) ? 1 : 0;
    }
    KestroLuaError(L, "display.newImage() bad argument #%d: filename or image sheet expected, but got %s",
                    a, luaL_typename(L, a));
    return 0;
}

// width and height at index and index + 1 must be numbers; otherwise the
// error names the first that is not, and false.
bool CheckImageRectSize(lua_State* L, int index) {
    // Stops at the first bad value so that only one error is reported. For newImageRect("a.png",
    // 100) the width at 2 passes and the message names argument 3, the height.
    for (int i = 0; i < 2; ++i) {
        if (!lua_isnumber(L, index + i)) {
            KestroLuaError(L, "display.newImageRect() bad argument #%d: %s expected, but got %s",
                            index + i, i == 0 ? "width" : "height", luaL_typename(L, index + i));
            return false;
        }
    }
    return true;
}

// display.newImageRect( [parent,] filename [, baseDir], width, height )
int newImageRect(lua_State* L) {
    Display& display = ToDisplay(L);
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    const int type = lua_type(L, a);
    if (type == LUA_TSTRING) {
        const std::string filename = lua_tostring(L, a);
        int next = a + 1;
        const int baseDir = OptionalBaseDirectory(L, next);
        // Checked before the file is loaded, so a bad size costs no loading and leaves no paint to
        // release.
        if (!CheckImageRectSize(L, next)) {
            return 0;
        }
        const float w = static_cast<float>(lua_tonumber(L, next));
        const float h = static_cast<float>(lua_tonumber(L, next + 1));
        // The image suffix of the content scale picks the file; the object
        // keeps the size given in content units.
        BitmapPaint* paint =
            BitmapPaint::NewFromFile(display.GetTextureFactory(), filename.c_str(), baseDir,
                                     PlatformBitmap::kIsImageSuffixLookup | PlatformBitmap::kIsFullResolution);
        if (!paint) {
            return 0;
        }
        WarnIfEmpty(L, *paint, filename.c_str());
        // The null position means that the object is not moved after creation; unlike newImage,
        // this function takes no coordinates.
        return LuaLibDisplay::CreateImageObject(L, nullptr, paint, display, parent, w, h) ? 1 : 0;
    }
    if (type == LUA_TUSERDATA) {
        const ImageSheetRef* sheet = ImageSheet::ToUserdata(L, a);
        if (!sheet || sheet->IsNull()) {
            return 0;
        }
        int32_t frame = FrameIndex(L, a + 1);
        if (frame <= 0) {
            KestroLuaWarning(L, kInvalidFrameWarning, frame);
            frame = 1;
        }
        // The size follows the sheet and the frame: in newImageRect(sheet, 3, 40, 30) the frame is
        // argument 2 and the size is at 3 and 4.
        if (!CheckImageRectSize(L, a + 2)) {
            return 0;
        }
        // A frame past the last shows the last.
        const float size[2] = {static_cast<float>(lua_tonumber(L, a + 2)), static_cast<float>(lua_tonumber(L, a + 3))};
        return PushSheetFrame(L, display, parent, *sheet, frame, nullptr, size) ? 1 : 0;
    }
    KestroLuaError(L,
                    "display.newImageRect() bad argument #%d: filename or image sheet expected, but got %s", a,
                    luaL_typename(L, a));
    return 0;
}

// The null name ends the loop in AddConstructors, so new entries go above it. The functions
// defined elsewhere are bound in the same way and also find the display in upvalue 1.
const luaL_Reg kConstructors[] = {
    {"newRect", newRect},
    {"newRoundedRect", newRoundedRect},
    {"newCircle", newCircle},
    {"newPolygon", newPolygon},
    {"newLine", Vun_LuaDisplayNewLine},
    {"newGroup", newGroup},
    {"newContainer", newContainer},
    {"_newContainer", _newContainer},
    {"newImage", newImage},
    {"newImageRect", newImageRect},
    {"newEmitter", Vun_LuaDisplayNewEmitter},
    {"newSprite", Vun_LuaDisplayNewSprite},
    {"newMesh", Vun_LuaDisplayNewMesh},
    {"newText", Vun_LuaDisplayNewText},
    {"newEmbossedText", Vun_LuaDisplayNewEmbossedText},
    {"newSnapshot", Vun_LuaDisplayNewSnapshot},
    {nullptr, nullptr},
};

} // namespace

void LuaLibDisplay::AddConstructors(lua_State* L, Display& display)
{
    for (const luaL_Reg* entry = kConstructors; entry->name; ++entry)
    {
        // lua_pushcclosure replaces the pointer with the closure, which puts the table at -2;
        // lua_setfield then pops the closure. The table is thus on top again for the next entry,
        // and for AddScreenFunctions, which OpenDisplayModule calls next.
        lua_pushlightuserdata(L, &display);
        lua_pushcclosure(L, entry->func, 1);
        lua_setfield(L, -2, entry->name);
    }
}

} // namespace Vun
