/* The plugin API's libraries and providers (Lua tables on the engine's
 * classes "KestroLibrary" and "KestroProvider"), the standard event keys,
 * textures whose pixels a plugin supplies, the engine log and the engine's
 * version. Exported with C linkage from the engine's executable. Problems are
 * logged; none of these functions raises a Lua error unless it is called with
 * a state that belongs to no running game where it needs one. */
#ifndef KestroLibrary_H
#define KestroLibrary_H

#include <stdarg.h>
#include <stdint.h>

#include "KestroLua.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Registers the preload openers of "KestroPrototype", "KestroLibrary" and
 * "KestroProvider" (the engine does this before any plugin loads). */
KESTRO_LUA_EXPORT int KestroLibraryInitialize(struct lua_State* L);
/* Leaves a new library instance on the stack. The functions get user data
 * (when given) as their light-userdata upvalue 1. */
KESTRO_LUA_EXPORT int KestroLibraryNew(struct lua_State* L, const char* name, const char* publisherId, int version,
                                       int revision, const struct luaL_Reg* functions, void* userData);
/* factory pushes a library instance; 0 when it does not. */
KESTRO_LUA_EXPORT int KestroLibraryNewWithFactory(struct lua_State* L, lua_CFunction factory,
                                                  const struct luaL_Reg* functions, void* userData);
/* The function on top (popped) answers reads of keys the library at index
 * lacks. */
KESTRO_LUA_EXPORT void KestroLibrarySetExtension(struct lua_State* L, int index);
/* require("KestroProvider.<library>") then gives a provider class. */
KESTRO_LUA_EXPORT void KestroLibraryProviderDefine(struct lua_State* L, const char* libraryName);
/* Leaves a provider instance {name, publisherId} on the stack; 0 on failure. */
KESTRO_LUA_EXPORT int KestroLibraryProviderNew(struct lua_State* L, const char* libraryName, const char* providerName,
                                               const char* publisherId);
/* Pushes require(libraryName)[propertyName], or nil. */
KESTRO_LUA_EXPORT void KestroLibraryPushProperty(struct lua_State* L, const char* libraryName,
                                                 const char* propertyName);
/* Format letters: b boolean (int), d integer (int), f number (double),
 * l light userdata, p or t a copy of the stack value at an index (int),
 * s string; '>' ends the arguments and each letter after it is one result.
 * Returns the number of results left on the stack. */
KESTRO_LUA_EXPORT int KestroLibraryCallFunction(struct lua_State* L, const char* libraryName, const char* functionName,
                                                const char* format, ...);
KESTRO_LUA_EXPORT int KestroLibraryCallFunctionV(struct lua_State* L, const char* libraryName,
                                                 const char* functionName, const char* format, va_list arguments);
KESTRO_LUA_EXPORT int KestroLibraryCallMethod(struct lua_State* L, const char* libraryName, const char* methodName,
                                              const char* format, ...);
KESTRO_LUA_EXPORT int KestroLibraryCallMethodV(struct lua_State* L, const char* libraryName, const char* methodName,
                                               const char* format, va_list arguments);

/* The KestroEvent functions: the standard keys and names of plugin events. */
KESTRO_LUA_EXPORT const char* KestroEventNameKey(void);
KESTRO_LUA_EXPORT const char* KestroEventProviderKey(void);
KESTRO_LUA_EXPORT const char* KestroEventPhaseKey(void);
KESTRO_LUA_EXPORT const char* KestroEventTypeKey(void);
KESTRO_LUA_EXPORT const char* KestroEventResponseKey(void);
KESTRO_LUA_EXPORT const char* KestroEventIsErrorKey(void);
KESTRO_LUA_EXPORT const char* KestroEventErrorCodeKey(void);
KESTRO_LUA_EXPORT const char* KestroEventDataKey(void);
KESTRO_LUA_EXPORT const char* KestroEventAdsRequestName(void);
KESTRO_LUA_EXPORT const char* KestroEventGameNetworkName(void);
KESTRO_LUA_EXPORT const char* KestroEventPopupName(void);
KESTRO_LUA_EXPORT const char* KestroLibraryClassName(void);

/* The KestroExternal functions: a texture whose pixels come from the plugin. The engine copies the
 * structure; size must be sizeof(KestroExternalTextureCallbacks). Pixels
 * run from the top row down; each row starts at a multiple of 4 bytes. */
typedef struct KestroExternalTextureCallbacks {
    uint32_t size;
    uint32_t reserved;
    unsigned int (*width)(void* userData);
    unsigned int (*height)(void* userData);
    const void* (*requestBitmap)(void* userData);
    void (*releaseBitmap)(void* userData);
    /* 1 one byte per pixel, 2 three (RGB), 3 four (RGBA); anything else four. */
    int (*format)(void* userData);
    void (*finalize)(void* userData);
    /* Answers reads of other keys by pushing values; returns their count. */
    int (*getField)(struct lua_State* L, const char* field, void* userData);
} KestroExternalTextureCallbacks;

enum {
    kKestroExternalFormatMask = 1,
    kKestroExternalFormatRGB = 2,
    kKestroExternalFormatRGBA = 3,
};

/* Pushes the texture object ("filename" is its "kestro://exTex_N" name, for
 * display.newImage(name, system.VirtualTexturesDirectory)); 0 on refusal. */
KESTRO_LUA_EXPORT int KestroExternalPushTexture(struct lua_State* L, const KestroExternalTextureCallbacks* callbacks,
                                                void* userData);
/* The user data of the external texture at stack index 1, else null. */
KESTRO_LUA_EXPORT void* KestroExternalGetUserData(struct lua_State* L);
KESTRO_LUA_EXPORT int KestroExternalFormatBPP(int format);

KESTRO_LUA_EXPORT int KestroLog(const char* format, ...) KESTRO_LUA_PRINTF(1, 2);
KESTRO_LUA_EXPORT int KestroLogV(const char* format, va_list arguments);
KESTRO_LUA_EXPORT const char* KestroVersionBuildString(void);

#ifdef __cplusplus
}
#endif

#endif
