// The property table a Lua proxy asks for the keys of its object: values,
// assignments and methods. It sits beneath the display objects so that an
// object can hold a table of its own (the physics extension of a body)
// without knowing the Lua faces of the object classes.
#pragma once

#include <string>

struct lua_State;

namespace Vun {

class MLuaProxyable;
class PropertyKeyHash;

class LuaProxyVTable {
public:
    // Pushes the value of key; the number of values pushed (0: not handled).
    // key is null for keys that are not strings.
    virtual int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const = 0;
    // Applies the value at valueIndex; true when the key was handled.
    virtual bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const {
        return false;
    }
    // The table whose keys this one extends; the root returns itself.
    virtual const LuaProxyVTable& Parent() const { return *this; }
    // True when this table answers "x" and "y" exactly as the display-object
    // table does (it has no such keys of its own and passes them on): the
    // proxy then reads and writes the position without the key look-ups.
    virtual bool PassesPosition() const { return false; }

    // Appends the description of the listed keys (entries with '#' left out)
    // to out, joined with ", ".
    void DumpProperties(lua_State* L, MLuaProxyable& object, const char* const keys[], int count,
                        std::string& out) const;

protected:
    virtual ~LuaProxyVTable() = default;

    // Pushes the "_properties" description of a table that extends its
    // parent: its own listed keys, then the parent's description, in braces
    // when braces is set. Returns 1.
    int PushPropertiesWithParent(lua_State* L, MLuaProxyable& object, const char* const keys[], int count,
                                 bool braces = true) const;

    // The hash of a key list, built on first use.
    static int Lookup(lua_State* L, PropertyKeyHash*& hash, const char* const keys[], int count, const char* key);
};

} // namespace Vun
