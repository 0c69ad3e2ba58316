// Fuzzes the JSON reader of Info.json, gamecenter.json, the store's receipts
// and the game service's match data: any bytes either parse or are refused
// with a message, and what parses becomes Lua values and, written back as
// JSON by the game service, parses again.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>

#include "KestroGameCenterJSON.h"
#include "Vun_HostInfo.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  Vun::HostInfoValue value;
  std::string error;
  if (!Vun::HostInfoValue::Parse(text, value, &error)) {
    if (error.empty()) {
      abort();
    }
    return 0;
  }
  value.Find("CFBundleIdentifier");
  value.FindString("CFBundleDisplayName");

  lua_State* L = luaL_newstate();
  Kestro::PushHostValue(L, value);
  if (lua_istable(L, -1)) {
    const std::optional<std::string> json = Kestro::TableJSON(L, lua_gettop(L));
    Vun::HostInfoValue again;
    std::string again_error;
    if (json && !Vun::HostInfoValue::Parse(*json, again, &again_error)) {
      abort();
    }
  }
  lua_close(L);
  return 0;
}
