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
#include <iterator>

namespace Vun {

namespace {

// The embossed text a method is called on; null when argument 1 is no live
// proxy of one.
EmbossedTextObject* MethodTarget(lua_State* L) {
    return LuaMethodTarget<EmbossedTextObject>(L);
}

// object:setText( text )
int setText(lua_State* L) {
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
        if (scale > 0.0f) {
            size /= scale;
        }
        text->SetSize(size);
    }
    return 0;
}

// One channel of an emboss colour table: 255 unless the field is a number.
uint32_t ColorChannel(lua_State* L, int table, const char* field, bool byteRange) {
    lua_getfield(L, table, field);
    uint32_t channel = 255;
    if (lua_type(L, -1) == LUA_TNUMBER) {
        const double value = lua_tonumber(L, -1);
        if (byteRange) {
            // NaN reads as 0.
            channel = value >= 255.0 ? 255u : (value >= 1.0 ? static_cast<uint32_t>(value) : 0u);
        } else {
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
    uint32_t rgba[4] = {255, 255, 255, 255};
    if (lua_istable(L, index)) {
        lua_getfield(L, index, field);
        if (lua_istable(L, -1)) {
            const int table = lua_gettop(L);
            rgba[0] = ColorChannel(L, table, "r", byteRange);
            rgba[1] = ColorChannel(L, table, "g", byteRange);
            rgba[2] = ColorChannel(L, table, "b", byteRange);
            rgba[3] = ColorChannel(L, table, "a", byteRange);
        }
        lua_pop(L, 1);
    }
    return rgba[0] | (rgba[1] << 8) | (rgba[2] << 16) | (rgba[3] << 24);
}

// object:setEmbossColor( { highlight = { r, g, b, a }, shadow = { r, g, b, a } } )
int setEmbossColor(lua_State* L) {
    EmbossedTextObject* text = MethodTarget(L);
    if (!text) {
        return 0;
    }
    const bool byteRange = LuaLibDisplay::IsByteRange(*text);
    const uint32_t highlight = EmbossColor(L, 2, "highlight", byteRange);
    const uint32_t shadow = EmbossColor(L, 2, "shadow", byteRange);
    text->SetHighlightColor(highlight);
    text->SetShadowColor(shadow);
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Text objects

namespace {

// Positions in the key lists below, in their order.
struct GetKey {
    enum : int { kText, kSize, kSetMask, kSetTextColor, kBaselineOffset, kCount };
};
struct SetKey {
    enum : int { kText, kSize, kCount };
};

} // namespace

const char* const LuaTextObjectProxyVTable::kGetterKeys[] = {
    "text", "size", "setMask", "setTextColor#", "baselineOffset",
};
const int LuaTextObjectProxyVTable::kGetterKeyCount = GetKey::kCount;

const char* const LuaTextObjectProxyVTable::kSetterKeys[] = {
    "text", "size",
};
const int LuaTextObjectProxyVTable::kSetterKeyCount = SetKey::kCount;

static_assert(std::size(LuaTextObjectProxyVTable::kGetterKeys) == GetKey::kCount);
static_assert(std::size(LuaTextObjectProxyVTable::kSetterKeys) == SetKey::kCount);

const LuaProxyVTable& LuaTextObjectProxyVTable::Parent() const {
    return LuaShapeObjectProxyVTable::Constant();
}

int LuaTextObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable& proxyable, TextObject& text, int index) const {
    switch (index) {
    case GetKey::kText:
        if (const char* value = text.GetText()) {
            lua_pushstring(L, value);
        } else {
            lua_pushnil(L);
        }
        return 1;
    case GetKey::kSize:
        lua_pushnumber(L, text.GetSize());
        return 1;
    case GetKey::kSetMask:
        // Text objects have no mask of their own to set.
        return 0;
    case GetKey::kSetTextColor:
        return Parent().ValueForKey(L, proxyable, "setFillColor");
    case GetKey::kBaselineOffset:
        lua_pushnumber(L, text.GetBaselineOffset());
        return 1;
    default:
        return kNotPushed;
    }
}

bool LuaTextObjectProxyVTable::SetValue(lua_State* L, TextObject& text, int index, int valueIndex) const {
    switch (index) {
    case SetKey::kText:
        text.SetText(lua_tostring(L, valueIndex));
        return true;
    case SetKey::kSize:
        text.SetSize(static_cast<float>(lua_tonumber(L, valueIndex)));
        return true;
    default:
        return false;
    }
}

// Only plain text objects wrap their description in braces: embossed text
// adds its own keys first.
bool LuaTextObjectProxyVTable::ListsInBraces(const TextObject& text) const {
    const char* name = text.GetClassName();
    return name && std::strcmp(name, "TextObject") == 0;
}

const LuaProxyVTable& TextObject::GetProxyVTable() const {
    return LuaTextObjectProxyVTable::Constant();
}

// ---------------------------------------------------------------------------
// Embossed text objects

namespace {

// Positions in the key lists below, in their order.
struct EmbossedKey {
    enum : int { kSetText, kSetSize, kSetEmbossColor, kSetTextColor, kSetFillColor, kCount };
};

} // namespace

const char* const LuaEmbossedTextObjectProxyVTable::kGetterKeys[] = {
    "setText", "setSize", "setEmbossColor", "setTextColor", "setFillColor",
};
const int LuaEmbossedTextObjectProxyVTable::kGetterKeyCount = EmbossedKey::kCount;

static_assert(std::size(LuaEmbossedTextObjectProxyVTable::kGetterKeys) == EmbossedKey::kCount);

const LuaProxyVTable& LuaEmbossedTextObjectProxyVTable::Parent() const {
    return LuaTextObjectProxyVTable::Constant();
}

int LuaEmbossedTextObjectProxyVTable::PushValue(lua_State* L, MLuaProxyable& proxyable, EmbossedTextObject& text,
                                                int index) const {
    switch (index) {
    case EmbossedKey::kSetText:
        lua_pushcfunction(L, setText);
        return 1;
    case EmbossedKey::kSetSize:
        lua_pushcfunction(L, setSize);
        return 1;
    case EmbossedKey::kSetEmbossColor:
        lua_pushcfunction(L, setEmbossColor);
        return 1;
    case EmbossedKey::kSetTextColor:
    case EmbossedKey::kSetFillColor:
        // A new text colour brings the automatic emboss colours back.
        text.UseDefaultHighlightColor();
        text.UseDefaultShadowColor();
        return Parent().ValueForKey(L, proxyable, "setTextColor");
    default:
        return kNotPushed;
    }
}

// Only the first three: reading the colour methods would reset the emboss
// colours.
int LuaEmbossedTextObjectProxyVTable::ListedKeyCount() const {
    return EmbossedKey::kSetTextColor;
}

const LuaProxyVTable& EmbossedTextObject::GetProxyVTable() const {
    return LuaEmbossedTextObjectProxyVTable::Constant();
}

} // namespace Vun
