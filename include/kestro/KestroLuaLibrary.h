// The C++ side of the plugin API: a base class that turns a native object
// into a Lua library table, the library's metadata, and the loader that finds
// plugins for `require`.
//
// A plugin subclasses Kestro::LuaLibrary and exports, with C linkage, an
// entry point named "luaopen_" plus its module name with every "." turned
// into "_", which creates the object and returns what OpenWrapper returns:
//
//     extern "C" int luaopen_plugin_probe(lua_State* L) {
//         return (new ProbeLibrary())->OpenWrapper(L);
//     }
//
// `require` finds the entry point among the plugins compiled into the engine
// first, then in the shared object "<name>.so" (the module name with "." as
// "_") in the plugins folder the platform gives for the game.
#ifndef KestroLuaLibrary_H
#define KestroLuaLibrary_H

#include "KestroLibrary.h"

namespace Kestro {

class LuaLibraryMetadata {
public:
    LuaLibraryMetadata(const char* name, const char* publisherId, int version, int revision);
    ~LuaLibraryMetadata();

    LuaLibraryMetadata(const LuaLibraryMetadata&) = delete;
    LuaLibraryMetadata& operator=(const LuaLibraryMetadata&) = delete;

    char* name;
    char* publisherId;
    int version;
    int revision;
};

class KESTRO_LUA_EXPORT LuaLibrary {
public:
    LuaLibrary();
    virtual ~LuaLibrary();

    LuaLibrary(const LuaLibrary&) = delete;
    LuaLibrary& operator=(const LuaLibrary&) = delete;

    // context is the plugin context the host recorded in the state.
    virtual bool Initialize(lua_State* L, void* context);
    virtual const char* GetName() const;
    virtual const char* GetPublisherId() const;
    virtual int GetVersion() const;
    virtual int GetRevision() const;
    // Pushes the value of a key the library table lacks (the key is at
    // stack index 2); returns the number of values pushed.
    virtual int ValueForKey(lua_State* L);
    // A function that pushes the library table itself, or null.
    virtual lua_CFunction GetFactory() const;
    virtual const luaL_Reg* GetFunctions() const;
    // Pushes the library table; returns 1, or 0 on failure.
    virtual int Open(lua_State* L) const;

    // Initialize, Open, and tying the object's life to the state's.
    int OpenWrapper(lua_State* L);

    static int GetProperty(lua_State* L);
    static void InitializeMetatable(lua_State* L);
    static int Finalizer(lua_State* L);
    // Inside one of the library's C functions: the library object.
    static LuaLibrary* GetLibrary(lua_State* L);

protected:
    LuaLibraryMetadata* fMetadata;
};

class KESTRO_LUA_EXPORT IOSLoader {
public:
    // Records the plugin context and appends the two package loaders.
    static void Register(lua_State* L, void* context);
    // Finds "luaopen_<name>" among the plugins compiled into the engine.
    static int SymbolLoader(lua_State* L);
    // Finds "luaopen_<name>" in "<plugins folder>/<name>.so".
    static int FrameworkSymbolLoader(lua_State* L);
    // Makes a plugin compiled into the engine known to SymbolLoader.
    static void RegisterCompiledIn(const char* moduleName, lua_CFunction opener);
};

} // namespace Kestro

#endif
