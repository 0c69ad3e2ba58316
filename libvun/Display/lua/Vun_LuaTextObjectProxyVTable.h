// The property tables of text objects (text, size, baseline offset; other
// keys go to the shape table) and embossed text objects (setText, setSize,
// setEmbossColor; reading setFillColor or setTextColor returns both emboss
// layers to their automatic colours). Also display.newText and
// display.newEmbossedText.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaTextObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaTextObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override;
    bool PassesPosition() const override { return true; }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

class LuaEmbossedTextObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaEmbossedTextObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override;

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
};

} // namespace Vun

// display.newText(...) and display.newEmbossedText(...), positional or with
// an options table; the display is upvalue 1 (a light userdata), as for the
// other constructors.
int Vun_LuaDisplayNewText(lua_State* L);
int Vun_LuaDisplayNewEmbossedText(lua_State* L);
