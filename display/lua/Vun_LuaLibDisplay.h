// The `display` library.
//
// Initialize makes the table and fills it in three parts: the object
// constructors, the screen/capture/settings functions, and the profiling and
// collection entry points the bootstrap chunk calls.
#pragma once

#include "Vun_Paint.h"

#include <cstdint>

struct lua_State;

namespace Vun {

class BitmapPaint;
class Display;
class DisplayObject;
class GroupObject;
class Paint;
struct Vertex2;

class LuaLibDisplay {
public:
    // Registers the module "display", requires it and makes it the global
    // `display`; its functions reach the display through upvalue 1. Leaves
    // the stack as it was.
    static void Initialize(lua_State* L, Display& display);

    // Each adds its functions to the table on top of the stack; each
    // function gets the display as upvalue 1.
    static void AddConstructors(lua_State* L, Display& display);
    static void AddScreenFunctions(lua_State* L, Display& display);

    // --- Shared with the property tables, the graphics library and the
    // platform layer (implemented in Vun_LuaLibDisplayPaint.cpp).

    // The common tail of every constructor: appends object to parent (the
    // current stage when null), gives it its proxy and the display defaults,
    // and pushes the proxy. Returns 1.
    static int AssignParentAndPushResult(lua_State* L, Display& display, DisplayObject* object, GroupObject* parent);
    // The parent group at argument 1, or null; nextArg is where the other
    // arguments start (2 after a parent, else 1).
    static GroupObject* GetParent(lua_State* L, int& nextArg);

    // The display's default texture (for colour paints); null without one.
    static Paint::TexturePtr DefaultTexture(lua_State* L);
    // Whether object reads and writes colours in the byte range (0..255) of
    // graphics compatibility 1.
    static bool IsByteRange(const DisplayObject& object);

    // Packed colours (r | g << 8 | b << 16 | a << 24) from the colour
    // arguments starting at index: grey, grey + alpha, r g b or r g b a.
    // Unit range (0..1, clamped) or byte range (integers modulo 256).
    static uint32_t ColorFromNumbers(lua_State* L, int index);
    static uint32_t ColorFromBytes(lua_State* L, int index);
    static uint32_t ArgToColor(lua_State* L, int index, bool byteRange);
    // Up to four numbers of the array at index; an empty array leaves
    // outColor as it was. False when the value is no table.
    static bool ArrayToColor(lua_State* L, int index, uint32_t& outColor, bool byteRange);
    // Pushes r, g, b, a (4 values).
    static void PushColor(lua_State* L, uint32_t color, bool byteRange);

    // Pushes the Lua proxy of paint (nil for none).
    static void PushPaint(lua_State* L, Paint* paint);

    // Paints made from Lua values; null when the value describes none.
    static Paint* NewColorPaint(lua_State* L, int index, bool byteRange);
    static Paint* LuaNewPaint(lua_State* L, int index);
    static Paint* LuaNewBitmapPaint(lua_State* L, int index);
    static Paint* LuaNewGradientPaint(lua_State* L, int index);
    static Paint* LuaNewCompositePaint(lua_State* L, int index);
    static Paint* LuaNewCameraPaint(lua_State* L);

    // A rectangle of width x height filled with paint (which it then owns),
    // appended to parent; moved to position when given. Pushes its proxy;
    // null (nothing pushed) when it could not be made.
    static DisplayObject* CreateImageObject(lua_State* L, const Vertex2* position, Paint* paint, Display& display,
                                            GroupObject* parent, float width, float height);
    // An image object of the bitmap paint's size, named "ImageObject".
    static DisplayObject* PushImageFromBitmap(lua_State* L, const Vertex2* position, BitmapPaint* paint,
                                              Display& display, GroupObject* parent);
};

} // namespace Vun
