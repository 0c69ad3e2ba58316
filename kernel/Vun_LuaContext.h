// The owner of the runtime's main lua_State.
#pragma once

#include "Vun_Allocator.h"
#include "Vun_LuaHeap.h"
#include "Vun_LuaStateHandle.h"

extern "C" {
#include "lua.h"
}

namespace Vun {

class LuaContext;
class MPlatform;
class Runtime;
class StageObject;

// The allocator user data of every state the context makes: every Lua C
// function finds its runtime, platform and allocator through it.
struct LuaAllocatorData {
    Vun_Allocator* fAllocator;
    const MPlatform* fPlatform;
    Runtime* fRuntime;
    LuaContext* fContext;
    // The state's small objects; null: every block is the system heap's.
    LuaHeap* fHeap = nullptr;
};

class LuaContext {
public:
    // Registry keys private to the engine.
    static const char kThreadKey[];
    static const char kCriticalSectionKey[];

    // NULL when the state cannot be made.
    static LuaContext* New(Vun_Allocator* allocator, const MPlatform& platform, Runtime* runtime);
    // Closes the state, invalidates every copy of its handle and frees the
    // context (NULL is accepted).
    static void Delete(LuaContext* context);

    // A context for an existing state; the destructor closes it.
    explicit LuaContext(lua_State* L);
    ~LuaContext();

    LuaContext(const LuaContext&) = delete;
    LuaContext& operator=(const LuaContext&) = delete;

    // Opens the libraries; with a runtime also the engine libraries and the
    // bootstrap chunk.
    void Initialize(const MPlatform& platform, Runtime* runtime);
    // Replaces dofile, load and loadfile by functions that log and return
    // nothing.
    void DisableParser();
    // Replaces the function name of the library module library (as require
    // gives it) by one that does nothing; other values are left alone.
    void DisableLibraryFunction(const char* library, const char* name);

    // Protected call of the function below the top nargs values, under the
    // engine's error handler. On failure the error value (for a runtime
    // error the traceback text) is left on the stack.
    static int DoCall(lua_State* L, int nargs, int nresults);
    int DoFile(const char* file, int nargs, int nresults);
    int DoBuffer(lua_CFunction loader, lua_CFunction pusher);
    void CollectGarbage();
    // Sets Runtime._stage to the stage's Lua proxy, made when it has none.
    // Without a global Runtime table (the bootstrap chunk failed before it
    // made one) nothing is set.
    void SetStage(StageObject& stage);

    static bool IsCompiledChunkFile(const char* path);

    // From any state made by a context.
    static Runtime* GetRuntime(lua_State* L);
    static const MPlatform* GetPlatform(lua_State* L);
    static Vun_Allocator* GetAllocator(lua_State* L);
    static LuaContext* GetContext(lua_State* L);

    lua_State* L() const { return fL; }
    const LuaStateHandle& GetStateHandle() const { return fHandle; }

    // Opening of the libraries, step by step.
    static void InitializeLibraries(lua_State* L);
    static void InitializeEngineLibraries(lua_State* L, Runtime& runtime);
    // Sets LUA_PATH and LUA_CPATH from the platform's directories.
    static void SetPackagePaths(const MPlatform& platform);
    // package.loadlib reads relative paths from the game's folder.
    static void RootPackageLoadlib(lua_State* L, const MPlatform& platform);

    // The Lua allocator function; the user data is a LuaAllocatorData.
    static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);

private:
    LuaContext(lua_State* L, Vun_Allocator* allocator);

    lua_State* fL;
    LuaStateHandle fHandle;
};

} // namespace Vun
