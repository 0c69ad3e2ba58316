/*
 * Gives Lua scripts access to a shape's path, paints, blend mode, stroke widths and vertex
 * colours. Reads and writes use separate name lists, and the position of a name in its list is the
 * case number in the matching switch. Methods are handed out as C functions that find their shape
 * again from the Lua stack when called. Colour methods and stroke widths need a paint to act on,
 * so they create one when the shape has none. Unhandled keys continue to the parent table.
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
#include <string>

namespace Vun {

namespace {

// The paint a vertex colour needs: the number 1 read as a grey in the
// object's colour range (white, or grey 1 of 255 in byte range).
Paint* NewVertexColorPaint(lua_State* L, const ShapeObject& shape) {
    // Alpha is 255 in both cases; only the three colour channels depend on the range.
    const uint32_t grey = LuaLibDisplay::IsByteRange(shape) ? 0xFF010101u : 0xFFFFFFFFu;
    return Paint::NewColor(grey, LuaLibDisplay::DefaultTexture(L));
}

int setFillColor(lua_State* L) {
    ShapeObject* shape = LuaMethodTarget<ShapeObject>(L);
    if (!shape) {
        return 0;
    }
    // A table is taken as a gradient description. If no gradient can be made from it, the present
    // fill stays as it was.
    if (lua_istable(L, 2)) {
        if (Paint* gradient = LuaLibDisplay::LuaNewGradientPaint(L, 2)) {
            shape->SetFill(gradient);
        }
        return 0;
    }
    const uint32_t color = LuaLibDisplay::ArgToColor(L, 2, LuaLibDisplay::IsByteRange(*shape));
    // An existing fill paint is recoloured in place, so it is not replaced by a plain colour
    // paint; a new paint is made only when there is none. setStrokeColor does the same for the
    // stroke.
    if (shape->GetPath().GetFill()) {
        shape->SetFillColor(color);
    } else {
        shape->SetFill(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
    }
    return 0;
}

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

// Shared body of the fill and stroke variants: argument 2 is the vertex position, argument 3
// onwards the colour.
int SetVertexColor(lua_State* L, bool fill) {
    ShapeObject* shape = LuaMethodTarget<ShapeObject>(L);
    if (!shape) {
        return 0;
    }
    ShapePath& path = shape->GetPath();
    // A vertex colour needs a paint underneath. This step runs before the position is checked, so
    // a call with an unusable position can still leave the shape with a new paint.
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
    // Written as a negated range test so that NaN, which fails both comparisons, is rejected too.
    // A missing argument reads as 0 and is also ignored.
    if (!(position >= 1.0 && position < 4294967296.0)) {
        return 0;
    }
    // The fraction is cut off before the shift to counting from 0: position 2.7 becomes 2 and then
    // index 1. The upper bound above ensures that the result fits the 32-bit cast.
    const int64_t index = static_cast<int64_t>(position) - 1;
    const bool changed = fill ? shape->SetFillVertexColor(static_cast<uint32_t>(index), color)
                              : shape->SetStrokeVertexColor(static_cast<uint32_t>(index), color);
    // Redrawing is requested only if the shape reports that the colour changed.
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

} // namespace

// Order matters: ValueForKey switches on these positions by bare number, so a new name belongs at
// the end, with a new case, count and assertion.
const char* const LuaShapeObjectProxyVTable::kGetterKeys[] = {
    "path", "fill", "stroke", "blendMode", "setFillColor", "setStrokeColor", "strokeWidth", "innerstrokeWidth",
    "setFillVertexColor", "fillVertexCount", "setStrokeVertexColor", "strokeVertexCount",
};
const int LuaShapeObjectProxyVTable::kGetterKeyCount = 12;

// Numbered independently of the getter list: strokeWidth is 3 here but 6 there.
const char* const LuaShapeObjectProxyVTable::kSetterKeys[] = {
    "fill", "stroke", "blendMode", "strokeWidth", "innerStrokeWidth",
};
const int LuaShapeObjectProxyVTable::kSetterKeyCount = 5;

static_assert(sizeof(LuaShapeObjectProxyVTable::kGetterKeys) / sizeof(const char*) == 12);
static_assert(sizeof(LuaShapeObjectProxyVTable::kSetterKeys) / sizeof(const char*) == 5);

const LuaShapeObjectProxyVTable& LuaShapeObjectProxyVTable::Constant() {
    static const LuaShapeObjectProxyVTable table;
    return table;
}

// Returns the number of values pushed for Lua. A null key or an object that is no shape goes
// straight to the parent table.
int LuaShapeObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    ShapeObject* shape = LuaProxyableAs<ShapeObject>(proxyable, *this);
    if (!key || !shape) {
        return Parent().ValueForKey(L, proxyable, key);
    }
    // The getter and the setter each keep a pointer of their own, because they search different
    // lists.
    static PropertyKeyHash* sHash = nullptr;
    ShapePath& path = shape->GetPath();
    switch (Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key)) {
    case 0:
        path.PushProxy(L);
        return 1;
    case 1:
        LuaLibDisplay::PushPaint(L, path.GetFill());
        return 1;
    case 2:
        LuaLibDisplay::PushPaint(L, path.GetStroke());
        return 1;
    case 3:
        lua_pushstring(L, RenderTypes::StringForBlendType(shape->GetBlend()));
        return 1;
    case 4:
        Lua::PushCachedFunction(L, setFillColor);
        return 1;
    case 5:
        Lua::PushCachedFunction(L, setStrokeColor);
        return 1;
    case 6:
        lua_pushinteger(L, shape->GetStrokeWidth());
        return 1;
    case 7:
        lua_pushinteger(L, shape->GetInnerStrokeWidth());
        return 1;
    case 8:
        Lua::PushCachedFunction(L, setFillVertexColor);
        return 1;
    case 9:
        lua_pushinteger(L, static_cast<lua_Integer>(shape->GetFillVertexCount()));
        return 1;
    case 10:
        Lua::PushCachedFunction(L, setStrokeVertexColor);
        return 1;
    case 11:
        lua_pushinteger(L, static_cast<lua_Integer>(shape->GetStrokeVertexCount()));
        return 1;
    default:
        break;
    }
    // The first-character test spares most keys the full string comparison.
    if (key[0] == '_' && std::strcmp(key, "_properties") == 0) {
        const char* name = shape->GetClassName();
        // Depends on the object's own class name, so it is true for plain shapes and images and
        // false for other classes that pass this key up to this table.
        const bool braces = name && (std::strcmp(name, "ShapeObject") == 0 || std::strcmp(name, "ImageObject") == 0);
        return PushPropertiesWithParent(L, proxyable, kGetterKeys, kGetterKeyCount, braces);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

bool LuaShapeObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                               int valueIndex) const {
    ShapeObject* shape = LuaProxyableAs<ShapeObject>(proxyable, *this);
    if (!key || !shape) {
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }
    static PropertyKeyHash* sHash = nullptr;
    // The index is kept in a variable because the two width keys share a case and are told apart
    // inside it.
    const int index = Lookup(L, sHash, kSetterKeys, kSetterKeyCount, key);
    switch (index) {
    case 0:
        shape->SetFill(LuaLibDisplay::LuaNewPaint(L, valueIndex));
        return true;
    case 1:
        shape->SetStroke(LuaLibDisplay::LuaNewPaint(L, valueIndex));
        return true;
    case 2:
        shape->SetBlend(RenderTypes::BlendTypeForString(lua_tostring(L, valueIndex)));
        return true;
    case 3:
    case 4: {
        const int64_t width = ToWidth(L, valueIndex);
        if (index == 3) {
            // The total width is split around the outline, with the odd unit going outside: 5
            // gives inner 2 and outer 3, and 255 gives inner 127 and outer 128. The masks keep
            // both parts within 8 bits.
            const uint8_t inner = static_cast<uint8_t>((width >> 1) & 0x7f);
            const uint8_t outer = static_cast<uint8_t>((width - inner) & 0xff);
            shape->SetInnerStrokeWidth(inner);
            shape->SetOuterStrokeWidth(outer);
        } else {
            shape->SetInnerStrokeWidth(static_cast<uint8_t>(width & 0xff));
        }
        // A width alone has no paint to draw with, so a missing stroke gets the display's default
        // stroke colour. Without a runtime there is no default to read, and the stroke stays
        // absent.
        if (!shape->GetPath().GetStroke()) {
            Runtime* runtime = LuaContext::GetRuntime(L);
            if (runtime) {
                const uint32_t color = runtime->GetDisplay().GetDefaults().GetStrokeColor();
                shape->SetStroke(Paint::NewColor(color, LuaLibDisplay::DefaultTexture(L)));
            }
        }
        return true;
    }
    default:
        break;
    }
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

// The shapes' table; subclasses with tables of their own override this.
const LuaProxyVTable& ShapeObject::GetProxyVTable() const {
    return LuaShapeObjectProxyVTable::Constant();
}

} // namespace Vun
