// The exported functions through which a plugin supplies a texture's pixels.

#include "KestroLibrary.h"

#include "Vun_Display.h"
#include "Vun_LuaContext.h"
#include "Vun_Runtime.h"
#include "Vun_TextureFactory.h"
#include "Vun_TextureResourceExternalAdapter.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstdio>

namespace {

// Names are never reused within a run.
unsigned int sExternalTextureCount = 1;

} // namespace

int KestroExternalPushTexture(lua_State* L, const KestroExternalTextureCallbacks* callbacks, void* userData) {
    if (!L) {
        return 0;
    }
    // The exact size match turns away a plugin built with another layout of the structure before
    // any of its callback pointers is read.
    if (!callbacks || callbacks->size != sizeof(KestroExternalTextureCallbacks)) {
        KestroLuaError(L, "TextureResourceExternal - invalid binary version for callback structure; size value isn't valid");
        return 0;
    }
    if (!callbacks->requestBitmap || !callbacks->width || !callbacks->height) {
        KestroLuaError(L, "TextureResourceExternal - bitmap, width and height callbacks are required");
        return 0;
    }
    // The texture factory belongs to the runtime's display, so a state without a runtime cannot go
    // further; luaL_error does not return here.
    Vun::Runtime* runtime = Vun::LuaContext::GetRuntime(L);
    if (!runtime) {
        return luaL_error(L, "TextureResourceExternal - this Lua state belongs to no running game");
    }
    char name[40];
    // The prefix takes 15 characters and a 32-bit counter at most 10 digits, so with the
    // terminator 26 of the 40 bytes are used.
    std::snprintf(name, sizeof(name), "kestro://exTex_%u", sExternalTextureCount++);
    Vun::TextureFactory& factory = runtime->GetDisplay().GetTextureFactory();
    Vun::TextureFactory::ResourcePtr resource = factory.CreateExternal(name, *callbacks, userData);
    // The script receives no value when the factory gives no resource.
    if (!resource.NotNull()) {
        return 0;
    }
    // Retained until a script releases it.
    factory.Retain(resource);
    resource->PushProxy(L);
    return 1;
}

void* KestroExternalGetUserData(lua_State* L) {
    return L ? Vun::TextureResourceExternalAdapter::GetUserData(L) : nullptr;
}

// Bytes per pixel; a value outside the listed formats also counts as 4. A row of 100 RGB pixels
// takes 300 bytes.
int KestroExternalFormatBPP(int format) {
    switch (format) {
        case kKestroExternalFormatMask: return 1;
        case kKestroExternalFormatRGB: return 3;
        default: return 4;
    }
}
