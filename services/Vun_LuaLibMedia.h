// The `media` library: short event sounds, the one background sound, audio
// recording and the media sources. Results reach the listener given in the
// call as "completion" events.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibMedia {
public:
    static const char kName[];
    static const char kEventSoundMetatable[];
    static const char kAudioRecorderMetatable[];

    // Registers the global table `media` and leaves it on the stack.
    static int Open(lua_State* L);
    // Whether the value at index is media.RemoteSource.
    static bool IsRemoteSource(lua_State* L, int index);
};

} // namespace Vun
