// One JSON-like member describing a Lua value under a key, as the
// "_properties" descriptions of proxies list them. The text grows as needed,
// so no description is ever cut off or written past an end.
#pragma once

#include <string>

struct lua_State;

namespace Vun {

// The member for the value at index under key; empty when the value is not
// described (functions, nested tables, plain userdata). Strings are escaped
// and cut to their first 10239 characters; tables list their members once
// (nested tables are left out).
std::string LuaPropertyToJSON(lua_State* L, int index, const char* key, bool nested = false);

} // namespace Vun
