// The `audio` library: sounds and streams played on the 32 mixer channels of
// the OpenAL player, with loops, time limits, fades and a completion
// listener; volumes per channel and for the listener; channel reservation and
// queries; the audio session properties. Channels are 1 to 32 in Lua. Sound
// handles are light user data. Opening it opens the `al` library too.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibAudio {
public:
    static const char kName[];

    // Registers the global table `audio` and leaves it on the stack.
    static int Open(lua_State* L);
};

} // namespace Vun
