/* The plugin API's log lines about Lua code: each line names the Lua
 * function that called into C (chunk and line, as Lua's own errors do)
 * before the message. They only log: none raises a Lua error. L may be
 * null, which leaves the location out. */
#ifndef KestroLuaLog_H
#define KestroLuaLog_H

#include <stdarg.h>

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

#define KESTRO_LUA_EXPORT __attribute__((visibility("default")))
#define KESTRO_LUA_PRINTF(f, a) __attribute__((format(printf, f, a)))

KESTRO_LUA_EXPORT void KestroLuaLog(struct lua_State* L, const char* format, ...) KESTRO_LUA_PRINTF(2, 3);
KESTRO_LUA_EXPORT void KestroLuaLogV(struct lua_State* L, const char* format, va_list arguments);
/* prefix (may be null), location, message. */
KESTRO_LUA_EXPORT void KestroLuaLogPrefix(struct lua_State* L, const char* prefix, const char* format, ...)
    KESTRO_LUA_PRINTF(3, 4);
KESTRO_LUA_EXPORT void KestroLuaLogPrefixV(struct lua_State* L, const char* prefix, const char* format,
                                           va_list arguments);
/* With the prefixes "WARNING: " and "ERROR: ". */
KESTRO_LUA_EXPORT void KestroLuaWarning(struct lua_State* L, const char* format, ...) KESTRO_LUA_PRINTF(2, 3);
KESTRO_LUA_EXPORT void KestroLuaError(struct lua_State* L, const char* format, ...) KESTRO_LUA_PRINTF(2, 3);

#ifdef __cplusplus
}
#endif

#endif
