// The Lua view of paints (object.fill, object.stroke): one adapter per kind
// of paint, each handing the keys it does not know to the next (image
// sheet or gradient, then bitmap, then the keys every paint has).
#pragma once

#include "Vun_LuaUserdataProxy.h"

namespace Vun {

class Paint;

class PaintAdapter : public MLuaUserdataAdapter {
public:
    static const PaintAdapter& Constant();
    // The adapter for the paint's kind.
    static const MLuaUserdataAdapter& ForPaint(const Paint& paint);

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    void WillFinalize(LuaUserdataProxy& proxy) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;
};

class BitmapPaintAdapter : public PaintAdapter {
public:
    static const BitmapPaintAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;
};

class GradientPaintAdapter : public BitmapPaintAdapter {
public:
    static const GradientPaintAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;
};

class ImageSheetPaintAdapter : public BitmapPaintAdapter {
public:
    static const ImageSheetPaintAdapter& Constant();

    int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
    bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
    const PropertyKeyHash* GetHash(lua_State* L) const override;
};

} // namespace Vun
