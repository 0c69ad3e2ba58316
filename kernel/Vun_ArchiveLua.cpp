// The archive as Lua sees it: chunks loaded by name and the require loader.

#include "Vun_Archive.h"
#include "Vun_LuaContext.h"
#include "lauxlib.h"
#include "lua.h"

namespace Vun {

int Archive::LoadResource(lua_State* L, const char* name) const {
  if (fMapping == nullptr) {
    return LUA_ERREXCEPTION;
  }
  const Entry* entry = nullptr;
  switch (Find(name, &entry)) {
    case LookupResult::kFound:
      // Straight from the mapping; the chunk name is the entry name.
      return luaL_loadbuffer(L, reinterpret_cast<const char*>(entry->fData), entry->fSize, name);
    case LookupResult::kCorrupted:
      lua_pushfstring(L, "archive is corrupted. could not resolve resource (%s)", name);
      return LUA_ERREXCEPTION;
    case LookupResult::kMissing:
      break;
  }
  lua_pushfstring(L, "resource (%s) does not exist in archive", name != nullptr ? name : "(null)");
  return LUA_ERREXCEPTION;
}

int Archive::DoResource(lua_State* L, const char* name, int nargs) const {
  int status = LoadResource(L, name);
  if (status == 0) {
    lua_insert(L, -(nargs + 1));
    status = LuaContext::DoCall(L, nargs, 0);
  }
  // On failure the message (when there is one) sits above the arguments.
  return status;
}

int Archive::PackageLoader(lua_State* L) {
  const char* module = luaL_checkstring(L, 1);
  const auto* archive = static_cast<const Archive*>(lua_touserdata(L, lua_upvalueindex(1)));
  if (archive != nullptr) {
    // Dots stay dots: "a.b" is the entry "a.b.lu".
    const char* name = lua_pushfstring(L, "%s%s", module, ".lu");
    int top = lua_gettop(L);
    archive->LoadResource(L, name);
    if (lua_gettop(L) == top) {
      lua_pushvalue(L, 1);  // nothing to report: the archive is not mapped
    }
  }
  // One value: the chunk, or the message that require collects.
  return 1;
}

void Archive::PushPackageLoader(lua_State* L, const Archive* archive) {
  lua_pushlightuserdata(L, const_cast<Archive*>(archive));
  lua_pushcclosure(L, &Archive::PackageLoader, 1);
}

}  // namespace Vun
