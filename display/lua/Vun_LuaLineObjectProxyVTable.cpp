/*
 * Gives scripts their view of a line object: property reads and writes arrive as key positions and
 * are turned into calls on the line, its path and its stroke paint. Methods are read like
 * properties, as cached C functions that find their line again from argument 1. The key lists and
 * the two enums must stay in step, because the switches know keys only by position. The
 * constructor at the end builds the path relative to the first point, then places and strokes the
 * line.
 */
#include "Vun_LuaLineObjectProxyVTable.h"

#include "Vun_Display.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_GroupObject.h"
#include "Vun_LineObject.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_Paint.h"
#include "Vun_RenderTypes.h"
#include "Vun_Runtime.h"
#include "Vun_TextureFactory.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>
#include <iterator>
#include <string>

namespace Vun {

namespace {

// line:setStrokeColor( colour ) and line:setColor( colour )
int setStrokeColor(lua_State* L) {
    LineObject* line = LuaMethodTarget<LineObject>(L);
    if (!line) {
        return 0;
    }
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 2, LuaLibDisplay::IsByteRange(*line));
    // A line that already has a stroke keeps it and only has its colour changed; a new colour
    // paint is made just for a line without one.
    if (line->GetPath().GetStroke()) {
        line->SetStrokeColor(color);
    } else {
        line->SetStroke(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
    }
    return 0;
}

// line:setStroke( paint )
int setStroke(lua_State* L) {
    LineObject* line = LuaMethodTarget<LineObject>(L);
    if (line) {
        line->SetStroke(LuaLibDisplay::LuaNewPaint(L, 2));
    }
    return 0;
}

// line:append( x1, y1, x2, y2, ... ); a lone trailing number is ignored.
int append(lua_State* L) {
    LineObject* line = LuaMethodTarget<LineObject>(L);
    if (!line) {
        return 0;
    }
    // The line itself is argument 1, so coordinates start at 2. With four numbers the top is 5 and
    // last is 4, giving the pairs (2, 3) and (4, 5). A fifth number leaves last at 4, and a single
    // number gives 0, so the loop does not run.
    const int last = ((lua_gettop(L) - 1) / 2) * 2;
    for (int i = 2; i <= last; i += 2) {
        const float x = static_cast<float>(luaL_checknumber(L, i));
        const float y = static_cast<float>(luaL_checknumber(L, i + 1));
        line->Append(x, y);
    }
    return 0;
}

// line:setStrokeVertexColor( index, colour )
int setStrokeVertexColor(lua_State* L) {
    LineObject* line = LuaMethodTarget<LineObject>(L);
    if (!line) {
        return 0;
    }
    // A line without a stroke is given one first, so the vertex colour has a paint to go with. Its
    // starting colour follows the same byte-range test as the colour argument.
    if (!line->GetPath().GetStroke()) {
        const uint32_t grey = LuaLibDisplay::IsByteRange(*line) ? 0xFF010101u : 0xFFFFFFFFu;
        line->SetStroke(Paint::NewColor(grey, LuaLibDisplay::DefaultTexture(L)));
    }
    // Indices count from 1; anything outside the 32-bit range is no vertex.
    const double position = lua_tonumber(L, 2);
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 3, LuaLibDisplay::IsByteRange(*line));
    // A missing or non-numeric index reads as 0 and is turned away here; the negated form turns
    // away NaN too. The test must come before the casts, which are undefined for doubles out of
    // range.
    if (!(position >= 1.0 && position < 4294967296.0)) {
        return 0;
    }
    // The fraction is dropped before 1 is taken off: 1 gives 0 and 2.9 gives 1. Redrawing is
    // requested only if the line accepted the index.
    const uint32_t index = static_cast<uint32_t>(static_cast<int64_t>(position) - 1);
    if (line->SetStrokeVertexColor(index, color)) {
        line->Invalidate(DisplayObject::kGeometryFlag | DisplayObject::kColorFlag);
    }
    return 0;
}

// Positions in the key lists below, in their order.
struct GetKey {
    enum : int { kSetColor, kSetStrokeColor, kSetStroke, kAppend, kBlendMode, kWidth, kStrokeWidth, kStroke,
        kAnchorSegments, kSetStrokeVertexColor, kStrokeVertexCount, kCount };
};
// The order differs from GetKey: "setColor" is 0 when read but 5 when written, so the two enums
// cannot be swapped. kCount must stay last, as it doubles as the number of keys.
struct SetKey {
    enum : int { kBlendMode, kWidth, kStrokeWidth, kStroke, kAnchorSegments, kSetColor, kSetStrokeColor,
        kSetStroke, kAppend, kSetStrokeVertexColor, kStrokeVertexCount, kCount };
};

} // namespace

const char* const LuaLineObjectProxyVTable::kGetterKeys[] = {
    "setColor#", "setStrokeColor", "setStroke", "append", "blendMode", "width#",
    "strokeWidth", "stroke", "anchorSegments", "setStrokeVertexColor", "strokeVertexCount",
};
const int LuaLineObjectProxyVTable::kGetterKeyCount = GetKey::kCount;

const char* const LuaLineObjectProxyVTable::kSetterKeys[] = {
    "blendMode", "width", "strokeWidth", "stroke", "anchorSegments", "setColor",
    "setStrokeColor", "setStroke", "append", "setStrokeVertexColor", "strokeVertexCount",
};
const int LuaLineObjectProxyVTable::kSetterKeyCount = SetKey::kCount;

// These catch a key added to a list but not to its enum, or the reverse. They compare counts only,
// so two entries in the wrong order still compile and must be matched by hand.
static_assert(std::size(LuaLineObjectProxyVTable::kGetterKeys) == GetKey::kCount);
static_assert(std::size(LuaLineObjectProxyVTable::kSetterKeys) == SetKey::kCount);

// Leaves one value on the stack and returns 1 for a known position; kNotPushed says that nothing
// was pushed.
int LuaLineObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable&, LineObject& line, int index) const {
    switch (index) {
    case GetKey::kSetColor:
    case GetKey::kSetStrokeColor:
        Lua::PushCachedFunction(L, setStrokeColor);
        return 1;
    case GetKey::kSetStroke:
        Lua::PushCachedFunction(L, setStroke);
        return 1;
    case GetKey::kAppend:
        Lua::PushCachedFunction(L, append);
        return 1;
    case GetKey::kBlendMode:
        lua_pushstring(L, RenderTypes::StringForBlendType(line.GetBlend()));
        return 1;
    // Both names read the one width of the path, just as both set it in SetValue.
    case GetKey::kWidth:
    case GetKey::kStrokeWidth:
        lua_pushnumber(L, line.GetPath().GetWidth());
        return 1;
    case GetKey::kStroke:
        LuaLibDisplay::PushPaint(L, line.GetPath().GetStroke());
        return 1;
    case GetKey::kAnchorSegments:
        lua_pushboolean(L, line.ShouldOffsetWithAnchor());
        return 1;
    case GetKey::kSetStrokeVertexColor:
        Lua::PushCachedFunction(L, setStrokeVertexColor);
        return 1;
    case GetKey::kStrokeVertexCount:
        lua_pushinteger(L, static_cast<lua_Integer>(line.GetStrokeVertexCount()));
        return 1;
    default:
        return kNotPushed;
    }
}

// The result tells whether the key was dealt with, not whether the line changed.
bool LuaLineObjectProxyVTable::SetValue(lua_State* L, LineObject& line, int index, int valueIndex) const {
    switch (index) {
    case SetKey::kBlendMode:
        line.SetBlend(RenderTypes::BlendTypeForString(lua_tostring(L, valueIndex)));
        return true;
    case SetKey::kWidth:
    case SetKey::kStrokeWidth:
        // lua_tonumber yields 0 for a value that is not a number, so such an assignment sets the
        // width to 0 without an error.
        line.SetStrokeWidth(static_cast<float>(lua_tonumber(L, valueIndex)));
        return true;
    case SetKey::kStroke:
        line.SetStroke(LuaLibDisplay::LuaNewPaint(L, valueIndex));
        return true;
    case SetKey::kAnchorSegments:
        line.SetAnchorSegments(lua_toboolean(L, valueIndex) != 0);
        return true;
    // Methods and the vertex count are read-only: the assignment is swallowed by reporting it as
    // handled. Returning false could let it reach the raw set in LuaProxy::ProxyNewIndex, and the
    // stored value would then hide the method on later reads.
    case SetKey::kSetColor:
    case SetKey::kSetStrokeColor:
    case SetKey::kSetStroke:
    case SetKey::kAppend:
    case SetKey::kSetStrokeVertexColor:
    case SetKey::kStrokeVertexCount:
        return true;
    default:
        return false;
    }
}

// Must return the one shared table, because LuaProxy::CheckProxyableObject recognises an object's
// kind by comparing table addresses.
const LuaProxyVTable& LineObject::GetProxyVTable() const {
    return LuaLineObjectProxyVTable::Constant();
}

} // namespace Vun

// display.newLine( [parent,] x1, y1, x2, y2, ... )
int Vun_LuaDisplayNewLine(lua_State* L) {
    using namespace Vun;
    Display& display = *static_cast<Display*>(lua_touserdata(L, lua_upvalueindex(1)));
    int a = 1;
    GroupObject* parent = LuaLibDisplay::GetParent(L, a);
    // Counts the numbers from position a on, after any parent: a parent and two points give a top
    // of 5, a = 2 and a count of 4. The least accepted is therefore two points.
    const int count = lua_gettop(L) - a + 1;
    if (count & 1) {
        return luaL_error(L, "ERROR: display.newLine() requires an even number of vertices (got %d)", count);
    }
    if (count < 4) {
        return luaL_error(L, "ERROR: display.newLine() requires at least 4 vertices (got %d)", count);
    }
    // Read every point before anything is made, so a bad argument leaks nothing.
    const float x1 = static_cast<float>(luaL_checknumber(L, a));
    const float y1 = static_cast<float>(luaL_checknumber(L, a + 1));
    for (int i = a + 2; i < a + count; ++i) {
        luaL_checknumber(L, i);
    }
    StrokePath* path = new StrokePath(display.GetAllocator());
    // The first point becomes the path's origin and the others are stored as offsets from it. For
    // 10, 20, 30, 50 the path holds (0, 0) and (20, 30), and the Translate below moves the line to
    // (10, 20).
    path->Append(-1, Vertex2{0.0f, 0.0f});
    for (int i = a + 2; i < a + count; i += 2) {
        const float x = static_cast<float>(lua_tonumber(L, i));
        const float y = static_cast<float>(lua_tonumber(L, i + 1));
        path->Append(-1, Vertex2{x - x1, y - y1});
    }
    LineObject* line = new LineObject(path);
    const int result = LuaLibDisplay::AssignParentAndPushResult(L, display, line, parent);
    line->Translate(x1, y1);
    // A new line starts one unit wide in the display's default line colour, so it has a stroke
    // before the script sets one.
    line->SetStrokeWidth(1.0f);
    line->SetStroke(Paint::NewColor(display.GetDefaults().GetLineColor(), display.GetTextureFactory().GetDefault()));
    return result;
}
