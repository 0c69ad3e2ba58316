// The Lua property tables of the native display objects (text field, text
// box, map view, web view, video): one singleton per kind. A key read first
// asks the object itself (PlatformDisplayObject::ValueForKey), then gives
// "getNativeProperty" and "setNativeProperty" as functions bound to the
// object, then the keys of every display object; a write first asks the
// object, then the display object's setter.
#pragma once

#include "Vun_LuaProxyVTable.h"

namespace Vun {

class LuaPlatformDisplayObjectProxyVTable : public LuaProxyVTable {
public:
    enum Kind {
        kTextField = 0,
        kTextBox,
        kMapView,
        kWebView,
        kVideo,
    };

    static const LuaPlatformDisplayObjectProxyVTable& Constant(Kind kind);

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override;

    Kind GetKind() const { return fKind; }

private:
    explicit LuaPlatformDisplayObjectProxyVTable(Kind kind) : fKind(kind) {}

    Kind fKind;
};

} // namespace Vun
