// The JSON the game service keeps match data and real-time messages in:
// Lua tables written as pretty-printed JSON, and JSON (fragments too) read
// back into Lua values.
#ifndef KestroGameCenterJSON_H
#define KestroGameCenterJSON_H

#include <optional>
#include <string>

struct lua_State;

namespace Vun {
class HostInfoValue;
}

namespace Kestro {

// A JSON string literal of the text.
void AppendJSONString(std::string& out, const char* text, size_t length);
// The JSON of the table at index; nothing when it is no table or holds what
// JSON cannot.
std::optional<std::string> TableJSON(lua_State* L, int index);
// Pushes the value as Lua (a JSON null as nil).
void PushHostValue(lua_State* L, const Vun::HostInfoValue& value);
// Sets field of the table on top to the data decoded as JSON; leaves it out
// when there is none or it is not JSON.
void SetJSONField(lua_State* L, const char* field, const std::optional<std::string>& data);

} // namespace Kestro

#endif
