/*
 * Exposes text objects and embossed text objects to Lua as two chained property tables: embossed
 * text falls back to plain text, which falls back to shapes. Each table turns a key into an index
 * in its name list and switches on it. The embossed table adds methods but no writable properties.
 * Reading its colour methods has a side effect on the object: the emboss colours return to their
 * defaults, so a read there is not neutral.
 */
#include "Vun_LuaTextObjectProxyVTable.h"

#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaLibDisplay.h"
#include "Vun_LuaShapeObjectProxyVTable.h"
#include "Vun_Runtime.h"
#include "Vun_TextObject.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cmath>
#include <cstring>

namespace Vun {

namespace {

// The embossed text a method is called on; null when argument 1 is no live
// proxy of one.
EmbossedTextObject* MethodTarget(lua_State* L) {
    return LuaMethodTarget<EmbossedTextObject>(L);
}

// object:setText( text )
int setText(lua_State* L) {
    // lua_tostring gives null for a value that is neither string nor number, and that null is
    // passed on to SetText.
    if (EmbossedTextObject* text = MethodTarget(L)) {
        text->SetText(lua_tostring(L, 2));
    }
    return 0;
}

// object:setSize( size ): the size in pixels of the device.
int setSize(lua_State* L) {
    EmbossedTextObject* text = MethodTarget(L);
    Runtime* runtime = LuaContext::GetRuntime(L);
    if (text && runtime) {
        const float scale = runtime->GetDisplay().GetContentScaleX();
        float size = static_cast<float>(lua_tonumber(L, 2));
        // Converts device pixels to content units: 24 at a scale of 0.5 becomes 48. A scale that
        // is zero, negative or NaN leaves the size undivided. The text table's size property
        // stores its number without this division.
        if (scale > 0.0f) {
            size /= scale;
        }
        text->SetSize(size);
    }
    return 0;
}

// One channel of an emboss colour table: 255 unless the field is a number.
uint32_t ColorChannel(lua_State* L, int table, const char* field, bool byteRange) {
    // Pushes one value, even if it is nil, which the pop at the end removes again, so the stack is
    // level for the next channel.
    lua_getfield(L, table, field);
    uint32_t channel = 255;
    // A strict type test: the string "128" does not count as a number here and yields 255.
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const double value = lua_tonumber(L, -1);
        if (byteRange) {
            // NaN reads as 0.
            channel = value >= 255.0 ? 255u : (value >= 1.0 ? static_cast<uint32_t>(value) : 0u);
        } else {
            // Clamps to 0 to 1, with NaN falling through to 0. Adding 0.5 rounds to the nearest
            // step: 0.5 gives 127.5 + 0.5 and so 128, whereas byte values are cut off, 127.9
            // giving 127.
            const double unit = value >= 1.0 ? 1.0 : (value >= 0.0 ? value : 0.0);
            channel = static_cast<uint32_t>(unit * 255.0 + 0.5);
        }
    }
    lua_pop(L, 1);
    return channel;
}

// The packed colour of the table in field of the table at index (opaque
// white when there is none).
uint32_t EmbossColor(lua_State* L, int index, const char* field, bool byteRange) {
    // Stays in force when the argument or its field is no table.
    uint32_t rgba[4] = {255, 255, 255, 255};
    if (lua_istable(L, index)) {
        lua_getfield(L, index, field);
        if (lua_istable(L, -1)) {
            // An absolute position, which keeps naming this table while ColorChannel pushes and
            // pops its fields.
            const int table = lua_gettop(L);
            rgba[0] = ColorChannel(L, table, "r", byteRange);
            rgba[1] = ColorChannel(L, table, "g", byteRange);
            rgba[2] = ColorChannel(L, table, "b", byteRange);
            rgba[3] = ColorChannel(L, table, "a", byteRange);
        }
        // Removes the field whether or not it was a table.
        lua_pop(L, 1);
    }
    // Red takes the lowest byte and alpha the highest: r 255, g 128, b 0, a 255 packs to
    // 0xFF0080FF.
    return rgba[0] | (rgba[1] << 8) | (rgba[2] << 16) | (rgba[3] << 24);
}

// object:setEmbossColor( { highlight = { r, g, b, a }, shadow = { r, g, b, a } } )
int setEmbossColor(lua_State* L) {
    EmbossedTextObject* text = MethodTarget(L);
    if (!text) {
        return 0;
    }
    // Decides whether channels are read as 0 to 255 or as 0 to 1; the same choice applies to both
    // colours.
    const bool byteRange = LuaLibDisplay::IsByteRange(*text);
    const uint32_t highlight = EmbossColor(L, 2, "highlight", byteRange);
    const uint32_t shadow = EmbossColor(L, 2, "shadow", byteRange);
    // Both colours are replaced on each call: one missing from the argument becomes opaque white
    // and does not keep its former value.
    text->SetHighlightColor(highlight);
    text->SetShadowColor(shadow);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Text objects

const char* const LuaTextObjectProxyVTable::kGetterKeys[] = {
    "text", "size", "setMask", "setTextColor#", "baselineOffset",
};
const int LuaTextObjectProxyVTable::kGetterKeyCount = 5;

const char* const LuaTextObjectProxyVTable::kSetterKeys[] = {
    "text", "size",
};
const int LuaTextObjectProxyVTable::kSetterKeyCount = 2;

// The counts are written out by hand, so these checks stop the build when a list grows without
// them. The case numbers in the switches must be adjusted separately.
static_assert(sizeof(LuaTextObjectProxyVTable::kGetterKeys) / sizeof(const char*) == 5);
static_assert(sizeof(LuaTextObjectProxyVTable::kSetterKeys) / sizeof(const char*) == 2);

const LuaTextObjectProxyVTable& LuaTextObjectProxyVTable::Constant() {
    static const LuaTextObjectProxyVTable table;
    return table;
}

// Defined here and not in the class, as it needs the shape table's header.
const LuaProxyVTable& LuaTextObjectProxyVTable::Parent() const {
    return LuaShapeObjectProxyVTable::Constant();
}

// Returns the number of values pushed, which can be 0. Keys that text does not handle are asked of
// the shape table with the same object.
int LuaTextObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    TextObject* text = LuaProxyableAs<TextObject>(proxyable, *this);
    if (!key || !text) {
        return Parent().ValueForKey(L, proxyable, key);
    }
    static PropertyKeyHash* sHash = nullptr;
    switch (Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key)) {
    case 0:
        // Absent text reads as nil, which a script can tell from an empty string.
        if (const char* value = text->GetText()) {
            lua_pushstring(L, value);
        } else {
            lua_pushnil(L);
        }
        return 1;
    case 1:
        lua_pushnumber(L, text->GetSize());
        return 1;
    case 2:
        // Text objects have no mask of their own to set.
        return 0;
    case 3:
        // Answers with the shape table's method, so this entry acts on the fill paint.
        return Parent().ValueForKey(L, proxyable, "setFillColor");
    case 4:
        lua_pushnumber(L, text->GetBaselineOffset());
        return 1;
    default:
        break;
    }
    if (std::strcmp(key, "_properties") == 0) {
        const char* name = text->GetClassName();
        // True only for an object whose own class is plain text; an embossed object that passes
        // this key up reports another name.
        const bool braces = name && std::strcmp(name, "TextObject") == 0;
        return PushPropertiesWithParent(L, proxyable, kGetterKeys, kGetterKeyCount, braces);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

// Returns true once a key has been handled here; other names, such as the paints, are settled by
// the shape table.
bool LuaTextObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                              int valueIndex) const {
    TextObject* text = LuaProxyableAs<TextObject>(proxyable, *this);
    if (!key || !text) {
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }
    static PropertyKeyHash* sHash = nullptr;
    switch (Lookup(L, sHash, kSetterKeys, kSetterKeyCount, key)) {
    case 0:
        text->SetText(lua_tostring(L, valueIndex));
        return true;
    case 1:
        text->SetSize(static_cast<float>(lua_tonumber(L, valueIndex)));
        return true;
    default:
        break;
    }
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

const LuaProxyVTable& TextObject::GetProxyVTable() const {
    return LuaTextObjectProxyVTable::Constant();
}

// ---------------------------------------------------------------------------
// Embossed text objects

const char* const LuaEmbossedTextObjectProxyVTable::kGetterKeys[] = {
    "setText", "setSize", "setEmbossColor", "setTextColor", "setFillColor",
};
// The first three names must remain the methods without side effects, because the property listing
// below takes just that leading part.
const int LuaEmbossedTextObjectProxyVTable::kGetterKeyCount = 5;

static_assert(sizeof(LuaEmbossedTextObjectProxyVTable::kGetterKeys) / sizeof(const char*) == 5);

const LuaEmbossedTextObjectProxyVTable& LuaEmbossedTextObjectProxyVTable::Constant() {
    static const LuaEmbossedTextObjectProxyVTable table;
    return table;
}

const LuaProxyVTable& LuaEmbossedTextObjectProxyVTable::Parent() const {
    return LuaTextObjectProxyVTable::Constant();
}

int LuaEmbossedTextObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const {
    EmbossedTextObject* text = LuaProxyableAs<EmbossedTextObject>(proxyable, *this);
    if (!key || !text) {
        return Parent().ValueForKey(L, proxyable, key);
    }
    static PropertyKeyHash* sHash = nullptr;
    switch (Lookup(L, sHash, kGetterKeys, kGetterKeyCount, key)) {
    // The functions carry no object of their own: each finds its target from argument 1 when it is
    // called.
    case 0:
        lua_pushcfunction(L, setText);
        return 1;
    case 1:
        lua_pushcfunction(L, setSize);
        return 1;
    case 2:
        lua_pushcfunction(L, setEmbossColor);
        return 1;
    case 3:
    case 4:
        // A new text colour brings the automatic emboss colours back.
        text->UseDefaultHighlightColor();
        // Runs when the key is read, before the method is called. A script that wants its own
        // emboss colours must therefore call setEmbossColor after setting the text colour, not
        // before.
        text->UseDefaultShadowColor();
        return Parent().ValueForKey(L, proxyable, "setTextColor");
    default:
        break;
    }
    if (std::strcmp(key, "_properties") == 0) {
        // Only the first three: reading the colour methods would reset the
        // emboss colours.
        return PushPropertiesWithParent(L, proxyable, kGetterKeys, 3);
    }
    return Parent().ValueForKey(L, proxyable, key);
}

// Nothing is writable at this level, so text and size are set by the text table and other names
// travel further up.
bool LuaEmbossedTextObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                                      int valueIndex) const {
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

const LuaProxyVTable& EmbossedTextObject::GetProxyVTable() const {
    return LuaEmbossedTextObjectProxyVTable::Constant();
}

} // namespace Vun
