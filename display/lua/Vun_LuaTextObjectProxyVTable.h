// The property tables of text objects (text, size, baseline offset; other
// keys go to the shape table) and embossed text objects (setText, setSize,
// setEmbossColor; reading setFillColor or setTextColor returns both emboss
// layers to their automatic colours). Also display.newText and
// display.newEmbossedText.
#pragma once

#include "Vun_LuaKindProxyVTable.h"

namespace Vun {

class EmbossedTextObject;
class TextObject;

class LuaTextObjectProxyVTable : public LuaKindProxyVTable<LuaTextObjectProxyVTable, TextObject> {
public:
    const LuaProxyVTable& Parent() const override;
    bool PassesPosition() const override { return true; }

    int PushValue(lua_State* L, MLuaProxyable& object, TextObject& text, int index) const;
    bool SetValue(lua_State* L, TextObject& text, int index, int valueIndex) const;
    bool ListsInBraces(const TextObject& text) const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

class LuaEmbossedTextObjectProxyVTable
    : public LuaKindProxyVTable<LuaEmbossedTextObjectProxyVTable, EmbossedTextObject> {
public:
    const LuaProxyVTable& Parent() const override;

    int PushValue(lua_State* L, MLuaProxyable& object, EmbossedTextObject& text, int index) const;
    int ListedKeyCount() const;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
};

} // namespace Vun

// display.newText(...) and display.newEmbossedText(...), positional or with
// an options table; the display is upvalue 1 (a light userdata), as for the
// other constructors.
int Vun_LuaDisplayNewText(lua_State* L);
int Vun_LuaDisplayNewEmbossedText(lua_State* L);
