// The `system` library.
//
// For now a stand-in with what the bootstrap chunks call: device information
// for the environment and platform, listener start and stop (no event sources
// exist yet), file paths through the platform, the resource and documents
// directory constants and the proxy registration hooks. The full library
// replaces it.
#pragma once

struct lua_State;

namespace Vun {

class LuaLibSystem {
public:
    // Registers the global table `system` and leaves it on the stack.
    static int Open(lua_State* L);

    // Base directories, as light user data into one constant string.
    enum Directory {
        kResourceDirectory = 0,
        kDocumentsDirectory = 1,
        kNumDirectories = 12,
    };
    static void PushDirectory(lua_State* L, int directory);
    // The directory of a base-directory constant at index, or -1.
    static int ToDirectory(lua_State* L, int index);
};

} // namespace Vun
