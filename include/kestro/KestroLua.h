/* The plugin API's Lua helpers: states and the plugin context, references,
 * events, metatables and userdata, module loaders, protected calls and the
 * JSON text of properties. Every function is exported with C linkage from
 * the engine's executable; a plugin links against nothing and finds them
 * when it is loaded. Problems are logged ("WARNING: ..." or "ERROR: ...")
 * and answered with 0 or null; only the listener and event checks of the
 * dispatch functions raise Lua errors. Main thread only. */
#ifndef KestroLua_H
#define KestroLua_H

#include <stddef.h>

#include "KestroLuaLog.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;
struct luaL_Reg;
typedef int (*lua_CFunction)(struct lua_State* L);

/* A registry reference; null means none. Delete it with the state that made
 * it. */
typedef void* KestroLuaRef;

KESTRO_LUA_EXPORT struct lua_State* KestroLuaGetKestroThread(struct lua_State* L);
/* Bit 0 of flags also opens the standard libraries. */
KESTRO_LUA_EXPORT struct lua_State* KestroLuaNew(int flags);
KESTRO_LUA_EXPORT void KestroLuaDelete(struct lua_State* L);
/* A negative stack index made absolute; others are returned as they are. */
KESTRO_LUA_EXPORT int KestroLuaNormalize(struct lua_State* L, int index);
/* Records context in the registry: as a userdata with the metatable when a
 * name is given, else as a light userdata. A null context records nothing. */
KESTRO_LUA_EXPORT void KestroLuaInitializeContext(struct lua_State* L, void* context, const char* metatableName);
KESTRO_LUA_EXPORT void* KestroLuaGetContext(struct lua_State* L);

KESTRO_LUA_EXPORT KestroLuaRef KestroLuaNewRef(struct lua_State* L, int index);
KESTRO_LUA_EXPORT void KestroLuaDeleteRef(struct lua_State* L, KestroLuaRef ref);
KESTRO_LUA_EXPORT int KestroLuaEqualRef(struct lua_State* L, KestroLuaRef ref, int index);

/* Pushes {name = eventName}. */
KESTRO_LUA_EXPORT void KestroLuaNewEvent(struct lua_State* L, const char* eventName);
/* Calls the listener (a function, or a table's method named after the
 * event) with the event on top of the stack, which is consumed. */
KESTRO_LUA_EXPORT void KestroLuaDispatchEvent(struct lua_State* L, KestroLuaRef listener, int nresults);
/* Runtime:dispatchEvent(event) with the event on top, which is consumed. */
KESTRO_LUA_EXPORT int KestroLuaDispatchRuntimeEvent(struct lua_State* L, int nresults);
KESTRO_LUA_EXPORT int KestroLuaIsListener(struct lua_State* L, int index, const char* eventName);
KESTRO_LUA_EXPORT void KestroLuaPushRuntime(struct lua_State* L);
/* Deprecated: use KestroLuaDispatchRuntimeEvent. */
KESTRO_LUA_EXPORT int KestroLuaRuntimeDispatchEvent(struct lua_State* L, int index);

/* Metatables in the registry; the New forms leave them on the stack. The
 * finaliser ("__gc", also one among the methods) is for boxes pushed with
 * KestroLuaPushUserdata: it runs at most once per box, only on a box of its
 * own metatable, and leaves the box empty (a script can call it by hand). */
KESTRO_LUA_EXPORT void KestroLuaNewGCMetatable(struct lua_State* L, const char* name, lua_CFunction gc);
KESTRO_LUA_EXPORT void KestroLuaNewMetatable(struct lua_State* L, const char* name, const struct luaL_Reg* methods);
KESTRO_LUA_EXPORT void KestroLuaInitializeGCMetatable(struct lua_State* L, const char* name, lua_CFunction gc);
KESTRO_LUA_EXPORT void KestroLuaInitializeMetatable(struct lua_State* L, const char* name,
                                                    const struct luaL_Reg* methods);
/* A full userdata boxing the pointer, with the named metatable. */
KESTRO_LUA_EXPORT void KestroLuaPushUserdata(struct lua_State* L, void* ud, const char* metatableName);
KESTRO_LUA_EXPORT void* KestroLuaToUserdata(struct lua_State* L, int index);
/* Raises Lua's argument error when the metatable is not the named one, and
 * "<name> has been released" when the box's finaliser has run. */
KESTRO_LUA_EXPORT void* KestroLuaCheckUserdata(struct lua_State* L, int index, const char* metatableName);

/* package.preload entries; the nupvalues values on top become upvalues of
 * each loader and are popped. */
KESTRO_LUA_EXPORT void KestroLuaRegisterModuleLoader(struct lua_State* L, const char* name, lua_CFunction loader,
                                                     int nupvalues);
KESTRO_LUA_EXPORT void KestroLuaRegisterModuleLoaders(struct lua_State* L, const struct luaL_Reg* loaders,
                                                      int nupvalues);
/* The body of a package.preload opener: loader pushes a function, which is
 * called with the opener's arguments; one result is kept. */
KESTRO_LUA_EXPORT int KestroLuaOpenModule(struct lua_State* L, lua_CFunction loader);
/* Position 1 or more inserts there in package.loaders; else appends. */
KESTRO_LUA_EXPORT void KestroLuaInsertPackageLoader(struct lua_State* L, lua_CFunction loader, int position);

KESTRO_LUA_EXPORT lua_CFunction KestroLuaGetErrorHandler(void);
/* Null restores the engine's handler. */
KESTRO_LUA_EXPORT void KestroLuaSetErrorHandler(lua_CFunction handler);
KESTRO_LUA_EXPORT int KestroLuaDoCall(struct lua_State* L, int nargs, int nresults);
KESTRO_LUA_EXPORT int KestroLuaDoBuffer(struct lua_State* L, lua_CFunction loader, lua_CFunction pusher);
/* Runs the file with the nargs values on top as arguments; with clear, no
 * results are kept. */
KESTRO_LUA_EXPORT int KestroLuaDoFile(struct lua_State* L, const char* file, int nargs, int clear);
/* require(name), keeping its one result; 1 on success. */
KESTRO_LUA_EXPORT int KestroLuaPushModule(struct lua_State* L, const char* name);

/* Appends one JSON member ("key": value) for the value at index at
 * buffer + position, never past buffer + size; returns the characters
 * written. */
KESTRO_LUA_EXPORT int KestroLuaPropertyToJSON(struct lua_State* L, int index, const char* key, char* buffer,
                                              size_t size, size_t position);

#ifdef __cplusplus
}
#endif

#endif
