// The Lua half of a compiled-in plugin library, and the entry point of the
// libraries written wholly in Lua around a provider (ads, analytics,
// gameNetwork).
#pragma once

extern "C" {
#include "lua.h"
}

namespace Kestro {

// Loads a library's chunk with load and runs it, leaving its one result on
// the stack: 1; 0 when it cannot be loaded (logged under libraryName) or
// raises.
int RunLibraryChunk(lua_State* L, lua_CFunction load, const char* libraryName);

// The body of a provider library's luaopen_ function: registers the loader
// of its stand-in provider module (providerModule, opened by openProvider)
// and pushes the library made by openChunk, or nil when it cannot be made.
int OpenProviderLibrary(lua_State* L, const char* providerModule, lua_CFunction openProvider,
                        lua_CFunction openChunk);

} // namespace Kestro
