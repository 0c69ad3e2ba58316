// The base directory constants Lua code passes with a file name
// (system.DocumentsDirectory ...): light user data pointing into one block of
// bytes, one per kind of MPlatform's directories. Every library that takes a
// file name reads them through these helpers.
//
//   int index = 1, kind;
//   const char* name = Vun::LuaBaseDirectory::GetPathArgs(L, index, kind);
#pragma once

struct lua_State;

namespace Vun {

class LuaBaseDirectory {
public:
    // The first byte of the block the constants point into.
    static const char* DirectoryConstantBase();
    // The constant's kind, the resource directory when the value at index is
    // not one.
    static int ToDirectoryOrResource(lua_State* L, int index);
    // The constant's kind, defaultKind when the value at index is not one.
    static int ToDirectory(lua_State* L, int index, int defaultKind);
    // Pushes the constant of a kind (of the documents directory when kind is
    // out of range).
    static void PushDirectory(lua_State* L, int kind);
    static bool IsWritableDirectory(int kind);
    // Reads a file name and, when the next argument is a light user data, a
    // base directory; advances index past what it read.
    static const char* GetPathArgs(lua_State* L, int& index, int& kind);
};

} // namespace Vun
