/*
 * Sends Lua property reads and writes on native display objects to the object's own virtual
 * accessors before the parent table's. A table keeps nothing about an object, only its kind, so
 * one constant table per kind is enough and the object comes in with each call. The static
 * accessors of PlatformDisplayObject at the end each pick an entry of the same array.
 */
#include "Vun_PlatformDisplayObjectProxyVTable.h"

#include "Vun_PlatformDisplayObject.h"

#include <cstring>

extern "C" {
#include "lua.h"
}

namespace Vun {

const LuaPlatformDisplayObjectProxyVTable& LuaPlatformDisplayObjectProxyVTable::Constant(Kind kind)
{
    // The entries must stand in the order of the Kind enum, because the kind is the index:
    // kWebView is 3 and picks the fourth entry.
    static const LuaPlatformDisplayObjectProxyVTable sTables[] = {
        LuaPlatformDisplayObjectProxyVTable(kTextField), LuaPlatformDisplayObjectProxyVTable(kTextBox),
        LuaPlatformDisplayObjectProxyVTable(kMapView),   LuaPlatformDisplayObjectProxyVTable(kWebView),
        LuaPlatformDisplayObjectProxyVTable(kVideo),
    };
    // A value outside the enum falls back to the text field's table, which keeps the index inside
    // the array.
    const int index = kind >= kTextField && kind <= kVideo ? kind : kTextField;
    return sTables[index];
}

const LuaProxyVTable& LuaPlatformDisplayObjectProxyVTable::Parent() const
{
    return LuaDisplayObjectProxyVTable::Constant();
}

int LuaPlatformDisplayObjectProxyVTable::ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const
{
    auto* object = dynamic_cast<PlatformDisplayObject*>(&proxyable);
    if (object && key)
    {
        const int top = lua_gettop(L);
        const int count = object->ValueForKey(L, key);
        if (count > 0)
        {
            return count;
        }
        // A getter that answers 0 may still have pushed something; cutting back to the old top
        // keeps it out of the later lookups.
        lua_settop(L, top);
        if (std::strcmp(key, "getNativeProperty") == 0)
        {
            object->PushBoundFunction(L, PlatformDisplayObject::GetNativePropertyFunction);
            return 1;
        }
        if (std::strcmp(key, "setNativeProperty") == 0)
        {
            object->PushBoundFunction(L, PlatformDisplayObject::SetNativePropertyFunction);
            return 1;
        }
    }
    return Parent().ValueForKey(L, proxyable, key);
}

bool LuaPlatformDisplayObjectProxyVTable::SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key,
                                                         int valueIndex) const
{
    // When the cast fails, the key is null or the object refuses the key, the parent's setter
    // decides.
    auto* object = dynamic_cast<PlatformDisplayObject*>(&proxyable);
    if (object && key && object->SetValueForKey(L, key, valueIndex))
    {
        return true;
    }
    return Parent().SetValueForKey(L, proxyable, key, valueIndex);
}

// The accessors of the base class.

const LuaProxyVTable& PlatformDisplayObject::GetTextFieldProxyVTable()
{
    return LuaPlatformDisplayObjectProxyVTable::Constant(LuaPlatformDisplayObjectProxyVTable::kTextField);
}

const LuaProxyVTable& PlatformDisplayObject::GetTextBoxProxyVTable()
{
    return LuaPlatformDisplayObjectProxyVTable::Constant(LuaPlatformDisplayObjectProxyVTable::kTextBox);
}

const LuaProxyVTable& PlatformDisplayObject::GetMapViewProxyVTable()
{
    return LuaPlatformDisplayObjectProxyVTable::Constant(LuaPlatformDisplayObjectProxyVTable::kMapView);
}

const LuaProxyVTable& PlatformDisplayObject::GetWebViewProxyVTable()
{
    return LuaPlatformDisplayObjectProxyVTable::Constant(LuaPlatformDisplayObjectProxyVTable::kWebView);
}

const LuaProxyVTable& PlatformDisplayObject::GetVideoProxyVTable()
{
    return LuaPlatformDisplayObjectProxyVTable::Constant(LuaPlatformDisplayObjectProxyVTable::kVideo);
}

} // namespace Vun
