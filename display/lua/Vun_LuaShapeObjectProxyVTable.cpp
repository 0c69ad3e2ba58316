/*
 * Answers Lua reads, assignments and method calls on shapes. Reads arrive in PushValue and
 * assignments in SetValue, both with a position in the matching key list, so the lists and the
 * GetKey and SetKey enums must stay in the same order. Method keys push the C functions above,
 * which find their shape again from argument 1 when Lua calls them. Colours and stroke widths need
 * a paint to act on, so the setters create one when the path has none.
 */
#include "Vun_LuaShapeObjectProxyVTable.h"

#include "Vun_Display.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaUserdataProxy.h"
#include "Vun_NumberConversion.h"
#include "Vun_Paint.h"
#include "Vun_RenderTypes.h"
#include "Vun_Runtime.h"
#include "Vun_ShapeObject.h"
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

// The paint a vertex colour needs: the number 1 read as a grey in the
// object's colour range (white, or grey 1 of 255 in byte range).
Paint* NewVertexColorPaint(lua_State* L, const ShapeObject& shape) {
    // Both values are opaque. The number 1 is full intensity in the 0 to 1 range but the lowest
    // step above black in byte range, hence 0xFF010101 there.
    const uint32_t grey = LuaLibDisplay::IsByteRange(shape) ? 0xFF010101u : 0xFFFFFFFFu;
    return Paint::NewColor(grey, LuaLibDisplay::DefaultTexture(L));
}

// shape:setFillColor(). A table as argument 2 is read as a gradient and replaces the whole fill;
// other arguments are read as colour channels starting at argument 2, in the range this shape
// uses.
int setFillColor(lua_State* L) {
    ShapeObject* shape = LuaMethodTarget<ShapeObject>(L);
    if (!shape) {
        return 0;
    }
    if (lua_istable(L, 2)) {
        // When no gradient paint results, the fill stays as it was.
        if (Paint* gradient = LuaLibDisplay::LuaNewGradientPaint(L, 2)) {
            shape->SetFill(gradient);
        }
        return 0;
    }
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 2, LuaLibDisplay::IsByteRange(*shape));
    // An existing fill paint is recoloured in place, so it isn't swapped for a plain colour paint.
    // A new paint is made only when there is nothing to recolour.
    if (shape->GetPath().GetFill()) {
        shape->SetFillColor(color);
    } else {
        shape->SetFill(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
    }
    return 0;
}

// shape:setStrokeColor(). Works like the plain colour branch of setFillColor, but on the stroke; a
// table gets no gradient treatment here.
int setStrokeColor(lua_State* L) {
    ShapeObject* shape = LuaMethodTarget<ShapeObject>(L);
    if (!shape) {
        return 0;
    }
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 2, LuaLibDisplay::IsByteRange(*shape));
    if (shape->GetPath().GetStroke()) {
        shape->SetStrokeColor(color);
    } else {
        shape->SetStroke(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
    }
    return 0;
}

// Shared body of the two vertex colour methods: argument 2 is the vertex index and the colour
// starts at argument 3. The flag picks fill or stroke throughout.
int SetVertexColor(lua_State* L, bool fill) {
    ShapeObject* shape = LuaMethodTarget<ShapeObject>(L);
    if (!shape) {
        return 0;
    }
    ShapePath& path = shape->GetPath();
    // The paint is made before the index is checked, so a call with an unusable index still leaves
    // a shape that had no paint with a new one.
    if (fill ? !path.GetFill() : !path.GetStroke()) {
        Paint* paint = NewVertexColorPaint(L, *shape);
        if (fill) {
            shape->SetFill(paint);
        } else {
            shape->SetStroke(paint);
        }
    }
    // Indices count from 1; anything outside the 32-bit range is no vertex.
    const double position = lua_tonumber(L, 2);
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 3, LuaLibDisplay::IsByteRange(*shape));
    // Written as a negated range test so that NaN is turned away too. A missing or non-numeric
    // index reads as 0 and ends here as well.
    if (!(position >= 1.0 && position < 4294967296.0)) {
        return 0;
    }
    // Lua's vertex 1 becomes index 0, and fractions are cut off: 2.9 becomes 2, then index 1. The
    // check above keeps the result within uint32_t.
    const int64_t index = static_cast<int64_t>(position) - 1;
    const bool changed = fill ? shape->SetFillVertexColor(static_cast<uint32_t>(index), color)
                              : shape->SetStrokeVertexColor(static_cast<uint32_t>(index), color);
    // Redraw work is requested only when the shape reports a change, so a call that has no effect
    // costs no geometry or colour update.
    if (changed) {
        shape->Invalidate(DisplayObject::kGeometryFlag | DisplayObject::kColorFlag);
    }
    return 0;
}

int setFillVertexColor(lua_State* L) {
    return SetVertexColor(L, true);
}

int setStrokeVertexColor(lua_State* L) {
    return SetVertexColor(L, false);
}

// A width from Lua as an integer; saturated, so huge values stay defined.
int64_t ToWidth(lua_State* L, int index) {
    return Vun_SaturatingCast<int64_t>(lua_tonumber(L, index));
}

// Positions in the key lists below, in their order.
struct GetKey {
    enum : int { kPath, kFill, kStroke, kBlendMode, kSetFillColor, kSetStrokeColor, kStrokeWidth,
        kInnerstrokeWidth, kSetFillVertexColor, kFillVertexCount, kSetStrokeVertexColor, kStrokeVertexCount,
        kCount };
};
struct SetKey {
    enum : int { kFill, kStroke, kBlendMode, kStrokeWidth, kInnerStrokeWidth, kCount };
};

} // namespace

// The order must follow GetKey, because a key's position here is the index that PushValue switches
// on.
const char* const LuaShapeObjectProxyVTable::kGetterKeys[] = {
    "path", "fill", "stroke", "blendMode", "setFillColor", "setStrokeColor", "strokeWidth", "innerstrokeWidth",
    "setFillVertexColor", "fillVertexCount", "setStrokeVertexColor", "strokeVertexCount",
};
// The header declares the arrays without a size, so other files need this count to know where a
// list ends.
const int LuaShapeObjectProxyVTable::kGetterKeyCount = GetKey::kCount;

const char* const LuaShapeObjectProxyVTable::kSetterKeys[] = {
    "fill", "stroke", "blendMode", "strokeWidth", "innerStrokeWidth",
};
const int LuaShapeObjectProxyVTable::kSetterKeyCount = SetKey::kCount;

// These catch a key added to a list but not to its enum, or the other way round. They compare
// lengths only, so two swapped entries would still compile.
static_assert(std::size(LuaShapeObjectProxyVTable::kGetterKeys) == GetKey::kCount);
static_assert(std::size(LuaShapeObjectProxyVTable::kSetterKeys) == SetKey::kCount);

// Pushes the value of one key and returns how many values it pushed, or kNotPushed for an index it
// has no case for. Methods are pushed as functions and do their work only when called.
int LuaShapeObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable&, ShapeObject& shape, int index) const {
    ShapePath& path = shape.GetPath();
    switch (index) {
    case GetKey::kPath:
        path.PushProxy(L);
        return 1;
    case GetKey::kFill:
        LuaLibDisplay::PushPaint(L, path.GetFill());
        return 1;
    case GetKey::kStroke:
        LuaLibDisplay::PushPaint(L, path.GetStroke());
        return 1;
    case GetKey::kBlendMode:
        lua_pushstring(L, RenderTypes::StringForBlendType(shape.GetBlend()));
        return 1;
    case GetKey::kSetFillColor:
        Lua::PushCachedFunction(L, setFillColor);
        return 1;
    case GetKey::kSetStrokeColor:
        Lua::PushCachedFunction(L, setStrokeColor);
        return 1;
    case GetKey::kStrokeWidth:
        lua_pushinteger(L, shape.GetStrokeWidth());
        return 1;
    case GetKey::kInnerstrokeWidth:
        lua_pushinteger(L, shape.GetInnerStrokeWidth());
        return 1;
    case GetKey::kSetFillVertexColor:
        Lua::PushCachedFunction(L, setFillVertexColor);
        return 1;
    case GetKey::kFillVertexCount:
        lua_pushinteger(L, static_cast<lua_Integer>(shape.GetFillVertexCount()));
        return 1;
    case GetKey::kSetStrokeVertexColor:
        Lua::PushCachedFunction(L, setStrokeVertexColor);
        return 1;
    case GetKey::kStrokeVertexCount:
        lua_pushinteger(L, static_cast<lua_Integer>(shape.GetStrokeVertexCount()));
        return 1;
    default:
        return kNotPushed;
    }
}

// Returns true when the index belongs to this table, even if the value given changes nothing, and
// false otherwise.
bool LuaShapeObjectProxyVTable::SetValue(lua_State* L, ShapeObject& shape, int index, int valueIndex) const {
    switch (index) {
    case SetKey::kFill:
        shape.SetFill(LuaLibDisplay::LuaNewPaint(L, valueIndex));
        return true;
    case SetKey::kStroke:
        shape.SetStroke(LuaLibDisplay::LuaNewPaint(L, valueIndex));
        return true;
    case SetKey::kBlendMode:
        shape.SetBlend(RenderTypes::BlendTypeForString(lua_tostring(L, valueIndex)));
        return true;
    case SetKey::kStrokeWidth:
    case SetKey::kInnerStrokeWidth: {
        const int64_t width = ToWidth(L, valueIndex);
        if (index == SetKey::kStrokeWidth) {
            // The total width is split into two halves, with the odd unit going outside: 5 gives
            // inner 2 and outer 3, while 4 gives 2 and 2.
            const uint8_t inner = static_cast<uint8_t>((width >> 1) & 0x7f);
            const uint8_t outer = static_cast<uint8_t>((width - inner) & 0xff);
            shape.SetInnerStrokeWidth(inner);
            shape.SetOuterStrokeWidth(outer);
        } else {
            // Sets the inner part alone; the outer width keeps its value.
            shape.SetInnerStrokeWidth(static_cast<uint8_t>(width & 0xff));
        }
        // A width has nothing to draw with until the shape has a stroke paint, so the first
        // assignment adds one in the display's default stroke colour. Without a runtime the widths
        // are still stored, but no paint is made.
        if (!shape.GetPath().GetStroke()) {
            Runtime* runtime = LuaContext::GetRuntime(L);
            if (runtime) {
                const uint32_t color = runtime->GetDisplay().GetDefaults().GetStrokeColor();
                shape.SetStroke(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
            }
        }
        return true;
    }
    default:
        return false;
    }
}

// Only shapes and images wrap their description in braces: the kinds that
// extend the shape table add their own keys first.
bool LuaShapeObjectProxyVTable::ListsInBraces(const ShapeObject& shape) const {
    // The exact class name is compared, so a subclass that reports its own name gives false, as
    // does a null name.
    const char* name = shape.GetClassName();
    return name && (std::strcmp(name, "ShapeObject") == 0 || std::strcmp(name, "ImageObject") == 0);
}

// The shapes' table; subclasses with tables of their own override this.
const LuaProxyVTable& ShapeObject::GetProxyVTable() const {
    return LuaShapeObjectProxyVTable::Constant();
}

} // namespace Vun
