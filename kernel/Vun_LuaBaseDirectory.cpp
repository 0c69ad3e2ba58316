/*
 * Maps directory kinds to light userdata and back by address alone: a kind is an offset into one
 * constant block, whose bytes are never read.
 */
#include "Vun_LuaBaseDirectory.h"

#include "Vun_MPlatform.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

namespace {

// One byte per base directory kind; the constants point into it.
const char kDirectoryConstants[] = "DirConst____";
// Equals the string's length without its terminating null, and bounds both reading and pushing.
const int kDirectoryCount = 12;

} // namespace

const char* LuaBaseDirectory::DirectoryConstantBase() { return kDirectoryConstants; }

int LuaBaseDirectory::ToDirectory(lua_State* L, int index, int defaultKind) {
    if (!lua_islightuserdata(L, index)) {
        return defaultKind;
    }
    const char* p = static_cast<const char*>(lua_touserdata(L, index));
    // Offset 3 gives kind 3; offset 12, the terminating null, gives defaultKind.
    if (p >= kDirectoryConstants && p < kDirectoryConstants + kDirectoryCount) {
        return static_cast<int>(p - kDirectoryConstants);
    }
    return defaultKind;
}

int LuaBaseDirectory::ToDirectoryOrResource(lua_State* L, int index) {
    return ToDirectory(L, index, MPlatform::kResourceDir);
}

void LuaBaseDirectory::PushDirectory(lua_State* L, int kind) {
    if (kind < 0 || kind >= kDirectoryCount) {
        kind = MPlatform::kDocumentsDir;
    }
    lua_pushlightuserdata(L, const_cast<char*>(kDirectoryConstants + kind));
}

bool LuaBaseDirectory::IsWritableDirectory(int kind) { return MPlatform::IsWritableDirectory(kind); }

const char* LuaBaseDirectory::GetPathArgs(lua_State* L, int& index, int& kind) {
    // Null when the value is neither string nor number; index advances regardless.
    const char* filename = lua_tostring(L, index);
    ++index;
    kind = MPlatform::kResourceDir;
    // Consumes even a light userdata from outside the block, which then counts as the resource
    // directory.
    if (lua_islightuserdata(L, index)) {
        kind = ToDirectoryOrResource(L, index);
        ++index;
    }
    return filename;
}

} // namespace Vun
