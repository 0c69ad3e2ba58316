// Fuzzes the keyed-archive reader of the game service (binary property
// lists of the score cache and of turn-based exchange data): any bytes
// either decode to a score or a value, or are refused, in bounded time and
// memory, and a decoded value pushes into Lua.

#include <cstddef>
#include <cstdint>
#include <string>

#include "KestroGameCenterCache.h"
#include "KestroNativeValue.h"
#include "KestroLua.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  std::string leaderboard;
  int64_t value = 0;
  Kestro::GameCenterCache::DecodeScore(bytes, leaderboard, value);
  if (KestroValue* decoded = Kestro::GameCenterCache::DecodeValue(bytes)) {
    lua_State* L = luaL_newstate();
    KestroLuaPushValue(L, decoded);
    lua_close(L);
    KestroValueRelease(decoded);
  }
  return 0;
}
