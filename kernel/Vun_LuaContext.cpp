/*
 * Creates, fills, runs and closes the runtime's main Lua state. New builds the allocator data
 * first and hands it to lua_newstate, so a C function that holds only a lua_State can get back to
 * its runtime, platform and context through the allocator's user data. Initialize then sets the
 * search paths, opens the libraries, runs the bootstrap chunk and attaches the stage, in that
 * order. Scripts run through DoCall, which places the engine's error handler beneath the function.
 * A context from New must end through Delete, which frees the heap and the allocator data once the
 * state has closed.
 */
#include "Vun_LuaContext.h"
#include "KestroLibrary.h"

#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaBuiltinModules.h"
#include "Vun_LuaChunk.h"
#include "Vun_LuaLibKestroBase.h"
#include "Vun_MCriticalSection.h"
#include "Vun_MPlatform.h"
#include "Vun_MRuntimeDelegate.h"
#include "Vun_MRuntimeDisplay.h"
#include "Vun_Runtime.h"
#include "Vun_RuntimePart.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lualib.h"
}

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>


VUN_LUA_DECLARE_CHUNK(init);

namespace Vun {

const char LuaContext::kThreadKey[] = "_kestro.thread.q7VnK2";
const char LuaContext::kCriticalSectionKey[] = "_kestro.criticalSection.q7VnK2";

namespace {

// Lua calls this for an error outside any protected call. Returning hands control back to Lua,
// which then ends the process.
int Panic(lua_State*) {
    return 0;
}

LuaAllocatorData* GetAllocatorData(lua_State* L) {
    void* ud = nullptr;
    lua_getallocf(L, &ud);
    return static_cast<LuaAllocatorData*>(ud);
}

// Restarts the collector when it goes out of scope, also on an exception.
class CollectorStopped {
public:
    explicit CollectorStopped(lua_State* L) : fL(L) { lua_gc(fL, LUA_GCSTOP, 0); }
    ~CollectorStopped() { lua_gc(fL, LUA_GCRESTART, 0); }

private:
    lua_State* fL;
};

const char* ErrorKind(int status) {
    switch (status) {
        case LUA_ERRRUN: return "Runtime error";
        case LUA_ERRSYNTAX: return "Syntax error";
        case LUA_ERRMEM: return "Out of Memory error";
        default: return "Generic error";
    }
}

// DoFile's variant: it reports no runtime errors, so LUA_ERRRUN needs no name here. A file that
// cannot be opened or read falls under the default.
const char* ErrorKindNoRuntime(int status) {
    switch (status) {
        case LUA_ERRMEM: return "Out of Memory error";
        case LUA_ERRSYNTAX: return "Syntax error";
        default: return "Generic error";
    }
}

// The error policy leaves the traceback text above a string error value.
// Pops that text, or the error value when there is none, so a string error
// value stays on the stack.
void ReportAndPop(lua_State* L, const char* kind, bool dispatch) {
    const int top = lua_gettop(L);
    Lua::HandleError(L, kind, dispatch);
    if (lua_gettop(L) > top) {
        lua_settop(L, top);
    } else {
        lua_pop(L, 1);
    }
}

// The name comes from the closure's upvalue, so one C function serves every disabled global. It
// returns no values, and the calling script runs on.
int DisabledParserFunction(lua_State* L) {
    const char* name = lua_tostring(L, lua_upvalueindex(1));
    Vun_LogPrintf("Error: %s() is not available because the parser is not loaded", name ? name : "function");
    return 0;
}

} // namespace

// Follows Lua's allocator contract: nsize 0 frees, a null ptr or osize 0 allocates, anything else
// resizes. LuaHeap keeps no size in its blocks and derives the class from osize, so the size Lua
// reports decides which free list or heap a block returns to.
void* LuaContext::Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    LuaHeap* heap = ud ? static_cast<LuaAllocatorData*>(ud)->fHeap : nullptr;
    if (heap) {
        if (nsize == 0) {
            heap->Free(ptr, osize);
            return nullptr;
        }
        return (osize == 0 || !ptr) ? heap->Allocate(nsize) : heap->Resize(ptr, osize, nsize);
    }
    if (nsize == 0) {
        free(ptr);
        return nullptr;
    }
    if (osize == 0 || !ptr) {
        return malloc(nsize);
    }
    // Growing from 40 to 64 bytes goes to realloc. If that fails it returns null and leaves the
    // old block intact, so Lua still owns ptr.
    if (osize < nsize) {
        return realloc(ptr, nsize);
    }
    // A shrinking block keeps its size: nothing is copied.
    return ptr;
}

LuaContext* LuaContext::New(Vun_Allocator* allocator, const MPlatform& platform, Runtime* runtime) {
    // fContext starts as null because the context needs a state and lua_newstate already allocates
    // through this data. It is filled in below, once the context exists.
    LuaAllocatorData* data = new LuaAllocatorData{allocator, &platform, runtime, nullptr, new LuaHeap};
    lua_State* L = lua_newstate(&Alloc, data);
    if (!L) {
        delete data->fHeap;
        delete data;
        return nullptr;
    }

    // Coroutines share the registry, so code running on one can fetch the main state through this
    // key.
    lua_pushlightuserdata(L, L);
    lua_setfield(L, LUA_REGISTRYINDEX, kThreadKey);

    LuaContext* context = new LuaContext(L, allocator);
    data->fContext = context;

    // The cast to MCriticalSection comes before the cast to void*, because the base part may lie
    // at a different address than the Runtime. Whoever reads the key must cast back to
    // MCriticalSection and not to Runtime. Without a runtime the key holds a light userdata with a
    // null pointer, not nil.
    lua_pushlightuserdata(L, runtime ? const_cast<void*>(static_cast<const void*>(
                                           static_cast<const MCriticalSection*>(runtime)))
                                     : nullptr);
    lua_setfield(L, LUA_REGISTRYINDEX, kCriticalSectionKey);
    return context;
}

void LuaContext::Delete(LuaContext* context) {
    if (!context) {
        return;
    }
    // The data has to be fetched while the state is open, since lua_getallocf reads it from the
    // state. lua_close still frees every block through Alloc, so the heap and the data may go only
    // after the context is deleted.
    LuaAllocatorData* data = GetAllocatorData(context->fL);
    delete context; // closes the state and invalidates the handle
    delete data->fHeap;
    delete data;
}

LuaContext::LuaContext(lua_State* L, Vun_Allocator*) : fL(L) {
    fHandle.fHandle = RefCountHandle::Create();
    fHandle.fState = L;
    fHandle.fReserved = 0;
}

LuaContext::LuaContext(lua_State* L) : LuaContext(L, nullptr) {}

LuaContext::~LuaContext() {
    // fL is cleared before closing, so L() gives null to finalizers that run inside lua_close. The
    // handle's own reference is released last, when the state is gone.
    lua_State* L = fL;
    fL = nullptr;
    // Invalidate first: finalizers that run while the state closes must not
    // reach it through a copy of the handle.
    fHandle.fHandle.Invalidate();
    if (L) {
        lua_close(L);
    }
    fHandle.fHandle.Release();
}

// The package library reads LUA_PATH and LUA_CPATH when it is opened, so this must run before
// InitializeLibraries. The variables belong to the whole process, and existing values are
// overwritten.
void LuaContext::SetPackagePaths(const MPlatform& platform) {
    String app(platform.GetAllocator());
    String plugins(platform.GetAllocator());
    String resources(platform.GetAllocator());
    platform.PathForFile(nullptr, MPlatform::kSystemResourceDir, 0, app);
    platform.PathForFile(nullptr, MPlatform::kPluginsDir, 0, plugins);
    platform.PathForFile(nullptr, MPlatform::kResourceDir, 0, resources);

    auto text = [](const String& dir) { return std::string(dir.IsEmpty() ? "" : dir.GetString()); };
    auto format = [](const char* pattern, const std::string& a, const std::string& b) {
        // Each pattern holds two "%s", so the buffer is a little larger than the text needs, and
        // resize then cuts it to the length snprintf returned.
        std::string result(a.size() + b.size() + std::strlen(pattern), '\0');
        const int length = std::snprintf(&result[0], result.size() + 1, pattern, a.c_str(), b.c_str());
        result.resize(length > 0 ? static_cast<size_t>(length) : 0);
        return result;
    };
    // A directory the platform does not have gives no entry (never "/?.lua").
    auto entry = [&text](const String& dir, const char* pattern) {
        return dir.IsEmpty() ? std::string() : text(dir) + pattern;
    };

    // Scripts: the plugins directory first, then the game's resources, then
    // the bundle.
    // The bundle is most often the resources' folder too: searched once.
    std::string path = entry(resources, "/?.lua;");
    // With plugins /p, resources /r and bundle /a the result is "/p/?.lua;/r/?.lua;/a/?.lua;" for
    // scripts and "/p/?.so;/a/?.so;" for native modules. If /r and /a are the same folder, it
    // appears once in the script path.
    if (text(app) != text(resources)) {
        path += entry(app, "/?.lua;");
    }
    // Native modules only from the bundle and the plugins directory, never
    // from the current working directory.
    std::string cpath = entry(app, "/?.so;");
    if (!plugins.IsEmpty()) {
        path = format("%s/?.lua;%s", text(plugins), path);
        cpath = format("%s/?.so;%s", text(plugins), cpath);
    }

    setenv("LUA_PATH", path.c_str(), 1);
    setenv("LUA_CPATH", cpath.c_str(), 1);
}

namespace {

// package.loadlib with a relative path reads it from the game's folder
// (upvalue 2), never from the process's current directory; upvalue 1 is
// the library's own loadlib.
int LoadlibFromGameFolder(lua_State* L) {
    const char* path = luaL_checkstring(L, 1);
    luaL_checkstring(L, 2);
    lua_settop(L, 2);
    lua_pushvalue(L, lua_upvalueindex(1));
    // An absolute path is passed on unchanged. With the folder /game, "libs/x.so" becomes
    // "/game/libs/x.so".
    if (path[0] == '/') {
        lua_pushvalue(L, 1);
    } else {
        const char* folder = lua_tostring(L, lua_upvalueindex(2));
        if (!folder || !*folder) {
            // Nil, a message and "open" is the shape loadlib itself uses for a library it cannot
            // open, so scripts need no special case.
            lua_pushnil(L);
            lua_pushfstring(L, "%s: a relative path needs the game's folder, which is unknown", path);
            lua_pushliteral(L, "open");
            return 3;
        }
        lua_pushfstring(L, "%s/%s", folder, path);
    }
    lua_pushvalue(L, 2);
    // The two arguments stay at the bottom of the stack, so everything above index 2 is loadlib's
    // result: one value on success, three on failure.
    lua_call(L, 2, LUA_MULTRET);
    return lua_gettop(L) - 2;
}

} // namespace

void LuaContext::RootPackageLoadlib(lua_State* L, const MPlatform& platform) {
    String app(platform.GetAllocator());
    platform.PathForFile(nullptr, MPlatform::kSystemResourceDir, 0, app);
    lua_getglobal(L, "package");
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return;
    }
    lua_getfield(L, -1, "loadlib");
    if (!lua_isfunction(L, -1)) {
        lua_pop(L, 2);
        return;
    }
    // The original loadlib is already on top of the stack. Pushing the folder above it gives the
    // closure its upvalues in the expected order, loadlib as 1 and the folder as 2.
    lua_pushstring(L, app.IsEmpty() ? "" : app.GetString());
    lua_pushcclosure(L, &LoadlibFromGameFolder, 2);
    lua_setfield(L, -2, "loadlib");
    lua_pop(L, 1);
}

void LuaContext::Initialize(const MPlatform& platform, Runtime* runtime) {
    lua_State* L = fL;
    lua_atpanic(L, &Panic);
    SetPackagePaths(platform);

    {
        // The collector is paused only while the libraries open. It runs again before the delegate
        // and the bootstrap chunk are called.
        CollectorStopped stopped(L);
        InitializeLibraries(L);
        RootPackageLoadlib(L, platform);
        if (runtime) {
            InitializeEngineLibraries(L, *runtime);
        }
    }

    if (!runtime) {
        return;
    }
    if (MRuntimeDelegate* delegate = runtime->GetDelegate()) {
        delegate->DidInitLuaLibraries(*runtime);
    }
    {
        // Whatever a failure leaves on the stack goes: start-up continues
        // from a clean stack.
        LuaStackRestorer restore(L);
        int status = Vun_LuaLoadChunk_init(L);
        if (status == 0) {
            status = DoCall(L, 0, 0);
            // An error value of nil carries nothing to report and is skipped. Neither a load
            // failure nor a run failure stops start-up.
            if (status != 0 && !lua_isnil(L, -1)) {
                ReportAndPop(L, ErrorKind(status), status == LUA_ERRRUN);
            }
        } else if (!lua_isnil(L, -1)) {
            ReportAndPop(L, ErrorKind(status), false);
        }
    }
    // Comes after the bootstrap chunk because SetStage needs the global Runtime table which that
    // chunk makes.
    if (StageObject* stage = runtime->GetRuntimeDisplay().GetStage()) {
        SetStage(*stage);
    }
}

void LuaContext::SetStage(StageObject& stage) {
    lua_State* L = fL;
    LuaStackRestorer restore(L);
    lua_getglobal(L, "Runtime");
    if (!lua_istable(L, -1)) {
        return;
    }
    // The stage is its runtime's display's; a state of no runtime has none.
    Runtime* runtime = GetRuntime(L);
    if (!runtime) {
        return;
    }
    runtime->GetRuntimeDisplay().PushStage(L, stage);
    lua_setfield(L, -2, "_stage");
}

namespace {

int DoNothing(lua_State*) {
    return 0;
}

} // namespace

void LuaContext::DisableLibraryFunction(const char* library, const char* name) {
    lua_State* L = fL;
    if (!L || !library || !name) {
        return;
    }
    LuaStackRestorer restore(L);
    KestroLibraryPushProperty(L, library, name);
    // The checks run from left to right: the module is pushed only if the property is a function,
    // and it must be a table to take the replacement. On success the module is on top, and it is
    // at -2 once the stub is pushed.
    if (!lua_isfunction(L, -1) || !Lua::PushModule(L, library) || !lua_istable(L, -1)) {
        return;
    }
    lua_pushcfunction(L, &DoNothing);
    lua_setfield(L, -2, name);
}

void LuaContext::DisableParser() {
    static const char* const kNames[] = {"dofile", "load", "loadfile"};
    for (const char* name : kNames) {
        lua_pushstring(fL, name);
        lua_pushcclosure(fL, &DisabledParserFunction, 1);
        lua_setglobal(fL, name);
    }
}

// With five values on the stack and nargs 2, the function is at 3, so base is 3. The handler is
// inserted there and the function moves to 4. The handler's index stays valid during the call, and
// removing it afterwards leaves the results, or the error value, starting at 3. A failed call is
// followed by a full collection.
int LuaContext::DoCall(lua_State* L, int nargs, int nresults) {
    const int base = lua_gettop(L) - nargs;
    lua_pushcfunction(L, &Lua::ErrorHandler);
    lua_insert(L, base);
    int status = lua_pcall(L, nargs, nresults, base);
    lua_remove(L, base);
    if (status != 0) {
        lua_gc(L, LUA_GCCOLLECT, 0);
    }
    return status;
}

int LuaContext::DoFile(const char* file, int nargs, int nresults) {
    lua_State* L = fL;
    int status = luaL_loadfile(L, file);
    if (status == 0) {
        // The caller pushed the arguments before the chunk was loaded. For two arguments the
        // insert at -3 turns "a b chunk" into "chunk a b", the order lua_pcall expects.
        lua_insert(L, -(nargs + 1));
        status = DoCall(L, nargs, nresults);
    }
    // Runtime errors are not reported here: the status goes back to the caller with the error
    // value still on the stack.
    if (status != 0 && status != LUA_ERRRUN && !lua_isnil(L, -1)) {
        ReportAndPop(L, ErrorKindNoRuntime(status), false);
    }
    return status;
}

int LuaContext::DoBuffer(lua_CFunction loader, lua_CFunction pusher) {
    lua_State* L = fL;
    // The loader must leave the chunk's function on the stack and return 0. Any other status is
    // returned at once, without a report.
    int status = loader(L);
    if (status != 0) {
        return status;
    }
    // The pusher returns how many arguments it pushed above the function, and that count must be
    // exact, because DoCall locates the function by it.
    int nargs = pusher ? pusher(L) : 0;
    status = DoCall(L, 0 + nargs, 0);
    if (status != 0 && !lua_isnil(L, -1)) {
        ReportAndPop(L, ErrorKind(status), status == LUA_ERRRUN);
    }
    return status;
}

void LuaContext::CollectGarbage() {
    lua_gc(fL, LUA_GCCOLLECT, 0);
}

// A compiled Lua chunk begins with the escape byte, 27. A first line starting with '#' is skipped,
// as luaL_loadfile does, so "#!lua", a newline and then byte 27 still counts as compiled. An empty
// or unreadable file gives false.
bool LuaContext::IsCompiledChunkFile(const char* path) {
    if (!path) {
        return false;
    }
    FILE* f = fopen(path, "rb");
    if (!f) {
        return false;
    }
    int c = fgetc(f);
    if (c == '#') {
        while (c != EOF && c != '\n') {
            c = fgetc(f);
        }
        if (c == '\n') {
            c = fgetc(f);
        }
    }
    fclose(f);
    return c == 27;
}

// The user data is a LuaAllocatorData only if the state allocates through Alloc, so the function
// pointer is compared before data is dereferenced. A state with another allocator gives null. The
// three getters below follow the same rule.
Runtime* LuaContext::GetRuntime(lua_State* L) {
    LuaAllocatorData* data = GetAllocatorData(L);
    return (data && lua_getallocf(L, nullptr) == &Alloc) ? data->fRuntime : nullptr;
}

const MPlatform* LuaContext::GetPlatform(lua_State* L) {
    LuaAllocatorData* data = GetAllocatorData(L);
    return (data && lua_getallocf(L, nullptr) == &Alloc) ? data->fPlatform : nullptr;
}

Vun_Allocator* LuaContext::GetAllocator(lua_State* L) {
    LuaAllocatorData* data = GetAllocatorData(L);
    return (data && lua_getallocf(L, nullptr) == &Alloc) ? data->fAllocator : nullptr;
}

LuaContext* LuaContext::GetContext(lua_State* L) {
    LuaAllocatorData* data = GetAllocatorData(L);
    return (data && lua_getallocf(L, nullptr) == &Alloc) ? data->fContext : nullptr;
}

void LuaContext::InitializeLibraries(lua_State* L) {
    // The standard libraries come first because the module registration below writes into
    // package.preload.
    luaL_openlibs(L);
    lua_pushcfunction(L, &Vun_OpenKestroBaseLibrary);
    lua_pushstring(L, "kestrobaselib");
    lua_call(L, 1, 0);
    KestroLibraryProviderDefine(L, "native.popup");
    // The engine's native modules, then the built-in Lua libraries.
    Lua::RegisterModuleLoaders(L, GetEngineComposition().preloadModules);
    Vun_LuaRegisterBuiltinModules(L);
}

void LuaContext::InitializeEngineLibraries(lua_State* L, Runtime& runtime) {
    // Libraries open in the order of the composition's table, so one that relies on another must
    // stand after it.
    const EngineComposition& engine = GetEngineComposition();
    for (size_t i = 0; i < engine.libraryCount; ++i) {
        engine.libraries[i].open(L, runtime);
    }
}

} // namespace Vun
