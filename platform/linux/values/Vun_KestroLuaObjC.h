// Conversions between Lua values and native values (Vun::NativeValue), used
// by the runtime host, the native objects and the plugins (through the C
// functions of "KestroNativeValue.h").
//
// Lua → native: booleans stay booleans, numbers become numbers, strings
// strings (UTF-8; other text is read as Mac OS Roman), tables dictionaries
// (array tables keyed by numbers), and a file description table
// {filename = ..., baseDir = ...[, type = "image"]} the file's bytes or
// decoded image. Nil, functions, userdata and threads have no native form.
// Native → Lua: strings, booleans, numbers, arrays (tables from 1) and
// dictionaries (tables).
#pragma once

#include "Vun_NativeValue.h"

struct lua_State;

namespace Vun {

class KestroLuaObjC {
public:
    // The value at index (relative indices allowed); null when it has no
    // native form, or for a file table whose file cannot be read.
    static NativeValue ToValue(lua_State* L, int index);
    // The table at the absolute index as a dictionary; null for an index
    // below 1 or a value that is not a table. A table met again inside
    // itself is left out where it recurs, so every table converts in bounded
    // time and space.
    static NativeValue ToDictionary(lua_State* L, int index);
    // Sets the dictionary's entries as fields of the table at index; nothing
    // unless that is a table.
    static void CopyEntries(lua_State* L, const NativeValue& dictionary, int index);
    // Pushes a new table with the dictionary's entries; true.
    static bool PushTable(lua_State* L, const NativeValue& dictionary);
    // Pushes a new table with the elements at 1, 2, ...; an element that
    // cannot be pushed leaves its index empty and makes the answer false.
    static bool PushArray(lua_State* L, const NativeValue& array);
    // Pushes one value and answers true, or pushes nothing and answers false
    // (null, bytes and images).
    static bool PushLuaValue(lua_State* L, const NativeValue& value);
    // A table's string elements 1 ... #t in order (other elements skipped),
    // null when #t is 0; a string as an array of itself; else null.
    static NativeValue ToStringList(lua_State* L, int index);

    // Lua string bytes as UTF-8 text: unchanged when they are UTF-8, else
    // read as Mac OS Roman.
    static std::string ExternalString(const char* bytes, size_t length);

    // Reading and writing one entry of a native object (a dictionary) by
    // key, for the native objects' getNativeProperty/setNativeProperty.
    // PushLuaValueForKey: pushes the value under key and answers 1; answers
    // 0 and pushes nothing when the key is absent (or the object is not a
    // dictionary) or the value has no Lua form.
    static int PushLuaValueForKey(lua_State* L, const NativeValue& object, const char* key);
    // SetLuaValueForKey: stores the Lua value at index under key and answers
    // true; answers false and changes nothing when the value has no native
    // form, the key is null or the object is not a dictionary.
    static bool SetLuaValueForKey(lua_State* L, int index, NativeValue& object, const char* key);
};

// The conversions as plain functions, for engine code that does not name the
// class.
NativeValue KestroLuaObjCToValue(lua_State* L, int index);
NativeValue KestroLuaObjCToDictionary(lua_State* L, int index);
void KestroLuaObjCCopyEntries(lua_State* L, int index, const NativeValue& dictionary);
bool KestroLuaObjCPushTable(lua_State* L, const NativeValue& dictionary);
bool KestroLuaObjCPushArray(lua_State* L, const NativeValue& array);
bool KestroLuaObjCPushValue(lua_State* L, const NativeValue& value);

} // namespace Vun
