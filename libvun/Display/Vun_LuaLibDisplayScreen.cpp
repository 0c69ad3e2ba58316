// The `display` library: screen, capture and settings functions.
#include "Vun_LuaLibDisplay.h"

#include "Vun_Display.h"

#include "lua.h"
#include "lauxlib.h"

namespace Vun {

void LuaLibDisplay::AddScreenFunctions(lua_State* L, Display& display)
{
    (void)L;
    (void)display;
}

} // namespace Vun
