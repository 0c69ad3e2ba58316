// The Lua library "system": files and base directories, device information,
// preferences, URLs, sensors, timers and listener hooks, over the platform
// interface. Also answers the kernel's path helpers, which the other libraries
// use to accept a file name with an optional base directory.
#pragma once

#include <cstdint>

extern "C" {
#include "lua.h"
}

namespace Vun {

class Runtime;

class LuaLibSystem {
public:
    static const char kName[];

    // What other subsystems supply to the library. Every entry may be left
    // null: the library then answers as if the subsystem had nothing to say.
    struct Services {
        // Sets or clears the physics world's listener bits (mask 2, 4, 8, 16).
        void (*fSetPhysicsListener)(Runtime& runtime, uint32_t mask, bool on) = nullptr;
        // The display model's proxy functions registered in the table.
        lua_CFunction fProxyIndex = nullptr;
        lua_CFunction fProxyNewIndex = nullptr;
        lua_CFunction fProxyRegister = nullptr;
        // Pushes the renderer's or display's answer to a system.getInfo key
        // ("textureMemoryUsed", "maxTextureSize", "GL_VENDOR" and the other GL
        // keys, "gpuSupportsHighPrecisionFragmentShaders",
        // "maxVertexTextureUnits"); answers the number of values pushed.
        int (*fPushRendererInfo)(lua_State* L, Runtime& runtime, const char* key) = nullptr;
    };
    static void SetServices(const Services& services);
    static const Services& GetServices();

    // Registers the library as the global "system" and leaves it on the stack.
    static int Open(lua_State* L);

    // The kernel's path helpers (LuaBaseDirectory), for the libraries above it.
    static const char* DirectoryConstantBase();
    static int ToDirectoryOrResource(lua_State* L, int index);
    static int ToDirectory(lua_State* L, int index, int defaultKind);
    static void PushDirectory(lua_State* L, int kind);
    static bool IsWritableDirectory(int kind);
    static const char* GetPathArgs(lua_State* L, int& index, int& kind);
    // {filename = ..., baseDir = ...[, type = "image"]}: pushes the path.
    static int PathForTable(lua_State* L, int index, bool& isImage);

    // Event-source kind of a name; -1 when the name is none.
    static int EventSourceForName(const char* name);
};

} // namespace Vun
