/* Sharing bytes between plugins. A provider describes one of its objects by
 * a record of callbacks and gets a memory proxy, a Lua value (usually put in
 * the object's metatable under "__memory"); a consumer given a Lua value
 * (such an object, a lookup encoding of a bound slot, or a Lua string)
 * acquires a record of functions through which it reads or writes the
 * provider's bytes without knowing its types. The records are a binary
 * interface: their layouts do not change. Refusals are logged as
 * "WARNING: ..." and answered with 0; nothing here raises a Lua error. Main
 * thread only, like the Lua state.
 *
 * The bytes of a Lua string stay valid only while the string is
 * referenced. */
#ifndef KestroMemory_H
#define KestroMemory_H

#include <stddef.h>
#include <stdint.h>

#include "KestroLuaLog.h"

#ifdef __cplusplus
extern "C" {
#endif

struct lua_State;

/* Handed to every provider callback. The first 64 bytes are the provider's
 * scratch area: getObject may overwrite them. */
typedef struct KestroMemoryInfo {
    int32_t isLookup; /* 1 when acquired through a lookup encoding */
    int32_t reserved0;
    int32_t slot; /* of a lookup encoding */
    int32_t reserved1;
    int32_t context; /* of a lookup encoding */
    int32_t reserved2;
    uintptr_t scratch[5];
    unsigned char cleared; /* 0 before getObject */
    unsigned char reserved3[63];
    void* data;        /* the proxy's own block, or the adopted userdata's */
    size_t dataLength; /* its length */
    int32_t proxyValue;
    int32_t reserved4;
} KestroMemoryInfo;

typedef struct KestroMemoryCallbacks {
    /* One of the two is required. */
    const void* (*getReadableBytes)(KestroMemoryInfo* info);
    void* (*getWriteableBytes)(KestroMemoryInfo* info);
    /* Required. */
    size_t (*getByteCount)(KestroMemoryInfo* info);
    /* Makes at least size bytes available; returns non-zero on success. */
    int (*resize)(KestroMemoryInfo* info, size_t size, int writable);
    /* Handed to the consumer unchanged. */
    uintptr_t (*passThroughA)(KestroMemoryInfo* info);
    uintptr_t (*passThroughB)(KestroMemoryInfo* info, uintptr_t a, uintptr_t b);
    uintptr_t (*passThroughC)(KestroMemoryInfo* info, uintptr_t a, uintptr_t b);
    /* Required: fills info for the value at index; non-zero when it is one
     * of the provider's objects. */
    int (*getObject)(struct lua_State* L, int index, KestroMemoryInfo* info);
    /* Bytes of the proxy's own block; negative: the proxy adopts the
     * userdata on top of the stack instead. */
    int32_t dataSize;
    int32_t reserved;
} KestroMemoryCallbacks;

/* Filled by KestroMemoryAcquireInterface; owned by the consumer. Every
 * function may be called: where the provider has no such callback, or the
 * acquisition failed, it answers 0 or null and copyBytesTo does nothing. */
typedef struct KestroMemoryAcquireState KestroMemoryAcquireState;
struct KestroMemoryAcquireState {
    const void* (*getReadableBytes)(KestroMemoryAcquireState* state);
    /* Resizes first when there are fewer bytes; null when that fails. */
    const void* (*getReadableBytesOfSize)(KestroMemoryAcquireState* state, size_t size);
    /* Copies min(count, size) bytes; unless keep is set, the rest of a
     * larger destination is zeroed. */
    void (*copyBytesTo)(KestroMemoryAcquireState* state, void* destination, size_t size, int keep);
    void* (*getWriteableBytes)(KestroMemoryAcquireState* state);
    void* (*getWriteableBytesOfSize)(KestroMemoryAcquireState* state, size_t size);
    int (*resize)(KestroMemoryAcquireState* state, size_t size, int writable);
    size_t (*getByteCount)(KestroMemoryAcquireState* state);
    uintptr_t (*passThroughA)(KestroMemoryAcquireState* state);
    uintptr_t (*passThroughB)(KestroMemoryAcquireState* state, uintptr_t a, uintptr_t b);
    uintptr_t (*passThroughC)(KestroMemoryAcquireState* state, uintptr_t a, uintptr_t b);
    const KestroMemoryCallbacks* callbacks;
    KestroMemoryInfo info;
};

/* Pushes a new memory proxy. */
KESTRO_LUA_EXPORT int KestroMemoryCreateInterface(struct lua_State* L, const KestroMemoryCallbacks* callbacks);
/* Binds the proxy on top (popped) to a free slot, 0 to 4094. */
KESTRO_LUA_EXPORT int KestroMemoryBindLookupSlot(struct lua_State* L, unsigned short* id);
KESTRO_LUA_EXPORT int KestroMemoryReleaseLookupSlot(struct lua_State* L, unsigned short id);
/* Pushes the light-userdata encoding of a bound slot and a 16-bit context. */
KESTRO_LUA_EXPORT int KestroMemoryPushLookupEncoding(struct lua_State* L, unsigned short id, unsigned short context);
/* Returns the provider's getObject result (non-zero when acquired). */
KESTRO_LUA_EXPORT int KestroMemoryAcquireInterface(struct lua_State* L, int index, KestroMemoryAcquireState* state);

#ifdef __cplusplus
}
#endif

#endif
