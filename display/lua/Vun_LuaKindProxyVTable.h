// The shape every property table of one display-object kind shares, written
// once: the proxy's object is cast to the kind (keys that are not strings,
// and objects of another kind, go to the parent table), a key is looked up in
// the kind's own list, "_properties" describes the listed keys and then the
// parent's, and whatever the kind does not answer goes to the parent table.
//
// Table derives from LuaKindProxyVTable<Table, Kind> and supplies:
//   static const char* const kGetterKeys[]; static const int kGetterKeyCount;
//   int PushValue(lua_State*, MLuaProxyable&, Kind&, int index) const;
//     the values pushed for the key at index of kGetterKeys, or kNotPushed
//     to pass the key to the parent table;
// and, when it has keys that can be assigned:
//   static const char* const kSetterKeys[]; static const int kSetterKeyCount;
//   bool SetValue(lua_State*, Kind&, int index, int valueIndex) const;
//     true when the key at index of kSetterKeys was handled.
// It may hide ListedKeyCount (how many of kGetterKeys "_properties" lists)
// and ListsInBraces (whether the description is wrapped in braces).
// Table's own functions are called directly, not through the vtable, and
// Constant() is the one instance of Table.
#pragma once

#include "Vun_LuaProxyVTable.h"

#include <cstring>

namespace Vun {

template <class Table, class Kind>
class LuaKindProxyVTable : public LuaProxyVTable {
public:
    static const Table& Constant() {
        static const Table table;
        return table;
    }

    int ValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key) const override {
        Kind* object = LuaProxyableAs<Kind>(proxyable, *this);
        if (!key || !object) {
            return Parent().ValueForKey(L, proxyable, key);
        }
        static PropertyKeyHash* sHash = nullptr;
        const Table& table = static_cast<const Table&>(*this);
        const int index = Lookup(L, sHash, Table::kGetterKeys, Table::kGetterKeyCount, key);
        if (index >= 0) {
            const int pushed = table.PushValue(L, proxyable, *object, index);
            if (pushed != kNotPushed) {
                return pushed;
            }
        }
        if (key[0] == '_' && std::strcmp(key, "_properties") == 0) {
            return PushPropertiesWithParent(L, proxyable, Table::kGetterKeys, table.ListedKeyCount(),
                                            table.ListsInBraces(*object));
        }
        return Parent().ValueForKey(L, proxyable, key);
    }

    bool SetValueForKey(lua_State* L, MLuaProxyable& proxyable, const char* key, int valueIndex) const override {
        if constexpr (requires { Table::kSetterKeys; }) {
            Kind* object = LuaProxyableAs<Kind>(proxyable, *this);
            if (key && object) {
                static PropertyKeyHash* sHash = nullptr;
                const int index = Lookup(L, sHash, Table::kSetterKeys, Table::kSetterKeyCount, key);
                if (index >= 0 && static_cast<const Table&>(*this).SetValue(L, *object, index, valueIndex)) {
                    return true;
                }
            }
        }
        return Parent().SetValueForKey(L, proxyable, key, valueIndex);
    }

protected:
    static constexpr int kNotPushed = -1;

    int ListedKeyCount() const { return Table::kGetterKeyCount; }
    bool ListsInBraces(const Kind&) const { return true; }
};

} // namespace Vun
