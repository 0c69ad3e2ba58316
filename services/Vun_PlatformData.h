// A readable byte stream for Lua, counted like the other shared resources.
// The "PlatformData" user data holds one and reads it in 2048-byte pieces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vun_LuaResource.h"

struct lua_State;

namespace Vun {

class PlatformData : public RefCountedResource {
public:
    enum Origin { kSet = 0, kCurrent = 1, kEnd = 2 };

    static const char kMetatableName[];

    ~PlatformData() override = default;

    // Up to maxBytes from the current position; NULL at the end.
    virtual const uint8_t* Read(size_t maxBytes, size_t& numBytesRead) = 0;
    virtual void Seek(int origin, long offset) = 0;
    virtual size_t Size() const = 0;

    // Registers the metatable (its __gc deletes the held stream).
    static void Initialize(lua_State* L);
    // Pushes the user data holding data and, over it, a reader function that
    // answers the next piece as a string and nothing at the end. Returns 1.
    static int Push(PlatformData* data, lua_State* L);
};

} // namespace Vun
