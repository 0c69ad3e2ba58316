// Property tables: the stateless singletons that answer the Lua keys of one
// display-object class (values, assignments and methods). A table that does
// not know a key passes it to its parent class's table.
#pragma once

#include "Vun_LuaProxyVTableBase.h"

#include <string>

struct lua_State;

namespace Vun {

class DisplayObject;
class GroupObject;
class MLuaProxyable;

class LuaDisplayObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaDisplayObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    bool PassesPosition() const override { return true; }

    // The display object of a proxy table at index, or null when it is not a
    // live proxy.
    static DisplayObject* ToDisplayObject(lua_State* L, int index);
    // The object a method is called on (argument 1): a value that is not a
    // table raises the "table expected" error (a call with '.' instead of
    // ':'), a table that is no live proxy gives null.
    static DisplayObject* MethodTarget(lua_State* L);
    // Pushes the proxy table of object (made on first need).
    static void PushProxy(lua_State* L, DisplayObject& object);
    // The removal shared by removeSelf and group:remove; results pushed.
    static int RemoveChild(lua_State* L, GroupObject& parent, int index);
    // "x" (isX) or "y" of o: pushed, or set to the value at valueIndex with
    // the assignment's position recorded as the last change.
    static void PushPosition(lua_State* L, DisplayObject& o, bool isX);
    static void SetPosition(lua_State* L, DisplayObject& o, bool isX, int valueIndex);
    // The same without the stack: the value as it is pushed, and the set
    // with the assigning function at scriptLevel (as lua_getstack counts).
    static float Position(DisplayObject& o, bool isX);
    static void SetPosition(lua_State* L, DisplayObject& o, bool isX, float value, int scriptLevel);

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;
};

// object as a T (a display-object class), or null.
template <class T>
T* LuaProxyableAs(MLuaProxyable& object) {
    return dynamic_cast<T*>(&object);
}
// True when table is the property table of object's own proxy.
bool LuaProxyHasTable(const MLuaProxyable& object, const LuaProxyVTable& table);
// object as a T, where table is T's property table: every class picks its own
// table, so a proxy made with that table belongs to a T and the run-time type
// is looked at only when a derived table passes the object on.
template <class T>
T* LuaProxyableAs(MLuaProxyable& object, const LuaProxyVTable& table) {
    return LuaProxyHasTable(object, table) ? static_cast<T*>(&object) : dynamic_cast<T*>(&object);
}
// The method target when it is a T, else null.
template <class T>
T* LuaMethodTarget(lua_State* L) {
    return dynamic_cast<T*>(LuaDisplayObjectProxyVTable::MethodTarget(L));
}

class LuaGroupObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaGroupObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaDisplayObjectProxyVTable::Constant(); }
    bool PassesPosition() const override { return true; }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
};

class LuaStageObjectProxyVTable : public LuaProxyVTable {
public:
    static const LuaStageObjectProxyVTable& Constant();

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;
    const LuaProxyVTable& Parent() const override { return LuaGroupObjectProxyVTable::Constant(); }
    bool PassesPosition() const override { return true; }

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
};

} // namespace Vun
