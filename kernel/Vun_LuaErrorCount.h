// What the error policy (Lua::HandleError) leaves for whoever started the
// process to read: whether the game's scripts failed.
#pragma once

namespace Vun {

// How many errors the policy has reported in this process that no
// "unhandledError" listener handled (an error raised while handling one
// counts).
unsigned LuaUnhandledErrorCount();

} // namespace Vun
